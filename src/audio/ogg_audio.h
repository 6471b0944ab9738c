// Compressed (Ogg Vorbis) sounds of the audio engine: stream channels fed by
// four decoding threads, sync groups that mix several streams in lock-step on
// a thread of their own, and the whole-sound decode and measuring services.
// The main thread never decodes a stream: it posts commands under the owning
// thread's lock and, once a frame, `COggAudio::Update` ends the voices whose
// channels ran out.
#pragma once
#include <tremor/ivorbisfile.h>

#include <atomic>
#include <cstdint>
#include <vector>

struct AudioSound;
struct AudioVoice;
struct Thread;
class Mutex;

constexpr int OGG_HALF_BYTES = 16384;
constexpr int OGG_TEXT_BYTES = 2048;

// Pending command bits of a channel; 8 alone means stop.
constexpr uint8_t OGG_CMD_PLAY = 1;
constexpr uint8_t OGG_CMD_LOOP = 2;
constexpr uint8_t OGG_CMD_PAUSED = 4;
constexpr uint8_t OGG_CMD_STOP = 8;
constexpr uint8_t OGG_CMD_SEEK = 16;

// Channel states.
constexpr int OGG_IDLE = 0;
constexpr int OGG_PLAYING_ONCE = 1;
constexpr int OGG_LOOPING = 2;
constexpr int OGG_LAST_BUFFER = 3;

// One stream slot: a decoder, two 16 KB halves and two mixer buffers on one
// of the engine's sources. Sync-group members use the same record without
// buffers of their own.
struct SOggChannel {
    OggVorbis_File decoder{};
    vorbis_info* info = nullptr;
    bool decoderOpen = false;
    uint8_t* area = nullptr;
    uint8_t* half[2] = {nullptr, nullptr};
    int halfIndex = 0;
    uint32_t buffers[2] = {0, 0};
    uint32_t source = 0;
    bool buffersMade = false;
    int globalNumber = -1;
    AudioSound* sound = nullptr;
    int64_t readPosition = 0;  // in-memory sounds: the next byte the decoder reads
    int state = OGG_IDLE;
    // Under the owner's lock.
    uint8_t active = 0;
    uint8_t command = 0;
    AudioSound* pendingSound = nullptr;
    int32_t listenerMask = 1;
    // The thread's copy of the mask, taken with the command.
    int32_t playMask = 1;
    // Read by the main thread without the lock for play positions.
    std::atomic<int32_t> processed{0};
    int32_t seekMilliseconds = 0;
    std::atomic<float> requestedSeconds{0.0f};
    float memberGain = 1.0f;
    int64_t memberLength = INT64_MAX;

    void Init();
    // Gives the channel its two buffers (none for source -1 beyond the
    // decode area) on the given source.
    void CreateBuffers(int sourceIndex, uint32_t sourceName);
    void Release();
    // Opens the current sound's data; 0 or the decoder's (or -1 for a
    // file) error code. Messages go through log.
    int Open(void (*log)(void* owner, const char* format, ...), void* owner);
    void Clear();
};

struct SOggThread {
    char text[OGG_TEXT_BYTES] = {};
    bool messagePending = false;
    bool quit = false;
    bool started = false;
    SOggChannel* channels = nullptr;
    int count = 0;
    int index = 0;
    uint8_t* snapshot = nullptr;
    Mutex* lock = nullptr;
    Thread* thread = nullptr;
    Mutex* termMutex = nullptr;
    std::atomic<bool> running{false};
    std::atomic<bool> suspended{false};

    bool Start(int threadIndex, int channelCount);
    void Release();
    void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void FlushLog();
};

struct SOggSyncGroup {
    char text[OGG_TEXT_BYTES] = {};
    bool messagePending = false;
    bool failed = false;
    bool quit = false;
    bool started = false;
    SOggChannel* members = nullptr;
    int capacity = 0;
    int added = 0;
    int index = 0;
    // Written by the group's thread, read by the position query.
    std::atomic<int64_t> nextPosition{0};
    std::atomic<int64_t> position{0};
    int32_t restartCount = 0;
    uint8_t* snapshot = nullptr;
    Mutex* lock = nullptr;
    Thread* thread = nullptr;
    Mutex* termMutex = nullptr;
    std::atomic<bool> running{false};
    std::atomic<bool> suspended{false};
    bool autoSlot = true;
    uint8_t stopRequest = 0, playRequest = 0, pauseRequest = 0, resumeRequest = 0;
    bool loop = false;
    std::atomic<bool> playing{false};
    uint8_t* mix = nullptr;
    int16_t* half[2] = {nullptr, nullptr};
    uint32_t buffers[2] = {0, 0};
    uint32_t source = 0;
    int halfIndex = 0;
    // Thread-side play state, kept from one play to the next.
    int memberCount = 0;
    int format = 0;
    int rate = 44100;
    int64_t framesPerHalf = 0;

    bool Start(int groupIndex, int memberCapacity);
    void Quit();
    void Release();
    int AddSound(int slot, AudioSound* sound, bool loopSound, int listenerMask, float position);
    void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Prints pending messages; answers the failed flag.
    bool FlushLog();
    void MixChannels(int n, bool loopFlag);
    int ReadAndMix(SOggChannel* member, bool loopFlag);
    void EndMember(SOggChannel* member);
    // True when a member refers to the sound (read under the group's lock).
    bool UsesSound(const AudioSound* sound);
};

class COggAudio {
public:
    SOggThread* threads = nullptr;
    std::vector<SOggSyncGroup*> groups;  // capacity grows by 8
    int groupsUsed = 0;                  // high-water mark of used slots
    int threadCount = 4;
    int channelTotal = 0;
    int debugGroup = 0;

    void Init(int threadCount, int sourceCount);
    int PlaySound(int channel, AudioSound* sound, bool loop, int listenerMask, int group, float position);
    void StopSound(int channel);
    void SetSoundPosition(int channel, float seconds);
    void PauseSound(int channel);
    void ResumeSound(int channel);
    SOggChannel* FindChannel(int channel, int group);
    void GetSoundInfo(AudioSound* sound);
    void Update(std::vector<AudioVoice*>& voices);
    void Suspend();
    void Resume();
    void Shutdown();

    int CreateSyncGroup(bool loop);
    void DestroySyncGroup(int index);
    void PlaySyncGroup(int index);
    void StopSyncGroup(int index);
    void PauseSyncGroup(int index);
    void ResumeSyncGroup(int index);
    bool IsSyncGroupPlaying(int index);
    double GetSyncGroupPosition(int index);
    void SetDebugSyncGroup(int index) { debugGroup = index; }
    void DrawDebug();
    // True when a sync-group member still refers to the sound.
    bool SyncGroupsUseSound(const AudioSound* sound);

private:
    SOggSyncGroup* GroupAt(int index);
    // The channel's thread, started on demand; null when it cannot start or
    // the channel is past the total.
    SOggThread* ThreadFor(int channel);
};
extern COggAudio g_OggAudio;

// The global flag that pauses every stream and sync thread.
extern std::atomic<bool> g_OggSuspended;

// Decodes a whole in-memory Ogg sound into a new mixer buffer (its samples
// come from the memory manager); the buffer name, 0 on failure.
uint32_t DecompressOgg(AudioSound* sound);
// Fills the sound's length, rate, channel count and total frames.
void Ogg_ReadSoundInfo(AudioSound* sound);

// The memory callbacks: the datasource is a channel whose current sound
// holds the bytes.
extern ov_callbacks OggMem_Callbacks;

// Shared by the stream and sync threads: fills the channel's current half
// (16384 bytes) by ov_read, wrapping when looping; flips the half index and
// answers the count. With upload, a count above 0 goes to the buffer.
int OggChannel_Read(SOggChannel* channel, uint32_t buffer, bool loop, bool upload,
                    void (*log)(void* owner, const char* format, ...), void* owner);
