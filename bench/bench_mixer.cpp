// The software mixer's cost: voices mixed per second by ALu_Mix + ALu_Advance
// into 48 kHz 16-bit stereo blocks of 1600 frames (the null device's block),
// for 64 and 256 looping mono 16-bit sources whose buffers run at 44.1 or
// 48 kHz, each at its own position. The anchor, measured in the same run, is
// a plain loop summing the same buffers into a stereo float block with one
// gain and converting it to 16 bits: the least any mixer must do. The ratio
// is mixer voices per second over anchor voices per second.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "audio/mixer/zvopenal.h"

namespace {

const uint32_t kFrames = 1600;
const int kBufferFrames = 48000;

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Arguments: source count, buffer rate.
void BM_MixerVoicesVsPlainSum(benchmark::State& state) {
    const int voices = static_cast<int>(state.range(0));
    const int rate = static_cast<int>(state.range(1));

    ALCdevice_null* device = new ALCdevice_null();
    ALCdevice_struct::SetupSpeakers(device);
    ALCcontext* context = alcCreateContext(device, nullptr);
    alcMakeContextCurrent(context);

    std::vector<std::vector<int16_t>> samples(voices, std::vector<int16_t>(kBufferFrames));
    for (int v = 0; v < voices; ++v)
        for (int i = 0; i < kBufferFrames; ++i)
            samples[v][i] = static_cast<int16_t>(8000 * std::sin(0.01 * (v + 1) * i));
    std::vector<ALuint> buffers(voices), sources(voices);
    alGenBuffers(voices, buffers.data());
    alGenSources(voices, sources.data());
    for (int v = 0; v < voices; ++v) {
        alBufferData(buffers[v], AL_FORMAT_MONO16, samples[v].data(), kBufferFrames * 2, rate);
        alSourcei(sources[v], AL_BUFFER, static_cast<ALint>(buffers[v]));
        alSourcei(sources[v], AL_LOOPING, 1);
        alSourcef(sources[v], AL_GAIN, 0.1f);
        alSource3f(sources[v], AL_POSITION, std::cos(v * 0.7f) * 5.0f, 0.0f, std::sin(v * 0.7f) * 5.0f);
        alSourcePlay(sources[v]);
    }
    std::vector<int16_t> block(kFrames * 2);
    std::vector<float> sum(kFrames * 2);
    // Warm up: the mix buffers grow once.
    ALu_Mix(device, block.data(), kFrames);
    ALu_Advance(device, kFrames);

    double mixSeconds = 0, anchorSeconds = 0;
    uint32_t anchorPos = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        ALu_Mix(device, block.data(), kFrames);
        ALu_Advance(device, kFrames);
        mixSeconds += SecondsSince(start);
        benchmark::DoNotOptimize(block.data());

        start = std::chrono::steady_clock::now();
        std::fill(sum.begin(), sum.end(), 0.0f);
        for (int v = 0; v < voices; ++v) {
            const int16_t* s = samples[v].data() + anchorPos;
            for (uint32_t i = 0; i < kFrames; ++i) {
                float x = s[i] * (0.1f / 32768.0f);
                sum[i * 2] += x;
                sum[i * 2 + 1] += x;
            }
        }
        for (uint32_t i = 0; i < kFrames * 2; ++i) {
            float x = sum[i] * 32768.0f;
            block[i] = static_cast<int16_t>(x > 32767.0f ? 32767.0f : (x < -32768.0f ? -32768.0f : x));
        }
        anchorPos = (anchorPos + kFrames) % (kBufferFrames - kFrames);
        anchorSeconds += SecondsSince(start);
        benchmark::DoNotOptimize(block.data());
    }
    const double voiceFrames = double(state.iterations()) * voices * kFrames;
    // A voice for one second is 48000 of its frames.
    const double mixRate = mixSeconds > 0 ? voiceFrames / 48000.0 / mixSeconds : 0;
    const double anchorRate = anchorSeconds > 0 ? voiceFrames / 48000.0 / anchorSeconds : 0;
    const double ratio = anchorRate > 0 ? mixRate / anchorRate : 0;
    state.counters["mixer_voice_seconds_per_s"] = mixRate;
    state.counters["anchor_voice_seconds_per_s"] = anchorRate;
    state.counters["ratio"] = ratio;
    std::printf("%d sources at %d Hz: mixer %.0f voices/s, plain sum %.0f voices/s, ratio %.3f\n", voices, rate,
                mixRate, anchorRate, ratio);

    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
}
BENCHMARK(BM_MixerVoicesVsPlainSum)
    ->Args({64, 44100})
    ->Args({64, 48000})
    ->Args({256, 44100})
    ->Args({256, 48000})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
