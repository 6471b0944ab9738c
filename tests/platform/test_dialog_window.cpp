// The dialog window fed synthetic X events on a real (test) X window: edit
// field scrolling and limits, button press and release, the window
// manager's close, replacement of a showing dialog, label line breaking,
// and the asynchronous dialogs' queue and answers on the request list.
// gtest comes before Xlib, whose None macro would break it.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "data/async_requests.h"
#include "data/data.h"
#include "foundation/memory_manager.h"
#include "gfx/window.h"
#include "platform/platform.h"
#include "script/text_form.h"

namespace {

// Drives the one global dialog window by handing it hand-built X events and checks what it shows
// and answers. The fixture opens a display and a window, attaches the dialog to them and detaches
// it afterwards. Synchronous dialogs report through the Record callback, which appends to this
// list, so its content is the full order of answers in a test. Asynchronous ones answer through
// entries of the request list, which Async_ProcessRequests must run before the next dialog
// appears.
std::vector<int32_t> g_answers;
void Record(int32_t answer) { g_answers.push_back(answer); }

class DialogWindowTest : public ::testing::Test {
protected:
    // Without an X server the test is skipped, not failed. The window has the 480 by 240 size of
    // the small boxes, which the click coordinates in the tests rely on.
    void SetUp() override {
        m_display = XOpenDisplay(nullptr);
        if (m_display == nullptr) GTEST_SKIP() << "no X server";
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 480, 240, 0, 0, 0);
        DebugDialog_Init(m_display, m_window, 480, 240);
        ASSERT_NE(DialogWindow_Instance, nullptr);
        ASSERT_NE(DialogWindow_Instance->display, nullptr) << "no dialog font";
        g_answers.clear();
    }
    // gtest runs this after a skipped SetUp too, hence the check for a missing display.
    void TearDown() override {
        if (m_display == nullptr) return;
        // The dialog instance outlives the test, so it must let go of the display before the
        // connection is closed.
        DialogWindow_Instance->display = nullptr;
        DialogWindow_Instance->visible = false;
        XDestroyWindow(m_display, m_window);
        XCloseDisplay(m_display);
    }

    DialogWindow& W() { return *DialogWindow_Instance; }

    // Calls HandleEvent directly, so nothing passes through the server's queue and the effect is
    // there when the call returns. The zeroed event leaves the modifier state empty.
    void Button(int type, int x, int y) {
        XEvent e{};
        e.xbutton.type = type;
        e.xbutton.display = m_display;
        e.xbutton.window = m_window;
        e.xbutton.x = x;
        e.xbutton.y = y;
        e.xbutton.button = 1;
        W().HandleEvent(&e);
    }
    void Motion(int x, int y) {
        XEvent e{};
        e.xmotion.type = MotionNotify;
        e.xmotion.display = m_display;
        e.xmotion.window = m_window;
        e.xmotion.x = x;
        e.xmotion.y = y;
        W().HandleEvent(&e);
    }
    void Click(int x, int y) {
        Button(ButtonPress, x, y);
        Button(ButtonRelease, x, y);
    }
    // A key event carries a keycode, not a symbol, and the mapping depends on the server's
    // keyboard. With no modifiers set, XK_a types a lower-case "a".
    void Key(KeySym symbol) {
        XEvent e{};
        e.xkey.type = KeyPress;
        e.xkey.display = m_display;
        e.xkey.window = m_window;
        e.xkey.keycode = XKeysymToKeycode(m_display, symbol);
        W().HandleEvent(&e);
    }
    // Imitates the window manager's close request: a client message of format 32 whose first long
    // is the WM_DELETE_WINDOW atom. Passing False creates the atom if no client has done so yet.
    void Close() {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.display = m_display;
        e.xclient.window = m_window;
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(XInternAtom(m_display, "WM_DELETE_WINDOW", False));
        W().HandleEvent(&e);
    }

    Display* m_display = nullptr;
    Window m_window = 0;
};

TEST_F(DialogWindowTest, TheInputFieldScrollsToItsEndAndKeepsItsLimits) {
    // The dialog edits the caller's buffer in place, so the buffer has to live as long as the
    // dialog can write to it.
    static char buffer[1100];
    buffer[0] = '\0';
    W().ShowInput("caption", "prompt", buffer, Record, false);
    ASSERT_TRUE(W().visible);
    DialogWindow::Control* field = W().focused;
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->x, 20);
    EXPECT_EQ(field->y, 84);
    EXPECT_EQ(field->width, 440);

    Key(XK_BackSpace);  // nothing to remove
    EXPECT_EQ(W().caretPosition, 0);
    EXPECT_STREQ(buffer, "");

    // Alternates "a" and "b" for 60 characters. With 48 visible, the field must start at 60 - 48 =
    // 12 to keep the caret in view; after one removal it is 59 - 48 = 11.
    for (int i = 0; i < 60; ++i) Key(i % 2 ? XK_b : XK_a);
    Key(XK_Return);  // no effect
    Key(XK_Tab);
    EXPECT_EQ(strlen(buffer), 60u);
    EXPECT_EQ(W().caretPosition, 60);
    EXPECT_EQ(field->firstVisible, 12);  // 48 characters fit in 440 pixels

    Key(XK_BackSpace);
    EXPECT_EQ(strlen(buffer), 59u);
    EXPECT_EQ(field->firstVisible, 11);

    // Up to 1022 characters; the next one is refused.
    memset(buffer, 'x', 1021);
    // The text of 1021 characters ends at this index. The "7" then lands here, at the caret's
    // starting place behind the existing text, and brings the length to the limit of 1022.
    buffer[1021] = '\0';
    W().ShowInput("caption", "prompt", buffer, Record, false);
    Key(XK_7);
    EXPECT_EQ(strlen(buffer), 1022u);
    Key(XK_8);
    EXPECT_EQ(strlen(buffer), 1022u);
    EXPECT_EQ(buffer[1021], '7');
    EXPECT_EQ(W().caretPosition, 1022);

    Click(70 + 50, 180 + 20);  // "OK"
    EXPECT_FALSE(W().visible);
    EXPECT_EQ(g_answers, std::vector<int32_t>{1});
}

// A button answers when a press and its release both fall on it. In the question box control 1 is
// "YES", which answers 1, and "NO" answers 0; the window manager's close also gives 0.
TEST_F(DialogWindowTest, ButtonsAnswerOnReleaseInsideOnlyAndTheCloseAnswersZero) {
    W().ShowQuestion("caption", "Go on?", Record, false);
    ASSERT_EQ(W().controlCount, 3);
    // Pressed on "YES", moved off and released elsewhere: no answer.
    Button(ButtonPress, 100, 200);
    EXPECT_TRUE(W().controls[1].pressed);
    // Moving off the button clears its pressed state, so the release that follows has nothing to
    // answer for.
    Motion(5, 5);
    EXPECT_FALSE(W().controls[1].pressed);
    Button(ButtonRelease, 5, 5);
    EXPECT_TRUE(W().visible);
    EXPECT_TRUE(g_answers.empty());

    // Edges count as inside: "NO" spans x 310..410.
    Click(410, 220);
    EXPECT_EQ(g_answers, std::vector<int32_t>{0});

    W().ShowQuestion("caption", "Again?", Record, false);
    // The top left corner of "YES", the opposite edge case to the bottom right corner of "NO"
    // above.
    Click(70, 180);
    EXPECT_EQ(g_answers, (std::vector<int32_t>{0, 1}));

    W().ShowMessage("caption", "Hello", Record, false);
    Close();
    EXPECT_FALSE(W().visible);
    EXPECT_EQ(g_answers, (std::vector<int32_t>{0, 1, 0}));
}

TEST_F(DialogWindowTest, ASecondShowReplacesTheControlsAndTheCallback) {
    static char buffer[64] = "abc";
    // The first dialog gets no callback and the second gets Record, so the single answer at the
    // end must come from the replacement.
    W().ShowInput("caption", "prompt", buffer, nullptr, false);
    W().ShowMessage("caption", "text", Record, false);
    ASSERT_EQ(W().controlCount, 2);
    // The message box has no edit field, so the focus must not go on pointing at the replaced one,
    // or the key below would change the old buffer.
    EXPECT_EQ(W().focused, nullptr);
    Key(XK_d);  // no field any more
    EXPECT_STREQ(buffer, "abc");
    Click(240, 210);  // "OK" of the message box
    EXPECT_EQ(g_answers, std::vector<int32_t>{1});
}

TEST_F(DialogWindowTest, TheErrorBoxOffersIgnoreOnlyWhenAllowed) {
    W().ShowError("broken", Record, false);  // modal, but not headless: pumped by the test's own events
    // The modal pump returns at once here (the game is not running).
    EXPECT_EQ(W().width, 800);
    EXPECT_EQ(W().height, 640);
    int buttons = 0;
    // Counts by kind, because the controls also include ones that are not buttons.
    for (int i = 0; i < W().controlCount; ++i) buttons += W().controls[i].kind == DialogWindow::kButton;
    EXPECT_EQ(buttons, 1);
    Click(30 + 50, 590 + 20);
    EXPECT_EQ(g_answers, std::vector<int32_t>{1});
    W().ShowError("broken", Record, true);
    // The extra button, present with the last argument true, answers 0, where the first one
    // answers 1.
    Click(150 + 50, 590 + 20);
    EXPECT_EQ(g_answers, (std::vector<int32_t>{1, 0}));
    // Back to the small boxes.
    W().ShowMessage("c", "t", nullptr, false);
    EXPECT_EQ(W().width, 480);
    EXPECT_EQ(W().height, 240);
    W().Hide(0);
}

// DialogLabel_Line returns the length of one line and sets next to where the following one starts.
// At 10 columns "aaaa bbbbbb cc" would be cut inside the second word, so the line ends after the
// space: "aaaa ". A word longer than the column is cut hard, and a run of line ends counts as one
// break.
TEST(DialogLabelLines, BreaksAtLineEndsWordsOrTheColumn) {
    struct Case {
        const char* text;
        size_t columns;
        std::vector<std::string> lines;
    } cases[] = {
        {"one\r\n\ntwo", 10, {"one", "two"}},
        {"aaaa bbbb cccc", 10, {"aaaa bbbb ", "cccc"}},
        {"aaaa bbbbbb cc", 10, {"aaaa ", "bbbbbb cc"}},
        {"aaaa,bbbbbbbb", 6, {"aaaa,", "bbbbbb", "bb"}},
        {"abcdefghij", 4, {"abcd", "efgh", "ij"}},
        {"end.", 4, {"end."}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines;
        for (const char* p = c.text; *p;) {
            const char* next = p;
            size_t n = DialogLabel_Line(p, c.columns, &next);
            // Each call has to advance, or this loop would never end.
            ASSERT_GT(next, p) << c.text;
            lines.emplace_back(p, n);
            p = next;
        }
        EXPECT_EQ(lines, c.lines) << c.text;
    }
}

// Searches the list by id. Null means the entry is gone, which the tests use as the sign that its
// event has run.
HTTP_REQ_CONTEXT* Request(int32_t id) {
    for (HTTP_REQ_CONTEXT* r = Async_RequestList(); r; r = r->next) {
        if (r->requestId == id) return r;
    }
    return nullptr;
}

// Starts with no buffer and a capacity of 0, leaving the allocation to RValue_ToString; the text
// is copied before it is freed.
std::string Text(const RValue* value) {
    char* position = nullptr;
    char* text = nullptr;
    int32_t capacity = 0;
    RValue_ToString(&position, &text, &capacity, value);
    std::string out = text ? text : "";
    ZVFree(text);
    return out;
}

// The map the entry's completion would hand to the game, as texts.
std::map<std::string, std::string> EventMap(HTTP_REQ_CONTEXT* request) {
    int32_t index = -1;
    EXPECT_EQ(request->onComplete(request, request->userData, &index), ASYNC_EVENT_DIALOG);
    std::map<std::string, std::string> entries;
    DsMutex_Lock();
    // The callback captures nothing, so the map to fill reaches it through the context pointer.
    // The walk happens under the map lock.
    DsMap_Walk(
        index,
        [](const RValue* key, const RValue* value, void* context) {
            (*static_cast<std::map<std::string, std::string>*>(context))[Text(key)] = Text(value);
        },
        &entries);
    DsMutex_Unlock();
    // No game event takes this map over, so it is destroyed here once its entries are copied. The
    // request itself stays listed until Async_ProcessRequests.
    DsMap_Destroy(index);
    return entries;
}

// Three requests are queued and only the first is shown. Answering completes its entry, but the
// next dialog waits until Async_ProcessRequests has removed that entry. The answers are 1 for the
// button and 0 for the close.
TEST_F(DialogWindowTest, AsynchronousDialogsRunOneAtATimeInRequestOrder) {
    int32_t a = DialogQuery_Message("c", "one");
    int32_t b = DialogQuery_Message("c", "two");
    int32_t c = DialogQuery_Message("c", "three");
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(c, a + 2);
    Click(240, 210);
    ASSERT_NE(Request(a), nullptr);
    EXPECT_EQ(Request(a)->state, HTTP_STATE_COMPLETE);
    EXPECT_EQ(Request(a)->httpStatus, 1);
    // The second is shown only once the first's event ran.
    EXPECT_FALSE(W().visible);
    Async_ProcessRequests();
    EXPECT_EQ(Request(a), nullptr);
    EXPECT_TRUE(W().visible);
    EXPECT_NE(Request(b)->state, HTTP_STATE_COMPLETE);
    Close();
    EXPECT_EQ(Request(b)->httpStatus, 0);
    Async_ProcessRequests();
    Click(240, 210);
    Async_ProcessRequests();
    EXPECT_EQ(Request(c), nullptr);
    EXPECT_FALSE(W().visible);
}

TEST_F(DialogWindowTest, TheLoginJoinsUserAndPasswordAndWipesItsBuffers) {
    int32_t id = DialogQuery_Login("usr", "p#w");
    ASSERT_TRUE(W().visible);
    // Compares pointers, not text: the focus must start in the user name field, which edits the
    // same buffer as control 2.
    ASSERT_EQ(W().focused->text, W().controls[2].text);
    EXPECT_STREQ(W().controls[2].text, "usr");
    EXPECT_TRUE(W().controls[3].masked);
    // Taken before the click, as the test looks at the same memory after the dialog has closed.
    char* password = W().controls[3].text;
    Click(120, 200);  // "OK"
    HTTP_REQ_CONTEXT* r = Request(id);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->httpStatus, 4);
    EXPECT_EQ(r->responseLength, 3);
    ASSERT_NE(r->responseData, nullptr);
    // The answer is the user name, a NUL and the password, 3 + 1 + 3 = 7 bytes. Both strings need
    // the explicit length, or they would end at the NUL.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(r->responseData), 7), std::string("usr\0p#w", 7));
    EXPECT_STREQ(password, "");  // the shared password buffer is wiped
    std::map<std::string, std::string> expected = {
        {"id", std::to_string(id)}, {"username", "usr"}, {"password", "p#w"}, {"status", "4"}};
    EXPECT_EQ(EventMap(r), expected);
    Async_ProcessRequests();
    EXPECT_EQ(Request(id), nullptr);
}

TEST_F(DialogWindowTest, ATextAnswerKeepsWhatTheFieldHoldsAndCancelEmptiesIt) {
    int32_t ok = DialogQuery_Input("c", "p", "12");
    // Typing continues behind the preset "12". The text result is then "12ab", while the numeric
    // value takes just the leading digits, 12.
    Key(XK_a);
    Key(XK_b);
    Click(120, 200);  // "OK"
    ASSERT_NE(Request(ok), nullptr);
    EXPECT_EQ(Request(ok)->httpStatus, 1);
    EXPECT_STREQ(reinterpret_cast<char*>(Request(ok)->responseData), "12ab");
    std::map<std::string, std::string> expected = {
        {"id", std::to_string(ok)}, {"result", "12ab"}, {"value", "12"}, {"status", "1"}};
    EXPECT_EQ(EventMap(Request(ok)), expected);
    Async_ProcessRequests();
    int32_t cancel = DialogQuery_Input("c", "p", "abc");
    Click(360, 200);  // "Cancel"
    EXPECT_EQ(Request(cancel)->httpStatus, 0);
    EXPECT_STREQ(reinterpret_cast<char*>(Request(cancel)->responseData), "");
    // Cancelling drops the preset "abc" as well: the result is empty and the value 0.
    expected = {{"id", std::to_string(cancel)}, {"result", ""}, {"value", "0"}, {"status", "0"}};
    EXPECT_EQ(EventMap(Request(cancel)), expected);
    Async_ProcessRequests();
}

}  // namespace
