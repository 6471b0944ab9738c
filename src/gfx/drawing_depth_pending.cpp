// Stand-in for the drawing depth's setter until the legacy 3D state is built:
// the depth stays 0. Weak, so the owner's definition replaces it.
#include "foundation/stand_in.h"
#include "gfx/gfx.h"

ZV_PENDING void Graphics_SetDepth(float) {}
