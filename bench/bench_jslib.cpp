// The script object library's property access and calls: nanoseconds per
// get and per put on objects of 4 and 64 properties, with the property found
// on the object itself or up a prototype chain of depth 1 and 5, and per
// method call of a function object; beside Lua 5.4 tables doing the same
// (fields, __index chains, o:m() calls) in the same run, timed on the same
// processor clock, with the ratio printed. Figures only.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "jslib/js_internal.h"
#include "jslib/jslib.h"
#include "script/script.h"
#include "script/variable_names.h"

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

}  // namespace
