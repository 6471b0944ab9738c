// What the assets below ask of this subsystem: the entries of their
// service table that this subsystem fills.
#include "draw/draw.h"

void Draw_ServeAssets() {}
