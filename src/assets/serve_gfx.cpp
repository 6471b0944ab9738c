// What the graphics device below ask of this subsystem: the entries of their
// service table that this subsystem fills.
#include "assets/assets.h"

void Assets_ServeGfx() {}
