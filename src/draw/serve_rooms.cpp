// What the rooms below ask of this subsystem: the entries of their
// service table that this subsystem fills.
#include "draw/draw.h"
#include "draw/surface.h"
#include "rooms/rooms.h"

// Gives the rooms code its way to the surface and window functions by filling entries in its
// service table with their addresses. Each entry gets the function of the same name. No entry
// depends on another, so their order is free, but an entry holds the function from here only after
// this has run.
void Draw_ServeRooms() {
    Rooms_Host.Surface_Create.Fill(&Surface_Create);
    Rooms_Host.Surface_Exists.Fill(&Surface_Exists);
    Rooms_Host.Surface_Free.Fill(&Surface_Free);
    Rooms_Host.Surface_Resize.Fill(&Surface_Resize);
    Rooms_Host.Surface_GetWidth.Fill(&Surface_GetWidth);
    Rooms_Host.Surface_GetHeight.Fill(&Surface_GetHeight);
    Rooms_Host.Surface_GetTexture.Fill(&Surface_GetTexture);
    Rooms_Host.Surface_SetTarget.Fill(&Surface_SetTarget);
    Rooms_Host.Surface_ResetTarget.Fill(&Surface_ResetTarget);
    Rooms_Host.Surface_StackDepth.Fill(&Surface_StackDepth);
    Rooms_Host.Surface_DrawStretched.Fill(&Surface_DrawStretched);
    Rooms_Host.GR_Window_SetPort.Fill(&GR_Window_SetPort);
    Rooms_Host.GR_Window_ClearPort.Fill(&GR_Window_ClearPort);
    Rooms_Host.GR_Window_GetWidth.Fill(&GR_Window_GetWidth);
    Rooms_Host.GR_Window_GetHeight.Fill(&GR_Window_GetHeight);
    Rooms_Host.GR_Window_GetColour.Fill(&GR_Window_GetColour);
    Rooms_Host.GR_Window_AppSurfaceRect.Fill(&GR_Window_AppSurfaceRect);
}
