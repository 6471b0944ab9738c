// The runner's game state and the transitions of a game.
#pragma once
#include <cstdint>

#include "runtime/runtime.h"

// Starts the game: tables, state and the first room of the room order.
void StartGame();
// Ends the current room and starts the room of that index.
void SwitchRoom(int room);

// Sets the state's defaults (every pass).
void InitRunnerState();
// Frees the pass's game state (end of every pass).
void FreeRunnerState();
// Ends the game.
void EndGame();
// Destroys the persistent instances on their way to the next room (shutdown).
void FreeCarryLists();

// A game that cannot go on: a game launched by another game ends (and the
// caller returns); any other runner exits with status 1.
void EndOrExit();

// Frame step: the saved game that "game_load" asked for is loaded at the
// start of the next step; false when none was queued or it was refused.
bool LoadGame_Execute();
// Saved games: a save into the buffer of an index (false when there is none)
// or into a file of the save area, and a load from either, queued for the
// start of the next frame step (false when refused).
bool SaveGame_ToBuffer(int32_t index);
void SaveGame_ToFile(const char* name);
bool LoadGame_FromBuffer(int32_t index);
void LoadGame_FromFile(const char* name);
// The motion stage: friction, gravity, paths and positions of every active
// instance; true when the room has a physics world.
bool UpdateMotion();
