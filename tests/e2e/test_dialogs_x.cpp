// Modal dialogs of a real runner on a private X server, answered by real X
// input: "YES" clicked answers show_question with 1, "12ab" typed and "OK"
// give get_integer 12, and the window manager's close message answers 0
// with "Dialog Window closed" on the console.
// gtest comes before Xlib, whose None macro would break it.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "e2e/private_display.h"
#include "file_game.h"

namespace {

using namespace filegame;
using snippets::EventLines;

// Plays small generated games in the real runner on a second thread while the test thread acts as
// the user: it finds the dialog through Xlib, clicks and types with xdotool, and judges the
// printed output once the run has ended. The first dialog is found by caption and size; later ones
// reuse that window, so their arrival is seen as a new MapNotify. That needs StructureNotifyMask
// selected before the click that brings up the next dialog.
void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
bool Xdo(const std::string& args) { return std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()) == 0; }

// The dialog window: the caption's window of that size, mapped.
Window FindDialog(Display* d, const std::string& caption, int width = 480, int height = 240, int seconds = 20) {
    // Polls the direct children of the root window until one matches or the time is up, and then
    // returns 0. The size is what tells the dialog from the game's own window, which carries the
    // same caption.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        Window root = DefaultRootWindow(d), parent, *children = nullptr;
        unsigned int count = 0;
        Window found = 0;
        // The server allocates a fresh child list on each pass, so it is freed before the next
        // poll.
        if (XQueryTree(d, root, &root, &parent, &children, &count)) {
            for (unsigned int i = 0; i < count && found == 0; ++i) {
                XWindowAttributes a;
                char* name = nullptr;
                // The name is fetched last, after size and map state have matched, so a non-null
                // name always reaches the XFree below.
                if (XGetWindowAttributes(d, children[i], &a) && a.width == width && a.height == height &&
                    a.map_state == IsViewable && XFetchName(d, children[i], &name) && name) {
                    if (caption == name || std::string("Code Error...") == name) found = children[i];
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

// Waits for the next MapNotify of the window (selected beforehand).
bool WaitForMap(Display* d, Window w, int seconds = 20) {
    // Other events are read and dropped. A MapNotify that arrived before the call still counts,
    // because it waits in the queue of this connection.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        while (XPending(d) > 0) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == MapNotify && e.xmap.window == w) return true;
        }
        Pause(10);
    }
    return false;
}

// Clicks at (x, y) of the window.
void ClickAt(Display* d, Window w, int x, int y) {
    // xdotool moves the pointer in screen coordinates, so the window's position is looked up anew
    // for each click.
    int rx = 0, ry = 0;
    Window child;
    XTranslateCoordinates(d, w, DefaultRootWindow(d), x, y, &rx, &ry, &child);
    Xdo("mousemove " + std::to_string(rx) + " " + std::to_string(ry));
    // Gives the pointer motion time to take effect before the button goes down.
    Pause(100);
    Xdo("click 1");
}

// A game whose first instance runs body in its creation.
bool WriteGame(RunnerSandbox& sandbox, const std::string& caption, const std::string& body) {
    // Builds one object whose create event is the body, one room, and one instance of that object
    // in it. The error text is dropped, so a caller learns only whether the write worked.
    zvtools::DataFileWriter w;
    w.Header().majorVersion = 1;
    w.Header().lastInstanceId = 100100;
    w.Header().roomOrder.push_back(0);
    w.Header().displayName = caption;
    zvtools::ObjectDef o;
    o.name = "obj_ask";
    o.events = {{0, 0, snippets::Code(w, "qxl_Object_obj_ask_Create_0", body)}};
    zvtools::AddObject(w, o);
    zvtools::RoomEntry room;
    room.name = "rm";
    room.instances = {snippets::Placed(0, 100001)};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
    std::string error;
    return sandbox.WriteGame(w, &error);
}

TEST(DialogsX, RealInputAnswersTheModalDialogs) {
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(Xdo("version")) << "xdotool is missing (scripts/install-deps.sh)";
    // The process id keeps the caption apart from windows of test programs running at the same
    // time.
    const std::string caption = "zv dialogs " + std::to_string(getpid());

    RunnerSandbox sandbox;
    zvtools::DataFileWriter w;
    w.Header().majorVersion = 1;
    w.Header().lastInstanceId = 100100;
    w.Header().roomOrder.push_back(0);
    w.Header().displayName = caption;
    zvtools::ObjectDef o;
    o.name = "obj_ask";
    // Each answer is printed as soon as its dialog returns, so the output records the three
    // answers in order, and game_end then lets the run finish by itself.
    o.events = {{0, 0,
                 snippets::Code(w, "qxl_Object_obj_ask_Create_0",
                                Print(Fn("show_question", {S("Go on?")})) +
                                    Print(Fn("get_integer", {S("How many?"), S("")})) +
                                    Print(Fn("show_question", {S("Close me")})) + Do("game_end"))}};
    zvtools::AddObject(w, o);
    zvtools::RoomEntry room;
    room.name = "rm";
    room.instances = {snippets::Placed(0, 100001)};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
    std::string error;
    ASSERT_TRUE(sandbox.WriteGame(w, &error)) << error;

    // Run returns when the game is over, and the game waits on its dialogs, so it needs a thread
    // of its own while this one answers them.
    auto run = std::async(std::launch::async, [&sandbox] { return sandbox.Run({"-noaudio"}, 60, {"ZV_DIALOGS_OFF=0"}); });
    const Window dialog = FindDialog(d, caption);
    // With no dialog to answer, the run is still waited for, so that its output can explain the
    // failure.
    if (dialog == 0) {
        RunResult failed = run.get();
        FAIL() << "no dialog window\n" << failed.output << failed.errors;
    }
    // The dialog is already mapped at this point, so the first MapNotify received belongs to the
    // next dialog.
    XSelectInput(d, dialog, StructureNotifyMask);
    // Makes the server process the selection before the click, or the next map could come too
    // early to be reported.
    XSync(d, False);
    Pause(300);
    // Lands at (120, 200) of the 480 x 240 window.
    ClickAt(d, dialog, 70 + 50, 180 + 20);  // "YES"
    ASSERT_TRUE(WaitForMap(d, dialog));     // the number input
    Pause(300);
    // The letters are typed on purpose: the expected answer is 12, so they must not spoil the
    // number.
    Xdo("type --delay 30 12ab");
    Pause(200);
    ClickAt(d, dialog, 70 + 50, 180 + 20);  // "OK"
    ASSERT_TRUE(WaitForMap(d, dialog));     // the second question
    Pause(300);
    XEvent close{};
    // The message a window manager sends for a close button: type WM_PROTOCOLS, 32-bit format, the
    // WM_DELETE_WINDOW atom first and a timestamp second.
    close.xclient.type = ClientMessage;
    close.xclient.window = dialog;
    close.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window, which is the runner.
    XSendEvent(d, dialog, False, NoEventMask, &close);
    // The event would otherwise stay in Xlib's buffer while the test blocks in run.get().
    XFlush(d);

    RunResult r = run.get();
    XCloseDisplay(d);
    ASSERT_FALSE(r.timedOut) << r.output;
    EXPECT_EQ(r.exitStatus, 0) << r.output << r.errors;
    // One unbroken piece of text checks the three answers, their order, and that the console line
    // comes before the 0 of the closed question.
    EXPECT_NE(r.output.find("1\n12\nDialog Window closed\n0\n"), std::string::npos) << r.output;
}

TEST(DialogsX, TheErrorBoxIgnoresOrAborts) {
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    const std::string caption = "zv errors " + std::to_string(getpid());
    RunnerSandbox sandbox;
    // The text printed between the two errors shows that the game continued after the first box.
    ASSERT_TRUE(WriteGame(sandbox, caption,
                          Do("show_error", {S("first fault"), I(0)}) + Print(S("went on")) +
                              Do("show_error", {S("second fault"), I(0)}) + Print(S("after abort")) +
                              Do("game_end")));
    auto run = std::async(std::launch::async, [&sandbox] { return sandbox.Run({"-noaudio"}, 60, {"ZV_DIALOGS_OFF=0"}); });
    // The error box is told apart by its larger size; FindDialog also accepts its "Code Error..."
    // title.
    const Window box = FindDialog(d, caption, 800, 640);
    if (box == 0) {
        RunResult failed = run.get();
        FAIL() << "no error box\n" << failed.output << failed.errors;
    }
    XSelectInput(d, box, StructureNotifyMask);
    XSync(d, False);
    Pause(300);
    ClickAt(d, box, 150 + 50, 590 + 20);  // "Ignore"
    // The second error maps the same window again; clicking before that could miss the new box.
    ASSERT_TRUE(WaitForMap(d, box));
    Pause(300);
    ClickAt(d, box, 30 + 50, 590 + 20);  // "Abort"
    RunResult r = run.get();
    XCloseDisplay(d);
    ASSERT_FALSE(r.timedOut) << r.output;
    const size_t first = r.output.find("ERROR!!! :: ");
    const size_t on = r.output.find("went on\n");
    ASSERT_NE(first, std::string::npos) << r.output;
    ASSERT_NE(on, std::string::npos) << r.output;
    EXPECT_LT(first, on);
    // The abort makes the second error fatal: the game ends at once.
    EXPECT_NE(r.output.find("ERROR!!! :: ", on), std::string::npos) << r.output;
}

}  // namespace
