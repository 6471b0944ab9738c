// Blending after the first frame, through the real runner: a legacy and a
// layer-era game draw a half-transparent rectangle, a sprite with
// transparent texels and a line of text in Draw and in Draw GUI every frame,
// with and without the application surface; frames 1, 2 and 5 match and
// hold the blended colours.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/font_chunks.h"
#include "play_faults_support.h"

namespace {

using namespace playfaults;

// A bitmap font with one glyph 'H' (5 x 7, 17 opaque texels; the rest of
// its cell is white of alpha 0).
void HFont(zvtools::DataFileWriter& w) {
    const int page = zvtools::AddGlyphPage(
        w, 8, 10, {{1, 1, {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}}});
    zvtools::FontDef f;
    f.name = "fnt_h";
    f.size = 10.0f;
    f.pageEntry = page;
    zvtools::GlyphDef h;
    h.code = 'H', h.x = 1, h.y = 1, h.width = 5, h.height = 7, h.shift = 6;
    f.glyphs = {h};
    zvtools::AddFont(w, f);
}

// Half-transparent white rectangle, the sprite, and a red "H" at row y.
std::string DrawRow(int y) {
    return Call("draw_set_alpha", {Num(0.5)}) + Call("draw_set_colour", {Num(0xFFFFFF)}) +
           Call("draw_rectangle", {Num(10), Num(y), Num(29), Num(y + 19), Num(0)}) +
           Call("draw_set_alpha", {Num(1)}) + Call("draw_sprite", {Num(0), Num(0), Num(40), Num(y)}) +
           Call("draw_set_colour", {Num(0x0000FF)}) + Call("draw_set_font", {Num(0)}) +
           Call("draw_text", {Num(70), Num(y), Text("H")});
}


// The blended row drawn at y: the rectangle half white over the grey, the
// sprite's transparent half showing the grey, the glyph's 17 texels only.
void ExpectBlendedRow(const Frame& f, int y, const std::string& what) {
    SCOPED_TRACE(what + " row " + std::to_string(y));
    EXPECT_TRUE(Near(f.Rgb(20, y + 10), 160, 160, 160)) << std::hex << f.Rgb(20, y + 10);
    EXPECT_TRUE(Near(f.Rgb(43, y + 8), 0, 0, 255)) << std::hex << f.Rgb(43, y + 8);
    EXPECT_TRUE(Near(f.Rgb(52, y + 8), 64, 64, 64)) << std::hex << f.Rgb(52, y + 8);
    int red = 0;
    for (int yy = y; yy < y + 12; ++yy)
        for (int xx = 68; xx < 80; ++xx) red += Near(f.Rgb(xx, yy), 255, 0, 0, 40) ? 1 : 0;
    EXPECT_EQ(red, 17);
}

// Draws the row in the Draw event at y 10 and in Draw GUI at y 70 every
// frame; ends the game in frame 6.
void BlendGame(zvtools::DataFileWriter& w, int major, bool surfaceOn) {
    w.Header().version = 17;
    HalfTransparentSprite(w);
    HFont(w);
    std::string create = ".var instance n\npush.i 0\nconv.i.v\npop.v.v self.n\n";
    if (!surfaceOn) create += Call("application_surface_enable", {Num(0)});
    const std::string step = ".var instance n\n" + snippets::Bump("self.n") +
                             snippets::When("self.n", 6, Call("game_end", {}), "end_game");
    w.Header().majorVersion = major;
    w.Header().windowWidth = 128;
    w.Header().windowHeight = 128;
    w.Header().lastInstanceId = 100100;
    w.Header().roomOrder.push_back(0);
    zvtools::ObjectDef o;
    o.name = "obj_blend";
    o.events = {{kCreate, 0, Code(w, "qxl_Object_obj_blend_Create_0", create)},
                {kStep, 0, Code(w, "qxl_Object_obj_blend_Step_0", step)},
                {kDraw, 0, Code(w, "qxl_Object_obj_blend_Draw_0", Call("draw_clear", {Num(0x404040)}) + DrawRow(10))},
                {kDraw, kDrawGui, Code(w, "qxl_Object_obj_blend_Draw_64", DrawRow(70))}};
    const int index = zvtools::AddObject(w, o);
    zvtools::RoomEntry room;
    room.name = "rm_blend";
    room.width = 128;
    room.height = 128;
    room.instances = {snippets::Placed(index, 100001)};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
}

TEST(PlayFaults, BlendingHoldsAfterTheFirstFrame) {
    for (int major : {1, 2}) {
        for (bool surfaceOn : {true, false}) {
            SCOPED_TRACE("major " + std::to_string(major) + (surfaceOn ? " with" : " without") +
                         " the application surface");
            zvtools::DataFileWriter w;
            BlendGame(w, major, surfaceOn);
            Frames got = RunAndCaptureFrames(w, "1,2,5", {1, 2, 5});
            ASSERT_FALSE(got.run.timedOut);
            ASSERT_TRUE(got.loaded) << got.run.output << got.run.errors;
            const char* names[] = {"frame 1", "frame 2", "frame 5"};
            for (size_t i = 0; i < got.frames.size(); ++i) {
                ExpectBlendedRow(got.frames[i], 10, names[i]);
                ExpectBlendedRow(got.frames[i], 70, std::string(names[i]) + " GUI");
                EXPECT_TRUE(got.frames[i].pixels == got.frames[0].pixels) << names[i] << " differs from frame 1";
            }
        }
    }
}


}  // namespace
