// Cameras and the camera table: following, the derived view angle, the
// projection handed to the back end, slots and fixed slots, the saved camera
// section, the view cache and the port scale.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "data/buffer.h"
#include "gfx/device.h"
#include "gfx/textures.h"
#include "gfx/window.h"
#include "platform/platform.h"
#include "objects/instance.h"
#include "rooms/camera.h"
#include "rooms/room.h"
#include "rooms/rooms.h"
#include "rooms/view.h"
#include "runtime/runtime.h"

namespace {

// Each test runs on the one global camera manager with a fresh 640 by 480 room as the current
// room. The fixture owns the room and the instances made through Place, and takes them out of the
// globals before it deletes them.
class Cameras : public ::testing::Test {
protected:
    void SetUp() override {
        // Cameras or a slot hint left by an earlier test would shift the ids that the tests below
        // expect.
        g_CameraManager.FreeAll();
        g_CameraManager.SetFirstSlotHint(0);
        Camera_DefaultId = -1;
        room = new CRoom();
        room->m_width = 640;
        room->m_height = 480;
        Run_CurrentRoom = room;
    }
    void TearDown() override {
        // An instance leaves the id map before it is deleted, so the map holds no pointer to freed
        // memory.
        for (CInstance* i : instances) {
            InstanceIdMap_Remove(i);
            delete i;
        }
        Run_CurrentRoom = nullptr;
        delete room;
        g_CameraManager.FreeAll();
        // The projection test changes this global, so it goes back to the window's value for
        // whatever runs next.
        g_TargetSign = 1;
    }
    // A camera stores its target as an id, not a pointer, so the instance must be in the id map
    // before Update can follow it. Callers pass a different id for each instance of a test.
    CInstance* Place(int32_t id, float x, float y) {
        CInstance* i = new CInstance(id, -1, false, x, y);
        Instance_IdMap.Insert(id, i);
        instances.push_back(i);
        return i;
    }
    CRoom* room = nullptr;
    std::vector<CInstance*> instances;
};

TEST_F(Cameras, FollowRulesMoveTheViewAsTheTableSays) {
    struct Row {
        float instanceX, viewX, viewW, border, speed;
        int32_t roomW;
        float expected;
    };
    // A speed of -1 sets no limit. In the third row 2 x 200 >= 320, so the view is centred: 500 -
    // 320 / 2 = 340. In the fourth the room's right edge gives 640 - 800 = -160, and that limit
    // wins over the left edge at 0. In the last, 100 - 32 and 100 + 32 both lie within 0 to 320.
    const Row rows[] = {
        {500, 0, 320, 32, -1, 640, 212},      // past the right border: 500 + 32 - 320
        {500, 0, 320, 32, 4, 640, 4},         // at most 4 a step
        {500.7f, 0, 320, 200, -1, 1000, 340}, // 2 x border >= width: centred on floor(x)
        {300, 0, 800, 32, -1, 640, -160},     // wider than the room: ends at a negative x
        {100, 0, 320, 32, -1, 640, 0},        // inside the borders: still
    };
    for (const Row& r : rows) {
        room->m_width = r.roomW;
        // Instances of earlier rows stay registered until TearDown, so the id is derived from
        // their number to stay unique.
        CInstance* target = Place(100001 + static_cast<int32_t>(instances.size()), r.instanceX, 100);
        CCamera* c = g_CameraManager.CreateCamera();
        c->m_viewX = r.viewX;
        c->m_viewW = r.viewW;
        c->m_viewH = 240;
        c->m_borderX = r.border;
        c->m_speedX = r.speed;
        c->m_speedY = -1;
        c->m_target = target->i_id;
        c->Update();
        EXPECT_FLOAT_EQ(c->m_viewX, r.expected) << "instance at " << r.instanceX;
        // The matrices were rebuilt at the new centre.
        EXPECT_NEAR(c->GetInvViewMat().m[12], r.expected + r.viewW * 0.5f, 1e-2);
    }
}

TEST_F(Cameras, EachAxisIsLimitedByItsOwnSpeed) {
    CInstance* target = Place(100001, 500, 400);
    CCamera* c = g_CameraManager.CreateCamera();
    c->m_viewW = 320;
    c->m_viewH = 240;
    c->m_borderX = c->m_borderY = 32;
    c->m_speedX = -1;  // no limit across
    c->m_speedY = 3;   // 3 a step down
    c->m_target = target->i_id;
    // Across, 500 + 32 - 320 = 212 is reached in one step. Down, the view wants 400 + 32 - 240 =
    // 192 but may move only 3.
    c->Update();
    EXPECT_FLOAT_EQ(c->m_viewX, 212);
    EXPECT_FLOAT_EQ(c->m_viewY, 3);
}

TEST_F(Cameras, DeactivatedOrScriptedCamerasDoNotFollow) {
    // x = 500 lies outside the 320 wide view, so a camera that followed would have to move; a view
    // still at 0 proves that it did not.
    CInstance* target = Place(100001, 500, 100);
    target->i_flags |= INSTANCE_DEACTIVATED;
    CCamera* c = g_CameraManager.CreateCamera();
    c->m_viewW = 320;
    c->m_viewH = 240;
    c->m_speedX = c->m_speedY = -1;
    c->m_target = target->i_id;
    c->Update();
    EXPECT_FLOAT_EQ(c->m_viewX, 0);
    // With the target active again, only the update script can be what holds the camera still in
    // the second half.
    target->i_flags &= ~INSTANCE_DEACTIVATED;
    c->m_updateScript = 999999;  // no such script: runs nothing, follows nothing
    c->Update();
    EXPECT_FLOAT_EQ(c->m_viewX, 0);
}

TEST_F(Cameras, AngleNinetyGivesAViewAreaAngleOf270) {
    CCamera* c = g_CameraManager.CreateCamera();
    c->m_viewW = 320;
    c->m_viewH = 240;
    c->m_angle = 90;
    // The arguments are the centre of the view: 160, 120 for a 320 by 240 view puts its top-left
    // corner at 0, 0.
    c->Build2DView(160, 120);
    float up[3];
    c->GetUpDir(up);
    EXPECT_NEAR(up[0], -1.0f, 1e-5);
    EXPECT_NEAR(up[1], 0.0f, 1e-5);
    c->ApplyMatrices();
    // The device's angle runs the other way round from the camera's, 360 - 90 = 270. The width
    // stays 320 and is not swapped with the height by the quarter turn.
    EXPECT_NEAR(g_GraphicsDevice.viewAngle, 270.0f, 1e-2);
    EXPECT_NEAR(g_GraphicsDevice.viewW, 320.0f, 1e-2);
    c->m_angle = 0;
    c->Build2DView(160, 120);
    c->ApplyMatrices();
    // The tolerance also rules out an unturned view being reported as just under 360.
    EXPECT_NEAR(g_GraphicsDevice.viewAngle, 0.0f, 1e-3);
    EXPECT_NEAR(g_GraphicsDevice.viewX, 0.0f, 1e-2);
    EXPECT_TRUE(c->Is2D());
}

TEST_F(Cameras, TheWindowGetsTheProjectionWithItsYAxisFlipped) {
    CCamera* c = g_CameraManager.CreateCamera();
    c->m_viewW = 320;
    c->m_viewH = 240;
    c->Build2DView(160, 120);
    Matrix44 m;
    g_TargetSign = -1;  // a surface
    c->GetUploadProjection(&m);
    // For a surface the projection must be handed over byte for byte.
    EXPECT_EQ(std::memcmp(m.m, c->GetProjMat().m, sizeof m.m), 0);
    g_TargetSign = 1;  // the window
    c->GetUploadProjection(&m);
    for (int i = 0; i < 16; ++i) {
        // Translation sits in elements 12 to 14, so 1, 5, 9 and 13 are the terms that make up the
        // output y. Negating just these turns the picture over and leaves x, z and w alone.
        const bool flipped = i == 1 || i == 5 || i == 9 || i == 13;
        EXPECT_FLOAT_EQ(m.m[i], flipped ? -c->GetProjMat().m[i] : c->GetProjMat().m[i]) << i;
    }
}

TEST(CameraTable, SlotsAreReusedAndTheTableDoubles) {
    CCameraManager m;
    std::vector<int32_t> ids;
    std::vector<int32_t> capacities;
    for (int i = 0; i < 5; ++i) {
        ids.push_back(m.CreateCamera()->m_id);
        capacities.push_back(m.Capacity());
    }
    EXPECT_EQ(ids, (std::vector<int32_t>{0, 1, 2, 3, 4}));
    // The table grows only when it is full: the third camera takes it from 2 to 4, the fourth
    // still fits, the fifth takes it to 8.
    EXPECT_EQ(capacities, (std::vector<int32_t>{1, 2, 4, 4, 8}));
    m.DestroyCamera(2);
    EXPECT_EQ(m.GetCamera(2), nullptr);
    // The freed slot 2 is filled before the unused slot 5, so an id can come to mean a different
    // camera.
    EXPECT_EQ(m.CreateCamera()->m_id, 2);
    EXPECT_EQ(m.GetCamera(-1), nullptr);
    // Destroying the active camera must also clear the active one, or it would point to a freed
    // object.
    m.SetActiveCamera(3);
    m.DestroyCamera(3);
    EXPECT_EQ(m.GetActiveCamera(), nullptr);
    // A new camera is never made below the first-slot hint.
    m.SetFirstSlotHint(4);
    // Slot 3 is free but lies below the hint, and slot 4 is taken, so the search ends at 5.
    EXPECT_EQ(m.CreateCamera()->m_id, 5);
    m.FreeAll();
}

TEST(CameraTable, InsertingAHighIdGrowsTheTable) {
    for (int32_t capacity : {8, 32}) {
        CCameraManager m;
        while (m.Capacity() < capacity) m.CreateCamera();
        // FreeAll empties the slots but keeps the capacity, so the insert below starts from an
        // empty table of a known size.
        m.FreeAll();
        ASSERT_EQ(m.Capacity(), capacity);
        m.InsertCamera(new CCamera(), 40);
        // Doubling 8 gives 16, too small for index 40, so the table grows further, to 56. Doubling
        // 32 gives 64, which is enough.
        EXPECT_EQ(m.Capacity(), capacity == 8 ? 56 : 64);
        EXPECT_EQ(m.GetCamera(40)->m_id, 40);
        m.FreeAll();
    }
}

TEST_F(Cameras, AFixedSlotNeverKeepsADestroyedCamera) {
    CCamera* c = g_CameraManager.CreateCamera();
    const int32_t id = c->m_id;
    room->m_views[0]->cameraId = id;
    // RoomStart fills the fixed slots from the room's views; the camera of view 0 appears in slot
    // 1.
    g_CameraManager.RoomStart();
    EXPECT_EQ(g_CameraManager.Fixed(1), c);
    g_CameraManager.DestroyCamera(id);
    EXPECT_EQ(g_CameraManager.Fixed(1), nullptr);
    EXPECT_EQ(g_CameraManager.GetCamera(id), nullptr);
    // The view still names the destroyed camera's id here, so RoomEnd has to cope with an id that
    // finds nothing.
    g_CameraManager.RoomEnd();
    EXPECT_EQ(g_CameraManager.ScriptInstance(), nullptr);
}

TEST_F(Cameras, RoomEndSweepsTheRoomCopiesThatAreNotKept) {
    // This camera is not a room copy, so it outlives the room although it is not marked as kept.
    // Its clones are room copies and stay only with m_kept set.
    CCamera* source = g_CameraManager.CreateFromViewEntry(10, 20, 320, 240, 4, 4, 32, 32, -1);
    CCamera* kept = g_CameraManager.CloneCamera(source->m_id);
    CCamera* dropped = g_CameraManager.CloneCamera(source->m_id);
    ASSERT_TRUE(kept && dropped);
    EXPECT_TRUE(dropped->m_roomCopy);
    EXPECT_FLOAT_EQ(dropped->m_viewX, 10);
    EXPECT_EQ(std::memcmp(dropped->GetViewMat().m, source->GetViewMat().m, sizeof(Matrix44)), 0);
    kept->m_kept = true;
    // The ids are read before RoomEnd, because the dropped camera can't be read afterwards.
    const int32_t keptId = kept->m_id, droppedId = dropped->m_id;
    g_CameraManager.RoomEnd();
    EXPECT_NE(g_CameraManager.GetCamera(keptId), nullptr);
    EXPECT_EQ(g_CameraManager.GetCamera(droppedId), nullptr);
    EXPECT_NE(g_CameraManager.GetCamera(source->m_id), nullptr);
}

TEST(MatrixInvert, ASingularMatrixIsLeftAsItIs) {
    // The second group of four is twice the first, so the determinant is 0.
    Matrix44 m = {{1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1}};
    const Matrix44 before = m;
    EXPECT_FALSE(Matrix_Invert(m));
    EXPECT_EQ(std::memcmp(m.m, before.m, sizeof m.m), 0);
    // Scales 2 and 4 with a move of 10, 20 invert to 1/2 and 1/4 with a move of -10 / 2 = -5 and
    // -20 / 4 = -5.
    Matrix44 t = {{2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1, 0, 10, 20, 0, 1}};
    EXPECT_TRUE(Matrix_Invert(t));
    EXPECT_FLOAT_EQ(t.m[0], 0.5f);
    EXPECT_FLOAT_EQ(t.m[12], -5.0f);
    EXPECT_FLOAT_EQ(t.m[13], -5.0f);
}

// ---- The saved camera section.

std::vector<uint8_t> Saved() {
    // The buffer starts at 16 bytes and grows while Save writes; the cursor then tells how many
    // bytes are in use.
    IBuffer b(16, BUFFER_GROW, 1);
    g_CameraManager.Save(&b);
    return std::vector<uint8_t>(b.data, b.data + b.cursor);
}

// The bytes are taken by value, so a load can't alter the caller's copy, which the tests compare
// or damage again.
bool LoadBytes(std::vector<uint8_t> bytes) {
    IBuffer b(bytes.data(), static_cast<int32_t>(bytes.size()), BUFFER_FIXED, 1, false);
    return g_CameraManager.Load(&b);
}

// Copying bytewise allows any offset, aligned or not. There is no bounds check: at + 4 must not
// exceed the size.
void PutInt(std::vector<uint8_t>& bytes, size_t at, int32_t v) { std::memcpy(bytes.data() + at, &v, 4); }

TEST_F(Cameras, SavedCamerasComeBackInTheirSlots) {
    for (int i = 0; i < 6; ++i) g_CameraManager.CreateCamera();
    for (int i : {2, 3, 4}) g_CameraManager.DestroyCamera(i);
    // The table is global and keeps its capacity through FreeAll, so this holds only while no
    // earlier test in the same process has grown it past 8.
    ASSERT_EQ(g_CameraManager.Capacity(), 8);
    CCamera* five = g_CameraManager.GetCamera(5);
    five->m_viewX = 77;
    five->m_target = 100123;
    five->m_endScript = 4;
    five->m_roomCopy = true;
    const std::vector<uint8_t> bytes = Saved();
    int32_t count;
    std::memcpy(&count, bytes.data(), 4);
    EXPECT_EQ(count, 8);
    // The section is the slot count, one word per slot, and a record of 112 words for each
    // occupied slot: 4 + 32 + 3 x 448 = 1380 bytes. Empty slots cost only their word.
    EXPECT_EQ(bytes.size(), 4u + 8u * 4u + 3u * (4u * (1 + 96 + 9 + 6)));

    g_CameraManager.CreateCamera();  // slot 2, made after the save
    g_CameraManager.SetActiveCamera(5);
    ASSERT_TRUE(LoadBytes(bytes));
    // A load replaces the whole table: the active camera is cleared and the camera made in slot 2
    // after the save is gone.
    EXPECT_EQ(g_CameraManager.GetActiveCamera(), nullptr);
    EXPECT_EQ(g_CameraManager.GetCamera(2), nullptr);
    for (int id : {0, 1, 5}) {
        ASSERT_NE(g_CameraManager.Slot(id), nullptr) << id;
        EXPECT_EQ(g_CameraManager.Slot(id)->m_id, id);
    }
    const CCamera* loaded = g_CameraManager.GetCamera(5);
    EXPECT_FLOAT_EQ(loaded->m_viewX, 77);
    EXPECT_EQ(loaded->m_target, 100123);
    EXPECT_EQ(loaded->m_endScript, 4);
    // The room copy mark was set before saving but does not come back.
    EXPECT_FALSE(loaded->m_roomCopy);
}

TEST_F(Cameras, ADamagedSectionFailsAndChangesNothing) {
    g_CameraManager.CreateCamera();
    g_CameraManager.CreateCamera();
    const std::vector<uint8_t> good = Saved();
    // This camera is missing from the saved bytes, so finding the same pointer after a failed load
    // shows that the table was left untouched.
    CCamera* later = g_CameraManager.CreateCamera();
    const int32_t laterId = later->m_id;
    // The count and the first slot's word put the first id at 8. Its record takes 448 bytes and
    // the next slot's word 4, so the second id is at 460.
    const size_t firstId = 8, secondId = firstId + 4 * (1 + 96 + 9 + 6) + 4;
    std::vector<std::vector<uint8_t>> damaged;
    damaged.emplace_back(good.begin(), good.end() - 5);  // cut short
    damaged.emplace_back(good.begin(), good.begin() + 2);
    auto huge = good;
    PutInt(huge, 0, 0x7fffffff);  // slot count past any sane bound
    damaged.push_back(huge);
    auto negative = good;
    PutInt(negative, 0, -3);
    damaged.push_back(negative);
    auto badId = good;
    PutInt(badId, firstId, -7);
    damaged.push_back(badId);
    auto twice = good;
    PutInt(twice, secondId, 0);  // two cameras claim id 0
    damaged.push_back(twice);
    for (size_t i = 0; i < damaged.size(); ++i) {
        EXPECT_FALSE(LoadBytes(damaged[i])) << i;
        EXPECT_EQ(g_CameraManager.GetCamera(laterId), later) << i;
        EXPECT_NE(g_CameraManager.GetCamera(0), nullptr) << i;
    }
}

// ---- The view cache and the port scale.

TEST_F(Cameras, TheViewCacheFindsARecordAfterTheFrameCounterRestarts) {
    CCamera* c = g_CameraManager.CreateCamera();
    // The views are applied at frame 1000 and the counter then drops to 0, so an age taken as
    // current frame minus last use would be -1000.
    Run_FrameCount = 1000;
    for (int i = 0; i < 20; ++i) View_ApplyCameraRect(c, float(i), 0, 320, 240, 0);
    Run_FrameCount = 0;  // a restart
    View_ApplyCameraRect(c, 500, 0, 320, 240, 0);
    EXPECT_FLOAT_EQ(c->m_viewX, 500);
    // The centre is 500 + 320 / 2 = 660.
    EXPECT_NEAR(c->GetInvViewMat().m[12], 660, 1e-2);
    // Found again: a hit copies the cached matrices back.
    View_ApplyCameraRect(c, 3, 0, 320, 240, 0);
    // The view at 3 in between has its centre at 163, so 660 below can't be a leftover of the
    // previous call.
    View_ApplyCameraRect(c, 500, 0, 320, 240, 0);
    EXPECT_NEAR(c->GetInvViewMat().m[12], 660, 1e-2);
    // The cache is global, while the camera used here is freed in TearDown.
    View_ResetCache();
}

TEST_F(Cameras, PortScaleStretchesTheVisiblePortsOverTheSurface) {
    const bool layerEra = Game_LayerEra;
    Game_LayerEra = false;
    AppSurface.width = 1280;
    AppSurface.height = 480;
    room->m_viewsEnabled = true;
    RoomView* a = room->m_views[0];
    RoomView* b = room->m_views[1];
    *a = RoomView{true, 0, 0, 320, 240, 0, 0, 320, 240, 0, 0, 0, -1, -1, -1, -1, -1};
    *b = RoomView{true, 320, 0, 320, 240, 320, 0, 320, 240, 0, 0, 0, -1, -1, -1, -1, -1};
    // The two ports side by side span 640 by 240, and the surface is 1280 by 480, so both scales
    // are 2. Counting only the first port would give 4 across.
    Room_UpdateViews();
    EXPECT_FLOAT_EQ(Room_PortScaleX(), 2.0f);
    EXPECT_FLOAT_EQ(Room_PortScaleY(), 2.0f);
    // No visible view, or ports without extent: scale 1, never a division by zero.
    a->visible = b->visible = false;
    Room_UpdateViews();
    EXPECT_FLOAT_EQ(Room_PortScaleX(), 1.0f);
    a->visible = true;
    // View b is still hidden, so the visible ports have no extent at all.
    a->portW = a->portH = 0;
    Room_UpdateViews();
    EXPECT_FLOAT_EQ(Room_PortScaleX(), 1.0f);
    EXPECT_FLOAT_EQ(Room_PortScaleY(), 1.0f);
    Game_LayerEra = layerEra;
}

TEST(AppSurfaceLetterbox, KeepsTheAspectRatio) {
    float out[4];
    // The smaller of 1280 / 640 = 2 and 720 / 480 = 1.5 is used, giving 960 by 720 with a bar of
    // (1280 - 960) / 2 = 160 on each side. The result is x, y, width, height.
    AppSurface_Letterbox(640, 480, 0, 0, 1280, 720, out);
    EXPECT_FLOAT_EQ(out[0], 160);
    EXPECT_FLOAT_EQ(out[2], 960);
    EXPECT_FLOAT_EQ(out[3], 720);
    // Here the width limits the scale to 1, so the bars lie above and below: (960 - 480) / 2 =
    // 240.
    AppSurface_Letterbox(640, 480, 0, 0, 640, 960, out);
    EXPECT_FLOAT_EQ(out[1], 240);
    EXPECT_FLOAT_EQ(out[3], 480);
    AppSurface_Letterbox(640, 480, 0, 0, 640, 480, out);
    EXPECT_FLOAT_EQ(out[0], 0);
    EXPECT_FLOAT_EQ(out[2], 640);
}

}  // namespace

namespace {

TEST(GuiSpace, AFixedGuiSizeScalesToTheSurfacesRectangle) {
    // Window and surface have the same size, so the scale of 2 comes from the GUI size alone: 640
    // / 320 and 480 / 240.
    WindowState_Size = {640, 480};
    GR_AppSurfaceActive = true;
    AppSurface.width = 640;
    AppSurface.height = 480;
    GUI_SetSize(320, 240);
    float view[16], inverse[16], sx, sy, ox, oy;
    GUI_BuildMatrices(view, inverse, &sx, &sy, &ox, &oy);
    EXPECT_FLOAT_EQ(sx, 2.0f);
    EXPECT_FLOAT_EQ(sy, 2.0f);
    // GUI (0, 0) lands at the window's top-left corner (window-centred
    // coordinates -320, -240), and the inverse takes it back.
    EXPECT_FLOAT_EQ(view[12], -320.0f);
    EXPECT_FLOAT_EQ(view[13], -240.0f);
    EXPECT_FLOAT_EQ(inverse[12], 0.0f);
    // The inverse takes pixels counted from the window's left edge, not from its centre: 640 x 0.5
    // + 0 = 320, the GUI's right edge.
    EXPECT_FLOAT_EQ(inverse[0] * 640 + inverse[12], 320.0f);
    // A GUI side of 0 never divides by zero.
    GUI_SetSize(0, 0);
    GUI_BuildMatrices(view, inverse, &sx, &sy, &ox, &oy);
    EXPECT_FLOAT_EQ(sx, 1.0f);
    EXPECT_FLOAT_EQ(sy, 1.0f);
    // The GUI size is global and would otherwise stay 0 for later tests.
    GUI_SetSize(-1, -1);
}

}  // namespace
