// What the profiler costs: an interpreter loop of builtin calls run with
// profiling off (the anchor, measured in the same run) and on, in turns on
// processor time, with the ratio; and the nanoseconds of one zone (a Push
// and its Pop) on the profiler's own.
#include <benchmark/benchmark.h>

#include <cstring>
#include <ctime>
#include <vector>

#include "foundation/console.h"
#include "io/io.h"
#include "objects/instance.h"
#include "runtime/runtime.h"
#include "script/code.h"
#include "script/function_table.h"
#include "script/script.h"
#include "script/vm.h"
#include "script/vm_buffer.h"

namespace {

// The low 16 bits of -7 (65536 - 7 = 65529), ready to be ORed into the low half of an instruction
// word.
constexpr uint32_t kLocalScope = 0xfff9;  // -7
constexpr uint32_t kRefNoIndexScopeInWord = 0xA0000000u;
constexpr int kCalls = 200000;

// Processor time of the whole process, all its threads included. Time spent waiting or preempted
// does not count, which steadies the comparison.
double CpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Does next to nothing, so the loop's time is mostly the interpreter's and the profiler's. The
// loop drops the returned 1 with popz.
void F_BenchNop(RValue* result, CInstance*, CInstance*, int, RValue*) { RValue_SetReal(result, 1); }

// i = 0; while (i < kCalls) { bench_nop(); i = i + 1 }, local 0 being i.
std::vector<uint32_t> LoopWords(int32_t function) {
    // Appends three words: the push opcode, then the low and the high half of the double. memcpy
    // reads the bits without breaking the aliasing rules.
    auto real = [](std::vector<uint32_t>& w, double d) {
        uint64_t bits;
        memcpy(&bits, &d, 8);
        w.push_back(0xc0000000u);  // push.d
        w.push_back(static_cast<uint32_t>(bits));
        w.push_back(static_cast<uint32_t>(bits >> 32));
    };
    const uint32_t local = kRefNoIndexScopeInWord | 100000;
    std::vector<uint32_t> w;
    real(w, 0);
    w.push_back(0x07500000u);  // conv.d.v
    w.push_back(0x45550000u | kLocalScope);
    w.push_back(local);
    // Word 6, after three words of push, one of conversion and two of store. The condition is
    // evaluated again from here on each pass.
    const size_t top = w.size();
    w.push_back(0xc1050000u | kLocalScope);
    w.push_back(local);
    real(w, kCalls);
    w.push_back(0x15500100u);  // set.d.v lt
    const size_t exitBranch = w.size();
    // The distance is still unknown, so the word goes in with offset 0 and is patched once the
    // loop is complete.
    w.push_back(0xb8u << 24);  // bf end
    w.push_back(0xd9020000u);  // call.i bench_nop, 0
    w.push_back(static_cast<uint32_t>(function));
    w.push_back(0x9e050000u);  // popz.v
    w.push_back(0xc1050000u | kLocalScope);
    w.push_back(local);
    real(w, 1);
    w.push_back(0x0c500000u);  // add.d.v
    w.push_back(0x45550000u | kLocalScope);
    w.push_back(local);
    const size_t back = w.size();
    // Offsets count words from the branch itself and keep 23 bits. Here that is 6 - 24 = -18,
    // stored as 0x7fffee.
    w.push_back((0xb6u << 24) | (static_cast<uint32_t>(static_cast<int32_t>(top) - static_cast<int32_t>(back)) &
                                 0x7fffff));
    // The exit goes to one past the last word, the end of the code: 25 - 12 = 13 words ahead.
    w[exitBranch] |= static_cast<uint32_t>(static_cast<int32_t>(w.size()) - static_cast<int32_t>(exitBranch)) &
                     0x7fffff;
    return w;
}

// Holds the one set of interpreter state that both benchmarks share. The builtin has to be
// registered and looked up before the words are made, because its index is embedded in the call.
struct Environment {
    Environment() {
        MainConsole = &quiet;
        Game_NewCodeFormat = true;
        Game_CollectorOn = false;
        Game_LayerEra = true;
        Function_Add("bench_nop", F_BenchNop, 0);
        Code_Function_Find("bench_nop", &nop);
        words = LoopWords(nop);
        code = new CCode();
        // The size is given in bytes: 25 words make 100. words is a member and is not changed
        // afterwards, so the pointer stays valid as long as the environment does.
        code->m_buffer = new VMBuffer(reinterpret_cast<uint8_t*>(words.data()), static_cast<int32_t>(words.size() * 4));
        code->m_localsCount = 1;
        code->m_name = "bench_profiled_loop";
        code->m_index = 1;
        self = new CInstance(100001, 0, false, 0, 0);
        Profiler::Init(nullptr, 0);
    }
    // Seconds of processor time for one run of the loop.
    double Run(bool profiling) {
        Profiler::SetEnabled(profiling);
        Profiler::BeginFrame();
        RValue result;
        RValue_SetReal(&result, 0);
        // The clock encloses the execution alone; opening and closing the frame and writing the
        // report stay outside it.
        const double start = CpuSeconds();
        Code_Execute(self, self, code, &result);
        const double seconds = CpuSeconds() - start;
        Profiler::EndFrame();
        // The tree stays small: one report's worth of frames at a time.
        std::vector<uint8_t> report;
        Profiler::WriteReport(&report);
        return seconds;
    }
    DummyConsole quiet;
    int32_t nop = -1;
    std::vector<uint32_t> words;
    CCode* code = nullptr;
    CInstance* self = nullptr;
};

// Built on the first call and reused from then on, so the builtin is added and the profiler
// initialised once.
Environment& Env() {
    static Environment environment;
    return environment;
}

void BM_BuiltinLoopProfilingOnAgainstOff(benchmark::State& state) {
    double off = 0, on = 0;
    int64_t runs = 0;
    for (auto _ : state) {
        // Off and on alternate within each iteration, so a drift in machine speed falls on both.
        // Building the environment on the first call is not counted, since Run takes its own
        // times.
        off += Env().Run(false);
        on += Env().Run(true);
        ++runs;
    }
    // Calls made in each mode. One run of 0.02 s would give 0.02 * 1e9 / 200000 = 100 ns a call, a
    // figure that includes the compare, add and branches around the call.
    const double calls = static_cast<double>(runs) * kCalls;
    state.counters["off_ns_per_call (anchor)"] = off * 1e9 / calls;
    state.counters["on_ns_per_call"] = on * 1e9 / calls;
    state.counters["on/off"] = off > 0 ? on / off : 0;
}
BENCHMARK(BM_BuiltinLoopProfilingOnAgainstOff)->Unit(benchmark::kMillisecond);

void BM_PushPop(benchmark::State& state) {
    // Called for its side effect: the profiler must be initialised before it is enabled here.
    Env();
    Profiler::SetEnabled(true);
    Profiler::BeginFrame();
    int64_t pairs = 0;
    const double start = CpuSeconds();
    for (auto _ : state) {
        // A thousand pairs per iteration make the cost of the benchmark loop itself negligible.
        // The index cycles through 0 to 7, so the zones repeat eight entries.
        for (int i = 0; i < 1000; ++i) {
            Profiler::Push(PROFILE_KIND_BUILTIN, i & 7);
            Profiler::Pop();
        }
        pairs += 1000;
    }
    const double seconds = CpuSeconds() - start;
    // The frame is closed and its report written after the clock has been read, so neither adds to
    // the time of a pair.
    Profiler::EndFrame();
    std::vector<uint8_t> report;
    Profiler::WriteReport(&report);
    state.counters["ns_per_push_pop"] = seconds * 1e9 / static_cast<double>(pairs);
}
BENCHMARK(BM_PushPop);

}  // namespace
