// Fills the service tables of the subsystems below this one with the
// work this one owns, one lower subsystem at a time.
#include "io/io.h"

void Io_ServeScript();
void Io_ServeData();

void Io_InstallServices() {
    Io_ServeScript();
    Io_ServeData();
}
