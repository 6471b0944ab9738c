// The runner's own cost per instance per frame: full frame steps (every
// stage, the deferred passes and the room's draw) of a room of 1k or 10k
// instances whose object has a Step event doing x = x + 1, in the bytecode a
// compiler emits for it, and a sprite drawn by the default draw. The anchor,
// measured in the same run, is a native loop doing the same move and writing
// the same quads into the runner's vertex batch. A second pair switches drawing off
// on both sides, so the step alone is compared with the native move alone.
// Processor time of the calling thread, the two sides alternated round by
// round, best of rounds. Needs an X display (run it under xvfb-run).
// Figures only.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_gl.h"
#include "core/main_loop.h"
#include "draw/draw.h"
#include "foundation/console.h"
#include "lib/assembler.h"
#include "objects/events.h"
#include "objects/instance.h"
#include "objects/object.h"
#include "rooms/room.h"
#include "rooms/rooms.h"
#include "script/builtin_variables.h"
#include "script/code.h"
#include "script/vm_buffer.h"

namespace {

constexpr int kSize = 256;
constexpr int kRounds = 15;
constexpr int kFramesPerRound = 20;

benchgl::Scene& TheScene() {
    static benchgl::Scene scene(kSize);
    return scene;
}

// x = x + 1 as a compiler emits it: the built-in x of self, the 16-bit
// immediate 1, an integer-and-value add, the store back.
const char kStepSource[] =
    ".var builtin x\n"
    "push.v self.x\n"
    "push.e 1\n"
    "add.i.v\n"
    "pop.v.v self.x\n";

CCode* AssembleStep(std::vector<uint32_t>* words, std::string* why) {
    zvtools::Assembler::Options options;
    options.variableId = [](const zvtools::VariableUse& use) -> int32_t {
        return use.kind == zvtools::VarKind::Builtin ? Variable_BuiltIn_Find(use.name.c_str()) : -1;
    };
    zvtools::Assembler assembler(options);
    zvtools::AssembledCode out;
    if (!assembler.Assemble(kStepSource, &out) || !out.variables.empty()) {
        *why = "the Step event does not assemble: " + assembler.ErrorText();
        return nullptr;
    }
    *words = out.words;
    CCode* code = new CCode();
    code->m_buffer = new VMBuffer(reinterpret_cast<uint8_t*>(words->data()), static_cast<int32_t>(words->size() * 4));
    code->m_name = "bench_step";
    code->m_localsCount = 0;
    return code;
}

// One object with the Step event and the scene's sprite, and its room.
struct Game {
    DummyConsole quiet;
    std::vector<uint32_t> words;
    int32_t object = -1;
    bool ok = false;
    std::string why = "the object could not be made";

    Game() {
        MainConsole = &quiet;
        Variable_BuiltIn_Init();
        Object_InitTable();
        object = Object_Add();
        CObject* o = Object_Lookup(object);
        if (o == nullptr) return;
        o->m_sprite = TheScene().sprite;
        CEvent* step = new CEvent();
        step->m_code = AssembleStep(&words, &why);
        step->m_owner = object;
        if (step->m_code == nullptr) return;
        if (!CEvent_Prepare(step)) {
            why = "the Step event's code was refused";
            return;
        }
        o->m_events->Insert(Event_Key(EVENT_STEP, 0), step);
        Object_BuildEventLists();
        ok = true;
    }
};

Game& TheGame() {
    static Game game;
    return game;
}

float StartX(int i) { return float((i * 7) % (kSize - 16)); }
float StartY(int i) { return float((i * 13) % (kSize - 16)); }

// The native side: the same instances as plain records, moved, and their
// quads written into the runner's vertex batch, flushed once a frame.
struct Native {
    struct Mover {
        float x, y;
    };
    std::vector<Mover> movers;
    GLTexture* texture = Texture_GetGL(TheScene().texture);

    explicit Native(int count) : movers(size_t(count)) { Reset(); }
    void Reset() {
        for (size_t i = 0; i < movers.size(); ++i) movers[i] = {StartX(int(i)), StartY(int(i))};
    }
    void Frame(bool drawing) {
        for (Mover& m : movers) {
            m.x += 1.0f;
            if (!drawing) continue;
            // The sprite's origin is its centre; scale 1, no rotation.
            auto* v = static_cast<benchgl::AnchorVertex*>(Graphics_AllocVerts(4, texture, kLayoutTextured, 6));
            if (v != nullptr) benchgl::PutQuad(v, m.x - 8.0f, m.y - 8.0f, m.x + 8.0f, m.y + 8.0f, 0xFFFFFFFFu);
        }
        if (drawing) {
            Graphics_FlushBatch();
            zvgl.Finish();
        }
        benchmark::DoNotOptimize(movers.data());
    }
};

void ResetRoom(CRoom* room) {
    int i = 0;
    for (CInstance* instance = room->m_active.head; instance; instance = instance->i_next, ++i) {
        instance->i_x = StartX(i);
        instance->i_y = StartY(i);
    }
}

void RunnerFrame() {
    MainLoop_Step();
    Graphics_FlushBatch();
    zvgl.Finish();
}

void FrameStep(benchmark::State& state, bool drawing) {
    const int count = static_cast<int>(state.range(0));
    if (!TheScene().ok) {
        state.SkipWithError("no GL context (run under xvfb-run)");
        return;
    }
    if (!TheGame().ok) {
        state.SkipWithError(TheGame().why.c_str());
        return;
    }
    Draw_SetEventsEnabled(drawing);
    CRoom* room = new CRoom();
    room->m_width = room->m_height = kSize;
    Run_CurrentRoom = room;
    for (int i = 0; i < count; ++i) room->AddInstance(TheGame().object, StartX(i), StartY(i));
    Native native(count);
    RunnerFrame();
    native.Frame(drawing);
    double runnerBest = 1e30, nativeBest = 1e30;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            ResetRoom(room);
            double start = benchgl::ThreadSeconds();
            for (int f = 0; f < kFramesPerRound; ++f) RunnerFrame();
            runnerBest = std::min(runnerBest, benchgl::ThreadSeconds() - start);
            native.Reset();
            start = benchgl::ThreadSeconds();
            for (int f = 0; f < kFramesPerRound; ++f) native.Frame(drawing);
            nativeBest = std::min(nativeBest, benchgl::ThreadSeconds() - start);
        }
    }
    const double perInstance = 1e9 / (double(kFramesPerRound) * count);
    const double runnerNs = runnerBest * perInstance, nativeNs = nativeBest * perInstance;
    state.counters["runner_ns_per_instance"] = runnerNs;
    state.counters["native_ns_per_instance"] = nativeNs;
    state.counters["ratio"] = nativeNs > 0 ? runnerNs / nativeNs : 0;
    std::printf("%s, %d instances: runner %.1f ns per instance per frame, native loop %.1f ns, ratio %.2f\n",
                drawing ? "step x = x + 1 and default draw" : "step x = x + 1, drawing off", count, runnerNs,
                nativeNs, nativeNs > 0 ? runnerNs / nativeNs : 0.0);
    delete room;
    Run_CurrentRoom = nullptr;
    Draw_SetEventsEnabled(true);
}

void BM_FrameStepAndDraw(benchmark::State& state) { FrameStep(state, true); }
void BM_FrameStepDrawingOff(benchmark::State& state) { FrameStep(state, false); }

BENCHMARK(BM_FrameStepAndDraw)->Arg(1000)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameStepDrawingOff)->Arg(1000)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
