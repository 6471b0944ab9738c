// The window icon: "icon.png" of the bundle as a _NET_WM_ICON array.
#include "foundation/console.h"
#include "foundation/file_utils.h"
#include "foundation/memory_manager.h"
#include "gfx/image_decoders.h"
#include "gfx/window.h"

// Builds the window's icon as the array of longs that Xlib takes for 32-bit property data, where
// each element fills a whole long even where long has 64 bits. Window_LoadIcon reads and decodes
// the file, then has the pixels copied here into a block of their own.
long* Window_BuildIconArray(const uint8_t* rgba, int width, int height) {
    if (rgba == nullptr || width <= 0 || height <= 0) return nullptr;
    const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    long* icon = static_cast<long*>(ZV_ALLOC((pixels + 2) * sizeof(long), false));
    if (icon == nullptr) return nullptr;
    icon[0] = width;
    icon[1] = height;
    for (uint64_t i = 0; i < pixels; ++i) {
        const uint8_t* p = rgba + i * 4;
        // A pixel with bytes 11 22 33 ff (hex, in R, G, B, A order) becomes 0xff112233.
        const unsigned long argb = static_cast<unsigned long>(p[3]) << 24 | static_cast<unsigned long>(p[0]) << 16 |
                                   static_cast<unsigned long>(p[1]) << 8 | p[2];
        icon[i + 2] = static_cast<long>(argb);
    }
    return icon;
}

long* Window_LoadIcon(int* elementCount) {
    *elementCount = 0;
    int length = 0;
    unsigned char* file = LoadSave_ReadBundleFile("icon.png", &length);
    if (file == nullptr) return nullptr;
    int width = 0, height = 0;
    const uint8_t* rgba = PNG_DecodeFromMemory(file, length, &width, &height, false);
    long* icon = nullptr;
    if (rgba != nullptr) {
        MainConsole->Output("Icon: w=%d h=%d\n", width, height);
        icon = Window_BuildIconArray(rgba, width, height);
        // The count includes the two size elements: a 32 x 32 icon gives 1026.
        if (icon != nullptr) *elementCount = width * height + 2;
    }
    // Reached when decoding fails too; the icon never points into the decoder's pixels.
    PNG_FreeDecoder();
    ZV_FREE(file);
    return icon;
}
