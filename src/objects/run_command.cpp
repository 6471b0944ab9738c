// Game commands: creating and destroying instances from game code, and the
// room and game requests, which only store the pending request; the tick
// acts on it after the frame.
#include <cstdio>
#include <cstring>
#include <new>

#include "foundation/console.h"
#include "objects/events.h"
#include "objects/instance.h"
#include "objects/object.h"
#include "objects/objects.h"
#include "runtime/runtime.h"
#include "script/code.h"
#include "script/runtime_error.h"
#include "script/script_object.h"
#include "script/value.h"

namespace {

// Set while the game-end code runs: "game_end" from inside it only sets
// the exit status.
bool g_gameEndRunning = false;

// Common end of the four create commands. A null instance passes through, so they need not test
// for failure themselves. The created flag is set only after both events, so code running in them
// still sees the instance without it.
CInstance* FinishCreation(CInstance* instance) {
    if (!instance) return nullptr;
    Perform_Event_Instance(instance, instance, EVENT_PRECREATE, 0);
    Perform_Event_Instance(instance, instance, EVENT_CREATE, 0);
    instance->i_flags |= INSTANCE_CREATED;
    return instance;
}

// Runs before the room is asked for anything, so a bad object index leaves no instance behind.
bool CheckObject(int32_t objectIndex) {
    if (Object_Exists(objectIndex)) return true;
    char message[96];
    snprintf(message, sizeof message, "Creating instance for non-existing object: %d", objectIndex);
    Error_ReportRuntime(message, false);
    return false;
}

void ReportMissingRoom(int32_t room) {
    char message[64];
    snprintf(message, sizeof message, "Unexisting room number: %d", room);
    Error_ReportRuntime(message, true);
    // Replaces the room number the caller has just stored.
    New_Room = ROOM_REQUEST_NEXT_GAME;
}

}  // namespace

bool Command_GameEndRunning() { return g_gameEndRunning; }

CInstance* Command_InstanceCreate(int32_t objectIndex, float x, float y) {
    if (!CheckObject(objectIndex)) return nullptr;
    return FinishCreation(Objects_Host.Room_AddInstance(objectIndex, x, y));
}

CInstance* Command_InstanceCreateDepth(int32_t objectIndex, int32_t depth, float x, float y) {
    if (!CheckObject(objectIndex)) return nullptr;
    return FinishCreation(Objects_Host.Room_AddInstanceAtDepth(depth, objectIndex, x, y));
}

CInstance* Command_InstanceCreateLayer(int32_t objectIndex, int32_t layerId, float x, float y) {
    if (!CheckObject(objectIndex)) return nullptr;
    // Tells a missing layer apart from a null instance on an existing layer: only the first is
    // reported here.
    bool found = false;
    CInstance* instance = Objects_Host.Room_AddInstanceOnLayerId(layerId, objectIndex, x, y, &found);
    if (!found) {
        MainConsole->Output("Specified layer does not exist\n");
        return nullptr;
    }
    return FinishCreation(instance);
}

CInstance* Command_InstanceCreateLayerNamed(int32_t objectIndex, const char* layerName, float x, float y) {
    if (!CheckObject(objectIndex)) return nullptr;
    bool found = false;
    CInstance* instance = Objects_Host.Room_AddInstanceOnLayerNamed(layerName, objectIndex, x, y, &found);
    if (!found) {
        ZVError("instance_create_layer :: specified layer \"%s\" does not exist", layerName ? layerName : "");
        return nullptr;
    }
    return FinishCreation(instance);
}

void Command_InstanceDestroy(CInstance* instance) {
    if (!instance || (instance->i_flags & INSTANCE_DESTROY_EVENTS_RUN)) return;
    // Set before the events run, so a destroy command issued from inside them returns at once and
    // each event runs only once.
    instance->i_flags |= INSTANCE_DESTROY_EVENTS_RUN;
    Perform_Event_Instance(instance, instance, EVENT_DESTROY, 0);
    Perform_Event_Instance(instance, instance, EVENT_CLEANUP, 0);
    // Marks the instance without freeing it, so the pointer stays usable for the code that is
    // still running.
    instance->i_flags |= INSTANCE_DESTROYED;
    ++Run_DestroyedCount;
    // Entry 1 stands for the deactivated instances, entry 0 for the active ones; just the set that
    // holds this instance is flagged as changed.
    Instance_ActiveSetChanged[(instance->i_flags & INSTANCE_DEACTIVATED) ? 1 : 0] = true;
}

void Command_RoomGoto(int32_t room) {
    New_Room = room;
    Run_TransitionKind = 0;
    // Checked after storing the request, because ReportMissingRoom must overwrite it.
    if (!Objects_Host.Room_Exists(room)) ReportMissingRoom(room);
}

void Command_RoomGotoPrevious() {
    // The ends of the room order are caught here, so they get their own message instead of the one
    // for a missing room.
    if (Run_CurrentRoomIndex == Objects_Host.Room_First()) {
        Error_ReportRuntime("Moving to previous room before the first room.", true);
        New_Room = ROOM_REQUEST_NEXT_GAME;
        return;
    }
    Command_RoomGoto(Objects_Host.Room_Previous(Run_CurrentRoomIndex));
}

void Command_RoomGotoNext() {
    if (Run_CurrentRoomIndex == Objects_Host.Room_Last()) {
        Error_ReportRuntime("Moving to next room after the last room.", true);
        New_Room = ROOM_REQUEST_NEXT_GAME;
        return;
    }
    Command_RoomGoto(Objects_Host.Room_Next(Run_CurrentRoomIndex));
}

// Goes through the ordinary request, so the transition kind is reset here too.
void Command_RoomRestart() { Command_RoomGoto(Run_CurrentRoomIndex); }

void Command_GameEnd() {
    g_gameEndRunning = true;
    // The condition is read anew on each pass, so a count changed by the executed code takes
    // effect.
    for (int32_t i = 0; GameFile_CodeLinked && i < GameEnd_Count && GameEnd_List; ++i) {
        uint32_t index;
        // Copied bytewise, so the list entry need not be aligned.
        memcpy(&index, GameEnd_List + i, sizeof index);
        CCode* code = new (std::nothrow) CCode();
        // An entry that cannot be allocated or prepared is skipped, and the remaining ones still
        // run.
        if (!code) continue;
        code->Init(static_cast<int32_t>(index), 0);
        if (!Code_Prepare(code)) {
            delete code;
            continue;
        }
        RValue result;
        // Gives the result a defined state before the call, so freeing it is valid even if the
        // code returns nothing.
        RValue_SetUndefined(&result);
        Code_ExecuteOn(Global_Object, Global_Object, code, &result);
        RValue_Free(&result);
        delete code;
    }
    // A second call finds no entries to run, so the end code is not repeated while the count stays
    // at -1.
    GameEnd_Count = -1;
    g_gameEndRunning = false;
    // A game already ending after a fatal error keeps that request.
    if (New_Room != ROOM_REQUEST_NEXT_GAME) New_Room = ROOM_REQUEST_END_GAME;
}

void Command_GameRestart() { New_Room = ROOM_REQUEST_RESTART; }
