// TrueType fonts over real font files: the size FreeType is asked for, the
// glyph records against FreeType's own metrics, the cache texture's sizing,
// cells filled from the tail and reused in load order, and files and sizes
// that cannot make a font. No GL: the cache texture's pixel block is written
// and read directly.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "assets/assets.h"
#include "gfx/gfx.h"
#include "gfx/textures.h"

namespace {

const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* kDejaVuMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

std::string ReadAll(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// Runs in a scratch folder whose "assets/" (the bundle) holds the fonts.
class TrueType : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string sans = ReadAll(kDejaVu), mono = ReadAll(kDejaVuMono);
        ASSERT_FALSE(sans.empty()) << "fonts-dejavu-core is not installed";
        ASSERT_FALSE(mono.empty());
        char here[4096];
        ASSERT_NE(getcwd(here, sizeof(here)), nullptr);
        m_previous = here;
        // Each test runs in a process of its own, side by side: a folder each.
        const std::string folder = std::string(ZV_TEST_TMP) + "/truetype_" + std::to_string(getpid());
        ::mkdir(ZV_TEST_TMP, 0755);
        ::mkdir(folder.c_str(), 0755);
        ::mkdir((folder + "/assets").c_str(), 0755);
        ASSERT_EQ(chdir(folder.c_str()), 0);
        WriteFile("assets/dejavusans.ttf", sans);
        WriteFile("assets/dejavusansmono.ttf", mono);
        WriteFile("assets/truncated.ttf", sans.substr(0, 2000));
        WriteFile("assets/garbage.ttf", std::string(5000, '\x5a'));
        WriteFile("assets/empty.ttf", "");
        Font_Init();
        Font_DynamicTextureSize = 1024;
        Font_AddAntialias = true;
        debugFrameCounter = 1;
    }
    void TearDown() override {
        Font_Shutdown();
        Font_AddAntialias = false;
        Font_DynamicTextureSize = 1024;
        Texture_FreeAll();
        ASSERT_EQ(chdir(m_previous.c_str()), 0);
    }
    std::string m_previous;
};

std::vector<int32_t> Codes(const std::u32string& text) {
    std::vector<int32_t> codes(text.begin(), text.end());
    codes.push_back(0);
    return codes;
}

TEST_F(TrueType, TwelvePointsAskForSixteenPixelsAndRecordsMatchFreeType) {
    testing::internal::CaptureStdout();
    CFontQX font("dejavusans.ttf", false, false, 32, 127, 12.0f);
    const std::string output = testing::internal::GetCapturedStdout();
    ASSERT_NE(font.m_cache.face, nullptr) << output;
    // 12 x 64 = 768 in 26.6 units at 96 dpi is 16 pixels per em.
    EXPECT_EQ(font.m_cache.face->size->metrics.y_ppem, 16);
    EXPECT_EQ(font.m_cache.face->size->metrics.x_ppem, 16);
    EXPECT_NE(output.find("Font character (0021) glyph="), std::string::npos) << output;
    EXPECT_STREQ(font.GetFontName(), "dejavusans.ttf");
    EXPECT_EQ(font.m_antialias, 3);
    EXPECT_EQ(font.m_textureId, font.m_cache.textureId);
    EXPECT_GE(font.m_textureId, 0);

    // FreeType's own view of the same face at the same size.
    FT_Library library;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face;
    ASSERT_EQ(FT_New_Face(library, kDejaVu, 0, &face), 0);
    ASSERT_EQ(FT_Set_Char_Size(face, 0, 768, 96, 96), 0);
    const FT_Pos ascender = face->size->metrics.ascender;
    EXPECT_EQ(font.m_lineHeight, (face->size->metrics.height + 63) >> 6);
    for (uint32_t code : {0x41u, 0x67u, 0x7Eu, 0xE9u, 0xC5u, 0x416u, 0x436u, 0x44Fu}) {
        ASSERT_EQ(FT_Load_Char(face, code, FT_LOAD_DEFAULT), 0) << code;
        const FT_Glyph_Metrics& m = face->glyph->metrics;
        const FontGlyph* g = font.FindGlyph(int32_t(code));
        ASSERT_NE(g, nullptr) << code;
        EXPECT_EQ(g->code, code);
        EXPECT_EQ(g->width, (m.width + 63) >> 6) << code;
        EXPECT_EQ(g->height, (m.height + ascender + 63 - m.horiBearingY) >> 6) << code;
        EXPECT_EQ(g->shift, (m.horiAdvance + 63) >> 6) << code;
        EXPECT_EQ(g->offset, (m.horiBearingX + 63) >> 6) << code;
        EXPECT_NE(g->x, -1) << code;  // the lookup put it into the cache
    }
    // The space record exists with the face's advance and is never cached.
    ASSERT_EQ(FT_Load_Char(face, 32, FT_LOAD_DEFAULT), 0);
    const FontGlyph* space = font.FindGlyph(32);
    EXPECT_EQ(space->shift, (face->glyph->metrics.horiAdvance + 63) >> 6);
    // Above the basic plane: the white vertical rectangle.
    const FontGlyph* above = font.FindGlyph(0x1F600);
    ASSERT_NE(above, nullptr);
    EXPECT_EQ(above->code, 0x25AF);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

TEST_F(TrueType, CacheTextureSizing) {
    // DejaVu Sans Mono at 10 points: cells of 8 x 16, so a = 12, b = 20:
    // 1024 and 512 hold far more than 4 x 96 cells of 240 texels, 256 not.
    CFontQX ascii("dejavusansmono.ttf", false, false, 32, 127, 10.0f);
    ASSERT_EQ(ascii.m_cache.cellWidth, 8);
    ASSERT_EQ(ascii.m_cache.cellHeight, 16);
    EXPECT_EQ(ascii.m_cache.textureWidth, 256);
    EXPECT_EQ(ascii.m_cache.textureHeight, 256);
    EXPECT_EQ(ascii.m_cache.cellCount, 96);
    // First 32, last 32: range 0 sizes the cache for every glyph.
    CFontQX all("dejavusansmono.ttf", false, false, 32, 32, 10.0f);
    EXPECT_EQ(all.m_cache.textureWidth, 1024);
    EXPECT_EQ(all.m_cache.cellCount, all.m_glyphCount);
    // The last cell in layout order is the tail, every cell inside the texture.
    int cells = 0;
    for (GlyphCacheCell* c = all.m_cache.head; c != nullptr; c = c->next, ++cells) {
        EXPECT_LE(c->x + all.m_cache.cellWidth, all.m_cache.textureWidth);
        EXPECT_LE(c->y + all.m_cache.cellHeight, all.m_cache.textureHeight);
    }
    EXPECT_EQ(cells, all.m_cache.cellCount);
}

TEST_F(TrueType, CellsFillFromTheTailAndAreReusedInLoadOrder) {
    // First 65, last 68: a cache sized for a handful of glyphs.
    CFontQX font("dejavusansmono.ttf", false, false, 65, 68, 10.0f);
    const int32_t cells = font.m_cache.cellCount;
    ASSERT_GE(cells, 2);
    std::vector<std::pair<int32_t, int32_t>> layout;
    for (GlyphCacheCell* c = font.m_cache.head; c != nullptr; c = c->next) layout.push_back({c->x, c->y});
    const FontGlyph* a = font.FindGlyph('A');
    EXPECT_EQ(std::make_pair(int32_t(a->x), int32_t(a->y)), layout[size_t(cells) - 1]);  // the last cell first
    const FontGlyph* b = font.FindGlyph('B');
    EXPECT_EQ(std::make_pair(int32_t(b->x), int32_t(b->y)), layout[size_t(cells) - 2]);
    EXPECT_EQ(font.m_cache.head->glyph, b);
    font.FindGlyph('A');  // a hit changes nothing
    EXPECT_EQ(font.m_cache.head->glyph, b);
    for (int32_t i = 2; i < cells; ++i) font.FindGlyph('A' + i);
    ++debugFrameCounter;  // a new frame: reuse needs no flush
    const FontGlyph* next = font.FindGlyph('A' + cells);
    EXPECT_EQ(a->x, -1);  // A was loaded first and gave way
    EXPECT_EQ(a->y, -1);
    EXPECT_EQ(std::make_pair(int32_t(next->x), int32_t(next->y)), layout[size_t(cells) - 1]);
    EXPECT_NE(b->x, -1);
    // The reused cell holds the new image, cut to the cell.
    const GLTexture* t = Texture_GetGL(font.m_textureId);
    ASSERT_NE(t, nullptr);
    int opaque = 0;
    for (int32_t y = 0; y < t->height; ++y) {
        for (int32_t x = 0; x < t->width; ++x) {
            if (t->pixels[(size_t(y) * t->width + x) * 4 + 3] == 0) continue;
            opaque += x >= next->x && x < next->x + font.m_cache.cellWidth && y >= next->y &&
                      y < next->y + font.m_cache.cellHeight;
            // Gutters stay clear: every opaque texel lies in some cell.
            bool inCell = false;
            for (const auto& cell : layout) {
                inCell = inCell || (x >= cell.first && x < cell.first + font.m_cache.cellWidth && y >= cell.second &&
                                    y < cell.second + font.m_cache.cellHeight);
            }
            EXPECT_TRUE(inCell) << x << ", " << y;
        }
    }
    EXPECT_GT(opaque, 10);
}

// DejaVu Sans with the most extreme line metrics its horizontal header can
// state: ascender, descender and line gap at the 16-bit limits and the
// widest advance. No glyph changes.
std::string WithHostileMetrics(std::string font) {
    const auto u16 = [&](size_t at) { return (uint8_t(font[at]) << 8) | uint8_t(font[at + 1]); };
    const auto u32 = [&](size_t at) { return (uint32_t(u16(at)) << 16) | u16(at + 2); };
    const auto put16 = [&](size_t at, uint16_t v) {
        font[at] = char(v >> 8);
        font[at + 1] = char(v);
    };
    for (size_t i = 0, tables = u16(4); i < tables; ++i) {
        const size_t entry = 12 + 16 * i;
        if (font.compare(entry, 4, "hhea") != 0) continue;
        const size_t hhea = u32(entry + 8);
        put16(hhea + 4, 0x7FFF);   // ascender
        put16(hhea + 6, 0x8000);   // descender
        put16(hhea + 8, 0x7FFF);   // line gap
        put16(hhea + 10, 0xFFFF);  // widest advance
        return font;
    }
    ADD_FAILURE() << "no hhea table";
    return font;
}

// A face that states metrics far beyond its glyphs gets cells no larger
// than a few ems, so loading and drawing its glyphs costs what a normal
// font's do; its glyphs still load and fit their cells.
TEST_F(TrueType, HostileLineMetricsDoNotMakeHugeCells) {
    WriteFile("assets/hostile.ttf", WithHostileMetrics(ReadAll(kDejaVu)));
    CFontQX normal("dejavusans.ttf", false, false, 32, 127, 36.0f);
    CFontQX hostile("hostile.ttf", false, false, 32, 127, 36.0f);
    ASSERT_GT(normal.m_glyphCount, 90);
    ASSERT_EQ(hostile.m_glyphCount, normal.m_glyphCount) << "the hostile font did not load";
    const int64_t ems = 4 * 48;  // 36 points are 48 pixels
    EXPECT_LE(hostile.m_cache.cellWidth, ems);
    EXPECT_LE(hostile.m_cache.cellHeight, ems);
    EXPECT_LE(int64_t(hostile.m_cache.cellWidth) * hostile.m_cache.cellHeight,
              16 * int64_t(normal.m_cache.cellWidth) * normal.m_cache.cellHeight);
    for (char32_t c : std::u32string(U"Hostile font!")) {
        const FontGlyph* g = hostile.FindGlyph(int32_t(c));
        ASSERT_NE(g, nullptr);
        EXPECT_LE(g->width, hostile.m_cache.cellWidth);
        EXPECT_LE(g->height, hostile.m_cache.cellHeight);
        EXPECT_GE(g->x, 0) << "glyph " << uint32_t(c) << " has no cell";
    }
}

TEST_F(TrueType, FilesAndSizesThatMakeNoFont) {
    struct Case {
        const char* name;
        const char* file;
        float size;
        const char* message;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"missing file", "nothing_here.ttf", 12, "FreeType :: unable to find font file nothing_here.ttf"},
        {"empty file", "empty.ttf", 12, "Unable to open font file empty.ttf"},
        {"garbage", "garbage.ttf", 12, "Unable to open font file garbage.ttf"},
        {"size 0", "dejavusans.ttf", 0, "Unable to set font pixel size"},
        {"size -5", "dejavusans.ttf", -5, "Unable to set font pixel size"},
        {"size NaN", "dejavusans.ttf", nan, "Unable to set font pixel size"},
        {"size infinite", "dejavusans.ttf", std::numeric_limits<float>::infinity(), "Unable to set font pixel size"},
        {"size 100000", "dejavusans.ttf", 100000, "Unable to set font pixel size"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        const int32_t index = Font_AddTrueType(c.file, false, false, 32, 127, c.size);
        const std::string output = testing::internal::GetCapturedStdout();
        EXPECT_NE(output.find(c.message), std::string::npos) << c.name << ":\n" << output;
        ASSERT_TRUE(Font_Exists(index)) << c.name;  // added all the same
        CFontQX* font = Font_Data(index);
        EXPECT_EQ(font->TextWidth(Codes(U"Hello").data()), 0) << c.name;
        EXPECT_EQ(font->m_textureId, -1) << c.name;
        EXPECT_EQ(font->m_glyphCount, 0) << c.name;
    }
    // A truncated file may open; whatever FreeType makes of it, nothing breaks.
    testing::internal::CaptureStdout();
    const int32_t truncated = Font_AddTrueType("truncated.ttf", false, false, 32, 127, 12);
    testing::internal::GetCapturedStdout();
    EXPECT_GE(Font_Data(truncated)->TextWidth(Codes(U"Hello").data()), 0);
}

TEST_F(TrueType, DynamicTextureSizesAreClamped) {
    for (int32_t size : {0, 1, -50, 1 << 20}) {
        Font_DynamicTextureSize = size;
        CFontQX font("dejavusans.ttf", false, false, 32, 127, 12.0f);
        ASSERT_GE(font.m_cache.cellCount, 1) << size;
        EXPECT_GE(font.m_cache.textureWidth, font.m_cache.cellWidth + 6) << size;
        EXPECT_LE(font.m_cache.textureWidth, 16384) << size;
        // Every glyph of a long text goes through the cache, reusing cells
        // (one glyph a frame: without a GL device nothing may be flushed).
        int32_t width = 0;
        for (char32_t c : std::u32string(U"The quick brown fox jumps over the lazy dog 0123456789")) {
            ++debugFrameCounter;
            width += font.TextWidth(Codes(std::u32string(1, c)).data());
        }
        EXPECT_GT(width, 100) << size;
    }
}

}  // namespace
