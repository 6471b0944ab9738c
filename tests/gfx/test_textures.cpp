// GL texture records, stage binding with the sampler cache, and the
// render-target stack, against the recording GL table and a real context.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/memory_manager.h"
#include "gfx/device.h"
#include "gfx/gfx.h"
#include "gfx/render_state.h"
#include "gfx/textures.h"
#include "gl_test_support.h"

namespace {

// A device that believes GL is up, in front of the recorder.
struct TexturesTest : ::testing::Test {
    // Built before SetUp and destroyed after TearDown, so the calls that make and free the default
    // texture reach it too.
    GLRecorder gl;
    void SetUp() override {
        g_GraphicsDevice.glReady = true;
        g_GraphicsDevice.npot = true;
        g_GraphicsDevice.maxTextureSize = 2048;
        RenderState_Init();
        RenderState_ApplyDirty();
        Texture_RecreateDefault();
        for (TextureStage& s : g_TextureStages) s = TextureStage{};
        // Last step, so that the calls of the set-up are gone and a test can compare the text with
        // an empty string.
        gl.Clear();
    }
    void TearDown() override {
        Texture_FreeDefault();
        g_GraphicsDevice.glReady = false;
    }
};

TEST_F(TexturesTest, BindingNoneRecordsTheDefaultAndStageEightIsIgnored) {
    Graphics_SetTexture(8, g_DefaultTexture);
    EXPECT_EQ(gl.Text(), "");
    Graphics_SetTexture(2, nullptr);
    EXPECT_EQ(g_TextureStages[2].texture, g_DefaultTexture);
    EXPECT_EQ(gl.Count("glActiveTexture(" + std::to_string(GL_TEXTURE0 + 2) + ")"), 1);
    gl.Clear();
    Graphics_SetTexture(2, nullptr);  // already there
    EXPECT_EQ(gl.Text(), "");
}

TEST_F(TexturesTest, SamplerCacheSendsOnlyChanges) {
    const uint8_t pixels[16] = {};
    GLTexture* t = Texture_CreateFromRGBA(pixels, 2, 2, nullptr);
    gl.Clear();
    Graphics_SetTexture(0, t);
    EXPECT_EQ(gl.Count("glTexParameteri"), 4) << gl.Text();  // mag, min, wrap s, wrap t
    // Another texture in between, then back: the cache says nothing changed.
    Graphics_SetTexture(0, nullptr);
    gl.Clear();
    Graphics_SetTexture(0, t);
    EXPECT_EQ(gl.Count("glBindTexture"), 1);
    // The shorter text also matches the float form of the call, so no parameter of either kind may
    // be sent.
    EXPECT_EQ(gl.Count("glTexParameter"), 0) << gl.Text();
    // One sampler state changed: the stage's texture gets that parameter only.
    RenderState_SetSampler(0, SS_ADDRESSU, 1);
    gl.Clear();
    RenderState_ApplyDirty();
    // The numbers are GL_TEXTURE_2D, GL_TEXTURE_WRAP_S and GL_CLAMP_TO_EDGE. No bind comes first
    // because the texture is still bound on the active unit 0.
    EXPECT_EQ(gl.Text(), "glTexParameteri(3553, 10242, 33071)\n");
    Texture_Destroy(t);
    // Destroying a bound texture must clear its stage, or the stage would keep a pointer to a
    // freed record.
    EXPECT_EQ(g_TextureStages[0].texture, nullptr);
    EXPECT_TRUE(g_TextureStages[0].dirty);
}

TEST_F(TexturesTest, MipModeDecidesTheReupload) {
    const uint8_t pixels[16] = {};
    GLTexture* t = Texture_CreateFromRGBA(pixels, 2, 2, nullptr);
    Graphics_SetTexture(0, t);
    struct Case {
        uint32_t mode;
        uint32_t flags;
        bool reupload;
    };
    // Mode 0 uploads again when a chain is present, mode 1 when the texture is marked TEX_FILLED,
    // and mode 2 when mips are wanted but not yet present.
    const Case cases[] = {
        {0, TEX_FILLED, false}, {0, TEX_FILLED | TEX_MIPS_PRESENT, true},
        {1, TEX_FILLED, true},  {1, 0, false},
        {2, TEX_MIPS_WANTED, true}, {2, TEX_MIPS_WANTED | TEX_MIPS_PRESENT, false}, {2, 0, false},
    };
    for (const Case& c : cases) {
        t->flags = c.flags;
        RenderState_SetSampler(0, SS_MIPENABLE, c.mode);
        RenderState_ApplyDirty();
        // Takes the texture off the stage first, since binding the one it already holds would be
        // skipped and no upload decision made.
        Graphics_SetTexture(0, nullptr);
        gl.Clear();
        Graphics_SetTexture(0, t);
        // The text names level 0, so the uploads of further mip levels are not counted.
        EXPECT_EQ(gl.Count("glTexImage2D(3553, 0,"), c.reupload ? 1 : 0) << "mode " << c.mode << " flags " << c.flags;
    }
    Texture_Destroy(t);
}

TEST_F(TexturesTest, BlankSizesFollowTheDevice) {
    g_GraphicsDevice.npot = false;
    g_GraphicsDevice.maxTextureSize = 256;
    GLTexture* t = Texture_CreateBlank(300, 200, 1, 0, 6);
    // Without npot support, 200 goes up to the next power of two, 256, and 300 is held at the
    // device limit of 256.
    EXPECT_EQ(t->width, 256);
    EXPECT_EQ(t->height, 256);
    Texture_Destroy(t);
    g_GraphicsDevice.npot = true;
    t = Texture_CreateBlank(300, 200, 1, 0, 6);
    // With npot support the size stays as asked, even though 300 is above the limit of 256 still
    // set here.
    EXPECT_EQ(t->width, 300);
    EXPECT_EQ(t->height, 200);
    Texture_Destroy(t);
    t = Texture_CreateBlank(0, 5, 1, 0, 6);
    // A zero side gives a record without pixels or GL name, which still has to be destroyed.
    EXPECT_EQ(t->pixels, nullptr);
    EXPECT_EQ(t->glTexture, GL_NONE_NAME);
    Texture_Destroy(t);
}

TEST_F(TexturesTest, RenderTargetStackAndTargetSign) {
    RenderTarget_Reset();
    GLTexture* surface = Texture_CreateBlank(32, 16, 1, TEXCREATE_TARGET, 6);
    ASSERT_NE(surface->framebuffer, GL_NONE_NAME);
    gl.Clear();
    EXPECT_FALSE(RenderTarget_Pop()) << "at the window";
    ASSERT_TRUE(RenderTarget_Push());
    // Push saves the current target and Set then replaces it, so Pop can return to the window.
    ASSERT_TRUE(RenderTarget_Set(0, surface));
    EXPECT_EQ(g_TargetSign, -1);
    EXPECT_EQ(RenderTarget_GetWidth(), 32);
    EXPECT_EQ(g_CurrentFramebuffer, surface->framebuffer);
    // Sampling the surface while drawing into it is refused.
    GLTexture* before = g_TextureStages[0].texture;
    Graphics_SetTexture(0, surface);
    EXPECT_EQ(g_TextureStages[0].texture, before);
    EXPECT_TRUE(RenderTarget_Pop());
    EXPECT_EQ(g_TargetSign, 1);
    EXPECT_EQ(g_CurrentFramebuffer, 0u);
    EXPECT_EQ(gl.Count("glBindFramebuffer(36160, 0)"), 1);

    // Push takes a slot even if no target is set after it, so the count gives the depth of the
    // stack; the same number of pops must follow.
    int pushes = 0;
    while (RenderTarget_Push()) ++pushes;
    EXPECT_EQ(pushes, 100);
    for (int i = 0; i < 100; ++i) RenderTarget_Pop();
    EXPECT_FALSE(RenderTarget_Pop());
    EXPECT_FALSE(RenderTarget_Set(4, surface)) << "beyond the colour attachments";
    Texture_Destroy(surface);
}

TEST_F(TexturesTest, TableSlotsAreReused) {
    // Starts from an empty table, so that the indices are 0 to 4.
    Texture_ClearTable();
    const uint8_t pixel[4] = {1, 2, 3, 4};
    int ids[5];
    for (int& id : ids) id = Texture_CreateFromPixels(1, 1, pixel, 4);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(ids[i], i);
    Texture_Free(3);
    EXPECT_FALSE(Texture_Exists(3));
    EXPECT_EQ(Texture_GetGL(3), nullptr);
    // The gap at 3 is filled before the table grows to index 5.
    EXPECT_EQ(Texture_CreateFromPixels(1, 1, pixel, 4), 3);
    EXPECT_EQ(Texture_GetGL(3)->textureIndex, 3);
    Texture_Free(-1);
    Texture_Free(99);
    for (int i = 0; i < 5; ++i) Texture_Free(i);
    Texture_ClearTable();
}

// Real GL: pixels go up at creation and come back unchanged.
TEST(TexturesGL, RGBAUploadReadsBack) {
    GLTestContext context(16, 16);
    ASSERT_TRUE(context.Ok()) << context.Error();
    g_GraphicsDevice.glReady = true;
    // Width and height differ and no byte repeats, so mixed-up sides or channels change the
    // result.
    const uint8_t pixels[2 * 3 * 4] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18,
                                       19, 20, 21, 22, 23, 24};
    TextureInfo info = {};
    GLTexture* t = Texture_CreateFromRGBA(pixels, 2, 3, &info);
    EXPECT_EQ(info.width, 2);
    EXPECT_EQ(info.bits, 32);
    ASSERT_NE(t->glTexture, GL_NONE_NAME);
    uint8_t* back = Texture_ReadPixels(t, 0, 0, 2, 3);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::memcmp(back, pixels, sizeof pixels), 0);
    MemoryManager::Free(back);
    Texture_Destroy(t);
    g_GraphicsDevice.glReady = false;
}

// Real GL: the stack holds 100 surfaces above the window. The 101st push is
// refused and leaves the 100th surface bound; popping walks back through the
// surfaces to the window.
TEST(TexturesGL, HundredAndFirstTargetPushFailsAndKeepsTheTop) {
    GLTestContext context(16, 16);
    ASSERT_TRUE(context.Ok()) << context.Error();
    g_GraphicsDevice.glReady = true;
    g_GraphicsDevice.npot = true;
    RenderTarget_Reset();
    GLTexture* lower = Texture_CreateBlank(8, 8, 1, TEXCREATE_TARGET, 6);
    GLTexture* top = Texture_CreateBlank(4, 2, 1, TEXCREATE_TARGET, 6);
    ASSERT_NE(lower->framebuffer, GL_NONE_NAME);
    ASSERT_NE(top->framebuffer, GL_NONE_NAME);
    // Asks GL itself, so that g_CurrentFramebuffer is checked against the real binding. The start
    // value -1 becomes 4294967295, which matches no expected name if the call writes nothing.
    auto bound = [] {
        GLint name = -1;
        zvgl.GetIntegerv(GL_FRAMEBUFFER_BINDING, &name);
        return static_cast<uint32_t>(name);
    };
    // Levels 1 to 99 share one surface and level 100 has its own of another size, so width and
    // framebuffer tell the top from the rest.
    for (int i = 1; i <= 100; ++i) {
        ASSERT_TRUE(RenderTarget_Push()) << "push " << i;
        ASSERT_TRUE(RenderTarget_Set(0, i == 100 ? top : lower)) << "push " << i;
    }
    EXPECT_FALSE(RenderTarget_Push()) << "the 101st push";
    EXPECT_EQ(bound(), top->framebuffer);
    EXPECT_EQ(g_CurrentFramebuffer, top->framebuffer);
    EXPECT_EQ(RenderTarget_GetWidth(), 4);
    EXPECT_EQ(RenderTarget_GetHeight(), 2);
    EXPECT_EQ(g_TargetSign, -1);

    // The refused push took no slot: one pop reaches the 99th surface.
    ASSERT_TRUE(RenderTarget_Pop());
    EXPECT_EQ(bound(), lower->framebuffer);
    EXPECT_EQ(RenderTarget_GetWidth(), 8);
    // With the pop above these make 100, one for each successful push.
    for (int i = 0; i < 99; ++i) ASSERT_TRUE(RenderTarget_Pop()) << "pop " << i;
    EXPECT_EQ(bound(), 0u);
    EXPECT_EQ(g_TargetSign, 1);
    EXPECT_FALSE(RenderTarget_Pop()) << "at the window";
    EXPECT_EQ(zvgl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
    // The surfaces go only after the stack is back at the window and while the context still
    // lives.
    Texture_Destroy(top);
    Texture_Destroy(lower);
    RenderTarget_Reset();
    g_GraphicsDevice.glReady = false;
}

}  // namespace
