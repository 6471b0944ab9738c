// Every game of the end-to-end tests, run on the fused decoding of its
// bytecode and on the plain one: each other end-to-end test program runs
// twice, once as it is and once with ZV_VM_FUSION=0 (which the runners it
// starts inherit), each writing the log of its runs; both must pass and the
// two logs (arguments, exit status, output and errors of every run) must be
// the same. One test per program (the build names them in ZV_E2E_PROGRAMS),
// so that ctest runs them side by side.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support_harness.h"

namespace fs = std::filesystem;

namespace {

struct Pass {
    fs::path program;
    bool fused;
    fs::path log;
    int status = -1;
};

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A log with what depends on the clock masked: the runner prints how long
// some steps took.
std::string Steady(std::string text) {
    static const std::regex timing("(time\\(microsecs\\)=)[0-9]+");
    // Addresses the runner logs (the display, library entry points) move
    // from run to run.
    static const std::regex address("0x[0-9a-fA-F]+|\\(nil\\)");
    // The audio device's thread allocates at its own pace, so the memory
    // total at game end is not the program's alone; nor is what a game run
    // after another (-exit) finds allocated at its start.
    static const std::regex memory("(Total memory used = |MemoryManager allocated: )[0-9]+");
    // Games that print how many milliseconds something took.
    static const std::regex elapsed("(ms=)[0-9]+");
    // Window captions that carry the test program's process id (to tell its
    // windows from others on the same X server).
    static const std::regex caption("(zv (display|window|input) [a-z]+ )[0-9]+");
    // Loopback peers listen and connect on ports the system picks.
    static const std::regex port("(127\\.0\\.0\\.1:|Debugger server port:|\\[DbgServer\\])[0-9]+");
    // X window ids, the network layer's clock, and what the audio device has
    // played or recorded by the time a game asks.
    static const std::regex clocked("(Window is |at t=|position=|data_len=|silent at frame=)[0-9.]+");
    text = std::regex_replace(std::regex_replace(text, timing, "$1#"), address, "#address");
    text = std::regex_replace(text, port, "$1#port");
    text = std::regex_replace(text, clocked, "$1#");
    text = std::regex_replace(text, caption, "$1#pid");
    return std::regex_replace(std::regex_replace(text, memory, "$1#"), elapsed, "$1#");
}

// The first line where two logs differ, for the failure message.
std::string FirstDifference(const std::string& a, const std::string& b) {
    std::istringstream la(a), lb(b);
    std::string x, y;
    for (int line = 1;; ++line) {
        const bool moreA = static_cast<bool>(std::getline(la, x));
        const bool moreB = static_cast<bool>(std::getline(lb, y));
        if (!moreA && !moreB) return "no difference";
        if (!moreA || !moreB || x != y)
            return "line " + std::to_string(line) + ":\n  fused: " + (moreA ? x : "<end>") +
                   "\n  plain: " + (moreB ? y : "<end>");
    }
}

// The end-to-end test programs, without the "e2e_test_" of their names.
std::vector<std::string> Programs() {
    // Its one game prints the asynchronous events of a frame in the order a
    // library's thread and the audio start-up happen to post them.
    const std::string timed = "extension_callbacks";
    std::vector<std::string> names;
    std::istringstream list(ZV_E2E_PROGRAMS);
    for (std::string name; std::getline(list, name, ',');) {
        if (name.rfind("e2e_test_", 0) == 0 && name.substr(9) != timed) names.push_back(name.substr(9));
    }
    return names;
}

class VMFusionDifferential : public ::testing::TestWithParam<std::string> {};

TEST_P(VMFusionDifferential, GamesRunAlikeFusedAndPlain) {
#ifdef ZV_SANITIZED
    // It compares two decodings of the same bytecode, which the sanitizers
    // add nothing to, and run twice under them every program takes longer
    // than the test's time limit.
    GTEST_SKIP() << "runs in the plain build";
#endif
    const std::string name = "e2e_test_" + GetParam();
    const fs::path program = fs::path(ZV_TEST_TMP).parent_path() / name;
    ASSERT_EQ(access(program.c_str(), X_OK), 0) << "no test program " << program;
    const fs::path work = fs::path(ZV_TEST_TMP) / "fusion-differential" / GetParam();
    fs::remove_all(work);
    fs::create_directories(work);

    // Tests whose runs depend on timing by design are left out: two kill a
    // runner (as soon as a file appears, or at random moments), one measures
    // processor time, and those that act on a live window (close it, press
    // F11, resize it, tap the overlay open) log as many frames as pass before
    // X delivers; one reports sounds in the order they end, as the mixer's
    // clock decides. The two passes run side by side: every run makes a
    // folder of its own.
    const char* const kFilter =
        "--gtest_filter=-SaveArea.SavesKilledMidway*:SaveGame.AGameKilledWhileSaving*:*IdleGame*:Window.OpensAtTheHeaderSize*:"
        "Window.F11TogglesFullScreen*:Window.TwoEqualResizes*:DisplayBuiltins.CaptionSizesAndResets*:"
        "DebugOverlay.BarsAndTheFrameRateLine*:DemoGame.ArrowKeys*:OggSounds.EveryKindPlays*";
    Pass passes[2];
    std::thread running[2];
    for (int i = 0; i < 2; ++i) {
        Pass& p = passes[i];
        p.program = program;
        p.fused = i == 0;
        p.log = work / (name + (p.fused ? ".fused.log" : ".plain.log"));
        running[i] = std::thread([&p, kFilter] {
            const std::string command = std::string("ZV_VM_FUSION=") + (p.fused ? "1" : "0") + " " +
                                        kRunLogVariable + "='" + p.log.string() + "' '" + p.program.string() +
                                        "' --gtest_brief=1 " + kFilter + " > '" + p.log.string() + ".out' 2>&1";
            const int status = std::system(command.c_str());
            p.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        });
    }
    for (std::thread& t : running) t.join();

    const Pass& fused = passes[0];
    const Pass& plain = passes[1];
    EXPECT_EQ(fused.status, 0) << ReadAll(fused.log.string() + ".out");
    EXPECT_EQ(plain.status, 0) << ReadAll(plain.log.string() + ".out");
    const std::string a = Steady(ReadAll(fused.log));
    const std::string b = Steady(ReadAll(plain.log));
    EXPECT_EQ(a.empty(), false) << "the program ran no runner";
    EXPECT_TRUE(a == b) << FirstDifference(a, b) << "\n(logs: " << fused.log << ", " << plain.log << ")";
    if (!HasFailure()) fs::remove_all(work);
}

INSTANTIATE_TEST_SUITE_P(Programs, VMFusionDifferential, ::testing::ValuesIn(Programs()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
