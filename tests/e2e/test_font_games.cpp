// Fonts through the real runner: a FONT chunk's font and the "font_"
// builtins (TrueType fonts from the bundle, files and sizes that make no
// font, dynamic texture sizes, sprite fonts from malformed UTF-8, deleting
// and replacing with their messages), and text drawn by a game in its first
// frame and read back from the runner's capture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "game_snippets.h"
#include "lib/font_chunks.h"
#include "lib/graphic_chunks.h"
#include "test_draw_support.h"

namespace {

using namespace drawtest;

// If the file cannot be opened the iterators meet at once and the result is empty, which both
// tests check before they build a game.
std::string DejaVu() {
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A bitmap font "fnt_hi" ('H' and 'i' on their own page, ascender offset 2)
// and a 3-frame sprite whose frames are page entries of that page.
void Assets(zvtools::DataFileWriter& w) {
    w.Header().version = 17;
    // Each entry gives a glyph's left, top and rows, and the GlyphDefs below repeat the same
    // rectangles: H covers 5 by 7 pixels from (2, 2), i covers 1 by 7 from (10, 2). Moving a glyph
    // here means changing its x and y there too.
    const int page = zvtools::AddGlyphPage(w, 16, 12,
                                           {{2, 2, {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
                                            {10, 2, {"#", ".", "#", "#", "#", "#", "#"}}});
    zvtools::FontDef f;
    f.name = "fnt_hi";
    f.size = 10.5f;
    f.bold = true;
    f.pageEntry = page;
    f.ascenderOffset = 2;
    zvtools::GlyphDef h, i;
    // The shift is the pen's advance, the offset moves the glyph from the pen. With H at pen 10
    // the i has its pen at 10 + 6 = 16 and its column at 16 + 1 = 17, where the frame test looks
    // for it.
    h.code = 'H', h.x = 2, h.y = 2, h.width = 5, h.height = 7, h.shift = 6;
    i.code = 'i', i.x = 10, i.y = 2, i.width = 1, i.height = 7, i.shift = 2, i.offset = 1;
    f.glyphs = {h, i};
    zvtools::AddFont(w, f);
    zvtools::SpriteDef s;
    s.name = "spr_glyphs";
    s.width = 16;
    s.height = 12;
    s.frames = {page, page, page};
    zvtools::AddSprite(w, s);
}

// The "@" keeps a label apart from printed results, so that the text between two labels can be cut
// out of the output.
std::string Label(const std::string& text) { return snippets::Say("@" + text); }

TEST(FontGames, BuiltinsOverTheTable) {
    const std::string font = DejaVu();
    ASSERT_FALSE(font.empty()) << "fonts-dejavu-core is not installed";
    zvtools::DataFileWriter w;
    // The writer is still empty here, so the font and the sprite both get index 0, the number the
    // calls below use for them.
    Assets(w);
    // The sections depend on their order, since the expected font indices count up from the
    // chunk's font 0 through every font_add, and the delete and replace sections both work on font
    // 2. The sprite font's string is split after \x80 because A is a hexadecimal digit and would
    // otherwise be read as part of the escape.
    std::string create =
        Label("chunk") + Print("font_exists", {Num(0)}) + Print("font_get_name", {Num(0)}) +
        Print("font_get_size", {Num(0)}) + Print("font_get_bold", {Num(0)}) + Print("font_get_first", {Num(0)}) +
        Label("truetype") + Print("font_add", {Text("dejavusans.ttf"), Num(12), Num(0), Num(0), Num(32), Num(127)}) +
        Print("font_get_fontname", {Num(1)}) + Print("font_get_size", {Num(1)}) +
        Label("missing") + Print("font_add", {Text("missing.ttf"), Num(12), Num(0), Num(0), Num(32), Num(127)}) +
        Label("size0") + Print("font_add", {Text("dejavusans.ttf"), Num(0), Num(0), Num(0), Num(32), Num(127)}) +
        Label("huge") + Print("font_add", {Text("dejavusans.ttf"), Num(100000), Num(0), Num(0), Num(32), Num(127)}) +
        Label("texture0") + Call("font_set_dynamic_texture_size", {Num(0)}) +
        Print("font_add", {Text("dejavusans.ttf"), Num(12), Num(0), Num(0), Num(32), Num(127)}) +
        Print("string_width", {Text("ok")}) + Print("font_get_dynamic_texture_size", {}) +
        Label("texturebig") + Call("font_set_dynamic_texture_size", {Num(1 << 20)}) +
        Print("font_add", {Text("dejavusans.ttf"), Num(12), Num(0), Num(0), Num(32), Num(32)}) +
        ".var builtin font_texture_page_size\npush.v self.font_texture_page_size\ncall.i show_debug_message, 1\npopz.v\n" +
        Label("spritefont") + Print("font_add_sprite_ext", {Num(0), Text("\xff\x80" "A\xc3\xa9"), Num(1), Num(2)}) +
        Print("font_get_first", {Num(7)}) + Print("font_get_last", {Num(7)}) +
        Label("nosprite") + Print("font_add_sprite", {Num(9), Num(32), Num(0), Num(0)}) +
        Label("delete") + Print("font_delete", {Num(2)}) + Print("font_delete", {Num(2)}) +
        Label("replace") + Print("font_replace_sprite", {Num(2), Num(0), Num(65), Num(0), Num(0)}) +
        Print("font_get_first", {Num(2)}) +
        Label("end");
    DrawGame(w, "", create, 2);
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(w.Build(&bytes, &error)) << error;
    RunnerSandbox sandbox;
    sandbox.WriteFile("assets/game.unx", std::string(bytes.begin(), bytes.end()));
    sandbox.WriteFile("assets/dejavusans.ttf", font);
    const RunResult r = sandbox.Run({}, 60);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0) << r.output;
    // Returns the output after one label's line and before the next label. The 2 covers the "@"
    // and the newline: "@chunk\n" is 5 + 2 characters long. The first label has to come before the
    // second in the output, or the length wraps around.
    auto between = [&](const std::string& from, const std::string& to) {
        const size_t a = r.output.find("@" + from + "\n"), b = r.output.find("@" + to + "\n");
        // A game that stops early lacks the later labels; the marker then makes the comparisons
        // fail with a readable value.
        if (a == std::string::npos || b == std::string::npos) return std::string("<missing>");
        return r.output.substr(a + from.size() + 2, b - a - from.size() - 2);
    };
    // Compared as a whole, so no other line may appear in this section. A fractional size prints
    // with two decimals, 10.5 as 10.50, while the whole size 12 below prints as 12.
    EXPECT_EQ(between("chunk", "truetype"), "1\nfnt_hi\n10.50\n1\n32\n");
    EXPECT_NE(between("truetype", "missing").find("1\ndejavusans.ttf\n12\n"), std::string::npos) << r.output;
    // A font_add that fails to load its file still takes an index: 2 here, and 3 and 4 for the two
    // refused sizes.
    EXPECT_NE(between("missing", "size0").find("FreeType :: unable to find font file missing.ttf\n2\n"),
              std::string::npos) << r.output;
    EXPECT_NE(between("size0", "huge").find("Unable to set font pixel size\n3\n"), std::string::npos) << r.output;
    EXPECT_NE(between("huge", "texture0").find("Unable to set font pixel size\n4\n"), std::string::npos) << r.output;
    const std::string texture0 = between("texture0", "texturebig");
    EXPECT_NE(texture0.find("5\n"), std::string::npos) << texture0;
    EXPECT_NE(texture0.rfind("\n0\n"), std::string::npos) << texture0;  // kept as given
    // The size set through the builtin is read back through the variable font_texture_page_size,
    // unclamped: 1 << 20 is 1048576.
    EXPECT_NE(between("texturebig", "spritefont").find("6\n1048576\n"), std::string::npos) << r.output;
    // The first and last codes are 32 and 35, not codes taken from the string, where A is 65.
    EXPECT_NE(between("spritefont", "nosprite").find("7\n32\n35\n"), std::string::npos) << r.output;
    const std::string nosprite = between("nosprite", "delete");
    EXPECT_NE(nosprite.find("Trying to create font from non-existing sprite."), std::string::npos) << nosprite;
    // Unlike the failed TrueType fonts, a missing sprite gives -1.
    EXPECT_NE(nosprite.find("-1\n"), std::string::npos) << nosprite;
    // The first delete of font 2 gives 1; the second finds it gone and prints the message.
    const std::string deleted = between("delete", "replace");
    EXPECT_NE(deleted.find("1\n"), std::string::npos) << deleted;
    EXPECT_NE(deleted.find("Trying to delete non-existing font."), std::string::npos) << deleted;
    const std::string replaced = between("replace", "end");
    EXPECT_NE(replaced.find("Trying to replace non-existing font."), std::string::npos) << replaced;
    // Font 2 was deleted just before, hence the message above; font_get_first then answers 32, not
    // the 65 passed to the call.
    EXPECT_NE(replaced.find("1\n32\n"), std::string::npos) << replaced;
}

using drawtest::Frame;

TEST(FontGames, TextInTheFirstFrame) {
    const std::string font = DejaVu();
    ASSERT_FALSE(font.empty());
    zvtools::DataFileWriter w;
    Assets(w);
    // The index is kept in a global because the font is made in the create code and used by the
    // draw code.
    const std::string create = Store("global.tt", "font_add", {Text("dejavusans.ttf"), Num(12), Num(0), Num(0), Num(32), Num(127)});
    // White text on a cleared black frame lets the red channel alone tell ink from background. The
    // second string holds characters 233, 1046 and 1078, all beyond the 32 to 127 range given to
    // font_add, in two-byte UTF-8.
    const std::string draw = Call("draw_clear", {Num(0)}) + Call("draw_set_colour", {Num(0xFFFFFF)}) +
                             Call("draw_set_font", {Num(0)}) + Call("draw_text", {Num(10), Num(20), Text("Hi")}) +
                             Call("draw_set_font", {Var("global.tt")}) +
                             Call("draw_text", {Num(10), Num(60), Text("H\xc3\xa9 \xd0\x96\xd0\xb6")});
    DrawGame(w, draw, ".var global tt\n" + create, 2);
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(w.Build(&bytes, &error)) << error;
    RunnerSandbox sandbox;
    sandbox.WriteFile("assets/game.unx", std::string(bytes.begin(), bytes.end()));
    sandbox.WriteFile("assets/dejavusans.ttf", font);
    const std::string capture = sandbox.Folder() + "/capture";
    // The folder is made before the run, and its path goes to the runner in ZV_TEST_CAPTURE.
    ASSERT_EQ(std::system(("mkdir -p '" + capture + "'").c_str()), 0);
    const RunResult r = sandbox.Run({}, 60, {"ZV_TEST_CAPTURE=" + capture, "ZV_TEST_CAPTURE_FRAMES=1"});
    ASSERT_FALSE(r.timedOut);
    Frame f;
    ASSERT_TRUE(f.Load(capture + "/frame_1.pam")) << r.output << r.errors;
    // "Hi" from the bitmap font: the H's columns 0 and 4 lit on row 18, the
    // columns between dark; the i's dot at pen 16 + offset 1.
    EXPECT_GT(f.Red(10, 18), 200);
    // Row 18 is the glyph's top row: the text's y of 20 less the ascender offset of 2.
    EXPECT_LT(f.Red(11, 18), 50);
    EXPECT_GT(f.Red(14, 18), 200);
    // The bar is the fourth of the H's rows, so it lies at 18 + 3 = 21.
    EXPECT_GT(f.Red(12, 21), 200);  // the crossbar
    EXPECT_GT(f.Red(17, 18), 200);
    // The i's second row is the gap under its dot.
    EXPECT_LT(f.Red(17, 19), 50);
    // The TrueType line: ink on its rows, none far below them.
    int ink = 0, stray = 0;
    // The scan starts at row 55, below the bitmap text, whose seven rows end at 24, and a little
    // above the TrueType line's y of 60.
    for (int y = 55; y < 100; ++y) {
        for (int x = 0; x < 100; ++x) {
            const bool on = f.Red(x, y) > 128;
            // A true condition adds 1, so each lit pixel is counted once, as ink above row 80 or
            // as stray from there down.
            ink += on && y < 80;
            stray += on && y >= 80;
        }
    }
    EXPECT_GT(ink, 60) << r.output;
    EXPECT_EQ(stray, 0);
}

}  // namespace
