// Fuzzes the archive unpacker: the input is a zip archive in the game's
// asset folder, unpacked into a folder of the save area, and the same bytes
// held in memory, unpacked by the reader over a buffer. Every entry name
// and size comes from the archive, so nothing may land outside that folder
// and no entry may be read past what it holds.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "io/io.h"
#include "objects/objects.h"
#include "runtime/runtime.h"

namespace {

DummyConsole s_silent;
std::string s_root;

// The process's scratch folder goes with it, whatever the archives left there.
void RemoveRoot() {
    std::error_code ignored;
    if (!s_root.empty()) std::filesystem::remove_all(s_root, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    MemoryManager::Init();
    MainConsole = &s_silent;
    DebugConsole = &s_silent;
    char pattern[] = "/tmp/fuzz_unzip-XXXXXX";
    if (!mkdtemp(pattern)) abort();
    s_root = pattern;
    atexit(RemoveRoot);
    mkdir((s_root + "/home").c_str(), 0755);
    mkdir((s_root + "/bundle").c_str(), 0755);
    mkdir((s_root + "/bundle/assets").c_str(), 0755);
    setenv("HOME", (s_root + "/home").c_str(), 1);
    Game_ProjectName = "fuzzunzip";
    if (GetSavePrePend()[0] == '\0') abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    // The asset folder is found beside the working folder; libFuzzer's own
    // paths are relative to the one it was started in.
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd) || chdir((s_root + "/bundle").c_str()) != 0) abort();
    FILE* f = fopen("assets/input.zip", "wb");
    if (!f) abort();
    if (size) fwrite(data, 1, size, f);
    fclose(f);
    Command_Unzip("input.zip", "out/");
    Command_UnzipBuffer(data, size, "outbuf/");
    // Start every input from empty output folders.
    const std::string clear = "rm -rf '" + s_root + "/home/.config/fuzzunzip/out' '" + s_root +
                              "/home/.config/fuzzunzip/outbuf'";
    if (system(clear.c_str()) != 0) abort();
    if (chdir(cwd) != 0) abort();
    return 0;
}
