// Stand-in for the legacy 3D light table until the light builtins keep it:
// no light is enabled, the ambient colour is black and lighting is off.
// Weak, so the owner's definition replaces it.
#include "foundation/stand_in.h"
#include "gfx/gfx.h"

ZV_PENDING LegacyLightTable LegacyLights = {};
