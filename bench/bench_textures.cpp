// Texture pages from encoded images: decode plus upload of a 2048 x 2048
// page (PNG through the texture record's first upload, JPEG and GIF through
// their decoders and an RGBA upload) against the image library alone decoding
// the same bytes to RGBA and a plain glTexImage2D of them (finished, as ours
// is). Both are timed in the same iterations; MB/s counts the decoded RGBA
// bytes, and the ratio is our time over the anchor's (1.0 = no cost beyond
// decoding and uploading). Needs an X server with GL (run under xvfb-run).
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <png.h>

#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "../tests/gfx/support_gl.cpp"
#include "foundation/memory_manager.h"
#include "gfx/device.h"
#include "gfx/image_decoders.h"
#include "gfx/textures.h"

namespace {

using Bytes = std::vector<uint8_t>;
// The side of each test page. It also fixes the size UploadAlone hands to GL and the width the
// checks on our side expect, so encoders, upload and checks must change together. One decoded page
// is 2048 * 2048 * 4 = 16,777,216 bytes.
constexpr int kSide = 2048;

double MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// A page-like picture: gradients with some noise.
uint32_t g_seed = 12345;
// A linear congruential step on 32-bit unsigned arithmetic, where overflow wraps by definition.
// The result is bits 16 to 18, a value from 0 to 7, because the lowest bits of such a generator
// repeat after very few steps. The fixed seed gives the same sequence in each run.
uint8_t Noise() {
    g_seed = g_seed * 1103515245u + 12345u;
    return uint8_t((g_seed >> 16) & 7);
}

// --- Encoders of the test images

void AppendPng(png_structp png, png_bytep data, png_size_t length) {
    // libpng hands over the encoded stream in pieces, so each call appends to the vector
    // registered as the io pointer.
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
// Passing null instead would select libpng's default flush, which treats the io pointer as a FILE,
// and here it is a Bytes vector.
void NoFlush(png_structp) {}

Bytes MakePng() {
    Bytes rgba(size_t(kSide) * kSide * 4);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            uint8_t* p = &rgba[(size_t(y) * kSide + x) * 4];
            p[0] = uint8_t(x + Noise());
            p[1] = uint8_t(y + Noise());
            p[2] = uint8_t((x ^ y) >> 2);
            // Alpha changes per 64-pixel block: block (0, 0) sums to 0 and block (2, 1) to 3, so
            // both are transparent, while block (1, 0) is opaque. The colour under transparent
            // pixels still varies.
            p[3] = (x / 64 + y / 64) % 3 == 0 ? 0 : 255;
        }
    }
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // With no error callback given, libpng reports a failure by jumping back here. The empty
    // result then makes the decoders fail, which the benchmark reports.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, AppendPng, NoFlush);
    png_set_IHDR(png, info, kSide, kSide, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_bytep> rows(kSide);
    for (int y = 0; y < kSide; ++y) rows[size_t(y)] = &rgba[size_t(y) * kSide * 4];
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

Bytes MakeJpeg() {
    Bytes rgb(size_t(kSide) * kSide * 3);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            uint8_t* p = &rgb[(size_t(y) * kSide + x) * 3];
            p[0] = uint8_t(x + Noise());
            p[1] = uint8_t(y + Noise());
            p[2] = uint8_t((x ^ y) >> 2);
        }
    }
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    // The error manager has to be in place before jpeg_create_compress, which may already report
    // through it.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Starting from a null buffer and size 0, libjpeg allocates the output with malloc and grows
    // it as needed. The caller owns it, hence the free below.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = kSide;
    info.image_height = kSide;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults are derived from in_color_space, so the input description must be set first.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = &rgb[size_t(info.next_scanline) * kSide * 3];
        // Each call advances next_scanline, which is what ends the loop.
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // The buffer and size are final only after jpeg_finish_compress, so the copy waits until then.
    Bytes out(buffer, buffer + size);
    free(buffer);
    return out;
}

// giflib compares the returned count with the length it asked for; returning less would count as a
// write error.
int AppendGif(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

Bytes MakeGif() {
    std::vector<GifColorType> colours(256);
    for (int i = 0; i < 256; ++i) colours[size_t(i)] = {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)};
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, AppendGif, &error);
    if (gif == nullptr) return {};
    ColorMapObject* map = GifMakeMapObject(256, colours.data());
    EGifPutScreenDesc(gif, kSide, kSide, 8, 0, map);
    EGifPutImageDesc(gif, 0, 0, kSide, kSide, false, nullptr);
    std::vector<GifPixelType> row(kSide);
    for (int y = 0; y < kSide; ++y) {
        // The cast keeps the low 8 bits, so an index always falls inside the 256-colour map: x =
        // 2047, y = 0 with noise 0 gives 511, stored as 255.
        for (int x = 0; x < kSide; ++x) row[size_t(x)] = GifPixelType(((x / 4) ^ (y / 4)) + Noise());
        EGifPutLine(gif, row.data(), kSide);
    }
    EGifCloseFile(gif, &error);
    // The screen descriptor keeps its own copy of the map, so this one is freed separately.
    GifFreeMapObject(map);
    return out;
}

// --- The libraries alone

bool LibpngAlone(const Bytes& data, std::vector<uint8_t>* pixels) {
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) return false;
    // Reading the header fills in the file's own format. Overwriting it here requests conversion
    // to RGBA, and it must happen before PNG_IMAGE_SIZE, which computes from it.
    image.format = PNG_FORMAT_RGBA;
    pixels->resize(PNG_IMAGE_SIZE(image));
    const bool ok = png_image_finish_read(&image, nullptr, pixels->data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
}

// The manager must stay the first member: libjpeg passes back only a pointer to it, and JpegFail
// casts that pointer to the whole struct to reach the jump buffer.
struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};
// error_exit must not return to libjpeg, and the default handler ends the process. The jump lands
// in LibjpegAlone, which then returns false.
void JpegFail(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }

bool LibjpegAlone(const Bytes& data, std::vector<uint8_t>* pixels) {
    jpeg_decompress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = JpegFail;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data.data(), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&info, TRUE);
    // Straight to RGBA, the form a texture takes.
    info.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&info);
    // The output dimensions and component count are settled by jpeg_start_decompress, so the
    // stride is computed after it. Four components of 2048 pixels give 8192 bytes a row.
    const size_t stride = size_t(info.output_width) * info.output_components;
    pixels->resize(stride * info.output_height);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = pixels->data() + stride * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

struct GifSource {
    const Bytes* data;
    size_t at;
};
int ReadGif(GifFileType* gif, GifByteType* out, int length) {
    auto* source = static_cast<GifSource*>(gif->UserData);
    // Clamped to what is left, so `at` never passes the end and the subtraction can't wrap. At the
    // end of the data it returns 0.
    const size_t n = std::min(size_t(length), source->data->size() - source->at);
    std::copy(source->data->begin() + long(source->at), source->data->begin() + long(source->at + n), out);
    source->at += n;
    return int(n);
}

// Decodes and expands the colour indices through the map into RGBA.
bool GiflibAlone(const Bytes& data, std::vector<uint8_t>* pixels) {
    GifSource source{&data, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&source, ReadGif, &error);
    if (gif == nullptr) return false;
    bool ok = DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0;
    if (ok) {
        const SavedImage& image = gif->SavedImages[0];
        // An image's own map takes precedence over the screen's. MakeGif writes no local map, so
        // its pages use the screen's.
        const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
        const size_t count = size_t(image.ImageDesc.Width) * size_t(image.ImageDesc.Height);
        // Without a map the loop below does not run at all, so the null pointer is never read.
        ok = map != nullptr;
        pixels->resize(count * 4);
        for (size_t i = 0; ok && i < count; ++i) {
            const int index = image.RasterBits[i];
            // An index beyond the map becomes black instead of reading past its colours.
            const GifColorType c = index < map->ColorCount ? map->Colors[index] : GifColorType{0, 0, 0};
            uint8_t* out = pixels->data() + i * 4;
            out[0] = c.Red;
            out[1] = c.Green;
            out[2] = c.Blue;
            out[3] = 255;
        }
    }
    DGifCloseFile(gif, &error);
    return ok;
}

// The decoded page into a new GL texture, finished on the GPU side, as the
// texture record's upload ends.
void UploadAlone(const std::vector<uint8_t>& pixels) {
    // The texture is created and deleted in each call, so the measured time includes both, as our
    // side includes Texture_Destroy. The pixels must hold a full kSide by kSide RGBA page.
    GLuint name = 0;
    zvgl.GenTextures(1, &name);
    zvgl.BindTexture(GL_TEXTURE_2D, name);
    zvgl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    zvgl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    zvgl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kSide, kSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    zvgl.Finish();
    zvgl.BindTexture(GL_TEXTURE_2D, 0);
    zvgl.DeleteTextures(1, &name);
}

// --- Ours: decode and upload, finished on the GPU side

GLTestContext* Context() {
    // Built once, on first use, and kept for the whole process. When creation fails the object is
    // still returned, so the caller can read its error text.
    static GLTestContext* context = [] {
        auto* c = new GLTestContext(64, 64);
        if (c->Ok()) {
            g_GraphicsDevice.glReady = true;
            g_GraphicsDevice.npot = true;
            g_GraphicsDevice.maxTextureSize = 8192;
            Texture_CreateDefault();
        }
        return c;
    }();
    return context;
}

bool OursPng(const Bytes& data) {
    TextureInfo info = {};
    GLTexture* t = Texture_CreateFromImageData(data.data(), int(data.size()), &info, 0, false);
    if (t == nullptr) return false;
    // The record is created from the encoded bytes first, and this call does the upload; the
    // Finish after it keeps pending GPU work inside the timing.
    Texture_Upload(t, false, -1);
    zvgl.Finish();
    const bool ok = t->glTexture != GL_NONE_NAME && t->width == kSide;
    Texture_Destroy(t);
    return ok;
}

// The JPEG and GIF decoders share this signature, so one path serves both. The decoded pixels
// belong to this function and go back through MemoryManager once the upload has finished.
bool OursRgba(uint8_t* (*decode)(const uint8_t*, int64_t, int*, int*), const Bytes& data) {
    int w = 0, h = 0;
    uint8_t* pixels = decode(data.data(), int64_t(data.size()), &w, &h);
    if (pixels == nullptr) return false;
    TextureInfo info = {};
    GLTexture* t = Texture_CreateFromRGBA(pixels, w, h, &info);
    zvgl.Finish();
    MemoryManager::Free(pixels);
    const bool ok = t != nullptr && t->glTexture != GL_NONE_NAME && w == kSide;
    Texture_Destroy(t);
    return ok;
}

// These values double as the benchmark's arguments and are cast back from state.range(0).
enum Kind { kPng, kJpeg, kGif };

void BM_TexturePageDecodeUpload(benchmark::State& state) {
    if (!Context()->Ok()) {
        state.SkipWithError(("no GL context: " + Context()->Error()).c_str());
        return;
    }
    const Kind kind = Kind(state.range(0));
    // All three images are encoded once, on the first run and outside the timed loop. They draw on
    // one noise sequence in this order, so reordering them changes their bytes.
    static const Bytes png = MakePng(), jpeg = MakeJpeg(), gif = MakeGif();
    const Bytes& data = kind == kPng ? png : kind == kJpeg ? jpeg : gif;
    state.SetLabel(kind == kPng ? "PNG (libpng)" : kind == kJpeg ? "JPEG (libjpeg)" : "GIF (giflib)");
    // Kept across iterations, so after the first one the library side decodes into memory it
    // already has.
    std::vector<uint8_t> scratch;
    double oursMs = 0, libraryMs = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        const bool ours = kind == kPng    ? OursPng(data)
                          : kind == kJpeg ? OursRgba(JPEG_DecodeToRGBA, data)
                                          : OursRgba(GIF_DecodeToRGBA, data);
        const double elapsed = MillisecondsSince(start);
        oursMs += elapsed;
        // Manual time is in seconds, so 40 ms is passed as 0.04. Just our side is reported here;
        // the library's time goes only into the counters.
        state.SetIterationTime(elapsed / 1000);
        if (!ours) state.SkipWithError("decode and upload failed");

        start = std::chrono::steady_clock::now();
        const bool alone = kind == kPng    ? LibpngAlone(data, &scratch)
                           : kind == kJpeg ? LibjpegAlone(data, &scratch)
                                           : GiflibAlone(data, &scratch);
        // Uploaded only after a successful decode, since a failed one may leave scratch too short
        // for a full page.
        if (alone) UploadAlone(scratch);
        libraryMs += MillisecondsSince(start);
        if (!alone) state.SkipWithError("the library alone failed");
    }
    const double n = double(state.iterations());
    // Decimal megabytes, about 16.78 a page: two iterations taking 80 ms in total give roughly 419
    // MB/s. The encoded size below uses units of 1024 instead.
    const double megabytes = double(kSide) * kSide * 4 / 1e6;
    state.counters["ours_MBps"] = oursMs > 0 ? megabytes * n / (oursMs / 1000) : 0;
    state.counters["library_MBps"] = libraryMs > 0 ? megabytes * n / (libraryMs / 1000) : 0;
    // Both totals cover the same iterations, so their quotient equals the ratio of the means.
    state.counters["ratio"] = libraryMs > 0 ? oursMs / libraryMs : 0;
    state.counters["encoded_KB"] = double(data.size()) / 1024;
    std::printf("%s: decode and upload %.1f ms, library decode and glTexImage2D %.1f ms, ratio %.2f\n",
                kind == kPng ? "PNG" : kind == kJpeg ? "JPEG" : "GIF", oursMs / n, libraryMs / n,
                libraryMs > 0 ? oursMs / libraryMs : 0.0);
    state.SetBytesProcessed(state.iterations() * int64_t(kSide) * kSide * 4);
}

BENCHMARK(BM_TexturePageDecodeUpload)
    ->Arg(kPng)
    ->Arg(kJpeg)
    ->Arg(kGif)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
