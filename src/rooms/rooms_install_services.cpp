// Fills the service tables of the subsystems below this one with the
// work this one owns, one lower subsystem at a time.
#include "rooms/rooms.h"

void Rooms_ServeScript();
void Rooms_ServeGfx();
void Rooms_ServeAssets();
void Rooms_ServeObjects();
void Rooms_ServePhysics();

void Rooms_InstallServices() {
    Rooms_ServeScript();
    Rooms_ServeGfx();
    Rooms_ServeAssets();
    Rooms_ServeObjects();
    Rooms_ServePhysics();
}
