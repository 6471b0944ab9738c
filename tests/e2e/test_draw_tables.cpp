// The drawing builtins' answers through the real runner: UV arrays of sprite
// frames, backgrounds and texture handles, the legacy tiles of a room, and
// the messages of bad input (missing resources, illegal texture handles,
// tile ids that name nothing).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "game_snippets.h"
#include "lib/graphic_chunks.h"
#include "test_draw_support.h"

namespace {

using namespace drawtest;
using snippets::Say;

// Labelled output: "@name" on a line of its own, then whatever the rows
// printed up to the next label.
std::map<std::string, std::string> Labelled(const std::string& output) {
    // For the output "boot", "@x", "10", "@end" the result maps x to "10" plus a newline and end
    // to an empty text; "boot" is dropped because no label precedes it. Rows that share a name
    // would run together, so names must differ within a test.
    std::map<std::string, std::string> rows;
    std::string current;
    size_t at = 0;
    while (at < output.size()) {
        size_t end = output.find('\n', at);
        // The last line may lack a newline; it then reaches to the end of the output, and the step
        // past it ends the loop.
        if (end == std::string::npos) end = output.size();
        const std::string line = output.substr(at, end - at);
        if (!line.empty() && line[0] == '@') {
            current = line.substr(1);
            // Indexing alone creates the entry, so a label followed by no output is still found
            // and fails on its value, not as a missing row.
            rows[current];
        } else if (!current.empty()) {
            rows[current] += line + "\n";
        }
        at = end + 1;
    }
    return rows;
}

// The last line a row printed (its value).
std::string LastLine(const std::string& block) {
    // Trailing newlines go first, since otherwise the last line would be empty. A block of "Tile
    // does not exist." and then "0" gives "0": messages are printed ahead of the value, so the
    // value is the last line.
    std::string text = block;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    const size_t cut = text.rfind('\n');
    return cut == std::string::npos ? text : text.substr(cut + 1);
}

// One check in a game's script. The name serves as the label in the output, and the code must
// print its value after any message, because only the last line is compared with it.
struct Row {
    std::string name;
    std::string code;        // prints the value last
    std::string value;       // the value's text form
    std::string message{};   // a text the row's output must hold
};

// The writing side of the overload above: this one emits the label and the code as assembly, the
// other splits what the running game printed at those labels.
std::string Labelled(const Row& row) { return snippets::Say("@" + row.name) + row.code; }

// A label that is absent stops the check with the full output, as a script that ended early would
// lack the later rows as well. Wrong values are only noted, so one run reports them all.
void ExpectRows(const RunResult& r, const std::vector<Row>& rows) {
    const auto printed = Labelled(r.output);
    for (const Row& row : rows) {
        auto found = printed.find(row.name);
        ASSERT_NE(found, printed.end()) << row.name << " printed nothing:\n" << r.output;
        EXPECT_EQ(LastLine(found->second), row.value) << row.name << ":\n" << found->second;
        // The message is looked for in this row's block alone, so the same text printed by another
        // row does not count.
        if (!row.message.empty()) {
            EXPECT_NE(found->second.find(row.message), std::string::npos) << row.name << ":\n" << found->second;
        }
    }
}

// A 32 x 16 texture: the left half blue, the right half white then red.
// Page entry 0 is the right half; entry 1 an 8 x 8 piece of it with offsets.
void Textures(zvtools::DataFileWriter& w) {
    std::vector<uint8_t> pixels(32 * 16 * 4);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) {
            uint8_t* p = &pixels[(y * 32 + x) * 4];
            p[3] = 255;
            if (x < 16) {
                p[2] = 255;
            } else if (x < 24) {
                p[0] = p[1] = p[2] = 255;
            } else {
                p[0] = 255;
            }
        }
    zvtools::TextureDef texture;
    texture.image = zvtools::EncodeRgbaPng(32, 16, pixels);
    zvtools::AddTexture(w, texture);
    zvtools::PageEntryDef whole;
    whole.x = 16;
    whole.width = whole.cropWidth = whole.uncroppedWidth = 16;
    whole.height = whole.cropHeight = whole.uncroppedHeight = 16;
    zvtools::AddPageEntry(w, whole);
    // The numbers are chosen so that each UV value can be told from the others: on the 32 x 16
    // texture the left is 16 / 32 = 0.50, the top 4 / 16 = 0.25, the right 24 / 32 and the bottom
    // 12 / 16, both 0.75.
    zvtools::PageEntryDef piece;
    piece.x = 16;
    piece.y = 4;
    piece.width = piece.cropWidth = 8;
    piece.height = piece.cropHeight = 8;
    piece.xOffset = 2;
    piece.yOffset = 3;
    piece.uncroppedWidth = piece.uncroppedHeight = 16;
    zvtools::AddPageEntry(w, piece);
    zvtools::SpriteDef sprite;
    sprite.name = "spr_strip";
    sprite.width = sprite.height = 16;
    sprite.collisionKind = 0;
    // Frames 0 and 1 show entry 0 and frame 2 shows the piece, so a wrong frame number gives a
    // different UV array.
    sprite.frames = {0, 0, 1};
    zvtools::AddSprite(w, sprite);
    zvtools::BackgroundDef background;
    background.name = "bg_piece";
    background.pageEntry = 1;
    zvtools::AddBackground(w, background);
}

// Left, top, right, bottom, the two offsets, then the cropped size as a share of the uncropped
// one, 8 / 16 = 0.50 each way. The text is compared exactly, with whole numbers printed without
// decimals and two spaces before the last brace.
const std::string kPieceUVs = "{ { 0.50,0.25,0.75,0.75,2,3,0.50,0.50 },  }";
const std::string kWholeUVs = "{ { 0.50,0,1,1,0,0,1,1 },  }";
// The answer when a plain number is passed where a texture handle is expected: the full 0 to 1
// range.
const std::string kDefaultUVs = "{ { 0,0,1,1,0,0,1,1 },  }";

TEST(DrawTables, UVArraysAndTextureHandles) {
    zvtools::DataFileWriter w;
    Textures(w);
    // The sprite has three frames, so frame 5 wraps to 5 - 3 = 2, the piece. Handles taken from a
    // frame or a background must give the same array as asking for that resource directly.
    const std::vector<Row> rows = {
        {"frame", Print("sprite_get_uvs", {Num(0), Num(2)}), kPieceUVs},
        {"whole frame", Print("sprite_get_uvs", {Num(0), Num(0)}), kWholeUVs},
        {"frame wraps", Print("sprite_get_uvs", {Num(0), Num(5)}), kPieceUVs},
        {"frame of the instance floored", Print("sprite_get_uvs", {Num(0), Num(-1)}), kPieceUVs},
        {"background", Print("background_get_uvs", {Num(0)}), kPieceUVs},
        {"handle of a frame", Print("texture_get_uvs", {Value("sprite_get_texture", {Num(0), Num(2)})}), kPieceUVs},
        {"handle of a background", Print("texture_get_uvs", {Value("background_get_texture", {Num(0)})}), kPieceUVs},
        {"no texture", Print("texture_get_uvs", {Num(-1)}), kDefaultUVs},
        {"a texture index", Print("texture_get_uvs", {Num(0)}), kDefaultUVs},
        // A number is never an address, however large.
        {"a number as an address", Print("texture_get_uvs", {Num(140737488355328.0)}), kDefaultUVs},
        {"texture exists", Print("texture_exists", {Num(0)}), "1"},
        {"texture does not exist", Print("texture_exists", {Num(7)}), "0"},
        {"width fraction", Print("texture_get_width", {Num(0)}), "1"},
        {"missing sprite", Print("sprite_get_uvs", {Num(9), Num(0)}), "0",
         "Trying to get texture from non-existing sprite."},
        {"missing background", Print("background_get_texture", {Num(4)}), "0",
         "Trying to get texture from non-existing background."},
        {"missing font", Print("font_get_uvs", {Num(4)}), "0", "trying to get texture from non-existing font"},
    };
    // Frame -1 stands for the instance's image_index, so this must run before the rows. 2.7 tells
    // flooring from rounding: floored it is frame 2, the piece, while rounded it would be 3, which
    // wraps to the whole frame.
    std::string create = ".var builtin image_index\npush.d 2.7\nconv.d.v\npop.v.v self.image_index\n";
    for (const Row& row : rows) create += Labelled(row);
    // The closing label ends the last row's block, so output printed after the script is not taken
    // for that row's value.
    create += Say("@end");
    // The Draw event is empty, as the whole script runs in Create. The object is given sprite 0,
    // which the row with frame -1 needs.
    DrawGame(w, "", create, 1, 0);
    RunResult r = snippets::Play(w);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0) << r.output;
    ExpectRows(r, rows);
}

TEST(DrawTables, IllegalTexturesAreRefused) {
    // A primitive refuses a number that names no texture with a fatal error;
    // a forged handle reaches nothing.
    for (const std::string& texture : {Num(140737488355328.0), Num(77)}) {
        zvtools::DataFileWriter w;
        Textures(w);
        // "before" shows that the script got as far as the call. Should begin let the number
        // through, the vertex and end calls would go on to use it as a texture.
        const std::string create = Say("before") + Call("draw_primitive_begin_texture", {Num(4), texture}) +
                                   Call("draw_vertex_texture", {Num(0), Num(0), Num(0), Num(0)}) +
                                   Call("draw_primitive_end", {}) + Say("after");
        DrawGame(w, "", create);
        RunResult r = snippets::Play(w);
        ASSERT_FALSE(r.timedOut);
        // The refusal is a fatal error, so a nonzero status is accepted here, unlike in the other
        // tests; only one that stands for a signal fails.
        EXPECT_LT(r.exitStatus, 128) << "killed by a signal:\n" << r.output << r.errors;
        EXPECT_NE(r.output.find("before"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("Illegal texture supplied."), std::string::npos) << r.output;
    }
}

TEST(DrawTables, LegacyTiles) {
    zvtools::DataFileWriter w;
    Textures(w);
    // Tiles 10000001 and 10000002 overlap at depth 100; 10000003 lies at 200.
    zvtools::RoomTileEntry a, b, c;
    // At (15, 15) both tiles match. The first has its centre at (8, 8) and the second at (18, 18),
    // which is nearer, so the second is expected from tile_layer_find.
    a.x = 0; a.y = 0; a.width = 16; a.height = 16; a.depth = 100; a.id = 10000001;
    b.x = 10; b.y = 10; b.width = 16; b.height = 16; b.depth = 100; b.id = 10000002;
    c.x = 40; c.y = 40; c.width = 8; c.height = 4; c.depth = 200; c.id = 10000003;
    // The width row still expects 8, since tile_get_width gives the unscaled size and the scale is
    // asked for separately.
    c.xscale = 2;
    // The rows share one room and run in order, so later values build on earlier changes. Moving
    // 10000001 to depth 300 leaves one id at depth 100; the added tile is deleted again, which
    // brings the count back to 3; the shift makes y 40 + 2 = 42; the layer moved from 200 to 250
    // is then deleted there, leaving 2.
    const std::vector<Row> rows = {
        {"count", Print("tile_get_count", {}), "3"},
        {"x", Print("tile_get_x", {Num(10000002)}), "10"},
        {"width", Print("tile_get_width", {Num(10000003)}), "8"},
        {"xscale", Print("tile_get_xscale", {Num(10000003)}), "2"},
        {"depth", Print("tile_get_depth", {Num(10000003)}), "200"},
        {"visible", Print("tile_get_visible", {Num(10000001)}), "1"},
        {"missing tile", Print("tile_get_x", {Num(999)}), "0", "Tile does not exist."},
        {"nearer centre wins", Print("tile_layer_find", {Num(100), Num(15), Num(15)}), "10000002"},
        {"no tile there", Print("tile_layer_find", {Num(100), Num(60), Num(60)}), "-1"},
        {"set depth keeps order",
         Call("tile_set_depth", {Num(10000001), Num(300)}) + Print("tile_get_ids", {}),
         "{ { 10000001,10000002,10000003 },  }"},
        {"ids at a depth", Print("tile_get_ids_at_depth", {Num(100)}), "{ { 10000002 },  }"},
        {"ids at an empty depth", Print("tile_get_ids_at_depth", {Num(555)}), "{  }"},
        {"position and region",
         Call("tile_set_position", {Num(10000002), Num(5), Num(6)}) +
             Call("tile_set_region", {Num(10000002), Num(1), Num(2), Num(3), Num(4)}) +
             Print("tile_get_height", {Num(10000002)}),
         "4"},
        {"blend and alpha unclamped",
         Call("tile_set_blend", {Num(10000002), Num(255)}) +
             Call("tile_set_alpha", {Num(10000002), Num(3)}) + Print("tile_get_alpha", {Num(10000002)}),
         "3"},
        {"add", Store("global.added", "tile_add", {Num(0), Num(0), Num(0), Num(8), Num(8), Num(50), Num(60), Num(7)}) +
                    Print("tile_get_y", {Var("global.added")}), "60"},
        {"add to a missing background",
         Print("tile_add", {Num(5), Num(0), Num(0), Num(8), Num(8), Num(50), Num(60), Num(7)}), "-1",
         "Background does not exist."},
        {"id past the end", Print("tile_get_id", {Value("tile_get_count", {})}), "-1"},
        {"delete", Call("tile_delete", {Var("global.added")}) + Print("tile_exists", {Var("global.added")}), "0"},
        {"delete a missing tile", Call("tile_delete", {Num(999)}) + Print("tile_get_count", {}), "3",
         "Tile does not exist."},
        {"shift a layer",
         Call("tile_layer_shift", {Num(200), Num(1), Num(2)}) + Print("tile_get_y", {Num(10000003)}), "42"},
        {"hide a layer", Call("tile_layer_hide", {Num(200)}) + Print("tile_get_visible", {Num(10000003)}), "0"},
        {"move a layer", Call("tile_layer_depth", {Num(200), Num(250)}) + Print("tile_get_depth", {Num(10000003)}),
         "250"},
        {"delete a layer", Call("tile_layer_delete", {Num(250)}) + Print("tile_get_count", {}), "2"},
    };
    // The added tile's id is kept in a global so that the later delete row can name it; the script
    // cannot know the id beforehand.
    std::string create = ".var global added\n";
    for (const Row& row : rows) create += Labelled(row);
    create += Say("@end");
    DrawGame(w, "", create);
    // The room exists only once DrawGame has added it, so the tiles are put in afterwards, but
    // before Play is given the writer.
    auto& room = *w.Chunk<zvtools::RoomChunk>().rooms[0];
    room.tiles = {a, b, c};
    // Kept above the ids of the three tiles placed by hand.
    w.Header().lastTileId = 10000100;
    RunResult r = snippets::Play(w);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0) << r.output;
    ExpectRows(r, rows);
}

TEST(DrawTables, MissingResourcesAreReported) {
    zvtools::DataFileWriter w;
    Textures(w);
    // The draw calls drop their results, so "drawn" is printed as the row's value; it also proves
    // that the script went on after the message. Sprite 0 and background 0 are the only ones
    // defined and there is no path, so the other indices name nothing.
    const std::vector<Row> rows = {
        {"sprite", Call("draw_sprite", {Num(9), Num(0), Num(0), Num(0)}) + Say("drawn"), "drawn",
         "Trying to draw non-existing sprite."},
        {"part of a missing sprite", Call("draw_sprite_part", {Num(-4), Num(0), Num(0), Num(0), Num(1), Num(1), Num(0), Num(0)}) + Say("drawn"),
         "drawn", "Trying to draw non-existing sprite."},
        {"background", Call("draw_background", {Num(3), Num(0), Num(0)}) + Say("drawn"), "drawn",
         "Trying to draw non-existing background."},
        {"path", Call("draw_path", {Num(3), Num(0), Num(0), Num(1)}) + Say("drawn"), "drawn",
         "Trying to drawn non-existing path."},
        {"texture of a missing sprite", Print("sprite_get_texture", {Num(9), Num(0)}), "0",
         "Trying to get texture from non-existing sprite."},
        {"skeleton list of a bitmap sprite", Print("skeleton_animation_list", {Num(0), Num(0)}), "-1",
         "skeleton_animation_list: Sprite is not a Skeleton"},
        {"skeleton slot of a missing list", Print("skeleton_slot_data_instance", {Num(42)}), "-1",
         "Data structure with index does not exist."},
    };
    std::string create;
    for (const Row& row : rows) create += Labelled(row);
    create += Say("@end");
    DrawGame(w, "", create);
    RunResult r = snippets::Play(w);
    ASSERT_FALSE(r.timedOut);
    // These messages are not fatal: the game must still reach its normal end with status 0.
    EXPECT_EQ(r.exitStatus, 0) << r.output;
    ExpectRows(r, rows);
}

}  // namespace
