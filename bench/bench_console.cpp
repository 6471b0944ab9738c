// 100,000 show_debug_message calls, through the builtin's handler as game
// code calls it, with standard output redirected to a file (as a launcher
// that keeps a log runs a game). Measured: the main console, which has its
// lines flushed to the file by a thread of its own shortly after they are
// written. Anchor, in the same run: a console that writes to standard output
// as the console did before (the stream's own block buffering, nothing
// flushed). Each side ends with a flush, so both have put every byte in the
// file. Wall time and the calling thread's processor time, best of rounds;
// the ratio is the main console's time over the anchor's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_builtins.h"
#include "bench_compare.h"
#include "core/builtins/builtins_misc.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "script/value.h"

namespace {

constexpr int kCalls = 100000;

// What the main console did before its lines were flushed for redirected logs.
struct BufferedOnlyConsole : tagIConsole {
    int Output(const char* format, ...) override __attribute__((format(printf, 2, 3))) {
        va_list args;
        va_start(args, format);
        const int n = vfprintf(stdout, format, args);
        va_end(args);
        return n;
    }
};

double WallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void BM_ShowDebugMessageToAFile(benchmark::State& state) {
    static const bool registered = (MemoryManager::Init(), Function_Misc_Init(), true);
    (void)registered;
    BuiltinHandler handler = benchbuiltins::Handler("show_debug_message");
    RValue text;
    RValue_SetUndefined(&text);
    ZVCreateString(&text, "player position 120, 48; score 1500");
    RValue number;
    RValue_SetReal(&number, 12345.5);
    RValue result;
    RValue_SetReal(&result, 0);

    // Standard output goes to a scratch file while the sides run.
    char path[] = "/tmp/bench_console-XXXXXX";
    const int file = mkstemp(path);
    if (file < 0) abort();
    fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    dup2(file, STDOUT_FILENO);

    tagIConsole* const mainConsole = MainConsole;
    BufferedOnlyConsole bufferedOnly;
    auto calls = [&](tagIConsole* console) {
        MainConsole = console;
        for (int i = 0; i < kCalls; ++i) handler(&result, nullptr, nullptr, 1, (i & 1) ? &number : &text);
        fflush(stdout);
        MainConsole = mainConsole;
    };
    double wall[2] = {1e300, 1e300};
    std::vector<double> cpu;
    for (auto _ : state) {
        cpu = benchcompare::BestOfRounds(5, {[&] {
                                                 const double start = WallSeconds();
                                                 calls(mainConsole);
                                                 wall[0] = std::min(wall[0], WallSeconds() - start);
                                             },
                                             [&] {
                                                 const double start = WallSeconds();
                                                 calls(&bufferedOnly);
                                                 wall[1] = std::min(wall[1], WallSeconds() - start);
                                             }});
    }
    fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    close(file);
    unlink(path);
    benchcompare::Report(state, "show_debug_message x100000 to a file (processor time)", cpu[0],
                         "the stream's buffering alone", cpu[1], kCalls);
    std::printf("show_debug_message x100000 to a file (wall time): %.1f ns, anchor %.1f ns, ratio %.2f\n",
                wall[0] * 1e9 / kCalls, wall[1] * 1e9 / kCalls, wall[0] / wall[1]);
    state.counters["wall_ratio"] = wall[0] / wall[1];
}
BENCHMARK(BM_ShowDebugMessageToAFile)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
