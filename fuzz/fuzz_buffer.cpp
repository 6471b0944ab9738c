// libFuzzer target for the readers of outside bytes in buffers and data
// structures. The first input byte picks the reader, the rest is its input:
//   0  a loaded file: copied into a buffer of each kind with offsets from the
//      input, then walked by typed reads, peeks and seeks the input chooses
//   1  zlib decompression of a buffer's used bytes
//   2  base64 decoding into a new buffer and into a small fixed one
//   3  the text forms of maps, lists, stacks, queues, priorities and grids
//   4  a secure map text
// Fatal errors are only counted, and the consoles are silent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "data/buffer.h"
#include "data/ds_grid.h"
#include "data/ds_list.h"
#include "data/ds_map.h"
#include "data/ds_priority.h"
#include "data/ds_stack_queue.h"
#include "data/ds_tables.h"
#include "data/data.h"
#include "data/secure_map.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"

static int s_fatalErrors = 0;
void ZVError(const char*, ...) { ++s_fatalErrors; }

namespace {

DummyConsole s_silent;

// Reads a little-endian int32 from the input, or 0 past its end.
int32_t Take32(const uint8_t* data, size_t size, size_t* at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i, ++*at) v |= static_cast<uint32_t>(*at < size ? data[*at] : 0) << (8 * i);
    return static_cast<int32_t>(v);
}

void WalkLoaded(const uint8_t* data, size_t size) {
    size_t at = 0;
    int32_t sourceOffset = Take32(data, size, &at);
    // A wrapping source repeats itself for as long as the count asks: keep
    // the count small enough that an input runs in milliseconds.
    int32_t count = Take32(data, size, &at) % (1 << 16);
    int32_t destinationOffset = Take32(data, size, &at) % 4096;
    if (at >= size) return;
    const uint8_t* file = data + at;
    int32_t length = static_cast<int32_t>(size - at);
    for (int32_t kind : {BUFFER_FIXED, BUFFER_GROW, BUFFER_WRAP, BUFFER_FAST}) {
        IBuffer* b = kind == BUFFER_FAST ? static_cast<IBuffer*>(new Buffer_Fast(64, kind, 1))
                                         : new Buffer_Standard(64, kind, 1 << (length % 11));
        Buffer_CopyMemoryToBuffer(b, file, length, sourceOffset, count, destinationOffset,
                                  kind == BUFFER_GROW, kind == BUFFER_WRAP, (length & 1) != 0);
        RValue out;
        RValue_SetUndefined(&out);
        for (int32_t i = 0; i < length && i < 256; ++i) {
            int32_t type = file[i] % 14;
            switch (file[i] >> 6) {
            case 0: b->Read(type, &out); break;
            case 1: b->Peek(sourceOffset ^ i, type, &out); break;
            case 2: b->Seek(file[i] % 3, destinationOffset - i); break;
            default:
                // A write at the end of a grow buffer doubles it: stop before
                // the doubling, not the reader, is what the input exercises.
                if (b->size < (1 << 20)) b->Write(type, &out);
                break;
            }
        }
        RValue_Free(&out);
        unsigned char block[64];
        b->ReadBlock(block, 16, 4);
        delete b;
    }
}

void Inflate(const uint8_t* data, size_t size) {
    unsigned char* copy = static_cast<unsigned char*>(malloc(size ? size : 1));
    if (!copy) return;
    if (size) memcpy(copy, data, size);
    Buffer_Standard b(copy, static_cast<int32_t>(size), BUFFER_FIXED, 1, false);
    b.usedSize = b.size;
    int32_t length = 0;
    MemoryManager::Free(b.Decompress(&length));
    free(copy);
}

// A terminated copy of the input, exactly as long as it needs to be.
char* Text(const uint8_t* data, size_t size) {
    char* text = static_cast<char*>(malloc(size + 1));
    if (!text) return nullptr;
    memcpy(text, data, size);
    text[size] = '\0';
    return text;
}

void Base64(const uint8_t* data, size_t size) {
    char* text = Text(data, size);
    if (!text) return;
    Buffer_Standard grow;
    grow.Base64Decode(text, 0, -1);
    Buffer_Standard fixed(5, BUFFER_WRAP, 4);
    fixed.Base64Decode(text, 3, -1);
    unsigned char header[20];
    Buffer_ProbeHeaderBase64(text, header);
    free(text);
}

void TextForms(const uint8_t* data, size_t size) {
    char* text = Text(data, size);
    if (!text) return;
    {
        DsMutexHold hold;
        CDS_Map map;
        map.ReadText(text);
    }
    for (bool legacy : {false, true}) {
        CDS_List list;
        list.ReadText(text, legacy);
        CDS_Stack stack;
        stack.ReadText(text, legacy);
        CDS_Queue queue;
        queue.ReadText(text, legacy);
        CDS_Priority priority;
        priority.ReadText(text, legacy);
        CDS_Grid grid(1, 1);
        grid.ReadText(text, legacy);
    }
    DS_DestroyAll();
    free(text);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    MemoryManager::Init();
    MainConsole = &s_silent;
    DebugConsole = &s_silent;
    SecureMap_SetMachineKey("fuzz");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    const uint8_t* input = data + 1;
    size_t length = size - 1;
    switch (data[0] % 5) {
    case 0: WalkLoaded(input, length); break;
    case 1: Inflate(input, length); break;
    case 2: Base64(input, length); break;
    case 3: TextForms(input, length); break;
    default: {
        int32_t map = SecureMap_Decode(reinterpret_cast<const char*>(input), length);
        if (map >= 0) DS_DestroyAll();
        break;
    }
    }
    return 0;
}
