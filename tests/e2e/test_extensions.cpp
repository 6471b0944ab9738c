// Extension packages through the real runner: a game whose "EXTN" chunk names
// the test library in the bundle calls its functions by name, runs the
// initialisation and finalisation functions at game start and end, lets the
// maker's own package fall through to the builtins, stops on a missing
// initialisation function, and runs no library code with "-ext". Game code's
// own definitions never load a library from the save area.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lib/data_file_writer.h"
#include "lib/extension_chunks.h"
#include "lib/object_chunks.h"
#include "lib/room_chunks.h"
#include "support_harness.h"

namespace {

using zvtools::DataFileWriter;
using zvtools::ExtensionFileDef;
using zvtools::ExtensionFunctionDef;
using zvtools::ExtensionPackageDef;

constexpr int kCreate = 0;

// The bytes go through a std::string, which keeps embedded zeros, so the copy in the sandbox is
// identical to the built library.
std::string Library() {
    std::ifstream in(ZV_EXT_TEST_LIB, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::string Print(const std::string& push) { return push + "call.i show_debug_message, 1\npopz.v\n"; }
std::string Text(const std::string& text) { return "push.s \"" + text + "\"\nconv.s.v\n"; }
// The integer is converted to a variant because the calls here take their arguments as variants.
std::string Num(int n) { return "push.i " + std::to_string(n) + "\nconv.i.v\n"; }
// Pushes the arguments last to first, then calls.
std::string CallWith(const std::string& name, const std::vector<std::string>& pushes) {
    std::string code;
    // For ext_add with Num(2) and Num(3) this emits the push of 3, then that of 2, then "call.i
    // ext_add, 2". The result stays on the stack for Print to consume.
    for (auto it = pushes.rbegin(); it != pushes.rend(); ++it) code += *it;
    return code + "call.i " + name + ", " + std::to_string(pushes.size()) + "\n";
}

ExtensionFunctionDef Fn(const char* name, int id, const char* external, std::vector<int32_t> types, int result = 2) {
    ExtensionFunctionDef f;
    f.name = name;
    f.id = id;
    f.externalName = external;
    f.argTypes = std::move(types);
    f.returnType = result;
    return f;
}

// This returns a value, so it can use only the non-fatal EXPECT; a failed assembly is reported
// with its error text and the test goes on.
int Code(DataFileWriter& w, const std::string& name, const std::string& body) {
    std::string error;
    const int index = w.AddCode(name, body + "exit.i\n", &error);
    EXPECT_GE(index, 0) << name << ": " << error;
    return index;
}

// One room with one instance whose Create event runs body and ends the game.
void Game(DataFileWriter& w, const std::string& body, const char* initName = "zvt_init") {
    w.Header().majorVersion = 1;
    w.Header().lastInstanceId = 100100;
    w.Header().roomOrder.push_back(0);
    // The save folder is named after the project: the decoy library in
    // GameDefinitionsLoadFromTheBundleOnly is written under home/.config/extgame, so the two names
    // must change together.
    w.Header().projectName = "extgame";

    ExtensionPackageDef maker;
    maker.name = "ZuvoGames";
    ExtensionFileDef makerFile;
    makerFile.fileName = "zvtext.so";
    // This claims the name of a builtin. If the package were honoured, string_length would run
    // shape_12 from the library instead of counting characters, and the 4 expected for "abcd"
    // would be lost.
    makerFile.functions = {Fn("string_length", 20, "shape_12", {1})};
    maker.files = {makerFile};
    ExtensionPackageDef game;
    game.name = "pkg_zvt";
    ExtensionFileDef file;
    // The name differs from the bundled zvtext.so in both case and extension, so the calls work
    // only if the runner maps one to the other.
    file.fileName = "ZvText.dll";
    file.initName = initName;
    file.finalName = "zvt_final";
    // Ids from 1: bytecode decodes the function number 500000 as a script.
    file.functions = {Fn("ext_add", 1, "zvt_add", {2, 2}), Fn("zvt_init", 2, "zvt_init", {}),
                      Fn("zvt_final", 3, "zvt_final", {}), Fn("ext_text", 4, "shape_22222", {1, 1, 1, 1}, 1)};
    game.files = {file};
    w.Chunk<zvtools::ExtensionChunk>().packages = {maker, game};

    zvtools::ObjectDef o;
    o.name = "obj_caller";
    // game_end follows the body in the same event, so the game finishes by itself once the body
    // has run through.
    o.events = {{kCreate, 0, Code(w, "qxl_Object_obj_caller_Create_0", body + "call.i game_end, 0\npopz.v\n")}};
    zvtools::AddObject(w, o);
    zvtools::RoomEntry room;
    room.name = "rm_ext";
    zvtools::RoomInstanceEntry placed;
    placed.objectIndex = 0;
    placed.id = 100001;
    room.instances = {placed};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
}

// The caller owns the sandbox and can plant files in it before the run. The exit status is left to
// the caller too, since not every test here expects a clean end.
RunResult Play(DataFileWriter& w, const std::vector<std::string>& args, RunnerSandbox& sandbox) {
    std::string error;
    EXPECT_TRUE(sandbox.WriteGame(w, &error)) << error;
    // The library is in the bundle even for the "-ext" run, so the zeros expected there come from
    // the switch and not from a missing file.
    sandbox.WriteFile("assets/zvtext.so", Library());
    RunResult r = sandbox.Run(args);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.errors.find("Sanitizer"), std::string::npos) << r.errors;
    EXPECT_EQ(r.errors.find("runtime error"), std::string::npos) << r.errors;
    return r;
}

// The markers fence off the calls' output, so a test can match the block as a whole and compare
// the position of other lines with it.
const std::string kCalls = Print(Text("<<")) + Print(CallWith("ext_add", {Num(2), Num(3)})) +
                           Print(CallWith("ext_text", {Text("a"), Text("b"), Text("c"), Text("d")})) +
                           Print(CallWith("string_length", {Text("abcd")})) + Print(Text(">>"));

// Gives npos for a missing line. As npos is the largest size_t, an order check with EXPECT_GT
// would pass on an absent line, so presence has to be asserted first.
size_t At(const std::string& text, const std::string& line) { return text.find(line); }

TEST(Extensions, GameCallsPackageFunctionsByNameBetweenInitAndFinal) {
    DataFileWriter w;
    Game(w, kCalls);
    RunnerSandbox sandbox;
    const RunResult r = Play(w, {}, sandbox);
    EXPECT_EQ(r.exitStatus, 0) << r.output << r.errors;
    const std::string& out = r.output;
    // The library prints "zvt_add ran" during the call, hence before Print shows the sum 2 + 3 =
    // 5. The 4 is the builtin's count for "abcd".
    ASSERT_NE(At(out, "<<\nzvt_add ran\n5\ns22222\n4\n>>\n"), std::string::npos) << out;
    ASSERT_NE(At(out, "zvt library init\n"), std::string::npos) << out;
    ASSERT_NE(At(out, "zvt library final\n"), std::string::npos) << out;
    EXPECT_LT(At(out, "zvt library init\n"), At(out, "<<\n"));
    EXPECT_GT(At(out, "zvt library final\n"), At(out, ">>\n"));
}

TEST(Extensions, WithExtOffEveryCallIsZeroAndNoLibraryFunctionRuns) {
    DataFileWriter w;
    Game(w, kCalls);
    RunnerSandbox sandbox;
    const RunResult r = Play(w, {"-ext"}, sandbox);
    EXPECT_EQ(r.exitStatus, 0) << r.output << r.errors;
    // Both package functions give 0, even ext_text, which is declared with a text result, while
    // string_length still answers 4 as a builtin.
    EXPECT_NE(At(r.output, "<<\n0\n0\n4\n>>\n"), std::string::npos) << r.output;
    EXPECT_EQ(At(r.output, "zvt_add ran"), std::string::npos) << r.output;
    // The shared prefix covers both the init and the final line.
    EXPECT_EQ(At(r.output, "zvt library"), std::string::npos) << r.output;
}

TEST(Extensions, AMissingInitialisationFunctionStopsTheGameStart) {
    DataFileWriter w;
    Game(w, Print(Text("room started")), "zvt_nowhere");
    RunnerSandbox sandbox;
    const RunResult r = Play(w, {"-headless"}, sandbox);
    EXPECT_NE(At(r.output, "Could not locate initialization function zvt_nowhere"), std::string::npos) << r.output;
    // The Create event would print this text, so its absence shows that the game stopped before
    // the room's instance was created.
    EXPECT_EQ(At(r.output, "room started"), std::string::npos) << r.output;
}

TEST(Extensions, GameDefinitionsLoadFromTheBundleOnly) {
    DataFileWriter w;
    auto define = [](const std::string& library) {
        return Print(CallWith("external_define0", {Text(library), Text("shape_1"), Num(0)}));
    };
    Game(w, Print(Text("<<")) + define("saved.so") + define("../outside.so") + define("zvtext.so") + Print(Text(">>")));
    RunnerSandbox sandbox;
    // Real libraries lie at both forbidden places, so a refusal cannot be put down to a missing
    // file. Seen from the assets folder, ../outside.so is the copy in the sandbox's root.
    sandbox.WriteFile("home/.config/extgame/saved.so", Library());
    sandbox.WriteFile("outside.so", Library());
    const RunResult r = Play(w, {"-headless"}, sandbox);
    const size_t from = At(r.output, "<<\n");
    ASSERT_NE(from, std::string::npos) << r.output;
    // Searching from the first marker keeps start-up output, including that of the extension
    // packages, from satisfying the checks below.
    const std::string part = r.output.substr(from);
    EXPECT_NE(At(part, "error trying to load saved.so - "), std::string::npos) << part;
    EXPECT_NE(At(part, "error trying to load ../outside.so - paths leading out of the bundle are not loaded"),
              std::string::npos)
        << part;
    // Two refusals (-1 each), then the bundle's library gets the next id.
    const size_t first = At(part, "\n-1\n");
    ASSERT_NE(first, std::string::npos) << part;
    // The match is four characters long. Skipping three keeps its last newline, which the second
    // "\n-1\n" needs when the two lines follow each other directly.
    EXPECT_NE(At(part.substr(first + 3), "\n-1\n"), std::string::npos) << part;
    EXPECT_NE(At(part, "Error defining an external function."), std::string::npos) << part;
}

}  // namespace
