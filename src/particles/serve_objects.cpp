// What the objects and instances below ask of this subsystem: the entries of their
// service table that this subsystem fills.
#include "particles/particles.h"

void Particles_ServeObjects() {}
