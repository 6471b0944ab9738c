// What the rooms below ask of this subsystem: the entries of their
// service table that this subsystem fills.
#include "particles/particles.h"
#include "rooms/rooms.h"

void Particles_ServeRooms() {
    Rooms_Host.ParticleSystem_MaxDrawDepth.Fill(&ParticleSystem_MaxDrawDepth);
    Rooms_Host.ParticleSystem_NextDrawDepth.Fill(&ParticleSystem_NextDrawDepth);
    Rooms_Host.ParticleSystem_DrawAtDepth.Fill(&ParticleSystem_DrawAtDepth);
    Rooms_Host.ParticleSystem_DrawIfAutomatic.Fill(&ParticleSystem_DrawIfAutomatic);
    Rooms_Host.Particle_InitTables.Fill(&Particle_InitTables);
    Rooms_Host.Effect_Clear.Fill(&Effect_Clear);
    Rooms_Host.ParticleSystem_RoomStart.Fill(&ParticleSystem_RoomStart);
    Rooms_Host.ParticleSystem_RoomEnd.Fill(&ParticleSystem_RoomEnd);
}
