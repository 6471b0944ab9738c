// The script object library's property access and calls: nanoseconds per
// get and per put on objects of 4 and 64 properties, with the property found
// on the object itself or up a prototype chain of depth 1 and 5, and per
// method call of a function object (from native code, and by the
// interpreter's call.v); beside Lua 5.4 tables doing the same
// (fields, __index chains, o:m() calls) in the same run, timed on the same
// processor clock, with the ratio printed. Figures only.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "jslib/js_internal.h"
#include "jslib/jslib.h"
#include "objects/instance.h"
#include "script/code.h"
#include "script/function_table.h"
#include "script/script.h"
#include "script/variable_names.h"
#include "script/vm.h"
#include "script/vm_buffer.h"

namespace {

constexpr int kOps = 1000000;

double CpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Seconds Lua takes for the body (it prints an os.clock difference); a
// negative value when lua5.4 cannot be run.
double LuaSeconds(const std::string& setup, const std::string& body) {
    const std::string script = setup + " local t = os.clock() " + body +
                               " io.write(string.format('%.9f', os.clock() - t))";
    const std::string command = "lua5.4 -e \"" + script + "\" 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    char text[64] = {0};
    const size_t n = fread(text, 1, sizeof text - 1, pipe);
    const int status = pclose(pipe);
    if (status != 0 || n == 0) return -1;
    return strtod(text, nullptr);
}

struct World {
    World() {
        MemoryManager::Init();
        Game_CollectorOn = true;
        GC_Reset();
        Variable_InitTables(0, 0);
        Global_Object = ZVObjectBase_Alloc(2, VALUE_UNSET, false);
        JS_SetUpGlobals();
    }
};
World& TheWorld() {
    static World world;
    return world;
}

// An object with `properties` own properties p0.. whose property "target"
// lies `depth` prototypes up (0: on the object itself).
ZVObjectBase* Chain(int properties, int depth) {
    TheWorld();
    ZVObjectBase* top = JS_NewPlainObject(JS_ObjectPrototype, "Object");
    RValue one;
    RValue_SetReal(&one, 1);
    JS_SetOwn(top, "target", &one, JS_ATTR_ALL);
    ZVObjectBase* object = top;
    for (int level = 0; level < depth; ++level) object = JS_NewPlainObject(object, "Object");
    for (int i = 0; i < properties; ++i) JS_SetOwn(object, ("p" + std::to_string(i)).c_str(), &one, JS_ATTR_ALL);
    return object;
}

// The Lua side: a table t of the same shape, __index chains for depth.
std::string LuaChain(int properties, int depth) {
    std::string s = "local top = {target = 1} local o = top ";
    for (int level = 0; level < depth; ++level) s += "o = setmetatable({}, {__index = o}) ";
    s += "for i = 0, " + std::to_string(properties - 1) + " do o['p' .. i] = 1 end ";
    return s;
}

void Report(benchmark::State& state, double ours, double lua, const char* unit) {
    state.counters[unit] = ours * 1e9 / kOps;
    if (lua > 0) {
        state.counters["lua_ns"] = lua * 1e9 / kOps;
        state.counters["ours/lua"] = ours / lua;
    } else {
        state.SetLabel("lua5.4 not available");
    }
}

// Each run of ours is followed by one of Lua; each side keeps its best.
template <typename Work>
void Compare(benchmark::State& state, Work work, const std::string& luaSetup, const std::string& luaBody,
             const char* unit) {
    double best = -1, lua = -1;
    for (auto _ : state) {
        const double start = CpuSeconds();
        work();
        const double t = CpuSeconds() - start;
        if (best < 0 || t < best) best = t;
        state.PauseTiming();
        const double l = LuaSeconds(luaSetup, luaBody);
        if (l > 0 && (lua < 0 || l < lua)) lua = l;
        state.ResumeTiming();
    }
    Report(state, best, lua, unit);
}

void BM_Get(benchmark::State& state) {
    const int properties = static_cast<int>(state.range(0)), depth = static_cast<int>(state.range(1));
    ZVObjectBase* object = Chain(properties, depth);
    Compare(
        state,
        [&] {
            RValue v;
            for (int i = 0; i < kOps; ++i) {
                JS_Get(object, &v, "target");
                benchmark::DoNotOptimize(v.real);
            }
        },
        LuaChain(properties, depth), "local s = 0 for i = 1, " + std::to_string(kOps) + " do s = s + o.target end",
        "ns_per_get");
}
BENCHMARK(BM_Get)->Args({4, 0})->Args({64, 0})->Args({4, 1})->Args({64, 1})->Args({4, 5})->Args({64, 5})
    ->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Put(benchmark::State& state) {
    const int properties = static_cast<int>(state.range(0));
    ZVObjectBase* object = Chain(properties, 0);
    Compare(
        state,
        [&] {
            RValue v;
            for (int i = 0; i < kOps; ++i) {
                RValue_SetReal(&v, i);
                JS_Put(object, &v, "p1", false);
            }
        },
        LuaChain(properties, 0), "for i = 1, " + std::to_string(kOps) + " do o.p1 = i end", "ns_per_put");
}
BENCHMARK(BM_Put)->Arg(4)->Arg(64)->Unit(benchmark::kMillisecond)->Iterations(3);

void Method(RValue* result, CInstance*, CInstance*, int, RValue* args) { RValue_SetReal(result, args[0].real + 1); }

void BM_MethodCall(benchmark::State& state) {
    ZVObjectBase* object = Chain(4, 0);
    JS_AddMethod(object, "m", Method, 1, JS_ATTR_WC);
    Compare(
        state,
        [&] {
            RValue method, argument, result;
            for (int i = 0; i < kOps; ++i) {
                JS_Get(object, &method, "m");
                RValue_SetReal(&argument, i);
                RValue_SetUndefined(&result);
                JS_CallFunctionObject(object, &result, static_cast<CScriptRef*>(method.obj), 1, &argument);
                benchmark::DoNotOptimize(result.real);
            }
        },
        LuaChain(4, 0) + "function o:m(x) return x + 1 end",
        "local s = 0 for i = 1, " + std::to_string(kOps) + " do s = o:m(i) end", "ns_per_call");
}
BENCHMARK(BM_MethodCall)->Unit(benchmark::kMillisecond)->Iterations(3);

// ------------------------------------------------------------------ call.v in the interpreter

// Instruction words of a counted loop whose body calls a function value:
// local 0 the counter, local 1 the this object, local 2 the method.
constexpr uint32_t kLocalScope = 0xfff9;  // -7
constexpr uint32_t kRefNoIndexScopeInWord = 0xA0000000u;
std::vector<uint32_t> CallValueLoop(int n, int32_t objectBuiltin, int32_t methodBuiltin) {
    std::vector<uint32_t> w;
    auto pushReal = [&](double d) {
        uint64_t bits;
        memcpy(&bits, &d, 8);
        w.push_back(0xc0000000u);
        w.push_back(static_cast<uint32_t>(bits));
        w.push_back(static_cast<uint32_t>(bits >> 32));
    };
    auto pushLocal = [&](int slot) {
        w.push_back(0xc1050000u | kLocalScope);
        w.push_back(kRefNoIndexScopeInWord | (100000 + slot));
    };
    auto popLocal = [&](int slot) {
        w.push_back(0x45550000u | kLocalScope);
        w.push_back(kRefNoIndexScopeInWord | (100000 + slot));
    };
    auto callBuiltin = [&](int32_t function, int argc) {
        w.push_back(0xd9020000u | static_cast<uint32_t>(argc));
        w.push_back(static_cast<uint32_t>(function));
    };
    callBuiltin(objectBuiltin, 0);
    popLocal(1);
    callBuiltin(methodBuiltin, 0);
    popLocal(2);
    pushReal(0);
    w.push_back(0x07500000u);  // conv.d.v
    popLocal(0);
    const size_t top = w.size();
    pushLocal(0);
    pushReal(n);
    w.push_back(0x15500100u);  // set.d.v lt
    const size_t exitBranch = w.size();
    w.push_back(0xb8u << 24);  // bf end
    pushLocal(0);              // the argument
    pushLocal(1);              // this
    pushLocal(2);              // the function value
    w.push_back(0xd9050001u);  // call.v 1
    w.push_back(0x9e050000u);  // popz.v
    pushLocal(0);
    pushReal(1);
    w.push_back(0x0c500000u);  // add.d.v
    popLocal(0);
    w.push_back((0xb6u << 24) | (static_cast<uint32_t>(static_cast<int32_t>(top) - static_cast<int32_t>(w.size())) & 0x7fffff));
    w[exitBranch] |= static_cast<uint32_t>(static_cast<int32_t>(w.size()) - static_cast<int32_t>(exitBranch)) & 0x7fffff;
    return w;
}

ZVObjectBase* g_callObject = nullptr;
ZVObjectBase* g_callMethod = nullptr;
void ObjectBuiltin(RValue* result, CInstance*, CInstance*, int, RValue*) { RValue_SetObject(result, g_callObject); }
void MethodBuiltin(RValue* result, CInstance*, CInstance*, int, RValue*) { RValue_SetObject(result, g_callMethod); }

void BM_CallValue(benchmark::State& state) {
    static DummyConsole quiet;
    MainConsole = &quiet;
    g_callObject = Chain(4, 0);
    g_callMethod = JS_AddMethod(g_callObject, "m", Method, 1, JS_ATTR_WC);
    Function_Add("bench_object", ObjectBuiltin, 0);
    Function_Add("bench_method", MethodBuiltin, 0);
    int32_t objectBuiltin = -1, methodBuiltin = -1;
    Code_Function_Find("bench_object", &objectBuiltin);
    Code_Function_Find("bench_method", &methodBuiltin);
    static std::vector<uint32_t> words = CallValueLoop(kOps, objectBuiltin, methodBuiltin);
    CCode* code = new CCode();
    code->m_buffer = new VMBuffer(reinterpret_cast<uint8_t*>(words.data()), static_cast<int32_t>(words.size() * 4));
    code->m_localsCount = 3;
    code->m_name = "callv";
    CInstance* self = new CInstance(100001, 0, false, 0, 0);
    Compare(
        state,
        [&] {
            RValue result;
            RValue_SetReal(&result, 0);
            Code_Execute(self, self, code, &result);
        },
        LuaChain(4, 0) + "function o:m(x) return x + 1 end",
        "local s = 0 for i = 0, " + std::to_string(kOps - 1) + " do s = o:m(i) end", "ns_per_callv");
}
BENCHMARK(BM_CallValue)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
