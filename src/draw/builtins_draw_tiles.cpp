// The legacy tile builtins: single tiles of the current room by id, adding
// and deleting them, and acting on every tile of one depth. The tiles are the
// room's live tile array; tiles are found by id through the room.
#include <cstdint>
#include <vector>

#include "assets/assets.h"
#include "draw/builtins_draw.h"
#include "draw/draw.h"
#include "rooms/room.h"
#include "script/coercion.h"
#include "script/function_table.h"
#include "script/runtime_error.h"
#include "script/value.h"

namespace {

using R = RValue;

// The live tile of the id argument, or null after the report.
RoomTile* TileArgument(R* args) {
    const int32_t id = ZVGetInt32(args, 0);
    CRoom* room = Run_CurrentRoom;
    // Without a current room the index is -1, so a missing room and an unknown id end in the same
    // report.
    const int32_t index = room != nullptr ? room->FindTile(id) : -1;
    if (index < 0) {
        Error_ReportRuntime("Tile does not exist.", false);
        return nullptr;
    }
    // The pointer leads into the room's own array, so writes through it change the live tile. Use
    // it at once and do not keep it across an insert or delete, which changes that array.
    return &room->m_tiles[index];
}

// These values are template arguments of F_TileGet, which gives each property its own handler. A
// new property needs a value here, a case in FieldOf and a line in DrawTiles_RegisterFunctions.
enum TileField { TX, TY, TDEPTH, TXSCALE, TYSCALE, TALPHA, TLEFT, TTOP, TWIDTH, THEIGHT, TBACKGROUND, TBLEND, TVISIBLE };

double FieldOf(const RoomTile& t, TileField f) {
    switch (f) {
        case TX: return t.x;
        case TY: return t.y;
        case TDEPTH: return t.depth;
        case TXSCALE: return t.xscale;
        case TYSCALE: return t.yscale;
        case TALPHA: return t.alpha;
        case TLEFT: return t.left;
        case TTOP: return t.top;
        case TWIDTH: return t.width;
        case THEIGHT: return t.height;
        case TBACKGROUND: return t.background;
        // Going through a signed 32-bit value mirrors the setter: a blend set as -1 is stored as
        // 0xFFFFFFFF and reads back as -1, not 4294967295.
        case TBLEND: return static_cast<int32_t>(t.blend);
        case TVISIBLE: return t.visible ? 1.0 : 0.0;
    }
    return 0.0;
}

// One body serves all the property getters. An unknown tile is reported by TileArgument and the
// script then gets 0, which cannot be told from a real 0 by the value alone; tile_exists answers
// that question without a report.
template <TileField F>
void F_TileGet(R* result, CInstance*, CInstance*, int, R* args) {
    const RoomTile* tile = TileArgument(args);
    DrawResult_SetReal(result, tile != nullptr ? FieldOf(*tile, F) : 0.0);
}

void F_TileSetPosition(R*, CInstance*, CInstance*, int, R* args) {
    RoomTile* tile = TileArgument(args);
    if (tile == nullptr) return;
    tile->x = ZVGetFloat(args, 1);
    tile->y = ZVGetFloat(args, 2);
}

void F_TileSetVisible(R*, CInstance*, CInstance*, int, R* args) {
    RoomTile* tile = TileArgument(args);
    if (tile != nullptr) tile->visible = ZVGetBool(args, 1);
}

void F_TileSetBackground(R*, CInstance*, CInstance*, int, R* args) {
    RoomTile* tile = TileArgument(args);
    // The index is stored as given; the check that the background exists is made in tile_add.
    if (tile != nullptr) tile->background = ZVGetInt32(args, 1);
}

void F_TileSetRegion(R*, CInstance*, CInstance*, int, R* args) {
    RoomTile* tile = TileArgument(args);
    if (tile == nullptr) return;
    tile->left = ZVGetInt32(args, 1);
    tile->top = ZVGetInt32(args, 2);
    tile->width = ZVGetInt32(args, 3);
    tile->height = ZVGetInt32(args, 4);
}

// Only the field: the array keeps its order.
void F_TileSetDepth(R*, CInstance*, CInstance*, int, R* args) {
    RoomTile* tile = TileArgument(args);
    if (tile != nullptr) tile->depth = ZVGetFloat(args, 1);
}

void F_TileSetScale(R*, CInstance*, CInstance*, int, R* args) {
    RoomTile* tile = TileArgument(args);
    if (tile == nullptr) return;
    tile->xscale = ZVGetFloat(args, 1);
    tile->yscale = ZVGetFloat(args, 2);
}

void F_TileSetBlend(R*, CInstance*, CInstance*, int, R* args) {
    RoomTile* tile = TileArgument(args);
    // The cast keeps the bits of a negative number, so FieldOf can hand the same number back.
    if (tile != nullptr) tile->blend = static_cast<uint32_t>(ZVGetInt32(args, 1));
}

void F_TileSetAlpha(R*, CInstance*, CInstance*, int, R* args) {
    RoomTile* tile = TileArgument(args);
    if (tile != nullptr) tile->alpha = ZVGetFloat(args, 1);
}

// Takes background, left, top, width, height, x, y and depth in that order, builds the tile
// locally and passes it to the room. The background is checked before the other arguments are
// read.
void F_TileAdd(R* result, CInstance*, CInstance*, int, R* args) {
    // The result starts as -1, so each early return below already reports failure to the script.
    DrawResult_SetReal(result, -1.0);
    RoomTile t = {};
    t.background = ZVGetInt32(args, 0);
    if (!Background_Exists(t.background)) {
        Error_ReportRuntime("Background does not exist.", false);
        return;
    }
    t.left = ZVGetInt32(args, 1);
    t.top = ZVGetInt32(args, 2);
    t.width = ZVGetInt32(args, 3);
    t.height = ZVGetInt32(args, 4);
    t.x = ZVGetFloat(args, 5);
    t.y = ZVGetFloat(args, 6);
    t.depth = ZVGetFloat(args, 7);
    // The script does not pass these, so a new tile starts at normal size, with a white blend,
    // full alpha and visible. The zero initialisation above would otherwise leave it with scale 0
    // and hidden.
    t.xscale = 1.0f;
    t.yscale = 1.0f;
    t.blend = 0xFFFFFFu;
    t.alpha = 1.0f;
    t.visible = true;
    CRoom* room = Run_CurrentRoom;
    if (room == nullptr) return;
    const int32_t index = room->InsertTile(t);
    // The id is read from the tile as stored in the room, since the local copy still has the zero
    // it was initialised with. The array index is not the id and must not be returned in its
    // place.
    if (index >= 0) DrawResult_SetReal(result, room->m_tiles[index].id);
}

// A failed lookup is an ordinary answer here, so it gives 0 with no report, and so does having no
// current room.
void F_TileExists(R* result, CInstance*, CInstance*, int, R* args) {
    const int32_t id = ZVGetInt32(args, 0);
    CRoom* room = Run_CurrentRoom;
    DrawResult_SetReal(result, room != nullptr && room->FindTile(id) >= 0 ? 1.0 : 0.0);
}

// Looks the tile up itself, without TileArgument, because DeleteTile wants the array index and not
// a pointer.
void F_TileDelete(R*, CInstance*, CInstance*, int, R* args) {
    const int32_t id = ZVGetInt32(args, 0);
    CRoom* room = Run_CurrentRoom;
    const int32_t index = room != nullptr ? room->FindTile(id) : -1;
    if (index < 0) {
        Error_ReportRuntime("Tile does not exist.", false);
        return;
    }
    room->DeleteTile(index);
}

// The layer handlers name a layer by its depth and leave the work to the room. With no current
// room they do nothing and report nothing.
void F_TileLayerHide(R*, CInstance*, CInstance*, int, R* args) {
    const float depth = ZVGetFloat(args, 0);
    if (Run_CurrentRoom != nullptr) Run_CurrentRoom->HideTileLayer(depth);
}

void F_TileLayerShow(R*, CInstance*, CInstance*, int, R* args) {
    const float depth = ZVGetFloat(args, 0);
    if (Run_CurrentRoom != nullptr) Run_CurrentRoom->ShowTileLayer(depth);
}

void F_TileLayerDelete(R*, CInstance*, CInstance*, int, R* args) {
    const float depth = ZVGetFloat(args, 0);
    if (Run_CurrentRoom != nullptr) Run_CurrentRoom->DeleteTileLayer(depth);
}

void F_TileLayerShift(R*, CInstance*, CInstance*, int, R* args) {
    const float depth = ZVGetFloat(args, 0), dx = ZVGetFloat(args, 1), dy = ZVGetFloat(args, 2);
    if (Run_CurrentRoom != nullptr) Run_CurrentRoom->ShiftTileLayer(depth, dx, dy);
}

// Gives the id of the tile found at the point, or -1. A missing room also yields index -1, which
// keeps the room pointer from being used below.
void F_TileLayerFind(R* result, CInstance*, CInstance*, int, R* args) {
    const float depth = ZVGetFloat(args, 0), x = ZVGetFloat(args, 1), y = ZVGetFloat(args, 2);
    CRoom* room = Run_CurrentRoom;
    const int32_t index = room != nullptr ? room->FindTileAt(depth, x, y) : -1;
    DrawResult_SetReal(result, index >= 0 ? room->m_tiles[index].id : -1);
}

void F_TileLayerDeleteAt(R*, CInstance*, CInstance*, int, R* args) {
    const float depth = ZVGetFloat(args, 0), x = ZVGetFloat(args, 1), y = ZVGetFloat(args, 2);
    if (Run_CurrentRoom != nullptr) Run_CurrentRoom->DeleteTilesAt(depth, x, y);
}

void F_TileLayerDepth(R*, CInstance*, CInstance*, int, R* args) {
    const float depth = ZVGetFloat(args, 0), newDepth = ZVGetFloat(args, 1);
    if (Run_CurrentRoom != nullptr) Run_CurrentRoom->SetTileLayerDepth(depth, newDepth);
}

// A missing room counts as zero tiles. The callers rely on this: any index that passes a
// comparison with the count implies that there is a room to read from.
int32_t TileCount() { return Run_CurrentRoom != nullptr ? Run_CurrentRoom->m_tileCount : 0; }

void F_TileGetCount(R* result, CInstance*, CInstance*, int, R*) { DrawResult_SetReal(result, TileCount()); }

void F_TileGetId(R* result, CInstance*, CInstance*, int, R* args) {
    const int32_t index = ZVGetInt32(args, 0);
    // The argument is a position in the live array from 0 to count - 1, not an id. Positions may
    // shift when tiles are added or deleted, so ids are what a script should keep.
    DrawResult_SetReal(result, index >= 0 && index < TileCount() ? Run_CurrentRoom->m_tiles[index].id : -1);
}

void F_TileGetIds(R* result, CInstance*, CInstance*, int argc, R*) {
    const int32_t n = TileCount();
    // With no tiles the handler returns before the argument check and leaves the result as it came
    // in, so no empty array is made.
    if (n == 0) return;
    if (argc != 0) {
        Error_ReportRuntime("Incorrect argument count", false);
        return;
    }
    std::vector<double> ids(static_cast<size_t>(n));
    // Script numbers are doubles, and a double holds every 32-bit integer exactly, so the ids
    // survive the conversion.
    for (int32_t i = 0; i < n; ++i) ids[i] = Run_CurrentRoom->m_tiles[i].id;
    ZVSetArrayResultValues(result, n, ids.data());
}

void F_TileGetIdsAtDepth(R* result, CInstance*, CInstance*, int, R* args) {
    const float depth = ZVGetFloat(args, 0);
    const int32_t n = TileCount();
    if (n == 0) return;
    std::vector<double> ids;
    for (int32_t i = 0; i < n; ++i) {
        const RoomTile& t = Run_CurrentRoom->m_tiles[i];
        // The comparison is exact. It works for depths such as 0.1 because the tile's depth and
        // the argument were both narrowed to float, which rounds the same number the same way.
        if (t.depth == depth) ids.push_back(t.id);
    }
    // When the room has tiles but none at this depth, the count is 0 and the script gets an empty
    // array.
    ZVSetArrayResultValues(result, static_cast<int>(ids.size()), ids.data());
}

}  // namespace

// The tile getters are instances of one template, so the enum value beside each name is what ties
// it to its field. The last number is the argument count, with the tile id included:
// tile_set_region takes 5, the id and four values.
void DrawTiles_RegisterFunctions() {
    Function_Add("tile_get_x", F_TileGet<TX>, 1);
    Function_Add("tile_get_y", F_TileGet<TY>, 1);
    Function_Add("tile_get_depth", F_TileGet<TDEPTH>, 1);
    Function_Add("tile_get_xscale", F_TileGet<TXSCALE>, 1);
    Function_Add("tile_get_yscale", F_TileGet<TYSCALE>, 1);
    Function_Add("tile_get_alpha", F_TileGet<TALPHA>, 1);
    Function_Add("tile_get_left", F_TileGet<TLEFT>, 1);
    Function_Add("tile_get_top", F_TileGet<TTOP>, 1);
    Function_Add("tile_get_width", F_TileGet<TWIDTH>, 1);
    Function_Add("tile_get_height", F_TileGet<THEIGHT>, 1);
    Function_Add("tile_get_background", F_TileGet<TBACKGROUND>, 1);
    Function_Add("tile_get_blend", F_TileGet<TBLEND>, 1);
    Function_Add("tile_get_visible", F_TileGet<TVISIBLE>, 1);
    Function_Add("tile_set_position", F_TileSetPosition, 3);
    Function_Add("tile_set_visible", F_TileSetVisible, 2);
    Function_Add("tile_set_background", F_TileSetBackground, 2);
    Function_Add("tile_set_region", F_TileSetRegion, 5);
    Function_Add("tile_set_depth", F_TileSetDepth, 2);
    Function_Add("tile_set_scale", F_TileSetScale, 3);
    Function_Add("tile_set_blend", F_TileSetBlend, 2);
    Function_Add("tile_set_alpha", F_TileSetAlpha, 2);
    Function_Add("tile_add", F_TileAdd, 8);
    Function_Add("tile_exists", F_TileExists, 1);
    Function_Add("tile_delete", F_TileDelete, 1);
    Function_Add("tile_layer_hide", F_TileLayerHide, 1);
    Function_Add("tile_layer_show", F_TileLayerShow, 1);
    Function_Add("tile_layer_delete", F_TileLayerDelete, 1);
    Function_Add("tile_layer_shift", F_TileLayerShift, 3);
    Function_Add("tile_layer_find", F_TileLayerFind, 3);
    Function_Add("tile_layer_delete_at", F_TileLayerDeleteAt, 3);
    Function_Add("tile_layer_depth", F_TileLayerDepth, 2);
    Function_Add("tile_get_count", F_TileGetCount, 0);
    Function_Add("tile_get_id", F_TileGetId, 1);
    Function_Add("tile_get_ids", F_TileGetIds, 0);
    Function_Add("tile_get_ids_at_depth", F_TileGetIdsAtDepth, 1);
}
