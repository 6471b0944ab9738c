// What the objects and instances below ask of this subsystem: the entries of their
// service table that this subsystem fills.
#include "audio/audio.h"
#include "objects/objects.h"

void Audio_ServeObjects() {
    Objects_Host.Audio_PlaySoundNoEmitter.Fill(&Audio_PlaySoundNoEmitter);
    Objects_Host.Audio_StopSound.Fill(&Audio_StopSound);
    Objects_Host.Audio_IsPlaying.Fill(&Audio_IsPlaying);
    Objects_Host.Sound_Exists.Fill(&Sound_Exists);
    Objects_Host.Sound_GetName.Fill(&Sound_GetName);
    Objects_Host.Sound_Data.Fill(&Sound_Data);
    Objects_Host.Sound_Replace.Fill(&Sound_Replace);
    Objects_Host.CSound_Play.Fill(&CSound_Play);
    Objects_Host.Sound_Play.Fill(&Sound_Play);
    Objects_Host.Sound_Stop.Fill(&Sound_Stop);
    Objects_Host.Sound_IsPlaying.Fill(&Sound_IsPlaying);
}
