// Fills the service tables of the subsystems below this one with the
// work this one owns, one lower subsystem at a time.
#include "data/data.h"

void Data_ServeScript();

void Data_InstallServices() {
    Data_ServeScript();
}
