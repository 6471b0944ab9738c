/*
 * Takes the process from its arguments to its exit status. RunnerMain builds the command line,
 * moves to the executable's folder and repeats RunPass while Run_Restart is set. A pass clears
 * that flag early, so another one follows only if the flag is set again while the pass runs.
 * Within a pass, start-up and the splash lead to the frame loop, which lasts until Run_Running
 * drops, and then to the shutdown steps.
 */
#include "core/process_entry.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/command_line.h"
#include "core/game_file.h"
#include "core/main_loop.h"
#include "core/runner_state.h"
#include "core/startup.h"
#include "foundation/console.h"
#include "foundation/file_utils.h"
#include "foundation/memory_manager.h"
#include "gfx/gfx.h"
#include "io/io.h"
#include "platform/platform.h"

char* Run_CommandLine = nullptr;
bool Run_Restart = false;
bool Run_Splashing = false;

namespace {

constexpr int kBannerWidth = 39;
constexpr int kSplashFrames = 180;

}  // namespace

void Runner_PrintBanner(const char* title) {
    const std::string stars(kBannerWidth, '*');
    std::string line = "*";
    int inside = kBannerWidth - 2;
    int length = static_cast<int>(strlen(title));
    // The frame has 37 columns inside, so a title of up to 35 characters is centred with at least
    // one blank on each side.
    if (length + 2 <= inside) {
        // An odd remainder puts the extra blank on the right: a 10-character title gets 13 blanks
        // before it and 14 after.
        int left = (inside - length) / 2;
        line += std::string(left, ' ') + title + std::string(inside - length - left, ' ');
    } else {
        line += std::string(" ") + title + " ";
    }
    line += "*";
    MainConsole->Output("\n%s\n%s\n%s\t \n", stars.c_str(), line.c_str(), stars.c_str());
}

// Arguments "my game" and -x give: "my game" -x -game game.unx. A null argument adds only its
// blank.
char* CommandLine_Join(int argc, const char* const* argv) {
    static const char kGame[] = "-game game.unx";
    std::string text;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i] ? argv[i] : "";
        if (strpbrk(arg, " \t")) {
            text += '"';
            text += arg;
            text += '"';
        } else {
            text += arg;
        }
        text += ' ';
    }
    text += kGame;
    return MemoryManager_CopyRange(text.c_str(), text.size());
}

void ProcessMessages() {}

namespace {

// Shows "splash.png" from the asset folder for a fixed number of frames.
void ShowSplash() {
    // Without the picture there is no splash phase at all, and Run_Splashing stays false.
    if (!LoadSave_BundleFileExists("splash.png")) return;
    Run_Splashing = true;
    for (int i = 0; i < kSplashFrames; ++i) {
        Graphics_BeginScene();
        DrawSplash(1);
        Graphics_EndScene(true);
        ProcessSplashMessages();
    }
    DrawSplash(-1);
    Run_Splashing = false;
}

// One pass: start-up, main loop, shutdown, relaunch.
bool RunPass() {
    MemoryManager::Init();
    MainConsole->Output("MemoryManager allocated: %d\n", static_cast<int>(MemoryManager::BytesInUse()));

    ParseCommandLine(Run_CommandLine);
    Run_Restart = false;

    // Leaves before the shutdown steps below, and RunnerMain then ends the process with status 0.
    if (!RunnerInit()) return false;
    RunnerStartup();

    ShowSplash();

    // Window events are handled before the tick and the buffers swapped after it. If start-up
    // already cleared Run_Running, no frame runs but the shutdown still does.
    while (Run_Running) {
        ProcessXEvents();
        if (DialogWindow_Instance && DialogWindow_Instance->active) DialogWindow_Instance->Update();
        MainLoop_Tick();
        SwapMainWindowBuffers(true);
    }

    EndGame();
    RunnerStop();
    RunnerShutdown();
    Window_Shutdown();

    // Hands the text over without copying: the old Run_NextGame is freed first, and clearing
    // Run_ExitGame leaves the block with one owner.
    if (Run_ExitGame) {
        ZV_FREE(Run_NextGame);
        Run_NextGame = Run_ExitGame;
        Run_ExitGame = nullptr;
    }
    RunnerRelaunch();

    FreeRunnerState();
    Run_FirstPass = false;
    return true;
}

}  // namespace

int RunnerMain(int argc, char** argv) {
    Core_InstallServices();
    Runner_PrintBanner("Vuziri Runner : Linux Vuziri V1.3");

    Run_CommandLine = CommandLine_Join(argc, argv);
    MainConsole->Output("CommandLine: %s\n", Run_CommandLine ? Run_CommandLine : "");

    // Relative paths (the asset folder above all) are taken from the
    // executable's folder.
    char* folder = FileName_GetDirectory(GetExePath());
    if (folder) {
        // An empty folder name is skipped, and a failed change of folder does not stop the runner.
        if (folder[0] != '\0' && chdir(folder) != 0) {
            // The folder stays as it was.
        }
        ZV_FREE(folder);
    }

    // A game that could not be loaded or prepared ends the process with
    // status 1 once its pass has shut down.
    Run_Restart = true;
    // The flag was set just above so that the first pass runs.
    while (Run_Restart) {
        if (!RunPass()) return 0;
    }
    return GameFile_LoadFailed ? 1 : 0;
}
