// Buffer throughput: typed writes and reads per data type against a memcpy of
// the same bytes (the limit), and buffer compression and decompression
// against zlib called directly on the same data.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <vector>

#include "data/buffer.h"
#include "foundation/memory_manager.h"

namespace {

constexpr int32_t kValues = 4096;

// A value of the right kind for the type, and the bytes it takes.
int32_t BytesOf(int32_t type) { return type == BUFFER_STRING ? 8 : Buffer_TypeSize(type); }

void SetValue(RValue* v, int32_t type) {
    if (type == BUFFER_STRING) {
        RValue_InitString(v, "1234567");
    } else {
        RValue_SetReal(v, 1234.5);
    }
}

void BM_TypedWrite(benchmark::State& state) {
    int32_t type = static_cast<int32_t>(state.range(0));
    Buffer_Standard buffer(kValues * BytesOf(type), BUFFER_FIXED, 1);
    RValue value;
    SetValue(&value, type);
    for (auto _ : state) {
        buffer.Seek(BUFFER_SEEK_START, 0);
        for (int32_t i = 0; i < kValues; ++i) buffer.Write(type, &value);
        benchmark::DoNotOptimize(buffer.data);
    }
    RValue_Free(&value);
    state.SetBytesProcessed(state.iterations() * kValues * BytesOf(type));
}

void BM_TypedRead(benchmark::State& state) {
    int32_t type = static_cast<int32_t>(state.range(0));
    Buffer_Standard buffer(kValues * BytesOf(type), BUFFER_FIXED, 1);
    RValue value;
    SetValue(&value, type);
    for (int32_t i = 0; i < kValues; ++i) buffer.Write(type, &value);
    RValue_Free(&value);
    RValue out;
    RValue_SetUndefined(&out);
    for (auto _ : state) {
        buffer.Seek(BUFFER_SEEK_START, 0);
        for (int32_t i = 0; i < kValues; ++i) buffer.Read(type, &out);
        benchmark::DoNotOptimize(out);
    }
    RValue_Free(&out);
    state.SetBytesProcessed(state.iterations() * kValues * BytesOf(type));
}

// The limit: the same bytes moved by one memcpy per value.
void BM_MemcpyLimit(benchmark::State& state) {
    int32_t type = static_cast<int32_t>(state.range(0));
    int32_t n = BytesOf(type);
    std::vector<unsigned char> to(static_cast<size_t>(kValues * n));
    unsigned char from[8] = {1, 2, 3, 4, 5, 6, 7, 0};
    for (auto _ : state) {
        unsigned char* p = to.data();
        for (int32_t i = 0; i < kValues; ++i, p += n) {
            memcpy(p, from, static_cast<size_t>(n));
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed(state.iterations() * kValues * n);
}

void Types(benchmark::internal::Benchmark* b) {
    for (int32_t type : {BUFFER_U8, BUFFER_U16, BUFFER_U32, BUFFER_F16, BUFFER_F32, BUFFER_F64, BUFFER_U64,
                         BUFFER_STRING}) {
        b->Arg(type);
    }
}

BENCHMARK(BM_TypedWrite)->Apply(Types);
BENCHMARK(BM_TypedRead)->Apply(Types);
BENCHMARK(BM_MemcpyLimit)->Apply(Types);

// A megabyte of moderately compressible bytes.
std::vector<unsigned char> Sample() {
    std::vector<unsigned char> bytes(1 << 20);
    uint32_t x = 12345;
    for (size_t i = 0; i < bytes.size(); ++i) {
        x = x * 1103515245u + 12345u;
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
        MemoryManager::Free(buffer.Compress(0, -1, &length));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

void BM_ZlibCompress(benchmark::State& state) {
    std::vector<unsigned char> bytes = Sample();
    std::vector<unsigned char> out(compressBound(bytes.size()));
    for (auto _ : state) {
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
    buffer.usedSize = packedLength;
    for (auto _ : state) {
        int32_t length = 0;
        MemoryManager::Free(buffer.Decompress(&length));
    }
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

BENCHMARK(BM_BufferCompress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibCompress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BufferDecompress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibUncompress)->Unit(benchmark::kMillisecond);

}  // namespace
