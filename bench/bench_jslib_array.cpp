// Array.prototype.sort of 100,000 random numbers, in the default order (by
// their texts) and with a native numeric comparator, beside std::sort of the
// same doubles in the same run (the anchor: the texts compared as the
// default order compares them, and the numbers compared through a function
// call as a comparator compares them). Processor time per sort and the
// ratio are printed as counters. Figures only.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "foundation/memory_manager.h"
#include "jslib/js_internal.h"
#include "jslib/jslib.h"
#include "script/script.h"
#include "script/variable_names.h"
#include "script/vm.h"

namespace {

constexpr int kCount = 100000;

double CpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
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

std::vector<double> Numbers() {
    std::mt19937_64 random(12345);
    std::uniform_real_distribution<double> pick(-1e6, 1e6);
    std::vector<double> numbers(kCount);
    for (double& d : numbers) d = std::floor(pick(random));
    return numbers;
}

void Compare(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_SetReal(result, JS_NumberOf(JS_Arg(argc, args, 0)) - JS_NumberOf(JS_Arg(argc, args, 1)));
}

// The anchor's comparator goes through a function pointer, as the library's
// call of a native comparator does.
__attribute__((noinline)) double CallCompare(double a, double b) { return a - b; }
double (*volatile g_compare)(double, double) = CallCompare;

void Run(benchmark::State& state, bool numeric) {
    TheWorld();
    const std::vector<double> numbers = Numbers();
    CScriptRef* comparator = JS_NewNativeFunction(Compare, 2, false);
    GC_PushRoot(comparator);
    ZVObjectBase* sort = nullptr;
    {
        RValue f;
        JS_Get(JS_ArrayPrototype, &f, "sort");
        sort = f.obj;
    }
    double ours = 0, anchor = 0;
    int rounds = 0;
    for (auto _ : state) {
        ZVObjectBase* array = JS_NewArray(kCount);
        GC_PushRoot(array);
        ZVObjectBase* store = JS_ElementStore(array);
        for (int i = 0; i < kCount; ++i) {
            RValue v;
            RValue_SetReal(&v, numbers[static_cast<size_t>(i)]);
            JS_StoreSet(store, i, &v, JS_ATTR_WC);
        }
        RValue arg, result;
        RValue_SetObject(&arg, comparator);
        RValue_SetUndefined(&result);
        double t = CpuSeconds();
        JS_CallFunctionObject(array, &result, static_cast<CScriptRef*>(sort), numeric ? 1 : 0, &arg);
        ours += CpuSeconds() - t;
        GC_PopRoot();

        if (numeric) {
            std::vector<double> copy = numbers;
            t = CpuSeconds();
            std::sort(copy.begin(), copy.end(), [](double a, double b) { return g_compare(a, b) < 0; });
            anchor += CpuSeconds() - t;
            benchmark::DoNotOptimize(copy.data());
        } else {
            // The default order compares texts: the anchor makes each
            // number's text and sorts the texts byte-wise.
            t = CpuSeconds();
            std::vector<std::string> texts;
            texts.reserve(numbers.size());
            for (double d : numbers) {
                char text[64];
                JS_NumberToText(d, text, sizeof text);
                texts.emplace_back(text);
            }
            std::sort(texts.begin(), texts.end(),
                      [](const std::string& a, const std::string& b) { return strcmp(a.c_str(), b.c_str()) < 0; });
            anchor += CpuSeconds() - t;
            benchmark::DoNotOptimize(texts.data());
        }
        ++rounds;
    }
    GC_PopRoot();
    state.counters["ours_ms"] = ours * 1e3 / rounds;
    state.counters["std_sort_ms"] = anchor * 1e3 / rounds;
    state.counters["ours/std_sort"] = anchor > 0 ? ours / anchor : 0;
}

void BM_SortDefaultOrder(benchmark::State& state) { Run(state, false); }
void BM_SortNumericComparator(benchmark::State& state) { Run(state, true); }

}  // namespace

BENCHMARK(BM_SortDefaultOrder)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SortNumericComparator)->Unit(benchmark::kMillisecond)->Iterations(3);
