// What the graphics device below ask of this subsystem: the entries of their
// service table that this subsystem fills.
#include "draw/builtins_draw.h"
#include "draw/debug_overlay.h"
#include "draw/draw.h"
#include "draw/surface.h"
#include "gfx/gfx.h"

void Draw_ServeGfx() {
    Gfx_Host.Graphics_ResolveTextureArgument.Fill(&Graphics_ResolveTextureArgument);
    Gfx_Host.Surface_Get.Fill(&Surface_Get);
    Gfx_Host.Surface_FreeAll.Fill(&Surface_FreeAll);
    Gfx_Host.DebugOverlay_Init.Fill(&DebugOverlay_Init);
    Gfx_Host.DebugOverlay_BeginFrame.Fill(&DebugOverlay_BeginFrame);
    Gfx_Host.DebugOverlay_Draw.Fill(&DebugOverlay_Draw);
    Gfx_Host.DebugTiming_Push.Fill(&DebugTiming_Push);
    Gfx_Host.DebugTiming_Pop.Fill(&DebugTiming_Pop);
    Gfx_Host.GR_Window_SetCaption.Fill(&GR_Window_SetCaption);
    Gfx_Host.GR_Window_SetRectangle.Fill(&GR_Window_SetRectangle);
}
