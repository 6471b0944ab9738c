// Fills the service tables of the subsystems below this one with the
// work this one owns, one lower subsystem at a time.
#include "physics/physics.h"

void Physics_ServeObjects();

void Physics_InstallServices() {
    Physics_ServeObjects();
}
