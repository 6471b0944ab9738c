// What the interpreter below ask of this subsystem: the entries of their
// service table that this subsystem fills.
#include "gfx/gfx.h"

void Gfx_ServeScript() {}
