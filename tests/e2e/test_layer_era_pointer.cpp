// The pointer moved to a known window position on an X server of this
// test's own, read through a view that looks at (500, 40): the room position
// of the pointer, the view's own mapping, the instance found there, the
// mouse-enter event of the instance under it and a tap's instance and room
// position all follow the view's camera in a layer-era game, as the pointer
// follows the view rectangle in an older one.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "e2e/private_display.h"
#include "game_snippets.h"
#include "lib/graphic_chunks.h"
#include "support_harness.h"
#include "test_draw_support.h"

namespace {

using drawtest::Num;
using drawtest::Print;
using drawtest::Value;
using snippets::Bump;
using snippets::Code;
using snippets::Say;
using snippets::When;

constexpr int kCreate = 0, kStep = 3, kMouse = 6, kMouseEnter = 10, kGesture = 13, kTap = 0, kGlobalTap = 64;

std::string Show(const std::string& pushed) { return pushed + "call.i show_debug_message, 1\npopz.v\n"; }

// Runs the game while the pointer goes to window (10, 20) again and again
// (and, with `click`, presses and releases the left button there) until the
// game ends. The window is centred on this test's own 1280 x 1024 screen (no
// window manager moves it): window (10, 20) is screen (586, 468). The
// pointer comes from outside the window each time, so that one of the moves
// lands after the window is there.
RunResult RunWithPointer(zvtools::DataFileWriter& w, bool click) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(w.Build(&bytes, &error)) << error;
    RunnerSandbox sandbox;
    sandbox.WriteFile("assets/game.unx", std::string(bytes.begin(), bytes.end()));
    auto run = std::async(std::launch::async, [&sandbox] { return sandbox.Run({}, 60); });
    while (run.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
        (void)std::system("xdotool mousemove 0 0 >/dev/null 2>&1");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        (void)std::system("xdotool mousemove 586 468 >/dev/null 2>&1");
        if (click) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            (void)std::system("xdotool mousedown 1 >/dev/null 2>&1");
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            (void)std::system("xdotool mouseup 1 >/dev/null 2>&1");
        }
        run.wait_for(std::chrono::milliseconds(250));
    }
    const RunResult r = run.get();
    EXPECT_EQ(r.errors.find("Sanitizer"), std::string::npos) << r.errors;
    return r;
}

// A 2048 x 1024 room whose view 0 shows room (500, 40) .. (628, 168) in a
// 128 x 128 port, with the controller far away and the target covering room
// (505, 55) .. (520, 70), under window (5 .. 20, 15 .. 30) of the view; a
// layer-era room puts both on one instance layer.
zvtools::RoomEntry ScrolledRoom(const char* name, bool layers) {
    zvtools::RoomEntry room;
    room.name = std::string(name);
    room.width = 2048;
    room.height = 1024;
    room.colour = 0;
    room.flags = 1;
    room.views[0].visible = 1;
    room.views[0].viewX = 500;
    room.views[0].viewY = 40;
    room.views[0].viewW = room.views[0].viewH = 128;
    room.views[0].portW = room.views[0].portH = 128;
    zvtools::RoomInstanceEntry c = snippets::Placed(0, 100001);
    c.x = 700;
    c.y = 700;
    zvtools::RoomInstanceEntry t = snippets::Placed(1, 100002);
    t.x = 505;
    t.y = 55;
    room.instances = {c, t};
    if (layers) {
        room.entryVersion = 2;
        zvtools::RoomLayerEntry layer;
        layer.name = std::string("Instances");
        layer.id = 1;
        layer.type = 2;
        layer.instanceIds = {100001, 100002};
        room.layers = {layer};
    }
    return room;
}

RunResult PlayPointerGame(int major) {
    zvtools::DataFileWriter w;
    w.Header().majorVersion = major;
    w.Header().windowWidth = 128;
    w.Header().windowHeight = 128;
    w.Header().lastInstanceId = 100100;
    w.Header().roomOrder = {0};
    const int page = zvtools::AddPageEntry(w, {});
    zvtools::SpriteDef s;
    s.name = std::string("spr_target");
    s.width = s.height = 16;
    s.bboxRight = s.bboxBottom = 15;
    s.collisionKind = 0;
    s.frames = {page};
    zvtools::AddSprite(w, s);

    // The controller waits until the latched raw position says the pointer
    // is at window (10, 20) (the test moves it there) and the first frame
    // has set up the view, then reports and ends; it gives up after 1800
    // steps.
    zvtools::ObjectDef ctl;
    ctl.name = "obj_ctl";
    const std::string arrived = Value("window_mouse_get_x", {}) + "push.i 10\nconv.i.v\nset.v.v eq\n" +
                                Value("window_mouse_get_y", {}) + "push.i 20\nconv.i.v\nset.v.v eq\nand.b.b\n" +
                                "push.v self.t\npush.i 1\nconv.i.v\nset.v.v gt\nand.b.b\n";
    const std::string report = ".var builtin mouse_x\n.var builtin mouse_y\n" + Show("push.v self.mouse_x\n") +
                               Show("push.v self.mouse_y\n") + Print("window_view_mouse_get_x", {Num(0)}) +
                               Print("window_view_mouse_get_y", {Num(0)}) + Print("device_mouse_x", {Num(0)}) +
                               Print("instance_position", {"push.v self.mouse_x\n", "push.v self.mouse_y\n", Num(1)}) +
                               "call.i game_end, 0\npopz.v\n";
    const std::string step = ".var instance t\n" + Bump("self.t") + arrived + "bf away\n" + report + "b over\naway:\n" +
                             When("self.t", 1800, Say("the pointer never arrived") + "call.i game_end, 0\npopz.v\n",
                                  "give_up") +
                             "over:\n";
    ctl.events = {{kCreate, 0, Code(w, "qxl_Object_obj_ctl_Create_0", ".var instance t\npush.i 0\nconv.i.v\npop.v.v self.t\n")},
                  {kStep, 0, Code(w, "qxl_Object_obj_ctl_Step_0", step)}};
    zvtools::AddObject(w, ctl);
    zvtools::ObjectDef target;
    target.name = "obj_target";
    target.sprite = 0;
    target.events = {{kMouse, kMouseEnter, Code(w, "qxl_Object_obj_target_Mouse_10", Say("enter"))}};
    zvtools::AddObject(w, target);

    w.Chunk<zvtools::RoomChunk>().rooms.push_back(ScrolledRoom("rm_pointer", major > 1));
    return RunWithPointer(w, false);
}

TEST(LayerEraPointer, ThePointerAtWindow10And20IsAtRoom510And60ThroughTheView) {
    for (int major : {2, 1}) {
        const RunResult r = PlayPointerGame(major);
        ASSERT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitStatus, 0) << r.output << r.errors;
        const size_t mark = r.output.find("Entering main loop.\n");
        ASSERT_NE(mark, std::string::npos) << r.output;
        EXPECT_EQ(snippets::GameLines(r.output.substr(mark)), "enter\n510\n60\n510\n60\n510\n100002\n")
            << "major " << major << "\n"
            << r.output;
    }
}

// A layer-era tap at window (10, 20): the instance found under it is the
// target at room (505, 55), and the tap's room position ("posX", "posY"),
// for the target's tap and for the controller's global tap alike, is
// (510, 60). A hold never turns into a drag (drag time 30 seconds); taps
// that miss the target (the first frame, before the view is set up) only
// reach the global tap.
TEST(LayerEraPointer, ATapFindsTheInstanceUnderItThroughTheViewCamera) {
    zvtools::DataFileWriter w;
    w.Header().majorVersion = 2;
    w.Header().windowWidth = 128;
    w.Header().windowHeight = 128;
    w.Header().lastInstanceId = 100100;
    w.Header().roomOrder = {0};
    const int page = zvtools::AddPageEntry(w, {});
    zvtools::SpriteDef s;
    s.name = std::string("spr_target");
    s.width = s.height = 16;
    s.bboxRight = s.bboxBottom = 15;
    s.collisionKind = 0;
    s.frames = {page};
    zvtools::AddSprite(w, s);
    const std::string globals = ".var global tid\n.var global tx\n.var global ty\n.var global gx\n.var global gy\n"
                                ".var builtin event_data\n.var builtin id\n.var instance t\n";
    auto key = [](const char* name) {
        return Value("ds_map_find_value", {"push.v self.event_data\n", drawtest::Text(name)});
    };
    zvtools::ObjectDef ctl;
    ctl.name = "obj_ctl";
    const std::string report = Show("push.v global.tid\n") + Show("push.v global.tx\n") +
                               Show("push.v global.ty\n") + Show("push.v global.gx\n") +
                               Show("push.v global.gy\n") + "call.i game_end, 0\npopz.v\n";
    const std::string step = globals + Bump("self.t") + "push.v global.tid\npush.i 0\nconv.i.v\nset.v.v gt\nbf wait\n" +
                             report + "b over\nwait:\n" +
                             When("self.t", 1800, Say("no tap reached the target") + "call.i game_end, 0\npopz.v\n",
                                  "give_up") +
                             "over:\n";
    ctl.events = {{kCreate, 0,
                   Code(w, "qxl_Object_obj_ctl_Create_0",
                        globals + "push.i 0\nconv.i.v\npop.v.v self.t\npush.i 0\nconv.i.v\npop.v.v global.tid\n" +
                            drawtest::Call("gesture_drag_time", {Num(30)}))},
                  {kStep, 0, Code(w, "qxl_Object_obj_ctl_Step_0", step)},
                  {kGesture, kGlobalTap,
                   Code(w, "qxl_Object_obj_ctl_Gesture_64",
                        globals + key("posX") + "pop.v.v global.gx\n" + key("posY") + "pop.v.v global.gy\n")}};
    zvtools::AddObject(w, ctl);
    zvtools::ObjectDef target;
    target.name = "obj_target";
    target.sprite = 0;
    target.events = {{kGesture, kTap,
                      Code(w, "qxl_Object_obj_target_Gesture_0",
                           globals + "push.v self.id\npop.v.v global.tid\n" + key("posX") + "pop.v.v global.tx\n" +
                               key("posY") + "pop.v.v global.ty\n")}};
    zvtools::AddObject(w, target);
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(ScrolledRoom("rm_tap", true));
    const RunResult r = RunWithPointer(w, true);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0) << r.output << r.errors;
    const size_t mark = r.output.find("Entering main loop.\n");
    ASSERT_NE(mark, std::string::npos) << r.output;
    EXPECT_EQ(snippets::GameLines(r.output.substr(mark)), "100002\n510\n60\n510\n60\n") << r.output;
}

}  // namespace
