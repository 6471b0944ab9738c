// Services of objects and instances that the runner core calls.
#pragma once

struct RValue;

// Sets the text of "working_directory" to "assets/" unless it is already set.
void WorkingDirectory_Init();

// Empties the path list (start-up).
void Path_ResetList();
// Destroys every motion-planning grid (shutdown).
void MPGrid_FreeAll();
// Frees the per-event object lists, then every object and the object table (shutdown).
void Object_FreeEventLists();
void Object_FreeAll();

// "game_end": with an argument its first value becomes the exit code; then,
// unless the game is already ending, runs the game-end code and requests the
// end of the game. Called with (0, null) to end a game instead of the process.
void F_GameEnd(int argc, RValue* args);

// Builtin registrars: instance, motion, collision, room and game builtins;
// drag-and-drop action builtins.
void Game_RegisterFunctions();
void Action_RegisterFunctions();
