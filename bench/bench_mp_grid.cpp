// mp_grid_path's search on a 200 x 200 grid with scattered obstacles, with
// and without diagonal steps, beside its anchor measured in the same run: a
// plain breadth-first search over the same cells (a distance array and a
// ring of cell indexes) that walks back from the goal to a point list. Both
// answer the same corner-to-corner question each iteration. The counters
// carry both times per search and the ratio grid / anchor.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include "objects/motion_planning.h"
#include "objects/objects.h"
#include "objects/path.h"

namespace {

constexpr int32_t kSize = 200;
constexpr int32_t kCell = 4;

// 20% of the cells blocked, the corners kept free; the same for both.
std::vector<uint8_t> Obstacles() {
    std::vector<uint8_t> blocked(static_cast<size_t>(kSize) * kSize, 0);
    std::mt19937 rng(2024);
    for (auto& cell : blocked) cell = rng() % 5 == 0;
    blocked[0] = 0;
    blocked.back() = 0;
    return blocked;
}

// The anchor: breadth-first search with the same neighbour rules.
struct PlainSearch {
    std::vector<uint8_t> blocked;
    std::vector<int32_t> distance;
    std::vector<int32_t> ring;
    std::vector<float> points;

    bool Free(int32_t h, int32_t v) const {
        return h >= 0 && v >= 0 && h < kSize && v < kSize && !blocked[static_cast<size_t>(h) * kSize + v];
    }
    bool Run(bool diagonal) {
        static const int kSteps[8][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, 1}, {-1, -1}, {1, 1}, {1, -1}};
        std::fill(distance.begin(), distance.end(), 0);
        const int32_t goal = kSize * kSize - 1;
        size_t head = 0, tail = 0;
        ring[tail++] = 0;
        distance[0] = 1;
        bool found = false;
        while (head < tail) {
            const int32_t at = ring[head++];
            if (at == goal) {
                found = true;
                break;
            }
            const int32_t h = at / kSize, v = at % kSize;
            bool ok[8];
            for (int i = 0; i < 8; ++i) {
                const int32_t nh = h + kSteps[i][0], nv = v + kSteps[i][1];
                ok[i] = Free(nh, nv) && distance[static_cast<size_t>(nh) * kSize + nv] == 0;
            }
            for (int i = 0; i < (diagonal ? 8 : 4); ++i) {
                if (!ok[i]) continue;
                if (i == 4 && !(ok[3] && ok[0])) continue;
                if (i == 5 && !(ok[2] && ok[0])) continue;
                if (i == 6 && !(ok[3] && ok[1])) continue;
                if (i == 7 && !(ok[2] && ok[1])) continue;
                const int32_t next = (h + kSteps[i][0]) * kSize + (v + kSteps[i][1]);
                distance[next] = distance[at] + 1;
                ring[tail++] = next;
            }
        }
        points.clear();
        if (!found) return false;
        for (int32_t at = goal; at != 0;) {
            const int32_t h = at / kSize, v = at % kSize;
            points.push_back(static_cast<float>(h * kCell + kCell / 2));
            points.push_back(static_cast<float>(v * kCell + kCell / 2));
            for (int i = 0; i < (diagonal ? 8 : 4); ++i) {
                const int32_t nh = h + kSteps[i][0], nv = v + kSteps[i][1];
                if (Free(nh, nv) && distance[static_cast<size_t>(nh) * kSize + nv] == distance[at] - 1) {
                    at = nh * kSize + nv;
                    break;
                }
            }
        }
        return true;
    }
};

void BM_MpGridPath(benchmark::State& state) {
    const bool diagonal = state.range(0) != 0;
    const std::vector<uint8_t> blocked = Obstacles();
    const int32_t grid = MotionGrid_Create(0, 0, kSize, kSize, kCell, kCell);
    for (int32_t h = 0; h < kSize; ++h)
        for (int32_t v = 0; v < kSize; ++v)
            if (blocked[static_cast<size_t>(h) * kSize + v]) MotionGrid_AddCell(grid, h, v);
    PlainSearch anchor{blocked, std::vector<int32_t>(blocked.size()), std::vector<int32_t>(blocked.size()), {}};
    CPath path;
    double gridSeconds = 0, anchorSeconds = 0;
    const int32_t far = kSize * kCell - 1;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        const bool a = MotionGrid_Path(grid, &path, 1, 1, far, far, diagonal);
        auto t1 = std::chrono::steady_clock::now();
        const bool b = anchor.Run(diagonal);
        auto t2 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
        if (a != b) state.SkipWithError("the searches disagree");
        gridSeconds += std::chrono::duration<double>(t1 - t0).count();
        anchorSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["grid_us"] = gridSeconds / n * 1e6;
    state.counters["anchor_us"] = anchorSeconds / n * 1e6;
    state.counters["ratio"] = anchorSeconds > 0 ? gridSeconds / anchorSeconds : 0;
    state.counters["path_points"] = path.GetCount();
    MPGrid_FreeAll();
}
BENCHMARK(BM_MpGridPath)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
