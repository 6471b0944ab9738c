// The file builtins, the HTTP transfer and the asynchronous pass, each beside
// an anchor measured in the same run that does the same work by hand; the
// counters carry both times and the ratio measured / anchor.
//   - file_bin_read_byte over 10 MB beside fread of one byte at a time
//   - file_text_readln over 10 MB of lines beside fgets
//   - a 50 MB download from the tests' Python server on 127.0.0.1 through
//     the request list and its pump beside a bare libcurl easy transfer
//   - the asynchronous pass over 0, 100 and 1000 posted events beside
//     making and destroying the same maps directly
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../tests/e2e/http_test_server.h"
#include "core/game_file.h"
#include "data/async_requests.h"
#include "data/data.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "io/io.h"
#include "script/function_table.h"
#include "script/value.h"

namespace {

constexpr size_t kFileBytes = 10u << 20;
constexpr int64_t kDownload = 50ll << 20;

DummyConsole s_silent;
std::string s_save;

double Ms(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Does its work once; a non-empty s_save tells later benchmarks that the files exist. HOME and the
// project name come before GetSavePrePend so that the save path falls in the scratch folder, and
// the builtins are registered here for Handler to find.
void SetUp() {
    if (!s_save.empty()) return;
    MemoryManager::Init();
    MainConsole = &s_silent;
    char pattern[] = "/tmp/bench_files-XXXXXX";
    if (!mkdtemp(pattern)) abort();
    setenv("HOME", pattern, 1);
    Game_ProjectName = "benchfiles";
    s_save = GetSavePrePend();
    File_RegisterFunctions();
    // One file of bytes, one of 40-byte lines.
    std::string bytes(kFileBytes, '\0');
    // 31 is odd, so each run of 256 bytes holds every byte value once.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31);
    // 40 divides 10,485,760 exactly, so the loop below stops at 262,144 whole lines.
    std::string lines;
    while (lines.size() < kFileBytes) lines += "a line of text with some words in it..\r\n";
    FILE* f = fopen((s_save + "bytes.bin").c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    f = fopen((s_save + "lines.txt").c_str(), "wb");
    fwrite(lines.data(), 1, lines.size(), f);
    fclose(f);
}

// Looks a builtin up in two steps, name to number and number to handler. The entry and count are
// filled in only because the call asks for them. An unknown name ends the program.
BuiltinHandler Handler(const char* name) {
    int32_t number = -1;
    if (!Code_Function_Find(name, &number)) abort();
    BuiltinFunction* entry = nullptr;
    BuiltinHandler handler = nullptr;
    int32_t count = 0;
    Function_GetEntry(number, &entry, &handler, &count);
    return handler;
}

// Calls a builtin with a clean result. It frees what the last call left there, so result must hold
// a valid value before the first call, and a string result has to be read before the next one.
// Returns the number for a real result and 0 for other kinds.
double Call(BuiltinHandler h, RValue* args, int argc, RValue* result) {
    RValue_Free(result);
    RValue_SetReal(result, 0.0);
    h(result, nullptr, nullptr, argc, args);
    return RValue_Kind(result) == VALUE_REAL ? result->real : 0.0;
}

// Both sides time the open and the close along with the 10 MB of single-byte reads, and both add
// into sum so that the reads stay in use.
void BM_BinReadByte(benchmark::State& state) {
    SetUp();
    BuiltinHandler open = Handler("file_bin_open"), read = Handler("file_bin_read_byte"),
                   close = Handler("file_bin_close");
    double ours = 0, anchor = 0;
    uint64_t sum = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        RValue args[2];
        RValue result;
        RValue_SetReal(&result, 0.0);
        ZVCreateString(&args[0], "bytes.bin");
        RValue_SetReal(&args[1], 0);
        double handle = Call(open, args, 2, &result);
        // The name's string is released before its slot is reused for the handle, which the read
        // and close calls take as their only argument.
        RValue_Free(&args[0]);
        RValue_SetReal(&args[0], handle);
        // Runs for the known size instead of asking for the end of the file, so only the read
        // builtin is called per byte.
        for (size_t i = 0; i < kFileBytes; ++i) sum += static_cast<uint64_t>(Call(read, args, 1, &result));
        Call(close, args, 1, &result);
        RValue_Free(&result);
        ours += Ms(start);

        start = std::chrono::steady_clock::now();
        FILE* f = fopen((s_save + "bytes.bin").c_str(), "rb");
        unsigned char b = 0;
        // Stops early on a short read.
        for (size_t i = 0; i < kFileBytes && fread(&b, 1, 1, f) == 1; ++i) sum += b;
        fclose(f);
        anchor += Ms(start);
    }
    benchmark::DoNotOptimize(sum);
    const double n = static_cast<double>(state.iterations());
    // The sums cover all iterations, so dividing by their number gives the mean time of one pass
    // over the file.
    state.counters["builtin_ms"] = ours / n;
    state.counters["fread_ms"] = anchor / n;
    state.counters["ratio"] = anchor > 0 ? ours / anchor : 0;
}

// Reads every line of the text file through the builtins, then with fgets. The builtin side makes
// two calls a line, the end test and the read, as a script's loop would.
void BM_TextReadln(benchmark::State& state) {
    SetUp();
    BuiltinHandler open = Handler("file_text_open_read"), readln = Handler("file_text_readln"),
                   eof = Handler("file_text_eof"), close = Handler("file_text_close");
    double ours = 0, anchor = 0;
    size_t total = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        RValue args[1];
        RValue result;
        RValue_SetReal(&result, 0.0);
        ZVCreateString(&args[0], "lines.txt");
        double handle = Call(open, args, 1, &result);
        RValue_Free(&args[0]);
        RValue_SetReal(&args[0], handle);
        // This call also frees the string of the line read before it, since both share result.
        while (Call(eof, args, 1, &result) == 0.0) {
            Call(readln, args, 1, &result);
            // Looks at result itself, because Call returns 0 for a string.
            total += result.str && result.str->text ? 1 : 0;
        }
        Call(close, args, 1, &result);
        RValue_Free(&result);
        ours += Ms(start);

        start = std::chrono::steady_clock::now();
        FILE* f = fopen((s_save + "lines.txt").c_str(), "rb");
        // Far longer than the 40-byte lines, so each fgets returns one whole line.
        char line[1024];
        while (fgets(line, sizeof line, f)) {
            std::string kept(line);  // the builtin hands out a new text too
            total += kept.empty() ? 0 : 1;
        }
        fclose(f);
        anchor += Ms(start);
    }
    benchmark::DoNotOptimize(total);
    const double n = static_cast<double>(state.iterations());
    state.counters["builtin_ms"] = ours / n;
    state.counters["fgets_ms"] = anchor / n;
    state.counters["ratio"] = anchor > 0 ? ours / anchor : 0;
}

// Zero means the transfer is still running: BM_Download clears this before each request and pumps
// until it changes.
int64_t g_received = 0;
// Completion callback of the request. Storing the length is what ends the pumping loop in
// BM_Download.
int32_t Downloaded(HTTP_REQ_CONTEXT* request, void*, int32_t* map) {
    g_received = request->responseLength;
    *map = -1;
    return 0;
}

// Write callback for libcurl, which may deliver the body in many pieces. It must return the full
// byte count, as any other number makes libcurl fail the transfer.
size_t Append(char* data, size_t size, size_t count, void* user) {
    std::vector<char>* out = static_cast<std::vector<char>*>(user);
    out->insert(out->end(), data, data + size * count);
    return size * count;
}

// Downloads the same URL by both routes in each iteration. The server object lives until the
// function returns, so it outlasts every transfer.
void BM_Download(benchmark::State& state) {
    SetUp();
    HttpTestServer server(HttpTestServerScript());
    if (server.Port() <= 0) {
        state.SkipWithError("the Python server did not start");
        return;
    }
    const std::string url = server.Url("/blob?n=" + std::to_string(kDownload));
    double ours = 0, anchor = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        g_received = 0;
        // Only queues the work as far as this loop is concerned; the calls to
        // Async_ProcessRequests below are repeated on this thread until Downloaded has run.
        HTTP_Get(url.c_str(), 0, Downloaded, nullptr, nullptr);
        while (g_received == 0) Async_ProcessRequests();
        ours += Ms(start);

        start = std::chrono::steady_clock::now();
        // Starts empty with no reserve, so growing to 50 MB counts in the anchor's time, while
        // freeing it falls after the clock is read.
        std::vector<char> body;
        // A new handle for each iteration, so no connection is reused from the one before.
        CURL* easy = curl_easy_init();
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, Append);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
        curl_easy_perform(easy);
        curl_easy_cleanup(easy);
        anchor += Ms(start);
        // Checked outside both timed spans. A failed or cut-off transfer on either side shows up
        // as a wrong length and ends the benchmark with an error.
        if (static_cast<int64_t>(body.size()) != kDownload || g_received != kDownload) {
            state.SkipWithError("short download");
            return;
        }
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["request_ms"] = ours / n;
    state.counters["easy_ms"] = anchor / n;
    state.counters["ratio"] = anchor > 0 ? ours / anchor : 0;
}

// Posts the given number of events, each with a one-entry map, and runs one pass over them. With 0
// events the anchor's loop does nothing, so that case shows the bare cost of a pass and its ratio
// says little.
void BM_AsyncPass(benchmark::State& state) {
    SetUp();
    const int events = static_cast<int>(state.range(0));
    double ours = 0, anchor = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        // Posting is inside the timed span, as making the maps is in the anchor's.
        for (int i = 0; i < events; ++i) PostAsyncEvent(CreateDsMap(1, "id", static_cast<double>(i), nullptr), 62);
        Async_ProcessRequests();
        ours += Ms(start);

        start = std::chrono::steady_clock::now();
        for (int i = 0; i < events; ++i) DsMap_Destroy(CreateDsMap(1, "id", static_cast<double>(i), nullptr));
        anchor += Ms(start);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["pass_ms"] = ours / n;
    state.counters["maps_ms"] = anchor / n;
    state.counters["ratio"] = anchor > 0 ? ours / anchor : 0;
}

}  // namespace

// Three fixed iterations keep the run short, since each one makes over ten million builtin calls.
BENCHMARK(BM_BinReadByte)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TextReadln)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Download)->Unit(benchmark::kMillisecond)->Iterations(3);
// No fixed count here: a pass is brief, so the framework picks how many iterations it needs.
BENCHMARK(BM_AsyncPass)->Arg(0)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
