// The lookup of engine sound assets by name that constant resolution uses
// (the legacy list's Sound_Find is in legacy_sound.cpp).
#include "audio/audio_internal.h"
#include "script/script.h"

// The last asset of that name wins.
int Audio_FindSound(const char* name) {
    if (!name) return -1;
    for (int i = static_cast<int>(g_Audio.soundNames.size()) - 1; i >= 0; --i) {
        const std::string* n = g_Audio.soundNames[static_cast<size_t>(i)];
        if (n && *n == name) return i;
    }
    return -1;
}
