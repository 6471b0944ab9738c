// Fills the service tables of the subsystems below this one with the
// work this one owns, one lower subsystem at a time.
#include "input/input.h"

void Input_ServeScript();
void Input_ServeObjects();
void Input_ServeRooms();
void Input_ServeDraw();

void Input_InstallServices() {
    Input_ServeScript();
    Input_ServeObjects();
    Input_ServeRooms();
    Input_ServeDraw();
}
