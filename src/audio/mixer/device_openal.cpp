// The output device that streams the mixer's blocks into the system OpenAL
// library, loaded at run time. Its entry points are looked up on the loaded
// library's own handle: the program exports the same names (ours), so a
// global lookup would find the mixer itself.
#include <dlfcn.h>
#include <unistd.h>

#include <cstring>

#include "audio/mixer/zvopenal.h"
#include "foundation/console.h"

// Uses the system OpenAL library as a plain sink for the mixer's blocks. The constructor fills a
// process-wide table of entry points, which the capture code shares, Open makes the device and
// context, and Start primes four buffers with silence and launches the playback thread. That
// thread takes played buffers back, mixes 800 frames into each and queues it again. Stop, Close
// and the destructor undo these steps in reverse, and must run in that order. A failed step sets
// the flag that Failed reports.
SystemOpenAL g_SystemOpenAL;

namespace {
SystemOpenAL& Sys() { return g_SystemOpenAL; }

template <class T>
void LookUp(void* handle, const char* name, T& slot, bool& missing) {
    // A failed lookup does not end the series. The flag is only ever set here, so one flag covers
    // every lookup that shares it, and the console shows all the addresses, null ones included.
    void* address = dlsym(handle, name);
    MainConsole->Output("%s : %p\n", name, address);
    slot = reinterpret_cast<T>(address);
    if (!address) missing = true;
}

// Puts the table back to its unloaded state. It only forgets the device, context and capture
// device; it closes none of them. The stream's names and blocks are left alone, as Start writes
// them before they are used again.
void ClearTable() {
    SystemOpenAL& s = Sys();
    s.handle = nullptr;
    s.alcCreateContext = nullptr;
    s.alcOpenDevice = nullptr;
    s.alcMakeContextCurrent = nullptr;
    s.alGenBuffers = nullptr;
    s.alGenSources = nullptr;
    s.alGetError = nullptr;
    s.alBufferData = nullptr;
    s.alSourceQueueBuffers = nullptr;
    s.alSourcePlay = nullptr;
    s.alSourceStop = nullptr;
    s.alGetSourcei = nullptr;
    s.alSourceUnqueueBuffers = nullptr;
    s.alDeleteSources = nullptr;
    s.alDeleteBuffers = nullptr;
    s.alcDestroyContext = nullptr;
    s.alcCloseDevice = nullptr;
    s.alcGetString = nullptr;
    s.alcGetIntegerv = nullptr;
    s.alcCaptureOpenDevice = nullptr;
    s.alcCaptureCloseDevice = nullptr;
    s.alcCaptureStart = nullptr;
    s.alcCaptureStop = nullptr;
    s.alcCaptureSamples = nullptr;
    s.device = nullptr;
    s.context = nullptr;
    s.captureDevice.store(nullptr);
    s.captureList = nullptr;
}

// The library's error, or 0 without a library.
ALenum SysError() { return (Sys().handle && Sys().alGetError) ? Sys().alGetError() : AL_NO_ERROR; }
}  // namespace

ALCdevice_openal::ALCdevice_openal() {
    // Never unloaded: the library and its sound back ends keep process-wide
    // state (configuration caches) that must not vanish with their code.
    void* handle = dlopen("libopenal.so", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    // The unversioned name is often installed only with development packages, so the runtime name
    // is tried as well.
    if (!handle) handle = dlopen("libopenal.so.1", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) {
        MainConsole->Output("dlopen failed to open libopenal.so, there will be no sound!\n");
        m_failed = true;
        return;
    }
    MainConsole->Output("Opened libopenal.so...\n");
    MakeThreadRecord();
    SystemOpenAL& s = Sys();
    bool missing = false;
    LookUp(handle, "alcCreateContext", s.alcCreateContext, missing);
    LookUp(handle, "alcOpenDevice", s.alcOpenDevice, missing);
    LookUp(handle, "alcMakeContextCurrent", s.alcMakeContextCurrent, missing);
    LookUp(handle, "alGenBuffers", s.alGenBuffers, missing);
    LookUp(handle, "alGenSources", s.alGenSources, missing);
    LookUp(handle, "alGetError", s.alGetError, missing);
    LookUp(handle, "alBufferData", s.alBufferData, missing);
    LookUp(handle, "alSourceQueueBuffers", s.alSourceQueueBuffers, missing);
    LookUp(handle, "alSourcePlay", s.alSourcePlay, missing);
    LookUp(handle, "alSourceStop", s.alSourceStop, missing);
    LookUp(handle, "alGetSourcei", s.alGetSourcei, missing);
    LookUp(handle, "alSourceUnqueueBuffers", s.alSourceUnqueueBuffers, missing);
    LookUp(handle, "alDeleteSources", s.alDeleteSources, missing);
    LookUp(handle, "alDeleteBuffers", s.alDeleteBuffers, missing);
    LookUp(handle, "alcDestroyContext", s.alcDestroyContext, missing);
    LookUp(handle, "alcCloseDevice", s.alcCloseDevice, missing);
    LookUp(handle, "alcGetString", s.alcGetString, missing);
    LookUp(handle, "alcGetIntegerv", s.alcGetIntegerv, missing);
    LookUp(handle, "alcCaptureOpenDevice", s.alcCaptureOpenDevice, missing);
    LookUp(handle, "alcCaptureCloseDevice", s.alcCaptureCloseDevice, missing);
    LookUp(handle, "alcCaptureStart", s.alcCaptureStart, missing);
    LookUp(handle, "alcCaptureStop", s.alcCaptureStop, missing);
    LookUp(handle, "alcCaptureSamples", s.alcCaptureSamples, missing);
    if (missing) {
        // A library without every entry point cannot be driven safely.
        ClearTable();
        dlclose(handle);
        m_failed = true;
        return;
    }
    // Stored last: a set handle means every entry point was found, so other code can test the
    // handle instead of each pointer.
    s.handle = handle;
}

ALCdevice_openal::~ALCdevice_openal() {
    // The playback thread calls through the table, so it has to be gone before the table is
    // cleared.
    JoinAndFreeThread();
    if (Sys().handle) {
        void* handle = Sys().handle;
        ClearTable();
        // Gives back the reference from dlopen; RTLD_NODELETE keeps the library's code mapped all
        // the same.
        dlclose(handle);
    }
}

// The name is ignored: null asks the library for its default device. If making the context fails,
// the device stays in the table for Close to release.
void ALCdevice_openal::Open(const char*) {
    SystemOpenAL& s = Sys();
    if (!s.handle) return;
    s.device = s.alcOpenDevice(nullptr);
    MainConsole->Output("g_device is %p\n", static_cast<void*>(s.device));
    if (!s.device) {
        m_failed = true;
        return;
    }
    s.context = s.alcCreateContext(s.device, nullptr);
    MainConsole->Output("g_context is %p\n", static_cast<void*>(s.context));
    if (!s.context) {
        m_failed = true;
        return;
    }
    if (s.alcMakeContextCurrent(s.context)) {
        MainConsole->Output("g_context is set as current\n");
    } else {
        // The context goes before the device it belongs to. Both pointers are then nulled so that
        // a later Close does not release them twice.
        s.alcDestroyContext(s.context);
        s.alcCloseDevice(s.device);
        s.context = nullptr;
        s.device = nullptr;
        m_failed = true;
    }
}

void ALCdevice_openal::Close() {
    SystemOpenAL& s = Sys();
    if (!s.handle) return;
    // A context must not be current when it is destroyed, so it is released first.
    s.alcMakeContextCurrent(nullptr);
    if (s.context) s.alcDestroyContext(s.context);
    if (s.device) s.alcCloseDevice(s.device);
    s.context = nullptr;
    s.device = nullptr;
}

void ALCdevice_openal::Start() {
    SystemOpenAL& s = Sys();
    if (!s.handle || m_failed) return;
    s.alGenBuffers(4, s.buffers);
    s.alGenSources(1, &s.source);
    // alGetError keeps the first error until it is read and then clears it, so one check covers
    // both calls above and the next check starts fresh.
    if (SysError() != AL_NO_ERROR) {
        MainConsole->Output("Error generating sources + buffers\n");
        m_failed = true;
        return;
    }
    // Set as soon as the names exist, so Stop deletes them even when a later step of Start fails.
    m_streamMade = true;
    for (int i = 0; i < 4; ++i) {
        // Zero is silence in signed 16-bit samples. A block is 800 frames of 2 channels of 2
        // bytes, 3200 bytes or about 16.7 ms at 48000 Hz, so the four give the thread about 67 ms
        // before the queue runs dry.
        memset(s.blocks[i], 0, sizeof(s.blocks[i]));
        s.alBufferData(s.buffers[i], AL_FORMAT_STEREO16, s.blocks[i], 3200, 48000);
    }
    if (SysError() != AL_NO_ERROR) {
        MainConsole->Output("Error buffering data\n");
        m_failed = true;
        return;
    }
    s.alSourceQueueBuffers(s.source, 4, s.buffers);
    if (SysError() != AL_NO_ERROR) {
        MainConsole->Output("Error queueing data\n");
        m_failed = true;
        return;
    }
    s.alSourcePlay(s.source);
    if (SysError() != AL_NO_ERROR) {
        MainConsole->Output("Error playing data\n");
        m_failed = true;
        return;
    }
    // Started last, because the thread uses the source and its queue at once, without checking
    // that they exist.
    if (thread) {
        threadStarted = Thread::Start(thread, PlaybackThread, this, "ALCdevice_openal Playback Thread", 0);
        if (!threadStarted) m_failed = true;
    }
}

void ALCdevice_openal::Stop() {
    SystemOpenAL& s = Sys();
    if (s.handle && m_streamMade) s.alSourceStop(s.source);
    // The thread is joined (it polls every millisecond) before the stream it
    // feeds is deleted.
    if (thread && threadStarted) {
        RequestStop();
        Thread::Join(thread);
        threadStarted = false;
    }
    if (s.handle && m_streamMade) {
        s.alDeleteSources(1, &s.source);
        s.alDeleteBuffers(4, s.buffers);
        if (SysError() != AL_NO_ERROR) MainConsole->Output("Error deleting sources + buffers\n");
        m_streamMade = false;
    }
}

namespace {
// The stream ran dry: every buffer queued before the one just refilled has
// played, and a restart plays the queue from its head. Those buffers are
// taken off, refilled with the blocks that follow and queued behind it, so
// the restart plays only sound not heard yet.
void RefillAfterUnderrun(ALCdevice_openal* device) {
    SystemOpenAL& s = Sys();
    ALint processed = 0;
    s.alGetSourcei(s.source, AL_BUFFERS_PROCESSED, &processed);
    // The library may count the buffer just queued as processed too (a
    // stopped source has no current buffer): it is not taken off.
    const int stale = processed < 3 ? processed : 3;
    for (int i = 0; i < stale; ++i) {
        ALuint name = 0;
        s.alSourceUnqueueBuffers(s.source, 1, &name);
        if (s.alGetError() != AL_NO_ERROR) break;
        // alBufferData copies the samples, so a block is only a work area: the second buffer has
        // its own and the other three share the first block.
        uint8_t* block = name == s.buffers[1] ? s.blocks[1] : s.blocks[0];
        ALu_Mix(device, block, 800);
        s.alBufferData(name, AL_FORMAT_STEREO16, block, 3200, 48000);
        s.alSourceQueueBuffers(s.source, 1, &name);
        if (s.alGetError() != AL_NO_ERROR) {
            MainConsole->Output("Error buffering data in mixing loop\n");
            break;
        }
        // Each block moves the sources on before the next is mixed, so the refilled buffers hold
        // consecutive stretches of sound.
        ALu_Advance(device, 800);
    }
    s.alSourcePlay(s.source);
}
}  // namespace

void ALCdevice_openal::PlaybackThread(Thread* thread) {
    ALCdevice_openal* device = static_cast<ALCdevice_openal*>(thread->userData);
    SystemOpenAL& s = Sys();
    while (!Thread_StopRequested(thread)) {
        usleep(1000);
        ALint processed = 0;
        s.alGetSourcei(s.source, AL_BUFFERS_PROCESSED, &processed);
        // Nothing has finished playing yet. When several buffers have, each pass takes one and the
        // next pass comes a millisecond later.
        if (processed <= 0) continue;
        ALuint name = 0;
        s.alSourceUnqueueBuffers(s.source, 1, &name);
        uint8_t* block = name == s.buffers[1] ? s.blocks[1] : s.blocks[0];
        // The output settings are stored before every mix, so the block is rendered in the layout
        // and rate that alBufferData is told below.
        device->format.store(AL_FORMAT_STEREO16);
        device->frequency.store(48000);
        device->listenerMask.store(1);
        ALu_Mix(device, block, 800);
        s.alBufferData(name, AL_FORMAT_STEREO16, block, 3200, 48000);
        s.alSourceQueueBuffers(s.source, 1, &name);
        if (s.alGetError() != AL_NO_ERROR) {
            MainConsole->Output("Error buffering data in mixing loop\n");
            continue;
        }
        // Reached only when the block was queued. After an error the sources keep their positions,
        // so the sound that was not queued is not skipped.
        ALu_Advance(device, 800);
        ALint state = 0;
        s.alGetSourcei(s.source, AL_SOURCE_STATE, &state);
        // A source that used up its queue stops by itself, and queueing a buffer does not restart
        // it.
        if (state != AL_PLAYING) RefillAfterUnderrun(device);
    }
}
