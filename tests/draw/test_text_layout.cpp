// Text layout without drawing: splitting a text into lines (line feeds,
// carriage returns and their pairs, legacy '#', word wrap), the widest line,
// the height of a text, the alignment setters and the default fonts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assets/assets.h"
#include "core/game_load_support.h"
#include "draw/draw.h"
#include "draw/text.h"
#include "gfx/builtin_images.h"
#include "lib/font_chunks.h"
#include "runtime/runtime.h"

namespace {

// A font of the game data in which every printable ASCII character advances
// 10 pixels, except 'W' (50), with glyphs 12 pixels high.
void LoadTenPixelFont(int major) {
    zvtools::DataFileWriter w;
    w.Header().majorVersion = major;
    zvtools::FontDef f;
    f.name = "fnt_ten";
    for (uint16_t c = 32; c < 127; ++c) {
        zvtools::GlyphDef g;
        g.code = c;
        g.shift = c == 'W' ? 50 : 10;
        // The glyph is as wide as its advance, so expected widths are plain sums: "abc" is 30 and
        // "Wab" is 70.
        g.width = g.shift;
        g.height = 12;
        f.glyphs.push_back(g);
    }
    zvtools::AddFont(w, f);
    const LoadResult r = LoadWriter(w);
    // A failed ASSERT returns from this helper only. The calling test goes on, and its own
    // expectations then run without the font.
    ASSERT_TRUE(r.dispatch) << r.output;
    GR_Text_SetFont(0);
    ASSERT_EQ(GR_Text_GetFont(), 0);
}

// Runs the splitter and turns its list into plain strings that a row can be compared with. It
// works on a copy because the splitter takes a non-const buffer, while the rows are const.
std::vector<std::string> Split(const std::string& text, int32_t width) {
    std::string copy = text;
    TStringList list;
    GR_Text_SplitLines(copy.data(), width, &list);
    std::vector<std::string> lines;
    for (int32_t i = 0; i < list.Count(); ++i) {
        TStringList::View line(list, i);
        std::string s;
        // The codes are 32-bit and end at a zero. Narrowing them to char is lossless only for
        // ASCII, so the rows keep to ASCII text.
        for (const int32_t* c = line.Codes(); *c != 0; ++c) s += char(*c);
        lines.push_back(s);
    }
    return lines;
}

// One splitting case. A negative width turns wrapping off, while 0 still wraps; the name is
// printed when the case fails.
struct Row {
    const char* name;
    std::string text;
    int32_t width;
    std::vector<std::string> lines;
};

TEST(TextLayout, LineSplitting) {
    LoadTenPixelFont(2);
    // Widths are in pixels of the ten-pixel font. "aaa bbb" measures 70 and breaks at width 40
    // into two words of 30 each, while "aaaa" measures exactly 40 and stays on one line.
    const Row rows[] = {
        {"empty text", "", -1, {}},
        {"a trailing line feed adds no line", "abc\n", -1, {"abc"}},
        {"a leading line feed is an empty line", "\nabc", -1, {"", "abc"}},
        {"two line feeds", "a\n\nb", -1, {"a", "", "b"}},
        {"CR LF", "a\r\nb", -1, {"a", "b"}},
        {"LF CR", "a\n\rb", -1, {"a", "b"}},
        {"CR CR", "a\r\rb", -1, {"a", "", "b"}},
        {"CR LF LF: the repeat of the pair's second half is skipped", "a\r\n\nb", -1, {"a", "b"}},
        {"spaces only, no wrapping", "   ", -1, {"   "}},
        {"newer data keeps '#'", "a#b", -1, {"a#b"}},
        {"wrap at the space", "aaa bbb", 40, {"aaa", "bbb"}},
        {"wrap: a carriage return is a character", "a\rb", 100, {"a\rb"}},
        {"wrap: a line feed still breaks", "ab\ncd", 100, {"ab", "cd"}},
        {"a word wider than the width stays whole", "aaaaaa bb", 30, {"aaaaaa", "bb"}},
        {"trailing spaces add no line", "aaa bbb   ", 40, {"aaa", "bbb"}},
        {"spaces only, wrapping", "    ", 40, {}},
        {"exactly the width fits", "aaaa", 40, {"aaaa"}},
        // One character alone wider than the width takes a line of its own
        // instead of the rest of the text being dropped.
        {"a character wider than the width", "Wab", 30, {"W", "ab"}},
        {"a wide character before a line feed", "W\nab", 30, {"W", "ab"}},
        {"wide characters between spaces", "W W", 30, {"W", "W"}},
        {"width 0: a character a line", "ab c", 0, {"a", "b", "c"}},
        {"a negative width does not wrap", "aaa bbb", -5, {"aaa bbb"}},
    };
    for (const Row& r : rows) EXPECT_EQ(Split(r.text, r.width), r.lines) << r.name;
    Font_Shutdown();
}

TEST(TextLayout, LegacyHashNewlines) {
    LoadTenPixelFont(1);
    // The '#' rules below belong to older data, so the load with major version 1 must have left
    // this flag false.
    ASSERT_FALSE(Game_LayerEra);
    EXPECT_EQ(Split("a#b", -1), (std::vector<std::string>{"a", "b"}));
    // The literal holds four characters: a, backslash, '#', b. The backslash keeps the '#' from
    // breaking the line and is itself dropped.
    EXPECT_EQ(Split("a\\#b", -1), (std::vector<std::string>{"a#b"}));
    Font_Shutdown();
}

TEST(TextLayout, WidthHeightAndAlignment) {
    LoadTenPixelFont(2);
    struct Case {
        const char* name;
        std::string text;
        int32_t separation, width;
        int32_t wantWidth, wantHeight;
    };
    // A height is the separation times the lines after the first, plus one glyph height: 2 * 20 +
    // 12 = 52. Separation -1 gives 12 a line, so two lines take 24. "aaa bbbb" wraps at 40 into
    // lines of 30 and 40, and the wider one is the result.
    const Case cases[] = {
        {"empty", "", -1, -1, 0, 0},
        {"two lines of the default separation", "a\nbcd", -1, -1, 30, 24},
        {"three lines, separation 20", "a\nb\nc", 20, -1, 10, 52},
        {"wrapped", "aaa bbbb", -1, 40, 40, 24},
    };
    for (const Case& c : cases) {
        // Each measurement gets its own buffer, so the height cannot depend on what the width call
        // did to the text.
        std::string a = c.text, b = c.text;
        EXPECT_EQ(GR_Text_Width(a.data(), c.width), c.wantWidth) << c.name;
        EXPECT_EQ(GR_Text_Height(b.data(), c.separation, c.width), c.wantHeight) << c.name;
    }
    EXPECT_EQ(GR_Text_Width(nullptr, -1), 0);
    struct Align {
        int32_t value, stored;
    };
    // The order matters: 7 comes right after 2, so reading 0 shows that an out-of-range value
    // resets the alignment instead of leaving the previous one.
    for (const Align& a : {Align{1, 1}, Align{2, 2}, Align{7, 0}, Align{-1, 0}, Align{0, 0}}) {
        GR_Text_SetHAlign(a.value);
        GR_Text_SetVAlign(a.value);
        EXPECT_EQ(GR_Text_GetHAlign(), a.stored) << a.value;
        EXPECT_EQ(GR_Text_GetVAlign(), a.stored) << a.value;
    }
    // A deleted font falls back to the default font at the next operation.
    Font_Delete(0);
    // With the deleted font this text would measure 30, so 27 proves the fallback.
    std::string abc = "abc";
    EXPECT_EQ(GR_Text_Width(abc.data(), -1), 27);  // the built-in font: 9 each
    GR_Text_SetFont(5);
    EXPECT_EQ(GR_Text_GetFont(), -1);
    GR_Text_Shutdown();
    Font_Shutdown();
}

TEST(TextLayout, DefaultFonts) {
    // Newer data: the built-in record, every glyph advancing 9 pixels.
    Game_LayerEra = true;
    // The era flag is set before the font is requested, and the shutdown comes between, so a font
    // left by an earlier test is not the one examined.
    GR_Text_Shutdown();
    CFontQX* font = GR_Text_FontInUse();
    ASSERT_NE(font, nullptr);
    EXPECT_STREQ(font->GetFontName(), "Roboto Mono");
    EXPECT_FLOAT_EQ(font->GetSize(), 11.0f);
    EXPECT_TRUE(font->GetBold());
    EXPECT_EQ(font->GetFirst(), 32);
    EXPECT_EQ(font->GetLast(), 127);
    EXPECT_EQ(font->m_charset, 1);
    EXPECT_EQ(font->m_antialias, 2);
    // Both ends of the range count: 127 - 32 + 1 = 96.
    EXPECT_EQ(font->m_glyphCount, 96);
    for (int32_t c = 32; c < 128; ++c) EXPECT_EQ(font->GetShift(c), 9) << c;
    GR_Text_Shutdown();
    // Older data: the legacy debug font on the built-in glyph table.
    Game_LayerEra = false;
    font = GR_Text_FontInUse();
    ASSERT_NE(font, nullptr);
    EXPECT_STREQ(font->GetFontName(), "debug");
    EXPECT_EQ(font->GetFirst(), 32);
    EXPECT_EQ(font->GetLast(), 136);
    EXPECT_EQ(font->m_glyphCount, 105);
    EXPECT_FLOAT_EQ(font->m_edgePadding, 0.5f);
    for (int32_t c = 32; c <= 136; ++c) {
        // The table holds four values a glyph, starting at character 32, and the third is the
        // advance. For 'H' (72) that is entry (72 - 32) * 4 + 2 = 162.
        EXPECT_EQ(font->GetShift(c), BuiltinImages_DebugFontGlyphs[(c - 32) * 4 + 2]) << c;
    }
    std::string hi = "Hi";
    EXPECT_EQ(GR_Text_Width(hi.data(), -1),
              BuiltinImages_DebugFontGlyphs[('H' - 32) * 4 + 2] + BuiltinImages_DebugFontGlyphs[('i' - 32) * 4 + 2]);
    GR_Text_Shutdown();
}

}  // namespace
