// What the graphics device below ask of this subsystem: the entries of their
// service table that this subsystem fills.
#include "gfx/gfx.h"
#include "rooms/rooms.h"

void Rooms_ServeGfx() { Gfx_Host.Camera_ActiveIs2D.Fill(&Camera_ActiveIs2D); }
