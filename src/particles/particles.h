// Services of the particles subsystem that the runner core calls.
#pragma once

// Creates the particle shape textures (start-up).
void Part_CreateTextures();
// Frees the particle system list (start-up).
void Particle_Reset();
// Frees the particle systems, types and shape textures (shutdown).
void Particle_Shutdown();
void Particle_RegisterFunctions();
