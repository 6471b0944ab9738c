// A library's own thread raises an asynchronous event through the entry
// points its "RegisterCallbacks" function received at definition: the map
// it built arrives as async_load in a later frame. The lower-case
// "registercallbacks" receives nothing. The thread touches the runner's map
// and event list while the game runs; the whole runner cannot run under
// ThreadSanitizer (the GL driver's own threads report there), so the
// posting path's locking is left to the data structures' thread tests.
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

// Event entries are written as type, number, code. The first three constants fill the type place;
// kAsyncSystem is a number under kOther and matches the 75 that ends that event's code name.
constexpr int kCreate = 0, kStep = 3, kOther = 7, kAsyncSystem = 75;

// push must leave one value on the stack. The call consumes it and popz.v drops the call's result,
// so the stack is level again afterwards.
std::string Print(const std::string& push) { return push + "call.i show_debug_message, 1\npopz.v\n"; }
std::string Text(const std::string& text) { return "push.s \"" + text + "\"\nconv.s.v\n"; }
// Arguments are pushed last to first, so the key goes on before the map. The calling code must
// declare async_load as a builtin variable first, as the Other_75 event does.
std::string PrintKey(const std::string& key) {
    return Print(Text(key + "=")) + Print(Text(key) + "push.v self.async_load\ncall.i ds_map_find_value, 2\n");
}

zvtools::ExtensionFunctionDef Fn(const char* name, int id, const char* external, std::vector<int32_t> types) {
    zvtools::ExtensionFunctionDef f;
    f.name = name;
    f.id = id;
    f.externalName = external;
    f.argTypes = std::move(types);
    return f;
}

int Code(DataFileWriter& w, const std::string& name, const std::string& body) {
    std::string error;
    const int index = w.AddCode(name, body + "exit.i\n", &error);
    EXPECT_GE(index, 0) << name << ": " << error;
    return index;
}

TEST(ExtensionThreads, MapPostedFromTheLibrarysThreadArrivesAsAsyncLoad) {
    DataFileWriter w;
    w.Header().majorVersion = 1;
    w.Header().lastInstanceId = 100100;
    w.Header().roomOrder.push_back(0);

    zvtools::ExtensionPackageDef package;
    package.name = "pkg_threads";
    zvtools::ExtensionFileDef file;
    file.fileName = "zvtext.so";
    // No event calls ext_register or ext_lower, so whatever the library receives comes from the
    // definition alone.
    file.functions = {Fn("ext_register", 0, "Ext_RegisterCallbacks", {2, 2, 2, 2}),
                      Fn("ext_lower", 1, "registercallbacks", {2, 2, 2, 2}),
                      Fn("ext_start_thread", 2, "zvt_start_thread", {})};
    package.files = {file};
    w.Chunk<zvtools::ExtensionChunk>().packages = {package};

    zvtools::ObjectDef o;
    o.name = "obj_listener";
    // Create zeroes the counter before it starts the thread, and Step adds one per frame. Normally
    // the asynchronous event ends the game; if it never comes, Step does so at frame 600, so a
    // lost event shows up as "no event" in the output instead of a hang.
    o.events = {
        {kCreate, 0,
         Code(w, "qxl_Object_obj_listener_Create_0",
              "push.i 0\npop.v.i global.frame\n" + Print(Text("started=")) +
                  Print("call.i ext_start_thread, 0\n"))},
        {kStep, 0,
         Code(w, "qxl_Object_obj_listener_Step_0",
              "push.v global.frame\npush.i 1\nadd.i.v\npop.v.v global.frame\n"
              "push.v global.frame\npush.i 600\nset.i.v eq\nbf keep\n" +
                  Print(Text("no event")) + "call.i game_end, 0\npopz.v\nkeep:\n")},
        {kOther, kAsyncSystem,
         Code(w, "qxl_Object_obj_listener_Other_75",
              ".var builtin async_load\n" + Print(Text("event frame")) + Print("push.v global.frame\n") +
                  PrintKey("event_type") + PrintKey("first") + PrintKey("answer") + PrintKey("greeting") +
                  "call.i game_end, 0\npopz.v\n")},
    };
    zvtools::AddObject(w, o);
    zvtools::RoomEntry room;
    room.name = "rm_threads";
    // At 240 steps a second the 600 frame limit is reached after about 2.5 seconds, which is the
    // time the thread has to post its map.
    room.speed = 240;
    zvtools::RoomInstanceEntry placed;
    placed.objectIndex = 0;
    placed.id = 100001;
    room.instances = {placed};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);

    RunnerSandbox sandbox;
    std::string error;
    ASSERT_TRUE(sandbox.WriteGame(w, &error)) << error;
    std::ifstream in(ZV_EXT_TEST_LIB, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    sandbox.WriteFile("assets/zvtext.so", bytes.str());
    const RunResult r = sandbox.Run({});
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.errors.find("Sanitizer"), std::string::npos) << r.errors;
    EXPECT_EQ(r.errors.find("runtime error"), std::string::npos) << r.errors;
    EXPECT_EQ(r.exitStatus, 0) << r.output << r.errors;
    const std::string& out = r.output;
    EXPECT_NE(out.find("started=\n1\n"), std::string::npos) << "the entry points never arrived\n" << out;
    // The order of these lines is that of the PrintKey calls, not of the map, so one search can
    // cover all four pairs.
    EXPECT_NE(out.find("event_type=\nzvt_thread\nfirst=\n1\nanswer=\n42\ngreeting=\nfrom the library's thread\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("lower registercallbacks called"), std::string::npos) << out;
    const size_t frame = out.find("event frame\n");
    ASSERT_NE(frame, std::string::npos) << out;
    // "event frame\n" is 12 characters long, so the two characters after it begin the printed
    // counter. In frame 7 they are "7\n"; "0\n" would mean that no Step had run since Create.
    EXPECT_NE(out.substr(frame + 12, 2), "0\n") << "the event came in a later frame";
}

}  // namespace
