// The game builtins built so far: creating and destroying instances, room
// requests and ending or restarting the game.
#include "objects/events.h"
#include "runtime/runtime.h"
#include "objects/objects.h"
#include "script/coercion.h"
#include "script/function_table.h"
#include "objects/instance.h"
#include "script/script.h"
#include "script/value.h"
#include "script/code.h"
#include "script/runtime_error.h"

bool Command_GameEndRunning();

namespace {

void SetCreated(RValue* result, CInstance* instance) {
    RValue_SetReal(result, instance ? instance->i_id : -1);
}

// The walk over a designator; each live instance is destroyed with its
// events, or only cleaned up and marked when perf is false.
void Instance_Destroy(CInstance* self, CInstance* other, int32_t designator, bool perf) {
    InstanceIterator it;
    InstanceIterator::Start(&it, designator, self, other, 0);
    for (CInstance* instance = InstanceIterator::Current(&it); instance; instance = InstanceIterator::Current(&it)) {
        InstanceIterator::Next(&it);
        if (instance->i_flags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED)) continue;
        if (perf) {
            Command_InstanceDestroy(instance);
        } else {
            Perform_Event_Instance(instance, instance, EVENT_CLEANUP, 0);
            instance->i_flags |= INSTANCE_DESTROYED;
            ++Run_DestroyedCount;
        }
    }
}

}  // namespace

void F_InstanceCreate(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    SetCreated(result, Command_InstanceCreate(ZVGetInt32(args, 2), ZVGetFloat(args, 0), ZVGetFloat(args, 1)));
}

void F_InstanceCreateDepth(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    SetCreated(result, Command_InstanceCreateDepth(ZVGetInt32(args, 3), ZVGetInt32(args, 2), ZVGetFloat(args, 0),
                                                   ZVGetFloat(args, 1)));
}

void F_InstanceDestroy(RValue*, CInstance* self, CInstance* other, int argc, RValue* args) {
    const int32_t designator = argc >= 1 ? ZVGetInt32(args, 0) : -1;
    const bool perf = argc >= 2 ? ZVGetInt32(args, 1) != 0 : true;
    Instance_Destroy(self, other, designator, perf);
}

void F_RoomGoto(RValue*, CInstance*, CInstance*, int, RValue* args) { Command_RoomGoto(ZVGetInt32(args, 0)); }
void F_RoomGotoPrevious(RValue*, CInstance*, CInstance*, int, RValue*) { Command_RoomGotoPrevious(); }
void F_RoomGotoNext(RValue*, CInstance*, CInstance*, int, RValue*) { Command_RoomGotoNext(); }

void F_RoomPrevious(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    const int32_t room = ZVGetInt32(args, 0);
    RValue_SetReal(result, !Room_Exists(room) || room == Room_First() ? -1 : Room_Previous(room));
}

void F_RoomNext(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    const int32_t room = ZVGetInt32(args, 0);
    RValue_SetReal(result, !Room_Exists(room) || room == Room_Last() ? -1 : Room_Next(room));
}

void F_RoomRestart(RValue*, CInstance*, CInstance*, int, RValue*) { Command_RoomRestart(); }

void F_GameEnd(int argc, RValue* args) {
    if (argc >= 1 && args) Run_ExitCode = ZVGetInt32(args, 0);
    if (Command_GameEndRunning()) return;
    Command_GameEnd();
}

void F_GameEndBuiltin(RValue*, CInstance*, CInstance*, int argc, RValue* args) { F_GameEnd(argc, args); }
void F_GameRestart(RValue*, CInstance*, CInstance*, int, RValue*) { Command_GameRestart(); }

void Game_RegisterFunctions() {
    Function_Add("instance_create", F_InstanceCreate, 3);
    Function_Add("instance_create_depth", F_InstanceCreateDepth, 4);
    Function_Add("instance_destroy", F_InstanceDestroy, -1);
    Function_Add("room_goto", F_RoomGoto, 1);
    Function_Add("room_goto_previous", F_RoomGotoPrevious, 0);
    Function_Add("room_goto_next", F_RoomGotoNext, 0);
    Function_Add("room_previous", F_RoomPrevious, 1);
    Function_Add("room_next", F_RoomNext, 1);
    Function_Add("room_restart", F_RoomRestart, 0);
    Function_Add("game_end", F_GameEndBuiltin, -1);
    Function_Add("game_restart", F_GameRestart, 0);
}
