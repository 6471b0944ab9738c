// Fonts of the game data and the font table: the FONT entry in both layouts
// (size word, range word, scales, ascender offset), measuring with the
// missing-glyph fallback, malformed entries that stop the load, the table's
// names, growth and deletion, sprite fonts made from sprite frames, and the
// built-in font's glyph table against its image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "core/game_load_support.h"
#include "foundation/memory_manager.h"
#include "gfx/image_decoders.h"
#include "gfx/texture_page_entry.h"
#include "lib/font_chunks.h"
#include "lib/graphic_chunks.h"
#include "runtime/runtime.h"

namespace {

using zvtools::FontDef;
using zvtools::GlyphDef;

// Width and shift get the same value; the width tests below depend on the shift, the line height
// on the height.
GlyphDef Glyph(uint16_t code, int16_t shift, int16_t height = 10) {
    GlyphDef g;
    g.code = code;
    g.width = shift;
    g.height = height;
    g.shift = shift;
    return g;
}

// The codes must rise, since the loader rejects a font whose glyphs are out of order. The taller b
// makes the line height 12 and not 10.
FontDef Abc(float xScale = 1.0f) {
    FontDef f;
    f.name = "fnt_abc";
    f.glyphs = {Glyph('a', 5), Glyph('b', 5, 12), Glyph('c', 5)};
    f.xScale = xScale;
    return f;
}

// Writes the fonts into a complete data file and loads it, so each test goes through the real
// loader. The dispatch member of the result tells whether the load succeeded. Version 17 selects
// the newer entry layout, 16 the older one.
LoadResult LoadFonts(std::vector<FontDef> fonts, uint8_t version = 17) {
    zvtools::DataFileWriter w;
    w.Header().version = version;
    for (auto& f : fonts) zvtools::AddFont(w, std::move(f));
    return LoadWriter(w);
}

// TextWidth gets a pointer and no length, so the closing 0 is what ends the text. It also gives
// the empty string a valid pointer.
std::vector<int32_t> Codes(const std::u32string& text) {
    std::vector<int32_t> codes(text.begin(), text.end());
    codes.push_back(0);
    return codes;
}

TEST(FontChunk, TextWidthTruncatesAfterEveryGlyph) {
    // Each shift is 5 * 0.5 = 2.5, and the running sum is cut to a whole number after every glyph:
    // 2.5 to 2, 4.5 to 4, 6.5 to 6. Cutting once at the end would give 7.
    ASSERT_TRUE(LoadFonts({Abc(0.5f)}).dispatch);
    CFontQX* f = Font_Data(0);
    ASSERT_NE(f, nullptr);
    struct Case {
        const char* name;
        std::u32string text;
        int32_t width;
    };
    const Case cases[] = {
        {"abc at scale 0.5: 2, 4, 6 (not 7)", U"abc", 6},
        {"a missing glyph adds nothing", U"axc", 4},
        {"above the basic plane never matches", U"a\U0001F600", 2},
        {"empty", U"", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(f->TextWidth(Codes(c.text).data()), c.width) << c.name;
    EXPECT_EQ(f->TextWidth(nullptr), 0);
    EXPECT_EQ(f->LineHeight(), 12);  // the tallest glyph
}

TEST(FontChunk, MissingGlyphsFallBackToTheRectangle) {
    FontDef f = Abc();
    // Code 0x25AF is above 'c', so appending it keeps the code order the loader demands.
    f.glyphs.push_back(Glyph(0x25AF, 7));
    ASSERT_TRUE(LoadFonts({f}).dispatch);
    CFontQX* font = Font_Data(0);
    // Neither the accented letter nor the code above 0xFFFF is in the font, so both take the
    // rectangle's shift of 7. Without that glyph, as in the test before, they would add nothing.
    EXPECT_EQ(font->TextWidth(Codes(U"a\u00e9\U00010000").data()), 5 + 7 + 7);
    EXPECT_EQ(font->FindGlyph(0x25AF)->shift, 7);
    EXPECT_EQ(font->GetShift('b'), 5);
}

TEST(FontChunk, EntryFieldsInBothLayouts) {
    struct Case {
        const char* name;
        uint8_t version;
        float size;
        // When set, this word goes into the file as it stands, in place of one derived from size.
        std::optional<uint32_t> sizeWord;
        float wantSize;
        int32_t wantAscender;
    };
    // In the newer layout a negative float marks a fractional size: 0xC1280000 is -10.5 and must
    // load as 10.5. The older layout has no ascender offset, so 0 is expected there although the
    // definition says 3.
    const Case cases[] = {
        {"newer layout: negative float bits give 10.5", 17, 10.5f, std::nullopt, 10.5f, 3},
        {"newer layout: a whole size word", 17, 12.0f, std::nullopt, 12.0f, 3},
        {"older layout: the integer", 16, 14.0f, std::nullopt, 14.0f, 0},
        {"newer layout: the bit pattern of -10.5 written directly", 17, 0, 0xC1280000u, 10.5f, 3},
    };
    for (const Case& c : cases) {
        FontDef f = Abc();
        f.size = c.size;
        f.sizeWord = c.sizeWord;
        f.faceName = "Face";
        // Bold is set and italic is not, so reading one flag for the other would show. The numbers
        // that follow differ from the defaults for the same reason.
        f.bold = true;
        f.first = 40;
        f.charset = 2;
        f.antialias = 1;
        f.last = 200;
        f.yScale = 2.0f;
        f.ascenderOffset = 3;
        const LoadResult r = LoadFonts({f}, c.version);
        ASSERT_TRUE(r.dispatch) << c.name << r.output;
        CFontQX* font = Font_Data(0);
        EXPECT_FLOAT_EQ(font->GetSize(), c.wantSize) << c.name;
        EXPECT_EQ(font->m_ascenderOffset, c.wantAscender) << c.name;
        EXPECT_STREQ(font->GetFontName(), "Face") << c.name;
        EXPECT_TRUE(font->GetBold()) << c.name;
        EXPECT_FALSE(font->GetItalic()) << c.name;
        EXPECT_EQ(font->GetFirst(), 40) << c.name;
        EXPECT_EQ(font->m_charset, 2) << c.name;
        EXPECT_EQ(font->m_antialias, 1) << c.name;
        EXPECT_EQ(font->GetLast(), 200) << c.name;
        // The tallest glyph, 12, times the vertical scale of 2.
        EXPECT_EQ(font->LineHeight(), 24) << c.name;
        EXPECT_STREQ(Font_GetName(0), "fnt_abc") << c.name;
    }
    // Zero in bits 16-31 keeps the defaults of charset and antialias.
    ASSERT_TRUE(LoadFonts({Abc()}).dispatch);
    // This load also shows that 2 and 1 from the previous font do not linger.
    EXPECT_EQ(Font_Data(0)->m_charset, 0);
    EXPECT_EQ(Font_Data(0)->m_antialias, 0);
}

TEST(FontChunk, MalformedEntriesStopTheLoad) {
    struct Case {
        const char* name;
        void (*spoil)(FontDef&);
        const char* message;
    };
    // Every case damages one thing in an otherwise good font, so the expected message points to
    // the check that caught it. Glyph codes must rise strictly: a swap and a duplicate fail with
    // the same message.
    const Case cases[] = {
        {"a glyph offset of 0", [](FontDef& f) { f.glyphOffsetOverrides = {{1, 0}}; }, "FONT: glyph 1"},
        {"a glyph past the file", [](FontDef& f) { f.glyphOffsetOverrides = {{0, 0x7FFFFFF0u}}; }, "FONT: glyph 0"},
        {"kerning pairs past the file", [](FontDef& f) { f.glyphs[2].kerningCount = 30000; }, "kerning pairs"},
        {"negative kerning count", [](FontDef& f) { f.glyphs[2].kerningCount = -1; }, "kerning pairs"},
        {"codes out of order", [](FontDef& f) { std::swap(f.glyphs[0], f.glyphs[1]); }, "not in code order"},
        {"a repeated code", [](FontDef& f) { f.glyphs[1].code = 'a'; }, "not in code order"},
    };
    for (const Case& c : cases) {
        FontDef f = Abc();
        c.spoil(f);
        // Loading must stop with an error, not skip the bad font; the text is checked too, because
        // a failure for another reason would prove nothing.
        const LoadResult r = LoadFonts({f});
        EXPECT_FALSE(r.dispatch) << c.name;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.name << ":\n" << r.output;
    }
    // A chunk too short for its own count.
    zvtools::DataFileWriter w;
    // The count is 9 in little-endian bytes, but a single 4-byte offset follows where 36 bytes are
    // needed.
    w.AddRawChunk("FONT", {9, 0, 0, 0, 4, 0, 0, 0});
    const LoadResult r = LoadWriter(w);
    EXPECT_FALSE(r.dispatch);
    EXPECT_NE(r.output.find("FONT: the chunk is too short for its 9 entries"), std::string::npos) << r.output;
}

TEST(FontTable, NamesGrowthAndDeletion) {
    zvtools::DataFileWriter w;
    zvtools::AddFont(w, Abc());
    // The absent font still occupies slot 1, so the second font gets index 2. The total counts
    // slots, the loaded count leaves out the empty one.
    zvtools::AddAbsentFont(w);
    FontDef second = Abc();
    second.name = "fnt_second";
    zvtools::AddFont(w, second);
    ASSERT_TRUE(LoadWriter(w).dispatch);
    EXPECT_EQ(Font_Count(), 3);
    EXPECT_EQ(Font_CountLoaded(), 2);
    // Below the range, an absent slot and one past the end all give the same placeholder name.
    for (int32_t bad : {-1, 1, 3}) EXPECT_STREQ(Font_GetName(bad), "<undefined>") << bad;
    EXPECT_EQ(Font_Find("fnt_second"), 2);
    EXPECT_EQ(Font_Find("fnt_none"), -1);
    EXPECT_EQ(Font_Data(1), nullptr);
    EXPECT_EQ(Font_Data(3), nullptr);

    // New fonts go to the end even though slot 1 is free, and the generated name contains the new
    // index. A missing file still gives a slot, with a font that has no width.
    const int32_t added = Font_AddTrueType("no_such_font.ttf", false, false, 32, 127, 12);
    EXPECT_EQ(added, 3);
    EXPECT_STREQ(Font_GetName(3), "__newfont3");
    EXPECT_EQ(Font_Data(3)->TextWidth(Codes(U"abc").data()), 0);  // the file is missing
    EXPECT_EQ(Font_AddTrueType("no_such_font.ttf", false, false, 32, 127, 12), 4);

    // Deleting empties the slot without moving the others, so the count stays 5 and the indexes
    // held elsewhere remain right. The second call finds nothing to delete and reports false.
    EXPECT_TRUE(Font_Delete(2));
    EXPECT_FALSE(Font_Delete(2));
    EXPECT_EQ(Font_Find("fnt_second"), -1);
    EXPECT_EQ(Font_Count(), 5);
    Font_Shutdown();
    EXPECT_EQ(Font_Count(), 0);
}

// A sprite of `frames` frames of 4 x 6 whose frame i is trimmed to x offset
// 1 and crop width 1 + i % 3 (page entries of its own, no texture needed).
int32_t MakeSprite(int32_t frames) {
    const int32_t index = Sprite_AddEmpty();
    CSprite* s = Sprite_Data(index);
    s->m_width = 4;
    s->m_height = 6;
    s->m_numFrames = frames;
    s->m_pageEntries = static_cast<const TexturePageEntry**>(ZV_ALLOC(sizeof(TexturePageEntry*) * size_t(frames), true));
    for (int32_t f = 0; f < frames; ++f) {
        auto* e = static_cast<TexturePageEntry*>(ZV_ALLOC(sizeof(TexturePageEntry), true));
        *e = TexturePageEntry{0, 0, 4, 6, 1, 0, int16_t(1 + f % 3), 6, 4, 6, -1};
        s->m_pageEntries[f] = e;
    }
    // The entries were allocated here and not loaded with the game data. The flag and the count
    // record that they belong to this sprite.
    s->m_pageEntriesOwned = true;
    s->m_ownedPageEntryCount = frames;
    return index;
}

TEST(SpriteFonts, GlyphsFromFrames) {
    // Starts from empty tables, so that sprites and fonts of earlier tests cannot interfere.
    Sprite_FreeAll();
    Font_Init();
    const int32_t five = MakeSprite(5);
    struct Case {
        const char* name;
        const char* text;
        std::vector<uint16_t> codes;  // in code order
        std::vector<int16_t> frames;  // the frame of each
        int32_t first, last;
    };
    // Characters take frames in order, and those beyond the last frame are dropped. An appended
    // space gets the number after the last used one: 2 for AB, and 5 on a five-frame sprite, where
    // no such frame exists. The last code is 32 plus the glyph count, not the highest code: AB
    // gives 32 + 3 = 35. In the malformed text, 0xFF read as the lead of a 3-byte character gives
    // 0xF000.
    const Case cases[] = {
        {"AB: a space is appended", "AB", {32, 'A', 'B'}, {2, 0, 1}, 32, 35},
        {"more characters than frames", "ABCDEFG", {32, 'A', 'B', 'C', 'D', 'E'}, {5, 0, 1, 2, 3, 4}, 32, 38},
        {"a space of its own", "A B", {32, 'A', 'B'}, {1, 0, 2}, 32, 35},
        {"2- and 3-byte characters", "\xc3\xa9\xe2\x82\xac", {32, 0xE9, 0x20AC}, {2, 0, 1}, 32, 35},
        {"malformed UTF-8 decodes leniently, never past the end", "\xff\x80", {32, 0xF000}, {1, 0}, 32, 34},
        {"empty text: only the space", "", {32}, {0}, 32, 33},
    };
    for (const Case& c : cases) {
        CFontQX font(five, c.text, false, 1);
        ASSERT_EQ(font.m_glyphCount, int32_t(c.codes.size())) << c.name;
        for (size_t i = 0; i < c.codes.size(); ++i) {
            EXPECT_EQ(font.m_glyphs[i]->code, c.codes[i]) << c.name << " glyph " << i;
            // In a sprite font the width field holds the frame number, not a size in pixels.
            EXPECT_EQ(font.m_glyphs[i]->width, c.frames[i]) << c.name << " glyph " << i;
            // Monospaced: width + separation (a lone appended space has no
            // glyph to take its width from).
            if (c.codes.size() > 1) {
                // The sprite is 4 wide and the separation is 1, whatever the frame was trimmed to.
                EXPECT_EQ(font.m_glyphs[i]->shift, 5) << c.name;
            }
        }
        EXPECT_EQ(font.GetFirst(), c.first) << c.name;
        EXPECT_EQ(font.GetLast(), c.last) << c.name;
        EXPECT_EQ(font.m_lineHeight, 6) << c.name;
    }
    // Proportional: shift = right + separation - left, offset = -left; the
    // appended space takes the widest shift.
    CFontQX proportional(five, "ABC", true, 2);
    ASSERT_EQ(proportional.m_glyphCount, 4);
    const FontGlyph* a = proportional.FindGlyph('A');
    const FontGlyph* c3 = proportional.FindGlyph('C');
    const CSprite* s = Sprite_Data(five);
    const TexturePageEntry* e = s->m_pageEntries[2];
    EXPECT_EQ(c3->shift, e->xOffset + e->cropWidth + 2 - e->xOffset);
    EXPECT_EQ(c3->offset, -e->xOffset);
    EXPECT_GE(proportional.FindGlyph(' ')->shift, a->shift);
    EXPECT_EQ(proportional.FindGlyph(' ')->shift, std::max({a->shift, proportional.FindGlyph('B')->shift, c3->shift}));

    // The table: first 65 on a 3-frame sprite gives A, B, C and the space.
    const int32_t three = MakeSprite(3);
    const int32_t index = Font_AddSprite(three, 65, false, 0);
    ASSERT_TRUE(Font_Exists(index));
    EXPECT_EQ(Font_Data(index)->m_glyphCount, 4);
    EXPECT_NE(Font_Data(index)->FindGlyph('C'), nullptr);
    // Replacing keeps the index and rebuilds the glyphs: x, y and the appended space make 3. An
    // index outside the table, as below, is refused.
    EXPECT_TRUE(Font_ReplaceSpriteExt(index, five, "xy", false, 0));
    EXPECT_EQ(Font_Data(index)->m_glyphCount, 3);
    EXPECT_FALSE(Font_ReplaceSprite(99, five, 65, false, 0));
    // A sprite with no frames makes an empty font that still takes a slot.
    const int32_t empty = Sprite_AddEmpty();
    // Without frames not even the space is added, and the font refers to no sprite (-1).
    const int32_t none = Font_AddSpriteExt(empty, "AB", false, 0);
    EXPECT_TRUE(Font_Exists(none));
    EXPECT_EQ(Font_Data(none)->m_glyphCount, 0);
    EXPECT_EQ(Font_Data(none)->m_spriteIndex, -1);
    Font_Shutdown();
    Sprite_FreeAll();
}

// The built-in record's glyph table and image agree: every glyph's box lies
// on the image, every visible character has ink in its box and no two look
// alike, the space is blank, and no ink falls outside the boxes (where a
// neighbour's quad would pick it up).
TEST(BuiltinFont, GlyphTableMatchesItsImage) {
    const BuiltinFontRecord& record = Font_BuiltinRecord;
    // The array sizes and codes are asserted, not just expected, because the loops below index
    // with them.
    ASSERT_EQ(record.glyphCount, 96);
    int width = 0, height = 0;
    // The pixels come back as four bytes each, alpha last. They are read until the end of the
    // test, so PNG_FreeDecoder must stay the final step.
    const uint8_t* rgba = PNG_DecodeFromMemory(record.image, record.imageLength, &width, &height, false);
    ASSERT_NE(rgba, nullptr);
    ASSERT_EQ(width, 256);
    ASSERT_EQ(height, 128);
    std::vector<uint8_t> covered(size_t(width) * height, 0);
    std::vector<std::vector<uint8_t>> looks;
    for (int32_t i = 0; i < record.glyphCount; ++i) {
        const BuiltinFontGlyph& g = record.glyphs[i];
        // Codes run from 32 without gaps, which lets the position in looks stand for the code, 32
        // + j, in the message below.
        ASSERT_EQ(g.code, 32 + i);
        EXPECT_EQ(g.shift, 9) << g.code;
        // The whole box must lie on the image before the loops read it; a bad entry would
        // otherwise index outside rgba and covered.
        ASSERT_TRUE(g.x >= 0 && g.y >= 0 && g.width > 0 && g.height > 0 && g.x + g.width <= width &&
                    g.y + g.height <= height)
            << g.code;
        std::vector<uint8_t> alpha;
        for (int y = g.y; y < g.y + g.height; ++y) {
            for (int x = g.x; x < g.x + g.width; ++x) {
                alpha.push_back(rgba[(size_t(y) * width + x) * 4 + 3]);
                covered[size_t(y) * width + x] = 1;
            }
        }
        // At least one pixel must be more than half opaque, so faint edge pixels alone do not
        // count as ink.
        const bool inked = std::any_of(alpha.begin(), alpha.end(), [](uint8_t a) { return a > 128; });
        EXPECT_EQ(inked, g.code != ' ') << g.code;
        // Compares with the glyphs already seen, so each pair is tested once. The alpha values are
        // compared as one row-by-row list.
        for (size_t j = 0; j < looks.size(); ++j) EXPECT_NE(looks[j], alpha) << g.code << " looks like " << 32 + j;
        looks.push_back(alpha);
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const size_t p = size_t(y) * width + x;
            if (!covered[p]) {
                // Stricter than the ink test above: even a faint alpha outside the boxes fails.
                ASSERT_EQ(rgba[p * 4 + 3], 0) << "ink outside the glyph boxes at " << x << ", " << y;
            }
        }
    }
    PNG_FreeDecoder();
}

}  // namespace
