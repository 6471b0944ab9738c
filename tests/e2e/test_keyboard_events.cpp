// Keyboard events through the real runner: keys pressed and released by game
// code reach the keyboard, key press and key release events in the frames
// that follow, in the stage's order, and a press and release within one
// frame is not lost.
#include <gtest/gtest.h>

#include "game_snippets.h"

namespace {

using namespace snippets;
constexpr int kCreate = 0, kStep = 3, kKeyboard = 5, kKeyPress = 9, kKeyRelease = 10;

TEST(KeyboardEvents, SimulatedKeysReachTheKeyEventsFrameByFrame) {
    zvtools::DataFileWriter w;
    w.Header().majorVersion = 1;
    w.Header().lastInstanceId = 100100;
    w.Header().roomOrder.push_back(0);
    zvtools::ObjectDef o;
    o.name = "obj_keys";
    o.events = {
        {kCreate, 0,
         Code(w, "qxl_Object_obj_keys_Create_0", "push.i 0\npop.v.i global.frames\n")},
        {kKeyboard, 65, Code(w, "qxl_Object_obj_keys_Keyboard_65", Say("held A"))},
        {kKeyPress, 65, Code(w, "qxl_Object_obj_keys_KeyPress_65", Say("press A"))},
        {kKeyRelease, 65, Code(w, "qxl_Object_obj_keys_KeyRelease_65", Say("release A"))},
        {kKeyboard, 66, Code(w, "qxl_Object_obj_keys_Keyboard_66", Say("held B"))},
        {kKeyPress, 66, Code(w, "qxl_Object_obj_keys_KeyPress_66", Say("press B"))},
        {kKeyRelease, 66, Code(w, "qxl_Object_obj_keys_KeyRelease_66", Say("release B"))},
        {kKeyPress, 1, Code(w, "qxl_Object_obj_keys_KeyPress_1", Say("any press"))},
        {kKeyRelease, 0, Code(w, "qxl_Object_obj_keys_KeyRelease_0", Say("no release"))},
        {kStep, 0,
         Code(w, "qxl_Object_obj_keys_Step_0",
              Bump("global.frames") + Say("step") +
                  When("global.frames", 1, Call("keyboard_key_press", {65}), "f1") +
                  When("global.frames", 3, Call("keyboard_key_release", {65}), "f3") +
                  When("global.frames", 4, Call("keyboard_key_press", {66}) + Call("keyboard_key_release", {66}), "f4") +
                  When("global.frames", 5, Call("game_end", {}), "f5"))},
    };
    zvtools::AddObject(w, o);
    zvtools::RoomEntry room;
    room.name = "rm";
    room.instances = {Placed(0, 100001)};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);

    RunResult r = Play(w, {"-noaudio"});
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0) << r.output;
    EXPECT_EQ(EventLines(r.output),
              // Frame 1: no keys yet; the step presses A (a key pressed by
              // a Create event would be lost: the first latch keeps what game
              // code set in the live state, not in the pending one).
              "no release\nstep\n"
              // Frames 2 and 3: A pressed, then held; step 3 releases it.
              "held A\npress A\nany press\nno release\nstep\n"
              "held A\nno release\nstep\n"
              // Frame 4: the release; its step presses and releases B.
              "release A\nstep\n"
              // Frame 5: B's press and release both arrive.
              "held B\npress B\nrelease B\nany press\nstep\n");
}

}  // namespace
