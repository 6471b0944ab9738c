// The cost of external_call: ns per call of four call shapes (1: a real of
// no arguments; 1121: a string and two reals; 22222: four strings giving a
// string; 16 doubles) through the builtin, beside its anchor measured in the
// same run: a direct call of the same no-op of the test library through a
// function pointer. The counters carry both times and the ratio.
//
// The test library is the one the tests build (tests/ext_lib/libzvtext.so
// beside this program's folder); without it the benchmark reports an error.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/external_calls.h"
#include "platform/platform.h"
#include "script/value.h"

namespace {

std::string g_folder;
bool g_ready = false;

// Removes the folder at exit.
struct Cleanup {
    ~Cleanup() {
        if (g_folder.empty()) return;
        std::string command = "rm -rf '" + g_folder + "'";
        if (system(command.c_str()) != 0) return;
    }
} g_cleanup;

// Copies the test library into assets/ of a fresh folder and changes there.
bool Prepare() {
    if (g_ready) return true;
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return false;
    self[n] = '\0';
    std::string dir(self);
    dir = dir.substr(0, dir.rfind('/'));
    std::ifstream in(dir + "/../tests/ext_lib/libzvtext.so", std::ios::binary);
    if (!in) return false;
    char pattern[] = "/tmp/zv_bench_ext_XXXXXX";
    if (!mkdtemp(pattern)) return false;
    g_folder = pattern;
    if (chdir(g_folder.c_str()) != 0 || system("mkdir -p assets") != 0) return false;
    std::ofstream out("assets/zvtext.so", std::ios::binary);
    out << in.rdbuf();
    out.close();
    g_ready = true;
    return true;
}

RValue Real(double d) {
    RValue v;
    RValue_SetReal(&v, d);
    return v;
}
RValue Str(const char* text) {
    RValue v;
    RValue_SetUndefined(&v);
    ZVCreateString(&v, text);
    return v;
}

struct Shape {
    const char* symbol;
    std::vector<int> kinds;
    bool stringResult;
};

// ns per call of fn(args) through the table and through the pointer.
template <typename Direct>
void Measure(benchmark::State& state, const Shape& shape, std::vector<RValue> args, Direct direct) {
    if (!Prepare()) {
        state.SkipWithError("the test library was not built (configure with tests)");
        return;
    }
    int id = External_Define("zvtext.so", shape.symbol, 0, static_cast<int>(shape.kinds.size()), shape.kinds.data(),
                             shape.stringResult);
    void* handle = dlopen((g_folder + "/assets/zvtext.so").c_str(), RTLD_LAZY | RTLD_NOLOAD);
    void* fn = handle ? dlsym(handle, shape.symbol) : nullptr;
    if (id < 0 || !fn) {
        state.SkipWithError("the no-op could not be defined");
        return;
    }
    RValue result = Real(0);
    constexpr int kCalls = 1000;
    using Clock = std::chrono::steady_clock;
    double tableNs = 0, directNs = 0;
    int64_t rounds = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (int i = 0; i < kCalls; ++i) External_Call(id, static_cast<int>(args.size()), args.data(), &result);
        auto t1 = Clock::now();
        for (int i = 0; i < kCalls; ++i) benchmark::DoNotOptimize(direct(fn));
        auto t2 = Clock::now();
        tableNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        directNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
        ++rounds;
    }
    state.counters["call_ns"] = tableNs / (rounds * kCalls);
    state.counters["anchor_ns"] = directNs / (rounds * kCalls);
    state.counters["ratio"] = directNs > 0 ? tableNs / directNs : 0;
    RValue_Free(&result);
    for (RValue& a : args) RValue_Free(&a);
    dlclose(handle);
}

void BM_ExternalCall_1(benchmark::State& state) {
    Measure(state, {"noop_1", {}, false}, {}, [](void* fn) { return reinterpret_cast<double (*)()>(fn)(); });
}
BENCHMARK(BM_ExternalCall_1);

void BM_ExternalCall_1121(benchmark::State& state) {
    Measure(state, {"noop_1121", {1, 0, 0}, false}, {Str("text"), Real(2), Real(3)}, [](void* fn) {
        return reinterpret_cast<double (*)(const char*, double, double)>(fn)("text", 2, 3);
    });
}
BENCHMARK(BM_ExternalCall_1121);

// The string result is copied into a new script string on every call; the
// anchor only gets the pointer back.
void BM_ExternalCall_22222(benchmark::State& state) {
    Measure(state, {"noop_22222", {1, 1, 1, 1}, true}, {Str("a"), Str("b"), Str("c"), Str("d")}, [](void* fn) {
        return reinterpret_cast<const char* (*)(const char*, const char*, const char*, const char*)>(fn)("a", "b", "c",
                                                                                                        "d");
    });
}
BENCHMARK(BM_ExternalCall_22222);

void BM_ExternalCall_16Doubles(benchmark::State& state) {
    std::vector<RValue> args;
    for (int i = 0; i < 16; ++i) args.push_back(Real(i));
    Measure(state, {"noop_16", std::vector<int>(16, 0), false}, args, [](void* fn) {
        using Fn = double (*)(double, double, double, double, double, double, double, double, double, double, double,
                              double, double, double, double, double);
        return reinterpret_cast<Fn>(fn)(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    });
}
BENCHMARK(BM_ExternalCall_16Doubles);

}  // namespace
