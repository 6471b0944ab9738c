// A TrueType glyph drawn from the glyph cache's last cell in layout order
// (the first one a font fills) looks the same as the glyph drawn from any
// other cell: a monospace face at size 8 has cells 6 pixels wide, so cell
// width + 2 divides the cache texture's side, and a cell may not end at the
// texture's right edge, where the sampler would repeat its last column.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "game_snippets.h"
#include "test_draw_support.h"

namespace {

using namespace drawtest;

std::string MonoFace() {
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The longest run of lit pixels on one row of the rectangle.
int LongestRun(const Frame& f, int x0, int y0, int x1, int y1) {
    int best = 0;
    for (int y = y0; y < y1; ++y) {
        int run = 0;
        for (int x = x0; x < x1; ++x) {
            run = f.Red(x, y) > 128 ? run + 1 : 0;
            if (run > best) best = run;
        }
    }
    return best;
}

}  // namespace

TEST(FontCacheEdge, AGlyphInTheFirstFilledCellKeepsItsWidth) {
    const std::string face = MonoFace();
    ASSERT_FALSE(face.empty());
    zvtools::DataFileWriter w;
    // Two fonts of the same face, each with a cache of its own: in the first
    // the "T" takes the first cell filled, in the second the "A" does and the
    // "T" the cell before it.
    const std::string create =
        Store("global.fa", "font_add", {Text("mono.ttf"), Num(8), Num(0), Num(0), Num(32), Num(127)}) +
        Store("global.fb", "font_add", {Text("mono.ttf"), Num(8), Num(0), Num(0), Num(32), Num(127)});
    const std::string draw = Call("draw_clear", {Num(0)}) + Call("draw_set_colour", {Num(0xFFFFFF)}) +
                             Call("draw_set_font", {Var("global.fa")}) + Call("draw_text", {Num(10), Num(20), Text("T")}) +
                             Call("draw_set_font", {Var("global.fb")}) + Call("draw_text", {Num(10), Num(60), Text("AT")});
    DrawGame(w, draw, ".var global fa\n.var global fb\n" + create);
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(w.Build(&bytes, &error)) << error;
    RunnerSandbox sandbox;
    sandbox.WriteFile("assets/game.unx", std::string(bytes.begin(), bytes.end()));
    sandbox.WriteFile("assets/mono.ttf", face);
    const std::string capture = sandbox.Folder() + "/capture";
    ASSERT_EQ(std::system(("mkdir -p '" + capture + "'").c_str()), 0);
    const RunResult r = sandbox.Run({}, 60, {"ZV_TEST_CAPTURE=" + capture, "ZV_TEST_CAPTURE_FRAMES=1"});
    ASSERT_FALSE(r.timedOut);
    Frame f;
    ASSERT_TRUE(f.Load(capture + "/frame_1.pam")) << r.output << r.errors;
    // The T's bar is the longest run of each line; the second line's T
    // starts one advance (6 pixels) after the A.
    const int first = LongestRun(f, 0, 15, 128, 50);
    const int second = LongestRun(f, 16, 55, 128, 95);
    EXPECT_GE(second, 4) << r.output;
    EXPECT_EQ(first, second) << "the T of the first filled cell is drawn " << first << " pixels wide, elsewhere "
                             << second;
}
