// Tilemap builtins, the tile-word builtins, draw_tile and draw_tilemap, the
// tileset names that share the background builtins, and the tile element
// builtins.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "assets/assets.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "objects/instance.h"
#include "rooms/builtins_layer.h"
#include "rooms/layer.h"
#include "rooms/room.h"
#include "rooms/view.h"
#include "script/coercion.h"
#include "script/function_table.h"
#include "script/script.h"
#include "script/value.h"

using namespace layerbi;

namespace {

using R = RValue;
using I = CInstance;

// Every room lookup here goes through this call, so the tilemap and tile builtins work on whatever
// room the layer manager has as its target, which need not be Run_CurrentRoom; Place tests for
// that difference.
CRoom* Target() { return CLayerManager::GetTargetRoom(); }

// Reads the element from argument 0 and asks ElementArg for the tilemap kind. The static_cast is
// valid only because of that kind argument, so the two must change together. Callers treat null as
// "no such tilemap".
CLayerTilemapElement* Tilemap(R* args) {
    return static_cast<CLayerTilemapElement*>(ElementArg(Target(), args, 0, kLayerElementTilemap));
}

// The element and its cells for the builtins that read or write cells.
CLayerTilemapElement* TilemapOrSay(R* args, const char* name) {
    // Same lookup as Tilemap, but a miss is written to the console under the builtin's own name;
    // the caller still has to stop on null.
    CLayerTilemapElement* t = Tilemap(args);
    if (!t) MainConsole->Output("%s() - couldn't find specified tilemap\n", name);
    return t;
}

// Shared last step of both create builtins. The element must be completely filled in before this
// call, because it may be set up at once. The returned id is what the script gets as its handle.
int32_t Place(CRoom* room, CLayer* layer, CLayerElement* e) {
    // The id is taken from the shared counter before insertion, so the element already carries it
    // when InsertElement sees it.
    e->m_id = Layer_ElementIdCounter++;
    CLayerManager::InsertElement(room, layer, e, false);
    // Setup happens here only when the target is the running room, and only if insertion has not
    // already made the element ready. An element put in another room is left without setup by this
    // function.
    if (room == Run_CurrentRoom && !e->m_ready) CLayerManager::SetupElement(room, layer, e);
    return e->m_id;
}

// ---------------------------------------------------------------- tilemaps

void F_LayerTilemapGetId(R* result, I*, I*, int argc, R* args) {
    // The failure value is stored first, so every early return below leaves a valid result. Nearly
    // all builtins here follow this pattern.
    RValue_SetReal(result, -1);
    if (!CountIs(argc, 1, "layer_tilemap_get_id")) return;
    CLayer* layer = LayerArg(Target(), args, 0);
    if (!layer) {
        MainConsole->Output("layer_tilemap_get_id() - specified tilemap not found\n");
        return;
    }
    // A layer without a name cannot be matched, so the result stays -1.
    if (!layer->m_name) return;
    // The tilemap is found by name: it is the element that has the same name as its layer. A
    // tilemap under another name is not found this way, and an element of another kind with that
    // name gives -1.
    CLayerElement* e = Layer_GetElementFromName(layer, layer->m_name);
    if (e && e->m_kind == kLayerElementTilemap) RValue_SetReal(result, e->m_id);
}

void F_LayerTilemapExists(R* result, I*, I*, int argc, R* args) {
    RValue_SetReal(result, 0);
    if (!CountIs(argc, 2, "layer_tilemap_exists")) return;
    CLayer* layer = LayerArg(Target(), args, 0);
    if (!layer) {
        MainConsole->Output("layer_tilemap_exists() - specified tilemap not found\n");
        return;
    }
    // The search covers only the given layer, so a tilemap that lives on a different layer of the
    // same room gives 0.
    CLayerElement* e = Layer_GetElementFromID(layer, ZVGetInt32(args, 1));
    RValue_SetReal(result, e && e->m_kind == kLayerElementTilemap ? 1 : 0);
}

// Arguments are layer, x, y, tileset, width and height, with both sides counted in cells. Cells
// are allocated before the element is requested, so a refused size leaves no half-built element
// behind.
void F_LayerTilemapCreate(R* result, I*, I*, int argc, R* args) {
    RValue_SetReal(result, -1);
    if (!CountIs(argc, 6, "layer_tilemap_create")) return;
    CRoom* room = Target();
    CLayer* layer = LayerArg(room, args, 0);
    if (!layer) {
        MainConsole->Output("layer_tilemap_create() - could not find specified layer in current room\n");
        return;
    }
    const int32_t tileset = ZVGetInt32(args, 3);
    const float x = ZVGetFloat(args, 1), y = ZVGetFloat(args, 2);
    int32_t w = ZVGetInt32(args, 4), h = ZVGetInt32(args, 5);
    // A negative side gives no cells; a grid too large to hold is refused.
    if (w < 0 || h < 0) w = h = 0;
    // Four bytes per cell, computed in 64 bits. Even two sides of 2147483647 stay just below 2^64,
    // so the product cannot wrap round and slip under the limit below.
    const uint64_t bytes = static_cast<uint64_t>(w) * static_cast<uint64_t>(h) * 4;
    uint8_t* cells = nullptr;
    if (bytes > 0) {
        // The limit is 2^40 bytes: 524288 by 524288 cells comes to exactly that and is refused.
        // Without the limit, an absurd size from a script would go straight to the allocator.
        cells = bytes < (1ull << 40) ? static_cast<uint8_t*>(ZV_ALLOC(bytes, true)) : nullptr;
        if (!cells) {
            MainConsole->Output("layer_tilemap_create() - tilemap too large\n");
            return;
        }
    }
    CLayerTilemapElement* t = CLayerManager::GetNewTilemapElement();
    if (!t) {
        // The cells have no owner yet at this point, so they must be released here or they would
        // leak.
        ZV_FREE(cells);
        return;
    }
    t->m_tileset = tileset;
    t->m_x = x;
    t->m_y = y;
    // Without cells both sides are stored as 0, even if only one was 0: a request for 5 by 0
    // becomes 0 by 0. Bounds tests against the sides then reject every cell of a map that has no
    // storage.
    t->m_width = cells ? w : 0;
    t->m_height = cells ? h : 0;
    t->m_cells = cells;
    RValue_SetReal(result, Place(room, layer, t));
}

void F_LayerTilemapDestroy(R* result, I*, I*, int argc, R* args) {
    RValue_SetReal(result, -1);
    if (!CountIs(argc, 1, "layer_tilemap_destroy")) return;
    // The result stays -1 whether or not something was removed, so a script cannot read success
    // from it.
    CLayerManager::RemoveElement(Target(), ZVGetInt32(args, 0), true, false);
}

// The setter stores the new tileset without touching the cells, so words already in the map keep
// their indices and are not checked against the new tile count. The result is -1 on success too.
void F_TilemapTileset(R* result, I*, I*, int argc, R* args) {
    RValue_SetReal(result, -1);
    if (!CountIs(argc, 2, "tilemap_tileset")) return;
    if (CLayerTilemapElement* t = Tilemap(args)) t->m_tileset = ZVGetInt32(args, 1);
}
// Moves the tilemap's own origin. PixelLookup adds the layer offset to this value, so it is
// relative to the layer and not to the room.
void F_TilemapX(R* result, I*, I*, int argc, R* args) {
    RValue_SetReal(result, -1);
    if (!CountIs(argc, 2, "tilemap_x")) return;
    if (CLayerTilemapElement* t = Tilemap(args)) t->m_x = ZVGetFloat(args, 1);
}
void F_TilemapY(R* result, I*, I*, int argc, R* args) {
    RValue_SetReal(result, -1);
    if (!CountIs(argc, 2, "tilemap_y")) return;
    if (CLayerTilemapElement* t = Tilemap(args)) t->m_y = ZVGetFloat(args, 1);
}

// (global mask AND tilemap mask AND word) must name a tile of the tileset.
bool IndexFits(const CBackground* tileset, const CLayerTilemapElement* t, uint32_t word) {
    // Only the low 19 bits count, so the flag bits higher up never make a word fail. Masks apply
    // first: with a mask of 0xFF, word 0x105 is tested as 5 and fits a tileset of 6 tiles. The
    // masks affect the test alone; callers store the word unmasked.
    return static_cast<int64_t>((Layer_GlobalTileMask & t->m_mask & word) & 0x7FFFF) < tileset->m_tileCount;
}

// Arguments are tilemap, word, cell x and cell y. The result turns true only after the cell has
// been written, so false covers wrong counts, missing maps, cells off the grid and refused indices
// alike.
void F_TilemapSet(R* result, I*, I*, int argc, R* args) {
    RValue_SetBool(result, false);
    if (argc != 4) {
        Report("tilemap_set() - wrong number of arguments\n");
        return;
    }
    CLayerTilemapElement* t = TilemapOrSay(args, "tilemap_set");
    if (!t) return;
    if (!t->m_cells) {
        MainConsole->Output("tilemap_set() - tilemap is 0 by 0, not setting anything\n");
        return;
    }
    const int32_t cx = ZVGetInt32(args, 2), cy = ZVGetInt32(args, 3);
    // A cell off the grid is ignored without a message. This test also protects the flat index
    // below: in a map 10 wide, cx = 12 on row 0 would otherwise land on cell 2 of row 1.
    if (cx < 0 || cy < 0 || cx >= t->m_width || cy >= t->m_height) return;
    const CBackground* tileset = Background_Data(t->m_tileset);
    const uint32_t word = static_cast<uint32_t>(ZVGetInt32(args, 1));
    // The index can be checked only when the tileset exists. With no tileset the word is stored
    // unchecked, whereas tilemap_set_at_pixel fails in that case because it needs the tile size.
    if (tileset && !IndexFits(tileset, t, word)) {
        MainConsole->Output("tilemap_set() - tile index outside tile set size\n");
        return;
    }
    // Cells are stored row by row, so cell (3, 2) of a map 10 wide is number 23. The product is
    // taken in 64 bits so that a very large map does not overflow int32_t.
    Tilemap_SetCell(t, static_cast<int64_t>(cy) * t->m_width + cx, word);
    RValue_SetBool(result, true);
}

// The cell under a room position: false (and the default result) when the
// position is outside; the error reports of the pixel builtins otherwise.
struct PixelCell {
    CLayerTilemapElement* t;
    const CBackground* tileset;
    int32_t cx, cy;
};

// Common front end of the four pixel builtins. pxArg is the argument holding x, with y right after
// it: 2 for the setter, whose argument 1 is the tile word, and 1 for the getters. lineFeed ends
// the two reported errors with a line break. *out is filled only when the result is true.
bool PixelLookup(R* args, int pxArg, const char* name, bool lineFeed, PixelCell* out) {
    CLayerTilemapElement* t = Tilemap(args);
    // The layer is required as well as the element, because its offsets are read below.
    if (!t || !t->m_layer) {
        MainConsole->Output("%s() - couldn't find specified tilemap\n", name);
        return false;
    }
    char text[160];
    if (!t->m_cells) {
        snprintf(text, sizeof text, "%s() - tilemap element corrupted%s", name, lineFeed ? "\n" : "");
        Report(text);
        return false;
    }
    const CBackground* tileset = Background_Data(t->m_tileset);
    // Both tile sizes must be above zero, since they are used as divisors further down.
    if (!tileset || tileset->m_tileWidth <= 0 || tileset->m_tileHeight <= 0) {
        snprintf(text, sizeof text, "%s() - could not find tileset for this map%s", name, lineFeed ? "\n" : "");
        Report(text);
        return false;
    }
    // Origin of the map in room coordinates: the element's position plus its layer's offset. With
    // m_x = 20 and a layer offset of 4, the left edge lies at 24.
    const float ox = t->m_x + t->m_layer->m_xOffset, oy = t->m_y + t->m_layer->m_yOffset;
    const float lx = ZVGetFloat(args, pxArg) - ox, ly = ZVGetFloat(args, pxArg + 1) - oy;
    // Map width in pixels. The product is formed in 64 bits because cells times tile width can
    // exceed int32_t before it becomes a float.
    const float fw = static_cast<float>(static_cast<int64_t>(t->m_width) * tileset->m_tileWidth);
    const float fh = static_cast<float>(static_cast<int64_t>(t->m_height) * tileset->m_tileHeight);
    // Left and top edges belong to the map, right and bottom edges do not: a map 160 pixels wide
    // accepts lx from 0 up to, but not including, 160. Being outside is an ordinary answer, so
    // nothing is reported.
    if (lx < 0 || ly >= fh || lx >= fw || ly < 0) return false;
    const float rx = 1.0f / static_cast<float>(tileset->m_tileWidth);
    const float ry = 1.0f / static_cast<float>(tileset->m_tileHeight);
    out->t = t;
    out->tileset = tileset;
    // Continuing with an origin of 24 and tiles 16 wide: room x = 60 gives lx = 36, then 36 / 16 =
    // 2.25, so column 2.
    out->cx = static_cast<int32_t>(std::floor(lx * rx));
    out->cy = static_cast<int32_t>(std::floor(ly * ry));
    return true;
}

// Turns a looked-up cell into a flat index. Multiplying by a float reciprocal can round a position
// just inside the right or bottom edge up to the next whole cell, which would be one past the
// last; the clamp pulls it back so that no access leaves the cell array.
int64_t ClampedIndex(const PixelCell& p) {
    const int32_t cx = p.cx < 0 ? 0 : (p.cx >= p.t->m_width ? p.t->m_width - 1 : p.cx);
    const int32_t cy = p.cy < 0 ? 0 : (p.cy >= p.t->m_height ? p.t->m_height - 1 : p.cy);
    return static_cast<int64_t>(cy) * p.t->m_width + cx;
}

// Arguments are tilemap, word, x and y. PixelLookup guarantees a tileset here, so the index test
// always runs, and only a written cell turns the result true.
void F_TilemapSetAtPixel(R* result, I*, I*, int argc, R* args) {
    RValue_SetBool(result, false);
    if (!CountIs(argc, 4, "tilemap_set_at_pixel")) return;
    PixelCell p;
    if (!PixelLookup(args, 2, "tilemap_set_at_pixel", true, &p)) return;
    const uint32_t word = static_cast<uint32_t>(ZVGetInt32(args, 1));
    if (!IndexFits(p.tileset, p.t, word)) {
        MainConsole->Output("tilemap_set_at_pixel() - tile index outside tile set count\n");
        return;
    }
    Tilemap_SetCell(p.t, ClampedIndex(p), word);
    RValue_SetBool(result, true);
}

// A result of -1 covers both an error and a position outside the map; only the errors also produce
// a message.
void F_TilemapGetAtPixel(R* result, I*, I*, int argc, R* args) {
    RValue_SetReal(result, -1);
    if (!CountIs(argc, 3, "tilemap_get_at_pixel")) return;
    PixelCell p;
    if (PixelLookup(args, 1, "tilemap_get_at_pixel", false, &p)) RValue_SetReal(result, Tilemap_Cell(p.t, ClampedIndex(p)));
}

// Reports the column that PixelLookup worked out, without reading the cell itself.
void F_TilemapGetCellXAtPixel(R* result, I*, I*, int argc, R* args) {
    RValue_SetReal(result, -1);
    if (!CountIs(argc, 3, "tilemap_get_cell_x_at_pixel")) return;
    PixelCell p;
    if (PixelLookup(args, 1, "tilemap_get_cell_x_at_pixel", false, &p)) RValue_SetReal(result, p.cx);
}

void F_TilemapGetCellYAtPixel(R* result, I*, I*, int argc, R* args) {
    RValue_SetReal(result, -1);
    if (!CountIs(argc, 3, "tilemap_get_cell_y_at_pixel")) return;
    PixelCell p;
    if (PixelLookup(args, 1, "tilemap_get_cell_y_at_pixel", false, &p)) RValue_SetReal(result, p.cy);
}

void F_TilemapGetTileset(R* result, I*, I*, int argc, R* args) {
    RValue_SetReal(result, -1);
    if (!CountIs(argc, 1, "tilemap_get_tileset")) return;
    if (CLayerTilemapElement* t = Tilemap(args)) RValue_SetReal(result, t->m_tileset);
}

// One body for the width and height getters; name goes into the count check and the error text. A
// missing tilemap gives -1 silently, while a tilemap whose tileset is gone is reported.
void TileSize(R* result, int argc, R* args, bool width, const char* name) {
    RValue_SetReal(result, -1);
    if (!CountIs(argc, 1, name)) return;
    CLayerTilemapElement* t = Tilemap(args);
    if (!t) return;
    const CBackground* tileset = Background_Data(t->m_tileset);
    if (!tileset) {
        char text[160];
        snprintf(text, sizeof text, "%s() - could not find tileset for this map", name);
        Report(text);
        return;
    }
    RValue_SetReal(result, width ? tileset->m_tileWidth : tileset->m_tileHeight);
}
void F_TilemapGetTileWidth(R* r, I*, I*, int c, R* a) { TileSize(r, c, a, true, "tilemap_get_tile_width"); }
void F_TilemapGetTileHeight(R* r, I*, I*, int c, R* a) { TileSize(r, c, a, false, "tilemap_get_tile_height"); }

// Size in cells, not pixels; multiply by tilemap_get_tile_width for pixels. A map created without
// cells gives 0.
void F_TilemapGetWidth(R* result, I*, I*, int argc, R* args) {
    RValue_SetReal(result, -1);
    if (!CountIs(argc, 1, "tilemap_get_width")) return;
    if (CLayerTilemapElement* t = Tilemap(args)) RValue_SetReal(result, t->m_width);
}
void F_TilemapGetHeight(R* result, I*, I*, int argc, R* args) {
    RValue_SetReal(result, -1);
    if (!CountIs(argc, 1, "tilemap_get_height")) return;
    if (CLayerTilemapElement* t = Tilemap(args)) RValue_SetReal(result, t->m_height);
}

// Keeps every cell that stays inside at its (cx, cy); new cells are 0.
void Resize(CLayerTilemapElement* t, int32_t w, int32_t h) {
    // Compared with the sizes as passed, before they are raised to 1, so a 0 by 0 map asked for
    // width 0 stays as it is.
    if (w == t->m_width && h == t->m_height) return;
    // A resized map has at least one cell on each side. Setting width 5 on a 0 by 0 map therefore
    // gives 5 by 1, since the untouched height of 0 is raised too.
    if (w <= 0) w = 1;
    if (h <= 0) h = 1;
    const uint64_t bytes = static_cast<uint64_t>(w) * static_cast<uint64_t>(h) * 4;
    // The new block is obtained before the old one is touched, so a refused or failed allocation
    // leaves the map unchanged. This function writes no zeros of its own: cells outside the copied
    // area are 0 only if the block comes back cleared.
    uint8_t* cells = bytes < (1ull << 40) ? static_cast<uint8_t*>(ZV_ALLOC(bytes, true)) : nullptr;
    if (!cells) {
        MainConsole->Output("tilemap resize - tilemap too large\n");
        return;
    }
    if (t->m_cells) {
        // Copies only the overlap of old and new grid; rows and columns beyond the smaller size
        // are dropped.
        const int32_t rows = t->m_height < h ? t->m_height : h;
        const int32_t columns = t->m_width < w ? t->m_width : w;
        // Rows are copied one at a time because the row length differs between the blocks. Going
        // from 4 to 6 columns, row 1 moves from byte 16 to byte 24; a single copy of the whole
        // block would shear the map.
        for (int32_t y = 0; y < rows; ++y)
            memcpy(cells + static_cast<uint64_t>(y) * w * 4, t->m_cells + static_cast<uint64_t>(y) * t->m_width * 4,
                   static_cast<size_t>(columns) * 4);
        // Cells may point into the loaded data file instead of a block of their own. Such memory
        // does not belong to the element and must not be freed; the map just stops pointing at it.
        if (!Data_IsInLoadedFile(t->m_cells)) ZV_FREE(t->m_cells);
    }
    // Pointer and sides change together, after the copy, because the loop above still needs the
    // old width for its source offsets.
    t->m_cells = cells;
    t->m_width = w;
    t->m_height = h;
}

// Passes the current height along, so only the width changes. As with the other setters, the
// result stays -1 even on success.
void F_TilemapSetWidth(R* result, I*, I*, int argc, R* args) {
    RValue_SetReal(result, -1);
    if (!CountIs(argc, 2, "tilemap_set_width")) return;
    if (CLayerTilemapElement* t = Tilemap(args)) Resize(t, ZVGetInt32(args, 1), t->m_height);
}
void F_TilemapSetHeight(R* result, I*, I*, int argc, R* args) {
    RValue_SetReal(result, -1);
    if (!CountIs(argc, 2, "tilemap_set_height")) return;
    if (CLayerTilemapElement* t = Tilemap(args)) Resize(t, t->m_width, ZVGetInt32(args, 1));
}

// Gives the element's own x without the layer offset, the same value that tilemap_x stores.
void F_TilemapGetX(R* result, I*, I*, int argc, R* args) {
    RValue_SetReal(result, -1);
    if (!CountIs(argc, 1, "tilemap_get_x")) return;
    if (CLayerTilemapElement* t = Tilemap(args)) RValue_SetReal(result, t->m_x);
}
void F_TilemapGetY(R* result, I*, I*, int argc, R* args) {
    RValue_SetReal(result, -1);
    if (!CountIs(argc, 1, "tilemap_get_y")) return;
    if (CLayerTilemapElement* t = Tilemap(args)) RValue_SetReal(result, t->m_y);
}

// Arguments are tilemap, cell x and cell y. A cell off the grid gives -1 without a message.
void F_TilemapGet(R* result, I*, I*, int argc, R* args) {
    RValue_SetReal(result, -1);
    if (!CountIs(argc, 3, "tilemap_get")) return;
    CLayerTilemapElement* t = TilemapOrSay(args, "tilemap_get");
    if (!t) return;
    if (!t->m_cells) {
        Report("tilemap_get() - tilemap element corrupted");
        return;
    }
    const int32_t cx = ZVGetInt32(args, 1), cy = ZVGetInt32(args, 2);
    if (cx < 0 || cy < 0 || cx >= t->m_width || cy >= t->m_height) return;
    RValue_SetReal(result, Tilemap_Cell(t, static_cast<int64_t>(cy) * t->m_width + cx));
}

void F_TilemapClear(R* result, I*, I*, int argc, R* args) {
    RValue_SetReal(result, -1);
    if (!CountIs(argc, 2, "tilemap_clear")) return;
    CLayerTilemapElement* t = Tilemap(args);
    if (!t || !t->m_layer) return;
    if (!t->m_cells) {
        Report("tilemap_clear() - tilemap element corrupted");
        return;
    }
    const uint32_t word = static_cast<uint32_t>(ZVGetInt32(args, 1));
    // Counted in 64 bits: 50000 by 50000 cells is 2500000000, which int32_t cannot hold.
    const int64_t n = static_cast<int64_t>(t->m_width) * t->m_height;
    // Every cell gets the word as given. There is no check against the tile count here, unlike in
    // tilemap_set.
    for (int64_t i = 0; i < n; ++i) Tilemap_SetCell(t, i, word);
}

void F_TilemapSetGlobalMask(R* result, I*, I*, int argc, R* args) {
    RValue_SetReal(result, -1);
    if (!CountIs(argc, 1, "tilemap_set_global_mask")) return;
    // One mask shared by all tilemaps. It takes part in IndexFits, so changing it changes which
    // words the set builtins accept, and draw_tile applies it to the word it draws. Stored cells
    // are not altered.
    Layer_GlobalTileMask = ZVGetUint32(args, 0);
}
void F_TilemapGetGlobalMask(R* result, I*, I*, int, R*) { RValue_SetReal(result, Layer_GlobalTileMask); }

// Per-tilemap counterpart of the global mask; IndexFits combines the two with AND, so a bit must
// be set in both to count.
void F_TilemapSetMask(R* result, I*, I*, int argc, R* args) {
    RValue_SetReal(result, -1);
    if (!CountIs(argc, 2, "tilemap_set_mask")) return;
    if (CLayerTilemapElement* t = TilemapOrSay(args, "tilemap_set_mask")) t->m_mask = ZVGetUint32(args, 1);
}
void F_TilemapGetMask(R* result, I*, I*, int argc, R* args) {
    RValue_SetReal(result, -1);
    if (!CountIs(argc, 1, "tilemap_get_mask")) return;
    if (CLayerTilemapElement* t = TilemapOrSay(args, "tilemap_get_mask")) RValue_SetReal(result, t->m_mask);
}
void F_TilemapGetFrame(R* result, I*, I*, int argc, R* args) {
    RValue_SetReal(result, -1);
    if (!CountIs(argc, 1, "tilemap_get_frame")) return;
    if (CLayerTilemapElement* t = TilemapOrSay(args, "tilemap_get_frame")) RValue_SetReal(result, t->m_frame);
}

// ---------------------------------------------------------------- drawing

void F_DrawTilemap(R* result, I* self, I*, int argc, R* args) {
    RValue_SetReal(result, -1);
    if (!CountIs(argc, 3, "draw_tilemap")) return;
    CLayerTilemapElement* t = Tilemap(args);
    if (!t) {
        MainConsole->Output("draw_tilemap() - couldn't find specified tilemap\n");
        return;
    }
    if (!t->m_cells) {
        Report("draw_tilemap() - tilemap element corrupted");
        return;
    }
    const float x = ZVGetFloat(args, 1), y = ZVGetFloat(args, 2);
    // Cells are limited to what the view being drawn shows, as for a layer.
    Tilemap_Draw(x, y, self ? self->i_depth : 0.0f, View_CurrentRect, nullptr, t);
}

// Arguments are tileset, word, frame, x and y. No tilemap is involved, so only the global mask
// applies.
void F_DrawTile(R* result, I* self, I*, int argc, R* args) {
    RValue_SetReal(result, -1);
    if (!CountIs(argc, 5, "draw_tile")) return;
    const CBackground* tileset = Background_Data(ZVGetInt32(args, 0));
    if (!tileset) {
        MainConsole->Output("draw_tile() - couldn't find specified tilemap\n");
        return;
    }
    const uint32_t word = static_cast<uint32_t>(ZVGetInt32(args, 1));
    // The index is tested before masking. Clearing bits can only make it smaller, so a word that
    // passes here still names an existing tile after the mask below.
    if (static_cast<int64_t>(word & 0x7FFFF) >= tileset->m_tileCount) {
        MainConsole->Output("draw_tile() - tile index outside tile set count\n");
        return;
    }
    const int32_t frame = ZVGetInt32(args, 2);
    Tile_Draw(tileset, word & Layer_GlobalTileMask, frame, ZVGetFloat(args, 3), ZVGetFloat(args, 4),
              self ? self->i_depth : 0.0f);
}

// ---------------------------------------------------------------- tile words

uint32_t Word(R* args, int i) { return static_cast<uint32_t>(ZVGetInt32(args, i)); }
// Counterpart of Word: a result with bit 31 set comes out negative, for example 0x80000005 as
// -2147483643, and Word turns that back into the same bits.
void Signed(R* result, uint32_t word) { RValue_SetReal(result, static_cast<int32_t>(word)); }

// Shared by flip, mirror and rotate. It works on the word alone and returns a changed copy; a
// script has to write it back with a set builtin before any map changes.
void SetFlag(R* result, int argc, R* args, uint32_t bit, const char* name) {
    RValue_SetReal(result, -1);
    if (!CountIs(argc, 2, name)) return;
    const uint32_t w = Word(args, 0);
    // Only values above 0.5 switch the bit on; exactly 0.5 switches it off. Word 5 with the flip
    // bit on becomes 0x20000005, and the index 5 is untouched.
    Signed(result, ZVGetFloat(args, 1) > 0.5f ? (w | bit) : (w & ~bit));
}
// Gives 1 or 0 instead of the bit's own value, so scripts can use the answer as a plain truth
// value.
void GetFlag(R* result, int argc, R* args, uint32_t bit, const char* name) {
    RValue_SetReal(result, -1);
    if (!CountIs(argc, 1, name)) return;
    RValue_SetReal(result, (Word(args, 0) & bit) ? 1 : 0);
}

// Clears the 19 index bits and keeps the rest, so the flags survive: 0x20000005 becomes
// 0x20000000.
void F_TileSetEmpty(R* result, I*, I*, int argc, R* args) {
    RValue_SetReal(result, -1);
    if (CountIs(argc, 1, "tile_set_empty")) Signed(result, Word(args, 0) & 0xFFF80000u);
}
void F_TileSetIndex(R* result, I*, I*, int argc, R* args) {
    RValue_SetReal(result, -1);
    if (CountIs(argc, 2, "tile_set_index")) Signed(result, (Word(args, 0) & 0xFFF80000u) | Word(args, 1));
}
void F_TileSetFlip(R* r, I*, I*, int c, R* a) { SetFlag(r, c, a, 0x20000000u, "tile_set_flip"); }
void F_TileSetMirror(R* r, I*, I*, int c, R* a) { SetFlag(r, c, a, 0x10000000u, "tile_set_mirror"); }
void F_TileSetRotate(R* r, I*, I*, int c, R* a) { SetFlag(r, c, a, 0x40000000u, "tile_set_rotate"); }
// Index 0 means empty. The flag bits do not matter: 0x20000000 is a flipped but still empty tile
// and gives 1.
void F_TileGetEmpty(R* result, I*, I*, int argc, R* args) {
    RValue_SetReal(result, -1);
    if (CountIs(argc, 1, "tilemap_tile_get_empty")) RValue_SetReal(result, (Word(args, 0) & 0x7FFFF) == 0 ? 1 : 0);
}
// Strips the flags: 0x20000005 gives 5. The largest possible index is 524287.
void F_TileGetIndex(R* result, I*, I*, int argc, R* args) {
    RValue_SetReal(result, -1);
    if (CountIs(argc, 1, "tilemap_tile_get_index")) RValue_SetReal(result, Word(args, 0) & 0x7FFFF);
}
void F_TileGetFlip(R* r, I*, I*, int c, R* a) { GetFlag(r, c, a, 0x20000000u, "tilemap_tile_get_flip"); }
void F_TileGetMirror(R* r, I*, I*, int c, R* a) { GetFlag(r, c, a, 0x10000000u, "tilemap_tile_get_mirror"); }
void F_TileGetRotate(R* r, I*, I*, int c, R* a) { GetFlag(r, c, a, 0x40000000u, "tilemap_tile_get_rotate"); }

// ---------------------------------------------------------------- tileset names

// The tileset names run the background builtins of the same meaning,
// whichever family registered them.
void Forward(const char* name, R* result, I* self, I* other, int argc, R* args) {
    int32_t number = -1;
    BuiltinHandler handler = nullptr;
    for (int32_t i = 0; i < Function_Count; ++i) {
        if (strcmp(Function_Table[i].name, name) == 0) {
            number = i;
            handler = Function_Table[i].handler;
            break;
        }
    }
    // With no such builtin, or one without a handler, the result is -1 and nothing is reported.
    if (number < 0 || !handler) {
        RValue_SetReal(result, -1);
        return;
    }
    handler(result, self, other, argc, args);
}
void F_TilesetGetTexture(R* r, I* s, I* o, int c, R* a) { Forward("background_get_texture", r, s, o, c, a); }
void F_TilesetGetUVs(R* r, I* s, I* o, int c, R* a) { Forward("background_get_uvs", r, s, o, c, a); }
void F_TilesetGetName(R* r, I* s, I* o, int c, R* a) { Forward("background_get_name", r, s, o, c, a); }

// ---------------------------------------------------------------- tile elements

CLayerTileElement* Tile(R* args) {
    return static_cast<CLayerTileElement*>(ElementArg(Target(), args, 0, kLayerElementTile));
}

// The sixteen simple setters and getters report their name in quotes.
bool QuotedCount(int argc, int want, const char* name) {
    if (argc == want) return true;
    char text[160];
    snprintf(text, sizeof text, "\"%s\"() - wrong number of arguments", name);
    Report(text);
    return false;
}

void F_LayerTileExists(R* result, I*, I*, int argc, R* args) {
    RValue_SetReal(result, 0);
    if (argc != 1 && argc != 2) {
        Report("layer_tile_exists() - takes one or two parameters");
        return;
    }
    CRoom* room = Target();
    if (argc == 1) {
        if (CLayerManager::GetElementFromID(room, ZVGetInt32(args, 0), nullptr)) RValue_SetReal(result, 1);
        return;
    }
    CLayer* layer = LayerArg(room, args, 0);
    if (!layer) return;
    // With two arguments the element must be on the given layer and must be a tile; an id of
    // another kind gives 0.
    CLayerElement* e = Layer_GetElementFromID(layer, ZVGetInt32(args, 1));
    if (e && e->m_kind == kLayerElementTile) RValue_SetReal(result, 1);
}

// Arguments are layer, x, y, sprite, left, top, width and height. Scale, blend and alpha are not
// among them, so they keep whatever GetNewTileElement gave the element until the matching setters
// change them.
void F_LayerTileCreate(R* result, I*, I*, int argc, R* args) {
    RValue_SetReal(result, -1);
    if (!CountIs(argc, 8, "layer_tile_create")) return;
    CRoom* room = Target();
    CLayer* layer = LayerArg(room, args, 0);
    if (!layer) {
        MainConsole->Output("layer_tile_create() - could not find specified layer in current room\n");
        return;
    }
    CLayerTileElement* t = CLayerManager::GetNewTileElement();
    if (!t) return;
    t->m_sprite = ZVGetInt32(args, 3);
    t->m_x = ZVGetFloat(args, 1);
    t->m_y = ZVGetFloat(args, 2);
    t->m_left = ZVGetInt32(args, 4);
    t->m_top = ZVGetInt32(args, 5);
    t->m_width = ZVGetInt32(args, 6);
    t->m_height = ZVGetInt32(args, 7);
    t->m_visible = true;
    // Comes last, since Place may set the element up immediately and all its fields have to be in
    // place by then.
    RValue_SetReal(result, Place(room, layer, t));
}

void F_LayerTileDestroy(R* result, I*, I*, int argc, R* args) {
    RValue_SetReal(result, -1);
    if (!CountIs(argc, 1, "layer_tile_destroy")) return;
    CLayerManager::RemoveElement(Target(), ZVGetInt32(args, 0), true, false);
}

// Selects the field in SetTile and GetTile. A new entry needs a case in both switches as well as
// its T_SET and T_GET lines and their registration.
enum class TField { Sprite, XScale, YScale, Blend, Alpha, X, Y, Visible };

// Body of the eight setters made by T_SET. An unknown tile is ignored silently, and the result is
// -1 in every case.
void SetTile(R* result, int argc, R* args, TField f, const char* name) {
    RValue_SetReal(result, -1);
    if (!QuotedCount(argc, 2, name)) return;
    CLayerTileElement* t = Tile(args);
    if (!t) return;
    switch (f) {
        case TField::Sprite: t->m_sprite = ZVGetInt32(args, 1); break;
        case TField::XScale: t->m_xscale = ZVGetFloat(args, 1); break;
        case TField::YScale: t->m_yscale = ZVGetFloat(args, 1); break;
        case TField::Blend: {
            // Through a 32-bit float, then truncated: large colours round.
            const float v = ZVGetFloat(args, 1);
            // A float holds whole numbers exactly only up to 16777216, so 16777215 (0xFFFFFF)
            // survives while 16777217 arrives as 16777216.
            const double d = std::trunc(static_cast<double>(v));
            // Converting a double outside the int64_t range is undefined, so the bounds sit just
            // inside that range; NaN fails both comparisons and gives 0. Going through int64_t
            // lets negatives wrap: -1 becomes 0xFFFFFFFF.
            t->m_blend = (d > -9.2e18 && d < 9.2e18) ? static_cast<uint32_t>(static_cast<int64_t>(d)) : 0;
            break;
        }
        case TField::Alpha: t->m_alpha = ZVGetFloat(args, 1); break;
        case TField::X: t->m_x = ZVGetFloat(args, 1); break;
        case TField::Y: t->m_y = ZVGetFloat(args, 1); break;
        // Any value other than 0 makes the tile visible, including 0.25 and negatives; this is not
        // the 0.5 threshold used for the tile word flags.
        case TField::Visible: t->m_visible = ZVGetFloat(args, 1) != 0; break;
    }
}

// Body of the eight getters made by T_GET. A wrong argument count gives -1, whereas an unknown
// tile gives the field's own missing value, for example 1 for a scale.
void GetTile(R* result, int argc, R* args, TField f, double missing, const char* name) {
    RValue_SetReal(result, -1);
    if (!QuotedCount(argc, 1, name)) return;
    RValue_SetReal(result, missing);
    const CLayerTileElement* t = Tile(args);
    if (!t) return;
    double v = missing;
    switch (f) {
        case TField::Sprite: v = t->m_sprite; break;
        case TField::XScale: v = t->m_xscale; break;
        case TField::YScale: v = t->m_yscale; break;
        case TField::Blend: v = t->m_blend; break;
        case TField::Alpha: v = t->m_alpha; break;
        case TField::X: v = t->m_x; break;
        case TField::Y: v = t->m_y; break;
        case TField::Visible: v = t->m_visible ? 1 : 0; break;
    }
    RValue_SetReal(result, v);
}

// Each line generates one handler with the signature that Function_Add takes. The field is pasted
// after TField::, so it must be spelled as in the enum.
#define T_SET(fn, field, name) \
    void fn(R* r, I*, I*, int c, R* a) { SetTile(r, c, a, TField::field, name); }
// The missing value is what a script reads for an unknown tile: -1 for the sprite, 1 for both
// scales and 0 for the others.
#define T_GET(fn, field, missing, name) \
    void fn(R* r, I*, I*, int c, R* a) { GetTile(r, c, a, TField::field, missing, name); }
T_SET(F_LayerTileChange, Sprite, "layer_tile_change")
T_SET(F_LayerTileXScale, XScale, "layer_tile_xscale")
T_SET(F_LayerTileYScale, YScale, "layer_tile_yscale")
T_SET(F_LayerTileBlend, Blend, "layer_tile_blend")
T_SET(F_LayerTileAlpha, Alpha, "layer_tile_alpha")
T_SET(F_LayerTileX, X, "layer_tile_x")
T_SET(F_LayerTileY, Y, "layer_tile_y")
T_SET(F_LayerTileVisible, Visible, "layer_tile_visible")
T_GET(F_LayerTileGetSprite, Sprite, -1, "layer_tile_get_sprite")
T_GET(F_LayerTileGetXScale, XScale, 1, "layer_tile_get_xscale")
T_GET(F_LayerTileGetYScale, YScale, 1, "layer_tile_get_yscale")
T_GET(F_LayerTileGetBlend, Blend, 0, "layer_tile_get_blend")
T_GET(F_LayerTileGetAlpha, Alpha, 0, "layer_tile_get_alpha")
T_GET(F_LayerTileGetX, X, 0, "layer_tile_get_x")
T_GET(F_LayerTileGetY, Y, 0, "layer_tile_get_y")
T_GET(F_LayerTileGetVisible, Visible, 0, "layer_tile_get_visible")
#undef T_SET
#undef T_GET

void F_LayerTileRegion(R* result, I*, I*, int argc, R* args) {
    // Replaces the source rectangle as a whole. It uses CountIs and not QuotedCount, so its count
    // error has the ordinary format.
    RValue_SetReal(result, -1);
    if (!CountIs(argc, 5, "layer_tile_region")) return;
    CLayerTileElement* t = Tile(args);
    if (!t) return;
    t->m_left = ZVGetInt32(args, 1);
    t->m_top = ZVGetInt32(args, 2);
    t->m_width = ZVGetInt32(args, 3);
    t->m_height = ZVGetInt32(args, 4);
}

// On success the result is an array of left, top, width and height, the order in which
// layer_tile_region takes them. On failure it is the number -1, so a script must check before
// indexing.
void F_LayerTileGetRegion(R* result, I*, I*, int argc, R* args) {
    RValue_SetReal(result, -1);
    if (!CountIs(argc, 1, "layer_tile_get_region")) return;
    const CLayerTileElement* t = Tile(args);
    if (!t) return;
    const double values[4] = {static_cast<double>(t->m_left), static_cast<double>(t->m_top),
                              static_cast<double>(t->m_width), static_cast<double>(t->m_height)};
    NumberArray(result, values, 4);
}

}  // namespace

// The handlers are local to this source, so scripts reach them only through the registration
// functions below. The last number matches the count each handler checks; change the two together.
void LayerTilemapFirst_RegisterFunctions() {
    Function_Add("layer_tilemap_get_id", F_LayerTilemapGetId, 1);
    Function_Add("layer_tilemap_exists", F_LayerTilemapExists, 2);
    Function_Add("layer_tilemap_create", F_LayerTilemapCreate, 6);
    Function_Add("layer_tilemap_destroy", F_LayerTilemapDestroy, 1);
    Function_Add("tilemap_tileset", F_TilemapTileset, 2);
    Function_Add("tilemap_x", F_TilemapX, 2);
    Function_Add("tilemap_y", F_TilemapY, 2);
    Function_Add("tilemap_set", F_TilemapSet, 4);
    Function_Add("tilemap_set_at_pixel", F_TilemapSetAtPixel, 4);
}

// These names hold no logic of their own. Their handlers pass the argument count on through
// Forward, so checking it is left to the background builtin that runs.
void LayerTilesetAliases_RegisterFunctions() {
    Function_Add("tileset_get_texture", F_TilesetGetTexture, 1);
    Function_Add("tileset_get_uvs", F_TilesetGetUVs, 1);
    Function_Add("tileset_get_name", F_TilesetGetName, 1);
}

// tilemap_get_global_mask is registered with 0 arguments and its handler ignores the count; the
// other handlers in this group compare theirs with the number given here.
void LayerTilemapRest_RegisterFunctions() {
    Function_Add("tilemap_get_tileset", F_TilemapGetTileset, 1);
    Function_Add("tilemap_get_tile_width", F_TilemapGetTileWidth, 1);
    Function_Add("tilemap_get_tile_height", F_TilemapGetTileHeight, 1);
    Function_Add("tilemap_get_width", F_TilemapGetWidth, 1);
    Function_Add("tilemap_get_height", F_TilemapGetHeight, 1);
    Function_Add("tilemap_set_width", F_TilemapSetWidth, 2);
    Function_Add("tilemap_set_height", F_TilemapSetHeight, 2);
    Function_Add("tilemap_get_x", F_TilemapGetX, 1);
    Function_Add("tilemap_get_y", F_TilemapGetY, 1);
    Function_Add("tilemap_get", F_TilemapGet, 3);
    Function_Add("tilemap_get_at_pixel", F_TilemapGetAtPixel, 3);
    Function_Add("tilemap_get_cell_x_at_pixel", F_TilemapGetCellXAtPixel, 3);
    Function_Add("tilemap_get_cell_y_at_pixel", F_TilemapGetCellYAtPixel, 3);
    Function_Add("tilemap_clear", F_TilemapClear, 2);
    Function_Add("tilemap_set_global_mask", F_TilemapSetGlobalMask, 1);
    Function_Add("tilemap_get_global_mask", F_TilemapGetGlobalMask, 0);
    Function_Add("tilemap_set_mask", F_TilemapSetMask, 2);
    Function_Add("tilemap_get_mask", F_TilemapGetMask, 1);
    Function_Add("tilemap_get_frame", F_TilemapGetFrame, 1);
    Function_Add("draw_tilemap", F_DrawTilemap, 3);
    Function_Add("draw_tile", F_DrawTile, 5);
    Function_Add("tile_set_empty", F_TileSetEmpty, 1);
    Function_Add("tile_set_index", F_TileSetIndex, 2);
    Function_Add("tile_set_flip", F_TileSetFlip, 2);
    Function_Add("tile_set_mirror", F_TileSetMirror, 2);
    Function_Add("tile_set_rotate", F_TileSetRotate, 2);
    Function_Add("tile_get_empty", F_TileGetEmpty, 1);
    Function_Add("tile_get_index", F_TileGetIndex, 1);
    Function_Add("tile_get_flip", F_TileGetFlip, 1);
    Function_Add("tile_get_mirror", F_TileGetMirror, 1);
    Function_Add("tile_get_rotate", F_TileGetRotate, 1);
}

// The handlers with layer_tile_get_ names mostly come from T_GET, and the plain field names from
// T_SET; create, destroy, exists and the two region builtins are written out by hand.
void LayerTile_RegisterFunctions() {
    Function_Add("layer_tile_exists", F_LayerTileExists, 2);
    Function_Add("layer_tile_create", F_LayerTileCreate, 8);
    Function_Add("layer_tile_destroy", F_LayerTileDestroy, 1);
    Function_Add("layer_tile_change", F_LayerTileChange, 2);
    Function_Add("layer_tile_xscale", F_LayerTileXScale, 2);
    Function_Add("layer_tile_yscale", F_LayerTileYScale, 2);
    Function_Add("layer_tile_blend", F_LayerTileBlend, 2);
    Function_Add("layer_tile_alpha", F_LayerTileAlpha, 2);
    Function_Add("layer_tile_x", F_LayerTileX, 2);
    Function_Add("layer_tile_y", F_LayerTileY, 2);
    Function_Add("layer_tile_region", F_LayerTileRegion, 5);
    Function_Add("layer_tile_visible", F_LayerTileVisible, 2);
    Function_Add("layer_tile_get_sprite", F_LayerTileGetSprite, 1);
    Function_Add("layer_tile_get_xscale", F_LayerTileGetXScale, 1);
    Function_Add("layer_tile_get_yscale", F_LayerTileGetYScale, 1);
    Function_Add("layer_tile_get_blend", F_LayerTileGetBlend, 1);
    Function_Add("layer_tile_get_alpha", F_LayerTileGetAlpha, 1);
    Function_Add("layer_tile_get_x", F_LayerTileGetX, 1);
    Function_Add("layer_tile_get_y", F_LayerTileGetY, 1);
    Function_Add("layer_tile_get_region", F_LayerTileGetRegion, 1);
    Function_Add("layer_tile_get_visible", F_LayerTileGetVisible, 1);
}
