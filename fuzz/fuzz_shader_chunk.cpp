// libFuzzer target for the "SHDR" chunk reader, without GL. Each input is a
// whole data file ("FORM", its length, then tagged chunks); every "SHDR"
// chunk in it is read into the shader table, whose records are then walked
// (names, sources, attribute names, data blocks) so that any pointer the
// reader accepted is touched.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "runtime/runtime.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "gfx/shader_resources.h"

namespace {

DummyConsole s_silent;

uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

size_t Touch(const char* text) { return text != nullptr ? std::strlen(text) : 0; }

void Walk() {
    volatile size_t sum = 0;
    for (int i = 0; i < Shader_Count(); ++i) {
        const Shader* s = Shader_Get(i);
        if (s == nullptr) continue;
        sum = sum + Touch(s->name);
        for (const char* source : s->sources) sum = sum + Touch(source);
        for (int a = 0; a < s->attributeCount; ++a) sum = sum + Touch(s->attributeNames[a]);
        for (int d = 0; d < 4; ++d) {
            if (s->data[d] != nullptr && s->lengths[d] > 0) sum = sum + s->data[d][0] + s->data[d][s->lengths[d] - 1];
        }
        if (Shader_FindByName(s->name) > i) abort();  // the first of equal names answers
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    MemoryManager::Init();
    MainConsole = &s_silent;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    // A block of exactly the input's size, so that any read past the end is caught.
    uint8_t* file = static_cast<uint8_t*>(malloc(size ? size : 1));
    if (!file) return 0;
    if (size) memcpy(file, data, size);
    GameFile_Data = file;
    GameFile_Size = static_cast<int>(size);
    char why[256];
    for (size_t at = 8; at + 8 <= size;) {
        const uint32_t length = U32(file + at + 4);
        if (length > size - at - 8) break;
        if (memcmp(file + at, "SHDR", 4) == 0 && Shaders_ReadChunk(file + at + 8, length, why, sizeof why)) Walk();
        at += 8 + size_t(length);
    }
    Shaders_FreeAll();
    GameFile_Data = nullptr;
    GameFile_Size = 0;
    free(file);
    return 0;
}
