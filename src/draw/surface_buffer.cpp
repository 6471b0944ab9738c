// Copies between a surface's pixels and a buffer (buffer_get_surface,
// buffer_set_surface). The buffer's members call these through the data
// subsystem's table: they need the surfaces, so they live with them.
#include <cstring>

#include "data/buffer.h"
#include "draw/surface.h"
#include "foundation/memory_manager.h"
#include "gfx/device.h"
#include "gfx/textures.h"

void Buffer_GetSurface(IBuffer* buffer, int32_t surface, int32_t offset, int32_t rowGap) {
    if (!Surface_Exists(surface)) return;
    const int32_t w = Surface_GetWidth(surface), h = Surface_GetHeight(surface);
    if (w < 1 || h < 1 || offset < 0) return;
    // Sized in 64 bits: a large row gap or surface cannot wrap past the check.
    const int64_t row = int64_t(w) * 4;
    const int64_t needed = int64_t(offset) + int64_t(h) * row + int64_t(h - 1) * rowGap;
    if (rowGap < 0 || needed > buffer->size) return;
    uint8_t* pixels = Surface_ReadRect(surface, 0, 0, w, h);
    if (pixels == nullptr) return;
    for (int32_t i = 0; i < h; ++i) {
        std::memcpy(buffer->data + offset + int64_t(i) * (row + rowGap), pixels + int64_t(i) * row, size_t(row));
    }
    ZV_FREE(pixels);
}

void Buffer_SetSurface(IBuffer* buffer, int32_t surface, int32_t offset) {
    if (!Surface_Exists(surface)) return;
    const int32_t w = Surface_GetWidth(surface), h = Surface_GetHeight(surface);
    if (w < 1 || h < 1 || offset < 0) return;
    if (int64_t(offset) + int64_t(w) * h * 4 > buffer->size) return;
    Texture_WriteSubImage(buffer->data + offset, Texture_GetGL(Surface_GetTexture(surface)), 0, 0, w, h);
}
