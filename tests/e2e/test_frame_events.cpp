// The Step pass of the frame through the real runner: each object's own
// instances run its Step event in list order, and an instance changed to
// another object during the pass (it stays in its old object's list until
// the deferred pass) runs its new object's event, then moves to the new
// object's list for the next frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_snippets.h"
#include "lib/data_file_writer.h"
#include "lib/object_chunks.h"

namespace {

using namespace snippets;

constexpr int kCreate = 0;
constexpr int kStep = 3;

std::string Print(const std::string& push) { return push + "call.i show_debug_message, 1\npopz.v\n"; }

TEST(FrameEvents, AnInstanceChangedDuringTheStepPassRunsItsNewObjectsStep) {
    zvtools::DataFileWriter w;
    w.Header().majorVersion = 1;
    w.Header().lastInstanceId = 100100;
    w.Header().roomOrder.push_back(0);
    // Object 0 counts frames and ends the game at the third (whose Step
    // events then stop after its own).
    zvtools::ObjectDef controller;
    controller.name = "obj_ctl";
    controller.events = {
        {kCreate, 0, Code(w, "qxl_Object_obj_ctl_Create_0", Say("@start") + "push.i 0\npop.v.i global.frames\n")},
        {kStep, 0,
         Code(w, "qxl_Object_obj_ctl_Step_0",
              Bump("global.frames") + Print("push.v global.frames\n") +
                  When("global.frames", 3, Call("game_end", {}), "end"))}};
    zvtools::AddObject(w, controller);
    // Object 1: its first instance turns the second into object 2.
    const std::string change = "push.i 100003\npushenv w_end\nw_body:\n" + Call("instance_change", {2, 0}) +
                               "w_end:\npopenv w_body\n";
    zvtools::ObjectDef a;
    a.name = "obj_a";
    a.events = {{kStep, 0,
                 Code(w, "qxl_Object_obj_a_Step_0",
                      ".var builtin id\n" + Say("a") + Print("push.v self.id\n") + When("self.id", 100002, change, "c"))}};
    zvtools::AddObject(w, a);
    zvtools::ObjectDef b;
    b.name = "obj_b";
    b.events = {{kStep, 0, Code(w, "qxl_Object_obj_b_Step_0", ".var builtin id\n" + Say("b") + Print("push.v self.id\n"))}};
    zvtools::AddObject(w, b);
    zvtools::RoomEntry room;
    room.instances = {Placed(0, 100001), Placed(1, 100002), Placed(1, 100003), Placed(2, 100004)};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);

    RunResult r = Play(w);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0) << r.output;
    const size_t start = r.output.find("@start\n");
    ASSERT_NE(start, std::string::npos) << r.output;
    EXPECT_EQ(GameLines(r.output.substr(start + 7)),
              "1\na\n100002\nb\n100003\nb\n100004\n"
              "2\na\n100002\nb\n100004\nb\n100003\n"
              "3\n");
}

}  // namespace
