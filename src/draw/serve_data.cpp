// What the data structures and buffers below ask of this subsystem: the entries of their
// service table that this subsystem fills.
#include "data/data.h"
#include "draw/draw.h"
#include "draw/surface.h"

void Draw_ServeData() {
    Data_Host.Surface_Exists.Fill(&Surface_Exists);
    Data_Host.Buffer_GetSurface.Fill(&Buffer_GetSurface);
    Data_Host.Buffer_SetSurface.Fill(&Buffer_SetSurface);
}
