// Fuzzes the image decoders: every size, count and length in an image comes
// from outside, so no input may read or write past a block, and damaged
// data must fail cleanly (no process exit from a library error handler).
//
// Input: one option byte, then the image data, given to every decoder (each
// looks for its own signature). Option bits 0-1 pick the global texture
// scale (1, 2, 4 or 8), bit 2 allows PNG scaling.
#include <cstdint>
#include <cstdlib>

#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "foundation/stream.h"
#include "gfx/bitmap.h"
#include "gfx/image_decoders.h"

namespace {

DummyConsole s_silent;

// Reads every byte of a decoded block, so that a block shorter than its
// reported size shows.
uint32_t Touch(const uint8_t* pixels, int width, int height) {
    if (pixels == nullptr) return 0;
    if (width <= 0 || height <= 0 || width > kImageMaxSide || height > kImageMaxSide) abort();
    uint32_t sum = 0;
    const int64_t bytes = int64_t(width) * height * 4;
    for (int64_t i = 0; i < bytes; i += 61) sum += pixels[i];
    return sum + pixels[bytes - 1];
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    MemoryManager::Init();
    MainConsole = &s_silent;
    DebugConsole = &s_silent;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size < 1) return 0;
    const int options = input[0];
    const uint8_t* data = input + 1;
    const int64_t length = int64_t(size - 1);
    volatile uint32_t sink = 0;

    g_TextureGlobalScale = 1 << (options & 3);
    int width = 0, height = 0;
    const uint8_t* png = PNG_DecodeFromMemory(data, length, &width, &height, (options & 4) != 0);
    sink = sink + Touch(png, width, height);
    PNG_FreeDecoder();
    g_TextureGlobalScale = 1;
    if (PNG_ReadHeader(data, length, &width, &height) && (width <= 0 || height <= 0)) abort();

    uint8_t* jpeg = JPEG_DecodeToRGBA(data, length, &width, &height);
    sink = sink + Touch(jpeg, width, height);
    MemoryManager::Free(jpeg);

    uint8_t* gif = GIF_DecodeToRGBA(data, length, &width, &height);
    sink = sink + Touch(gif, width, height);
    MemoryManager::Free(gif);

    // The BMP reader works on a stream over a copy (the stream may not write,
    // but it takes a mutable pointer).
    uint8_t* copy = static_cast<uint8_t*>(malloc(size));
    if (copy == nullptr) return 0;
    for (size_t i = 0; i < size - 1; ++i) copy[i] = data[i];
    CStream stream;
    stream.Wrap(copy, length);
    TBitmap bitmap;
    if (bitmap.LoadFromStream(&stream)) {
        const int64_t bytes = int64_t(bitmap.GetPitch()) * bitmap.GetHeight();
        if (bytes > 0) sink = sink + bitmap.GetPixels()[bytes - 1];
        TBitmap other;
        other.Assign(&bitmap);
        uint8_t* row = nullptr;
        int pitch = 0;
        other.Lock(other.GetHeight() - 1, &row, &pitch);
        if (row != nullptr && pitch > 0) sink = sink + row[pitch - 1];
    }
    free(copy);
    return 0;
}
