// Page-entry and whole-texture quads: the corners and texture coordinates
// each form writes into the batch (read back through the test capture), the
// tiled forms' tile counts, the refusals, and a drawn page entry showing its
// texels at the right pixels of a real GL target.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "gfx/device.h"
#include "gfx/gfx.h"
#include "gfx/matrices.h"
#include "gfx/texture_page_entry.h"
#include "gfx/textures.h"
#include "gl_test_support.h"
#include "lib/graphic_chunks.h"
#include "test_vertex_batch_support.h"

using batch_test::Capture;
using batch_test::Draw;

namespace {

// Used for both the GL target and the pixel space, so that one drawing unit is one pixel.
constexpr int kSize = 32;

// An 8 x 8 image whose texel (x, y) is (40x, 30y, 200, 255).
std::vector<uint8_t> CoordinateImage(int side) {
    // The channels are cut to 8 bits: red wraps from x = 7 (280 becomes 24) and green from y = 9
    // (270 becomes 14). A test that compares colours has to stay below those texels or wrap its
    // expectation too.
    std::vector<uint8_t> p;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) p.insert(p.end(), {uint8_t(40 * x), uint8_t(30 * y), 200, 255});
    return p;
}

// Gives each test its own GL context and one 64 x 64 page, and puts the global graphics state back
// afterwards, since the device, batch, shaders and textures are shared by the whole program.
class PageEntryTest : public ::testing::Test {
protected:
    // The context is checked first because a failed ASSERT leaves SetUp before any GL call is
    // made. The page is added last, after Texture_FreeAll has emptied the table.
    void SetUp() override {
        ASSERT_TRUE(context.Ok()) << context.Error();
        g_GraphicsDevice.glReady = true;
        g_GraphicsDevice.npot = true;
        g_GraphicsDevice.maxTextureSize = 4096;
        batch_test::ResetBackEnd();
        batch_test::SetPixelSpace(kSize, kSize);
        Texture_RecreateDefault();
        Texture_FreeAll();
        zvgl.ClearColor(0, 0, 0, 1);
        zvgl.Clear(GL_COLOR_BUFFER_BIT);
        Graphics_SetDrawAlpha(1.0f);
        png64 = zvtools::EncodeRgbaPng(64, 64, CoordinateImage(64));
        page64 = Texture_AddImageDataFullSize(png64.data(), uint32_t(png64.size()));
    }
    // Quads still waiting in the batch are flushed before the textures they use are freed. glReady
    // is cleared last, as the steps above it still work on GL. GoogleTest runs this even when
    // SetUp failed.
    void TearDown() override {
        Graphics_FlushBatch();
        Graphics_ResetBatch();
        Texture_FreeAll();
        Texture_FreeDefault();
        Shader_FreeTable();
        Shader_ResetDefaults();
        g_GraphicsDevice.glReady = false;
    }

    GLTestContext context{kSize, kSize};
    // A member rather than a local, so the encoded bytes handed to Texture_AddImageDataFullSize
    // stay alive for the whole test.
    std::vector<uint8_t> png64;
    int page64 = -1;
};

// The four corners (top-left, top-right, bottom-right, bottom-left) and the
// texture rectangle in texels of a 64 x 64 page.
struct Quad {
    float x[4], y[4];
    float u0, v0, u1, v1;
};

// The six vertices repeat two corners, so the distinct ones are 0, 1, 2 and 4. Vertices 0 and 2
// are opposite corners and give the texture rectangle, scaled from 0..1 back to texels. The factor
// 64 ties this to textures of that size.
Quad QuadOf(const std::vector<VertexTextured>& v) {
    Quad q = {};
    const int corner[4] = {0, 1, 2, 4};
    for (int i = 0; i < 4; ++i) {
        q.x[i] = v[corner[i]].x;
        q.y[i] = v[corner[i]].y;
    }
    q.u0 = v[0].u * 64, q.v0 = v[0].v * 64, q.u1 = v[2].u * 64, q.v1 = v[2].v * 64;
    return q;
}

TexturePageEntry Entry(int16_t texture) {
    // A 32 x 32 image trimmed to 20 x 10 at (6, 11), cut from texels (8, 4).
    return TexturePageEntry{8, 4, 20, 10, 6, 11, 20, 10, 32, 32, texture};
}

TEST_F(PageEntryTest, EachFormWritesItsCornersAndTexels) {
    struct Case {
        const char* name;
        // A std::function rather than a function pointer, because the whole-texture cases capture
        // the page index.
        std::function<bool(TexturePageEntry*)> draw;
        Quad expect;
    };
    // A local copy, since a lambda cannot capture the member page64 by value on its own.
    const int page = page64;
    // Page-entry corners are (offset - origin) * scale + position. The plain form gives 100 + 6 =
    // 106; ext gives (6 - 16) * 2 + 100 = 80 and a width of 20 * 2 = 40. In the quarter turn the
    // origin cancels the offsets and (20, 0) goes to (0, -20). A part is first cut to the trim:
    // columns 0 to 8 keep 6 to 8, drawn at 106 to 108 from texels 8 to 10. Part (10, 12) starts 4
    // and 1 inside the trim, so at texel (12, 5).
    const Case cases[] = {
        {"plain at (100, 100): offsets applied", [](TexturePageEntry* e) { return TexturePageEntry_Draw(e, 100, 100); },
         {{106, 126, 126, 106}, {111, 111, 121, 121}, 8, 4, 28, 14}},
        {"ext: origin (16, 16), scale 2", [](TexturePageEntry* e) { return TexturePageEntry_DrawExt(e, 0xFFFFFF, 16, 16, 100, 100, 2, 2, 0, 1); },
         {{80, 120, 120, 80}, {90, 90, 110, 110}, 8, 4, 28, 14}},
        {"ext below 0.001 radians draws unrotated", [](TexturePageEntry* e) { return TexturePageEntry_DrawExt(e, 0xFFFFFF, 16, 16, 100, 100, 2, 2, 0.0005f, 1); },
         {{80, 120, 120, 80}, {90, 90, 110, 110}, 8, 4, 28, 14}},
        {"ext at a quarter turn", [](TexturePageEntry* e) { return TexturePageEntry_DrawExt(e, 0xFFFFFF, 6, 11, 0, 0, 1, 1, float(M_PI / 2), 1); },
         {{0, 0, 10, 10}, {0, -20, -20, 0}, 8, 4, 28, 14}},
        {"part: left of the trim moves right", [](TexturePageEntry* e) { e->yOffset = 0; return TexturePageEntry_DrawPart(e, 0xFFFFFF, 0, 0, 8, 8, 100, 100, 1, 1, 0, 1); },
         {{106, 108, 108, 106}, {100, 100, 108, 108}, 8, 4, 10, 12}},
        {"part inside the trim", [](TexturePageEntry* e) { return TexturePageEntry_DrawPart(e, 0xFFFFFF, 10, 12, 4, 3, 0, 0, 2, 2, 0, 1); },
         {{0, 8, 8, 0}, {0, 0, 6, 6}, 12, 5, 16, 8}},
        {"general: part with corner colours", [](TexturePageEntry* e) { return TexturePageEntry_DrawGeneral(e, 1, 2, 3, 4, 10, 12, 4, 3, 0, 0, 2, 2, 0, 1); },
         {{0, 8, 8, 0}, {0, 0, 6, 6}, 12, 5, 16, 8}},
        {"pos: corners as given", [](TexturePageEntry* e) { return TexturePageEntry_DrawPos(e, 0xFFFFFF, 1, 2, 30, 3, 28, 25, 2, 20, 1); },
         {{1, 30, 28, 2}, {2, 3, 25, 20}, 8, 4, 28, 14}},
        {"whole texture", [page](TexturePageEntry*) { return Texture_Draw(page, 10, 20); },
         {{10, 74, 74, 10}, {20, 20, 84, 84}, 0, 0, 64, 64}},
        {"whole texture, ext", [page](TexturePageEntry*) { return Texture_DrawExt(page, 0xFF, 32, 32, 0, 0, 0.5f, 0.5f, 0, 1); },
         {{-16, 16, 16, -16}, {-16, -16, 16, 16}, 0, 0, 64, 64}},
        {"whole texture, part", [page](TexturePageEntry*) { return Texture_DrawPart(page, 0xFF, 16, 8, 8, 4, 5, 6, 2, 2, 0, 1); },
         {{5, 21, 21, 5}, {6, 6, 14, 14}, 16, 8, 24, 12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built afresh for each case because a draw may alter the entry: one case sets yOffset to
        // 0.
        TexturePageEntry e = Entry(int16_t(page64));
        Capture capture("page_entry_quads");
        ASSERT_TRUE(c.draw(&e));
        // The quad waits in the batch until this flush, so the capture has to be read after it.
        Graphics_FlushBatch();
        const std::vector<Draw> draws = capture.Draws();
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0].kind, 4);
        EXPECT_EQ(draws[0].count, 6);
        const auto v = capture.Vertices<VertexTextured>(draws[0]);
        ASSERT_EQ(v.size(), 6u);
        // Two triangles: top-left, top-right, bottom-right, bottom-right, bottom-left, top-left.
        EXPECT_EQ(v[2].x, v[3].x);
        EXPECT_EQ(v[0].y, v[5].y);
        const Quad q = QuadOf(v);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(q.x[i], c.expect.x[i], 1e-3) << "corner " << i;
            EXPECT_NEAR(q.y[i], c.expect.y[i], 1e-3) << "corner " << i;
        }
        EXPECT_NEAR(q.u0, c.expect.u0, 1e-3);
        EXPECT_NEAR(q.v0, c.expect.v0, 1e-3);
        EXPECT_NEAR(q.u1, c.expect.u1, 1e-3);
        EXPECT_NEAR(q.v1, c.expect.v1, 1e-3);
    }
}

TEST_F(PageEntryTest, ColoursAlphaAndCornerIds) {
    TexturePageEntry e = Entry(int16_t(page64));
    Capture capture("page_entry_colours");
    // The page-entry forms take the alpha truncated; general rounds it.
    TexturePageEntry_DrawExt(&e, 0x123456, 0, 0, 0, 0, 1, 1, 0, 0.5f);
    TexturePageEntry_DrawGeneral(&e, 0x10, 0x20, 0x30, 0x40, 0, 0, 32, 32, 0, 0, 1, 1, 0, 0.5f);
    CornerIdMode = true;
    TexturePageEntry_DrawGeneral(&e, 0x10, 0x20, 0x30, 0x40, 0, 0, 32, 32, 0, 0, 1, 1, 0, 1.0f);
    // Switched off before the flush, yet the ids still show in the captured vertices: the colours
    // are settled when the quad is written. The flag is global, so leaving it on would change
    // later tests.
    CornerIdMode = false;
    Graphics_FlushBatch();
    std::vector<VertexTextured> v;
    // Joins the draws in order, so the vertex indices below hold however the three quads were
    // split or merged. Each quad takes six: ext starts at 0, general at 6 and the id quad at 12.
    for (const Draw& d : capture.Draws()) {
        const auto part = capture.Vertices<VertexTextured>(d);
        v.insert(v.end(), part.begin(), part.end());
    }
    ASSERT_EQ(v.size(), 18u);
    EXPECT_EQ(v[0].colour, 0x7F123456u);
    const uint32_t general[4] = {v[6].colour, v[7].colour, v[8].colour, v[10].colour};
    EXPECT_EQ(general[0], 0x80000010u);
    EXPECT_EQ(general[3], 0x80000040u);
    // The input colours have both id bits clear, so a set bit can come only from the corner: 0x20
    // becomes 0x21, 0x30 gains 0x010000 and 0x40 gains both.
    const uint32_t ids[4] = {v[12].colour, v[13].colour, v[14].colour, v[16].colour};
    EXPECT_EQ(ids[0], 0xFF000010u);
    EXPECT_EQ(ids[1], 0xFF000021u) << "top-right: red's low bit";
    EXPECT_EQ(ids[2], 0xFF010030u) << "bottom-right: blue's low bit";
    EXPECT_EQ(ids[3], 0xFF010041u) << "bottom-left: both";
}

TEST_F(PageEntryTest, RotationThresholdsDifferBetweenExtAndGeneral) {
    TexturePageEntry e = Entry(int16_t(page64));
    batch_test::GrowBatch();
    Capture capture("page_entry_threshold");
    // Both calls get the same 0.0005 radians. Over the trim's width of 20 this moves the right end
    // by about 0.01, small but enough to make the two top corners differ in y.
    TexturePageEntry_DrawExt(&e, 0xFFFFFF, 0, 0, 0, 0, 1, 1, 0.0005f, 1);
    TexturePageEntry_DrawGeneral(&e, 0, 0, 0, 0, 0, 0, 32, 32, 0, 0, 1, 1, 0.0005f, 1);
    Graphics_FlushBatch();
    // Both quads are expected in the first draw, 12 vertices in all. The use of at() turns an
    // empty capture into a test failure instead of a read out of bounds.
    const auto v = capture.Vertices<VertexTextured>(capture.Draws().at(0));
    ASSERT_EQ(v.size(), 12u);
    EXPECT_EQ(v[0].y, v[1].y) << "ext: unrotated";
    EXPECT_NE(v[6].y, v[7].y) << "general: rotated";
}

TEST_F(PageEntryTest, RefusalsAndRepairs) {
    // No texture was added at this index; page64 is the one texture the fixture loads.
    TexturePageEntry missing = Entry(int16_t(page64 + 40));
    Capture capture("page_entry_refusals");
    EXPECT_FALSE(TexturePageEntry_Draw(nullptr, 0, 0));
    EXPECT_FALSE(TexturePageEntry_Draw(&missing, 0, 0));
    EXPECT_FALSE(TexturePageEntry_DrawExt(&missing, 0, 0, 0, 0, 0, 1, 1, 0, 1));
    EXPECT_FALSE(TexturePageEntry_DrawTiled(&missing, true, true, 0, 0, 0, 0, 0, 1, 1, 1));
    EXPECT_FALSE(Texture_Draw(-1, 0, 0));
    EXPECT_FALSE(Texture_DrawExt(page64 + 1, 0, 0, 0, 0, 0, 1, 1, 0, 1));
    TexturePageEntry e = Entry(int16_t(page64));
    EXPECT_FALSE(TexturePageEntry_DrawTiled(&e, true, false, 0, 0, 0, 0, 0, -1, 1, 1)) << "negative scale";
    // A part wholly left of the trim: nothing to draw, still true.
    EXPECT_TRUE(TexturePageEntry_DrawPart(&e, 0, 0, 0, 4, 4, 0, 0, 1, 1, 0, 1));
    // Without this flush, vertices still held in the batch would escape the check that nothing was
    // drawn.
    Graphics_FlushBatch();
    EXPECT_TRUE(capture.Draws().empty());

    // Crop 0 is repaired in the entry; a whole texture of no size becomes 8 x 8.
    e.cropWidth = 0;
    EXPECT_TRUE(TexturePageEntry_Draw(&e, 0, 0));
    EXPECT_EQ(e.cropWidth, 1);
    const uint8_t junk[4] = {};
    // Four zero bytes are not an image, but the call still yields an index that can be drawn. The
    // draw has to come before the size checks, which look at the repaired entry: width 8 and
    // inverse 1/8.
    const int empty = Texture_AddImageDataFullSize(junk, 4);
    EXPECT_TRUE(Texture_DrawExt(empty, 0, 0, 0, 0, 0, 1, 1, 0, 1));
    EXPECT_EQ(Texture_GetEntry(empty)->width, 8);
    EXPECT_EQ(Texture_GetEntry(empty)->inverseWidth, 0.125f);
}

TEST_F(PageEntryTest, TiledPageEntriesCoverTheVisibleArea) {
    // The tile counts below follow from this 640 x 480 view.
    Graphics_SetViewBounds(0, 0, 640, 480, 0);
    Graphics_MarkWorldDirty();
    // Untrimmed and without offsets, so the distance between tiles is simply 64 * scale.
    TexturePageEntry e = {0, 0, 64, 64, 0, 0, 64, 64, 64, 64, int16_t(page64)};
    struct Case {
        const char* name;
        bool tileX, tileY;
        float scale;
        int quads;
        float firstLeft, firstTop;
    };
    // The first column is fmod(100, 64) - 64 = -28 and the first row fmod(70, 64) - 64 = -58.
    // Counts are the view divided by the tile, rounded up, plus 2: 640/64 + 2 = 12 columns, and
    // 7.5 rounded up + 2 = 10 rows. At scale 0.125 a tile is 8 wide, which gives 82 columns and 62
    // rows, or 30504 vertices.
    const Case cases[] = {
        {"horizontal only: 12 columns from fmod(x, 64) - 64", true, false, 1, 12, 100 - 64 - 64 + 0, 70},
        {"both", true, true, 1, 12 * 10, -28, 70 - 64 - 64},
        {"neither: one plain quad", false, false, 1, 1, 100, 70},
        {"more vertices than one batch request", true, true, 0.125f, 82 * 62, -4, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Capture capture("page_entry_tiled");
        ASSERT_TRUE(TexturePageEntry_DrawTiled(&e, c.tileX, c.tileY, 0xFFFFFF, 0, 0, 100, 70, c.scale, c.scale, 1));
        Graphics_FlushBatch();
        int vertices = 0;
        // Summed over the draws, because a large tiling may arrive in more than one.
        for (const Draw& d : capture.Draws()) vertices += d.count;
        EXPECT_EQ(vertices, c.quads * 6);
        const auto v = capture.Vertices<VertexTextured>(capture.Draws().at(0));
        EXPECT_NEAR(v[0].x, c.firstLeft, 1e-3);
        EXPECT_NEAR(v[0].y, c.firstTop, 1e-3);
    }
}

TEST_F(PageEntryTest, TiledWholeTexturesDrawOneFanPerTile) {
    Capture capture("texture_tiled");
    // Columns start at fmod(10, 64) - 64 = -54 and step by 64. The next after 138 would be 202,
    // beyond the area's width of 200, so four remain.
    ASSERT_TRUE(Texture_DrawTiled(page64, true, false, 0xFFFFFF, 0, 0, 10, 5, 1, 1, 0, 0, 200, 100, 1));
    // 64 * 0.001 is 0.064 of a pixel. The count of four draws below also shows that this refused
    // call added nothing.
    EXPECT_FALSE(Texture_DrawTiled(page64, true, true, 0, 0, 0, 0, 0, 0.001f, 1, 0, 0, 10, 10, 1)) << "tile under a pixel";
    Graphics_FlushBatch();
    const auto draws = capture.Draws();
    ASSERT_EQ(draws.size(), 4u) << "columns at -54, 10, 74 and 138";
    for (const Draw& d : draws) {
        // Whole-texture tiles are four-vertex fans, one draw each, whereas tiled page entries use
        // six vertices per quad.
        EXPECT_EQ(d.kind, 6);
        EXPECT_EQ(d.count, 4);
    }
    EXPECT_EQ(capture.Vertices<VertexTextured>(draws[0])[0].x, -54.0f);
    EXPECT_EQ(capture.Vertices<VertexTextured>(draws[3])[0].x, 138.0f);
}

// The entry's texels land on the pixels its offsets name.
TEST_F(PageEntryTest, ADrawnEntryShowsItsTexelsInPlace) {
    const auto png = zvtools::EncodeRgbaPng(8, 8, CoordinateImage(8));
    const int page = Texture_AddImageDataFullSize(png.data(), uint32_t(png.size()));
    // Cuts 4 x 4 texels from (2, 2) and places them at offset (1, 1), so drawing at (10, 10)
    // covers pixels 11 to 14 on both axes.
    TexturePageEntry e = {2, 2, 4, 4, 1, 1, 4, 4, 6, 6, int16_t(page)};
    ASSERT_TRUE(TexturePageEntry_Draw(&e, 10, 10));
    Graphics_FlushBatch();
    // The scan goes two pixels beyond the quad on each side, so a quad that is shifted or too
    // large fails as well.
    for (int y = 9; y < 17; ++y) {
        for (int x = 9; x < 17; ++x) {
            const bool inside = x >= 11 && x < 15 && y >= 11 && y < 15;
            const int tx = x - 11 + 2, ty = y - 11 + 2;
            // Pixels read back as 0xAABBGGRR. Pixel (11, 11) shows texel (2, 2): red 80, green 60,
            // blue 200, or 0xFFC83C50. Texels 2 to 5 reach at most 200 and 150, so no channel
            // wraps. Outside the quad the clear colour remains, opaque black.
            const unsigned expect = inside ? 0xFF000000u | 200u << 16 | unsigned(30 * ty) << 8 | unsigned(40 * tx) : 0xFF000000u;
            EXPECT_EQ(context.Pixel(x, y), expect) << x << "," << y;
        }
    }
}

}  // namespace
