// The profiler on a clock the test drives: the call tree, the report the
// debugger receives and the dump file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/timing.h"
#include "io/io.h"
#include "runtime/runtime.h"
#include "script/function_table.h"

namespace {

int64_t g_now = 1000;
// Each reading of the clock costs 1 microsecond, so that the profiler's own
// time (its overhead) is visible and must not be charged to the zones.
bool g_ticking = false;
int64_t Clock() { return g_ticking ? g_now++ : g_now; }

struct Report {
    int32_t frameCount = 0;
    float frameMs = 0, stepMs = 0, wallMs = 0;
    int32_t nodes = 0;
    struct Node {
        uint32_t id, calls, time;
        int32_t firstChild, nextSibling;
    };
    std::vector<Node> records;
    uint32_t samplesFlag = 0;
    size_t bytes = 0;
};

Report Read(const std::vector<uint8_t>& b) {
    Report r;
    size_t at = 0;
    auto u32 = [&]() {
        uint32_t v = 0;
        if (at + 4 <= b.size()) memcpy(&v, b.data() + at, 4);
        at += 4;
        return v;
    };
    auto f32 = [&]() {
        uint32_t v = u32();
        float f;
        memcpy(&f, &v, 4);
        return f;
    };
    r.frameCount = static_cast<int32_t>(u32());
    if (r.frameCount != 0) {
        r.frameMs = f32();
        r.stepMs = f32();
        r.wallMs = f32();
        r.nodes = static_cast<int32_t>(u32());
        if (r.nodes >= 2)
            for (int i = 0; i < r.nodes; ++i) {
                Report::Node n;
                n.id = u32();
                n.calls = u32();
                n.time = u32();
                n.firstChild = static_cast<int32_t>(u32());
                n.nextSibling = static_cast<int32_t>(u32());
                r.records.push_back(n);
            }
        r.samplesFlag = u32();
    }
    r.bytes = b.size();
    return r;
}

class ProfilerTest : public testing::Test {
protected:
    void SetUp() override {
        g_now = 1000;
        g_ticking = false;
        Timing_SetClock(Clock);
        Game_LayerEra = true;  // no per-frame samples
    }
    void TearDown() override {
        Profiler::Free();
        Timing_SetClock(nullptr);
    }
    // A debugger-style profiler: no dump file, switched on.
    void StartEnabled() {
        Profiler::Init(nullptr, 0);
        Profiler::SetEnabled(true);
    }
    void Zone(int32_t kind, int32_t id, int64_t micros) {
        Profiler::Push(kind, id);
        g_now += micros;
        Profiler::Pop();
    }
    std::vector<uint8_t> TakeReport() {
        std::vector<uint8_t> out;
        Profiler::WriteReport(&out);
        return out;
    }
};

TEST_F(ProfilerTest, ReportIsZeroWithoutFramesAndWhileAFrameIsMeasured) {
    StartEnabled();
    EXPECT_EQ(TakeReport(), std::vector<uint8_t>(4, 0));
    Profiler::BeginFrame();
    Zone(PROFILE_KIND_BUILTIN, 3, 5);
    // Inside the frame (a report from the pause loop): s32 0 and nothing more.
    EXPECT_EQ(TakeReport(), std::vector<uint8_t>(4, 0));
}

TEST_F(ProfilerTest, AFrameWithoutZonesReportsTheRootAlone) {
    StartEnabled();
    Profiler::BeginFrame();
    g_now += 250;
    Profiler::EndFrame();
    const Report r = Read(TakeReport());
    EXPECT_EQ(r.frameCount, 1);
    EXPECT_EQ(r.nodes, 1);
    EXPECT_TRUE(r.records.empty());
    EXPECT_EQ(r.samplesFlag, 0u);
    EXPECT_EQ(r.bytes, 4u * 6);
    EXPECT_FLOAT_EQ(r.frameMs, 0.25f);
    // The report starts a new accumulation.
    EXPECT_EQ(TakeReport(), std::vector<uint8_t>(4, 0));
}

TEST_F(ProfilerTest, TreeSeparatesCallersAndChargesNoOverhead) {
    StartEnabled();
    g_ticking = true;
    Profiler::BeginFrame();
    // Builtin 7 under code 1 twice and under code 2 once.
    Profiler::Push(PROFILE_KIND_CODE, 1);
    Zone(PROFILE_KIND_BUILTIN, 7, 100);
    Zone(PROFILE_KIND_BUILTIN, 7, 100);
    Profiler::Pop();
    Profiler::Push(PROFILE_KIND_CODE, 2);
    Zone(PROFILE_KIND_BUILTIN, 7, 40);
    Profiler::Pop();
    Profiler::EndFrame();
    g_ticking = false;
    const Report r = Read(TakeReport());
    ASSERT_EQ(r.nodes, 5);
    ASSERT_EQ(r.records.size(), 5u);
    // Root, code 1, builtin 7 under it, code 2, builtin 7 under that.
    EXPECT_EQ(r.records[1].id, 100001u);
    EXPECT_EQ(r.records[2].id, 7u);
    EXPECT_EQ(r.records[2].calls, 2u);
    EXPECT_EQ(r.records[4].id, 7u);
    EXPECT_EQ(r.records[4].calls, 1u);
    EXPECT_EQ(r.records[0].firstChild, 1);
    EXPECT_EQ(r.records[1].nextSibling, 3);
    EXPECT_EQ(r.records[1].firstChild, 2);
    EXPECT_EQ(r.records[3].firstChild, 4);
    // The clock readings inside Push are the profiler's own time: the zones
    // get the time between them, give or take the one reading of Pop.
    EXPECT_GE(r.records[2].time, 200u);
    EXPECT_LE(r.records[2].time, 204u);
    EXPECT_GE(r.records[4].time, 40u);
    EXPECT_LE(r.records[4].time, 42u);
}

TEST_F(ProfilerTest, PopWithNothingOpenAndPausedFramesChangeNothing) {
    StartEnabled();
    Profiler::Pop();
    Profiler::BeginFrame();
    Profiler::Pop();
    Zone(PROFILE_KIND_BUILTIN, 1, 10);
    Profiler::EndFrame();
    Profiler::SetPaused(true);
    Profiler::BeginFrame();
    EXPECT_FALSE(Profiler_Active);
    Profiler::EndFrame();
    const Report r = Read(TakeReport());
    EXPECT_EQ(r.frameCount, 1);
    ASSERT_EQ(r.records.size(), 2u);
    EXPECT_EQ(r.records[1].calls, 1u);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(ProfilerTest, DumpAggregatesKeysSortsByTimeAndNamesZones) {
    char folder[] = "/tmp/zv_profiler_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/out.txt";
    Function_Free();
    Function_Add("first_builtin", nullptr, 0);
    Function_Add("second_builtin", nullptr, 0);
    Profiler::Init(path.c_str(), 0);
    for (int frame = 0; frame < 2; ++frame) {
        Profiler::BeginFrame();
        Profiler::BeginStep();
        Profiler::Push(PROFILE_KIND_CODE, 1);
        Zone(PROFILE_KIND_BUILTIN, 1, 300);
        Profiler::Pop();
        Profiler::Push(PROFILE_KIND_CODE, 2);
        Zone(PROFILE_KIND_BUILTIN, 1, 100);
        Zone(PROFILE_KIND_BUILTIN, 0, 50);
        Zone(9, 1, 5);  // no such kind
        Profiler::Pop();
        Profiler::EndStep();
        Profiler::EndFrame();
    }
    testing::internal::CaptureStdout();
    Profiler::DumpIfEnabled();
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_NE(console.find("Dumping profile data to " + path), std::string::npos);
    const std::string text = ReadFile(path);
    std::istringstream lines(text);
    std::vector<std::string> l;
    for (std::string line; std::getline(lines, line);) l.push_back(line);
    ASSERT_GE(l.size(), 12u) << text;
    EXPECT_NE(l[0].find("(Linux)"), std::string::npos);
    EXPECT_EQ(l[1], "");
    EXPECT_EQ(l[2].rfind("Frame Count:", 0), 0u);
    EXPECT_NE(l[2].find(" 2"), std::string::npos);
    EXPECT_EQ(l[7].rfind("CALL", 0), 0u);
    // [DoAStep] holds everything (455 each frame), then the builtin from two
    // callers as one line (800 over both frames), the codes (one has no name
    // here) and the rest in falling time order.
    EXPECT_EQ(l[8].rfind("[DoAStep]", 0), 0u) << text;
    EXPECT_EQ(l[9].rfind("second_builtin", 0), 0u) << text;
    EXPECT_NE(l[9].find("0.400"), std::string::npos) << l[9];  // ms per frame
    EXPECT_NE(l[9].find("2.000"), std::string::npos) << l[9];  // calls per frame
    int builtinLines = 0;
    for (const std::string& line : l)
        if (line.rfind("second_builtin", 0) == 0) ++builtinLines;
    EXPECT_EQ(builtinLines, 1);
    EXPECT_NE(text.find("\n<?>"), std::string::npos);
    unlink(path.c_str());
    rmdir(folder);
    Function_Free();
}

TEST_F(ProfilerTest, DumpWithoutFramesPrintsZeroAverages) {
    char folder[] = "/tmp/zv_profiler_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/empty.txt";
    Profiler::Init(path.c_str(), 0);
    testing::internal::CaptureStdout();
    Profiler::Dump();
    testing::internal::GetCapturedStdout();
    const std::string text = ReadFile(path);
    EXPECT_NE(text.find(" 0.00\nAverage step time(ms):"), std::string::npos) << text;
    EXPECT_NE(text.find(" 0.00\n\nCALL"), std::string::npos) << text;
    EXPECT_EQ(text.find("nan"), std::string::npos) << text;
    unlink(path.c_str());
    rmdir(folder);
}

TEST_F(ProfilerTest, PeriodicDumpFollowsTheInterval) {
    char folder[] = "/tmp/zv_profiler_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/periodic.txt";
    Profiler::Init(path.c_str(), 1);
    testing::internal::CaptureStdout();
    int dumpsSeen = 0;
    for (int frame = 0; frame < 30; ++frame) {
        Profiler::BeginFrame();
        g_now += 100000;  // 0.1 s a frame
        Profiler::EndFrame();
        if (access(path.c_str(), F_OK) == 0) {
            ++dumpsSeen;
            unlink(path.c_str());
        }
    }
    testing::internal::GetCapturedStdout();
    // 3 s of frames with a 1 s interval: a dump every 11 frames or so.
    EXPECT_GE(dumpsSeen, 2);
    EXPECT_LE(dumpsSeen, 3);
    rmdir(folder);
}

}  // namespace
