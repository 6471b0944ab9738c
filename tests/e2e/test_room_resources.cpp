// The room-editing resource builtins through the real runner: a duplicated
// room with an added instance entry and a room assigned from it are entered,
// and each entry's instance is built once with one Create; a parent set at
// run time gives new instances the parent's events and is counted with the
// parent, and a cycle is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/data_file_writer.h"
#include "lib/object_chunks.h"
#include "lib/room_chunks.h"
#include "support_harness.h"

namespace {

using zvtools::DataFileWriter;

constexpr int kCreate = 0;

const char* kBuiltins = ".var builtin room id\n";

std::string Print(const std::string& push) { return push + "call.i show_debug_message, 1\npopz.v\n"; }
std::string Say(const std::string& text) { return Print("push.s \"" + text + "\"\nconv.s.v\n"); }
std::string Call(const std::string& name, std::vector<int> args, bool keep = false) {
    std::string code;
    for (auto it = args.rbegin(); it != args.rend(); ++it) code += "push.i " + std::to_string(*it) + "\nconv.i.v\n";
    code += "call.i " + name + ", " + std::to_string(args.size()) + "\n";
    return code + (keep ? "" : "popz.v\n");
}
std::string PrintCall(const std::string& name, std::vector<int> args) { return Print(Call(name, args, true)); }
std::string When(const std::string& variable, int value, const std::string& body, const std::string& label) {
    return "push.v " + variable + "\npush.i " + std::to_string(value) + "\nset.i.v eq\nbf " + label + "\n" + body +
           label + ":\n";
}

int Code(DataFileWriter& w, const std::string& name, const std::string& body) {
    std::string error;
    const int index = w.AddCode(name, std::string(kBuiltins) + body + "exit.i\n", &error);
    EXPECT_GE(index, 0) << name << ": " << error;
    return index;
}

zvtools::RoomInstanceEntry Placed(int object, int id, int creationCode = -1) {
    zvtools::RoomInstanceEntry e;
    e.objectIndex = object;
    e.id = id;
    e.creationCode = creationCode;
    return e;
}

TEST(RoomResources, CopiedRoomsBuildEachEntryOnceAndParentsChangeAtRunTime) {
    DataFileWriter w;
    w.Header().majorVersion = 1;
    w.Header().lastInstanceId = 100100;
    w.Header().roomOrder = {0, 1};

    zvtools::ObjectDef driver;
    driver.name = "obj_driver";  // 0
    zvtools::AddObject(w, driver);
    zvtools::ObjectDef thing;
    thing.name = "obj_thing";  // 1
    thing.events = {{kCreate, 0, Code(w, "qxl_Object_obj_thing_Create_0", Say("thing create") + Print("push.v self.id\n"))}};
    zvtools::AddObject(w, thing);
    zvtools::ObjectDef base;
    base.name = "obj_base";  // 2
    base.events = {{kCreate, 0, Code(w, "qxl_Object_obj_base_Create_0", Say("base create"))}};
    zvtools::AddObject(w, base);
    zvtools::ObjectDef kid;
    kid.name = "obj_kid";  // 3, no parent and no events of its own
    zvtools::AddObject(w, kid);

    const std::string table =
        Say("<<") + PrintCall("room_duplicate", {1}) + PrintCall("room_instance_add", {2, 5, 5, 1}) +
        PrintCall("room_add", {}) + Call("room_assign", {3, 2}) + Say("kid under base") +
        Call("object_set_parent", {3, 2}) + Call("instance_create", {0, 0, 3}) + PrintCall("instance_number", {2}) +
        Say("cycle") + Call("object_set_parent", {2, 3}) + Say("kid alone") + Call("object_set_parent", {3, -1}) +
        Call("instance_create", {0, 0, 3}) + PrintCall("instance_number", {2}) + Say("kid back") +
        Call("object_set_parent", {3, 2}) + PrintCall("instance_number", {2}) + Say(">>") +
        Call("room_assign", {3, 9}) + Call("room_goto", {2});

    zvtools::RoomEntry start;
    start.name = "rm_start";
    start.instances = {Placed(0, 100001, Code(w, "qxl_RoomCC_driver", table))};
    // The source of the copies: one placed thing; its creation code moves
    // on from the duplicate (2) to the assigned room (3) and ends there.
    zvtools::RoomEntry source;
    source.name = "rm_source";
    source.instances = {Placed(1, 100010)};
    source.creationCode = Code(w, "qxl_Room_rm_source_Create",
                               Say("room") + Print("push.v self.room\n") + PrintCall("instance_number", {1}) +
                                   When("self.room", 2, Call("room_goto", {3}), "two") +
                                   When("self.room", 3, Call("game_end", {}), "three"));
    w.Chunk<zvtools::RoomChunk>().rooms = {start, source};

    RunnerSandbox sandbox;
    std::string error;
    ASSERT_TRUE(sandbox.WriteGame(w, &error)) << error;
    const RunResult r = sandbox.Run({});
    ASSERT_FALSE(r.timedOut) << r.output;
    const size_t from = r.output.find("<<\n"), to = r.output.find(">>\n");
    ASSERT_TRUE(from != std::string::npos && to != std::string::npos) << r.output;
    const std::string block = r.output.substr(from + 3, to - from - 3);
    EXPECT_EQ(block.substr(0, block.find("cycle\n")),
              "2\n100101\n3\n"                            // the duplicate, its entry's id, the added room
              "kid under base\nbase create\n1\n")      // the new kid runs the parent's Create and counts
        << r.output;
    EXPECT_NE(block.find("cycle\n"), std::string::npos);
    EXPECT_NE(block.find("Creating a cycle in the parent relation."), std::string::npos) << block;
    EXPECT_NE(block.find("kid alone\n0\nkid back\n2\n"), std::string::npos)
        << "no Create without the parent; both kids count again under it\n" << r.output;
    const std::string after = r.output.substr(to + 3);
    EXPECT_NE(after.find("Error assigning a room."), std::string::npos) << after;
    // Each copy builds its two entries once: one Create each, two instances.
    const std::string visit = "thing create\n100010\nthing create\n100101\nroom\n";
    const size_t two = after.find(visit + "2\n2\n");
    ASSERT_NE(two, std::string::npos) << r.output;
    const size_t three = after.find(visit + "3\n2\n", two);
    EXPECT_NE(three, std::string::npos) << r.output;
    EXPECT_EQ(after.find("thing create", three + visit.size()), std::string::npos) << r.output;
}

}  // namespace
