// The images of vector data: gradient ramps sampled into small textures, and
// bitmap items decoded from their blocks (JPEG with or without shared tables
// and a separate alpha plane, PNG, GIF, palette images and raw pixels). Every
// decode stays inside its blocks: a palette index past the palette and
// pixels past a short block are transparent, and the alpha plane inflates
// to at most one byte a pixel.
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "assets/vector_data.h"
#include "foundation/memory_manager.h"
#include "gfx/device.h"
#include "gfx/gfx.h"
#include "gfx/image_decoders.h"

namespace {

// Textures upload at once: without a GL device (tools that only read the
// data) the pixels are made and checked but no texture is.
int32_t TextureFrom(int32_t width, int32_t height, const uint8_t* pixels) {
    // -1 stands for no texture, the same value the callers store before they begin.
    if (!g_GraphicsDevice.glReady) return -1;
    return Texture_CreateFromPixels(width, height, pixels, width * height * 4);
}

// The buffer has to start zeroed: the palette and raw decoders leave pixels they have no data for
// untouched, and those must come out transparent. The sizes are widened before multiplying to keep
// the product from overflowing an int.
uint8_t* NewPixels(int32_t width, int32_t height) {
    return static_cast<uint8_t*>(ZV_ALLOC(size_t(width) * size_t(height) * 4, true));
}

// Guards the formats whose size comes from the item's own fields and is allocated as stated. Both
// sides must be positive, and the area is computed in 64 bits before it is compared with the
// limit.
bool SizeAllowed(int32_t width, int32_t height) {
    return width > 0 && height > 0 && width <= kImageMaxSide && height <= kImageMaxSide &&
           int64_t(width) * height <= kImageMaxPixels;
}

uint8_t* DecodeJpeg(const uint8_t* data, int32_t length, int32_t* w, int32_t* h) {
    if (data == nullptr || length <= 0) return nullptr;
    int width = 0, height = 0;
    // The returned buffer passes to the caller, and VectorBitmap_Decode frees it in the end.
    uint8_t* pixels = JPEG_DecodeToRGBA(data, length, &width, &height);
    *w = width;
    *h = height;
    return pixels;
}

// The PNG decoder hands out its shared context: the pixels are copied.
uint8_t* DecodePng(const uint8_t* data, int32_t length, int32_t* w, int32_t* h) {
    if (data == nullptr || length <= 0) return nullptr;
    int width = 0, height = 0;
    uint8_t* shared = PNG_DecodeFromMemory(data, length, &width, &height, false);
    uint8_t* pixels = nullptr;
    if (shared != nullptr && width > 0 && height > 0) {
        pixels = NewPixels(width, height);
        if (pixels) memcpy(pixels, shared, size_t(width) * size_t(height) * 4);
        *w = width;
        *h = height;
    }
    // Must follow the copy, since the decoded pixels live in the decoder's context. It also runs
    // when decoding failed.
    PNG_FreeDecoder();
    return pixels;
}

// Replaces each pixel's alpha with a byte of the inflated plane; pixels the
// plane does not reach keep theirs.
void ApplyAlphaPlane(uint8_t* pixels, int32_t width, int32_t height, const uint8_t* plane, int32_t length) {
    if (plane == nullptr || length <= 0) return;
    const size_t size = size_t(width) * size_t(height);
    // One byte for each pixel, which is also the cap on the output: a stream that would inflate
    // further is simply stopped when the buffer is full.
    uint8_t* alpha = static_cast<uint8_t*>(ZV_ALLOC(size, false));
    if (alpha == nullptr) return;
    z_stream z = {};
    if (inflateInit(&z) == Z_OK) {
        z.next_in = const_cast<Bytef*>(plane);
        z.avail_in = uInt(length);
        z.next_out = alpha;
        z.avail_out = uInt(size);
        // The loop ends when the stream finishes, the buffer fills or inflate reports an error,
        // which includes running out of input.
        int status = Z_OK;
        while (status == Z_OK && z.avail_out > 0) status = inflate(&z, Z_NO_FLUSH);
        // Whatever was inflated before the stop is still applied. For a 4 by 4 image whose plane
        // yields 10 bytes, pixels 0 to 9 get new alpha and 10 to 15 keep theirs.
        const size_t produced = size - z.avail_out;
        for (size_t i = 0; i < produced; ++i) pixels[i * 4 + 3] = alpha[i];
        inflateEnd(&z);
    }
    ZV_FREE(alpha);
}

}  // namespace

// Finds the two entries around the position and blends their colours channel by channel. Positions
// before the first entry or after the last take that entry's colour, and a missing or empty
// gradient gives 0.
uint32_t VectorGradient_Sample(const VectorFillStyle* g, int32_t position) {
    if (g == nullptr || g->entryCount <= 0 || g->entries == nullptr) return 0;
    position = std::clamp(position, 0, 255);
    const VectorGradientEntry* e = g->entries;
    if (position < e[0].ratio) return e[0].colour;
    // Starts at 1 so that e[i - 1] exists. The search stops at the first entry whose ratio reaches
    // the position; with a single entry it runs off the end and returns that entry's colour.
    int32_t i = 1;
    while (i < g->entryCount && e[i].ratio < position) ++i;
    if (i >= g->entryCount) return e[g->entryCount - 1].colour;
    const int64_t span = int64_t(e[i].ratio) - e[i - 1].ratio;
    // The weight runs from 0 to 256. Between ratios 0 and 200, position 50 gives 256 * 50 / 200 =
    // 64, so a channel going from 0 to 200 becomes 64 * 200 / 256 = 50. Two entries with the same
    // ratio would divide by zero, so the weight is 0 and the earlier colour wins.
    const int64_t t = span == 0 ? 0 : 256 * (int64_t(position) - e[i - 1].ratio) / span;
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int64_t a = (e[i - 1].colour >> shift) & 0xFF, b = (e[i].colour >> shift) & 0xFF;
        const int64_t c = (t * b + (256 - t) * a) / 256;
        out |= uint32_t(std::clamp<int64_t>(c, 0, 255)) << shift;
    }
    return out;
}

void VectorGradient_MakeTexture(VectorFillStyle* g) {
    if (g == nullptr) return;
    // Set before anything can fail, so each early return leaves the fill style marked as having no
    // texture.
    g->texture = -1;
    int32_t width = 0, height = 0;
    // Kind 0 is a single row with one texel for each gradient position. Kind 1 is a 64 by 64
    // square sampled by distance from its centre. Other kinds get no texture.
    if (g->gradientKind == 0) {
        width = 256;
        height = 1;
    } else if (g->gradientKind == 1) {
        width = height = 64;
    } else {
        return;
    }
    uint8_t* pixels = NewPixels(width, height);
    if (pixels == nullptr) return;
    for (int32_t i = 0; i < height; ++i) {
        for (int32_t j = 0; j < width; ++j) {
            int32_t position = j;
            if (g->gradientKind == 1) {
                const float d = std::sqrt(float((j - 31) * (j - 31) + (i - 31) * (i - 31)));
                // Position 255 is reached 31 texels from the centre at (31, 31). At 15 texels it
                // is 255 * 15 / 31, cut to 123. In the corner (63, 63) the distance is about 45
                // and the position about 372, which VectorGradient_Sample clamps to 255.
                position = static_cast<int32_t>(255.0f * d / 31.0f);
            }
            const uint32_t c = VectorGradient_Sample(g, position);
            uint8_t* p = pixels + (size_t(i) * width + j) * 4;
            p[0] = uint8_t(c);
            p[1] = uint8_t(c >> 8);
            p[2] = uint8_t(c >> 16);
            p[3] = uint8_t(c >> 24);
        }
    }
    g->texture = TextureFrom(width, height, pixels);
    ZV_FREE(pixels);
}

// Returns a new buffer of four bytes a pixel that the caller frees, or null with nothing to free.
// The JPEG, PNG and GIF types report the size found in the data; the palette and raw types use the
// given width and height.
uint8_t* VectorBitmap_DecodePixels(int32_t type, int32_t width, int32_t height, const uint8_t* blocks[3],
                                   const int32_t lengths[3], const uint8_t* jpegTables, int32_t jpegTableLength,
                                   int32_t* outWidth, int32_t* outHeight) {
    *outWidth = *outHeight = 0;
    const uint8_t* first = lengths[0] > 0 ? blocks[0] : nullptr;
    switch (type) {
        case 0:
            // The shared tables have to come before the image data in one continuous stream, so
            // the two are joined first. Without tables the block is decoded as a complete JPEG.
            if (jpegTables != nullptr && jpegTableLength > 0 && first != nullptr) {
                const size_t total = size_t(jpegTableLength) + size_t(lengths[0]);
                uint8_t* joined = static_cast<uint8_t*>(ZV_ALLOC(total, false));
                if (joined == nullptr) return nullptr;
                memcpy(joined, jpegTables, size_t(jpegTableLength));
                memcpy(joined + jpegTableLength, first, size_t(lengths[0]));
                uint8_t* pixels = DecodeJpeg(joined, int32_t(total), outWidth, outHeight);
                ZV_FREE(joined);
                return pixels;
            }
            return DecodeJpeg(first, lengths[0], outWidth, outHeight);
        case 1:
            return DecodeJpeg(first, lengths[0], outWidth, outHeight);
        case 2: {
            uint8_t* pixels = DecodeJpeg(first, lengths[0], outWidth, outHeight);
            // The plane is applied after decoding because its size follows from the decoded width
            // and height, not from the item's.
            if (pixels != nullptr) ApplyAlphaPlane(pixels, *outWidth, *outHeight, blocks[1], lengths[1]);
            return pixels;
        }
        case 3:
            return DecodePng(first, lengths[0], outWidth, outHeight);
        case 4: {
            if (first == nullptr) return nullptr;
            int w = 0, h = 0;
            uint8_t* pixels = GIF_DecodeToRGBA(first, lengths[0], &w, &h);
            *outWidth = w;
            *outHeight = h;
            return pixels;
        }
        case 5:
        case 8: {
            if (!SizeAllowed(width, height)) return nullptr;
            uint8_t* pixels = NewPixels(width, height);
            if (pixels == nullptr) return nullptr;
            // Rows of palette indices are padded to a multiple of four bytes: a width of 5 takes
            // 8, so row 2 starts at byte 16.
            const size_t stride = (size_t(width) + 3) & ~size_t(3);
            // Whole four-byte entries only: a palette block of 10 bytes holds 2 colours and the
            // last 2 bytes are ignored.
            const int64_t paletteSize = lengths[2] / 4;
            for (int32_t y = 0; y < height; ++y) {
                for (int32_t x = 0; x < width; ++x) {
                    const size_t at = size_t(y) * stride + size_t(x);
                    if (at >= size_t(lengths[0])) continue;  // past a short block: transparent
                    const uint8_t index = blocks[0][at];
                    if (index >= paletteSize) continue;        // past the palette: transparent
                    memcpy(pixels + (size_t(y) * width + x) * 4, blocks[2] + size_t(index) * 4, 4);
                }
            }
            *outWidth = width;
            *outHeight = height;
            return pixels;
        }
        case 6:
        case 7:
        case 9: {
            if (!SizeAllowed(width, height)) return nullptr;
            uint8_t* pixels = NewPixels(width, height);
            if (pixels == nullptr) return nullptr;
            // Rounds the block down to whole pixels and caps it at the image size. A 2 by 2 image
            // needs 16 bytes; a block of 10 gives 8, which fills two pixels and leaves the other
            // two transparent.
            const size_t bytes = std::min<size_t>(size_t(lengths[0] / 4) * 4, size_t(width) * size_t(height) * 4);
            if (bytes > 0) memcpy(pixels, blocks[0], bytes);
            *outWidth = width;
            *outHeight = height;
            return pixels;
        }
        default:
            return nullptr;
    }
}

void VectorBitmap_Decode(VectorItem* item, int32_t type, int32_t width, int32_t height, const uint8_t* blocks[3],
                         const int32_t lengths[3], const uint8_t* jpegTables, int32_t jpegTableLength) {
    if (item == nullptr) return;
    // A decode that fails leaves -1 here and the item's width and height as they were.
    item->texture = -1;
    int32_t w = 0, h = 0;
    uint8_t* pixels = VectorBitmap_DecodePixels(type, width, height, blocks, lengths, jpegTables, jpegTableLength, &w, &h);
    if (pixels == nullptr) return;
    if (w > 0 && h > 0) {
        item->texture = TextureFrom(w, h, pixels);
        // The decoded size replaces the item's, and does so even when TextureFrom returned -1 for
        // lack of a device.
        item->width = w;
        item->height = h;
    }
    ZV_FREE(pixels);
}
