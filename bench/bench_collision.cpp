// The collision index under load: a room of 1k or 10k 16 x 16 instances
// moving at random (ships and rocks, ships with a collision event with
// rocks, events without code), at the same density whatever the count.
//
// BM_CollisionFrame: one frame's motion (each instance moved by its
// velocity through the position setter) and the collision-event pass
// through the index; the frame cost is the time per iteration.
// BM_CollisionFrameWalk: the same frame with the index off (the pass walks
// every ship against every rock), as the pass's anchor.
// BM_RectangleQuery: collision_rectangle over a 64 x 64 area against every
// instance, through the index and, in the same run, through the linear
// walk (the index option off); prints both and walk / index as the ratio.
// Goal: the index well ahead of the walk at 10k.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include "assets/sprite.h"
#include "objects/collision_index.h"
#include "objects/events.h"
#include "objects/instance.h"
#include "objects/instance_queries.h"
#include "objects/object.h"
#include "objects/objects.h"
#include "rooms/room.h"
#include "rooms/rooms.h"
#include "runtime/runtime.h"

namespace {

struct World {
    CRoom* room = nullptr;
    std::vector<CInstance*> instances;
    std::vector<float> hs, vs;
    float side = 0;

    World(int count, bool tree) {
        Option_Bit26 = tree;
        Option_Bit27 = true;
        Sprite_Reset();
        Sprite_AddEmpty();
        CSprite* s = Sprite_Data(0);
        s->m_numFrames = 1;
        s->m_width = s->m_height = 16;
        s->m_bboxRight = s->m_bboxBottom = 15;
        Object_InitTable();
        const int32_t ship = Object_Add();
        const int32_t rock = Object_Add();
        Object_Lookup(ship)->m_events->Insert(Event_Key(EVENT_COLLISION, rock), new CEvent());
        Object_Lookup(ship)->m_sprite = Object_Lookup(rock)->m_sprite = 0;
        Object_BuildEventLists();
        room = new CRoom();
        Run_CurrentRoom = room;
        // About one instance per 40 x 40 pixels.
        side = 40.0f * std::sqrt(static_cast<float>(count));
        std::mt19937 rng(12345);
        std::uniform_real_distribution<float> pos(0, side), speed(-3, 3);
        for (int i = 0; i < count; ++i) {
            instances.push_back(room->AddInstance(i % 2 ? rock : ship, pos(rng), pos(rng)));
            hs.push_back(speed(rng));
            vs.push_back(speed(rng));
        }
        Collision_RebuildTree(true);
    }
    ~World() {
        delete room;
        Run_CurrentRoom = nullptr;
        Collision_ResetTree();
        Collision_ClearTargetMark();
        Object_FreeAll();
        Sprite_Reset();
        Option_Bit26 = Option_Bit27 = false;
    }
    void Move() {
        for (size_t i = 0; i < instances.size(); ++i) {
            CInstance* at = instances[i];
            at->i_xprevious = at->i_x;
            at->i_yprevious = at->i_y;
            float x = at->i_x + hs[i], y = at->i_y + vs[i];
            if (x < 0 || x > side) hs[i] = -hs[i];
            if (y < 0 || y > side) vs[i] = -vs[i];
            at->SetPosition(x, y);
        }
    }
};

double NanosecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

void Frame(benchmark::State& state, bool tree) {
    World world(static_cast<int>(state.range(0)), tree);
    double frameNs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        world.Move();
        Collision_PerformEvents();
        frameNs += NanosecondsSince(start);
    }
    state.counters["frame_us"] = frameNs / static_cast<double>(state.iterations()) / 1000;
}

void BM_CollisionFrame(benchmark::State& state) { Frame(state, true); }
void BM_CollisionFrameWalk(benchmark::State& state) { Frame(state, false); }

void BM_RectangleQuery(benchmark::State& state) {
    World world(static_cast<int>(state.range(0)), true);
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> pos(0, world.side);
    double treeNs = 0, walkNs = 0;
    int64_t treeHits = 0, walkHits = 0;
    InstanceHitList hits;
    for (auto _ : state) {
        const float x = pos(rng), y = pos(rng);
        Option_Bit26 = true;
        auto start = std::chrono::steady_clock::now();
        hits.count = 0;
        Command_CollisionRectangle(nullptr, -3, false, false, &hits, x, y, x + 64, y + 64);
        const double elapsed = NanosecondsSince(start);
        treeHits += hits.count;
        treeNs += elapsed;
        state.SetIterationTime(elapsed / 1e9);
        Option_Bit26 = false;
        start = std::chrono::steady_clock::now();
        hits.count = 0;
        Command_CollisionRectangle(nullptr, -3, false, false, &hits, x, y, x + 64, y + 64);
        walkNs += NanosecondsSince(start);
        walkHits += hits.count;
    }
    Option_Bit26 = true;
    InstanceHitList_Free(&hits);
    if (treeHits != walkHits) state.SkipWithError("the index and the walk found different instances");
    const double n = static_cast<double>(state.iterations());
    state.counters["index_us"] = treeNs / n / 1000;
    state.counters["walk_us"] = walkNs / n / 1000;
    state.counters["ratio"] = treeNs > 0 ? walkNs / treeNs : 0;
}

BENCHMARK(BM_CollisionFrame)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CollisionFrameWalk)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RectangleQuery)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
