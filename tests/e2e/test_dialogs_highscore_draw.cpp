// "draw_highscore" through the real runner, read back from the frame: ten
// rows (y1 + k * (y2 - y1) / 10), each name at x1 and each score ending at x2,
// in the current font and colour.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "test_draw_support.h"

namespace {

using namespace drawtest;

TEST(DialogsHighscoreDraw, RowsTenPixelsApartWithScoresEndingAtTheRightEdge) {
    zvtools::DataFileWriter w;
    DrawGame(w,
             Call("draw_set_colour", {Num(0xFFFFFF)}) + Call("draw_highscore", {Num(10), Num(10), Num(100), Num(110)}),
             Call("highscore_clear", {}) + Call("highscore_add", {Text("a"), Num(5)}));
    RunnerSandbox sandbox;
    std::string error;
    ASSERT_TRUE(sandbox.WriteGame(w, &error)) << error;
    const std::string capture = sandbox.Folder() + "/capture";
    ASSERT_EQ(std::system(("mkdir -p '" + capture + "'").c_str()), 0);
    RunResult r = sandbox.Run({"-noaudio"}, 60, {"ZV_TEST_CAPTURE=" + capture, "ZV_TEST_CAPTURE_FRAMES=1"});
    Frame f;
    ASSERT_TRUE(f.Load(capture + "/frame_1.pam")) << r.output;
    // Nothing is drawn right of x2, and every row has score pixels just left
    // of it and name pixels from x1.
    for (int row = 0; row < 10; ++row) {
        const int top = 10 + row * 10;
        bool score = false, name = false;
        for (int y = top; y < top + 10 && y < f.height; ++y) {
            for (int x = 100; x < f.width; ++x) EXPECT_EQ(f.Rgb(x, y), 0u) << x << "," << y;
            for (int x = 90; x < 100; ++x) score = score || f.Rgb(x, y) != 0;
            for (int x = 10; x < 20; ++x) name = name || f.Rgb(x, y) != 0;
        }
        EXPECT_TRUE(score) << "row " << row;
        EXPECT_TRUE(name) << "row " << row;
    }
    // Nothing above the first row.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < f.width; ++x) EXPECT_EQ(f.Rgb(x, y), 0u) << x << "," << y;
}

}  // namespace
