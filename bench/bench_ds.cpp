// Data-structure costs: the map (a fixed number of buckets, so its lookups
// lengthen with the entry count unless the game asks for more buckets)
// against std::unordered_map, list appends and the list's insertion sort,
// and grid region operations.
#include <benchmark/benchmark.h>

#include <unordered_map>
#include <vector>

#include "data/ds_grid.h"
#include "data/ds_list.h"
#include "data/ds_map.h"
#include "data/ds_value.h"
#include "foundation/random.h"
#include "script/value.h"

namespace {

RValue Real(double d) {
    RValue v;
    RValue_SetReal(&v, d);
    return v;
}

// Arguments: entry count, bucket count.
void BM_MapInsertFindDelete(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const int buckets = static_cast<int>(state.range(1));
    for (auto _ : state) {
        CDS_Map map(buckets);
        for (int i = 0; i < n; ++i) {
            RValue k = Real(i), v = Real(i * 2);
            map.Add(&k, &v);
        }
        double sum = 0;
        for (int i = 0; i < n; ++i) {
            RValue k = Real(i);
            // The entry is used without a null test because the loop above added this very key;
            // the loops must keep the same key range.
            sum += map.Find(&k)->value.real;
        }
        for (int i = 0; i < n; ++i) {
            RValue k = Real(i);
            map.Delete(&k);
        }
        benchmark::DoNotOptimize(sum);
    }
    // Each entry counts three times, once per pass: 1000 entries make 3000 items an iteration.
    state.SetItemsProcessed(state.iterations() * n * 3);
}
// With evenly spread keys a bucket holds about 4, 391 and 1.5 entries in these three cases.
BENCHMARK(BM_MapInsertFindDelete)->Args({1000, 256})->Args({100000, 256})->Args({100000, 65536});

// The same three passes over plain doubles. This table starts at its default size and rehashes as
// it grows, and that growth is part of the time.
void BM_UnorderedMapInsertFindDelete(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        std::unordered_map<double, double> map;
        for (int i = 0; i < n; ++i) map.emplace(i, i * 2);
        double sum = 0;
        for (int i = 0; i < n; ++i) sum += map.find(i)->second;
        for (int i = 0; i < n; ++i) map.erase(i);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * n * 3);
}
BENCHMARK(BM_UnorderedMapInsertFindDelete)->Arg(1000)->Arg(100000);

// A new list for each iteration, so growing it from empty and freeing it both count.
void BM_ListAppend(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        CDS_List list;
        for (int i = 0; i < n; ++i) {
            RValue v = Real(i);
            list.Add(&v);
        }
        benchmark::DoNotOptimize(list.Size());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ListAppend)->Arg(1000)->Arg(100000);

// The sort is an insertion sort: quadratic on shuffled input.
void BM_ListSort(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    // The fixed seed gives the same values each time the framework calls this function, and the
    // smaller sizes are prefixes of the larger.
    Random_SetSeed(1);
    std::vector<double> values(static_cast<size_t>(n));
    for (double& d : values) d = Random_Real(1000.0);
    for (auto _ : state) {
        // Sorting leaves the list in order, which is an insertion sort's cheapest input, so a
        // shuffled list is rebuilt for each iteration with the clock stopped.
        state.PauseTiming();
        CDS_List list;
        for (double d : values) {
            RValue v = Real(d);
            list.Add(&v);
        }
        state.ResumeTiming();
        list.Sort(true);
        benchmark::DoNotOptimize(list.GetItem(0));
    }
}
// Quadratic growth would make the step from 100 to 1000 cost about 100 times as much, and from
// 1000 to 5000 about 25 times.
BENCHMARK(BM_ListSort)->Arg(100)->Arg(1000)->Arg(5000);

void BM_GridRegionAdd(benchmark::State& state) {
    CDS_Grid grid(256, 256);
    RValue one = Real(1);
    // The corners are inclusive, so this covers all 65,536 cells. The grid is kept between
    // iterations and its cells go on accumulating.
    for (auto _ : state) grid.RegionOp(DS_OP_ADD, 0, 0, 255, 255, &one);
    state.SetItemsProcessed(state.iterations() * 256 * 256);
}
BENCHMARK(BM_GridRegionAdd);

void BM_GridDiskSet(benchmark::State& state) {
    CDS_Grid grid(256, 256);
    RValue one = Real(1);
    // Centre 128 with radius 100 spans 28 to 228, so the disk lies wholly inside the grid.
    for (auto _ : state) grid.DiskOp(DS_OP_SET, &one, 128, 128, 100);
}
BENCHMARK(BM_GridDiskSet);

void BM_GridRegionCopyOverlapping(benchmark::State& state) {
    CDS_Grid grid(256, 256);
    // The grid is both source and target: 255 by 255 cells move by one in each direction, ending
    // at 255, the last valid index.
    for (auto _ : state) grid.GridRegionOp(DS_OP_SET, &grid, 0, 0, 254, 254, 1, 1);
    state.SetItemsProcessed(state.iterations() * 255 * 255);
}
BENCHMARK(BM_GridRegionCopyOverlapping);

void BM_GridGetSum(benchmark::State& state) {
    CDS_Grid grid(256, 256);
    RValue one = Real(1);
    // Filled before the loop, so only the summing is timed.
    grid.Clear(&one);
    RValue out = Real(0);
    for (auto _ : state) {
        grid.GetSum(&out, 0, 0, 255, 255);
        benchmark::DoNotOptimize(out.real);
    }
    state.SetItemsProcessed(state.iterations() * 256 * 256);
}
BENCHMARK(BM_GridGetSum);

}  // namespace
