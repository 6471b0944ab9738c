// Fills the service tables of the subsystems below this one with the
// work this one owns, one lower subsystem at a time.
#include "platform/platform.h"

void Platform_ServeScript();
void Platform_ServeData();
void Platform_ServeGfx();
void Platform_ServeObjects();

void Platform_InstallServices() {
    Platform_ServeScript();
    Platform_ServeData();
    Platform_ServeGfx();
    Platform_ServeObjects();
}
