// Fills the service tables of the subsystems below this one with the
// work this one owns, one lower subsystem at a time.
#include "particles/particles.h"

void Particles_ServeObjects();
void Particles_ServeRooms();

void Particles_InstallServices() {
    Particles_ServeObjects();
    Particles_ServeRooms();
}
