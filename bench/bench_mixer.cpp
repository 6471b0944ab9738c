// The software mixer's cost: voices mixed per second by ALu_Mix + ALu_Advance
// into 48 kHz 16-bit stereo blocks of 1600 frames (the null device's block),
// for 64 and 256 looping mono 16-bit sources whose buffers run at 44.1 or
// 48 kHz, each at its own position. The anchor, measured in the same run, is
// a plain loop doing the same work per voice: resampling the buffer to the
// output rate (linear, looping), attenuating and panning it by the source's
// place into a stereo float block, and converting the block to 16 bits. The
// sides run in turns, in processor time, best of rounds; the ratio is the
// mixer's time over the anchor's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "audio/mixer/zvopenal.h"
#include "bench_compare.h"

namespace {

const uint32_t kFrames = 1600;
const int kBufferFrames = 48000;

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

    // The anchor's voices: a fixed-point read position stepping by the
    // buffer's rate over the output rate, and the pan of each source.
    struct Voice {
        uint64_t position;  // 32.32 frames
        float left, right;
    };
    const uint64_t step = (uint64_t(rate) << 32) / 48000u;
    const uint64_t end = uint64_t(kBufferFrames) << 32;
    std::vector<Voice> anchorVoices(static_cast<size_t>(voices));
    for (int v = 0; v < voices; ++v) anchorVoices[size_t(v)].position = uint64_t((v * 977) % kBufferFrames) << 32;
    auto mix = [&] {
        ALu_Mix(device, block.data(), kFrames);
        ALu_Advance(device, kFrames);
        benchmark::DoNotOptimize(block.data());
    };
    auto anchor = [&] {
        std::fill(sum.begin(), sum.end(), 0.0f);
        for (int v = 0; v < voices; ++v) {
            Voice& voice = anchorVoices[size_t(v)];
            // Distance attenuation and an equal-power pan from the source's
            // place, worked out once per block as a mixer does.
            const float px = std::cos(v * 0.7f) * 5.0f, pz = std::sin(v * 0.7f) * 5.0f;
            const float distance = std::sqrt(px * px + pz * pz);
            const float gain = 0.1f / std::max(1.0f, distance);
            const float pan = 0.5f + 0.5f * px / std::max(distance, 1e-6f);
            voice.left = gain * std::sqrt(1.0f - pan) / 32768.0f;
            voice.right = gain * std::sqrt(pan) / 32768.0f;
            const int16_t* s = samples[size_t(v)].data();
            uint64_t position = voice.position;
            for (uint32_t i = 0; i < kFrames; ++i) {
                // Linear resampling between the two frames around the
                // position; the loop's end wraps to its start.
                const uint32_t at = uint32_t(position >> 32);
                const uint32_t next = at + 1 < uint32_t(kBufferFrames) ? at + 1 : 0;
                const float frac = float(uint32_t(position)) * (1.0f / 4294967296.0f);
                const float x = float(s[at]) + (float(s[next]) - float(s[at])) * frac;
                sum[i * 2] += x * voice.left;
                sum[i * 2 + 1] += x * voice.right;
                position += step;
                if (position >= end) position -= end;
            }
            voice.position = position;
        }
        for (uint32_t i = 0; i < kFrames * 2; ++i) {
            float x = sum[i] * 32768.0f;
            block[i] = static_cast<int16_t>(x > 32767.0f ? 32767.0f : (x < -32768.0f ? -32768.0f : x));
        }
        benchmark::DoNotOptimize(block.data());
    };
    std::vector<double> best;
    for (auto _ : state) best = benchcompare::BestOfRounds(40, {mix, anchor});
    // A voice for one second is 48000 of its frames.
    const double voiceSeconds = double(voices) * kFrames / 48000.0;
    const double mixRate = voiceSeconds / best[0], anchorRate = voiceSeconds / best[1];
    state.counters["mixer_voice_seconds_per_s"] = mixRate;
    state.counters["anchor_voice_seconds_per_s"] = anchorRate;
    state.counters["ratio"] = best[0] / best[1];
    std::printf("%d sources at %d Hz: mixer %.0f voices/s, resampling and panning loop %.0f voices/s, "
                "ratio (time) %.2f\n",
                voices, rate, mixRate, anchorRate, best[0] / best[1]);

    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
}
BENCHMARK(BM_MixerVoicesVsPlainSum)
    ->Args({64, 44100})
    ->Args({64, 48000})
    ->Args({256, 44100})
    ->Args({256, 48000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
