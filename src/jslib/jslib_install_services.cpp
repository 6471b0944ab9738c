// Fills the service tables of the subsystems below this one with the
// work this one owns, one lower subsystem at a time.
#include "jslib/jslib.h"

void Jslib_ServeScript();
void Jslib_ServeData();

void Jslib_InstallServices() {
    Jslib_ServeScript();
    Jslib_ServeData();
}
