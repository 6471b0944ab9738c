// Empty steps until the drawing subsystem is built. They are weak so that
// the real definitions replace them and a test may stand in.
#include "draw/draw.h"

#include "data/data.h"
#include "foundation/stand_in.h"

ZV_PENDING void Display_Reset() {}
ZV_PENDING void Font_ResetCurrent() {}
ZV_PENDING void Graphics_RegisterFunctions() {}
ZV_PENDING void D3D_RegisterFunctions() {}
ZV_PENDING int DebugOverlay_Flags = 0;

ZV_PENDING uint32_t Draw_Colour = 0xff000000u;
ZV_PENDING bool Draw_EventsEnabled() { return true; }

// Handlers not built yet set no result.
ZV_PENDING void F_WindowHandle(RValue*, CInstance*, CInstance*, int, RValue*) {}
ZV_PENDING void F_WindowDevice(RValue*, CInstance*, CInstance*, int, RValue*) {}
ZV_PENDING void F_GifAddSurface(RValue*, CInstance*, CInstance*, int, RValue*) {}
ZV_PENDING void F_GifSave(RValue*, CInstance*, CInstance*, int, RValue*) {}
ZV_PENDING void F_GifSaveBuffer(RValue*, CInstance*, CInstance*, int, RValue*) {}
ZV_PENDING void F_GifOpen(RValue*, CInstance*, CInstance*, int, RValue*) {}

// No surfaces exist until the surfaces are built.
ZV_PENDING bool Surface_Exists(int32_t) { return false; }
