// Instance queries over a room of 10k instances: obj_base (5k), its child
// obj_child (4k) and obj_other (1k), every tenth instance deactivated.
// instance_number(obj_base) and instance_find(obj_base, n) go through the
// instance iterator; each is timed beside its anchor in the same run, a
// plain walk of obj_base's all-instances list (the same instances, the same
// live test) that counts, or stops at the n-th live instance. The ratio is
// query time over anchor time. Goal: a ratio within 2.
#include <benchmark/benchmark.h>

#include <chrono>

#include "objects/instance.h"
#include "objects/object.h"
#include "objects/objects.h"
#include "rooms/room.h"
#include "rooms/rooms.h"

namespace {

constexpr int kInstances = 10000;

bool Live(const CInstance* instance) {
    return instance && !(instance->i_flags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED));
}

struct World {
    CRoom* room = nullptr;
    int32_t base = -1;
    int32_t live = 0;  // live instances of base and child

    World() {
        Object_InitTable();
        base = Object_Add();
        const int32_t child = Object_Add();
        const int32_t other = Object_Add();
        Object_SetParent(child, base);
        room = new CRoom();
        Run_CurrentRoom = room;
        for (int i = 0; i < kInstances; ++i) {
            const int32_t object = i % 10 < 5 ? base : i % 10 < 9 ? child : other;
            CInstance* instance = room->AddInstance(object, static_cast<float>(i % 640), static_cast<float>(i / 640));
            if (i % 10 == 3) instance->SetDeactivated(true);
            else if (object != other) ++live;
        }
        room->MoveReactivatedInstances();
    }
    ~World() {
        delete room;
        Run_CurrentRoom = nullptr;
        Object_FreeAll();
    }
};

double NanosecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

// The anchor: obj_base's list walked by hand.
int32_t WalkCount(const CObject* object) {
    int32_t n = 0;
    for (const CObjectInstanceNode* node = object->m_allInstances.head; node; node = node->next)
        if (Live(node->instance)) ++n;
    return n;
}

CInstance* WalkFind(const CObject* object, int32_t nth) {
    int32_t seen = 0;
    for (const CObjectInstanceNode* node = object->m_allInstances.head; node; node = node->next) {
        if (!Live(node->instance)) continue;
        if (seen++ == nth) return node->instance;
    }
    return nullptr;
}

void Report(benchmark::State& state, double queryNs, double walkNs) {
    const double n = static_cast<double>(state.iterations());
    state.counters["query_us"] = queryNs / n / 1000;
    state.counters["walk_us"] = walkNs / n / 1000;
    state.counters["ratio"] = walkNs > 0 ? queryNs / walkNs : 0;
}

void BM_InstanceNumber(benchmark::State& state) {
    World world;
    const CObject* base = Object_Lookup(world.base);
    if (Instance_Number(nullptr, nullptr, world.base) != world.live || WalkCount(base) != world.live) {
        state.SkipWithError("counts differ");
        return;
    }
    double queryNs = 0, walkNs = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(Instance_Number(nullptr, nullptr, world.base));
        const double elapsed = NanosecondsSince(start);
        queryNs += elapsed;
        state.SetIterationTime(elapsed / 1e9);
        start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(WalkCount(base));
        walkNs += NanosecondsSince(start);
    }
    Report(state, queryNs, walkNs);
    state.SetItemsProcessed(state.iterations() * kInstances);
}

// The instance half way along, and the last one.
void BM_InstanceFind(benchmark::State& state) {
    World world;
    const CObject* base = Object_Lookup(world.base);
    const int32_t nth = state.range(0) == 0 ? world.live / 2 : world.live - 1;
    if (!Instance_FindNth(world.base, nth) || Instance_FindNth(world.base, nth) != WalkFind(base, nth)) {
        state.SkipWithError("finds differ");
        return;
    }
    double queryNs = 0, walkNs = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(Instance_FindNth(world.base, nth));
        const double elapsed = NanosecondsSince(start);
        queryNs += elapsed;
        state.SetIterationTime(elapsed / 1e9);
        start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(WalkFind(base, nth));
        walkNs += NanosecondsSince(start);
    }
    Report(state, queryNs, walkNs);
}

BENCHMARK(BM_InstanceNumber)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InstanceFind)->UseManualTime()->Unit(benchmark::kMicrosecond)->Arg(0)->Arg(1);

}  // namespace
