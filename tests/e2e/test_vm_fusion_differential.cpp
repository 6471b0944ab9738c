// Every game of the end-to-end tests, run on the fused decoding of its
// bytecode and on the plain one: each other end-to-end test program runs
// twice, once as it is and once with ZV_VM_FUSION=0 (which the runners it
// starts inherit), each writing the log of its runs; both must pass and the
// two logs (arguments, exit status, output and errors of every run) must be
// the same.
#include <gtest/gtest.h>

#include <sys/wait.h>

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

const char kSelf[] = "e2e_test_vm_fusion_differential";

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
    // total at game end is not the program's alone.
    static const std::regex memory("(Total memory used = )[0-9]+");
    // Games that print how many milliseconds something took.
    static const std::regex elapsed("(ms=)[0-9]+");
    // Window captions that carry the test program's process id (to tell its
    // windows from others on the same X server).
    static const std::regex caption("(zv (display|window|input) [a-z]+ )[0-9]+");
    text = std::regex_replace(std::regex_replace(text, timing, "$1#"), address, "#address");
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

}  // namespace

TEST(VMFusionDifferential, EveryEndToEndGameRunsAlikeFusedAndPlain) {
#ifdef ZV_SANITIZED
    // It compares two decodings of the same bytecode, which the sanitizers
    // add nothing to, and run twice under them every program takes longer
    // than the test's time limit.
    GTEST_SKIP() << "runs in the plain build";
#endif
    const fs::path binaries = fs::path(ZV_TEST_TMP).parent_path();
    const fs::path work = fs::path(ZV_TEST_TMP) / "fusion-differential";
    fs::remove_all(work);
    fs::create_directories(work);

    std::vector<Pass> passes;
    for (const fs::directory_entry& entry : fs::directory_iterator(binaries)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("e2e_test_", 0) != 0 || name.find('[') != std::string::npos || name == kSelf) continue;
        // Real X input: how many steps pass between a key or click and the
        // next depends on the X server's pace, so its logs differ by design.
        if (name == "e2e_test_input_x") continue;
        if (!entry.is_regular_file() || access(entry.path().c_str(), X_OK) != 0) continue;
        for (bool fused : {true, false}) {
            Pass p;
            p.program = entry.path();
            p.fused = fused;
            p.log = work / (name + (fused ? ".fused.log" : ".plain.log"));
            passes.push_back(p);
        }
    }
    ASSERT_GE(passes.size(), 4u) << "no end-to-end test programs beside " << binaries;

    // A few programs at a time, each starting runners of its own; the fused
    // passes first, then the plain ones, so that the two passes of one
    // program (which share its fixture folders) never run side by side.
    // Tests whose runs depend on timing by design are left out: two kill a
    // runner (as soon as a file appears, or at random moments), one measures processor time, and
    // those that act on a live window (close it, press F11, resize it, tap
    // the overlay open) log as many frames as pass before X delivers.
    const char* const kFilter =
        "--gtest_filter=-SaveArea.SavesKilledMidway*:SaveGame.AGameKilledWhileSaving*:*IdleGame*:Window.OpensAtTheHeaderSize*:"
        "Window.F11TogglesFullScreen*:Window.TwoEqualResizes*:DisplayBuiltins.CaptionSizesAndResets*:"
        "DebugOverlay.BarsAndTheFrameRateLine*";
    const size_t width = 6;
    for (bool fused : {true, false}) {
        std::vector<Pass*> wave;
        for (Pass& p : passes)
            if (p.fused == fused) wave.push_back(&p);
        for (size_t first = 0; first < wave.size(); first += width) {
            std::vector<std::thread> running;
            for (size_t i = first; i < std::min(wave.size(), first + width); ++i) {
                running.emplace_back([p = wave[i], kFilter] {
                    const std::string command = std::string("ZV_VM_FUSION=") + (p->fused ? "1" : "0") + " " +
                                                kRunLogVariable + "='" + p->log.string() + "' '" +
                                                p->program.string() + "' --gtest_brief=1 " + kFilter + " > '" +
                                                p->log.string() + ".out' 2>&1";
                    const int status = std::system(command.c_str());
                    p->status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                });
            }
            for (std::thread& t : running) t.join();
        }
    }

    for (size_t i = 0; i + 1 < passes.size(); i += 2) {
        const Pass& fused = passes[i];
        const Pass& plain = passes[i + 1];
        SCOPED_TRACE(fused.program.filename().string());
        EXPECT_EQ(fused.status, 0) << ReadAll(fused.log.string() + ".out");
        EXPECT_EQ(plain.status, 0) << ReadAll(plain.log.string() + ".out");
        const std::string a = Steady(ReadAll(fused.log));
        const std::string b = Steady(ReadAll(plain.log));
        EXPECT_EQ(a.empty(), false) << "the program ran no runner";
        EXPECT_TRUE(a == b) << FirstDifference(a, b) << "\n(logs: " << fused.log << ", " << plain.log << ")";
    }
    if (!HasFailure()) fs::remove_all(work);
}
