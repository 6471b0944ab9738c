// The graphics device: view bounds, draw colour and quad colours as tables,
// and on a real GL context the start-up, clears and the screen read-back.
#include <gtest/gtest.h>

#include <string>

#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "gfx/device.h"
#include "gfx/gfx.h"
#include "gfx/matrices.h"
#include "gfx/render_state.h"
#include "gfx/textures.h"
#include "gfx/window.h"
#include "gl_test_support.h"

namespace {

// Without an angle the box grows by 0.999 on all four sides and is then truncated towards zero: x
// 10.5 and width 100 give trunc(9.501) = 9 and trunc(111.499) = 111. The turned case has no such
// margin. Its centre (50, 25) stays put and both half extents become (50 + 25) * 0.7071 = 53.03,
// so left is trunc(-3.03) = -3 and right trunc(103.03) = 103.
TEST(Device, ViewBounds) {
    struct Case {
        const char* name;
        float x, y, w, h, angle;
        int left, top, right, bottom;
    };
    const Case cases[] = {
        {"no angle", 10.5f, 20, 100, 50, 0, 9, 19, 111, 70},
        {"angle below 0.001 counts as none", 10.5f, 20, 100, 50, 0.0005f, 9, 19, 111, 70},
        {"negative x", -5.5f, 0, 10, 10, 0, -6, 0, 5, 10},  // trunc(-0.999) is 0
        {"eighth turn widens both ways", 0, 0, 100, 50, 45, -3, -28, 103, 78},
    };
    for (const Case& c : cases) {
        Graphics_SetViewBounds(c.x, c.y, c.w, c.h, c.angle);
        const GraphicsDevice& d = g_GraphicsDevice;
        EXPECT_EQ(d.viewLeft, c.left) << c.name;
        EXPECT_EQ(d.viewTop, c.top) << c.name;
        EXPECT_EQ(d.viewRight, c.right) << c.name;
        EXPECT_EQ(d.viewBottom, c.bottom) << c.name;
    }
}

// The alpha is clamped to 0..1, multiplied by 255 and truncated, so 0.999 gives 254 and 0.5 gives
// 127. What is read back is the stored byte over 255, about 0.498 after setting 0.5, not the float
// passed in.
TEST(Device, DrawAlphaAndColour) {
    struct Case {
        float alpha;
        uint32_t byte;
    };
    const Case cases[] = {{1.5f, 255}, {0.999f, 254}, {0.5f, 127}, {0.0f, 0}, {-2.0f, 0}};
    Graphics_SetDrawColour(0x123456);
    for (const Case& c : cases) {
        Graphics_SetDrawAlpha(c.alpha);
        EXPECT_EQ(Graphics_GetDrawColour(), 0x123456u | c.byte << 24) << c.alpha;
        EXPECT_FLOAT_EQ(Graphics_GetDrawAlpha(), float(c.byte) / 255.0f) << c.alpha;
    }
    Graphics_SetDrawAlpha(0.5f);
    Graphics_SetDrawColour(0xAB00FF00u);  // the colour's own alpha byte is ignored
    EXPECT_EQ(Graphics_GetDrawColour(), 0x7F00FF00u);
    // Components are cut to their low byte (0x112 becomes 0x12) and red sits lowest.
    EXPECT_EQ(Graphics_MakeColour(0x112, 0x34, 0x56), 0x563412u);
    EXPECT_EQ(Graphics_ColourWithAlpha(0xFF123456u, 0x80), 0x80123456u);
    // Merging rounds where the draw alpha truncates: 127.5 becomes 0x80, and 255 * 0.25 = 63.75
    // becomes 0x40. The inputs' alpha bytes do not take part; the result's is 0.
    EXPECT_EQ(Graphics_MergeColour(0xFF0000FFu, 0x00FF0000u, 0.5f), 0x00800080u);
    EXPECT_EQ(Graphics_MergeColour(0x000000u, 0x0000FFu, 0.25f), 0x000040u);
}

// With corner ids on, the lowest bits of red and blue are cleared and then carry the corner
// number, bit 0 in red and bit 1 in blue. Corner 2 of 0x123457 is therefore 0x133456: red 0x57
// drops to 0x56 and blue 0x12 rises to 0x13.
TEST(Device, QuadColours) {
    struct Case {
        const char* name;
        uint32_t colour;
        float alpha;
        bool cornerIds;
        uint32_t want[4];
    };
    const Case cases[] = {
        {"white at half alpha", 0xFFFFFF, 0.5f, false, {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF}},
        {"white with corner ids", 0xFFFFFF, 0.5f, true, {0x7FFEFFFE, 0x7FFEFFFF, 0x7FFFFFFE, 0x7FFFFFFF}},
        {"white opaque after a change of alpha", 0xFFFFFF, 1.0f, false,
         {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}},
        {"colour, alpha clamped", 0x123456, 2.0f, false, {0xFF123456, 0xFF123456, 0xFF123456, 0xFF123456}},
        {"colour with corner ids", 0x123457, 0.0f, true, {0x00123456, 0x00123457, 0x00133456, 0x00133457}},
    };
    for (const Case& c : cases) {
        CornerIdMode = c.cornerIds;
        const uint32_t* got = Graphics_QuadColours(c.colour, c.alpha);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(got[i], c.want[i]) << c.name << " corner " << i;
    }
    // The mode is a global, so it is switched off again before other tests ask for quad colours.
    CornerIdMode = false;
}

// The arguments make no sense as display modes, yet both calls still answer true.
TEST(Device, DisplayAnswersOfThisPlatform) {
    EXPECT_EQ(Display_GetFrequency(), 60);
    EXPECT_EQ(Display_GetColourDepth(), 32);
    EXPECT_TRUE(Display_TestMode(1, 2, 3, 4));
    EXPECT_TRUE(Graphics_SetDisplayMode(-1, -1, -1, -1));
}

// What the probe reads from the version and extension strings.
const char* g_version = nullptr;
const char* g_extensions = nullptr;

TEST(Device, ProbeReadsESAndDesktopVersions) {
    struct Case {
        const char* version;
        int major, minor;
        bool vboLine, npotLine;
    };
    const Case cases[] = {
        {"OpenGL ES-CM 1.1", 1, 1, true, false},
        {"OpenGL ES 2.0 Mesa 22.3", 2, 0, true, true},
        {"4.5 (Compatibility Profile) Mesa 22.3.6", 4, 5, true, true},
        {"2.1 Mesa 9.0", 2, 1, true, true},
        {"1.0", 1, 0, false, false},
    };
    GLRecorder gl;
    // A lambda without captures converts to the plain function pointer the table needs, which is
    // why the strings travel through globals. Names other than version and extensions get null;
    // hence the "using 0" message and the GLSL version "0" expected in all cases.
    zvgl.GetString = [](GLenum name) -> const GLubyte* {
        const char* text = name == GL_VERSION ? g_version : name == GL_EXTENSIONS ? g_extensions : nullptr;
        return reinterpret_cast<const GLubyte*>(text);
    };
    tagIConsole* saved = DebugConsole;
    for (const Case& c : cases) {
        TErrStreamConsole log;
        DebugConsole = &log;
        g_version = c.version;
        g_extensions = "GL_OES_stencil8 GL_OES_texture_npot";
        // The probe's results are reset for each round, so that a value left by the previous case
        // cannot satisfy the checks.
        g_GraphicsDevice.glMajor = 1;
        g_GraphicsDevice.glMinor = 0;
        g_GraphicsDevice.stencil8 = false;
        Graphics_ProbeCaps();
        // The console goes back before the checks, because log dies at the end of this round and
        // the global must not keep pointing at it.
        DebugConsole = saved;
        std::string text = log.Text() ? log.Text() : "";
        EXPECT_EQ(g_GraphicsDevice.glMajor, c.major) << c.version;
        EXPECT_EQ(g_GraphicsDevice.glMinor, c.minor) << c.version;
        EXPECT_EQ(text.find("OpenGL: VBOs supported\n") != std::string::npos, c.vboLine) << c.version;
        // All cases list GL_OES_texture_npot, yet this exact line is expected from major version 2
        // on; ES 1.1 must not print it.
        EXPECT_EQ(text.find("OpenGL: Non-power-of-two textures supported\n") != std::string::npos, c.npotLine)
            << c.version;
        EXPECT_NE(text.find("Error finding GLSL version, using 0\n"), std::string::npos) << c.version;
        EXPECT_STREQ(g_GraphicsDevice.glslVersion, "0");
        EXPECT_TRUE(g_GraphicsDevice.stencil8);
        EXPECT_NE(text.find("(through extension)"), std::string::npos);
    }
}

// A real device on a hidden 64 x 64 window.
class DeviceGL : public ::testing::Test {
protected:
    static constexpr int kSize = 64;
    GLTestContext context{kSize, kSize};
    // The context is a member, so it exists before Graphics_Init and outlives TearDown, which
    // still needs it to release GL objects. The scene is begun last because BeginScene refuses
    // until start-up has made the device ready.
    void SetUp() override {
        ASSERT_TRUE(context.Ok()) << context.Error();
        ASSERT_TRUE(Graphics_Init(nullptr, kSize, kSize, 0));
        ASSERT_TRUE(Graphics_BeginScene());
    }
    void TearDown() override {
        Graphics_EndScene(false);
        Graphics_ReleaseResources();
        Graphics_FreeDefaultTexture();
    }
};

TEST_F(DeviceGL, StartUpLeavesTheWindowTargetReady) {
    const GraphicsDevice& d = g_GraphicsDevice;
    EXPECT_TRUE(d.glReady);
    EXPECT_EQ(g_DeviceWidth, kSize);
    EXPECT_EQ(d.viewportW, kSize);
    EXPECT_EQ(d.viewRight, kSize + 0) << "view area set to the device";
    EXPECT_TRUE(Texture_Exists(d.whiteTextureIndex));
    ASSERT_NE(d.whiteTexture, nullptr);
    EXPECT_NE(d.whiteTexture->glTexture, GL_NONE_NAME);
    ASSERT_NE(g_DefaultTexture, nullptr);
    EXPECT_EQ(g_DefaultTexture->width, 16);
    // Desktop Mesa is GL 2 or later: the probe reads its version.
    EXPECT_GE(d.glMajor, 2);
    EXPECT_TRUE(d.npot);
    EXPECT_GT(d.maxTextureSize, 0);
}

TEST_F(DeviceGL, ClearedFrameReadsBackItsColour) {
    // Colours are 0xAABBGGRR. The alpha bytes 0x80 and 0 must come back as given, which shows that
    // a clear stores alpha and does not blend with it.
    const uint32_t colours[] = {0xFF336699u, 0xFF000000u, 0x80FFFFFFu, 0x00010203u};
    for (uint32_t colour : colours) {
        Graphics_Clear(colour);
        EXPECT_EQ(context.Pixel(0, 0), colour);
        EXPECT_EQ(context.Pixel(kSize - 1, kSize - 1), colour);
        EXPECT_EQ(Graphics_GetPixel(10, 20), colour);
    }
    // Flags 2 clears depth and stencil only.
    Graphics_ClearTarget(0xFF0000FFu, 0, 1, 1.0f);
    // Green is passed here but must not arrive: the red of the clear before it stays, while the
    // stencil takes the 5.
    Graphics_ClearTarget(0xFF00FF00u, 5, 2, 1.0f);
    EXPECT_EQ(context.Pixel(32, 32), 0xFF0000FFu);
    GLint stencil = -1;
    zvgl.ReadPixels(32, 32, 1, 1, GL_STENCIL_INDEX, GL_INT, &stencil);
    EXPECT_EQ(stencil, 5);
    // The clear leaves the requested states as they were.
    EXPECT_EQ(RenderState_Get(RS_STENCILENABLE), 0u);
    EXPECT_EQ(g_RenderState.depth, 0);
}

// The target is first cleared to black the ordinary way, so a quad that missed a corner would
// show. Drawing may change the projection, so a copy taken beforehand is compared element by
// element afterwards.
TEST_F(DeviceGL, ClearByDrawingFillsTheTargetAndRestoresTheMatrices) {
    Graphics_Clear(0xFF000000u);
    Matrix44 projection = g_Matrices[MATRIX_PROJECTION];
    Graphics_ClearByDrawing = true;
    Graphics_Clear(0xFF20C040u);
    Graphics_ClearByDrawing = false;
    EXPECT_EQ(context.Pixel(0, 0), 0xFF20C040u);
    EXPECT_EQ(context.Pixel(kSize - 1, kSize - 1), 0xFF20C040u);
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(g_Matrices[MATRIX_PROJECTION].m[i], projection.m[i]);
    EXPECT_EQ(g_RenderState.depth, 0);
}

// glClear itself ignores the viewport, so the cut has to come from a scissor. The quarter is 64 /
// 4 = 16 rows: row 5 turns red and row 59 stays black.
TEST_F(DeviceGL, ClearOutsideTheViewportIsCutByTheScissor) {
    Graphics_Clear(0xFF000000u);
    Graphics_SetViewport(0, 0, kSize, kSize / 4);  // the top quarter
    Graphics_Clear(0xFF0000FFu);
    Graphics_SetViewport(0, 0, kSize, kSize);
    EXPECT_EQ(context.Pixel(5, 5), 0xFF0000FFu);
    EXPECT_EQ(context.Pixel(5, kSize - 5), 0xFF000000u);
}

// GL reads rows from the bottom up, so the result has to be flipped. Only row 0 is green, which
// makes a missing flip visible.
TEST_F(DeviceGL, ReadScreenPixelsReturnsTheTopRowFirst) {
    Graphics_Clear(0xFF000000u);
    Graphics_SetViewport(0, 0, kSize, 1);  // only the top row
    Graphics_Clear(0xFF00FF00u);
    Graphics_SetViewport(0, 0, kSize, kSize);
    int w = 4, h = 3;
    uint8_t* p = Graphics_ReadScreenPixels(2, 0, &w, &h);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 3);
    auto at = [&](int x, int y) {
        const uint8_t* q = p + (y * w + x) * 4;
        return uint32_t(q[0]) | uint32_t(q[1]) << 8 | uint32_t(q[2]) << 16 | uint32_t(q[3]) << 24;
    };
    EXPECT_EQ(at(0, 0), 0xFF00FF00u);
    EXPECT_EQ(at(3, 0), 0xFF00FF00u);
    EXPECT_EQ(at(0, 1), 0xFF000000u);
    EXPECT_EQ(at(3, 2), 0xFF000000u);
    MemoryManager::Free(p);
    // A rectangle past the window is cut to it and the size written back.
    w = 10;
    h = 10;
    // From (60, 62) a 10 x 10 request leaves 4 columns and 2 rows inside the 64 x 64 window. The
    // buffer is the caller's to free.
    p = Graphics_ReadScreenPixels(kSize - 4, kSize - 2, &w, &h);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 2);
    MemoryManager::Free(p);
}

TEST_F(DeviceGL, EndSceneAllowsTheSwapOnlyWithoutARoomChange) {
    Graphics_EndScene(true);
    EXPECT_TRUE(Graphics_SwapAllowed());
    // The scene is opened again so that TearDown has one to end.
    EXPECT_TRUE(Graphics_BeginScene());
}

// No context is created here, so the calls have to turn back on glReady alone. It is set by hand
// to make the test independent of those run earlier.
TEST(DeviceOff, NothingWorksBeforeStartUp) {
    g_GraphicsDevice.glReady = false;
    EXPECT_FALSE(Graphics_BeginScene());
    EXPECT_FALSE(Graphics_EndScene(true));
    int w = 1, h = 1;
    EXPECT_EQ(Graphics_ReadScreenPixels(0, 0, &w, &h), nullptr);
    EXPECT_EQ(Graphics_GetPixel(0, 0), 0u);
}

}  // namespace
