// Fills the service tables of the subsystems below this one with the
// work this one owns, one lower subsystem at a time.
#include "gfx/gfx.h"

void Gfx_ServeScript();
void Gfx_ServeData();

void Gfx_InstallServices() {
    Gfx_ServeScript();
    Gfx_ServeData();
}
