// The collector's costs, each beside Lua 5.4 handling a table graph of the
// same shape in the same run (when "lua5.4" is installed; it runs as a child
// process that times itself):
//   - the pause of a collection that marks and sweeps everything (the
//     oldest generation, with compaction) over 10k, 100k and 1M live objects,
//     against Lua's full collectgarbage("collect") over as many live tables;
//   - the per-frame cost of GC_Step with those live objects settled in the
//     old generations and 1,000 short-lived objects made each frame, against
//     Lua in its generational mode making as many tables and taking a step;
//   - allocation churn: nanoseconds per object made and collected, against
//     Lua making and collecting tables.
// Figures only: nothing here fails.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "script/collector.h"
#include "script/script.h"
#include "script/script_object.h"
#include "script/value.h"
#include "runtime/runtime.h"

namespace {

constexpr int kBranch = 1000;  // leaves per branch object

// Seconds Lua takes for the script's body (it prints os.clock differences);
// negative when lua5.4 cannot be run. The setup is not timed.
double LuaSeconds(const std::string& setup, const std::string& body) {
    std::string script = setup + " local t = os.clock() " + body + " io.write(string.format('%.9f', os.clock() - t))";
    std::string command = "lua5.4 -e \"" + script + "\" 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    char text[64] = {0};
    size_t n = fread(text, 1, sizeof text - 1, pipe);
    int status = pclose(pipe);
    if (status != 0 || n == 0) return -1;
    return strtod(text, nullptr);
}

double BestLua(const std::string& setup, const std::string& body) {
    double best = -1;
    for (int i = 0; i < 3; ++i) {
        double t = LuaSeconds(setup, body);
        if (t >= 0 && (best < 0 || t < best)) best = t;
    }
    return best;
}

// The same shape in Lua: a root table holding branches of 1,000 leaf tables.
std::string LuaGraph(int64_t live) {
    return "local root = {} for b = 1, " + std::to_string(live / kBranch) +
           " do local branch = {} for i = 1, " + std::to_string(kBranch) +
           " do branch[i] = {0} end root[b] = branch end collectgarbage('collect')";
}

void Report(benchmark::State& state, double ours, double lua, const char* unit) {
    state.counters[std::string(unit)] = ours;
    if (lua > 0) {
        state.counters[std::string("lua_") + unit] = lua;
        state.counters["ours/lua"] = ours / lua;
        std::printf("%s: ours %.3f, lua5.4 %.3f, ratio %.2f\n", unit, ours, lua, ours / lua);
    } else {
        state.SetLabel("lua5.4 not available");
    }
}

ZVObjectBase* Obj(int slots) { return ZVObjectBase_Alloc(static_cast<uint32_t>(slots), VALUE_UNDEFINED, true); }

void Store(ZVObjectBase* container, int slot, ZVObjectBase* object) {
    RValue v;
    RValue_SetObject(&v, object);
    GC_PushRoot(container);
    RValue_Assign(&container->m_slots[slot], &v);
    GC_PopRoot();
}

void Start() {
    static bool started = false;
    Game_CollectorOn = true;
    if (!started) {
        started = true;
        GC_StartThread();
    }
    GC_WorkerThreadRequested = true;
    Run_CurrentRoomIndex = -1;
}

// Builds holder (oldest generation) -> branches -> leaves: live + branches + 1
// objects.
ZVObjectBase* BuildGraph(int64_t live) {
    const int branches = static_cast<int>(live / kBranch);
    ZVObjectBase* holder = Obj(branches);
    GC_EnterOldestGeneration(holder);
    for (int b = 0; b < branches; ++b) {
        ZVObjectBase* branch = Obj(kBranch);
        Store(holder, b, branch);
        for (int i = 0; i < kBranch; ++i) Store(branch, i, Obj(1));
    }
    return holder;
}

void Teardown() {
    GC_TakeBackFromWorker();
    GC_FreeAll();
    GC_Reset();
    ZVObjectBase_ClearFreeList();
}

void BM_FullCollectionPause(benchmark::State& state) {
    const int64_t live = state.range(0);
    Start();
    BuildGraph(live);
    double total = 0;
    int64_t runs = 0;
    int32_t frame = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        GC_Collect(3, frame++, true);
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        ++runs;
    }
    Teardown();
    const double lua = BestLua(LuaGraph(live), "collectgarbage('collect')");
    Report(state, total / static_cast<double>(runs), lua > 0 ? lua * 1e3 : -1, "pause_ms");
}
BENCHMARK(BM_FullCollectionPause)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// A frame: 1,000 new objects that die young, then the frame's collection,
// with the live objects settled in older generations (Lua's figure likewise,
// in generational mode, makes its tables and takes a step).
void BM_FrameStep(benchmark::State& state) {
    constexpr int kPerFrame = 1000;
    const int64_t live = state.range(0);
    Start();
    BuildGraph(live);
    // Promote the live graph out of generation 0 first.
    GC_Collect(2, 0, true);
    GC_Collect(2, 1, true);
    GC_FrameCounter = 2;
    double total = 0;
    int64_t runs = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kPerFrame; ++i) Obj(1);
        GC_Step();
        total += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
        ++runs;
    }
    Teardown();
    const int frames = 200;
    // Lua's own generational mode is the like of a generational collector:
    // its full collection after the switch settles the graph as old.
    const double lua = BestLua(LuaGraph(live) + " collectgarbage('generational') collectgarbage('collect')",
                               "for f = 1, " + std::to_string(frames) + " do for i = 1, " +
                                   std::to_string(kPerFrame) + " do local t = {0} end collectgarbage('step', 0) end");
    Report(state, total / static_cast<double>(runs), lua > 0 ? lua * 1e6 / frames : -1, "frame_us");
}
BENCHMARK(BM_FrameStep)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Churn: objects made and collected, per object (making included, as Lua's
// figure includes making its tables).
void BM_AllocationChurn(benchmark::State& state) {
    constexpr int kPerFrame = 10000;
    Start();
    double total = 0;
    int64_t made = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kPerFrame; ++i) Obj(1);
        GC_Step();
        total += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
        made += kPerFrame;
    }
    Teardown();
    const int64_t count = 10000000;
    const double lua = BestLua("", "for i = 1, " + std::to_string(count) + " do local t = {0} end");
    Report(state, total / static_cast<double>(made), lua > 0 ? lua * 1e9 / count : -1, "ns_per_object");
}
BENCHMARK(BM_AllocationChurn)->Unit(benchmark::kMillisecond);

}  // namespace
