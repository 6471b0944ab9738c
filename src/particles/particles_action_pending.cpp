// Stand-ins for the particle operations the particle actions call, until the
// particle tables are built: nothing is made, creators answer -1. Weak, so
// the real definitions replace them.
#include "foundation/stand_in.h"
#include "objects/objects.h"

// Gives the particle functions that Particles_ServeObjects stores in the objects' service table a
// body to link against, so that table can be filled and called while no particle data exists.
// Scripted actions then run through without effect, and the index a creator hands back names no
// system, type or emitter. Parameter lists have to match particles.h exactly, because C++ treats a
// differing list as a separate overload and would leave the declared function undefined.
ZV_PENDING int32_t ParticleSystem_Create(int32_t, bool) { return -1; }
ZV_PENDING void ParticleSystem_Clear(int32_t) {}
ZV_PENDING void ParticleSystem_Destroy(int32_t) {}
ZV_PENDING void ParticleSystem_ClearParticles(int32_t) {}
ZV_PENDING void ParticleSystem_Depth(int32_t, float) {}
ZV_PENDING int32_t ParticleType_Create() { return -1; }
ZV_PENDING void ParticleType_Shape(int32_t, int32_t) {}
ZV_PENDING void ParticleType_Sprite(int32_t, int32_t, bool, bool, bool) {}
ZV_PENDING void ParticleType_Size(int32_t, float, float, float, float) {}
ZV_PENDING void ParticleType_Color2(int32_t, int32_t, int32_t) {}
ZV_PENDING void ParticleType_ColorMix(int32_t, int32_t, int32_t) {}
ZV_PENDING void ParticleType_Alpha2(int32_t, float, float) {}
ZV_PENDING void ParticleType_Life(int32_t, int32_t, int32_t) {}
ZV_PENDING void ParticleType_Speed(int32_t, float, float, float, float) {}
ZV_PENDING void ParticleType_Direction(int32_t, float, float, float, float) {}
ZV_PENDING void ParticleType_Gravity(int32_t, float, float) {}
ZV_PENDING void ParticleType_Step(int32_t, int32_t, int32_t) {}
ZV_PENDING void ParticleType_Death(int32_t, int32_t, int32_t) {}
// The -1 flows on as the emitter argument of the region, burst, stream and destroy calls below,
// which ignore their arguments.
ZV_PENDING int32_t ParticleEmitter_Create(int32_t) { return -1; }
ZV_PENDING void ParticleEmitter_Region(int32_t, int32_t, float, float, float, float, int32_t, int32_t) {}
ZV_PENDING void ParticleEmitter_Destroy(int32_t, int32_t) {}
ZV_PENDING void ParticleEmitter_Burst(int32_t, int32_t, int32_t, int32_t) {}
ZV_PENDING void ParticleEmitter_Stream(int32_t, int32_t, int32_t, int32_t) {}
ZV_PENDING void Effect_Create(bool, int32_t, int32_t, int32_t, float, float) {}
