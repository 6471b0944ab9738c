// Stand-ins for the legacy sound layer's table until it is built: no sound
// exists, nothing can be added, replaced or deleted. Weak, so the real table
// replaces them.
#include "audio/audio.h"
#include "foundation/stand_in.h"

ZV_PENDING void CSound::Discard() {}
ZV_PENDING void CSound::Restore() {}
ZV_PENDING bool Sound_Exists(int32_t) { return false; }
ZV_PENDING const char* Sound_GetName(int32_t) { return "<undefined>"; }
ZV_PENDING CSound* Sound_Data(int32_t) { return nullptr; }
ZV_PENDING int32_t Sound_Add(const char*, int32_t, bool) { return -1; }
ZV_PENDING bool Sound_Replace(int32_t, const char*, int32_t, bool) { return false; }
ZV_PENDING bool Sound_Delete(int32_t) { return false; }
