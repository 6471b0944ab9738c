// The runner's game state and the transitions of a game.
#pragma once

// The main loop runs while set.
extern bool Run_Running;
// Pending room request: -1 none, -100 end the game, -200 restart it,
// -400 end it and run the next game, 0 or more go to that room.
extern int New_Room;

// Sets the state's defaults (every pass).
void InitRunnerState();
// Frees the pass's game state (end of every pass).
void FreeRunnerState();
// Ends the game.
void EndGame();
// Destroys the persistent instances on their way to the next room (shutdown).
void FreeCarryLists();
