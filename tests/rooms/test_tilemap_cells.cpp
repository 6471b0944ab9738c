// Tile words and tilemap cells through the builtins over a loaded layer-era
// room: the word builtins' bits and signs, the masks and the tile-count
// check of tilemap_set, room positions to cells at the edges, resizing, and
// the colour read-backs of background, sprite and tile elements.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/game_file.h"
#include "lib/graphic_chunks.h"
#include "room_test_support.h"
#include "rooms/layer.h"
#include "runtime/runtime.h"
#include "script/function_table.h"
#include "script/value.h"

namespace {

using zvtools::DataFileWriter;

// A builtin argument: a number, or a text when text is set.
struct Arg {
    // The constructors are implicit so that a braced list can mix numbers and texts. The int one
    // is needed: without it a literal 0 would convert equally well to double and to a null const
    // char*, and the call would be ambiguous.
    Arg(double v) : number(v) {}
    Arg(int v) : number(v) {}
    Arg(uint32_t v) : number(v) {}
    Arg(const char* t) : text(t) {}
    double number = 0;
    const char* text = nullptr;
};

// Each test gets a freshly loaded room with three layers: a tilemap, a background and one sprite
// asset. The tests reach them through Call, which runs a builtin by name, and use fileMap as the
// id of the tilemap that came from the file.
class TilemapCells : public ::testing::Test {
protected:
    void SetUp() override {
        DataFileWriter w;
        w.Header().majorVersion = 2;
        w.Header().roomOrder = {0};
        // Tileset 0: tiles of 16 x 8, ten of them; tileset 1: tiles of 7 x 7.
        zvtools::BackgroundDef wide;
        wide.tileWidth = 16;
        wide.tileHeight = 8;
        wide.columns = 4;
        wide.framesPerTile = 1;
        // Ten tiles make 9 the last index that the checked writes accept and 10 the first they
        // refuse.
        wide.tileCount = 10;
        for (uint32_t i = 0; i < 10; ++i) wide.tileIds.push_back(i);
        zvtools::AddBackground(w, wide);
        zvtools::BackgroundDef small = wide;
        // The 7 x 7 size serves the float rounding case in the room position test.
        small.tileWidth = small.tileHeight = 7;
        zvtools::AddBackground(w, small);
        zvtools::RoomEntry room = NamedRoom("rm_cells");
        room.entryVersion = 2;
        zvtools::RoomLayerEntry map;
        map.name = std::string("Map");
        map.id = 3;
        map.type = 4;
        // The layer's offset adds to the tilemap's own x, so a map at x 5 on this layer starts at
        // 15.
        map.x = 10;
        map.tileset = 0;
        map.mapWidth = 3;
        map.mapHeight = 2;
        // Row by row, three to a row, so there must be mapWidth * mapHeight = 6 words. The last
        // one, at column 2 of row 1, has bit 31 set to show whether a read-back is signed.
        map.cells = {1, 2, 3, 4, 5, 0x80000003u};
        zvtools::RoomLayerEntry back;
        back.name = std::string("Back");
        back.id = 4;
        back.type = 1;
        back.depth = 100;
        // The top byte is alpha and the low three are the blend: 0x80 gives 128/255, and the rest
        // 0xFF8040.
        back.bgColour = 0x80FF8040u;
        zvtools::RoomLayerEntry assets;
        assets.name = std::string("Assets");
        assets.id = 5;
        assets.type = 3;
        assets.depth = 50;
        assets.sprites = {zvtools::RoomLayerSprite{std::string("spr")}};
        assets.sprites[0].colour = 0x40123456u;
        room.layers = {map, back, assets};
        Rooms(w).push_back(room);
        LoadResult r = LoadWriter(w);
        ASSERT_TRUE(r.dispatch) << r.output;
        ASSERT_TRUE(Game_LayerEra);
        // No room is started here; the loaded room is simply made current, which is where Element
        // looks up its ids.
        Run_CurrentRoom = Room_Data(0);
        ASSERT_NE(Run_CurrentRoom, nullptr);
        Layer_GlobalTileMask = 0x7FFFFFFF;
        // The layer is called "Map" in the file, so this lookup also relies on names matching
        // without regard to case.
        fileMap = Call("layer_tilemap_get_id", {"map"});
        // Call gives NAN for a result that is no number, and NAN >= 0 is false, so that fails here
        // as well as a negative id.
        ASSERT_GE(fileMap, 0);
    }
    void TearDown() override {
        Layer_GlobalTileMask = 0x7FFFFFFF;
        // Cleared before Room_FreeAll, so the pointer does not outlive the room it points to.
        Run_CurrentRoom = nullptr;
        Room_FreeAll();
        Function_Free();
    }
    // The builtin's result as a real (NAN for any other kind); what it
    // printed (console and error reports) in *output.
    double Call(const char* name, std::vector<Arg> values, std::string* output = nullptr) {
        int32_t number = -1;
        EXPECT_TRUE(Code_Function_Find(name, &number)) << name;
        BuiltinHandler handler = nullptr;
        Function_GetEntry(number, nullptr, &handler, nullptr);
        // One element more than there are arguments, so that data() points at a real RValue even
        // for an empty list. The count passed to the handler leaves it out.
        std::vector<RValue> args(values.size() + 1);
        for (size_t i = 0; i < values.size(); ++i) {
            RValue_SetUndefined(&args[i]);
            if (values[i].text) ZVCreateString(&args[i], values[i].text);
            else RValue_SetReal(&args[i], values[i].number);
        }
        RValue result;
        RValue_SetUndefined(&result);
        // gtest allows one capture of each stream at a time, so both are ended straight after the
        // handler. The texts are joined with stdout first, whatever order they were printed in.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // Without a handler the result stays undefined and Call returns NAN. NAN equals nothing,
        // so an EXPECT_EQ on it fails.
        if (handler) handler(&result, nullptr, nullptr, static_cast<int>(values.size()), args.data());
        const std::string printed = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
        if (output) *output = printed;
        for (RValue& a : args) RValue_Free(&a);
        double value = NAN;
        if (RValue_Kind(&result) == VALUE_REAL) value = result.real;
        // A true result is brought to exactly 1, so tests can compare booleans as numbers.
        if (RValue_Kind(&result) == VALUE_BOOL) value = result.real != 0 ? 1 : 0;
        RValue_Free(&result);
        return value;
    }
    // The downcast is unchecked: the id has to belong to a tilemap element, or to nothing. Callers
    // test the result for null before using it.
    CLayerTilemapElement* Element(double id) {
        return static_cast<CLayerTilemapElement*>(
            CLayerManager::GetElementFromID(Run_CurrentRoom, static_cast<int32_t>(id), nullptr));
    }
    // A new 3 x 2 tilemap on the layer "Map" holding 1..6 row by row.
    double Numbered() {
        const double id = Call("layer_tilemap_create", {"Map", 0, 0, 0, 3, 2});
        // i % 3 is the column and i / 3 the row: i = 4 writes 5 at column 1, row 1.
        for (int i = 0; i < 6; ++i) Call("tilemap_set", {id, double(i + 1), double(i % 3), double(i / 3)});
        return id;
    }
    // Reads the grid through the builtins, row by row, using the size the map reports at that
    // moment, so it also fits a resized map. If the size cannot be read, the loops do not run and
    // the list is empty.
    std::vector<double> Cells(double id) {
        std::vector<double> out;
        const double w = Call("tilemap_get_width", {id}), h = Call("tilemap_get_height", {id});
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) out.push_back(Call("tilemap_get", {id, double(x), double(y)}));
        return out;
    }
    double fileMap = -1;
};

TEST_F(TilemapCells, TileWordBuiltinsKeepUnrelatedBitsAndSignTheirWords) {
    // Index 5 with bits 28 and 29 set, 0x30000005.
    const double mirrorFlip5 = 5 + 0x10000000 + 0x20000000;
    struct Row {
        const char* name;
        const char* builtin;
        std::vector<Arg> args;
        double result;
    };
    // The index is the low 19 bits; mirror, flip and rotate are bits 28, 29 and 30. Emptying -1
    // clears the low 19 bits and leaves 0xFFF80000, which is -524288 as a signed word. Setting
    // rotate on a word with only bit 31 gives 0xC0000000, again negative. An index of 0x80000 lies
    // just above the 19 bits and still goes in whole.
    const std::vector<Row> rows = {
        {"new index keeps mirror and flip", "tile_set_index", {mirrorFlip5, 7}, 7 + 0x10000000 + 0x20000000},
        {"the index is combined unmasked", "tile_set_index", {0, 0x80000}, 0x80000},
        {"empty keeps the flag bits", "tile_set_empty", {mirrorFlip5}, 0x30000000},
        {"empty of all bits is signed", "tile_set_empty", {-1}, -524288},
        {"only the mirror bit is empty", "tile_get_empty", {0x10000000}, 1},
        {"index 1 is not empty", "tile_get_empty", {1}, 0},
        {"index", "tile_get_index", {0x7FFFFFFF}, 0x7FFFF},
        {"0.5 clears the mirror", "tile_set_mirror", {0x10000000, 0.5}, 0},
        {"0.6 sets the mirror", "tile_set_mirror", {0, 0.6}, 0x10000000},
        {"flip", "tile_set_flip", {0, 1}, 0x20000000},
        {"rotate", "tile_set_rotate", {0, 1}, 0x40000000},
        {"bit 31 makes a negative word", "tile_set_rotate", {-2147483648.0, 1}, -2147483648.0 + 0x40000000},
        {"flags read back", "tile_get_flip", {0x20000000}, 1},
        {"rotate reads back", "tile_get_rotate", {0x40000000 + 0x10000000}, 1},
        {"mirror reads back", "tile_get_mirror", {0x20000000}, 0},
    };
    for (const Row& r : rows) EXPECT_EQ(Call(r.builtin, r.args), r.result) << r.name;
    std::string said;
    // One argument too many gives -1. The expected report says tilemap_tile_get_index(), which is
    // not the name the builtin is called by.
    EXPECT_EQ(Call("tile_get_index", {1, 2}, &said), -1);
    EXPECT_NE(said.find("tilemap_tile_get_index() - wrong number of arguments"), std::string::npos) << said;
}

TEST_F(TilemapCells, TilemapSetChecksTheMaskedIndexAndStoresTheWordUnmasked) {
    struct Row {
        const char* name;
        // Both masks are applied to the word before its index is compared with the tile count.
        // With a map mask of 0x7, the word 12 is checked as 4, which is below 10, and yet 12 is
        // what gets stored.
        uint32_t globalMask, mapMask;
        // A double, because words with bit 31 set do not fit an int: 0x80000003 + 0x70000000 is
        // 0xF0000003.
        double word;
        int cx, cy;
        double result;      // 1 written, 0 refused
        const char* said;   // a message, or null for none
    };
    const Row rows[] = {
        {"the last tile", 0x7FFFFFFF, 0x7FFFFFFF, 9, 0, 0, 1, nullptr},
        {"the tile count itself", 0x7FFFFFFF, 0x7FFFFFFF, 10, 0, 0, 0,
         "tilemap_set() - tile index outside tile set size\n"},
        {"bit 31 and flags do not count", 0x7FFFFFFF, 0x7FFFFFFF, 0x80000003u + 0x70000000u, 1, 0, 1, nullptr},
        {"global mask 0 passes any word", 0, 0x7FFFFFFF, 0x7FFFF, 2, 0, 1, nullptr},
        {"the map's mask filters the check", 0x7FFFFFFF, 0x7, 12, 2, 1, 1, nullptr},
        {"outside the grid: no message", 0x7FFFFFFF, 0x7FFFFFFF, 1, 3, 0, 0, nullptr},
        {"a negative row: no message", 0x7FFFFFFF, 0x7FFFFFFF, 1, 0, -1, 0, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // A new map for each row starts with cells of 0, so a refused write can be told from a
        // stored word.
        const double id = Call("layer_tilemap_create", {"Map", 0, 0, 0, 3, 2});
        Layer_GlobalTileMask = r.globalMask;
        Call("tilemap_set_mask", {id, double(r.mapMask)});
        std::string said;
        EXPECT_EQ(Call("tilemap_set", {id, r.word, double(r.cx), double(r.cy)}, &said), r.result);
        EXPECT_EQ(said, r.said ? r.said : "");
        // Restored before the read-back, so that the row's global mask covers the write alone. The
        // map's own mask stays set, and the read is still expected to give the whole word.
        Layer_GlobalTileMask = 0x7FFFFFFF;
        const double stored = Call("tilemap_get", {id, double(r.cx), double(r.cy)});
        if (r.result == 1) {
            // Unmasked, as an unsigned number.
            EXPECT_EQ(stored, double(static_cast<uint32_t>(static_cast<int64_t>(r.word))));
        } else if (r.cx >= 0 && r.cx < 3 && r.cy >= 0 && r.cy < 2) {
            EXPECT_EQ(stored, 0) << "a refused word leaves the cell";
        } else {
            EXPECT_EQ(stored, -1) << "outside the grid reads -1";
        }
    }
    // The file's cells are read in place: bit 31 reads back unsigned.
    EXPECT_EQ(Call("tilemap_get", {fileMap, 2, 1}), 2147483651.0);
    EXPECT_EQ(Call("tilemap_get_mask", {fileMap}), 2147483647.0);
    EXPECT_EQ(Call("tilemap_get_frame", {fileMap}), 0);
    CLayerTilemapElement* t = Element(fileMap);
    ASSERT_NE(t, nullptr);
    // The cells are still the loaded file's own bytes here, not a copy.
    EXPECT_TRUE(Data_IsInLoadedFile(t->m_cells));
    // A map with no cells says so and writes nothing.
    const double empty = Call("layer_tilemap_create", {"Map", 0, 0, 0, 0, 5});
    std::string said;
    // The map was made 0 wide and 5 high, but the expected message gives both sizes as 0.
    EXPECT_EQ(Call("tilemap_set", {empty, 1, 0, 0}, &said), 0);
    EXPECT_EQ(said, "tilemap_set() - tilemap is 0 by 0, not setting anything\n");
    // tilemap_clear stores any word, checked by nothing.
    const double cleared = Numbered();
    Call("tilemap_clear", {cleared, 99});
    // 99 is far beyond the ten tiles, and still each of the six cells holds it.
    EXPECT_EQ(Cells(cleared), std::vector<double>(6, 99));
}

TEST_F(TilemapCells, RoomPositionsMapToCellsUpToButNotIncludingTheFarEdge) {
    // The file's map: x 0 on a layer at x 10; cells of 16 x 8, 3 x 2 of them.
    Call("tilemap_x", {fileMap, 5});  // origin x = 15
    struct Row {
        const char* name;
        double px, py;
        double cx, cy;  // -1: outside
    };
    // Position (62.99, 15.99) is 47.99 / 16 = 2.99 cells across and 15.99 / 8 = 1.99 down, so cell
    // (2, 1). At x 63 the distance is 48, three whole cells, which is outside. At 14.999 it is
    // slightly negative, so cutting the fraction towards zero would wrongly give column 0. If one
    // coordinate is outside, both cell numbers are -1.
    const Row rows[] = {
        {"the origin is cell 0", 15, 0, 0, 0},
        {"just left of the origin", 14.999, 0, -1, -1},
        {"the last pixel of cell 0", 30.99, 7.99, 0, 0},
        {"the first pixel of cell 1", 31, 8, 1, 1},
        {"the far right edge is outside", 15 + 48, 0, -1, -1},
        {"just inside the far edge", 62.99, 15.99, 2, 1},
        {"the far bottom edge is outside", 15, 16, -1, -1},
        {"above is outside", 20, -0.01, -1, -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(Call("tilemap_get_cell_x_at_pixel", {fileMap, r.px, r.py}), r.cx);
        EXPECT_EQ(Call("tilemap_get_cell_y_at_pixel", {fileMap, r.px, r.py}), r.cy);
        const double cell = Call("tilemap_get_at_pixel", {fileMap, r.px, r.py});
        // Inside the grid the read must agree with tilemap_get on the same cell; outside it must
        // be -1.
        EXPECT_EQ(cell, r.cx < 0 ? -1 : Call("tilemap_get", {fileMap, r.cx, r.cy}));
    }
    // Float rounding can reach the width just inside the far edge: the
    // column says so, the cell read clamps to the last one.
    const double small = Call("layer_tilemap_create", {"Map", 0, 0, 1, 1, 1});
    Call("tilemap_x", {small, -10});  // origin x 0
    Call("tilemap_set", {small, 7, 0, 0});
    // The step is taken in float, not double: the result is the largest float below 7, about
    // 6.9999995.
    const double lastBelow7 = std::nextafter(7.0f, 0.0f);
    // Column 1 is one past the end, since this map has only column 0.
    EXPECT_EQ(Call("tilemap_get_cell_x_at_pixel", {small, lastBelow7, 0}), 1);
    EXPECT_EQ(Call("tilemap_get_at_pixel", {small, lastBelow7, 0}), 7);
    // Writing under a position checks the tile count with its own message.
    std::string said;
    // x 16 is one pixel right of the origin at 15, so this aims at cell (0, 0), and the index 10
    // is refused.
    EXPECT_EQ(Call("tilemap_set_at_pixel", {fileMap, 10, 16, 0}, &said), 0);
    EXPECT_EQ(said, "tilemap_set_at_pixel() - tile index outside tile set count\n");
    // (47 - 15) / 16 = 2 and 9 / 8 = 1 after rounding down, so the word goes to cell (2, 1), where
    // the file had 0x80000003.
    EXPECT_EQ(Call("tilemap_set_at_pixel", {fileMap, 9, 47, 9}, &said), 1);
    EXPECT_EQ(Call("tilemap_get", {fileMap, 2, 1}), 9);
    // Without a tileset the pixel builtins report it.
    Call("tilemap_tileset", {small, 50});
    // The file has only tilesets 0 and 1, so 50 finds none. The result is -1, the same as for a
    // position outside the map, and only the message tells the two apart.
    EXPECT_EQ(Call("tilemap_get_at_pixel", {small, 0, 0}, &said), -1);
    EXPECT_NE(said.find("tilemap_get_at_pixel() - could not find tileset for this map"), std::string::npos) << said;
}

TEST_F(TilemapCells, ResizingKeepsEveryCellThatStaysInside) {
    struct Row {
        const char* name;
        const char* builtin;
        double size;
        double width, height;
        std::vector<double> cells;
    };
    // Each row starts from 1 2 3 over 4 5 6. Width 2 drops column 2, that is 3 and 6. Width 4
    // makes rows longer, so 4 moves from the fourth place in the list to the fifth, behind a new
    // 0. Sizes below 1 are raised to 1: width 0 leaves 1 and 4, height -5 leaves the first row.
    const std::vector<Row> rows = {
        {"narrower", "tilemap_set_width", 2, 2, 2, {1, 2, 4, 5}},
        {"width 0 keeps column 0", "tilemap_set_width", 0, 1, 2, {1, 4}},
        {"wider fills with 0", "tilemap_set_width", 4, 4, 2, {1, 2, 3, 0, 4, 5, 6, 0}},
        {"taller fills with 0", "tilemap_set_height", 3, 3, 3, {1, 2, 3, 4, 5, 6, 0, 0, 0}},
        {"height -5 keeps row 0", "tilemap_set_height", -5, 3, 1, {1, 2, 3}},
        {"the same size changes nothing", "tilemap_set_width", 3, 3, 2, {1, 2, 3, 4, 5, 6}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Made anew for each row, so one resize does not feed the next.
        const double id = Numbered();
        Call(r.builtin, {id, r.size});
        EXPECT_EQ(Call("tilemap_get_width", {id}), r.width);
        EXPECT_EQ(Call("tilemap_get_height", {id}), r.height);
        EXPECT_EQ(Cells(id), r.cells);
    }
    // A map read from the file gets private cells; the file keeps its words.
    CLayerTilemapElement* t = Element(fileMap);
    ASSERT_NE(t, nullptr);
    // Taken before the resize, because the element then points to other cells. The old address
    // stays readable, as it lies in the loaded file.
    const uint8_t* fileCells = t->m_cells;
    Call("tilemap_set_width", {fileMap, 2});
    EXPECT_FALSE(Data_IsInLoadedFile(t->m_cells));
    // The words stay as they were in the file; the one with bit 31 was in column 2 and is gone
    // from the map.
    EXPECT_EQ(Cells(fileMap), (std::vector<double>{1, 2, 4, 5}));
    uint32_t word;
    // Cell (2, 1) is word 1 * 3 + 2 = 5, at four bytes each. memcpy reads it without asking for an
    // aligned address.
    memcpy(&word, fileCells + 5 * 4, 4);
    EXPECT_EQ(word, 0x80000003u);
}

TEST_F(TilemapCells, ColourReadBacksOfEachElementKind) {
    // Built from the file: the colour word split into blend and alpha.
    const double back = Call("layer_background_get_id", {"Back"});
    ASSERT_GE(back, 0);
    EXPECT_EQ(Call("layer_background_get_blend", {back}), double(0xFF8040));
    EXPECT_FLOAT_EQ(Call("layer_background_get_alpha", {back}), 128.0f / 255.0f);
    // The file's sprite is named "spr", so this lookup crosses case too.
    const double spr = Call("layer_sprite_get_id", {"Assets", "SPR"});
    ASSERT_GE(spr, 0);
    EXPECT_EQ(Call("layer_sprite_get_blend", {spr}), double(0x123456));
    EXPECT_FLOAT_EQ(Call("layer_sprite_get_alpha", {spr}), 64.0f / 255.0f);

    const double bg = Call("layer_background_create", {"Back", 0});
    const double sprite = Call("layer_sprite_create", {"Assets", 0, 0, 0});
    const double tile = Call("layer_tile_create", {"Assets", 0, 0, 0, 0, 0, 8, 8});
    struct Row {
        const char* name;
        // When this is null, the row's value is not used.
        const char* setter;  // null: read the default
        double element;
        double value;
        const char* getter;
        double readBack;
    };
    // Rows share the three new elements and run in order, so a row that reads a default has to
    // stay above the rows that set that element. The same bits read differently by kind: all ones
    // is -1 for a background but 4294967295 for a sprite or a tile. 16777217 is 2^24 + 1, which a
    // float cannot hold, so it becomes 16777216, while -1 fits a float exactly.
    const Row rows[] = {
        {"a new background's blend reads signed", nullptr, bg, 0, "layer_background_get_blend", -1},
        {"background blend", "layer_background_blend", bg, 0xFF0000, "layer_background_get_blend", 16711680},
        {"a background blend with the top bit", "layer_background_blend", bg, 0xFF000000u, "layer_background_get_blend",
         -16777216},
        {"a new sprite's blend reads unsigned", nullptr, sprite, 0, "layer_sprite_get_blend", 4294967295.0},
        {"sprite blend -1", "layer_sprite_blend", sprite, -1, "layer_sprite_get_blend", 4294967295.0},
        {"a new tile's blend reads unsigned", nullptr, tile, 0, "layer_tile_get_blend", 4294967295.0},
        {"tile blend through a float rounds", "layer_tile_blend", tile, 16777217, "layer_tile_get_blend", 16777216},
        {"tile blend -1 keeps all bits", "layer_tile_blend", tile, -1, "layer_tile_get_blend", 4294967295.0},
        {"a missing background reads -1", nullptr, 9999, 0, "layer_background_get_blend", -1},
        {"a sprite id is no background", nullptr, sprite, 0, "layer_background_get_blend", -1},
        {"a missing sprite reads -1", nullptr, 9999, 0, "layer_sprite_get_blend", -1},
        {"a missing tile reads 0", nullptr, 9999, 0, "layer_tile_get_blend", 0},
        {"a missing tile's xscale reads 1", nullptr, 9999, 0, "layer_tile_get_xscale", 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        if (r.setter) {
            // The setters are expected to return -1 even when they work, so the read-back below is
            // what shows the effect.
            EXPECT_EQ(Call(r.setter, {r.element, r.value}), -1);
        }
        EXPECT_EQ(Call(r.getter, {r.element}), r.readBack);
    }
}

}  // namespace
