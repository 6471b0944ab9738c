// The window in this process on the X server the tests run under: full
// screen and its size hints, size requests and the device reset that applies
// them, centring, cursors, and the X event pump feeding input from real
// events that a second connection sends to the window.
// gtest comes before Xlib, whose None macro would break it.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cstring>
#include <string>

#include "core/process_entry.h"
#include "gfx/gfx.h"
#include "gfx/window.h"
#include "input/input.h"
#include "input/input_state.h"
#include "runtime/runtime.h"
#include "e2e/private_display.h"

namespace {

// Counts matches that do not overlap, as the search resumes after the end of each one: "aa" occurs
// twice in "aaaa". piece must not be empty, or the position would not advance.
size_t Count(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++n;
    return n;
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A connection separate from the window's own. The tests use it to read what the server
        // really holds and to send events as another client would.
        m_x = XOpenDisplay(nullptr);
        ASSERT_NE(m_x, nullptr) << "the window tests need an X server";
        Game_OptionFlags = 0;
        Game_DisplayName = "window test";
        Window_CreateDesktopWindow(300, 200);
        ASSERT_NE(Window_State.window, 0u);
        // Forget what creating and mapping the window queued (its Expose
        // would run a frame).
        XSync(Window_State.display, False);
        XEvent e;
        while (XPending(Window_State.display) > 0) XNextEvent(Window_State.display, &e);
    }
    // googletest calls this even after a fatal failure in SetUp, so the second connection may be
    // null here.
    void TearDown() override {
        Window_Shutdown();
        if (m_x) XCloseDisplay(m_x);
    }

    Window Root() const { return DefaultRootWindow(m_x); }

    // Reads the size hints from the server through the second connection. The window's own
    // connection is synchronised first, because Xlib buffers requests and the server might
    // otherwise still hold the old hints.
    XSizeHints Hints() const {
        XSizeHints hints = {};
        long supplied = 0;
        XSync(Window_State.display, False);
        XGetWMNormalHints(m_x, Window_State.window, &hints, &supplied);
        return hints;
    }

    void Send(XEvent e) {
        e.xany.window = Window_State.window;
        // With an empty event mask the server delivers the event to the client that created the
        // window, whatever events that client selected.
        XSendEvent(m_x, Window_State.window, False, NoEventMask, &e);
        // Waits until the server has handled the request, so the event is on its way to the
        // window's connection before a test pumps.
        XSync(m_x, False);
    }
    void SendKey(int type, KeySym symbol, Time time) {
        XEvent e = {};
        e.xkey.type = type;
        e.xkey.display = m_x;
        e.xkey.root = Root();
        // The time is chosen by the caller because it is what tells an auto-repeat from a real
        // release and press.
        e.xkey.time = time;
        // Key codes depend on the server's keyboard map, so the code is looked up from the symbol.
        e.xkey.keycode = XKeysymToKeycode(m_x, symbol);
        e.xkey.same_screen = True;
        Send(e);
    }
    void SendButton(int type, unsigned int button, int x, int y) {
        XEvent e = {};
        e.xbutton.type = type;
        e.xbutton.display = m_x;
        e.xbutton.root = Root();
        e.xbutton.button = button;
        e.xbutton.x = x;
        e.xbutton.y = y;
        e.xbutton.same_screen = True;
        Send(e);
    }

    Display* m_x = nullptr;
};

TEST_F(WindowTest, FullScreenIsAskedOfTheWindowManagerOnceAndLiftsOnlyTheMaximumSize) {
    // A fixed-size window: minimum and maximum are its size.
    XSizeHints hints = Hints();
    EXPECT_EQ(hints.flags & (PMinSize | PMaxSize), PMinSize | PMaxSize);
    EXPECT_EQ(hints.min_width, 300);
    EXPECT_EQ(hints.max_height, 200);

    // The request goes to the root window, where a window manager listens.
    XSelectInput(m_x, Root(), SubstructureNotifyMask);
    XSync(m_x, False);
    const Atom state = XInternAtom(m_x, "_NET_WM_STATE", False);
    const Atom fullscreen = XInternAtom(m_x, "_NET_WM_STATE_FULLSCREEN", False);
    // Counts the full screen requests that arrived since the previous call, as reading an event
    // removes it from the queue. lastAction is left alone when there are none.
    auto requests = [&](long* lastAction) {
        XSync(m_x, False);
        int n = 0;
        XEvent e;
        // Does not block when the queue holds no such message, and leaves events of other types
        // where they are.
        while (XCheckTypedEvent(m_x, ClientMessage, &e)) {
            // In this message the first data field is the action, 1 to add and 0 to remove, and
            // the second names the property concerned.
            if (e.xclient.message_type == state && static_cast<Atom>(e.xclient.data.l[1]) == fullscreen &&
                e.xclient.window == Window_State.window) {
                ++n;
                *lastAction = e.xclient.data.l[0];
            }
        }
        return n;
    };

    long action = -1;
    testing::internal::CaptureStdout();
    Window_SetFullscreen(true);
    // The repeated call must send no second message and print no second line, which the two counts
    // below check.
    Window_SetFullscreen(true);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(requests(&action), 1);
    EXPECT_EQ(action, 1);
    EXPECT_EQ(Count(out, "Set Fullscreen 1\n"), 1u) << out;
    EXPECT_TRUE(Window_GetFullscreen());
    hints = Hints();
    // The minimum is gone and the maximum is now the whole screen. A maximum of 300 x 200 would
    // forbid the window to fill it.
    EXPECT_EQ(hints.flags & (PMinSize | PMaxSize), PMaxSize);
    EXPECT_EQ(hints.max_width, DisplayWidth(m_x, 0));
    EXPECT_EQ(hints.max_height, DisplayHeight(m_x, 0));

    // In full screen a size request changes nothing, not even the pending size.
    Window_SetSize(400, 300);
    // -1 stands for no pending size.
    EXPECT_EQ(g_NewWindowWidth, -1);

    Window_SetFullscreen(false);
    EXPECT_EQ(requests(&action), 1);
    EXPECT_EQ(action, 0);
    hints = Hints();
    EXPECT_EQ(hints.flags & (PMinSize | PMaxSize), PMinSize | PMaxSize);
    EXPECT_EQ(hints.min_width, g_WindowWidth);
    EXPECT_EQ(hints.max_height, g_WindowHeight);
}

TEST_F(WindowTest, ASizeRequestResizesTheWindowAndTheDeviceResetMakesItTheWindowSize) {
    // Starts from zero so that a countdown begun by a request can be told from an older one.
    Run_DisplayResetCountdown = 0;
    Window_SetSize(300, 200);  // the size it has
    EXPECT_EQ(g_NewWindowWidth, -1);
    EXPECT_EQ(Run_DisplayResetCountdown, 0);

    Window_SetSize(360, 240);
    EXPECT_EQ(g_NewWindowWidth, 360);
    EXPECT_EQ(g_NewWindowHeight, 240);
    // The countdown is what schedules the device reset; the test does not wait for it and calls
    // the reset itself below.
    EXPECT_EQ(Run_DisplayResetCountdown, 1);
    // Sends the buffered resize to the server before the other connection asks for the size.
    XSync(Window_State.display, False);
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(m_x, Window_State.window, &attributes));
    EXPECT_EQ(attributes.width, 360);
    EXPECT_EQ(attributes.height, 240);
    // The hints of a fixed-size window must move along with its size, since they pin both minimum
    // and maximum.
    EXPECT_EQ(Hints().min_width, 360);
    EXPECT_EQ(g_WindowWidth, 300);  // not yet: that is the reset's work

    // Turns the pending size into the window, client and device sizes, then clears it to -1 so the
    // same request is not applied twice.
    GraphicsResetM();
    EXPECT_EQ(g_WindowWidth, 360);
    EXPECT_EQ(g_WindowHeight, 240);
    EXPECT_EQ(g_ClientWidth, 360);
    EXPECT_EQ(g_DeviceHeight, 240);
    EXPECT_EQ(WindowState_Size.width, 360);
    EXPECT_EQ(g_NewWindowWidth, -1);
    EXPECT_EQ(g_NewWindowHeight, -1);
}

TEST_F(WindowTest, CentringPlacesTheWindowInTheMiddleOfTheMonitorEvenWhenItIsLarger) {
    const int screenW = DisplayWidth(m_x, 0), screenH = DisplayHeight(m_x, 0);
    struct Case {
        const char* name;
        // The second case gives a negative position: (screenW - (screenW + 200)) / 2 = -100, so
        // the window sticks out equally on both sides and is not held at 0.
        int width, height;
    } cases[] = {{"smaller", 300, 200}, {"wider than the monitor", screenW + 200, 100}};
    for (const Case& c : cases) {
        // Sets the recorded size directly without resizing the window, as centring works from
        // these values.
        g_WindowWidth = c.width;
        g_WindowHeight = c.height;
        const int x = (screenW - c.width) / 2, y = (screenH - c.height) / 2;
        testing::internal::CaptureStdout();
        Window_Centre();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("WindowCentre: " + std::to_string(x) + "," + std::to_string(y) + "\n"), std::string::npos)
            << c.name << ": " << out;
        // Makes sure the move has reached the server before the position is read back.
        XSync(Window_State.display, False);
        EXPECT_EQ(Window_GetX(), x) << c.name;
        EXPECT_EQ(Window_GetY(), y) << c.name;
    }
}

TEST_F(WindowTest, CursorIdsOutsideTheTableAreIgnoredAndAHiddenCursorOptionHidesEveryOne) {
    struct Case {
        const char* name;
        bool showCursor;
        int set;
        // The cases build on one another: -23 and 1 are refused, so the cursor set by the first
        // case, -3, is still in place after both.
        int expected;
    } cases[] = {
        {"cross", true, -3, -3},      {"below the table", true, -23, -3}, {"positive", true, 1, -3},
        {"none", true, -1, -1},       {"size all", true, -22, -22},       {"default", true, 0, 0},
        {"option off", false, -4, -1},
    };
    for (const Case& c : cases) {
        Option_ShowCursor = c.showCursor;
        Window_SetCursor(c.set);
        EXPECT_EQ(Window_GetCursor(), c.expected) << c.name;
    }
    // The option is a global that outlives the test, so it is put back on.
    Option_ShowCursor = true;
    XSync(Window_State.display, False);
}

TEST_F(WindowTest, APumpedKeyRepeatGivesNoKeyUpAndNoSecondKeyDown) {
    // Starts with no input pending, since IO_Pending gathers over several pumps and the counts
    // below rely on that.
    memset(&IO_Pending, 0, sizeof IO_Pending);
    IO_Reset_Key_Map();
    const int key = IO_Keysym_To_Key(XK_a, 'a');
    // Fatal, because key is used as an index into the pending arrays.
    ASSERT_GT(key, 0);

    SendKey(KeyPress, XK_a, 10);
    ProcessXEvents();
    EXPECT_EQ(IO_Pending.keyDown[key], 1);
    EXPECT_EQ(IO_Pending.stringLength, 1);

    // Auto-repeat: a release and a press with the same time and key.
    SendKey(KeyRelease, XK_a, 20);
    // Both events are sent before one pump, so the pump can find the matching press behind the
    // release and treat the pair as a repeat.
    SendKey(KeyPress, XK_a, 20);
    ProcessXEvents();
    EXPECT_EQ(IO_Pending.keyReleased[key], 0);
    EXPECT_EQ(IO_Pending.keyDown[key], 1);
    EXPECT_EQ(IO_Pending.stringLength, 1) << "a second key-down typed the character again";

    // A real release, then a new press a moment later: both count.
    SendKey(KeyRelease, XK_a, 30);
    SendKey(KeyPress, XK_a, 31);
    ProcessXEvents();
    // Released and down are both set: a pump records that a key went up as well as its state at
    // the end.
    EXPECT_EQ(IO_Pending.keyReleased[key], 1);
    EXPECT_EQ(IO_Pending.keyDown[key], 1);
    // One character from the first press and one from this one; the repeat in between added none.
    EXPECT_EQ(IO_Pending.stringLength, 2);
}

TEST_F(WindowTest, PumpedButtonsAreRenumberedAndOtherButtonsOnlyMoveThePointer) {
    struct Case {
        const char* name;
        unsigned int xButton;
        // X numbers the buttons left, middle, right as 1, 2, 3, while the game's order is left,
        // right, middle. Button 2 therefore lands at index 2 and button 3 at index 1.
        int downIndex;  // index into mouseDown, -1 for none
    } cases[] = {{"left", 1, 0}, {"middle", 2, 2}, {"right", 3, 1}, {"sixth", 6, -1}};
    for (const Case& c : cases) {
        // Clears the releases and the position left by the previous case.
        memset(&IO_Pending, 0, sizeof IO_Pending);
        SendButton(ButtonPress, c.xButton, 11, 22);
        ProcessXEvents();
        EXPECT_EQ(IO_Pending.mouseX, 11) << c.name;
        EXPECT_EQ(IO_Pending.mouseY, 22) << c.name;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(IO_Pending.mouseDown[i], i == c.downIndex ? 1 : 0) << c.name << " " << i;
        // Released at another point than the press; the release must clear the down flag and raise
        // the released flag at the same index.
        SendButton(ButtonRelease, c.xButton, 12, 23);
        ProcessXEvents();
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(IO_Pending.mouseDown[i], 0) << c.name;
            EXPECT_EQ(IO_Pending.mouseReleased[i], i == c.downIndex ? 1 : 0) << c.name << " " << i;
        }
    }
    // Buttons 4 and 5, by X convention the wheel, and 0 pass through the mapping unchanged.
    EXPECT_EQ(MapMouseButton(4), 4);
    EXPECT_EQ(MapMouseButton(5), 5);
    EXPECT_EQ(MapMouseButton(0), 0);
}

TEST_F(WindowTest, LosingTheFocusToAnotherWindowRaisesThePauseRequest) {
    Pause_RequestFlag = false;
    // Gives the window the focus first, so that the later change is a real loss. Gaining it must
    // not ask for a pause.
    XSetInputFocus(m_x, Window_State.window, RevertToParent, CurrentTime);
    XSync(m_x, False);
    ProcessXEvents();
    EXPECT_TRUE(Window_State.hasFocus);
    EXPECT_FALSE(Pause_RequestFlag);

    // The root window takes the focus, standing in for another window.
    XSetInputFocus(m_x, Root(), RevertToParent, CurrentTime);
    // The focus change was asked for on the second connection, so that is the one to synchronise
    // before the pump looks for the event.
    XSync(m_x, False);
    ProcessXEvents();
    EXPECT_FALSE(Window_State.hasFocus);
    EXPECT_TRUE(Pause_RequestFlag);
}

}  // namespace
