// The interpreter's speed: nanoseconds per instruction of a tight loop
// (local increment, compare, branch), per builtin call, per script call and
// return (with and without locals), and per string concatenation; and the
// same algorithms against two anchors, each run as a child process that
// times itself, the sides alternated run by run on processor time: Lua 5.4
// when "lua5.4" is installed, and LuaJIT's interpreter ("luajit -joff", its
// compiler off) when "luajit" is; a missing anchor is skipped with one line. Each algorithm comes in two shapes: written with real
// constants (the "Real" rows), and as a compiler writes it (the "Compiled"
// rows: 16-bit and 32-bit integer constants, stores of integers into
// locals, set + bf loop tests, call arguments made variables with conv.i.v,
// script arguments through the argument0.. built-ins, instance variables
// and x, array elements with the index check). The "SecondForm" rows are
// written as another compiler writes them (see there). Figures only.
#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/game_file.h"
#include "lib/assembler.h"
#include "foundation/console.h"
#include "script/code.h"
#include "script/function_table.h"
#include "objects/instance.h"
#include "script/builtin_variables.h"
#include "script/builtins/builtins_string.h"
#include "script/script.h"
#include "script/script_object.h"
#include "script/script_table.h"
#include "script/vm.h"
#include "script/vm_buffer.h"

namespace {

// ------------------------------------------------------------------ a small encoder

constexpr uint32_t kLocalScope = 0xfff9;     // -7
constexpr uint32_t kArgumentScope = 0xfff3;  // -13
constexpr uint32_t kRefNoIndexScopeInWord = 0xA0000000u;

class Program {
public:
    Program& PushReal(double d) {
        uint64_t bits;
        memcpy(&bits, &d, 8);
        Emit(0xc0000000u);
        m_words.push_back(static_cast<uint32_t>(bits));
        m_words.push_back(static_cast<uint32_t>(bits >> 32));
        return *this;
    }
    Program& PushLocal(int slot) { return Op(0xc1050000u | kLocalScope, kRefNoIndexScopeInWord | (100000 + slot)); }
    Program& PopLocal(int slot) { return Op(0x45550000u | kLocalScope, kRefNoIndexScopeInWord | (100000 + slot)); }
    // A real constant made a variable (push.d, conv.d.v).
    Program& PushRealValue(double d) { return PushReal(d).Word(0x07500000u); }
    Program& PushArgument(int n) { return Op(0xc0050000u | kArgumentScope, kRefNoIndexScopeInWord | n); }
    Program& PushString(int index) { return Op(0xc0060000u, static_cast<uint32_t>(index)); }
    // The compiler's constants: the 16-bit immediate, a 32-bit integer.
    Program& PushImm(int n) { return Word(0x840f0000u | (static_cast<uint32_t>(n) & 0xffff)); }
    Program& PushInt(int32_t n) { return Op(0xc0020000u, static_cast<uint32_t>(n)); }
    // An integer stored into a local (pop.v.i): the local holds a number.
    Program& PopLocalInt(int slot) { return Op(0x45250000u | kLocalScope, kRefNoIndexScopeInWord | (100000 + slot)); }
    // A local array element: the index is on the stack (pushed first).
    Program& PushLocalAt(int slot) { return Op(0xc0050000u | kLocalScope, 0x20000000u | (100000 + slot)); }
    Program& PopLocalAt(int slot) { return Op(0x45550000u | kLocalScope, 0x20000000u | (100000 + slot)); }
    // A variable of self: an instance variable or a built-in (scope -1),
    // or a built-in such as argument0 (scope -6).
    Program& PushSelf(int id) { return Op(0xc005ffffu, kRefNoIndexScopeInWord | static_cast<uint32_t>(id)); }
    Program& PopSelf(int id) { return Op(0x4555ffffu, kRefNoIndexScopeInWord | static_cast<uint32_t>(id)); }
    Program& PushBuiltin(int id) { return Op(0xc005fffau, kRefNoIndexScopeInWord | static_cast<uint32_t>(id)); }
    Program& Call(int function, int argc) { return Op(0xd9020000u | argc, static_cast<uint32_t>(function)); }
    Program& Word(uint32_t w) {
        Emit(w);
        return *this;
    }
    Program& Label(const std::string& name) {
        m_labels[name] = m_words.size();
        return *this;
    }
    // A branch-form word to a label (resolved by Finish).
    Program& Branch(uint32_t opcode, const std::string& label) {
        m_fixups.push_back({m_words.size(), label});
        Emit(opcode << 24);
        return *this;
    }
    std::vector<uint32_t> Finish() {
        for (const auto& f : m_fixups) {
            int32_t offset = static_cast<int32_t>(m_labels[f.second]) - static_cast<int32_t>(f.first);
            m_words[f.first] |= static_cast<uint32_t>(offset) & 0x7fffff;
        }
        return m_words;
    }
    size_t Instructions() const { return m_count; }

private:
    Program& Op(uint32_t word, uint32_t operand) {
        Emit(word);
        m_words.push_back(operand);
        return *this;
    }
    void Emit(uint32_t w) {
        m_words.push_back(w);
        ++m_count;
    }
    std::vector<uint32_t> m_words;
    std::map<std::string, size_t> m_labels;
    std::vector<std::pair<size_t, std::string>> m_fixups;
    size_t m_count = 0;
};

constexpr uint32_t kSetLtRealVar = 0x15500100u;  // set.d.v lt
constexpr uint32_t kAddRealVar = 0x0c500000u;    // add.d.v
constexpr uint32_t kSubRealVar = 0x0d500000u;    // sub.d.v
constexpr uint32_t kAddVarVar = 0x0c550000u;     // add.v.v
constexpr uint32_t kAddStringVar = 0x0c560000u;  // add.s.v
constexpr uint32_t kPopzVar = 0x9e050000u;       // popz.v
constexpr uint32_t kRetVar = 0x9c050000u;        // ret.v
constexpr uint32_t kB = 0xb6, kBf = 0xb8;
// The compiler's forms.
constexpr uint32_t kSetLtIntVar = 0x15520100u;   // set.i.v lt
constexpr uint32_t kSetEqStrVar = 0x15560300u;   // set.s.v eq
constexpr uint32_t kAddIntVar = 0x0c520000u;     // add.i.v
constexpr uint32_t kSubIntVar = 0x0d520000u;     // sub.i.v
constexpr uint32_t kAddIntInt = 0x0c220000u;     // add.i.i
constexpr uint32_t kMulIntInt = 0x08220000u;     // mul.i.i
constexpr uint32_t kConvIntVar = 0x07520000u;    // conv.i.v
constexpr uint32_t kConvVarInt = 0x07250000u;    // conv.v.i
constexpr uint32_t kCheckIndex = 0xff0fffffu;    // break.e: the index check
constexpr uint32_t kPopzInt = 0x9e020000u;       // popz.i

// ------------------------------------------------------------------ environment

void F_BenchNop(RValue* result, CInstance*, CInstance*, int, RValue*) { RValue_SetReal(result, 1); }

struct Environment {
    Environment() {
        MainConsole = &quiet;
        Game_NewCodeFormat = true;
        Game_CollectorOn = false;
        Function_Add("bench_nop", F_BenchNop, 1);
        Code_Function_Find("bench_nop", &nop);
        String_RegisterFunctions();
        Code_Function_Find("string_char_at", &charAt);
        Code_Function_Find("string_length", &length);
        Variable_BuiltIn_Init();
        argument0 = Variable_BuiltIn_Find("argument0");
        x = Variable_BuiltIn_Find("x");
        // The string table holds "x" and "a".
        static const uint8_t blob[] = {0, 0, 0, 0, 1, 0, 0, 0, 'x', 0, 0, 0, 1, 0, 0, 0, 'a', 0, 0, 0};
        static const uint32_t offsets[] = {4, 12};
        GameFile_Data = const_cast<uint8_t*>(blob);
        GameFile_Size = sizeof blob;
        String_Table = offsets;
        String_Count = 2;
        self = new CInstance(100001, 0, false, 0, 0);
        Script_Resize(8);
    }
    CCode* Make(Program& program, int locals, const char* name) {
        words.push_back(program.Finish());
        CCode* code = new CCode();
        code->m_buffer = new VMBuffer(reinterpret_cast<uint8_t*>(words.back().data()),
                                      static_cast<int32_t>(words.back().size() * 4));
        code->m_localsCount = locals;
        code->m_name = name;
        return code;
    }
    void SetScript(int index, CCode* code) {
        delete Script_Array[index];
        Script_Array[index] = new CScript();
        Script_Array[index]->m_code = code;
    }
    double Run(CCode* code) {
        RValue result;
        RValue_SetReal(&result, 0);
        Code_Execute(self, self, code, &result);
        double value = result.real;
        if (RValue_KindNeedsRelease(result.kind)) RValue_Free(&result);
        return value;
    }
    DummyConsole quiet;
    int32_t nop = -1;
    int32_t charAt = -1;
    int32_t length = -1;
    int32_t argument0 = -1;
    int32_t x = -1;
    CInstance* self = nullptr;
    std::deque<std::vector<uint32_t>> words;
};

Environment& Env() {
    static Environment environment;
    return environment;
}

// A counted loop around body: i = 0; while (i < n) { body; i = i + 1 }.
// Local 0 is i; the body may use the others.
Program Loop(int n, const std::function<void(Program&)>& body) {
    Program p;
    p.PushRealValue(0).PopLocal(0);
    p.Label("top").PushLocal(0).PushReal(n).Word(kSetLtRealVar).Branch(kBf, "end");
    body(p);
    p.PushLocal(0).PushReal(1).Word(kAddRealVar).PopLocal(0).Branch(kB, "top");
    p.Label("end");
    return p;
}

// Processor time of this process in seconds: what Lua's os.clock reports for
// its side, so that the two are compared on the same clock even on a busy
// machine.
double CpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Runs code repeatedly; reports ns per unit of work.
void Measure(benchmark::State& state, CCode* code, double unitsPerRun, const char* unit) {
    double total = 0;
    int64_t runs = 0;
    for (auto _ : state) {
        const double start = CpuSeconds();
        benchmark::DoNotOptimize(Env().Run(code));
        total += (CpuSeconds() - start) * 1e9;
        ++runs;
    }
    state.counters[unit] = total / (static_cast<double>(runs) * unitsPerRun);
}

// The two anchors: the command that runs a script given after -e, the
// counters' name, and whether it could not be run (said once).
struct Anchor {
    const char* command;
    const char* name;
    bool missing;
};
Anchor g_anchors[] = {{"lua5.4", "lua", false}, {"luajit -joff", "luajit", false}};

// Seconds the anchor takes for the script's body (it prints os.clock
// differences); a negative value when it cannot be run.
double LuaSeconds(const Anchor& anchor, const std::string& body) {
    std::string script = "local t = os.clock() " + body + " io.write(string.format('%.9f', os.clock() - t))";
    std::string command = std::string(anchor.command) + " -e \"" + script + "\" 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    char text[64] = {0};
    size_t n = fread(text, 1, sizeof text - 1, pipe);
    int status = pclose(pipe);
    if (status != 0 || n == 0) return -1;
    return strtod(text, nullptr);
}

// Times code once per benchmark iteration and sets the Lua figures beside it.
// The comparisons run longer than the other rows: more runs of each side
// make both best runs steadier.
constexpr double kCompareSeconds = 2.0;

void Compare(benchmark::State& state, CCode* code, const std::string& luaBody) {
    // Each run here is followed by one run of each anchor (at least three in
    // all), and each side keeps its best: the sides are measured in the same
    // stretch of time, so that a machine that gets busier or quieter during
    // the benchmark slows no side alone. The mean here is reported too.
    constexpr int kAnchors = sizeof g_anchors / sizeof g_anchors[0];
    double total = 0, best = -1, anchorBest[kAnchors];
    for (double& t : anchorBest) t = -1;
    int64_t runs = 0;
    auto runLua = [&] {
        for (int a = 0; a < kAnchors; ++a) {
            Anchor& anchor = g_anchors[a];
            if (anchor.missing) continue;
            const double t = LuaSeconds(anchor, luaBody);
            if (t < 0) {
                if (anchorBest[a] < 0) {
                    anchor.missing = true;
                    std::printf("%s cannot be run: its comparison is skipped\n", anchor.command);
                }
            } else if (anchorBest[a] < 0 || t < anchorBest[a]) {
                anchorBest[a] = t;
            }
        }
    };
    for (auto _ : state) {
        const double start = CpuSeconds();
        benchmark::DoNotOptimize(Env().Run(code));
        const double t = CpuSeconds() - start;
        total += t;
        if (best < 0 || t < best) best = t;
        ++runs;
        state.PauseTiming();
        runLua();
        state.ResumeTiming();
    }
    for (int64_t i = runs; i < 3; ++i) runLua();
    const double vmSeconds = best;
    state.counters["vm_mean_ms"] = total / static_cast<double>(runs) * 1e3;
    state.counters["vm_ms"] = vmSeconds * 1e3;
    std::string missing;
    for (int a = 0; a < kAnchors; ++a) {
        const std::string name = g_anchors[a].name;
        if (anchorBest[a] > 0) {
            state.counters[name + "_ms"] = anchorBest[a] * 1e3;
            state.counters["vm/" + name] = vmSeconds / anchorBest[a];
        } else {
            missing += (missing.empty() ? "" : ", ") + std::string(g_anchors[a].command);
        }
    }
    if (!missing.empty()) state.SetLabel(missing + " not available");
}

// The last ratio of each compiler-shaped kernel, for their geometric mean.
std::map<std::string, double>& CompiledRatios() {
    static std::map<std::string, double> ratios;
    return ratios;
}

std::map<std::string, double>& CompiledJitOffRatios() {
    static std::map<std::string, double> ratios;
    return ratios;
}

void KeepRatio(benchmark::State& state, const char* kernel) {
    auto it = state.counters.find("vm/lua");
    if (it != state.counters.end()) CompiledRatios()[kernel] = it->second;
    it = state.counters.find("vm/luajit");
    if (it != state.counters.end()) CompiledJitOffRatios()[kernel] = it->second;
}

// ------------------------------------------------------------------ benchmarks

constexpr int kLoop = 1000000;

void BM_TightLoop(benchmark::State& state) {
    static CCode* code = Env().Make(*new Program(Loop(kLoop, [](Program&) {})), 1, "loop");
    Measure(state, code, kLoop * 9.0, "ns_per_instruction");
}
BENCHMARK(BM_TightLoop)->Unit(benchmark::kMillisecond);

void BM_BuiltinCall(benchmark::State& state) {
    static CCode* code = Env().Make(
        *new Program(Loop(kLoop, [](Program& p) { p.PushLocal(0).Call(Env().nop, 1).Word(kPopzVar); })), 1, "builtin");
    static CCode* empty = Env().Make(*new Program(Loop(kLoop, [](Program&) {})), 1, "loop");
    // The call's own cost: the loop with the call minus the bare loop.
    double with = 0, without = 0;
    int64_t runs = 0;
    for (auto _ : state) {
        const double t0 = CpuSeconds();
        Env().Run(code);
        const double t1 = CpuSeconds();
        Env().Run(empty);
        const double t2 = CpuSeconds();
        with += (t1 - t0) * 1e9;
        without += (t2 - t1) * 1e9;
        ++runs;
    }
    state.counters["ns_per_call"] = (with - without) / (static_cast<double>(runs) * kLoop);
}
BENCHMARK(BM_BuiltinCall)->Unit(benchmark::kMillisecond);

void BM_ScriptCallReturn(benchmark::State& state) {
    static bool ready = false;
    if (!ready) {
        ready = true;
        Program identity;
        identity.PushArgument(0).Word(kRetVar);
        Env().SetScript(0, Env().Make(identity, 0, "identity"));
    }
    static CCode* code = Env().Make(
        *new Program(Loop(kLoop, [](Program& p) { p.PushLocal(0).Call(100000, 1).Word(kPopzVar); })), 1, "caller");
    static CCode* empty = Env().Make(*new Program(Loop(kLoop, [](Program&) {})), 1, "loop");
    double with = 0, without = 0;
    int64_t runs = 0;
    for (auto _ : state) {
        const double t0 = CpuSeconds();
        Env().Run(code);
        const double t1 = CpuSeconds();
        Env().Run(empty);
        const double t2 = CpuSeconds();
        with += (t1 - t0) * 1e9;
        without += (t2 - t1) * 1e9;
        ++runs;
    }
    state.counters["ns_per_call"] = (with - without) / (static_cast<double>(runs) * kLoop);
}
BENCHMARK(BM_ScriptCallReturn)->Unit(benchmark::kMillisecond);

// The same with a callee that keeps its argument in a local: each call
// takes a locals object (from the pool) and retires it.
void BM_ScriptCallWithLocals(benchmark::State& state) {
    static bool ready = false;
    if (!ready) {
        ready = true;
        Program keep;
        keep.PushArgument(0).PopLocal(0).PushLocal(0).Word(kRetVar);
        Env().SetScript(2, Env().Make(keep, 1, "keep"));
    }
    static CCode* code = Env().Make(
        *new Program(Loop(kLoop, [](Program& p) { p.PushLocal(0).Call(100002, 1).Word(kPopzVar); })), 1, "caller");
    static CCode* empty = Env().Make(*new Program(Loop(kLoop, [](Program&) {})), 1, "loop");
    double with = 0, without = 0;
    int64_t runs = 0;
    for (auto _ : state) {
        const double t0 = CpuSeconds();
        Env().Run(code);
        const double t1 = CpuSeconds();
        Env().Run(empty);
        const double t2 = CpuSeconds();
        with += (t1 - t0) * 1e9;
        without += (t2 - t1) * 1e9;
        ++runs;
    }
    state.counters["ns_per_call"] = (with - without) / (static_cast<double>(runs) * kLoop);
}
BENCHMARK(BM_ScriptCallWithLocals)->Unit(benchmark::kMillisecond);

constexpr int kConcat = 20000;

void BM_StringConcatenation(benchmark::State& state) {
    // s = ""; repeat n: s = s + "x"   (local 1 is s)
    static CCode* code = [] {
        Program q;
        q.PushRealValue(0).PopLocal(0);
        q.PushString(0).Word(0x07560000u).PopLocal(1);      // conv.s.v: s = "x"
        q.Label("top").PushLocal(0).PushReal(kConcat - 1).Word(kSetLtRealVar).Branch(kBf, "end");
        q.PushLocal(1).PushString(0).Word(kAddStringVar).PopLocal(1);
        q.PushLocal(0).PushReal(1).Word(kAddRealVar).PopLocal(0).Branch(kB, "top");
        q.Label("end").PushLocal(1).Word(kRetVar);
        return Env().Make(q, 2, "concat");
    }();
    Compare(state, code, "local s = 'x' for i = 1, " + std::to_string(kConcat - 1) + " do s = s .. 'x' end");
    state.counters["ns_per_concatenation"] = state.counters["vm_ms"] * 1e6 / kConcat;
}
BENCHMARK(BM_StringConcatenation)->Unit(benchmark::kMillisecond)->MinTime(kCompareSeconds);

constexpr int kSum = 10000000;

void BM_RealLoopSum(benchmark::State& state) {
    // sum = 0; i = 0; while (i < n) { sum = sum + i; i = i + 1 }   (local 1 is sum)
    static CCode* code = [] {
        Program p;
        p.PushRealValue(0).PopLocal(1);
        Program loop = Loop(kSum, [](Program& q) { q.PushLocal(1).PushLocal(0).Word(kAddVarVar).PopLocal(1); });
        std::vector<uint32_t> head = p.Finish();
        std::vector<uint32_t> body = loop.Finish();
        Program all;
        for (uint32_t w : head) all.Word(w);
        for (uint32_t w : body) all.Word(w);
        all.PushLocal(1).Word(kRetVar);
        return Env().Make(all, 2, "sum");
    }();
    Compare(state, code, "local s = 0 for i = 0, " + std::to_string(kSum - 1) + " do s = s + i end");
}
BENCHMARK(BM_RealLoopSum)->Unit(benchmark::kMillisecond)->MinTime(kCompareSeconds);

void BM_RealFib27(benchmark::State& state) {
    static bool ready = false;
    if (!ready) {
        ready = true;
        // fib(n) = n < 2 ? n : fib(n - 1) + fib(n - 2)   (script 1)
        Program f;
        f.PushArgument(0).PushReal(2).Word(kSetLtRealVar).Branch(kBf, "recurse");
        f.PushArgument(0).Word(kRetVar);
        f.Label("recurse").PushArgument(0).PushReal(1).Word(kSubRealVar).Call(100001, 1);
        f.PushArgument(0).PushReal(2).Word(kSubRealVar).Call(100001, 1);
        f.Word(kAddVarVar).Word(kRetVar);
        Env().SetScript(1, Env().Make(f, 0, "fib"));
    }
    static CCode* code = [] {
        Program p;
        p.PushRealValue(27);
        p.Call(100001, 1).Word(kRetVar);
        return Env().Make(p, 0, "fib27");
    }();
    Compare(state, code, "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end fib(27)");
}
BENCHMARK(BM_RealFib27)->Unit(benchmark::kMillisecond)->MinTime(kCompareSeconds);

// ------------------------------------------------------------------ compiler-shaped kernels

// i = 0; while (i < n) { body; i = i + 1 } as a compiler writes it: the
// counter (local `counter`) starts as an integer stored into the local, the
// test is push.l, push.i, set.i.v, bf, and the step adds a 16-bit immediate.
void CompiledLoop(Program& p, int counter, int n, const std::string& label,
                  const std::function<void(Program&)>& body) {
    p.PushImm(0).PopLocalInt(counter);
    p.Label(label + "top").PushLocal(counter).PushInt(n).Word(kSetLtIntVar).Branch(kBf, label + "end");
    body(p);
    p.PushLocal(counter).PushImm(1).Word(kAddIntVar).PopLocal(counter).Branch(kB, label + "top");
    p.Label(label + "end");
}

// The flat index of local `array`[i, j] (locals ri, rj): i * 32000 + j, each
// part checked.
void GridIndex(Program& p, int ri, int rj) {
    p.PushLocal(ri).Word(kConvVarInt).Word(kCheckIndex).PushInt(32000).Word(kMulIntInt);
    p.PushLocal(rj).Word(kConvVarInt).Word(kCheckIndex).Word(kAddIntInt);
}

void BM_CompiledLoopSum(benchmark::State& state) {
    // sum = 0; for (i = 0; i < n; i++) sum = sum + i   (local 1 is sum)
    static CCode* code = [] {
        Program p;
        p.PushImm(0).PopLocalInt(1);
        CompiledLoop(p, 0, kSum, "a", [](Program& q) { q.PushLocal(1).PushLocal(0).Word(kAddVarVar).PopLocal(1); });
        p.PushLocal(1).Word(kRetVar);
        return Env().Make(p, 2, "sum_compiled");
    }();
    Compare(state, code, "local s = 0 for i = 0, " + std::to_string(kSum - 1) + " do s = s + i end");
    KeepRatio(state, "loop sum");
}
BENCHMARK(BM_CompiledLoopSum)->Unit(benchmark::kMillisecond)->MinTime(kCompareSeconds);

constexpr int kCalls = 1000000;

void BM_CompiledCall3(benchmark::State& state) {
    // add3 (script 3): return argument0 + argument1 + argument2.
    // s = 0; for (i = 0; i < n; i++) s = s + add3(i, 1, 2)   (local 1 is s)
    static bool ready = false;
    if (!ready) {
        ready = true;
        const int a0 = Env().argument0;
        Program f;
        f.PushBuiltin(a0).PushBuiltin(a0 + 1).Word(kAddVarVar).PushBuiltin(a0 + 2).Word(kAddVarVar).Word(kRetVar);
        Env().SetScript(3, Env().Make(f, 0, "add3"));
    }
    static CCode* code = [] {
        Program p;
        p.PushImm(0).PopLocalInt(1);
        CompiledLoop(p, 0, kCalls, "a", [](Program& q) {
            q.PushLocal(1);
            q.PushImm(2).Word(kConvIntVar).PushImm(1).Word(kConvIntVar).PushLocal(0).Call(100003, 3);
            q.Word(kAddVarVar).PopLocal(1);
        });
        p.PushLocal(1).Word(kRetVar);
        return Env().Make(p, 2, "call3_compiled");
    }();
    Compare(state, code,
            "local function add3(a, b, c) return a + b + c end local s = 0 for i = 0, " + std::to_string(kCalls - 1) +
                " do s = s + add3(i, 1, 2) end");
    KeepRatio(state, "three-argument calls");
}
BENCHMARK(BM_CompiledCall3)->Unit(benchmark::kMillisecond)->MinTime(kCompareSeconds);

void BM_CompiledFib27(benchmark::State& state) {
    // fib (script 4) reading its argument through argument0, with integer
    // constants.
    static bool ready = false;
    if (!ready) {
        ready = true;
        const int a0 = Env().argument0;
        Program f;
        f.PushBuiltin(a0).PushImm(2).Word(kSetLtIntVar).Branch(kBf, "recurse");
        f.PushBuiltin(a0).Word(kRetVar);
        f.Label("recurse").PushBuiltin(a0).PushImm(1).Word(kSubIntVar).Call(100004, 1);
        f.PushBuiltin(a0).PushImm(2).Word(kSubIntVar).Call(100004, 1);
        f.Word(kAddVarVar).Word(kRetVar);
        Env().SetScript(4, Env().Make(f, 0, "fib_compiled"));
    }
    static CCode* code = [] {
        Program p;
        p.PushImm(27).Word(kConvIntVar).Call(100004, 1).Word(kRetVar);
        return Env().Make(p, 0, "fib27_compiled");
    }();
    Compare(state, code, "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end fib(27)");
    KeepRatio(state, "fib(27)");
}
BENCHMARK(BM_CompiledFib27)->Unit(benchmark::kMillisecond)->MinTime(kCompareSeconds);

constexpr int kArray = 1000000;

void BM_CompiledArrayFillSum(benchmark::State& state) {
    // for (i = 0; i < n; i++) a[i] = i; s = 0; for (i = 0; i < n; i++) s = s + a[i]
    // (local 1 is s, local 2 the array, made afresh by each run). A flat
    // index past 32000 is no longer a column of one row, so this one has
    // no index check.
    static CCode* code = [] {
        Program p;
        p.PushImm(0).PopLocalInt(2);
        CompiledLoop(p, 0, kArray, "fill", [](Program& q) {
            q.PushLocal(0).PushLocal(0).Word(kConvVarInt).PopLocalAt(2);
        });
        p.PushImm(0).PopLocalInt(1);
        CompiledLoop(p, 0, kArray, "sum", [](Program& q) {
            q.PushLocal(1).PushLocal(0).Word(kConvVarInt).PushLocalAt(2).Word(kAddVarVar).PopLocal(1);
        });
        p.PushLocal(1).Word(kRetVar);
        return Env().Make(p, 3, "array_compiled");
    }();
    Compare(state, code,
            "local a = {} for i = 1, " + std::to_string(kArray) + " do a[i] = i end local s = 0 for i = 1, " +
                std::to_string(kArray) + " do s = s + a[i] end");
    KeepRatio(state, "array fill and sum");
}
BENCHMARK(BM_CompiledArrayFillSum)->Unit(benchmark::kMillisecond)->MinTime(kCompareSeconds);

constexpr int kGrid = 300;

void BM_CompiledGrid(benchmark::State& state) {
    // g[i, j] = i + j over a 300 x 300 grid, then the sum of every cell
    // (locals: 0 i, 1 j, 2 the grid, 3 the sum)
    static CCode* code = [] {
        Program p;
        p.PushImm(0).PopLocalInt(2);
        CompiledLoop(p, 0, kGrid, "fi", [](Program& q) {
            CompiledLoop(q, 1, kGrid, "fj", [](Program& r) {
                r.PushLocal(0).PushLocal(1).Word(kAddVarVar);
                GridIndex(r, 0, 1);
                r.PopLocalAt(2);
            });
        });
        p.PushImm(0).PopLocalInt(3);
        CompiledLoop(p, 0, kGrid, "si", [](Program& q) {
            CompiledLoop(q, 1, kGrid, "sj", [](Program& r) {
                r.PushLocal(3);
                GridIndex(r, 0, 1);
                r.PushLocalAt(2).Word(kAddVarVar).PopLocal(3);
            });
        });
        p.PushLocal(3).Word(kRetVar);
        return Env().Make(p, 4, "grid_compiled");
    }();
    const std::string n = std::to_string(kGrid - 1);
    Compare(state, code,
            "local g = {} for i = 0, " + n + " do local r = {} g[i] = r for j = 0, " + n +
                " do r[j] = i + j end end local s = 0 for i = 0, " + n + " do for j = 0, " + n +
                " do s = s + g[i][j] end end");
    KeepRatio(state, "two-index grid");
}
BENCHMARK(BM_CompiledGrid)->Unit(benchmark::kMillisecond)->MinTime(kCompareSeconds);

void BM_CompiledInstanceVariables(benchmark::State& state) {
    // self.v = 0; x = 0; repeat n: v = v + 1; x = x + 1   (v is an instance
    // variable, x the built-in)
    constexpr int kV = 100000;
    static CCode* code = [] {
        const int x = Env().x;
        Program p;
        p.PushImm(0).Word(0x4525ffffu).Word(kRefNoIndexScopeInWord | kV);
        p.PushImm(0).Word(0x4525ffffu).Word(kRefNoIndexScopeInWord | static_cast<uint32_t>(x));
        CompiledLoop(p, 0, kCalls, "a", [x](Program& q) {
            q.PushSelf(kV).PushImm(1).Word(kAddIntVar).PopSelf(kV);
            q.PushSelf(x).PushImm(1).Word(kAddIntVar).PopSelf(x);
        });
        p.PushSelf(kV).Word(kRetVar);
        return Env().Make(p, 1, "instance_compiled");
    }();
    Compare(state, code,
            "local o = {v = 0, x = 0} for i = 0, " + std::to_string(kCalls - 1) +
                " do o.v = o.v + 1 o.x = o.x + 1 end");
    KeepRatio(state, "instance variables and x");
}
BENCHMARK(BM_CompiledInstanceVariables)->Unit(benchmark::kMillisecond)->MinTime(kCompareSeconds);

constexpr int kScan = 20000;

void BM_CompiledStringScan(benchmark::State& state) {
    // s = "a" repeated n times; c = 0;
    // for (i = 0; i < n; i++) if (string_char_at(s, i + 1) == "a") c = c + 1
    // (locals: 0 i, 1 s, 2 c)
    static CCode* code = [] {
        Program p;
        p.PushInt(kScan).PushString(1).Word(0x08260000u).Word(0x07560000u).PopLocal(1);  // mul.s.i, conv.s.v
        p.PushImm(0).PopLocalInt(2);
        CompiledLoop(p, 0, kScan, "a", [](Program& q) {
            q.PushLocal(0).PushImm(1).Word(kAddIntVar).PushLocal(1).Call(Env().charAt, 2);
            q.PushString(1).Word(kSetEqStrVar).Branch(kBf, "skip");
            q.PushLocal(2).PushImm(1).Word(kAddIntVar).PopLocal(2);
            q.Label("skip");
        });
        p.PushLocal(2).Word(kRetVar);
        return Env().Make(p, 3, "scan_compiled");
    }();
    Compare(state, code,
            "local s = string.rep('a', " + std::to_string(kScan) + ") local c = 0 for i = 1, " +
                std::to_string(kScan) + " do if s:sub(i, i) == 'a' then c = c + 1 end end");
    KeepRatio(state, "string scan");
}
BENCHMARK(BM_CompiledStringScan)->Unit(benchmark::kMillisecond)->MinTime(kCompareSeconds);

// ------------------------------------------------------------------ the second writer's kernels

// Code as another compiler writes it, assembled from text: constants pushed
// before the variables they meet (add.v.i, set.v.i), conversions made where
// the value is used rather than where it is pushed, arguments read through
// the argument array (builtin.argument[]), locals that are arrays filled and
// read in nested loops over a two-index grid, and with-blocks. Locals are
// numbered in the order the text first names them; instance variables have
// the ids from 100000 up. The result each kernel must give is checked, so
// that a kernel the interpreter does not run as written reports an error
// instead of a figure. The anchors run the same algorithm as their own
// writers would write it.
CCode* Assembled(const std::string& text, const char* name, std::string* why) {
    Env();  // the built-in variables' ids
    auto slots = std::make_shared<std::map<std::string, int32_t>>();
    zvtools::Assembler::Options options;
    options.variableId = [slots](const zvtools::VariableUse& use) -> int32_t {
        switch (use.kind) {
        case zvtools::VarKind::Builtin: return Variable_BuiltIn_Find(use.name.c_str());
        case zvtools::VarKind::Local: {
            auto it = slots->find(use.name);
            if (it == slots->end()) it = slots->emplace(use.name, static_cast<int32_t>(slots->size())).first;
            return 100000 + it->second;
        }
        case zvtools::VarKind::Instance: return use.name == "v" ? 100000 : -1;
        default: return -1;
        }
    };
    options.functionIndex = [](const std::string& script) -> int32_t {
        // "script_N" is script N.
        return script.rfind("script_", 0) == 0 ? 100000 + std::atoi(script.c_str() + 7) : -1;
    };
    zvtools::Assembler assembler(options);
    zvtools::AssembledCode out;
    if (!assembler.Assemble(text, &out) || !out.variables.empty() || !out.functions.empty()) {
        std::string unlinked;
        for (const auto& use : out.variables) unlinked += " " + use.name;
        for (const auto& use : out.functions) unlinked += " " + use.name + "()";
        *why = std::string(name) + " does not assemble: " + assembler.ErrorText() + (unlinked.empty() ? "" : "names without ids:" + unlinked);
        return nullptr;
    }
    Program p;
    for (uint32_t w : out.words) p.Word(w);
    return Env().Make(p, static_cast<int>(slots->size()), name);
}

// Compare for one of these kernels, once its result is the expected one.
void CompareSecondForm(benchmark::State& state, CCode* code, const std::string& why, double expected,
                       const std::string& luaBody, const char* kernel) {
    if (!code) {
        state.SkipWithError(why.c_str());
        return;
    }
    const double got = Env().Run(code);
    if (got != expected) {
        const std::string text = "the kernel gives " + std::to_string(got) + ", not " + std::to_string(expected);
        state.SkipWithError(text.c_str());
        return;
    }
    Compare(state, code, luaBody);
    KeepRatio(state, kernel);
}

// i = 0; while (i < n) { body; i += 1 } with the bound pushed first and the
// test made on the two as they come (set.v.i gt: n > i).
std::string SecondLoop(const std::string& counter, int n, const std::string& label, const std::string& body) {
    return "push.i.e 0\npop.v.i local." + counter + "\n" + label + "_top:\npush.i " + std::to_string(n) +
           "\npush.v local." + counter + "\nset.v.i gt\nbf " + label + "_end\n" + body + "push.i.e 1\npush.v local." +
           counter + "\nadd.v.i\npop.v.v local." + counter + "\nb " + label + "_top\n" + label + "_end:\n";
}

void BM_SecondFormArgumentArrayCalls(benchmark::State& state) {
    // add3 (script 5) reads argument[0] + argument[1] + argument[2]; the
    // caller converts each argument as it pushes it, the last first:
    // s = 0; for (i = 0; i < n; i++) s = add3(i, 1, 2) + s
    static std::string why;
    static CCode* code = [] {
        CCode* add3 = Assembled(
            "push.i.e 0\npush.v builtin.argument[]\npush.i.e 1\npush.v builtin.argument[]\nadd.v.v\n"
            "push.i.e 2\npush.v builtin.argument[]\nadd.v.v\nret.v\n",
            "add3_second", &why);
        if (!add3) return static_cast<CCode*>(nullptr);
        Env().SetScript(5, add3);
        return Assembled("push.i.e 0\npop.v.i local.i\npush.i.e 0\npop.v.i local.s\n" +
                             SecondLoop("i", kCalls, "a",
                                        "push.i.e 2\nconv.i.v\npush.i.e 1\nconv.i.v\npush.v local.i\n"
                                        "call.i script_5, 3\npush.v local.s\nadd.v.v\npop.v.v local.s\n") +
                             "push.v local.s\nret.v\n",
                         "call3_second", &why);
    }();
    const double n = kCalls;
    CompareSecondForm(state, code, why, n * (n - 1) / 2 + 3 * n,
                      "local function add3(a, b, c) return a + b + c end local s = 0 for i = 0, " +
                          std::to_string(kCalls - 1) + " do s = add3(i, 1, 2) + s end",
                      "second form: argument-array calls");
}
BENCHMARK(BM_SecondFormArgumentArrayCalls)->Unit(benchmark::kMillisecond)->MinTime(kCompareSeconds);

void BM_SecondFormFib27(benchmark::State& state) {
    // fib (script 6) reading its argument through the argument array, the
    // constants pushed first where they are compared:
    // if (2 > argument[0]) return argument[0]; return fib(argument[0] - 1) + ...
    static std::string why;
    static CCode* code = [] {
        CCode* fib = Assembled(
            "push.i.e 2\npush.i.e 0\npush.v builtin.argument[]\nset.v.i gt\nbf recurse\n"
            "push.i.e 0\npush.v builtin.argument[]\nret.v\n"
            "recurse:\npush.i.e 0\npush.v builtin.argument[]\npush.i.e 1\nsub.i.v\ncall.i script_6, 1\n"
            "push.i.e 0\npush.v builtin.argument[]\npush.i.e 2\nsub.i.v\ncall.i script_6, 1\nadd.v.v\nret.v\n",
            "fib_second", &why);
        if (!fib) return static_cast<CCode*>(nullptr);
        Env().SetScript(6, fib);
        return Assembled("push.i.e 27\nconv.i.v\ncall.i script_6, 1\nret.v\n", "fib27_second", &why);
    }();
    CompareSecondForm(state, code, why, 196418,
                      "local function fib(n) if 2 > n then return n end return fib(n - 1) + fib(n - 2) end fib(27)",
                      "second form: fib(27) through the argument array");
}
BENCHMARK(BM_SecondFormFib27)->Unit(benchmark::kMillisecond)->MinTime(kCompareSeconds);

void BM_SecondFormLocalGrid(benchmark::State& state) {
    // A local array filled and summed in nested loops over a two-index grid,
    // the row constant pushed before the row it scales, each part checked:
    // g[i * 32000 + j] = j + i; s = 0; ... s = g[i * 32000 + j] + s
    static std::string why;
    static CCode* code = [] {
        const std::string index =
            "push.i 32000\npush.v local.i\nconv.v.i\nbreak.e -1\nmul.i.i\npush.v local.j\nconv.v.i\nbreak.e -1\n"
            "add.i.i\n";
        const std::string fill = "push.v local.i\npush.v local.j\nadd.v.v\n" + index + "pop.v.v local.g[]\n";
        const std::string sum = index + "push.v local.g[]\npush.v local.s\nadd.v.v\npop.v.v local.s\n";
        return Assembled("push.i.e 0\npop.v.i local.i\npush.i.e 0\npop.v.i local.j\npush.i.e 0\npop.v.i local.s\n"
                         "push.i.e 0\npop.v.i local.g\n" +
                             SecondLoop("i", kGrid, "fi", SecondLoop("j", kGrid, "fj", fill)) +
                             SecondLoop("i", kGrid, "si", SecondLoop("j", kGrid, "sj", sum)) +
                             "push.v local.s\nret.v\n",
                         "grid_second", &why);
    }();
    const double n = kGrid;
    const std::string last = std::to_string(kGrid - 1);
    CompareSecondForm(state, code, why, n * n * (n - 1),
                      "local g = {} for i = 0, " + last + " do local r = {} g[i] = r for j = 0, " + last +
                          " do r[j] = j + i end end local s = 0 for i = 0, " + last + " do for j = 0, " + last +
                          " do s = g[i][j] + s end end",
                      "second form: local two-index grid");
}
BENCHMARK(BM_SecondFormLocalGrid)->Unit(benchmark::kMillisecond)->MinTime(kCompareSeconds);

void BM_SecondFormWithBlocks(benchmark::State& state) {
    // for (i = 0; i < n; i++) with (self) v = 1 + v   (v is an instance variable)
    static std::string why;
    static CCode* code = [] {
        return Assembled("push.i.e 0\npop.v.i self.v\n" +
                             SecondLoop("i", kCalls, "a",
                                        "push.i -1\npushenv w_end\nw_body:\npush.v self.v\npush.i.e 1\n"
                                        "add.i.v\npop.v.v self.v\nw_end:\npopenv w_body\n") +
                             "push.v self.v\nret.v\n",
                         "with_second", &why);
    }();
    CompareSecondForm(state, code, why, kCalls,
                      "local o = {v = 0} for i = 0, " + std::to_string(kCalls - 1) +
                          " do local self = o self.v = 1 + self.v end",
                      "second form: with-blocks");
}
BENCHMARK(BM_SecondFormWithBlocks)->Unit(benchmark::kMillisecond)->MinTime(kCompareSeconds);

// The geometric mean of the compiler-shaped kernels' ratios to each anchor
// (run after them all).
void BM_CompiledGeometricMean(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(CompiledRatios().size());
    auto mean = [](const std::map<std::string, double>& ratios) {
        double logs = 0;
        for (const auto& ratio : ratios) logs += std::log(ratio.second);
        return ratios.empty() ? 0.0 : std::exp(logs / static_cast<double>(ratios.size()));
    };
    state.counters["kernels"] = static_cast<double>(CompiledRatios().size());
    if (!CompiledRatios().empty()) state.counters["geomean_vm/lua"] = mean(CompiledRatios());
    if (!CompiledJitOffRatios().empty()) state.counters["geomean_vm/luajit"] = mean(CompiledJitOffRatios());
}
BENCHMARK(BM_CompiledGeometricMean)->Iterations(1);

}  // namespace
