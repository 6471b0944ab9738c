// The window state and the mapping of window positions into the room: the
// letterboxed application surface, window to view through straight and
// rotated legacy views, the view under the pointer with overlapping and
// surface-bound views, room to port, the window colour and the sizes a
// window can take.
#include <gtest/gtest.h>

#include <string>

#include "draw/draw.h"
#include "draw/window_state.h"
#include "foundation/memory_manager.h"
#include "gfx/window.h"
#include "rooms/camera.h"
#include "rooms/room.h"
#include "runtime/runtime.h"

namespace {

struct Rect {
    int32_t left, top, right, bottom;
};

class WindowMapping : public ::testing::Test {
protected:
    void SetUp() override {
        GR_Window_Init();
        Game_LayerEra = false;
        room = new CRoom();
        room->m_width = 1000;
        room->m_height = 800;
    }
    void TearDown() override {
        GR_Window_ClearPorts();
        delete room;
        Game_LayerEra = false;
    }
    // View i of the room, visible and drawing into the application surface.
    void AddView(int i, bool visible = true, int32_t surface = -1) {
        ZV_FREE(room->m_views[i]);
        auto* v = static_cast<RoomView*>(ZV_ALLOC(sizeof(RoomView), true));
        v->visible = visible;
        v->surfaceId = surface;
        room->m_views[i] = v;
    }
    CRoom* room = nullptr;
};

TEST_F(WindowMapping, TheApplicationSurfaceRectangleIsLetterboxedOnlyWithKeepAspectAndAnActiveSurface) {
    struct Case {
        const char* name;
        float W, H, AW, AH;
        bool keep, active;
        Rect expected;
    } cases[] = {
        {"wider window", 800, 600, 400, 400, true, true, {100, 0, 700, 600}},
        {"keep aspect off", 800, 600, 400, 400, false, true, {0, 0, 800, 600}},
        {"surface inactive", 800, 600, 400, 400, true, false, {0, 0, 800, 600}},
        {"taller window", 600, 800, 400, 400, true, true, {0, 100, 600, 700}},
        {"same aspect", 800, 600, 400, 300, true, true, {0, 0, 800, 600}},
        {"no surface yet: the window's own size", 800, 600, -1, -1, true, true, {0, 0, 800, 600}},
    };
    for (const Case& c : cases) {
        const WindowMetrics m = GR_Window_MetricsFor(c.W, c.H, c.AW, c.AH, c.keep, c.active);
        Rect r;
        Mapping_AppSurfaceRect(m, &r.left, &r.top, &r.right, &r.bottom);
        EXPECT_EQ(r.left, c.expected.left) << c.name;
        EXPECT_EQ(r.top, c.expected.top) << c.name;
        EXPECT_EQ(r.right, c.expected.right) << c.name;
        EXPECT_EQ(r.bottom, c.expected.bottom) << c.name;
    }
}

// A port covering the whole 400 x 400 surface and showing the same room
// rectangle: the room position is the application-surface position.
TEST_F(WindowMapping, WindowPositionsReachTheApplicationSurfaceThroughTheLetterbox) {
    GR_Window_SetPort(0, 0, 0, 400, 400, 0, 0, 400, 400, 0, -1, -1);
    struct Case {
        const char* name;
        bool keep;
        int32_t wx, wy, rx, ry;
    } cases[] = {
        {"letterbox edge", true, 100, 0, 0, 0},
        {"letterbox centre", true, 400, 300, 200, 200},
        {"letterbox right edge", true, 700, 600, 400, 400},
        {"stretched centre", false, 400, 300, 200, 200},
        {"stretched corner", false, 800, 600, 400, 400},
    };
    for (const Case& c : cases) {
        const WindowMetrics m = GR_Window_MetricsFor(800, 600, 400, 400, c.keep, true);
        int32_t rx = -99, ry = -99;
        Mapping_WindowToView(m, 0, c.wx, c.wy, &rx, &ry);
        EXPECT_EQ(rx, c.rx) << c.name;
        EXPECT_EQ(ry, c.ry) << c.name;
    }
}

TEST_F(WindowMapping, LegacyViewsScaleOffsetAndRotate) {
    const WindowMetrics m = GR_Window_MetricsFor(400, 300, 400, 300, false, true);
    struct Case {
        const char* name;
        float viewX, viewY, viewW, viewH, angle;
        int32_t wx, wy, rx, ry;
    } cases[] = {
        {"offset view", 100, 50, 400, 300, 0, 10, 20, 110, 70},
        {"zoomed out twice", 0, 0, 800, 600, 0, 100, 100, 200, 200},
        {"rotated 90: the port centre is the view centre", 100, 50, 400, 300, 90, 200, 150, 300, 200},
        {"rotated 90: a point right of the centre turns", 0, 0, 400, 300, 90, 300, 150, 200, 250},
        {"rotated 180: the corner turns to the far corner", 0, 0, 400, 300, 180, 0, 0, 400, 300},
    };
    for (const Case& c : cases) {
        GR_Window_SetPort(0, 0, 0, 400, 300, c.viewX, c.viewY, c.viewW, c.viewH, c.angle, -1, -1);
        int32_t rx = -99, ry = -99;
        Mapping_WindowToView(m, 0, c.wx, c.wy, &rx, &ry);
        EXPECT_EQ(rx, c.rx) << c.name;
        EXPECT_EQ(ry, c.ry) << c.name;
    }
}

// Out-of-range, free and empty ports write nothing; a layer-era port whose
// camera does not exist gets the port-relative position.
TEST_F(WindowMapping, PortsThatCannotMapWriteNothing) {
    const WindowMetrics m = GR_Window_MetricsFor(400, 300, 400, 300, false, true);
    GR_Window_SetPort(1, 0, 0, 0, 300, 0, 0, 400, 300, 0, -1, -1);
    for (int32_t index : {-1, 32, 5, 1}) {
        int32_t rx = -99, ry = -99;
        Mapping_WindowToView(m, index, 10, 10, &rx, &ry);
        EXPECT_EQ(rx, -99) << index;
        EXPECT_EQ(ry, -99) << index;
    }
    Game_LayerEra = true;
    GR_Window_SetPort(2, 50, 40, 200, 100, 1000, 1000, 400, 300, 0, -1, -1);
    int32_t rx = 0, ry = 0;
    Mapping_WindowToView(m, 2, 60, 45, &rx, &ry);
    EXPECT_EQ(rx, 10);
    EXPECT_EQ(ry, 5);
}

// A camera showing a room rectangle (x, y, width, height, angle) through a
// 400 x 300 port at (px, py) of a 400 x 300 window.
struct CameraCase {
    const char* name;
    float x, y, w, h, angle;
    float px, py;
    int32_t wx, wy, rx, ry;
};

class CameraMapping : public WindowMapping {
protected:
    void SetUp() override {
        WindowMapping::SetUp();
        Game_LayerEra = true;
        camera = g_CameraManager.CreateCamera();
        ASSERT_NE(camera, nullptr);
    }
    void TearDown() override {
        g_CameraManager.DestroyCamera(camera->m_id);
        WindowMapping::TearDown();
    }
    void Show(const CameraCase& c) {
        camera->m_viewX = c.x;
        camera->m_viewY = c.y;
        camera->m_viewW = c.w;
        camera->m_viewH = c.h;
        camera->m_angle = c.angle;
        camera->SetMatrixDirty(true);  // the mapping rebuilds it from the view
        GR_Window_SetPort(0, c.px, c.py, 400, 300, 0, 0, 400, 300, 0, -1, camera->m_id);
    }
    CCamera* camera = nullptr;
};

const CameraCase kCameraCases[] = {
    {"scrolled right by 500", 500, 0, 400, 300, 0, 0, 0, 10, 20, 510, 20},
    {"scrolled both ways", 500, 250, 400, 300, 0, 0, 0, 399, 0, 899, 250},
    {"zoomed out twice", 0, 0, 800, 600, 0, 0, 0, 100, 100, 200, 200},
    {"port offset: port-relative pixels", 500, 0, 400, 300, 0, 0, 40, 10, 60, 510, 20},
    {"rotated 90: the port centre is the view centre", 500, 0, 400, 300, 90, 0, 0, 200, 150, 700, 150},
    {"rotated 90: a point right of the centre turns", 0, 0, 400, 300, 90, 0, 0, 300, 150, 200, 250},
    {"rotated 180: the corner turns to the far corner", 0, 0, 400, 300, 180, 0, 0, 0, 0, 400, 300},
};

// The camera's view position, zoom and angle all take part; the older
// view rectangle of the port is not read.
TEST_F(CameraMapping, LayerEraPortsMapThroughTheirCamera) {
    const WindowMetrics m = GR_Window_MetricsFor(400, 300, 400, 300, false, true);
    for (const CameraCase& c : kCameraCases) {
        Show(c);
        int32_t rx = -99, ry = -99;
        Mapping_WindowToView(m, 0, c.wx, c.wy, &rx, &ry);
        EXPECT_EQ(rx, c.rx) << c.name;
        EXPECT_EQ(ry, c.ry) << c.name;
    }
}

// Room to port is the inverse: the room position the pointer mapped to
// comes back as the port pixel (plus the port's place).
TEST_F(CameraMapping, RoomToPortGoesBackThroughTheCamera) {
    for (const CameraCase& c : kCameraCases) {
        Show(c);
        int32_t px = -99, py = -99;
        GR_Window_RoomToPort(0, &px, &py, float(c.rx), float(c.ry));
        EXPECT_EQ(px, c.wx) << c.name;
        EXPECT_EQ(py, c.wy) << c.name;
    }
    // A port whose camera is gone keeps the rounded room position.
    GR_Window_SetPort(0, 0, 0, 400, 300, 0, 0, 400, 300, 0, -1, 987654);
    int32_t px = 0, py = 0;
    GR_Window_RoomToPort(0, &px, &py, 510.6f, 20.2f);
    EXPECT_EQ(px, 511);
    EXPECT_EQ(py, 20);
}

// The room position of the pointer goes through the camera of the view
// under it.
TEST_F(CameraMapping, WindowToRoomUsesTheCameraOfTheViewUnderThePointer) {
    const WindowMetrics m = GR_Window_MetricsFor(400, 300, 400, 300, false, true);
    AddView(0);
    Show(kCameraCases[0]);
    int32_t rx = 0, ry = 0;
    Mapping_WindowToRoom(m, room, 10, 20, &rx, &ry);
    EXPECT_EQ(rx, 510);
    EXPECT_EQ(ry, 20);
    EXPECT_EQ(Mapping_FindViewAt(m, room, 10, 20), 0);
}

TEST_F(WindowMapping, TheViewUnderThePointIsTheHighestQualifyingOne) {
    const WindowMetrics m = GR_Window_MetricsFor(400, 300, 400, 300, false, true);
    // Two overlapping views in the room's top-left quarter, each showing the
    // same room area as its port.
    AddView(0);
    AddView(3);
    GR_Window_SetPort(0, 0, 0, 200, 150, 0, 0, 200, 150, 0, -1, -1);
    GR_Window_SetPort(3, 100, 75, 200, 150, 100, 75, 200, 150, 0, -1, -1);
    struct Case {
        const char* name;
        int32_t wx, wy, view;
    } cases[] = {
        {"only view 0", 10, 10, 0},
        {"both: the higher index", 150, 100, 3},
        {"only view 3", 250, 200, 3},
        {"neither", 350, 20, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(Mapping_FindViewAt(m, room, c.wx, c.wy), c.view) << c.name;
    // Newer games test the port rectangle itself.
    Game_LayerEra = true;
    for (const Case& c : cases) EXPECT_EQ(Mapping_FindViewAt(m, room, c.wx, c.wy), c.view) << "new " << c.name;
    EXPECT_EQ(Mapping_FindViewAt(m, nullptr, 10, 10), -1);
}

TEST_F(WindowMapping, ViewsThatDrawElsewhereOrAreHiddenNeverMatchAndTheRoomScalesInstead) {
    const WindowMetrics m = GR_Window_MetricsFor(400, 300, 400, 300, false, true);
    struct Case {
        const char* name;
        int view;
        bool visible;
        int32_t surface;
    } cases[] = {
        {"view into a surface", 0, true, 7},
        {"hidden view", 0, false, -1},
        {"port beyond the room's eight views", 8, true, -1},
    };
    for (const Case& c : cases) {
        if (c.view < ROOM_VIEW_COUNT) AddView(c.view, c.visible, c.surface);
        GR_Window_SetPort(c.view, 0, 0, 400, 300, 0, 0, 400, 300, 0, c.surface, -1);
        EXPECT_EQ(Mapping_FindViewAt(m, room, 10, 10), -1) << c.name;
        int32_t rx = 0, ry = 0;
        // The room's own scaling: 1000 x 800 over the 400 x 300 window.
        Mapping_WindowToRoom(m, room, 200, 150, &rx, &ry);
        EXPECT_EQ(rx, 500) << c.name;
        EXPECT_EQ(ry, 400) << c.name;
        GR_Window_ClearPorts();
    }
}

TEST_F(WindowMapping, WindowToRoomTakesTheFirstHitOrLeavesTheLastTry) {
    const WindowMetrics m = GR_Window_MetricsFor(400, 300, 400, 300, true, true);
    AddView(0);
    AddView(1);
    GR_Window_SetPort(0, 0, 0, 200, 300, 0, 0, 200, 300, 0, -1, -1);
    GR_Window_SetPort(1, 200, 0, 200, 300, 1000, 0, 200, 300, 0, -1, -1);
    int32_t rx = 0, ry = 0;
    Mapping_WindowToRoom(m, room, 250, 10, &rx, &ry);
    EXPECT_EQ(rx, 1050);
    EXPECT_EQ(ry, 10);
    Mapping_WindowToRoom(m, room, 50, 10, &rx, &ry);
    EXPECT_EQ(rx, 50);
    // Port 1 moved right: window x 250 maps outside both views, and view 0
    // (tried last) leaves its mapping.
    GR_Window_SetPort(1, 300, 0, 200, 300, 1000, 0, 200, 300, 0, -1, -1);
    Mapping_WindowToRoom(m, room, 250, 10, &rx, &ry);
    EXPECT_EQ(rx, 250);
    // Without a room: the window position less the letterbox.
    const WindowMetrics boxed = GR_Window_MetricsFor(800, 600, 400, 400, true, true);
    Mapping_WindowToRoom(boxed, nullptr, 150, 20, &rx, &ry);
    EXPECT_EQ(rx, 50);
    EXPECT_EQ(ry, 20);
}

// A window or room of no size maps to 0 instead of dividing by zero.
TEST_F(WindowMapping, DegenerateSizesMapToZero) {
    AddView(0);
    GR_Window_SetPort(0, 0, 0, 400, 300, 0, 0, 400, 300, 0, -1, -1);
    const WindowMetrics m = GR_Window_MetricsFor(0, 0, -1, -1, true, true);
    int32_t rx = -1, ry = -1;
    Mapping_WindowToView(m, 0, 10, 10, &rx, &ry);
    EXPECT_EQ(rx, 0);
    EXPECT_EQ(ry, 0);
    room->m_views[0]->visible = false;
    Mapping_WindowToRoom(m, room, 10, 10, &rx, &ry);
    EXPECT_EQ(rx, 0);
    EXPECT_EQ(ry, 0);
}

TEST_F(WindowMapping, RoomToPortRoundsAndRotatesLegacyViews) {
    struct Case {
        const char* name;
        int32_t index;
        float angle;
        float rx, ry;
        int32_t px, py;
    } cases[] = {
        {"port not in use: the rounded position", 4, 0, 10.6f, 20.4f, 11, 20},
        {"index out of range", 40, 0, 10.6f, 20.4f, 11, 20},
        {"straight, scaled and offset", 0, 0, 150, 100, 75, 60},
        {"rotated 90 about the port centre", 0, 90, 300, 250, 175, 110},
    };
    // Port 0: room (100, 50, 400 x 300) onto port (50, 35, 200 x 150).
    for (const Case& c : cases) {
        GR_Window_SetPort(0, 50, 35, 200, 150, 100, 50, 400, 300, c.angle, -1, -1);
        int32_t px = 0, py = 0;
        GR_Window_RoomToPort(c.index, &px, &py, c.rx, c.ry);
        EXPECT_EQ(px, c.px) << c.name;
        EXPECT_EQ(py, c.py) << c.name;
    }
}

TEST_F(WindowMapping, PortsCountWhatIsInUse) {
    GR_Window_SetPort(3, 0, 0, 1, 1, 0, 0, 1, 1, 0, -1, -1);
    GR_Window_SetPort(3, 0, 0, 2, 2, 0, 0, 2, 2, 0, -1, -1);
    GR_Window_SetPort(31, 0, 0, 1, 1, 0, 0, 1, 1, 0, -1, -1);
    GR_Window_SetPort(32, 0, 0, 1, 1, 0, 0, 1, 1, 0, -1, -1);
    EXPECT_EQ(GR_Window_PortCount(), 2);
    GR_Window_ClearPort(3);
    GR_Window_ClearPort(3);
    GR_Window_ClearPort(-1);
    EXPECT_EQ(GR_Window_PortCount(), 1);
}

TEST(WindowState, DevicesBeyondNineAreAtTheOrigin) {
    EXPECT_EQ(GR_Window_DeviceMouseX(10), 0);
    EXPECT_EQ(GR_Window_DeviceMouseY(-1), 0);
}

TEST(WindowState, TheColourKeepsItsLow24Bits) {
    for (uint32_t c : {0x00123456u, 0xAB123456u, 0xFFFFFFFFu, 0u}) {
        GR_Window_SetColour(c);
        EXPECT_EQ(GR_Window_GetColour(), c & 0xFFFFFFu) << std::hex << c;
    }
}

TEST(WindowState, TheCaptionIsACopyAndNullBecomesEmpty) {
    std::string text = "first";
    GR_Window_SetCaption(text.c_str(), false);
    text[0] = 'X';
    EXPECT_STREQ(GR_Window_GetCaption(), "first");
    GR_Window_SetCaption(nullptr, false);
    EXPECT_STREQ(GR_Window_GetCaption(), "");
}

TEST(WindowState, WindowSizesBelowOneAreRefusedAndLargeOnesClampToTheScreen) {
    // No X display in this process: the display size stands for the screen.
    const int32_t sw = g_DisplayWidth, sh = g_DisplayHeight;
    struct Case {
        const char* name;
        int32_t w, h;
        bool ok;
        int32_t ew, eh;
    } cases[] = {
        {"ordinary", 320, 200, true, 320, 200},
        {"zero", 0, 0, false, 0, 0},
        {"one side zero", 100, 0, false, 100, 0},
        {"negative", -5, 100, false, -5, 100},
        {"huge", 100000, 100000, true, sw, sh},
    };
    for (const Case& c : cases) {
        int32_t w = c.w, h = c.h;
        EXPECT_EQ(GR_Window_FitSize(&w, &h), c.ok) << c.name;
        EXPECT_EQ(w, c.ew) << c.name;
        EXPECT_EQ(h, c.eh) << c.name;
    }
}

}  // namespace
