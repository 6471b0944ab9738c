// Value-layer costs: sharing and releasing strings and arrays, appending to
// an array one element at a time (rows grow exactly, with no spare
// capacity), and the text form of reals.
#include <benchmark/benchmark.h>

#include <cstdarg>
#include <cstdio>

#include "script/array.h"
#include "script/text_form.h"
#include "script/value.h"

namespace {

void BM_CopyReleaseString(benchmark::State& state) {
    RValue text;
    RValue_SetUndefined(&text);
    ZVCreateString(&text, "a shared string of moderate length");
    for (auto _ : state) {
        RValue copy;
        RValue_Copy(&copy, &text);
        benchmark::DoNotOptimize(copy.str);
        RValue_Free(&copy);
    }
    RValue_Free(&text);
}
BENCHMARK(BM_CopyReleaseString);

void BM_CopyReleaseArray(benchmark::State& state) {
    RValue array;
    RValue_SetUndefined(&array);
    for (int i = 0; i < 16; ++i) {
        RValue n;
        RValue_SetReal(&n, i);
        RValue_AssignIndexed(&array, &n, i);
    }
    for (auto _ : state) {
        RValue copy;
        RValue_Copy(&copy, &array);
        benchmark::DoNotOptimize(copy.arr);
        RValue_Free(&copy);
    }
    RValue_Free(&array);
}
BENCHMARK(BM_CopyReleaseArray);

void BM_CopyNumber(benchmark::State& state) {
    RValue number;
    RValue_SetReal(&number, 1.5);
    for (auto _ : state) {
        RValue copy;
        RValue_Copy(&copy, &number);
        benchmark::DoNotOptimize(copy.real);
    }
}
BENCHMARK(BM_CopyNumber);

// One-index appends a[0], a[1], ... a[n-1] into a fresh array (rows past
// 32000 elements start a new row), then the release of the whole array.
void BM_ArrayAppend(benchmark::State& state) {
    const int32_t n = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        RValue array;
        RValue_SetUndefined(&array);
        RValue value;
        RValue_SetReal(&value, 0);
        for (int32_t i = 0; i < n; ++i) {
            value.real = i;
            RValue_AssignIndexed(&array, &value, i);
        }
        benchmark::DoNotOptimize(array.arr);
        RValue_Free(&array);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ArrayAppend)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_RealToString(benchmark::State& state) {
    const double reals[] = {3.0, 0.1, 2.5, -12345.678, 1e15, 1e20};
    int32_t capacity = 64;
    char* start = static_cast<char*>(ZVAlloc(static_cast<size_t>(capacity)));
    size_t k = 0;
    for (auto _ : state) {
        RValue v;
        RValue_SetReal(&v, reals[k++ % 6]);
        char* position = start;
        RValue_ToString(&position, &start, &capacity, &v);
        benchmark::DoNotOptimize(position);
    }
    ZVFree(start);
}
BENCHMARK(BM_RealToString);

}  // namespace

// The benchmark program has no error report; the value layer reports none on
// these paths.
void ZVError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
    fputc('\n', stderr);
}
