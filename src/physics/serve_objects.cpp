// What the objects and instances below ask of this subsystem: the entries of their
// service table that this subsystem fills.
#include "physics/physics.h"

void Physics_ServeObjects() {}
