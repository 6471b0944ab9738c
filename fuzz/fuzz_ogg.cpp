// Fuzz target for the Ogg decoding of in-memory sounds: the input is a
// compressed sound's bytes, measured, decoded whole, and read the way a
// stream channel reads it (looping and not) on the mixer's silent device.
#include <cstdint>
#include <cstdlib>

#include "audio/audio_internal.h"
#include "audio/audio_mixer_calls.h"
#include "audio/ogg_audio.h"

namespace {

void Quiet(void*, const char*, ...) {}

void MakeContext() {
    setenv("ALSOFT_DRIVERS", "null", 1);
    ALCdevice* device = alcOpenDevice(nullptr);
    ALCcontext* context = device ? alcCreateContext(device, nullptr) : nullptr;
    if (context) alcMakeContextCurrent(context);
}

}  // namespace

// The decoder library keeps a few bytes of its stream-serial list when some
// damaged headers make its open fail; that loss is the library's own.
extern "C" const char* __lsan_default_suppressions() { return "leak:libvorbisidec.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (MakeContext(), true);
    (void)ready;
    if (size > (1u << 20)) return 0;
    AudioSound sound;
    sound.name = "snd_fuzz";
    sound.compressed = true;
    sound.compressedData = data;
    sound.compressedLength = static_cast<int32_t>(size);
    Ogg_ReadSoundInfo(&sound);
    const uint32_t buffer = DecompressOgg(&sound);
    if (buffer != 0) {
        alSetBufferOwnsData(buffer);
        alDeleteBuffers(1, &buffer);
    }
    for (const bool loop : {false, true}) {
        SOggChannel channel;
        channel.Init();
        channel.CreateBuffers(-1, 0);
        channel.sound = &sound;
        if (channel.Open(Quiet, nullptr) == 0) {
            for (int i = 0; i < 16; ++i) {
                if (OggChannel_Read(&channel, 0, loop, false, Quiet, nullptr) <= 0) break;
            }
        }
        channel.Release();
    }
    return 0;
}
