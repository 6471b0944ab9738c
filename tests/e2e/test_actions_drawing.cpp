// The drawing actions through the frame read-back: a filled rectangle, both
// gradients with their corner colours and the ellipse gradient's centre and
// edge, all offset by the caller's position while the relative flag is on;
// the health bar's colours by index.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "lib/data_file_writer.h"
#include "objects/action_entries.h"
#include "support_harness.h"
#include "test_draw_support.h"

namespace {

using namespace drawtest;

// A shift of 16, 8 or 0 picks the top, middle or low byte; for 0xRRGGBB these are red, green and
// blue.
unsigned Channel(unsigned rgb, int shift) { return (rgb >> shift) & 0xFF; }

// Whether the pixel is within 40 of the colour in every channel (gradients
// are sampled a little inside their ends).
::testing::AssertionResult Near(const Frame& f, int x, int y, unsigned rgb, const char* what) {
    const unsigned seen = f.Rgb(x, y);
    for (int shift : {16, 8, 0}) {
        // The channels become signed before the subtraction because an unsigned difference would
        // wrap: seen 10 against expected 50 must give 40, which still passes.
        if (std::abs(static_cast<int>(Channel(seen, shift)) - static_cast<int>(Channel(rgb, shift))) > 40)
            return ::testing::AssertionFailure() << what << " at " << x << "," << y << ": " << std::hex << seen
                                                 << " expected " << rgb;
    }
    return ::testing::AssertionSuccess();
}

TEST(ActionsDrawing, ShapesAndGradientsAtTheirRelativePlaces) {
    zvtools::DataFileWriter w;
    // Colours are 0xBBGGRR.
    const int red = 0x0000FF, green = 0x00FF00, blue = 0xFF0000, white = 0xFFFFFF;
    // The flag is switched on ahead of the shapes and off after them, so it does not carry over
    // into whatever runs after this draw code. The action colour is set before the rectangle; the
    // gradients bring their own colours.
    const std::string draw = Call("action_set_relative", {Num(1)}) + Call("action_color", {Num(red)}) +
                             Call("action_draw_rectangle", {Num(0), Num(0), Num(20), Num(20), Num(0)}) +
                             Call("action_draw_gradient_hor", {Num(40), Num(0), Num(80), Num(20), Num(red), Num(blue)}) +
                             Call("action_draw_gradient_vert", {Num(0), Num(30), Num(20), Num(70), Num(red), Num(green)}) +
                             Call("action_draw_ellipse_gradient",
                                  {Num(40), Num(30), Num(80), Num(70), Num(white), Num(blue)}) +
                             Call("action_set_relative", {Num(0)});
    // The creation code puts the caller at (10, 20), the offset behind the sampled places below.
    // The rectangle from (0, 0) to (20, 20) lands on (10, 20) to (30, 40), with (20, 30) as its
    // middle.
    DrawGame(w, draw, ".var builtin x y\npush.d 10\nconv.d.v\npop.v.v self.x\npush.d 20\nconv.d.v\npop.v.v self.y\n");
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(w.Build(&bytes, &error)) << error;
    RunnerSandbox sandbox;
    sandbox.WriteFile("assets/game.unx", std::string(bytes.begin(), bytes.end()));
    const std::string capture = sandbox.Folder() + "/capture";
    ASSERT_EQ(std::system(("mkdir -p '" + capture + "'").c_str()), 0);
    const RunResult r = sandbox.Run({}, 60, {"ZV_TEST_CAPTURE=" + capture, "ZV_TEST_CAPTURE_FRAMES=1"});
    ASSERT_FALSE(r.timedOut);
    Frame f;
    ASSERT_TRUE(f.Load(capture + "/frame_1.pam")) << r.output << r.errors;
    // The frame reads back as 0xRRGGBB.
    EXPECT_TRUE(Near(f, 20, 30, 0xFF0000, "rectangle, moved by (10, 20)"));
    // This point lies inside the rectangle as written but left of x = 10, where the moved one
    // begins, so it tells an ignored offset from an applied one.
    EXPECT_TRUE(Near(f, 5, 5, 0x000000, "nothing where the rectangle would be without the offset"));
    // The gradient spans x 50 to 90 after the move. At 52 it is 2/40 of the way along, about 13
    // off pure red in the red and blue channels, well within the tolerance of 40.
    EXPECT_TRUE(Near(f, 52, 30, 0xFF0000, "horizontal gradient, left"));
    EXPECT_TRUE(Near(f, 88, 30, 0x0000FF, "horizontal gradient, right"));
    EXPECT_TRUE(Near(f, 20, 52, 0xFF0000, "vertical gradient, top"));
    EXPECT_TRUE(Near(f, 20, 88, 0x00FF00, "vertical gradient, bottom"));
    EXPECT_TRUE(Near(f, 70, 70, 0xFFFFFF, "ellipse gradient, centre"));
    // The moved ellipse has its centre at (70, 70) and a radius of 20. At x = 52 it is 18/20 of
    // the way out, leaving about a tenth of the white, roughly 25 per channel.
    EXPECT_TRUE(Near(f, 52, 70, 0x0000FF, "ellipse gradient, edge"));
}

TEST(ActionsDrawing, HealthBarColoursByIndex) {
    // Colours here are 0xBBGGRR, so 0x00FFFF is yellow. The two indices are not in step: back 1
    // and bar 2 are both black, and the last colour is back 16 but bar 17. The rows for 17 and 18
    // therefore test one past each end.
    const struct {
        const char* name;
        int32_t back, bar;
        HealthBarColours colours;
    } rows[] = {
        {"no back; red, yellow, green", 0, 0, {0, 0x0000FF, 0x00FFFF, 0x00FF00}},
        {"black back; black, grey, white", 1, 1, {0x000000, 0x000000, 0x808080, 0xFFFFFF}},
        {"grey back; bar 2 is black throughout", 2, 2, {0x808080, 0, 0, 0}},
        {"last back and last bar", 16, 17, {0xFFFF00, 0xFFFF00, 0xFFFF00, 0xFFFF00}},
        {"silver back, bar 5 white", 3, 5, {0xC0C0C0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF}},
        {"out of range", 17, 18, {0, 0, 0, 0}},
        {"negative", -1, -1, {0, 0, 0, 0}},
    };
    for (const auto& row : rows) {
        // Names the row in a failure message, since the four comparisons look the same for each
        // row.
        SCOPED_TRACE(row.name);
        const HealthBarColours c = Action_HealthBarColours(row.back, row.bar);
        EXPECT_EQ(c.back, row.colours.back);
        EXPECT_EQ(c.empty, row.colours.empty);
        EXPECT_EQ(c.half, row.colours.half);
        EXPECT_EQ(c.full, row.colours.full);
    }
}

}  // namespace
