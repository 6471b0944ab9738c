// The PNG writers (a pixel block into the save area; a 32-bit bitmap to a
// plain file) and the 24-bit BMP builder.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "data/buffer.h"
#include "data/data.h"
#include "foundation/console.h"
#include "foundation/file_utils.h"
#include "foundation/memory_manager.h"
#include "gfx/bitmap32.h"
#include "gfx/image_decoders.h"

// libpng's output hooks: the bytes go to the game file libpng holds as its
// I/O pointer. A write that falls short is an error, so a file that could
// not be completed is never taken for a written one.
void PNG_WriteCallback(png_structp png, png_bytep data, png_size_t length) {
    auto* file = static_cast<LoadSaveFile*>(png_get_io_ptr(png));
    if (file == nullptr) return;
    const int32_t n = length > 0x7FFFFFFF ? -1 : int32_t(length);
    if (n < 0 || LoadSave_fwrite(data, 1, n, file) != n) png_error(png, "write failed");
}

void PNG_FlushCallback(png_structp) {}

namespace {

// Steps 2-6 of a PNG write. rows[r] is the r-th row, top first. With file
// set the bytes go through the game-file hooks, else to stream. Every
// message names the step that failed; lineEnds adds the line end that the
// save-area writer leaves off two of them.
bool WritePng(LoadSaveFile* file, FILE* stream, png_bytep* rows, int32_t width, int32_t height, bool lineEnds) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) {
        MainConsole->Output("[write_png_file] png_create_write_struct failed\n");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        MainConsole->Output("[write_png_file] png_create_info_struct failed\n");
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    static const char* const kFailures[] = {"[write_png_file] Error during init_io\n",
                                            "[write_png_file] Error during writing header\n",
                                            "[write_png_file] Error during writing bytes",
                                            "[write_png_file] Error during end of write"};
    volatile int step = 0;
    if (setjmp(png_jmpbuf(png))) {
        MainConsole->Output("%s%s", kFailures[step], lineEnds && step >= 2 ? "\n" : "");
        png_destroy_write_struct(&png, &info);
        return false;
    }
    if (file != nullptr) {
        png_set_write_fn(png, file, PNG_WriteCallback, PNG_FlushCallback);
    } else {
        png_init_io(png, stream);
    }
    step = 1;
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    step = 2;
    png_write_image(png, rows);
    step = 3;
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

png_bytep* RowPointers(const uint8_t* pixels, int32_t width, int32_t height, int64_t pitch) {
    auto* rows = static_cast<png_bytep*>(ZV_ALLOC(sizeof(png_bytep) * size_t(height), false));
    if (rows == nullptr) return nullptr;
    for (int32_t r = 0; r < height; ++r) rows[r] = const_cast<png_bytep>(pixels + r * pitch);
    (void)width;
    return rows;
}

}  // namespace

bool write_png_file(const char* name, const uint8_t* pixels, int32_t width, int32_t height) {
    if (name == nullptr || pixels == nullptr || width < 1 || height < 1) return false;
    char* path = LoadSave_SavePath(name);
    if (path == nullptr) {
        MainConsole->Output("[write_png_file] File %s could not be opened for writing\n", name);
        return false;
    }
    LoadSaveFile* file = LoadSave_fopen(path, "wb");
    ZV_FREE(path);
    if (file == nullptr) {
        MainConsole->Output("[write_png_file] File %s could not be opened for writing\n", name);
        return false;
    }
    png_bytep* rows = RowPointers(pixels, width, height, int64_t(width) * 4);
    bool ok = rows != nullptr && WritePng(file, nullptr, rows, width, height, false);
    ZV_FREE(rows);
    // Stored only when complete: a failed write leaves the file as it was.
    if (ok) {
        ok = file->buffer->Save(file->writeBackPath, 0, -1);
        // A read-only or full save area, or a name leading out of it.
        if (!ok) MainConsole->Output("[write_png_file] File %s could not be written\n", name);
    }
    file->writeBack = false;
    LoadSave_fclose(file);
    return ok;
}

bool CBitmap32_WritePNG(const CBitmap32* bitmap, const char* name) {
    if (bitmap == nullptr || name == nullptr || !bitmap->IsValid() || bitmap->GetData() == nullptr) return false;
    FILE* stream = std::fopen(name, "wb");
    if (stream == nullptr) {
        MainConsole->Output("[write_png_file] File %s could not be opened for writing\n", name);
        return false;
    }
    const int32_t w = bitmap->GetWidth(), h = bitmap->GetHeight();
    png_bytep* rows = RowPointers(reinterpret_cast<const uint8_t*>(bitmap->GetData()), w, h, int64_t(w) * 4);
    const bool ok = rows != nullptr && WritePng(nullptr, stream, rows, w, h, true);
    ZV_FREE(rows);
    std::fclose(stream);
    return ok;
}

namespace {
void PutLE(uint8_t* p, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = uint8_t(v >> (8 * i));
}
}  // namespace

uint8_t* Bitmap_MakeBMP24(const uint8_t* pixels, int32_t width, int32_t height, int32_t* outLength, int32_t stride) {
    const int64_t rowSize = width > 0 ? (int64_t(width) * 3 + 3) / 4 * 4 : 0;
    const int64_t rows = height > 0 ? height : 0;
    const int64_t total = 54 + rowSize * rows;
    if (total > 0x7FFFFFFF || (rowSize > 0 && rows > 0 && (pixels == nullptr || stride < 3))) return nullptr;
    auto* out = static_cast<uint8_t*>(ZV_ALLOC(uint64_t(total), true));
    if (out == nullptr) return nullptr;
    out[0] = 'B';
    out[1] = 'M';
    PutLE(out + 2, uint32_t(total), 4);
    PutLE(out + 10, 54, 4);
    PutLE(out + 14, 40, 4);
    PutLE(out + 18, uint32_t(width), 4);
    PutLE(out + 22, uint32_t(height), 4);
    PutLE(out + 26, 1, 2);
    PutLE(out + 28, 24, 2);
    PutLE(out + 34, uint32_t(rowSize * rows), 4);
    if (outLength != nullptr) *outLength = int32_t(total);
    if (width <= 0) return out;
    // Bottom-up: the first stored row is the last source row.
    for (int64_t r = 0; r < rows; ++r) {
        const uint8_t* src = pixels + (rows - 1 - r) * int64_t(width) * stride;
        uint8_t* dst = out + 54 + r * rowSize;
        for (int32_t x = 0; x < width; ++x) std::memcpy(dst + x * 3, src + int64_t(x) * stride, 3);
    }
    return out;
}
