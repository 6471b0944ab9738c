// The debug overlay: timing markers on a clock the test drives (the real
// frame rate, the 1024-marker table), the tap sequences that open the panel
// and show its menu, and the debug text's tabs and given-back vertices.
#include <gtest/gtest.h>

#include "assets/assets.h"
#include "draw/debug_overlay.h"
#include "draw/draw.h"
#include "foundation/memory_manager.h"
#include "foundation/timing.h"
#include "gfx/device.h"
#include "gfx/gl_api.h"
#include "gfx/gl_test_support.h"
#include "gfx/vertex_batch.h"
#include "gfx/window.h"
#include "input/input.h"
#include "input/input_state.h"
#include "rooms/room.h"
#include "runtime/runtime.h"
#include "e2e/private_display.h"

namespace {

int64_t g_now = 0;
int64_t TestClock() { return g_now; }

class Overlay : public ::testing::Test {
protected:
    void SetUp() override {
        g_now = 1000000;
        Timing_SetClock(TestClock);
        DebugOverlay_Flags = 0;
        DebugOverlay.tapPosition = 0;
        Run_CurrentRoom = nullptr;
        WindowState_Size = Display_WindowSize = {300, 200};
        IO_Init();
    }
    void TearDown() override {
        IO_End();
        Timing_SetClock(nullptr);
        DebugOverlay_Flags = 0;
        WindowState_Size = Display_WindowSize = {640, 480};
    }
    // One tap (a release of the left button of device 0) at a window position.
    static void Tap(int x, int y) {
        IO_RawX[0] = x;
        IO_RawY[0] = y;
        IO_Live.mouseReleased[0][0] = 1;
        DebugOverlay_HandleInput();
        IO_Live.mouseReleased[0][0] = 0;
    }
    // A tap in the middle of a cell of the window's 10 x 10 grid.
    static void TapCell(int column, int row) { Tap(column * 30 + 15, row * 20 + 10); }
};

TEST_F(Overlay, TheFrameRateComesFromTheTotalMarkerOfTheFrame) {
    GLTestContext gl;
    if (!gl.Ok()) GTEST_SKIP() << "drawing needs an X server with GLX";
    DebugTiming_BeginFrame();
    g_now += 20000;  // a fiftieth of a second
    DebugOverlay_EndFrame();
    EXPECT_FLOAT_EQ(static_cast<float>(Draw_FpsReal()), 50.0f);
    const int32_t frames = debugFrameCounter;
    // A marker left open, with Total outside it: both end with the frame.
    DebugTiming_BeginFrame();
    DebugTiming_Push(0xff00ff00u, "open");
    g_now += 10000;
    DebugOverlay_EndFrame();
    EXPECT_FLOAT_EQ(static_cast<float>(Draw_FpsReal()), 100.0f);
    EXPECT_EQ(DebugTiming.markers[1].end, g_now);
    EXPECT_EQ(debugFrameCounter, frames + 1);
    Graphics_ResetBatch();
}

TEST_F(Overlay, MarkersBeyond1024AreIgnoredAndPopsCloseTheInnermostRecorded) {
    DebugTiming_BeginFrame();  // "Total" is the first record
    for (int i = 1; i < kDebugMaxMarkers; ++i) {
        g_now += 1;
        DebugTiming_Push(0xff0000ffu, "nested");
    }
    ASSERT_EQ(DebugTiming.used, kDebugMaxMarkers);
    const TimingMarker last = DebugTiming.markers[kDebugMaxMarkers - 1];
    g_now += 5;
    DebugTiming_Push(0xffffffffu, "one too many");
    EXPECT_EQ(DebugTiming.used, kDebugMaxMarkers);
    EXPECT_EQ(DebugTiming.depth, kDebugMaxMarkers);
    DebugTiming_Pop();
    EXPECT_EQ(DebugTiming.markers[kDebugMaxMarkers - 1].start, last.start);
    EXPECT_STREQ(DebugTiming.markers[kDebugMaxMarkers - 1].label, "nested");
    EXPECT_EQ(DebugTiming.markers[kDebugMaxMarkers - 1].end, g_now);
    EXPECT_EQ(DebugTiming.depth, kDebugMaxMarkers - 1);
    // Pops on an empty stack do nothing.
    for (int i = 0; i < kDebugMaxMarkers + 3; ++i) DebugTiming_Pop();
    EXPECT_EQ(DebugTiming.depth, 0);
    DebugTiming.begun = false;
}

TEST_F(Overlay, SevenTapsOpenThePanelEightShowItsMenuAndCloseHidesBoth) {
    const int open[7][2] = {{0, 0}, {9, 0}, {9, 9}, {0, 9}, {0, 0}, {9, 0}, {9, 9}};
    // A wrong tap part-way starts the sequence again.
    for (int i = 0; i < 3; ++i) TapCell(open[i][0], open[i][1]);
    TapCell(5, 5);
    TapCell(open[3][0], open[3][1]);
    EXPECT_EQ(DebugOverlay_Flags & DEBUG_OVERLAY_PANEL, 0);
    DebugOverlay.tapPosition = 0;
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(DebugOverlay_Flags & DEBUG_OVERLAY_PANEL, 0) << i;
        TapCell(open[i][0], open[i][1]);
    }
    EXPECT_NE(DebugOverlay_Flags & DEBUG_OVERLAY_PANEL, 0);
    // A neighbouring cell is within the tolerance of one.
    const int menu[8][2] = {{1, 1}, {0, 9}, {9, 9}, {9, 0}, {0, 0}, {0, 9}, {9, 9}, {9, 0}};
    for (const auto& c : menu) TapCell(c[0], c[1]);
    EXPECT_NE(DebugOverlay_Flags & DEBUG_OVERLAY_MENU, 0);
    // The menu lines toggle the frame-rate line and the audio lines.
    Tap(40, 15);
    EXPECT_EQ(DebugOverlay_Flags & DEBUG_OVERLAY_FPS, DEBUG_OVERLAY_FPS);
    Tap(40, 35);
    EXPECT_EQ(DebugOverlay_Flags & DEBUG_OVERLAY_AUDIO, DEBUG_OVERLAY_AUDIO);
    Tap(40, 15);
    EXPECT_EQ(DebugOverlay_Flags & DEBUG_OVERLAY_FPS, 0);
    // "CLOSE" at the right of the panel closes it with its menu.
    Tap(250, 88);
    EXPECT_EQ(DebugOverlay_Flags & (DEBUG_OVERLAY_PANEL | DEBUG_OVERLAY_MENU), 0);
    // No tap, no change; a tap outside the window does not move the sequence.
    DebugOverlay_HandleInput();
    Tap(-40, 10);
    EXPECT_EQ(DebugOverlay_Flags & DEBUG_OVERLAY_PANEL, 0);
}

// The pointer is scaled from the window to the room (or view 0's port).
TEST_F(Overlay, ThePointerIsScaledToTheRoom) {
    CRoom room;
    room.m_width = 600;
    room.m_height = 100;
    Run_CurrentRoom = &room;
    IO_RawX[0] = 150;
    IO_RawY[0] = 100;
    DebugOverlay_HandleInput();
    EXPECT_EQ(DebugOverlay.pointerX, 300);
    EXPECT_EQ(DebugOverlay.pointerY, 50);
    Run_CurrentRoom = nullptr;
}

TEST_F(Overlay, TabsStopEvery64PixelsAndSpacesGiveTheirVerticesBack) {
    GLTestContext gl;
    if (!gl.Ok()) GTEST_SKIP() << "drawing needs an X server with GLX";
    Graphics_ResetBatch();
    struct Case {
        const char* name;
        const char* text;
        float x;
        int advance;
    } cases[] = {
        {"tab from 10", "\t", 10, 54},
        {"tab from 64", "\t", 64, 0},
        {"tab from 65", "\t", 65, 63},
        {"three spaces", "   ", 0, DebugText_Width("   ", 3)},
        {"a control character neither draws nor advances", "\x01", 0, 0},
    };
    for (const Case& c : cases) {
        const int before = g_VertexBatch.count;
        EXPECT_EQ(DebugText_Draw(0xffffffffu, c.text, 100, c.x, 0, 1, 1), c.advance) << c.name;
        EXPECT_EQ(g_VertexBatch.count, before) << c.name << ": vertices kept";
    }
    // Two drawn characters keep six vertices each; the space between them
    // gives its six back.
    const int before = g_VertexBatch.count;
    EXPECT_EQ(DebugText_Draw(0xffffffffu, "A A", 100, 0, 0, 1, 1), DebugText_Width("A A", 3));
    EXPECT_EQ(g_VertexBatch.count - before, 12);
    EXPECT_EQ(DebugText_Width("A A", 1), DebugText_Width("A", 1));
    EXPECT_FLOAT_EQ(debugLineHeight, 15.0f);
    Graphics_ResetBatch();
}

// The memory bar: four segments at y 30..40, the first from 0 to the loaded
// data's size, each next from the previous end to its own, on a scale that
// triples from 24 MiB until it holds the largest end; the bar quad of the
// timing row lies at y 10..20.
TEST_F(Overlay, TheMemoryBarChainsFourSegmentsOnATriplingScale) {
    GLTestContext gl;
    if (!gl.Ok()) GTEST_SKIP() << "drawing needs an X server with GLX";
    Graphics_ResetBatch();
    // Room for the bar first, so that drawing it allocates nothing.
    Graphics_AllocVerts(4, nullptr, kLayoutColour, 60);
    Graphics_ReturnVerts(60);
    const int saved = GameFile_MemoryShown;
    GameFile_MemoryShown = 30000000;  // above 24 MiB: the scale is 72 MiB
    const int before = g_VertexBatch.count;
    DebugOverlay_DrawMemoryBar();
    const MemoryUsage usage = MemoryManager::GetUsage();
    ASSERT_EQ(g_VertexBatch.count - before, 24);
    const auto* v = reinterpret_cast<const VertexColour*>(g_VertexBatch.memory) + before;
    const double scale = 25165824.0 * 3;
    const double ends[5] = {0, 30000000.0, double(usage.bytesInUse), double(usage.bytesTracked),
                            double(usage.bytesTracked32)};
    const uint32_t colours[4] = {0xffff0000u, 0xff00ff00u, 0xffffff00u, 0xff808080u};
    for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        const float x0 = float(ends[s] / scale * 300), x1 = float(ends[s + 1] / scale * 300);
        const float corners[6][2] = {{x0, 30}, {x1, 30}, {x1, 40}, {x1, 40}, {x0, 40}, {x0, 30}};
        for (int k = 0; k < 6; ++k) {
            EXPECT_NEAR(v[s * 6 + k].x, corners[k][0], 0.01f);
            EXPECT_FLOAT_EQ(v[s * 6 + k].y, corners[k][1]);
            EXPECT_EQ(v[s * 6 + k].colour, colours[s]);
        }
    }
    GameFile_MemoryShown = saved;
    VertexColour quad[6];
    EXPECT_EQ(DebugOverlay_BarQuad(quad, 5, 25, 0xff0000ffu), quad + 6);
    EXPECT_FLOAT_EQ(quad[0].x, 5);
    EXPECT_FLOAT_EQ(quad[0].y, 10);
    EXPECT_FLOAT_EQ(quad[2].x, 25);
    EXPECT_FLOAT_EQ(quad[2].y, 20);
    EXPECT_FLOAT_EQ(quad[2].z, 0.5f);
    Graphics_ResetBatch();
}

}  // namespace
