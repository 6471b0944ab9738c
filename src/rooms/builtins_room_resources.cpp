// The "room_" resource builtins that query and edit the rooms of the room
// list at run time: their settings, backgrounds, views and cameras, adding,
// duplicating and assigning rooms, and their instance and tile entries.
//
// Handlers read only the arguments they were passed: a missing argument
// reads as 0. A missing room changes nothing and leaves the result as the
// caller set it, unless a default is stated.
#include <cstdint>

#include "runtime/runtime.h"
#include "assets/assets.h"
#include "foundation/memory_manager.h"
#include "objects/objects.h"
#include "rooms/camera.h"
#include "rooms/room.h"
#include "rooms/rooms.h"
#include "script/array.h"
#include "script/coercion.h"
#include "script/function_table.h"
#include "script/runtime_error.h"
#include "script/script.h"
#include "script/value.h"

namespace {


void SetReal(RValue* result, double d) {
    if (RValue_KindNeedsRelease(result->kind)) RValue_Free(result);
    RValue_SetReal(result, d);
}

CRoom* RoomArg(int argc, RValue* args) { return Room_Data(ZVArgInt32(argc, args, 0)); }

// View slot i of the room (argument 1), null for a missing room, a slot
// outside 0..7 or a view that was never made.
RoomView* ViewArg(CRoom* room, int argc, RValue* args) {
    const int32_t view = ZVArgInt32(argc, args, 1);
    if (!room || view < 0 || view >= ROOM_VIEW_COUNT) return nullptr;
    return room->m_views[view];
}

// ---------------------------------------------------------------- queries and settings

void F_RoomExists(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetReal(result, Room_Exists(ZVArgInt32(argc, args, 0)) ? 1.0 : 0.0);
}

void F_RoomGetName(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    ZVCreateString(result, Room_Name(ZVArgInt32(argc, args, 0)));
}

void F_RoomSetWidth(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (CRoom* room = RoomArg(argc, args)) room->m_width = ZVArgInt32(argc, args, 1);
}

void F_RoomSetHeight(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (CRoom* room = RoomArg(argc, args)) room->m_height = ZVArgInt32(argc, args, 1);
}


void F_RoomSetCaption(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    CRoom* room = RoomArg(argc, args);
    if (!room) return;
    ZV_FREE(room->m_caption);
    room->m_caption = MemoryManager_CopyText(ZVArgString(argc, args, 1));
}

void F_RoomSetCode(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    CRoom* room = RoomArg(argc, args);
    if (!room) return;
    ZV_FREE(room->m_creationCodeText);
    room->m_creationCodeText = MemoryManager_CopyText(ZVArgString(argc, args, 1));
}

void F_RoomSetPersistent(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (CRoom* room = RoomArg(argc, args)) room->m_persistent = ZVArgBool(argc, args, 1);
}

void F_RoomSetBackgroundColour(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    CRoom* room = RoomArg(argc, args);
    if (!room) return;
    room->m_colour = static_cast<uint32_t>(ZVArgInt32(argc, args, 1));
    room->m_showColour = ZVArgBool(argc, args, 2);
}

void F_RoomSetBackground(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    CRoom* room = RoomArg(argc, args);
    const int32_t slot = ZVArgInt32(argc, args, 1);
    if (!room || slot < 0 || slot >= ROOM_BACKGROUND_COUNT || !room->m_backgrounds[slot]) return;
    RoomBackground* b = room->m_backgrounds[slot];
    b->visible = ZVArgBool(argc, args, 2);
    b->foreground = ZVArgBool(argc, args, 3);
    b->background = ZVArgInt32(argc, args, 4);
    b->x = ZVArgFloat(argc, args, 5);
    b->y = ZVArgFloat(argc, args, 6);
    b->htiled = ZVArgBool(argc, args, 7);
    b->vtiled = ZVArgBool(argc, args, 8);
    b->hspeed = ZVArgFloat(argc, args, 9);
    b->vspeed = ZVArgFloat(argc, args, 10);
    b->alpha = ZVArgFloat(argc, args, 11);
    b->xscale = 1.0f;
    b->yscale = 1.0f;
}

// The view angle is left as it was.
void F_RoomSetView(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    RoomView* v = ViewArg(RoomArg(argc, args), argc, args);
    if (!v) return;
    v->visible = ZVArgBool(argc, args, 2);
    v->viewX = ZVArgFloat(argc, args, 3);
    v->viewY = ZVArgFloat(argc, args, 4);
    v->viewW = ZVArgFloat(argc, args, 5);
    v->viewH = ZVArgFloat(argc, args, 6);
    v->portX = ZVArgInt32(argc, args, 7);
    v->portY = ZVArgInt32(argc, args, 8);
    v->portW = ZVArgInt32(argc, args, 9);
    v->portH = ZVArgInt32(argc, args, 10);
    v->borderX = ZVArgInt32(argc, args, 11);
    v->borderY = ZVArgInt32(argc, args, 12);
    v->speedX = ZVArgInt32(argc, args, 13);
    v->speedY = ZVArgInt32(argc, args, 14);
    v->followObject = ZVArgInt32(argc, args, 15);
}

void F_RoomSetViewport(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    RoomView* v = ViewArg(RoomArg(argc, args), argc, args);
    if (!v) return;
    v->visible = ZVArgBool(argc, args, 2);
    v->portX = ZVArgInt32(argc, args, 3);
    v->portY = ZVArgInt32(argc, args, 4);
    v->portW = ZVArgInt32(argc, args, 5);
    v->portH = ZVArgInt32(argc, args, 6);
}

// Always an array of five: visible, port x, port y, port width, port
// height; zeros for a missing room or view.
void F_RoomGetViewport(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const RoomView* v = ViewArg(RoomArg(argc, args), argc, args);
    const double values[5] = {v && v->visible ? 1.0 : 0.0, v ? double(v->portX) : 0.0, v ? double(v->portY) : 0.0,
                              v ? double(v->portW) : 0.0, v ? double(v->portH) : 0.0};
    if (RValue_KindNeedsRelease(result->kind)) RValue_Free(result);
    result->flags = 0;
    result->kind = VALUE_ARRAY;
    result->arr = RefArray_Create(result);
    if (result->arr == nullptr || Array_GetElementForWrite(result, 4) == nullptr) return;
    for (int i = 0; i < 5; ++i) {
        RValue element;
        RValue_SetReal(&element, values[i]);
        Array_SetValue(result, &element, i);
    }
}

void F_RoomSetViewEnabled(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (CRoom* room = RoomArg(argc, args)) room->m_viewsEnabled = ZVArgBool(argc, args, 1);
}

void F_RoomGetCamera(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const RoomView* v = ViewArg(RoomArg(argc, args), argc, args);
    SetReal(result, v ? v->cameraId : -1);
}

void F_RoomSetCamera(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (RoomView* v = ViewArg(RoomArg(argc, args), argc, args)) v->cameraId = ZVArgInt32(argc, args, 2);
}

// ---------------------------------------------------------------- the room list

void F_RoomAdd(RValue* result, CInstance*, CInstance*, int, RValue*) { SetReal(result, Room_Add()); }

// The copy's cameras are cloned from the source's; they belong to a room of
// the list now, not to a running copy, so the end of the current room must
// not take them away.
void F_RoomDuplicate(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const int32_t index = ZVArgInt32(argc, args, 0);
    if (!Room_Exists(index)) {
        SetReal(result, -1);
        return;
    }
    const int copy = Room_Duplicate(index);
    if (CRoom* room = Room_Data(copy)) {
        for (RoomView* v : room->m_views) {
            if (!v || v->cameraId < 0) continue;
            if (CCamera* camera = g_CameraManager.GetCamera(v->cameraId)) camera->m_roomCopy = false;
        }
    }
    SetReal(result, copy);
}

void F_RoomAssign(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Room_Assign(ZVArgInt32(argc, args, 0), ZVArgInt32(argc, args, 1))) Error_ReportRuntime("Error assigning a room.", false);
}

// The entry gets no creation or pre-create code; entering the room builds
// its instance once, with its events.
void F_RoomInstanceAdd(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    CRoom* room = Room_Data(ZVArgInt32(argc, args, 0));
    RValue_SetReal(result, room ? CRoom::AddInstanceEntry(room, ZVArgFloat(argc, args, 1), ZVArgFloat(argc, args, 2),
                                                         ZVArgInt32(argc, args, 3))
                                : -1);
}

// Intended to do nothing: a room keeps its instance entries, so entering it
// again builds the same instances.
void F_RoomInstanceClear(RValue*, CInstance*, CInstance*, int, RValue*) {}

// Tile entries. The background is checked before the room, as game code
// sees the background error even for a room that does not exist.
void AddTile(RValue* result, int argc, RValue* args, float xscale, float yscale, uint32_t colour) {
    RValue_SetReal(result, -1);
    const int32_t background = ZVArgInt32(argc, args, 1);
    if (!Background_Exists(background)) {
        Error_ReportRuntime("Background does not exist.", false);
        return;
    }
    CRoom* room = Room_Data(ZVArgInt32(argc, args, 0));
    if (!room) return;
    RValue_SetReal(result, room->AddTile(background, ZVArgInt32(argc, args, 2), ZVArgInt32(argc, args, 3),
                                         ZVArgInt32(argc, args, 4), ZVArgInt32(argc, args, 5), xscale, yscale,
                                         ZVArgFloat(argc, args, 6), ZVArgFloat(argc, args, 7), ZVArgFloat(argc, args, 8),
                                         colour));
}

void F_RoomTileAdd(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    AddTile(result, argc, args, 1.0f, 1.0f, 0xFFFFFFFFu);
}

void F_RoomTileAddExt(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    float alpha = ZVArgFloat(argc, args, 11);
    // Clamped so that a NaN or an out-of-range alpha never shifts into the
    // colour's other bits.
    if (!(alpha >= 0.0f)) alpha = 0.0f;
    if (alpha > 1.0f) alpha = 1.0f;
    const uint32_t colour = (static_cast<uint32_t>(alpha * 255.0f) << 24) | 0xFFFFFFu;
    AddTile(result, argc, args, ZVArgFloat(argc, args, 9), ZVArgFloat(argc, args, 10), colour);
}

void F_RoomTileClear(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    CRoom* room = Room_Data(ZVArgInt32(argc, args, 0));
    if (room) room->ClearTiles();
}

}  // namespace

void RoomResource_RegisterFunctions() {
    Function_Add("room_exists", F_RoomExists, 1);
    Function_Add("room_get_name", F_RoomGetName, 1);
    Function_Add("room_name", F_RoomGetName, 1);
    Function_Add("room_set_width", F_RoomSetWidth, 2);
    Function_Add("room_set_height", F_RoomSetHeight, 2);
    Function_Add("room_set_caption", F_RoomSetCaption, 2);
    Function_Add("room_set_code", F_RoomSetCode, 2);
    Function_Add("room_set_persistent", F_RoomSetPersistent, 2);
    Function_Add("room_set_background_colour", F_RoomSetBackgroundColour, 3);
    Function_Add("room_set_background_color", F_RoomSetBackgroundColour, 3);
    Function_Add("room_set_background", F_RoomSetBackground, 12);
    // Views are edited through cameras and viewports in layer-era games.
    if (!Game_LayerEra) Function_Add("room_set_view", F_RoomSetView, 16);
    if (Game_LayerEra) {
        Function_Add("room_set_viewport", F_RoomSetViewport, 7);
        Function_Add("room_get_viewport", F_RoomGetViewport, 2);
    }
    Function_Add("room_set_view_enabled", F_RoomSetViewEnabled, 2);
    if (Game_LayerEra) {
        Function_Add("room_get_camera", F_RoomGetCamera, 2);
        Function_Add("room_set_camera", F_RoomSetCamera, 3);
    }
    Function_Add("room_add", F_RoomAdd, 0);
    Function_Add("room_duplicate", F_RoomDuplicate, 1);
    Function_Add("room_assign", F_RoomAssign, 2);
    Function_Add("room_instance_add", F_RoomInstanceAdd, 4);
    Function_Add("room_instance_clear", F_RoomInstanceClear, 1);
    Function_Add("room_tile_add", F_RoomTileAdd, 9);
    Function_Add("room_tile_add_ext", F_RoomTileAddExt, 12);
    Function_Add("room_tile_clear", F_RoomTileClear, 1);
}
