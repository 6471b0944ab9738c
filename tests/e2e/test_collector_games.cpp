// Games whose header switches the collector on, through the real runner: a
// game that leaves script objects behind every step keeps the memory
// manager's totals bounded over 600 frames (the same game with the collector
// off grows), and an idle game leaves the processor alone.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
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

// At frame `at`, prints the memory manager's total ("Total memory used = N").
std::string DumpAt(int at, const std::string& label) {
    const std::string skip = "skip" + label;
    return "push.v global.frames\npush.i " + std::to_string(at) + "\nset.i.v eq\nbf " + skip +
           "\npush.s \"DumpMemory\"\nconv.s.v\ncall.i debug_event, 1\npopz.v\n" + skip + ":\n";
}

// One room with one instance whose Step event runs `perStep`, counts frames
// in a global and ends the game after `frames`.
void BuildGame(DataFileWriter& w, const CollectorForm& form, bool collector, float speed, int frames,
               const std::string& perStep) {
    // The forms are those of collector games; without the collector the
    // game keeps the one form such games have.
    if (collector) ApplyCollectorForm(w, form);
    // Reading a builtin's name as a global makes a new script reference
    // each time, which the first game counts on: it stays a global record.
    w.DeclareVariable(zvtools::VarKind::Global, "show_debug_message");
    w.Header().optionFlags = collector ? kCollectorOn : 0;
    w.Header().gameSpeed = speed;
    w.Header().lastInstanceId = 100100;
    w.Header().roomOrder = {0};
    w.AddGlobalInitCode(Code(w, "qxl_GlobalScript_init", "push.i 0\npop.v.i global.frames\nexit.i\n"));
    const std::string step = "push.v global.frames\npush.i 1\nadd.i.v\npop.v.v global.frames\n" + perStep +
                             "push.v global.frames\npush.i " + std::to_string(frames) +
                             "\nset.i.v ge\nbf going\ncall.i game_end, 0\npopz.v\ngoing:\nexit.i\n";
    zvtools::ObjectDef object;
    object.name = "obj_main";
    object.events = {{kStep, 0, Code(w, "qxl_Object_obj_main_Step_0", step)}};
    zvtools::AddObject(w, object);
    zvtools::RoomEntry room;
    room.name = "rm_main";
    zvtools::RoomInstanceEntry placed;
    placed.objectIndex = 0;
    placed.id = 100001;
    room.instances = {placed};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
}

RunResult Play(DataFileWriter& w, int timeLimit = 60) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(w.Build(&bytes, &error)) << error;
    RunnerSandbox sandbox;
    sandbox.WriteFile("assets/game.unx", std::string(bytes.begin(), bytes.end()));
    return sandbox.Run({}, timeLimit);
}

class CollectorGames : public testing::TestWithParam<CollectorForm> {};

INSTANTIATE_TEST_SUITE_P(Forms, CollectorGames, COLLECTOR_FORMS, CollectorFormName);

std::vector<long> Totals(const std::string& output) {
    std::vector<long> totals;
    const std::string mark = "Total memory used = ";
    for (size_t at = output.find(mark); at != std::string::npos; at = output.find(mark, at + 1))
        totals.push_back(std::stol(output.substr(at + mark.size())));
    return totals;
}

// Each step reads a builtin's name as a global variable 100 times; each read
// makes a new script reference (a script object) that nothing keeps. With
// the collector on they are freed and the object table stays small; off,
// nothing ever frees them and the table grows with them.
TEST_P(CollectorGames, AGameThatAllocatesEveryStepStaysBounded) {
    const std::string perStep =
        "push.i 0\npop.v.i global.i\nmake:\npush.v global.show_debug_message\npopz.v\n"
        "push.v global.i\npush.i 1\nadd.i.v\npop.v.v global.i\npush.v global.i\npush.i 100\nset.i.v lt\nbt make\n" +
        DumpAt(100, "a") + DumpAt(600, "b");
    struct Case {
        const char* name;
        bool collector;
    };
    std::vector<long> growth;
    for (const Case c : {Case{"collector on", true}, Case{"collector off", false}}) {
        SCOPED_TRACE(c.name);
        DataFileWriter w;
        BuildGame(w, GetParam(), c.collector, 600.0f, 600, perStep);
        RunResult r = Play(w);
        ASSERT_FALSE(r.timedOut);
        ASSERT_EQ(r.exitStatus, 0) << r.output << r.errors;
        const std::vector<long> totals = Totals(r.output);
        ASSERT_EQ(totals.size(), 3u) << r.output;  // game start, frame 100, frame 600
        growth.push_back(totals[2] - totals[1]);
    }
    // 500 frames leave 50,000 objects behind uncollected: their table
    // entries alone take 400 KB.
    EXPECT_LT(growth[0], 64 * 1024) << "collector on";
    EXPECT_GT(growth[1], 256 * 1024) << "collector off (the fixture really leaves garbage)";
}

// An idle collector-on game: 90 frames at 30 frames a second. The
// collector's thread blocks while it has nothing to release, so the process
// uses a small share of one core.
TEST_P(CollectorGames, AnIdleGameUsesLittleProcessorTime) {
    DataFileWriter w;
    BuildGame(w, GetParam(), true, 30.0f, 90, "");
    rusage before{}, after{};
    getrusage(RUSAGE_CHILDREN, &before);
    const auto start = std::chrono::steady_clock::now();
    RunResult r = Play(w);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    getrusage(RUSAGE_CHILDREN, &after);
    ASSERT_FALSE(r.timedOut);
    ASSERT_EQ(r.exitStatus, 0) << r.output << r.errors;
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    const double cpu = seconds(after.ru_utime) - seconds(before.ru_utime) + seconds(after.ru_stime) -
                       seconds(before.ru_stime);
    EXPECT_GT(wall, 2.5) << "the game ran its frames in real time";
    // A thread spinning while idle would hold a whole core (a share of 1).
    EXPECT_LT(cpu / wall, 0.5) << "cpu " << cpu << " s over " << wall << " s";
}

}  // namespace

namespace {

// A collector game whose Create event calls the script "rec" with 10,000;
// rec keeps its argument in a local, calls itself with one less and, at the
// bottom, prints the memory manager's total. The file declares `locals`
// local variables, in "VARI" and in each code entry.
RunResult PlayRecursion(uint32_t locals) {
    DataFileWriter w;
    w.Header().optionFlags = kCollectorOn;
    w.Header().gameSpeed = 600.0f;
    w.Header().lastInstanceId = 100100;
    w.Header().roomOrder = {0};
    w.Code().localCount = locals;
    const std::string declared = ".locals " + std::to_string(locals) + "\n";
    const std::string rec = declared +
                            "push.v builtin.argument0\npop.v.v local.n\npush.l.v local.n\npush.i 0\nset.i.v gt\n"
                            "bf bottom\npush.l.v local.n\npush.i 1\nsub.i.v\ncall.i rec, 1\npopz.v\nexit.i\nbottom:\n"
                            "push.s \"DumpMemory\"\nconv.s.v\ncall.i debug_event, 1\npopz.v\nexit.i\n";
    w.AddScript("rec", Code(w, "qxl_Script_rec", rec));
    zvtools::ObjectDef object;
    object.name = "obj_main";
    object.events = {{0, 0, Code(w, "qxl_Object_obj_main_Create_0",
                                 declared + "push.i 10000\nconv.i.v\ncall.i rec, 1\npopz.v\ncall.i game_end, 0\n"
                                            "popz.v\nexit.i\n")}};
    zvtools::AddObject(w, object);
    zvtools::RoomEntry room;
    room.name = "rm_main";
    zvtools::RoomInstanceEntry placed;
    placed.objectIndex = 0;
    placed.id = 100001;
    room.instances = {placed};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
    return Play(w, 120);
}

}  // namespace

// The locals a game declares bound the slots its code may name; a call
// makes only those its code does name, so 10,000 nested calls of a game
// declaring 65,535 locals cost about what they cost with 10.
TEST(CollectorGameCounts, DeclaredLocalsCostNothingUnused) {
    std::vector<long> bottom;
    for (uint32_t locals : {10u, 65535u}) {
        SCOPED_TRACE(locals);
        RunResult r = PlayRecursion(locals);
        ASSERT_FALSE(r.timedOut);
        ASSERT_EQ(r.exitStatus, 0) << r.output << r.errors;
        const std::vector<long> totals = Totals(r.output);
        ASSERT_GE(totals.size(), 2u) << r.output;  // game start, the bottom of the calls, ...
        bottom.push_back(totals[1]);
    }
    EXPECT_LT(bottom[1] - bottom[0], 64L * 1024 * 1024) << bottom[0] << " then " << bottom[1];
}

// The "VARI" counts need not match its records: a game declaring 8192
// instance variables with a few records loads and runs; a count no
// instruction could reach is refused with one line.
TEST(CollectorGameCounts, VariableCountsBeyondTheRecords) {
    struct Case {
        const char* name;
        uint32_t instances, locals;
        bool loads;
    };
    for (const Case c : {Case{"8192 instance variables", 8192, 3, true}, Case{"2^30 locals", 2, 1u << 30, false}}) {
        SCOPED_TRACE(c.name);
        DataFileWriter w;
        BuildGame(w, kCollectorForms[1], true, 600.0f, 3, "");
        w.Code().instanceCount = c.instances;
        w.Code().localCount = c.locals;
        RunResult r = Play(w);
        ASSERT_FALSE(r.timedOut);
        const std::string refusal = "Chunk VARI: variable counts";
        if (c.loads) {
            EXPECT_EQ(r.exitStatus, 0) << r.output << r.errors;
            EXPECT_EQ(r.output.find(refusal), std::string::npos) << r.output;
        } else {
            EXPECT_NE(r.exitStatus, 0) << r.output;
            const size_t at = r.output.find(refusal);
            ASSERT_NE(at, std::string::npos) << r.output << r.errors;
            EXPECT_EQ(r.output.find(refusal, at + 1), std::string::npos) << r.output;
        }
    }
}
