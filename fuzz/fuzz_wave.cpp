// libFuzzer target for the WAVE loader and the mixing of what it accepts: the
// input is a WAVE file; an accepted one is played (looping or not, at a pitch
// taken from the input) through a few mixing passes, so the sample reads of
// every format are exercised at the buffer's edges. The console is silent.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/mixer/wave.h"
#include "audio/mixer/zvopenal.h"
#include "foundation/console.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static DummyConsole quiet;
    static ALCdevice_null* device = nullptr;
    static ALCcontext* context = nullptr;
    if (!device) {
        MainConsole = &quiet;
        device = new ALCdevice_null();
        ALCdevice_struct::SetupSpeakers(device);
        context = alcCreateContext(device, nullptr);
        alcMakeContextCurrent(context);
    }
    ALuint buffer = SoundHardware::LoadWave(data, static_cast<int64_t>(size));
    if (buffer) {
        ALuint source = 0;
        alGenSources(1, &source);
        alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
        uint8_t knob = size > 40 ? data[size / 2] : 0;
        alSourcei(source, AL_LOOPING, knob & 1);
        alSourcef(source, AL_PITCH, 0.25f * (knob >> 1));
        alSource3f(source, AL_POSITION, static_cast<float>(knob) - 128.0f, 0.0f, 1.0f);
        alSourcePlay(source);
        std::vector<int16_t> block(2 * 512);
        for (int pass = 0; pass < 4; ++pass) {
            ALu_Mix(device, block.data(), 512);
            ALu_Advance(device, 512);
        }
        alSourceStop(source);
        alSourcei(source, AL_BUFFER, 0);
        alDeleteSources(1, &source);
        alDeleteBuffers(1, &buffer);
    }
    alGetError();
    return 0;
}
