// What the objects and instances below ask of this subsystem: the entries of their
// service table that this subsystem fills.
#include "draw/draw.h"
#include "objects/objects.h"

void Draw_ServeObjects() {
    Objects_Host.GR_Window_DeviceMouseX.Fill(&GR_Window_DeviceMouseX);
    Objects_Host.GR_Window_DeviceMouseY.Fill(&GR_Window_DeviceMouseY);
    Objects_Host.Draw_FpsReal.Fill(&Draw_FpsReal);
    Objects_Host.GR_Text_Draw.Fill(&GR_Text_Draw);
    Objects_Host.GR_Text_DrawTransformed.Fill(&GR_Text_DrawTransformed);
    Objects_Host.GR_Text_SetFont.Fill(&GR_Text_SetFont);
    Objects_Host.GR_Text_SetHAlign.Fill(&GR_Text_SetHAlign);
}
