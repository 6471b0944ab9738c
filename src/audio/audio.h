// Services of the audio subsystem that the runner core calls. Two layers
// share it: the legacy sound layer (Sound_) and the audio engine (Audio_),
// chosen by the game's options.
#pragma once
#include <cstdint>

class IniFile;

void Audio_InitHook();
// Posts the asynchronous system event 75 that says audio is available.
void Audio_PostSystemStatus();

void Sound_RegisterFunctions();
// The sound resource builtins, at their place in the resource order.
void SoundResource_RegisterFunctions();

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

// --- Preparing the loaded game: Facade_Init, Sound_RestoreAll, then the
// engine's sounds.
void Audio_PrepareSounds();
void Audio_Prepare();

// Reads the audio settings of the options file.
void Sound_IniHook(IniFile* ini);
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

// --- The legacy sound layer (games that do not switch the audio engine on):
// its sound list, each sound's facade slot and the facade the runner calls.
class CStream;
class CSound {
public:
    int32_t m_kind = -1;  // 1 music; 3 a slot without hardware sound
    char* m_extension = nullptr;
    char* m_fileName = nullptr;
    CStream* m_fileData = nullptr;  // the bytes of a sound added from a file
    bool m_preload = true;
    int32_t m_effects = 0;
    double m_volume = 1.0;
    double m_pan = 0.0;
    int32_t m_slot = -1;
    const uint8_t* m_audoEntry = nullptr;  // a u32 length, then the WAVE bytes
    int32_t m_audioIndex = 0;

    CSound() = default;
    ~CSound();
    CSound(const CSound&) = delete;
    CSound& operator=(const CSound&) = delete;
    // Back to the empty state; the hardware sound of its slot is stopped and
    // deleted before the bytes it plays go.
    void Reset();
    bool LoadFromFile(const char* path, int32_t kind, bool preload);
    // Forgets the slot; the next play restores the sound into a new one.
    void Discard();
    // Makes the sound's slot (and its hardware sound).
    void Restore();
};
int32_t Sound_Count();
// Every sound with the preload flag restored; run when the game is prepared.
bool Sound_RestoreAll();
// Every sound reset and deleted; run at shutdown.
void Sound_DestroyAll();
// The sound's slot, restoring the sound first when it has none.
int32_t CSound_Play(CSound* sound);
// The facade: start-up (the sound hardware, then the audio engine), the
// per-frame tick of both layers and the hardware's shutdown.
void Facade_Init();
bool Facade_Quit();
void Facade_Tick();
void Sound_Play(const char* fileName, int32_t slot, bool loop);
void Sound_Stop(const char* fileName, int32_t slot);
bool Facade_IsPlaying(const char* fileName, int32_t slot);
// The action library's name for Facade_IsPlaying.
bool Sound_IsPlaying(const char* fileName, int32_t slot);
void Facade_StopAll();
void Facade_SetVolume(int32_t slot, int32_t milliseconds, double volume);
void Facade_SetMasterVolume(float volume);
// The CD audio back end: there is no CD support, every request answers at once.
bool CD_Present();
int32_t CD_Answer();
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

// --- The music hooks the legacy layer calls, each the music track's
// operation of the same meaning (the play hook also prints the name).
void OpenAL_PlayMP3(const char* name, bool loop);
void OpenAL_StopMP3();
void OpenAL_PauseMP3();
void OpenAL_ResumeMP3();
void OpenAL_SetMP3Volume(float volume);
bool OpenAL_IsMP3Playing();
// The per-frame refill, from the legacy layer's tick.
void OpenAL_TickMP3();
void OpenAL_ReleaseMP3();

// Fills the entries of the lower subsystems' service tables that this
// subsystem serves (called once at start-up, by Core_InstallServices).
void Audio_InstallServices();

// --- Served to the script runtime (ScriptHost, script/script.h)
// The index of the sound of that name, -1 when there is none: the legacy
// sound layer, and the audio engine (last match).
int Sound_Find(const char* name);
int Audio_FindSound(const char* name);
