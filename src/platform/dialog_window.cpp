// The dialog window: labels, push buttons and single-line edit fields drawn
// with core X requests in one fixed-width font, in a window made beside the
// main window. Only the main thread touches it.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "foundation/console.h"
#include "gfx/window.h"
#include "platform/platform.h"
#include "runtime/runtime.h"

// Runs one dialog at a time in a reused window. A Show method calls Begin, which empties the
// control list or answers 0 at once, then Add for each control and Finish to map the window.
// HandleEvent changes control state and marks controls dirty; Update, which must be called
// regularly, paints them and blinks the caret. A button release or a window close goes to Hide,
// which unmaps the window and passes the answer to the callback. A null display means dialogs are
// disabled.
DialogWindow* DialogWindow_Instance = nullptr;

namespace {

// These go to X unconverted as pixel values, so they are the intended colours only on a visual
// whose pixels are laid out as 0xRRGGBB.
constexpr unsigned long kBackground = 0xE0E0E0, kFace = 0xC0C0C0, kPressedFace = 0xDD4814;
constexpr unsigned long kActiveButtonLine = 0x000040, kActiveEditLine = 0x000080;
constexpr unsigned long kBlack = 0x000000, kWhite = 0xFFFFFF;
// The dialog font is 9 pixels wide; layouts count characters with it.
constexpr int32_t kCharWidth = 9;
// Longest text in bytes that typing can produce in an edit field. With the terminator that is 1023
// bytes, so buffers given to ShowInput and ShowLogin need at least that much room.
constexpr int32_t kFieldLimit = 1022;

XFontStruct* FontOf(const DialogWindow* w) { return static_cast<XFontStruct*>(w->font); }

// X core text is Latin-1: UTF-8 sequences become their code point when it
// fits, else '?'. Returns the converted length.
size_t ToLatin1(const char* text, size_t length, char* out) {
    // Each pass writes one byte and consumes at least one, so room for length bytes in out is
    // enough. No terminator is written.
    size_t n = 0;
    for (size_t i = 0; i < length;) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out[n++] = static_cast<char>(c);
            ++i;
            continue;
        }
        // The lead byte tells how many continuation bytes follow; a stray continuation byte gets 0
        // and ends up as '?'. For C3 A9, extra is 1 and code starts at 3, then becomes (3 << 6) |
        // 0x29 = 0xE9.
        size_t extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        unsigned code = extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
        size_t j = 1;
        for (; j <= extra && i + j < length; ++j) {
            unsigned char d = static_cast<unsigned char>(text[i + j]);
            if ((d & 0xC0) != 0x80) break;
            code = (code << 6) | (d & 0x3F);
        }
        bool whole = extra > 0 && j == extra + 1;
        out[n++] = whole && code <= 0xFF ? static_cast<char>(code) : '?';
        // A complete sequence is skipped as a unit, so E2 82 AC (0x20AC) gives one '?'. A broken
        // one advances a single byte, so that a valid character right after it is still read.
        i += whole ? j : 1;
    }
    return n;
}

}  // namespace

// Finds where one line of a wrapped label ends: returns the number of bytes to draw and sets *next
// to where the following line starts. The text is not changed.
size_t DialogLabel_Line(const char* text, size_t columns, const char** next) {
    // With 0 columns a non-empty text could yield an empty line and an unmoved *next, and the loop
    // in Draw would not end.
    if (columns < 1) columns = 1;
    size_t i = 0;
    while (text[i] != '\0' && text[i] != '\r' && text[i] != '\n' && i < columns) ++i;
    // The whole run of CR and LF is skipped, so blank lines collapse: "a\n\nb" gives "a" and then
    // "b".
    if (text[i] == '\r' || text[i] == '\n') {
        size_t j = i;
        while (text[j] == '\r' || text[j] == '\n') ++j;
        *next = text + j;
        return i;
    }
    if (text[i] == '\0') {
        *next = text + i;
        return i;
    }
    // Reached the column limit: break after the last space, comma or full stop.
    for (size_t k = i; k > 0; --k) {
        // The break character stays on the line it ends. "one two three" at 9 columns stops at i =
        // 9, finds the space at index 7 and returns 8, leaving "three" for the next line.
        char c = text[k - 1];
        if (c == ' ' || c == ',' || c == '.') {
            *next = text + k;
            return k;
        }
    }
    *next = text + i;
    return i;
}

void DebugDialog_Init(_XDisplay* display, unsigned long window, int width, int height) {
    if (DialogWindow_Instance == nullptr) DialogWindow_Instance = new DialogWindow();
    DialogWindow_Instance->Init(display, window, width, height);
}

void DialogWindow::Init(_XDisplay* d, unsigned long w, int wd, int ht) {
    display = d;
    window = w;
    width = wd;
    height = ht;
    if (d == nullptr) return;
    // Unattended runs (automated tests) switch the dialog window off: every
    // dialog then answers at once as a window-manager close, as on a display
    // without the dialog font.
    const char* off = getenv("ZV_DIALOGS_OFF");
    if (off != nullptr && *off != '\0' && strcmp(off, "0") != 0) {
        display = nullptr;
        return;
    }
    XSizeHints* hints = XAllocSizeHints();
    if (hints) {
        hints->flags = PMinSize | PMaxSize;
        hints->min_width = hints->max_width = wd;
        hints->min_height = hints->max_height = ht;
        XSetWMNormalHints(d, w, hints);
        XFree(hints);
    }
    XFontStruct* f = XLoadQueryFont(d, "9x15");
    if (f == nullptr) f = XLoadQueryFont(d, "fixed");
    if (f == nullptr) {
        MainConsole->Output("Failed to load debug font: dialogs disabled\n");
        display = nullptr;
        return;
    }
    font = f;
    XSetWindowBackground(d, w, kBackground);
    XGCValues values;
    values.font = f->fid;
    values.foreground = kBlack;
    values.fill_style = FillSolid;
    // The mask names the three members that were set; XCreateGC ignores the rest of values, which
    // is uninitialised.
    gc = XCreateGC(d, w, GCFont | GCForeground | GCFillStyle, &values);
    XSelectInput(d, w,
                 ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                     FocusChangeMask | StructureNotifyMask);
    XClearWindow(d, w);
    visible = false;
    focused = nullptr;
}

// Returns false when the dialog has already been answered; the caller must then return without
// adding controls or calling Finish.
bool DialogWindow::Begin(int32_t w, int32_t h, AnswerFn answer) {
    // Headless nobody is there to answer; a disabled window cannot ask. Either
    // way the dialog answers at once as a window-manager close.
    if (display == nullptr || Run_Headless) {
        if (answer) answer(0);
        return false;
    }
    // Resetting the count is enough, because Add resets each slot before it is used. The focused
    // pointer must be dropped too, as it points into the same array.
    controlCount = 0;
    caretPosition = 0;
    focused = nullptr;
    caretShown = false;
    if (w != width || h != height) {
        width = w;
        height = h;
        // Hints come before the resize: with minimum and maximum still at the old size, a window
        // manager could refuse the new one.
        XSizeHints* hints = XAllocSizeHints();
        if (hints) {
            hints->flags = PMinSize | PMaxSize;
            hints->min_width = hints->max_width = w;
            hints->min_height = hints->max_height = h;
            XSetWMNormalHints(display, window, hints);
            XFree(hints);
        }
        XResizeWindow(display, window, static_cast<unsigned>(w), static_cast<unsigned>(h));
    }
    callback = answer;
    return true;
}

DialogWindow::Control* DialogWindow::Add(int32_t kind, int32_t x, int32_t y, int32_t w, int32_t h, const char* text,
                                         int32_t value) {
    if (controlCount >= kMaxControls) return nullptr;
    Control* c = &controls[controlCount++];
    *c = Control();
    c->kind = kind;
    c->x = x;
    c->y = y;
    c->width = w;
    c->height = h;
    // Only the pointer is kept, so the string must outlive the dialog. Label and button texts are
    // never written through it; edit fields are, by HandleEvent.
    c->text = const_cast<char*>(text ? text : "");
    c->value = value;
    c->dirty = true;
    if (kind == kLabel && font) {
        c->labelWidth = XTextWidth(FontOf(this), c->text, static_cast<int>(strlen(c->text)));
    }
    return c;
}

void DialogWindow::Finish(const char* caption, bool modal) {
    visible = true;
    XStoreName(display, window, caption ? caption : "");
    XMapRaised(display, window);
    // Xlib buffers requests, so without the flush the window might not appear yet. The controls
    // are painted later, on Expose or in Update.
    XFlush(display);
    if (modal) Platform_Host.ProcessSplashMessages();
}

void DialogWindow::ShowMessage(const char* caption, const char* text, AnswerFn answer, bool modal) {
    if (!Begin(480, 240, answer)) return;
    Add(kLabel, 20, 40, 0, 0, text, 0);
    Add(kButton, width / 2 - 50, height - 50, 100, 40, "OK", 1);
    Finish(caption, modal);
}

void DialogWindow::ShowQuestion(const char* caption, const char* text, AnswerFn answer, bool modal) {
    if (!Begin(480, 240, answer)) return;
    Add(kLabel, 240, 40, 0, 0, text, 0)->centred = true;
    Add(kButton, static_cast<int32_t>(width * 0.25) - 50, height - 60, 100, 40, "YES", 1);
    Add(kButton, static_cast<int32_t>(width * 0.75) - 50, height - 60, 100, 40, "NO", 0);
    Finish(caption, modal);
}

// Typing edits the caller's buffer in place, so it must be non-null and stay valid while the
// dialog is open, and changes remain in it after Cancel.
void DialogWindow::ShowInput(const char* caption, const char* prompt, char* buffer, AnswerFn answer, bool modal) {
    if (!Begin(480, 240, answer)) return;
    Add(kLabel, 20, 60, 0, 0, prompt, 0);
    Control* field = Add(kEdit, 20, static_cast<int32_t>(height * 0.35), width - 40, 30, buffer, 0);
    field->text = buffer;
    field->active = true;
    focused = field;
    caretPosition = static_cast<int32_t>(strlen(buffer));
    // Scroll so that the end of the text shows. The field is 440 wide and holds 48 characters, so
    // a text of 60 starts at 12.
    field->firstVisible = std::max(0, caretPosition - VisibleChars(field));
    Add(kButton, static_cast<int32_t>(width * 0.25) - 50, height - 60, 100, 40, "OK", 1);
    Add(kButton, static_cast<int32_t>(width * 0.75) - 50, height - 60, 100, 40, "Cancel", 0);
    Finish(caption, modal);
}

// Both buffers follow the rules of ShowInput. Keys go to the user field until a click on the other
// moves the focus, and the call does not wait for the answer.
void DialogWindow::ShowLogin(char* user, char* password, AnswerFn answer) {
    if (!Begin(480, 240, answer)) return;
    Add(kLabel, 20, 60, 0, 0, "Username", 0);
    Add(kLabel, 20, 100, 0, 0, "Password", 0);
    Control* first = Add(kEdit, 110, 40, 350, 30, user, 0);
    first->text = user;
    first->active = true;
    Control* second = Add(kEdit, 110, 80, 350, 30, password, 0);
    second->text = password;
    second->masked = true;
    focused = first;
    caretPosition = static_cast<int32_t>(strlen(user));
    first->firstVisible = std::max(0, caretPosition - VisibleChars(first));
    Add(kButton, static_cast<int32_t>(width * 0.25) - 50, height - 60, 100, 40, "OK", 1);
    Add(kButton, static_cast<int32_t>(width * 0.75) - 50, height - 60, 100, 40, "Cancel", 0);
    Finish("Login", false);
}

// Abort answers 1. Ignore, when offered, answers 0, and so does closing the window.
void DialogWindow::ShowError(const char* text, AnswerFn answer, bool canIgnore) {
    if (!Begin(800, 640, answer)) return;
    Add(kLabel, 20, 40, 0, 0, text, 0);
    Add(kButton, 30, height - 50, 100, 40, "Abort", 1);
    if (canIgnore) Add(kButton, 150, height - 50, 100, 40, "Ignore", 0);
    Finish("Code Error...", true);
}

void DialogWindow::Hide(int32_t answer) {
    if (display) {
        XUnmapWindow(display, window);
        XFlush(display);
    }
    visible = false;
    // Called last, so that a callback which opens another dialog does not have its visible flag
    // cleared afterwards.
    if (callback) callback(answer);
}

// Leaves 4 pixels free on each side: a width of 350 gives 342 / 9 = 38 characters.
int32_t DialogWindow::VisibleChars(const Control* control) const { return (control->width - 8) / kCharWidth; }

void DialogWindow::Draw(Control* c) {
    c->dirty = false;
    if (display == nullptr || font == nullptr) return;
    XFontStruct* f = FontOf(this);
    Display* d = display;
    const int ascent = f->ascent, descent = f->descent;
    static char latin[8192];
    switch (c->kind) {
        case kButton: {
            XSetForeground(d, gc, c->pressed ? kPressedFace : kFace);
            XFillRectangle(d, window, gc, c->x, c->y, static_cast<unsigned>(c->width), static_cast<unsigned>(c->height));
            XSetForeground(d, gc, c->active ? kActiveButtonLine : kBlack);
            XDrawRectangle(d, window, gc, c->x, c->y, static_cast<unsigned>(c->width), static_cast<unsigned>(c->height));
            XSetForeground(d, gc, kBlack);
            int n = static_cast<int>(strlen(c->text));
            int tw = XTextWidth(f, c->text, n);
            XDrawString(d, window, gc, c->x + (c->width - tw) / 2, c->y + (c->height + ascent) / 2, c->text, n);
            break;
        }
        case kEdit: {
            XSetForeground(d, gc, kWhite);
            XFillRectangle(d, window, gc, c->x, c->y, static_cast<unsigned>(c->width), static_cast<unsigned>(c->height));
            XSetForeground(d, gc, c->active ? kActiveEditLine : kBlack);
            XDrawRectangle(d, window, gc, c->x, c->y, static_cast<unsigned>(c->width), static_cast<unsigned>(c->height));
            XSetForeground(d, gc, kBlack);
            int32_t length = static_cast<int32_t>(strlen(c->text));
            int32_t first = std::min(std::max(c->firstVisible, 0), length);
            int32_t shown = std::max(0, std::min(VisibleChars(c), length - first));
            int baseline = c->y + (c->height + ascent) / 2;
            if (c->masked) {
                shown = std::min(shown, 511);
                char stars[512];
                memset(stars, '*', static_cast<size_t>(shown));
                XDrawString(d, window, gc, c->x + 4, baseline, stars, shown);
            } else {
                size_t n = ToLatin1(c->text + first, static_cast<size_t>(shown), latin);
                XDrawString(d, window, gc, c->x + 4, baseline, latin, static_cast<int>(n));
            }
            break;
        }
        default: {
            XSetForeground(d, gc, kBlack);
            // 20 pixels stay free on both sides. In a 480 window a centred label, or one at x 20,
            // has 440 pixels and so 48 columns.
            int32_t room = c->centred ? width - 40 : width - c->x - 20;
            size_t columns = static_cast<size_t>(std::max(1, room / kCharWidth));
            size_t length = strlen(c->text);
            if (length <= columns) {
                int x = c->centred ? std::max(20, width / 2 - c->labelWidth / 2) : c->x;
                size_t n = ToLatin1(c->text, length, latin);
                XDrawString(d, window, gc, x, c->y, latin, static_cast<int>(n));
                break;
            }
            int y = c->y;
            for (const char* p = c->text; *p != '\0';) {
                const char* next = p;
                size_t line = DialogLabel_Line(p, columns, &next);
                // Wrapped lines are centred by character count, since labelWidth covers the whole
                // text: 40 characters start at (480 - 360) / 2 = 60.
                int x = c->centred ? (width - kCharWidth * static_cast<int>(line)) / 2 : c->x;
                size_t n = ToLatin1(p, line, latin);
                XDrawString(d, window, gc, x, y, latin, static_cast<int>(n));
                y += ascent + descent;
                p = next;
            }
            break;
        }
    }
}

void DialogWindow::DrawCaret() {
    if (display == nullptr || focused == nullptr) return;
    // The offset of 4 matches the text start in Draw. With the field at x 20 and 5 characters
    // before the caret, it lands at 20 + 4 + 45 = 69.
    int x = focused->x + 4 + kCharWidth * (caretPosition - focused->firstVisible);
    XSetForeground(display, gc, caretShown ? kBlack : kWhite);
    XDrawLine(display, window, gc, x, focused->y + 2, x, focused->y + 27);
    XSetForeground(display, gc, kBlack);
}

void DialogWindow::Update() {
    bool before = caretShown;
    if (!hasFocus) {
        caretShown = false;
    } else if (focused != nullptr) {
        // Toggles on every 15th call, so the blink rate follows how often Update is called.
        if (caretCountdown-- <= 1) {
            caretCountdown = 15;
            caretShown = !caretShown;
        }
    }
    if (before != caretShown) DrawCaret();
    for (int32_t i = 0; i < controlCount; ++i) {
        if (controls[i].dirty) Draw(&controls[i]);
    }
    if (display) XFlush(display);
}

void DialogWindow::HandleEvent(const union _XEvent* event) {
    if (event == nullptr) return;
    auto inside = [](const Control& c, int x, int y) {
        // Right and bottom edges count as inside, matching XDrawRectangle, whose outline reaches x
        // + width and y + height.
        return x >= c.x && x <= c.x + c.width && y >= c.y && y <= c.y + c.height;
    };
    auto hit = [&](int x, int y) -> Control* {
        for (int32_t i = 0; i < controlCount; ++i) {
            if (inside(controls[i], x, y)) return &controls[i];
        }
        return nullptr;
    };
    switch (event->type) {
        case KeyPress: {
            if (focused == nullptr) return;
            char text[11] = {0};
            KeySym symbol = 0;
            XKeyEvent key = event->xkey;
            int n = XLookupString(&key, text, 10, &symbol, nullptr);
            if (n < 0) n = 0;
            int32_t length = static_cast<int32_t>(strlen(focused->text));
            if ((symbol >= 32 && symbol <= 126) || (symbol >= 0xFF80 && symbol <= 0xFFB9)) {
                // A key whose text does not fit is dropped whole: at 1022 bytes nothing more is
                // added. New text goes at the end, where the caret stays.
                if (n > 0 && length + n <= kFieldLimit) {
                    memcpy(focused->text + length, text, static_cast<size_t>(n));
                    focused->text[length + n] = '\0';
                    caretPosition += n;
                }
            } else if (symbol == XK_BackSpace || symbol == XK_Delete) {
                // Both keys remove the last byte, since the caret is at the end; an empty field is
                // left alone.
                if (length > 0) {
                    focused->text[length - 1] = '\0';
                    --caretPosition;
                }
            } else {
                return;
            }
            focused->firstVisible = std::max(0, caretPosition - VisibleChars(focused));
            focused->dirty = true;
            break;
        }
        case ButtonPress: {
            Control* c = hit(event->xbutton.x, event->xbutton.y);
            if (c == nullptr) return;
            if (c->kind == kButton) {
                c->pressed = true;
                c->dirty = true;
            } else if (c->kind == kEdit && c != focused) {
                if (focused != nullptr) {
                    focused->active = false;
                    focused->dirty = true;
                    // Erase the caret while focused and caretPosition still describe the old
                    // field; DrawCaret reads both.
                    caretShown = false;
                    DrawCaret();
                }
                caretShown = false;
                focused = c;
                c->active = true;
                c->dirty = true;
                caretPosition = static_cast<int32_t>(strlen(c->text));
                c->firstVisible = std::max(0, caretPosition - VisibleChars(c));
            }
            break;
        }
        case ButtonRelease: {
            Control* c = hit(event->xbutton.x, event->xbutton.y);
            // A press alone answers nothing. The release counts only on a button still pressed,
            // and MotionNotify clears that once the pointer leaves.
            if (c != nullptr && c->kind == kButton && c->pressed) {
                // Reset before Hide, whose callback may start a new dialog and refill the array c
                // points into.
                c->pressed = false;
                c->dirty = true;
                Hide(c->value);
            }
            break;
        }
        case MotionNotify: {
            int x = event->xmotion.x, y = event->xmotion.y;
            for (int32_t i = 0; i < controlCount; ++i) {
                Control& c = controls[i];
                if (c.kind != kButton) continue;
                bool in = inside(c, x, y);
                if (c.active != in) {
                    c.active = in;
                    c.dirty = true;
                }
                if (c.pressed && !in) {
                    c.pressed = false;
                    c.dirty = true;
                }
            }
            break;
        }
        case FocusIn:
        case FocusOut: {
            hasFocus = event->type == FocusIn;
            if (focused != nullptr && focused->active != hasFocus) {
                focused->active = hasFocus;
                focused->dirty = true;
            }
            // Paint right away so that caret and border follow the focus without waiting for the
            // next regular call.
            Update();
            break;
        }
        case Expose: {
            // count is the number of Expose events still to come, so a burst leads to one full
            // repaint.
            if (event->xexpose.count != 0 || display == nullptr) return;
            XClearWindow(display, window);
            for (int32_t i = 0; i < controlCount; ++i) Draw(&controls[i]);
            // Comes after the controls, since filling the field would paint over it.
            if (caretShown) DrawCaret();
            XFlush(display);
            break;
        }
        case MapNotify: {
            // Done here and not in Finish because XSetInputFocus raises BadMatch for a window that
            // is not viewable yet.
            if (display) XSetInputFocus(display, window, RevertToParent, CurrentTime);
            break;
        }
        case ClientMessage: {
            if (display == nullptr) return;
            Atom deleteAtom = XInternAtom(display, "WM_DELETE_WINDOW", False);
            if (static_cast<Atom>(event->xclient.data.l[0]) != deleteAtom) return;
            MainConsole->Output("Dialog Window closed\n");
            Hide(0);
            break;
        }
        default:
            break;
    }
}
