// What the drawing below ask of this subsystem: the entries of their
// service table that this subsystem fills.
#include "draw/draw.h"
#include "input/input.h"
#include "input/input_state.h"

void Input_ServeDraw() {
    Draw_Host.Device_GetMouseXRaw.Fill(&Device_GetMouseXRaw);
    Draw_Host.Device_GetMouseYRaw.Fill(&Device_GetMouseYRaw);
    Draw_Host.IO_Button_Released.Fill(&IO_Button_Released);
}
