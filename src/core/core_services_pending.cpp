// Core steps that the start-up, the pass and the shutdown call, as empty
// steps until each is built: the game state, highscores, and the X event
// pump with the splash.
#include "core/command_line.h"
#include "core/game_file.h"
#include "core/highscore.h"
#include "core/process_entry.h"
#include "core/runner_state.h"
#include "foundation/memory_manager.h"

void HighScore_Clear() {}
void HighScore_Load() {}
void HighScore_Save() {}

bool ProcessSplashMessages() { return true; }
void DrawSplash(int) {}
void ProcessXEvents() {}
void SwapMainWindowBuffers(bool) {}
