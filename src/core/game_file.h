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
// The readers the dispatcher chooses between, where a chunk's reader depends
// on the game: the options chunk picks the audio engine or the legacy sound
// layer for the sound chunks, and the particle shapes look for sprites only
// once the embedded images were read. Each starts as its owner's reader
// (taking the body, its length and the start of the file); a test may put its
// own in to see which the dispatcher calls and in what order.
struct ChunkReaders {
    bool (*Audio_Load)(uint8_t* body, uint32_t length, uint8_t* base);
    bool (*AudioGroup_Load)(uint8_t* body, uint32_t length, uint8_t* base);
    bool (*Audio_WAVs)(uint8_t* body, uint32_t length, uint8_t* base, int flags);
    bool (*Sound_Init)(uint8_t* body, uint32_t length, uint8_t* base);
    bool (*Wave_Init)(uint8_t* body, uint32_t length, uint8_t* base);
    bool (*EmbeddedImage_Load)(uint8_t* body, uint32_t length, uint8_t* base);
    void (*Particle_Shapes_FindSprites)();
};
extern ChunkReaders GameFile_Readers;
// The preparation steps after loading.
bool PrepareGame();
// Frees this file's state (shutdown).
void GameFile_Free();

// Shows a message to the player; under "-headless" it is only written to the
// console, since nobody is there to answer a dialog.
void GameFile_ShowMessage(const char* text);
