// The runner's game state and the transitions of a game.
#pragma once
#include <cstdint>

// The main loop runs while set.
extern bool Run_Running;
// Pending room request: -1 none, -100 end the game, -200 restart it,
// -400 end it and run the next game, 0 or more go to that room.
extern int New_Room;

struct RefString;

// The game's own state behind the built-in variables of the same names;
// kept in the save game.
extern int32_t Run_Score;
extern int32_t Run_Lives;
extern double Run_Health;
extern bool Run_ShowScore;
extern bool Run_ShowScoreSet;  // the game assigned show_score
extern bool Run_ShowLives;
extern bool Run_ShowHealth;
extern RefString* Run_CaptionScore;
extern RefString* Run_CaptionLives;
extern RefString* Run_CaptionHealth;
extern int32_t Run_CursorSprite;
extern int32_t Run_TransitionKind;
extern int32_t Run_ViewCurrent;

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
