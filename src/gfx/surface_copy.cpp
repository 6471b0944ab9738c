// The device's copy of part of one surface into another: a 2D projection of
// the destination's size, one white textured quad, then the matrices,
// viewport and frame buffer back.
#include "gfx/device.h"
#include "gfx/gl_api.h"
#include "gfx/matrices.h"
#include "gfx/page_entry_draw.h"
#include "gfx/textures.h"
#include "gfx/vertex_batch.h"

// Copies a width by height part of source, from (sx, sy), to (dx, dy) in destination. Does nothing
// for a null surface, a destination without a framebuffer, or a source or part size that is not
// positive.
void Surface_CopyPart(GLTexture* destination, int dx, int dy, GLTexture* source, int sx, int sy, int width,
                      int height) {
    if (destination == nullptr || source == nullptr || destination->framebuffer == GL_NONE_NAME) return;
    if (source->width <= 0 || source->height <= 0 || width <= 0 || height <= 0) return;
    // Draws still queued belong to the old target and matrices, so they go out before either
    // changes.
    Graphics_FlushBatch();
    Matrix44 world, view, projection;
    Graphics_GetMatrix(MATRIX_WORLD, &world);
    Graphics_GetMatrix(MATRIX_VIEW, &view);
    Graphics_GetMatrix(MATRIX_PROJECTION, &projection);
    Graphics_BindFramebuffer(destination->framebuffer);

    const float w = float(destination->width), h = float(destination->height);
    Matrix44 identity, copyView, copyProjection;
    Matrix_Identity(&identity);
    // The eye sits 16000 units from z = 0, which puts that plane about midway between the near
    // plane at 1 and the far plane at 32000.
    const float eye[3] = {w * 0.5f, h * 0.5f, -16000.0f};
    const float target[3] = {w * 0.5f, h * 0.5f, 0.0f};
    const float up[3] = {0.0f, 1.0f, 0.0f};
    Matrix_BuildLookAt(&copyView, eye, target, up);
    // Surfaces are drawn flipped: the top row is row 0 of the texture.
    Matrix_BuildOrtho(&copyProjection, w, h, 1.0f, 32000.0f);
    Graphics_SetMatrices(&identity, &copyView, &copyProjection);
    zvgl.Viewport(0, 0, destination->width, destination->height);
    zvgl.Scissor(0, 0, destination->width, destination->height);

    const uint32_t white[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    const float x0 = float(dx), y0 = float(dy), x1 = float(dx + width), y1 = float(dy + height);
    const float xs[4] = {x0, x1, x1, x0};
    const float ys[4] = {y0, y0, y1, y1};
    const float sw = float(source->width), sh = float(source->height);
    // Texture coordinates are fractions of the source: sx 16 and width 32 on a 64-wide source run
    // from 0.25 to 0.75.
    Graphics_DrawTexturedQuad(source, white, xs, ys, float(sx) / sw, float(sy) / sh, float(sx + width) / sw,
                              float(sy + height) / sh);
    // The quad must reach GL while the copy's matrices and framebuffer are still set.
    Graphics_FlushBatch();

    Graphics_SetMatrices(&world, &view, &projection);
    const GraphicsDevice& d = g_GraphicsDevice;
    Graphics_ApplyViewport(d.appliedX, d.appliedY, d.appliedW, d.appliedH);
    Graphics_BindFramebuffer(g_CurrentFramebuffer);
}
