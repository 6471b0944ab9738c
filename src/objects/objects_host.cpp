// The one table of what the objects ask of the subsystems above them; its
// owners fill it at start-up.
#include "objects/objects.h"

ObjectsHost Objects_Host;
