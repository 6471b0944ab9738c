// What the interpreter below ask of this subsystem: the entries of their
// service table that this subsystem fills.
#include "objects/objects.h"

void Objects_ServeScript() {}
