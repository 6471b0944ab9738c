// Process-wide mixer state, contexts, the listener and the alc* device calls.
#include <mutex>

#include "audio/mixer/zvopenal.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"

namespace {
// Read and written by the engine thread and the device threads.
std::atomic<ALCcontext*> g_current{nullptr};
// One error slot serves the whole process, not one per context or device; alGetError swaps
// AL_NO_ERROR back in as it reads, so each reported error is seen once.
std::atomic<ALenum> g_error{AL_NO_ERROR};
std::atomic<int64_t> g_tickTime{0};
// ALu_Mix reads this to place newly started sources inside a block, and stores a new time at the
// end of each pass that mixed. Zero means no pass has finished yet, and the placement is then
// skipped.
std::atomic<int64_t> g_lastMixTime{0};
// Guards the devices' context lists (device and context calls only).
std::mutex g_deviceLists;

// Each link is read before its node is deleted. A null head frees nothing, so an empty list needs
// no test at the call.
void FreeSources(MixerSource* s) {
    while (s) {
        MixerSource* next = s->next;
        delete s;
        s = next;
    }
}
}  // namespace

ALCcontext* ZVOpenAL_CurrentContext() { return g_current.load(); }
void ZVOpenAL_SetError(ALenum error) { g_error.store(error); }
void ZVOpenAL_SetTickTime(int64_t now) { g_tickTime.store(now); }
int64_t ZVOpenAL_TickTime() { return g_tickTime.load(); }
int64_t ZVOpenAL_LastMixTime() { return g_lastMixTime.load(); }
void ZVOpenAL_SetLastMixTime(int64_t time) { g_lastMixTime.store(time); }

// Frees everything the record still links: active sources, pooled sources and buffers. It takes no
// lock, so no other thread may be using the context by now.
ALCcontext_struct::~ALCcontext_struct() {
    FreeSources(sourceHead);
    // The free stack links through `next` as well.
    FreeSources(freeSources);
    MixerBuffer* b = bufferHead;
    while (b) {
        MixerBuffer* next = b->next;
        // Sample data is freed only when bit 0 of the flags is set; otherwise the buffer merely
        // points at memory it does not own. The label has its own ownership flag, so either can be
        // owned without the other.
        if ((b->flags & 1) && b->data) MemoryManager::Free(const_cast<void*>(b->data));
        if (b->labelOwned) MemoryManager::Free(const_cast<char*>(b->label));
        delete b;
        b = next;
    }
}

// --- Errors.
ALenum AL_APIENTRY alGetError(void) { return g_error.exchange(AL_NO_ERROR); }

ALCenum ALC_APIENTRY alcGetError(ALCdevice* device) { return device ? device->error : ALC_NO_ERROR; }

// --- Devices.
ALCdevice_struct::~ALCdevice_struct() { JoinAndFreeThread(); }

// Allocates the record only. threadStarted stays separate, so JoinAndFreeThread can also dispose
// of a record whose thread never ran.
void ALCdevice_struct::MakeThreadRecord() {
    thread = new Thread();
    thread->stopLock = new Mutex("TermMutex");
}

// Only raises the flag, under the lock, and returns at once; waiting for the thread to end is left
// to JoinAndFreeThread.
void ALCdevice_struct::RequestStop() {
    if (!thread) return;
    MutexLock hold(thread->stopLock);
    thread->stopRequested = true;
}

// Can be called repeatedly: alcCloseDevice calls it and the destructor calls it again, and the
// null pointer left by the first call makes the second do nothing.
void ALCdevice_struct::JoinAndFreeThread() {
    if (!thread) return;
    if (threadStarted) {
        RequestStop();
        Thread::Join(thread);
        threadStarted = false;
    }
    // The lock and the record go only after the join, because a running thread could still be
    // using them.
    delete thread->stopLock;
    delete thread;
    thread = nullptr;
}

namespace {
// The same four steps in the same order as alcOpenDevice, but with no error checks, because there
// is no further device to fall back to.
void RunOpenSteps(ALCdevice_struct* device) {
    device->Open("null");
    ALCdevice_struct::SetupSpeakers(device);
    device->Setup();
    device->Start();
}
}  // namespace

// Ignores the requested name. All four steps run even if an early one fails; alGetError clears the
// error as it is read, so each check covers what was raised since the one before, and ok remembers
// any failure until the end.
ALCdevice* ALC_APIENTRY alcOpenDevice(const ALCchar*) {
    ALCdevice_openal* device = new ALCdevice_openal();
    bool ok = true;
    device->Open("null");
    if (alGetError() != AL_NO_ERROR) ok = false;
    ALCdevice_struct::SetupSpeakers(device);
    if (alGetError() != AL_NO_ERROR) ok = false;
    device->Setup();
    if (alGetError() != AL_NO_ERROR) ok = false;
    device->Start();
    if (alGetError() != AL_NO_ERROR) ok = false;
    // A device that cannot render would leave every playing source frozen:
    // the clock-driven null device takes over instead.
    if (ok && !device->Failed()) return device;

    device->Stop();
    device->Close();
    delete device;
    MainConsole->Output("Could not initialize audio output device.  Falling back to use dummy output.\n");
    ALCdevice_null* fallback = new ALCdevice_null();
    RunOpenSteps(fallback);
    return fallback;
}

// The order matters: stop and close the device, join its thread, and only then walk the contexts,
// since deleting one that is still being mixed would pull it from under the thread.
ALCboolean ALC_APIENTRY alcCloseDevice(ALCdevice* device) {
    if (!device) return ALC_FALSE;
    device->Stop();
    device->Close();
    // The thread may be inside a pass on one of this device's contexts: it
    // ends before any destroyed context is freed.
    device->JoinAndFreeThread();
    {
        std::lock_guard<std::mutex> hold(g_deviceLists);
        ALCcontext* c = device->contexts;
        while (c) {
            ALCcontext* next = c->deviceNext;
            c->device = nullptr;
            c->deviceNext = nullptr;
            // Contexts already passed to alcDestroyContext were waiting for this moment. The
            // others live on with no device, so a later alcDestroyContext deletes them directly.
            if (c->destroyed) delete c;
            c = next;
        }
        device->contexts = nullptr;
    }
    delete device;
    return ALC_TRUE;
}

const ALCchar* ALC_APIENTRY alcGetString(ALCdevice* device, ALCenum param) {
    if (param == ALC_DEVICE_SPECIFIER) return device ? "ZVOpenAL Device" : nullptr;
    if (param == ALC_CAPTURE_DEVICE_SPECIFIER) {
        // Without a device the question is which capture devices exist, so the list is returned;
        // with a device it asks for one name, which is answered with a console message and null.
        if (!device) return CaptureDeviceList();
        MainConsole->Output("ZVOpenAl alcGetString currently does not support getting the name of a device\n");
        return nullptr;
    }
    return nullptr;
}

void ALC_APIENTRY alcGetIntegerv(ALCdevice* device, ALCenum param, ALCsizei size, ALCint* values) {
    if (param != ALC_CAPTURE_SAMPLES) {
        MainConsole->Output("ZVOpenAl alcGetIntegerv currently does not support parameter %d\n", param);
        return;
    }
    // With no room, no array or no device, the call returns quietly and leaves the caller's values
    // as they were.
    if (size > 0 && values && device) values[0] = device->AvailableSamples();
}

// --- Contexts.
ALCcontext* ALC_APIENTRY alcCreateContext(ALCdevice* device, const ALCint*) {
    ALCcontext* context = new ALCcontext_struct();
    context->device = device;
    // A context made without a device joins no list, so alcDestroyContext frees it at once instead
    // of waiting for a device to close.
    if (device) {
        std::lock_guard<std::mutex> hold(g_deviceLists);
        context->deviceNext = device->contexts;
        device->contexts = context;
    }
    return context;
}

// Null is accepted and simply leaves no current context: ALu_Mix then writes silence, ALu_Advance
// returns, and the listener calls do nothing.
ALCboolean ALC_APIENTRY alcMakeContextCurrent(ALCcontext* context) {
    g_current.store(context);
    return ALC_TRUE;
}

ALCcontext* ALC_APIENTRY alcGetCurrentContext(void) { return g_current.load(); }

ALCdevice* ALC_APIENTRY alcGetContextsDevice(ALCcontext* context) { return context ? context->device : nullptr; }

// Leaves the context's lock held on return. ALu_Mix and ALu_Advance take the same lock, so mixing
// waits until the matching alcProcessContext; a missed match would block it for good.
void ALC_APIENTRY alcSuspendContext(ALCcontext* context) {
    if (context) context->lock.Lock();
}

void ALC_APIENTRY alcProcessContext(ALCcontext* context) {
    if (context) context->lock.Unlock();
}

void ALC_APIENTRY alcDestroyContext(ALCcontext* context) {
    if (!context) return;
    // Never leave the current pointer on a dead record.
    ALCcontext* expected = context;
    // Clears the pointer only if it still names this context, in one atomic step, so another
    // context made current meanwhile is not knocked out.
    g_current.compare_exchange_strong(expected, nullptr);
    std::lock_guard<std::mutex> hold(g_deviceLists);
    if (context->device) {
        // Its device's thread may still be mixing it: freed when the device closes.
        context->destroyed = true;
        // The record stays on the device's list, which is how alcCloseDevice finds it again.
        return;
    }
    delete context;
}

void alcSetContextListenerMask(int mask) {
    ALCcontext* context = g_current.load();
    if (context) context->defaultListenerMask = static_cast<uint32_t>(mask);
}

// --- Capture.
ALCdevice* ALC_APIENTRY alcCaptureOpenDevice(const ALCchar* name, ALCuint, ALCenum, ALCsizei) {
    return ALCdevice_capture_openal::Create(name);
}

ALCboolean ALC_APIENTRY alcCaptureCloseDevice(ALCdevice* device) {
    if (!device) return ALC_FALSE;
    device->StopCapture();
    device->CloseRecording();
    // The handle is dead after the close; keeping the record would only leak it.
    delete device;
    return ALC_TRUE;
}

void ALC_APIENTRY alcCaptureStart(ALCdevice* device) {
    if (device) device->StartCapture();
}

void ALC_APIENTRY alcCaptureStop(ALCdevice* device) {
    if (device) device->StopCapture();
}

void ALC_APIENTRY alcCaptureSamples(ALCdevice* device, ALCvoid* buffer, ALCsizei samples) {
    if (device && buffer && samples > 0) device->CaptureSamples(buffer, samples);
}

// --- Listener.
void AL_APIENTRY alListenerf(ALenum param, ALfloat value) {
    ContextHold hold;
    if (!hold.context) return;
    if (param != AL_GAIN) {
        ZVOpenAL_SetError(AL_INVALID_ENUM);
        return;
    }
    // Written as a negated test so that NaN, which fails every comparison, is rejected along with
    // negative gains.
    if (!(value >= 0.0f)) {
        ZVOpenAL_SetError(AL_INVALID_VALUE);
        return;
    }
    hold.context->listenerGain = value;
}

void AL_APIENTRY alListener3f(ALenum param, ALfloat x, ALfloat y, ALfloat z) {
    ContextHold hold;
    if (!hold.context) return;
    float* target = nullptr;
    if (param == AL_POSITION) target = hold.context->listenerPosition;
    else if (param == AL_VELOCITY) target = hold.context->listenerVelocity;
    // The target is still null for an unknown parameter, so the error is raised before any
    // coordinate is written.
    if (!target) {
        ZVOpenAL_SetError(AL_INVALID_ENUM);
        return;
    }
    target[0] = x;
    target[1] = y;
    target[2] = z;
}

void AL_APIENTRY alListenerfv(ALenum param, const ALfloat* values) {
    ContextHold hold;
    if (!hold.context) return;
    if (!values) {
        ZVOpenAL_SetError(AL_INVALID_VALUE);
        return;
    }
    switch (param) {
    case AL_POSITION:
    case AL_VELOCITY:
        // The called function makes its own ContextHold while this one is alive, so holds must be
        // able to nest on one thread.
        alListener3f(param, values[0], values[1], values[2]);
        break;
    case AL_GAIN:
        alListenerf(param, values[0]);
        break;
    case AL_ORIENTATION:
        // Six floats are read: the forward vector from 0 to 2 and the up vector from 3 to 5. They
        // are stored as given; ALu_SourceParams normalises its own copies.
        for (int i = 0; i < 3; ++i) {
            hold.context->listenerAt[i] = values[i];
            hold.context->listenerUp[i] = values[3 + i];
        }
        break;
    default:
        ZVOpenAL_SetError(AL_INVALID_ENUM);
        break;
    }
}

void AL_APIENTRY alDistanceModel(ALenum model) {
    ContextHold hold;
    if (!hold.context) return;
    // The range test relies on the six distance model enums being consecutive values. A rejected
    // model leaves the previous one in place.
    if (model == AL_NONE || (model >= AL_INVERSE_DISTANCE && model <= AL_EXPONENT_DISTANCE_CLAMPED)) {
        hold.context->distanceModel = model;
    } else {
        ZVOpenAL_SetError(AL_INVALID_VALUE);
    }
}
