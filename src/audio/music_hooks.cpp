// The legacy layer's music hooks: on Linux each is the music track's
// operation of the same meaning, so they live beside the track.
#include "audio/audio.h"
#include "foundation/console.h"

void OpenAL_PlayMP3(const char* name, bool loop) {
    MainConsole->Output("OpenAL_PlayMP3: %s\n", name ? name : "");
    MusicStream_Play(name, loop);
}

void OpenAL_StopMP3() { MusicStream_Stop(); }
void OpenAL_PauseMP3() { MusicStream_Pause(); }
void OpenAL_ResumeMP3() { MusicStream_Resume(); }
void OpenAL_SetMP3Volume(float volume) { MusicStream_SetVolume(volume); }
bool OpenAL_IsMP3Playing() { return MusicStream_IsPlaying(); }
void OpenAL_TickMP3() { MusicStream_Update(); }
void OpenAL_ReleaseMP3() { MusicStream_Release(); }
