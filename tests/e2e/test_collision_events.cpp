// Collision events through the real runner, with the collision index on and
// off: instances moving through each other get their events every frame
// they overlap (also when only one object defines the event), a solid pair
// ends the frame where it stood, a self-collision is met twice per frame
// without the index, and precise masks decide, turned 45 degrees too.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "game_snippets.h"
#include "lib/graphic_chunks.h"

namespace {

using namespace snippets;
constexpr int kCreate = 0, kStep = 3, kCollision = 4;

std::string Print(const std::string& push) { return push + "call.i show_debug_message, 1\npopz.v\n"; }
std::string Frames() { return Print("push.v global.frames\n"); }
std::string SetD(const std::string& name, double value) {
    return ".var builtin " + name + "\npush.d " + std::to_string(value) + "\npop.v.d self." + name + "\n";
}
std::string CallD(const std::string& name, std::vector<double> args) {
    std::string code;
    for (auto it = args.rbegin(); it != args.rend(); ++it) code += "push.d " + std::to_string(*it) + "\nconv.d.v\n";
    return code + "call.i " + name + ", " + std::to_string(args.size()) + "\n";
}

zvtools::DataFileWriter& Base(zvtools::DataFileWriter& w, bool tree) {
    w.Header().majorVersion = 1;
    w.Header().lastInstanceId = 100100;
    w.Header().roomOrder.push_back(0);
    w.Options().bit26 = tree;
    return w;
}

// A square sprite, solid everywhere (or as the rows say), collision kind given.
int Sprite(zvtools::DataFileWriter& w, const std::string& name, std::vector<std::string> rows, int kind, int ox = 0,
           int oy = 0) {
    const int page = zvtools::AddPageEntry(w, {});
    zvtools::SpriteDef s;
    s.name = name;
    s.width = static_cast<int>(rows[0].size());
    s.height = static_cast<int>(rows.size());
    s.bboxRight = s.width - 1;
    s.bboxBottom = s.height - 1;
    s.collisionKind = kind;
    s.xOrigin = ox;
    s.yOrigin = oy;
    s.frames = {page};
    s.masks = {zvtools::PackMask(rows, s.width)};
    return zvtools::AddSprite(w, s);
}

std::vector<std::string> Solid(int n) { return std::vector<std::string>(n, std::string(n, '#')); }

// Object 0: counts frames in global.frames and ends the game after the last.
void Controller(zvtools::DataFileWriter& w, int lastFrame, const std::string& extraStep = "") {
    zvtools::ObjectDef o;
    o.name = "obj_ctl";
    o.events = {{kCreate, 0, Code(w, "qxl_Object_obj_ctl_Create_0", Say("@start") + "push.i 0\npop.v.i global.frames\n")},
                {kStep, 0,
                 Code(w, "qxl_Object_obj_ctl_Step_0",
                      Bump("global.frames") + extraStep + When("global.frames", lastFrame, Call("game_end", {}), "end"))}};
    zvtools::AddObject(w, o);
}

zvtools::RoomInstanceEntry At(int object, int id, int x, int y, float angle = 0) {
    zvtools::RoomInstanceEntry e = Placed(object, id);
    e.x = x;
    e.y = y;
    e.angle = angle;
    return e;
}

std::string RunGame(zvtools::DataFileWriter& w) {
    RunResult r = Play(w);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0) << r.output;
    // What the game printed from its first Create event on (the runner's own
    // start-up lines come before).
    const size_t start = r.output.find("@start\n");
    EXPECT_NE(start, std::string::npos) << r.output;
    return start == std::string::npos ? r.output : GameLines(r.output.substr(start + 7));
}

// Two 16 x 16 squares 60 apart closing at 4 pixels a frame each: they
// overlap in frames 6 to 9.
std::string Passing(bool tree, bool bothDefine) {
    zvtools::DataFileWriter w;
    Base(w, tree);
    const int square = Sprite(w, "spr_square", Solid(16), 0);
    Controller(w, 12);
    zvtools::ObjectDef a, b;
    a.name = "obj_a";
    a.sprite = b.sprite = square;
    a.events = {{kCreate, 0, Code(w, "qxl_Object_obj_a_Create_0", SetD("hspeed", 4))},
                {kCollision, 2, Code(w, "qxl_Object_obj_a_Collision_2", Say("a hits b") + Frames())}};
    b.name = "obj_b";
    b.events = {{kCreate, 0, Code(w, "qxl_Object_obj_b_Create_0", SetD("hspeed", -4))}};
    if (bothDefine) b.events.push_back({kCollision, 1, Code(w, "qxl_Object_obj_b_Collision_1", Say("b hits a") + Frames())});
    zvtools::AddObject(w, a);
    zvtools::AddObject(w, b);
    zvtools::RoomEntry room;
    room.instances = {At(0, 100001, 0, 0), At(1, 100002, 0, 100), At(2, 100003, 60, 100)};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
    return RunGame(w);
}

// Pairs of lines (a text, then a number) as "number text", sorted: the two
// events of one pair come in list order, which the two ways of finding
// pairs need not share.
std::string SortedByFrame(const std::string& log) {
    std::istringstream in(log);
    std::vector<std::string> pending;
    std::string line, text, out;
    while (std::getline(in, text) && std::getline(in, line)) pending.push_back(line + " " + text);
    std::stable_sort(pending.begin(), pending.end());
    for (const std::string& p : pending) out += p + "\n";
    return out;
}

TEST(CollisionEvents, InstancesMovingThroughEachOtherMeetEveryFrameTheyOverlap) {
    const std::string oneSided = "a hits b\n6\na hits b\n7\na hits b\n8\na hits b\n9\n";
    for (bool tree : {false, true}) {
        EXPECT_EQ(Passing(tree, false), oneSided) << "tree " << tree;
        const std::string both = Passing(tree, true);
        EXPECT_EQ(SortedByFrame(both),
                  "6 a hits b\n6 b hits a\n7 a hits b\n7 b hits a\n8 a hits b\n8 b hits a\n9 a hits b\n9 b hits a\n")
            << "tree " << tree << ":\n" << both;
    }
}

TEST(CollisionEvents, ASolidPairEndsTheFrameWhereItStood) {
    for (bool tree : {false, true}) {
        zvtools::DataFileWriter w;
        Base(w, tree);
        const int square = Sprite(w, "spr_square", Solid(16), 0);
        Controller(w, 6);
        zvtools::ObjectDef mover, wall;
        mover.name = "obj_mover";
        mover.sprite = wall.sprite = square;
        mover.events = {
            {kCreate, 0, Code(w, "qxl_Object_obj_mover_Create_0", SetD("hspeed", 4))},
            {kStep, 2, Code(w, "qxl_Object_obj_mover_Step_2", ".var builtin x\n" + Print("push.v self.x\n"))},
            {kCollision, 2, Code(w, "qxl_Object_obj_mover_Collision_2", ".var builtin x\n" + Say("hit") + Print("push.v self.x\n"))}};
        wall.name = "obj_wall";
        wall.solid = true;
        zvtools::AddObject(w, mover);
        zvtools::AddObject(w, wall);
        zvtools::RoomEntry room;
        room.instances = {At(0, 100001, 0, 0), At(1, 100002, 0, 100), At(2, 100003, 30, 100)};
        w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
        // From frame 4 on the step to 16 meets the wall (16 + 15 >= 30): back
        // to 12, the event, one more step by its speed, still meeting: back.
        // Frame 6 ends after its Step events (the game is ending).
        EXPECT_EQ(RunGame(w), "4\n8\n12\nhit\n12\n12\nhit\n12\n12\n") << "tree " << tree;
    }
}

TEST(CollisionEvents, ASelfCollisionIsMetTwiceWithoutTheIndex) {
    for (bool tree : {false, true}) {
        zvtools::DataFileWriter w;
        Base(w, tree);
        const int square = Sprite(w, "spr_square", Solid(16), 0);
        Controller(w, 3, Say("frame"));
        zvtools::ObjectDef s;
        s.name = "obj_s";
        s.sprite = square;
        s.events = {{kCollision, 1, Code(w, "qxl_Object_obj_s_Collision_1", Say("s"))}};
        zvtools::AddObject(w, s);
        zvtools::RoomEntry room;
        room.instances = {At(0, 100001, 0, 0), At(1, 100002, 100, 100), At(1, 100003, 105, 100)};
        w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
        const std::string perFrame = tree ? "frame\ns\ns\n" : "frame\ns\ns\ns\ns\n";
        EXPECT_EQ(RunGame(w), perFrame + perFrame + "frame\n") << "tree " << tree;
    }
}

TEST(CollisionEvents, PreciseMasksDecideAlsoTurned) {
    for (bool tree : {false, true}) {
        zvtools::DataFileWriter w;
        Base(w, tree);
        const int tl = Sprite(w, "spr_tl", {"####....", "####....", "####....", "####....", "........", "........",
                                            "........", "........"}, 1);
        const int br = Sprite(w, "spr_br", {"........", "........", "........", "........", "....####", "....####",
                                            "....####", "....####"}, 1);
        std::vector<std::string> barRows(16, std::string(16, '.'));
        barRows[7] = barRows[8] = std::string(16, '#');
        const int bar = Sprite(w, "spr_bar", barRows, 1, 8, 8);
        const int dot = Sprite(w, "spr_dot", Solid(2), 1);
        // At frame 1 the controller asks collision_point about the bar:
        // an empty pixel inside its box (precise, then not), then a solid one.
        const std::string probes = When("global.frames", 1,
                                        Print(CallD("collision_point", {305.2, 305.2, 4, 1, 0})) +
                                            Print(CallD("collision_point", {305.2, 305.2, 4, 0, 0})) +
                                            Print(CallD("collision_point", {304.2, 296.2, 4, 1, 0})),
                                        "probe");
        Controller(w, 2, probes);
        auto object = [&](const std::string& name, int sprite, int target, const std::string& text) {
            zvtools::ObjectDef o;
            o.name = name;
            o.sprite = sprite;
            if (target >= 0)
                o.events = {{kCollision, target,
                             Code(w, "qxl_Object_" + name + "_Collision_" + std::to_string(target),
                                  ".var builtin id\n" + Say(text) + Print("push.v self.id\n"))}};
            zvtools::AddObject(w, o);
        };
        object("obj_tl", tl, 2, "tl hits br");  // 1
        object("obj_br", br, -1, "");            // 2
        object("obj_dot", dot, 4, "dot hits bar");  // 3
        object("obj_bar", bar, -1, "");          // 4
        zvtools::RoomEntry room;
        room.instances = {At(0, 100001, 0, 0),
                          // Boxes overlap, solid corners do not.
                          At(1, 100002, 100, 100), At(2, 100003, 100, 100),
                          // br's solid corner on tl's.
                          At(1, 100004, 200, 200), At(2, 100005, 196, 196),
                          // The bar turned 45 degrees runs up and to the right.
                          At(4, 100006, 300, 300, 45), At(3, 100007, 305, 305), At(3, 100008, 304, 296)};
        w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
        const std::string log = RunGame(w);
        // Frame 1: the probes, then the events (in the order the pairs were
        // found); frame 2 ends after its Step events.
        const std::string probed = "-4\n100006\n100006\n";
        ASSERT_EQ(log.substr(0, probed.size()), probed) << "tree " << tree << ":\n" << log;
        EXPECT_EQ(SortedByFrame(log.substr(probed.size())), "100004 tl hits br\n100008 dot hits bar\n")
            << "tree " << tree << ":\n" << log;
    }
}

}  // namespace
