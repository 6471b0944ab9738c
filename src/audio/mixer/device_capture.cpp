// Capture through the system library into a ring buffer that
// alcCaptureSamples drains. The library is the one the output device loaded.
#include "audio/mixer/zvopenal.h"

namespace {
SystemOpenAL& Sys() { return g_SystemOpenAL; }
}  // namespace

const ALCchar* CaptureDeviceList() {
    SystemOpenAL& s = Sys();
    if (!s.handle) return nullptr;
    s.captureList = s.alcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER);
    return s.captureList;
}

ALCdevice_capture_openal::ALCdevice_capture_openal() { MakeThreadRecord(); }

ALCdevice_capture_openal::~ALCdevice_capture_openal() {
    if (recording) CloseRecording();
    JoinAndFreeThread();
}

ALCdevice_capture_openal* ALCdevice_capture_openal::Create(const char* name) {
    SystemOpenAL& s = Sys();
    // One process-wide slot: a newer capture device replaces the older one.
    ALCdevice* system = nullptr;
    if (s.handle) {
        system = s.alcCaptureOpenDevice(name, 16000, AL_FORMAT_MONO16, 65536);
        s.captureDevice.store(system);
    }
    ALCdevice_capture_openal* device = new ALCdevice_capture_openal();
    device->systemDevice = system;
    device->OpenRecording(16000, 32000);
    return device;
}

void ALCdevice_capture_openal::OpenRecording(int, int samples) {
    recording = true;
    ring = new RingBuffer();
    ring->Init(static_cast<uint64_t>(samples) * 2);
    if (thread && !threadStarted)
        threadStarted = Thread::Start(thread, CaptureThread, this, "ALCdevice_capture_openal openRecording", 0);
}

void ALCdevice_capture_openal::CloseRecording() {
    StopCapture();
    if (thread && threadStarted) {
        RequestStop();
        Thread::Join(thread);
        threadStarted = false;
    }
    if (ring) {
        ring->Destroy();
        delete ring;
        ring = nullptr;
    }
    recording = false;
    // The microphone closes, unless a newer device took the slot (that one
    // is its own record's to close).
    SystemOpenAL& s = Sys();
    if (systemDevice && s.handle) {
        ALCdevice* expected = systemDevice;
        if (s.captureDevice.compare_exchange_strong(expected, nullptr) && s.alcCaptureCloseDevice) {
            s.alcCaptureCloseDevice(systemDevice);
        }
    }
    systemDevice = nullptr;
}

void ALCdevice_capture_openal::StartCapture() {
    SystemOpenAL& s = Sys();
    ALCdevice* system = s.captureDevice.load();
    if (s.handle && system) s.alcCaptureStart(system);
    capturing.store(true);
}

void ALCdevice_capture_openal::StopCapture() {
    SystemOpenAL& s = Sys();
    ALCdevice* system = s.captureDevice.load();
    if (s.handle && system) s.alcCaptureStop(system);
    capturing.store(false);
}

void ALCdevice_capture_openal::CaptureSamples(void* buffer, int samples) {
    if (ring && samples > 0) ring->Read(buffer, static_cast<uint64_t>(samples) * 2);
}

int ALCdevice_capture_openal::AvailableSamples() { return ring ? static_cast<int>(ring->Available() / 2) : 0; }

void ALCdevice_capture_openal::CaptureThread(Thread* thread) {
    ALCdevice_capture_openal* device = static_cast<ALCdevice_capture_openal*>(thread->userData);
    uint8_t block[2048];
    while (!Thread_StopRequested(thread)) {
        Thread_Sleep(10);
        if (!device->capturing.load()) continue;
        SystemOpenAL& s = Sys();
        ALCdevice* system = s.captureDevice.load();
        if (!s.handle || !system) continue;
        // Room for the four values the size allows, though one is written.
        ALCint n[4] = {};
        s.alcGetIntegerv(system, ALC_CAPTURE_SAMPLES, 4, n);
        if (n[0] >= 1024) {
            s.alcCaptureSamples(system, block, 1024);
            // Bytes that do not fit are dropped.
            device->ring->Write(block, sizeof(block));
        }
    }
}
