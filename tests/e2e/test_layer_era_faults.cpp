// What a layer-era game (header major version above 1) sees first, through
// the real runner, next to the same game in the older form where both eras
// share the rule: mouse positions and pixel reads follow the view's camera,
// animation runs at the sprite's own playback speed, the room and view
// boundary events see where an instance is in the step it moves, the cursor
// sprite is drawn wherever the view looks, draw_tilemap draws only what the
// view shows, and a game launched by another starts with a clean GUI state.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game_snippets.h"
#include "lib/data_file_writer.h"
#include "lib/graphic_chunks.h"
#include "lib/object_chunks.h"
#include "lib/room_chunks.h"
#include "support_harness.h"
#include "test_draw_support.h"

namespace {

using drawtest::Num;
using drawtest::Print;
using drawtest::Text;
using drawtest::Value;
using drawtest::Var;
using snippets::Bump;
using snippets::Code;
using snippets::Say;
using snippets::When;
using zvtools::DataFileWriter;

constexpr int kCreate = 0, kStep = 3, kOther = 7, kDraw = 8, kEndStep = 2;
constexpr int kOutsideRoom = 0, kIntersectBoundary = 1, kAnimationEnd = 7, kOutsideView0 = 40, kBoundaryView0 = 50;

// What the game printed once its main loop began.
std::string Printed(const std::string& output) {
    const size_t mark = output.find("Entering main loop.\n");
    return snippets::GameLines(mark == std::string::npos ? output : output.substr(mark));
}

std::string Show(const std::string& pushed) { return pushed + "call.i show_debug_message, 1\npopz.v\n"; }
std::string End() { return "call.i game_end, 0\npopz.v\n"; }
std::string SetVar(const std::string& variable, double value) { return Num(value) + "pop.v.v " + variable + "\n"; }

// A game of one room: major version `major`, a 128 x 128 window, the room's
// size given; layer-era rooms get an instance layer holding every placed
// instance.
struct Game {
    DataFileWriter w;
    zvtools::RoomEntry room;
    bool layerEra;

    Game(int major, int width, int height) : layerEra(major > 1) {
        w.Header().majorVersion = major;
        w.Header().windowWidth = 128;
        w.Header().windowHeight = 128;
        w.Header().lastInstanceId = 100100;
        w.Header().roomOrder = {0};
        room.name = std::string("rm_faults");
        room.width = width;
        room.height = height;
        room.colour = 0;
        if (layerEra) room.entryVersion = 2;
    }
    // View 0 shows (x, y, 128 x 128) through a 128 x 128 port.
    void View0(int x, int y) {
        room.flags |= 1;
        room.views[0].visible = 1;
        room.views[0].viewX = x;
        room.views[0].viewY = y;
        room.views[0].viewW = room.views[0].viewH = 128;
        room.views[0].portW = room.views[0].portH = 128;
    }
    void Place(int object, int id, int x, int y) {
        zvtools::RoomInstanceEntry e = snippets::Placed(object, id);
        e.x = x;
        e.y = y;
        room.instances.push_back(e);
    }
    RunResult Run(const std::vector<std::string>& environment = {}) {
        if (layerEra) {
            zvtools::RoomLayerEntry layer;
            layer.name = std::string("Instances");
            layer.id = 1;
            layer.type = 2;
            for (const auto& e : room.instances) layer.instanceIds.push_back(e.id);
            room.layers.insert(room.layers.begin(), layer);
        }
        w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_TRUE(w.Build(&bytes, &error)) << error;
        RunnerSandbox sandbox;
        sandbox.WriteFile("assets/game.unx", std::string(bytes.begin(), bytes.end()));
        RunResult r = sandbox.Run({}, 60, environment);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitStatus, 0) << r.output << r.errors;
        EXPECT_EQ(r.errors.find("Sanitizer"), std::string::npos) << r.errors;
        return r;
    }
};

// An object whose Step counts the steps in self.t and runs `step` after the
// count; Create sets self.t to 0 and runs `create`.
int Controller(Game& g, const std::string& name, const std::string& create, const std::string& step,
               const std::string& draw = "", int sprite = -1) {
    zvtools::ObjectDef o;
    o.name = name;
    o.sprite = sprite;
    const std::string t = ".var instance t\n";
    o.events = {{kCreate, 0, Code(g.w, "qxl_Object_" + name + "_Create_0", t + SetVar("self.t", 0) + create)},
                {kStep, 0, Code(g.w, "qxl_Object_" + name + "_Step_0", t + Bump("self.t") + step)}};
    if (!draw.empty()) o.events.push_back({kDraw, 0, Code(g.w, "qxl_Object_" + name + "_Draw_0", t + draw)});
    return zvtools::AddObject(g.w, o);
}

// A sprite of `frames` images of size x size pixels, origin at the top-left,
// with the playback speed words of layer-era records.
// Typed records are written for layer-era games only unless `typed` is off.
int Sprite(DataFileWriter& w, int frames, int size, float speed = 30.0f, int speedType = 0, bool typed = true) {
    const int page = zvtools::AddPageEntry(w, {});
    zvtools::SpriteDef s;
    s.name = "spr_" + std::to_string(w.Chunk<zvtools::SpriteChunk>().sprites.size());
    s.width = s.height = size;
    s.bboxRight = s.bboxBottom = size - 1;
    s.collisionKind = 0;
    s.frames = std::vector<int32_t>(frames, page);
    if (typed && w.Header().majorVersion > 1) s.typedKind = 0;
    s.playbackSpeed = speed;
    s.speedType = speedType;
    return zvtools::AddSprite(w, s);
}

// ---------------------------------------------------------------- cameras

// The pointer wherever it is: mouse_x, the view and views positions and the
// device position lie 500 to the right of (and 40 below) the raw window
// position, because view 0's camera looks at (500, 40). Read from the
// second step on, once the frame drawing has set the view's port. In the
// Draw event a rectangle drawn at room (520, 84)-(540, 124), port pixels
// (20, 44)-(40, 84), is read back through the view by draw_getpixel: inside
// it and 10 pixels to its left. (The rows are centred on the port: which
// way up a surface's rows are read is not what this shows.)
std::string MouseReport() {
    auto minus = [](const std::string& a, const std::string& b) { return Show(a + b + "sub.v.v\n"); };
    const std::string rawX = Value("window_mouse_get_x", {}), rawY = Value("window_mouse_get_y", {});
    const std::string report = ".var builtin mouse_x\n.var builtin mouse_y\n" +
                               minus("push.v self.mouse_x\n", rawX) + minus("push.v self.mouse_y\n", rawY) +
                               minus(Value("window_view_mouse_get_x", {Num(0)}), rawX) +
                               minus(Value("window_view_mouse_get_y", {Num(0)}), rawY) +
                               minus(Value("window_views_mouse_get_x", {}), rawX) +
                               minus(Value("window_views_mouse_get_y", {}), rawY) +
                               minus(Value("device_mouse_x", {Num(0)}), Value("device_mouse_raw_x", {Num(0)})) +
                               minus(Value("device_mouse_y", {Num(0)}), Value("device_mouse_raw_y", {Num(0)}));
    return When("self.t", 2, report + End(), "report");
}

std::string PixelReport() {
    const std::string draw = drawtest::Call("draw_set_colour", {Num(0x0000FF)}) +
                             drawtest::Call("draw_rectangle", {Num(520), Num(84), Num(540), Num(124), Num(0)}) +
                             Print("draw_getpixel", {Num(530), Num(104)}) + Print("draw_getpixel", {Num(510), Num(104)});
    return When("self.t", 1, draw, "pixels");
}

TEST(LayerEraFaults, MousePositionsAndPixelReadsFollowTheViewCamera) {
    const std::string expected = "255\n0\n500\n40\n500\n40\n500\n40\n500\n40\n";
    struct Case {
        const char* name;
        int major;
        bool movedAtRunTime;  // the view entry shows (0, 0); Create moves the camera
    } cases[] = {
        {"layer era, camera made from the view entry", 2, false},
        {"layer era, camera moved by camera_set_view_pos", 2, true},
        {"older format, the view rectangle", 1, false},
    };
    for (const Case& c : cases) {
        Game g(c.major, 2048, 1024);
        g.View0(c.movedAtRunTime ? 0 : 500, c.movedAtRunTime ? 0 : 40);
        const std::string move =
            c.movedAtRunTime ? drawtest::Call("camera_set_view_pos",
                                              {Value("view_get_camera", {Num(0)}), Num(500), Num(40)})
                             : "";
        const int ctl = Controller(g, "obj_ctl", move, MouseReport(), PixelReport());
        g.Place(ctl, 100001, 600, 60);
        const RunResult r = g.Run();
        EXPECT_EQ(Printed(r.output), expected) << c.name << "\n" << r.output;
    }
}

// ---------------------------------------------------------------- animation

// image_index in each of the first steps, for one sprite's playback speed.
TEST(LayerEraFaults, AnimationAdvancesByTheSpritesPlaybackSpeed) {
    struct Case {
        const char* name;
        int major;
        float speed;
        int speedType;
        std::string create;
        std::string expected;
    } cases[] = {
        {"15 frames a second at 60 steps a second", 2, 15, 0, "", "0.25\n0.50\n0.75\n1\n"},
        {"15 frames a second, image_speed 2", 2, 15, 0, SetVar("self.image_speed", 2), "0.50\n1\n1.50\n2\n"},
        {"0.5 frames a game frame", 2, 0.5f, 1, "", "0.50\n1\n1.50\n2\n"},
        {"a record without speed words: 30 frames a second", 2, -1, 0, "", "0.50\n1\n1.50\n2\n"},
        {"set at run time: 30 frames a second", 2, 1, 1, drawtest::Call("sprite_set_speed", {Num(0), Num(30), Num(0)}),
         "0.50\n1\n1.50\n2\n"},
        {"older format: image_speed alone", 1, 15, 0, "", "1\n2\n3\n4\n"},
    };
    for (const Case& c : cases) {
        Game g(c.major, 256, 256);
        // A speed of -1 stands for the older record layout, which has none.
        Sprite(g.w, 8, 4, c.speed, c.speedType, c.speed >= 0);
        const std::string step = ".var builtin image_index\n" + Show("push.v self.image_index\n") +
                                 When("self.t", 4, End(), "done");
        const int o = Controller(g, "obj_anim", ".var builtin image_speed\n" + c.create, step, "", 0);
        g.Place(o, 100001, 10, 10);
        const RunResult r = g.Run();
        EXPECT_EQ(Printed(r.output), c.expected) << c.name << "\n" << r.output;
    }
}

// A two-image sprite at 15 frames a second ends its animation in the eighth
// step, not the second.
TEST(LayerEraFaults, AnimationEndComesAfterTheWholeCycleAtThePlaybackSpeed) {
    Game g(2, 256, 256);
    Sprite(g.w, 2, 4, 15, 0);
    zvtools::ObjectDef o;
    o.name = "obj_anim";
    o.sprite = 0;
    o.events = {{kCreate, 0, Code(g.w, "qxl_Object_obj_anim_Create_0", ".var instance t\n" + SetVar("self.t", 0))},
                {kStep, 0,
                 Code(g.w, "qxl_Object_obj_anim_Step_0",
                      ".var instance t\n" + Bump("self.t") + When("self.t", 9, End(), "done"))},
                {kOther, kAnimationEnd,
                 Code(g.w, "qxl_Object_obj_anim_Other_7", ".var instance t\n" + Say("end") + Show("push.v self.t\n"))}};
    g.Place(zvtools::AddObject(g.w, o), 100001, 10, 10);
    const RunResult r = g.Run();
    // The event comes before the Step events of the step that wraps: after
    // seven steps have been counted.
    EXPECT_EQ(Printed(r.output), "end\n7\n") << r.output;
}

// ---------------------------------------------------------------- boundaries

// A 16 x 16 box moving 10 to the right a step from x 620 in a 640-wide room
// (or by 10 across the right edge of view 0, 128 wide): each event prints
// its name and x, and the End Step ends the game after four steps.
std::string Named(const std::string& what) {
    return ".var builtin x\n" + Say(what) + Show("push.v self.x\n");
}

struct Mover {
    bool viaMask;  // the shape comes from the mask, the object has no sprite
};

int MovingObject(Game& g, const Mover& m, const std::vector<std::pair<int, std::string>>& events) {
    const int spr = Sprite(g.w, 1, 16);
    zvtools::ObjectDef o;
    o.name = "obj_mover";
    if (m.viaMask) {
        o.mask = spr;
    } else {
        o.sprite = spr;
    }
    o.events = {{kCreate, 0,
                 Code(g.w, "qxl_Object_obj_mover_Create_0",
                      ".var instance t\n.var builtin hspeed\n" + SetVar("self.t", 0) + SetVar("self.hspeed", 10))},
                {kStep, kEndStep,
                 Code(g.w, "qxl_Object_obj_mover_Step_2",
                      ".var instance t\n" + Bump("self.t") + When("self.t", 4, End(), "done"))}};
    for (const auto& e : events)
        o.events.push_back({kOther, e.first,
                            Code(g.w, "qxl_Object_obj_mover_Other_" + std::to_string(e.first), Named(e.second))});
    return zvtools::AddObject(g.w, o);
}

TEST(LayerEraFaults, AnInstanceLeavingTheRoomGetsItsEventsInTheStepItLeaves) {
    // x after each move: 630 and 640 still touch the room, 650 has left it.
    const std::string expected =
        "intersect\n630\nintersect\n640\noutside\n650\nintersect\n650\nintersect\n660\n";
    for (int major : {2, 1}) {
        for (bool viaMask : {false, true}) {
            Game g(major, 640, 480);
            const int o = MovingObject(g, {viaMask}, {{kOutsideRoom, "outside"}, {kIntersectBoundary, "intersect"}});
            g.Place(o, 100001, 620, 100);
            const RunResult r = g.Run();
            EXPECT_EQ(Printed(r.output), expected)
                << "major " << major << (viaMask ? ", mask" : ", sprite") << "\n"
                << r.output;
        }
    }
}

TEST(LayerEraFaults, AnInstanceCrossingTheViewEdgeGetsTheViewEventsOfWhereItIs) {
    // From x 100 in view 0 (0 .. 128): the box of 110 .. 125 is inside, 120
    // .. 135 straddles the edge, 130 and 140 lie beyond it.
    const std::string expected = "boundary\n120\noutside view\n130\noutside view\n140\n";
    for (int major : {2, 1}) {
        Game g(major, 640, 480);
        g.View0(0, 0);
        const int o = MovingObject(g, {false}, {{kOutsideView0, "outside view"}, {kBoundaryView0, "boundary"}});
        g.Place(o, 100001, 100, 50);
        const RunResult r = g.Run();
        EXPECT_EQ(Printed(r.output), expected) << "major " << major << "\n" << r.output;
    }
}

// ---------------------------------------------------------------- drawing

// The runner's read-back of frame 2 and what it drew, through the capture
// hooks.
struct Captured {
    RunResult run;
    drawtest::Frame frame;
    bool loaded = false;
    std::string log;
};

Captured RunCaptured(Game& g, int frame) {
    Captured c;
    RunnerSandbox probe;  // only for a scratch folder that outlives the run
    const std::string folder = probe.Folder() + "/capture";
    EXPECT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
    c.run = g.Run({"ZV_TEST_CAPTURE=" + folder, "ZV_TEST_CAPTURE_FRAMES=" + std::to_string(frame)});
    c.loaded = c.frame.Load(folder + "/frame_" + std::to_string(frame) + ".pam");
    std::ifstream log(folder + "/draws.log");
    std::stringstream text;
    text << log.rdbuf();
    c.log = text.str();
    return c;
}

// A cursor sprite of 512 x 512 with its origin at the centre covers the
// whole window wherever the pointer is in it. The Draw GUI event applies a
// camera that looks far away, at (100000, 0): the area culling would test
// against lies nowhere near the cursor, which is drawn in window pixels all
// the same.
TEST(LayerEraFaults, TheCursorSpriteIsDrawnWhateverAreaTheLastCameraShowed) {
    struct Case {
        const char* name;
        std::string camera;
    } cases[] = {
        {"the view's camera", Value("view_get_camera", {Num(0)})},
        {"a camera made in Draw GUI", Value("camera_create_view", {Num(100000), Num(0), Num(128), Num(128)})},
    };
    for (const Case& k : cases) {
        Game g(2, 200000, 256);
        g.View0(100000, 0);
        zvtools::TextureDef texture;
        std::vector<uint8_t> pixels(512 * 512 * 4, 0);
        for (size_t i = 0; i < pixels.size(); i += 4) pixels[i + 1] = pixels[i + 3] = 255;
        texture.image = zvtools::EncodeRgbaPng(512, 512, pixels);
        zvtools::AddTexture(g.w, texture);
        zvtools::PageEntryDef green;
        green.width = green.cropWidth = green.uncroppedWidth = 512;
        green.height = green.cropHeight = green.uncroppedHeight = 512;
        const int page = zvtools::AddPageEntry(g.w, green);
        zvtools::SpriteDef s;
        s.name = std::string("spr_cursor");
        s.width = s.height = 512;
        s.bboxRight = s.bboxBottom = 511;
        s.collisionKind = 0;
        s.xOrigin = s.yOrigin = 256;
        s.frames = {page};
        zvtools::AddSprite(g.w, s);
        zvtools::ObjectDef o;
        o.name = "obj_ctl";
        o.events = {{kCreate, 0,
                     Code(g.w, "qxl_Object_obj_ctl_Create_0",
                          ".var instance t\n.var builtin cursor_sprite\n" + SetVar("self.t", 0) +
                              SetVar("self.cursor_sprite", 0))},
                    {kStep, 0,
                     Code(g.w, "qxl_Object_obj_ctl_Step_0", ".var instance t\n" + Bump("self.t") + When("self.t", 3, End(), "done"))},
                    {kDraw, 64, Code(g.w, "qxl_Object_obj_ctl_Draw_64", drawtest::Call("camera_apply", {k.camera}))}};
        g.Place(zvtools::AddObject(g.w, o), 100001, 100010, 10);
        const Captured c = RunCaptured(g, 2);
        ASSERT_TRUE(c.loaded) << c.run.output << c.run.errors;
        for (int at : {0, 64, 127}) EXPECT_EQ(c.frame.Rgb(at, at), 0x00FF00u) << k.name << " at " << at;
    }
}

// Textured vertices of frame 1 drawn with the texture of its first textured
// draw (the tilemap is the only thing the view draws), from the draw log.
long TilemapVertexCount(const std::string& log) {
    std::istringstream lines(log);
    std::string line;
    long total = 0, first = -1;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string k;
        long f = 0, kind = 0, layout = 0, count = 0, texture = 0;
        words >> k >> f >> k >> kind >> k >> layout >> k >> count >> k >> texture;
        if (f != 1 || layout != 24 || texture == 0 || kind != 4) continue;
        if (first < 0) first = texture;
        if (texture == first) total += count;
    }
    return total;
}

// A tilemap of 64 cells of 8 x 8 in a row while view 0 shows x 400 .. 528
// of a room 4096 wide: drawn by its layer, or (its layer hidden) by
// draw_tilemap at (0, 0) in the Draw event, the same few cells are drawn,
// six vertices each, not the whole row.
TEST(LayerEraFaults, DrawTilemapDrawsOnlyTheCellsTheViewShowsAsItsLayerDoes) {
    long counts[2] = {0, 0};
    for (int byCall : {0, 1}) {
        Game g(2, 4096, 256);
        g.View0(400, 0);
        zvtools::TextureDef texture;
        std::vector<uint8_t> pixels(16 * 8 * 4, 255);
        texture.image = zvtools::EncodeRgbaPng(16, 8, pixels);
        zvtools::AddTexture(g.w, texture);
        zvtools::PageEntryDef whole;
        whole.width = whole.cropWidth = whole.uncroppedWidth = 16;
        whole.height = whole.cropHeight = whole.uncroppedHeight = 8;
        zvtools::BackgroundDef b;
        b.pageEntry = zvtools::AddPageEntry(g.w, whole);
        b.tileWidth = b.tileHeight = 8;
        b.columns = 2;
        b.framesPerTile = 1;
        b.tileCount = 2;
        b.tileIds = {0, 1};
        zvtools::AddBackground(g.w, b);
        const std::string draw =
            byCall ? When("self.t", 1,
                          drawtest::Call("draw_tilemap", {Value("layer_tilemap_get_id", {Text("Map")}), Num(0), Num(0)}),
                          "d")
                   : "";
        const int o = Controller(g, "obj_ctl", "", When("self.t", 3, End(), "done"), draw);
        g.Place(o, 100001, 410, 10);
        zvtools::RoomLayerEntry map;
        map.name = std::string("Map");
        map.id = 2;
        map.type = 4;
        map.depth = 100;
        map.visible = byCall ? 0 : 1;
        map.tileset = 0;
        map.mapWidth = 64;
        map.mapHeight = 1;
        map.cells = std::vector<uint32_t>(64, 1);
        g.room.layers = {map};
        const Captured c = RunCaptured(g, 1);
        ASSERT_TRUE(c.loaded) << c.run.output << c.run.errors;
        counts[byCall] = TilemapVertexCount(c.log);
    }
    EXPECT_GT(counts[0], 0);
    EXPECT_LE(counts[0], 17 * 6);
    EXPECT_EQ(counts[1], counts[0]);
}

// The first game sets a GUI size of 100 x 50 and ends;
// the game it names to return to ("-exit") reads the GUI size: it follows
// its own window (128 x 128), as at a fresh start.
TEST(LayerEraFaults, AGameRunAfterAnotherStartsWithTheGUIStateOfAFreshStart) {
    for (int major : {2, 1}) {
        auto build = [major](const std::string& name, const std::string& create) {
            Game g(major, 256, 256);
            const int o = Controller(g, name, create, When("self.t", 2, End(), "done"));
            g.Place(o, 100001, 0, 0);
            if (g.layerEra) {
                zvtools::RoomLayerEntry layer;
                layer.name = std::string("Instances");
                layer.id = 1;
                layer.type = 2;
                layer.instanceIds = {100001};
                g.room.layers = {layer};
            }
            g.w.Chunk<zvtools::RoomChunk>().rooms.push_back(g.room);
            std::vector<uint8_t> bytes;
            std::string error;
            EXPECT_TRUE(g.w.Build(&bytes, &error)) << error;
            return std::string(bytes.begin(), bytes.end());
        };
        const std::string first =
            build("obj_first", Say("first") + drawtest::Call("display_set_gui_size", {Num(100), Num(50)}) +
                                   Print("display_get_gui_width", {}));
        const std::string second = build("obj_second", Say("second") + Print("display_get_gui_width", {}) +
                                                            Print("display_get_gui_height", {}));
        RunnerSandbox sandbox;
        sandbox.WriteFile("assets/game.unx", first);
        sandbox.WriteFile("assets/second.unx", second);
        const RunResult r = sandbox.Run({"-exit", "second.unx"}, 60);
        ASSERT_FALSE(r.timedOut) << r.output;
        const size_t at = r.output.find("second\n");
        ASSERT_NE(at, std::string::npos) << r.output << r.errors;
        EXPECT_NE(r.output.find("first\n100\n"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.substr(at, 15), "second\n128\n128\n") << "major " << major << "\n" << r.output;
    }
}

}  // namespace
