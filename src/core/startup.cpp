/*
 * Takes the process through one pass around the main loop: components are set up, the game file is
 * loaded, window and graphics follow, and afterwards component state is freed again. RunnerStartup
 * runs its steps in a fixed order and ends in RunnerLoadAndStart, which starts the main loop.
 * Failures reach the caller through the shared flag GameFile_LoadFailed, since RunnerStartup
 * returns nothing. RunnerRelaunch turns a pending game name into a new command line and asks for
 * another pass with Run_Restart.
 */
#include "core/startup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "assets/assets.h"
#include "audio/audio.h"
#include "core/builtins/builtins_misc.h"
#include "core/builtins/builtins_resource.h"
#include "core/command_line.h"
#include "core/game_file.h"
#include "core/main_loop.h"
#include "core/process_entry.h"
#include "core/runner_state.h"
#include "core/timeline.h"
#include "data/data.h"
#include "draw/draw.h"
#include "foundation/console.h"
#include "foundation/digests.h"
#include "foundation/file_utils.h"
#include "foundation/memory_manager.h"
#include "foundation/timing.h"
#include "gfx/gfx.h"
#include "input/input.h"
#include "io/io.h"
#include "objects/instance.h"
#include "objects/objects.h"
#include "particles/particles.h"
#include "physics/physics.h"
#include "platform/platform.h"
#include "rooms/rooms.h"
#include "script/script.h"
#include "script/variable_names.h"

// The message goes in as an argument, not as the format, so a percent sign in it is printed as it
// stands. A null message becomes an empty string, since %s must not be given null.
void MemoryFailureMessage(const char* message, int) { ZVError("%s", message ? message : ""); }

// The failure callback is installed first, so that it is in place when the later steps allocate.
// The camera functions are registered here and not in RegisterBuiltinGroups.
bool RunnerInit() {
    g_MemoryFailureCallback = MemoryFailureMessage;
    Graphics_IndexBuiltinImages(Graphics_BuiltinImages);
    Timing_Init();
    CRC32_BuildTable();
    Platform_InitHook();
    Platform_PostInitHook();
    Graphics_BuildCircleTable();
    Code_Constant_Init();
    Display_Reset();
    Particle_Reset();
    InitRunnerState();
    Audio_InitHook();
    Variable_BuiltIn_Init();
    Path_ResetList();
    HighScore_Clear();
    ClearPendingLists();
    Camera_RegisterFunctions();
    ProcessMessages();
    return true;
}

namespace {

void Step(const char* name) { DebugConsole->Output("%s\n", name); }

}  // namespace

void RunnerStartup() {
    Step("Create Error Form");
    // The error form is an empty object on this platform; the step also turns
    // the memory manager's pools on.
    MemoryManager::Init();

    char title[64];
    snprintf(title, sizeof title, "Vuziri Runner : Vuziri v%d.%d(%d)[r%d]", 1, 0, 999, 32908);
    Runner_PrintBanner(title);

    MemoryManagerMutex_Init();
    // Cleared before the first load step, so a true left by an earlier pass cannot be taken for a
    // failure of this one.
    GameFile_LoadFailed = false;
    if (!RunnerLoadGame()) {
        GameFile_LoadFailed = true;
        return;
    }

    Step("Get Resolution");
    // The pre-scan reads GameFile_Data, so it comes after RunnerLoadGame. It also comes before the
    // window step, so a file it rejects gets no window here.
    if (!GameFile_PreScan(GameFile_Data, GameFile_Size)) {
        MainConsole->Output("Failed to load the game\n");
        GameFile_LoadFailed = true;
        return;
    }

    Step("Create Window");
    Window_CreateDesktopWindow(Game_WindowWidth, Game_WindowHeight);

    Step("Init Graphics");
    if (!GR_D3D_Init()) {
        GameFile_LoadFailed = true;
        return;
    }

    Step("IO Init");
    IO_Init();

    Step("Process Messages");
    ProcessMessages();

    Step("Splash!");
    RunnerSplashStep();

    Step("Start Frame");
    Graphics_BeginScene();

    Step("Part Create Textures");
    Part_CreateTextures();

    Step("Debug Init Remote Interface");
    Debug_InitRemoteInterface();

    Step("VM Init");
    VM_ResetBreakpoints();

    Step("Create Score Form");
    Step("Create Load Form");

    Step("Do The Work");
    RunnerLoadAndStart();

    if (Skeleton_LoadErrors.count > 0) {
        // Only the last error's text is shown, next to the total count. A null lastError must be
        // replaced, since a null pointer cannot be appended to a std::string.
        std::string text = "Spine Errors Detected: " + std::to_string(Skeleton_LoadErrors.count) +
                           " errors found - last error:\n" +
                           (Skeleton_LoadErrors.lastError ? Skeleton_LoadErrors.lastError : "") +
                           "\n see console output for further errors";
        Error_Show(text.c_str(), true);
    }
}

// Both failure paths set GameFile_LoadFailed besides returning false, because RunnerStartup
// ignores the result. Both leave before StartMainLoop, so the loop is not started on data that
// failed to load or prepare.
bool RunnerLoadAndStart() {
    srand(static_cast<unsigned>(time(nullptr)));
    CRC32_BuildTable();

    if (!LoadGameData()) {
        MainConsole->Output("Failed to load the game\n");
        GameFile_LoadFailed = true;
        return false;
    }
    Variable_Global_AllocMarks(10000);
    DebugConsole->Output("PrepareGame()\n");
    if (!PrepareGame()) {
        GameFile_LoadFailed = true;
        return false;
    }

    DebugConsole->Output("Run_Start\n");
    StartMainLoop();
    Audio_PostSystemStatus();
    return true;
}

void RunnerSplashStep() {
    if (Run_Headless) return;
    // This platform never shows a splash here: the process entry shows
    // "splash.png" itself.
}

// The labels printed here carry no line break until "Fini", so the last one on the console tells
// how far registration got. Some families have no label of their own: the vertex buffers come
// under "Buffers..", the layers under "Zuvo..".
void RegisterBuiltinGroups() {
    DebugConsole->Output("HighScore..");
    HighScore_Load();
    DebugConsole->Output("Game..");
    Game_RegisterFunctions();
    DebugConsole->Output("Math..");
    Function_Math_Init();
    DebugConsole->Output("Graphic..");
    Graphics_RegisterFunctions();
    DebugConsole->Output("Action..");
    Action_RegisterFunctions();
    DebugConsole->Output("File..");
    File_RegisterFunctions();
    DebugConsole->Output("Resource..");
    Resource_RegisterBuiltins();
    DebugConsole->Output("Interaction..");
    Interaction_RegisterFunctions();
    DebugConsole->Output("3D..");
    D3D_RegisterFunctions();
    DebugConsole->Output("Particle..");
    Particle_RegisterFunctions();
    DebugConsole->Output("Misc..");
    Function_Misc_Init();
    DebugConsole->Output("DS..");
    DS_RegisterFunctions();
    DebugConsole->Output("Sound..");
    Sound_RegisterFunctions();
    DebugConsole->Output("Physics..");
    Physics_RegisterFunctions();
    DebugConsole->Output("Gamepad..");
    Gamepad_RegisterFunctions();
    DebugConsole->Output("Buffers..");
    Buffer_RegisterFunctions();
    VertexBuffer_RegisterFunctions();
    DebugConsole->Output("Networking..");
    Network_RegisterFunctions();
    DebugConsole->Output("Shaders..");
    Shader_RegisterFunctions();
    VertexFormat_RegisterFunctions();
    Steam_RegisterFunctions();
    Push_RegisterFunctions();
    DebugConsole->Output("Zuvo..");
    Platform_RegisterFunctions();
    StorePlatforms_RegisterFunctions();
    Layer_RegisterFunctions();
    DebugConsole->Output("Fini\n");
}

void RunnerStop() {
    IO_End();
    Facade_Quit();
    Profiler::DumpIfEnabled();
}

// The order matters: high scores and the achievement cache are written out before rooms and
// objects are torn down, instances go before the objects, and the timelines go before
// GameFile_Free because names read from the file point into its data.
void RunnerShutdown() {
    Gesture_FreeAll();
    GC_FreeAll();
    DS_DestroyAll();
    GC_Reset();
    Achievements_WriteCache();
    Network_DestroyAll();
    Steam_Shutdown();
    HighScore_Save();
    Code_Constant_Shutdown();
    Function_Free();
    MPGrid_FreeAll();
    Room_Shutdown();
    CInstance_DeleteAll();
    FreeCarryLists();
    Object_FreeEventLists();
    Object_FreeAll();
    Particle_Shutdown();
    Sprite_Shutdown();
    Sprite_ShutdownHook();
    Graphics_ReleaseResources();
    Background_Shutdown();
    Texture_FreeAll();
    Script_Shutdown();
    Variable_BuiltIn_Free();
    // The variable name tables go with the game that named them.
    Variable_Free();
    Font_Shutdown();
    GR_Text_Shutdown();
    Platform_FreeTextLists();
    File_CloseAll();
    TimeLine_FreeAll();
    GameFile_Free();
    Sound_DestroyAll();
    Profiler::Free();
    Graphics_FreeDefaultTexture();
    // Clearing the handle keeps a second shutdown from calling the release hook again for the same
    // window.
    if (Graphics_WindowHandle) {
        Graphics_WindowReleaseHook();
        Graphics_WindowHandle = nullptr;
    }
    HTTP_Shutdown();
    FreeAllBuffers();
}

namespace {

// A name goes between double quotes; the tokenizer has no escape for a double
// quote inside, so such a name could end the quoting early and smuggle options
// into the next pass.
bool QuotableName(const char* name) { return name && strchr(name, '"') == nullptr; }

// Replaces the command line with a new block holding text.
void SetCommandLine(const std::string& text) {
    // text holds its own characters, so the old block can be freed before the new one is made.
    ZV_FREE(Run_CommandLine);
    Run_CommandLine = MemoryManager_CopyRange(text.c_str(), text.size());
}

void FreeText(char** slot) {
    ZV_FREE(*slot);
    *slot = nullptr;
}

}  // namespace

// A next game goes before an exit game, which stays pending if both are set. With Run_NextGame "b"
// and Run_ReturnGame "a" the new command line is -game "b" -exit "a"; without a return game the
// -exit part is left out. With neither a next nor an exit game nothing changes.
void RunnerRelaunch() {
    if (Run_NextGame) {
        // Both names are checked before anything is built, so a refusal leaves the command line
        // and Run_Restart as they were.
        if (!QuotableName(Run_NextGame) || (Run_ReturnGame && !QuotableName(Run_ReturnGame))) {
            MainConsole->Output("Not running the next game: its name holds a double quote\n");
            FreeText(&Run_NextGame);
            FreeText(&Run_ReturnGame);
            return;
        }
        std::string text = std::string("-game \"") + Run_NextGame + "\"";
        if (Run_ReturnGame) {
            text += std::string(" -exit \"") + Run_ReturnGame + "\"";
            MainConsole->Output("%s", text.c_str());
        }
        SetCommandLine(text);
        Run_ChildGame = true;
        Run_Restart = true;
        // Freed only now, since building the text above still read both names.
        FreeText(&Run_NextGame);
        FreeText(&Run_ReturnGame);
    } else if (Run_ExitGame) {
        Error_FatalShown = false;
        if (!QuotableName(Run_ExitGame)) {
            MainConsole->Output("Not returning to the game: its name holds a double quote\n");
            FreeText(&Run_ExitGame);
            return;
        }
        SetCommandLine(std::string("-game \"") + Run_ExitGame + "\"");
        Run_ChildGame = false;
        Run_Restart = true;
        FreeText(&Run_ExitGame);
    }
}
