// The window-to-room mouse mapping and the frame's work time that the
// global built-in variables read. Until the window state is built the
// pointer stands at the room's origin and no frame has been measured.
#include <cstdint>

#include "foundation/stand_in.h"
#include "objects/objects.h"

ZV_PENDING int32_t GR_Window_DeviceMouseX(int32_t) { return 0; }
ZV_PENDING int32_t GR_Window_DeviceMouseY(int32_t) { return 0; }
ZV_PENDING double Draw_FpsReal() { return 0.0; }
