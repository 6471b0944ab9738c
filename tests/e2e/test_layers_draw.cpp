// Tilemaps drawn by the real runner on the X server. A tileset whose image is
// a whole page entry goes straight into the vertex batch: the draw log holds
// six vertices per visible, non-empty cell with the texture corners that
// mirror, flip and rotate ask for. A tileset whose entry is cropped goes
// through the general part drawing and must give the same pixels, for
// square tiles and for tiles of 8 x 4 (whose turned picture both ways
// stretch over the cell). The read-back shows every one of the eight
// mirror / flip / rotate mixes with its picture in place.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game_snippets.h"
#include "lib/graphic_chunks.h"
#include "support_harness.h"
#include "test_draw_support.h"

namespace {

using zvtools::DataFileWriter;
using zvtools::RoomLayerEntry;

constexpr uint32_t kMirror = 0x10000000u, kFlip = 0x20000000u, kRotate = 0x40000000u;
// The eight mixes, in the order of the map's first cells.
const uint32_t kMixes[8] = {0, kMirror, kFlip, kMirror | kFlip, kRotate, kRotate | kMirror, kRotate | kFlip,
                            kRotate | kMirror | kFlip};
constexpr unsigned kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF;

// The tileset image, 20 x 10: tiles of 8 x 8 with a border of 1 on every
// side, two columns. Tile 0 (never drawn) is grey; tile 1 has quadrants red,
// green / blue, white. The border is transparent.
std::vector<uint8_t> TilesetPixels() {
    std::vector<uint8_t> p(20 * 10 * 4, 0);
    for (int y = 1; y < 9; ++y) {
        for (int x = 0; x < 20; ++x) {
            uint8_t* at = &p[(y * 20 + x) * 4];
            unsigned c;
            if (x >= 1 && x < 9) c = 0x808080;
            else if (x >= 11 && x < 19) c = (y < 5) ? (x < 15 ? kRed : kGreen) : (x < 15 ? kBlue : kWhite);
            else continue;
            at[0] = uint8_t(c >> 16), at[1] = uint8_t(c >> 8), at[2] = uint8_t(c), at[3] = 255;
        }
    }
    return p;
}

// Tileset 0 shows the whole page entry (drawn straight into the batch);
// tileset 1 the same pixels through an entry cropped by the border (drawn
// through the general routine).
void Tilesets(DataFileWriter& w) {
    zvtools::TextureDef texture;
    texture.image = zvtools::EncodeRgbaPng(20, 10, TilesetPixels());
    zvtools::AddTexture(w, texture);
    zvtools::PageEntryDef whole;
    whole.width = whole.cropWidth = whole.uncroppedWidth = 20;
    whole.height = whole.cropHeight = whole.uncroppedHeight = 10;
    zvtools::PageEntryDef cropped;
    cropped.x = cropped.y = 1;
    cropped.xOffset = cropped.yOffset = 1;
    cropped.width = cropped.cropWidth = 18;
    cropped.height = cropped.cropHeight = 8;
    cropped.uncroppedWidth = 20;
    cropped.uncroppedHeight = 10;
    const int entries[2] = {zvtools::AddPageEntry(w, whole), zvtools::AddPageEntry(w, cropped)};
    // Tilesets 2 and 3: the same two ways with tiles of 8 x 4 (tile 1 is the
    // red and green top half of the picture).
    for (int height : {8, 4}) {
        for (int entry : entries) {
            zvtools::BackgroundDef b;
            b.pageEntry = entry;
            b.tileWidth = 8;
            b.tileHeight = height;
            b.borderX = b.borderY = 1;
            b.columns = 2;
            b.framesPerTile = 1;
            b.tileCount = 2;
            b.tileIds = {0, 1};
            zvtools::AddBackground(w, b);
        }
    }
}

RoomLayerEntry MapLayer(const char* name, int id, int depth, int tileset, float y, std::vector<uint32_t> cells) {
    RoomLayerEntry l;
    l.name = std::string(name);
    l.id = id;
    l.type = 4;
    l.depth = depth;
    l.y = y;
    l.tileset = tileset;
    l.mapWidth = static_cast<int32_t>(cells.size());
    l.mapHeight = 1;
    l.cells = std::move(cells);
    return l;
}

// A 128 x 128 layer-era game whose room draws two tilemap layers: "Direct"
// (tileset 0) at y 8 and, drawn after it, "General" (tileset 1) at y 32.
// The direct map has 40 cells: the eight mixes, an empty cell, a cell whose
// index the tileset lacks, then plain tiles running far past the window.
void TilemapGame(DataFileWriter& w) {
    w.Header().majorVersion = 2;
    w.Header().windowWidth = 128;
    w.Header().windowHeight = 128;
    w.Header().lastInstanceId = 100100;
    w.Header().roomOrder = {0};
    Tilesets(w);
    zvtools::ObjectDef o;
    o.name = "obj_end";
    const std::string step = ".var instance t\n" + snippets::Bump("self.t") +
                             snippets::When("self.t", 2, snippets::Call("game_end", {}), "end_game");
    o.events = {{0, 0, snippets::Code(w, "qxl_Object_obj_end_Create_0", ".var instance t\npush.i 0\nconv.i.v\npop.v.v self.t\n")},
                {3, 0, snippets::Code(w, "qxl_Object_obj_end_Step_0", step)}};
    const int index = zvtools::AddObject(w, o);
    std::vector<uint32_t> direct, general;
    for (uint32_t mix : kMixes) {
        direct.push_back(1 | mix);
        general.push_back(1 | mix);
    }
    direct.push_back(0);  // empty
    direct.push_back(2);  // index 2 of a tileset of 2 tiles: nothing
    while (direct.size() < 40) direct.push_back(1);
    zvtools::RoomEntry room;
    room.name = std::string("rm_tiles");
    room.entryVersion = 2;
    room.width = room.height = 128;
    room.colour = 0;
    room.instances = {snippets::Placed(index, 100001)};
    room.layers = {MapLayer("Direct", 1, 100, 0, 8, direct), MapLayer("General", 2, 50, 1, 32, general),
                   MapLayer("Direct84", 3, 40, 2, 48, general), MapLayer("General84", 4, 30, 3, 56, general)};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
}

using drawtest::Frame;

struct Vertex {
    float u, v;
    uint32_t colour;
    float x, y, z;
};

// The textured vertices the first frame sent to GL, in order.
std::vector<Vertex> TexturedVertices(const std::string& folder) {
    std::ifstream log(folder + "/draws.log");
    std::ifstream bin(folder + "/draws.bin", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(bin)), std::istreambuf_iterator<char>());
    std::vector<Vertex> out;
    std::string line;
    while (std::getline(log, line)) {
        std::istringstream words(line);
        std::string k;
        long frame = 0, kind = 0, layout = 0, count = 0, texture = 0, size = 0, offset = 0;
        words >> k >> frame >> k >> kind >> k >> layout >> k >> count >> k >> texture >> k >> size >> k >> offset;
        if (frame != 1 || layout != 24 || texture == 0 || kind != 4) continue;
        for (long i = 0; i < count && size_t(offset + (i + 1) * 24) <= bytes.size(); ++i) {
            Vertex v;
            memcpy(&v, bytes.data() + offset + i * 24, 24);
            out.push_back(v);
        }
    }
    return out;
}

// The quadrant colours (top-left, top-right, bottom-left, bottom-right) of
// the tile picture under the mix: mirror and flip reverse it, rotate then
// turns it a quarter clockwise.
std::vector<unsigned> Quadrants(uint32_t mix) {
    unsigned tl = kRed, tr = kGreen, bl = kBlue, br = kWhite;
    if (mix & kMirror) std::swap(tl, tr), std::swap(bl, br);
    if (mix & kFlip) std::swap(tl, bl), std::swap(tr, br);
    if (mix & kRotate) {
        const unsigned t = tl;
        tl = bl, bl = br, br = tr, tr = t;
    }
    return {tl, tr, bl, br};
}

class LayerTilemapDraw : public ::testing::Test {
protected:
    void SetUp() override {
        DataFileWriter w;
        TilemapGame(w);
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(w.Build(&bytes, &error)) << error;
        sandbox.WriteFile("assets/game.unx", std::string(bytes.begin(), bytes.end()));
        capture = sandbox.Folder() + "/capture";
        ASSERT_EQ(std::system(("mkdir -p '" + capture + "'").c_str()), 0);
        run = sandbox.Run({}, 60, {"ZV_TEST_CAPTURE=" + capture, "ZV_TEST_CAPTURE_FRAMES=1"});
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitStatus, 0) << run.output << run.errors;
    }
    RunnerSandbox sandbox;
    std::string capture;
    RunResult run;
};

TEST_F(LayerTilemapDraw, DirectCellsAreSixVerticesWithTheirTextureCorners) {
    const std::vector<Vertex> v = TexturedVertices(capture);
    // The direct map's quads come first; its row is at y 8 .. 16.
    size_t cells = 0;
    while ((cells + 1) * 6 <= v.size() && v[cells * 6].y == 8.0f && v[cells * 6 + 5].y == 16.0f) ++cells;
    // Eight mixes, then (after the empty cell and the missing index) plain
    // tiles from x 80 up to the window's edge, and none far past it.
    ASSERT_GE(cells, 8u + 6u) << v.size();
    EXPECT_LE(cells, 8u + 7u);
    ASSERT_GT(v[0].u, 0.0f);
    // Texels per unit of u and v, from the plain first cell's top-left (11, 1).
    const float texW = 11.0f / v[0].u, texH = 1.0f / v[0].v;
    EXPECT_TRUE(std::fabs(texW - 20) < 0.01f || std::fabs(texW - 32) < 0.01f) << texW;
    for (size_t c = 0; c < cells; ++c) {
        SCOPED_TRACE("cell " + std::to_string(c));
        const uint32_t mix = c < 8 ? kMixes[c] : 0;
        const float x = c < 8 ? 8.0f * float(c) : 8.0f * float(c + 2);
        float L = 11, R = 19, T = 1, B = 9;
        if (mix & kMirror) std::swap(L, R);
        if (mix & kFlip) std::swap(T, B);
        // Texture corners shown at top-left, top-right, bottom-left, bottom-right.
        float tl[2] = {L, T}, tr[2] = {R, T}, bl[2] = {L, B}, br[2] = {R, B};
        if (mix & kRotate) {
            tl[0] = L, tl[1] = B, tr[0] = L, tr[1] = T, bl[0] = R, bl[1] = B, br[0] = R, br[1] = T;
        }
        struct Corner {
            float x, y;
            const float* uv;
        };
        const Corner want[6] = {{x, 8, tl}, {x + 8, 8, tr}, {x, 16, bl}, {x, 16, bl}, {x + 8, 8, tr}, {x + 8, 16, br}};
        for (int i = 0; i < 6; ++i) {
            const Vertex& got = v[c * 6 + i];
            EXPECT_EQ(got.x, want[i].x) << "vertex " << i;
            EXPECT_EQ(got.y, want[i].y) << "vertex " << i;
            EXPECT_NEAR(got.u * texW, want[i].uv[0], 1e-3) << "vertex " << i;
            EXPECT_NEAR(got.v * texH, want[i].uv[1], 1e-3) << "vertex " << i;
            EXPECT_EQ(got.colour, 0xFFFFFFFFu) << "vertex " << i;
            EXPECT_EQ(got.z, 100.0f) << "the layer's depth";
        }
    }
}

TEST_F(LayerTilemapDraw, EveryMixShowsItsPictureAndTheGeneralWayMatchesPixelForPixel) {
    Frame f;
    ASSERT_TRUE(f.Load(capture + "/frame_1.pam")) << run.output << run.errors;
    for (int c = 0; c < 8; ++c) {
        SCOPED_TRACE("mix of cell " + std::to_string(c));
        const std::vector<unsigned> want = Quadrants(kMixes[c]);
        const int x = 8 * c;
        // Probe the middle of each 4 x 4 quadrant.
        EXPECT_EQ(f.Rgb(x + 1, 9), want[0]);
        EXPECT_EQ(f.Rgb(x + 6, 9), want[1]);
        EXPECT_EQ(f.Rgb(x + 1, 14), want[2]);
        EXPECT_EQ(f.Rgb(x + 6, 14), want[3]);
        // The cropped tileset, drawn the general way 24 rows lower, gives
        // the same 8 x 8 pixels.
        for (int dy = 0; dy < 8; ++dy)
            for (int dx = 0; dx < 8; ++dx)
                ASSERT_EQ(f.Rgb(x + dx, 32 + dy), f.Rgb(x + dx, 8 + dy)) << "at " << dx << "," << dy;
    }
    // Tiles of 8 x 4: the turned picture is stretched over the cell both
    // ways (rotate alone: the red left half along the top, green below).
    EXPECT_EQ(f.Rgb(32 + 4, 48), kRed);
    EXPECT_EQ(f.Rgb(32 + 4, 51), kGreen);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 64; ++x) ASSERT_EQ(f.Rgb(x, 56 + y), f.Rgb(x, 48 + y)) << "8 x 4 at " << x << "," << y;
    // The empty cell and the index the tileset lacks show the clear colour.
    EXPECT_EQ(f.Rgb(64 + 4, 12), 0u);
    EXPECT_EQ(f.Rgb(72 + 4, 12), 0u);
    EXPECT_EQ(f.Rgb(80 + 1, 9), kRed) << "plain tiles go on";
    EXPECT_EQ(f.Rgb(127, 15), kWhite) << "up to the window's edge";
}

// A view scrolled so that its left edge lies inside the last pixel column of
// a map's first cell (a layer at a fractional x offset): that column shows.
// A map moved to a huge or undefined x draws nothing and does no harm.
TEST(LayerTilemapView, APartlyCoveredFirstColumnIsDrawnAndWildOriginsDrawNothing) {
    DataFileWriter w;
    w.Header().majorVersion = 2;
    w.Header().windowWidth = 128;
    w.Header().windowHeight = 128;
    w.Header().lastInstanceId = 100100;
    w.Header().roomOrder = {0};
    Tilesets(w);
    zvtools::ObjectDef o;
    o.name = "obj_end";
    const std::string step = ".var instance t\n" + snippets::Bump("self.t") +
                             snippets::When("self.t", 3, snippets::Call("game_end", {}), "end_game");
    const std::string wild = drawtest::Call("tilemap_x", {drawtest::Value("layer_tilemap_get_id", {drawtest::Text("Wild")}), drawtest::Num(1e30)}) +
                             drawtest::Call("draw_tilemap", {drawtest::Value("layer_tilemap_get_id", {drawtest::Text("Wild")}), drawtest::Num(1e30), drawtest::Num(0)}) +
                             drawtest::Call("draw_tilemap", {drawtest::Value("layer_tilemap_get_id", {drawtest::Text("Wild")}), drawtest::Num(NAN), drawtest::Num(0)}) +
                             snippets::Say("wild drawn");
    o.events = {{0, 0, snippets::Code(w, "qxl_Object_obj_end_Create_0", ".var instance t\npush.i 0\nconv.i.v\npop.v.v self.t\n")},
                {3, 0, snippets::Code(w, "qxl_Object_obj_end_Step_0", step)},
                {8, 0, snippets::Code(w, "qxl_Object_obj_end_Draw_0", wild)}};
    const int index = zvtools::AddObject(w, o);
    zvtools::RoomEntry room;
    room.name = std::string("rm_view");
    room.entryVersion = 2;
    room.width = room.height = 256;
    room.colour = 0;
    room.flags = 1;  // views on
    room.views[0].visible = 1;
    room.views[0].viewX = 31;
    room.views[0].viewW = room.views[0].viewH = 128;
    room.views[0].portW = room.views[0].portH = 128;
    room.instances = {snippets::Placed(index, 100001)};
    RoomLayerEntry map = MapLayer("Direct", 1, 100, 0, 8, std::vector<uint32_t>(20, 1));
    map.x = 15.7f;
    RoomLayerEntry general = MapLayer("General", 2, 90, 1, 32, std::vector<uint32_t>(20, 1));
    general.x = 15.7f;
    room.layers = {map, general, MapLayer("Wild", 3, 80, 0, 64, std::vector<uint32_t>(4, 1))};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(w.Build(&bytes, &error)) << error;
    RunnerSandbox sandbox;
    sandbox.WriteFile("assets/game.unx", std::string(bytes.begin(), bytes.end()));
    const std::string capture = sandbox.Folder() + "/capture";
    ASSERT_EQ(std::system(("mkdir -p '" + capture + "'").c_str()), 0);
    const RunResult run = sandbox.Run({}, 60, {"ZV_TEST_CAPTURE=" + capture, "ZV_TEST_CAPTURE_FRAMES=1"});
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitStatus, 0) << run.output << run.errors;
    EXPECT_NE(run.output.find("wild drawn\nwild drawn\n"), std::string::npos) << run.output;
    Frame f;
    ASSERT_TRUE(f.Load(capture + "/frame_1.pam")) << run.output << run.errors;
    // World x 31.5 is the last texel column of cell 0 (15.7 .. 31.7): the
    // top half of the tile's right side is green, the bottom white.
    EXPECT_EQ(f.Rgb(0, 9), kGreen) << "direct way";
    EXPECT_EQ(f.Rgb(0, 14), kWhite) << "direct way";
    EXPECT_EQ(f.Rgb(0, 33), kGreen) << "general way";
    EXPECT_EQ(f.Rgb(1, 9), kRed) << "cell 1 starts at world x 31.7";
    // Frame 1 drew the wild map's layer at x 0 before the Draw event moved
    // it (its cells end at world x 32); frame 2 drew it at x 1e30: nothing.
    for (int x = 0; x < 128; ++x) {
        if (x + 31 >= 32) {
            ASSERT_EQ(f.Rgb(x, 66), 0u) << x;
        }
    }
}

}  // namespace
