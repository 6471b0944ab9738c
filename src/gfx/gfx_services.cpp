#include "gfx/gfx.h"

GfxHost Gfx_Host;

// Other platforms release resources tied to the window handle here; this one
// has none.
void Graphics_WindowReleaseHook() {}
