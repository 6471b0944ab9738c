// One frame of the start-up splash: the splash image stretched over the
// whole window on opaque black.
#include "gfx/device.h"
#include "gfx/textures.h"
#include "gfx/vertex_batch.h"
#include "gfx/window.h"

namespace {

// Draws a splash image as one textured quad that fills the window. Each frame clears to black,
// sets the viewport and view area to the window size so that one unit is one pixel, then fills six
// vertices in the shared batch.
constexpr int kTriangleList = 4;
constexpr uint32_t kOpaqueBlack = 0xff000000u;
constexpr uint32_t kWhite = 0xffffffffu;

}  // namespace

GLTexture* Window_CreateSplashTexture(const uint8_t* data, int length) {
    TextureInfo info = {};
    return Texture_CreateFromImageData(data, length, &info, 0, true);
}

void Window_DrawSplashFrame(GLTexture* texture) {
    const int w = Display_WindowSize.width, h = Display_WindowSize.height;
    Graphics_Clear(kOpaqueBlack);
    Graphics_SetViewport(0, 0, w, h);
    Graphics_SetViewArea(0.0f, 0.0f, static_cast<float>(w), static_cast<float>(h), 0.0f);
    // Reserves room for six vertices to be written in place; on null the frame stays plain black.
    auto* v = static_cast<VertexTextured*>(Graphics_AllocVerts(kTriangleList, texture, kLayoutTextured, 6));
    if (v == nullptr) return;
    const float fw = static_cast<float>(w), fh = static_cast<float>(h);
    // Two triangles: (0,0) (w,0) (w,h) and (w,h) (0,h) (0,0).
    const float corners[6][4] = {{0, 0, 0, 0}, {fw, 0, 1, 0}, {fw, fh, 1, 1},
                                 {fw, fh, 1, 1}, {0, fh, 0, 1}, {0, 0, 0, 0}};
    // At 640 x 480 the third vertex lands at (640, 480) with texture coordinate (1, 1), the
    // image's far corner.
    for (int i = 0; i < 6; ++i) {
        v[i].x = corners[i][0];
        v[i].y = corners[i][1];
        v[i].z = 1.0f;
        v[i].u = corners[i][2];
        v[i].v = corners[i][3];
        v[i].colour = kWhite;
    }
}
