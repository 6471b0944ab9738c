// Fills the service tables of the subsystems below this one with the
// work this one owns, one lower subsystem at a time.
#include "assets/assets.h"

void Assets_ServeScript();
void Assets_ServeGfx();

void Assets_InstallServices() {
    Assets_ServeScript();
    Assets_ServeGfx();
}
