// The game data file: finding and reading it, the chunk dispatch and the
// preparation of the loaded game. What is read lives in runtime/runtime.h.
#pragma once
#include <cstdint>
#include "runtime/runtime.h"

// Finds the data file named on the command line (asset folder first, then the
// save area), reads "options.ini" beside it and the debug-information file,
// and reads the data file whole. A missing file, and a command line that
// names no game at all, are reported and end the process with status 1 (a
// game launched by another game ends instead, and false is returned). A file
// whose container length (its bytes 4-7) is not the file's length less 8 is
// refused before the rest of it is read: false, after the reason and "Failed
// to load the game".
bool RunnerLoadGame();

// The header pre-scan: header values, code and string tables, variable
// linking; it also registers the builtin groups. False, with a message on the
// main console, when the file is malformed.
bool GameFile_PreScan(unsigned char* data, int size);
// Starts the graphics back end with the header's window size.
bool GR_D3D_Init();
// Dispatches every chunk of the loaded file.
bool LoadGameData();
bool GameFile_Dispatch(unsigned char* data, int size);
// The preparation steps after loading.
bool PrepareGame();
// Frees this file's state (shutdown).
void GameFile_Free();

// Shows a message to the player; under "-headless" it is only written to the
// console, since nobody is there to answer a dialog.
void GameFile_ShowMessage(const char* text);
