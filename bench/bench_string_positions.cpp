// Scanning a text character by character with string_char_at and
// string_ord_at, called through their handlers as game code calls them, over
// a 20,000-character text of single-byte characters and one of two-byte
// characters. The anchor, measured in the same run, is a hand-written loop
// that walks the same text once and, per character, makes the same result
// (a new one-character string value, or the code as a number). Processor
// time, the sides in turns, best of rounds; the ratio is the builtin scan's
// time over the anchor's. Figures only.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_builtins.h"
#include "bench_compare.h"
#include "foundation/text.h"
#include "script/builtins/builtins_string.h"

namespace {

constexpr int kChars = 20000;

void Registered() {
    static const bool done = (String_RegisterConversions(), String_RegisterFunctions(), true);
    (void)done;
}

std::string Text(bool twoByte) {
    std::string text;
    for (int i = 0; i < kChars; ++i) {
        if (twoByte) text += (i % 2) ? "\xC3\xA9" : "\xC3\xA0";
        else text += char('a' + i % 26);
    }
    return text;
}

void Scan(benchmark::State& state, const char* name, bool codes) {
    Registered();
    const bool twoByte = state.range(0) != 0;
    const std::string text = Text(twoByte);
    BuiltinHandler handler = benchbuiltins::Handler(name);
    RValue args[2];
    RValue_SetUndefined(&args[0]);
    ZVCreateString(&args[0], text.c_str());
    RValue result;
    RValue_SetReal(&result, 0);
    auto builtin = [&] {
        for (int i = 1; i <= kChars; ++i) {
            RValue_SetReal(&args[1], i);
            handler(&result, nullptr, nullptr, 2, args);
        }
        benchmark::DoNotOptimize(result);
    };
    RValue made;
    RValue_SetReal(&made, 0);
    double sum = 0;
    auto anchor = [&] {
        const char* p = text.c_str();
        while (*p) {
            const char* start = p;
            const uint32_t code = UTF8_DecodeChar(&p);
            if (codes) {
                sum += code;
            } else {
                char one[5] = {};
                for (int k = 0; k < p - start && k < 4; ++k) one[k] = start[k];
                ZVCreateString(&made, one);
            }
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(made);
    };
    std::vector<double> best;
    for (auto _ : state) best = benchcompare::BestOfRounds(20, {builtin, anchor});
    benchcompare::Report(state,
                         std::string(name) + " scan of " + std::to_string(kChars) +
                             (twoByte ? " two-byte characters" : " single-byte characters"),
                         best[0], "one walk making the same values", best[1], kChars);
    RValue_Free(&args[0]);
    RValue_Free(&result);
    RValue_Free(&made);
}

void BM_StringCharAtScan(benchmark::State& state) { Scan(state, "string_char_at", false); }
void BM_StringOrdAtScan(benchmark::State& state) { Scan(state, "string_ord_at", true); }

BENCHMARK(BM_StringCharAtScan)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StringOrdAtScan)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
