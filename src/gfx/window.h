// The X11 game window with its GLX context, the hidden dialog window beside
// it, the size variables every drawing step reads, vertical sync, full
// screen, and the window operations behind the window and display builtins.
// All of it runs on the main thread. The X event pump that feeds the window
// lives with the process entry; it reads and writes Window_State.
#pragma once
#include <cstdint>

struct _XDisplay;        // Xlib's Display
struct __GLXcontextRec;  // GLX's context record
struct GLTexture;

// ===== Size variables (start values in brackets)
// Size of the first XRandR CRTC, captured at window creation (1024 x 768).
extern int32_t g_DisplayWidth, g_DisplayHeight;
// The requested window size clamped to the X screen; follows the window on
// every resize (640 x 480).
extern int32_t g_RealDeviceWidth, g_RealDeviceHeight;
// The back buffer size drawing assumes (640 x 480).
extern int32_t g_DeviceWidth, g_DeviceHeight;
// The client area (640 x 480).
extern int32_t g_ClientWidth, g_ClientHeight;
// The size the game asked the window to have (640 x 480).
extern int32_t g_WindowWidth, g_WindowHeight;
// A window size waiting for the next device reset; -1 when none.
extern int32_t g_NewWindowWidth, g_NewWindowHeight;
// Pixels per inch of X screen 0 (96 x 96 until a display is opened).
extern float g_DisplayDpiX, g_DisplayDpiY;

// ===== Window state, one per process
struct X11WindowState {
    _XDisplay* display = nullptr;
    int screen = 0;
    unsigned long window = 0;        // main window (X id), 0 when none
    unsigned long dialogWindow = 0;  // 480 x 240, transient for the main window, never mapped here
    __GLXcontextRec* context = nullptr;
    unsigned long colormap = 0;
    bool doubleBuffered = false;
    // Geometry read back once the context is current; the pump keeps width
    // and height up to date from configure notifications.
    int32_t x = 0, y = 0, width = 0, height = 0, depth = 0;
    unsigned long deleteAtom = 0;  // WM_DELETE_WINDOW
    uint8_t fullscreen = 0;
    // Set by Window_SetFullscreen, cleared by the pump's next configure notify.
    bool fullscreenChanging = false;
    bool hasFocus = false;  // gates both pointer warps
    unsigned long blankPixmap = 0, blankCursor = 0, fontCursor = 0;
    int32_t cursorId = 0;
    char* caption = nullptr;  // memory-manager copy, null before the first caption
};
extern X11WindowState Window_State;

// Game info flag bits the window reads.
constexpr uint32_t WINDOW_INFO_FULLSCREEN = 0x1;
constexpr uint32_t WINDOW_INFO_VSYNC = 0x2;
constexpr uint32_t WINDOW_INFO_RESIZABLE = 0x40;
constexpr uint32_t WINDOW_INFO_F11_FULLSCREEN = 0x80;

// ===== Start-up and shutdown
// Window_CreateDesktopWindow and Window_Shutdown: gfx/gfx.h.
// Creates the main window, context and dialog window with the caption at
// w x h (already clamped to the screen).
void Window_Create(const char* caption, int w, int h);
// Applies a pending window size and re-creates the screen render target
// (the device reset).
void GraphicsResetM();
// Creates the screen render target; false never returns (the process ends).
bool Graphics_CreateScreen(int width, int height);
// Vertical sync on (1) or off (0) through whichever GLX swap-control
// extension the server has.
void Window_SetSwapInterval(int interval);
// The display-reset builtin's vertical-sync argument.
void Graphics_SetVSync(bool on);
// Swaps the main window's buffers (nothing without a double-buffered window).
void Window_SwapBuffers();

// ===== Queries and commands of the window and display builtins
int Display_GetWidth();
int Display_GetHeight();
int Display_GetMouseX();
int Display_GetMouseY();
void Display_SetMousePosition(int x, int y);
void Window_SetMousePosition(int x, int y);
int Window_GetX();
int Window_GetY();
int Window_GetWidth();
int Window_GetHeight();
void Window_SetFullscreen(bool on);
bool Window_GetFullscreen();
// Stores a copy of the caption and applies it when the window exists.
void Window_SetCaption(const char* text, bool force);
// Applies the stored caption as the window's WM name.
void Window_ApplyCaption();
void Window_SetPosition(int x, int y);
void Window_SetSize(int width, int height);
void Window_Centre();
// Moves the window back to its centred place and size after a reset.
void Window_ReapplyState();
// Cursor ids are the "cr_" constants: 0 default, -1 none, down to -22.
void Window_SetCursor(int id);
int Window_GetCursor();
// Frees the blank pixmap and cursor and the current font cursor.
void Window_FreeCursors();
// Visible rectangles of the window: none on this platform.
int Window_GetVisibleRects(int* rects, int capacity);
// Called after the window size changed; nothing to do on this platform.
void Window_ResizeHook();
// Size-limit hooks of the window builtins; nothing to do on this platform.
void Window_SetMinWidth(int value);
void Window_SetMaxWidth(int value);
void Window_SetMinHeight(int value);
void Window_SetMaxHeight(int value);

// Reads "icon.png" from the bundle and builds its _NET_WM_ICON array; null
// (nothing set on the window) when there is no file or it does not decode.
long* Window_LoadIcon(int* elementCount);
// Builds the _NET_WM_ICON array for an RGBA image (rows top to bottom):
// width, height, then each pixel as 0xAARRGGBB. Returns a memory-manager
// block of (width x height + 2) longs, or null for an empty image.
long* Window_BuildIconArray(const uint8_t* rgba, int width, int height);

// The start-up splash: its texture made from PNG data (null when the data
// does not make one), and one frame of it drawn over the whole window.
GLTexture* Window_CreateSplashTexture(const uint8_t* data, int length);
void Window_DrawSplashFrame(GLTexture* texture);

// --- The graphics device
// Whether the frame just ended may be shown (no room change pending).
bool Graphics_SwapAllowed();

// --- The window-state size (the runner's own window width and height) and
// the display state's copy that the splash and the view code read. The
// window and display builtins (draw) keep them.
struct WindowSize {
    int32_t width, height;
};
extern WindowSize WindowState_Size;
extern WindowSize Display_WindowSize;

// The application surface's screen bounds; window creation sets them to the
// window and the room drawing recomputes them every frame.
struct ScreenBounds {
    int32_t left, top, right, bottom;
};
extern ScreenBounds AppSurface_ScreenBounds;

// The options file's display name (null when none): the window caption. The
// options reader (platform) sets it.
extern char* Ini_DisplayName;
