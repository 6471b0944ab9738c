// Stand-ins for what the sprites and backgrounds use of back-end parts not
// built yet. Weak, so the owners' definitions replace them.
#include "foundation/stand_in.h"
#include "gfx/render_state.h"

// The legacy 3D projection setters: no custom orthographic projection yet.
ZV_PENDING bool Graphics_IsOrtho = false;
