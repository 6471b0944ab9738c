// libFuzzer target for the bytecode decoder: the check of every instruction
// (lengths, operands, jump targets, stack depths), the index and offset
// tables, and the choice of fused handlers, which reads ahead across
// instructions and into their operands. Each input is
//   i16 locals limit (negative: none), u16 entry offset in words, then the code
// and is decoded twice, with fusion on and off: both must accept or refuse the
// same code and find the same instructions (fusion only picks handlers).
// The code is not run: a loop in it would never end.
// Fatal errors are only counted, and the console is silent; with
// ZV_FUZZ_VERBOSE set each decoding prints whether the code was accepted (or
// why not), to see that a seed reaches the fused handlers.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "script/code.h"
#include "script/script.h"
#include "script/vm_buffer.h"

static int s_fatalErrors = 0;
void ZVError(const char*, ...) { ++s_fatalErrors; }

namespace {

DummyConsole s_silent;
bool s_verbose = false;

struct Decoded {
    bool ok = false;
    int32_t count = 0;
    int32_t* offsets = nullptr;
};

Decoded Decode(const uint8_t* code, size_t size, int16_t limit, uint16_t entryWord, bool fusion) {
    Decoded result;
    VM_SetFusion(fusion);
    // A block of exactly the code's size, so that any read past the end is caught.
    uint8_t* copy = static_cast<uint8_t*>(malloc(size ? size : 1));
    if (!copy) return result;
    if (size) memcpy(copy, code, size);
    VMBuffer* buffer = new VMBuffer(copy, static_cast<int32_t>(size));
    buffer->m_localsLimit = limit < 0 ? -1 : limit;
    buffer->m_entryOffset = static_cast<int32_t>(entryWord) * 4;
    char error[256];
    result.ok = buffer->Predecode(error, sizeof error);
    if (s_verbose) fprintf(stderr, "%s: %s\n", fusion ? "fused" : "plain", result.ok ? "accepted" : error);
    if (result.ok) {
        result.count = buffer->m_instructionCount;
        result.offsets = static_cast<int32_t*>(malloc((static_cast<size_t>(result.count) + 1) * sizeof(int32_t)));
        if (result.offsets)
            memcpy(result.offsets, buffer->m_offsets, (static_cast<size_t>(result.count) + 1) * sizeof(int32_t));
        // Every instruction has a handler in both tables.
        for (int32_t i = 0; i < result.count; ++i) {
            if (!buffer->m_handlers[i] || !buffer->m_run[buffer->m_offsets[i] / 4].handler) abort();
        }
    }
    delete buffer;
    free(copy);
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    MemoryManager::Init();
    MainConsole = &s_silent;
    // The fused handlers recognise argument0.. and other built-ins by name.
    Variable_BuiltIn_Init();
    // Constants name string-table entries by index; the decoder only checks
    // the index.
    String_Count = 4;
    s_verbose = getenv("ZV_FUZZ_VERBOSE") != nullptr;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size > (1u << 16)) return 0;
    int16_t limit;
    uint16_t entryWord;
    memcpy(&limit, data, 2);
    memcpy(&entryWord, data + 2, 2);
    Decoded fused = Decode(data + 4, size - 4, limit, entryWord, true);
    Decoded plain = Decode(data + 4, size - 4, limit, entryWord, false);
    if (fused.ok != plain.ok || fused.count != plain.count) abort();
    if (fused.ok && fused.offsets && plain.offsets &&
        memcmp(fused.offsets, plain.offsets, (static_cast<size_t>(fused.count) + 1) * sizeof(int32_t)) != 0)
        abort();
    free(fused.offsets);
    free(plain.offsets);
    return 0;
}
