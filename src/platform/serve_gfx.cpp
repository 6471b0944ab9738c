// What the graphics device below ask of this subsystem: the entries of their
// service table that this subsystem fills.
#include "gfx/gfx.h"
#include "platform/platform.h"

void Platform_ServeGfx() { Gfx_Host.DebugDialog_Init.Fill(&DebugDialog_Init); }
