// The draw events of one frame through the real runner: their order around
// the views, deactivated instances left out, layer scripts deepest first,
// an instance drawn before a tile of the same depth, and a surface left set
// in a Draw event.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game_snippets.h"
#include "lib/data_file_writer.h"
#include "lib/graphic_chunks.h"
#include "lib/object_chunks.h"
#include "lib/room_chunks.h"
#include "test_draw_support.h"

namespace {

using namespace drawtest;
using snippets::Code;
using snippets::Say;
using snippets::When;

// Builds small games in memory whose event code prints a label, plays them in the real runner and
// compares the printed lines with the expected order. The last test reads pixels from a captured
// frame instead, since overdraw leaves no trace in the text. The games share one way to stop: the
// create event sets self.steps to 0, and the step event counts it up and ends the game at a given
// step. The constants are the event types; the number after them in an event list picks the event
// within that type.
constexpr int kCreate = 0, kStep = 3, kDraw = 8;

// Must run in the create event, because EndAtStep adds to self.steps and needs it to exist.
const std::string kInitSteps = ".var instance steps\npush.i 0\nconv.i.v\npop.v.v self.steps\n";
std::string EndAtStep(int step) {
    // Counts first and compares afterwards. With step 2, the first step makes the counter 1 and
    // its frame is drawn in full; the second makes it 2 and calls game_end.
    return ".var instance steps\n" + snippets::Bump("self.steps") +
           When("self.steps", step, snippets::Call("game_end", {}), "end_game");
}
// Prints the index of the view being drawn on a line of its own, so a label is followed by 0 or 1.
const std::string kSayView = ".var builtin view_current\npush.v self.view_current\ncall.i show_debug_message, 1\npopz.v\n";

// The lines of the first frame: from the first "pre" up to the next one.
std::string FirstFrame(const std::string& output) {
    // Without any "pre" the whole text is returned, so a failed comparison shows what was printed.
    const std::string lines = snippets::EventLines(output);
    const size_t first = lines.find("pre\n");
    if (first == std::string::npos) return lines;
    // Starts 4 characters on, the length of "pre" and its newline, so the search does not find the
    // same line again. If no second frame began, the rest of the text is taken.
    const size_t next = lines.find("pre\n", first + 4);
    return lines.substr(first, next == std::string::npos ? std::string::npos : next - first);
}

// A 64 x 64 view shown at the same x in the room and on the port, so View(0) and View(64) lie side
// by side and fill the 128 x 64 room.
zvtools::RoomViewEntry View(int x) {
    zvtools::RoomViewEntry v;
    v.visible = 1;
    v.viewX = x;
    v.viewW = v.portW = 64;
    v.viewH = v.portH = 64;
    v.portX = x;
    return v;
}

TEST(DrawEvents, OneFrameRunsEveryDrawEventInItsPlace) {
    zvtools::DataFileWriter w;
    w.Header().majorVersion = 1;
    w.Header().lastInstanceId = 100100;
    w.Header().roomOrder.push_back(0);
    zvtools::ObjectDef log;
    log.name = "obj_log";
    // The handlers are listed in the order the frame should run them. Those that run once per view
    // also print the view index; the others print a bare label.
    log.events = {{kCreate, 0, Code(w, "qxl_Object_obj_log_Create_0", kInitSteps)},
                  {kStep, 0, Code(w, "qxl_Object_obj_log_Step_0", EndAtStep(2))},
                  {kDraw, 76, Code(w, "qxl_Object_obj_log_Draw_76", Say("pre"))},
                  {kDraw, 72, Code(w, "qxl_Object_obj_log_Draw_72", Say("begin") + kSayView)},
                  {kDraw, 0, Code(w, "qxl_Object_obj_log_Draw_0", Say("draw") + kSayView)},
                  {kDraw, 73, Code(w, "qxl_Object_obj_log_Draw_73", Say("end") + kSayView)},
                  {kDraw, 77, Code(w, "qxl_Object_obj_log_Draw_77", Say("post"))},
                  {kDraw, 74, Code(w, "qxl_Object_obj_log_Draw_74", Say("gui begin"))},
                  {kDraw, 64, Code(w, "qxl_Object_obj_log_Draw_64", Say("gui"))},
                  {kDraw, 75, Code(w, "qxl_Object_obj_log_Draw_75", Say("gui end"))}};
    const int logIndex = zvtools::AddObject(w, log);
    zvtools::ObjectDef off;
    off.name = "obj_off";
    // The 1 is the index of obj_off itself, the second object added. It is written out because
    // AddObject returns the index only after this code exists, so adding an object before it means
    // changing the number.
    off.events = {{kCreate, 0,
                   Code(w, "qxl_Object_obj_off_Create_0",
                        Call("instance_deactivate_object", {Num(1)}))},
                  {kDraw, 0, Code(w, "qxl_Object_obj_off_Draw_0", Say("deactivated drew"))},
                  {kDraw, 76, Code(w, "qxl_Object_obj_off_Draw_76", Say("deactivated pre"))}};
    const int offIndex = zvtools::AddObject(w, off);
    zvtools::RoomEntry room;
    room.name = "rm_log";
    room.width = 128;
    room.height = 64;
    room.flags = 1;
    room.views[0] = View(0);
    room.views[1] = View(64);
    room.instances = {snippets::Placed(logIndex, 100001), snippets::Placed(offIndex, 100002)};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
    RunResult r = snippets::Play(w);
    // Begin, draw and end run as a group for view 0 and again for view 1, while pre, post and the
    // three GUI events appear once around them.
    EXPECT_EQ(FirstFrame(r.output),
              "pre\nbegin\n0\ndraw\n0\nend\n0\nbegin\n1\ndraw\n1\nend\n1\npost\ngui begin\ngui\ngui end\n")
        << r.output;
    // Searches the whole output, not just the first frame, so the deactivated instance may not
    // draw at any time.
    EXPECT_EQ(r.output.find("deactivated"), std::string::npos) << r.output;
}

TEST(DrawEvents, LayerScriptsRunDeepestFirst) {
    zvtools::DataFileWriter w;
    w.Header().majorVersion = 2;
    w.Header().lastInstanceId = 100100;
    w.Header().roomOrder.push_back(0);
    const int back = w.AddScript("scr_back", Code(w, "qxl_Script_scr_back", Say("back")));
    const int front = w.AddScript("scr_front", Code(w, "qxl_Script_scr_front", Say("front")));
    zvtools::ObjectDef o;
    o.name = "obj_layers";
    // Front gets its script before Back, the reverse of the expected order, so a runner that went
    // by order of registration would fail.
    o.events = {{kCreate, 0,
                 Code(w, "qxl_Object_obj_layers_Create_0",
                      kInitSteps + Call("layer_script_begin", {Text("Front"), Num(front)}) +
                          Call("layer_script_begin", {Text("Back"), Num(back)}))},
                {kStep, 0, Code(w, "qxl_Object_obj_layers_Step_0", EndAtStep(2))},
                {kDraw, 76, Code(w, "qxl_Object_obj_layers_Draw_76", Say("pre"))},
                {kDraw, 0, Code(w, "qxl_Object_obj_layers_Draw_0", Say("draw"))}};
    const int index = zvtools::AddObject(w, o);
    zvtools::RoomEntry room;
    room.name = "rm_layers";
    room.entryVersion = 2;
    room.instances = {snippets::Placed(index, 100001)};
    zvtools::RoomLayerEntry frontLayer;
    frontLayer.name = std::string("Front");
    frontLayer.id = 1;
    // The larger depth lies deeper: Back at 100 comes before Front at -100.
    frontLayer.depth = -100;
    frontLayer.type = 2;
    // The instance sits on the front layer, so its "draw" line is expected after that layer's
    // begin script.
    frontLayer.instanceIds = {100001};
    zvtools::RoomLayerEntry backLayer;
    backLayer.name = std::string("Back");
    backLayer.id = 2;
    backLayer.depth = 100;
    backLayer.type = 2;
    // Front is listed first here too, so the order in the room data cannot produce the expected
    // result by chance.
    room.layers = {frontLayer, backLayer};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
    RunResult r = snippets::Play(w);
    // Every draw event walks the layers deepest first with their scripts:
    // Pre Draw, Draw Begin, then the layer drawing with the Draw event, then
    // Draw End, Post Draw and the three GUI events.
    const std::string lines = snippets::EventLines(r.output);
    // Three passes: Pre Draw with its "pre", Draw Begin with the scripts alone as the object has
    // no such event, and the layer drawing that ends in "draw".
    std::string frame = "back\nfront\npre\nback\nfront\nback\nfront\ndraw\n";
    // The five remaining passes, Draw End, Post Draw and three GUI events, print just the scripts'
    // lines. With the three above that makes eight pairs for the frame.
    for (int i = 0; i < 5; ++i) frame += "back\nfront\n";
    EXPECT_NE(lines.find(frame), std::string::npos) << r.output;
    // The wrong order ahead of "pre" must not occur in any frame.
    EXPECT_EQ(lines.find("front\nback\npre"), std::string::npos) << r.output;
}

TEST(DrawEvents, ASurfaceLeftSetReportsTheStackAndSkipsTheGUI) {
    zvtools::DataFileWriter w;
    w.Header().majorVersion = 1;
    w.Header().lastInstanceId = 100100;
    w.Header().roomOrder.push_back(0);
    zvtools::ObjectDef o;
    o.name = "obj_leak";
    // The surface is made at creation, so it exists when the first Draw event sets it as the
    // target. No event resets it.
    o.events = {{kCreate, 0,
                 Code(w, "qxl_Object_obj_leak_Create_0",
                      kInitSteps + ".var instance s\n" + Store("self.s", "surface_create", {Num(16), Num(16)}))},
                {kStep, 0, Code(w, "qxl_Object_obj_leak_Step_0", EndAtStep(2))},
                {kDraw, 0, Code(w, "qxl_Object_obj_leak_Draw_0", Call("surface_set_target", {Var("self.s")}))},
                {kDraw, 64, Code(w, "qxl_Object_obj_leak_Draw_64", Say("gui"))}};
    const int index = zvtools::AddObject(w, o);
    zvtools::RoomEntry room;
    room.name = "rm_leak";
    room.instances = {snippets::Placed(index, 100001)};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
    RunResult r = snippets::Play(w);
    EXPECT_NE(r.output.find("Unbalanced surface stack. You MUST use surface_reset_target() for each set."),
              std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("gui\n"), std::string::npos) << r.output;
}

// A room tile at the depth of an instance is drawn after it: the tile's
// texels lie over the instance's rectangle.
TEST(DrawEvents, AnInstanceIsDrawnBeforeATileOfTheSameDepth) {
    zvtools::DataFileWriter w;
    std::vector<uint8_t> pixels;
    // 64 opaque red pixels, the 8 x 8 texture encoded below.
    for (int i = 0; i < 64; ++i) pixels.insert(pixels.end(), {255, 0, 0, 255});
    zvtools::TextureDef texture;
    texture.image = zvtools::EncodeRgbaPng(8, 8, pixels);
    zvtools::AddTexture(w, texture);
    zvtools::PageEntryDef whole;
    // Crop and uncropped size equal the full texture, so the tile shows its texels without offset
    // or scaling.
    whole.width = whole.cropWidth = whole.uncroppedWidth = 8;
    whole.height = whole.cropHeight = whole.uncroppedHeight = 8;
    zvtools::BackgroundDef background;
    background.name = "bg_red";
    background.pageEntry = zvtools::AddPageEntry(w, whole);
    zvtools::AddBackground(w, background);
    w.Header().majorVersion = 1;
    // Window and room are both 64 x 64, so a room position can be looked up at the same position
    // in the frame.
    w.Header().windowWidth = 64;
    w.Header().windowHeight = 64;
    w.Header().lastInstanceId = 100100;
    w.Header().roomOrder.push_back(0);
    zvtools::ObjectDef o;
    o.name = "obj_under";
    o.events = {{kCreate, 0, Code(w, "qxl_Object_obj_under_Create_0", kInitSteps)},
                {kStep, 0, Code(w, "qxl_Object_obj_under_Step_0", EndAtStep(2))},
                {kDraw, 0,
                 Code(w, "qxl_Object_obj_under_Draw_0",
                      Call("draw_set_colour", {Num(0x00FFFF)}) +
                          Call("draw_rectangle", {Num(0), Num(0), Num(31), Num(31), Num(0)}))}};
    const int index = zvtools::AddObject(w, o);
    zvtools::RoomEntry room;
    room.name = "rm_tile";
    room.width = 64;
    room.height = 64;
    room.colour = 0;
    room.instances = {snippets::Placed(index, 100001)};
    zvtools::RoomTileEntry tile;
    // The tile covers 8 to 15 both ways, wholly inside the rectangle from 0 to 31, so the two
    // overlap and the one drawn later wins.
    tile.x = 8;
    tile.y = 8;
    tile.width = 8;
    tile.height = 8;
    tile.depth = 0;
    room.tiles = {tile};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
    // The test needs its own sandbox and environment for the capture, so it does not go through
    // Play as the others do.
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(w.Build(&bytes, &error)) << error;
    RunnerSandbox sandbox;
    sandbox.WriteFile("assets/game.unx", std::string(bytes.begin(), bytes.end()));
    const std::string capture = sandbox.Folder() + "/capture";
    ASSERT_EQ(std::system(("mkdir -p '" + capture + "'").c_str()), 0);
    // One captured frame is enough: the game draws it before its second step ends the run.
    RunResult r = sandbox.Run({}, 60, {"ZV_TEST_CAPTURE=" + capture, "ZV_TEST_CAPTURE_FRAMES=1"});
    std::ifstream in(capture + "/frame_1.pam", std::ios::binary);
    ASSERT_TRUE(in) << r.output;
    int width = 0, height = 0;
    // The header is text, one key and value per line. Reading stops just past ENDHDR, which leaves
    // the stream at the first pixel byte.
    for (std::string line; std::getline(in, line) && line != "ENDHDR";) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "WIDTH") words >> width;
        if (key == "HEIGHT") words >> height;
    }
    std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 4);
    in.read(reinterpret_cast<char*>(frame.data()), static_cast<std::streamsize>(frame.size()));
    // Stops before the lookups below if the header gave no usable width; they reach x = 25.
    ASSERT_GE(width, 32);
    // Packs a pixel as 0xRRGGBB from its first three bytes and leaves out the fourth, alpha.
    auto rgb = [&](int x, int y) {
        const uint8_t* p = &frame[(static_cast<size_t>(y) * width + x) * 4];
        return static_cast<unsigned>(p[0]) << 16 | static_cast<unsigned>(p[1]) << 8 | p[2];
    };
    // (11, 11) lies in both shapes, so red proves that the tile came second.
    EXPECT_EQ(rgb(11, 11), 0xFF0000u) << "the tile on top\n" << r.output;
    // (25, 25) lies in the rectangle but outside the tile; yellow proves that the instance was
    // drawn at all, without which the red above would say nothing about order.
    EXPECT_EQ(rgb(25, 25), 0xFFFF00u) << "the instance's rectangle\n" << r.output;
}

}  // namespace
