// Stand-ins for what the room drawing asks of the particle systems until
// their drawing is built: there is no automatic-draw system at any depth and
// a system draws nothing. Weak, so the owner's definitions replace them.
#include "foundation/stand_in.h"
#include "rooms/rooms.h"

ZV_PENDING float ParticleSystem_MaxDrawDepth() { return -1e30f; }
ZV_PENDING float ParticleSystem_NextDrawDepth(float) { return -1e30f; }
ZV_PENDING void ParticleSystem_DrawAtDepth(float) {}
ZV_PENDING void ParticleSystem_DrawIfAutomatic(int32_t) {}
