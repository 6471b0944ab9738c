// The input frame step and the keyboard stage, with 0, 10 and 200 keys held
// and no object listening (so the figure is the latch and the walk over the
// key flags and event lists, not event code), beside its anchor measured in
// the same run: a plain scan of the same 256 key-down flags. Prints both
// rates and the ratio frame step / anchor.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "input/input.h"
#include "input/input_state.h"
#include "objects/object.h"
#include "objects/objects.h"

namespace {

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The anchor: every key-down flag read once, as the stage must at least do.
int ScanFlags(const uint8_t* flags) {
    int held = 0;
    for (int k = 0; k < 256; ++k) held += flags[k] != 0;
    return held;
}

void InputFrame(benchmark::State& state) {
    const int held = static_cast<int>(state.range(0));
    Object_InitTable();
    Object_BuildEventLists();
    IO_Init();
    for (int k = 0; k < held; ++k) IO_Key_Press(8 + k);
    IO_Start_Frame();
    constexpr int kRounds = 64;
    double stepSeconds = 0, anchorSeconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kRounds; ++i) {
            IO_Start_Frame();
            IO_Keyboard_Events();
        }
        stepSeconds += SecondsSince(start);
        start = std::chrono::steady_clock::now();
        for (int i = 0; i < kRounds; ++i) {
            int n = ScanFlags(IO_Live.keyDown);
            benchmark::DoNotOptimize(n);
            benchmark::ClobberMemory();
        }
        anchorSeconds += SecondsSince(start);
    }
    const double frames = double(state.iterations()) * kRounds;
    const double stepRate = stepSeconds > 0 ? frames / stepSeconds : 0;
    const double anchorRate = anchorSeconds > 0 ? frames / anchorSeconds : 0;
    state.counters["frames_per_s"] = stepRate;
    state.counters["anchor_scans_per_s"] = anchorRate;
    state.counters["ratio"] = anchorRate > 0 ? stepRate / anchorRate : 0;
    std::printf("%d keys held: frame step %.0f frames/s, plain scan of 256 flags %.0f scans/s, ratio %.4f\n", held,
                stepRate, anchorRate, anchorRate > 0 ? stepRate / anchorRate : 0.0);
    IO_End();
}
BENCHMARK(InputFrame)->Arg(0)->Arg(10)->Arg(200);

}  // namespace
