// Data structures driven by game code through the runner: the global
// initialisation code builds a map that owns a list that owns another map,
// writes the map and the list to their text forms, reads both back into new
// structures and prints what it finds, then destroys the owner.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "lib/data_file_writer.h"
#include "support_harness.h"

namespace {

std::string Bytes(zvtools::DataFileWriter& w) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(w.Build(&bytes, &error)) << error;
    return std::string(bytes.begin(), bytes.end());
}

// One argument of a call, as the assembly that pushes it as a value.
struct Arg {
    std::string code;
};
Arg Global(const std::string& name) { return {"push.v global." + name + "\n"}; }
Arg Text(const std::string& text) { return {"push.s \"" + text + "\"\nconv.s.v\n"}; }
Arg Number(double d) { return {"push.d " + std::to_string(d) + "\nconv.d.v\n"}; }

// A builtin call leaving its result on the stack; the last argument is
// pushed first, so argument 0 ends on top.
Arg CallOf(const std::string& name, std::initializer_list<Arg> args) {
    std::string code;
    std::vector<Arg> in(args);
    for (auto it = in.rbegin(); it != in.rend(); ++it) code += it->code;
    return {code + "call.i " + name + ", " + std::to_string(in.size()) + "\n"};
}
std::string Store(const std::string& global, const Arg& value) { return value.code + "pop.v.v global." + global + "\n"; }
std::string Drop(const Arg& value) { return value.code + "popz.v\n"; }
std::string Show(const Arg& value) { return Drop(CallOf("show_debug_message", {value})); }

TEST(DataStructures, GameCodeWritesNestedStructuresToTextAndReadsThemBack) {
    std::string code;
    code += Store("m", CallOf("ds_map_create", {}));      // map 0
    code += Store("l", CallOf("ds_list_create", {}));     // list 0
    code += Store("inner", CallOf("ds_map_create", {}));  // map 1
    code += Drop(CallOf("ds_map_add", {Global("inner"), Text("deep"), Number(3)}));
    code += Drop(CallOf("ds_list_add", {Global("l"), Number(1.5), Text("two"), Global("inner")}));
    code += Drop(CallOf("ds_list_mark_as_map", {Global("l"), Number(2)}));
    // "name" is added first but iterates after "list" (buckets 249 and 231).
    code += Drop(CallOf("ds_map_add", {Global("m"), Text("name"), Text("zed")}));
    code += Drop(CallOf("ds_map_add_list", {Global("m"), Text("list"), Global("l")}));
    code += Store("mapText", CallOf("ds_map_write", {Global("m")}));
    code += Store("listText", CallOf("ds_list_write", {Global("l")}));
    code += Show(Global("mapText"));
    code += Show(Global("listText"));

    code += Store("copy", CallOf("ds_map_create", {}));  // map 2
    code += Drop(CallOf("ds_map_read", {Global("copy"), Global("mapText")}));
    code += Store("l2", CallOf("ds_list_create", {}));  // list 1
    code += Drop(CallOf("ds_list_read", {Global("l2"), Global("listText")}));
    code += Show(CallOf("ds_map_write", {Global("copy")}));
    code += Show(CallOf("ds_map_find_value", {Global("copy"), Text("name")}));
    code += Show(CallOf("ds_map_size", {Global("copy")}));
    code += Show(CallOf("ds_list_find_value", {Global("l2"), Number(1)}));
    // The element read back is the plain index of the inner map.
    code += Show(CallOf("ds_map_find_value", {CallOf("ds_list_find_value", {Global("l2"), Number(2)}), Text("deep")}));
    code += Show(CallOf("ds_list_write", {Global("l2")}));

    // Destroying the owner destroys the list it marks and the map that list
    // marks; the structures read back own nothing and survive.
    code += Drop(CallOf("ds_map_destroy", {Global("m")}));
    code += Show(CallOf("ds_exists", {Global("l"), Number(2)}));
    code += Show(CallOf("ds_exists", {Global("inner"), Number(1)}));
    code += Show(CallOf("ds_exists", {Global("copy"), Number(1)}));
    code += Show(CallOf("ds_exists", {Global("l2"), Number(2)}));
    // Freed indices are handed out again, lowest first.
    code += Show(CallOf("ds_map_create", {}));
    code += Show(CallOf("ds_list_create", {}));
    code += "exit.i\n";

    zvtools::DataFileWriter w;
    std::string error;
    const int entry = w.AddCode("qxl_GlobalScript_structures", code, &error);
    ASSERT_GE(entry, 0) << error;
    w.AddGlobalInitCode(entry);
    RunnerSandbox sandbox;
    sandbox.WriteFile("assets/game.unx", Bytes(w));
    RunResult r = sandbox.Run({"-headless"});
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0) << r.output;

    const std::string mapText = "92010000" "02000000"
                                "01000000" "04000000" "6C697374" "00000000" "0000000000000000"  // "list": 0
                                "01000000" "04000000" "6E616D65" "01000000" "03000000" "7A6564";  // "name": "zed"
    const std::string listText = "2E010000" "03000000"
                                 "00000000" "000000000000F83F"       // 1.5
                                 "01000000" "03000000" "74776F"      // "two"
                                 "00000000" "000000000000F03F";      // 1 (the inner map)
    const std::string expected = "\n" + mapText + "\n" + listText + "\n" +
                                 mapText + "\nzed\n2\ntwo\n3\n" + listText + "\n" +
                                 "0\n0\n1\n1\n0\n0\n";
    EXPECT_NE(r.output.find(expected), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("does not exist"), std::string::npos) << r.output;
}

}  // namespace
