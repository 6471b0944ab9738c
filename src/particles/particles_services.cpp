// Empty steps until the particles subsystem is built.
#include "particles/particles.h"

void Part_CreateTextures() {}
void Particle_Reset() {}
void Particle_Shutdown() {}
void Particle_RegisterFunctions() {}
