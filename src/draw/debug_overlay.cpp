// The runner's debug overlay: the frame's timing markers, the real frame
// rate, and what is drawn over the game's image at the end of each frame (the
// timing bars with the frame-rate line, the information panel opened by a
// tap sequence, the audio debug lines), in window pixels.
#include "draw/debug_overlay.h"

#include <cstdlib>

#include "assets/assets.h"
#include "draw/draw.h"
#include "foundation/memory_manager.h"
#include "foundation/timing.h"
#include "gfx/builtin_images.h"
#include "gfx/device.h"
#include "gfx/matrices.h"
#include "gfx/render_state.h"
#include "gfx/textures.h"
#include "gfx/vertex_batch.h"
#include "gfx/window.h"
#include "objects/objects.h"
#include "rooms/room.h"
#include "runtime/runtime.h"

// The overlay starts hidden; "-debug" and show_debug_overlay switch it on.
int DebugOverlay_Flags = 0;
// This value holds until DebugOverlay_Init replaces it with one taken from the debug font's glyph
// table.
float debugLineHeight = 15.0f;
// The stack holds pointers into this object's own marker array, so a copy of the state would still
// point at the markers here.
DebugTimingState DebugTiming;
DebugOverlayState DebugOverlay;

namespace {

// A quarter of this is about 16667 microseconds, one frame at 60 per second, so each quarter of
// the window width stands for one such frame.
constexpr float kBarScale = 66666.664f;  // microseconds across the window width

// The two tap sequences on the window's 10 x 10 grid: the four corners
// clockwise from the top left and round again to open the panel; the four
// corners the other way round, twice, to show its menu.
const DebugTapStep kOpenSequence[7] = {{0, 0, 1}, {9, 0, 1}, {9, 9, 1}, {0, 9, 1},
                                       {0, 0, 1}, {9, 0, 1}, {9, 9, 1}};
// A tolerance of 1 lets a tap land one cell off on either axis: the step {9, 9, 1} accepts columns
// and rows 8 and 9.
const DebugTapStep kMenuSequence[8] = {{0, 0, 1}, {0, 9, 1}, {9, 9, 1}, {9, 0, 1},
                                       {0, 0, 1}, {0, 9, 1}, {9, 9, 1}, {9, 0, 1}};

// The render states the overlay changes and restores.
constexpr int kStateDepthTest = 1, kStateCull = 8, kStateBlend = 12, kStateFog = 13, kStateLighting = 21;

struct SavedDrawState {
    uint32_t depthTest, cull, lighting, fog;
    Matrix44 view, projection;
    bool orthographic;
    float zNear, zFar;
};
// There is one saved set, so DebugOverlay_BeginDraw and DebugOverlay_EndDraw must alternate; a
// nested begin would overwrite the game's values with the overlay's.
SavedDrawState g_saved;

void ToggleFlag(int flag) { DebugOverlay_Flags ^= flag; }

int32_t WindowW() { return Display_WindowSize.width; }
int32_t WindowH() { return Display_WindowSize.height; }

}  // namespace

// --- Timing markers

void DebugTiming_BeginFrame() {
    DebugTimingState& t = DebugTiming;
    t.depth = 0;
    // Set before the push below, because DebugTiming_Push starts a frame when none has begun and
    // the two would otherwise call each other without end.
    t.begun = true;
    t.frameStart = Timing_Time();
    t.used = 0;
    // Both counters restart with the frame, so the frame-rate line shows counts for one frame and
    // not a running sum.
    g_TextureBindCount = 0;
    g_VertexBatch.flushCount = 0;
    // With `used` at zero this becomes markers[0], the entry whose length DebugOverlay_EndFrame
    // turns into the frame rate. It has to be the first push of the frame.
    DebugTiming_Push(0xff000080u, "Total");
}

void DebugTiming_Push(uint32_t colour, const char* label) {
    DebugTimingState& t = DebugTiming;
    // A marker pushed outside a frame opens one first, so the "Total" marker still comes before
    // it.
    if (!t.begun) DebugTiming_BeginFrame();
    // Past 1024 markers a push is dropped. Depth grows only together with `used`, so this check
    // also keeps the stack within its equally long array.
    if (t.used >= kDebugMaxMarkers) return;
    TimingMarker& m = t.markers[t.used++];
    // Start and end are equal until the marker is closed, so an open marker has a defined length
    // of zero.
    m.start = m.end = Timing_Time();
    m.colour = colour;
    m.label = label;
    t.stack[t.depth++] = &m;
}

void DebugTiming_Pop() {
    DebugTimingState& t = DebugTiming;
    // A pop with nothing open is ignored. Otherwise depth is a count, so it is lowered first to
    // reach the innermost marker.
    if (t.depth == 0) return;
    t.stack[--t.depth]->end = Timing_Time();
}

// The graphics device's names for the frame's begin and end.
void DebugOverlay_BeginFrame() { DebugTiming_BeginFrame(); }
void DebugOverlay_Draw() { DebugOverlay_EndFrame(); }

// --- Frame end

void DebugOverlay_EndFrame() {
    DebugTimingState& t = DebugTiming;
    // Guarantees that markers[0] exists and belongs to this frame, even if nothing was timed.
    if (!t.begun) DebugTiming_BeginFrame();
    const int64_t now = Timing_Time();
    // The innermost open marker ends now; markers left open outside it are
    // forgotten, and their bars run to the frame end as well.
    while (t.depth > 0) t.stack[--t.depth]->end = now;
    const int64_t total = t.markers[0].end - t.markers[0].start;
    // Measures the time from the frame's begin to here, so 4000 microseconds give 250 whatever the
    // pace at which frames are shown. If the clock has not moved, the last rate is kept and a
    // division by zero avoided.
    const float rate = total > 0 ? 1000000.0f / float(total) : DebugOverlay.fpsReal;
    ++debugFrameCounter;
    // Input comes before the drawing, so a flag changed by a tap already counts in this frame.
    DebugOverlay_HandleInput();
    DebugOverlay_BeginDraw();
    // The line on screen shows the rate of the frame before, while Draw_FpsReal returns the new
    // one from here on.
    const float previous = DebugOverlay.fpsReal;
    DebugOverlay.fpsReal = rate;
    if (DebugOverlay_Flags & DEBUG_OVERLAY_FPS) DebugOverlay_DrawFpsLine(previous);
    if (DebugOverlay_Flags & DEBUG_OVERLAY_PANEL) DebugOverlay_DrawInfoPanel();
    if (DebugOverlay_Flags & DEBUG_OVERLAY_AUDIO) Draw_Host.Audio_DrawDebug();
    if (DebugOverlay_Flags & DEBUG_OVERLAY_STREAMS) Draw_Host.Audio_DrawStreamDebug();
    DebugOverlay_EndDraw();
    // Ends the frame; the next push or frame end will open a new one by itself if nobody else
    // does.
    t.begun = false;
}

double Draw_FpsReal() { return DebugOverlay.fpsReal; }

void DebugOverlay_DrawFpsLine(float rate) {
    DebugOverlay_DrawTimingBars();
    // Printed after the bars, so the text lies over them. The two numbers in brackets are the
    // texture binds and vertex batch flushes counted so far in this frame.
    DebugText_PrintOutlined(0xff000000u, 0xffffffffu, 0, 0, "%dfps\t\t(%d)(%d)", static_cast<int>(rate),
                            static_cast<int>(g_TextureBindCount), static_cast<int>(g_VertexBatch.flushCount));
}

// --- Window-space drawing

void DebugOverlay_BeginDraw() {
    // Paired with the RenderState_Pop at the end of DebugOverlay_EndDraw, so each call here needs
    // one there.
    RenderState_Push();
    g_saved.depthTest = RenderState_Get(kStateDepthTest);
    g_saved.cull = RenderState_Get(kStateCull);
    g_saved.lighting = RenderState_Get(kStateLighting);
    g_saved.fog = RenderState_Get(kStateFog);
    Graphics_GetMatrix(MATRIX_PROJECTION, &g_saved.projection);
    Graphics_GetMatrix(MATRIX_VIEW, &g_saved.view);
    GraphicsDevice& d = g_GraphicsDevice;
    g_saved.orthographic = d.orthographic;
    g_saved.zNear = d.zNear;
    g_saved.zFar = d.zFar;

    // A window without a size counts as 1 by 1, which keeps the divisions below defined.
    const int32_t W = WindowW() > 0 ? WindowW() : 1, H = WindowH() > 0 ? WindowH() : 1;
    Matrix44 world, view, projection;
    Matrix_Identity(&world);
    Matrix_Identity(&view);
    // Moves the window's centre to the origin, with a tiny offset of 1/W and 1/H. For a width of
    // 1280, pixels 0 to 1280 land at about -640 to 640.
    view.m[12] = -float(W / 2) - 1.0f / float(W);
    view.m[13] = -float(H / 2) + 1.0f / float(H);
    // Puts the overlay's small depths, 0 to 0.5, about midway between the near plane at 1 and the
    // far plane at 32000.
    view.m[14] = 16000.0f;
    // The negative height turns the y axis over, so y grows downwards from the top of the window.
    Matrix_BuildOrtho(&projection, float(W), -float(H), 1.0f, 32000.0f);
    Graphics_SetMatrices(&world, &view, &projection);
    // The device keeps its own record of the projection, so it is changed along with the matrices
    // and put back in DebugOverlay_EndDraw.
    d.orthographic = true;
    d.zNear = 1.0f;
    d.zFar = 32000.0f;
    // Culling, depth test, lighting and fog could hide or tint the flat quads, so they go off.
    // Blending goes on for the half-transparent panel background.
    RenderState_Set(kStateCull, 0);
    RenderState_Set(kStateDepthTest, 0);
    RenderState_Set(kStateLighting, 0);
    RenderState_Set(kStateFog, 0);
    RenderState_Set(kStateBlend, 1);
    DebugOverlay_BindFont();
}

void DebugOverlay_EndDraw() {
    // Unbinds the debug font that DebugOverlay_BeginDraw put on stage 0.
    Graphics_SetTexture(0, nullptr);
    RenderState_Set(kStateCull, g_saved.cull);
    RenderState_Set(kStateDepthTest, g_saved.depthTest);
    RenderState_Set(kStateLighting, g_saved.lighting);
    RenderState_Set(kStateFog, g_saved.fog);
    RenderState_Set(kStateBlend, 1);
    Graphics_SetMatrix(MATRIX_VIEW, &g_saved.view);
    Graphics_SetMatrix(MATRIX_PROJECTION, &g_saved.projection);
    GraphicsDevice& d = g_GraphicsDevice;
    d.orthographic = g_saved.orthographic;
    d.zNear = g_saved.zNear;
    d.zFar = g_saved.zFar;
    RenderState_Pop();
}

void DebugOverlay_FillRect(uint32_t colour, float x, float y, float w, float h) {
    // The corners go in zigzag order, bottom left, top left, bottom right, top right, so two
    // triangles sharing the middle edge cover the rectangle. If no vertices can be had, nothing is
    // drawn.
    auto* v = static_cast<VertexColour*>(Graphics_AllocVerts(5, nullptr, kLayoutColour, 4));
    if (v == nullptr) return;
    v[0] = VertexColour{x, y + h, 0.0f, colour};
    v[1] = VertexColour{x, y, 0.0f, colour};
    v[2] = VertexColour{x + w, y + h, 0.0f, colour};
    v[3] = VertexColour{x + w, y, 0.0f, colour};
}

// --- Panel input

bool DebugOverlay_PointInRect(int32_t x, int32_t y, int32_t w, int32_t h) {
    const int32_t px = DebugOverlay.pointerX, py = DebugOverlay.pointerY;
    // All four edges are outside: with x 10 and w 5, pointer positions 11 to 14 count as inside.
    return x < px && px < x + w && y < py && py < y + h;
}

bool DebugOverlay_TapStep(int32_t* position, const DebugTapStep* sequence, int32_t length) {
    const float W = float(WindowW()), H = float(WindowH());
    if (W <= 0.0f || H <= 0.0f) return false;
    const float rowF = float(DebugOverlay.pointerY) / H * 10.0f;
    const float colF = float(DebugOverlay.pointerX) / W * 10.0f;
    // Checked before the casts so that they stay in range. Anything between -1 and 0 truncates to
    // cell 0, and a tap further out is ignored without losing the progress made.
    if (!(rowF > -1.0f && rowF < 10.0f) || !(colF > -1.0f && colF < 10.0f)) return false;
    const int row = static_cast<int>(rowF), column = static_cast<int>(colF);
    if (row < 0 || row > 9 || column < 0 || column > 9) return false;
    // The position is shared by sequences of 7 and 8 steps, so one that does not fit this sequence
    // starts over; 7 is valid for the menu but not for opening.
    if (*position < 0 || *position >= length) *position = 0;
    const DebugTapStep& e = sequence[*position];
    // A tap on the wrong cell sets the sequence back to its start and is not itself tried as a
    // first step.
    if (abs(column - e.column) > e.tolerance || abs(row - e.row) > e.tolerance) {
        *position = 0;
        return false;
    }
    // True comes only with the tap that completes the last step; the position is then zero, ready
    // for either sequence.
    if (++*position < length) return false;
    *position = 0;
    return true;
}

void DebugOverlay_HandleInput() {
    const int64_t W = WindowW(), H = WindowH();
    int64_t baseW = W, baseH = H;
    if (const CRoom* room = Room_Current()) {
        baseW = room->m_width;
        baseH = room->m_height;
        const RoomView* view0 = room->m_views[0];
        // A visible first view takes precedence over the room size: the pointer is then scaled to
        // that view's port. Without a room the window size stays and the scaling changes nothing.
        if (room->m_viewsEnabled && view0 != nullptr && view0->visible) {
            baseW = view0->portW;
            baseH = view0->portH;
        }
    }
    const int64_t rawX = Draw_Host.Device_GetMouseXRaw(0), rawY = Draw_Host.Device_GetMouseYRaw(0);
    // Multiplies before dividing, in 64 bits, to keep precision without overflow. With a base
    // width of 640 in a 1280 window, a raw x of 600 becomes 300.
    DebugOverlay.pointerX = W == 0 ? 0 : static_cast<int32_t>(baseW * rawX / W);
    DebugOverlay.pointerY = H == 0 ? 0 : static_cast<int32_t>(baseH * rawY / H);
    const bool tap = Draw_Host.IO_Button_Released(1, 0);
    int32_t& position = DebugOverlay.tapPosition;
    if (!(DebugOverlay_Flags & DEBUG_OVERLAY_PANEL)) {
        // TapStep runs only when a tap was released, so idle frames neither advance nor reset the
        // sequence. The return below keeps the opening tap from also counting towards the menu.
        if (tap && DebugOverlay_TapStep(&position, kOpenSequence, 7)) DebugOverlay_Flags |= DEBUG_OVERLAY_PANEL;
        return;
    }
    const int32_t w = GR_Window_GetWidth(), px = DebugOverlay.pointerX, py = DebugOverlay.pointerY;
    // The area of the CLOSE label, which DebugOverlay_DrawInfoPanel prints at w - 80, 80; move
    // both together. Closing clears the menu flag too, so the panel reopens without its menu.
    if (tap && w - 80 < px && px < w - 16 && 81 <= py && py <= 95) {
        DebugOverlay_Flags &= ~(DEBUG_OVERLAY_PANEL | DEBUG_OVERLAY_MENU);
    }
    if (!(DebugOverlay_Flags & DEBUG_OVERLAY_MENU)) {
        if (tap && DebugOverlay_TapStep(&position, kMenuSequence, 8)) DebugOverlay_Flags |= DEBUG_OVERLAY_MENU;
    } else if (tap && 11 <= px && px <= 73) {
        // These rows match the menu lines printed at y 10 and y 30 in DebugOverlay_DrawInfoPanel,
        // and must move with them.
        if (11 <= py && py <= 25) {
            ToggleFlag(DEBUG_OVERLAY_FPS);
        } else if (31 <= py && py <= 45) {
            ToggleFlag(DEBUG_OVERLAY_AUDIO);
        }
    }
}

// --- Bars and panel

namespace {

// Two triangles from x0 to x1 between y0 and y1, at the bars' depth.
VertexColour* BarQuadAt(VertexColour* v, float x0, float x1, float y0, float y1, uint32_t colour) {
    // The two triangles share the diagonal from (x0, y0) to (x1, y1). The returned pointer is six
    // vertices further on, so callers can chain quads through one allocation.
    const float corners[6][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x1, y1}, {x0, y1}, {x0, y0}};
    for (const auto& c : corners) *v++ = VertexColour{c[0], c[1], 0.5f, colour};
    return v;
}

}  // namespace

VertexColour* DebugOverlay_BarQuad(VertexColour* v, float x0, float x1, uint32_t colour) {
    return BarQuadAt(v, x0, x1, 10.0f, 20.0f, colour);
}

VertexColour* DebugOverlay_BarSegment(VertexColour* v, int64_t from, int64_t to, int64_t scale, float width,
                                      uint32_t colour) {
    // The division is done in double, since dividing the integers would give 0 for any total below
    // the scale. A total of 12582912 on a scale of 25165824 and a width of 1280 ends at x 640.
    const float x0 = float(double(from) / double(scale) * width), x1 = float(double(to) / double(scale) * width);
    return BarQuadAt(v, x0, x1, 30.0f, 40.0f, colour);
}

void DebugOverlay_DrawMemoryBar() {
    // The loaded data file, then the memory manager's three byte totals;
    // each segment runs from the previous end to its own.
    const MemoryUsage usage = MemoryManager::GetUsage();
    const int64_t ends[4] = {GameFile_MemoryShown, usage.bytesInUse, usage.bytesTracked, usage.bytesTracked32};
    const uint32_t colours[4] = {0xffff0000u, 0xff00ff00u, 0xffffff00u, 0xff808080u};
    int64_t total = 0;
    // The four ends need not rise in order, so the largest is searched for.
    for (int64_t e : ends) total = e > total ? e : total;
    // Starting at 24 MiB, a largest total of 30 MiB triples the scale once to 72 MiB, and the bar
    // then reaches 30/72 of the width.
    int64_t scale = 25165824;
    while (scale < total) scale *= 3;
    auto* v = static_cast<VertexColour*>(Graphics_AllocVerts(4, nullptr, kLayoutColour, 24));
    if (v == nullptr) return;
    const float w = float(GR_Window_GetWidth());
    int64_t from = 0;
    for (int i = 0; i < 4; ++i) {
        v = DebugOverlay_BarSegment(v, from, ends[i], scale, w, colours[i]);
        from = ends[i];
    }
}

void DebugOverlay_DrawTimingBars() {
    if (Run_DebuggerPaused) return;
    const DebugTimingState& t = DebugTiming;
    const float w = float(GR_Window_GetWidth());
    const int64_t f = t.frameStart;
    // Each marker takes six vertices, so requests are cut to what one batch can hold. With a limit
    // of 6000 that is 1000 markers, and a full 1024 would go out as 1000 and then 24.
    const int perRequest = Graphics_GetMaxBatchVerts() / 6;
    for (int first = 0; first < t.used; first += perRequest) {
        const int n = t.used - first < perRequest ? t.used - first : perRequest;
        auto* v = static_cast<VertexColour*>(Graphics_AllocVerts(4, nullptr, kLayoutColour, 6 * n));
        if (v == nullptr) return;
        // Markers are stored in the order they were pushed, so with the depth test off a nested
        // one is drawn over the one enclosing it, and "Total" lies beneath them all.
        for (int i = first; i < first + n; ++i) {
            const TimingMarker& m = t.markers[i];
            // Times are taken relative to the frame start: 8333 microseconds in a 1280 wide window
            // lies at about x 160. A frame longer than the scale runs off the right edge.
            v = DebugOverlay_BarQuad(v, float(m.start - f) / kBarScale * w, float(m.end - f) / kBarScale * w, m.colour);
        }
    }
    auto* v = static_cast<VertexColour*>(Graphics_AllocVerts(2, nullptr, kLayoutColour, 10));
    if (v == nullptr) return;
    // Five upright white lines, two vertices each, mark the quarters of the width; at 1280 they
    // stand at 0, 320, 640, 960 and 1280.
    const int32_t q = GR_Window_GetWidth() / 4;
    for (int i = 0; i < 5; ++i) {
        const float x = float(q * i);
        *v++ = VertexColour{x, 8.0f, 0.4f, 0xffffffffu};
        *v++ = VertexColour{x, 20.0f, 0.4f, 0xffffffffu};
    }
}

void DebugOverlay_DrawInfoPanel() {
    const int32_t w = GR_Window_GetWidth();
    DebugOverlay_FillRect(0xc0000000u, 0.0f, 0.0f, float(w), 100.0f);
    DebugText_PrintCentred(0xffffffffu, 40.0f, w, "Zuvo Games Vuziri v%d.%d(%d)[%s]%c", 1, 0, 999, "r32908",
                           Object_LoaderMarkFlag ? '*' : ' ');
    // The last field read starts at offset 48 and takes four bytes, so the header must hold at
    // least 52.
    if (GameFile_Header != nullptr && GameFile_HeaderLength >= 52) {
        DebugText_PrintCentred(0xffffffffu, 54.0f, w, "Game : %s v%d.%d", Game_Name ? Game_Name : "",
                               GameFile_I32(GameFile_Header + 44), GameFile_I32(GameFile_Header + 48));
    }
    DebugText_Print(0xffffffffu, float(w - 80), 80.0f, "CLOSE");
    if (DebugOverlay_Flags & DEBUG_OVERLAY_MENU) {
        DebugText_Print(0xffffffffu, 10.0f, 10.0f, (DebugOverlay_Flags & DEBUG_OVERLAY_FPS) ? "FPS : ON" : "FPS : OFF");
        DebugText_Print(0xffffffffu, 10.0f, 30.0f,
                        (DebugOverlay_Flags & DEBUG_OVERLAY_AUDIO) ? "AUDIO : ON" : "AUDIO : OFF");
    }
}

// --- Start-up

void DebugOverlay_Init() {
    // Drops any open markers and leaves no frame begun, so the next push starts one.
    DebugTiming.depth = 0;
    DebugTiming.begun = false;
    // The font texture is made once; a later call keeps the one already there.
    if (DebugOverlay.font == nullptr) DebugOverlay.font = BuiltinImages_CreateTexture(kBuiltinImageDebugFont);
    // The table has four numbers per glyph, starting at the space. '@' is 64, so its entry is 32
    // and the index is 32 * 4 + 3 = 131; that fourth number plus 2 is the line height.
    debugLineHeight = float(BuiltinImages_DebugFontGlyphs[('@' - 32) * 4 + 3]) + 2.0f;
}

void DebugOverlay_BindFont() { Graphics_SetTexture(0, DebugOverlay.font); }
