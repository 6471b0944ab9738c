// The lookups of sounds by name that constant resolution uses. The legacy
// sound layer's table does not exist yet, so no legacy sound of any name is
// found.
#include "audio/audio_internal.h"
#include "foundation/stand_in.h"
#include "script/script.h"

ZV_PENDING int Sound_Find(const char*) { return -1; }

// The last asset of that name wins.
int Audio_FindSound(const char* name) {
    if (!name) return -1;
    for (int i = static_cast<int>(g_Audio.soundNames.size()) - 1; i >= 0; --i) {
        const std::string* n = g_Audio.soundNames[static_cast<size_t>(i)];
        if (n && *n == name) return i;
    }
    return -1;
}
