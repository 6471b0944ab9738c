// The 2D primitives: which vertices they send (through the test capture) and
// which pixels they light on a real GL context (Mesa's llvmpipe under Xvfb).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "gfx/batch_needs.h"
#include "gfx/device.h"
#include "gfx/gfx.h"
#include "gfx/primitives.h"
#include "gfx/window.h"
#include "gl_test_support.h"
#include "script/runtime_error.h"
#include "script/script.h"
#include "script/value.h"
#include "test_vertex_batch_support.h"

using batch_test::Capture;
using batch_test::Draw;

namespace {

// The frame image test spells this size out in the header text it expects, so the two have to
// change together.
constexpr int kSize = 32;

// Gives each test its own GL context, cleared to black, with the drawing state at known values.
// Alpha, colour and circle precision are global and would otherwise carry over from the test
// before.
class PrimitiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(context.Ok()) << context.Error();
        g_GraphicsDevice.glReady = true;
        batch_test::ResetBackEnd();
        batch_test::SetPixelSpace(kSize, kSize);
        white = batch_test::BindWhiteTexture();
        zvgl.ClearColor(0, 0, 0, 1);
        zvgl.Clear(GL_COLOR_BUFFER_BIT);
        Graphics_SetDrawAlpha(1.0f);
        Graphics_SetDrawColour(0xFFFFFF);
        Graphics_SetCirclePrecision(24);
    }
    // The flush comes first, while the white texture and the shaders that pending shapes may need
    // still exist.
    void TearDown() override {
        Graphics_FlushBatch();
        Graphics_ResetBatch();
        Shader_FreeTable();
        Shader_ResetDefaults();
        zvgl.DeleteTextures(1, &white);
        g_GraphicsDevice.glReady = false;
    }

    // The lit pixels of the target, as "x,y" in reading order.
    std::vector<std::string> Lit() {
        // Shapes wait in the batch, so without this flush they would be missing from the pixels
        // read below.
        Graphics_FlushBatch();
        std::vector<std::string> out;
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) {
                // Alpha is masked off because the clear colour is opaque: a black background pixel
                // reads 0xFF000000, not 0.
                if ((context.Pixel(x, y) & 0xFFFFFF) != 0) out.push_back(std::to_string(x) + "," + std::to_string(y));
            }
        }
        return out;
    }

    GLTestContext context{kSize, kSize};
    // Stays 0 until SetUp creates the texture; GL ignores the name 0 when deleting.
    GLuint white = 0;
};

// Both ends are included, so 10 to 12 on each axis gives nine entries. The order is row by row,
// the same as Lit's, which lets the two lists be compared directly.
std::vector<std::string> Square(int x0, int y0, int x1, int y1) {
    std::vector<std::string> out;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) out.push_back(std::to_string(x) + "," + std::to_string(y));
    return out;
}

}  // namespace

TEST_F(PrimitiveTest, FilledRectangleLightsItsInclusiveEdges) {
    Graphics_DrawRectangle(false, 10, 10, 12, 12);
    EXPECT_EQ(Lit(), Square(10, 10, 12, 12));
    // Wipes the first rectangle, or its pixels would satisfy the second check even if nothing more
    // were drawn.
    zvgl.Clear(GL_COLOR_BUFFER_BIT);
    Graphics_DrawRectangle(false, 12, 12, 10, 10);  // corners in any order
    EXPECT_EQ(Lit(), Square(10, 10, 12, 12));
}

TEST_F(PrimitiveTest, RectangleOutlineLightsItsCornersAndNotItsInside) {
    Graphics_DrawRectangle(true, 10, 10, 14, 14);
    std::vector<std::string> lit = Lit();
    // Samples the four corners and the middles of two edges by membership, so the order of the lit
    // pixels does not matter.
    for (const char* corner : {"10,10", "14,10", "14,14", "10,14", "12,10", "10,12"}) {
        EXPECT_NE(std::find(lit.begin(), lit.end(), corner), lit.end()) << corner;
    }
    // Two points lie within the outline and two just beyond its corners, which catches both a
    // filled shape and one a pixel too large.
    for (const char* inside : {"12,12", "11,11", "15,15", "9,9"}) {
        EXPECT_EQ(std::find(lit.begin(), lit.end(), inside), lit.end()) << inside;
    }
}

TEST_F(PrimitiveTest, HealthBarColourFollowsTheAmount) {
    const uint32_t low = 0x0000FF, middle = 0x00FF00, high = 0xFF0000;  // 0xBBGGRR
    struct Case {
        const char* name;
        float amount;
        unsigned pixel;  // read back as 0xAABBGGRR
        // False where the colour is a blend: half of 255 is 127.5, which may end up as 127 or 128,
        // so those channels get a tolerance of 1.
        bool exact;
    };
    const Case cases[] = {
        {"50 uses the middle colour exactly", 50, 0xFF00FF00u, true},
        {"100 uses the high colour", 100, 0xFFFF0000u, true},
        {"25 is half way from low to middle", 25, 0xFF008080u, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zvgl.Clear(GL_COLOR_BUFFER_BIT);
        Graphics_DrawHealthbar(0, low, middle, high, 0, false, 2, 2, 29, 9, c.amount, false);
        Graphics_FlushBatch();
        // Lies inside the bar for each amount tested: even at 25 it reaches from 2 to at least 2 +
        // 27 * 0.25 = 8.75.
        unsigned pixel = context.Pixel(3, 5);
        if (c.exact) {
            EXPECT_EQ(pixel, c.pixel);
        } else {
            for (int shift : {0, 8, 16}) EXPECT_NEAR(int((pixel >> shift) & 0xFF), int((c.pixel >> shift) & 0xFF), 1);
        }
    }
    // The bar covers the amount's share of the width: at 50 it ends at 16.5.
    zvgl.Clear(GL_COLOR_BUFFER_BIT);
    Graphics_DrawHealthbar(0, low, middle, high, 0, false, 2, 2, 29, 9, 50, false);
    Graphics_FlushBatch();
    // Pixel centres are at half units: 15.5 is left of the bar's end at 16.5 and 17.5 is right of
    // it. Pixel 16 has its centre exactly on the edge, so it is not tested.
    EXPECT_EQ(context.Pixel(15, 5), 0xFF00FF00u);
    EXPECT_EQ(context.Pixel(17, 5) & 0xFFFFFF, 0u);
}

TEST_F(PrimitiveTest, VertexCountsOfTheShapes) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because these lambdas capture nothing.
        void (*draw)();
        std::vector<std::pair<int, int>> draws;  // kind, count
    };
    // Outlines repeat their first point to close: 28 + 1 = 29. Filled circles and ellipses use
    // three vertices per segment, 28 * 3 = 84 and 24 * 3 = 72. The filled round rectangle at
    // precision 24 is a fan of 24 + 6 = 30. Neighbouring draws of the same kind merge, so the
    // button's bevel and face arrive as one draw of 12.
    const Case cases[] = {
        {"circle outline at precision 30 (28)", [] { Graphics_SetCirclePrecision(30); Graphics_DrawCircle(true, 16, 16, 8); }, {{3, 29}}},
        {"filled circle at precision 30 (28)", [] { Graphics_SetCirclePrecision(30); Graphics_DrawCircle(false, 16, 16, 8); }, {{4, 84}}},
        {"filled ellipse at 24", [] { Graphics_DrawEllipse(false, 2, 2, 20, 10); }, {{4, 72}}},
        {"round rect: n + 6 as a fan", [] { Graphics_DrawRoundRect(false, 2, 2, 20, 10, 4, 4); }, {{6, 30}}},
        {"round rect outline", [] { Graphics_DrawRoundRect(true, 2, 2, 20, 10, 4, 4); }, {{3, 30}}},
        {"rectangle outline: strip then corner points", [] { Graphics_DrawRectangle(true, 1, 1, 5, 5); }, {{3, 5}, {1, 4}}},
        {"wide line", [] { Graphics_DrawLineWidth(1, 1, 9, 9, 3); }, {{6, 4}}},
        {"wide line without length draws nothing", [] { Graphics_DrawLineWidth(4, 4, 4, 4, 3); }, {}},
        {"coloured wide line without length draws nothing", [] { Graphics_DrawLineWidthColour(0xFF, 0xFF00, 4, 4, 4, 4, 3); }, {}},
        {"arrow: line and head", [] { Graphics_DrawArrow(1, 1, 20, 1, 5); }, {{2, 2}, {4, 3}}},
        {"arrow without length draws nothing", [] { Graphics_DrawArrow(3, 3, 3, 3, 5); }, {}},
        {"button: bevel and face merge", [] { Graphics_DrawButton(true, 1, 1, 20, 10); }, {{4, 12}}},
        {"health bar at 0: back and its border only", [] { Graphics_DrawHealthbar(0x808080, 0xFF, 0xFF00, 0xFF0000, 0, true, 1, 1, 20, 5, 0, true); }, {{6, 5}, {3, 5}}},
        {"health bar: back, border, bar, border", [] { Graphics_DrawHealthbar(0x808080, 0xFF, 0xFF00, 0xFF0000, 0, true, 1, 1, 20, 5, 60, true); }, {{6, 5}, {3, 5}, {6, 5}, {3, 5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Capture capture("primitive_counts");
        // Two of the cases set the precision to 30, so it is put back before each case.
        Graphics_SetCirclePrecision(24);
        c.draw();
        Graphics_FlushBatch();
        std::vector<std::pair<int, int>> got;
        for (const Draw& d : capture.Draws()) got.push_back({d.kind, d.count});
        // Compares the whole list, so the order of the draws counts too: the back has to come
        // before the bar that covers it.
        EXPECT_EQ(got, c.draws);
    }
}

TEST_F(PrimitiveTest, CirclePrecisionIsClampedAndRoundedDown) {
    // Pairs of requested and resulting precision. Values are limited to 4..64 and cut down to a
    // multiple of 4: 30 gives 28, 33 gives 32, -5 gives 4 and 100 gives 64.
    const int cases[][2] = {{30, 28}, {2, 4}, {100, 64}, {4, 4}, {64, 64}, {-5, 4}, {33, 32}};
    for (const auto& c : cases) {
        Graphics_SetCirclePrecision(c[0]);
        EXPECT_EQ(Graphics_GetCirclePrecision(), c[1]) << "asked " << c[0];
    }
    // The last case left the precision at 32, so reading 24 afterwards shows that building the
    // table sets it.
    Graphics_BuildCircleTable();
    EXPECT_EQ(Graphics_GetCirclePrecision(), 24);
}

TEST_F(PrimitiveTest, GeometryOfRectanglesAndRoundRects) {
    Capture capture("primitive_geometry");
    Graphics_DrawRectangle(false, 10, 10, 12, 12);
    Graphics_DrawRectangle(true, 10, 10, 12, 12);
    // Corner radii wider than the shape are cut to its size.
    Graphics_DrawRoundRect(false, 0, 0, 4, 20, 50, 2);
    Graphics_FlushBatch();
    std::vector<Draw> draws = capture.Draws();
    // The outline takes two draws, a strip and its corner points, so the round rectangle is at
    // index 3.
    ASSERT_EQ(draws.size(), 4u);
    std::vector<VertexTextured> filled = capture.Vertices<VertexTextured>(draws[0]);
    ASSERT_EQ(filled.size(), 6u);
    EXPECT_FLOAT_EQ(filled[0].x, 10.0f);
    // A filled rectangle extends its maximum by 1, from 12 to 13, to cover the last pixel. The
    // outline moves its coordinates by 0.01 instead.
    EXPECT_FLOAT_EQ(filled[2].x, 13.0f);
    EXPECT_FLOAT_EQ(filled[2].y, 13.0f);
    std::vector<VertexTextured> outline = capture.Vertices<VertexTextured>(draws[1]);
    ASSERT_EQ(outline.size(), 5u);
    EXPECT_FLOAT_EQ(outline[0].x, 10.01f);
    EXPECT_FLOAT_EQ(outline[2].x, 12.01f);
    EXPECT_FLOAT_EQ(outline[2].y, 12.01f);
    std::vector<VertexTextured> round = capture.Vertices<VertexTextured>(draws[3]);
    ASSERT_EQ(round.size(), 30u);
    // Width 4.01 (the whole maximum grew by 0.01): corner centres meet at the
    // middle, so every corner point lies within x 0..4.01.
    float xmin = 1e9f, xmax = -1e9f;
    for (const VertexTextured& v : round) {
        xmin = std::min(xmin, v.x);
        xmax = std::max(xmax, v.x);
    }
    EXPECT_NEAR(xmin, 0.0f, 1e-4);
    EXPECT_NEAR(xmax, 4.01f, 1e-4);
    // The fan is the centre, the rim, and the first rim point again to close it, so vertex 29
    // equals vertex 1. The centre is half the width, 4.01 / 2 = 2.005.
    EXPECT_FLOAT_EQ(round[0].x, 2.005f);  // the centre
    EXPECT_FLOAT_EQ(round[29].x, round[1].x);
}

TEST_F(PrimitiveTest, UserPrimitive) {
    {
        SCOPED_TRACE("1002nd vertex dropped");
        Capture capture("primitive_user");
        Graphics_PrimitiveBegin(1, -1);
        // Sends one vertex more than a primitive keeps. The surplus one is dropped without losing
        // the others, and 1001 are drawn.
        for (int i = 0; i < 1002; ++i) Graphics_PrimitiveVertex(float(i % 30), 1);
        Graphics_PrimitiveEnd();
        Graphics_FlushBatch();
        std::vector<Draw> draws = capture.Draws();
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0].count, 1001);
        EXPECT_EQ(draws[0].layout, 24u);
    }
    {
        SCOPED_TRACE("too few vertices for one primitive");
        Capture capture("primitive_user");
        // Pairs of kind and vertex count. Kinds 2 and 3 need two vertices, and 4, 5 and 6 need
        // three, so each is one short. Kind 7 draws nothing even with ten vertices.
        const int cases[][2] = {{4, 2}, {2, 1}, {3, 1}, {5, 2}, {6, 2}, {7, 10}};
        for (const auto& c : cases) {
            Graphics_PrimitiveBegin(c[0], -1);
            for (int i = 0; i < c[1]; ++i) Graphics_PrimitiveVertex(1, 1);
            Graphics_PrimitiveEnd();
        }
        Graphics_FlushBatch();
        EXPECT_TRUE(capture.Draws().empty());
    }
    {
        SCOPED_TRACE("colour with its own alpha");
        Capture capture("primitive_user");
        Graphics_PrimitiveBegin(4, -1);
        // An alpha of 0.5 is 127.5, cut to 0x7F, and the 2.0 further down is limited to 0xFF. The
        // vertex given without a colour takes the draw colour and alpha from SetUp, opaque white.
        Graphics_PrimitiveVertexColour(1, 1, 0x123456, 0.5f);
        Graphics_PrimitiveVertexTexture(2, 1, 0.25f, 0.75f);
        Graphics_PrimitiveVertexTextureColour(1, 2, 1, 1, 0xABCDEF, 2.0f);
        Graphics_PrimitiveEnd();
        Graphics_FlushBatch();
        std::vector<Draw> draws = capture.Draws();
        ASSERT_EQ(draws.size(), 1u);
        std::vector<VertexTextured> v = capture.Vertices<VertexTextured>(draws[0]);
        ASSERT_EQ(v.size(), 3u);
        EXPECT_EQ(v[0].colour, 0x7F123456u);
        EXPECT_EQ(v[1].colour, 0xFFFFFFFFu);
        EXPECT_FLOAT_EQ(v[1].u, 0.25f);
        EXPECT_FLOAT_EQ(v[1].v, 0.75f);
        EXPECT_EQ(v[2].colour, 0xFFABCDEFu);
    }
}

TEST_F(PrimitiveTest, AValueThatNamesNoTextureIsRefused) {
    // Global switch, turned back on at the end of the test; with dialogs off the error can be read
    // from Error_LastText.
    Error_DialogsEnabled = false;
    Error_FatalShown = false;
    for (int texture : {5, 0x4001}) {
        SCOPED_TRACE(texture);
        Error_FatalShown = false;
        // Drops the reference to the previous message and clears the pointer, so that a text found
        // after the next call must come from that call.
        if (Error_LastText != nullptr) {
            RefString_Release(Error_LastText);
            Error_LastText = nullptr;
        }
        Graphics_PrimitiveBegin(4, texture);
        // An ASSERT because the next line reads through the pointer.
        ASSERT_NE(Error_LastText, nullptr);
        EXPECT_NE(std::string(Error_LastText->text).find("Illegal texture supplied."), std::string::npos);
    }
    Error_FatalShown = false;
    Error_DialogsEnabled = true;
}

TEST_F(PrimitiveTest, ShapesTakeTheDrawAlphaAndTheDrawingDepth) {
    Capture capture("primitive_alpha");
    Graphics_SetDrawAlpha(0.5f);
    Graphics_SetDrawColour(0x0000FF);
    Graphics_DrawPoint(3, 4);
    // The line brings its own two colours but takes the draw alpha: 0.5 becomes 0x7F in both ends.
    // Point and line are different kinds, hence two draws.
    Graphics_DrawLineColour(0x00FF00, 0xFF0000, 1, 1, 5, 5);
    Graphics_FlushBatch();
    std::vector<Draw> draws = capture.Draws();
    ASSERT_EQ(draws.size(), 2u);
    std::vector<VertexColour> point = capture.Vertices<VertexColour>(draws[0]);
    ASSERT_EQ(point.size(), 1u);
    EXPECT_EQ(point[0].colour, 0x7F0000FFu);
    EXPECT_FLOAT_EQ(point[0].x, 3.01f);
    EXPECT_FLOAT_EQ(point[0].z, Graphics_GetDepth());
    std::vector<VertexColour> line = capture.Vertices<VertexColour>(draws[1]);
    ASSERT_EQ(line.size(), 2u);
    EXPECT_EQ(line[0].colour, 0x7F00FF00u);
    EXPECT_EQ(line[1].colour, 0x7FFF0000u);
}

TEST_F(PrimitiveTest, CaptureWritesTheListedFramesAsImages) {
    // Set to the size of the target for the frame images and put back to 0 once the frames are
    // written, as these are globals.
    g_DeviceWidth = g_DeviceHeight = kSize;
    Capture capture("primitive_frames");
    ::setenv("ZV_TEST_CAPTURE_FRAMES", "2,9", 1);
    // Called again after the variable is set, so that the list of frames is picked up. Frame 9 is
    // listed but not reached, as the test ends two frames.
    TestCapture_Init();
    // Removes images left by an earlier run: an old frame_1 would fail the test, and an old
    // frame_2 could hide that none was written.
    std::remove((capture.Folder() + "/frame_1.pam").c_str());
    std::remove((capture.Folder() + "/frame_2.pam").c_str());
    Graphics_SetDrawColour(0x0000FF);
    Graphics_DrawRectangle(false, 1, 1, 2, 2);
    // Flushed before the frame ends, so that the rectangle is recorded under frame 1 rather than
    // the next.
    Graphics_FlushBatch();
    TestCapture_EndFrame();  // frame 1: not listed
    Graphics_SetDrawColour(0x00FF00);
    // A rectangle whose corners coincide still fills one pixel, (4, 3). The target is not cleared
    // between the frames, so the image of frame 2 also holds the first rectangle.
    Graphics_DrawRectangle(false, 4, 3, 4, 3);
    Graphics_FlushBatch();
    TestCapture_EndFrame();  // frame 2
    g_DeviceWidth = g_DeviceHeight = 0;

    std::vector<Draw> draws = capture.Draws();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].frame, 1);
    EXPECT_EQ(draws[1].frame, 2);
    EXPECT_FALSE(std::ifstream(capture.Folder() + "/frame_1.pam").good());
    std::ifstream in(capture.Folder() + "/frame_2.pam", std::ios::binary);
    ASSERT_TRUE(in.good());
    std::string header, line;
    while (std::getline(in, line) && line != "ENDHDR") header += line + "\n";
    // The loop above has consumed the ENDHDR line with its newline, so the stream now stands on
    // the first pixel byte.
    EXPECT_EQ(header, "P7\nWIDTH 32\nHEIGHT 32\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\n");
    std::vector<unsigned char> pixels(kSize * kSize * 4);
    in.read(reinterpret_cast<char*>(pixels.data()), std::streamsize(pixels.size()));
    // A file shorter than 32 * 32 * 4 = 4096 bytes of pixels puts the stream in a failed state and
    // stops the test here.
    ASSERT_TRUE(in.good());
    // Joins the bytes R, G, B, A into 0xAABBGGRR, the order Pixel returns. Each byte is made
    // unsigned first, as shifting a promoted int by 24 could reach its sign bit.
    auto at = [&](int x, int y) {
        const unsigned char* p = &pixels[size_t(y * kSize + x) * 4];
        return unsigned(p[0]) | unsigned(p[1]) << 8 | unsigned(p[2]) << 16 | unsigned(p[3]) << 24;
    };
    EXPECT_EQ(at(4, 3), 0xFF00FF00u);  // top row first
    EXPECT_EQ(at(1, 1), 0xFF0000FFu);
    EXPECT_EQ(at(5, 5) & 0xFFFFFF, 0u);
}
