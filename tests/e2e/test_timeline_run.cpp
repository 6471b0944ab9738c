// A timeline through the real runner: an instance starts a looping timeline
// from its Create event by writing its timeline variables, and the moments
// fire on exact frames, wrapping once the last moment has run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/data_file_writer.h"
#include "lib/object_chunks.h"
#include "lib/room_chunks.h"
#include "support_harness.h"

namespace {

using zvtools::DataFileWriter;

int Code(DataFileWriter& w, const std::string& name, const std::string& body) {
    std::string error;
    const int index = w.AddCode(name, body + "exit.i\n", &error);
    EXPECT_GE(index, 0) << name << ": " << error;
    return index;
}

// Prints "<text> <value of variable>" as two lines.
std::string SayWith(const std::string& text, const std::string& variable) {
    return "push.s \"" + text + "\"\nconv.s.v\ncall.i show_debug_message, 1\npopz.v\n"
           "push.v " + variable + "\ncall.i show_debug_message, 1\npopz.v\n";
}

// The output, line by line.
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

constexpr int kCreate = 0, kStep = 3;

TEST(TimelineRun, LoopingMomentsFireOnTheirFrames) {
    DataFileWriter w;
    w.Header().majorVersion = 1;
    w.Header().lastInstanceId = 100100;
    w.Header().roomOrder.push_back(0);

    std::vector<zvtools::TimelineMoment> moments;
    for (int step : {0, 10, 20}) {
        moments.push_back({step, Code(w, "qxl_Timeline_tl_main_" + std::to_string(step),
                                      SayWith("moment " + std::to_string(step) + " frame", "global.frame"))});
    }
    const int timeline = w.AddTimeline("tl_main", moments);
    ASSERT_EQ(timeline, 0);

    zvtools::ObjectDef a;
    a.name = "obj_clock";
    a.events = {
        // Names declared builtin link to the instance's built-in variables.
        {kCreate, 0,
         Code(w, "qxl_Object_obj_clock_Create_0",
              ".var builtin timeline_index timeline_running timeline_loop\n"
              "push.i 0\npop.v.i global.frame\n"
              "push.i " + std::to_string(timeline) + "\npop.v.i self.timeline_index\n"
              "push.i 1\npop.v.i self.timeline_running\n"
              "push.i 1\npop.v.i self.timeline_loop\n")},
        // Begin Step counts the frames from 1.
        {kStep, 1, Code(w, "qxl_Object_obj_clock_Step_1",
                        "push.v global.frame\npush.i 1\nadd.i.v\npop.v.v global.frame\n")},
        {kStep, 2, Code(w, "qxl_Object_obj_clock_Step_2",
                        "push.v global.frame\npush.i 45\nset.i.v eq\nbf go_on\n"
                        "call.i game_end, 0\npopz.v\ngo_on:\n")},
    };
    zvtools::AddObject(w, a);
    zvtools::RoomEntry room;
    room.name = "rm_clock";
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
    EXPECT_EQ(r.errors.find("Sanitizer"), std::string::npos) << r.errors;
    EXPECT_EQ(r.exitStatus, 0) << r.output << r.errors;
    EXPECT_EQ(r.errors.find("runtime error"), std::string::npos) << r.errors;

    // The timeline advances one step a frame from position 0: the moment at
    // step s fires in frame s + 1; after step 20 the position wraps to 0,
    // so the cycle repeats every 21 frames.
    std::vector<std::string> fired;
    const std::vector<std::string> lines = Lines(r.output);
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i].rfind("moment ", 0) == 0) fired.push_back(lines[i] + " " + lines[i + 1]);
    }
    const std::vector<std::string> expected = {
        "moment 0 frame 1",   "moment 10 frame 11", "moment 20 frame 21", "moment 0 frame 22",
        "moment 10 frame 32", "moment 20 frame 42", "moment 0 frame 43",
    };
    EXPECT_EQ(fired, expected) << r.output;
}

}  // namespace
