// Core steps that the start-up, the pass and the shutdown call, as empty
// steps until each is built: the game data dispatch and preparation, the
// game state and main loop, options, highscores, timelines, the miscellaneous
// builtins, and the X event pump with the splash.
#include "core/command_line.h"
#include "core/game_file.h"
#include "core/highscore.h"
#include "core/main_loop.h"
#include "core/misc_builtins.h"
#include "core/options.h"
#include "core/process_entry.h"
#include "core/runner_state.h"
#include "core/timeline.h"
#include "foundation/memory_manager.h"

void GameFile_PreScan(const unsigned char*, int) {}
bool GR_D3D_Init() { return false; }
bool LoadGameData() { return false; }
bool PrepareGame() { return false; }
void GameFile_Free() {}

bool Option_ShowErrors = true;

bool Run_Running = false;
int New_Room = -1;
void InitRunnerState() {}
// The game file's name lives for one pass.
void FreeRunnerState() {
    ZV_FREE(Run_GameFile);
    Run_GameFile = nullptr;
}
void EndGame() {}
void FreeCarryLists() {}

void StartMainLoop() {}
int MainLoop_Tick() { return 0; }
void ClearPendingLists() {}

void HighScore_Clear() {}
void HighScore_Load() {}
void HighScore_Save() {}

void TimeLine_FreeAll() {}

void Function_Misc_Init() {}

bool ProcessSplashMessages() { return true; }
void DrawSplash(int) {}
void ProcessXEvents() {}
void SwapMainWindowBuffers(bool) {}
