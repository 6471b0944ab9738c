// The frame buffer as an image: what sprites and backgrounds made from the
// screen start from.
#include <algorithm>
#include <cstring>

#include "foundation/memory_manager.h"
#include "gfx/bitmap.h"
#include "gfx/device.h"
#include "gfx/gfx.h"

TBitmap* Graphics_ScreenToBitmap(int x, int y, int width, int height) {
    x = std::max(x, 0);
    y = std::max(y, 0);
    const GraphicsDevice& d = g_GraphicsDevice;
    width = std::min<int64_t>(width, int64_t(d.viewRight) - d.viewLeft - x);
    height = std::min<int64_t>(height, int64_t(d.viewBottom) - d.viewTop - y);
    if (width <= 0 || height <= 0) return nullptr;
    int readWidth = width, readHeight = height;
    uint8_t* pixels = Graphics_ReadScreenPixels(x, y, &readWidth, &readHeight);
    if (pixels == nullptr) return nullptr;
    TBitmap* image = TBitmap_Create();
    image->SetFormat(kBitmapFormat32);
    image->SetWidth(width);
    image->SetHeight(height);
    // The read may come back smaller (the window's edge); the rest stays clear.
    const size_t rowBytes = size_t(std::min(readWidth, width)) * 4;
    for (int row = 0; row < height; ++row) {
        uint8_t* to = nullptr;
        int pitch = 0;
        image->Lock(row, &to, &pitch);
        if (to == nullptr) {
            delete image;
            image = nullptr;
            break;
        }
        std::memset(to, 0, size_t(width) * 4);
        if (row < readHeight) std::memcpy(to, pixels + size_t(row) * size_t(readWidth) * 4, rowBytes);
    }
    if (image) image->Unlock();
    ZV_FREE(pixels);
    return image;
}
