// PNG decoding through libpng, into one shared decoder context.
#include <png.h>

#include <csetjmp>
#include <cstring>

#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "gfx/image_decoders.h"
#include "gfx/textures.h"

namespace {

// The bytes libpng reads from: the image data and a read position that never
// passes its end.
struct PngSource {
    const uint8_t* data;
    int64_t length;
    int64_t position;
};

// The one decoder context; its pixels are what every decode returns while it
// exists.
struct PngContext {
    int width = 0;
    int height = 0;
    uint8_t* pixels = nullptr;
    png_bytep* rows = nullptr;
};

PngContext* s_context = nullptr;

void ReadFromSource(png_structp png, png_bytep out, png_size_t count) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    // A read past the end is damaged data: libpng's error path unwinds.
    if (count > static_cast<png_size_t>(source->length - source->position)) {
        png_error(png, "read past the end of the PNG data");
    }
    std::memcpy(out, source->data + source->position, count);
    source->position += static_cast<int64_t>(count);
}

void ErrorToJump(png_structp png, png_const_charp message) {
    DebugConsole->Output("libpng: %s\n", message);
    png_longjmp(png, 1);
}

void IgnoreWarning(png_structp, png_const_charp) {}

bool HasPngSignature(const uint8_t* data, int64_t length) {
    return data != nullptr && length >= 8 && png_sig_cmp(data, 0, 8) == 0;
}

// A read structure over the source that starts after the signature. Large
// declared sizes are refused by libpng itself through the user limits.
png_structp CreateReader(PngSource* source) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, ErrorToJump, IgnoreWarning);
    if (png == nullptr) return nullptr;
    png_set_read_fn(png, source, ReadFromSource);
    png_set_sig_bytes(png, 8);
    png_set_user_limits(png, kImageMaxSide, kImageMaxSide);
    // Ancillary chunks (text, profiles) are not ours to hold in bulk.
    png_set_chunk_malloc_max(png, 8u << 20);
    return png;
}

void FreeContext(PngContext* context) {
    if (context == nullptr) return;
    MemoryManager::Free(context->pixels);
    MemoryManager::Free(context->rows);
    delete context;
}

// Halves the image in place: each new texel is the average of a 2 x 2 block,
// sampled with 16.16 fixed-point steps of old size / new size.
void HalveInPlace(uint8_t* pixels, int* width, int* height) {
    const int w = *width;
    const int h = *height;
    const int nw = w / 2;
    const int nh = h / 2;
    const uint32_t stepX = (static_cast<uint32_t>(w) << 16) / static_cast<uint32_t>(nw);
    const uint32_t stepY = (static_cast<uint32_t>(h) << 16) / static_cast<uint32_t>(nh);
    for (int y = 0; y < nh; ++y) {
        const int sy = static_cast<int>((static_cast<uint64_t>(y) * stepY) >> 16);
        const uint8_t* row0 = pixels + static_cast<int64_t>(sy) * w * 4;
        const uint8_t* row1 = row0 + static_cast<int64_t>(w) * 4;
        uint8_t* out = pixels + static_cast<int64_t>(y) * nw * 4;
        for (int x = 0; x < nw; ++x) {
            const int sx = static_cast<int>((static_cast<uint64_t>(x) * stepX) >> 16) * 4;
            for (int c = 0; c < 4; ++c) {
                const int sum = row0[sx + c] + row0[sx + 4 + c] + row1[sx + c] + row1[sx + 4 + c];
                out[x * 4 + c] = static_cast<uint8_t>(sum >> 2);
            }
        }
    }
    *width = nw;
    *height = nh;
}

// Reads the whole image into a new context; null on any libpng error (the
// context pointer is volatile so that it survives the long jump back).
PngContext* DecodeIntoContext(const uint8_t* data, int64_t length) {
    PngSource source{data, length, 8};
    png_structp png = CreateReader(&source);
    if (png == nullptr) return nullptr;
    png_infop info = png_create_info_struct(png);
    PngContext* volatile context = new PngContext();
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
        FreeContext(context);
        return nullptr;
    }

    png_read_info(png, info);
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int colourType = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colourType, nullptr, nullptr, nullptr);
    if (static_cast<int64_t>(width) * height > kImageMaxPixels) png_error(png, "image too large");

    // Everything becomes 8-bit RGBA: grey is widened to RGB, palettes are
    // expanded, a transparency chunk becomes alpha, anything else without
    // alpha gets an opaque filler byte after the colour bytes.
    const bool hasTransparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (bitDepth == 16) png_set_strip_16(png);
    if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (hasTransparency) png_set_tRNS_to_alpha(png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    if (!hasTransparency && (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_RGB ||
                             colourType == PNG_COLOR_TYPE_PALETTE)) {
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    const png_size_t rowBytes = png_get_rowbytes(png, info);
    if (rowBytes != static_cast<png_size_t>(width) * 4) png_error(png, "unexpected row size");
    context->width = static_cast<int>(width);
    context->height = static_cast<int>(height);
    // Cleared: rows that damaged data leaves unwritten read as transparent.
    context->pixels = static_cast<uint8_t*>(ZV_ALLOC(static_cast<uint64_t>(rowBytes) * height, true));
    context->rows = static_cast<png_bytep*>(ZV_ALLOC(sizeof(png_bytep) * height, false));
    if (context->pixels == nullptr || context->rows == nullptr) png_error(png, "out of memory");
    for (png_uint_32 y = 0; y < height; ++y) context->rows[y] = context->pixels + rowBytes * y;
    // The chunks after the image data are of no use here and are not read.
    png_read_image(png, context->rows);
    png_destroy_read_struct(&png, &info, nullptr);
    return context;
}

}  // namespace

uint8_t* PNG_DecodeFromMemory(const uint8_t* data, int64_t length, int* width, int* height, bool scalingAllowed) {
    if (s_context == nullptr) {
        if (!HasPngSignature(data, length)) {
            DebugConsole->Output("Not a PNG\n");
        } else {
            s_context = DecodeIntoContext(data, length);
        }
        if (s_context == nullptr) {
            DebugConsole->Output("ReadPNG :: a PNG error occured\n");
            *width = -1;
            *height = -1;
            return nullptr;
        }
        if (scalingAllowed && g_TextureGlobalScale > 1) {
            int scale = g_TextureGlobalScale;
            while (s_context->width > 1 && s_context->height >= 2) {
                HalveInPlace(s_context->pixels, &s_context->width, &s_context->height);
                if (scale < 4) break;
                scale >>= 1;
            }
        }
    }
    *width = s_context->width;
    *height = s_context->height;
    return s_context->pixels;
}

void PNG_FreeDecoder() {
    FreeContext(s_context);
    s_context = nullptr;
}

bool PNG_HasDecoder() { return s_context != nullptr; }

bool PNG_ReadHeader(const uint8_t* data, int64_t length, int* width, int* height) {
    if (!HasPngSignature(data, length)) {
        DebugConsole->Output("Not a PNG\n");
        DebugConsole->Output("getTextureInfo :: a PNG error occured\n");
        return false;
    }
    PngSource source{data, length, 8};
    png_structp png = CreateReader(&source);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
        DebugConsole->Output("getTextureInfo :: a PNG error occured\n");
        return false;
    }
    png_read_info(png, info);
    *width = static_cast<int>(png_get_image_width(png, info));
    *height = static_cast<int>(png_get_image_height(png, info));
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

void getTextureInfo(GLTexture* texture) {
    if (texture == nullptr) return;
    int width = 0;
    int height = 0;
    if (!PNG_ReadHeader(texture->imageData, texture->imageDataLength, &width, &height)) return;
    texture->width = width;
    texture->height = height;
    texture->format = 6;
}
