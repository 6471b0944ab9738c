// The frame drawing of the room: the views step, the view cache and the
// camera set-ups, the draw events, the legacy depth merge, the application
// surface and the GUI space. Rooms' own header. Main thread only.
#pragma once
#include <cstdint>

#include "rooms/layer.h"

class CCamera;
class CInstance;

// --- View state: the view rectangle being drawn (room coordinates) and the
// port scale (application-surface pixels per port unit; 1 outside views).
extern LayerViewRect View_CurrentRect;
extern float View_PortScaleX, View_PortScaleY;
// Microseconds spent clearing targets and resetting the application surface.
extern int64_t View_ClearTime;

void View_CreateDefaultCamera();
// Points the camera at the rectangle (through the view cache when it is 2D)
// and applies it; nothing for a null camera.
void View_ApplyCameraRect(CCamera* camera, float x, float y, float w, float h, float angle);
// The same on the default camera, which then becomes the active camera.
void View_ApplyDefaultCamera(float x, float y, float w, float h, float angle);
// Forgets every cached view (game start: the frame counter restarts).
void View_ResetCache();

// --- Frame drawing.
void Room_UpdateViews();
void Room_DrawView(const LayerViewRect& rect);
void Room_PerformDrawEvent(const LayerViewRect& rect, int32_t type, int32_t subtype);
bool Room_PerformPreDrawEvent(const LayerViewRect& rect, int32_t type, int32_t subtype, bool clear);
void Room_DrawInstancesTilesParticles(const LayerViewRect& rect);
void Room_DrawInstancesParticles(const LayerViewRect& rect);
void Room_DrawInstances(const LayerViewRect& rect);
// The Draw event of an instance, or its sprite when it has none.
void Room_DrawInstance(CInstance* instance);

// --- Application surface and GUI space.
struct AppSurfaceState {
    bool enabled;
    bool inUse;
    int32_t id;
    int32_t width, height;
    int32_t requestedWidth, requestedHeight;
    bool resizePending;
    int32_t resizeWidth, resizeHeight;
    bool drawEnabled;
};
extern AppSurfaceState AppSurface;
// Creates, resizes or drops the surface for this frame and notes it in use.
void AppSurface_Prepare();
void AppSurface_DrawInWindow(int32_t id, int32_t x, int32_t y, int32_t w, int32_t h, bool keepAspect,
                             bool resetStates);
// Where a surface of sw x sh lands in the rectangle (x, y, w, h) when it
// keeps its aspect ratio.
void AppSurface_Letterbox(float sw, float sh, float x, float y, float w, float h, float out[4]);
void AppSurface_Enable(bool on);
void GUI_BuildMatrices(float view[16], float inverse[16], float* scaleX, float* scaleY, float* offsetX,
                       float* offsetY);
void GUI_SetupView();
void AppSurface_ComputeScreenBounds();
void Room_UpdateWindowSize();
