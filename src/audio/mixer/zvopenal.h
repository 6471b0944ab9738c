// The runtime's own software mixer behind the standard al*/alc* names (their
// prototypes come from <AL/al.h> and <AL/alc.h>): contexts, sources, buffers,
// the mixing pass and the output and capture devices. The system OpenAL
// library is never linked; the output device loads it at run time and reaches
// it only through `SystemOpenAL`.
#pragma once
#include <AL/al.h>
#include <AL/alc.h>

#include <atomic>
#include <cstdint>

#include "foundation/threads.h"

#ifndef AL_FORMAT_MONO_FLOAT32
#define AL_FORMAT_MONO_FLOAT32 0x10010
#define AL_FORMAT_STEREO_FLOAT32 0x10011
#endif
#ifndef AL_FORMAT_MONO_DOUBLE_EXT
#define AL_FORMAT_MONO_DOUBLE_EXT 0x10012
#define AL_FORMAT_STEREO_DOUBLE_EXT 0x10013
#endif
// Source parameter of the mixer's own: the same gain on every output channel,
// no doppler.
#define ZV_AL_DIRECT 0xE000
#ifndef AL_DOPPLER_FACTOR
#define AL_DOPPLER_FACTOR 0xC000
#endif

// --- The mixer's own calls beside the standard ones (not exported).
// The listener mask that the next alSourcePlay copies into its source.
void alcSetContextListenerMask(int mask);
void alSetSourceListenerMask(ALuint source, int mask);
// The label shown by the audio debug overlay (copied; the old one is freed).
void alSetBufferLabel(ALuint buffer, const char* text);
// The buffer frees its sample memory (through the memory manager) when deleted.
void alSetBufferOwnsData(ALuint buffer);

// The audio engine's tick time stamp: alSourcePlay takes it as the play time.
void ZVOpenAL_SetTickTime(int64_t now);
int64_t ZVOpenAL_TickTime();
// Time of the end of the last mix pass (microseconds of Timing_Time); 0 until
// the engine's first tick sets it or a pass ends.
int64_t ZVOpenAL_LastMixTime();
void ZVOpenAL_SetLastMixTime(int64_t time);

// --- Records.
struct MixerBuffer {
    MixerBuffer* next = nullptr;
    MixerBuffer* prev = nullptr;
    MixerBuffer* queueNext = nullptr;
    MixerBuffer* queuePrev = nullptr;
    const void* data = nullptr;
    uint32_t size = 0;
    ALenum format = 0;
    uint32_t frequency = 0;
    uint32_t loopStart = 0;
    uint32_t frameCount = 0;
    uint32_t flags = 0;  // bit 0: owns its data
    ALuint name = 0;
    const char* label = nullptr;
    bool labelOwned = false;
    // The source whose queue holds this buffer (a buffer is in one queue at most).
    struct MixerSource* queueOwner = nullptr;
};

struct MixerSource {
    MixerSource* next = nullptr;
    MixerSource* prev = nullptr;
    MixerBuffer* queueHead = nullptr;
    MixerBuffer* queueTail = nullptr;
    int32_t buffersQueued = 0;
    int32_t buffersProcessed = 0;
    uint32_t listenerMask = 1;
    ALuint name = 0;
    ALenum state = AL_INITIAL;
    bool justPlayed = false;
    bool direct = false;
    float lastParams[10] = {};
    int64_t playTime = 0;
    uint32_t startDelay = 0;
    float pitch = 1.0f;
    float appliedGain = 1.0f;
    float gain = 1.0f;
    float coneOuterGain = 0.0f;
    float minGain = 0.0f;
    float maxGain = 1.0f;
    float coneInnerAngle = 360.0f;
    float coneOuterAngle = 360.0f;
    float referenceDistance = 1.0f;
    float maxDistance = 3.4028235e38f;
    float rolloffFactor = 1.0f;
    float position[3] = {};
    float velocity[3] = {};
    float direction[3] = {};
    bool relative = false;
    bool looping = false;
    ALenum distanceModel = AL_INVERSE_DISTANCE_CLAMPED;
    uint32_t frameIndex = 0;
    uint32_t fraction = 0;  // 14 bits: units of 1/16384 frame
    float dopplerFactor = 1.0f;
    MixerBuffer* current = nullptr;
    ALenum sourceType = AL_UNDETERMINED;
    float pitchFactorInUse = 1.0f;
};

struct ALCdevice_struct;

// The record behind the ALCcontext handle (alc.h names the struct).
struct ALCcontext_struct {
    ALenum distanceModel = AL_INVERSE_DISTANCE_CLAMPED;
    float listenerPosition[3] = {0, 0, 0};
    float listenerVelocity[3] = {0, 0, 0};
    float listenerUp[3] = {0, 1, 0};
    float listenerAt[3] = {0, 0, -1};
    float listenerGain = 1.0f;
    float dopplerFactor = 1.0f;
    float dopplerVelocity = 1.0f;
    float speedOfSound = 343.3f;
    uint32_t defaultListenerMask = 1;
    Mutex lock{"ALC"};
    MixerSource* sourceHead = nullptr;
    MixerSource* sourceTail = nullptr;
    ALuint nextSourceName = 1;
    MixerSource* freeSources = nullptr;
    MixerBuffer* bufferHead = nullptr;
    MixerBuffer* bufferTail = nullptr;
    ALuint nextBufferName = 1;
    ALCdevice_struct* device = nullptr;
    // Links the contexts made on one device (see ALCdevice_struct).
    ALCcontext* deviceNext = nullptr;
    bool destroyed = false;

    ~ALCcontext_struct();
};

// --- Devices.
struct ALCdevice_struct {
    ALCenum error = ALC_NO_ERROR;
    std::atomic<ALenum> format{AL_FORMAT_STEREO16};
    std::atomic<uint32_t> frequency{48000};
    uint32_t updateSize = 1600;
    std::atomic<uint32_t> listenerMask{1};
    uint32_t channels = 2;
    int speakerOrder[9] = {};
    float panning[512][9] = {};
    Thread* thread = nullptr;
    bool threadStarted = false;
    void* scratch = nullptr;
    // Contexts created on this device. A destroyed one stays here until the
    // device is closed: its thread may still be inside a mix pass on it.
    ALCcontext* contexts = nullptr;

    ALCdevice_struct() = default;
    ALCdevice_struct(const ALCdevice_struct&) = delete;
    ALCdevice_struct& operator=(const ALCdevice_struct&) = delete;
    virtual ~ALCdevice_struct();
    virtual void Open(const char*) {}
    virtual void Close() {}
    virtual void Setup() {}
    virtual void Start() {}
    virtual void Stop() {}
    virtual void Hook7() {}
    virtual void Hook8() {}
    virtual void OpenRecording(int, int) {}
    virtual void CloseRecording() {}
    virtual void StartCapture() {}
    virtual void StopCapture() {}
    virtual void CaptureSamples(void*, int) {}
    virtual int AvailableSamples() { return 0; }
    // True when the device cannot render (library, system device or stream
    // missing): the open sequence then falls back to the null device.
    virtual bool Failed() const { return false; }

    static void SetupSpeakers(ALCdevice_struct* device);
    // Asks the worker to stop, joins it when it was started, frees the record.
    void JoinAndFreeThread();

protected:
    void MakeThreadRecord();
    void RequestStop();
};

struct ALCdevice_null : ALCdevice_struct {
    ALCdevice_null();
    ~ALCdevice_null() override;
    void Start() override;
    void Stop() override;
    static void MixThread(Thread* thread);
};

struct ALCdevice_openal : ALCdevice_struct {
    ALCdevice_openal();
    ~ALCdevice_openal() override;
    void Open(const char* name) override;
    void Close() override;
    void Start() override;
    void Stop() override;
    bool Failed() const override { return m_failed; }
    static void PlaybackThread(Thread* thread);

private:
    bool m_failed = false;
    bool m_streamMade = false;
};

class RingBuffer {
public:
    void Init(uint64_t size);
    uint64_t Available();
    uint64_t FreeSpace();
    uint64_t Write(const void* data, uint64_t length);
    uint64_t Read(void* out, uint64_t length);
    void Destroy();

private:
    Mutex* m_lock = nullptr;
    uint8_t* m_storage = nullptr;
    uint64_t m_size = 0;
    uint32_t m_read = 0;
    uint32_t m_write = 0;
};

struct ALCdevice_capture_openal : ALCdevice_struct {
    std::atomic<bool> capturing{false};
    bool recording = false;
    RingBuffer* ring = nullptr;
    // The system capture device this record opened; closed with the record
    // while it still holds the process-wide slot.
    ALCdevice* systemDevice = nullptr;

    ALCdevice_capture_openal();
    ~ALCdevice_capture_openal() override;
    static ALCdevice_capture_openal* Create(const char* name);
    void OpenRecording(int frequency, int samples) override;
    void CloseRecording() override;
    void StartCapture() override;
    void StopCapture() override;
    void CaptureSamples(void* buffer, int samples) override;
    int AvailableSamples() override;
    static void CaptureThread(Thread* thread);
};

// The system library's capture device names (null without the library).
const ALCchar* CaptureDeviceList();

// --- The system OpenAL library, reached only through this table.
struct SystemOpenAL {
    void* handle = nullptr;
    LPALCCREATECONTEXT alcCreateContext = nullptr;
    LPALCOPENDEVICE alcOpenDevice = nullptr;
    LPALCMAKECONTEXTCURRENT alcMakeContextCurrent = nullptr;
    LPALGENBUFFERS alGenBuffers = nullptr;
    LPALGENSOURCES alGenSources = nullptr;
    LPALGETERROR alGetError = nullptr;
    LPALBUFFERDATA alBufferData = nullptr;
    LPALSOURCEQUEUEBUFFERS alSourceQueueBuffers = nullptr;
    LPALSOURCEPLAY alSourcePlay = nullptr;
    LPALSOURCESTOP alSourceStop = nullptr;
    LPALGETSOURCEI alGetSourcei = nullptr;
    LPALSOURCEUNQUEUEBUFFERS alSourceUnqueueBuffers = nullptr;
    LPALDELETESOURCES alDeleteSources = nullptr;
    LPALDELETEBUFFERS alDeleteBuffers = nullptr;
    LPALCDESTROYCONTEXT alcDestroyContext = nullptr;
    LPALCCLOSEDEVICE alcCloseDevice = nullptr;
    LPALCGETSTRING alcGetString = nullptr;
    LPALCGETINTEGERV alcGetIntegerv = nullptr;
    LPALCCAPTUREOPENDEVICE alcCaptureOpenDevice = nullptr;
    LPALCCAPTURECLOSEDEVICE alcCaptureCloseDevice = nullptr;
    LPALCCAPTURESTART alcCaptureStart = nullptr;
    LPALCCAPTURESTOP alcCaptureStop = nullptr;
    LPALCCAPTURESAMPLES alcCaptureSamples = nullptr;

    // The system's objects (opaque: they are the library's, not ours).
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    ALuint source = 0;
    ALuint buffers[4] = {};
    uint8_t blocks[4][3200] = {};
    std::atomic<ALCdevice*> captureDevice{nullptr};
    const ALCchar* captureList = nullptr;
};
extern SystemOpenAL g_SystemOpenAL;

// --- Process-wide state and the mixing pass.
ALCcontext* ZVOpenAL_CurrentContext();
void ZVOpenAL_SetError(ALenum error);

// Holds the current context's lock for a call's whole body (no context: no
// lock, and `context` is null).
struct ContextHold {
    ALCcontext* context;
    ContextHold() : context(ZVOpenAL_CurrentContext()) {
        if (context) context->lock.Lock();
    }
    ~ContextHold() {
        if (context) context->lock.Unlock();
    }
    ContextHold(const ContextHold&) = delete;
    ContextHold& operator=(const ContextHold&) = delete;
};

// Renders N frames of the current context's playing sources into `block` in
// the device format (silence when no context is current).
void ALu_Mix(ALCdevice_struct* device, void* block, uint32_t frames);
// Moves the playing sources on by N frames.
void ALu_Advance(ALCdevice_struct* device, uint32_t frames);
// Gains per output channel (0..8) and, at [9], the doppler pitch factor.
void ALu_SourceParams(MixerSource* source, ALCcontext* context, ALCdevice_struct* device, float* result,
                      float gain);

// Channel count and bytes per sample of a format (0 and 0 for none).
int FormatChannels(ALenum format);
int FormatBytes(ALenum format);
