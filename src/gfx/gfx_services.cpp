#include "gfx/gfx.h"

// Other platforms release resources tied to the window handle here; this one
// has none.
void Graphics_WindowReleaseHook() {}
