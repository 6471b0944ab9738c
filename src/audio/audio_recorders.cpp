// Recording from the system's capture devices: the game lists the devices,
// starts a recorder on one, and receives the captured samples (mono s16 at
// 16000 Hz) in new buffers through asynchronous event 73, collected by the
// audio tick.
#include <string>
#include <vector>

#include "audio/audio_internal.h"
#include "audio/audio_mixer_calls.h"
#include "data/async_requests.h"
#include "data/buffer.h"
#include "data/data.h"
#include "foundation/console.h"

namespace {

constexpr int32_t ASYNC_EVENT_AUDIO_RECORDING = 73;
constexpr int32_t kRecordRate = 16000;

// Changed only by Audio_GetRecorderCount; an index is a device index.
std::vector<std::string> s_Names;
// The index is the recorder id the game holds. Stopping a recorder empties its slot without
// erasing it, so the other ids stay valid; a later start may reuse the slot.
std::vector<AudioRecorder*> s_Recorders;

// The slot must hold a recorder with an open device. Samples still waiting in the device are
// dropped, and capture stops before the device closes.
void StopAndFree(size_t slot) {
    AudioRecorder* r = s_Recorders[slot];
    alcCaptureStop(r->device);
    alcCaptureCloseDevice(r->device);
    delete r;
    s_Recorders[slot] = nullptr;
}

}  // namespace

AudioRecorder* Audio_GetRecorder(int recorder) {
    if (recorder < 0 || recorder >= static_cast<int>(s_Recorders.size())) return nullptr;
    return s_Recorders[static_cast<size_t>(recorder)];
}

AudioRecorder* Audio_GetRecorderForDevice(int device) {
    if (device < 0 || device >= static_cast<int>(s_Names.size())) return nullptr;
    const std::string& name = s_Names[static_cast<size_t>(device)];
    AudioRecorder* found = nullptr;
    for (AudioRecorder* r : s_Recorders) {
        // Matched by name because a new device listing can change the indices. When several
        // recorders share the name, the last one wins.
        if (r && r->deviceName == name) found = r;
    }
    return found;
}

// Must run before Audio_GetRecorderInfo or Audio_StartRecording can accept a device, since both
// check against the list rebuilt here.
int Audio_GetRecorderCount() {
    s_Names.clear();
    const ALCchar* list = alcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER);
    if (list) {
        // The mixer answers names that each end in a zero, with one more zero closing the list.
        // After a name of three characters the step is 4, to the start of the next.
        for (const char* name = list; *name; name += s_Names.back().size() + 1) s_Names.emplace_back(name);
    }
    return static_cast<int>(s_Names.size());
}

int Audio_GetRecorderInfo(int device) {
    const int count = static_cast<int>(s_Names.size());
    if (device < 0 || device > count) {
        DebugConsole->Output("audio_get_recorder_info: device %d not available\n", device);
        return -1;
    }
    // An index equal to the count passes the range test above, so it must be caught here before
    // the name is read.
    if (device == count || s_Names[static_cast<size_t>(device)].empty()) {
        DebugConsole->Output("audio_get_recorder_info: device %d no longer attached\n", device);
        return -1;
    }
    // Each entry is a key, a number and a string; only the name uses the string.
    return CreateDsMap(5, "name", 0.0, s_Names[static_cast<size_t>(device)].c_str(), "index",
                       static_cast<double>(device), nullptr, "data_format", 4.0, nullptr, "sample_rate",
                       static_cast<double>(kRecordRate), nullptr, "channels", 0.0, nullptr);
}

int Audio_StartRecording(int device) {
    const int count = static_cast<int>(s_Names.size());
    if (device < 0 || device > count) {
        DebugConsole->Output("audio_start_recording: device %d out of range\n", device);
        return -1;
    }
    if (device == count || s_Names[static_cast<size_t>(device)].empty()) {
        DebugConsole->Output("audio_start_recording: device %d not available\n", device);
        return -1;
    }
    const std::string& name = s_Names[static_cast<size_t>(device)];
    AudioRecorder* recorder = Audio_GetRecorderForDevice(device);
    if (recorder && recorder->recording) {
        DebugConsole->Output("audio_start_recording: device %d already recording\n", device);
        return -1;
    }
    if (!recorder) {
        size_t slot = 0;
        while (slot < s_Recorders.size() && s_Recorders[slot]) ++slot;
        // The slot is added before the device opens. If opening fails it stays null, and the next
        // start finds it free.
        if (slot == s_Recorders.size()) s_Recorders.push_back(nullptr);
        // The last argument is the capture buffer's size in samples: 32000 at 16000 Hz holds two
        // seconds between ticks.
        ALCdevice* capture = alcCaptureOpenDevice(name.c_str(), kRecordRate, AL_FORMAT_MONO16, 32000);
        Audio_CheckError("alcCaptureOpenDevice");
        if (!capture) {
            DebugConsole->Output("audio_start_recording : Unable to open recording device '%s'\n", name.c_str());
            return -1;
        }
        // Made only once the device is open, so every listed recorder has a device for StopAndFree
        // to close.
        recorder = new AudioRecorder();
        recorder->deviceName = name;
        recorder->device = capture;
        s_Recorders[slot] = recorder;
    }
    alcCaptureStart(recorder->device);
    Audio_CheckError("alcCaptureStart");
    recorder->recording = true;
    // The recorder may have been found by name rather than placed just now, so its slot is
    // searched for to get the id.
    for (size_t i = 0; i < s_Recorders.size(); ++i) {
        if (s_Recorders[i] == recorder) return static_cast<int>(i);
    }
    DebugConsole->Output("audio_start_recording: error finding recording device\n");
    return -1;
}

int Audio_StopRecording(int recorder) {
    const AudioRecorder* r = Audio_GetRecorder(recorder);
    if (r && r->recording) {
        StopAndFree(static_cast<size_t>(recorder));
        return 0;
    }
    DebugConsole->Output("audio_stop_recording : recorder %d is not currently recording\n", recorder);
    return -1;
}

void AudioRecorder_Tick() {
    for (size_t i = 0; i < s_Recorders.size(); ++i) {
        AudioRecorder* r = s_Recorders[i];
        if (!r || !r->recording) continue;
        // If the query fails, -1 stays below the threshold and the recorder waits for the next
        // tick. Smaller amounts likewise remain in the device and are collected later.
        ALCint n = -1;
        alcGetIntegerv(r->device, ALC_CAPTURE_SAMPLES, 1, &n);
        // More than a tenth of a second waiting.
        if (n <= kRecordRate / 10) continue;
        // Mono 16-bit samples take two bytes each, so 2000 samples need 4000 bytes.
        const int32_t index = CreateBuffer(n * 2, BUFFER_FAST, 1);
        IBuffer* buffer = GetIBuffer(index);
        // Nothing has been read from the device yet, so these samples are still there for the next
        // tick.
        if (!buffer) continue;
        // Asks for exactly the number reported as waiting; asking for more than is available is an
        // error.
        alcCaptureSamples(r->device, buffer->data, n);
        buffer->usedSize = n * 2 < buffer->size ? n * 2 : buffer->size;
        // The channel index is the recorder's slot, the same number Audio_StartRecording returned,
        // so the game can tell recorders apart.
        const int map = CreateDsMap(3, "buffer_id", static_cast<double>(index), nullptr, "channel_index",
                                    static_cast<double>(i), nullptr, "data_len", static_cast<double>(n * 2), nullptr);
        PostAsyncEventWithBuffer(map, index, ASYNC_EVENT_AUDIO_RECORDING);
    }
}

void AudioRecorder_Shutdown() {
    for (size_t i = 0; i < s_Recorders.size(); ++i) {
        if (s_Recorders[i] && s_Recorders[i]->recording) {
            StopAndFree(i);
        } else {
            // Slots emptied by an earlier stop also come through here, so the message is normal at
            // shutdown.
            DebugConsole->Output("audio_stop_recording : recorder %d is not currently recording\n", static_cast<int>(i));
        }
    }
    s_Recorders.clear();
}
