// libFuzzer target for the reader of "hiscore.dat". A game header names the
// save area (under a fresh HOME of the fuzzer's own); each input becomes the
// file's bytes there and the table is read back from it, then every place is
// asked for its name and score.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/command_line.h"
#include "core/game_file.h"
#include "core/startup.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "io/io.h"
#include "lib/data_file_writer.h"
#include "platform/platform.h"
#include "script/script.h"

static int s_fatalErrors = 0;
void ZVError(const char*, ...) { ++s_fatalErrors; }

namespace {

DummyConsole s_silent;
std::vector<uint8_t> s_gameFile;
std::string s_home;
std::string s_file;
volatile size_t s_sink = 0;

// The fuzzer's own HOME goes when it ends: the file, then each folder up to
// and including the home (rmdir leaves any folder something else filled).
void RemoveHome() {
    unlink(s_file.c_str());
    for (std::string folder = s_file.substr(0, s_file.rfind('/'));
         folder.size() >= s_home.size() && !folder.empty(); folder = folder.substr(0, folder.rfind('/')))
        rmdir(folder.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    MemoryManager::Init();
    MainConsole = &s_silent;
    DebugConsole = &s_silent;
    Run_ChildGame = true;
    char home[] = "/tmp/zv-fuzz-highscore-XXXXXX";
    if (!mkdtemp(home)) abort();
    setenv("HOME", home, 1);
    s_home = home;
    RunnerInit();
    zvtools::DataFileWriter w;
    w.Header().projectName = std::string("scores");
    std::string error;
    if (!w.Build(&s_gameFile, &error)) abort();
    // The header settles the save area's name.
    if (!GameFile_PreScan(s_gameFile.data(), static_cast<int>(s_gameFile.size()))) abort();
    const char* area = GetSavePrePend();
    if (area == nullptr || area[0] == '\0') abort();
    const std::string folder = area;
    for (size_t at = folder.find('/', 1); at != std::string::npos; at = folder.find('/', at + 1))
        mkdir(folder.substr(0, at).c_str(), 0700);
    s_file = folder + "hiscore.dat";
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
    HighScore_Clear();
    HighScore_Load();
    // Every name is read whole, so a name without its end is caught.
    size_t total = 0;
    for (int place = 1; place <= 10; ++place) {
        const char* name = HighScore_Name(place);
        if (name) total += strlen(name);
        total += static_cast<size_t>(HighScore_Value(place) & 1);
    }
    s_sink = total;
    return 0;
}
