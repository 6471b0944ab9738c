// What the interpreter below asks of this subsystem: the entries of its
// service table that this subsystem fills.
#include "audio/audio.h"
#include "script/script.h"

void Audio_ServeScript() {
    Script_Host.Sound_Find.Fill(&Sound_Find);
    Script_Host.Audio_FindSound.Fill(&Audio_FindSound);
}
