// libFuzzer target for the reader of the achievement cache file. The save
// area is settled by a project name under a fresh HOME of the fuzzer's own;
// each input becomes the file's bytes there, the list is loaded from it
// (which writes the file back), then every entry's name is read whole.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "io/io.h"
#include "platform/platform.h"
#include "runtime/runtime.h"

static int s_fatalErrors = 0;
void ZVError(const char*, ...) { ++s_fatalErrors; }

namespace {

DummyConsole s_silent;
std::string s_home;
std::string s_file;
volatile size_t s_sink = 0;

// The fuzzer's own HOME goes when it ends, with whatever the writes left.
void RemoveHome() {
    std::error_code ignored;
    std::filesystem::remove_all(s_home, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    MemoryManager::Init();
    MainConsole = &s_silent;
    DebugConsole = &s_silent;
    char home[] = "/tmp/zv-fuzz-achievements-XXXXXX";
    if (!mkdtemp(home)) abort();
    setenv("HOME", home, 1);
    s_home = home;
    Game_ProjectName = "achievements";
    AchievementCache_Init();
    const char* area = GetSavePrePend();
    if (area == nullptr || area[0] == '\0') abort();
    const std::string folder = area;
    for (size_t at = folder.find('/', 1); at != std::string::npos; at = folder.find('/', at + 1))
        mkdir(folder.substr(0, at).c_str(), 0700);
    s_file = folder + "playerachievementcache.dat";
    atexit(RemoveHome);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    FILE* f = fopen(s_file.c_str(), "wb");
    if (!f) return 0;
    if (size > 0 && fwrite(data, 1, size, f) != size) {
        fclose(f);
        return 0;
    }
    fclose(f);
    AchievementCache_Clear();
    AchievementCache_Load();
    size_t total = 0;
    int32_t type = 0;
    const char* name = nullptr;
    uint32_t value = 0;
    for (int32_t i = 0; AchievementCache_Entry(i, &type, &name, &value); ++i) total += strlen(name) + (value & 1);
    if (AchievementCache_Count() > 2049) abort();
    s_sink = total;
    return 0;
}
