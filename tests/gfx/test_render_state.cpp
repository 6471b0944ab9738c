// The render-state manager against the recording GL table: only real changes
// reach GL, the stack saves and restores in reverse, and culling follows the
// target's y direction.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/console.h"
#include "gfx/device.h"
#include "gfx/render_state.h"
#include "gfx/textures.h"
#include "gl_test_support.h"

namespace {

// Start values applied, nothing dirty, nothing recorded.
struct RenderStateTest : ::testing::Test {
    GLRecorder gl;
    // The order matters: the sign is set before the manager starts up, and the recorder is cleared
    // last. The calls that send the start values are dropped, so a test sees only the calls it
    // causes itself.
    void SetUp() override {
        g_TargetSign = 1;
        RenderState_Init();
        RenderState_ApplyDirty();
        gl.Clear();
    }
    // The sign is a global that outlives the fixture, and the culling test ends with it at -1.
    void TearDown() override { g_TargetSign = 1; }
};

// Routes the debug console into a buffer for the duration of a test.
struct ConsoleCapture {
    TErrStreamConsole buffer;
    // Member initialisers run before the constructor body, so this holds the old console before
    // the body puts the buffer in its place.
    tagIConsole* saved = DebugConsole;
    ConsoleCapture() { DebugConsole = &buffer; }
    ~ConsoleCapture() { DebugConsole = saved; }
    // A null text becomes an empty string, since building a std::string from a null pointer is
    // undefined.
    std::string Text() const { return buffer.Text() ? buffer.Text() : ""; }
};

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST_F(RenderStateTest, RedundantAndRevertedRequestsSendNothing) {
    RenderState_Set(RS_ZENABLE, 0);                // equal to the request
    RenderState_Set(RS_ALPHABLENDENABLE, 0);       // changed ...
    RenderState_Set(RS_ALPHABLENDENABLE, 1);       // ... and back
    // The same round trip with a factor: 5 is the start value, so going to 2 and back must leave
    // the state unmarked, just as if no request had been made.
    RenderState_Set(RS_SRCBLEND, 2);
    RenderState_Set(RS_SRCBLEND, 5);
    RenderState_SetSampler(3, SS_ADDRESSU, 1);
    RenderState_SetSampler(3, SS_ADDRESSU, 0);
    EXPECT_FALSE(RenderState_AnyDirty());
    RenderState_ApplyDirty();
    EXPECT_EQ(gl.Text(), "");
}

TEST_F(RenderStateTest, EachStateSendsItsGLCall) {
    struct Case {
        const char* name;
        int id;
        uint32_t value;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"depth test on", RS_ZENABLE, 1, {"glEnable(2929)"}},
        {"depth writes off", RS_ZWRITEENABLE, 0, {"glDepthMask(0)"}},
        {"depth function 8 is always", RS_ZFUNC, 8, {"glDepthFunc(519)"}},
        {"depth function 2 is less", RS_ZFUNC, 2, {"glDepthFunc(513)"}},
        {"blend off", RS_ALPHABLENDENABLE, 0, {"glDisable(3042)"}},
        {"colour mask red and blue", RS_COLORWRITEENABLE, 5, {"glColorMask(1, 0, 1, 0)"}},
        {"stencil on", RS_STENCILENABLE, 1, {"glEnable(2960)"}},
        {"stencil write mask", RS_STENCILWRITEMASK, 0xFF, {"glStencilMask(255)"}},
        {"stencil fail replace", RS_STENCILFAIL, 3, {"glStencilOp(7681, 7680, 7680)"}},
        {"stencil pass 7 increments", RS_STENCILPASS, 7, {"glStencilOp(7680, 7680, 7682)"}},
        {"stencil reference", RS_STENCILREF, 9, {"glStencilFunc(519, 9, 4294967295)"}},
        // one, with the other three factors as they stand (src alpha, inv src alpha)
        {"source blend one", RS_SRCBLEND, 2, {"glBlendFuncSeparate(1, 771, 770, 771)"}},
        {"source factor 12 maps to zero", RS_SRCBLEND, 12, {"glBlendFuncSeparate(0, 771, 770, 771)"}},
        {"alpha factor src colour uses src alpha", RS_SRCBLENDALPHA, 3, {"glBlendFuncSeparate(770, 771, 770, 771)"}},
        {"dest colour factor", RS_DESTBLEND, 9, {"glBlendFuncSeparate(770, 774, 770, 771)"}},
        {"lighting is only recorded", RS_LIGHTING, 1, {}},
        {"kept-only state", 33, 7, {}},
    };
    for (const Case& c : cases) {
        // Run by hand so that each row begins at the start values. Without it the blend rows would
        // show factors left by earlier rows, because one call carries all four factors.
        SetUp();
        RenderState_Set(c.id, c.value);
        RenderState_ApplyDirty();
        EXPECT_EQ(gl.Calls(), c.calls) << c.name;
        EXPECT_FALSE(RenderState_AnyDirty()) << c.name;
    }
    SetUp();
    // Fog colour has no GL call to record, so the applied copy is checked instead. Red sits in the
    // low byte: 0x0000FF gives 1.0 in component 0 and 0.0 in component 2.
    RenderState_Set(RS_FOGCOLOR, 0x0000FF);
    RenderState_ApplyDirty();
    EXPECT_FLOAT_EQ(g_RenderStateApplied.fogColour[0], 1.0f);
    EXPECT_FLOAT_EQ(g_RenderStateApplied.fogColour[2], 0.0f);
}

// Modes 1 and 2 ask for opposite windings, and a sign of -1 swaps them, so mode 1 on a surface
// sends the same calls as mode 2 on the window. Modes 0 and 5 only switch culling off and send no
// winding.
TEST_F(RenderStateTest, CullFaceFollowsTheTargetSign) {
    struct Case {
        int sign;
        uint32_t mode;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {1, 2, {"glEnable(2884)", "glFrontFace(2304)"}},   // window: clockwise
        {-1, 2, {"glEnable(2884)", "glFrontFace(2305)"}},  // surface: counter-clockwise
        {1, 1, {"glEnable(2884)", "glFrontFace(2305)"}},
        {-1, 1, {"glEnable(2884)", "glFrontFace(2304)"}},
        {1, 0, {"glDisable(2884)"}},
        {-1, 5, {"glDisable(2884)"}},
    };
    for (const Case& c : cases) {
        g_TargetSign = c.sign;
        gl.Clear();
        // This goes straight to the GL step, past the comparison with the applied value, so
        // clearing the recorder is enough between rows and no new SetUp is needed.
        RenderState_ApplyGL(RS_CULLMODE, c.mode);
        EXPECT_EQ(gl.Calls(), c.calls) << "sign " << c.sign << " mode " << c.mode;
    }
}

TEST_F(RenderStateTest, ThirtyThreePushesAndPopsRestoreInReverse) {
    ConsoleCapture console;
    // The stack holds 32 entries. Pushes 0 to 31 save their own i, and the push with i = 32 is
    // refused with one message and leaves the depth at 32.
    for (uint32_t i = 0; i < 33; ++i) {
        RenderState_Set(RS_ALPHAREF, i);
        RenderState_SetSampler(1, SS_MAXANISO, 100 + i);
        RenderState_Push();
    }
    EXPECT_EQ(g_RenderState.depth, 32);
    EXPECT_EQ(Count(console.Text(), "GPU state stack has run out of space\n"), 1);

    // A value that no entry holds, so the first pop has to bring back 31 from the stack.
    RenderState_Set(RS_ALPHAREF, 999);
    for (int i = 31; i >= 0; --i) {
        RenderState_Pop();
        EXPECT_EQ(RenderState_Get(RS_ALPHAREF), uint32_t(i));
        EXPECT_EQ(RenderState_GetSampler(1, SS_MAXANISO), uint32_t(100 + i));
    }
    // Thirty-two pops match the 32 stored entries, so the underflow message must not have appeared
    // yet.
    EXPECT_EQ(Count(console.Text(), "Attempting to drop below bottom"), 0);
    RenderState_Set(RS_ALPHAREF, 50);
    RenderState_Pop();  // empty: logs and re-requests the bottom entry again
    EXPECT_EQ(g_RenderState.depth, 0);
    // The bottom entry was saved with i = 0, and it replaces the 50 requested just before the pop.
    EXPECT_EQ(RenderState_Get(RS_ALPHAREF), 0u);
    EXPECT_EQ(Count(console.Text(), "Attempting to drop below bottom of GPU state stack\n"), 1);
}

TEST_F(RenderStateTest, PopRestoresLazilyAndOnlyWhatDiffers) {
    RenderState_Push();
    RenderState_Set(RS_ZENABLE, 1);
    RenderState_Set(RS_CULLMODE, 2);
    RenderState_ApplyDirty();
    gl.Clear();
    RenderState_Pop();
    EXPECT_EQ(gl.Text(), "") << "nothing reaches GL before the next apply";
    RenderState_ApplyDirty();
    // Two states differ from the applied values, so two calls go out. Switching culling off needs
    // no winding call.
    EXPECT_EQ(gl.Calls(), (std::vector<std::string>{"glDisable(2929)", "glDisable(2884)"}));
}

TEST_F(RenderStateTest, BlendModesRequestBothFactorPairs) {
    struct Case {
        int mode;
        uint32_t src, dest;
    };
    // Modes 7 and -1 lie outside the known ones and expect the same pair as mode 0.
    const Case cases[] = {{0, 5, 6}, {1, 5, 2}, {2, 5, 4}, {3, 1, 4}, {7, 5, 6}, {-1, 5, 6}};
    for (const Case& c : cases) {
        Graphics_SetBlendMode(c.mode);
        EXPECT_EQ(RenderState_Get(RS_SRCBLEND), c.src) << c.mode;
        EXPECT_EQ(RenderState_Get(RS_SRCBLENDALPHA), c.src) << c.mode;
        EXPECT_EQ(RenderState_Get(RS_DESTBLEND), c.dest) << c.mode;
        EXPECT_EQ(RenderState_Get(RS_DESTBLENDALPHA), c.dest) << c.mode;
    }
}

TEST_F(RenderStateTest, GameSwitchesRequestTheirStates) {
    Graphics_SetTextureFilter(false);
    Graphics_SetTextureRepeat(true);
    // The calls without a stage number must reach all eight sampler stages, 0 to 7.
    for (int s = 0; s < 8; ++s) {
        EXPECT_EQ(RenderState_GetSampler(s, SS_MAGFILTER), 0u);
        EXPECT_EQ(RenderState_GetSampler(s, SS_MINFILTER), 0u);
        EXPECT_EQ(RenderState_GetSampler(s, SS_ADDRESSU), 0u);
        EXPECT_EQ(RenderState_GetSampler(s, SS_ADDRESSV), 0u);
    }
    Graphics_SetTextureRepeatExt(8, false);  // ignored
    EXPECT_TRUE(Graphics_GetTextureRepeat());
    Graphics_SetColourWriteEnable(true, false, false, true);
    // Red is bit 0 and alpha is bit 3, so red plus alpha gives 1 + 8 = 9.
    EXPECT_EQ(RenderState_Get(RS_COLORWRITEENABLE), 9u);
    D3D_SetCulling(true);
    EXPECT_EQ(RenderState_Get(RS_CULLMODE), 2u);
    // Hidden-surface removal needs 3D mode as well.
    D3D_SetHidden(true);
    EXPECT_EQ(RenderState_Get(RS_ZENABLE), 0u);
    D3D_SetFog(true, 0x102030, 10, 200);
    EXPECT_EQ(RenderState_Get(RS_FOGENABLE), 1u);
    EXPECT_EQ(RenderState_Get(RS_FOGTABLEMODE), 3u);
    // The colour is passed without alpha, and the request has the top byte filled with 0xFF.
    EXPECT_EQ(RenderState_Get(RS_FOGCOLOR), 0xFF102030u);
    D3D_SetFog(false, 0, 0, 0);
    EXPECT_EQ(RenderState_Get(RS_FOGENABLE), 0u);
    EXPECT_EQ(RenderState_Get(RS_FOGTABLEMODE), 3u) << "disabling touches only the switch";
}

}  // namespace
