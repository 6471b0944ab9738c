// The raw textured quad behind the page-entry draws (public forms: gfx/gfx.h).
#pragma once
#include <cstdint>

struct GLTexture;

// Six vertices (two triangles) with the given corners, top-left, top-right,
// bottom-right, bottom-left, their colours (0xAABBGGRR) in the same order and
// the texture rectangle (u0, v0) at the top-left to (u1, v1) at the
// bottom-right; z is the current drawing depth.
void Graphics_DrawTexturedQuad(GLTexture* texture, const uint32_t colours[4], const float xs[4], const float ys[4],
                               float u0, float v0, float u1, float v1);
