// Services of the particles subsystem that the runner core calls.
#pragma once
#include <cstdint>

// Creates the particle shape textures (start-up).
void Part_CreateTextures();
// Frees the particle system list (start-up).
void Particle_Reset();
// Frees the particle systems, types and shape textures (shutdown).
void Particle_Shutdown();
void Particle_RegisterFunctions();

// Looks up the sprites named "pt_shape_pixel" to "pt_shape_snow" that
// replace the built-in particle shapes (after the "EMBI" chunk).
void Particle_Shapes_FindSprites();

// The frame step: every particle system advances once; in the deferred
// pass, systems whose depth changed move to their new place.
void ParticleSystem_UpdateAll();
void ParticleSystem_ApplyDepthChanges();

// Particle systems, types and emitters in use ("ResourceCounts").
int ParticleSystem_CountUsed();
int ParticleType_CountUsed();
extern int32_t ParticleEmitter_Count;
