// The global built-in variables and the instance builtins through the real
// runner: a game that names argument0, room and undefined loads, each family
// answers as game code sees it, and the activation builtins are seen through
// the deferred pass by the counting and finding builtins.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/data_file_writer.h"
#include "lib/object_chunks.h"
#include "lib/room_chunks.h"
#include "support_harness.h"

namespace {

using zvtools::DataFileWriter;

constexpr int kCreate = 0, kDestroy = 1, kStep = 3, kOther = 7, kCleanUp = 12, kPreCreate = 14;

std::string Print(const std::string& push) { return push + "call.i show_debug_message, 1\npopz.v\n"; }
std::string Say(const std::string& text) { return Print("push.s \"" + text + "\"\nconv.s.v\n"); }
std::string Var(const std::string& name) { return Print("push.v self." + name + "\n"); }
std::string Indexed(const std::string& name, int index) {
    return Print("push.i " + std::to_string(index) + "\npush.v self." + name + "[]\n");
}
std::string SetD(const std::string& name, double value) {
    return "push.d " + std::to_string(value) + "\npop.v.d self." + name + "\n";
}
std::string SetIndexedD(const std::string& name, int index, double value) {
    return "push.d " + std::to_string(value) + "\nconv.d.v\npush.i " + std::to_string(index) + "\npop.v.v self." +
           name + "[]\n";
}
std::string Call(const std::string& name, std::vector<double> args, bool keep = false) {
    std::string code;
    for (auto it = args.rbegin(); it != args.rend(); ++it) code += "push.d " + std::to_string(*it) + "\nconv.d.v\n";
    code += "call.i " + name + ", " + std::to_string(args.size()) + "\n";
    return code + (keep ? "" : "popz.v\n");
}
std::string PrintCall(const std::string& name, std::vector<double> args) { return Print(Call(name, args, true)); }

int Code(DataFileWriter& w, const std::string& name, const std::string& body) {
    std::string error;
    const int index = w.AddCode(name, body + "exit.i\n", &error);
    EXPECT_GE(index, 0) << name << ": " << error;
    return index;
}

zvtools::RoomInstanceEntry Placed(int object, int id, int x = 0, int y = 0) {
    zvtools::RoomInstanceEntry e;
    e.objectIndex = object;
    e.id = id;
    e.x = x;
    e.y = y;
    return e;
}

void OneRoomGame(DataFileWriter& w, std::vector<zvtools::RoomInstanceEntry> instances, int creationCode = -1) {
    w.Header().majorVersion = 1;
    w.Header().lastInstanceId = 100100;
    w.Header().roomOrder.push_back(0);
    zvtools::RoomEntry room;
    room.name = "rm_main";
    room.instances = std::move(instances);
    room.creationCode = creationCode;
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
}

RunResult Play(DataFileWriter& w) {
    RunnerSandbox sandbox;
    std::string error;
    EXPECT_TRUE(sandbox.WriteGame(w, &error)) << error;
    RunResult r = sandbox.Run({"-headless"});
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.errors.find("Sanitizer"), std::string::npos) << r.errors;
    EXPECT_EQ(r.errors.find("runtime error"), std::string::npos) << r.errors;
    return r;
}

// The lines between the markers "<<" and ">>".
std::string Between(const std::string& output) {
    const size_t from = output.find("<<\n");
    const size_t to = output.find(">>\n");
    if (from == std::string::npos || to == std::string::npos || to < from) return "(markers missing)\n" + output;
    return output.substr(from + 3, to - from - 3);
}

const char* kBuiltins =
    ".var builtin argument0 argument1 argument3 argument argument_count room undefined lives health score "
    "working_directory program_directory temp_directory game_save_id instance_count instance_id view_xview "
    "background_visible room_speed infinity keyboard_lastchar transition_kind id\n";

TEST(GlobalVariables, EachFamilyReadsAndWritesAsGameCodeSeesIt) {
    DataFileWriter w;
    // scr_two(a, b): its arguments, the count and an argument never passed.
    const int script = Code(w, "qxl_Script_scr_two",
                            std::string(kBuiltins) + Var("argument0") + Var("argument1") + Var("argument_count") +
                                Var("argument3") + SetD("argument3", 9) + Var("argument3"));
    w.AddScript("scr_two", script);

    zvtools::ObjectDef a;
    a.name = "obj_a";
    a.events = {
        {kOther, 6, Code(w, "qxl_Object_obj_a_Other_6", Say("no more lives"))},
        {kOther, 9, Code(w, "qxl_Object_obj_a_Other_9", Say("no more health"))},
    };
    zvtools::AddObject(w, a);

    std::string body = std::string(kBuiltins) + Say("<<") + Call("scr_two", {7, 8}) + Var("undefined") +
                       Var("room") + Var("infinity") +
                       // Lives 3 to 0 fires Other 6 once, 0 to -1 nothing; health the same with Other 9.
                       SetD("lives", 3) + SetD("lives", 0) + SetD("lives", -1) + Var("lives") +
                       SetD("health", 10) + SetD("health", 0) + SetD("health", -5) + SetD("score", 2.5) +
                       Var("score") + Var("instance_count") + Indexed("instance_id", 1) + Indexed("instance_id", 0) +
                       // Records outside 0..7 are record 0.
                       SetIndexedD("view_xview", 8, 5) + Indexed("view_xview", 0) + SetIndexedD("view_xview", -1, 6) +
                       Indexed("view_xview", 0) + Var("view_xview") +
                       // Flags: 0.5 clears, 0.6 and 1.5 set.
                       SetIndexedD("background_visible", 0, 0.5) + Indexed("background_visible", 0) +
                       SetIndexedD("background_visible", 0, 0.6) + Indexed("background_visible", 0) +
                       SetIndexedD("background_visible", 0, 0) + SetIndexedD("background_visible", 0, 1.5) +
                       Indexed("background_visible", 0) +
                       // 0.6 passes the check and never leaves a speed of 0.
                       SetD("room_speed", 0.6) + Var("room_speed") +
                       SetD("transition_kind", 5) + Var("transition_kind") +
                       "push.s \"\xc3\xa9t\xc3\xa9\"\nconv.s.v\npop.v.v self.keyboard_lastchar\n" +
                       Var("keyboard_lastchar") + Say(">>");
    for (const char* folder : {"working_directory", "program_directory", "temp_directory", "game_save_id"}) {
        body += "push.v self." + std::string(folder) +
                "\ncall.i string_length, 1\npush.v self." + folder + "\ncall.i string_char_at, 2\n" +
                "call.i show_debug_message, 1\npopz.v\n";
    }
    OneRoomGame(w, {Placed(0, 100001)}, Code(w, "qxl_Room_rm_main_Create", body));

    const RunResult r = Play(w);
    EXPECT_EQ(r.exitStatus, 0) << r.output;
    EXPECT_EQ(Between(r.output),
              "7\n8\n2\nundefined\nundefined\n"  // argument3 unpassed; writing it is ignored
              "undefined\n0\ninf\n"
              "no more lives\n-1\nno more health\n2\n"  // score 2.5 rounds to even
              "1\n-4\n100001\n"
              "5\n6\n6\n"
              "0\n1\n1\n"
              "1\n"
              "0\n\xc3\xa9\n")
        << r.output;
    // The last character of each of the four folders, one line each.
    int slashes = 0;
    const std::string after = r.output.substr(r.output.find(">>\n") + 2);
    for (size_t at = after.find("\n/\n"); at != std::string::npos; at = after.find("\n/\n", at + 2)) ++slashes;
    EXPECT_EQ(slashes, 4) << "every folder ends in /\n" << r.output;
}

TEST(GlobalVariables, ReadingArgumentPastTheCountIsFatal) {
    DataFileWriter w;
    const int script = Code(w, "qxl_Script_scr_two", std::string(kBuiltins) + Indexed("argument", 1) +
                                                         Indexed("argument", 2) + Say("not reached"));
    w.AddScript("scr_two", script);
    OneRoomGame(w, {}, Code(w, "qxl_Room_rm_main_Create", Call("scr_two", {7, 8})));
    const RunResult r = Play(w);
    EXPECT_NE(r.output.find("8\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("illegal access of argument, argument is not provided to script"), std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("not reached"), std::string::npos) << r.output;
}

TEST(GlobalVariables, ARoomSpeedBelowOneIsRefused) {
    DataFileWriter w;
    OneRoomGame(w, {}, Code(w, "qxl_Room_rm_main_Create",
                            std::string(kBuiltins) + SetD("room_speed", 0.4) + Say("after")));
    const RunResult r = Play(w);
    EXPECT_NE(r.output.find("Trying to set the room speed to a value <= 0."), std::string::npos) << r.output;
}

// obj_parent (0) <- obj_child (1); obj_other (2), each child and other
// event printing its name.
void ThreeObjects(DataFileWriter& w) {
    zvtools::ObjectDef parent;
    parent.name = "obj_parent";
    zvtools::AddObject(w, parent);
    zvtools::ObjectDef child;
    child.name = "obj_child";
    child.parent = 0;
    child.events = {
        {kPreCreate, 0, Code(w, "qxl_Object_obj_child_PreCreate_0", Say("child precreate"))},
        {kCreate, 0, Code(w, "qxl_Object_obj_child_Create_0", Say("child create"))},
        {kDestroy, 0, Code(w, "qxl_Object_obj_child_Destroy_0", Say("child destroy"))},
        {kCleanUp, 0, Code(w, "qxl_Object_obj_child_CleanUp_0", Say("child cleanup"))},
    };
    zvtools::AddObject(w, child);
    zvtools::ObjectDef other;
    other.name = "obj_other";
    other.events = {
        {kPreCreate, 0, Code(w, "qxl_Object_obj_other_PreCreate_0", Say("other precreate"))},
        {kCreate, 0, Code(w, "qxl_Object_obj_other_Create_0", Say("other create"))},
    };
    zvtools::AddObject(w, other);

}

// The room holds two children, one parent and one other; the room's creation
// code runs the table.
TEST(InstanceBuiltins, ActivationCountingFindingAndGeometry) {
    DataFileWriter w;
    ThreeObjects(w);
    const std::string creation =
        ".var builtin id\n" + Say("[[") + PrintCall("instance_number", {0}) + PrintCall("instance_number", {1}) +
        // Deactivate the children; until the deferred pass the lists still hold them.
        Call("instance_deactivate_object", {1}) + PrintCall("instance_number", {0}) +
        PrintCall("instance_exists", {1}) +
        // Reactivated in the same step: counted once, found once.
        Call("instance_activate_object", {1}) + PrintCall("instance_number", {0}) +
        PrintCall("instance_find", {0, 2}) + PrintCall("instance_find", {0, 3}) +
        // with visits each of them once too.
        "push.i.e 0\npushenv w_end\nw_body:\n" + Var("id") + "w_end:\npopenv w_body\n" +
        // The region form with no lists passed: notme false, nothing forced.
        Call("instance_deactivate_region_special", {0, 0, 50, 50, 1}) + PrintCall("instance_number", {-3}) +
        Call("instance_activate_all", {}) + PrintCall("instance_number", {-3}) +
        PrintCall("point_in_triangle", {0, 0, 0, 0, 10, 0, 0, 10}) +
        PrintCall("point_in_triangle", {10, 0, 0, 0, 10, 0, 0, 10}) +
        PrintCall("rectangle_in_rectangle", {0, 0, 10, 10, 10, 0, 20, 10}) +
        PrintCall("rectangle_in_circle", {0, 0, 3, 4, 0, 0, 5}) + PrintCall("point_in_rectangle", {5, 5, 10, 10, 0, 0}) +
        Say("]]");
    OneRoomGame(w, {Placed(1, 100001, 10, 10), Placed(1, 100002, 100, 100), Placed(0, 100003, 10, 10), Placed(2, 100004)},
                Code(w, "qxl_Room_rm_main_Create", creation));
    const RunResult r = Play(w);
    EXPECT_EQ(r.exitStatus, 0) << r.output;
    const size_t a = r.output.find("[[\n"), b = r.output.find("]]\n");
    ASSERT_TRUE(a != std::string::npos && b != std::string::npos) << r.output;
    EXPECT_EQ(r.output.substr(a + 3, b - a - 3),
              "3\n2\n"
              "1\n0\n"  // deactivated: the lists still hold them but they do not count
              "3\n100003\n-4\n"
              "100003\n100002\n100001\n"  // with: each once, newest first
              "1\n4\n"  // no sprites: one-point boxes at the positions; (100, 100) lies outside
              "1\n0\n2\n1\n0\n")
        << r.output;
}

// The other instance's creation code copies itself, changes into a child
// and destroys the two placed children, each with and without events.
TEST(InstanceBuiltins, CopyChangeAndDestroyRunTheirEvents) {
    DataFileWriter w;
    ThreeObjects(w);
    const std::string table =
        Say("<<") + PrintCall("instance_number", {2}) + Call("instance_copy", {1}) + PrintCall("instance_number", {2}) +
        PrintCall("instance_copy", {0}) + PrintCall("instance_exists", {100102}) + Call("instance_change", {1, 1}) +
        PrintCall("instance_number", {0}) + PrintCall("instance_number", {1}) +
        // perf read as a boolean: -1 and 0 run only Clean Up, 0.7 and 1 (true) the Destroy event too.
        Call("instance_destroy", {100001, -1}) + Call("instance_destroy", {100002, 0.7}) +
        Call("instance_destroy", {100005, 0}) + Call("instance_destroy", {100006, 1}) +
        PrintCall("instance_number", {1}) + Say(">>") + Call("game_end", {});
    zvtools::RoomInstanceEntry placed = Placed(2, 100004);
    placed.creationCode = Code(w, "qxl_RoomCC_other", table);
    OneRoomGame(w, {Placed(1, 100001), Placed(1, 100002), Placed(0, 100003), placed, Placed(1, 100005),
                    Placed(1, 100006)});
    const RunResult r = Play(w);
    EXPECT_EQ(r.exitStatus, 0) << r.output;
    EXPECT_EQ(Between(r.output),
              "1\nother precreate\nother create\n2\n"  // the copy with its events
              "100102\n1\n"                             // the copy without; found by its id
              "child precreate\nchild create\n"           // changed into a child with events
              "5\n5\n"                                  // the changed one counts for its new object exactly
              "child cleanup\nchild destroy\nchild cleanup\n"
              "child cleanup\nchild destroy\nchild cleanup\n1\n")
        << r.output;
}

}  // namespace
