// The game window through the real runner on the X server the tests run
// under: its size and caption from the game header, its icon, the end of
// the game when the window is closed, the F11 key, resize notifications,
// the start-up splash, and the messages when there is no X display.
// gtest comes before Xlib, whose None macro would break it.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "lib/data_file_writer.h"
#include "lib/object_chunks.h"
#include "lib/room_chunks.h"
#include "support_harness.h"
#include "e2e/private_display.h"

namespace {

using zvtools::DataFileWriter;

// Counts matches that do not overlap, since the search resumes behind the piece just found. The
// piece must not be empty, or the search would stay on the same spot for good.
size_t Count(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++n;
    return n;
}

// Assembles one code entry and returns its index, which WindowGame stores as the room's creation
// code or as an event's code. The closing exit.i is added here, so bodies leave it out. A body
// that does not assemble fails the test through EXPECT, yet the caller carries on with the
// negative index.
int Code(DataFileWriter& w, const std::string& name, const std::string& body) {
    std::string error;
    const int index = w.AddCode(name, body + "exit.i\n", &error);
    EXPECT_GE(index, 0) << name << ": " << error;
    return index;
}

// Bytecode that prints text through show_debug_message and drops the call's result, so that
// further code can be appended to it. The text goes between the quotes unescaped and so must not
// hold a quote itself.
std::string Say(const std::string& text) {
    return "push.s \"" + text + "\"\nconv.s.v\ncall.i show_debug_message, 1\npopz.v\n";
}

// A one-room game of the given window size, caption and info flags. With
// stepCode, one instance runs it every step; without, the game runs until
// its window is closed.
void WindowGame(DataFileWriter& w, int width, int height, const std::string& caption, uint32_t flags,
                const std::string& stepCode = "") {
    w.Header().majorVersion = 1;
    w.Header().windowWidth = static_cast<uint32_t>(width);
    w.Header().windowHeight = static_cast<uint32_t>(height);
    w.Header().optionFlags = flags;
    w.Header().displayName = caption;
    // Lies above the id 100001 that the stepping instance gets below.
    w.Header().lastInstanceId = 100100;
    // Index 0 is the room pushed at the end of this function, so the writer must come in without
    // rooms.
    w.Header().roomOrder.push_back(0);
    zvtools::RoomEntry room;
    room.name = "rm_window";
    // A headless run ends once the first room's code has run.
    room.creationCode = Code(w, "qxl_Room_rm_window_Create", "");
    if (!stepCode.empty()) {
        zvtools::ObjectDef o;
        o.name = "obj_step";
        // Event type 3 with subtype 0 is the step event, which is what makes stepCode run on every
        // step.
        o.events = {{3, 0, Code(w, "qxl_Object_obj_step_Step_0", stepCode)}};
        zvtools::AddObject(w, o);
        zvtools::RoomInstanceEntry e;
        // Refers to the object added just above, which has index 0 as long as the writer held no
        // objects before.
        e.objectIndex = 0;
        e.id = 100001;
        room.instances = {e};
    }
    // The room is copied into the chunk, so this has to come after its code and instances are
    // filled in.
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
}

// The ASSERT leaves this helper, not the calling test: a failed write is recorded as a failure,
// but the test goes on to start the runner.
void WriteGame(RunnerSandbox& sandbox, DataFileWriter& w) {
    std::string error;
    ASSERT_TRUE(sandbox.WriteGame(w, &error)) << error;
}

// A PNG of width x height whose pixel i is (i, 2i, 3i, 255 - i).
std::string TestPng(int width, int height) {
    // Four bytes a pixel, rows packed without padding, as the row stride of 0 in the libpng calls
    // below expects.
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < rgba.size() / 4; ++i) {
        // The factors differ so that swapped channels show up: pixel 1 is (1, 2, 3, 254). The
        // casts wrap at 256, which the small images of these tests do not reach in any channel.
        rgba[i * 4 + 0] = static_cast<uint8_t>(i);
        rgba[i * 4 + 1] = static_cast<uint8_t>(2 * i);
        rgba[i * 4 + 2] = static_cast<uint8_t>(3 * i);
        rgba[i * 4 + 3] = static_cast<uint8_t>(255 - i);
    }
    // libpng's simplified interface wants the structure zeroed and its version set before the
    // first call.
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With no buffer given, this call just works out how many bytes the PNG takes; the second call
    // writes them.
    png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr);
    std::string bytes(size, '\0');
    EXPECT_TRUE(png_image_write_to_memory(&image, bytes.data(), &size, 0, rgba.data(), 0, nullptr));
    // The second call stores the length really written in size, so the string is trimmed to it.
    bytes.resize(size);
    return bytes;
}

// The test's own connection to the X server the runner draws on.
class XConnection {
public:
    // A null name means the server in DISPLAY, the same one the runner inherits. The result is
    // null when there is none, and the other methods do not check for that, so a test must assert
    // display() first.
    XConnection() : m_display(XOpenDisplay(nullptr)) {}
    ~XConnection() {
        if (m_display) XCloseDisplay(m_display);
    }
    Display* display() const { return m_display; }

    // The top-level window named caption; 0 when it does not appear within
    // the time limit.
    Window FindWindow(const std::string& caption, int seconds = 20) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            // XQueryTree lists the direct children of the root and no deeper ones, so a window
            // that a window manager has wrapped in a frame of its own would not be found.
            Window root = DefaultRootWindow(m_display), parent, *children = nullptr;
            unsigned int count = 0;
            Window found = 0;
            if (XQueryTree(m_display, root, &root, &parent, &children, &count)) {
                for (unsigned int i = 0; i < count && found == 0; ++i) {
                    char* name = nullptr;
                    // Windows without a name are passed over; a name that was returned belongs to
                    // the caller and is released with XFree.
                    if (XFetchName(m_display, children[i], &name) && name) {
                        if (caption == name) found = children[i];
                        XFree(name);
                    }
                }
                if (children) XFree(children);
            }
            // Returned after the list of children is freed, so that polling many times leaks
            // nothing.
            if (found) return found;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return 0;
    }

    // Waits until the window stands centred on the screen: the runner has
    // then made its last move, so that later events come after its own.
    bool WaitUntilCentred(Window window, int width, int height, int seconds = 20) const {
        // The division drops the odd pixel: a 320 wide window on a 1920 wide screen is expected at
        // x = (1920 - 320) / 2 = 800.
        const int x = (DisplayWidth(m_display, 0) - width) / 2, y = (DisplayHeight(m_display, 0) - height) / 2;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            int rx = 0, ry = 0;
            Window child;
            // Translating the window's own origin to the root gives its position on the screen,
            // whatever its parent is.
            if (XTranslateCoordinates(m_display, window, DefaultRootWindow(m_display), 0, 0, &rx, &ry, &child) &&
                rx == x && ry == y)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // An empty event mask makes the server deliver the event to the client that created the
    // window, whether or not it selected that type. XSync then waits until the server has handled
    // the request, so events sent one after another arrive in that order.
    void Send(Window window, XEvent event) const {
        XSendEvent(m_display, window, False, NoEventMask, &event);
        XSync(m_display, False);
    }

    // Sends the message a window manager sends when the user clicks the close button. The window
    // is not destroyed from here: the runner is asked to close and can end in its normal way,
    // which is what the tests check.
    void SendClose(Window window) const {
        XEvent e = {};
        e.xclient.type = ClientMessage;
        e.xclient.window = window;
        e.xclient.message_type = XInternAtom(m_display, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(XInternAtom(m_display, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        Send(window, e);
    }

    // Key events carry keycodes, not symbols, so the symbol is looked up in the server's current
    // keyboard map. No release follows the press.
    void SendKeyPress(Window window, KeySym symbol) const {
        XEvent e = {};
        e.xkey.type = KeyPress;
        e.xkey.display = m_display;
        e.xkey.window = window;
        e.xkey.root = DefaultRootWindow(m_display);
        e.xkey.time = 1000;
        e.xkey.keycode = XKeysymToKeycode(m_display, symbol);
        e.xkey.same_screen = True;
        Send(window, e);
    }

    // Tells the runner about a new size without resizing the real window. That lets a test repeat
    // the same size at will, which a real resize would not do.
    void SendConfigure(Window window, int width, int height) const {
        XEvent e = {};
        e.xconfigure.type = ConfigureNotify;
        e.xconfigure.event = window;
        e.xconfigure.window = window;
        e.xconfigure.width = width;
        e.xconfigure.height = height;
        Send(window, e);
    }

private:
    Display* m_display;
};

// Runs the runner in the background while the test talks to its window.
std::future<RunResult> Start(const RunnerSandbox& sandbox, const std::vector<std::string>& args = {}) {
    // The sandbox is captured by reference and must outlive the future, so tests declare it first;
    // the arguments are copied. The future of std::async waits in its destructor, so a test that
    // leaves early through an ASSERT still waits for the runner to end.
    return std::async(std::launch::async, [&sandbox, args] { return sandbox.Run(args, 60); });
}

// The process id keeps apart the windows of test processes that share one X server, since
// FindWindow goes by the caption alone.
std::string Caption(const std::string& what) { return "zv window " + what + " " + std::to_string(getpid()); }

TEST(Window, OpensAtTheHeaderSizeWithItsCaptionAndIconAndClosingItEndsTheGame) {
    XConnection x;
    ASSERT_NE(x.display(), nullptr) << "the window tests need an X server";
    RunnerSandbox sandbox;
    DataFileWriter w;
    const std::string caption = Caption("open");
    WindowGame(w, 320, 200, caption, 0);
    WriteGame(sandbox, w);
    sandbox.WriteFile("assets/icon.png", TestPng(3, 2));

    auto run = Start(sandbox);
    const Window window = x.FindWindow(caption);
    ASSERT_NE(window, 0u) << "no window named " << caption;
    // Waiting here makes sure that the attributes and the icon are read after the runner has set
    // up its window.
    EXPECT_TRUE(x.WaitUntilCentred(window, 320, 200));

    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(x.display(), window, &attributes));
    EXPECT_EQ(attributes.width, 320);
    EXPECT_EQ(attributes.height, 200);
    // Viewable means that the window and all its ancestors are mapped, not merely that it was
    // created.
    EXPECT_EQ(attributes.map_state, IsViewable);

    // The icon: width, height, then each pixel as 0xAARRGGBB.
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    // Reads up to 64 items of 32 bits from the start of the property, far more than the 8
    // expected.
    ASSERT_EQ(XGetWindowProperty(x.display(), window, XInternAtom(x.display(), "_NET_WM_ICON", False), 0, 64, False,
                                 XA_CARDINAL, &type, &format, &count, &after, &data),
              Success);
    // Two items for the size and one for each of the 3 x 2 pixels: 2 + 6 = 8.
    ASSERT_EQ(count, 8u);
    // Xlib hands out items of format 32 as longs, which take 8 bytes on 64-bit Linux, so the data
    // must not be read as an array of 32-bit integers.
    const long* icon = reinterpret_cast<const long*>(data);
    EXPECT_EQ(icon[0], 3);
    EXPECT_EQ(icon[1], 2);
    for (int i = 0; i < 6; ++i) {
        // The PNG stores RGBA while the icon has alpha on top: pixel 1, written as (1, 2, 3, 254),
        // must come back as 0xFE010203.
        const unsigned long expected = static_cast<unsigned long>(255 - i) << 24 | static_cast<unsigned long>(i) << 16 |
                                       static_cast<unsigned long>(2 * i) << 8 | static_cast<unsigned long>(3 * i);
        // The mask drops the upper half of the long, which may be filled with the sign bit because
        // these alphas have their top bit set.
        EXPECT_EQ(static_cast<unsigned long>(icon[2 + i]) & 0xffffffffUL, expected) << "pixel " << i;
    }
    XFree(data);

    // The game has no step code and runs until this message, so get() below would otherwise wait
    // for the time limit.
    x.SendClose(window);
    RunResult r = run.get();
    ASSERT_FALSE(r.timedOut) << r.output;
    EXPECT_EQ(r.exitStatus, 0) << r.output << r.errors;
    EXPECT_NE(r.output.find("CreateDesktopWindow 320,200\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Icon: w=3 h=2\n"), std::string::npos) << r.output;
    EXPECT_EQ(Count(r.output, "Window closed\n"), 1u) << r.output;
}

// Sizes are derived from the real screen so that the cases hold on any server. On a 1920 x 1080
// screen "wider" asks for 2020 x 100 and must get 1920 x 100: the side that fits keeps its size.
TEST(Window, ASizeBeyondTheScreenIsClampedPerSide) {
    XConnection x;
    ASSERT_NE(x.display(), nullptr);
    const int screenW = DisplayWidth(x.display(), 0), screenH = DisplayHeight(x.display(), 0);
    struct Case {
        const char* name;
        int width, height;
    } cases[] = {
        {"wider", screenW + 100, 100},
        {"taller", 100, screenH + 100},
        {"both", screenW * 3, screenH * 2},
    };
    for (const Case& c : cases) {
        RunnerSandbox sandbox;
        DataFileWriter w;
        WindowGame(w, c.width, c.height, Caption(c.name), 0);
        WriteGame(sandbox, w);
        // The sizes are read from the log, so no window has to be found and the run ends by
        // itself.
        RunResult r = sandbox.Run({"-headless"});
        ASSERT_FALSE(r.timedOut) << c.name;
        const int ew = c.width < screenW ? c.width : screenW, eh = c.height < screenH ? c.height : screenH;
        const std::string line = "CreateDesktopWindow " + std::to_string(ew) + "," + std::to_string(eh) + "\n";
        EXPECT_NE(r.output.find(line), std::string::npos) << c.name << ": " << r.output;
        EXPECT_NE(r.output.find("Creating window of width " + std::to_string(ew) + ", height " + std::to_string(eh)),
                  std::string::npos)
            << c.name;
    }
}

TEST(Window, WithoutAnXDisplayTheRunnerSaysSoAndExitsWith1) {
    RunnerSandbox sandbox;
    DataFileWriter w;
    WindowGame(w, 320, 200, Caption("nodisplay"), 0);
    WriteGame(sandbox, w);
    const char* saved = getenv("DISPLAY");
    // Copied before unsetenv, which may leave the pointer from getenv dangling.
    const std::string display = saved ? saved : "";
    unsetenv("DISPLAY");
    // The runner inherits the environment of this process, so it has to run while DISPLAY is
    // unset.
    RunResult r = sandbox.Run({});
    // Restored ahead of the assertions: an early return would otherwise leave later tests of this
    // process without a display.
    if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 1);
    // Compared whole, so any further line on the error stream fails the test.
    EXPECT_EQ(r.errors, "Cannot open X Display\n");
}

// F11 toggles full screen only when the header's info bit 7 allows it.
TEST(Window, F11TogglesFullScreenOnlyWithInfoBit7) {
    XConnection x;
    ASSERT_NE(x.display(), nullptr);
    struct Case {
        // The name also becomes the window's caption, which lets FindWindow tell the two cases
        // apart.
        const char* name;
        uint32_t flags;
        bool toggles;
    } cases[] = {{"f11 allowed", 0x80, true}, {"f11 not allowed", 0, false}};
    for (const Case& c : cases) {
        RunnerSandbox sandbox;
        DataFileWriter w;
        const std::string caption = Caption(c.name);
        WindowGame(w, 200, 150, caption, c.flags);
        WriteGame(sandbox, w);
        auto run = Start(sandbox);
        const Window window = x.FindWindow(caption);
        ASSERT_NE(window, 0u) << c.name;
        // The first press must switch full screen on and the second off again, hence one line of
        // each kind in the log when the flag is set and none when it is not.
        x.SendKeyPress(window, XK_F11);
        x.SendKeyPress(window, XK_F11);
        // Sent over the same connection after the keys, so both presses are queued before the
        // request that ends the game.
        x.SendClose(window);
        RunResult r = run.get();
        ASSERT_FALSE(r.timedOut) << c.name;
        EXPECT_EQ(Count(r.output, "Set Fullscreen 1\n"), c.toggles ? 1u : 0u) << c.name << ": " << r.output;
        EXPECT_EQ(Count(r.output, "Set Fullscreen 0\n"), c.toggles ? 1u : 0u) << c.name;
    }
}

// A resize is reported once, however often the server repeats it.
TEST(Window, TwoEqualResizesLogTheNewSizeOnce) {
    XConnection x;
    ASSERT_NE(x.display(), nullptr);
    RunnerSandbox sandbox;
    DataFileWriter w;
    const std::string caption = Caption("resize");
    WindowGame(w, 200, 150, caption, 0x40);
    WriteGame(sandbox, w);
    auto run = Start(sandbox);
    const Window window = x.FindWindow(caption);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(x.WaitUntilCentred(window, 200, 150));
    x.SendConfigure(window, 200, 150);  // the size it has: nothing to report
    x.SendConfigure(window, 260, 170);
    x.SendConfigure(window, 260, 170);
    // Only the width changes here, which must count as a new size.
    x.SendConfigure(window, 240, 170);
    x.SendClose(window);
    RunResult r = run.get();
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(Count(r.output, "Window Size w=260 h=170\n"), 1u) << r.output;
    EXPECT_EQ(Count(r.output, "Window Size w=240 h=170\n"), 1u) << r.output;
}

// "splash.png" in the assets folder is shown for 180 frames before the
// game's first step.
TEST(Window, ASplashImageGives180FramesBeforeTheFirstStep) {
    RunnerSandbox sandbox;
    DataFileWriter w;
    // The step code prints its line and ends the game with status 0 in the same step, so the run
    // needs no window event to finish.
    WindowGame(w, 160, 120, Caption("splash"), 0,
               Say("first step") + "push.i 0\nconv.i.v\ncall.i game_end, 1\npopz.v\n");
    WriteGame(sandbox, w);
    sandbox.WriteFile("assets/splash.png", TestPng(4, 4));
    RunResult r = sandbox.Run({"-debugoutput", "log.txt"}, 60);
    ASSERT_FALSE(r.timedOut) << r.output;
    EXPECT_EQ(r.exitStatus, 0) << r.output << r.errors;
    EXPECT_EQ(Count(r.output, "DrawSplash 1\n"), 180u);
    const size_t step = r.output.find("first step\n");
    ASSERT_NE(step, std::string::npos) << r.output;
    // Comparing with the last splash line shows that all 180 frames came before the step, not just
    // the first of them.
    EXPECT_GT(step, r.output.rfind("DrawSplash 1\n"));

    // Without the file, no splash.
    RunnerSandbox plain;
    // The same game goes into a fresh sandbox, so the missing image is what differs between the
    // two runs.
    WriteGame(plain, w);
    RunResult p = plain.Run({"-debugoutput", "log.txt"}, 60);
    EXPECT_EQ(p.exitStatus, 0) << p.output;
    // Searched without the number, so a splash line with another value would be counted too.
    EXPECT_EQ(Count(p.output, "DrawSplash"), 0u);
}

// A "splash.png" that cannot be read ends the process.
TEST(Window, AnUnreadableSplashEndsTheProcess) {
    if (geteuid() == 0) GTEST_SKIP() << "file permissions do not stop root from reading";
    RunnerSandbox sandbox;
    DataFileWriter w;
    // Without the splash this game would end by itself with status 0, so a status of 1 cannot come
    // from the game's own code.
    WindowGame(w, 160, 120, Caption("badsplash"), 0, "push.i 0\nconv.i.v\ncall.i game_end, 1\npopz.v\n");
    WriteGame(sandbox, w);
    sandbox.WriteFile("assets/splash.png", TestPng(4, 4));
    // The file stays in place with all permissions removed, which sets this case apart from the
    // missing file that is simply passed over.
    ASSERT_EQ(chmod((sandbox.Folder() + "/assets/splash.png").c_str(), 0), 0);
    RunResult r = sandbox.Run({}, 60);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 1) << r.output;
    EXPECT_NE(r.errors.find("Unable to load the splash file\n"), std::string::npos) << r.errors;
}

}  // namespace
