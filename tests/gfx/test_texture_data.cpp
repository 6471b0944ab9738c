// Textures over image data and kept pixels: nothing is decoded at creation,
// PNG and "RAW " images go up at their first bind and read back exactly,
// mip chains hold the averages of the level above, region updates touch only
// their rectangle, and data that cannot be decoded fails with its message.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "gfx/device.h"
#include "gfx/gfx.h"
#include "gfx/image_decoders.h"
#include "gfx/render_state.h"
#include "gfx/textures.h"
#include "gl_test_support.h"
#include "lib/graphic_chunks.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Pixels whose every byte differs, so that a swapped channel or row shows.
Bytes Pattern(int width, int height, uint8_t seed) {
    Bytes out;
    // The step of 7 is odd, so before the alpha step the values repeat only after 256 bytes,
    // exactly one 8 x 8 image. Seed 11 starts 11, 18, 25, then 32, which the next loop turns into
    // 160.
    for (int i = 0; i < width * height * 4; ++i) out.push_back(uint8_t(seed + i * 7));
    for (size_t i = 3; i < out.size(); i += 4) out[i] |= 0x80;  // keep alpha visible
    return out;
}

// The buffer from Texture_ReadPixels is the caller's to free. A null result becomes an empty
// vector, so a failed read shows up as an unequal comparison instead of a crash.
Bytes ReadBack(GLTexture* t, int width, int height) {
    uint8_t* back = Texture_ReadPixels(t, 0, 0, width, height);
    if (back == nullptr) return {};
    Bytes out(back, back + size_t(width) * height * 4);
    MemoryManager::Free(back);
    return out;
}

// Collects what the debug console says while it lives.
struct DebugText {
    TErrStreamConsole text;
    // Initialised before the constructor body runs, so it holds the console that was in place
    // earlier. Objects of this type must end in reverse order of creation, or a finished one would
    // be put back.
    tagIConsole* saved = DebugConsole;
    DebugText() { DebugConsole = &text; }
    ~DebugText() { DebugConsole = saved; }
    std::string Str() const { return text.Text() ? text.Text() : ""; }
};

// A real context with the device's texture state as at start-up.
class TextureDataGL : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(context.Ok()) << context.Error();
        g_GraphicsDevice.glReady = true;
        g_GraphicsDevice.npot = true;
        g_GraphicsDevice.maxTextureSize = 4096;
        g_TextureGlobalScale = 1;
        RenderState_Init();
        RenderState_ApplyDirty();
        Texture_RecreateDefault();
        // A stage remembers its texture and skips a bind of the same one, so records left by an
        // earlier test must not be taken for bindings in this new context.
        for (TextureStage& s : g_TextureStages) s = TextureStage{};
    }
    void TearDown() override {
        Texture_FreeDefault();
        g_TextureGlobalScale = 1;
        g_GraphicsDevice.glReady = false;
    }
    // A member, so that it exists before SetUp and outlasts TearDown, where the default texture is
    // freed.
    GLTestContext context{16, 16};
};

TEST_F(TextureDataGL, ImageDataUploadsAtFirstBindAndReadsBackExactly) {
    const Bytes pixels = Pattern(5, 3, 11);
    // 16-bit texels 4-4-4-4, R in the top nibble: opaque red, opaque green,
    // half blue with no alpha.
    const Bytes packed = {0x0F, 0xF0, 0x0F, 0x0F, 0x80, 0x00};
    // Each nibble n widens to n * 17. The last texel's bytes 80 00 are the little-endian word
    // 0x0080, so blue is 8 * 17 = 136 and the rest is 0.
    const Bytes expanded = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 136, 0};
    struct Case {
        const char* name;
        Bytes data;
        int width, height, format;
        Bytes expect;
    };
    const Case cases[] = {
        {"png", zvtools::EncodeRgbaPng(5, 3, pixels), 5, 3, 6, pixels},
        {"raw 32-bit", zvtools::EncodeRawImage(5, 3, 0, pixels), 5, 3, 6, pixels},
        {"raw 16-bit", zvtools::EncodeRawImage(3, 1, 1, packed), 3, 1, 11, expanded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextureInfo info = {};
        GLTexture* t = Texture_CreateFromImageData(c.data.data(), int(c.data.size()), &info, 6, true);
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
        EXPECT_EQ(info.bits, c.format == 6 ? 32 : 16);
        EXPECT_EQ(t->format, c.format);
        EXPECT_EQ(t->glTexture, GL_NONE_NAME) << "nothing is uploaded at creation";
        Graphics_SetTexture(0, t);
        ASSERT_NE(t->glTexture, GL_NONE_NAME);
        EXPECT_EQ(ReadBack(t, c.width, c.height), c.expect);
        // Freeing the GL side keeps the source: the next bind brings it back.
        Texture_FreeGL(t);
        EXPECT_EQ(t->glTexture, GL_NONE_NAME);
        // The same texture goes to the same stage again, so this bind must notice the missing GL
        // name and not be dropped as a repeat.
        Graphics_SetTexture(0, t);
        EXPECT_EQ(ReadBack(t, c.width, c.height), c.expect);
        Texture_Destroy(t);
    }
}

TEST_F(TextureDataGL, ScalablePngFollowsTheGlobalScaleButItsInfoDoesNot) {
    const Bytes png = zvtools::EncodeRgbaPng(8, 4, Pattern(8, 4, 3));
    g_TextureGlobalScale = 2;
    for (bool scalable : {true, false}) {
        TextureInfo info = {};
        GLTexture* t = Texture_CreateFromImageData(png.data(), int(png.size()), &info, 6, scalable);
        Graphics_SetTexture(0, t);
        EXPECT_EQ(info.width, 8);
        // Scale 2 halves the scalable texture, 8 x 4 to 4 x 2, while info keeps the size of the
        // image itself.
        EXPECT_EQ(t->width, scalable ? 4 : 8);
        EXPECT_EQ(t->height, scalable ? 2 : 4);
        Texture_Destroy(t);
    }
}

TEST_F(TextureDataGL, UpdateRegionSendsOnlyItsRectangle) {
    struct Case {
        const char* name;
        int x, y, w, h;
        int left, top, right, bottom;  // the texels expected to change, exclusive end
    };
    // The rectangle is cut to the 8 x 8 image. In the left case x runs from -10 to -10 + 12 = 2,
    // which leaves columns 0 and 1. A rectangle with nothing left changes no texel and still
    // counts as success.
    const Case cases[] = {
        {"inside", 2, 3, 3, 2, 2, 3, 5, 5},
        {"clipped at the left", -10, 0, 12, 8, 0, 0, 2, 8},
        {"clipped at the bottom right", 6, 6, 10, 10, 6, 6, 8, 8},
        {"wholly outside", 8, 0, 4, 4, 0, 0, 0, 0},
        {"negative end", -5, -5, 2, 2, 0, 0, 0, 0},
    };
    const Bytes before = Pattern(8, 8, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GLTexture* t = Texture_CreateFromRGBA(before.data(), 8, 8, nullptr);
        ASSERT_NE(t->glTexture, GL_NONE_NAME);
        const Bytes after = Pattern(8, 8, 100);
        // All kept pixels change, but GL still holds the old ones. Only the rectangle sent by
        // Texture_UpdateRegion may then differ, so sending too much shows as well as sending too
        // little.
        std::memcpy(t->pixels, after.data(), after.size());
        EXPECT_TRUE(Texture_UpdateRegion(t, c.x, c.y, c.w, c.h));
        const Bytes back = ReadBack(t, 8, 8);
        ASSERT_EQ(back.size(), before.size());
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                const bool inside = x >= c.left && x < c.right && y >= c.top && y < c.bottom;
                const size_t at = (size_t(y) * 8 + x) * 4;
                EXPECT_EQ(std::memcmp(&back[at], &(inside ? after : before)[at], 4), 0) << x << "," << y;
            }
        }
        Texture_Destroy(t);
    }
    EXPECT_FALSE(Texture_UpdateRegion(nullptr, 0, 0, 1, 1));
}

TEST_F(TextureDataGL, DataThatCannotBeDecodedLeavesNoTextureAndSaysSo) {
    Bytes badPng = zvtools::EncodeRgbaPng(4, 4, Pattern(4, 4, 0));
    // A PNG signature takes 8 bytes and its IHDR chunk 25, so 40 bytes end 7 bytes into the next
    // chunk.
    badPng.resize(40);  // signature and header, no image data
    // Read as a little-endian word the tag JUNK is 0x4b4e554a, the number in the expected message.
    const Bytes unknown = {'J', 'U', 'N', 'K', 1, 2, 3, 4};
    // 100 x 100 texels of 4 bytes need 40000 bytes; only 16 are given.
    const Bytes shortRaw = zvtools::EncodeRawImage(100, 100, 0, Bytes(16, 0));
    struct Case {
        const char* name;
        const Bytes& data;
        const char* message;
    };
    const Case cases[] = {
        {"truncated png", badPng, "LoadTextureFromPNG :: a PNG error occured\n"},
        {"unknown tag", unknown, "FAILED: Unknown texture format. 4b4e554a\n"},
        {"raw larger than its bytes", shortRaw, "does not fit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DebugText debug;
        // Creation returns a record even for bad data, so failure shows in glTexture and the
        // record must still be destroyed.
        GLTexture* t = Texture_CreateFromImageData(c.data.data(), int(c.data.size()), nullptr, 6, true);
        Graphics_SetTexture(0, t);
        EXPECT_EQ(t->glTexture, GL_NONE_NAME);
        EXPECT_NE(debug.Str().find(c.message), std::string::npos) << debug.Str();
        EXPECT_FALSE(PNG_HasDecoder());
        Texture_Destroy(t);
    }
}

TEST_F(TextureDataGL, PixelsWithoutGL) {
    const Bytes pixels = Pattern(2, 2, 9);
    const Bytes png = zvtools::EncodeRgbaPng(2, 2, pixels);
    const Bytes raw = zvtools::EncodeRawImage(2, 2, 0, pixels);
    const Bytes raw16 = zvtools::EncodeRawImage(2, 2, 1, Bytes(8, 0xFF));
    struct Case {
        const char* name;
        const Bytes& data;
        bool has, decoderOwned;
    };
    const Case cases[] = {{"png", png, true, true}, {"raw", raw, true, false}, {"raw 16-bit", raw16, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GLTexture* t = Texture_CreateFromImageData(c.data.data(), int(c.data.size()), nullptr, 6, true);
        // Starts as true so that the raw cases prove the call writes false, even when it returns
        // null.
        bool owned = true;
        const uint8_t* got = Texture_GetPixels(t, &owned);
        EXPECT_EQ(owned, c.decoderOwned);
        ASSERT_EQ(got != nullptr, c.has);
        if (got != nullptr) {
            EXPECT_EQ(std::memcmp(got, pixels.data(), pixels.size()), 0);
        }
        // The PNG pixels belong to the decoder, so it may go only after the comparison above.
        if (owned) PNG_FreeDecoder();
        EXPECT_EQ(t->glTexture, GL_NONE_NAME);
        Texture_Destroy(t);
    }
}

// ---------------------------------------------------------------- mip chains

struct Level {
    int level, width, height;
    Bytes pixels;
};
// A GL entry is a plain function pointer without user data, so the recorded uploads have to go
// through a global. Each test clears it before the calls it counts.
std::vector<Level> g_levels;

void RecordTexImage(GLenum, GLint level, GLint, GLsizei w, GLsizei h, GLint, GLenum, GLenum, const void* data) {
    Level l{level, w, h, {}};
    // The pixels are copied because the caller's buffer need not outlive the call. Four bytes per
    // texel are assumed, and null data leaves the pixels empty.
    if (data != nullptr) {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        l.pixels.assign(p, p + size_t(w) * h * 4);
    }
    g_levels.push_back(l);
}

TEST(TextureMips, EachLevelAveragesTheOneAbove) {
    GLRecorder gl;
    zvgl.TexImage2D = RecordTexImage;
    GLTexture t = {};
    struct Case {
        const char* name;
        int width, height;
        Bytes pixels;
        std::vector<Level> levels;
    };
    // Averages are taken per channel and rounded down. In the 4 x 1 case red 100 and 101 give 100,
    // and level 2 is made from the rounded level 1: (5 + 100) / 2 = 52. In the 2 x 2 case red is
    // (0 + 4 + 8 + 255) / 4 = 66. Level 0 is not sent by this call, so the list starts at level 1.
    const Case cases[] = {
        {"4 x 1: pairs", 4, 1, {0, 0, 0, 0, 10, 20, 30, 40, 100, 0, 0, 255, 101, 2, 2, 255},
         {{1, 2, 1, {5, 10, 15, 20, 100, 1, 1, 255}}, {2, 1, 1, {52, 5, 8, 137}}}},
        {"1 x 2: pairs down", 1, 2, {0, 0, 0, 0, 255, 255, 255, 255}, {{1, 1, 1, {127, 127, 127, 127}}}},
        {"2 x 2: one block of four", 2, 2, {0, 0, 0, 0, 4, 8, 12, 16, 8, 16, 24, 32, 255, 255, 255, 255},
         {{1, 1, 1, {66, 69, 72, 75}}}},
        {"1 x 1: no level", 1, 1, {1, 2, 3, 4}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_levels.clear();
        t.flags = 0;
        Texture_BuildMipChain(&t, c.width, c.height, 4, c.pixels.data());
        ASSERT_EQ(g_levels.size(), c.levels.size());
        for (size_t i = 0; i < c.levels.size(); ++i) {
            EXPECT_EQ(g_levels[i].level, c.levels[i].level);
            EXPECT_EQ(g_levels[i].width, c.levels[i].width);
            EXPECT_EQ(g_levels[i].height, c.levels[i].height);
            EXPECT_EQ(g_levels[i].pixels, c.levels[i].pixels) << "level " << c.levels[i].level;
        }
        // Set even for 1 x 1, where no level was sent.
        EXPECT_TRUE(t.flags & TEX_MIPS_PRESENT);
    }
}

// A texture asking for mips gets its chain at the first bind of a stage
// whose mip mode is 2; one that does not ask is bound as it is.
TEST(TextureMips, BuiltWhenAskedFor) {
    GLRecorder gl;
    zvgl.TexImage2D = RecordTexImage;
    g_GraphicsDevice.glReady = true;
    g_GraphicsDevice.npot = true;
    RenderState_Init();
    RenderState_SetSampler(0, SS_MIPENABLE, 2);
    RenderState_ApplyDirty();
    const Bytes raw = zvtools::EncodeRawImage(4, 4, 0, Pattern(4, 4, 0));
    for (bool wanted : {true, false}) {
        GLTexture* t = Texture_CreateFromImageData(raw.data(), int(raw.size()), nullptr, 6, true);
        // Set between creation and the first bind, because the upload and the chain both happen in
        // that bind.
        if (wanted) t->flags |= TEX_MIPS_WANTED;
        g_levels.clear();
        Graphics_SetTexture(0, t);
        EXPECT_EQ(g_levels.size(), wanted ? 3u : 1u) << "levels 0, 1 (2 x 2) and 2 (1 x 1)";
        EXPECT_EQ((t->flags & TEX_MIPS_PRESENT) != 0, wanted);
        Texture_Destroy(t);
    }
    RenderState_Init();
    g_GraphicsDevice.glReady = false;
}

}  // namespace
