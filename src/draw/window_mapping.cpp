// Mapping window positions into the room: the letterbox of the application
// surface, window to view and room, room to port pixels, the view under a
// point and the pointer devices in room coordinates. Views draw through
// ports set by the room drawing each frame; a room has eight views, so only
// ports 0-7 can be matched. Layer-era ports map through their camera's
// view-projection matrices (angle and any projection included); older ports
// through their view rectangle and angle.
#include <cmath>
#include <cstdint>

#include "draw/draw.h"
#include "draw/window_state.h"
#include "gfx/device.h"
#include "gfx/window.h"
#include "objects/objects.h"
#include "rooms/room.h"
#include "rooms/rooms.h"
#include "runtime/runtime.h"

namespace {

bool PortIndexOk(int32_t index) { return static_cast<uint32_t>(index) < GR_PortCount; }

// A quotient that is 0 where the divisor is: a window or surface of no size
// maps everything to 0 rather than to infinity.
float Quotient(float a, float b) { return b == 0.0f ? 0.0f : a / b; }

int32_t Trunc(float v) {
    if (!(v > -2147483520.0f)) return INT32_MIN;  // also NaN
    if (v >= 2147483520.0f) return INT32_MAX;
    return static_cast<int32_t>(v);
}

// Nearest integer in the current rounding mode, saturated.
int32_t Round(double v) {
    if (!(v > -2147483648.0)) return INT32_MIN;
    if (v >= 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(std::nearbyint(v));
}

bool Mappable(int32_t index) {
    if (!PortIndexOk(index)) return false;
    const WindowPort& p = GR_Ports[index];
    return p.inUse && p.portW != 0.0f && p.portH != 0.0f;
}

// A port that can be under the pointer: in use, one of the room's eight
// views, visible and drawing into the application surface.
bool Qualifies(const CRoom* room, int32_t index) {
    if (index < 0 || index >= ROOM_VIEW_COUNT || !GR_Ports[index].inUse) return false;
    const RoomView* view = room->m_views[index];
    return view != nullptr && view->visible && view->surfaceId == -1;
}

bool AnyQualifies(const CRoom* room) {
    for (int32_t i = 0; i < ROOM_VIEW_COUNT; ++i) {
        if (Qualifies(room, i)) return true;
    }
    return false;
}

// Window x to application-surface x (before the port offset), with or
// without the letterbox offset subtracted from the position.
int32_t ToSurfaceX(const WindowMetrics& m, float wx) {
    return Trunc(Quotient(Quotient(m.AW, m.W - 2.0f * float(m.lx)), m.portScaleX) * wx);
}
int32_t ToSurfaceY(const WindowMetrics& m, float wy) {
    return Trunc(Quotient(Quotient(m.AH, m.H - 2.0f * float(m.ly)), m.portScaleY) * wy);
}

// Port pixels of a room position, in double or (for the pointer warp) in
// single precision.
template <typename Real>
void LegacyRoomToPort(const WindowPort& p, Real rx, Real ry, Real threshold, int32_t* outX, int32_t* outY) {
    const Real sx = (rx - Real(p.viewX)) * Real(p.portW) / Real(p.viewW);
    const Real sy = (ry - Real(p.viewY)) * Real(p.portH) / Real(p.viewH);
    if (std::fabs(Real(p.angle)) < threshold) {
        *outX = Round(double(sx + Real(p.portX)));
        *outY = Round(double(sy + Real(p.portY)));
        return;
    }
    const Real a = Real(p.angle) * Real(3.1415927f) / Real(180);
    const Real hw = Real(p.portW) * Real(0.5), hh = Real(p.portH) * Real(0.5);
    const Real dx = sx - hw, dy = sy - hh;
    const Real c = std::cos(a), s = std::sin(a);
    *outX = Round(double(hw + Real(p.portX) + c * dx + s * dy));
    *outY = Round(double(hh + Real(p.portY) - s * dx + c * dy));
}

}  // namespace

WindowMetrics GR_Window_MetricsFor(float W, float H, float AW, float AH, bool keepAspect, bool surfaceActive,
                                   float portScaleX, float portScaleY) {
    WindowMetrics m;
    m.W = W;
    m.H = H;
    // Before the application surface exists it stands for the window.
    m.AW = AW > 0.0f && AH > 0.0f ? AW : W;
    m.AH = AW > 0.0f && AH > 0.0f ? AH : H;
    m.portScaleX = portScaleX;
    m.portScaleY = portScaleY;
    m.letterbox = keepAspect && surfaceActive && m.AW > 0.0f && m.AH > 0.0f;
    m.lx = m.ly = 0;
    if (m.letterbox) {
        const float a = m.AW / m.AH;
        if (m.H > m.W / a) {
            m.ly = Trunc((m.H - m.W * (m.AH / m.AW)) * 0.5f);
        } else {
            m.lx = Trunc((m.W - a * m.H) * 0.5f);
        }
    }
    return m;
}

WindowMetrics GR_Window_Metrics() {
    int32_t aw = -1, ah = -1;
    Room_GetApplicationSurfaceSize(&aw, &ah);
    return GR_Window_MetricsFor(float(g_ClientWidth), float(g_ClientHeight), float(aw), float(ah),
                                g_GraphicsDevice.infoKeepAspect, GR_AppSurfaceActive, Room_PortScaleX(),
                                Room_PortScaleY());
}

void Mapping_AppSurfaceRect(const WindowMetrics& m, int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) {
    *left = *top = 0;
    *right = Trunc(m.W);
    *bottom = Trunc(m.H);
    if (!m.letterbox) return;
    const float a = m.AW / m.AH;
    if (m.H > m.W / a) {
        const float s = m.W * (m.AH / m.AW);
        *top = Trunc((m.H - s) * 0.5f);
        *bottom = Trunc(float(*top) + s);
    } else {
        const float s = a * m.H;
        *left = Trunc((m.W - s) * 0.5f);
        *right = Trunc(float(*left) + s);
    }
}

void GR_Window_AppSurfaceRect(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) {
    Mapping_AppSurfaceRect(GR_Window_Metrics(), left, top, right, bottom);
    AppSurface_ScreenBounds = {*left, *top, *right, *bottom};
}

void Mapping_WindowToView(const WindowMetrics& m, int32_t index, int32_t windowX, int32_t windowY, int32_t* roomX,
                          int32_t* roomY) {
    if (!Mappable(index)) return;
    const WindowPort& p = GR_Ports[index];
    int32_t ax = ToSurfaceX(m, float(windowX - m.lx));
    int32_t ay = ToSurfaceY(m, float(windowY - m.ly));
    ax -= Trunc(p.portX);
    ay -= Trunc(p.portY);
    *roomX = ax;
    *roomY = ay;
    if (Game_LayerEra) {
        // A port without a camera keeps the port-relative position.
        float viewProj[16], inv[16];
        if (!Camera_GetMappingMatrices(p.camera, viewProj, inv)) return;
        const float nx = float(ax) / p.portW * 2.0f - 1.0f;
        const float ny = float(ay) / p.portH * 2.0f - 1.0f;
        *roomX = Trunc(inv[0] * nx + inv[4] * ny + inv[12] + 0.5f);
        *roomY = Trunc(inv[1] * nx + inv[5] * ny + inv[13] + 0.5f);
        return;
    }
    const float sx = float(ax) * p.viewW / p.portW;
    const float sy = float(ay) * p.viewH / p.portH;
    if (std::fabs(p.angle) < 0.0001f) {
        *roomX = Round(double(sx + p.viewX));
        *roomY = Round(double(sy + p.viewY));
        return;
    }
    const float a = p.angle * -3.1415927f / 180.0f;
    const float hw = p.viewW * 0.5f, hh = p.viewH * 0.5f;
    const double dx = double(sx - hw), dy = double(sy - hh);
    const double c = std::cos(double(a)), s = std::sin(double(a));
    *roomX = Round(double(hw + p.viewX) + c * dx + s * dy);
    *roomY = Round(double(hh + p.viewY) - s * dx + c * dy);
}

void GR_Window_RoomToPort(int32_t index, int32_t* portX, int32_t* portY, float roomX, float roomY) {
    *portX = Round(double(roomX));
    *portY = Round(double(roomY));
    if (!PortIndexOk(index)) return;
    const WindowPort& p = GR_Ports[index];
    if (!p.inUse || p.viewW == 0.0f || p.viewH == 0.0f) return;
    if (!Game_LayerEra) {
        LegacyRoomToPort<double>(p, roomX, roomY, 0.01, portX, portY);
        return;
    }
    // Through the camera into clip space, then into the port's pixels; a
    // port without a camera, or a point the projection sends to infinity,
    // keeps the rounded room position.
    float m[16], inv[16];
    if (!Camera_GetMappingMatrices(p.camera, m, inv)) return;
    const double cx = double(m[0]) * roomX + double(m[4]) * roomY + m[12];
    const double cy = double(m[1]) * roomX + double(m[5]) * roomY + m[13];
    const double cw = double(m[3]) * roomX + double(m[7]) * roomY + m[15];
    if (cw == 0.0) return;
    // A whole room position lies on a pixel's edge, where the rounding of
    // the single-precision matrices would truncate to the pixel before it: a
    // 1/1024 pixel nudge keeps it in the pixel it starts.
    constexpr double kNudge = 1.0 / 1024.0;
    *portX = Trunc(float((cx / cw * 0.5 + 0.5) * p.portW + p.portX + kNudge));
    *portY = Trunc(float((cy / cw * 0.5 + 0.5) * p.portH + p.portY + kNudge));
}

int32_t Mapping_FindViewAt(const WindowMetrics& m, const CRoom* room, int32_t windowX, int32_t windowY) {
    if (room == nullptr || !AnyQualifies(room)) return -1;
    for (int32_t i = GR_PortCount - 1; i >= 0; --i) {
        if (!Qualifies(room, i) || !Mappable(i)) continue;
        const WindowPort& p = GR_Ports[i];
        int32_t rx = 0, ry = 0;
        Mapping_WindowToView(m, i, windowX, windowY, &rx, &ry);
        if (Game_LayerEra) {
            const int32_t ax = ToSurfaceX(m, float(windowX)), ay = ToSurfaceY(m, float(windowY));
            if (p.portX <= float(ax) && float(ax) < p.portX + p.portW && p.portY <= float(ay) &&
                float(ay) < p.portY + p.portH)
                return i;
        } else if (p.viewX <= float(rx) && float(rx) < p.viewX + p.viewW && p.viewY <= float(ry) &&
                   float(ry) < p.viewY + p.viewH) {
            return i;
        }
    }
    return -1;
}

void Mapping_WindowToRoom(const WindowMetrics& m, const CRoom* room, int32_t windowX, int32_t windowY, int32_t* roomX,
                          int32_t* roomY) {
    if (room == nullptr) {
        *roomX = windowX - m.lx;
        *roomY = windowY - m.ly;
        return;
    }
    if (!AnyQualifies(room)) {
        *roomX = Trunc(Quotient(float(windowX - m.lx) * float(room->m_width), m.W - 2.0f * float(m.lx)));
        *roomY = Trunc(Quotient(float(windowY - m.ly) * float(room->m_height), m.H - 2.0f * float(m.ly)));
        return;
    }
    // Each port tried leaves its mapping in the outputs; the first hit ends
    // the search.
    for (int32_t i = GR_PortCount - 1; i >= 0; --i) {
        if (!Qualifies(room, i)) continue;
        Mapping_WindowToView(m, i, windowX, windowY, roomX, roomY);
        if (!Mappable(i)) continue;
        const WindowPort& p = GR_Ports[i];
        if (Game_LayerEra) {
            const int32_t ax = ToSurfaceX(m, float(windowX)), ay = ToSurfaceY(m, float(windowY));
            if (p.portX <= float(ax) && float(ax) < p.portX + p.portW && p.portY <= float(ay) &&
                float(ay) < p.portY + p.portH)
                return;
        } else if (p.viewX <= float(*roomX) && float(*roomX) < p.viewX + p.viewW && p.viewY <= float(*roomY) &&
                   float(*roomY) < p.viewY + p.viewH) {
            return;
        }
    }
}

void GR_Window_WindowToView(int32_t index, int32_t windowX, int32_t windowY, int32_t* roomX, int32_t* roomY) {
    Mapping_WindowToView(GR_Window_Metrics(), index, windowX, windowY, roomX, roomY);
}

int32_t GR_Window_FindViewAt(int32_t windowX, int32_t windowY) {
    return Mapping_FindViewAt(GR_Window_Metrics(), Room_Current(), windowX, windowY);
}

void GR_Window_WindowToRoom(int32_t windowX, int32_t windowY, int32_t* roomX, int32_t* roomY) {
    Mapping_WindowToRoom(GR_Window_Metrics(), Room_Current(), windowX, windowY, roomX, roomY);
}

void GR_Window_WindowToGUI(int32_t windowX, int32_t windowY, int32_t* guiX, int32_t* guiY) {
    int32_t guiW = -1, guiH = -1, offX = 0, offY = 0;
    GUI_GetSize(&guiW, &guiH);
    GUI_GetMouseOffset(&offX, &offY);
    const int64_t W = g_ClientWidth, H = g_ClientHeight;
    const int64_t gw = guiW < 0 ? W : guiW, gh = guiH < 0 ? H : guiH;
    *guiX = W == 0 ? 0 : static_cast<int32_t>(gw * (int64_t(windowX) - offX) / W);
    *guiY = H == 0 ? 0 : static_cast<int32_t>(gh * (int64_t(windowY) - offY) / H);
}

void GR_Window_DeviceMouse(int32_t device, int32_t* x, int32_t* y) {
    if (static_cast<uint32_t>(device) > 9) {
        *x = *y = 0;
        return;
    }
    *x = Draw_Host.Device_GetMouseXRaw(device);
    *y = Draw_Host.Device_GetMouseYRaw(device);
    if (Room_Current() != nullptr) GR_Window_WindowToRoom(*x, *y, x, y);
}

int32_t GR_Window_DeviceMouseX(int32_t device) {
    int32_t x, y;
    GR_Window_DeviceMouse(device, &x, &y);
    return x;
}

int32_t GR_Window_DeviceMouseY(int32_t device) {
    int32_t x, y;
    GR_Window_DeviceMouse(device, &x, &y);
    return y;
}

int32_t GR_Window_MouseX() { return Draw_Host.Device_GetMouseXRaw(0); }
int32_t GR_Window_MouseY() { return Draw_Host.Device_GetMouseYRaw(0); }

// A port that maps nothing leaves the raw window position.
int32_t GR_Window_ViewMouseX(int32_t index) {
    int32_t x = Draw_Host.Device_GetMouseXRaw(0), y = Draw_Host.Device_GetMouseYRaw(0);
    GR_Window_WindowToView(index, x, y, &x, &y);
    return x;
}

int32_t GR_Window_ViewMouseY(int32_t index) {
    int32_t x = Draw_Host.Device_GetMouseXRaw(0), y = Draw_Host.Device_GetMouseYRaw(0);
    GR_Window_WindowToView(index, x, y, &x, &y);
    return y;
}

void GR_Window_SetViewMouse(int32_t index, float roomX, float roomY) {
    if (!PortIndexOk(index)) return;
    const WindowPort& p = GR_Ports[index];
    if (!p.inUse || p.viewW == 0.0f || p.viewH == 0.0f) return;
    int32_t x, y;
    if (Game_LayerEra) {
        GR_Window_RoomToPort(index, &x, &y, roomX, roomY);
    } else {
        LegacyRoomToPort<float>(p, roomX, roomY, 0.01f, &x, &y);
    }
    Window_SetMousePosition(x, y);
}

void GR_Window_SetViewsMouse(float roomX, float roomY) {
    for (int32_t i = 0; i < GR_PortCount; ++i) {
        if (GR_Ports[i].inUse) {
            GR_Window_SetViewMouse(i, roomX, roomY);
            return;
        }
    }
}
