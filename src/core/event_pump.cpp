// The X event pump of the main and dialog windows, the buffer swap, the
// modal pump that the splash and modal dialogs run, and the splash frames.
// X events reach input, the dialog and the window state only through here.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <poll.h>

#include <cstdio>
#include <cstdlib>

#include "core/main_loop.h"
#include "core/process_entry.h"
#include "foundation/console.h"
#include "foundation/file_utils.h"
#include "foundation/memory_manager.h"
#include "gfx/window.h"
#include "input/input.h"
#include "platform/platform.h"
#include "runtime/runtime.h"
#include "script/script.h"

namespace {

unsigned char* g_splashData = nullptr;
GLTexture* g_splashTexture = nullptr;
// Close requests of the main window so far: a modal dialog shown before the
// game runs (in the first room's creation) ends when the player closes it.
unsigned g_closeRequests = 0;

Display* Dpy() { return Window_State.display; }

bool ForDialog(const XEvent& event) {
    return Window_State.dialogWindow != 0 && event.xany.window == Window_State.dialogWindow;
}

void ToDialog(XEvent* event) {
    if (DialogWindow_Instance != nullptr) DialogWindow_Instance->HandleEvent(event);
}

bool IsCloseRequest(const XEvent& event) {
    return event.type == ClientMessage && Window_State.deleteAtom != 0 &&
           static_cast<Atom>(event.xclient.data.l[0]) == Window_State.deleteAtom;
}

void CloseRequested() {
    MainConsole->Output("Window closed\n");
    Run_Running = false;
    ++g_closeRequests;
}

// The key symbol and the one character (0 when none) the key typed.
void LookUpKey(XKeyEvent* key, KeySym* symbol, int* character) {
    char text[1] = {0};
    *symbol = NoSymbol;
    const int n = XLookupString(key, text, 1, symbol, nullptr);
    // The character goes on as a signed byte widened to 32 bits.
    *character = n > 0 ? static_cast<signed char>(text[0]) : 0;
}

void PointerFromServer() {
    Window root, child;
    int rootX, rootY, x, y;
    unsigned int mask;
    if (XQueryPointer(Dpy(), Window_State.window, &root, &child, &rootX, &rootY, &x, &y, &mask)) {
        IO_Set_Pointer_Position(x, y);
    }
}

void OnKeyPress(XEvent* event) {
    KeySym symbol;
    int character;
    LookUpKey(&event->xkey, &symbol, &character);
    IO_Keysym_Press(symbol, 0, character);
    IO_Char_Typed(static_cast<int>(symbol), static_cast<uint32_t>(character));
    if (symbol == XK_F11 && (Game_OptionFlags & WINDOW_INFO_F11_FULLSCREEN) != 0) {
        Window_SetFullscreen(!Window_GetFullscreen());
    }
}

void OnKeyRelease(XEvent* event) {
    // X reports a held key as release + press pairs with one time stamp:
    // both are dropped so that input sees the key held throughout.
    if (XEventsQueued(Dpy(), QueuedAfterReading) > 0) {
        XEvent next;
        XPeekEvent(Dpy(), &next);
        if (next.type == KeyPress && next.xkey.time == event->xkey.time &&
            next.xkey.keycode == event->xkey.keycode) {
            XNextEvent(Dpy(), &next);
            return;
        }
    }
    KeySym symbol;
    int character;
    LookUpKey(&event->xkey, &symbol, &character);
    IO_Keysym_Release(symbol, 0, character);
}

void OnConfigure(const XConfigureEvent& configure) {
    if (configure.window != Window_State.window) return;
    if (configure.width == Window_State.width && configure.height == Window_State.height) return;
    Window_State.width = configure.width;
    Window_State.height = configure.height;
    Display_WindowSize = {configure.width, configure.height};
    g_DeviceWidth = g_ClientWidth = g_RealDeviceWidth = configure.width;
    g_DeviceHeight = g_ClientHeight = g_RealDeviceHeight = configure.height;
    Window_ResizeHook();
    MainConsole->Output("Window Size w=%d h=%d\n", configure.width, configure.height);
    Window_State.fullscreenChanging = false;
}

void OnFocusOut() {
    Window_State.hasFocus = false;
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(Dpy(), &focus, &revert);
    if (focus != Window_State.window) Pause_RequestFlag = true;
}

void HandleEvent(XEvent* event) {
    switch (event->type) {
        case KeyPress:
            OnKeyPress(event);
            break;
        case KeyRelease:
            OnKeyRelease(event);
            break;
        case ButtonPress:
        case ButtonRelease: {
            IO_Set_Pointer_Position(event->xbutton.x, event->xbutton.y);
            const int button = MapMouseButton(static_cast<int>(event->xbutton.button));
            if (button == 0) break;
            if (event->type == ButtonPress) {
                IO_Mouse_Button_Press(button);
            } else {
                IO_Mouse_Button_Release(button);
            }
            break;
        }
        case MotionNotify:
            IO_Set_Pointer_Position(event->xmotion.x, event->xmotion.y);
            break;
        case FocusIn:
            Window_State.hasFocus = true;
            break;
        case FocusOut:
            OnFocusOut();
            break;
        case Expose:
            if (event->xexpose.count != 0) break;
            PointerFromServer();
            MainLoop_Tick();
            Window_SwapBuffers();
            break;
        case ConfigureNotify:
            OnConfigure(event->xconfigure);
            break;
        case ClientMessage:
            if (IsCloseRequest(*event)) CloseRequested();
            break;
        default:
            break;
    }
}

// The modal pump's reduced handling: only the dialog, the close request
// and exposure; everything else is dropped while a modal step runs.
void HandleModalEvent(XEvent* event) {
    if (IsCloseRequest(*event)) {
        CloseRequested();
    } else if (event->type == Expose && event->xexpose.count == 0) {
        PointerFromServer();
        Window_SwapBuffers();
    }
}

}  // namespace

int MapMouseButton(int xButton) {
    static const int kButtons[] = {1, 3, 2, 4, 5};
    return xButton >= 1 && xButton <= 5 ? kButtons[xButton - 1] : 0;
}

void ProcessXEvents() {
    Platform_ReapChildren();
    Display* d = Dpy();
    if (d == nullptr) return;
    while (XPending(d) > 0) {
        XEvent event;
        XNextEvent(d, &event);
        if (ForDialog(event)) {
            ToDialog(&event);
        } else {
            HandleEvent(&event);
        }
    }
}

void SwapMainWindowBuffers(bool onlyWhenPresenting) {
    if (onlyWhenPresenting && !Graphics_SwapAllowed()) return;
    Window_SwapBuffers();
}

bool ProcessSplashMessages() {
    bool done = false;
    const bool wasRunning = Run_Running;
    const unsigned closes = g_closeRequests;
    for (;;) {
        // A dialog of the game start waits although the loop has not begun.
        const bool stopped = wasRunning ? !Run_Running : g_closeRequests != closes;
        if (stopped && !Run_Splashing) return false;
        if (done || Error_FatalShown) return true;
        // Without a player there is nobody to answer a dialog: never wait.
        if (Run_Headless && !Run_Splashing) return true;
        Display* d = Dpy();
        if (d == nullptr && !Run_Splashing) return true;  // no window: nobody can answer
        while (d != nullptr && XPending(d) > 0) {
            XEvent event;
            XNextEvent(d, &event);
            if (ForDialog(event)) {
                ToDialog(&event);
            } else {
                HandleModalEvent(&event);
            }
        }
        if (DialogWindow_Instance != nullptr && DialogWindow_Instance->visible) {
            DialogWindow_Instance->Update();
            // Wait for the player rather than spin: the next event, or the
            // caret's next tick.
            if (d != nullptr && XPending(d) == 0) {
                struct pollfd p = {ConnectionNumber(d), POLLIN, 0};
                poll(&p, 1, 16);
            }
        } else {
            done = true;
        }
        Window_SwapBuffers();
    }
}

void DrawSplash(int mode) {
    if (g_splashData == nullptr) {
        if (mode < 0) return;
        int length = 0;
        g_splashData = LoadSave_ReadBundleFile("splash.png", &length);
        if (g_splashData == nullptr) {
            fputs("Unable to load the splash file\n", stderr);
            exit(1);
        }
        g_splashTexture = Window_CreateSplashTexture(g_splashData, length);
    } else if (mode < 0) {
        // The texture stays; only the file data goes.
        ZV_FREE(g_splashData);
        g_splashData = nullptr;
        return;
    }
    // One line a frame on the debug console, so that the frames can be counted.
    DebugConsole->Output("DrawSplash %d\n", mode);
    if (g_splashTexture != nullptr) Window_DrawSplashFrame(g_splashTexture);
}
