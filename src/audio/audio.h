// Services of the audio subsystem that the runner core calls. Two layers
// share it: the legacy sound layer (Sound_) and the audio engine (Audio_),
// chosen by the game's options.
#pragma once
#include <cstdint>

class IniFile;

void Audio_InitHook();
// Stops the legacy sound device.
bool Sound_StopDevice();
// Frees the legacy sounds (shutdown).
void Sound_Shutdown();
// Posts the asynchronous system event 75 that says audio is available.
void Audio_PostSystemStatus();

void Sound_RegisterFunctions();

// "-noaudio": every entry of both audio layers returns at once while set,
// except the chunk readers, so that sound names still resolve.
extern bool Audio_Off;

// Empties the sound tables before a load.
void Sound_FreeAll();

// --- Game data. A chunk reader takes the chunk's body, its length and the
// start of the loaded file (the origin of every file offset); it returns
// false, after a console line naming the fault, when the chunk is malformed.
// With the audio engine on: "SOND", "AGRP" and "AUDO"...
bool Audio_Load(uint8_t* body, uint32_t length, uint8_t* base);
bool AudioGroup_Load(uint8_t* body, uint32_t length, uint8_t* base);
bool Audio_WAVs(uint8_t* body, uint32_t length, uint8_t* base, int flags);
// ...and with it off, "SOND" and "AUDO" for the legacy layer.
bool Sound_Init(uint8_t* body, uint32_t length, uint8_t* base);
bool Wave_Init(uint8_t* body, uint32_t length, uint8_t* base);

// --- Preparing the loaded game: the sound hardware and every sound (false
// fails the preparation), then the audio engine.
void Sound_InitHardware();
bool Sound_PrepareAll();
void Audio_Prepare();

// Reads the audio settings of the options file.
void Sound_IniHook(IniFile* ini);
// Every tick: the legacy sound layer, then the audio engine (nothing under
// "-noaudio").
void Sound_Tick();
// Audio emitters in use ("ResourceCounts").
int AudioEmitter_CountUsed();

// --- The audio engine's services for the action library, the resource map
// and game end. Ids are sound ids (0-99999 assets, 100000 + i buffer sounds,
// 200000 + i play queues, 300000 + i streams) or voice ids (400001 up).
// Answers the voice id, 0 when the sound does not exist, -1 when it cannot
// play (also with the engine off).
int Audio_PlaySoundNoEmitter(int soundId, int loop, double priority);
// A voice id: that voice; a sound id: every voice of it. The stop is delayed:
// silent at once, the source stopped two ticks later.
void Audio_StopSound(int id);
// Every voice, immediately or delayed.
void Audio_StopAll(bool immediate);
bool Audio_IsPlaying(int id);
bool Audio_Exists(int id);
// The asset's name ("<undefined>" for anything else); a voice id names its sound.
const char* Audio_GetName(int id);
// Sound assets and their names (null for an empty slot).
int Audio_GetSoundCount();
const char* Audio_GetSoundName(int index);

// --- The legacy sound layer's table, as the sound resource builtins use it.
// Not built yet: its stand-ins (legacy_sound_pending.cpp) hold no sound.
class CSound {
public:
    int32_t m_kind;
    bool m_preload;
    // Releases the sound's data from the sound hardware (slot -1).
    void Discard();
    // Loads the sound's data into the sound hardware again.
    void Restore();
};
bool Sound_Exists(int32_t index);
// The name, "<undefined>" for a bad index or an empty slot.
const char* Sound_GetName(int32_t index);
// The sound, null for a bad index or an empty slot.
CSound* Sound_Data(int32_t index);
// A new sound from a file; its index, -1 when it cannot be made.
int32_t Sound_Add(const char* fileName, int32_t kind, bool preload);
bool Sound_Replace(int32_t index, const char* fileName, int32_t kind, bool preload);
// True when the slot held a sound (deleted, slot emptied).
bool Sound_Delete(int32_t index);

// --- The legacy layer's music track (one at a time): an Ogg file beside the
// assets named after the music's name with ".ogg" for its last four
// characters, decoded a little each frame on the main thread.
void MusicStream_Init();
// Ends any track first; false when the file is missing or not Ogg.
bool MusicStream_Play(const char* name, bool loop);
void MusicStream_Stop();
void MusicStream_Pause();
void MusicStream_Resume();
void MusicStream_SetVolume(float volume);
bool MusicStream_IsPlaying();
// Once a frame: decodes about as much as played since the last call and
// refills the buffers the mixer has finished.
void MusicStream_Update();
// Ends the track and gives back the source and buffers.
void MusicStream_Release();

// --- Provided by platform: the music hooks the legacy layer calls, each the
// music track's operation of the same meaning.
void OpenAL_PlayMP3(const char* name, bool loop);
void OpenAL_StopMP3();
void OpenAL_PauseMP3();
void OpenAL_ResumeMP3();
void OpenAL_SetMP3Volume(float volume);
bool OpenAL_IsMP3Playing();
// The per-frame refill, from the legacy layer's tick.
void OpenAL_TickMP3();
void OpenAL_ReleaseMP3();
