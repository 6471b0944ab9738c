// Asynchronous buffer saving and loading through the real runner: a request
// queued in End Step is worked off by the next frame's asynchronous pass,
// which performs the save-and-load event with its map readable as
// "async_load".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/data_file_writer.h"
#include "lib/object_chunks.h"
#include "lib/room_chunks.h"
#include "support_harness.h"

namespace {

using zvtools::DataFileWriter;

// Adds the closing exit.i itself, so a body may end in a label and still have an instruction to
// land on. A rejected body is recorded with EXPECT, since ASSERT cannot be used in a function that
// returns a value, and the negative index is passed on.
int Code(DataFileWriter& w, const std::string& name, const std::string& body) {
    std::string error;
    const int index = w.AddCode(name, body + "exit.i\n", &error);
    EXPECT_GE(index, 0) << name << ": " << error;
    return index;
}

// The snippet must leave one variable on the stack: the call takes it and popz.v drops the call's
// result, so printed pieces can be joined in a row.
std::string Print(const std::string& pushValue) {
    return pushValue + "call.i show_debug_message, 1\npopz.v\n";
}
std::string Text(const std::string& text) { return "push.s \"" + text + "\"\nconv.s.v\n"; }
std::string Int(int n) { return "push.i " + std::to_string(n) + "\nconv.i.v\n"; }
// Prints "<key>=" then the map entry's value, as two lines.
std::string PrintKey(const std::string& key) {
    // Arguments are pushed last to first, so the key goes on the stack before the map, which is
    // the function's first argument.
    return Print(Text(key + "=")) + Print(Text(key) + "push.v self.async_load\ncall.i ds_map_find_value, 2\n");
}
// Runs body in End Step of the given frame.
std::string AtFrame(int frame, const std::string& body, const std::string& label) {
    // When the frame differs, bf jumps past body to label. The label must be unique within one
    // code entry, because Step_2 joins three of these blocks, and body must leave the stack as it
    // found it.
    return "push.v global.frame\npush.i " + std::to_string(frame) + "\nset.i.v eq\nbf " + label + "\n" + body +
           label + ":\n";
}

// Two newlines in a row give an empty entry, a newline at the very end adds none, and a last line
// without a newline is still kept.
std::vector<std::string> Lines(const std::string& output) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < output.size()) {
        size_t end = output.find('\n', at);
        if (end == std::string::npos) end = output.size();
        lines.push_back(output.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

constexpr int kCreate = 0, kStep = 3, kOther = 7, kAsyncSaveLoad = 72;

TEST(AsyncBuffer, SaveThenLoadEventsArriveOnTheNextFrameWithTheirMap) {
    DataFileWriter w;
    w.Header().majorVersion = 1;
    w.Header().lastInstanceId = 100100;
    w.Header().roomOrder.push_back(0);

    zvtools::ObjectDef a;
    a.name = "obj_saver";
    const std::string request = "pop.v.v global.req\n" + Print(Text("request")) + Print("push.v global.req\n");
    // Step_1 raises global.frame before Step_2 of the same frame reads it, so the first End Step
    // sees 1. Requests go out in frames 1 and 3, and the end in frame 6 leaves room for the second
    // event, due in frame 4.
    a.events = {
        {kCreate, 0,
         Code(w, "qxl_Object_obj_saver_Create_0",
              "push.i 0\npop.v.i global.frame\n" + Int(1) + Int(0) + Int(16) +
                  "call.i buffer_create, 3\npop.v.v global.buf\n")},
        {kStep, 1, Code(w, "qxl_Object_obj_saver_Step_1",
                        "push.v global.frame\npush.i 1\nadd.i.v\npop.v.v global.frame\n")},
        {kStep, 2,
         Code(w, "qxl_Object_obj_saver_Step_2",
              AtFrame(1,
                      Int(16) + Int(0) + Text("slot.bin") + "push.v global.buf\ncall.i buffer_save_async, 4\n" +
                          request,
                      "save") +
                  AtFrame(3,
                          Int(-1) + Int(0) + Text("slot.bin") + "push.v global.buf\ncall.i buffer_load_async, 4\n" +
                              request,
                          "load") +
                  AtFrame(6, "call.i game_end, 0\npopz.v\n", "end"))},
        // Names declared builtin link to the built-in variables.
        {kOther, kAsyncSaveLoad,
         Code(w, "qxl_Object_obj_saver_Other_72",
              ".var builtin async_load\n" + Print(Text("event frame")) + Print("push.v global.frame\n") +
                  Print(Text("size=")) + Print("push.v self.async_load\ncall.i ds_map_size, 1\n") + PrintKey("id") +
                  PrintKey("status") + PrintKey("error"))},
    };
    zvtools::AddObject(w, a);
    zvtools::RoomEntry room;
    room.name = "rm_async";
    room.speed = 240;
    zvtools::RoomInstanceEntry placed;
    placed.objectIndex = 0;
    placed.id = 100001;
    room.instances = {placed};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);

    RunnerSandbox sandbox;
    std::string error;
    ASSERT_TRUE(sandbox.WriteGame(w, &error)) << error;
    const RunResult r = sandbox.Run({});
    ASSERT_FALSE(r.timedOut);
    // Checked apart from the exit status, because the undefined behaviour sanitizer by default
    // reports an error and lets the program go on.
    EXPECT_EQ(r.errors.find("runtime error"), std::string::npos) << r.errors;
    EXPECT_EQ(r.errors.find("Sanitizer"), std::string::npos) << r.errors;
    EXPECT_EQ(r.exitStatus, 0) << r.output << r.errors;

    // Pairs of (label, value) lines the game printed.
    std::vector<std::string> printed;
    const std::vector<std::string> lines = Lines(r.output);
    // A label takes the line after it as its value, and the extra increment keeps that value from
    // being read as a label itself. Other output lines are passed over.
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        const std::string& l = lines[i];
        if (l == "request" || l == "event frame" || l == "size=" || l == "id=" || l == "status=" || l == "error=") {
            printed.push_back(l + lines[i + 1]);
            ++i;
        }
    }
    // Two rounds of one request and five event lines make 12. The fixed indices below rely on
    // this, so a different count stops the test here.
    ASSERT_EQ(printed.size(), 12u) << r.output;
    // The save request, then its event on the next frame with the same id.
    EXPECT_EQ(printed[0].rfind("request", 0), 0u);
    // The label has 7 letters, so "request5" leaves the id "5". The id is taken from the output
    // because the test only needs it to match the one in the event's map.
    const std::string saveId = printed[0].substr(7);
    EXPECT_NE(saveId, "-1");
    const std::vector<std::string> saveEvent = {"event frame2", "size=3", "id=" + saveId, "status=1", "error=0"};
    EXPECT_EQ(std::vector<std::string>(printed.begin() + 1, printed.begin() + 6), saveEvent) << r.output;
    // The load request of frame 3 and its event in frame 4.
    const std::string loadId = printed[6].substr(7);
    EXPECT_NE(loadId, saveId);
    const std::vector<std::string> loadEvent = {"event frame4", "size=3", "id=" + loadId, "status=1", "error=0"};
    EXPECT_EQ(std::vector<std::string>(printed.begin() + 7, printed.end()), loadEvent) << r.output;
}

}  // namespace
