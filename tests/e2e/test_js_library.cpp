// Collector games that use the library objects through the real runner:
// sort, a RegExp split, a plain-text replace, Date texts and arithmetic, a
// String's UTF-16 length, and errors from the library caught by the game,
// which goes on; json_encode of a map holding script objects; deletes
// through a property; the global object seen by name and by the game's
// globals, and kept by a saved game. Each game is written in every form a
// collector game's file may take (collector_forms.h).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "lib/assembler.h"
#include "lib/data_file_writer.h"
#include "lib/object_chunks.h"
#include "lib/room_chunks.h"
#include "collector_forms.h"
#include "game_snippets.h"
#include "support_harness.h"

namespace {

using zvtools::DataFileWriter;

constexpr uint32_t kCollectorOn = 0x8000;
constexpr int kCreate = 0;
constexpr int kStep = 3;

using snippets::WithOffsets;


// A string constant; text is in the assembler's escaped form.
std::string S(const std::string& text) { return "push.s \"" + text + "\"\nconv.s.v\n"; }
std::string D(double d) { return "push.d " + std::to_string(d) + "\nconv.d.v\n"; }
const char kUndefined[] = "push.v global.undefined\n";
// A global's value.
std::string V(const std::string& name) { return "push.v global." + name + "\n"; }
std::string Set(const std::string& name, const std::string& value) { return value + "pop.v.v global." + name + "\n"; }
// object.method(args...), the object's code run twice.
std::string Method(const std::string& object, const std::string& name, std::vector<std::string> args = {}) {
    std::string code;
    for (auto it = args.rbegin(); it != args.rend(); ++it) code += *it;
    return code + object + object + "push.v -9." + name + "\ncall.v " + std::to_string(args.size()) + "\n";
}
std::string NewOf(const std::string& constructor, std::vector<std::string> args = {}) {
    std::string code;
    for (auto it = args.rbegin(); it != args.rend(); ++it) code += *it;
    return code + V(constructor) + "call.i @@new@@, " + std::to_string(args.size() + 1) + "\n";
}
std::string ArrayOf(std::vector<std::string> items) {
    std::string code;
    for (auto it = items.rbegin(); it != items.rend(); ++it) code += *it;
    return code + "call.i @@NewArray@@, " + std::to_string(items.size()) + "\n";
}
std::string Print(const std::string& value) {
    return value + "call.i $PRINT, 1\npopz.v\n" + S("\\n") + "call.i $PRINT, 1\npopz.v\n";
}
// Runs code inside a catch record; the catch prints "caught: " and the
// exception; either way the game goes on at the next line.
std::string Catching(const std::string& code, int n) {
    const std::string caught = "caught" + std::to_string(n), after = "after" + std::to_string(n);
    return "push.i -1\nconv.i.v\npush.i @" + caught + "\nconv.i.v\ncall.i @@try_hook@@, 2\npopz.v\n" + code +
           "popz.v\ncall.i @@try_unhook@@, 0\npopz.v\n" + S("not caught\\n") + "call.i $PRINT, 1\npopz.v\nb " + after +
           "\n" + caught + ":\n" + S("caught: ") + "call.i $PRINT, 1\npopz.v\n" + Print("") +
           "call.i @@try_unhook@@, 0\npopz.v\ncall.i @@finish_catch@@, 0\npopz.v\n" + after + ":\n";
}

// The game of one instance whose Create event runs `create`, in `form`.
void BuildCreateGame(DataFileWriter& w, const CollectorForm& form, const std::string& create,
                     const std::string& step = "") {
    ApplyCollectorForm(w, form);
    w.Header().optionFlags = kCollectorOn;
    w.Header().gameSpeed = 600.0f;
    w.Header().lastInstanceId = 100100;
    w.Header().roomOrder = {0};
    // Slots 0 and 1 of script objects are addressed by number: the game's
    // instance variables give them their names first, as a compiler does.
    w.DeclareVariable(zvtools::VarKind::Instance, "prototype", 0);
    w.DeclareVariable(zvtools::VarKind::Instance, "__elements", 1);
    std::string error;
    const int code = w.AddCode("qxl_Object_obj_main_Create_0", WithOffsets(create + "exit.i\n"), &error);
    EXPECT_GE(code, 0) << error;
    zvtools::ObjectDef object;
    object.name = "obj_main";
    object.events = {{kCreate, 0, code}};
    if (!step.empty()) {
        const int stepCode = w.AddCode("qxl_Object_obj_main_Step_0", WithOffsets(step + "exit.i\n"), &error);
        EXPECT_GE(stepCode, 0) << error;
        object.events.push_back({kStep, 0, stepCode});
    }
    zvtools::AddObject(w, object);
    zvtools::RoomEntry room;
    room.name = "rm_main";
    zvtools::RoomInstanceEntry placed;
    placed.objectIndex = 0;
    placed.id = 100001;
    room.instances = {placed};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
}

RunResult Play(DataFileWriter& w) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(w.Build(&bytes, &error)) << error;
    RunnerSandbox sandbox;
    sandbox.WriteFile("assets/game.unx", std::string(bytes.begin(), bytes.end()));
    return sandbox.Run({}, 60);
}

class JsLibraryGames : public testing::TestWithParam<CollectorForm> {
protected:
    // Plays a game whose one instance runs `create` and ends the game.
    RunResult PlayCreate(const std::string& create) {
        DataFileWriter w;
        BuildCreateGame(w, GetParam(), create + "call.i game_end, 0\npopz.v\n");
        return Play(w);
    }
};

INSTANTIATE_TEST_SUITE_P(Forms, JsLibraryGames, COLLECTOR_FORMS, CollectorFormName);

}  // namespace

TEST_P(JsLibraryGames, LibraryResultsPrint) {
    const std::string smile = "a\xF0\x9F\x98\x80" "b";
    const std::string create =
        Print(Method(Method(ArrayOf({S("b"), kUndefined, S("a")}), "sort"), "join")) +
        Set("re", NewOf("RegExp", {S("(\\\\d)")})) +
        Set("parts", Method(S("a1b2c"), "split", {V("re")})) +
        Print(Method(V("parts"), "join")) +
        Print(Method(S("x-y"), "replace", {S("-"), S("[$&|$`|$']")})) +
        Print(Method(NewOf("Date", {D(1e12)}), "toISOString")) +
        Print(Method(V("Date"), "parse", {S("2020")})) +
        Print(Method(V("Date"), "UTC", {D(2020), D(0), D(1)})) +
        Print(NewOf("String", {S(smile)}) + "push.v -9.length\n");
    RunResult r = PlayCreate(create);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0) << r.output << r.errors;
    EXPECT_NE(r.output.find("a,b,\na,1,b,2,c\nx[-|x|y]y\n2001-09-09T01:46:40.000Z\n1577836800000\n1577836800000\n4\n"),
              std::string::npos)
        << r.output << r.errors;
}

TEST_P(JsLibraryGames, LibraryErrorsReachTheGamesCatch) {
    const std::string create =
        Catching(NewOf("RegExp", {S("a"), S("gg")}), 1) +
        Catching(Method(V("JSON"), "parse", {S("[1] x")}), 2) +
        Catching(Method(ArrayOf({D(1)}), "sort", {kUndefined}), 3) +
        Catching(Method(NewOf("Number", {D(1)}), "toFixed", {D(21)}), 4) +
        Catching(NewOf("Array", {D(4e9)}), 5) + Print(S("still going"));
    RunResult r = PlayCreate(create);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0) << r.output << r.errors;
    EXPECT_NE(r.output.find("caught: SyntaxError: malformed flags in RegExp\n"
                            "caught: SyntaxError: JSON.parse - unexpected non-whitespace character at pos 4 of input\n"
                            "caught: TypeError: Could not call comparison function from Array.prototype.sort\n"
                            "caught: RangeError: Number.prototype.toFixed fraction digits should be >= 1 and <= 20\n"
                            "caught: RangeError: NoMessage\n"
                            "still going\n"),
              std::string::npos)
        << r.output << r.errors;
    EXPECT_EQ(r.output.find("not caught"), std::string::npos) << r.output;
}

TEST_P(JsLibraryGames, JsonEncodeOfAMapWithScriptObjects) {
    const std::string create =
        Set("m", "call.i ds_map_create, 0\n") +
        ArrayOf({D(1), S("x")}) + S("list") + "push.v global.m\n" + "call.i ds_map_add, 3\npopz.v\n" +
        Set("o", "call.i @@NewObject@@, 0\n") + D(2) + "push.v global.o\npop.v.v -9.b\n" +
        V("o") + S("obj") + "push.v global.m\n" + "call.i ds_map_add, 3\npopz.v\n" +
        Print(V("m") + "call.i json_encode, 1\n");
    RunResult r = PlayCreate(create);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0) << r.output << r.errors;
    EXPECT_NE(r.output.find("\"list\": { \"0\": 1.000000, \"1\": \"x\" }"), std::string::npos) << r.output << r.errors;
    EXPECT_NE(r.output.find("\"obj\": { \"b\": 2.000000 }"), std::string::npos) << r.output << r.errors;
}

// delete through a property (scope -9) and through a key (scope -10) leaves
// one answer on every path: an own property, a missing one, an accessor of
// "qx" that cannot be configured, and an element of a runtime array.
TEST_P(JsLibraryGames, DeletesThroughAPropertyAnswerOnEveryPath) {
    const std::string create =
        Set("o", "call.i @@NewObject@@, 0\n") + D(1) + V("o") + "pop.v.v -9.a\n" + D(2) + V("o") + "pop.v.v -9.b\n" +
        Set("arr", D(3) + "call.i array_create, 1\n") +
        Print(V("o") + "pop.v.~ -9.a\n") + Print(V("o") + "pop.v.~ -9.missing\n") +
        Print(S("b") + V("o") + "pop.v.~ -10.key\n") + Print(V("qx") + "pop.v.~ -9.room_speed\n") +
        Print(D(0) + V("arr") + "pop.v.~ -10.key\n") +
        Print(Method(V("o"), "hasOwnProperty", {S("a")})) + Print(Method(V("o"), "hasOwnProperty", {S("b")})) +
        Print(S("done"));
    RunResult r = PlayCreate(create);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0) << r.output << r.errors;
    EXPECT_NE(r.output.find("1\n1\n1\n0\n0\n0\n0\ndone\n"), std::string::npos) << r.output << r.errors;
}

// One name, one slot: variable_global_get and the game's global reads agree
// on the library's globals and on the game's own, whichever side set them.
TEST_P(JsLibraryGames, TheGlobalObjectByNameAndThroughTheGamesGlobals) {
    const std::string create =
        Print(S("Math") + "call.i variable_global_get, 1\npush.v -9.PI\n") + Print(V("Math") + "push.v -9.PI\n") +
        S("set by name") + S("label") + "call.i variable_global_set, 2\npopz.v\n" + Print(V("label")) +
        Set("hearts", D(3)) + Print(S("hearts") + "call.i variable_global_get, 1\n") +
        Print(S("JSON") + "call.i variable_global_exists, 1\n") +
        // A builtin read as a global is a function a call.v takes.
        Print(D(5) + V("global") + V("string") + "call.v 1\n");
    RunResult r = PlayCreate(create);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0) << r.output << r.errors;
    EXPECT_NE(r.output.find("3.14\n3.14\nset by name\n3\n1\n5\n"), std::string::npos) << r.output << r.errors;
}

// A saved collector game keeps its globals, and loading it leaves the
// library's globals working: the first step saves, changes the globals and
// loads; the second prints them.
TEST_P(JsLibraryGames, ASavedGameKeepsItsGlobals) {
    const std::string step =
        Set("frames", V("frames") + D(1) + "add.v.v\n") +
        "push.v " + std::string(GetParam().globals == zvtools::GlobalForm::InstanceChain ? "-11" : "global") +
        ".frames\npush.d 1\nset.d.v eq\nbf later\n" + Set("score", D(42)) + Set("title", S("abc")) +
        S("save.dat") + "call.i game_save, 1\npopz.v\n" + Set("score", D(0)) + Set("title", S("changed")) +
        S("save.dat") + "call.i game_load, 1\npopz.v\nb out\nlater:\n" + Print(V("score")) + Print(V("title")) +
        Print(Method(V("Math"), "floor", {D(2.5)})) + "call.i game_end, 0\npopz.v\nout:\n";
    DataFileWriter w;
    BuildCreateGame(w, GetParam(), Set("frames", D(0)), step);
    RunResult r = Play(w);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0) << r.output << r.errors;
    EXPECT_NE(r.output.find("42\nabc\n2\n"), std::string::npos) << r.output << r.errors;
}
