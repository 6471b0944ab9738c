// The audio engine's records and the operations its files share: sounds,
// voices, emitters, the listener and audio groups. Everything here runs on
// the main thread except the audio-group load (audio_groups.cpp), which
// touches only the sounds of the group it loads.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/audio.h"

struct Thread;
class Mutex;
struct AudioEmitter;

// Id ranges of the one id space every audio operation takes.
constexpr int32_t AUDIO_BUFFER_SOUND_BASE = 100000;
constexpr int32_t AUDIO_QUEUE_BASE = 200000;
constexpr int32_t AUDIO_STREAM_BASE = 300000;
constexpr int32_t AUDIO_FIRST_VOICE_ID = 400000;
constexpr float AUDIO_STOPPING_PRIORITY = -1000000000.0f;

// Every playable sound, whatever its kind.
struct AudioSound {
    std::string name;  // assets: the name from the SOND entry, for messages
    std::string fileName;
    // Read by the sync-group threads while the main thread fades it.
    std::atomic<float> volume{1.0f};
    float pitch = 1.0f;
    // The sound's AUDO entry: a u32 length followed by that many bytes, in the
    // data file or in its group file. Checked against that file when set.
    const uint8_t* audoEntry = nullptr;
    int32_t gameBuffer = -1;
    int32_t audoIndex = 0;
    // Written by the group load thread while the main thread may ask about it.
    std::atomic<int32_t> mixerBuffer{0};
    float fadeStartVolume = 0.0f, fadeTargetVolume = 0.0f;
    int64_t fadeStartTime = 0, fadeEndTime = 0;
    bool streamed = false;
    bool compressed = false;
    bool decodeOnLoad = false;
    bool destroyed = false;
    const uint8_t* compressedData = nullptr;
    int32_t compressedLength = 0;
    std::string resolvedPath;
    float length = -1.0f;
    int32_t sampleRate = 0;
    int32_t channels = 1;
    int64_t totalFrames = 0;  // compressed sounds: sample frames, as measured
    float startPosition = 0.0f;
    int32_t group = 0;
    bool isPlayQueue = false;
    // Play queues: the blocks' buffer format (1 or 4) and channels (0 mono,
    // 1 stereo, 2 3D), and the voice that plays them (made by the first append).
    int32_t queueFormat = 0;
    int32_t queueChannels = 0;
    struct AudioVoice* queueVoice = nullptr;

    // Frees the mixer buffer (when the mixer still knows it).
    ~AudioSound();
};

struct AudioVoice {
    bool loop = false;
    bool active = false;
    int32_t stopping = 0;  // 0, or 1 to 3 over the ticks of a delayed stop
    bool streamed = false;
    bool stopRequested = false;
    int32_t sourceIndex = -1;
    int32_t voiceId = 0;
    int32_t soundId = -1;
    float priority = 1.0f;
    float pitch = 1.0f;
    float gain = 1.0f;
    int32_t listenerMask = 1;
    float fadeStartGain = 0.0f, fadeTargetGain = 0.0f;
    int64_t fadeStartTime = 0, fadeEndTime = 0;
    AudioEmitter* emitter = nullptr;
};

struct AudioEmitter {
    float x = 0, y = 0, z = 0;
    float vx = 0, vy = 0, vz = 0;
    bool active = false;
    float referenceDistance = 100.0f;
    float maximumDistance = 100000.0f;
    float falloffFactor = 1.0f;
    float gain = 1.0f;
    float pitch = 1.0f;
    int32_t listenerMask = 1;
    std::vector<AudioVoice*> voices;  // slots may be null
};

struct AudioListener {
    float x = 0, y = 0, z = 0;
    float vx = 0, vy = 0, vz = 0;
    float orientation[6] = {0, 0, 1, 0, 1, 0};
    float gain = 1.0f;
};

enum AudioGroupState : int32_t {
    AUDIOGROUP_UNLOADED = 0,
    AUDIOGROUP_LOADING = 1,
    AUDIOGROUP_LOADED = 2,
    AUDIOGROUP_UNLOADING = 3,
};

struct AudioGroup {
    int32_t state = AUDIOGROUP_UNLOADED;
    int32_t index = 0;
    int32_t soundCount = 0;
    int32_t soundsListed = 0;
    int32_t soundsLoaded = 0;  // load thread only
    int32_t progress = 0;      // under the thread's lock
    uint8_t* file = nullptr;   // the whole group file while loading or loaded
    int32_t fileLength = 0;
    std::string name;
    Thread* thread = nullptr;  // made on the first load; its lock is "TermMutex"
    bool threadJoinable = false;
    std::vector<AudioSound*> sounds;
};

// ---- engine state
struct AudioEngine {
    bool suspended = false;
    int32_t sourceCount = 128;
    std::vector<uint32_t> sources;
    int32_t voiceLimit = 127;
    int32_t nextVoiceId = AUDIO_FIRST_VOICE_ID + 1;
    int32_t defaultListenerMask = 1;
    int32_t falloffModel = 0;
    int64_t now = 0;
    bool deviceOpen = false;
    void* context = nullptr;  // the ALCcontext made by Audio_OpenDevice

    std::vector<AudioSound*> sounds;
    std::vector<std::string*> soundNames;  // parallel to sounds; null for an empty slot
    std::vector<AudioSound*> bufferSounds;
    std::vector<AudioSound*> queues;
    std::vector<AudioSound*> streams;
    std::vector<AudioVoice*> voices;
    std::vector<AudioEmitter*> emitters;
    AudioListener* listener = nullptr;
    std::vector<AudioGroup*> groups;
};
extern AudioEngine g_Audio;

// The engine is on: the options chose it and "-noaudio" was not given.
bool Audio_IsOn();

// ---- errors
// Reads the mixer's error and prints it with the tag; answers the code.
int Audio_CheckError(const char* tag);
// Reads the mixer's error and prints the message with the code as its one
// argument; answers the code.
int Audio_CheckErrorMessage(const char* message);

// ---- engine (audio_engine.cpp)
void Audio_Init();
void Audio_CreateSources(int n);
void Audio_SetChannelCount(int n);
void Audio_Quit();
void Audio_Tick();
int Audio_PlaySoundAt(int soundId, int loop, float x, float y, float z, float reference, float maximum, float factor,
                      double priority);
int Audio_PlaySound(int emitter, int soundId, int loop, double priority);
void Audio_PauseSound(int id);
void Audio_ResumeSound(int id);
void Audio_PauseAll();
void Audio_ResumeAll();
void Audio_SoundGain(int id, float gain, int milliseconds);
void Audio_Suspend();
void Audio_Resume();
bool Audio_OpenDevice(int* argc, char** argv);
bool Audio_CloseDevice();

AudioSound* Audio_GetSound(int id);
AudioVoice* Audio_FindVoice(int voiceId);
AudioVoice* Audio_AllocVoice(int soundId, float priority);
bool AudioVoice_IsPlaying(const AudioVoice* voice);
void AudioVoice_Stop(AudioVoice* voice, bool immediate);
void AudioVoice_Release(AudioVoice* voice);
void AudioVoice_ApplyGain(AudioVoice* voice);
// The source name a voice drives.
uint32_t AudioVoice_Source(const AudioVoice* voice);
// The distance model the stored falloff model gives a positional source.
int Audio_FalloffDistanceModel();

// ---- sounds and groups (audio_groups.cpp)
// The readers of the three chunks with the extent of the file their offsets
// count from.
bool Audio_ReadSounds(const uint8_t* body, uint32_t length, const uint8_t* base, uint64_t fileSize);
bool Audio_ReadWaves(const uint8_t* body, uint32_t length, const uint8_t* base, uint64_t fileSize, int group);
bool AudioGroup_Read(const uint8_t* body, uint32_t length, const uint8_t* base, uint64_t fileSize);
void Audio_PrepareSounds();
void AudioSound_Prepare(AudioSound* sound, int group);
bool AudioGroup_StartLoad(int group);
bool AudioGroup_Unload(int group);
bool AudioGroup_IsLoaded(int group);
int AudioGroup_LoadProgress(int group);
const char* AudioGroup_GetName(int group);
void AudioGroup_StopAll(int group);
void AudioGroup_SetGain(int group, float gain, int milliseconds);
bool AudioGroup_IsSilent(int group);
void AudioGroup_Poll();
// Test seam: when set, the load thread calls it before preparing each sound
// of the group, with the number of sounds prepared so far.
extern void (*AudioGroup_LoadStepHook)(int group, int soundsLoaded);
// Joins any running load and frees every group record.
void AudioGroup_DestroyAll();
// Empties the sound-asset and name lists.
void Audio_FreeSounds();

// ---- buffer sounds and play queues (audio_buffer_sounds.cpp)
// A sound id (100000 up) of a copy of the buffer's samples; -1 after a message.
int Audio_CreateBufferSound(int buffer, int format, int rate, int offset, int length, int channels);
int Audio_FreeBufferSound(int id);
int Audio_CreatePlayQueue(int format, int rate, int channels);
// The queue voice's id, -1 on failure.
int Audio_QueueSound(int queueId, int buffer, int offset, int length);
int Audio_FreePlayQueue(int id);
// Unqueues the voice's processed blocks, frees their buffer sounds and, for a
// queue's voice, posts event 74 for each with the mark as "queue_shutdown".
void AudioVoice_ReleaseQueuedBuffers(AudioVoice* voice, int id, int mark);
// The tick's queue step: each queue's voice hands back its played blocks.
void AudioQueue_Tick();

// ---- lookups (audio_queries.cpp)
// The first voice, not stopping, that plays the sound id; null when none.
AudioVoice* AudioVoice_FindBySound(int soundId);
// The voice's source is paused.
bool AudioVoice_IsPaused(const AudioVoice* voice);
// A sound's volume, 1 when the id names no sound.
float Audio_GetSoundVolume(int id);
bool Audio_IsSoundStreamed(int id);
bool Audio_IsSoundCompressed(int id);
// The current mixer device's name, null without a current context.
const char* Audio_GetMixerDeviceName();

// ---- recorders (audio_recorders.cpp)
struct ALCdevice_struct;
struct AudioRecorder {
    int32_t sampleRate = 16000;
    int32_t format = 0x1101;  // AL_FORMAT_MONO16
    std::string deviceName;
    bool recording = false;
    ALCdevice_struct* device = nullptr;
};
// The recorder of a recorder index; null for an index out of range or a
// free slot.
AudioRecorder* Audio_GetRecorder(int recorder);
// The recorder open on the capture device of a device index (an index into
// the names Audio_GetRecorderCount listed); null when none.
AudioRecorder* Audio_GetRecorderForDevice(int device);
int Audio_GetRecorderCount();
// A new map describing the device, -1 after a message.
int Audio_GetRecorderInfo(int device);
int Audio_StartRecording(int device);
int Audio_StopRecording(int recorder);
// The tick's recorder step: waiting samples go to the game in event 73.
void AudioRecorder_Tick();
// Stops and frees every recorder (from Audio_Quit).
void AudioRecorder_Shutdown();

// ---- sync groups and streams (audio_sync_streams.cpp)
int Audio_CreateSyncGroup(bool looping);
// The stream channel's answer, -1 after a message.
int Audio_PlayInSyncGroup(int group, int soundId);
int Audio_CreateStream(const char* name);
int Audio_DestroyStream(int id);

// ---- emitters and listener (audio_emitters.cpp)
int Audio_CreateEmitter();
void Audio_FreeEmitter(int index);
bool Audio_EmitterExists(int index);
// The emitter at an index, or null for an index outside the list or an empty slot.
AudioEmitter* Audio_GetEmitter(int index);
void Audio_EmitterPosition(int index, float x, float y, float z);
void Audio_EmitterVelocity(int index, float x, float y, float z);
void Audio_EmitterGain(int index, float gain);
void Audio_EmitterPitch(int index, float pitch);
void Audio_EmitterFalloff(int index, float reference, float maximum, float factor);
void Audio_EmitterSetListenerMask(int index, int mask);
void AudioEmitter_AddVoice(AudioEmitter* emitter, AudioVoice* voice);
void AudioEmitter_RemoveVoice(AudioEmitter* emitter, AudioVoice* voice);
// The tick's emitter pass.
void AudioEmitter_Tick();
// Empties every emitter's voice slots (shutdown, channel count change).
void AudioEmitter_ClearVoices();
void AudioListener_Make();
void AudioListener_Apply();
void Audio_ListenerPosition(int listener, float x, float y, float z);
void Audio_ListenerVelocity(int listener, float x, float y, float z);
void Audio_ListenerOrientation(int listener, const float values[6]);
int Audio_ListenerData(int listener);
int Audio_ListenerInfo(int listener);
void Audio_SetMasterGain(int listener, float gain);
float Audio_GetMasterGain(int listener);
void Audio_SetFalloffModel(int model);
int Audio_GetVoiceListenerMask(int voiceId);
void Audio_SetVoiceListenerMask(int voiceId, int mask);

// ---- queries (audio_queries.cpp)
bool Audio_IsPaused(int id);
int Audio_GetType(int id);
float Audio_GetGain(int id);
void Audio_SetPitch(int id, float pitch);
float Audio_GetPitch(int id);
float Audio_GetLength(int id);
void Audio_SetTrackPos(int id, float seconds);
float Audio_GetTrackPos(int id);

// ---- debug overlay lines (audio_debug_overlay.cpp), which the drawing's
// overlay asks for when its flags 16 and 32 are set
void Audio_DrawDebug();
void Audio_DrawStreamDebug();

// ---- the legacy layer (legacy_sound.cpp)
struct HardwareSound;
// Calls step for the hardware sound of every active slot.
void Facade_ForEachSound(void (*step)(HardwareSound*));
// The hardware sound of a slot; null for an invalid slot or none.
HardwareSound* Facade_SlotSound(int32_t slot);

// ---- builtins (builtins_audio.cpp)
void Audio_RegisterBuiltins();
// The legacy sound, CD and "MCI_command" builtins (registered first) and the
// deprecated music builtins (builtins_legacy_sound.cpp).
void Audio_RegisterLegacyBuiltins();
void Audio_RegisterMusicBuiltins();
