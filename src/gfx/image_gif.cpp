// GIF decoding through giflib: the first image, on the logical screen.
#include <gif_lib.h>

#include <cstring>

#include "foundation/memory_manager.h"
#include "gfx/image_decoders.h"

namespace {

struct GifSource {
    const uint8_t* data;
    int64_t length;
    int64_t position;
};

// Copies what is left of the requested bytes; giflib treats a short read as
// damaged data.
int ReadFromSource(GifFileType* gif, GifByteType* out, int count) {
    auto* source = static_cast<GifSource*>(gif->UserData);
    if (count <= 0) return 0;
    const int64_t left = source->length - source->position;
    const int n = static_cast<int>(count < left ? count : left);
    std::memcpy(out, source->data + source->position, static_cast<size_t>(n));
    source->position += n;
    return n;
}

bool SizeAllowed(int width, int height) {
    return width > 0 && height > 0 && width <= kImageMaxSide && height <= kImageMaxSide &&
           static_cast<int64_t>(width) * height <= kImageMaxPixels;
}

// Moves past one extension: its first block was read by the caller.
bool SkipExtensionBlocks(GifFileType* gif, GifByteType* block) {
    while (block != nullptr) {
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
    }
    return true;
}

// Reads the raster of the image whose descriptor was just read, rows in
// display order (interlaced images arrive in four passes).
bool ReadRaster(GifFileType* gif, GifPixelType* raster, int width, int height) {
    if (!gif->Image.Interlace) {
        for (int y = 0; y < height; ++y) {
            if (DGifGetLine(gif, raster + static_cast<int64_t>(y) * width, width) == GIF_ERROR) return false;
        }
        return true;
    }
    static const int kStart[4] = {0, 4, 2, 1};
    static const int kStep[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
        for (int y = kStart[pass]; y < height; y += kStep[pass]) {
            if (DGifGetLine(gif, raster + static_cast<int64_t>(y) * width, width) == GIF_ERROR) return false;
        }
    }
    return true;
}

bool SkipRaster(GifFileType* gif) {
    int codeSize = 0;
    GifByteType* block = nullptr;
    if (DGifGetCode(gif, &codeSize, &block) == GIF_ERROR) return false;
    while (block != nullptr) {
        if (DGifGetCodeNext(gif, &block) == GIF_ERROR) return false;
    }
    return true;
}

// What the decode keeps of the file: the first image and its settings.
struct FirstImage {
    GifPixelType* raster = nullptr;
    int left = 0, top = 0, width = 0, height = 0;
    // A copy of its own colour table: giflib drops the one it read when the
    // next image descriptor comes.
    GifColorType colours[256];
    int colourCount = 0;
    int transparent = -1;
    bool found = false;
};

// Reads every record up to the terminator; only the first image's raster
// and the graphic control extensions before it are kept.
bool ReadAllRecords(GifFileType* gif, FirstImage* first) {
    int transparent = -1;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) return false;
        if (type == TERMINATE_RECORD_TYPE) return true;
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return false;
            // The first block of a graphic control extension: length 4, then
            // flags, delay (2 bytes) and the transparent index.
            if (!first->found && code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] == 4 &&
                (block[1] & 1) != 0) {
                transparent = block[4];
            }
            if (!SkipExtensionBlocks(gif, block)) return false;
        } else if (type == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif) == GIF_ERROR) return false;
            if (first->found) {
                if (!SkipRaster(gif)) return false;
                continue;
            }
            const GifImageDesc& desc = gif->Image;
            if (!SizeAllowed(desc.Width, desc.Height)) return false;
            first->found = true;
            first->left = desc.Left;
            first->top = desc.Top;
            first->width = desc.Width;
            first->height = desc.Height;
            if (desc.ColorMap != nullptr && desc.ColorMap->Colors != nullptr) {
                const int count = desc.ColorMap->ColorCount;
                first->colourCount = count < 0 ? 0 : (count > 256 ? 256 : count);
                std::memcpy(first->colours, desc.ColorMap->Colors, sizeof(GifColorType) * first->colourCount);
            }
            first->transparent = transparent;
            first->raster = static_cast<GifPixelType*>(
                ZV_ALLOC(static_cast<uint64_t>(desc.Width) * static_cast<uint64_t>(desc.Height), false));
            if (first->raster == nullptr) return false;
            if (!ReadRaster(gif, first->raster, desc.Width, desc.Height)) return false;
        } else {
            return false;
        }
    }
}

}  // namespace

uint8_t* GIF_DecodeToRGBA(const uint8_t* data, int64_t length, int* width, int* height) {
    if (data == nullptr || length <= 0) return nullptr;
    GifSource source{data, length, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&source, ReadFromSource, &error);
    if (gif == nullptr) return nullptr;

    FirstImage first;
    const int screenWidth = gif->SWidth;
    const int screenHeight = gif->SHeight;
    bool ok = SizeAllowed(screenWidth, screenHeight) && ReadAllRecords(gif, &first) && first.found;
    uint8_t* result = nullptr;
    if (ok) {
        const uint64_t bytes = static_cast<uint64_t>(screenWidth) * static_cast<uint64_t>(screenHeight) * 4;
        result = static_cast<uint8_t*>(ZV_ALLOC(bytes, true));
        ok = result != nullptr;
    }
    // The first image's own colour table is the one its pixels index; the
    // global table serves an image without one. With neither, the block
    // stays cleared. Screen pixels the image does not cover stay cleared too,
    // and an index beyond the table is black.
    const GifColorType* colours = first.colours;
    int colourCount = first.colourCount;
    if (colourCount == 0 && gif->SColorMap != nullptr && gif->SColorMap->Colors != nullptr) {
        colours = gif->SColorMap->Colors;
        colourCount = gif->SColorMap->ColorCount;
    }
    if (ok && colourCount > 0) {
        for (int y = 0; y < first.height; ++y) {
            const int sy = first.top + y;
            if (sy < 0 || sy >= screenHeight) continue;
            const GifPixelType* in = first.raster + static_cast<int64_t>(y) * first.width;
            for (int x = 0; x < first.width; ++x) {
                const int sx = first.left + x;
                if (sx < 0 || sx >= screenWidth) continue;
                uint8_t* out = result + (static_cast<int64_t>(sy) * screenWidth + sx) * 4;
                const int index = in[x];
                if (index < colourCount) {
                    out[0] = colours[index].Red;
                    out[1] = colours[index].Green;
                    out[2] = colours[index].Blue;
                }
                out[3] = index == first.transparent ? 0 : 255;
            }
        }
    }
    MemoryManager::Free(first.raster);
    DGifCloseFile(gif, &error);
    if (!ok) {
        MemoryManager::Free(result);
        return nullptr;
    }
    *width = screenWidth;
    *height = screenHeight;
    return result;
}
