// The drawing builtins through the real runner on the X server: each game
// draws in its first frame and the runner's frame read-back is checked at
// key pixels (clears, blend modes, the write mask, shapes, paths, a user
// primitive, sprites drawn scaled, rotated and tinted, a textured primitive).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_draw_support.h"
#include "game_snippets.h"
#include "lib/graphic_chunks.h"

namespace {

using namespace drawtest;

// Channels are held as int, so the differences taken in Matches can go negative before std::abs.
struct Rgba {
    int r, g, b, a;
};

// Being declared in this unnamed namespace, this class hides drawtest::Frame, which the using
// directive also brings in; plain Frame below means this one. Load must succeed before At is
// called, as the pixel vector is empty until then.
class Frame {
public:
    bool Load(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        if (!in) return false;
        std::string line;
        // The header is read line by line as key and value. Reading the ENDHDR line also consumes
        // its newline, so the stream then stands on the first pixel byte. Other header keys are
        // passed over.
        while (std::getline(in, line) && line != "ENDHDR") {
            std::istringstream words(line);
            std::string key;
            words >> key;
            if (key == "WIDTH") words >> m_width;
            if (key == "HEIGHT") words >> m_height;
        }
        // The cast makes the product a size_t from the first factor on. A 128 x 128 frame needs
        // 128 * 128 * 4 = 65536 bytes.
        m_pixels.assign(static_cast<size_t>(m_width) * m_height * 4, 0);
        in.read(reinterpret_cast<char*>(m_pixels.data()), static_cast<std::streamsize>(m_pixels.size()));
        // A file cut short gives a smaller gcount and fails. The width test rejects a missing or
        // headerless file's zero size, where zero bytes wanted and zero read would otherwise
        // agree.
        return in.gcount() == static_cast<std::streamsize>(m_pixels.size()) && m_width > 0;
    }
    Rgba At(int x, int y) const {
        // Rows are stored top first, four bytes a pixel: in a 128 wide frame (20, 20) starts at
        // (20 * 128 + 20) * 4 = 10320. The index is not checked, so callers must pass a position
        // inside the frame.
        const size_t i = (static_cast<size_t>(y) * m_width + x) * 4;
        return {m_pixels[i], m_pixels[i + 1], m_pixels[i + 2], m_pixels[i + 3]};
    }
    int width() const { return m_width; }
    int height() const { return m_height; }

private:
    int m_width = 0, m_height = 0;
    std::vector<uint8_t> m_pixels;
};

// A pixel check: where, the colour expected, how far each channel may be,
// and how many pixels around it may hold the colour instead (thin lines,
// whose exact pixel row the rasteriser may choose).
struct Probe {
    const char* what;
    int x, y;
    int r, g, b;
    // The slack absorbs rounding in blending: half of 255 is 127.5, which may be read back as 127
    // or 128.
    int tolerance = 3;
    // A value of 1 accepts a match anywhere in the 3 x 3 block centred on the position, and 0
    // accepts just the pixel itself.
    int around = 0;
};

::testing::AssertionResult Matches(const Frame& f, const Probe& p) {
    // The centre pixel is kept for the failure text, even when neighbours were searched too. It is
    // read before the bounds test in the loop, so a probe's own position must lie in the frame.
    Rgba seen = f.At(p.x, p.y);
    for (int dy = -p.around; dy <= p.around; ++dy) {
        for (int dx = -p.around; dx <= p.around; ++dx) {
            const int x = p.x + dx, y = p.y + dy;
            if (x < 0 || y < 0 || x >= f.width() || y >= f.height()) continue;
            const Rgba c = f.At(x, y);
            // One pixel with all three colour channels in tolerance is enough. Alpha is not
            // compared, so a probe says nothing about the alpha a draw leaves behind.
            if (std::abs(c.r - p.r) <= p.tolerance && std::abs(c.g - p.g) <= p.tolerance &&
                std::abs(c.b - p.b) <= p.tolerance)
                return ::testing::AssertionSuccess();
        }
    }
    return ::testing::AssertionFailure() << p.what << " at (" << p.x << ", " << p.y << "): got " << seen.r << ","
                                         << seen.g << "," << seen.b << " expected " << p.r << "," << p.g << ","
                                         << p.b;
}

// Runs a game whose object draws `draw` in frame 1 and returns its read-back.
struct Drawn {
    RunResult run;
    Frame frame;
    // Remains false unless the whole frame was read; ExpectProbes tests it before touching any
    // pixel.
    bool loaded = false;
};

// Turns the finished game data into a file, runs it in a sandbox and reads the captured frame into
// memory, so the result does not depend on the sandbox after the return. The writer must already
// hold the whole game, DrawGame included, because Build is called here.
Drawn RunAndCapture(zvtools::DataFileWriter& w) {
    Drawn d;
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(w.Build(&bytes, &error)) << error;
    RunnerSandbox sandbox;
    sandbox.WriteFile("assets/game.unx", std::string(bytes.begin(), bytes.end()));
    const std::string capture = sandbox.Folder() + "/capture";
    std::string mk = "mkdir -p '" + capture + "'";
    // EXPECT is used rather than ASSERT because gtest's ASSERT macros return without a value and
    // so cannot stand in a function that returns Drawn.
    EXPECT_EQ(std::system(mk.c_str()), 0);
    // The capture settings reach the runner as environment entries. The frame asked for here and
    // the file name loaded below must agree: frame 1 is read from frame_1.pam.
    d.run = sandbox.Run({}, 60, {"ZV_TEST_CAPTURE=" + capture, "ZV_TEST_CAPTURE_FRAMES=1"});
    d.loaded = d.frame.Load(capture + "/frame_1.pam");
    return d;
}

// An ASSERT that fails leaves this function alone, not the calling test. Without a loaded frame no
// probe runs, since At would index an empty vector; the runner's output is shown instead.
void ExpectProbes(const Drawn& d, const std::vector<Probe>& probes) {
    ASSERT_FALSE(d.run.timedOut);
    ASSERT_TRUE(d.loaded) << d.run.output << d.run.errors;
    for (const Probe& p : probes) EXPECT_TRUE(Matches(d.frame, p)) << d.run.output;
}

TEST(DrawFrames, ClearAndRectangles) {
    zvtools::DataFileWriter w;
    // Colour numbers hold red in the lowest byte and blue in the highest, the reverse of the usual
    // web order: 0xFF0000 is read back as (0, 0, 255). The last rectangle argument chooses outline
    // (1) or filled (0).
    std::string draw = Call("draw_clear", {Num(0xFF0000)}) +            // blue
                       Call("draw_set_colour", {Num(0x0000FF)}) +       // red
                       Call("draw_rectangle", {Num(10), Num(10), Num(29), Num(29), Num(0)}) +
                       Call("draw_set_colour", {Num(0x00FF00)}) +
                       Call("draw_rectangle", {Num(40), Num(10), Num(59), Num(29), Num(1)});
    DrawGame(w, draw);
    Drawn d = RunAndCapture(w);
    // The outline is probed on its left edge, x = 40, and at its middle, where the blue of the
    // clear must still show.
    ExpectProbes(d, {{"background", 2, 2, 0, 0, 255},
                     {"filled rectangle", 20, 20, 255, 0, 0},
                     {"outline edge", 40, 20, 0, 255, 0},
                     {"outline inside", 50, 20, 0, 0, 255}});
}

TEST(DrawFrames, BlendModesWriteMaskAndClears) {
    zvtools::DataFileWriter w;
    // Gives each case its own 20 x 20 cell in the top strip: rect(40) covers x 40 to 59, and its
    // probe sits at the middle, (50, 10).
    auto rect = [](int x) { return std::vector<std::string>{Num(x), Num(0), Num(x + 19), Num(19), Num(0)}; };
    // The black strip covers rows 0 to 19 only, so the probe at (64, 100) still sees the clear.
    // Each case sets the mode, colour and alpha it relies on or inherits them from the one before,
    // so their order matters.
    std::string draw = Call("draw_clear_alpha", {Num(0x00FF00), Num(0)}) +
                       Call("draw_set_colour", {Num(0)}) +
                       Call("draw_rectangle", {Num(0), Num(0), Num(127), Num(19), Num(0)}) +
                       // Half alpha over black.
                       Call("draw_set_colour", {Num(0x0000FF)}) + Call("draw_set_alpha", {Num(0.5)}) +
                       Call("draw_rectangle", rect(0)) + Call("draw_set_alpha", {Num(1)}) +
                       // Additive: red then green make yellow.
                       Call("draw_rectangle", rect(20)) + Call("draw_set_blend_mode", {Num(1)}) +
                       Call("draw_set_colour", {Num(0x00FF00)}) + Call("draw_rectangle", rect(20)) +
                       // Subtract red from white: cyan.
                       Call("draw_set_blend_mode", {Num(0)}) + Call("draw_set_colour", {Num(0xFFFFFF)}) +
                       Call("draw_rectangle", rect(40)) + Call("draw_set_blend_mode", {Num(3)}) +
                       Call("draw_set_colour", {Num(0x0000FF)}) + Call("draw_rectangle", rect(40)) +
                       // Max: red over grey.
                       Call("draw_set_blend_mode", {Num(0)}) + Call("draw_set_colour", {Num(0x808080)}) +
                       Call("draw_rectangle", rect(60)) + Call("draw_set_blend_mode", {Num(2)}) +
                       Call("draw_set_colour", {Num(0x0000FF)}) + Call("draw_rectangle", rect(60)) +
                       // Only red and blue written: white becomes magenta.
                       Call("draw_set_blend_mode", {Num(0)}) +
                       Call("draw_set_colour_write_enable", {Num(1), Num(0), Num(1), Num(1)}) +
                       Call("draw_set_colour", {Num(0xFFFFFF)}) + Call("draw_rectangle", rect(80)) +
                       Call("draw_set_colour_write_enable", {Num(1), Num(1), Num(1), Num(1)}) +
                       // Factors one and zero: the source colour whatever its alpha.
                       Call("draw_set_blend_mode_ext", {Num(2), Num(1)}) + Call("draw_set_alpha", {Num(0.5)}) +
                       Call("draw_set_colour", {Num(0x0000FF)}) + Call("draw_rectangle", rect(100)) +
                       Call("draw_set_alpha", {Num(1)}) + Call("draw_set_blend_mode", {Num(0)});
    DrawGame(w, draw);
    Drawn d = RunAndCapture(w);
    // The expected values follow from the cell's previous content: 0.5 * 255 over black is about
    // 127; white minus red is (0, 255, 255); the larger of grey 128 and red is (255, 128, 128). In
    // the mask cell green keeps the strip's 0. With factors one and zero the red stays 255
    // although alpha is 0.5.
    ExpectProbes(d, {{"clear with alpha 0 keeps the colour", 64, 100, 0, 255, 0},
                     {"half alpha", 10, 10, 127, 0, 0},
                     {"add", 30, 10, 255, 255, 0},
                     {"subtract", 50, 10, 0, 255, 255},
                     {"max", 70, 10, 255, 128, 128},
                     {"write mask", 90, 10, 255, 0, 255},
                     {"one, zero", 110, 10, 255, 0, 0}});
}

TEST(DrawFrames, ShapesPrimitivesAndPaths) {
    zvtools::DataFileWriter w;
    zvtools::PathDef path;
    path.name = "pth_line";
    // Both points have y = 80, so the path is a level line from x = 60 to 120 and its middle, x =
    // 90, can be probed. It is the first path added, hence index 0 in the draw_path calls.
    path.points = {{60, 80, 100}, {120, 80, 100}};
    zvtools::AddPath(w, path);
    std::string draw =
        Call("draw_clear", {Num(0)}) + Call("draw_set_colour", {Num(0xFFFFFF)}) +
        // A circle of 4 segments is a diamond; of 64 nearly round.
        Call("draw_set_circle_precision", {Num(4)}) + Call("draw_circle", {Num(30), Num(30), Num(20), Num(0)}) +
        Call("draw_set_circle_precision", {Num(64)}) + Call("draw_circle", {Num(90), Num(30), Num(20), Num(0)}) +
        Call("draw_line", {Num(10), Num(60), Num(60), Num(60)}) +
        Call("draw_healthbar", {Num(70), Num(55), Num(119), Num(65), Num(50), Num(0xFF0000), Num(0x0000FF),
                                Num(0x00FF00), Num(0), Num(1), Num(0)}) +
        Call("draw_primitive_begin", {Num(4)}) +
        Call("draw_vertex_colour", {Num(10), Num(80), Num(0x0000FF), Num(1)}) +
        Call("draw_vertex_colour", {Num(50), Num(80), Num(0x0000FF), Num(1)}) +
        Call("draw_vertex_colour", {Num(10), Num(120), Num(0x0000FF), Num(1)}) +
        Call("draw_primitive_end", {}) + Call("draw_set_colour", {Num(0x00FFFF)}) +
        Call("draw_path", {Num(0), Num(60), Num(100), Num(0)}) +
        Call("draw_path", {Num(0), Num(0), Num(0), Num(1)});
    DrawGame(w, draw);
    Drawn d = RunAndCapture(w);
    // The point 13 right and 13 below each centre tells the circles apart. In the diamond 13 + 13
    // = 26 exceeds the radius 20, so it is outside; in the round one the distance is about 18.4,
    // so it is inside. The bar spans x 70 to 119 and at 50 percent is filled to about 94, which
    // puts 75 in the fill and 112 in the back.
    ExpectProbes(d, {{"diamond centre", 30, 30, 255, 255, 255},
                     {"diamond on its axis", 47, 30, 255, 255, 255},
                     {"outside the diamond", 43, 43, 0, 0, 0},
                     {"round circle there", 103, 43, 255, 255, 255},
                     {"line", 35, 60, 255, 255, 255, 3, 1},
                     {"bar half filled with the middle colour", 75, 60, 128, 128, 0},
                     {"bar back", 112, 60, 0, 0, 255},
                     {"primitive triangle", 15, 85, 255, 0, 0},
                     {"beside the triangle", 45, 115, 0, 0, 0},
                     {"path moved to start at (60, 100)", 90, 100, 255, 255, 0, 3, 1},
                     {"path where it lies", 90, 80, 255, 255, 0, 3, 1},
                     {"nothing between the paths", 90, 90, 0, 0, 0}});
}

// A 32 x 16 texture: the left half blue, the right half white then red. The
// sprite's frame is the right half, so a frame drawn shows white then red.
void SpriteTexture(zvtools::DataFileWriter& w) {
    // The vector starts zeroed, so the loops write only the channels that are not 0.
    std::vector<uint8_t> pixels(32 * 16 * 4);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 32; ++x) {
            uint8_t* p = &pixels[(y * 32 + x) * 4];
            p[3] = 255;
            // The blue half lies outside the sprite's frame. Blue in an untinted draw would mean
            // that the wrong part of the texture was sampled.
            if (x < 16) {
                p[2] = 255;
            } else if (x < 24) {
                p[0] = p[1] = p[2] = 255;
            } else {
                p[0] = 255;
            }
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
    zvtools::SpriteDef sprite;
    sprite.name = "spr_halves";
    sprite.width = sprite.height = 16;
    sprite.collisionKind = 0;
    // Frames name page entries by index; the entry added just above is the first, so 0.
    sprite.frames = {0};
    zvtools::AddSprite(w, sprite);
}

TEST(DrawFrames, SpritesAndATexturedPrimitive) {
    zvtools::DataFileWriter w;
    SpriteTexture(w);
    std::string draw =
        Call("draw_clear", {Num(0x404040)}) +
        Call("draw_sprite_ext", {Num(0), Num(0), Num(10), Num(10), Num(2), Num(2), Num(0), Num(0xFFFFFF), Num(1)}) +
        Call("draw_sprite_ext", {Num(0), Num(0), Num(80), Num(40), Num(1), Num(1), Num(90), Num(0xFFFFFF), Num(1)}) +
        Call("draw_sprite_ext", {Num(0), Num(0), Num(10), Num(60), Num(1), Num(1), Num(0), Num(0xFF0000), Num(1)}) +
        Call("draw_sprite", {Num(0), Num(0), Num(40), Num(60)}) +
        Store("self.tex", "sprite_get_texture", {Num(0), Num(0)}) +
        // Textured vertices take the draw colour, black at the start.
        Call("draw_set_colour", {Num(0xFFFFFF)}) +
        Call("draw_primitive_begin_texture", {Num(5), Var("self.tex")}) +
        Call("draw_vertex_texture", {Num(60), Num(90), Num(0), Num(0)}) +
        Call("draw_vertex_texture", {Num(92), Num(90), Num(1), Num(0)}) +
        Call("draw_vertex_texture", {Num(60), Num(106), Num(0), Num(1)}) +
        Call("draw_vertex_texture", {Num(92), Num(106), Num(1), Num(1)}) + Call("draw_primitive_end", {});
    // The Draw code stores the texture handle in self.tex and reads it back, so the variable is
    // declared ahead of the code that uses it.
    DrawGame(w, ".var instance tex\n" + draw);
    Drawn d = RunAndCapture(w);
    // At scale 2 the 16 pixel frame covers x 10 to 41: white up to 25, red from 26, background at
    // 44. Turned by 90 about (80, 40) it extends upwards, white in y 32 to 39 and red in 24 to 31.
    // The blue tint multiplies channels, so white turns blue and red turns black. On the
    // primitive, texture coordinates 0 to 1 span the frame, not the whole texture, which would
    // show blue on the left.
    ExpectProbes(d, {{"scaled: left half", 18, 26, 255, 255, 255},
                     {"scaled: right half", 34, 26, 255, 0, 0},
                     {"scaled: twice the size", 41, 41, 255, 0, 0},
                     {"scaled: not beyond", 44, 26, 64, 64, 64},
                     {"rotated 90: left half below", 88, 37, 255, 255, 255},
                     {"rotated 90: right half above", 88, 27, 255, 0, 0},
                     {"tinted blue: white part", 13, 68, 0, 0, 255},
                     {"tinted blue: red part", 22, 68, 0, 0, 0},
                     {"plain", 43, 68, 255, 255, 255},
                     {"textured primitive: the frame's left half", 65, 98, 255, 255, 255},
                     {"textured primitive: the frame's right half", 88, 98, 255, 0, 0}});
}

// New-format games start drawing in opaque white and name sprites in the
// background builtins; older games start in black.
TEST(DrawFrames, NewFormatStartsWhiteAndDrawsSpritesAsBackgrounds) {
    for (int major : {1, 2}) {
        zvtools::DataFileWriter w;
        SpriteTexture(w);
        // No colour is set before the rectangle, so it shows the colour that drawing starts with.
        std::string draw = Call("draw_clear", {Num(0x404040)}) +
                           Call("draw_rectangle", {Num(10), Num(10), Num(30), Num(30), Num(0)}) +
                           Call("draw_background", {Num(0), Num(60), Num(60)});
        DrawGame(w, draw, "", major);
        Drawn d = RunAndCapture(w);
        SCOPED_TRACE("major " + std::to_string(major));
        if (major == 2) {
            // In this format index 0 of draw_background names sprite 0. Drawn at (60, 60), its
            // white half covers x 60 to 67 and its red half 68 to 75.
            ExpectProbes(d, {{"white rectangle", 20, 20, 255, 255, 255},
                             {"sprite frame 0 as a background: left", 63, 68, 255, 255, 255},
                             {"sprite frame 0 as a background: right", 72, 68, 255, 0, 0}});
        } else {
            // No background 0 exists in the older data: nothing drawn there.
            ExpectProbes(d, {{"black rectangle", 20, 20, 0, 0, 0}, {"no background", 63, 68, 64, 64, 64}});
            // The probe alone would also pass if the call did nothing; the message shows that the
            // missing background was noticed.
            EXPECT_NE(d.run.output.find("Trying to draw non-existing background."), std::string::npos);
        }
    }
}

}  // namespace
