// PNG saving (surface_save, screen_save): write_png_file into the save area
// against its anchor, libpng alone writing the same pixels with the same
// settings straight to a file. Both are timed in the same iterations; the
// ratio is ours over libpng's (1.0 = no cost beyond the encoder).
#include <benchmark/benchmark.h>
#include <png.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "draw/surface.h"
#include "foundation/file_utils.h"
#include "io/io.h"
#include "runtime/runtime.h"

namespace {

// steady_clock cannot be set back, so an interval is never negative, and the double keeps
// fractions of a millisecond.
double MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// A screen-like image: gradients with some noise, opaque.
std::vector<uint32_t> Image(int w, int h) {
    std::vector<uint32_t> pixels(size_t(w) * h);
    // The fixed seed gives the same pixels on each run, so timings of different runs compress the
    // same data.
    uint32_t seed = 12345;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            seed = seed * 1103515245u + 12345u;
            // Three bits from the upper half, a value from 0 to 7, because the low bits of such a
            // generator repeat after a few steps.
            const uint32_t noise = (seed >> 16) & 7;
            // Red is the low byte and alpha the high one, which a little-endian machine stores as
            // R, G, B, A. With x = 10, y = 4 and noise 3, red is 13, green 7 and blue (14 >> 2) =
            // 3, so the pixel is 0xFF03070D.
            pixels[size_t(y) * w + x] = uint32_t((x + noise) & 0xFF) | uint32_t((y + noise) & 0xFF) << 8 |
                                        uint32_t(((x ^ y) >> 2) & 0xFF) << 16 | 0xFF000000u;
        }
    }
    return pixels;
}

bool LibpngAlone(const char* path, const uint32_t* pixels, int w, int h) {
    FILE* f = std::fopen(path, "wb");
    if (f == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> rows(static_cast<size_t>(h));
    for (int r = 0; r < h; ++r) {
        // The rows point into the caller's pixels without a copy. The const_cast is there for
        // libpng's parameter type; writing does not change the rows.
        rows[size_t(r)] = reinterpret_cast<png_bytep>(const_cast<uint32_t*>(pixels + size_t(r) * w));
    }
    // With no error handler given above, libpng reports a failure by jumping back here, so this
    // must come before the writing calls. rows is built earlier so that the jump does not cross
    // its construction.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered bytes may reach the file only at the close, so a failing fclose counts as a failed
    // save.
    return std::fclose(f) == 0;
}

// Sets up a fresh temporary home once and returns the remembered prefix afterwards. An empty
// result means the folder could not be made, and the next call tries again.
std::string SaveArea() {
    static std::string prefix;
    if (prefix.empty()) {
        // A writable array, since mkdtemp replaces the X characters in place.
        char folder[] = "/tmp/zv_bench_png_XXXXXX";
        if (mkdtemp(folder) == nullptr) return "";
        setenv("HOME", folder, 1);
        Game_ProjectName = "zvbenchpng";
        prefix = GetSavePrePend();
    }
    return prefix;
}

void BM_PngSave(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    const std::vector<uint32_t> pixels = Image(w, h);
    const std::string area = SaveArea();
    if (area.empty()) {
        state.SkipWithError("no save area");
        return;
    }
    const std::string anchorPath = area + "anchor.png";
    double oursMs = 0, libpngMs = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        const bool ok = write_png_file("bench.png", reinterpret_cast<const uint8_t*>(pixels.data()), w, h);
        const double elapsed = MillisecondsSince(start);
        oursMs += elapsed;
        // The registration asks for manual time, so the reported time covers write_png_file alone;
        // libpng's share shows up just in the counters.
        state.SetIterationTime(elapsed / 1000);
        if (!ok) state.SkipWithError("write_png_file failed");

        start = std::chrono::steady_clock::now();
        if (!LibpngAlone(anchorPath.c_str(), pixels.data(), w, h)) state.SkipWithError("libpng failed");
        libpngMs += MillisecondsSince(start);
    }
    const double n = double(state.iterations());
    // Raw pixel bytes, not the size of the file: 1280 x 720 x 4 is 3.6864 MB, so a mean of 36.864
    // ms a save gives 100 MB/s.
    const double megabytes = double(w) * h * 4 / 1e6;
    state.counters["ours_MBps"] = oursMs > 0 ? megabytes * n / (oursMs / 1000) : 0;
    state.counters["libpng_MBps"] = libpngMs > 0 ? megabytes * n / (libpngMs / 1000) : 0;
    state.counters["ratio"] = libpngMs > 0 ? oursMs / libpngMs : 0;
    state.SetBytesProcessed(state.iterations() * int64_t(w) * h * 4);
}

BENCHMARK(BM_PngSave)->Args({256, 256})->Args({1280, 720})->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
