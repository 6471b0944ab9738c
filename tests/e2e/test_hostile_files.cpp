// Hostile files and texts through the real runner: a temporary-folder option
// that names the save folder without its last slash, a CSV file that asks
// for an enormous grid, a shader source of megabytes, JSON integers past the
// 64-bit range and a regular expression that backtracks without end.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "file_game.h"
#include "lib/object_chunks.h"
#include "lib/room_chunks.h"
#include "lib/shader_chunks.h"

namespace {

using namespace filegame;

// ---------------------------------------------------------------- temprloc

// Folders beside the save folder whose names begin with its name.
TEST(HostileFiles, TemprlocOfTheSaveFolderReachesNoSibling) {
    RunnerSandbox sandbox;
    const std::string area = SaveArea(sandbox);  // ".../.config/Project/"
    const std::string config = sandbox.Home() + "/.config/";
    std::filesystem::create_directories(area);
    std::filesystem::create_directories(config + "Project-other");
    WriteFileAt(config + "Project-other/token.txt", "secret\n");
    const std::string bare = config + "Project";  // the save folder without its last slash
    const std::vector<std::string> folders = {bare, bare + "/"};
    std::string body;
    for (const std::string& folder : folders) {
        body += Do("buffer_async_group_option", {S("temprloc"), S(folder)});
    }
    body += Set("b", Fn("buffer_create", {I(4), I(1), I(1)})) + Do("buffer_write", {G("b"), I(1), I(65)}) +
            Do("buffer_save", {G("b"), S(config + "Projectx/probe.bin")}) +
            Set("f", Fn("file_text_open_write", {S(config + "Project2/written.txt")})) +
            Do("file_text_write_string", {G("f"), S("w")}) + Do("file_text_close", {G("f")}) +
            Set("r", Fn("file_text_open_read", {S(config + "Project-other/token.txt")})) +
            Print(S("read: ") + Fn("file_text_read_string", {G("r")}) + "add.v.v\n") +
            Do("file_text_close", {G("r")}) +
            // Inside the save folder a name is a save-area name as before.
            Do("buffer_save", {G("b"), S(bare + "/Inside.bin")});
    RunResult r = RunCreate(sandbox, body);
    EXPECT_EQ(r.exitStatus, 0) << r.output << r.errors;
    EXPECT_FALSE(std::filesystem::exists(config + "Projectx")) << "a sibling folder was written";
    EXPECT_FALSE(std::filesystem::exists(config + "Project2")) << "a sibling folder was written";
    EXPECT_EQ(r.output.find("read: secret"), std::string::npos) << "a sibling's file was read\n" << r.output;
    EXPECT_NE(r.output.find("read: \n"), std::string::npos) << r.output;
    // What the game wrote stayed in its save area.
    size_t inArea = 0;
    std::string listing;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(area)) {
        const std::string path = entry.path().string();
        listing += path + "\n";
        if (path.find("probe.bin") != std::string::npos || path.find("written.txt") != std::string::npos) ++inArea;
    }
    EXPECT_EQ(inArea, 2u) << listing;
    EXPECT_EQ(ReadAll(area + "inside.bin"), "A") << listing;
}

// ---------------------------------------------------------------- CSV

// A small file of one wide row and many short ones: the grid it asks for is
// over the limit of cells (as many as one sprite's pixels, 8192 x 8192).
TEST(HostileFiles, ACsvFileOverTheCellLimitGivesMinusOne) {
    RunnerSandbox sandbox;
    std::string wide(3999, ',');
    wide += "\n";
    std::string text = wide;
    for (int i = 0; i < 16778; ++i) text += "a\n";  // 4000 x 16779 cells
    sandbox.WriteFile("assets/bomb.csv", text);
    sandbox.WriteFile("assets/small.csv", "a,b\nc,d\n");
    const std::string body = Print(Fn("load_csv", {S("bomb.csv")})) +
                             Set("g", Fn("load_csv", {S("small.csv")})) + Print(Fn("ds_grid_get", {G("g"), I(1), I(1)}));
    RunResult r = RunCreate(sandbox, body);
    EXPECT_EQ(r.exitStatus, 0) << r.output << r.errors;
    EXPECT_NE(r.output.find("CSV text of 4000 columns and 16779 rows is over the grid limit of 67108864 cells; "
                            "refused\n-1\n"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("\nd\n"), std::string::npos) << r.output;
}

// ---------------------------------------------------------------- shaders

// A valid vertex shader padded with a comment past 1 MiB is not compiled; a
// small one beside it is.
TEST(HostileFiles, AShaderSourceOverTheCapIsNotCompiled) {
    const std::string vertex =
        "#version 120\n"
        "attribute vec3 in_Position;\n"
        "void main() { gl_Position = vec4(in_Position, 1.0); }\n";
    const std::string fragment = "#version 120\nvoid main() { gl_FragColor = vec4(1.0); }\n";
    std::string padded = vertex;
    const std::string line = "// " + std::string(60, 'x') + "\n";
    while (padded.size() <= (size_t(1) << 20)) padded += line;
    zvtools::DataFileWriter w;
    auto& shaders = w.Chunk<zvtools::ShaderChunk>().shaders;
    for (const auto& [name, source] : {std::pair<std::string, std::string>{"sh_small", vertex}, {"sh_huge", padded}}) {
        zvtools::ShaderDef s;
        s.name = name;
        s.sources[2] = source;
        s.sources[3] = fragment;
        s.attributes = {"in_Position"};
        shaders.push_back(s);
    }
    CreateGame(w, Print(Fn("shader_is_compiled", {I(0)})) + Print(Fn("shader_is_compiled", {I(1)})));
    RunnerSandbox sandbox;
    std::string error;
    ASSERT_TRUE(sandbox.WriteGame(w, &error)) << error;
    RunResult r = sandbox.Run({"-noaudio"}, 120);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0) << r.output << r.errors;
    EXPECT_NE(r.output.find("Shader \"sh_huge\": the vertex source is over the limit of 1048576 bytes; not compiled\n"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("\n1\n0\n"), std::string::npos) << r.output;
}

// ---------------------------------------------------------------- JSON and RegExp

// Integers past the signed 64-bit range are read as reals, not clamped to
// its ends; each is printed divided by 10^15 to keep the numbers short.
TEST(HostileFiles, JsonIntegersPastSixtyFourBitsAreReadAsReals) {
    const std::string json =
        "{ \"a\": 100000000000000000000, \"b\": 18446744073709551615, \"c\": -100000000000000000000, "
        "\"d\": 9223372036854775807, \"e\": 12 }";
    std::string body = Set("m", Fn("json_decode", {S(json)}));
    for (const char* key : {"a", "b", "c", "d", "e"}) {
        body += Print(Fn("ds_map_find_value", {G("m"), S(key)}) + "push.d 1000000000000000\nconv.d.v\ndiv.v.v\n");
    }
    // A million unclosed brackets are no array: as any such text, they are
    // read as the string member "default" (and nothing nests a million deep).
    body += Set("n", Fn("json_decode", {Fn("string_repeat", {S("["), I(1000000)})})) +
            Print(Fn("string_length", {Fn("ds_map_find_value", {G("n"), S("default")})}));
    RunnerSandbox sandbox;
    RunResult r = RunCreate(sandbox, body);
    EXPECT_EQ(r.exitStatus, 0) << r.output << r.errors;
    EXPECT_NE(r.output.find("\n100000\n18446.74\n-100000\n9223.37\n0.00\n1000000\n"), std::string::npos) << r.output;
}


// ---------------------------------------------------------------- script object library

namespace js {

// Code of the script object library's games (texts in the assembler's escaped form).
std::string V(const std::string& name) { return "push.v global." + name + "\n"; }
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
std::string Out(const std::string& value) {
    return value + "call.i $PRINT, 1\npopz.v\n" + S("\n") + "call.i $PRINT, 1\npopz.v\n";
}
// Runs code inside a catch record; the catch prints "caught: " and the
// exception; either way the game goes on.
std::string Catching(const std::string& code, int n) {
    const std::string caught = "caught" + std::to_string(n), after = "after" + std::to_string(n);
    return "push.i -1\nconv.i.v\npush.i @" + caught + "\nconv.i.v\ncall.i @@try_hook@@, 2\npopz.v\n" + code +
           "popz.v\ncall.i @@try_unhook@@, 0\npopz.v\n" + S("not caught\n") + "call.i $PRINT, 1\npopz.v\nb " + after +
           "\n" + caught + ":\n" + S("caught: ") + "call.i $PRINT, 1\npopz.v\n" + Out("") +
           "call.i @@try_unhook@@, 0\npopz.v\ncall.i @@finish_catch@@, 0\npopz.v\n" + after + ":\n";
}

RunResult Play(const std::string& create) {
    zvtools::DataFileWriter w;
    w.Header().optionFlags = 0x8000;  // the collector on
    w.Header().lastInstanceId = 100100;
    w.Header().roomOrder = {0};
    w.DeclareVariable(zvtools::VarKind::Instance, "prototype", 0);
    w.DeclareVariable(zvtools::VarKind::Instance, "__elements", 1);
    std::string error;
    const int code = w.AddCode("qxl_Object_obj_main_Create_0",
                               snippets::WithOffsets(create + "call.i game_end, 0\npopz.v\nexit.i\n"), &error);
    EXPECT_GE(code, 0) << error;
    zvtools::ObjectDef object;
    object.name = "obj_main";
    object.events = {{0, 0, code}};
    zvtools::AddObject(w, object);
    zvtools::RoomEntry room;
    room.name = "rm_main";
    zvtools::RoomInstanceEntry placed;
    placed.objectIndex = 0;
    placed.id = 100001;
    room.instances = {placed};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
    RunnerSandbox sandbox;
    EXPECT_TRUE(sandbox.WriteGame(w, &error)) << error;
    RunResult r = sandbox.Run({"-headless", "-noaudio"}, 120);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.errors.find("Sanitizer"), std::string::npos) << r.errors;
    return r;
}

}  // namespace js

TEST(HostileFiles, JsonParseReadsIntegersPastSixtyFourBitsAsReals) {
    using namespace js;
    const std::string create =
        Set("o", Method(V("JSON"), "parse", {S("{\"a\": 100000000000000000000, \"b\": [-100000000000000000000]}")})) +
        Out(V("o") + "push.v -9.a\n" + "push.d 1000000000000000\nconv.d.v\ndiv.v.v\n") +
        Out(Method(V("JSON"), "stringify", {V("o")})) +
        // A wide literal moves no error position.
        Catching(Method(V("JSON"), "parse", {S("100000000000000000000 x")}), 1);
    RunResult r = Play(create);
    EXPECT_EQ(r.exitStatus, 0) << r.output << r.errors;
    EXPECT_NE(r.output.find("100000\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("caught: SyntaxError: JSON.parse - unexpected non-whitespace character at pos 22 of input\n"),
              std::string::npos)
        << r.output;
}

// A pattern that backtracks without end stops at the library's match limit,
// and the line says so.
TEST(HostileFiles, ARegExpStoppedAtTheMatchLimitSaysSo) {
    using namespace js;
    const std::string create = Set("re", NewOf("RegExp", {S("(a+)+b")})) +
                               Out(Method(V("re"), "test", {S(std::string(30, 'a') + "cb")})) + Out(S("after"));
    RunResult r = Play(create);
    EXPECT_EQ(r.exitStatus, 0) << r.output << r.errors;
    EXPECT_NE(r.output.find("PCRE_ERROR_MATCHLIMIT error: the match limit was reached\n"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("unkown error"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("after\n"), std::string::npos) << r.output;
}

}  // namespace
