// What the game start and end set up and tear down, through the real
// runner: the options' start draw colour, the cursor and texture
// interpolation at start, and a restart that stops the old game's sounds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/audio_chunks.h"
#include "play_faults_support.h"

namespace {

using namespace playfaults;

// A 2 x 1 sprite, black then white: drawn 32 times wider it shows a grey
// ramp in the middle when textures are interpolated, a sharp edge when not.
int EdgeSprite(zvtools::DataFileWriter& w) {
    std::vector<uint8_t> pixels = {0, 0, 0, 255, 255, 255, 255, 255};
    zvtools::TextureDef texture;
    texture.image = zvtools::EncodeRgbaPng(2, 1, pixels);
    const int t = zvtools::AddTexture(w, texture);
    zvtools::PageEntryDef entry;
    entry.width = entry.cropWidth = entry.uncroppedWidth = 2;
    entry.height = entry.cropHeight = entry.uncroppedHeight = 1;
    entry.texture = int16_t(t);
    const int page = zvtools::AddPageEntry(w, entry);
    zvtools::SpriteDef sprite;
    sprite.name = "spr_edge";
    sprite.width = 2;
    sprite.height = 1;
    sprite.bboxRight = 1;
    sprite.collisionKind = 0;
    sprite.frames = {page};
    return zvtools::AddSprite(w, sprite);
}

// How many pixels of row y between x0 and x1 are neither black nor white.
int GreyPixels(const Frame& f, int y, int x0, int x1) {
    int grey = 0;
    for (int x = x0; x < x1; ++x) grey += !Near(f.Rgb(x, y), 0, 0, 0, 12) && !Near(f.Rgb(x, y), 255, 255, 255, 12);
    return grey;
}

// A layer-era game whose options name red as the start draw colour and
// show the cursor, with interpolation off in its header. The first run
// plays a looping sound, hides the cursor, turns interpolation on, leaves
// the draw colour blue after each frame and restarts in its third frame;
// the second run reports the sound and the cursor, and ends. Each run's
// first frame draws a rectangle in the colour it starts with (at x 10 in
// the first run, 50 in the second) and the edge sprite widened.
TEST(PlayFaults, GameStartAndEndSetUpAndTearDown) {
    zvtools::DataFileWriter w;
    w.Header().version = 17;
    w.Header().majorVersion = 2;
    w.Header().windowWidth = 128;
    w.Header().windowHeight = 128;
    w.Header().lastInstanceId = 100100;
    w.Header().roomOrder.push_back(0);
    w.Options().newAudio = true;
    w.Options().showCursor = true;
    w.Options().constants = {{"@@DrawColour", "0x0000FF"}};
    zvtools::SoundEntry sound;
    sound.name = "snd_loop";
    w.Chunk<zvtools::SoundChunk>().sounds.push_back(sound);
    w.Chunk<zvtools::AudioDataChunk>().entries.push_back(zvtools::MakeWave(1, 16, 22050, 22050));
    const int edge = EdgeSprite(w);

    const std::string firstRun =
        "push.i 1\nconv.i.v\npop.v.v global.run\n" + snippets::Say("run 1 cursor") + Print("window_get_cursor", {}) +
        Call("window_set_cursor", {Num(-1)}) + Call("texture_set_interpolation", {Num(1)}) +
        Store("global.voice", "audio_play_sound", {Num(0), Num(1), Num(1)}) + snippets::Say("run 1 playing") +
        Print("audio_is_playing", {Var("global.voice")});
    const std::string secondRun = "push.i 2\nconv.i.v\npop.v.v global.run\n" + snippets::Say("run 2 cursor") +
                                  Print("window_get_cursor", {}) + snippets::Say("run 2 playing") +
                                  Print("audio_is_playing", {Var("global.voice")});
    const std::string create = ".var global run\n.var global voice\n.var global again\n.var instance n\n"
                               "push.i 0\nconv.i.v\npop.v.v self.n\n" +
                               Store("global.again", "variable_global_exists", {Text("run")}) +
                               snippets::When("global.again", 0, firstRun, "first_run") +
                               snippets::When("global.again", 1, secondRun, "second_run");
    auto firstFrame = [&](int x, int y) {
        return Call("draw_rectangle", {Num(x), Num(10), Num(x + 19), Num(29), Num(0)}) +
               Call("draw_sprite_ext", {Num(edge), Num(0), Num(10), Num(y), Num(32), Num(8), Num(0), Num(0xFFFFFF),
                                        Num(1)});
    };
    const std::string draw = ".var global run\n.var instance n\n" + Call("draw_clear", {Num(0x404040)}) +
                             snippets::Bump("self.n") +
                             snippets::When("self.n", 1,
                                            snippets::When("global.run", 1, firstFrame(10, 60), "draw_run1") +
                                                snippets::When("global.run", 2, firstFrame(50, 90), "draw_run2"),
                                            "draw_first") +
                             Call("draw_set_colour", {Num(0xFF0000)});
    const std::string step =
        ".var global run\n.var instance n\n" +
        snippets::When("global.run", 1, snippets::When("self.n", 2, Call("game_restart", {}), "restart"), "step_run1") +
        snippets::When("global.run", 2, snippets::When("self.n", 3, Call("game_end", {}), "end"), "step_run2");
    zvtools::ObjectDef o;
    o.name = "obj_flow";
    o.events = {{kCreate, 0, Code(w, "qxl_Object_obj_flow_Create_0", create)},
                {kStep, 0, Code(w, "qxl_Object_obj_flow_Step_0", step)},
                {kDraw, 0, Code(w, "qxl_Object_obj_flow_Draw_0", draw)}};
    const int index = zvtools::AddObject(w, o);
    zvtools::RoomEntry room;
    room.name = "rm_flow";
    room.width = 128;
    room.height = 128;
    room.instances = {snippets::Placed(index, 100001)};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);

    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(w.Build(&bytes, &error)) << error;
    RunnerSandbox sandbox;
    sandbox.WriteFile("assets/game.unx", std::string(bytes.begin(), bytes.end()));
    const std::string capture = sandbox.Folder() + "/capture";
    ASSERT_EQ(std::system(("mkdir -p '" + capture + "'").c_str()), 0);
    const RunResult r =
        sandbox.Run({}, 60, {"ZV_TEST_CAPTURE=" + capture, "ZV_TEST_CAPTURE_FRAMES=1,2,3,4,5,6,7,8",
                             "ALSOFT_DRIVERS=null"});
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.errors.find("Sanitizer"), std::string::npos) << r.errors;
    EXPECT_EQ(r.errors.find("runtime error"), std::string::npos) << r.errors;
    const std::string lines = snippets::EventLines(r.output);
    EXPECT_NE(lines.find("run 1 cursor\n0\nrun 1 playing\n1\n"), std::string::npos) << lines;
    // The restart stopped the old game's sound and set the cursor again.
    EXPECT_NE(lines.find("run 2 cursor\n0\nrun 2 playing\n0\n"), std::string::npos) << lines;

    Frame first;
    ASSERT_TRUE(first.Load(capture + "/frame_1.pam")) << r.output << r.errors;
    EXPECT_TRUE(Near(first.Rgb(20, 20), 255, 0, 0)) << "first run: " << std::hex << first.Rgb(20, 20);
    EXPECT_GT(GreyPixels(first, 64, 10, 74), 0) << "the first run turned interpolation on";
    bool found = false;
    for (int n = 2; n <= 8 && !found; ++n) {
        Frame f;
        if (!f.Load(capture + "/frame_" + std::to_string(n) + ".pam") || Near(f.Rgb(60, 20), 64, 64, 64)) continue;
        found = true;
        SCOPED_TRACE("frame " + std::to_string(n));
        EXPECT_TRUE(Near(f.Rgb(60, 20), 255, 0, 0)) << "second run: " << std::hex << f.Rgb(60, 20);
        EXPECT_EQ(GreyPixels(f, 94, 10, 74), 0) << "interpolation follows the header again";
    }
    EXPECT_TRUE(found) << "no frame of the second run was captured";
}


}  // namespace
