// libFuzzer target for the "EXTN" chunk reader. Each input is a whole data
// file ("FORM", its length, then tagged chunks); every "EXTN" chunk in it is
// read into the package table, whose packages, files and functions are then
// walked (texts, argument types, lookups by name and id) so that any pointer
// the reader accepted is touched. No library is loaded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "platform/extension_package.h"
#include "platform/platform.h"
#include "runtime/runtime.h"

namespace {

DummyConsole s_silent;

uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

size_t Touch(const ExtensionText& text) { return text.Get() != nullptr ? std::strlen(text.Get()) : 0; }

void Walk() {
    volatile size_t sum = 0;
    for (const auto& package : Extension_Packages) {
        if (!package) continue;
        sum = sum + Touch(package->name) + Touch(package->secondText) + Touch(package->thirdText);
        for (const auto& file : package->files) {
            sum = sum + Touch(file->fileName) + Touch(file->initName) + Touch(file->finalName);
            if (!file->constants.empty()) abort();  // the chunk carries no constants
            for (const auto& function : file->functions) {
                sum = sum + Touch(function->name) + Touch(function->externalName);
                for (int i = 0; i < 17; ++i) sum = sum + static_cast<size_t>(function->GetArgType(i));
                if (package->FindFunctionById(function->id) == nullptr) abort();
                if (function->name.Get() && package->FindFunction(function->name.Get()) == nullptr) abort();
            }
        }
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
    for (size_t at = 8; at + 8 <= size;) {
        const uint32_t length = U32(file + at + 4);
        if (length > size - at - 8) break;
        if (memcmp(file + at, "EXTN", 4) == 0 && Extension_Load(file + at + 8, length, file)) Walk();
        at += 8 + size_t(length);
    }
    Extension_Reset();
    GameFile_Data = nullptr;
    GameFile_Size = 0;
    free(file);
    return 0;
}
