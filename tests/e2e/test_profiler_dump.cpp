// "-profiledump" through the real runner: a game of about 3 s whose Step
// event calls a builtin, dumped every second or only at game end, and a game
// whose header's debug byte keeps the profiler from being made at all.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "file_game.h"

namespace {

using namespace filegame;

// The search resumes one character after each match, so overlapping occurrences count too.
int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Writes the timed game into the caller's sandbox and plays it to its end. The sandbox stays with
// the caller, so a test can still read the dump after this returns. A timeout or a non-zero exit
// status fails the calling test, but the result is returned all the same.
RunResult RunGame(RunnerSandbox& sandbox, uint8_t debugByte, const std::vector<std::string>& extra) {
    zvtools::DataFileWriter w;
    w.Header().majorVersion = 1;
    w.Header().debuggerOff = debugByte;
    w.Header().lastInstanceId = 100100;
    w.Header().roomOrder.push_back(0);
    zvtools::ObjectDef o;
    o.name = "obj_timed";
    // Below 180 the comparison is false and bf jumps past game_end. At 60 steps a second, 180
    // steps make about 3 s of play. The call to random gives the profile a builtin to list.
    const std::string step = snippets::Bump("global.frames") + Do("random", {I(10)}) +
                             "push.v global.frames\npush.i 180\nset.i.v ge\nbf going\n" + Do("game_end") + "going:\n";
    // Create must set the counter before the first Step adds to it.
    o.events = {
        {0, 0, snippets::Code(w, "qxl_Object_obj_timed_Create_0", "push.i 0\npop.v.i global.frames\n")},
        {3, 0, snippets::Code(w, "qxl_Object_obj_timed_Step_0", step)},
    };
    zvtools::AddObject(w, o);
    zvtools::RoomEntry room;
    room.name = "rm";
    room.speed = 60;
    room.instances = {snippets::Placed(0, 100001)};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
    std::string error;
    EXPECT_TRUE(sandbox.WriteGame(w, &error)) << error;
    std::vector<std::string> args = {"-headless", "-noaudio"};
    args.insert(args.end(), extra.begin(), extra.end());
    RunResult r = sandbox.Run(args, 60);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0) << r.errors;
    return r;
}

TEST(ProfilerDump, PeriodicDumpInTheSaveAreaHasTheTable) {
    RunnerSandbox sandbox;
    // The option takes the dump's file name, then the interval in seconds.
    const RunResult r = RunGame(sandbox, 0, {"-profiledump", "out.txt", "1"});
    const std::string path = SaveArea(sandbox) + "out.txt";
    // About 3 s of play with a 1 s interval, then the dump at game end.
    EXPECT_GE(Count(r.output, "Dumping profile data to " + path), 3) << r.output;
    const std::string text = ReadAll(path);
    std::istringstream in(text);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_GE(lines.size(), 10u) << text;
    EXPECT_NE(lines[0].find("game.unx (Linux)"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[2].rfind("Frame Count:", 0), 0u);
    // The number is read from column 30 on. Asking for 150 leaves a margin below the 180 steps the
    // game plays.
    EXPECT_GE(atoi(lines[2].substr(30).c_str()), 150);
    EXPECT_EQ(lines[7].rfind("CALL", 0), 0u);
    // The table: falling MS/FRAME, the step zone and the Step event.
    double previous = 1e30;
    bool step = false, event = false, builtin = false;
    std::set<std::string> zones;
    for (size_t i = 8; i < lines.size(); ++i) {
        std::istringstream fields(lines[i]);
        std::string name;
        double perFrame = 0;
        fields >> name >> perFrame;
        EXPECT_LE(perFrame, previous) << lines[i];
        previous = perFrame;
        zones.insert(name);
        step |= name == "[DoAStep]";
        event |= name == "qxl_Object_obj_timed_Step_0";
        builtin |= name == "random";
    }
    EXPECT_TRUE(step && event && builtin) << text;
    // The subsystems' own zones of every frame.
    for (const char* zone : {"[HandleStep]", "[HandleAlarm]", "[HandleMouse]", "[HandleInstanceMovement]",
                             "[HandleOther]", "[HandleCollision]", "[ParticleSystem_UpdateAll]", "[Start_Frame]",
                             "[End_Frame]"})
        EXPECT_EQ(zones.count(zone), 1u) << zone << "\n" << text;
}

TEST(ProfilerDump, IntervalZeroDumpsOnlyAtGameEnd) {
    RunnerSandbox sandbox;
    const RunResult r = RunGame(sandbox, 0, {"-profiledump", "end.txt", "0"});
    // A single dump in 3 s of play shows that interval 0 turns the periodic ones off, leaving the
    // one at game end.
    EXPECT_EQ(Count(r.output, "Dumping profile data to"), 1) << r.output;
    EXPECT_NE(ReadAll(SaveArea(sandbox) + "end.txt").find("[DoAStep]"), std::string::npos);
}

TEST(ProfilerDump, DebugByteKeepsTheProfilerAway) {
    RunnerSandbox sandbox;
    // Apart from the file name, only the debug byte differs from the periodic test, so the missing
    // messages and file come down to that byte.
    const RunResult r = RunGame(sandbox, 1, {"-profiledump", "never.txt", "1"});
    EXPECT_EQ(Count(r.output, "Dumping profile data"), 0) << r.output;
    EXPECT_FALSE(sandbox.Exists("home/.config/Project/never.txt"));
}

}  // namespace
