// The window-side state the drawing keeps: the view ports the room drawing
// fills each frame, the application surface's flags, the runner's window
// size, and what the window builtins store (colour, caption, size limits).
#include <X11/Xlib.h>

#include <cstring>

#include "draw/draw.h"
#include "draw/window_state.h"
#include "foundation/memory_manager.h"
#include "gfx/window.h"
#include "rooms/rooms.h"

WindowPort GR_Ports[GR_PortCount];

namespace {

int32_t g_portsInUse = 0;
uint32_t g_colour = 0xFF000000u;
char* g_caption = nullptr;
int32_t g_minWidth = -1, g_maxWidth = -1, g_minHeight = -1, g_maxHeight = -1;

bool PortIndexOk(int32_t index) { return static_cast<uint32_t>(index) < GR_PortCount; }

}  // namespace

void GR_Window_Init() {
    GR_AppSurfaceEnabled = true;
    GR_AppSurfaceActive = true;
    GR_Window_ClearPorts();
}

// Start-up: the window state as a new game finds it.
void Display_Reset() { GR_Window_Init(); }

void GR_Window_ClearPorts() {
    for (WindowPort& p : GR_Ports) p = WindowPort();
    g_portsInUse = 0;
}

void GR_Window_SetPort(int32_t index, float portX, float portY, float portW, float portH, float viewX, float viewY,
                       float viewW, float viewH, float angle, int32_t surface, int32_t camera) {
    if (!PortIndexOk(index)) return;
    WindowPort& p = GR_Ports[index];
    if (!p.inUse) ++g_portsInUse;
    p.inUse = true;
    p.portX = portX;
    p.portY = portY;
    p.portW = portW;
    p.portH = portH;
    p.viewX = viewX;
    p.viewY = viewY;
    p.viewW = viewW;
    p.viewH = viewH;
    p.angle = angle;
    p.surface = surface;
    p.camera = camera;
}

void GR_Window_ClearPort(int32_t index) {
    if (!PortIndexOk(index)) return;
    if (GR_Ports[index].inUse) --g_portsInUse;
    GR_Ports[index] = WindowPort();
}

int32_t GR_Window_PortCount() { return g_portsInUse; }

int32_t GR_Window_GetWidth() { return WindowState_Size.width; }
int32_t GR_Window_GetHeight() { return WindowState_Size.height; }

void GR_Window_SetMinWidth(int32_t value) {
    g_minWidth = value;
    Window_SetMinWidth(value);
}
void GR_Window_SetMaxWidth(int32_t value) {
    g_maxWidth = value;
    Window_SetMaxWidth(value);
}
void GR_Window_SetMinHeight(int32_t value) {
    g_minHeight = value;
    Window_SetMinHeight(value);
}
void GR_Window_SetMaxHeight(int32_t value) {
    g_maxHeight = value;
    Window_SetMaxHeight(value);
}
int32_t GR_Window_GetMinWidth() { return g_minWidth; }
int32_t GR_Window_GetMaxWidth() { return g_maxWidth; }
int32_t GR_Window_GetMinHeight() { return g_minHeight; }
int32_t GR_Window_GetMaxHeight() { return g_maxHeight; }

void GR_Window_SetColour(uint32_t colour) { g_colour = colour | 0xFF000000u; }
uint32_t GR_Window_GetColour() { return g_colour & 0xFFFFFFu; }

void GR_Window_SetCaption(const char* text, bool force) {
    const char* t = text != nullptr ? text : "";
    char* copy = MemoryManager_CopyRange(t, strlen(t));
    ZV_FREE(g_caption);
    g_caption = copy;
    Window_SetCaption(g_caption, force);
}

const char* GR_Window_GetCaption() { return g_caption; }

bool GR_Window_FitSize(int32_t* width, int32_t* height) {
    // A side below 1 is refused by X (the process would end) and makes no
    // screen: such a size changes nothing.
    if (*width < 1 || *height < 1) return false;
    // Clamped to the X screen as at window creation, so that the screen
    // render target of the next device reset can always be made.
    int screenW = g_DisplayWidth, screenH = g_DisplayHeight;
    if (Window_State.display != nullptr) {
        screenW = DisplayWidth(Window_State.display, 0);
        screenH = DisplayHeight(Window_State.display, 0);
    }
    if (screenW > 0 && *width > screenW) *width = screenW;
    if (screenH > 0 && *height > screenH) *height = screenH;
    return true;
}

void GR_Window_SetRectangle(int x, int y, int width, int height) {
    Window_SetPosition(x, y);
    int32_t w = width, h = height;
    if (GR_Window_FitSize(&w, &h)) Window_SetSize(w, h);
}
