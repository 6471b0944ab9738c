// Empty steps until the drawing subsystem is built. They are weak so that
// the real definitions replace them and a test may stand in.
#include "draw/draw.h"

#include "data/data.h"
#include "foundation/stand_in.h"
#include "gfx/device.h"
#include "runtime/runtime.h"

// Until the 3D family is built its registrar does only what the draw state
// needs of it: new-format games start drawing in opaque white.
ZV_PENDING void D3D_RegisterFunctions() {
    if (!Game_LayerEra) return;
    Graphics_SetDrawAlpha(1.0f);
    Graphics_SetDrawColour(0xFFFFFFu);
}

// Handlers not built yet set no result.
ZV_PENDING void F_WindowHandle(RValue*, CInstance*, CInstance*, int, RValue*) {}
ZV_PENDING void F_WindowDevice(RValue*, CInstance*, CInstance*, int, RValue*) {}
