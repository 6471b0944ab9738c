// libFuzzer target for the game data loader: each input is a whole data file,
// read by the header pre-scan and, when that accepts it, by the chunk
// dispatcher, exactly as the start-up reads a file from disk.
//
// The load runs as a game launched by another game, so that a load error ends
// the game instead of the process, and fatal errors are only recorded.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "audio/audio.h"
#include "core/command_line.h"
#include "core/game_file.h"
#include "core/languages.h"
#include "core/options.h"
#include "core/startup.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "rooms/room.h"
#include "script/function_table.h"
#include "script/script.h"
#include "script/script_object.h"
#include "script/variable_names.h"

// Fatal errors would end the process; here they are only counted.
static int s_fatalErrors = 0;
void ZVError(const char*, ...) { ++s_fatalErrors; }

namespace {

DummyConsole s_silent;

// The state one load leaves behind, freed so that inputs do not pile up.
void ForgetLoad() {
    // Rooms go while their file is still the loaded one: layer names and
    // tilemap cells read from it are told from private copies by address.
    Room_FreeAll();
    // The sound records and audio groups the chunks made.
    Sound_FreeAll();
    Options_SetDefaults();
    Language_Free();
    Script_Shutdown();
    if (Global_Object) {
        ZVObjectBase_Free(Global_Object, false);
        Global_Object = nullptr;
    }
    ZVObjectBase_ClearFreeList();
    Variable_InitTables(0, 0);
    Function_Free();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    MemoryManager::Init();
    MainConsole = &s_silent;
    Run_ChildGame = true;
    RunnerInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    // A block of exactly the input's size, so that any read past the end is caught.
    unsigned char* file = static_cast<unsigned char*>(malloc(size ? size : 1));
    if (!file) return 0;
    if (size) memcpy(file, data, size);
    if (GameFile_PreScan(file, static_cast<int>(size))) GameFile_Dispatch(file, static_cast<int>(size));
    ForgetLoad();
    GameFile_Data = nullptr;
    GameFile_Size = 0;
    free(file);
    return 0;
}
