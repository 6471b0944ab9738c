// md5_file and sha1_file over a 16 MB save-area file, each beside an anchor
// measured in the same run: the same digest of the same bytes already in
// memory. The counters carry both speeds in MB/s and the ratio of the
// builtin's time to the anchor's (the cost of reading the file in pieces).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/console.h"
#include "foundation/digests.h"
#include "foundation/memory_manager.h"
#include "io/io.h"
#include "platform/platform.h"
#include "runtime/runtime.h"
#include "script/function_table.h"
#include "script/value.h"

namespace {

constexpr size_t kFileBytes = 16u << 20;

DummyConsole s_silent;
std::vector<unsigned char> s_bytes;
// Each in-memory anchor folds a word of its digest in here; the volatile write keeps the compiler
// from dropping the digest as unused work.
volatile uint32_t s_sink = 0;
std::string s_home;

// The benchmark's own HOME, with its 16 MB file, goes when it ends.
void RemoveHome() {
    std::error_code ignored;
    std::filesystem::remove_all(s_home, ignored);
}

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs its body once: a filled s_bytes marks the work as done, so the second benchmark reuses the
// same file and bytes. HOME and the project name are set before the save path is asked for, which
// keeps the file inside the scratch folder.
void SetUp() {
    if (!s_bytes.empty()) return;
    MemoryManager::Init();
    MainConsole = &s_silent;
    DebugConsole = &s_silent;
    char pattern[] = "/tmp/bench_digests-XXXXXX";
    // mkdtemp writes the folder's real name over the X's, so pattern has to be a writable array
    // and is the path from here on.
    if (!mkdtemp(pattern)) abort();
    setenv("HOME", pattern, 1);
    s_home = pattern;
    atexit(RemoveHome);
    Game_ProjectName = "benchdigests";
    const std::string save = GetSavePrePend();
    Platform_RegisterFunctions();
    s_bytes.resize(kFileBytes);
    // The product alone repeats every 256 bytes; the shifted term adds one per 2048 bytes, so byte
    // 0 is 0 and byte 2048 is 1.
    for (size_t i = 0; i < s_bytes.size(); ++i) s_bytes[i] = static_cast<unsigned char>(i * 131 + (i >> 11));
    FILE* f = fopen((save + "digest.bin").c_str(), "wb");
    if (!f || fwrite(s_bytes.data(), 1, s_bytes.size(), f) != s_bytes.size()) abort();
    fclose(f);
}

// Scans the function table by name, so it finds a builtin only after SetUp has registered it. An
// unknown name ends the program.
BuiltinHandler Handler(const char* name) {
    for (int32_t i = 0; i < Function_Count; ++i) {
        if (std::string(Function_Table[i].name) == name) return Function_Table[i].handler;
    }
    abort();
}

void Md5InMemory() {
    MD5Context c;
    MD5_Init(&c);
    MD5_Update(&c, s_bytes.data(), s_bytes.size());
    MD5_Final(&c);
    s_sink = s_sink + c.digest[0];
}

void Sha1InMemory() {
    SHA1Context c;
    SHA1_Reset(&c);
    SHA1_Input(&c, s_bytes.data(), s_bytes.size());
    SHA1_Result(&c);
    s_sink = s_sink + c.Intermediate_Hash[0];
}

// Times both sides inside one benchmark iteration, so the framework's own time is their sum and
// the counters are what tells them apart.
void Run(benchmark::State& state, const char* builtin, void (*anchor)()) {
    SetUp();
    BuiltinHandler handler = Handler(builtin);
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        RValue arg, result;
        ZVCreateString(&arg, "digest.bin");
        RValue_SetReal(&result, 0.0);
        auto start = std::chrono::steady_clock::now();
        handler(&result, nullptr, nullptr, 1, &arg);
        ours += Seconds(start);
        // A missing or empty digest stops the run, so a failed read can't pass for a fast one.
        if (RValue_Kind(&result) != VALUE_STRING || !result.str->text || !result.str->text[0]) abort();
        RValue_Free(&result);
        RValue_Free(&arg);
        start = std::chrono::steady_clock::now();
        anchor();
        theirs += Seconds(start);
    }
    // Megabytes handled per side over the whole run: 3 iterations give 48, and 0.12 s spent on
    // them would show as 400 MB/s.
    const double mb = static_cast<double>(kFileBytes) / (1u << 20) * static_cast<double>(state.iterations());
    state.counters["file_MBps"] = ours > 0 ? mb / ours : 0;
    state.counters["memory_MBps"] = theirs > 0 ? mb / theirs : 0;
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
}

void BM_Md5File(benchmark::State& state) { Run(state, "md5_file", Md5InMemory); }
void BM_Sha1File(benchmark::State& state) { Run(state, "sha1_file", Sha1InMemory); }

}  // namespace

BENCHMARK(BM_Md5File)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha1File)->Unit(benchmark::kMillisecond);
