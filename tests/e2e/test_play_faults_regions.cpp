// Region deactivation and activation through the real runner test each
// instance's box brought up to date: instances just moved, just created or
// just given a sprite with another origin.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "play_faults_support.h"

namespace {

using namespace playfaults;

// A game in which boxes go out of date just before the region builtins run:
// instances moved, one created, one given a sprite with another origin.
// Frame 2 deactivates the region (0, 0)-(50, 50); frame 3 activates it.
TEST(PlayFaults, RegionActivationBringsBoxesUpToDate) {
    zvtools::DataFileWriter w;
    w.Header().majorVersion = 1;
    w.Header().windowWidth = 128;
    w.Header().windowHeight = 128;
    w.Header().lastInstanceId = 100100;
    w.Header().roomOrder.push_back(0);
    const int sprite = HalfTransparentSprite(w);
    zvtools::SpriteDef centred;
    centred.name = "spr_centred";
    centred.width = centred.height = 16;
    centred.bboxRight = centred.bboxBottom = 15;
    centred.xOrigin = centred.yOrigin = 16;
    centred.collisionKind = 0;
    centred.frames = {0};
    zvtools::AddSprite(w, centred);
    auto set = [](int id, const std::string& name, double v) {
        return Call("variable_instance_set", {Num(id), Text(name), Num(v)});
    };
    auto exists = [](const std::string& label, const std::string& id) {
        return snippets::Say(label) + Print("instance_exists", {id});
    };
    const int A = 100002, C = 100003, D = 100004;
    const std::string deactivate =
        set(A, "x", 10) + set(A, "y", 10) + Store("global.b", "instance_create", {Num(300), Num(300), Num(1)}) +
        set(C, "sprite_index", 1) + set(D, "x", 300) + set(D, "y", 300) +
        Call("instance_deactivate_region", {Num(0), Num(0), Num(50), Num(50), Num(1), Num(1)}) +
        exists("deactivate A", Num(A)) + exists("deactivate B", Var("global.b")) + exists("deactivate C", Num(C)) +
        exists("deactivate D", Num(D));
    const std::string activate =
        Call("instance_activate_all", {}) + set(A, "x", 300) + set(A, "y", 300) + set(D, "x", 10) +
        set(D, "y", 10) + Store("global.e", "instance_create", {Num(300), Num(300), Num(1)}) +
        Call("instance_deactivate_object", {Num(1)}) +
        Call("instance_activate_region", {Num(0), Num(0), Num(50), Num(50), Num(1)}) +
        exists("activate A", Num(A)) + exists("activate B", Var("global.b")) + exists("activate C", Num(C)) +
        exists("activate D", Num(D)) + exists("activate E", Var("global.e"));
    const std::string step = ".var global b\n.var global e\n.var instance n\n" + snippets::Bump("self.n") +
                             snippets::When("self.n", 2, deactivate, "frame2") +
                             snippets::When("self.n", 3, activate, "frame3") +
                             snippets::When("self.n", 4, Call("game_end", {}), "frame4");
    zvtools::ObjectDef ctl;
    ctl.name = "obj_ctl";
    const std::string create = ".var instance n\npush.i 0\nconv.i.v\npop.v.v self.n\n";
    ctl.events = {{kCreate, 0, Code(w, "qxl_Object_obj_ctl_Create_0", create)},
                  {kStep, 0, Code(w, "qxl_Object_obj_ctl_Step_0", step)}};
    const int ctlIndex = zvtools::AddObject(w, ctl);
    zvtools::ObjectDef box;
    box.name = "obj_box";
    box.sprite = sprite;
    const int boxIndex = zvtools::AddObject(w, box);
    zvtools::RoomEntry room;
    room.name = "rm_regions";
    room.width = 400;
    room.height = 400;
    auto at = [](int object, int id, int x, int y) {
        zvtools::RoomInstanceEntry e = snippets::Placed(object, id);
        e.x = x;
        e.y = y;
        return e;
    };
    room.instances = {at(ctlIndex, 100001, 0, 0), at(boxIndex, A, 200, 200), at(boxIndex, C, 60, 60),
                      at(boxIndex, D, 20, 20)};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
    const RunResult r = snippets::Play(w);
    ASSERT_FALSE(r.timedOut);
    const std::string lines = snippets::EventLines(r.output);
    // Deactivated: A (moved in) and C (its new origin reaches in); not B
    // (new, far off) nor D (moved out).
    EXPECT_NE(lines.find("deactivate A\n0\ndeactivate B\n1\ndeactivate C\n0\ndeactivate D\n1\n"), std::string::npos)
        << lines;
    // Activated: C and D (moved in); not A (moved out) nor the new E.
    EXPECT_NE(lines.find("activate A\n0\nactivate B\n0\nactivate C\n1\nactivate D\n1\nactivate E\n0\n"),
              std::string::npos)
        << lines;
}


}  // namespace
