// Text drawn on a real GL target (Mesa under Xvfb) and read back: a bitmap
// font of the game data at exact pixels (one-texel border, ascender offset),
// a TrueType text with accented, Cyrillic and astral characters against an
// image composed from FreeType's own renderings, rotated and gradient text,
// and the glyph cache's single flush when a frame needs one cell more than
// the cache holds.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "assets/assets.h"
#include "core/game_load_support.h"
#include "draw/draw.h"
#include "gfx/device.h"
#include "gfx/gfx.h"
#include "gfx/gl_test_support.h"
#include "gfx/test_vertex_batch_support.h"
#include "gfx/textures.h"
#include "gfx/vertex_batch.h"
#include "lib/font_chunks.h"
#include "lib/graphic_chunks.h"
#include "runtime/runtime.h"

namespace {

constexpr int kWidth = 128, kHeight = 64;

// Every pixel of the target, top row first, as 0xAABBGGRR.
std::vector<uint32_t> ReadBack() {
    std::vector<uint8_t> rgba(size_t(kWidth) * kHeight * 4);
    zvgl.ReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    std::vector<uint32_t> out(size_t(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const uint8_t* p = &rgba[(size_t(kHeight - 1 - y) * kWidth + x) * 4];
            out[size_t(y) * kWidth + x] = p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
        }
    }
    return out;
}

uint8_t Red(uint32_t c) { return c & 0xFF; }
uint8_t Blue(uint32_t c) { return (c >> 16) & 0xFF; }

class TextDraw : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(context.Ok()) << context.Error();
        g_GraphicsDevice.glReady = true;
        g_GraphicsDevice.npot = true;
        g_GraphicsDevice.maxTextureSize = 4096;
        batch_test::ResetBackEnd();
        batch_test::SetPixelSpace(kWidth, kHeight);
        Texture_RecreateDefault();
        Clear();
        Graphics_SetDrawColour(0xFFFFFF);
        Graphics_SetDrawAlpha(1.0f);
        debugFrameCounter = 100;
    }
    void TearDown() override {
        Graphics_FlushBatch();
        Graphics_ResetBatch();
        GR_Text_Shutdown();
        Font_Shutdown();
        Texture_FreeAll();
        Texture_FreeDefault();
        Shader_FreeTable();
        Shader_ResetDefaults();
        g_GraphicsDevice.glReady = false;
    }
    void Clear() {
        Graphics_FlushBatch();
        zvgl.ClearColor(0, 0, 0, 1);
        zvgl.Clear(GL_COLOR_BUFFER_BIT);
    }
    std::vector<uint32_t> Finish() {
        Graphics_FlushBatch();
        return ReadBack();
    }

    GLTestContext context{kWidth, kHeight};
};

// A bitmap font of the game data: 'H' (5 x 7) and 'i' (1 x 7) on a 16 x 12
// page, '.' with no advance, an ascender offset of 2.
void LoadBitmapFont() {
    zvtools::DataFileWriter w;
    w.Header().version = 17;
    const int page = zvtools::AddGlyphPage(w, 16, 12,
                                           {{2, 2, {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
                                            {10, 2, {"#", ".", "#", "#", "#", "#", "#"}},
                                            {13, 2, {"#"}}});
    zvtools::FontDef f;
    f.name = "fnt_hi";
    f.pageEntry = page;
    f.ascenderOffset = 2;
    zvtools::GlyphDef dot, h, i;
    dot.code = '.', dot.x = 13, dot.y = 2, dot.width = 1, dot.height = 1, dot.shift = 0;
    h.code = 'H', h.x = 2, h.y = 2, h.width = 5, h.height = 7, h.shift = 6;
    i.code = 'i', i.x = 10, i.y = 2, i.width = 1, i.height = 7, i.shift = 2, i.offset = 1;
    f.glyphs = {dot, h, i};
    zvtools::AddFont(w, f);
    const LoadResult r = LoadWriter(w);
    ASSERT_TRUE(r.dispatch) << r.output;
    GR_Text_SetFont(0);
}

TEST_F(TextDraw, BitmapFontAtExactPixels) {
    LoadBitmapFont();
    std::string text = "Hi";
    GR_Text_Draw(text.data(), -1, -1, 10, 20);
    const std::vector<uint32_t> px = Finish();
    // y 20 less the ascender offset: texel row 2 of the page lands on row 18.
    auto lit = [&](int x, int y) { return (px[size_t(y) * kWidth + x] & 0xFFFFFF) == 0xFFFFFF; };
    auto dark = [&](int x, int y) { return (px[size_t(y) * kWidth + x] & 0xFFFFFF) == 0; };
    const char* rows[] = {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"};
    for (int r = 0; r < 7; ++r) {
        for (int c = 0; c < 5; ++c) {
            EXPECT_EQ(lit(10 + c, 18 + r), rows[r][c] == '#') << "H at " << c << ", " << r;
        }
    }
    // The border texel around the glyph is transparent.
    EXPECT_TRUE(dark(9, 18));
    EXPECT_TRUE(dark(10, 17));
    // 'i': pen 16, offset 1; its dot row, gap and stem.
    EXPECT_TRUE(lit(17, 18));
    EXPECT_TRUE(dark(17, 19));
    EXPECT_TRUE(lit(17, 24));
    EXPECT_TRUE(dark(16, 20));
    EXPECT_TRUE(dark(18, 20));

    // The entry point for compiled code draws a copy of a constant text alike.
    Clear();
    GR_DrawText(10, 20, "Hi");
    EXPECT_EQ(Finish(), px);

    // Centred and bottom aligned: the line moves left by width / 2 (8 / 2)
    // and up by its height.
    Clear();
    GR_Text_SetHAlign(1);
    GR_Text_SetVAlign(2);
    GR_Text_Draw(text.data(), -1, -1, 40, 40);
    const std::vector<uint32_t> aligned = Finish();
    EXPECT_EQ(aligned[size_t(40 - 7 - 2) * kWidth + 36] & 0xFFFFFF, 0xFFFFFFu);
    GR_Text_SetHAlign(0);
    GR_Text_SetVAlign(0);
}

TEST_F(TextDraw, RotatedTextIsTheTextTurned) {
    LoadBitmapFont();
    std::string text = "Hi";
    GR_Text_DrawTransformed(text.data(), -1, -1, 20, 40, 1, 1, 0);
    const std::vector<uint32_t> flat = Finish();
    Clear();
    GR_Text_DrawTransformed(text.data(), -1, -1, 20, 40, 1, 1, 90);
    const std::vector<uint32_t> turned = Finish();
    // Unturned, the first quad's corner is (19, 37): y 40 less the ascender
    // offset 2 and the border. Turned a quarter, the baseline moves left by
    // the ascender offset and the corner is (17, 39); the glyphs' width runs
    // up and their height right, so pixel (i, j) goes to
    // (17 + (j - 37), 39 - (i - 19) - 1).
    int lit = 0, wrong = 0;
    for (int j = 30; j < 50; ++j) {
        for (int i = 15; i < 35; ++i) {
            const bool a = (flat[size_t(j) * kWidth + i] & 0xFF) > 128;
            const int ti = 17 + (j - 37), tj = 39 - (i - 19) - 1;
            const bool b = (turned[size_t(tj) * kWidth + ti] & 0xFF) > 128;
            lit += a;
            wrong += a != b;
        }
    }
    EXPECT_GT(lit, 20);
    EXPECT_LE(wrong, 2);
}

TEST_F(TextDraw, GradientSpansTheWholeText) {
    LoadBitmapFont();
    std::string text = "HH";
    // Left colours red, right colours blue.
    GR_Text_DrawColour(text.data(), -1, -1, 0x0000FF, 0xFF0000, 0xFF0000, 10, 20, 1.0f, 0x0000FF);
    const std::vector<uint32_t> px = Finish();
    const uint32_t left = px[size_t(18) * kWidth + 10], right = px[size_t(18) * kWidth + 20];
    EXPECT_GT(Red(left), 200);
    EXPECT_LT(Blue(left), 60);
    EXPECT_GT(Blue(right), Red(right));
    // A text of no width keeps the left colours.
    Clear();
    text = ".";
    GR_Text_DrawColour(text.data(), -1, -1, 0x0000FF, 0xFF0000, 0xFF0000, 10, 20, 1.0f, 0x0000FF);
    const uint32_t dot = Finish()[size_t(18) * kWidth + 10];
    EXPECT_EQ(dot & 0xFFFFFF, 0x0000FFu);
}

TEST_F(TextDraw, DefaultFontsDraw) {
    Graphics_IndexBuiltinImages(Graphics_BuiltinImages);
    for (bool newer : {true, false}) {
        Game_LayerEra = newer;
        GR_Text_Shutdown();
        Graphics_SetDrawColour(0xFFFFFF);
        Clear();
        std::string text = "Hello, World!";
        GR_Text_Draw(text.data(), -1, -1, 4, 4);
        const std::vector<uint32_t> px = Finish();
        if (const char* dump = getenv("ZV_TEXT_DUMP")) {
            std::ofstream out(std::string(dump) + (newer ? "_new.pam" : "_old.pam"), std::ios::binary);
            out << "P7\nWIDTH " << kWidth << "\nHEIGHT " << kHeight << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
            for (uint32_t p : px) out.write(reinterpret_cast<const char*>(&p), 4);
        }
        int lit = 0, below = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const bool on = (px[size_t(y) * kWidth + x] & 0xFF) > 128;
                lit += on;
                below += on && y > 4 + 20;
            }
        }
        // Ink, all of it on the line below y = 4.
        EXPECT_GT(lit, 60) << newer;
        EXPECT_EQ(below, 0) << newer;
    }
    Game_LayerEra = true;
}

// The scratch folder whose "assets/" holds DejaVu Sans.
class TrueTypeDraw : public TextDraw {
protected:
    void SetUp() override {
        TextDraw::SetUp();
        std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
        const std::string font((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(font.empty()) << "fonts-dejavu-core is not installed";
        char here[4096];
        ASSERT_NE(getcwd(here, sizeof(here)), nullptr);
        m_previous = here;
        // Each test runs in a process of its own, side by side: a folder each.
        const std::string folder = std::string(ZV_TEST_TMP) + "/truetype_draw_" + std::to_string(getpid());
        ::mkdir(ZV_TEST_TMP, 0755);
        ::mkdir(folder.c_str(), 0755);
        ::mkdir((folder + "/assets").c_str(), 0755);
        ASSERT_EQ(chdir(folder.c_str()), 0);
        std::ofstream("assets/dejavusans.ttf", std::ios::binary).write(font.data(), std::streamsize(font.size()));
        Font_Init();
        Font_AddAntialias = true;
    }
    void TearDown() override {
        TextDraw::TearDown();
        Font_AddAntialias = false;
        Font_DynamicTextureSize = 1024;
        ASSERT_EQ(chdir(m_previous.c_str()), 0);
    }
    std::string m_previous;
};

TEST_F(TrueTypeDraw, UnicodeTextMatchesFreeTypesRendering) {
    const int32_t index = Font_AddTrueType("dejavusans.ttf", false, false, 32, 127, 12.0f);
    GR_Text_SetFont(index);
    // H, e acute, space, Zhe, zhe, and a code point above the basic plane.
    std::string text = "H\xc3\xa9 \xd0\x96\xd0\xb6\xf0\x9f\x98\x80";
    const float x = 4, y = 10;
    GR_Text_Draw(text.data(), -1, -1, x, y);
    const std::vector<uint32_t> px = Finish();

    // The expected image: each glyph rendered by FreeType alone, its bitmap
    // placed at pen + left bearing, its rows below the line's top by
    // ascender - top bearing.
    FT_Library library;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face;
    ASSERT_EQ(FT_New_Face(library, "assets/dejavusans.ttf", 0, &face), 0);
    ASSERT_EQ(FT_Set_Char_Size(face, 0, 768, 96, 96), 0);
    std::vector<int> expected(size_t(kWidth) * kHeight, 0);
    float pen = x;
    for (uint32_t code : {0x48u, 0xE9u, 0x20u, 0x416u, 0x436u, 0x25AFu}) {
        ASSERT_EQ(FT_Load_Char(face, code, FT_LOAD_DEFAULT), 0);
        const FT_Glyph_Metrics m = face->glyph->metrics;
        ASSERT_EQ(FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL), 0);
        const FT_Bitmap& b = face->glyph->bitmap;
        const int left = int(pen) + int((m.horiBearingX + 63) >> 6);
        const int top = int(y) + int(std::max<FT_Pos>(0, (face->size->metrics.ascender + 63 - m.horiBearingY) >> 6));
        for (unsigned r = 0; r < b.rows; ++r) {
            for (unsigned c = 0; c < b.width; ++c) {
                const int ex = left + int(c), ey = top + int(r);
                if (ex >= 0 && ex < kWidth && ey >= 0 && ey < kHeight)
                    expected[size_t(ey) * kWidth + ex] = b.buffer[r * unsigned(b.pitch) + c];
            }
        }
        pen += float((m.horiAdvance + 63) >> 6);
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);

    int inked = 0, off = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        const int got = int(px[i] & 0xFF);
        inked += expected[i] > 128;
        off += std::abs(got - expected[i]) > 48;
    }
    EXPECT_GT(inked, 60);
    EXPECT_LE(off, inked / 50) << "pixels that differ from FreeType's rendering";
}

TEST_F(TrueTypeDraw, OneCellTooFewFlushesOnce) {
    const int32_t index = Font_AddTrueType("dejavusans.ttf", false, false, 65, 68, 12.0f);
    CFontQX* font = Font_Data(index);
    const int32_t cells = font->m_cache.cellCount;
    ASSERT_GE(cells, 2);
    ASSERT_LT(cells, 20);
    std::vector<int32_t> codes;
    for (int32_t i = 0; i <= cells; ++i) codes.push_back('A' + i);  // one more than the cells
    codes.push_back(0);
    // A batch that has not grown yet flushes as it grows; grow it first.
    Graphics_AllocVerts(4, nullptr, 24, 4096);
    Graphics_ReturnVerts(4096);
    Graphics_FlushBatch();
    Graphics_AllocVerts(4, nullptr, 24, 4096);
    Graphics_ReturnVerts(4096);
    Graphics_FlushBatch();
    const uint32_t before = g_VertexBatch.flushCount;
    font->DrawText(codes.data(), 0xFFFFFF, 4, 4, 1.0f);
    EXPECT_EQ(g_VertexBatch.flushCount - before, 1u);
    // The first glyph gave its cell to the last one.
    for (int32_t i = 0; i < font->m_glyphCount; ++i) {
        if (font->m_glyphs[i]->code == 'A') {
            EXPECT_EQ(font->m_glyphs[i]->x, -1);
        }
    }
    Finish();
}

}  // namespace
