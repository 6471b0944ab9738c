// The compiled table of built-in images: its layout, the kinds and sizes of
// the 18 images, the particle shapes they draw and the debug font's glyphs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "gfx/builtin_images.h"
#include "gfx/gfx.h"
#include "gfx/image_decoders.h"

namespace {

// Reads a little-endian value byte by byte, so neither alignment nor the host's byte order
// matters. The top byte is made unsigned before the shift, since 0x80 or more would not fit a
// signed int.
uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// A "RAW " image of the table: its size and texels.
struct Raw {
    int width = 0, height = 0;
    // Points into the table's own bytes; nothing is copied or freed.
    const uint8_t* texels = nullptr;
    // Alpha is the last of a texel's four bytes: in an image 256 wide, (1, 2) is byte (2 * 256 +
    // 1) * 4 + 3 = 2055. The coordinates are not checked.
    int Alpha(int x, int y) const { return texels[(y * width + x) * 4 + 3]; }
};

class BuiltinImages : public ::testing::Test {
protected:
    // Indexing again before each test also undoes the damaged table that one of them loads.
    void SetUp() override {
        Graphics_IndexBuiltinImages(Graphics_BuiltinImages);
        ASSERT_EQ(BuiltinImages_Count(), kBuiltinImageCount);
    }
    // A 16-byte header holds the tag, the width at 4, the height at 8 and a zero word at 12, and
    // the texels fill the rest: 64 x 64 needs 16 + 16384 = 16400 bytes. The checks are EXPECT
    // because the ASSERT macros cannot be used in a function that returns a value.
    static Raw GetRaw(int n) {
        const uint8_t* data = nullptr;
        int length = 0;
        Raw raw;
        EXPECT_TRUE(BuiltinImages_Get(n, &data, &length));
        EXPECT_GE(length, 16);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), 4), "RAW ");
        raw.width = int(U32(data + 4));
        raw.height = int(U32(data + 8));
        EXPECT_EQ(U32(data + 12), 0u) << "32-bit texels";
        EXPECT_EQ(length, 16 + raw.width * raw.height * 4);
        raw.texels = data + 16;
        return raw;
    }
};

TEST_F(BuiltinImages, TableHoldsEighteenImagesOfTheirKindsAndSizes) {
    EXPECT_EQ(U32(Graphics_BuiltinImages), 18u);
    // Images 0 to 15 are raw, and only 15 is 256 x 128; the two PNG images follow.
    for (int n = 0; n <= 15; ++n) {
        SCOPED_TRACE(n);
        const Raw raw = GetRaw(n);
        EXPECT_EQ(raw.width, n == 15 ? 256 : 64);
        EXPECT_EQ(raw.height, n == 15 ? 128 : 64);
    }
    struct Png {
        int n, width, height;
        bool hasTransparency;
    } pngs[] = {{16, 64, 64, true}, {17, 1920, 1080, false}};
    for (const Png& p : pngs) {
        SCOPED_TRACE(p.n);
        const uint8_t* data = nullptr;
        int length = 0;
        ASSERT_TRUE(BuiltinImages_Get(p.n, &data, &length));
        int w = 0, h = 0;
        const uint8_t* pixels = PNG_DecodeFromMemory(data, length, &w, &h, false);
        ASSERT_NE(pixels, nullptr);
        EXPECT_EQ(w, p.width);
        EXPECT_EQ(h, p.height);
        int transparent = 0;
        // Only fully transparent pixels count here; a partly transparent one does not.
        for (int i = 0; i < w * h; ++i) transparent += pixels[i * 4 + 3] == 0;
        EXPECT_EQ(transparent > 0, p.hasTransparency);
        PNG_FreeDecoder();
    }
    const uint8_t* data = nullptr;
    int length = 0;
    // The indices just outside both ends of the table must be refused.
    EXPECT_FALSE(BuiltinImages_Get(18, &data, &length));
    EXPECT_FALSE(BuiltinImages_Get(-1, &data, &length));
    EXPECT_EQ(BuiltinImages_CreateTexture(18), nullptr);
}

TEST_F(BuiltinImages, ParticleShapesAreWhiteWithTheShapeInAlpha) {
    // Shape s is image s + 1.
    auto alphaSpan = [](const Raw& raw, bool horizontal) {
        // Finds the first and last texel with any alpha along row 32 or column 32. Gaps between
        // them do not show, and a line without alpha gives -1 for both.
        int first = -1, last = -1;
        for (int i = 0; i < 64; ++i) {
            if ((horizontal ? raw.Alpha(i, 32) : raw.Alpha(32, i)) > 0) {
                if (first < 0) first = i;
                last = i;
            }
        }
        return std::pair{first, last};
    };
    for (int n = 1; n <= 14; ++n) {
        const Raw raw = GetRaw(n);
        for (int i = 0; i < 64 * 64; ++i) {
            ASSERT_EQ(raw.texels[i * 4], 255);
            ASSERT_EQ(raw.texels[i * 4 + 1], 255);
            ASSERT_EQ(raw.texels[i * 4 + 2], 255);
        }
    }
    const Raw pixel = GetRaw(1);
    int lit = 0;
    // Counts each texel with any alpha, so the faint ones around the full centre are among the 13.
    for (int i = 0; i < 64 * 64; ++i) lit += pixel.texels[i * 4 + 3] > 0;
    EXPECT_EQ(lit, 13);
    EXPECT_EQ(pixel.Alpha(32, 32), 255);
    EXPECT_NEAR(pixel.Alpha(31, 32), 128, 10);

    // From 3 to 60 leaves three empty texels at each side of the 64.
    EXPECT_EQ(alphaSpan(GetRaw(2), true), (std::pair{3, 60})) << "disk";
    EXPECT_EQ(alphaSpan(GetRaw(3), true), (std::pair{3, 60})) << "square";
    EXPECT_EQ(alphaSpan(GetRaw(3), false), (std::pair{3, 60})) << "square";
    EXPECT_EQ(alphaSpan(GetRaw(4), true), (std::pair{4, 59})) << "line";
    // The line lies flat: 56 texels long across the row above, but only 11 thick here.
    EXPECT_EQ(alphaSpan(GetRaw(4), false), (std::pair{27, 37})) << "line";

    auto maxAlpha = [](const Raw& raw) {
        int m = 0;
        for (int i = 0; i < 64 * 64; ++i) m = std::max(m, int(raw.texels[i * 4 + 3]));
        return m;
    };
    // The two limits hold the brightest texel between 201 and 222, so the star is neither too
    // faint nor fully opaque.
    EXPECT_LE(maxAlpha(GetRaw(5)), 222) << "star";
    EXPECT_GT(maxAlpha(GetRaw(5)), 200) << "star";
    EXPECT_EQ(GetRaw(6).Alpha(32, 32), 0) << "circle is hollow";
    EXPECT_EQ(GetRaw(7).Alpha(32, 32), 0) << "ring is hollow";
    EXPECT_NEAR(GetRaw(8).Alpha(32, 32), 238, 2) << "sphere centre";
    EXPECT_LE(GetRaw(8).Alpha(32, 2), 10) << "sphere rim";
    EXPECT_EQ(GetRaw(9).Alpha(32, 32), 255) << "flare core";
    EXPECT_LE(maxAlpha(GetRaw(12)), 92) << "cloud";
    EXPECT_LE(maxAlpha(GetRaw(13)), 206) << "smoke";
    EXPECT_EQ(GetRaw(14).Alpha(32, 32), 255) << "snow core";
}

TEST_F(BuiltinImages, DebugFontGlyphsLieInTheFontImage) {
    const Raw font = GetRaw(kBuiltinImageDebugFont);
    std::vector<bool> covered(256 * 128, false);
    for (int code = 32; code <= 136; ++code) {
        SCOPED_TRACE(code);
        // Four bytes for each glyph, starting at code 32: 'A' is 65, so its box starts at byte 33
        // * 4 = 132.
        const uint8_t* g = BuiltinImages_DebugFontGlyphs + (code - 32) * 4;
        const int x = g[0], y = g[1], w = g[2], h = g[3];
        ASSERT_GE(w, 4);
        // These limits are ASSERT because the loops below index the font image and the coverage
        // map with the box.
        ASSERT_LE(x + w, 256);
        ASSERT_LE(y + h, 128);
        EXPECT_EQ(h, 13);
        int ink = 0;
        for (int j = y; j < y + h; ++j) {
            for (int i = x; i < x + w; ++i) {
                ink += font.Alpha(i, j) > 0;
                // Boxes may overlap without failing; the map only records which texels belong to
                // at least one.
                covered[j * 256 + i] = true;
            }
        }
        EXPECT_EQ(ink > 0, code != 32) << "every glyph but the space has ink";
    }
    // No ink outside the glyph boxes.
    for (int i = 0; i < 256 * 128; ++i) {
        if (!covered[i]) {
            ASSERT_EQ(font.texels[i * 4 + 3], 0) << "texel " << i;
        }
    }
}

TEST_F(BuiltinImages, ADamagedTableIsRefused) {
    // Entry 0 claims bytes beyond the 4 GiB an entry can reach.
    const unsigned char damaged[12] = {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x10, 0, 0, 0};
    BuiltinImages_Init(damaged);
    // SetUp had just indexed the good table, so a count of 0 shows that a refused table also drops
    // the earlier entries.
    EXPECT_EQ(BuiltinImages_Count(), 0);
    const uint8_t* data = nullptr;
    int length = 0;
    EXPECT_FALSE(BuiltinImages_Get(0, &data, &length));
}

}  // namespace
