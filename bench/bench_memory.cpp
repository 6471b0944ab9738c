// Tracked allocation against the system allocator: pooled sizes, header-block
// sizes, and a second thread freeing what the first allocates (the collector's
// pattern).
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/memory_manager.h"

namespace {

constexpr int kBatch = 1024;

struct ManagerAllocator {
    static void* Alloc(size_t size) { return MemoryManager::Alloc(size, __FILE__, __LINE__, false); }
    static void Free(void* block) { MemoryManager::Free(block); }
};

struct SystemAllocator {
    static void* Alloc(size_t size) { return malloc(size); }
    static void Free(void* block) { free(block); }
};

void EnsureInit() {
    static bool done = false;
    if (!done) {
        MemoryManager::Init();
        done = true;
    }
}

// Allocates a batch, touches each block, frees the batch, on one thread.
template <typename A>
void BM_AllocFree(benchmark::State& state) {
    EnsureInit();
    const size_t size = static_cast<size_t>(state.range(0));
    std::vector<void*> blocks(kBatch);
    for (auto _ : state) {
        for (void*& block : blocks) {
            block = A::Alloc(size);
            *static_cast<char*>(block) = 1;
        }
        for (void* block : blocks) A::Free(block);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

// The calling thread allocates batches; a second thread frees each batch while
// the next one is being allocated.
template <typename A>
void BM_AllocHereFreeThere(benchmark::State& state) {
    EnsureInit();
    const size_t size = static_cast<size_t>(state.range(0));
    std::mutex lock;
    std::condition_variable changed;
    std::vector<void*> handed;
    bool full = false;
    bool done = false;
    std::thread freer([&] {
        std::vector<void*> mine;
        for (;;) {
            {
                std::unique_lock<std::mutex> hold(lock);
                changed.wait(hold, [&] { return full || done; });
                if (!full) return;
                mine.swap(handed);
                full = false;
            }
            changed.notify_all();
            for (void* block : mine) A::Free(block);
            mine.clear();
        }
    });
    std::vector<void*> blocks;
    blocks.reserve(kBatch);
    for (auto _ : state) {
        blocks.clear();
        for (int i = 0; i < kBatch; ++i) {
            void* block = A::Alloc(size);
            *static_cast<char*>(block) = 1;
            blocks.push_back(block);
        }
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] { return !full; });
        handed.swap(blocks);
        full = true;
        changed.notify_all();
    }
    {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] { return !full; });
        done = true;
    }
    changed.notify_all();
    freer.join();
    state.SetItemsProcessed(state.iterations() * kBatch);
}

// Pooled sizes (8 to 512 and 16384) and header-block sizes (513 to 64 KiB).
void Sizes(benchmark::internal::Benchmark* b) {
    for (int size : {8, 16, 64, 512, 16384, 600, 4096, 65536}) b->Arg(size);
}

BENCHMARK_TEMPLATE(BM_AllocFree, ManagerAllocator)->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_AllocFree, SystemAllocator)->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_AllocHereFreeThere, ManagerAllocator)->Apply(Sizes)->UseRealTime();
BENCHMARK_TEMPLATE(BM_AllocHereFreeThere, SystemAllocator)->Apply(Sizes)->UseRealTime();

}  // namespace
