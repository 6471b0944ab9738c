// Saving and loading a game whose room holds 10k instances (two variables
// each). The save is the save into a buffer and the write of its bytes to a
// file; the load is the read of the file, the queued load and its run at the
// frame step. Each is timed beside its anchor in the same run: a hand-written
// serialiser that walks the same instances, appends each one's fields and
// variables (padded with the instance's own bytes to the same size the save
// takes per instance) and writes them with fwrite; and its reader, which
// freads the file and rebuilds a plain record per instance from it. The
// ratio is save (or load) time over anchor time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/runner_state.h"
#include "data/buffer.h"
#include "foundation/console.h"
#include "objects/instance.h"
#include "objects/object.h"
#include "objects/objects.h"
#include "rooms/room.h"
#include "rooms/rooms.h"
#include "script/value.h"

namespace {

constexpr int kInstances = 10000;

DummyConsole s_silent;

struct World {
    std::string file;

    World() {
        if (!getenv("ZV_BENCH_VERBOSE")) MainConsole = &s_silent;
        Object_InitTable();
        const int32_t object = Object_Add();
        RoomArray_SetLength(&Run_RoomCopies, 1);
        CRoom* room = new CRoom();
        Run_RoomCopies.rooms[0] = room;
        Run_CurrentRoom = room;
        Run_CurrentRoomIndex = 0;
        for (int i = 0; i < kInstances; ++i) {
            CInstance* instance = room->AddInstance(object, static_cast<float>(i % 640), static_cast<float>(i / 640));
            for (int32_t slot = 0; slot < 2; ++slot) {
                if (RValue* v = instance->FindOrAllocSlot(slot)) RValue_SetReal(v, i * 0.5 + slot);
            }
        }
        char name[] = "/tmp/zv-bench-save-XXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        file = name;
    }
    ~World() {
        unlink(file.c_str());
        RoomArray_SetLength(&Run_RoomCopies, 0);
        Run_CurrentRoom = nullptr;
        Object_FreeAll();
    }
};

double NanosecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

bool WriteFile(const std::string& path, const void* bytes, size_t n) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = fwrite(bytes, 1, n, f) == n;
    return fclose(f) == 0 && ok;
}

std::vector<unsigned char> ReadFile(const std::string& path) {
    std::vector<unsigned char> bytes;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return bytes;
    fseek(f, 0, SEEK_END);
    const long n = ftell(f);
    fseek(f, 0, SEEK_SET);
    if (n > 0) {
        bytes.resize(static_cast<size_t>(n));
        if (fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) bytes.clear();
    }
    fclose(f);
    return bytes;
}

// The anchors' serialised instance: what the save keeps of one, at its size.
struct PlainInstance {
    int32_t id, object;
    float x, y;
    RValue variables[2];
};

// Appends every instance of the room, field by field, then as many of the
// instance's own bytes as make its record the save's size per instance.
void SerialiseByHand(CRoom* room, size_t perInstance, std::vector<unsigned char>* out) {
    out->clear();
    auto put = [out](const void* bytes, size_t n) {
        const unsigned char* p = static_cast<const unsigned char*>(bytes);
        out->insert(out->end(), p, p + n);
    };
    for (CInstance* instance = room->m_active.head; instance; instance = instance->i_next) {
        const size_t start = out->size();
        put(&instance->i_id, 4);
        put(&instance->i_objectIndex, 4);
        put(&instance->i_x, 4);
        put(&instance->i_y, 4);
        for (int32_t slot = 0; slot < 2; ++slot) {
            const RValue* v = instance->FindOrAllocSlot(slot);
            const uint32_t kind = v ? RValue_Kind(v) : VALUE_UNDEFINED;
            put(&kind, 4);
            const double value = v ? v->real : 0.0;
            put(&value, 8);
        }
        const size_t used = out->size() - start;
        if (perInstance > used) {
            const size_t rest = std::min(perInstance - used, sizeof(CInstance));
            put(instance, rest);
            out->resize(start + std::max(perInstance, used + rest), 0);
        }
    }
}

// Reads the records back into a new plain record each.
size_t DeserialiseByHand(const std::vector<unsigned char>& bytes, size_t perInstance,
                         std::vector<PlainInstance*>* out) {
    for (PlainInstance* p : *out) delete p;
    out->clear();
    if (perInstance < 40) return 0;
    for (size_t at = 0; at + perInstance <= bytes.size(); at += perInstance) {
        PlainInstance* p = new PlainInstance();
        const unsigned char* b = bytes.data() + at;
        memcpy(&p->id, b, 4);
        memcpy(&p->object, b + 4, 4);
        memcpy(&p->x, b + 8, 4);
        memcpy(&p->y, b + 12, 4);
        for (int slot = 0; slot < 2; ++slot) {
            uint32_t kind;
            memcpy(&kind, b + 16 + slot * 12, 4);
            memcpy(&p->variables[slot].real, b + 20 + slot * 12, 8);
            p->variables[slot].flags = 0;
            p->variables[slot].kind = kind;
        }
        out->push_back(p);
    }
    return out->size();
}

void Report(benchmark::State& state, const char* what, double workNs, double anchorNs, size_t bytes) {
    const double n = static_cast<double>(state.iterations());
    state.counters[std::string(what) + "_ms"] = workNs / n / 1e6;
    state.counters["anchor_ms"] = anchorNs / n / 1e6;
    state.counters["ratio"] = anchorNs > 0 ? workNs / anchorNs : 0;
    state.counters["bytes"] = static_cast<double>(bytes);
    std::printf("%s of %d instances: %.2f ms, hand-written serialiser %.2f ms, ratio %.2f\n", what, kInstances,
                workNs / n / 1e6, anchorNs / n / 1e6, anchorNs > 0 ? workNs / anchorNs : 0.0);
}

void BM_SaveGame(benchmark::State& state) {
    World world;
    const int32_t index = CreateBuffer(0x20000, BUFFER_GROW, 1);
    IBuffer* buffer = GetIBuffer(index);
    double saveNs = 0, anchorNs = 0;
    size_t bytes = 0;
    std::vector<unsigned char> plain;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        buffer->cursor = 0;
        const bool saved = SaveGame_ToBuffer(index) &&
                           WriteFile(world.file, buffer->data, static_cast<size_t>(buffer->cursor));
        const double elapsed = NanosecondsSince(start);
        if (!saved) {
            state.SkipWithError("the save failed");
            break;
        }
        saveNs += elapsed;
        state.SetIterationTime(elapsed / 1e9);
        bytes = static_cast<size_t>(buffer->cursor);
        start = std::chrono::steady_clock::now();
        SerialiseByHand(Run_CurrentRoom, bytes / kInstances, &plain);
        benchmark::DoNotOptimize(WriteFile(world.file, plain.data(), plain.size()));
        anchorNs += NanosecondsSince(start);
    }
    Report(state, "save", saveNs, anchorNs, bytes);
    FreeIBuffer(index);
}

void BM_LoadGame(benchmark::State& state) {
    World world;
    {
        const int32_t index = CreateBuffer(0x20000, BUFFER_GROW, 1);
        IBuffer* buffer = GetIBuffer(index);
        const bool saved = SaveGame_ToBuffer(index) &&
                           WriteFile(world.file, buffer->data, static_cast<size_t>(buffer->cursor));
        FreeIBuffer(index);
        if (!saved) {
            state.SkipWithError("the save failed");
            return;
        }
    }
    double loadNs = 0, anchorNs = 0;
    size_t bytes = 0;
    std::vector<unsigned char> plain;
    std::vector<PlainInstance*> records;
    const std::string plainFile = world.file + "-plain";
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        const std::vector<unsigned char> file = ReadFile(world.file);
        const int32_t index = CreateBuffer(static_cast<int32_t>(file.size()), BUFFER_GROW, 1);
        IBuffer* buffer = GetIBuffer(index);
        if (buffer && !file.empty()) memcpy(buffer->data, file.data(), file.size());
        const bool loaded = LoadGame_FromBuffer(index) && LoadGame_Execute();
        FreeIBuffer(index);
        const double elapsed = NanosecondsSince(start);
        if (!loaded || !Run_CurrentRoom || Run_CurrentRoom->m_active.count != kInstances) {
            state.SkipWithError("the load failed");
            break;
        }
        loadNs += elapsed;
        state.SetIterationTime(elapsed / 1e9);
        bytes = file.size();
        // The anchor reads a file of its own making, of the same size.
        SerialiseByHand(Run_CurrentRoom, bytes / kInstances, &plain);
        WriteFile(plainFile, plain.data(), plain.size());
        start = std::chrono::steady_clock::now();
        const size_t made = DeserialiseByHand(ReadFile(plainFile), bytes / kInstances, &records);
        anchorNs += NanosecondsSince(start);
        if (made != static_cast<size_t>(kInstances)) state.SkipWithError("the anchor's records did not come back");
    }
    for (PlainInstance* p : records) delete p;
    unlink(plainFile.c_str());
    Report(state, "load", loadNs, anchorNs, bytes);
}

BENCHMARK(BM_SaveGame)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadGame)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
