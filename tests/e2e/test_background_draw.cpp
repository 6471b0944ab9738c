// Backgrounds of the game data drawn by the real runner on the X server: the
// draw_background family lands the page entry's texels at the right pixels
// (plain, scaled, stretched; stretched to width 0 draws nothing), read back
// from the runner's first frame.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game_snippets.h"
#include "lib/graphic_chunks.h"
#include "support_harness.h"
#include "test_draw_support.h"

namespace {

using drawtest::Call;
using drawtest::Num;

using drawtest::Frame;

// An 8 x 8 page of 4 x 4 quadrants: red, green / blue, white; one
// background of the whole page.
void QuadrantBackground(zvtools::DataFileWriter& w) {
    std::vector<uint8_t> pixels;
    const uint8_t colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            // Integer division picks the quadrant: x = 5, y = 2 gives 0 * 2 + 1, green, and x = 2,
            // y = 5 gives 1 * 2 + 0, blue.
            const uint8_t* c = colours[(y / 4) * 2 + x / 4];
            pixels.insert(pixels.end(), {c[0], c[1], c[2], 255});
        }
    }
    zvtools::TextureDef texture;
    texture.image = zvtools::EncodeRgbaPng(8, 8, pixels);
    zvtools::AddTexture(w, texture);
    zvtools::PageEntryDef whole;
    // Size, crop and uncropped size agree, so the image has no trimmed border that would shift or
    // scale the texels.
    whole.width = whole.cropWidth = whole.uncroppedWidth = 8;
    whole.height = whole.cropHeight = whole.uncroppedHeight = 8;
    // The background refers to the page entry by this index, so the entry has to be added first.
    const int entry = zvtools::AddPageEntry(w, whole);
    zvtools::BackgroundDef background;
    background.name = "bg_quads";
    background.pageEntry = entry;
    zvtools::AddBackground(w, background);
}

TEST(BackgroundDraw, TheFamilyLandsTexelsInPlace) {
    zvtools::DataFileWriter w;
    QuadrantBackground(w);
    // The calls cover separate areas, so each probe sees one of them: plain 10 to 17 both ways,
    // scaled x 40 to 55 and y 10 to 25, stretched x 80 to 95 and y 40 to 47. The call with width 0
    // would start at (80, 10).
    const std::string draw =
        Call("draw_background", {Num(0), Num(10), Num(10)}) +
        Call("draw_background_ext", {Num(0), Num(40), Num(10), Num(2), Num(2), Num(0), Num(0xFFFFFF), Num(1)}) +
        Call("draw_background_stretched", {Num(0), Num(80), Num(10), Num(0), Num(20)}) +
        Call("draw_background_stretched", {Num(0), Num(80), Num(40), Num(16), Num(8)});
    drawtest::DrawGame(w, draw);
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(w.Build(&bytes, &error)) << error;
    RunnerSandbox sandbox;
    sandbox.WriteFile("assets/game.unx", std::string(bytes.begin(), bytes.end()));
    const std::string capture = sandbox.Folder() + "/capture";
    // The capture folder is made before the run, and a failure stops the test here instead of
    // showing up later as a missing frame.
    ASSERT_EQ(std::system(("mkdir -p '" + capture + "'").c_str()), 0);
    const RunResult run = sandbox.Run({}, 60, {"ZV_TEST_CAPTURE=" + capture, "ZV_TEST_CAPTURE_FRAMES=1"});
    ASSERT_FALSE(run.timedOut);
    Frame f;
    ASSERT_TRUE(f.Load(capture + "/frame_1.pam")) << run.output << run.errors;
    struct Probe {
        const char* what;
        int x, y;
        unsigned rgb;
    };
    // A probe maps back to a texel by its offset and scale: (42, 24) is 2, 14 into the doubled
    // image, texel 1, 7, blue; (90, 41) is 10, 1 into the one stretched in width only, texel 5, 1,
    // green. The plain image ends at x = 17, so x = 18 is the first pixel beyond it.
    const Probe probes[] = {
        {"plain: red quadrant", 11, 11, 0xFF0000},
        {"plain: white quadrant", 16, 16, 0xFFFFFF},
        {"plain: nothing past the image", 18, 11, 0x000000},
        {"scaled 2: green quadrant", 50, 12, 0x00FF00},
        {"scaled 2: blue quadrant", 42, 24, 0x0000FF},
        {"scaled 2: its last pixel", 55, 25, 0xFFFFFF},
        {"stretched to width 0: nothing", 80, 10, 0x000000},
        {"stretched 16 x 8: green", 90, 41, 0x00FF00},
        {"stretched 16 x 8: white", 94, 46, 0xFFFFFF},
    };
    for (const Probe& p : probes) {
        EXPECT_EQ(f.Rgb(p.x, p.y), p.rgb) << p.what << " at " << p.x << "," << p.y << "\n" << run.output;
    }
}

}  // namespace
