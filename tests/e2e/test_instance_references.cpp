// A collector game that keeps an instance in a global, in an array and in a
// map, lets the instance destroy itself, collects for many frames and then
// reads through every kept value: the values refer to no instance any more
// (a variable reads as undefined), and neither the
// collections, the reads nor the game's end touch the freed instance.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/data_file_writer.h"
#include "lib/object_chunks.h"
#include "lib/room_chunks.h"
#include "support_harness.h"

namespace {

using zvtools::DataFileWriter;

constexpr uint32_t kCollectorOn = 0x8000;
constexpr int kStep = 3;

int Code(DataFileWriter& w, const std::string& name, const std::string& body) {
    std::string error;
    const int index = w.AddCode(name, body, &error);
    EXPECT_GE(index, 0) << name << ": " << error;
    return index;
}

std::string I(int n) { return "push.i " + std::to_string(n) + "\nconv.i.v\n"; }
std::string S(const std::string& text) { return "push.s \"" + text + "\"\nconv.s.v\n"; }
std::string V(const std::string& name) { return "push.v global." + name + "\n"; }
std::string Print(const std::string& value) { return value + "call.i show_debug_message, 1\npopz.v\n"; }
// Runs `body` only at frame `frame`.
std::string At(int frame, const std::string& body) {
    const std::string skip = "skip" + std::to_string(frame);
    return "push.v global.frames\npush.i " + std::to_string(frame) + "\nset.i.v eq\nbf " + skip + "\n" + body +
           skip + ":\n";
}

// The three kept values, each followed by a read of variable x through it.
std::string ReadAll(const std::string& label) {
    const std::string array = I(0) + V("arr") + "call.i array_get, 2\n";
    const std::string map = S("k") + V("m") + "call.i ds_map_find_value, 2\n";
    std::string code;
    for (const std::string& value : {V("v"), array, map}) {
        code += Print(S(label + " x"));
        code += Print(value + "push.v -9.x\n");
    }
    return code;
}

RunResult Play(DataFileWriter& w) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(w.Build(&bytes, &error)) << error;
    RunnerSandbox sandbox;
    sandbox.WriteFile("assets/game.unx", std::string(bytes.begin(), bytes.end()));
    return sandbox.Run({}, 60);
}

TEST(InstanceReferences, ValuesKeptAfterTheInstanceIsDestroyedReferToNoInstance) {
    DataFileWriter w;
    w.Header().optionFlags = kCollectorOn;
    w.Header().gameSpeed = 600.0f;
    w.Header().lastInstanceId = 100100;
    w.Header().roomOrder = {0};
    w.AddGlobalInitCode(Code(w, "qxl_GlobalScript_init", "push.i 0\npop.v.i global.frames\nexit.i\n"));
    // Frame 1 makes the instance and keeps it three ways; it destroys itself
    // in its first step. Every frame collects; frame 40 reads; frame 60 ends.
    const std::string keep = I(1) + I(24) + I(16) + "call.i instance_create, 3\npop.v.v global.v\n" + V("v") + I(1) +
                             "call.i array_create, 2\npop.v.v global.arr\n" +
                             "call.i ds_map_create, 0\npop.v.v global.m\n" + V("v") + S("k") + V("m") +
                             "call.i ds_map_add, 3\npopz.v\n" + ReadAll("alive");
    const std::string step = "push.v global.frames\npush.i 1\nadd.i.v\npop.v.v global.frames\n" + At(1, keep) +
                             At(40, ReadAll("gone")) +
                             "push.v global.frames\npush.i 60\nset.i.v ge\nbf going\ncall.i game_end, 0\npopz.v\n"
                             "going:\nexit.i\n";
    zvtools::ObjectDef main;
    main.name = "obj_main";
    main.events = {{kStep, 0, Code(w, "qxl_Object_obj_main_Step_0", step)}};
    zvtools::AddObject(w, main);
    zvtools::ObjectDef victim;
    victim.name = "obj_victim";
    victim.events = {{kStep, 0, Code(w, "qxl_Object_obj_victim_Step_0",
                                     "call.i instance_destroy, 0\npopz.v\nexit.i\n")}};
    zvtools::AddObject(w, victim);
    zvtools::RoomEntry room;
    room.name = "rm_main";
    zvtools::RoomInstanceEntry placed;
    placed.objectIndex = 0;
    placed.id = 100001;
    room.instances = {placed};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);

    RunResult r = Play(w);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0) << r.output << r.errors;
    const std::string& out = r.output;
    for (const char* text : {"AddressSanitizer", "LeakSanitizer", "runtime error"})
        EXPECT_EQ(r.errors.find(text), std::string::npos) << r.errors;
    // Alive, every value reaches the instance; gone, none does.
    const std::string alive = "alive x\n16\n";
    const std::string gone = "gone x\nundefined\n";
    size_t at = 0;
    for (int i = 0; i < 3; ++i) {
        at = out.find(alive, at);
        ASSERT_NE(at, std::string::npos) << "alive read " << i << "\n" << out;
        ++at;
    }
    for (int i = 0; i < 3; ++i) {
        at = out.find(gone, at);
        ASSERT_NE(at, std::string::npos) << "gone read " << i << "\n" << out;
        ++at;
    }
}

}  // namespace
