// The default programs on a real device: a point covers exactly one pixel
// in its colour, and a textured quad fills exactly its rectangle, so what
// the default vertex bodies write reaches the screen unchanged.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "gfx/device.h"
#include "gfx/gfx.h"
#include "gfx/page_entry_draw.h"
#include "gfx/primitives.h"
#include "gfx/textures.h"
#include "gfx/vertex_batch.h"
#include "gl_test_support.h"

namespace {

constexpr int kSize = 32;

class DefaultPrograms : public ::testing::Test {
protected:
    GLTestContext context{kSize, kSize};
    void SetUp() override {
        ASSERT_TRUE(context.Ok()) << context.Error();
        ASSERT_TRUE(Graphics_Init(nullptr, kSize, kSize, 0));
        ASSERT_TRUE(Graphics_BeginScene());
        Graphics_Clear(0xFF000000u);
    }
    void TearDown() override {
        Graphics_EndScene(false);
        Graphics_ReleaseResources();
        Graphics_FreeDefaultTexture();
    }
    // How many pixels of the target are not black.
    int Lit() const {
        int n = 0;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) n += context.Pixel(x, y) != 0xFF000000u;
        return n;
    }
};

TEST_F(DefaultPrograms, APointCoversOnePixel) {
    const struct {
        int x, y;
        uint32_t colour;  // 0xBBGGRR
    } points[] = {{3, 4, 0xFFFFFFu}, {20, 9, 0x0000FFu}, {kSize - 1, kSize - 1, 0x00FF00u}};
    for (const auto& p : points) {
        Graphics_Clear(0xFF000000u);
        Graphics_DrawPointColour(p.colour, float(p.x), float(p.y));
        Graphics_FlushBatch();
        EXPECT_EQ(context.Pixel(p.x, p.y), 0xFF000000u | p.colour) << p.x << "," << p.y;
        EXPECT_EQ(Lit(), 1) << p.x << "," << p.y;
    }
}

TEST_F(DefaultPrograms, ATexturedQuadFillsItsRectangle) {
    std::vector<uint8_t> pixels(4 * 4 * 4, 255);
    const int texture = Texture_CreateFromPixels(4, 4, pixels.data(), int(pixels.size()));
    ASSERT_GE(texture, 0);
    const uint32_t colours[4] = {0xFF00FFFFu, 0xFF00FFFFu, 0xFF00FFFFu, 0xFF00FFFFu};
    const float xs[4] = {5, 13, 13, 5}, ys[4] = {6, 6, 16, 16};
    Graphics_DrawTexturedQuad(Texture_GetGL(texture), colours, xs, ys, 0, 0, 1, 1);
    Graphics_FlushBatch();
    EXPECT_EQ(context.Pixel(5, 6), 0xFF00FFFFu);
    EXPECT_EQ(context.Pixel(12, 15), 0xFF00FFFFu);
    EXPECT_EQ(context.Pixel(13, 15), 0xFF000000u);
    EXPECT_EQ(context.Pixel(12, 16), 0xFF000000u);
    EXPECT_EQ(Lit(), 8 * 10);
    Texture_Free(texture);
}

}  // namespace
