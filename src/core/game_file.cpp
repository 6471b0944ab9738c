#include "core/game_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/command_line.h"
#include "foundation/console.h"
#include "foundation/file_utils.h"
#include "foundation/memory_manager.h"
#include "io/io.h"
#include "objects/objects.h"
#include "platform/platform.h"

unsigned char* GameFile_Data = nullptr;
int GameFile_Size = 0;
int GameFile_MemoryShown = 0;

const char* Game_ProjectName = nullptr;
int Game_WindowWidth = 0;
int Game_WindowHeight = 0;
bool Game_Sandboxed = false;

char* GameFile_FirstGameName = nullptr;

namespace {

char* CopyText(const char* text) {
    size_t n = strlen(text);
    char* copy = static_cast<char*>(ZV_ALLOC(n + 1, false));
    if (copy) memcpy(copy, text, n + 1);
    return copy;
}

// A game launched by another game ends instead of ending the process.
void EndOrExit() {
    if (Run_ChildGame) {
        F_GameEnd(0, nullptr);
        return;
    }
    exit(1);
}

// Looks for "options.ini" in the data file's folder.
void CheckOptionsFile(const char* path) {
    DebugConsole->Output("ZVG Game launching. Game file: %s\n", path);
    const char* sep = strrchr(path, '/');
    if (!sep) sep = strrchr(path, '\\');
    if (!sep) return;
    size_t dirLength = static_cast<size_t>(sep - path);
    char* iniPath = static_cast<char*>(ZV_ALLOC(dirLength + sizeof "/options.ini", false));
    if (!iniPath) return;
    memcpy(iniPath, path, dirLength);
    memcpy(iniPath + dirLength, "/options.ini", sizeof "/options.ini");
    DebugConsole->Output("Checking if INIFile exists at %s\n", iniPath);
    if (File_Exists(iniPath)) {
        DebugConsole->Output("INIFile %s Exists, loading....\n", iniPath);
        // Reading the options file comes with the options of the game.
    }
    ZV_FREE(iniPath);
}

}  // namespace

void RunnerLoadGame() {
    DebugConsole->Output("RunnerLoadGame: %s\n", Run_GameFile ? Run_GameFile : "");

    // Where the file lies: the asset folder when the name is there, else the
    // save area.
    char* path = nullptr;
    bool inBundle = false;
    if (Run_GameFile && Run_GameFile[0] != '\0') {
        WorkingDirectory_Init();
        if (LoadSave_BundleFileExists(Run_GameFile)) {
            path = LoadSave_BundlePath(Run_GameFile);
            inBundle = true;
        } else {
            path = LoadSave_SavePath(Run_GameFile);
        }
    } else {
        path = Run_Headless ? nullptr : Platform_RequestGameFile();
        if (!path) {
            EndOrExit();
            return;
        }
    }
    if (!path) {  // out of memory while forming the path
        EndOrExit();
        return;
    }
    DebugConsole->Output("RunnerLoadGame() - %s\n", path);

    // From here on the game's name is the path it was found at.
    ZV_FREE(Run_GameFile);
    Run_GameFile = path;

    CheckOptionsFile(path);

    DebugConsole->Output("Reading File %s\n", path);
    int size = 0;
    unsigned char* data = inBundle ? LoadSave_ReadBundleFile(path, &size)
                                   : LoadSave_ReadSaveFile(path, &size);
    if (data) {
        DebugConsole->Output("Loaded File %s(%d)\n", path, size);
    } else {
        MainConsole->Output("FAILED to load File %s\n", path);
    }
    GameFile_MemoryShown = size + 128;

    if (!data) {
        char message[1024];
        snprintf(message, sizeof message, "Unable to find game!!: %s", path);
        ShowMessage(message);
        EndOrExit();
        return;
    }
    if (size >= 4 && (memcmp(data, "FORM", 4) == 0 || memcmp(data, "MROF", 4) == 0)) {
        DebugConsole->Output("IFF wad found\n");
        Platform_OnGameFileFound(data, size);
    }
    GameFile_Data = data;
    GameFile_Size = size;
    if (!GameFile_FirstGameName) GameFile_FirstGameName = CopyText(path);

    // Loading the game data itself is not built yet.
    MainConsole->Output("Loading the game data is not built yet: %s\n", path);
    exit(1);
}
