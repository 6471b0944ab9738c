// Empty steps until the particles subsystem is built. They are weak so that
// the real definitions replace them and a test may stand in.
#include "particles/particles.h"

#include "foundation/stand_in.h"

ZV_PENDING void Part_CreateTextures() {}
ZV_PENDING void Particle_Reset() {}
ZV_PENDING void Particle_Shutdown() {}
ZV_PENDING void Particle_RegisterFunctions() {}

ZV_PENDING void Particle_Shapes_FindSprites() {}

ZV_PENDING void ParticleSystem_UpdateAll() {}
ZV_PENDING void ParticleSystem_ApplyDepthChanges() {}

ZV_PENDING int ParticleSystem_CountUsed() { return 0; }
ZV_PENDING int ParticleType_CountUsed() { return 0; }
ZV_PENDING int32_t ParticleEmitter_Count = 0;
