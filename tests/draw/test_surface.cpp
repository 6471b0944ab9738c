// Surfaces on a real GL device: ids, the target stack in both data formats,
// drawing and reading back, the surface builtins and their bad input, and
// the buffer copies of surface pixels.
#include <cstring>

#include "data/buffer.h"
#include "gfx/bitmap.h"
#include "gfx/matrices.h"
#include "rooms/rooms.h"
#include "test_surface_support.h"

namespace {

// Runs surfaces on a real GL context: the tests create them, set them as targets, draw, and read
// pixels, state and messages back. Setting a target saves the old one on a stack with its viewport
// and view, or the active camera's view and matrices, and a reset pops that entry, so each
// successful set needs one reset. Grave errors collect in FatalReports, which a test clears before
// counting afresh, while lesser ones go to stdout and are captured. The texts here are compared
// with the reports word for word.
constexpr const char* kFull =
    "Surface stack is full - ensure surface_reset_target() is called for each surface_set_target().";
constexpr const char* kUnbalanced = "Unbalanced surface stack. you are trying to pop a surface that has not been set.";
constexpr const char* kInUse =
    "Surface in use via surface_set_target(). It can not be resized until it has been removed from the surface "
    "stack.";

using Surfaces = SurfaceGL;

TEST_F(Surfaces, IdsOnlyGrowAndFreeAllForgetsEverySurface) {
    const int32_t a = Surface_Create(8, 8, -1), b = Surface_Create(8, 8, -1), c = Surface_Create(8, 8, -1);
    ASSERT_GE(a, 0);
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(c, a + 2);
    // The count of 3 relies on the fixture starting with no surfaces.
    EXPECT_EQ(Surface_Count, 3);
    Surface_Free(b, false);
    EXPECT_FALSE(Surface_Exists(b));
    const int32_t d = Surface_Create(4, 4, -1);
    EXPECT_EQ(d, a + 3) << "a freed id is not handed out again";
    EXPECT_EQ(Surface_GetWidth(d), 4);
    // This frees the surfaces but does not reset the id counter: after a + 3 the next id is a + 4,
    // so an old id still held by a script cannot come to mean a new surface.
    Surface_FreeAll();
    EXPECT_EQ(Surface_Count, 0);
    for (int32_t id : {a, c, d}) {
        EXPECT_FALSE(Surface_Exists(id));
        EXPECT_EQ(Surface_GetWidth(id), -1);
        EXPECT_EQ(Surface_GetHeight(id), -1);
        EXPECT_EQ(Surface_GetTexture(id), -1);
    }
    EXPECT_EQ(Surface_Create(2, 2, -1), a + 4);
}

TEST_F(Surfaces, ResetRestoresViewportAndViewAreaInTheOlderFormat) {
    GraphicsDevice& d = g_GraphicsDevice;
    // The values set here all differ, so that a swapped or mixed-up field in the restore would
    // show.
    Graphics_SetViewport(3, 4, 50, 40);
    Graphics_SetViewArea(10, 20, 100, 80, 0);
    const int32_t id = Surface_Create(16, 8, -1);
    ASSERT_TRUE(Surface_SetTarget(0, id));
    EXPECT_EQ(Surface_GetTarget(), id);
    EXPECT_EQ(d.viewportW, 16);
    EXPECT_EQ(d.viewportH, 8);
    EXPECT_FLOAT_EQ(d.viewW, 16);
    EXPECT_EQ(RenderTarget_GetWidth(), 16);
    ASSERT_TRUE(Surface_ResetTarget());
    EXPECT_EQ(Surface_GetTarget(), -1);
    EXPECT_EQ(d.viewportX, 3);
    EXPECT_EQ(d.viewportY, 4);
    EXPECT_EQ(d.viewportW, 50);
    EXPECT_EQ(d.viewportH, 40);
    EXPECT_FLOAT_EQ(d.viewX, 10);
    EXPECT_FLOAT_EQ(d.viewY, 20);
    EXPECT_FLOAT_EQ(d.viewW, 100);
    EXPECT_FLOAT_EQ(d.viewH, 80);
    EXPECT_EQ(RenderTarget_GetWidth(), kSize);
    EXPECT_TRUE(FatalReports().empty());
}

TEST_F(Surfaces, NewerFormatSavesAndRestoresTheActiveCamera) {
    Game_LayerEra = true;
    GraphicsDevice& d = g_GraphicsDevice;
    const int32_t id = Surface_Create(16, 8, -1);
    // Five numbers: x, y, width, height and angle. With a null camera this reads the back end's
    // own view area, which the last part of the test relies on.
    auto viewOf = [](const CCamera* camera) {
        float v[5];
        Camera_GetViewArea(camera, v);
        return std::vector<float>(v, v + 5);
    };

    // With a camera (the rooms' default one, made active by a surface view of
    // its own): its view and matrices are saved, and given back at the reset.
    CameraManager_Reset();
    Camera_CreateDefault();
    CCamera* camera = Room_SetSurfaceCameraView(5, 6, 70, 60, 0);
    ASSERT_NE(camera, nullptr);
    ASSERT_EQ(CameraManager_GetActiveCamera(), camera);
    float viewMat[16], projMat[16], zeros[16] = {};
    // Recognisable elements: view element i is i and projection element i is 100 + i, so
    // projection element 15 is 115 until something replaces it.
    for (int i = 0; i < 16; ++i) {
        viewMat[i] = float(i);
        projMat[i] = float(100 + i);
    }
    Camera_SetViewMat(camera, viewMat);
    Camera_SetProjMat(camera, projMat);
    Graphics_SetViewport(1, 2, 30, 20);
    ASSERT_TRUE(Surface_SetTarget(0, id));
    EXPECT_EQ(d.viewportW, 16);
    ASSERT_EQ(CameraManager_GetActiveCamera(), camera);
    // The surface's own view, through the camera (a 3D one: its area stays,
    // its matrices are made for the surface).
    EXPECT_EQ((std::vector<float>{d.viewX, d.viewY, d.viewW, d.viewH}), (std::vector<float>{0, 0, 16, 8}));
    Camera_GetProjMat(camera, projMat);
    EXPECT_NE(projMat[15], 115.0f) << "the camera was given the surface's view";
    // What drawing into the surface may do to the camera.
    Camera_SetViewArea(camera, 1, 1, 1, 1, 0);
    Camera_SetViewMat(camera, zeros);
    Camera_SetProjMat(camera, zeros);
    ASSERT_TRUE(Surface_ResetTarget());
    EXPECT_EQ(d.viewportX, 1);
    EXPECT_EQ(d.viewportW, 30);
    // The camera was changed while the surface was the target, yet it gets back what was saved
    // when the target was set.
    EXPECT_EQ(viewOf(camera), (std::vector<float>{5, 6, 70, 60, 0}));
    Camera_GetViewMat(camera, viewMat);
    Camera_GetProjMat(camera, projMat);
    EXPECT_EQ(viewMat[7], 7.0f);
    EXPECT_EQ(projMat[15], 115.0f);
    EXPECT_EQ(g_Matrices[MATRIX_VIEW].m[7], 7.0f) << "the restored matrices were applied";

    // Without one: the back end's view area is what gets saved.
    CameraManager_Reset();
    ASSERT_EQ(CameraManager_GetActiveCamera(), nullptr);
    Graphics_SetViewArea(7, 8, 90, 70, 0);
    ASSERT_TRUE(Surface_SetTarget(0, id));
    Graphics_SetViewArea(0, 0, 16, 8, 0);
    ASSERT_TRUE(Surface_ResetTarget());
    EXPECT_EQ(viewOf(nullptr), (std::vector<float>{7, 8, 90, 70, 0}));
}

TEST_F(Surfaces, StackDepthAndBalance) {
    const int32_t a = Surface_Create(4, 4, -1), b = Surface_Create(4, 4, -1);
    // The same target twice takes two entries and two resets.
    ASSERT_TRUE(Surface_SetTarget(0, a));
    ASSERT_TRUE(Surface_SetTarget(0, a));
    EXPECT_EQ(Surface_StackDepth(), 2);
    EXPECT_TRUE(Surface_ResetTarget());
    EXPECT_EQ(Surface_GetTarget(), a);
    EXPECT_TRUE(Surface_ResetTarget());
    EXPECT_EQ(Surface_GetTarget(), -1);
    EXPECT_FALSE(Surface_ResetTarget());
    ASSERT_EQ(FatalReports().size(), 1u);
    EXPECT_EQ(FatalReports()[0], kUnbalanced);

    // 17 nested sets fit; the 18th is refused with its message.
    FatalReports().clear();
    // The loop ends with 17 entries. The refused 18th must leave the depth unchanged, or the 17
    // resets below would not balance.
    for (int i = 0; i < 17; ++i) ASSERT_TRUE(Surface_SetTarget(0, i % 2 ? a : b)) << i;
    EXPECT_FALSE(Surface_SetTarget(0, a));
    ASSERT_EQ(FatalReports().size(), 1u);
    EXPECT_EQ(FatalReports()[0], kFull);
    EXPECT_EQ(Surface_StackDepth(), 17);
    for (int i = 0; i < 17; ++i) ASSERT_TRUE(Surface_ResetTarget()) << i;
    EXPECT_EQ(RenderTarget_GetWidth(), kSize) << "every framebuffer push was popped";

    // Slots beyond 3 are refused quietly; the extra slots are read back.
    FatalReports().clear();
    // A slot out of range answers false without a report, whereas a surface that does not exist,
    // tried below, is reported.
    EXPECT_FALSE(Surface_SetTarget(4, a));
    EXPECT_FALSE(Surface_SetTarget(-1, a));
    EXPECT_TRUE(FatalReports().empty());
    EXPECT_EQ(Surface_GetTargetExt(7), -1);
    EXPECT_FALSE(Surface_SetTarget(0, 9999));
    EXPECT_EQ(FatalReports().back(), "Trying to set a surface target that does not exist.");
}

TEST_F(Surfaces, ASurfaceSavedLowerOnTheStackCannotBeResizedOrFreed) {
    const int32_t a = Surface_Create(4, 4, -1), b = Surface_Create(4, 4, -1);
    ASSERT_TRUE(Surface_SetTarget(0, a));
    // The target is now b, but the entry under it will return to a, so neither the size nor the
    // existence of a may change yet. Resizing makes a fatal report; the free builtin prints its
    // message to stdout.
    ASSERT_TRUE(Surface_SetTarget(0, b));
    EXPECT_FALSE(Surface_Resize(a, 8, 8));
    ASSERT_EQ(FatalReports().size(), 1u);
    EXPECT_EQ(FatalReports()[0], kInUse);
    testing::internal::CaptureStdout();
    Call("surface_free", {double(a)});
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("It can not be freed until it has been removed from the surface stack."), std::string::npos);
    EXPECT_TRUE(Surface_Exists(a));
    Surface_ResetTarget();
    Surface_ResetTarget();
    EXPECT_TRUE(Surface_Resize(a, 8, 6));
    EXPECT_EQ(Surface_GetWidth(a), 8);
    EXPECT_EQ(Surface_GetHeight(a), 6);
}

TEST_F(Surfaces, DrawnSurfaceShowsItsPixelsInTheWindow) {
    const int32_t id = Filled(8, 8, 0xFF0000FFu);  // red
    Graphics_Clear(0xFF000000u);
    Call("draw_surface", {double(id), 10, 20});
    Call("draw_surface_stretched", {double(id), 40, 40, 16, 4});
    // Draws wait in a batch, so the pixels are sure to be in the window only after the flush. The
    // first surface covers x 10 to 17 and y 20 to 27, the stretched one x 40 to 55 and y 40 to 43;
    // the checks sit on the last pixel inside and just outside.
    Graphics_FlushBatch();
    EXPECT_EQ(context.Pixel(10, 20), 0xFF0000FFu);
    EXPECT_EQ(context.Pixel(17, 27), 0xFF0000FFu);
    EXPECT_EQ(context.Pixel(18, 28), 0xFF000000u);
    EXPECT_EQ(context.Pixel(55, 43), 0xFF0000FFu);
    EXPECT_EQ(context.Pixel(55, 44), 0xFF000000u);
}

TEST_F(Surfaces, DrawingIntoASurfaceReadsBack) {
    const int32_t target = Filled(8, 8, 0xFF000000u);
    const int32_t source = Filled(2, 2, 0xFF00FF00u);
    ASSERT_TRUE(Surface_SetTarget(0, target));
    // The 2 x 2 source covers columns 3 and 4, rows 1 and 2.
    Surface_Draw(source, 3, 1);
    ASSERT_TRUE(Surface_ResetTarget());
    EXPECT_EQ(SurfacePixel(target, 3, 1), 0xFF00FF00u) << "row 0 of a surface is its top row";
    EXPECT_EQ(SurfacePixel(target, 4, 2), 0xFF00FF00u);
    EXPECT_EQ(SurfacePixel(target, 5, 1), 0xFF000000u);
    EXPECT_EQ(SurfacePixel(target, 3, 3), 0xFF000000u);
    EXPECT_EQ(Call("surface_getpixel_ext", {double(target), 3, 1}), double(0xFF00FF00u));
    // The plain form drops the alpha byte that the ext form keeps.
    EXPECT_EQ(Call("surface_getpixel", {double(target), 3, 1}), double(0x00FF00u));
}

TEST_F(Surfaces, CopyReplacesPixelsWithBlendingOff) {
    const int32_t destination = Filled(8, 8, 0xFFFFFFFFu);
    const int32_t source = Filled(4, 4, 0x40FF0000u);  // blue, mostly transparent
    // The 4 x 4 source lands on 2 to 5 in both directions. Its low alpha makes blending visible:
    // if blended, the white below would show through.
    Call("surface_copy", {double(destination), 2, 2, double(source)});
    EXPECT_EQ(SurfacePixel(destination, 2, 2), 0x40FF0000u) << "copied, not blended";
    EXPECT_EQ(SurfacePixel(destination, 5, 5), 0x40FF0000u);
    EXPECT_EQ(SurfacePixel(destination, 6, 6), 0xFFFFFFFFu);
    EXPECT_EQ(SurfacePixel(destination, 1, 1), 0xFFFFFFFFu);
    // A part reaching outside its source copies only what lies inside.
    const int32_t other = Filled(8, 8, 0xFF000000u);
    // Source columns -2 to 1 would go to columns 0 to 3, but only 0 and 1 exist, and they land on
    // 2 and 3. The height of 8 is likewise cut to the 4 rows there are, so row 4 keeps its black.
    Call("surface_copy_part", {double(other), 0, 0, double(source), -2, 0, 4, 8});
    EXPECT_EQ(SurfacePixel(other, 0, 0), 0xFF000000u);
    EXPECT_EQ(SurfacePixel(other, 2, 0), 0x40FF0000u);
    EXPECT_EQ(SurfacePixel(other, 3, 3), 0x40FF0000u);
    EXPECT_EQ(SurfacePixel(other, 2, 4), 0xFF000000u);
    // A copy must leave the target stack and the saved render states as it found them.
    EXPECT_EQ(Surface_StackDepth(), 0);
    EXPECT_EQ(g_RenderState.depth, 0);
}

TEST_F(Surfaces, GrabOutsideTheSurfaceIsTransparentBlack) {
    const int32_t id = Filled(4, 4, 0xFF000000u);
    ASSERT_TRUE(Surface_SetTarget(0, id));
    Graphics_SetViewport(0, 0, 1, 4);  // column 0 white
    Graphics_Clear(0xFFFFFFFFu);
    ASSERT_TRUE(Surface_ResetTarget());
    testing::internal::CaptureStdout();
    // Columns -2 to 1 are asked for. The first two lie outside and read as 0, then come the white
    // column 0 and the black column 1.
    TBitmap* image = Surface_GrabPixels(id, -2, 0, 4, 4);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(out, "Trying to grab data from outside surface bounds: x = -2, y = 0, w = 4, h = 4\n");
    int pitch = 0;
    const uint8_t* base = image->Lock(0, nullptr, &pitch);
    // Captures base and pitch by reference, so it also reads the second image once they are
    // replaced. Rows are stepped by the pitch, which need not be width * 4.
    auto at = [&](int x, int y) {
        uint32_t v;
        std::memcpy(&v, base + y * pitch + x * 4, 4);
        return v;
    };
    for (int y = 0; y < 4; ++y) {
        EXPECT_EQ(at(0, y), 0u);
        EXPECT_EQ(at(1, y), 0u);
        EXPECT_EQ(at(2, y), 0xFFFFFFFFu);
        EXPECT_EQ(at(3, y), 0xFF000000u);
    }
    delete image;
    // Wholly outside: all transparent; inside: read directly.
    image = Surface_GrabPixels(id, 100, -100, 2, 2);
    ASSERT_NE(image, nullptr);
    base = image->Lock(0, nullptr, &pitch);
    EXPECT_EQ(at(0, 0), 0u);
    delete image;
    EXPECT_EQ(Surface_GrabPixels(9999, 0, 0, 2, 2), nullptr);
}

TEST_F(Surfaces, BufferCopiesOfSurfacePixels) {
    const int32_t id = Filled(2, 2, 0xFF332211u);
    // 2 rows of 8 bytes with a gap of 4 need 20 bytes from the offset.
    IBuffer* small = new Buffer_Standard(21, BUFFER_FIXED, 1);
    std::memset(small->data, 0xAA, 21);
    small->GetSurface(id, 2, 4);
    EXPECT_EQ(small->data[1], 0xAA) << "short buffer: nothing written";
    small->GetSurface(id, 1, 4);
    // 0xFF332211 lies in memory as 0x11, 0x22, 0x33, 0xFF. The second row starts at 1 + 8 + 4 =
    // 13.
    const uint8_t row[8] = {0x11, 0x22, 0x33, 0xFF, 0x11, 0x22, 0x33, 0xFF};
    EXPECT_EQ(std::memcmp(small->data + 1, row, 8), 0);
    EXPECT_EQ(small->data[9], 0xAA) << "the gap is left as it was";
    EXPECT_EQ(small->data[12], 0xAA);
    EXPECT_EQ(std::memcmp(small->data + 13, row, 8), 0);
    small->GetSurface(id, -1, 0);
    small->GetSurface(id, 0, -8);  // rows would land before the offset
    // Byte 0 lies before the copy that succeeded, so it still holds the fill if both refused calls
    // wrote nothing there.
    EXPECT_EQ(small->data[0], 0xAA);

    // Back the other way: packed rows upload to the surface.
    const uint8_t pixels[16] = {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255};
    std::memcpy(small->data, pixels, 16);
    small->SetSurface(id, 6);  // 6 + 16 > 21: refused
    EXPECT_EQ(SurfacePixel(id, 0, 0), 0xFF332211u);
    small->SetSurface(id, 0);
    // Pixel (1, 1) is the fourth group of bytes, 10, 11, 12, 255, read as 0xFF0C0B0A.
    EXPECT_EQ(SurfacePixel(id, 1, 1), 0xFF0C0B0Au);
    delete small;
}

TEST_F(Surfaces, BuiltinsAnswerBadInputWithTheirMessages) {
    // Calls without arguments read surface 0: make sure it is not one of ours.
    if (Surface_IdCounter() == 0) Surface_Free(Surface_Create(1, 1, -1), false);
    testing::internal::CaptureStdout();
    struct Case {
        const char* name;
        double w, h;
        bool fatal;
    };
    const Case creates[] = {
        {"zero width", 0, 10, true},
        {"negative width", -5, 10, false},
        {"beyond the GL limit", 100000, 100000, false},
    };
    for (const Case& c : creates) {
        FatalReports().clear();
        // Ids are not reused, so an unchanged counter shows that no surface was made, not even one
        // freed again at once.
        const int32_t before = Surface_IdCounter();
        const double r = Call("surface_create", {c.w, c.h});
        EXPECT_EQ(FatalReports().size(), c.fatal ? 1u : 0u) << c.name;
        // Only the size of 0 makes a fatal report; the other two just answer -1.
        if (c.fatal) {
            EXPECT_EQ(FatalReports()[0], "Can't create a surface with either a width or height of 0");
        } else {
            EXPECT_EQ(r, -1) << c.name;
        }
        EXPECT_EQ(Surface_IdCounter(), before) << c.name << ": nothing allocated";
    }
    const double id = Call("surface_create", {8, 8});
    ASSERT_GE(id, 0);
    // Call hands back -12345 when the builtin wrote no result, which tells a refusal from an
    // answer of 0 or -1.
    EXPECT_EQ(Call("surface_resize", {id, 8193, 1}), -12345) << "result left as it was";
    EXPECT_EQ(Call("surface_resize", {id, 0, 1}), -12345);
    EXPECT_EQ(Call("surface_resize", {9999, 4, 4}), -12345);
    EXPECT_EQ(Call("surface_resize", {id, 16, 4}), 1);
    EXPECT_EQ(Call("surface_get_width", {id}), 16);

    // Missing surfaces: every builtin reports once and draws nothing.
    Call("draw_surface", {9999, 0, 0});
    Call("draw_surface_part", {9999, 0, 0, 1, 1, 0, 0});
    Call("surface_save", Args().Num(9999).Text("x.png"));
    Call("surface_copy", {id, 0, 0, 9999});
    EXPECT_EQ(Call("surface_getpixel", {9999, 0, 0}), -12345) << "no result of its own";
    EXPECT_EQ(Call("surface_exists", {9999}), 0);
    EXPECT_EQ(Call("surface_get_width", {9999}), -1);
    EXPECT_EQ(Call("surface_get_texture", {9999}), -1);
    EXPECT_EQ(Call("surface_get_target_ext", {7}), -1);
    // Registered counts are not checked: missing arguments read 0.
    EXPECT_EQ(Call("surface_set_target_ext", Args()), 0);
    Call("draw_surface_general", Args());
    Call("surface_copy_part", Args());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(CountOf(out, "Invalid surface dimensions"), 2u);
    EXPECT_EQ(CountOf(out, "Surface does not exist"), 1u);
    // Five calls with surface 9999 (two draws, the save, the copy and the pixel read) and the last
    // two calls without arguments make seven; the existence, width and texture queries answer
    // without this message.
    EXPECT_EQ(CountOf(out, "Trying to use non-existing surface."), 7u);
    EXPECT_EQ(Call("surface_get_depth_disable"), 0);
    Call("surface_depth_disable", {1});
    EXPECT_EQ(Call("surface_get_depth_disable"), 1);
    // The setting is global, so it is put back to 0 for later tests.
    Call("surface_depth_disable", {0});
}

}  // namespace
