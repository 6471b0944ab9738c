// CHashMap against std::unordered_map: insert into a fresh map, find every
// key, erase every key; integer keys and text keys (compared by content on
// both sides), at 1k, 100k and 1M entries.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/hash_map.h"
#include "foundation/memory_manager.h"

namespace {

// The global instance below runs MemoryManager::Init during static initialisation, before main and
// so before a benchmark body can build a CHashMap.
struct InitManager {
    InitManager() { MemoryManager::Init(); }
} g_initManager;

// Builds the keys for a size on first request and hands back the cached vector afterwards, so both
// maps get the same keys in the same order. The reference stays valid when other sizes are added,
// because unordered_map doesn't move its elements on a rehash.
const std::vector<int32_t>& IntKeys(int n) {
    static std::unordered_map<int, std::vector<int32_t>> cache;
    auto& keys = cache[n];
    if (keys.empty()) {
        std::mt19937 rng(42);
        keys.resize(n);
        // The product wraps modulo 2^32, and an odd multiplier maps different i to different
        // results, so no key repeats. For example, i = 1 gives -1640531535 and i = 2 gives
        // 1013904226.
        for (int i = 0; i < n; ++i) keys[i] = static_cast<int32_t>(i * 2654435761u);  // distinct, spread
        std::shuffle(keys.begin(), keys.end(), rng);
    }
    return keys;
}

// ptrs and views point into the strings of storage and own nothing. Changing storage after they
// are filled can leave them dangling, and a copied TextKeys would still point into the original.
struct TextKeys {
    std::vector<std::string> storage;
    std::vector<const char*> ptrs;        // for CHashMap
    std::vector<std::string_view> views;  // for std::unordered_map
};

const TextKeys& Texts(int n) {
    static std::unordered_map<int, TextKeys> cache;
    auto& keys = cache[n];
    if (keys.storage.empty()) {
        keys.storage.reserve(n);
        // Gives variable_name_3, variable_name_10, variable_name_17 and so on: distinct texts with
        // a long common prefix, so comparing two of them has to reach the digits.
        for (int i = 0; i < n; ++i) keys.storage.push_back("variable_name_" + std::to_string(i * 7 + 3));
        // Addresses are taken only once storage is complete, since a short text may live inside
        // its string object and would move if the vector grew. The loop variable must be a
        // reference; a copy would die at the end of each pass.
        for (auto& s : keys.storage) {
            keys.ptrs.push_back(s.c_str());
            keys.views.emplace_back(s);
        }
    }
    return keys;
}

// Lookups use separate copies of the texts, so neither side can win by
// comparing addresses.
const std::vector<std::string>& TextProbes(int n) {
    static std::unordered_map<int, std::vector<std::string>> cache;
    auto& probes = cache[n];
    // Copying the vector gives each string its own characters but keeps the order, so probes run
    // in the order in which the keys were inserted.
    if (probes.empty()) probes = Texts(n).storage;
    return probes;
}

// --- integer keys

void BM_CHashMap_Int_Insert(benchmark::State& state) {
    const auto& keys = IntKeys(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // Declared inside the loop, so construction and destruction are timed along with the
        // inserts.
        CHashMap<int32_t, int32_t> map(8);
        for (int32_t k : keys) map.Insert(k, k);
        benchmark::DoNotOptimize(map.Used());
    }
    // Counts one item per key, which makes the reported rate comparable between sizes.
    state.SetItemsProcessed(state.iterations() * keys.size());
}

void BM_StdMap_Int_Insert(benchmark::State& state) {
    const auto& keys = IntKeys(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // Nothing is reserved, so the rehashes on the way up to the full size are part of the
        // measured time.
        std::unordered_map<int32_t, int32_t> map;
        for (int32_t k : keys) map[k] = k;
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(state.iterations() * keys.size());
}

void BM_CHashMap_Int_Find(benchmark::State& state) {
    const auto& keys = IntKeys(static_cast<int>(state.range(0)));
    // Finding leaves the contents alone, so one map filled before the timed loop serves all
    // iterations.
    CHashMap<int32_t, int32_t> map(8);
    for (int32_t k : keys) map.Insert(k, k);
    for (auto _ : state) {
        int64_t sum = 0;
        // The result is dereferenced unchecked, which holds only because every key looked up was
        // inserted above.
        for (int32_t k : keys) sum += map.Find(k)->value;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * keys.size());
}

void BM_StdMap_Int_Find(benchmark::State& state) {
    const auto& keys = IntKeys(static_cast<int>(state.range(0)));
    std::unordered_map<int32_t, int32_t> map;
    for (int32_t k : keys) map[k] = k;
    for (auto _ : state) {
        int64_t sum = 0;
        for (int32_t k : keys) sum += map.find(k)->second;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * keys.size());
}

void BM_CHashMap_Int_Erase(benchmark::State& state) {
    const auto& keys = IntKeys(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        // Erasing empties the map, so each iteration needs a newly filled one, built while the
        // clock is stopped. It lives on the heap so that it can be deleted during the second
        // pause; a local would be destroyed after timing had resumed.
        auto* map = new CHashMap<int32_t, int32_t>(8);
        for (int32_t k : keys) map->Insert(k, k);
        state.ResumeTiming();
        for (int32_t k : keys) map->Delete(k);
        state.PauseTiming();
        delete map;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * keys.size());
}

void BM_StdMap_Int_Erase(benchmark::State& state) {
    const auto& keys = IntKeys(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        auto* map = new std::unordered_map<int32_t, int32_t>();
        for (int32_t k : keys) (*map)[k] = k;
        state.ResumeTiming();
        for (int32_t k : keys) map->erase(k);
        state.PauseTiming();
        delete map;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * keys.size());
}

// --- text keys

void BM_CHashMap_Text_Insert(benchmark::State& state) {
    const auto& keys = Texts(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        CHashMap<const char*, int32_t> map(8);
        int32_t i = 0;
        for (const char* k : keys.ptrs) map.Insert(k, i++);
        benchmark::DoNotOptimize(map.Used());
    }
    state.SetItemsProcessed(state.iterations() * keys.ptrs.size());
}

void BM_StdMap_Text_Insert(benchmark::State& state) {
    const auto& keys = Texts(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // The keys are views, so the map stores a pointer and a length rather than the text, and
        // relies on the cached strings outliving it.
        std::unordered_map<std::string_view, int32_t> map;
        int32_t i = 0;
        for (auto k : keys.views) map[k] = i++;
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(state.iterations() * keys.views.size());
}

void BM_CHashMap_Text_Find(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const auto& keys = Texts(n);
    const auto& probes = TextProbes(n);
    CHashMap<const char*, int32_t> map(8);
    int32_t i = 0;
    for (const char* k : keys.ptrs) map.Insert(k, i++);
    for (auto _ : state) {
        // Needs 64 bits: at 1000000 entries the values 0 to 999999 add up to 499999500000.
        int64_t sum = 0;
        for (const auto& p : probes) sum += map.Find(p.c_str())->value;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * probes.size());
}

void BM_StdMap_Text_Find(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const auto& keys = Texts(n);
    const auto& probes = TextProbes(n);
    std::unordered_map<std::string_view, int32_t> map;
    int32_t i = 0;
    for (auto k : keys.views) map[k] = i++;
    for (auto _ : state) {
        int64_t sum = 0;
        // The view takes its length from the string, while the CHashMap side passes a bare C
        // string that carries none.
        for (const auto& p : probes) sum += map.find(std::string_view(p))->second;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * probes.size());
}

void BM_CHashMap_Text_Erase(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const auto& keys = Texts(n);
    const auto& probes = TextProbes(n);
    for (auto _ : state) {
        state.PauseTiming();
        auto* map = new CHashMap<const char*, int32_t>(8);
        int32_t i = 0;
        for (const char* k : keys.ptrs) map->Insert(k, i++);
        state.ResumeTiming();
        // The probes hold equal text at other addresses than the inserted keys, so a deletion has
        // to match by content.
        for (const auto& p : probes) map->Delete(p.c_str());
        state.PauseTiming();
        delete map;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * probes.size());
}

void BM_StdMap_Text_Erase(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const auto& keys = Texts(n);
    const auto& probes = TextProbes(n);
    for (auto _ : state) {
        state.PauseTiming();
        auto* map = new std::unordered_map<std::string_view, int32_t>();
        int32_t i = 0;
        for (auto k : keys.views) (*map)[k] = i++;
        state.ResumeTiming();
        for (const auto& p : probes) map->erase(std::string_view(p));
        state.PauseTiming();
        delete map;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * probes.size());
}

// Starts with an arrow because it continues the expression that BENCHMARK(...) leaves open. Each
// Arg becomes state.range(0) of a separate run, so a new size is added here once for both maps.
#define ZV_SIZES ->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_CHashMap_Int_Insert) ZV_SIZES;
BENCHMARK(BM_StdMap_Int_Insert) ZV_SIZES;
BENCHMARK(BM_CHashMap_Int_Find) ZV_SIZES;
BENCHMARK(BM_StdMap_Int_Find) ZV_SIZES;
BENCHMARK(BM_CHashMap_Int_Erase) ZV_SIZES;
BENCHMARK(BM_StdMap_Int_Erase) ZV_SIZES;
BENCHMARK(BM_CHashMap_Text_Insert) ZV_SIZES;
BENCHMARK(BM_StdMap_Text_Insert) ZV_SIZES;
BENCHMARK(BM_CHashMap_Text_Find) ZV_SIZES;
BENCHMARK(BM_StdMap_Text_Find) ZV_SIZES;
BENCHMARK(BM_CHashMap_Text_Erase) ZV_SIZES;
BENCHMARK(BM_StdMap_Text_Erase) ZV_SIZES;

}  // namespace
