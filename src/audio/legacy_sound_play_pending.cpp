// Stand-ins for the legacy sound layer's slots until it is built: no sound
// has a slot, nothing plays. Weak, so the real layer replaces them.
#include "foundation/stand_in.h"
#include "objects/objects.h"

ZV_PENDING int32_t CSound_Play(CSound*) { return -1; }
ZV_PENDING void Sound_Play(const char*, int32_t, bool) {}
ZV_PENDING void Sound_Stop(const char*, int32_t) {}
ZV_PENDING bool Sound_IsPlaying(const char*, int32_t) { return false; }
