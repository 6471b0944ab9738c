// Vector sprites through the real runner on the tests' X server: a ".zvs"
// file added by sprite_add and drawn, gradient and bitmap fills of "SPRT"
// records (page entries and inline images), clip layers of a frame and of
// draw_shape, the anti-aliasing fringe, batch sizes of a large shape,
// masks for precise collisions and collision_shape, and damaged data.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game_snippets.h"
#include "lib/graphic_chunks.h"
#include "lib/vector_data.h"
#include "support_harness.h"
#include "test_draw_support.h"

namespace {

using drawtest::Call;
using drawtest::Frame;
using drawtest::Num;
using drawtest::Print;
using drawtest::Store;
using drawtest::Text;
using drawtest::Var;
using zvtools::DataFileWriter;

// Colours in vector data keep red in the lowest byte and alpha in the highest, so red is
// 0xFF0000FF. The colours given to Near are the other way round, 0xRRGGBB.
constexpr uint32_t kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u, kBlue = 0xFFFF0000u, kWhite = 0xFFFFFFFFu;

// A clip depth of 0 makes an ordinary drawn object. Any other value makes it a clip layer for the
// objects above it, up to and including that depth.
zvtools::VectorObjectDef Object(int item, int depth, int clipDepth = 0) {
    zvtools::VectorObjectDef o;
    o.itemIndex = item;
    o.depth = depth;
    o.clipDepth = clipDepth;
    return o;
}

// Vector data of one frame showing `items` (one display object each, at
// depths 1, 2, ...), with bounds 0..side twips.
zvtools::VectorDataDef OneFrame(std::vector<zvtools::VectorItemDef> items, float side, int version = 8) {
    zvtools::VectorDataDef d;
    d.version = version;
    d.maxX = d.maxY = side;
    zvtools::VectorFrameDef f;
    // Entries 1 and 3 are the far edges; the near ones keep their default.
    f.bounds[1] = f.bounds[3] = side;
    for (size_t i = 0; i < items.size(); ++i) {
        // Only items of kind 1, the shapes, are displayed; a bitmap item is there for a fill to
        // refer to. The depth counts objects, not items: for a bitmap followed by a shape, the
        // shape is item 1 at depth 1.
        if (items[i].kind == 1) f.objects.push_back(Object(int(i), int(f.objects.size()) + 1));
    }
    // Moved only now, because the loop above still reads the items.
    d.items = std::move(items);
    d.frames.push_back(f);
    return d;
}

// What a test keeps of a run once its sandbox is gone. When `loaded` is false there is no captured
// frame, so tests assert it before they look at pixels.
struct Played {
    RunResult result;
    Frame frame;
    bool loaded = false;
    std::string log;  // draws.log
};

// Runs the game with the frame-1 capture; `files` are put beside it.
Played Play(DataFileWriter& w, const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files = {}) {
    Played run;
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(w.Build(&bytes, &error)) << error;
    RunnerSandbox sandbox;
    sandbox.WriteFile("assets/game.unx", std::string(bytes.begin(), bytes.end()));
    // The files lie in the same folder as the game data, where sprite_add finds them by their bare
    // name.
    for (const auto& f : files) sandbox.WriteFile("assets/" + f.first, std::string(f.second.begin(), f.second.end()));
    const std::string capture = sandbox.Folder() + "/capture";
    // The folder is made before the run that is told to capture into it. The quotes allow spaces
    // in the path.
    EXPECT_EQ(std::system(("mkdir -p '" + capture + "'").c_str()), 0);
    run.result = sandbox.Run({}, 60, {"ZV_TEST_CAPTURE=" + capture, "ZV_TEST_CAPTURE_FRAMES=1"});
    // The exit status is left to the tests, since a damaged record is meant to make the run fail.
    EXPECT_FALSE(run.result.timedOut);
    EXPECT_EQ(run.result.errors.find("Sanitizer"), std::string::npos) << run.result.errors;
    // The frame and the log are read here, while the sandbox is still in scope.
    run.loaded = run.frame.Load(capture + "/frame_1.pam");
    std::ifstream log(capture + "/draws.log");
    std::stringstream text;
    // Without a log file this leaves an empty string, in which CountLines finds nothing.
    text << log.rdbuf();
    run.log = text.str();
    return run;
}

// Pixels are stored row by row, four bytes each, with c = 0, 1, 2 for red, green and blue. The
// position is not checked, so x and y must lie within the frame.
int Channel(const Frame& f, int x, int y, int c) { return f.pixels[(size_t(y) * f.width + x) * 4 + c]; }

// Whether the pixel is the colour (0xRRGGBB) within a small tolerance.
bool Near(const Frame& f, int x, int y, unsigned rgb, int tolerance = 3) {
    for (int c = 0; c < 3; ++c) {
        // The shift runs 16, 8, 0, taking red, green and blue in the order of the frame's
        // channels. Alpha is not compared.
        const int want = int((rgb >> (16 - 8 * c)) & 0xFF);
        if (std::abs(Channel(f, x, y, c) - want) > tolerance) return false;
    }
    return true;
}

std::string Hex(const Frame& f, int x, int y) {
    char text[16];
    std::snprintf(text, sizeof text, "%06X", f.Rgb(x, y));
    return text;
}

// Counts occurrences, not lines, and resumes one character after each hit so that overlapping ones
// count too. In "\n-1\n-1\n" the part "\n-1\n" is found twice although both share the middle
// newline; the damaged-files test relies on this.
int CountLines(const std::string& log, const std::string& part) {
    int n = 0;
    for (size_t at = log.find(part); at != std::string::npos; at = log.find(part, at + 1)) ++n;
    return n;
}

// Create code that loads whatever a test has put beside the game as sq.zvs, not necessarily a
// square, and leaves the sprite in global.s for the Draw code.
const std::string kAddSquare = ".var global s\n" + Store("global.s", "sprite_add", {Text("sq.zvs"), Num(1), Num(0), Num(0), Num(0), Num(0)});

// 400 twips at 20 to the pixel make a square of 20 x 20 pixels.
std::vector<uint8_t> RedSquareFile() {
    return zvtools::EncodeVectorData(
        OneFrame({zvtools::VectorSolidShape(1, kRed, {zvtools::VectorSquare(0, 0, 400)})}, 400, 6));
}

TEST(VectorSprites, FileSquareDrawsAtItsSizeAndReportsItsFlags) {
    DataFileWriter w;
    const std::string create = kAddSquare + Print("sprite_get_width", {Var("global.s")}) +
                               Print("sprite_get_height", {Var("global.s")}) +
                               Print("sprite_get_precise", {Var("global.s")}) +
                               Print("sprite_get_bbox_mode", {Var("global.s")}) +
                               Print("sprite_get_bbox_right", {Var("global.s")});
    drawtest::DrawGame(w, ".var global s\n" + Call("draw_sprite", {Var("global.s"), Num(0), Num(10), Num(10)}), create);
    const Played run = Play(w, {{"sq.zvs", RedSquareFile()}});
    ASSERT_TRUE(run.loaded) << run.result.output << run.result.errors;
    // Width 20, height 20, precise 0, bounding box mode 0, and a right bound of 20: the shape's
    // edge, not its last pixel column, 19.
    EXPECT_NE(run.result.output.find("20\n20\n0\n0\n20\n"), std::string::npos) << run.result.output;
    // Drawn at (10, 10), the square fills pixels 10 to 29 both ways. The assertion stops at the
    // first wrong pixel instead of reporting up to 400.
    for (int y = 10; y < 30; ++y) {
        for (int x = 10; x < 30; ++x) ASSERT_TRUE(Near(run.frame, x, y, 0xFF0000)) << x << "," << y << " " << Hex(run.frame, x, y);
    }
    // The pixels just past two opposite corners, the right side and the bottom, where the black
    // background must remain.
    for (auto [x, y] : {std::pair{30, 30}, {9, 9}, {30, 15}, {15, 30}}) {
        EXPECT_EQ(run.frame.Rgb(x, y), 0x000000u) << x << "," << y;
    }
}

// Game-data records: a v8 gradient with its own ramp, a v8 bitmap fill of a
// page entry, and a v4 bitmap fill of an inline PNG of the same texels.
TEST(VectorSprites, RecordFillsShowGradientsAndBitmapTexels) {
    DataFileWriter w;
    std::vector<uint8_t> pixels(8 * 8 * 4);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            // The four quadrants, 4 x 4 texels each, are red and green above blue and white, so a
            // flipped or shifted image shows up as a wrong colour.
            const uint32_t c = y < 4 ? (x < 4 ? 0xFF0000u : 0x00FF00u) : (x < 4 ? 0x0000FFu : 0xFFFFFFu);
            uint8_t* p = &pixels[size_t(y * 8 + x) * 4];
            p[0] = uint8_t(c >> 16);
            p[1] = uint8_t(c >> 8);
            p[2] = uint8_t(c);
            p[3] = 255;
        }
    }
    const std::vector<uint8_t> png = zvtools::EncodeRgbaPng(8, 8, pixels);
    zvtools::TextureDef texture;
    texture.image = png;
    zvtools::AddTexture(w, texture);
    zvtools::PageEntryDef whole;
    // The entry covers the whole 8 x 8 texture uncropped, so its texels match those of the inline
    // PNG.
    whole.width = whole.cropWidth = whole.uncroppedWidth = 8;
    whole.height = whole.cropHeight = whole.uncroppedHeight = 8;
    const int entry = zvtools::AddPageEntry(w, whole);

    // Black to white across 0..400 twips, the middle of pixel 10 at 0.5.
    zvtools::VectorItemDef ramp = zvtools::VectorSolidShape(1, 0, {zvtools::VectorSquare(0, 0, 400)});
    zvtools::VectorFillDef gradient;
    gradient.kind = 2;
    // The ramp is 32768 units wide with its middle at 0, so this scale of 81.92 units a twip
    // stretches it over exactly 400 twips.
    gradient.matrix.a = 32768.0f / 400.0f;
    // Puts the ramp's middle at 210 twips, which is 10.5 pixels, the centre of pixel 10. With the
    // sprite drawn at 10, that is pixel 20 on screen.
    gradient.matrix.tx = -210.0f * 32768.0f / 400.0f;
    gradient.entries = {{0, 0xFF000000u}, {255, 0xFFFFFFFFu}};
    // The gradient takes the place of the solid fill that the helper made, so the triangles go on
    // naming fill 0.
    ramp.groups[0].fills[0] = gradient;

    // A square of 8 pixels (160 twips) showing texels 0..8.
    auto bitmapShape = [](int bitmapId) {
        zvtools::VectorItemDef shape = zvtools::VectorSolidShape(1, 0, {zvtools::VectorSquare(0, 0, 160)});
        zvtools::VectorFillDef fill;
        fill.kind = 3;
        // Refers to a bitmap item by its id, not by its place in the item list.
        fill.bitmapId = bitmapId;
        fill.flags = 0x40;  // clamped
        // 8 / 160 is 0.05 texel a twip, or one texel for each pixel of 20 twips.
        fill.matrix.a = fill.matrix.d = 8.0f / 160.0f;
        shape.groups[0].fills[0] = fill;
        return shape;
    };
    zvtools::VectorItemDef paged;
    paged.kind = 2;
    // The id that bitmapShape(7) looks for below.
    paged.id = 7;
    paged.width = paged.height = 8;
    // Goes with the page list {entry} that this record is given below.
    paged.pageEntry = 0;
    // Copied from the paged item, so it keeps the id 7 and the size. Only the source of the texels
    // changes: no page entry, but the PNG bytes in the first block.
    zvtools::VectorItemDef inlinePng = paged;
    inlinePng.pageEntry = -1;
    inlinePng.bitmapType = 3;
    inlinePng.blocks[0] = png;

    const std::vector<std::pair<zvtools::VectorDataDef, std::vector<int32_t>>> records = {
        {OneFrame({ramp}, 400, 8), {}},
        {OneFrame({paged, bitmapShape(7)}, 160, 8), {entry}},
        {OneFrame({inlinePng, bitmapShape(7)}, 160, 4), {}},
    };
    // Sprites are numbered in the order they are added, so the Draw code below can name records 0,
    // 1 and 2 directly.
    for (size_t i = 0; i < records.size(); ++i) {
        zvtools::SpriteDef s;
        s.name = "spr_vector" + std::to_string(i);
        s.typedKind = 1;
        s.collisionKind = 0;
        // Taken from the data itself, so the record and its contents agree on the version.
        s.vectorVersion = records[i].first.version;
        s.vectorPages = records[i].second;
        s.vectorData = zvtools::EncodeVectorData(records[i].first);
        zvtools::AddSprite(w, s);
    }
    const std::string draw = Call("draw_sprite", {Num(0), Num(0), Num(10), Num(10)}) +
                             Call("draw_sprite", {Num(1), Num(0), Num(40), Num(10)}) +
                             Call("draw_sprite", {Num(2), Num(0), Num(60), Num(10)});
    drawtest::DrawGame(w, draw);
    const Played run = Play(w);
    ASSERT_TRUE(run.loaded) << run.result.output << run.result.errors;
    // The ramp: dark at its left, light at its right, the middle near 127.
    EXPECT_NEAR(Channel(run.frame, 20, 15, 0), 127, 2) << Hex(run.frame, 20, 15);
    // The centre of the leftmost pixel is at 10 twips, 200 before the middle: -200 x 81.92 is
    // -16384, the black end of the ramp. The last pixel's centre, at 390 twips, is at 95% of it,
    // about 242.
    EXPECT_LT(Channel(run.frame, 10, 15, 0), 20);
    EXPECT_GT(Channel(run.frame, 29, 15, 0), 235);
    // Each bitmap square shows the four quadrants of the page.
    for (int left : {40, 60}) {
        // Offsets 1 and 6 keep away from the quadrant borders at 4, so blending between
        // neighbouring texels cannot change the colour.
        EXPECT_TRUE(Near(run.frame, left + 1, 11, 0xFF0000)) << left << " " << Hex(run.frame, left + 1, 11);
        EXPECT_TRUE(Near(run.frame, left + 6, 11, 0x00FF00)) << left << " " << Hex(run.frame, left + 6, 11);
        EXPECT_TRUE(Near(run.frame, left + 1, 16, 0x0000FF)) << left << " " << Hex(run.frame, left + 1, 16);
        EXPECT_TRUE(Near(run.frame, left + 6, 16, 0xFFFFFF)) << left << " " << Hex(run.frame, left + 6, 16);
        // The first column past the eight-pixel square must stay black.
        EXPECT_EQ(run.frame.Rgb(left + 8, 12), 0u) << left;
    }
}

// Depths 1-5, the first a clip layer up to depth 3: depths 2 and 3 show only
// inside it, 4 and 5 everywhere.
TEST(VectorSprites, FrameClipLayerHidesOnlyTheDepthsItCovers) {
    DataFileWriter w;
    zvtools::VectorDataDef d;
    d.version = 8;
    d.maxX = d.maxY = 400;
    // The clip spans 100 to 300 twips, which is pixels 5 to 15 of the sprite, while the red square
    // spans 0 to 20 and the green one 0 to 10. Both therefore have parts inside and outside the
    // clip.
    d.items = {zvtools::VectorSolidShape(1, kWhite, {zvtools::VectorSquare(100, 100, 200)}),  // the clip
               zvtools::VectorSolidShape(2, kRed, {zvtools::VectorSquare(0, 0, 400)}),
               zvtools::VectorSolidShape(3, kGreen, {zvtools::VectorSquare(0, 0, 200)}),
               zvtools::VectorSolidShape(4, kBlue, {zvtools::VectorSquare(0, 300, 100)}),
               zvtools::VectorSolidShape(5, kWhite, {zvtools::VectorSquare(300, 0, 100)})};
    zvtools::VectorFrameDef f;
    // The first object's clip depth of 3 takes in the red and green ones at depths 2 and 3. The
    // blue one at depth 4 and the white one at depth 5 lie above it.
    f.objects = {Object(0, 1, 3), Object(1, 2), Object(2, 3), Object(3, 4), Object(4, 5)};
    d.frames = {f};
    drawtest::DrawGame(w, ".var global s\n" + Call("draw_sprite", {Var("global.s"), Num(0), Num(10), Num(10)}),
                       kAddSquare);
    const Played run = Play(w, {{"sq.zvs", zvtools::EncodeVectorData(d)}});
    ASSERT_TRUE(run.loaded) << run.result.output << run.result.errors;
    // Positions are the sprite's own pixels plus the 10 it is drawn at. The last probe, sprite
    // pixel (14, 14), is inside the clip but past the green square, so it must be red and not the
    // white of the clip's own fill.
    struct Probe {
        const char* what;
        int x, y;
        unsigned rgb;
    } probes[] = {
        {"depth 2 inside the clip", 10 + 12, 10 + 12, 0xFF0000}, {"depth 3 inside the clip", 10 + 7, 10 + 7, 0x00FF00},
        {"depth 2 outside the clip", 10 + 1, 10 + 12, 0x000000}, {"depth 3 outside the clip", 10 + 2, 10 + 2, 0x000000},
        {"depth 4 outside the clip", 10 + 2, 10 + 17, 0x0000FF}, {"depth 5 outside the clip", 10 + 17, 10 + 2, 0xFFFFFF},
        {"the clip itself is not drawn", 10 + 14, 10 + 14, 0xFF0000},
    };
    for (const Probe& p : probes) EXPECT_TRUE(Near(run.frame, p.x, p.y, p.rgb)) << p.what << ": " << Hex(run.frame, p.x, p.y);
}

// Nested clip layers of draw_shape: shapes between them draw only inside
// both, depth 6 pops the inner one, -2 pops the rest and restores the
// states that -1 saved.
TEST(VectorSprites, DrawShapeNestsClipLayersAndRestoresStates) {
    DataFileWriter w;
    // Three squares of the same 20 pixels that differ only in colour, so a probe's colour tells
    // which call drew it.
    zvtools::VectorDataDef d = OneFrame({zvtools::VectorSolidShape(1, kRed, {zvtools::VectorSquare(0, 0, 400)}),
                                         zvtools::VectorSolidShape(2, kGreen, {zvtools::VectorSquare(0, 0, 400)}),
                                         zvtools::VectorSolidShape(3, kBlue, {zvtools::VectorSquare(0, 0, 400)})},
                                        400);
    // The clip argument works like a display object's clip depth: 0 draws the shape, anything else
    // makes it a clip layer up to that depth. The one scale is used for both directions.
    auto shape = [](int id, int depth, int clip, double x, double y, double scale) {
        return Call("draw_shape", {Var("global.s"), Num(id), Num(depth), Num(clip), Num(x), Num(y), Num(scale),
                                   Num(scale), Num(0), Num(0xFFFFFF), Num(0), Num(1)});
    };
    // Prints a marker line and then both states. It runs before and after the sequence, and the
    // marker lets the test find the two blocks.
    const std::string states = Call("show_debug_message", {Text("states")}) + Print("gpu_get_zwriteenable", {}) +
                               Print("gpu_get_colorwriteenable", {});
    // Green is scaled to cover 0 to 100, so only the clips can limit it, to the 30 to 50 that they
    // share. Depth 6 is past B's limit of 5 but within A's 10, so blue, placed over x 0 to 20 and
    // y 40 to 60, is cut by A alone. The last red square comes after -2 and must show unclipped.
    const std::string draw = ".var global s\n" + states + shape(-1, 0, 0, 0, 0, 1) +
                             shape(1, 1, 10, 10, 10, 2) +  // clip A: 10..50
                             shape(1, 2, 5, 30, 30, 2) +   // clip B: 30..70
                             shape(2, 3, 0, 0, 0, 5) +     // green inside both
                             shape(3, 6, 0, 0, 40, 1) +    // pops B; blue inside A only
                             shape(-2, 0, 0, 0, 0, 1) + shape(1, 0, 0, 100, 100, 1) + states;
    drawtest::DrawGame(w, draw, kAddSquare, 2);  // the gpu_get builtins are new-format ones
    const Played run = Play(w, {{"sq.zvs", zvtools::EncodeVectorData(d)}});
    ASSERT_TRUE(run.loaded) << run.result.output << run.result.errors;
    // (5, 45) lies within the blue square itself, so only clip A can keep it black; it shows that
    // A outlived the pop of B.
    struct Probe {
        const char* what;
        int x, y;
        unsigned rgb;
    } probes[] = {
        {"inside both clips", 40, 40, 0x00FF00},   {"inside A only", 20, 20, 0x000000},
        {"inside B only", 60, 60, 0x000000},       {"after the pop, inside A", 15, 45, 0x0000FF},
        {"after the pop, outside A", 5, 45, 0x000000}, {"after the sequence", 105, 105, 0xFF0000},
    };
    // White through draw_shape's multipliers is 253 a channel, blended once more.
    for (const Probe& p : probes) EXPECT_TRUE(Near(run.frame, p.x, p.y, p.rgb, 6)) << p.what << ": " << Hex(run.frame, p.x, p.y);
    // The states printed before and after the sequence agree.
    const std::string& out = run.result.output;
    // If the first marker is missing, first + 1 wraps to 0 and the second search fails too, so the
    // single assertion below covers both.
    const size_t first = out.find("states\n"), second = out.find("states\n", first + 1);
    ASSERT_NE(second, std::string::npos) << out;
    // The marker and all that is printed up to the second one. Draw code repeats each frame, so
    // later blocks may follow; only the first pair is compared.
    const std::string before = out.substr(first, second - first);
    EXPECT_EQ(out.substr(second, before.size()), before) << out;
}

TEST(VectorSprites, AntiAliasingAddsTwoTrianglesAnEdgeAndKeepsTheInside) {
    // Index 0 is the run without anti-aliasing and index 1 the run with it. Both stay at hand so
    // their frames can be compared.
    Played runs[2];
    for (int aa = 0; aa < 2; ++aa) {
        DataFileWriter w;
        // The level is set out of range on both sides and read back: 3 comes back as 1 and -2 as
        // 0. It is then set to 1, so that both runs draw at the same level.
        const std::string create = kAddSquare + Call("draw_enable_swf_aa", {Num(aa)}) +
                                   Call("draw_set_swf_aa_level", {Num(3)}) + Print("draw_get_swf_aa_level", {}) +
                                   Call("draw_set_swf_aa_level", {Num(-2)}) + Print("draw_get_swf_aa_level", {}) +
                                   Call("draw_set_swf_aa_level", {Num(1)});
        drawtest::DrawGame(w, ".var global s\n" + Call("draw_sprite", {Var("global.s"), Num(0), Num(10), Num(10)}),
                           create);
        runs[aa] = Play(w, {{"sq.zvs", RedSquareFile()}});
        ASSERT_TRUE(runs[aa].loaded) << runs[aa].result.output;
        EXPECT_NE(runs[aa].result.output.find("1\n0\n"), std::string::npos) << runs[aa].result.output;
    }
    // Two triangles without the fringe; with it, two more for each of the
    // four edges.
    EXPECT_EQ(CountLines(runs[0].log, "layout 16 count 6 "), 1) << runs[0].log;
    // Two triangles are 6 vertices. Four edges with two triangles each are 4 x 2 x 3 = 24, a
    // request that must not appear while anti-aliasing is off.
    EXPECT_EQ(CountLines(runs[0].log, "layout 16 count 24 "), 0) << runs[0].log;
    EXPECT_EQ(CountLines(runs[1].log, "layout 16 count 24 "), 1) << runs[1].log;
    // The fill is still a request of its own, so the fringe is added to it and does not replace
    // it.
    EXPECT_EQ(CountLines(runs[1].log, "layout 16 count 6 "), 1) << runs[1].log;
    // The square covers 10 to 29. Its outermost ring of pixels is left out, since the fringe along
    // the edges may touch it.
    for (int y = 11; y < 29; ++y) {
        for (int x = 11; x < 29; ++x) ASSERT_EQ(runs[0].frame.Rgb(x, y), runs[1].frame.Rgb(x, y)) << x << "," << y;
    }
    // The fringe reaches past the square and fades.
    EXPECT_EQ(runs[0].frame.Rgb(30, 20), 0u);
    // Pixel 30 is the first column right of the square: black without the fringe, and with it a
    // red that is present but not full.
    EXPECT_NE(runs[1].frame.Rgb(30, 20), 0u);
    EXPECT_LT(Channel(runs[1].frame, 30, 20, 0), 250);
}

TEST(VectorSprites, LargeShapeGoesInBatchSizedRequests) {
    DataFileWriter w;
    zvtools::VectorSubshapeDef s;
    // Three x, y pairs for one right triangle with sides of 400 twips.
    s.vertices = {0, 0, 400, 0, 0, 400};
    s.triangles.reserve(60000 * 3);
    // The same three indices over and over: 180000 indices on three vertices, so it is the index
    // count that makes the shape large.
    for (int i = 0; i < 60000; ++i) s.triangles.insert(s.triangles.end(), {0, 1, 2});
    drawtest::DrawGame(w, ".var global s\n" + Call("draw_sprite", {Var("global.s"), Num(0), Num(10), Num(10)}),
                       kAddSquare);
    const Played run = Play(w, {{"sq.zvs", zvtools::EncodeVectorData(OneFrame({zvtools::VectorSolidShape(1, kRed, {s})}, 400))}});
    ASSERT_TRUE(run.loaded) << run.result.output;
    // 60000 triangles in requests of 5461: ten full ones and the rest.
    EXPECT_EQ(CountLines(run.log, "layout 16 count 16383 "), 10) << run.log;
    // Ten requests of 5461 triangles (16383 vertices) take 54610 of the 60000. The remaining 5390
    // make 16170 vertices.
    EXPECT_EQ(CountLines(run.log, "layout 16 count 16170 "), 1) << run.log;
}

TEST(VectorSprites, MasksAndShapesAnswerCollisions) {
    DataFileWriter w;
    // A 10 x 2 mask, each row four solid pixels then six empty ones.
    zvtools::VectorSubshapeDef filled = zvtools::VectorSquare(0, 0, 200);
    // The index of the outline's colour in the group's line list, which is filled in below.
    filled.lineStyle = 0;
    // From 200 to 240 twips, so the outline covers pixels 10 to 12, beside the fill's 0 to 10.
    filled.lineVertices = {200, 0, 240, 0, 240, 200, 200, 200};  // an outline strip right of the fill
    filled.lineTriangles = {0, 1, 2, 0, 2, 3};
    zvtools::VectorItemDef shape = zvtools::VectorSolidShape(1, kRed, {filled});
    shape.groups[0].lines = {kBlue};
    zvtools::VectorDataDef d = OneFrame({shape}, 200);
    // The height drops to 40 twips, 2 pixels, so that the sprite's size matches its 10 x 2 mask.
    // The shape itself stays 200 twips high.
    d.maxY = 40;
    d.maskWidth = 10;
    d.maskHeight = 2;
    d.masks = {{0x83, 0x05, 0x83, 0x05}};
    // Asks for object 0 with precise checking. The last argument, 0, keeps the calling instance in
    // the search, so it can find itself.
    auto point = [](int x, int y) {
        return Print("collision_point", {Num(x), Num(y), Num(0), Num(1), Num(0)});
    };
    // The sprite's shape 1 is placed at the origin unscaled, so the last two numbers are a point
    // in the shape's own pixels.
    auto inShape = [](double px, double py) {
        return Print("collision_shape",
                     {Var("global.s"), Num(1), Num(0), Num(0), Num(0), Num(1), Num(1), Num(px), Num(py)});
    };
    // The instance gets its sprite and moves to (50, 50) before the queries, since collision_point
    // depends on both. The builtin declaration links these names to the instance's own variables.
    const std::string create = kAddSquare + ".var builtin sprite_index, x, y\n" + "push.v global.s\npop.v.v self.sprite_index\n" +
                               Num(50) + "pop.v.v self.x\n" + Num(50) + "pop.v.v self.y\n" +
                               Print("sprite_get_precise", {Var("global.s")}) + point(52, 51) + point(56, 51) +
                               inShape(5, 5) + inShape(11, 5) + inShape(-1, 5);
    drawtest::DrawGame(w, "", create);
    const Played run = Play(w, {{"sq.zvs", zvtools::EncodeVectorData(d)}});
    // precise; the instance (100001) on a solid pixel, nobody (-4) beside
    // it; the fill, the outline only, outside.
    EXPECT_NE(run.result.output.find("1\n100001\n-4\n1\n0\n0\n"), std::string::npos) << run.result.output;
}

// Damaged files: sprite_add answers -1 with a console line, the runner goes
// on (nothing is read outside the data; the sanitizer build checks it).
TEST(VectorSprites, DamagedFilesAreRefused) {
    // Each case below damages a copy of this data in one way, so a refusal can only come from that
    // damage.
    zvtools::VectorDataDef good = OneFrame({zvtools::VectorSolidShape(1, kRed, {zvtools::VectorSquare(0, 0, 400)})}, 400);
    const std::vector<uint8_t> bytes = zvtools::EncodeVectorData(good);
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    files.push_back({"cut.zvs", std::vector<uint8_t>(bytes.begin(), bytes.begin() + bytes.size() / 2)});
    zvtools::VectorDataDef index = good;
    index.items[0].groups[0].subshapes[0].triangles[4] = 9;  // past the four vertices
    files.push_back({"index.zvs", zvtools::EncodeVectorData(index)});
    zvtools::VectorDataDef object = good;
    // The list has a single item, so only index 0 is valid.
    object.frames[0].objects[0].itemIndex = 3;
    files.push_back({"object.zvs", zvtools::EncodeVectorData(object)});
    std::vector<uint8_t> count = bytes;
    count[8] = 0xFF, count[9] = 0xFF, count[10] = 0xFF, count[11] = 0x7F;  // the item count
    files.push_back({"count.zvs", count});
    DataFileWriter w;
    std::string create = ".var global s\n";
    // Each result is printed, so every refused file leaves one "-1" line.
    for (const auto& f : files) create += Print("sprite_add", {Text(f.first), Num(1), Num(0), Num(0), Num(0), Num(0)});
    drawtest::DrawGame(w, "", create);
    const Played run = Play(w, files);
    // One refusal for each of the four files. The "-1" lines may follow one another directly,
    // which CountLines allows for.
    EXPECT_EQ(CountLines(run.result.output, "\n-1\n"), 4) << run.result.output;
    EXPECT_EQ(CountLines(run.result.output, "Vector sprite "), 4) << run.result.output;
    // Three reasons for four files: the halved file only has to be refused, and its reason is not
    // checked.
    for (const char* why : {"an index lies past the vertices it names",
                            "a display object names an item past the item list",
                            "the item count runs past the end of the data"}) {
        EXPECT_NE(run.result.output.find(why), std::string::npos) << why << "\n" << run.result.output;
    }
}

}  // namespace

namespace {

// A damaged vector record in the game data stops the load, naming the sprite.
TEST(VectorSprites, DamagedRecordStopsTheLoad) {
    zvtools::VectorDataDef d = OneFrame({zvtools::VectorSolidShape(1, kRed, {zvtools::VectorSquare(0, 0, 400)})}, 400);
    // Four vertices allow the indices 0 to 3, so 4 is the first one out of range.
    d.items[0].groups[0].subshapes[0].fringeEdges[1] = 4;  // past the four fringe vertices
    DataFileWriter w;
    zvtools::SpriteDef s;
    s.name = "spr_damaged";
    s.typedKind = 1;
    s.vectorData = zvtools::EncodeVectorData(d);
    zvtools::AddSprite(w, s);
    // No Draw code is needed, because the load must fail before anything is drawn.
    drawtest::DrawGame(w, "");
    const Played run = Play(w);
    // The capture is not asserted here: a stopped load shows in the exit status and the messages.
    // sprite_add, by contrast, answers -1 for bad data and lets the game go on.
    EXPECT_NE(run.result.exitStatus, 0) << run.result.output;
    EXPECT_NE(run.result.output.find("SPRT: vector sprite spr_damaged: its vector data is malformed"), std::string::npos)
        << run.result.output;
    // The same reason that a damaged file gives through sprite_add, here following the line that
    // names the sprite.
    EXPECT_NE(run.result.output.find("an index lies past the vertices it names"), std::string::npos) << run.result.output;
}

}  // namespace
