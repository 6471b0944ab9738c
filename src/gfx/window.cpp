// The X11 window and its GLX context: opening the display, creating the
// main and dialog windows, vertical sync, full screen, size, position,
// centring, the screen render target and teardown.
#include "gfx/window.h"

#include <GL/glx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/xf86vmode.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/console.h"
#include "foundation/file_utils.h"
#include "foundation/memory_manager.h"
#include "gfx/gfx.h"
#include "gfx/gl_api.h"
#include "runtime/runtime.h"

// Opens the X display, creates the game window with its GLX context and a dialog window, and later
// changes size, position, caption, vertical sync and full screen. Window_CreateDesktopWindow comes
// first, as it stores the display and the sizes and then calls Window_Create. The functions share
// Window_State, and many return early while it lacks a display or window. Resizing takes two
// steps: Window_SetSize records the wanted size and asks X for it, then GraphicsResetM copies it
// into the window and client sizes and recreates the screen. Window_Shutdown destroys the context
// and windows, closes the display and resets the state.
int32_t g_DisplayWidth = 1024, g_DisplayHeight = 768;
int32_t g_RealDeviceWidth = 640, g_RealDeviceHeight = 480;
int32_t g_DeviceWidth = 640, g_DeviceHeight = 480;
int32_t g_ClientWidth = 640, g_ClientHeight = 480;
int32_t g_WindowWidth = 640, g_WindowHeight = 480;
// The size waiting for GraphicsResetM to apply; -1 means that none is pending.
int32_t g_NewWindowWidth = -1, g_NewWindowHeight = -1;
// The 96 dpi defaults remain when the display reports no physical size.
float g_DisplayDpiX = 96.0f, g_DisplayDpiY = 96.0f;

X11WindowState Window_State;
void* Graphics_WindowHandle = nullptr;

WindowSize WindowState_Size = {640, 480};
WindowSize Display_WindowSize = {640, 480};
ScreenBounds AppSurface_ScreenBounds = {0, 0, 640, 480};
char* Ini_DisplayName = nullptr;

namespace {

constexpr int kDialogWidth = 480;
constexpr int kDialogHeight = 240;
constexpr const char* kDefaultCaption = "Made with Orbivance: Atrium";

Display* Dpy() { return Window_State.display; }
// Both are checked because the display is open for a while before the window exists; 0 is never a
// valid window id.
bool HaveWindow() { return Window_State.display != nullptr && Window_State.window != 0; }
bool Resizable() { return (Game_OptionFlags & WINDOW_INFO_RESIZABLE) != 0; }

// The first CRTC of the window's screen; without RandR or without any CRTC
// (a virtual server may have none), the whole X screen at (0, 0).
void FirstCrtc(int* x, int* y, int* width, int* height) {
    // The whole-screen answer is written first, so each failure below can just return and leave it
    // standing.
    Display* d = Dpy();
    *x = 0;
    *y = 0;
    *width = DisplayWidth(d, Window_State.screen);
    *height = DisplayHeight(d, Window_State.screen);
    int eventBase = 0, errorBase = 0;
    if (!XRRQueryExtension(d, &eventBase, &errorBase)) return;
    XRRScreenResources* resources = XRRGetScreenResources(d, Window_State.window);
    if (resources == nullptr) return;
    if (resources->ncrtc > 0) {
        XRRCrtcInfo* crtc = XRRGetCrtcInfo(d, resources, resources->crtcs[0]);
        if (crtc != nullptr) {
            // A CRTC that is switched off reports a zero size; the whole-screen values are kept
            // then.
            if (crtc->width > 0 && crtc->height > 0) {
                *x = crtc->x;
                *y = crtc->y;
                *width = static_cast<int>(crtc->width);
                *height = static_cast<int>(crtc->height);
            }
            XRRFreeCrtcInfo(crtc);
        }
    }
    // The caller owns what XRRGetScreenResources returns, so it is freed whether or not a CRTC was
    // found.
    XRRFreeScreenResources(resources);
}

// Equal minimum and maximum sizes ask the window manager not to let the user resize the window.
// Calling this again with another size moves both limits.
void SetFixedSize(int width, int height) {
    XSizeHints* hints = XAllocSizeHints();
    if (hints == nullptr) return;
    hints->flags = PMinSize | PMaxSize;
    hints->min_width = hints->max_width = width;
    hints->min_height = hints->max_height = height;
    XSetWMNormalHints(Dpy(), Window_State.window, hints);
    XFree(hints);
}

// The centred origin of a g_WindowWidth x g_WindowHeight window on the first
// monitor; negative when the window is larger than the monitor.
void CentredOrigin(int* x, int* y) {
    // On a 1920x1080 monitor at (1280, 0), a 640x480 window goes to x = 1280 + 640 = 1920 and y =
    // 0 + 300 = 300.
    int cx, cy, cw, ch;
    FirstCrtc(&cx, &cy, &cw, &ch);
    *x = cx + (cw - g_WindowWidth) / 2;
    *y = cy + (ch - g_WindowHeight) / 2;
}

const char* CaptionText() {
    if (Ini_DisplayName != nullptr) return Ini_DisplayName;
    if (Game_DisplayName != nullptr) return Game_DisplayName;
    return kDefaultCaption;
}

// With this protocol set, closing the window sends the program a client message; without it, the
// window manager may simply cut the X connection. Window_State.deleteAtom must be interned before
// the call.
void SetDeleteProtocol(Window window) {
    Atom atom = Window_State.deleteAtom;
    XSetWMProtocols(Dpy(), window, &atom, 1);
}

}  // namespace

void Window_CreateDesktopWindow(int width, int height) {
    // A null name makes Xlib take the server from the DISPLAY environment variable.
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) {
        fputs("Cannot open X Display\n", stderr);
        exit(1);
    }
    MainConsole->Output("display=%p\n", static_cast<void*>(d));
    Window_State.display = d;
    Window_State.screen = DefaultScreen(d);

    const int screenW = DisplayWidth(d, 0), screenH = DisplayHeight(d, 0);
    const int screenMmW = DisplayWidthMM(d, 0), screenMmH = DisplayHeightMM(d, 0);
    MainConsole->Output("Display Size(Pixels): %d,%d\n", screenW, screenH);
    // The factor is inches per millimetre: 1920 pixels over 508 mm is 1920 / 20 = 96 dpi. The
    // check avoids dividing by a reported width of 0.
    if (screenMmW > 0) g_DisplayDpiX = static_cast<float>(screenW / (screenMmW * 0.03937008));
    if (screenMmH > 0) g_DisplayDpiY = static_cast<float>(screenH / (screenMmH * 0.03937008));

    // The size comes from the game file: a side of 0 or less (which X
    // refuses, ending the process) becomes 1.
    const int w = width < 1 ? 1 : (width < screenW ? width : screenW);
    // Each side is limited separately: 3000x500 on a 1920x1080 screen becomes 1920x500.
    const int h = height < 1 ? 1 : (height < screenH ? height : screenH);
    g_RealDeviceWidth = g_ClientWidth = g_WindowWidth = w;
    g_RealDeviceHeight = g_ClientHeight = g_WindowHeight = h;
    // This copy keeps the size as requested, without the limits applied above.
    WindowState_Size = {width, height};
    // The display state's copy starts at the window's real size; the pump
    // follows it from then on.
    Display_WindowSize = {w, h};
    AppSurface_ScreenBounds = {0, 0, w, h};
    MainConsole->Output("CreateDesktopWindow %d,%d\n", w, h);

    Window_Create(CaptionText(), w, h);
}

// Needs the display and screen already in Window_State. The steps depend on each other: the visual
// decides the context, colormap and window, and the context must be current before GL is loaded.
// Ends the process when there is no visual or no context.
void Window_Create(const char* caption, int w, int h) {
    Display* d = Dpy();
    MainConsole->Output("Win #1\n");
    // The caption store of the drawing side keeps its own copy; the window
    // does not exist yet, so nothing is applied here.
    Gfx_Host.GR_Window_SetCaption(caption, false);

    // Asked first: the version query of an absent extension complains on
    // standard error.
    int vmMajor = 0, vmMinor = 0, vmOpcode = 0, vmEvent = 0, vmError = 0;
    if (XQueryExtension(d, "XFree86-VidModeExtension", &vmOpcode, &vmEvent, &vmError) &&
        XF86VidModeQueryVersion(d, &vmMajor, &vmMinor)) {
        // Display modes are never switched; only the version is of interest.
        MainConsole->Output("XF86VidModeExtension-Version %d.%d\n", vmMajor, vmMinor);
    }

    // In these lists GLX_RGBA and GLX_DOUBLEBUFFER are flags that stand alone, the other names are
    // each followed by a minimum value, and None ends the list.
    int doubleBuffered[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 4, GLX_GREEN_SIZE, 4,
                            GLX_BLUE_SIZE, 4, GLX_DEPTH_SIZE, 24, None};
    int singleBuffered[] = {GLX_RGBA, GLX_RED_SIZE, 4, GLX_GREEN_SIZE, 4, GLX_BLUE_SIZE, 4,
                            GLX_DEPTH_SIZE, 16, None};
    // Vector sprites draw their clip layers into the stencil: ask for one
    // first, and take the plain lists when the display offers none.
    int stencilled[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 4, GLX_GREEN_SIZE, 4,
                        GLX_BLUE_SIZE, 4, GLX_DEPTH_SIZE, 24, GLX_STENCIL_SIZE, 8, None};
    // Tried from the most to the least demanding: double buffered with stencil, double buffered
    // without, then single buffered with a shallower depth buffer.
    XVisualInfo* visual = glXChooseVisual(d, Window_State.screen, stencilled);
    if (visual == nullptr) visual = glXChooseVisual(d, Window_State.screen, doubleBuffered);
    if (visual != nullptr) {
        Window_State.doubleBuffered = true;
        MainConsole->Output("Got Doublebuffered Visual!\n");
    } else {
        visual = glXChooseVisual(d, Window_State.screen, singleBuffered);
        // Window_SwapBuffers reads this and does nothing for a single-buffered window.
        Window_State.doubleBuffered = false;
        MainConsole->Output("Only Singlebuffered Visual!\n");
    }
    if (visual == nullptr) {
        // Nothing can be drawn without a visual: stop here with a plain reason.
        fputs("Cannot find an OpenGL (GLX) visual on this X display\n", stderr);
        exit(1);
    }
    int glxMajor = 0, glxMinor = 0;
    glXQueryVersion(d, &glxMajor, &glxMinor);
    MainConsole->Output("glX-Version %d.%d\n", glxMajor, glxMinor);

    // True only asks for direct rendering; GLX may still give an indirect context, which the
    // glXIsDirect call further down reports.
    Window_State.context = glXCreateContext(d, visual, nullptr, True);
    if (Window_State.context == nullptr) {
        fputs("Cannot create an OpenGL (GLX) context on this X display\n", stderr);
        exit(1);
    }
    Window root = RootWindow(d, visual->screen);
    // The chosen visual may differ from the root window's, so the window needs a colormap made for
    // it; inheriting the parent's could fail with BadMatch.
    Window_State.colormap = XCreateColormap(d, root, visual->visual, AllocNone);

    XSetWindowAttributes attributes = {};
    // Set for a similar reason: the default border is copied from the parent, which is an error
    // when the depths differ.
    attributes.border_pixel = 0;
    attributes.colormap = Window_State.colormap;
    attributes.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                            PointerMotionMask | ExposureMask | StructureNotifyMask | FocusChangeMask;
    // X reads only the attributes named in this mask. The dialog window below reuses both the mask
    // and the attributes.
    const unsigned long valueMask = CWBorderPixel | CWEventMask | CWColormap;

    int iconElements = 0;
    long* icon = Window_LoadIcon(&iconElements);

    // Each XSync waits for the server to process the requests so far, so an X error shows up close
    // to its cause; False keeps the queued events.
    XSync(d, False);
    Window_State.window = XCreateWindow(d, root, 0, 0, w, h, 0, visual->depth, InputOutput, visual->visual,
                                        valueMask, &attributes);
    XSync(d, False);
    Window_State.deleteAtom = XInternAtom(d, "WM_DELETE_WINDOW", False);
    SetDeleteProtocol(Window_State.window);
    XSync(d, False);
    MainConsole->Output("Creating window of width %d, height %d\n", w, h);
    XSetStandardProperties(d, Window_State.window, caption, caption, None, nullptr, 0, nullptr);
    XSync(d, False);
    // With format 32, Xlib expects an array of long even where long has 64 bits, and the count is
    // in elements, not bytes.
    if (icon != nullptr) {
        XChangeProperty(d, Window_State.window, XInternAtom(d, "_NET_WM_ICON", False),
                        XInternAtom(d, "CARDINAL", False), 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(icon), iconElements);
    }
    // Mapped only after the caption, icon and close protocol are set, so the window manager finds
    // them when the window first appears.
    XMapRaised(d, Window_State.window);
    Graphics_WindowHandle = reinterpret_cast<void*>(Window_State.window);

    int cx, cy;
    // The display size becomes that of the first monitor, not of the whole X screen, and a
    // full-screen start takes it as the device size.
    FirstCrtc(&cx, &cy, &g_DisplayWidth, &g_DisplayHeight);
    MainConsole->Output("sw=%d wh=%d\n", g_DisplayWidth, g_DisplayHeight);

    Window_Centre();
    ZV_FREE(icon);

    // GL calls, and the SGI form of the swap interval, need a current context, so this precedes
    // both. If GL_Load fails, that is logged and start-up continues.
    glXMakeCurrent(d, Window_State.window, Window_State.context);
    if (!GL_Load()) MainConsole->Output("OpenGL entry points are missing: drawing will fail\n");
    Window geometryRoot;
    int gx, gy;
    unsigned int gw, gh, border, depth;
    // Stores what the server reports, which may differ from what was asked for. The position is
    // relative to the parent window.
    if (XGetGeometry(d, Window_State.window, &geometryRoot, &gx, &gy, &gw, &gh, &border, &depth)) {
        Window_State.x = gx;
        Window_State.y = gy;
        Window_State.width = static_cast<int32_t>(gw);
        Window_State.height = static_cast<int32_t>(gh);
        Window_State.depth = static_cast<int32_t>(depth);
    }
    MainConsole->Output("Depth %d\n", Window_State.depth);
    MainConsole->Output(glXIsDirect(d, Window_State.context) ? "Congrats, you have Direct Rendering!\n"
                                                             : "Sorry, no Direct Rendering possible!\n");

    // A child game starts in full screen whatever its own options say.
    if (Run_ChildGame) Game_OptionFlags |= WINDOW_INFO_FULLSCREEN;
    if (Game_OptionFlags & WINDOW_INFO_FULLSCREEN) {
        MainConsole->Output("Setting dimensions to %d by %d\n", g_DisplayWidth, g_DisplayHeight);
        g_DeviceWidth = g_DisplayWidth;
        g_DeviceHeight = g_DisplayHeight;
    } else if (!Resizable()) {
        // Left out for a full-screen start, where a fixed maximum size could keep the window
        // manager from enlarging the window.
        SetFixedSize(w, h);
    }

    Window_SetSwapInterval((Game_OptionFlags & WINDOW_INFO_VSYNC) ? 1 : 0);
    if (Window_State.doubleBuffered) MainConsole->Output("DOUBLE BUFFERED\n");

    // Created but not mapped here, so it stays hidden for now. For a 1280x720 game window its
    // origin is (400, 240).
    Window_State.dialogWindow =
        XCreateWindow(d, root, (w - kDialogWidth) / 2, (h - kDialogHeight) / 2, kDialogWidth, kDialogHeight, 0,
                      visual->depth, InputOutput, visual->visual, valueMask, &attributes);
    XSetStandardProperties(d, Window_State.dialogWindow, caption, caption, None, nullptr, 0, nullptr);
    SetDeleteProtocol(Window_State.dialogWindow);
    // Tells the window manager that the dialog belongs to the game window, so that it is normally
    // kept above it.
    XSetTransientForHint(d, Window_State.dialogWindow, Window_State.window);
    // Freed only now because both windows are created from this visual.
    XFree(visual);
    Gfx_Host.DebugDialog_Init(d, Window_State.dialogWindow, kDialogWidth, kDialogHeight);

    // Full screen is requested from the window manager by a message about an already mapped
    // window, so this waits until the window has been mapped.
    if (Game_OptionFlags & WINDOW_INFO_FULLSCREEN) {
        Window_SetFullscreen(true);
        MainConsole->Output("DeviceWidth/h %d by %d\n", g_DeviceWidth, g_DeviceHeight);
        MainConsole->Output("ClientWidth/h %d by %d\n", g_ClientWidth, g_ClientHeight);
        MainConsole->Output("RealDeviceWidth/h %d by %d\n", g_RealDeviceWidth, g_RealDeviceHeight);
        MainConsole->Output("WindowWidth/h %d by %d\n", g_WindowWidth, g_WindowHeight);
    }
}

void Window_Shutdown() {
    Display* d = Dpy();
    if (d == nullptr) return;
    if (Window_State.context != nullptr) {
        // GLX puts off destroying a context that is still current, so it is released first.
        if (!glXMakeCurrent(d, None, nullptr)) MainConsole->Output("Could not release drawing context.\n");
        glXDestroyContext(d, Window_State.context);
    }
    // True throws away the events still queued, which concern windows about to be destroyed.
    XSync(d, True);
    if (Window_State.dialogWindow != 0) XDestroyWindow(d, Window_State.dialogWindow);
    if (Window_State.window != 0) XDestroyWindow(d, Window_State.window);
    // Closing the connection also makes the server free what was created over it, such as the
    // colormap. The display pointer must not be used after this.
    XCloseDisplay(d);
    ZV_FREE(Window_State.caption);
    // Puts back a freshly constructed state, so the closed display and destroyed windows are no
    // longer referred to.
    Window_State = X11WindowState();
    Graphics_WindowHandle = nullptr;
}

// A single-buffered window is drawn to directly, so there is nothing to swap.
void Window_SwapBuffers() {
    if (!HaveWindow() || !Window_State.doubleBuffered) return;
    glXSwapBuffers(Dpy(), Window_State.window);
}

// Tries the EXT, SGI and MESA extensions in that order and stops at the first that is both listed
// and resolved. The EXT call names the window; the other two act on the current context. If none
// is found, the interval is left alone and a line is logged.
void Window_SetSwapInterval(int interval) {
    if (!HaveWindow()) return;
    Display* d = Dpy();
    MainConsole->Output("sync = %d\n", interval);
    const char* extensions = glXQueryExtensionsString(d, 0);
    if (extensions == nullptr) extensions = "";
    MainConsole->Output("**** GLX Extensions ***\n%s\n", extensions);

    // glXGetProcAddressARB can return a non-null pointer even for an unsupported function, so a
    // non-null result is not enough and the extension string is checked before each use.
    auto resolve = [](const char* name) {
        return glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name));
    };
    MainConsole->Output("Checking for GLX_EXT_swap_control\n");
    if (strstr(extensions, "GLX_EXT_swap_control") != nullptr) {
        if (auto fn = reinterpret_cast<void (*)(Display*, GLXDrawable, int)>(resolve("glXSwapIntervalEXT"))) {
            MainConsole->Output("Vsync: GLX_EXT\n");
            fn(d, Window_State.window, interval);
            return;
        }
    }
    MainConsole->Output("Checking for GLX_SGI_swap_control\n");
    if (strstr(extensions, "GLX_SGI_swap_control") != nullptr) {
        if (auto fn = reinterpret_cast<int (*)(int)>(resolve("glXSwapIntervalSGI"))) {
            MainConsole->Output("Vsync: GLX_SGI\n");
            // The SGI call refuses 0: vertical sync then stays as it was.
            if (interval != 0) fn(interval);
            return;
        }
    }
    MainConsole->Output("Checking for GLX_MESA_swap_control\n");
    if (strstr(extensions, "GLX_MESA_swap_control") != nullptr) {
        if (auto fn = reinterpret_cast<int (*)(unsigned)>(resolve("glXSwapIntervalMESA"))) {
            MainConsole->Output("Vsync: GLX_MESA\n");
            fn(static_cast<unsigned>(interval));
            return;
        }
    }
    MainConsole->Output("Sync to vblank: Unable to switch on\n");
}

void Graphics_SetVSync(bool on) { Window_SetSwapInterval(on ? 1 : 0); }

void Window_SetFullscreen(bool on) {
    const uint8_t flag = on ? 1 : 0;
    // A repeated request ends here, without a second message to the window manager.
    if (flag == Window_State.fullscreen) return;
    MainConsole->Output("Set Fullscreen %d\n", flag);
    // Stored before the window check, so Window_GetFullscreen reports the requested state even
    // while there is no window.
    Window_State.fullscreen = flag;
    if (!HaveWindow()) return;
    Display* d = Dpy();
    // Still set when this function returns, because the window manager carries out the change in
    // its own time.
    Window_State.fullscreenChanging = true;

    // A window of fixed size has a maximum equal to that size, which could stop it from filling
    // the screen. The limit is raised to the root window's size first.
    if (!Resizable() && flag == 1) {
        XWindowAttributes rootAttributes;
        if (XGetWindowAttributes(d, RootWindow(d, Window_State.screen), &rootAttributes)) {
            XSizeHints* hints = XAllocSizeHints();
            if (hints != nullptr) {
                hints->flags = PMaxSize;
                hints->max_width = rootAttributes.width;
                hints->max_height = rootAttributes.height;
                XSetWMNormalHints(d, Window_State.window, hints);
                XFree(hints);
            }
        }
    }

    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = Window_State.window;
    event.xclient.message_type = XInternAtom(d, "_NET_WM_STATE", False);
    event.xclient.format = 32;
    // The protocol defines 1 as adding the state and 0 as removing it, so the flag can be passed
    // as it is.
    event.xclient.data.l[0] = flag;
    event.xclient.data.l[1] = static_cast<long>(XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False));
    event.xclient.data.l[2] = 0;
    // Window managers listen for this message on the root window with these two masks; sent to the
    // window itself, it would not reach them.
    XSendEvent(d, RootWindow(d, Window_State.screen), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    XSync(d, False);

    // Locks the size again, but only after the request to leave full screen has gone out.
    if (!Resizable() && flag == 0) SetFixedSize(g_WindowWidth, g_WindowHeight);
}

bool Window_GetFullscreen() { return Window_State.fullscreen != 0; }

// Ignores the second parameter and stores null as an empty caption. The copy is made before the
// old caption is freed, so the text passed in may be the stored caption itself.
void Window_SetCaption(const char* text, bool) {
    char* copy = MemoryManager_CopyRange(text ? text : "", text ? strlen(text) : 0);
    ZV_FREE(Window_State.caption);
    Window_State.caption = copy;
    Window_ApplyCaption();
}

// Without a window this does nothing and the caption stays stored. Xlib allocates property.value,
// and XSetWMName sends its contents to the server, so it is freed here.
void Window_ApplyCaption() {
    if (!HaveWindow() || Window_State.caption == nullptr) return;
    XTextProperty property;
    char* list[1] = {Window_State.caption};
    if (!XStringListToTextProperty(list, 1, &property)) return;
    XSetWMName(Dpy(), Window_State.window, &property);
    XFree(property.value);
}

void Window_SetPosition(int x, int y) {
    if (Window_State.fullscreen || !HaveWindow()) return;
    XMoveWindow(Dpy(), Window_State.window, x, y);
}

// Ignored in full screen. The recorded window size is not changed here: the new one waits in
// g_NewWindowWidth and g_NewWindowHeight, and the countdown requests the display reset.
void Window_SetSize(int width, int height) {
    if (Window_State.fullscreen) return;
    if (width != g_WindowWidth || height != g_WindowHeight) {
        g_NewWindowWidth = width;
        g_NewWindowHeight = height;
        Run_DisplayResetCountdown = 1;
    }
    if (!HaveWindow()) return;
    // The limits move before the resize, since the window manager could refuse a size outside the
    // old ones.
    if (!Resizable()) SetFixedSize(width, height);
    XWindowChanges changes = {};
    changes.width = width;
    changes.height = height;
    XConfigureWindow(Dpy(), Window_State.window, CWWidth | CWHeight, &changes);
}

void Window_Centre() {
    if (!HaveWindow()) return;
    int x, y;
    CentredOrigin(&x, &y);
    MainConsole->Output("WindowCentre: %d,%d\n", x, y);
    XMoveWindow(Dpy(), Window_State.window, x, y);
}

// In windowed mode this centres the window from the recorded window size, so GraphicsResetM
// updates that size before calling it.
void Window_ReapplyState() {
    if (!HaveWindow()) return;
    Window_SetFullscreen(Window_State.fullscreen != 0);
    if (Window_State.fullscreen) return;
    int x, y;
    CentredOrigin(&x, &y);
    Gfx_Host.GR_Window_SetRectangle(x, y, g_WindowWidth, g_WindowHeight);
}

void GraphicsResetM() {
    MainConsole->Output(
        "GraphicsResetM called with g_NewWindowWidth=%d g_NewWindowHeight=%d g_WindowWidth=%d g_WindowHeight=%d "
        "g_ClientWidth=%d g_ClientHeight=%d\n",
        g_NewWindowWidth, g_NewWindowHeight, g_WindowWidth, g_WindowHeight, g_ClientWidth, g_ClientHeight);
    if (g_NewWindowWidth != -1 && g_NewWindowHeight != -1) {
        const int w = g_NewWindowWidth, h = g_NewWindowHeight;
        WindowState_Size = {w, h};
        g_ClientWidth = g_WindowWidth = w;
        g_ClientHeight = g_WindowHeight = h;
        // Marks the request as used, so the next reset without a new size only reapplies the
        // window state.
        g_NewWindowWidth = g_NewWindowHeight = -1;
        Graphics_CreateScreen(w, h);
    }
    Window_ReapplyState();
}

int Display_GetWidth() { return g_DisplayWidth; }
int Display_GetHeight() { return g_DisplayHeight; }

namespace {

// XQueryPointer returns False when the pointer is on another X screen; the two getters below then
// answer 0.
bool QueryPointer(int* rootX, int* rootY) {
    if (!HaveWindow()) return false;
    Window root, child;
    int wx, wy;
    unsigned int mask;
    return XQueryPointer(Dpy(), Window_State.window, &root, &child, rootX, rootY, &wx, &wy, &mask) != 0;
}

}  // namespace

int Display_GetMouseX() {
    int x = 0, y = 0;
    return QueryPointer(&x, &y) ? x : 0;
}

int Display_GetMouseY() {
    int x = 0, y = 0;
    return QueryPointer(&x, &y) ? y : 0;
}

// Takes root window coordinates. Without the focus it does nothing, so the pointer is not pulled
// away from another program.
void Display_SetMousePosition(int x, int y) {
    if (!HaveWindow() || !Window_State.hasFocus) return;
    XWarpPointer(Dpy(), None, RootWindow(Dpy(), Window_State.screen), 0, 0, 0, 0, x, y);
    // Xlib buffers requests; without the flush the pointer might not move until some later call
    // sends them.
    XFlush(Dpy());
}

void Window_SetMousePosition(int x, int y) {
    if (!HaveWindow() || !Window_State.hasFocus) return;
    // With the game window as destination, (0, 0) is its top left corner rather than that of the
    // screen.
    XWarpPointer(Dpy(), None, Window_State.window, 0, 0, 0, 0, x, y);
    XFlush(Dpy());
}

namespace {

// Translates the window's corner to root coordinates. Window managers often put a window inside a
// frame, and its own position would then be relative to that frame. Gives (0, 0) without a window.
void WindowOrigin(int* x, int* y) {
    *x = *y = 0;
    if (!HaveWindow()) return;
    Window child;
    int rx = 0, ry = 0;
    if (XTranslateCoordinates(Dpy(), Window_State.window, RootWindow(Dpy(), Window_State.screen), 0, 0, &rx, &ry,
                              &child)) {
        *x = rx;
        *y = ry;
    }
}

}  // namespace

int Window_GetX() {
    int x, y;
    WindowOrigin(&x, &y);
    return x;
}

int Window_GetY() {
    int x, y;
    WindowOrigin(&x, &y);
    return y;
}

// These give the device size, which can differ from the window size: a full-screen start sets it
// to the display's size.
int Window_GetWidth() { return g_DeviceWidth; }
int Window_GetHeight() { return g_DeviceHeight; }

// Reports no rectangles and leaves the caller's array untouched.
int Window_GetVisibleRects(int*, int) { return 0; }
void Window_ResizeHook() {}
// This and the three limits below accept a value and ignore it; the size hints come from
// SetFixedSize and Window_SetFullscreen.
void Window_SetMinWidth(int) {}
void Window_SetMaxWidth(int) {}
void Window_SetMinHeight(int) {}
void Window_SetMaxHeight(int) {}
