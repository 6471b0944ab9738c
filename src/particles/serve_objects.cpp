// What the objects and instances below ask of this subsystem: the entries of their
// service table that this subsystem fills.
#include "objects/objects.h"
#include "particles/particles.h"

// Connects the objects subsystem to the particle code by handing function addresses to
// Objects_Host, so the lower code can reach particles without linking upwards to them.
// Particles_InstallServices runs this once at start-up, before the rooms' table is filled, and no
// particle function is called here. Each entry bears the name of the function it receives. An
// operation newly needed by the objects code takes an entry in the table, a Fill line here and a
// definition with the signature declared in particles.h.
void Particles_ServeObjects() {
    Objects_Host.ParticleSystem_Create.Fill(&ParticleSystem_Create);
    Objects_Host.ParticleSystem_Clear.Fill(&ParticleSystem_Clear);
    Objects_Host.ParticleSystem_Destroy.Fill(&ParticleSystem_Destroy);
    Objects_Host.ParticleSystem_ClearParticles.Fill(&ParticleSystem_ClearParticles);
    Objects_Host.ParticleSystem_Depth.Fill(&ParticleSystem_Depth);
    Objects_Host.ParticleType_Create.Fill(&ParticleType_Create);
    Objects_Host.ParticleType_Shape.Fill(&ParticleType_Shape);
    Objects_Host.ParticleType_Sprite.Fill(&ParticleType_Sprite);
    Objects_Host.ParticleType_Size.Fill(&ParticleType_Size);
    Objects_Host.ParticleType_Color2.Fill(&ParticleType_Color2);
    Objects_Host.ParticleType_ColorMix.Fill(&ParticleType_ColorMix);
    Objects_Host.ParticleType_Alpha2.Fill(&ParticleType_Alpha2);
    Objects_Host.ParticleType_Life.Fill(&ParticleType_Life);
    Objects_Host.ParticleType_Speed.Fill(&ParticleType_Speed);
    Objects_Host.ParticleType_Direction.Fill(&ParticleType_Direction);
    Objects_Host.ParticleType_Gravity.Fill(&ParticleType_Gravity);
    Objects_Host.ParticleType_Step.Fill(&ParticleType_Step);
    Objects_Host.ParticleType_Death.Fill(&ParticleType_Death);
    Objects_Host.ParticleEmitter_Create.Fill(&ParticleEmitter_Create);
    Objects_Host.ParticleEmitter_Region.Fill(&ParticleEmitter_Region);
    Objects_Host.ParticleEmitter_Destroy.Fill(&ParticleEmitter_Destroy);
    Objects_Host.ParticleEmitter_Burst.Fill(&ParticleEmitter_Burst);
    Objects_Host.ParticleEmitter_Stream.Fill(&ParticleEmitter_Stream);
    Objects_Host.Effect_Create.Fill(&Effect_Create);
}
