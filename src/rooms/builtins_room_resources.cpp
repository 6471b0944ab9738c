// The resource builtins that edit rooms and object classes at run time:
// adding, duplicating and assigning rooms, their instance and tile entries,
// and an object's collision flag, parent and event lists. They live with the
// rooms because they reach both the room list and the object table.
//
// Handlers read only the arguments they were passed: a missing argument
// reads as 0. A missing room or object changes nothing and leaves the result
// as the caller set it, unless a default is stated.
#include <cstdint>

#include "assets/assets.h"
#include "foundation/memory_manager.h"
#include "objects/object.h"
#include "objects/objects.h"
#include "rooms/room.h"
#include "rooms/rooms.h"
#include "script/coercion.h"
#include "script/function_table.h"
#include "script/runtime_error.h"
#include "script/value.h"

namespace {

float FloatArg(int argc, RValue* args, int i) { return i < argc ? ZVGetFloat(args, i) : 0.0f; }
int32_t IntArg(int argc, RValue* args, int i) { return i < argc ? ZVGetInt32(args, i) : 0; }
bool BoolArg(int argc, RValue* args, int i) { return i < argc ? ZVGetBool(args, i) : false; }

// ---------------------------------------------------------------- rooms

void F_RoomAdd(RValue* result, CInstance*, CInstance*, int, RValue*) { RValue_SetReal(result, Room_Add()); }

void F_RoomDuplicate(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const int32_t index = IntArg(argc, args, 0);
    RValue_SetReal(result, Room_Exists(index) ? Room_Duplicate(index) : -1);
}

void F_RoomAssign(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Room_Assign(IntArg(argc, args, 0), IntArg(argc, args, 1))) Error_ReportRuntime("Error assigning a room.", false);
}

// The entry gets no creation or pre-create code; entering the room builds
// its instance once, with its events.
void F_RoomInstanceAdd(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    CRoom* room = Room_Data(IntArg(argc, args, 0));
    RValue_SetReal(result, room ? CRoom::AddInstanceEntry(room, FloatArg(argc, args, 1), FloatArg(argc, args, 2),
                                                         IntArg(argc, args, 3))
                                : -1);
}

// Empties the room's instance entries, so that entering it builds no
// instance of its own; a room running already keeps its live instances.
void F_RoomInstanceClear(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    CRoom* room = Room_Data(IntArg(argc, args, 0));
    if (room) Room_ClearInstanceEntries(room);
}

// Tile entries. The background is checked before the room, as game code
// sees the background error even for a room that does not exist.
void AddTile(RValue* result, int argc, RValue* args, float xscale, float yscale, uint32_t colour) {
    RValue_SetReal(result, -1);
    const int32_t background = IntArg(argc, args, 1);
    if (!Background_Exists(background)) {
        Error_ReportRuntime("Background does not exist.", false);
        return;
    }
    CRoom* room = Room_Data(IntArg(argc, args, 0));
    if (!room) return;
    RValue_SetReal(result, room->AddTile(background, IntArg(argc, args, 2), IntArg(argc, args, 3),
                                         IntArg(argc, args, 4), IntArg(argc, args, 5), xscale, yscale,
                                         FloatArg(argc, args, 6), FloatArg(argc, args, 7), FloatArg(argc, args, 8),
                                         colour));
}

void F_RoomTileAdd(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    AddTile(result, argc, args, 1.0f, 1.0f, 0xFFFFFFFFu);
}

void F_RoomTileAddExt(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    float alpha = FloatArg(argc, args, 11);
    // Clamped so that a NaN or an out-of-range alpha never shifts into the
    // colour's other bits.
    if (!(alpha >= 0.0f)) alpha = 0.0f;
    if (alpha > 1.0f) alpha = 1.0f;
    const uint32_t colour = (static_cast<uint32_t>(alpha * 255.0f) << 24) | 0xFFFFFFu;
    AddTile(result, argc, args, FloatArg(argc, args, 9), FloatArg(argc, args, 10), colour);
}

void F_RoomTileClear(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    CRoom* room = Room_Data(IntArg(argc, args, 0));
    if (room) room->ClearTiles();
}

// ---------------------------------------------------------------- objects

void F_ObjectSetCollisions(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    CObject* object = Object_Lookup(IntArg(argc, args, 0));
    if (!object) return;
    if (BoolArg(argc, args, 1)) object->m_flags |= OBJECT_COLLISIONS_ENABLED;
    else object->m_flags &= ~OBJECT_COLLISIONS_ENABLED;
}

void F_ObjectSetParent(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    Object_SetParent(IntArg(argc, args, 0), IntArg(argc, args, 1));
}

// The event stays in the object's map (running code may be inside it); the
// event-object tables are built again from the maps.
void F_ObjectEventClear(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    CObject* object = Object_Lookup(IntArg(argc, args, 0));
    if (object && object->FindOwnEvent(IntArg(argc, args, 1), IntArg(argc, args, 2))) Object_BuildEventLists();
}

}  // namespace

void Room_ClearInstanceEntries(CRoom* room) {
    if (!room) return;
    RoomEntryArray* empty = static_cast<RoomEntryArray*>(ZV_ALLOC(8, true));
    if (!empty) return;
    // An array shared with another room is left to its owner.
    if (room->m_ownsInstanceEntries) ZV_FREE(room->m_instanceEntries);
    room->m_instanceEntries = empty;
    room->m_ownsInstanceEntries = true;
}

void RoomResource_RegisterFunctions() {
    Function_Add("object_set_collisions", F_ObjectSetCollisions, 2);
    Function_Add("object_set_parent", F_ObjectSetParent, 2);
    Function_Add("object_event_clear", F_ObjectEventClear, 3);
    Function_Add("room_add", F_RoomAdd, 0);
    Function_Add("room_duplicate", F_RoomDuplicate, 1);
    Function_Add("room_assign", F_RoomAssign, 2);
    Function_Add("room_instance_add", F_RoomInstanceAdd, 4);
    Function_Add("room_instance_clear", F_RoomInstanceClear, 1);
    Function_Add("room_tile_add", F_RoomTileAdd, 9);
    Function_Add("room_tile_add_ext", F_RoomTileAddExt, 12);
    Function_Add("room_tile_clear", F_RoomTileClear, 1);
}
