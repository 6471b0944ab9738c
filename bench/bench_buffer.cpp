// Buffer throughput: typed writes and reads per data type beside a hand-
// written loop doing the same conversions (a string read builds a new
// string), and buffer compression and decompression against zlib called
// directly on the same data.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_compare.h"
#include "data/buffer.h"
#include "foundation/memory_manager.h"

namespace {

// Measures buffer operations against plain equivalents in three ways. The typed benchmarks hand
// two lambdas, one using the buffer and one using AnchorWrite or AnchorRead, to BestOfRounds,
// which alternates them inside a single iteration. The one-megabyte compression benchmarks run
// buffer and zlib as separate entries, comparable because Sample yields the same bytes on each
// call. The large decompression times both sides within each iteration and reports their ratio
// itself.
constexpr int32_t kValues = 4096;

// A value of the right kind for the type, and the bytes it takes.
int32_t BytesOf(int32_t type) { return type == BUFFER_STRING ? 8 : Buffer_TypeSize(type); }

// The text is seven characters, which with its terminator makes the 8 bytes BytesOf gives for a
// string. The benchmarks repeat both constants for their anchors, so a change here must be made
// there too.
void SetValue(RValue* v, int32_t type) {
    if (type == BUFFER_STRING) {
        RValue_InitString(v, "1234567");
    } else {
        RValue_SetReal(v, 1234.5);
    }
}

// The anchors do what a typed write or read does with its value, by hand:
// a write converts the number to the type (or measures the string) and
// stores its bytes; a read loads the bytes and makes the number (or builds a
// new string, a block holding a copy of the text, releasing the one before).
template <typename T>
void StoreAs(unsigned char* p, double d) {
    const T v = static_cast<T>(d);
    // Copying bytes works at any alignment, where a store through a cast pointer would need p
    // aligned for T.
    memcpy(p, &v, sizeof v);
}

// Needs BytesOf(type) bytes of room at p. Numeric types ignore text, the string type ignores d,
// and a type without a case writes nothing.
void AnchorWrite(int32_t type, unsigned char* p, double d, const char* text) {
    switch (type) {
    case BUFFER_U8: StoreAs<uint8_t>(p, static_cast<double>(static_cast<int32_t>(d))); break;
    case BUFFER_U16: StoreAs<uint16_t>(p, static_cast<double>(static_cast<uint32_t>(d))); break;
    case BUFFER_U32: StoreAs<uint32_t>(p, d); break;
    case BUFFER_F16: {
        const uint16_t h = Half_FromFloat(static_cast<float>(d));
        memcpy(p, &h, 2);
        break;
    }
    case BUFFER_F32: StoreAs<float>(p, d); break;
    case BUFFER_F64: StoreAs<double>(p, d); break;
    case BUFFER_U64: StoreAs<uint64_t>(p, d); break;
    // The extra byte carries the terminator, so "1234567" stores 7 + 1 = 8 bytes and exactly fills
    // its slot.
    case BUFFER_STRING: memcpy(p, text, strlen(text) + 1); break;
    }
}

template <typename T>
double LoadAs(const unsigned char* p) {
    T v;
    memcpy(&v, p, sizeof v);
    return static_cast<double>(v);
}

// For a string, room is the number of bytes left from p, and *text owns the latest copy: it must
// start null or malloc'ed, and the caller frees the last one. The result is then the text's
// length, which gives the caller a number to add up for strings too.
double AnchorRead(int32_t type, const unsigned char* p, size_t room, char** text) {
    switch (type) {
    case BUFFER_U8: return p[0];
    case BUFFER_U16: return LoadAs<uint16_t>(p);
    case BUFFER_U32: return LoadAs<uint32_t>(p);
    // Puts the low byte first, the order in which a little-endian machine stores the two bytes.
    case BUFFER_F16: return Half_ToFloat(static_cast<uint16_t>(p[0] | (p[1] << 8)));
    case BUFFER_F32: return LoadAs<float>(p);
    case BUFFER_F64: return LoadAs<double>(p);
    case BUFFER_U64: return LoadAs<uint64_t>(p);
    case BUFFER_STRING: {
        // The search stops at the end of the data even if no terminator is found.
        const size_t n = strnlen(reinterpret_cast<const char*>(p), room);
        char* made = static_cast<char*>(malloc(n + 1));
        memcpy(made, p, n);
        made[n] = 0;
        // On the first read *text is null, and free does nothing.
        free(*text);
        *text = made;
        return double(n);
    }
    }
    return 0;
}

// Each side handles 200 * 4096 = 819200 values over the timed rounds, after one untimed turn.
constexpr int kRounds = 200;

void BM_TypedWriteVsAnchor(benchmark::State& state) {
    int32_t type = static_cast<int32_t>(state.range(0));
    const int32_t size = BytesOf(type);
    // Sized to hold one pass exactly: for BUFFER_F64 that is 4096 * 8 = 32768 bytes.
    Buffer_Standard buffer(kValues * size, BUFFER_FIXED, 1);
    RValue value;
    SetValue(&value, type);
    std::vector<unsigned char> to(static_cast<size_t>(kValues * size));
    auto write = [&] {
        // The previous pass left the position at the end of a fixed-size buffer, so each pass must
        // start over. The seek is timed, but is spread over 4096 writes.
        buffer.Seek(BUFFER_SEEK_START, 0);
        for (int32_t i = 0; i < kValues; ++i) buffer.Write(type, &value);
        benchmark::DoNotOptimize(buffer.data);
    };
    const double d = 1234.5;
    const char* text = "1234567";
    auto anchor = [&] {
        unsigned char* p = to.data();
        for (int32_t i = 0; i < kValues; ++i, p += size) AnchorWrite(type, p, d, text);
        benchmark::DoNotOptimize(to.data());
        // Makes the compiler treat the stored bytes as read, so it cannot drop the stores as dead.
        benchmark::ClobberMemory();
    };
    std::vector<double> best;
    for (auto _ : state) best = benchcompare::BestOfRounds(kRounds, {write, anchor});
    // The write lambda holds value by reference, so it can be released only after the last round.
    RValue_Free(&value);
    // best follows the order of the list passed in: index 0 is the buffer, index 1 the anchor.
    benchcompare::Report(state, "buffer_write type " + std::to_string(type), best[0], "the bytes stored by hand",
                         best[1], kValues);
}

void BM_TypedReadVsAnchor(benchmark::State& state) {
    int32_t type = static_cast<int32_t>(state.range(0));
    const int32_t size = BytesOf(type);
    Buffer_Standard buffer(kValues * size, BUFFER_FIXED, 1);
    RValue value;
    SetValue(&value, type);
    // Filling through the buffer's own Write means both sides later read the very same bytes.
    for (int32_t i = 0; i < kValues; ++i) buffer.Write(type, &value);
    RValue_Free(&value);
    RValue out;
    RValue_SetUndefined(&out);
    auto read = [&] {
        buffer.Seek(BUFFER_SEEK_START, 0);
        for (int32_t i = 0; i < kValues; ++i) buffer.Read(type, &out);
        benchmark::DoNotOptimize(out);
    };
    char* text = nullptr;
    double sink = 0;
    auto anchor = [&] {
        const unsigned char* p = buffer.data;
        const size_t total = static_cast<size_t>(kValues * size);
        // The room shrinks as p advances: the last string has 32768 - 4095 * 8 = 8 bytes left.
        // Summing into sink keeps each result in use.
        for (int32_t i = 0; i < kValues; ++i, p += size) sink += AnchorRead(type, p, total - size_t(i) * size, &text);
        benchmark::DoNotOptimize(sink);
        benchmark::DoNotOptimize(text);
    };
    std::vector<double> best;
    for (auto _ : state) best = benchcompare::BestOfRounds(kRounds, {read, anchor});
    RValue_Free(&out);
    // Frees the copy left by the final string read; for numeric types text is still null.
    free(text);
    benchcompare::Report(state, "buffer_read type " + std::to_string(type), best[0],
                         type == BUFFER_STRING ? "a new copy of each text" : "the number loaded by hand", best[1],
                         kValues);
}

void Types(benchmark::internal::Benchmark* b) {
    for (int32_t type : {BUFFER_U8, BUFFER_U16, BUFFER_U32, BUFFER_F16, BUFFER_F32, BUFFER_F64, BUFFER_U64,
                         BUFFER_STRING}) {
        b->Arg(type);
    }
}

// One iteration is enough, because BestOfRounds does the repeating itself.
BENCHMARK(BM_TypedWriteVsAnchor)->Apply(Types)->Iterations(1);
BENCHMARK(BM_TypedReadVsAnchor)->Apply(Types)->Iterations(1);

// A megabyte of moderately compressible bytes.
std::vector<unsigned char> Sample() {
    std::vector<unsigned char> bytes(1 << 20);
    // A fixed seed makes each call return identical bytes, so the separate benchmarks work on the
    // same input.
    uint32_t x = 12345;
    for (size_t i = 0; i < bytes.size(); ++i) {
        x = x * 1103515245u + 12345u;
        // The low bits of this kind of generator repeat quickly, so the upper half is used. The
        // first x is 3554416254; shifted it is 54236, and 54236 % 24 = 20 gives 'u'. With 24
        // letters in play, a byte carries about 4.6 bits.
        bytes[i] = static_cast<unsigned char>((x >> 16) % 24 + 'a');
    }
    return bytes;
}

void BM_BufferCompress(benchmark::State& state) {
    std::vector<unsigned char> bytes = Sample();
    Buffer_Standard buffer(static_cast<int32_t>(bytes.size()), BUFFER_FIXED, 1);
    buffer.WriteBlock(bytes.data(), static_cast<int32_t>(bytes.size()), 1);
    for (auto _ : state) {
        int32_t length = 0;
        // The caller owns the returned block. Allocating and freeing it are part of the measured
        // time, while the zlib benchmark reuses one output block.
        MemoryManager::Free(buffer.Compress(0, -1, &length));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

void BM_ZlibCompress(benchmark::State& state) {
    std::vector<unsigned char> bytes = Sample();
    // compressBound is the worst case, so compress cannot run out of room.
    std::vector<unsigned char> out(compressBound(bytes.size()));
    for (auto _ : state) {
        // Goes in as capacity and comes out as packed size, so it must be reset before every call.
        uLongf length = out.size();
        compress(out.data(), &length, bytes.data(), bytes.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

void BM_BufferDecompress(benchmark::State& state) {
    std::vector<unsigned char> bytes = Sample();
    Buffer_Standard source(static_cast<int32_t>(bytes.size()), BUFFER_FIXED, 1);
    source.WriteBlock(bytes.data(), static_cast<int32_t>(bytes.size()), 1);
    int32_t packedLength = 0;
    unsigned char* packed = source.Compress(0, -1, &packedLength);
    Buffer_Standard buffer(packed, packedLength, BUFFER_FIXED, 1, true);
    // No write has gone through this buffer, so its used size is set by hand to the stream's
    // length.
    buffer.usedSize = packedLength;
    for (auto _ : state) {
        int32_t length = 0;
        MemoryManager::Free(buffer.Decompress(&length));
    }
    // Counts the bytes produced, not the packed bytes read, so the rate compares directly with the
    // compression figures.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

void BM_ZlibUncompress(benchmark::State& state) {
    std::vector<unsigned char> bytes = Sample();
    std::vector<unsigned char> packed(compressBound(bytes.size()));
    uLongf packedLength = packed.size();
    compress(packed.data(), &packedLength, bytes.data(), bytes.size());
    std::vector<unsigned char> out(bytes.size());
    for (auto _ : state) {
        uLongf length = out.size();
        uncompress(out.data(), &length, packed.data(), packedLength);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

// A large output from a small stream, as a save file of repetitive data or a
// deliberately inflated one gives: 256 MiB of one short line repeated.
constexpr size_t kLargeOutput = size_t{256} << 20;

std::vector<unsigned char> LargeStream() {
    static const char kLine[] = "level 7, room 12, score 004200, lives 3, flags 0x0000\n";
    std::vector<unsigned char> bytes(kLargeOutput);
    // Leaving out the terminator makes the period 54 bytes: byte 54 is 'l' again, and no zero
    // bytes appear.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(kLine[i % (sizeof kLine - 1)]);
    uLongf packedLength = compressBound(static_cast<uLong>(bytes.size()));
    std::vector<unsigned char> packed(packedLength);
    compress(packed.data(), &packedLength, bytes.data(), static_cast<uLong>(bytes.size()));
    // Cuts the worst-case allocation down to the real stream, since callers take size() as the
    // stream's length.
    packed.resize(packedLength);
    return packed;
}

double MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// buffer_decompress of a 256 MiB output beside its anchor, zlib's uncompress
// of the same stream into a block it is handed (allocated fresh each time, as
// the decompressed buffer must be). Goal: a ratio within 2.
void BM_BufferDecompressLarge(benchmark::State& state) {
    std::vector<unsigned char> packed = LargeStream();
    Buffer_Standard buffer(static_cast<int32_t>(packed.size()), BUFFER_FIXED, 1);
    buffer.WriteBlock(packed.data(), static_cast<int32_t>(packed.size()), 1);
    double bufferMs = 0;
    double zlibMs = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        int32_t length = 0;
        unsigned char* out = buffer.Decompress(&length);
        const double elapsed = MillisecondsSince(start);
        if (!out || static_cast<size_t>(length) != kLargeOutput) state.SkipWithError("buffer_decompress failed");
        MemoryManager::Free(out);
        bufferMs += elapsed;
        // Manual time is in seconds, hence the division. Only the buffer's side is reported this
        // way; zlib's appears in the counters.
        state.SetIterationTime(elapsed / 1000);

        start = std::chrono::steady_clock::now();
        unsigned char* plain = static_cast<unsigned char*>(malloc(kLargeOutput));
        // Capacity on the way in, bytes produced on the way out; the check below relies on the
        // second meaning.
        uLongf plainLength = kLargeOutput;
        const int status = uncompress(plain, &plainLength, packed.data(), static_cast<uLong>(packed.size()));
        benchmark::DoNotOptimize(plain);
        zlibMs += MillisecondsSince(start);  // neither side counts handing the block back
        free(plain);
        if (status != Z_OK || plainLength != kLargeOutput) state.SkipWithError("uncompress failed");
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["buffer_ms"] = bufferMs / n;
    state.counters["zlib_ms"] = zlibMs / n;
    // Above 1 means the buffer is slower than zlib alone.
    state.counters["ratio"] = zlibMs > 0 ? bufferMs / zlibMs : 0;
    state.counters["stream_kb"] = static_cast<double>(packed.size()) / 1024;
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kLargeOutput));
}

BENCHMARK(BM_BufferCompress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibCompress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BufferDecompress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibUncompress)->Unit(benchmark::kMillisecond);
// The count is fixed at five because each iteration inflates 256 MiB twice.
BENCHMARK(BM_BufferDecompressLarge)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
