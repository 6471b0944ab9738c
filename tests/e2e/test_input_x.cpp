// Keyboard and mouse through the real runner with real X input: xdotool
// drives the X server's test devices while the pointer is over the game's
// window and the window has the focus, so the events take the same road as
// a player's (the X event pump, the pending state, the latch, the event
// stages). Also the recording of that input and its playback without X
// input.
// gtest comes before Xlib, whose None macro would break it.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "game_snippets.h"
#include "lib/graphic_chunks.h"
#include "e2e/private_display.h"

namespace {

using namespace snippets;
using zvtools::DataFileWriter;

constexpr int kCreate = 0, kStep = 3, kKeyboard = 5, kMouse = 6, kKeyPress = 9, kKeyRelease = 10;
// Where the tests put the game's window, away from the centred windows of
// other runners that may be open on the same server.
constexpr int kWindowX = 40, kWindowY = 40;

size_t Count(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++n;
    return n;
}

std::string Show(const std::string& variable) {
    return "push.v " + variable + "\ncall.i show_debug_message, 1\npopz.v\n";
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

// Runs xdotool with the arguments; true when it succeeded.
bool Xdo(const std::string& args) { return std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()) == 0; }

class XConnection {
public:
    XConnection() : m_display(XOpenDisplay(nullptr)) {}
    ~XConnection() {
        if (m_display) XCloseDisplay(m_display);
    }
    Display* display() const { return m_display; }

    Window FindWindow(const std::string& caption, int seconds = 20) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            Window root = DefaultRootWindow(m_display), parent, *children = nullptr;
            unsigned int count = 0;
            Window found = 0;
            if (XQueryTree(m_display, root, &root, &parent, &children, &count)) {
                for (unsigned int i = 0; i < count && found == 0; ++i) {
                    char* name = nullptr;
                    if (XFetchName(m_display, children[i], &name) && name) {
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

    bool WaitUntilAt(Window window, int x, int y, int seconds = 20) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            int rx = 0, ry = 0;
            Window child;
            if (XTranslateCoordinates(m_display, window, DefaultRootWindow(m_display), 0, 0, &rx, &ry, &child) &&
                rx == x && ry == y)
                return true;
            Pause(10);
        }
        return false;
    }

    void Close(Window window) const {
        XEvent e = {};
        e.xclient.type = ClientMessage;
        e.xclient.window = window;
        e.xclient.message_type = XInternAtom(m_display, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(XInternAtom(m_display, "WM_DELETE_WINDOW", False));
        XSendEvent(m_display, window, False, NoEventMask, &e);
        XSync(m_display, False);
    }

private:
    Display* m_display;
};

std::string Caption(const std::string& what) { return "zv input " + what + " " + std::to_string(getpid()); }

// Waits for the runner's window, takes it out of the middle of the screen
// (after the runner has centred it), raises it, points at (px, py) in it and
// gives it the focus.
Window PrepareWindow(const XConnection& x, const std::string& caption, int width, int height, int px, int py) {
    const Window window = x.FindWindow(caption);
    if (window == 0) return 0;
    const int cx = (DisplayWidth(x.display(), 0) - width) / 2, cy = (DisplayHeight(x.display(), 0) - height) / 2;
    if (!x.WaitUntilAt(window, cx, cy)) return 0;
    const std::string id = std::to_string(window);
    // The pointer out of the way first, so that the window does not arrive
    // under it.
    Xdo("mousemove " + std::to_string(DisplayWidth(x.display(), 0) - 1) + " " +
        std::to_string(DisplayHeight(x.display(), 0) - 1));
    Xdo("windowmove " + id + " " + std::to_string(kWindowX) + " " + std::to_string(kWindowY));
    if (!x.WaitUntilAt(window, kWindowX, kWindowY)) return 0;
    Xdo("windowraise " + id);
    Xdo("mousemove " + std::to_string(kWindowX + px) + " " + std::to_string(kWindowY + py));
    Xdo("windowfocus --sync " + id);
    return window;
}

// A key pressed and, a few frames later, released: a press and release
// within one frame would show only as the release.
void Press(const std::string& key) {
    Xdo("keydown " + key);
    Pause(150);
    Xdo("keyup " + key);
    Pause(100);
}

// The pointer to a position in the window.
void PointAt(int x, int y) { Xdo("mousemove " + std::to_string(kWindowX + x) + " " + std::to_string(kWindowY + y)); }

// A version-1 game whose one instance reports its keyboard events; Return
// prints the typed text and Escape ends the game.
void KeyGame(DataFileWriter& w, const std::string& caption) {
    w.Header().majorVersion = 1;
    w.Header().windowWidth = 200;
    w.Header().windowHeight = 150;
    w.Header().displayName = caption;
    w.Header().lastInstanceId = 100100;
    w.Header().roomOrder.push_back(0);
    zvtools::ObjectDef o;
    o.name = "obj_keys";
    auto say = [&w](int kind, int subtype, const std::string& text) {
        return zvtools::ObjectEvent{kind, subtype,
                                    Code(w, "qxl_Object_obj_keys_" + std::to_string(kind) + "_" +
                                                std::to_string(subtype),
                                         Say(text))};
    };
    o.events = {
        say(kKeyboard, 0, "no key"),
        say(kKeyboard, 65, "held A"),
        say(kKeyPress, 0, "no press"),
        {kKeyPress, 13,
         Code(w, "qxl_Object_obj_keys_KeyPress_13",
              Say("typed:") + ".var builtin keyboard_string\n" + Show("builtin.keyboard_string"))},
        {kKeyPress, 27, Code(w, "qxl_Object_obj_keys_KeyPress_27", Call("game_end", {}))},
        say(kKeyPress, 65, "press A"),
        say(kKeyPress, 128, "press F11"),
        say(kKeyRelease, 0, "no release"),
        say(kKeyRelease, 65, "release A"),
        say(kStep, 0, "step"),
    };
    zvtools::AddObject(w, o);
    zvtools::RoomEntry room;
    room.name = "rm_keys";
    room.width = 200;
    room.height = 150;
    room.instances = {Placed(0, 100001)};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// The keyboard event lines and the frames between them, as the game printed
// them.
std::string KeyboardLog(const std::string& output) {
    std::string log;
    for (const std::string& line : Lines(EventLines(output))) {
        for (const char* kept : {"no key", "held A", "no press", "typed:", "press A", "press F11", "no release",
                                 "release A", "step"}) {
            if (line == kept) log += line + "\n";
        }
    }
    return log;
}

TEST(InputX, RealKeysReachTheKeyboardEventsAndTheirRecordingPlaysBack) {
    XInputTurn turn;
    XConnection x;
    ASSERT_NE(x.display(), nullptr) << "the input tests need an X server";
    ASSERT_TRUE(Xdo("version")) << "xdotool is missing (scripts/install-deps.sh)";
    // Auto-repeat on, so that a long hold would repeat if the pump let it.
    std::system("xset r on >/dev/null 2>&1");

    RunnerSandbox sandbox;
    DataFileWriter w;
    const std::string caption = Caption("keys");
    KeyGame(w, caption);
    std::string error;
    ASSERT_TRUE(sandbox.WriteGame(w, &error)) << error;
    auto run = std::async(std::launch::async, [&sandbox] { return sandbox.Run({"-record", "input.rec"}, 60); });
    const Window window = PrepareWindow(x, caption, 200, 150, 100, 75);
    ASSERT_NE(window, 0u) << "no window named " << caption;
    Pause(300);
    Press("a");
    Press("b");
    Press("BackSpace");
    Press("Return");
    Pause(200);
    Xdo("keydown a");
    Pause(1300);  // beyond the server's auto-repeat delay
    Xdo("keyup a");
    Pause(200);
    Press("F11");
    Press("Escape");
    RunResult r = run.get();
    ASSERT_FALSE(r.timedOut) << r.output;
    EXPECT_EQ(r.exitStatus, 0) << r.output << r.errors;

    const std::string log = KeyboardLog(r.output);
    // Idle frames run the no-key events, in the stage's order.
    EXPECT_NE(log.find("no key\nno press\nno release\nstep\n"), std::string::npos) << log;
    // "ab", then backspace: the typed text is "a".
    const size_t typed = r.output.find("typed:\n");
    ASSERT_NE(typed, std::string::npos) << log;
    EXPECT_EQ(r.output.compare(typed, 9, "typed:\na\n"), 0) << r.output.substr(typed, 40);

    // The hold after the typing: one press in its first frame (after that
    // frame's held event), held in every frame, one release at the end.
    const std::string hold = log.substr(log.find("typed:"));
    EXPECT_EQ(Count(hold, "press A\n"), 1u) << hold;
    EXPECT_EQ(Count(hold, "release A\n"), 1u) << hold;
    EXPECT_GE(Count(hold, "held A\n"), 30u) << hold;
    EXPECT_NE(hold.find("held A\npress A\nno release\nstep\n"), std::string::npos) << hold;
    EXPECT_LT(hold.rfind("held A\n"), hold.find("release A\n"));
    // Every frame between press and release holds the key.
    const std::string between = hold.substr(hold.find("press A\n"), hold.find("release A\n") - hold.find("press A\n"));
    // (The press frame's held event comes before its press.)
    EXPECT_EQ(Count(between, "step\n"), Count(between, "held A\n") + 1) << between;
    EXPECT_EQ(Count(between, "no key\n"), 0u) << between;
    EXPECT_EQ(Count(log, "press F11\n"), 1u) << log;

    // One recorded frame per frame step: every step but the last, which the
    // Escape key ends before its step events.
    struct stat info = {};
    ASSERT_EQ(stat((sandbox.Folder() + "/input.rec").c_str(), &info), 0);
    const size_t steps = Count(log, "step\n");
    EXPECT_EQ(static_cast<size_t>(info.st_size), 5086u * (steps + 1)) << steps << " steps";

    // Playback, with nobody at the keyboard: the same events, frame by frame.
    RunResult p = sandbox.Run({"-playback", "input.rec"}, 60);
    ASSERT_FALSE(p.timedOut) << p.output;
    EXPECT_EQ(p.exitStatus, 0) << p.output;
    EXPECT_EQ(KeyboardLog(p.output), log);
}

// A version-major game with an instance under the pointer: which mouse
// events a press, a hold and a move produce, in which order.
void MouseGame(DataFileWriter& w, int major, const std::string& caption) {
    w.Header().majorVersion = major;
    w.Header().windowWidth = 300;
    w.Header().windowHeight = 200;
    w.Header().displayName = caption;
    w.Header().lastInstanceId = 100100;
    w.Header().roomOrder.push_back(0);
    const int page = zvtools::AddPageEntry(w, {});
    zvtools::SpriteDef box;
    box.name = "spr_box";
    box.width = 100;
    box.height = 100;
    box.bboxRight = 99;
    box.bboxBottom = 99;
    box.collisionKind = 0;
    box.frames = {page};
    zvtools::AddSprite(w, box);
    zvtools::ObjectDef o;
    o.name = "obj_target";
    o.sprite = 0;
    o.visible = false;
    auto say = [&w](int subtype, const std::string& text) {
        return zvtools::ObjectEvent{kMouse, subtype,
                                    Code(w, "qxl_Object_obj_target_Mouse_" + std::to_string(subtype), Say(text))};
    };
    o.events = {say(0, "left button"), say(4, "left pressed"), say(7, "left released"), say(10, "enter"),
                say(11, "leave")};
    zvtools::AddObject(w, o);
    zvtools::ObjectDef keys;
    keys.name = "obj_quit";
    keys.events = {{kKeyPress, 27, Code(w, "qxl_Object_obj_quit_KeyPress_27", Call("game_end", {}))}};
    zvtools::AddObject(w, keys);
    zvtools::RoomEntry room;
    room.name = "rm_mouse";
    room.width = 300;
    room.height = 200;
    zvtools::RoomInstanceEntry target = Placed(0, 100001);
    target.x = 50;
    target.y = 50;
    room.instances = {target, Placed(1, 100002)};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
}

TEST(InputX, ClicksAndMovesOverAnInstanceRunItsMouseEvents) {
    XInputTurn turn;
    XConnection x;
    ASSERT_NE(x.display(), nullptr) << "the input tests need an X server";
    for (int major : {1, 2}) {
        SCOPED_TRACE("major version " + std::to_string(major));
        RunnerSandbox sandbox;
        DataFileWriter w;
        const std::string caption = Caption("mouse" + std::to_string(major));
        MouseGame(w, major, caption);
        std::string error;
        ASSERT_TRUE(sandbox.WriteGame(w, &error)) << error;
        auto run = std::async(std::launch::async, [&sandbox] { return sandbox.Run({}, 60); });
        // Off the instance (50..149, 50..149), then onto it.
        ASSERT_NE(PrepareWindow(x, caption, 300, 200, 250, 180), 0u);
        Pause(250);
        PointAt(100, 100);
        Pause(250);
        Xdo("mousedown 1");
        Pause(250);
        Xdo("mouseup 1");
        Pause(250);
        PointAt(250, 20);
        Pause(250);
        Press("Escape");
        RunResult r = run.get();
        ASSERT_FALSE(r.timedOut) << r.output;
        EXPECT_EQ(r.exitStatus, 0) << r.output << r.errors;
        const std::string events = EventLines(r.output);
        EXPECT_EQ(Count(events, "enter\n"), 1u) << events;
        EXPECT_EQ(Count(events, "leave\n"), 1u) << events;
        EXPECT_EQ(Count(events, "left pressed\n"), 1u) << events;
        EXPECT_EQ(Count(events, "left released\n"), 1u) << events;
        EXPECT_GE(Count(events, "left button\n"), 2u) << events;
        // The press frame: newer games see the press first.
        const std::string pressFrame = major >= 2 ? "left pressed\nleft button\n" : "left button\nleft pressed\n";
        EXPECT_NE(events.find(pressFrame), std::string::npos) << events;
        EXPECT_LT(events.find("enter\n"), events.find("left pressed\n"));
        EXPECT_LT(events.find("left released\n"), events.find("leave\n"));
    }
}

}  // namespace
