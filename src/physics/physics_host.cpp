// The physics' service table: what the physics asks of the rooms above it
// (filled by the rooms at start-up).
#include "physics/physics.h"

PhysicsHost Physics_Host;
