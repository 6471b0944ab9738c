// The frame step's event passes through the real runner: each object's own
// instances run its Step event in list order, and an instance changed to
// another object during the pass (it stays in its old object's list until
// the deferred pass) runs its new object's event, then moves to the new
// object's list for the next frame; an animation that wraps performs
// Animation End, also where the event is inherited, and nothing where no
// object has the event.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "game_snippets.h"
#include "lib/data_file_writer.h"
#include "lib/graphic_chunks.h"
#include "lib/object_chunks.h"

namespace {

using namespace snippets;

constexpr int kCreate = 0;
constexpr int kStep = 3;
constexpr int kOther = 7;
constexpr int kAnimationEnd = 7;

std::string Print(const std::string& push) { return push + "call.i show_debug_message, 1\npopz.v\n"; }

// A game of object 0, which prints the frame number in its Step event and
// ends the game at lastFrame (whose later Step events then do not run),
// and the objects addObjects adds after it; the room holds the counter
// (100001), then one instance of each object in placed, ids from 100002 on.
// Returns the lines the game printed from its first frame.
std::string RunFrames(int lastFrame, const std::function<void(zvtools::DataFileWriter&)>& addObjects,
                      const std::vector<int>& placed) {
    zvtools::DataFileWriter w;
    w.Header().majorVersion = 1;
    w.Header().lastInstanceId = 100100;
    w.Header().roomOrder.push_back(0);
    zvtools::ObjectDef controller;
    controller.name = "obj_ctl";
    controller.events = {
        {kCreate, 0, Code(w, "qxl_Object_obj_ctl_Create_0", Say("@start") + "push.i 0\npop.v.i global.frames\n")},
        {kStep, 0,
         Code(w, "qxl_Object_obj_ctl_Step_0",
              Bump("global.frames") + Print("push.v global.frames\n") +
                  When("global.frames", lastFrame, Call("game_end", {}), "end"))}};
    zvtools::AddObject(w, controller);
    addObjects(w);
    zvtools::RoomEntry room;
    room.instances = {Placed(0, 100001)};
    for (size_t i = 0; i < placed.size(); ++i) room.instances.push_back(Placed(placed[i], 100002 + int(i)));
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
    RunResult r = Play(w);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0) << r.output;
    const size_t start = r.output.find("@start\n");
    EXPECT_NE(start, std::string::npos) << r.output;
    return start == std::string::npos ? r.output : GameLines(r.output.substr(start + 7));
}

// Prints the name, then the instance's id.
std::string Named(const std::string& name) { return ".var builtin id\n" + Say(name) + Print("push.v self.id\n"); }

TEST(FrameEvents, AnInstanceChangedDuringTheStepPassRunsItsNewObjectsStep) {
    // Object 1's first instance turns the second into object 2.
    const std::string change =
        "push.i 100003\npushenv w_end\nw_body:\n" + Call("instance_change", {2, 0}) + "w_end:\npopenv w_body\n";
    auto objects = [&](zvtools::DataFileWriter& w) {
        zvtools::ObjectDef a;
        a.name = "obj_a";
        a.events = {{kStep, 0, Code(w, "qxl_Object_obj_a_Step_0", Named("a") + When("self.id", 100002, change, "c"))}};
        zvtools::AddObject(w, a);
        zvtools::ObjectDef b;
        b.name = "obj_b";
        b.events = {{kStep, 0, Code(w, "qxl_Object_obj_b_Step_0", Named("b"))}};
        zvtools::AddObject(w, b);
    };
    EXPECT_EQ(RunFrames(3, objects, {1, 1, 2}),
              "1\na\n100002\nb\n100003\nb\n100004\n"
              "2\na\n100002\nb\n100004\nb\n100003\n"
              "3\n");
}

// Objects 1 (the event), 2 (inherits it from 1) and 3 (none) show a
// two-image sprite at one image a frame: the first two wrap at the starts of
// frames 2 and 4 (before the Step events), each naming itself.
TEST(FrameEvents, AWrappingAnimationPerformsAnimationEndAlsoWhenInherited) {
    auto objects = [](zvtools::DataFileWriter& w) {
        const int page = zvtools::AddPageEntry(w, {});
        zvtools::SpriteDef sprite;
        sprite.name = "spr_two";
        sprite.width = sprite.height = 4;
        sprite.bboxRight = sprite.bboxBottom = 3;
        sprite.frames = {page, page};
        const int two = zvtools::AddSprite(w, sprite);
        zvtools::ObjectDef has;
        has.name = "obj_has";
        has.sprite = two;
        has.events = {{kOther, kAnimationEnd, Code(w, "qxl_Object_obj_has_Other_7", Named("end"))}};
        zvtools::AddObject(w, has);
        zvtools::ObjectDef inherits;
        inherits.name = "obj_inherits";
        inherits.sprite = two;
        inherits.parent = 1;
        zvtools::AddObject(w, inherits);
        zvtools::ObjectDef none;
        none.name = "obj_none";
        none.sprite = two;
        zvtools::AddObject(w, none);
    };
    EXPECT_EQ(RunFrames(5, objects, {1, 2, 3}),
              "1\nend\n100002\nend\n100003\n2\n3\nend\n100002\nend\n100003\n4\n5\n");
}

// Without any object that has Animation End the wrap performs nothing.
TEST(FrameEvents, AWrapWithoutTheEventAnywherePrintsNothing) {
    auto objects = [](zvtools::DataFileWriter& w) {
        const int page = zvtools::AddPageEntry(w, {});
        zvtools::SpriteDef sprite;
        sprite.name = "spr_two";
        sprite.width = sprite.height = 4;
        sprite.bboxRight = sprite.bboxBottom = 3;
        sprite.frames = {page, page};
        zvtools::ObjectDef none;
        none.name = "obj_none";
        none.sprite = zvtools::AddSprite(w, sprite);
        none.events = {{kStep, 0, Code(w, "qxl_Object_obj_none_Step_0", Say("step"))}};
        zvtools::AddObject(w, none);
    };
    EXPECT_EQ(RunFrames(3, objects, {1}), "1\nstep\n2\nstep\n3\n");
}

}  // namespace
