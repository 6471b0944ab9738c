// A collector game that keeps instances in a global, in an array and in a
// map, lets the instances destroy themselves, collects for many frames and then
// reads through every kept value: the values refer to no instance any more
// (a variable reads as undefined), and neither the
// collections, the reads nor the game's end touch the freed instance.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/data_file_writer.h"
#include "lib/object_chunks.h"
#include "lib/room_chunks.h"
#include "collector_forms.h"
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

// with (global.v) around a print of "<label> inside", between two prints.
std::string With(const std::string& label) {
    return Print(S(label + " with")) + V("v") + "pushenv " + label + "_end, object\n" + label + "_body:\n" +
           Print(S(label + " inside")) + label + "_end:\npopenv " + label + "_body\n" + Print(S(label + " after"));
}

// The three kept values, each followed by a read of variable x through it.
std::string ReadAll(const std::string& label) {
    const std::string array = I(0) + V("arr") + "call.i array_get, 2\n";
    const std::string map = S("k") + V("m") + "call.i ds_map_find_value, 2\n";
    const std::string listed = I(0) + I(0) + V("l") + "call.i ds_list_find_value, 2\ncall.i array_get, 2\n";
    std::string code;
    for (const std::string& value : {V("v"), array, map, listed}) {
        code += Print(S(label + " x"));
        code += Print(value + "push.v -9.x\n");
    }
    return code;
}

// The form the running test writes its games in.
const CollectorForm* g_form = &kCollectorForms[0];

class InstanceReferences : public testing::TestWithParam<CollectorForm> {
protected:
    void SetUp() override { g_form = &GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Forms, InstanceReferences, COLLECTOR_FORMS, CollectorFormName);

RunResult Play(DataFileWriter& w) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(w.Build(&bytes, &error)) << error;
    RunnerSandbox sandbox;
    sandbox.WriteFile("assets/game.unx", std::string(bytes.begin(), bytes.end()));
    return sandbox.Run({}, 60);
}

// Makes 20 obj_victim instances and drops the values: they destroy
// themselves in their first step, and their records pile up for the
// collector.
std::string Churn() {
    return "push.i 0\npop.v.i global.i\nmake:\n" + I(1) + I(0) + I(0) +
           "call.i instance_create, 3\npopz.v\npush.v global.i\npush.i 1\nadd.i.v\n"
           "pop.v.v global.i\npush.v global.i\npush.i 20\nset.i.v lt\nbt make\n";
}

// One room with obj_main, whose Step counts frames in a global: frame 1 makes
// four obj_victim instances at (16, 24) and keeps one in global.v, one in the
// array global.arr, one under "k" in the map global.m and one in an array
// that is the first element of the list global.l (each the only value that
// refers to it), then runs `atStart`; frame 40 runs `atRead`;
// frame 60 ends the game. A victim destroys itself in its first step, and
// every frame collects after running `everyStep`.
void BuildGame(DataFileWriter& w, const std::string& atStart, const std::string& atRead,
               const std::string& everyStep = "") {
    ApplyCollectorForm(w, *g_form);
    w.Header().optionFlags = kCollectorOn;
    w.Header().gameSpeed = 600.0f;
    w.Header().lastInstanceId = 100100;
    w.Header().roomOrder = {0};
    w.AddGlobalInitCode(Code(w, "qxl_GlobalScript_init", "push.i 0\npop.v.i global.frames\nexit.i\n"));
    const std::string create = I(1) + I(24) + I(16) + "call.i instance_create, 3\n";
    const std::string keep = create + "pop.v.v global.v\n" + create + I(1) +
                             "call.i array_create, 2\npop.v.v global.arr\n" +
                             "call.i ds_map_create, 0\npop.v.v global.m\n" + create + S("k") + V("m") +
                             "call.i ds_map_add, 3\npopz.v\n" + "call.i ds_list_create, 0\npop.v.v global.l\n" +
                             create + I(1) + "call.i array_create, 2\n" + V("l") + "call.i ds_list_add, 2\npopz.v\n" +
                             atStart;
    const std::string step = "push.v global.frames\npush.i 1\nadd.i.v\npop.v.v global.frames\n" + At(1, keep) +
                             everyStep + At(40, atRead) +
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
}

void ExpectNoSanitizerReport(const RunResult& r) {
    for (const char* text : {"AddressSanitizer", "LeakSanitizer", "runtime error"})
        EXPECT_EQ(r.errors.find(text), std::string::npos) << r.errors;
}

// Reads of x through each value, alive and gone, a store into x through the
// global once its instance is gone (refused: the read after it still finds
// nothing), and a with-block on the global, run while its instance lives and
// skipped once it is gone; the game's end and exit come after. Every step
// also makes and drops instances, so that the records pile up and the
// collector deletes what nothing refers to while the kept ones wait.
TEST_P(InstanceReferences, ValuesKeptAfterTheInstanceIsDestroyedReferToNoInstance) {
    DataFileWriter w;
    BuildGame(w, ReadAll("alive") + With("alive"),
              ReadAll("gone") + I(5) + V("v") + "pop.v.v -9.x\n" + Print(S("written x")) +
                  Print(V("v") + "push.v -9.x\n") + With("gone"),
              Churn());
    RunResult r = Play(w);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0) << r.output << r.errors;
    ExpectNoSanitizerReport(r);
    const std::string& out = r.output;
    // Alive, every value reaches the instance; gone, none does.
    const std::string alive = "alive x\n16\n";
    const std::string gone = "gone x\nundefined\n";
    size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        at = out.find(alive, at);
        ASSERT_NE(at, std::string::npos) << "alive read " << i << "\n" << out;
        ++at;
    }
    for (int i = 0; i < 4; ++i) {
        at = out.find(gone, at);
        ASSERT_NE(at, std::string::npos) << "gone read " << i << "\n" << out;
        ++at;
    }
    EXPECT_NE(out.find("written x\nundefined\ngone with\ngone after\n", at), std::string::npos) << out;
    EXPECT_NE(out.find("alive with\nalive inside\nalive after\n"), std::string::npos) << out;
}

// The designator builtins given the value of a freed instance: they treat it
// as they treat the value of a live one (the object is not a number), never
// reaching the freed instance.
TEST_P(InstanceReferences, DesignatorBuiltinsGivenAFreedInstanceTouchNothing) {
    for (const char* builtin : {"instance_exists", "instance_destroy"}) {
        SCOPED_TRACE(builtin);
        DataFileWriter w;
        BuildGame(w, "", Print(S("calling")) + V("v") + "call.i " + builtin + ", 1\npopz.v\n" + Print(S("called")));
        RunResult r = Play(w);
        ASSERT_FALSE(r.timedOut);
        ExpectNoSanitizerReport(r);
        EXPECT_NE(r.output.find("calling\n"), std::string::npos) << r.output << r.errors;
        EXPECT_NE(r.output.find(std::string(builtin) + " argument 1 unable to convert to integer"), std::string::npos)
            << r.output << r.errors;
    }
}

// At frame `at`, prints the memory manager's total ("Total memory used = N").
std::string DumpAt(int at) {
    return At(at, S("DumpMemory") + "call.i debug_event, 1\npopz.v\n");
}

std::vector<long> Totals(const std::string& output) {
    std::vector<long> totals;
    const std::string mark = "Total memory used = ";
    for (size_t at = output.find(mark); at != std::string::npos; at = output.find(mark, at + 1))
        totals.push_back(std::stol(output.substr(at + mark.size())));
    return totals;
}

// Every step makes 20 instances that destroy themselves at once, and drops
// the values: their records go with the collections of a running game, not
// only at its end. 500 frames leave 10,000 records behind when they stay.
TEST_P(InstanceReferences, RecordsNothingRefersToAreDeletedWhileTheGameRuns) {
    DataFileWriter w;
    ApplyCollectorForm(w, *g_form);
    w.Header().optionFlags = kCollectorOn;
    w.Header().gameSpeed = 600.0f;
    w.Header().lastInstanceId = 100100;
    w.Header().roomOrder = {0};
    w.AddGlobalInitCode(Code(w, "qxl_GlobalScript_init", "push.i 0\npop.v.i global.frames\nexit.i\n"));
    const std::string make = Churn();
    const std::string step = "push.v global.frames\npush.i 1\nadd.i.v\npop.v.v global.frames\n" + make +
                             DumpAt(100) + DumpAt(600) +
                             "push.v global.frames\npush.i 600\nset.i.v ge\nbf going\ncall.i game_end, 0\npopz.v\n"
                             "going:\nexit.i\n";
    zvtools::ObjectDef main;
    main.name = "obj_main";
    main.events = {{kStep, 0, Code(w, "qxl_Object_obj_main_Step_0", step)}};
    zvtools::AddObject(w, main);
    zvtools::ObjectDef victim;
    victim.name = "obj_victim";
    victim.events = {{kStep, 0, Code(w, "qxl_Object_obj_victim_Step_0", "call.i instance_destroy, 0\npopz.v\nexit.i\n")}};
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
    ExpectNoSanitizerReport(r);
    const std::vector<long> totals = Totals(r.output);
    ASSERT_EQ(totals.size(), 3u) << r.output;  // game start, frame 100, frame 600
    EXPECT_LT(totals[2] - totals[1], 256 * 1024) << r.output;
}

}  // namespace
