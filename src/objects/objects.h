// Services of objects and instances that the runner core calls.
#pragma once
#include <cstdint>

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

class CInstance;

// Game commands: creating instances (PreCreate and Create performed; null
// on failure), destroying one, and the requests that change the room or end
// or restart the game (acted on by the tick after the frame).
CInstance* Command_InstanceCreate(int32_t objectIndex, float x, float y);
CInstance* Command_InstanceCreateDepth(int32_t objectIndex, int32_t depth, float x, float y);
void Command_InstanceDestroy(CInstance* instance);
void Command_RoomGoto(int32_t room);
void Command_RoomGotoPrevious();
void Command_RoomGotoNext();
void Command_RoomRestart();
void Command_GameEnd();
void Command_GameRestart();
