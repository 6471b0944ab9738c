// What the graphics device below ask of this subsystem: the entries of their
// service table that this subsystem fills.
#include "assets/assets.h"
#include "gfx/gfx.h"

void Assets_ServeGfx() {
    Gfx_Host.TextureGroup_LogUnpack.Fill(&TextureGroup_LogUnpack);
    Gfx_Host.TextureGroup_LogFlush.Fill(&TextureGroup_LogFlush);
}
