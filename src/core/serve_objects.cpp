// What the objects and instances below ask of this subsystem: the entries of their
// service table that this subsystem fills.
#include "core/core.h"

void Core_ServeObjects() {}
