// The view-port records behind the window mapping (drawing's own header;
// other subsystems use draw/draw.h).
#pragma once
#include <cstdint>

#include "draw/draw.h"

struct WindowPort {
    bool inUse = false;
    float viewX = 0, viewY = 0, viewW = 0, viewH = 0;  // the room rectangle shown
    float portX = 0, portY = 0, portW = 0, portH = 0;  // where, in application-surface pixels
    float angle = 0;                                   // degrees
    int32_t surface = -1;                              // -1: the application surface
    int32_t camera = -1;
};
extern WindowPort GR_Ports[GR_PortCount];

class CRoom;

// What the mapping works with: the window's client size, the application
// surface's (the window's own when there is no surface yet), the port scale,
// and the letterbox (keep-aspect and surface-active both set) with its
// offsets.
struct WindowMetrics {
    float W, H;
    float AW, AH;
    float portScaleX, portScaleY;
    bool letterbox;
    int32_t lx, ly;
};
WindowMetrics GR_Window_MetricsFor(float W, float H, float AW, float AH, bool keepAspect, bool surfaceActive,
                                   float portScaleX = 1.0f, float portScaleY = 1.0f);
// The live values.
WindowMetrics GR_Window_Metrics();

// The mappings for given metrics and room (the public GR_Window_ forms call
// them with the live values and the current room).
void Mapping_AppSurfaceRect(const WindowMetrics& m, int32_t* left, int32_t* top, int32_t* right, int32_t* bottom);
void Mapping_WindowToView(const WindowMetrics& m, int32_t index, int32_t wx, int32_t wy, int32_t* rx, int32_t* ry);
int32_t Mapping_FindViewAt(const WindowMetrics& m, const CRoom* room, int32_t wx, int32_t wy);
void Mapping_WindowToRoom(const WindowMetrics& m, const CRoom* room, int32_t wx, int32_t wy, int32_t* rx,
                          int32_t* ry);
