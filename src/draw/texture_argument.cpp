// The back end's view of a texture argument: the texture-table index that a
// builtin argument names, through the same handle check as the drawing
// builtins.
#include "draw/builtins_draw.h"
#include "gfx/gfx.h"

int32_t Graphics_ResolveTextureArgument(const RValue* args, int index, bool* valid) {
    const TextureArgument t = TextureHandle_Resolve(args, index);
    if (valid != nullptr) *valid = t.valid;
    return t.valid && !t.none ? t.textureIndex : -1;
}
