// Views, cameras and the application surface through the real runner on the
// X server: two views side by side on a surface twice the ports' size, in a
// legacy room and through camera_create_view and view_set_camera in a layer
// room; a surface letterboxed into a wider window; the surface switched off
// and on again; and the Outside View event of a layer room against a
// camera's rectangle.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game_snippets.h"
#include "lib/data_file_writer.h"
#include "lib/object_chunks.h"
#include "lib/room_chunks.h"
#include "test_draw_support.h"

namespace {

using namespace drawtest;
using snippets::Code;
using snippets::When;

// Each test assembles a small game in a DataFileWriter, with one object whose events are assembly
// text built from snippets, plays it and judges the run from outside. The drawing tests go through
// Capture, which names the wanted frames in the environment and loads the pictures back as Frame
// values for ExpectPixels to probe; the last test reads only printed output. Each game ends itself
// through a step counter that Create must set to zero first. Colours go into the game as
// blue-green-red and come back as red-green-blue, so one red is 0x0000FF when drawn and 0xFF0000
// in a probe.
constexpr int kCreate = 0, kStep = 3, kOther = 7, kDraw = 8;
// Leaves the surface's value on the stack, so this text can stand as a call argument wherever Num
// or Var could.
const std::string kAppSurface = ".var builtin application_surface\npush.v self.application_surface\n";

// A captured picture in PAM form: a text header, then the pixels row by row from the top. Until
// Load succeeds in reading a header, the size stays 0 x 0.
struct Frame {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    bool Load(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        if (!in) return false;
        std::string line;
        // getline also takes the newline after ENDHDR, so the stream then stands on the first
        // pixel byte. Header keys other than WIDTH and HEIGHT are passed over.
        while (std::getline(in, line) && line != "ENDHDR") {
            std::istringstream words(line);
            std::string key;
            words >> key;
            if (key == "WIDTH") words >> width;
            if (key == "HEIGHT") words >> height;
        }
        // Four bytes a pixel are assumed, whatever depth the header gives. The cast comes first so
        // that the product is worked out in size_t and not in int.
        pixels.assign(static_cast<size_t>(width) * height * 4, 0);
        in.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
        // A missing width or pixel data cut short counts as a failure; bytes after the last pixel
        // are not looked at.
        return width > 0 && in.gcount() == static_cast<std::streamsize>(pixels.size());
    }
    // 0xRRGGBB of a pixel.
    uint32_t At(int x, int y) const {
        // There is no bounds check, so the caller must test x and y first. In a 1280 wide frame,
        // (220, 220) is pixel 220 * 1280 + 220 = 281820, which starts at byte 1127280. The fourth
        // byte of the pixel is left out of the result.
        const size_t i = (static_cast<size_t>(y) * width + x) * 4;
        return static_cast<uint32_t>(pixels[i]) << 16 | static_cast<uint32_t>(pixels[i + 1]) << 8 | pixels[i + 2];
    }
};

struct Captured {
    RunResult run;
    std::vector<Frame> frames;
};

// Returns one Frame for each number asked for, in the same order. The checks are EXPECT because
// the fatal ASSERT forms need a function returning void, so a failure here is recorded and the run
// goes on.
Captured Capture(zvtools::DataFileWriter& w, const std::vector<int>& frames) {
    Captured c;
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(w.Build(&bytes, &error)) << error;
    RunnerSandbox sandbox;
    sandbox.WriteFile("assets/game.unx", std::string(bytes.begin(), bytes.end()));
    const std::string capture = sandbox.Folder() + "/capture";
    EXPECT_EQ(std::system(("mkdir -p '" + capture + "'").c_str()), 0);
    std::string list;
    // Commas go only between numbers: {1, 2} gives 1,2.
    for (int f : frames) list += (list.empty() ? "" : ",") + std::to_string(f);
    c.run = sandbox.Run({}, 60, {"ZV_TEST_CAPTURE=" + capture, "ZV_TEST_CAPTURE_FRAMES=" + list});
    for (int f : frames) {
        Frame frame;
        // The pictures are read while the sandbox is still in scope, so nothing needs its folder
        // after the return. A frame that fails to load is still added below, which keeps the count
        // equal to the request.
        EXPECT_TRUE(frame.Load(capture + "/frame_" + std::to_string(f) + ".pam"))
            << "frame " << f << "\n" << c.run.output << c.run.errors;
        c.frames.push_back(frame);
    }
    return c;
}

// One expected pixel, in coordinates of the captured window and not of the room; the text names
// the spot in a failure message.
struct Probe {
    const char* what;
    int x, y;
    uint32_t rgb;
};

void ExpectPixels(const Frame& f, const std::vector<Probe>& probes, const std::string& output) {
    for (const Probe& p : probes) {
        // At would read past the pixels here, as it would for a frame left at 0 x 0 by a failed
        // load. Going on to the next probe lets one run report every mismatch.
        if (p.x >= f.width || p.y >= f.height) {
            ADD_FAILURE() << p.what << " lies outside the " << f.width << "x" << f.height << " frame";
            continue;
        }
        EXPECT_EQ(f.At(p.x, p.y), p.rgb) << p.what << " at (" << p.x << ", " << p.y << ")\n" << output;
    }
}

// The colour is 0xBBGGRR. The last argument, 0, asks for a filled rectangle; an outline would
// leave the inner points that the probes read unpainted.
std::string Rect(uint32_t bgr, int x1, int y1, int x2, int y2) {
    return Call("draw_set_colour", {Num(bgr)}) + Call("draw_rectangle", {Num(x1), Num(y1), Num(x2), Num(y2), Num(0)});
}

// A step that ends the game in the given step (1 = the first).
std::string EndAtStep(int step) {
    // The counter goes up before it is compared, so the first Step event sees 1. It must already
    // hold a number, which is why each Create event here starts with kInitSteps.
    return ".var instance steps\n" + snippets::Bump("self.steps") +
           When("self.steps", step, snippets::Call("game_end", {}), "end_game");
}

// The step counter's start (every object here has one).
const std::string kInitSteps = ".var instance steps\npush.i 0\nconv.i.v\npop.v.v self.steps\n";

// Paints the 640 x 240 room: red left half, green right half, a blue mark in
// the left half and a white one in the right.
std::string PaintRoom() {
    // The halves come first because the marks are painted over them. At double scale the blue mark
    // covers 200 to 239 on both axes, so a probe at x 220 hits it and one at 260 misses. The white
    // mark starts at room x 500, which is 180 into view 1, so port x 500 and window x 1000.
    return Rect(0x0000FF, 0, 0, 319, 239) + Rect(0x00FF00, 320, 0, 639, 239) + Rect(0xFF0000, 100, 100, 119, 119) +
           Rect(0xFFFFFF, 500, 50, 519, 69);
}

// What the two views show on a 1280 x 480 surface (port scale 2): view 0 the
// left half of the room on the left of the window, view 1 the right half.
const std::vector<Probe> kTwoViews = {
    {"view 0: red", 20, 20, 0xFF0000},
    {"view 0: blue mark", 220, 220, 0x0000FF},
    {"view 0: red right of the mark", 260, 220, 0xFF0000},
    {"view 1: green", 700, 20, 0x00FF00},
    {"view 1: white mark", 1020, 120, 0xFFFFFF},
    {"view 1: green below the mark", 1020, 300, 0x00FF00},
    {"view 1: no red at its left edge", 645, 400, 0x00FF00},
};

// A visible 320 x 240 view shown in a port of the same size, so the view itself does not scale.
// Both tops are at 0; only the horizontal places differ between views.
zvtools::RoomViewEntry View(int viewX, int portX) {
    zvtools::RoomViewEntry v;
    v.visible = 1;
    v.viewX = viewX;
    v.viewY = 0;
    v.viewW = 320;
    v.viewH = 240;
    v.portX = portX;
    v.portY = 0;
    v.portW = 320;
    v.portH = 240;
    return v;
}

TEST(Views, TwoLegacyViewsFillTheirHalvesOfADoubleSizeSurface) {
    zvtools::DataFileWriter w;
    w.Header().majorVersion = 1;
    // The two ports together span 640 x 240, so this window doubles both axes.
    w.Header().windowWidth = 1280;
    w.Header().windowHeight = 480;
    w.Header().lastInstanceId = 100100;
    w.Header().roomOrder.push_back(0);
    zvtools::ObjectDef o;
    o.name = "obj_paint";
    // Ending in the second step gives the run time to draw frame 1, the one captured below.
    o.events = {{kCreate, 0, Code(w, "qxl_Object_obj_paint_Create_0", kInitSteps)},
                {kStep, 0, Code(w, "qxl_Object_obj_paint_Step_0", EndAtStep(2))},
                {kDraw, 0, Code(w, "qxl_Object_obj_paint_Draw_0", PaintRoom())}};
    const int index = zvtools::AddObject(w, o);
    zvtools::RoomEntry room;
    room.name = "rm_views";
    room.width = 640;
    room.height = 240;
    room.colour = 0;
    // Set in the rooms here that use views; the letterbox and switching rooms have none and leave
    // it alone.
    room.flags = 1;
    room.views[0] = View(0, 0);
    // Room x 320 to 639 goes to port x 320 to 639, right beside view 0.
    room.views[1] = View(320, 320);
    room.instances = {snippets::Placed(index, 100001)};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
    Captured c = Capture(w, {1});
    ASSERT_EQ(c.frames.size(), 1u);
    ExpectPixels(c.frames[0], kTwoViews, c.run.output);
}

TEST(Views, CamerasMadeByGameCodeDrawTheViewsOfALayerRoom) {
    zvtools::DataFileWriter w;
    w.Header().majorVersion = 2;
    w.Header().windowWidth = 1280;
    w.Header().windowHeight = 480;
    w.Header().lastInstanceId = 100100;
    w.Header().roomOrder.push_back(0);
    zvtools::ObjectDef o;
    o.name = "obj_paint";
    // Both cameras are kept in instance variables, since view_set_camera and the later prints need
    // the ids that camera_create_view returned.
    std::string create = kInitSteps + ".var instance c0\n.var instance c1\n" +
                         Store("self.c0", "camera_create_view", {Num(0), Num(0), Num(320), Num(240)}) +
                         Store("self.c1", "camera_create_view", {Num(320), Num(0), Num(320), Num(240)}) +
                         Call("view_set_camera", {Num(0), Var("self.c0")}) +
                         Call("view_set_camera", {Num(1), Var("self.c1")});
    // The room below has no view entries, so visibility and ports are set here by code. The values
    // match View(0, 0) and View(320, 320), which lets both tests share kTwoViews.
    for (int v : {0, 1}) {
        create += Call("view_set_visible", {Num(v), Num(1)}) + Call("view_set_xport", {Num(v), Num(320 * v)}) +
                  Call("view_set_yport", {Num(v), Num(0)}) + Call("view_set_wport", {Num(v), Num(320)}) +
                  Call("view_set_hport", {Num(v), Num(240)});
    }
    // These prints follow the loop because the last one reads back a port width that the loop set.
    // The camera id is printed but not tied to a number; only the two 320s after it are matched.
    create += Print("view_get_camera", {Num(1)}) + Print("camera_get_view_x", {Var("self.c1")}) +
              Print("view_get_wport", {Num(9)});
    o.events = {{kCreate, 0, Code(w, "qxl_Object_obj_paint_Create_0", create)},
                {kStep, 0, Code(w, "qxl_Object_obj_paint_Step_0", EndAtStep(2))},
                {kDraw, 0, Code(w, "qxl_Object_obj_paint_Draw_0", PaintRoom())}};
    const int index = zvtools::AddObject(w, o);
    zvtools::RoomEntry room;
    room.name = "rm_cameras";
    room.entryVersion = 2;
    room.width = 640;
    room.height = 240;
    room.colour = 0;
    room.flags = 1;
    room.instances = {snippets::Placed(index, 100001)};
    zvtools::RoomLayerEntry layer;
    layer.name = std::string("Instances");
    layer.id = 1;
    layer.type = 2;
    // The layer refers to the placed instance by its id, so this must be the id given to Placed
    // above.
    layer.instanceIds = {100001};
    room.layers = {layer};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
    Captured c = Capture(w, {1});
    ASSERT_EQ(c.frames.size(), 1u);
    const std::string lines = snippets::EventLines(c.run.output);
    // The second camera made, its x, and view 9 read as view 0.
    EXPECT_NE(lines.find("320\n320\n"), std::string::npos) << lines;
    ExpectPixels(c.frames[0], kTwoViews, c.run.output);
}

TEST(Views, AKeptAspectLetterboxesTheSurfaceInAWiderWindow) {
    zvtools::DataFileWriter w;
    w.Header().majorVersion = 1;
    w.Header().windowWidth = 1280;
    w.Header().windowHeight = 720;
    // The width would allow a scale of 1280 / 640 = 2, but the height only 720 / 480 = 1.5. The
    // smaller one keeps the shape and leaves (1280 - 960) / 2 = 160 pixels on each side.
    w.Header().optionFlags = 0x10;  // keep the aspect ratio
    w.Header().lastInstanceId = 100100;
    w.Header().roomOrder.push_back(0);
    zvtools::ObjectDef o;
    o.name = "obj_paint";
    // The resize in Create makes the surface 640 x 480 before the captured frame. The 20 pixel
    // mark grows to 30, covering window x 160 to 189 and y 0 to 29, so the probe at y 10 is in it
    // and the one at y 40 is below.
    o.events = {{kCreate, 0,
                 Code(w, "qxl_Object_obj_paint_Create_0",
                      kInitSteps + Call("surface_resize", {kAppSurface, Num(640), Num(480)}))},
                {kStep, 0, Code(w, "qxl_Object_obj_paint_Step_0", EndAtStep(2))},
                {kDraw, 0, Code(w, "qxl_Object_obj_paint_Draw_0", Rect(0xFF0000, 0, 0, 19, 19))}};
    const int index = zvtools::AddObject(w, o);
    zvtools::RoomEntry room;
    room.name = "rm_wide";
    room.width = 640;
    room.height = 480;
    // Red, so that the room's background can be told from the black bars. The edge probes stand
    // five pixels either side of x 160 and x 1120.
    room.colour = 0x0000FF;
    room.instances = {snippets::Placed(index, 100001)};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
    Captured c = Capture(w, {1});
    ASSERT_EQ(c.frames.size(), 1u);
    // 640 x 480 into 1280 x 720: 960 x 720 at x 160.
    ExpectPixels(c.frames[0],
                 {{"bar left of the surface", 150, 360, 0x000000},
                  {"surface's left edge", 165, 360, 0xFF0000},
                  {"surface's right edge", 1115, 360, 0xFF0000},
                  {"bar right of the surface", 1125, 360, 0x000000},
                  {"room's top-left corner", 170, 10, 0x0000FF},
                  {"below the corner mark", 170, 40, 0xFF0000}},
                 c.run.output);
}

TEST(Views, SwitchingTheSurfaceOffDrawsStraightToTheWindowAndOnRestoresItsSize) {
    zvtools::DataFileWriter w;
    w.Header().majorVersion = 1;
    w.Header().windowWidth = 256;
    w.Header().windowHeight = 256;
    w.Header().lastInstanceId = 100100;
    w.Header().roomOrder.push_back(0);
    zvtools::ObjectDef o;
    o.name = "obj_switch";
    // Three lines a report: width, whether the surface exists, whether it is enabled.
    const std::string report = Print("surface_get_width", {kAppSurface}) +
                               Print("surface_exists", {kAppSurface}) +
                               Print("application_surface_is_enabled", {});
    // Each report comes before the switch in its step, so it shows what the previous step left
    // behind: step 2 sees Create's resize, step 3 the switch off, step 4 the switch on. Swapping
    // the two would shift the expected lines.
    const std::string step = ".var instance steps\n" + snippets::Bump("self.steps") +
                             When("self.steps", 2, report + Call("application_surface_enable", {Num(0)}), "s2") +
                             When("self.steps", 3, report + Call("application_surface_enable", {Num(1)}), "s3") +
                             When("self.steps", 4, report + snippets::Call("game_end", {}), "s4");
    // 128 differs from the window's 256, so the width in the last report tells a restored size
    // from one taken from the window.
    o.events = {{kCreate, 0,
                 Code(w, "qxl_Object_obj_switch_Create_0",
                      kInitSteps + Call("surface_resize", {kAppSurface, Num(128), Num(128)}))},
                {kStep, 0, Code(w, "qxl_Object_obj_switch_Step_0", step)},
                {kDraw, 0, Code(w, "qxl_Object_obj_switch_Draw_0", Rect(0xFF0000, 0, 0, 63, 63))}};
    const int index = zvtools::AddObject(w, o);
    zvtools::RoomEntry room;
    room.name = "rm_switch";
    room.width = 256;
    room.height = 256;
    room.colour = 0x0000FF;
    room.instances = {snippets::Placed(index, 100001)};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
    // Step 2 switches the surface off and step 3 switches it on again; frame 2 is taken for the
    // drawing in between.
    Captured c = Capture(w, {2});
    ASSERT_EQ(c.frames.size(), 1u);
    // On (128 wide), off (the window's 256, no surface), on again at 128.
    EXPECT_NE(snippets::EventLines(c.run.output).find("128\n1\n1\n256\n0\n0\n128\n1\n1\n"), std::string::npos)
        << c.run.output;
    // The mark spans 0 to 63 in a room as large as the window, so (30, 30) is inside it and (200,
    // 200) shows the background.
    ExpectPixels(c.frames[0], {{"drawn straight: the mark", 30, 30, 0x0000FF}, {"room colour", 200, 200, 0xFF0000}},
                 c.run.output);
}

// A layer room whose only view looks through a camera at (0, 0, 100, 100):
// an instance at 50 is inside, one at 300 outside.
TEST(Views, OutsideViewEventsTestTheCamerasRectangle) {
    zvtools::DataFileWriter w;
    w.Header().majorVersion = 2;
    w.Header().lastInstanceId = 100100;
    w.Header().roomOrder.push_back(0);
    zvtools::ObjectDef o;
    o.name = "obj_watch";
    // Prints the x of the instance that receives the event, which is enough to tell the two
    // instances apart.
    const std::string say = ".var builtin x\npush.v self.x\ncall.i show_debug_message, 1\npopz.v\n";
    // Subtype 40 of the Other events is Outside View for view 0, the view set up below.
    o.events = {{kCreate, 0, Code(w, "qxl_Object_obj_watch_Create_0", kInitSteps)},
                {kOther, 40, Code(w, "qxl_Object_obj_watch_Other_40", say)},
                {kStep, 0, Code(w, "qxl_Object_obj_watch_Step_0", EndAtStep(2))}};
    const int index = zvtools::AddObject(w, o);
    zvtools::RoomEntry room;
    room.name = "rm_outside";
    room.entryVersion = 2;
    room.flags = 1;
    // This view comes from the room entry; no game code makes a camera or changes one here.
    zvtools::RoomViewEntry v;
    v.visible = 1;
    v.viewW = 100;
    v.viewH = 100;
    v.portW = 100;
    v.portH = 100;
    room.views[0] = v;
    auto a = snippets::Placed(index, 100001);
    a.x = 50;
    a.y = 50;
    // Both instances share y 50, within the rectangle's height, so only x decides: 300 lies beyond
    // the right edge at 100.
    auto b = snippets::Placed(index, 100002);
    b.x = 300;
    b.y = 50;
    room.instances = {a, b};
    zvtools::RoomLayerEntry layer;
    layer.name = std::string("Instances");
    layer.id = 1;
    layer.type = 2;
    layer.instanceIds = {100001, 100002};
    room.layers = {layer};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
    // No picture is needed, so the game is played without Capture.
    RunResult r = snippets::Play(w);
    std::istringstream lines(snippets::EventLines(r.output));
    std::vector<std::string> xs;
    // Other printed lines are dropped. The event may come more than once in a run, so the values
    // are collected and not counted.
    for (std::string line; std::getline(lines, line);)
        if (line == "50" || line == "300") xs.push_back(line);
    // The instance outside gets it, the one inside never.
    EXPECT_FALSE(xs.empty()) << r.output;
    // This loop would pass on an empty list, so the check before it is what proves the event fired
    // at all.
    for (const std::string& x : xs) EXPECT_EQ(x, "300") << r.output;
}

}  // namespace
