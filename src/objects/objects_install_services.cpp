// Fills the service tables of the subsystems below this one with the
// work this one owns, one lower subsystem at a time.
#include "objects/objects.h"

void Objects_ServeScript();
void Objects_ServeIo();

void Objects_InstallServices() {
    Objects_ServeScript();
    Objects_ServeIo();
}
