// The collision events of the frame step. Until the collision index exists
// no instance meets another, so no collision event is performed; the index
// replaces this, and a test may stand in.
#include "foundation/stand_in.h"
#include "objects/objects.h"

ZV_PENDING void Collision_PerformEvents() {}
