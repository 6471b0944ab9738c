// The debug overlay's state (drawing's own header; other subsystems use
// draw/draw.h).
#pragma once
#include <cstdint>

// The graphics device's frame calls (through Gfx_Host): the start values
// (bar scale, markers, font texture, line height), and the frame bracket.
void DebugOverlay_Init();
void DebugOverlay_BeginFrame();
void DebugOverlay_Draw();

struct GLTexture;
struct VertexColour;

constexpr int kDebugMaxMarkers = 1024;

struct TimingMarker {
    int64_t start, end;  // microseconds of Timing_Time
    uint32_t colour;     // alpha in the top byte, red in the low byte
    const char* label;   // not copied
};

struct DebugTimingState {
    TimingMarker markers[kDebugMaxMarkers];
    int used = 0;
    TimingMarker* stack[kDebugMaxMarkers];  // open markers, innermost last
    int depth = 0;
    bool begun = false;
    int64_t frameStart = 0;
};
extern DebugTimingState DebugTiming;

struct DebugOverlayState {
    float fpsReal = 0.0f;
    int32_t pointerX = 0, pointerY = 0;  // overlay space
    int32_t tapPosition = 0;             // shared by both tap sequences
    GLTexture* font = nullptr;
};
extern DebugOverlayState DebugOverlay;

// One step of a tap sequence: a cell of the window's 10 x 10 grid and how
// far off a tap may land.
struct DebugTapStep {
    int8_t column, row, tolerance;
};

void DebugOverlay_HandleInput();
bool DebugOverlay_TapStep(int32_t* position, const DebugTapStep* sequence, int32_t length);
bool DebugOverlay_PointInRect(int32_t x, int32_t y, int32_t w, int32_t h);
void DebugOverlay_DrawTimingBars();
// One bar quad (two triangles, depth 0.5) from x0 to x1 at y 10..20, the
// timing bars' row; returns the vertex after the six written.
VertexColour* DebugOverlay_BarQuad(VertexColour* v, float x0, float x1, uint32_t colour);
// The memory bar's segment from one byte total to another on a scale of
// `scale` bytes across `width` pixels, at y 30..40.
VertexColour* DebugOverlay_BarSegment(VertexColour* v, int64_t from, int64_t to, int64_t scale, float width,
                                      uint32_t colour);
// Four segments whose ends are the loaded data's size and the memory
// manager's byte totals, on a scale from 24 MiB that triples until it holds
// the largest; not part of the frame end.
void DebugOverlay_DrawMemoryBar();
void DebugOverlay_DrawInfoPanel();
void DebugOverlay_DrawFpsLine(float rate);
