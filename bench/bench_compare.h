// How the benchmarks set a measured path beside its anchor: both sides run
// in turns, round after round, each timed in processor time of the calling
// thread, and the best round of each side is kept, so a busy machine slows
// neither side more than the other. The ratio is measured time over anchor
// time (above 1: the measured path is slower).
#pragma once
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace benchcompare {

inline double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The best seconds of each side over the rounds, after one warm-up turn.
inline std::vector<double> BestOfRounds(int rounds, const std::vector<std::function<void()>>& sides) {
    std::vector<double> best(sides.size(), 1e300);
    for (const auto& side : sides) side();
    for (int round = 0; round < rounds; ++round) {
        for (size_t s = 0; s < sides.size(); ++s) {
            const double start = ThreadSeconds();
            sides[s]();
            best[s] = std::min(best[s], ThreadSeconds() - start);
        }
    }
    return best;
}

// Prints and records one pair; items is how many items each side did per
// turn, so the figures read per item.
inline void Report(benchmark::State& state, const std::string& what, double measured, const std::string& anchor,
                   double anchorSeconds, double items) {
    const double ratio = anchorSeconds > 0 ? measured / anchorSeconds : 0;
    state.counters["measured_ns"] = measured * 1e9 / items;
    state.counters["anchor_ns"] = anchorSeconds * 1e9 / items;
    state.counters["ratio"] = ratio;
    std::printf("%s: %.1f ns, anchor (%s) %.1f ns, ratio %.2f\n", what.c_str(), measured * 1e9 / items,
                anchor.c_str(), anchorSeconds * 1e9 / items, ratio);
}

}  // namespace benchcompare
