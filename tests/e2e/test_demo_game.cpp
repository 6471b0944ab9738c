// The bundled demo game, as the build writes it beside the runner, played by
// the real runner on a private X server: left alone it draws its room (the
// background colour, the square, the balls and its text), chirps on its
// bounces and ends by itself after ten seconds with status 0; the arrow keys,
// sent as real X input, move the square and Escape ends it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <thread>

#include "e2e/private_display.h"
#include "support_harness.h"
#include "test_draw_support.h"

namespace {

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The demo the build wrote into assets/ beside the runner.
std::string DemoBytes() {
    const std::string runner = ZV_RUNNER_PATH;
    return Slurp(runner.substr(0, runner.rfind('/')) + "/assets/game.unx");
}

bool Xdo(const std::string& args) { return std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()) == 0; }

void Pause(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

// The pixels of the frame near the colour (0xRRGGBB).
int CountNear(const drawtest::Frame& f, unsigned rgb, int x0 = 0, int y0 = 0, int x1 = -1, int y1 = -1) {
    if (x1 < 0) x1 = f.width;
    if (y1 < 0) y1 = f.height;
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const unsigned c = f.Rgb(x, y);
            bool near = true;
            for (int shift : {0, 8, 16}) near = near && std::abs(int((c >> shift) & 255) - int((rgb >> shift) & 255)) <= 8;
            n += near;
        }
    return n;
}

TEST(DemoGame, LeftAloneItDrawsChirpsAndEndsAfterTenSeconds) {
    const std::string demo = DemoBytes();
    ASSERT_FALSE(demo.empty()) << "no demo beside " << ZV_RUNNER_PATH;
    RunnerSandbox sandbox;
    sandbox.WriteFile("assets/game.unx", demo);
    const std::string capture = sandbox.Folder() + "/capture";
    ASSERT_EQ(std::system(("mkdir -p '" + capture + "'").c_str()), 0);
    // The system audio library writes what it plays into a WAVE file.
    const std::string wave = sandbox.Folder() + "/played.wav";
    sandbox.WriteFile("alsoft.conf", "[wave]\nfile = " + wave + "\n");
    const auto started = std::chrono::steady_clock::now();
    const RunResult r =
        sandbox.Run({}, 60,
                    {"ZV_TEST_CAPTURE=" + capture, "ZV_TEST_CAPTURE_FRAMES=60", "ALSOFT_DRIVERS=wave",
                     "ALSOFT_CONF=" + sandbox.Folder() + "/alsoft.conf"});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_FALSE(r.timedOut) << r.output;
    EXPECT_EQ(r.exitStatus, 0) << r.output << r.errors;
    EXPECT_NE(r.output.find("Escape quits"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Time is up.\nGoodbye: score "), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Goodbye: score 0,"), std::string::npos) << "no bounce in ten seconds:\n" << r.output;
    EXPECT_GE(seconds, 9.0);
    EXPECT_EQ(r.errors.find("Sanitizer"), std::string::npos) << r.errors;

    // Frame 60, one second in.
    drawtest::Frame f;
    ASSERT_TRUE(f.Load(capture + "/frame_60.pam")) << r.output << r.errors;
    ASSERT_EQ(f.width, 640);
    ASSERT_EQ(f.height, 480);
    EXPECT_GT(CountNear(f, 0x1E3A5A), 640 * 480 / 2) << "the background colour";
    EXPECT_GT(CountNear(f, 0x40D040, 300, 220, 340, 260), 400) << "the square where it starts";
    EXPECT_GT(CountNear(f, 0xE04040) + CountNear(f, 0xF0C030) + CountNear(f, 0x40C0E0), 5 * 200) << "the balls";
    EXPECT_GT(CountNear(f, 0xFFFFFF, 0, 0, 200, 40), 40) << "the score and the frame rate";
    EXPECT_GT(CountNear(f, 0xFFFFFF, 0, 450, 640, 480), 40) << "how to quit";

    // The chirps: samples well away from silence.
    const std::string played = Slurp(wave);
    ASSERT_GT(played.size(), 44u) << r.errors;
    int loud = 0;
    for (size_t i = 44; i + 1 < played.size(); i += 2) {
        const int16_t s = int16_t(uint8_t(played[i]) | uint8_t(played[i + 1]) << 8);
        loud += std::abs(int(s)) > 2000;
    }
    EXPECT_GT(loud, 100) << "the captured sound is silent";
}

TEST(DemoGame, ArrowKeysMoveTheSquareAndEscapeEndsIt) {
    ASSERT_TRUE(Xdo("version")) << "xdotool is missing (scripts/install-deps.sh)";
    RunnerSandbox sandbox;
    sandbox.WriteFile("assets/game.unx", DemoBytes());
    auto run = std::async(std::launch::async, [&sandbox] { return sandbox.Run({}, 60, {"ALSOFT_DRIVERS=null"}); });
    std::string id;
    for (int i = 0; i < 200 && id.empty(); ++i) {
        FILE* p = popen("xdotool search --name '^Vuziri Demo$' 2>/dev/null", "r");
        char line[64] = {};
        if (p && fgets(line, sizeof line, p)) id = std::string(line, strcspn(line, "\n"));
        if (p) pclose(p);
        if (id.empty()) Pause(50);
    }
    ASSERT_FALSE(id.empty()) << run.get().output;
    Xdo("windowfocus --sync " + id);
    Pause(300);
    // Right for about a second at five pixels a frame, then up a little.
    Xdo("keydown Right");
    Pause(1000);
    Xdo("keyup Right");
    Xdo("keydown Up");
    Pause(300);
    Xdo("keyup Up");
    Pause(200);
    Xdo("keydown Escape");
    Pause(100);
    Xdo("keyup Escape");
    const RunResult r = run.get();
    ASSERT_FALSE(r.timedOut) << r.output;
    EXPECT_EQ(r.exitStatus, 0) << r.output << r.errors;
    const size_t at = r.output.find("Escape pressed.\nGoodbye: score ");
    ASSERT_NE(at, std::string::npos) << r.output;
    const size_t square = r.output.find("the square at ", at);
    ASSERT_NE(square, std::string::npos) << r.output;
    int x = 0, y = 0;
    ASSERT_EQ(std::sscanf(r.output.c_str() + square, "the square at %d,%d", &x, &y), 2) << r.output;
    EXPECT_GT(x, 304 + 100) << r.output;  // it starts at 304, 224
    EXPECT_LT(y, 224) << r.output;
}

}  // namespace
