// The game data file: finding and reading it, the header values that the
// rest of the runner reads, and the load and preparation steps.
#pragma once
#include <cstdint>

// --- The loaded file (kept for the whole run).
extern unsigned char* GameFile_Data;
extern int GameFile_Size;
// Size + 128: what the debug overlay's memory bar shows.
extern int GameFile_MemoryShown;

// --- Header values.
extern const char* Game_ProjectName;  // names the save-area folder
extern int Game_WindowWidth;
extern int Game_WindowHeight;
extern bool Game_Sandboxed;           // no external-library builtins

// The first game name ever loaded (kept for the builtin that runs another game).
extern char* GameFile_FirstGameName;

// Finds the data file named on the command line (asset folder first, then the
// save area) and reads it whole. A missing file is reported and ends the
// process with status 1 (a game launched by another game ends instead).
void RunnerLoadGame();

// The header pre-scan: header values, code and string tables; it also
// registers the builtin groups.
void GameFile_PreScan(const unsigned char* data, int size);
// Starts the graphics back end with the header's window size.
bool GR_D3D_Init();
// Dispatches every chunk of the loaded file.
bool LoadGameData();
// The preparation steps after loading.
bool PrepareGame();
// Frees this file's state (shutdown).
void GameFile_Free();
