// The drawing registrar: every drawing, text, surface, tile and display
// builtin, family by family, in the documented order.
#include "draw/builtins_draw.h"
#include "draw/draw.h"
#include "draw/surface.h"

void Graphics_RegisterFunctions() {
    // Handles handed out to an earlier game name resources that are gone.
    TextureHandle_Clear();
    DrawState_RegisterFunctions();
    DrawShapes_RegisterFunctions();
    DrawTexture_RegisterFunctions();
    Text_RegisterFunctions();
    DrawSprite_RegisterFunctions();
    DrawSkeleton_RegisterFunctions();
    Surface_RegisterFunctions();
    DrawTiles_RegisterFunctions();
    // Last: its final name is "draw_get_swf_aa_level".
    Display_RegisterFunctions();
}
