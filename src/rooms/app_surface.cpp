// The application surface the views are drawn on, its letterboxed drawing
// into the window, the GUI space of the Draw GUI events, and the window's
// size at room start.
#include <cmath>
#include <cstddef>
#include <initializer_list>

#include "gfx/device.h"
#include "gfx/matrices.h"
#include "gfx/render_state.h"
#include "gfx/textures.h"
#include "gfx/vertex_batch.h"
#include "gfx/window.h"
#include "rooms/room.h"
#include "rooms/rooms.h"
#include "rooms/view.h"
#include "runtime/runtime.h"

namespace {
// The top bit is set, so the value is negative as int32_t and fails the "id >= 0" tests, while
// GUI_BuildMatrices compares against it exactly.
constexpr int32_t kNoSurface = static_cast<int32_t>(0xFEEEDEADu);
// Marks a maximise offset as not given. It is a power of two, which a float holds exactly, so
// testing it with == works.
constexpr float kNoOffset = 2147483648.0f;
}  // namespace

// The values are matched by position, so adding or moving a field in AppSurfaceState means
// changing this list too.
AppSurfaceState AppSurface = {true, true, kNoSurface, -1, -1, -1, -1, false, -1, -1, true};
bool GR_AppSurfaceEnabled = true;
bool GR_AppSurfaceActive = true;

// ---- What the surfaces ask of the application surface.

int32_t Room_ApplicationSurface() { return AppSurface.id; }
void Room_SetApplicationSurface(int32_t id) { AppSurface.id = id; }

void Room_GetApplicationSurfaceSize(int32_t* width, int32_t* height) {
    *width = AppSurface.width;
    *height = AppSurface.height;
}

// Changes only the recorded size; the surface itself is resized through
// Room_RequestApplicationSurfaceResize.
void Room_SetApplicationSurfaceSize(int32_t width, int32_t height) {
    AppSurface.width = width;
    AppSurface.height = height;
}

// Nothing is resized until AppSurface_Prepare runs with the surface enabled. A second request
// before then replaces the first.
void Room_RequestApplicationSurfaceResize(int32_t width, int32_t height) {
    AppSurface.resizePending = true;
    AppSurface.resizeWidth = width;
    AppSurface.resizeHeight = height;
}

void Room_SetGUIView() { GUI_SetupView(); }

// ---- The builtins' switches.

void AppSurface_Enable(bool on) {
    // The size is kept before switching off, because Prepare overwrites width and height with the
    // window's while the surface is off. The test uses the old state, so switching back on does
    // not replace the kept size with the window's.
    if (AppSurface.enabled) {
        AppSurface.requestedWidth = AppSurface.width;
        AppSurface.requestedHeight = AppSurface.height;
    }
    AppSurface.enabled = on;
    GR_AppSurfaceEnabled = on;
}

void AppSurface_SetDrawEnabled(bool on) { AppSurface.drawEnabled = on; }
bool AppSurface_IsEnabled() { return AppSurface.enabled; }

// ---- Once a frame.

void AppSurface_Prepare() {
    AppSurfaceState& s = AppSurface;
    if (s.width < 0 || s.height < 0) {
        s.width = Game_WindowWidth;
        s.height = Game_WindowHeight;
    }
    if (s.enabled) {
        // inUse still holds last frame's answer, so this catches the first frame after switching
        // on. A 640x360 surface switched off in a 1280x720 window records 1280x720 meanwhile, and
        // gets 640x360 back here before it is created.
        if (!s.inUse && s.requestedWidth > 0 && s.requestedHeight > 0) {
            s.width = s.requestedWidth;
            s.height = s.requestedHeight;
        }
        // The id can outlive its surface, hence the existence check. The marker is written first
        // so that a failed creation leaves no stale id.
        if (s.id < 0 || !Rooms_Host.Surface_Exists(s.id)) {
            s.id = kNoSurface;
            const int32_t id = Rooms_Host.Surface_Create(s.width, s.height, -1);
            if (id >= 0) s.id = id;
        }
        // Done after creation, so a surface made this frame also takes the requested size.
        if (s.resizePending) {
            if (s.id >= 0) Rooms_Host.Surface_Resize(s.id, s.resizeWidth, s.resizeHeight);
            s.width = s.resizeWidth;
            s.height = s.resizeHeight;
            s.resizePending = false;
        }
    } else {
        s.width = Rooms_Host.GR_Window_GetWidth();
        s.height = Rooms_Host.GR_Window_GetHeight();
        if (s.id >= 0 && Rooms_Host.Surface_Exists(s.id)) Rooms_Host.Surface_Free(s.id, true);
        s.id = kNoSurface;
    }
    // A surface that could not be made is tried again next frame; this frame
    // draws straight into the window.
    s.inUse = s.enabled && s.id >= 0;
}

// Fits the source's shape into the rectangle and centres it. 320x240 into 1920x1080 at 0,0 gives a
// = 1.333 and w / a = 1440, more than 1080, so the width becomes 1440 and x 240. The inputs are
// passed by value, so out may be the array they came from.
void AppSurface_Letterbox(float sw, float sh, float x, float y, float w, float h, float out[4]) {
    out[0] = x;
    out[1] = y;
    out[2] = w;
    out[3] = h;
    // An empty source has no aspect ratio; the full rectangle already in out stands.
    if (sw <= 0.0f || sh <= 0.0f) return;
    const float a = sw / sh;
    // Too tall: bars go above and below. An exact fit takes neither branch.
    if (h > w / a) {
        out[3] = w * sh / sw;
        out[1] = y + (h - out[3]) / 2.0f;
    } else if (h < w / a) {
        out[2] = a * h;
        out[0] = x + (w - out[2]) / 2.0f;
    }
}

void AppSurface_DrawInWindow(int32_t id, int32_t x, int32_t y, int32_t w, int32_t h, bool keepAspect,
                             bool resetStates) {
    // Draws already queued must go out under the states they were queued with, before those are
    // changed.
    Graphics_FlushBatch();
    if (Rooms_Host.Surface_GetTexture(id) < 0) return;
    const float sw = static_cast<float>(Rooms_Host.Surface_GetWidth(id));
    const float sh = static_cast<float>(Rooms_Host.Surface_GetHeight(id));
    // The copy needs these states off, but the game's own values must come
    // back afterwards: nothing else sets them again, so without the restore
    // every later frame would draw unblended.
    constexpr int kCopyStates[] = {RS_CULLMODE,         RS_ZENABLE,         RS_LIGHTING,     RS_FOGENABLE,
                                   RS_ALPHABLENDENABLE, RS_ALPHATESTENABLE, RS_STENCILENABLE};
    uint32_t saved[sizeof kCopyStates / sizeof kCopyStates[0]] = {};
    if (resetStates) {
        for (size_t i = 0; i < sizeof kCopyStates / sizeof kCopyStates[0]; ++i) {
            saved[i] = RenderState_Get(kCopyStates[i]);
            RenderState_Set(kCopyStates[i], 0);
        }
    }
    float dest[4] = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(w), static_cast<float>(h)};
    if (keepAspect) AppSurface_Letterbox(sw, sh, dest[0], dest[1], dest[2], dest[3], dest);
    Rooms_Host.Surface_DrawStretched(id, 0xFFFFFFu, dest[0], dest[1], dest[2], dest[3], 1.0f);
    // The stretched copy has to be flushed before the restore, or it would be drawn with the
    // game's states.
    Graphics_FlushBatch();
    if (resetStates) {
        // Left and right follow the drawn picture, while top and bottom span the window: the
        // 1440-wide example gives 240, 0, 1680, 1080.
        AppSurface_ScreenBounds = {static_cast<int32_t>(dest[0]), 0, static_cast<int32_t>(dest[0] + dest[2]),
                                   Rooms_Host.GR_Window_GetHeight()};
        for (size_t i = 0; i < sizeof kCopyStates / sizeof kCopyStates[0]; ++i)
            RenderState_Set(kCopyStates[i], saved[i]);
        RenderState_ApplyAll();
    }
}

// ---- GUI space.

void GUI_BuildMatrices(float view[16], float inverse[16], float* scaleX, float* scaleY, float* offsetX,
                       float* offsetY) {
    // Every fifth element, 0, 5, 10 and 15, is the diagonal, so both start as identity.
    for (int i = 0; i < 16; ++i) view[i] = inverse[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    const bool noSurface = AppSurface.id == kNoSurface;
    int32_t gw = -1, gh = -1;
    GUI_GetSize(&gw, &gh);
    // A negative side means no GUI size was set, and each side falls back on its own.
    if (gw < 0) gw = noSurface ? Rooms_Host.GR_Window_GetWidth() : AppSurface.width;
    if (gh < 0) gh = noSurface ? Rooms_Host.GR_Window_GetHeight() : AppSurface.height;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    Rooms_Host.GR_Window_AppSurfaceRect(&left, &top, &right, &bottom);
    const float rw = static_cast<float>(right - left), rh = static_cast<float>(bottom - top);
    const float W = static_cast<float>(Rooms_Host.GR_Window_GetWidth());
    const float H = static_cast<float>(Rooms_Host.GR_Window_GetHeight());
    bool maximise = false;
    float mox = kNoOffset, moy = kNoOffset, msx = 1.0f, msy = 1.0f;
    GUI_GetMaximise(&maximise, &mox, &moy, &msx, &msy);
    float sx, sy, ox, oy;
    if (maximise) {
        // The projection is centred on the origin, so half the window is taken off to put GUI 0,0
        // at the top left: -640, -360 for 1280x720.
        ox = (mox == kNoOffset ? 0.0f : mox) - std::floor(W * 0.5f);
        oy = (moy == kNoOffset ? 0.0f : moy) - std::floor(H * 0.5f);
        sx = msx;
        sy = msy;
    } else {
        // A GUI side of 0 (or no window) would divide by zero: scale 1.
        sx = gw != 0 ? rw / static_cast<float>(gw) : 1.0f;
        sy = gh != 0 ? rh / static_cast<float>(gh) : 1.0f;
        // Half the surface's rectangle, not the window, centres the GUI with the picture. A
        // 1440-wide rectangle in a 1920 window starts at -720, which is 240 pixels in from the
        // left edge at -960.
        ox = -std::floor(rw * 0.5f);
        oy = -std::floor(rh * 0.5f);
    }
    // A scale of 0 can still come from the maximise settings or an empty rectangle, and the
    // inverse divides by it.
    if (sx == 0.0f) sx = 1.0f;
    if (sy == 0.0f) sy = 1.0f;
    // Scaling comes before the offsets are added, so the offsets stay in window pixels.
    for (int i : {0, 4, 8}) {
        view[i] *= sx;
        inverse[i] *= 1.0f / sx;
    }
    for (int i : {1, 5, 9}) {
        view[i] *= sy;
        inverse[i] *= 1.0f / sy;
    }
    view[12] += ox;
    view[13] += oy;
    // Places the GUI well inside the 1 to 32000 depth range that GUI_SetupView gives the
    // projection.
    view[14] += 16000.0f;
    // Maps a window pixel p to (p - W / 2 - ox) / sx. In the 1920 example W / 2 + ox is 240, so
    // pixel 240 lands on GUI 0.
    inverse[12] -= (W * 0.5f + ox) / sx;
    inverse[13] -= (H * 0.5f + oy) / sy;
    inverse[14] -= 1.0f;
    *scaleX = sx;
    *scaleY = sy;
    *offsetX = ox;
    *offsetY = oy;
}

namespace {

// Steps 3 and 4 of the GUI set-up: the view matrix and the visible bounds.
void SetGUIViewAndBounds() {
    float view[16], inverse[16], sx, sy, ox, oy;
    GUI_BuildMatrices(view, inverse, &sx, &sy, &ox, &oy);
    Matrix44 v;
    for (int i = 0; i < 16; ++i) v.m[i] = view[i];
    Graphics_SetMatrix(MATRIX_VIEW, &v);
    GUI_SetMatrix(inverse);
    const float W = static_cast<float>(Rooms_Host.GR_Window_GetWidth());
    const float H = static_cast<float>(Rooms_Host.GR_Window_GetHeight());
    LayerViewRect& r = View_CurrentRect;
    // Runs the window's edges back through the view. Floor and ceil round outwards so that partly
    // visible units count: W 1280, ox -640 and sx 3 give 0 to 426.67, stored as 427.
    r.left = static_cast<int32_t>(std::floor((-W * 0.5f - ox) / sx));
    r.right = static_cast<int32_t>(std::ceil((W * 0.5f - ox) / sx));
    r.top = static_cast<int32_t>(std::floor((-H * 0.5f - oy) / sy));
    r.bottom = static_cast<int32_t>(std::ceil((H * 0.5f - oy) / sy));
    // Culling works on the back end's bounds: they follow the GUI's.
    Graphics_SetViewBounds(static_cast<float>(r.left), static_cast<float>(r.top),
                           static_cast<float>(r.right - r.left), static_cast<float>(r.bottom - r.top), 0.0f);
    Graphics_MarkWorldDirty();
}

}  // namespace

void GUI_SetupView() {
    const int32_t W = Rooms_Host.GR_Window_GetWidth(), H = Rooms_Host.GR_Window_GetHeight();
    Graphics_SetViewport(0, 0, W, H);
    Matrix44 projection;
    // The sign of the height decides which way y runs, and it flips with g_TargetSign.
    Matrix_BuildOrtho(&projection, static_cast<float>(W), -static_cast<float>(H) * static_cast<float>(g_TargetSign),
                      1.0f, 32000.0f);
    Graphics_SetMatrix(MATRIX_PROJECTION, &projection);
    SetGUIViewAndBounds();
}

// Refreshes only the view matrix and bounds; viewport and projection stay as they were.
void AppSurface_ComputeScreenBounds() { SetGUIViewAndBounds(); }

void Room_UpdateWindowSize() {
    CRoom* room = Run_CurrentRoom;
    if (!room) return;
    // The 8x8 minimum applies only with views on, and is what remains when none is visible.
    int32_t w = 8, h = 8;
    if (!room->m_viewsEnabled) {
        w = room->m_width;
        h = room->m_height;
    } else {
        for (const RoomView* v : room->m_views) {
            if (!v || !v->visible) continue;
            // Takes the farthest right and bottom edges, not a sum: ports 640x480 at 0,0 and
            // 320x600 at 640,0 give 960x600.
            if (v->portX + v->portW > w) w = v->portX + v->portW;
            if (v->portY + v->portH > h) h = v->portY + v->portH;
        }
    }
    if (w > Display_GetWidth()) w = Display_GetWidth();
    if (h > Display_GetHeight()) h = Display_GetHeight();
    // The screen size is set only when it differs from the window's.
    if (w != Rooms_Host.GR_Window_GetWidth() || h != Rooms_Host.GR_Window_GetHeight()) Graphics_SetScreenSize(w, h);
}
