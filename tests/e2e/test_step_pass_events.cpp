// The Step pass through the real runner looks an object's event up once for
// all of its instances, and again as soon as an event map changes: an
// instance whose Step event gives its object another parent makes the
// object's next instance run the new parent's Step in the same pass, and a
// game of spriteless movers moves and wraps as its Step event says.
#include <gtest/gtest.h>

#include <string>

#include "game_snippets.h"
#include "lib/data_file_writer.h"
#include "lib/object_chunks.h"

namespace {

using namespace snippets;

constexpr int kStep = 3;

std::string Print(const std::string& push) { return push + "call.i show_debug_message, 1\npopz.v\n"; }

// Prints the name, then the instance's id.
std::string Named(const std::string& name) { return ".var builtin id\n" + Say(name) + Print("push.v self.id\n"); }

std::string Play1(zvtools::DataFileWriter& w) {
    RunResult r = Play(w);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0) << r.output;
    const size_t start = r.output.find("@start\n");
    EXPECT_NE(start, std::string::npos) << r.output;
    return start == std::string::npos ? r.output : GameLines(r.output.substr(start + 7));
}

void Header(zvtools::DataFileWriter& w) {
    w.Header().majorVersion = 1;
    w.Header().lastInstanceId = 100100;
    w.Header().roomOrder.push_back(0);
}

// Objects 1 and 2 are parents with a Step event each; object 3 inherits
// from 1 and has two instances. The first one's (inherited) Step makes 2
// the parent of 3: the second instance runs 2's Step in the same pass. The
// controller (object 0, before them in the pass) ends the game in frame 2,
// whose later Step events then do not run.
TEST(StepPassEvents, AParentChangedDuringThePassGivesTheNextInstanceTheNewParentsStep) {
    zvtools::DataFileWriter w;
    Header(w);
    zvtools::ObjectDef controller;
    controller.name = "obj_ctl";
    controller.events = {
        {0, 0, Code(w, "qxl_Object_obj_ctl_Create_0", Say("@start") + "push.i 0\npop.v.i global.frames\n")},
        {kStep, 0,
         Code(w, "qxl_Object_obj_ctl_Step_0",
              Bump("global.frames") + When("global.frames", 2, Call("game_end", {}), "end"))}};
    zvtools::AddObject(w, controller);
    zvtools::ObjectDef first;
    first.name = "obj_first";
    first.events = {{kStep, 0,
                     Code(w, "qxl_Object_obj_first_Step_0",
                          Named("first") + When("self.id", 100002, Call("object_set_parent", {3, 2}), "c"))}};
    zvtools::AddObject(w, first);
    zvtools::ObjectDef second;
    second.name = "obj_second";
    second.events = {{kStep, 0, Code(w, "qxl_Object_obj_second_Step_0", Named("second"))}};
    zvtools::AddObject(w, second);
    zvtools::ObjectDef child;
    child.name = "obj_child";
    child.parent = 1;
    zvtools::AddObject(w, child);
    zvtools::RoomEntry room;
    room.instances = {Placed(0, 100001), Placed(3, 100002), Placed(3, 100003)};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
    EXPECT_EQ(Play1(w), "first\n100002\nsecond\n100003\n");
}

// Invisible spriteless movers, x = x + 1; if (x > 640) x = 0, placed at 639
// and 5: after three frames the first has wrapped to 0 and then moved on,
// the second stands at 8; no move sets anything else.
TEST(StepPassEvents, SpritelessMoversMoveAndWrapAsTheirStepSays) {
    zvtools::DataFileWriter w;
    Header(w);
    const std::string report = ".var builtin x\n.var builtin y\n.var builtin xprevious\n"
                               "push.i 100002\npushenv a_end\na_body:\n" +
                               Print("push.v self.x\n") + Print("push.v self.xprevious\n") + Print("push.v self.y\n") +
                               "a_end:\npopenv a_body\n"
                               "push.i 100003\npushenv b_end\nb_body:\n" +
                               Print("push.v self.x\n") + Print("push.v self.xprevious\n") +
                               "b_end:\npopenv b_body\n";
    zvtools::ObjectDef controller;
    controller.name = "obj_ctl";
    controller.events = {
        {0, 0, Code(w, "qxl_Object_obj_ctl_Create_0", Say("@start") + "push.i 0\npop.v.i global.frames\n")},
        {kStep, 2,
         Code(w, "qxl_Object_obj_ctl_Step_2",
              Bump("global.frames") + When("global.frames", 3, report + Call("game_end", {}), "end"))}};
    zvtools::AddObject(w, controller);
    zvtools::ObjectDef mover;
    mover.name = "obj_mover";
    mover.visible = false;
    mover.events = {{kStep, 0,
                     Code(w, "qxl_Object_obj_mover_Step_0",
                          ".var builtin x\npush.v self.x\npush.e 1\nadd.i.v\npop.v.v self.x\n"
                          "push.v self.x\npush.i 640\nset.i.v gt\nbf wrap_end\npush.i 0\npop.v.i self.x\n"
                          "wrap_end:\n")}};
    zvtools::AddObject(w, mover);
    zvtools::RoomEntry room;
    zvtools::RoomInstanceEntry far = Placed(1, 100002);
    far.x = 639;
    far.y = 7;
    zvtools::RoomInstanceEntry near = Placed(1, 100003);
    near.x = 5;
    room.instances = {Placed(0, 100001), far, near};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
    // Frame 1: 640; frame 2: 641 wraps to 0; frame 3: 1 (it was 0 before).
    EXPECT_EQ(Play1(w), "1\n0\n7\n8\n7\n");
}

}  // namespace
