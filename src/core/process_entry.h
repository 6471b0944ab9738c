// The process entry: the restart loop that runs one pass per game, and the
// platform path queries beside it.
#pragma once
#include <string>

#include "core/core.h"  // RunnerMain

// Command-line text of the current pass (memory-manager block).
extern char* Run_CommandLine;
// True when the entry is to make another pass.
extern bool Run_Restart;
// True while the start-up splash runs.
extern bool Run_Splashing;

// Joins the process arguments (after the program name) into the runner's
// command-line text: each argument wrapped in double quotes when it holds a
// blank or a tab, each followed by one blank, then "-game game.unx".
// The result is a memory-manager block sized to fit.
char* CommandLine_Join(int argc, const char* const* argv);

// The banner's framed title line: the text centred between two asterisks in
// the 39-character frame, or with one blank each side when it is longer.
void Runner_PrintBanner(const char* title);

// The platform message step; nothing to do on Linux.
void ProcessMessages();
// The modal event pump used by the splash and modal dialogs.
bool ProcessSplashMessages();
// Draws one splash frame; a negative mode drops the splash file data.
void DrawSplash(int mode);

// The runner's button for an X button: 1 left, 3 middle, 2 right, 4 and 5
// the wheel; 0 for any other X button.
int MapMouseButton(int xButton);
// X event pump: drains the queue of the main and dialog windows.
void ProcessXEvents();
// Swaps the main window's buffers when the visual is double-buffered; with
// onlyWhenPresenting, only when the back end's present flag is set.
void SwapMainWindowBuffers(bool onlyWhenPresenting);
