// The display and window builtins and the debug overlay through the real
// runner: the values the fixed builtins answer, the caption reaching the
// window's name, window sizes and display resets (which free every surface),
// sizes no screen can take, and the overlay's bars, frame-rate line and
// information panel in the frames the runner captures.
// gtest comes before Xlib, whose None macro would break it.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "game_snippets.h"
#include "e2e/private_display.h"

namespace {

using namespace snippets;
using zvtools::DataFileWriter;

constexpr int kCreate = 0, kStep = 3, kKeyPress = 9;

size_t Count(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++n;
    return n;
}

// The tests that drive the X server's pointer and focus, or cover the
// screen, take turns: test programs run in parallel on one server.
class XInputTurn {
public:
    XInputTurn() {
        const char* display = std::getenv("DISPLAY");
        std::string name = std::string("/tmp/zv-x-input") + (display ? display : "") + ".lock";
        for (char& c : name) {
            if (c == ':') c = '_';
        }
        m_fd = open(name.c_str(), O_RDWR | O_CREAT, 0666);
        if (m_fd >= 0) flock(m_fd, LOCK_EX);
    }
    ~XInputTurn() {
        if (m_fd >= 0) close(m_fd);
    }
    XInputTurn(const XInputTurn&) = delete;
    XInputTurn& operator=(const XInputTurn&) = delete;

private:
    int m_fd = -1;
};

void Pause(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

bool Xdo(const std::string& args) { return std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()) == 0; }

// Assembly that pushes integer and text arguments (in call order).
std::string Args(const std::vector<std::string>& args) {
    std::string code;
    for (auto it = args.rbegin(); it != args.rend(); ++it) {
        if (!it->empty() && (*it)[0] == '"') {
            code += "push.s " + *it + "\nconv.s.v\n";
        } else {
            code += "push.i " + *it + "\nconv.i.v\n";
        }
    }
    return code;
}

// Calls a builtin and prints its result after a label line.
std::string Print(const std::string& label, const std::string& name, const std::vector<std::string>& args = {}) {
    return Say(label) + Args(args) + "call.i " + name + ", " + std::to_string(args.size()) +
           "\ncall.i show_debug_message, 1\npopz.v\n";
}

// Calls a builtin and drops its result.
std::string Do(const std::string& name, const std::vector<std::string>& args = {}) {
    return Args(args) + "call.i " + name + ", " + std::to_string(args.size()) + "\npopz.v\n";
}

// The line after a label line.
std::string After(const std::string& output, const std::string& label) {
    const size_t at = output.find(label + "\n");
    if (at == std::string::npos) return "<missing " + label + ">";
    const size_t start = at + label.size() + 1;
    return output.substr(start, output.find('\n', start) - start);
}

// A one-object game: the create code runs once, the step code every frame
// (global.frame counts frames from 1), Escape ends the game.
void OneObjectGame(DataFileWriter& w, int major, int width, int height, const std::string& caption,
                   const std::string& createCode, const std::string& stepCode) {
    w.Header().majorVersion = major;
    w.Header().windowWidth = static_cast<uint32_t>(width);
    w.Header().windowHeight = static_cast<uint32_t>(height);
    w.Header().displayName = caption;
    w.Header().lastInstanceId = 100100;
    w.Header().roomOrder.push_back(0);
    zvtools::ObjectDef o;
    o.name = "obj_display";
    o.events = {
        {kCreate, 0, Code(w, "qxl_Object_obj_display_Create_0", "push.i 0\npop.v.i global.frame\n" + createCode)},
        {kStep, 0, Code(w, "qxl_Object_obj_display_Step_0", Bump("global.frame") + stepCode)},
        {kKeyPress, 27, Code(w, "qxl_Object_obj_display_KeyPress_27", Call("game_end", {}))},
    };
    zvtools::AddObject(w, o);
    zvtools::RoomEntry room;
    room.name = "rm_display";
    room.width = width;
    room.height = height;
    room.instances = {Placed(0, 100001)};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
}

std::string Caption(const std::string& what) { return "zv display " + what + " " + std::to_string(getpid()); }

Window FindWindow(Display* d, const std::string& caption, int seconds = 20) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        Window root = DefaultRootWindow(d), parent, *children = nullptr;
        unsigned int count = 0;
        Window found = 0;
        if (XQueryTree(d, root, &root, &parent, &children, &count)) {
            for (unsigned int i = 0; i < count && found == 0; ++i) {
                char* name = nullptr;
                if (XFetchName(d, children[i], &name) && name) {
                    if (caption == name) found = children[i];
                    XFree(name);
                }
            }
            if (children) XFree(children);
        }
        if (found) return found;
        Pause(20);
    }
    return 0;
}

bool WaitUntilAt(Display* d, Window window, int x, int y, int seconds = 20) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        int rx = 0, ry = 0;
        Window child;
        if (XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &rx, &ry, &child) && rx == x && ry == y)
            return true;
        Pause(10);
    }
    return false;
}

TEST(DisplayBuiltins, FixedAnswersStoredSwitchesAndTheWindowColour) {
    DataFileWriter w;
    const std::string create =
        Print("test_all", "display_test_all", {"1", "1", "1", "1"}) + Print("depth", "display_get_colordepth") +
        Print("frequency", "display_get_frequency") + Print("timing start", "display_get_timing_method") +
        Do("display_set_timing_method", {"5"}) + Print("timing after 5", "display_get_timing_method") +
        Do("display_set_timing_method", {"0"}) + Print("timing after 0", "display_get_timing_method") +
        Do("display_set_sleep_margin", {"-1"}) + Print("margin", "display_get_sleep_margin") +
        Do("draw_set_swf_aa_level", {"3"}) + Print("aa high", "draw_get_swf_aa_level") +
        Do("draw_set_swf_aa_level", {"-2"}) + Print("aa low", "draw_get_swf_aa_level") + Say("rects") +
        Args({"0", "0", "0", "0"}) +
        "call.i window_get_visible_rects, 4\ncall.i array_length_1d, 1\ncall.i show_debug_message, 1\npopz.v\n" +
        Do("window_set_colour", {"-1412567295"}) + Print("colour", "window_get_colour") +
        Print("caption before", "window_get_caption") + Do("window_set_caption", {"\"renamed\""}) +
        Print("caption after", "window_get_caption") + Print("visible", "window_get_visible") +
        Print("sizeable", "window_get_sizeable");
    OneObjectGame(w, 1, 160, 120, Caption("fixed"), create, Call("game_end", {}));
    RunResult r = Play(w);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0) << r.output << r.errors;
    const std::map<std::string, std::string> expected = {
        {"test_all", "1"},        {"depth", "32"},          {"frequency", "60"},
        {"timing start", "1"},    {"timing after 5", "1"},  {"timing after 0", "0"},
        {"margin", "4294967295"}, {"aa high", "1"},         {"aa low", "0"},
        {"rects", "0"},           {"colour", "13496065"},    {"caption before", "zv display fixed " + std::to_string(getpid())},
        {"caption after", "renamed"}, {"visible", "1"},     {"sizeable", "0"},
    };
    for (const auto& [label, value] : expected) EXPECT_EQ(After(r.output, label), value) << label;
}

// The caption reaches the window's name; a window size change and a display
// reset free every surface at the next frame; sizes below 1 and beyond the
// screen leave the game running.
TEST(DisplayBuiltins, CaptionSizesAndResetsOnTheRealWindow) {
    XInputTurn turn;  // its window grows to cover the screen
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr) << "the display tests need an X server";
    const int screenW = DisplayWidth(d, 0), screenH = DisplayHeight(d, 0);
    const std::string renamed = Caption("renamed");
    auto at = [](int frame, const std::string& body, const std::string& label) {
        return When("global.frame", frame, body, label);
    };
    const std::string step =
        at(2,
           Args({"32", "32"}) + "call.i surface_create, 2\npop.v.v global.s\n" +
               Say("surface made") +
               "push.v global.s\ncall.i surface_exists, 1\ncall.i show_debug_message, 1\npopz.v\n" +
               Do("window_set_caption", {"\"" + renamed + "\""}),
           "f2") +
        at(10, Do("window_set_size", {"320", "240"}), "f10") +
        at(20,
           Say("after window_set_size") +
               "push.v global.s\ncall.i surface_exists, 1\ncall.i show_debug_message, 1\npopz.v\n" +
               Args({"16", "16"}) + "call.i surface_create, 2\npop.v.v global.s\n" + Do("display_reset", {"0", "0"}),
           "f20") +
        at(30,
           Say("after display_reset") +
               "push.v global.s\ncall.i surface_exists, 1\ncall.i show_debug_message, 1\npopz.v\n" +
               Do("window_set_size", {"0", "0"}),
           "f30") +
        at(40, Print("width after 0 x 0", "window_get_width") + Do("window_set_size", {"100000", "100000"}), "f40") +
        at(60, Print("width after huge", "window_get_width") + Print("height after huge", "window_get_height"), "f60") +
        at(70, Call("game_end", {}), "f70");
    DataFileWriter w;
    OneObjectGame(w, 1, 200, 150, Caption("sizes"), "", step);
    RunnerSandbox sandbox;
    std::string error;
    ASSERT_TRUE(sandbox.WriteGame(w, &error)) << error;
    auto run = std::async(std::launch::async, [&sandbox] { return sandbox.Run({}, 60); });
    EXPECT_NE(FindWindow(d, renamed), 0u) << "no window named " << renamed;
    RunResult r = run.get();
    XCloseDisplay(d);
    ASSERT_FALSE(r.timedOut) << r.output;
    EXPECT_EQ(r.exitStatus, 0) << r.output << r.errors;
    EXPECT_EQ(After(r.output, "surface made"), "1") << r.output;
    EXPECT_EQ(After(r.output, "after window_set_size"), "0");
    EXPECT_EQ(After(r.output, "after display_reset"), "0");
    EXPECT_EQ(After(r.output, "width after 0 x 0"), "320");
    EXPECT_EQ(After(r.output, "width after huge"), std::to_string(screenW));
    EXPECT_EQ(After(r.output, "height after huge"), std::to_string(screenH));
    EXPECT_NE(r.output.find("GraphicsResetM called with g_NewWindowWidth=320 g_NewWindowHeight=240"),
              std::string::npos);
    EXPECT_NE(r.output.find("GraphicsResetM called with g_NewWindowWidth=" + std::to_string(screenW) +
                            " g_NewWindowHeight=" + std::to_string(screenH)),
              std::string::npos)
        << r.output;
    EXPECT_EQ(Count(r.output, "g_NewWindowWidth=0 "), 0u);
}

// --- The debug overlay in captured frames

struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
    bool White(int x, int y) const {
        const uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
        return p[0] > 200 && p[1] > 200 && p[2] > 200;
    }
    int WhiteIn(int x0, int y0, int x1, int y1) const {
        int n = 0;
        for (int y = y0; y < y1 && y < height; ++y)
            for (int x = x0; x < x1 && x < width; ++x) n += White(x, y) ? 1 : 0;
        return n;
    }
};

bool ReadPam(const std::string& path, Image* image) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line) && line != "ENDHDR") {
        std::istringstream fields(line);
        std::string key;
        fields >> key;
        if (key == "WIDTH") fields >> image->width;
        if (key == "HEIGHT") fields >> image->height;
    }
    image->rgba.resize(size_t(image->width) * image->height * 4);
    in.read(reinterpret_cast<char*>(image->rgba.data()), std::streamsize(image->rgba.size()));
    return in.gcount() == std::streamsize(image->rgba.size()) && !image->rgba.empty();
}

// Frames whose draws include the panel's band: four vertices of a plain
// triangle strip, which nothing else of the overlay draws.
std::vector<int> FramesWithPanel(const std::string& folder) {
    std::vector<int> frames;
    std::ifstream log(folder + "/draws.log");
    std::string line;
    while (std::getline(log, line)) {
        int frame = 0, kind = 0, count = 0;
        unsigned layout = 0;
        if (std::sscanf(line.c_str(), "frame %d kind %d layout %u count %d", &frame, &kind, &layout, &count) == 4 &&
            kind == 5 && layout == 16 && count == 4 && (frames.empty() || frames.back() != frame)) {
            frames.push_back(frame);
        }
    }
    return frames;
}

TEST(DebugOverlay, BarsAndTheFrameRateLineShowAndTapsOpenAndCloseThePanel) {
    XInputTurn turn;
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr) << "the overlay test needs an X server";
    ASSERT_TRUE(Xdo("version")) << "xdotool is missing (scripts/install-deps.sh)";
    const int W = 300, H = 200;
    DataFileWriter w;
    const std::string caption = Caption("overlay");
    OneObjectGame(w, 1, W, H, caption, "", "");
    RunnerSandbox sandbox;
    std::string error;
    ASSERT_TRUE(sandbox.WriteGame(w, &error)) << error;
    const std::string capture = sandbox.Folder() + "/capture";
    ASSERT_EQ(std::system(("mkdir -p '" + capture + "'").c_str()), 0);
    auto run = std::async(std::launch::async, [&sandbox, &capture] {
        return sandbox.Run({"-debug"}, 60, {"ZV_TEST_CAPTURE=" + capture, "ZV_TEST_CAPTURE_FRAMES=20"});
    });
    const Window window = FindWindow(d, caption);
    ASSERT_NE(window, 0u);
    // Out of the middle of the screen (once the runner has centred it),
    // where other runners' windows open.
    const int wx = 40, wy = 40;
    ASSERT_TRUE(WaitUntilAt(d, window, (DisplayWidth(d, 0) - W) / 2, (DisplayHeight(d, 0) - H) / 2));
    Xdo("windowmove " + std::to_string(window) + " " + std::to_string(wx) + " " + std::to_string(wy));
    ASSERT_TRUE(WaitUntilAt(d, window, wx, wy));
    Xdo("windowraise " + std::to_string(window));
    Xdo("windowfocus --sync " + std::to_string(window));
    // A tap in each cell of the opening sequence: the four corners clockwise
    // from the top left, and round again to the bottom right.
    auto tap = [&](int x, int y) {
        Xdo("mousemove " + std::to_string(wx + x) + " " + std::to_string(wy + y) + " click 1");
        Pause(120);
    };
    const int cells[7][2] = {{0, 0}, {9, 0}, {9, 9}, {0, 9}, {0, 0}, {9, 0}, {9, 9}};
    for (const auto& c : cells) tap(c[0] * W / 10 + W / 20, c[1] * H / 10 + H / 20);
    Pause(300);
    tap(W - 50, 88);  // "CLOSE"
    Pause(300);
    // Held over a few frames, so that the press is seen.
    Xdo("keydown Escape");
    Pause(150);
    Xdo("keyup Escape");
    RunResult r = run.get();
    XCloseDisplay(d);
    ASSERT_FALSE(r.timedOut) << r.output;
    EXPECT_EQ(r.exitStatus, 0) << r.output << r.errors;

    // Frame 20: the frame-rate line at the top left and the white ticks of
    // the bars (y 8 to 20) a quarter of the width apart.
    Image frame;
    ASSERT_TRUE(ReadPam(capture + "/frame_20.pam", &frame));
    ASSERT_EQ(frame.width, W);
    EXPECT_GT(frame.WhiteIn(0, 0, 60, 14), 10) << "no frame-rate text";
    for (int tick = 1; tick <= 3; ++tick) {
        const int x = tick * (W / 4);
        EXPECT_GE(frame.WhiteIn(x - 1, 12, x + 2, 20), 6) << "tick " << tick;
    }
    EXPECT_EQ(frame.WhiteIn(W / 8, 30, W - W / 8, H - 30), 0) << "nothing below the bars";

    // The panel shows in a run of frames after the seventh tap, and no more
    // after the tap on "CLOSE".
    const std::vector<int> panel = FramesWithPanel(capture);
    ASSERT_FALSE(panel.empty()) << "the taps never opened the panel";
    EXPECT_GT(panel.front(), 20);
    EXPECT_EQ(panel.back() - panel.front() + 1, static_cast<int>(panel.size())) << "the panel closed in between";
    int lastFrame = 0;
    std::ifstream log(capture + "/draws.log");
    for (std::string line; std::getline(log, line);) std::sscanf(line.c_str(), "frame %d", &lastFrame);
    EXPECT_LT(panel.back() + 5, lastFrame) << "the panel stayed open";
}

}  // namespace
