// PNG, JPEG and GIF decoding: pixels, sizes and RGBA order of images built
// here with the encoders of the same libraries, the texture-scale halving,
// and damaged data failing cleanly.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "gfx/image_decoders.h"
#include "gfx/textures.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------- encoders

struct PngSpec {
    // The defaults describe a 2 x 2 RGBA image of 8 bits per channel, so a case sets just what
    // differs from that.
    int width = 2;
    int height = 2;
    int colourType = PNG_COLOR_TYPE_RGBA;
    int bitDepth = 8;
    bool interlace = false;
    // EncodePng takes the row length as rows.size() / height, so the bytes must divide evenly into
    // the rows, padding bits included.
    Bytes rows;                         // packed rows as libpng takes them
    std::vector<png_color> palette;     // palette images
    Bytes paletteAlpha;                 // tRNS of a palette image
    int transparentGrey = -1;           // tRNS of a grey image
    png_color_16 transparentRgb{};      // tRNS of an RGB image
    // A flag of its own is needed because any RGB value, black included, can be the transparent
    // one. Grey uses -1 for "none" instead.
    bool rgbTransparency = false;
};

// libpng's write callback. The io pointer is the Bytes object handed to png_set_write_fn, and the
// encoded file grows in it piece by piece.
void AppendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
// Memory needs no flushing, but a null callback would make libpng install its default, which
// treats the io pointer as a FILE.
void NoFlush(png_structp) {}

Bytes EncodePng(const PngSpec& spec) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back to this point, so a failure in any later call ends up
    // in this branch. An empty result then marks the failure.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        ADD_FAILURE() << "PNG encoding failed";
        return {};
    }
    png_set_write_fn(png, &out, AppendBytes, NoFlush);
    png_set_IHDR(png, info, spec.width, spec.height, spec.bitDepth, spec.colourType,
                 spec.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!spec.palette.empty()) {
        png_set_PLTE(png, info, spec.palette.data(), static_cast<int>(spec.palette.size()));
    }
    if (!spec.paletteAlpha.empty()) {
        png_set_tRNS(png, info, spec.paletteAlpha.data(), static_cast<int>(spec.paletteAlpha.size()), nullptr);
    }
    // tRNS has a form for each kind of image: a list of alphas for palette entries, one grey
    // value, or one RGB colour. Zero is a valid grey, so the test is for >= 0.
    if (spec.transparentGrey >= 0) {
        png_color_16 grey{};
        grey.gray = static_cast<png_uint_16>(spec.transparentGrey);
        png_set_tRNS(png, info, nullptr, 0, &grey);
    }
    if (spec.rgbTransparency) {
        png_color_16 colour = spec.transparentRgb;
        png_set_tRNS(png, info, nullptr, 0, &colour);
    }
    png_write_info(png, info);
    // The stride follows from the data: 24 bytes over 2 rows of 16-bit RGB give 12, and 2 bytes
    // over 2 rows of 1-bit grey give 1.
    const size_t rowBytes = spec.rows.size() / spec.height;
    std::vector<png_bytep> rows;
    Bytes copy = spec.rows;
    for (int y = 0; y < spec.height; ++y) rows.push_back(copy.data() + rowBytes * y);
    // For an interlaced image png_write_image goes over the rows once per Adam7 pass, so all row
    // pointers must be ready beforehand.
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// An 8-bit RGBA PNG of the given pixels.
Bytes RgbaPng(int width, int height, const Bytes& pixels) {
    PngSpec spec;
    spec.width = width;
    spec.height = height;
    spec.rows = pixels;
    return EncodePng(spec);
}

// A PNG whose every pixel is (x, y, x + y, 255) truncated to a byte.
Bytes GradientPng(int width, int height) {
    Bytes pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            pixels.insert(pixels.end(), {uint8_t(x), uint8_t(y), uint8_t(x + y), 255});
        }
    }
    return RgbaPng(width, height, pixels);
}

Bytes EncodeJpeg(int width, int height, int components, const Bytes& pixels, bool progressive = false) {
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    // The error manager must be set before jpeg_create_compress, which can already report through
    // it. This standard one ends the process on a fatal error.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer and size 0 the library allocates the output itself with malloc and
    // enlarges it as needed. That is why it is released with free below, after its bytes are
    // copied.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = components;
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on in_color_space, so that is set first. Quality and progression come
    // afterwards because this call would overwrite them.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    if (progressive) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(pixels.data()) + info.next_scanline * width * components;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes out(buffer, buffer + size);
    free(buffer);
    return out;
}

// One colour throughout leaves no detail for the compression to lose, so the decoded values can be
// compared closely. The size check catches a colour list that does not match the component count,
// e.g. 24 x 10 x 3 must give 720 bytes.
Bytes FlatJpeg(int width, int height, int components, std::initializer_list<uint8_t> colour,
               bool progressive = false) {
    Bytes pixels;
    for (int i = 0; i < width * height; ++i) pixels.insert(pixels.end(), colour);
    EXPECT_EQ(pixels.size(), size_t(width) * height * components);
    return EncodeJpeg(width, height, components, pixels, progressive);
}

// giflib's write callback. It has to return the full length, since a smaller count is taken as a
// write error.
int AppendGif(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

struct GifFrame {
    int left = 0, top = 0, width = 0, height = 0;
    bool interlace = false;
    // Empty means no local table. Otherwise the number of colours must be a power of two, or
    // GifMakeMapObject returns null.
    std::vector<GifColorType> localColours;
    // Bit 0 of the flags says whether gceIndex names a transparent colour. Zero is a legal flags
    // byte, so "no extension" is -1.
    int gceFlags = -1;  // graphic control extension before the frame, -1 for none
    int gceIndex = 0;
    Bytes raster;       // row after row, display order
};

Bytes EncodeGif(int screenWidth, int screenHeight, const std::vector<GifColorType>& globalColours,
                const std::vector<GifFrame>& frames) {
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, AppendGif, &error);
    // Selects GIF89a, the version that defines the graphic control extension.
    EGifSetGifVersion(gif, true);
    ColorMapObject* global = nullptr;
    if (!globalColours.empty()) {
        global = GifMakeMapObject(static_cast<int>(globalColours.size()), globalColours.data());
    }
    EGifPutScreenDesc(gif, screenWidth, screenHeight, 8, 0, global);
    for (const GifFrame& frame : frames) {
        if (frame.gceFlags >= 0) {
            // The four bytes are the flags, the delay as two bytes and the transparent index. The
            // block must come before the image descriptor, because it applies to the image that
            // follows it.
            const GifByteType gce[4] = {GifByteType(frame.gceFlags), 0, 0, GifByteType(frame.gceIndex)};
            EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, gce);
        }
        ColorMapObject* local = nullptr;
        if (!frame.localColours.empty()) {
            local = GifMakeMapObject(static_cast<int>(frame.localColours.size()), frame.localColours.data());
        }
        EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height, frame.interlace, local);
        // giflib makes its own copy of the table for the descriptor, so this one can go at once.
        GifFreeMapObject(local);
        // EGifPutLine takes a pointer to non-const pixels and masks them in place, so it works on
        // a copy.
        Bytes raster = frame.raster;
        auto putRow = [&](int y) { EGifPutLine(gif, raster.data() + y * frame.width, frame.width); };
        // giflib writes rows in the order it is given them, so the four interlace passes are made
        // here. Nine rows go out as 0, 8, then 4, then 2, 6, then 1, 3, 5, 7.
        if (frame.interlace) {
            const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass) {
                for (int y = start[pass]; y < frame.height; y += step[pass]) putRow(y);
            }
        } else {
            for (int y = 0; y < frame.height; ++y) putRow(y);
        }
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(global);
    return out;
}

// The indices stand for black, red, green and blue. Four entries make a 12-byte table, and the
// damaged-GIF test counts on that length to find the image descriptor.
const std::vector<GifColorType> kFourColours = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};

// Collects what is logged on the debug console during its lifetime.
class DebugLog {
public:
    // The console is a global, so it is swapped for the object's lifetime and put back even when a
    // failed ASSERT leaves the test early.
    DebugLog() : m_saved(DebugConsole) { DebugConsole = &m_log; }
    ~DebugLog() { DebugConsole = m_saved; }
    // Text() can be null, from which a std::string must not be built.
    std::string Text() const { return m_log.Text() ? m_log.Text() : ""; }

private:
    tagIConsole* m_saved;
    TErrStreamConsole m_log;
};

// Four bytes per pixel and no padding between rows: (1, 1) in an image 4 wide starts at byte (1 *
// 4 + 1) * 4 = 20. The caller keeps x and y inside the image.
Bytes Pixel(const uint8_t* pixels, int width, int x, int y) {
    const uint8_t* p = pixels + (y * width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

class ScaleGuard {
public:
    // The end of the guard sets 1, not the earlier value. A test may therefore change the global
    // again under the same guard and still leave no scaling behind.
    explicit ScaleGuard(int scale) { g_TextureGlobalScale = scale; }
    ~ScaleGuard() { g_TextureGlobalScale = 1; }
};

// The PNG decoder keeps its image between calls. If a failed ASSERT left one held, the next test's
// decode would return that old image.
struct DecoderReset {
    ~DecoderReset() { PNG_FreeDecoder(); }
};

// -------------------------------------------------------------------- PNG

struct PngCase {
    const char* name;
    PngSpec spec;
    Bytes expected;  // RGBA of all pixels
};

// The spec is reset before a new kind of image so that no field carries over. The palette tRNS
// case is the exception: it keeps the palette and rows of the case before it and adds alphas.
std::vector<PngCase> PngCases() {
    std::vector<PngCase> cases;
    PngSpec s;
    s.rows = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 0};
    // The last pixel has alpha 0 and still keeps its colour 130, 140, 150: nothing is multiplied
    // by alpha or blanked.
    cases.push_back({"rgba8", s, s.rows});

    s = PngSpec();
    s.colourType = PNG_COLOR_TYPE_RGB;
    s.rows = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    cases.push_back({"rgb8 gets opaque filler", s, {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255}});

    s = PngSpec();
    s.colourType = PNG_COLOR_TYPE_GRAY;
    s.rows = {0, 77, 128, 255};
    cases.push_back(
        {"grey8 widened", s, {0, 0, 0, 255, 77, 77, 77, 255, 128, 128, 128, 255, 255, 255, 255, 255}});

    s = PngSpec();
    s.colourType = PNG_COLOR_TYPE_GRAY_ALPHA;
    s.rows = {10, 0, 20, 128, 30, 200, 40, 255};
    cases.push_back({"grey alpha widened", s, {10, 10, 10, 0, 20, 20, 20, 128, 30, 30, 30, 200, 40, 40, 40, 255}});

    s = PngSpec();
    s.colourType = PNG_COLOR_TYPE_PALETTE;
    s.palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    s.rows = {0, 1, 2, 0};
    cases.push_back({"palette without tRNS is opaque", s, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 0, 0, 255}});

    s.paletteAlpha = {0, 128};  // entry 2 has no alpha: opaque
    cases.push_back({"palette tRNS becomes alpha", s, {255, 0, 0, 0, 0, 255, 0, 128, 0, 0, 255, 255, 255, 0, 0, 0}});

    s = PngSpec();
    s.colourType = PNG_COLOR_TYPE_GRAY;
    // Transparency needs an exact match: both 77s get alpha 0 and keep their grey, while 0 and 128
    // stay opaque.
    s.transparentGrey = 77;
    s.rows = {0, 77, 128, 77};
    cases.push_back({"grey tRNS becomes alpha", s, {0, 0, 0, 255, 77, 77, 77, 0, 128, 128, 128, 255, 77, 77, 77, 0}});

    s = PngSpec();
    s.colourType = PNG_COLOR_TYPE_RGB;
    s.rgbTransparency = true;
    s.transparentRgb.red = 4;
    s.transparentRgb.green = 5;
    s.transparentRgb.blue = 6;
    s.rows = {1, 2, 3, 4, 5, 6, 4, 5, 6, 7, 8, 9};
    cases.push_back({"rgb tRNS becomes alpha", s, {1, 2, 3, 255, 4, 5, 6, 0, 4, 5, 6, 0, 7, 8, 9, 255}});

    // The sample 0xFE00 tells dropping the low byte from rescaling: stripped it is 0xFE, whereas
    // 65024 / 257 would give 253, or 0xFD.
    s = PngSpec();
    s.bitDepth = 16;
    s.colourType = PNG_COLOR_TYPE_RGB;
    // Big-endian 16-bit samples; the high byte is kept.
    s.rows = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xFF, 0xFF, 0, 0, 0x80, 0x00,
              0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0xFE, 0x00, 0xFD, 0x00, 0xFC, 0x00};
    cases.push_back({"rgb16 stripped to 8", s, {0x12, 0x56, 0x9A, 255, 0xFF, 0, 0x80, 255, 1, 2, 3, 255, 0xFE, 0xFD, 0xFC, 255}});

    s = PngSpec();
    s.bitDepth = 1;
    s.colourType = PNG_COLOR_TYPE_GRAY;
    s.rows = {0x80, 0x40};  // row 0: 1 0, row 1: 0 1
    cases.push_back({"grey1 expanded", s, {255, 255, 255, 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 255}});

    s = PngSpec();
    s.width = 3;
    s.height = 3;
    s.interlace = true;
    // All nine pixels differ, alpha included, so a pixel put in the wrong place by the interlace
    // passes shows up.
    for (int i = 0; i < 9; ++i) s.rows.insert(s.rows.end(), {uint8_t(i * 20), uint8_t(i), uint8_t(255 - i), uint8_t(i * 3)});
    cases.push_back({"interlaced rgba", s, s.rows});
    return cases;
}

TEST(PngDecode, ConvertsEveryColourTypeToRgba) {
    DecoderReset reset;
    for (const PngCase& c : PngCases()) {
        SCOPED_TRACE(c.name);
        const Bytes png = EncodePng(c.spec);
        int w = 0, h = 0;
        // Scaling is allowed here, but the global scale is 1 outside a ScaleGuard, so the sizes
        // stay as encoded.
        const uint8_t* pixels = PNG_DecodeFromMemory(png.data(), int64_t(png.size()), &w, &h, true);
        ASSERT_NE(pixels, nullptr);
        EXPECT_EQ(w, c.spec.width);
        EXPECT_EQ(h, c.spec.height);
        EXPECT_EQ(Bytes(pixels, pixels + w * h * 4), c.expected);
        // Without this the next round would get the image still held instead of its own.
        PNG_FreeDecoder();
    }
}

// The number of halvings is the scale's base-2 logarithm rounded down: 3 gives one, 7 gives two, 8
// gives three. It stops early once either side is 1, so 16 x 2 at scale 8 becomes 8 x 1 and goes
// no further.
TEST(PngDecode, HalvesScalableImagesByTheGlobalTextureScale) {
    DecoderReset reset;
    struct Case {
        const char* name;
        int width, height, scale;
        bool scalable;
        int expectedWidth, expectedHeight;
    } cases[] = {
        {"scale 4 halves twice", 256, 256, 4, true, 64, 64},
        {"not scalable", 256, 256, 4, false, 256, 256},
        {"scale 1", 16, 16, 1, true, 16, 16},
        {"scale 2 halves once", 16, 8, 2, true, 8, 4},
        {"scale 3 halves once", 16, 8, 3, true, 8, 4},
        {"scale 7 halves twice", 16, 8, 7, true, 4, 2},
        {"scale 8 halves three times", 16, 16, 8, true, 2, 2},
        {"width 1 is never halved", 1, 512, 4, true, 1, 512},
        {"height 1 is never halved", 512, 1, 4, true, 512, 1},
        {"stops at height 1", 16, 2, 8, true, 8, 1},
        {"odd sizes round down", 5, 3, 2, true, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScaleGuard scale(c.scale);
        const Bytes png = GradientPng(c.width, c.height);
        int w = 0, h = 0;
        ASSERT_NE(PNG_DecodeFromMemory(png.data(), int64_t(png.size()), &w, &h, c.scalable), nullptr);
        EXPECT_EQ(w, c.expectedWidth);
        EXPECT_EQ(h, c.expectedHeight);
        PNG_FreeDecoder();
    }
}

TEST(PngDecode, HalvingAveragesTwoByTwoBlocks) {
    DecoderReset reset;
    ScaleGuard scale(2);
    // 4 x 2: the left block averages to (1+2+3+5)>>2 = 2 in red, the right
    // block to (250+251+252+254)>>2 = 251; alpha averages too.
    const Bytes pixels = {1, 0, 0, 255, 2, 0, 0, 255, 250, 9, 0, 0, 251, 9, 0, 0,
                          3, 0, 0, 255, 5, 0, 0, 254, 252, 9, 0, 0, 254, 10, 0, 0};
    const Bytes png = RgbaPng(4, 2, pixels);
    int w = 0, h = 0;
    const uint8_t* out = PNG_DecodeFromMemory(png.data(), int64_t(png.size()), &w, &h, true);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(w, 2);
    ASSERT_EQ(h, 1);
    // The alpha is (255 + 255 + 255 + 254) >> 2 = 1019 >> 2 = 254, truncated like the colours.
    EXPECT_EQ(Pixel(out, w, 0, 0), (Bytes{2, 0, 0, 254}));
    // The whole block has alpha 0 and its red still averages to 251, so colours are not weighted
    // by alpha. Green is 37 >> 2 = 9.
    EXPECT_EQ(Pixel(out, w, 1, 0), (Bytes{251, 9, 0, 0}));

    // A gradient halved twice.
    PNG_FreeDecoder();
    // Written directly; the guard above still sets the scale back to 1 at the end.
    g_TextureGlobalScale = 4;
    const Bytes big = GradientPng(16, 16);
    out = PNG_DecodeFromMemory(big.data(), int64_t(big.size()), &w, &h, true);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(w, 4);
    // First halving: texel (x, y) = (2x, 2y, 2x + 2y + 1) after the shift;
    // second: (4x + 1, 4y + 1, 4x + 4y + 3).
    EXPECT_EQ(Pixel(out, w, 1, 2), (Bytes{5, 9, 15, 255}));
}

TEST(PngDecode, SecondDecodeReturnsTheHeldImageUntilFreed) {
    DecoderReset reset;
    const Bytes first = GradientPng(3, 2);
    const Bytes second = GradientPng(5, 4);
    int w = 0, h = 0;
    const uint8_t* a = PNG_DecodeFromMemory(first.data(), int64_t(first.size()), &w, &h, false);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(PNG_HasDecoder());
    // The new data is ignored while an image is held: the same pointer comes back, and the size is
    // the held 3 x 2, not 5 x 4. The buffer belongs to the decoder, so neither pointer is used
    // after PNG_FreeDecoder.
    const uint8_t* b = PNG_DecodeFromMemory(second.data(), int64_t(second.size()), &w, &h, false);
    EXPECT_EQ(a, b);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    // Even data that is no PNG at all.
    const uint8_t junk[4] = {1, 2, 3, 4};
    EXPECT_EQ(PNG_DecodeFromMemory(junk, 4, &w, &h, false), a);

    PNG_FreeDecoder();
    EXPECT_FALSE(PNG_HasDecoder());
    PNG_FreeDecoder();  // nothing held: no effect
    ASSERT_NE(PNG_DecodeFromMemory(second.data(), int64_t(second.size()), &w, &h, false), nullptr);
    EXPECT_EQ(w, 5);
    EXPECT_EQ(h, 4);
}

// Rewrites the IHDR size of a PNG and its CRC, so that only the size lies.
Bytes WithDeclaredSize(Bytes png, uint32_t width, uint32_t height) {
    // Writes a 32-bit number with its high byte first, as PNG stores them.
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) png[at + i] = uint8_t(v >> (24 - 8 * i));
    };
    // The 8-byte signature, the chunk length and the type "IHDR" put the width at offset 16 and
    // the height at 20.
    put(16, width);
    put(20, height);
    // The CRC covers the 4 type bytes and 13 data bytes, 17 from offset 12, and is stored at 29.
    // It must be computed after both sizes are in place; otherwise the image would fail on its
    // checksum and the size would not be put to the test.
    put(29, static_cast<uint32_t>(crc32(0, png.data() + 12, 17)));
    return png;
}

TEST(PngDecode, DamagedDataFailsWithTheLoggedMessages) {
    DecoderReset reset;
    const Bytes good = GradientPng(8, 8);
    Bytes badCrc = good;
    // Byte 20 is the top byte of the height, and the CRC is left as it was, so the two no longer
    // agree.
    badCrc[20] ^= 0x01;
    Bytes badData = good;
    // Signature and IHDR take 33 bytes and the IDAT length and type 8 more, so 45 lies four bytes
    // into the compressed data. The last 12 bytes are the IEND chunk. Everything between is
    // changed, the IDAT checksum too, while the chunk structure stays readable.
    for (size_t i = 45; i < badData.size() - 12; ++i) badData[i] ^= 0x5A;
    struct Case {
        const char* name;
        Bytes data;
        bool signatureMissing;
    } cases[] = {
        {"empty", {}, true},
        {"not a PNG", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}, true},
        {"signature only", Bytes(good.begin(), good.begin() + 8), false},
        {"cut inside the header", Bytes(good.begin(), good.begin() + 20), false},
        {"cut after the header", Bytes(good.begin(), good.begin() + 33), false},
        {"cut inside the image data", Bytes(good.begin(), good.end() - 20), false},
        {"damaged header CRC", badCrc, false},
        {"damaged image data", badData, false},
        {"huge declared width", WithDeclaredSize(good, 100000, 8), false},
        {"pixel count over the limit", WithDeclaredSize(good, 16384, 16384), false},
        {"zero width", WithDeclaredSize(good, 0, 8), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DebugLog log;
        // Starting from 7 shows that a failed decode writes -1 to both sizes. The JPEG and GIF
        // decoders leave theirs alone.
        int w = 7, h = 7;
        EXPECT_EQ(PNG_DecodeFromMemory(c.data.data(), int64_t(c.data.size()), &w, &h, true), nullptr);
        EXPECT_EQ(w, -1);
        EXPECT_EQ(h, -1);
        EXPECT_FALSE(PNG_HasDecoder());
        // A wrong signature logs a message of its own, and the general one comes with it. Data
        // that starts with a good signature logs the general one alone.
        EXPECT_EQ(log.Text().find("Not a PNG\n") != std::string::npos, c.signatureMissing) << log.Text();
        EXPECT_NE(log.Text().find("ReadPNG :: a PNG error occured\n"), std::string::npos);
    }
    // A failure leaves nothing behind: the next good image decodes.
    int w = 0, h = 0;
    EXPECT_NE(PNG_DecodeFromMemory(good.data(), int64_t(good.size()), &w, &h, false), nullptr);
}

TEST(PngHeader, ReadsOnlyTheSizeAndFailsCleanly) {
    const Bytes good = GradientPng(300, 20);
    int w = 0, h = 0;
    ASSERT_TRUE(PNG_ReadHeader(good.data(), int64_t(good.size()), &w, &h));
    EXPECT_EQ(w, 300);
    EXPECT_EQ(h, 20);
    // Reading the header must not hold an image, or the next decode would return that one.
    EXPECT_FALSE(PNG_HasDecoder());

    GLTexture texture{};
    texture.format = 11;
    texture.imageData = good.data();
    texture.imageDataLength = int32_t(good.size());
    // The size is read from the PNG bytes the texture points at, and success also changes the
    // format from 11 to 6.
    getTextureInfo(&texture);
    EXPECT_EQ(texture.width, 300);
    EXPECT_EQ(texture.height, 20);
    EXPECT_EQ(texture.format, 6);

    const Bytes notPng = {'R', 'A', 'W', ' ', 1, 0, 0, 0, 1, 0, 0, 0};
    // The three inputs are a wrong signature, a cut inside the header chunk and a width that is
    // refused although its CRC is right. None of them may alter the texture's size.
    for (const Bytes& data : {notPng, Bytes(good.begin(), good.begin() + 25), WithDeclaredSize(good, 99999, 1)}) {
        DebugLog log;
        GLTexture untouched{};
        untouched.width = 5;
        untouched.height = 6;
        untouched.imageData = data.data();
        untouched.imageDataLength = int32_t(data.size());
        getTextureInfo(&untouched);
        EXPECT_EQ(untouched.width, 5);
        EXPECT_EQ(untouched.height, 6);
        EXPECT_NE(log.Text().find("getTextureInfo :: a PNG error occured\n"), std::string::npos);
    }
}

// ------------------------------------------------------------------- JPEG

struct JpegOut {
    // The decoder hands over a buffer that the caller frees, and the destructor does so even when
    // an ASSERT leaves early. The size starts at -5, which no decode produces, so an untouched
    // output can be recognised.
    uint8_t* pixels = nullptr;
    int width = -5, height = -5;
    ~JpegOut() { MemoryManager::Free(pixels); }
};

void ExpectNear(const uint8_t* p, std::initializer_list<int> expected, int tolerance) {
    int i = 0;
    for (int v : expected) {
        EXPECT_NEAR(p[i], v, tolerance) << "channel " << i;
        ++i;
    }
}

TEST(JpegDecode, DecodesGreyAndColourToOpaqueRgba) {
    struct Case {
        const char* name;
        int components;
        std::initializer_list<uint8_t> colour;
        std::initializer_list<int> expected;
        bool progressive;
    } cases[] = {
        {"grey", 1, {100}, {100, 100, 100, 255}, false},
        {"colour", 3, {200, 40, 20}, {200, 40, 20, 255}, false},
        {"progressive colour", 3, {10, 120, 240}, {10, 120, 240, 255}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes jpeg = FlatJpeg(24, 10, c.components, c.colour, c.progressive);
        JpegOut out;
        out.pixels = JPEG_DecodeToRGBA(jpeg.data(), int64_t(jpeg.size()), &out.width, &out.height);
        ASSERT_NE(out.pixels, nullptr);
        EXPECT_EQ(out.width, 24);
        EXPECT_EQ(out.height, 10);
        // A step of 37 in rows of 24 moves 13 columns on each time, so the samples fall in
        // different columns; the last pixel is checked separately below. Flat grey survives
        // exactly, while colour is converted to YCbCr and back and may be off by up to 3.
        for (int i = 0; i < 24 * 10; i += 37) ExpectNear(out.pixels + i * 4, c.expected, c.components == 1 ? 0 : 3);
        ExpectNear(out.pixels + (24 * 10 - 1) * 4, c.expected, c.components == 1 ? 0 : 3);
    }
}

TEST(JpegDecode, KeepsRowOrderTopToBottom) {
    // Top half black, bottom half white, in 8-row blocks so that no block
    // straddles the edge.
    Bytes pixels(16 * 16, 0);
    std::fill(pixels.begin() + 16 * 8, pixels.end(), 255);
    const Bytes jpeg = EncodeJpeg(16, 16, 1, pixels);
    JpegOut out;
    out.pixels = JPEG_DecodeToRGBA(jpeg.data(), int64_t(jpeg.size()), &out.width, &out.height);
    ASSERT_NE(out.pixels, nullptr);
    // Rows 2 and 13 lie well inside the two halves. The limits 10 and 245 leave room for
    // compression loss, yet swapped halves would fail both checks.
    EXPECT_LT(out.pixels[(2 * 16 + 3) * 4], 10);
    EXPECT_GT(out.pixels[(13 * 16 + 3) * 4], 245);
}

// Rewrites the height and width of the first start-of-frame marker.
Bytes WithJpegSize(Bytes jpeg, int width, int height) {
    // The scan starts after the two-byte start marker. 0xC0 opens a baseline frame and 0xC2 a
    // progressive one. After the marker come two length bytes and one for precision, so the height
    // is at i + 5 and the width at i + 7, high byte first.
    for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
            jpeg[i + 5] = uint8_t(height >> 8);
            jpeg[i + 6] = uint8_t(height);
            jpeg[i + 7] = uint8_t(width >> 8);
            jpeg[i + 8] = uint8_t(width);
            return jpeg;
        }
    }
    ADD_FAILURE() << "no frame marker";
    return jpeg;
}

// libjpeg's standard error handler exits the process, so merely reaching the checks after a broken
// image is part of what is tested.
TEST(JpegDecode, DamagedDataGivesNoPixelsAndDoesNotEndTheProcess) {
    const Bytes good = FlatJpeg(32, 32, 3, {90, 60, 30});
    const Bytes progressive = FlatJpeg(32, 32, 3, {90, 60, 30}, true);
    Bytes scrambled = good;
    // The first 20 bytes, the start marker and the JFIF segment, stay whole so that the data is
    // still taken for a JPEG. Multiplying by 7 and adding 1 changes the value of each byte it
    // touches, since it turns even into odd and odd into even.
    for (size_t i = 20; i < scrambled.size(); i += 3) scrambled[i] = uint8_t(scrambled[i] * 7 + 1);
    struct Case {
        const char* name;
        Bytes data;
    } cases[] = {
        {"empty", {}},
        {"not a JPEG", {'G', 'I', 'F', '8', '9', 'a', 1, 2, 3}},
        {"start marker only", {0xFF, 0xD8}},
        {"cut inside the header", Bytes(good.begin(), good.begin() + 100)},
        {"cut inside the scan", Bytes(good.begin(), good.begin() + good.size() / 2 + 40)},
        {"cut progressive", Bytes(progressive.begin(), progressive.begin() + progressive.size() / 2)},
        {"scrambled", scrambled},
        {"huge declared size", WithJpegSize(good, 65000, 65000)},
        {"zero width", WithJpegSize(good, 0, 32)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DebugLog quiet;
        JpegOut out;
        out.pixels = JPEG_DecodeToRGBA(c.data.data(), int64_t(c.data.size()), &out.width, &out.height);
        // libjpeg by itself treats data that ends early as a warning and fills in the rest. The
        // cut images must nevertheless give no pixels.
        EXPECT_EQ(out.pixels, nullptr);
        EXPECT_EQ(out.width, -5) << "outputs are left alone on failure";
    }
}

// A progressive image whose last scan is repeated until it has scans in all:
// each repeat walks every block again, which is what makes a scan bomb slow.
Bytes WithScans(const Bytes& jpeg, int scans) {
    size_t lastScan = 0, scanEnd = 0;
    int count = 0;
    for (size_t i = 2; i + 1 < jpeg.size(); ++i) {
        // 0xFF 0xDA opens a scan.
        if (jpeg[i] != 0xFF || jpeg[i + 1] != 0xDA) continue;
        ++count;
        lastScan = i;
        // The length field counts its own two bytes but not the marker, so j lands on the first
        // byte of compressed data. From there the loop runs to the next real marker: 0xFF 0x00 is
        // an escaped data byte, and 0xD0 to 0xD7 are restart markers inside the scan.
        size_t j = i + 2 + ((size_t(jpeg[i + 2]) << 8) | jpeg[i + 3]);
        while (j + 1 < jpeg.size() &&
               !(jpeg[j] == 0xFF && jpeg[j + 1] != 0 && (jpeg[j + 1] < 0xD0 || jpeg[j + 1] > 0xD7)))
            ++j;
        scanEnd = j;
        // The loop's ++i then lands on the marker that ended the scan, so scan data is not
        // searched for markers.
        i = j - 1;
    }
    Bytes out(jpeg.begin(), jpeg.begin() + long(scanEnd));
    // With 10 scans found and 40 wanted, the last one is added 30 times. The copies start at the
    // scan marker, without tables, because the Huffman tables defined last stay in force. If there
    // are enough scans already, nothing is added.
    for (int k = count; k < scans; ++k) out.insert(out.end(), jpeg.begin() + long(lastScan), jpeg.begin() + long(scanEnd));
    out.insert(out.end(), jpeg.begin() + long(scanEnd), jpeg.end());
    return out;
}

TEST(JpegDecode, ImagesWithMoreScansThanAnyEncoderWritesAreRefusedAtOnce) {
    Bytes pixels;
    for (int i = 0; i < 1024 * 1024; ++i) pixels.insert(pixels.end(), {uint8_t(i * 7), uint8_t(i >> 3), uint8_t(i >> 11)});
    const Bytes progressive = EncodeJpeg(1024, 1024, 3, pixels, true);
    DebugLog quiet;
    {
        // A few more scans than usual still decode.
        const Bytes some = WithScans(progressive, 40);
        // A limit set too low would turn away valid progressive images, so 40 scans of 1024 x 1024
        // must pass.
        JpegOut out;
        out.pixels = JPEG_DecodeToRGBA(some.data(), int64_t(some.size()), &out.width, &out.height);
        EXPECT_NE(out.pixels, nullptr);
    }
    // Thousands of scans; and fewer than a hundred scans of an image so
    // large that they would walk more blocks than a second decodes.
    const Bytes bombs[] = {WithScans(progressive, 5000), WithScans(FlatJpeg(4096, 4096, 1, {128}, true), 80)};
    // The second image is caught by its size: 4096 x 4096 is 512 * 512 = 262,144 blocks, and 80
    // scans walk about 21 million. A limit on the scan count alone would have to be below 80 to
    // stop it.
    for (const Bytes& bomb : bombs) {
        // The clock starts after the images are built, so it measures the decoder's refusal and
        // not the cost of encoding.
        const auto start = std::chrono::steady_clock::now();
        JpegOut out;
        out.pixels = JPEG_DecodeToRGBA(bomb.data(), int64_t(bomb.size()), &out.width, &out.height);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(out.pixels, nullptr);
        EXPECT_EQ(out.width, -5);
        // Under a second on an idle machine; decoding all the scans takes minutes.
        EXPECT_LT(seconds, 2.0) << "the scans were decoded before the image was refused";
    }
}

// -------------------------------------------------------------------- GIF

struct GifOut {
    uint8_t* pixels = nullptr;
    int width = -5, height = -5;
    ~GifOut() { MemoryManager::Free(pixels); }
    // Meant for one call per object: a second would overwrite pixels, and the destructor could
    // then free just the later buffer.
    void Decode(const Bytes& gif) { pixels = GIF_DecodeToRGBA(gif.data(), int64_t(gif.size()), &width, &height); }
};

// The frame sits at the top left corner, has no extension and uses the global table unless the
// caller changes that. The raster must hold width * height indices, since EncodeGif takes its rows
// from it by width.
GifFrame FullFrame(int width, int height, Bytes raster) {
    GifFrame frame;
    frame.width = width;
    frame.height = height;
    frame.raster = std::move(raster);
    return frame;
}

TEST(GifDecode, ColoursAndTransparencyOfTheFirstImage) {
    GifFrame frame = FullFrame(3, 2, {0, 1, 2, 3, 2, 1});
    frame.gceFlags = 1;
    frame.gceIndex = 2;
    GifOut out;
    out.Decode(EncodeGif(3, 2, kFourColours, {frame}));
    ASSERT_NE(out.pixels, nullptr);
    EXPECT_EQ(out.width, 3);
    EXPECT_EQ(out.height, 2);
    // Index 2 is green. Both of its pixels get alpha 0 but keep 0, 255, 0.
    const Bytes expected = {0, 0, 0, 255, 255, 0, 0, 255, 0, 255, 0, 0, 0, 0, 255, 255, 0, 255, 0, 0, 255, 0, 0, 255};
    EXPECT_EQ(Bytes(out.pixels, out.pixels + 24), expected);
}

// The flags 0x04 and 0x05 differ in bit 0 alone. The other bit belongs to the disposal method and
// must not be taken for transparency.
TEST(GifDecode, TransparencyNeedsTheFlagAndComesFromTheFirstImage) {
    struct Case {
        const char* name;
        int flags;
        int index;
        bool transparent;
    } cases[] = {
        {"flag clear", 0x04, 2, false},
        {"flag set", 0x05, 2, true},
        {"no extension", -1, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GifFrame frame = FullFrame(2, 1, {2, 1});
        frame.gceFlags = c.flags;
        frame.gceIndex = c.index;
        // A second image that names index 1 transparent changes nothing.
        GifFrame second = FullFrame(2, 1, {1, 1});
        second.gceFlags = 1;
        second.gceIndex = 1;
        GifOut out;
        out.Decode(EncodeGif(2, 1, kFourColours, {frame, second}));
        ASSERT_NE(out.pixels, nullptr);
        EXPECT_EQ(out.pixels[3], c.transparent ? 0 : 255);
        EXPECT_EQ(Pixel(out.pixels, 2, 1, 0), (Bytes{255, 0, 0, 255}));
        // The second image has index 1, red, at this place. A green of 255 shows that it was not
        // painted over the first.
        EXPECT_EQ(Pixel(out.pixels, 2, 0, 0)[1], 255) << "only the first image is drawn";
    }
}

TEST(GifDecode, PlacementColourTablesAndInterlace) {
    {
        SCOPED_TRACE("a small first image sits at its offset; the rest stays clear");
        GifFrame frame = FullFrame(2, 2, {1, 1, 1, 1});
        frame.left = 1;
        frame.top = 1;
        GifOut out;
        out.Decode(EncodeGif(4, 3, kFourColours, {frame}));
        ASSERT_NE(out.pixels, nullptr);
        // Uncovered screen is 0, 0, 0, 0 and not colour 0 of the table, which would be opaque
        // black. The 2 x 2 image covers columns and rows 1 and 2.
        EXPECT_EQ(Pixel(out.pixels, 4, 0, 0), (Bytes{0, 0, 0, 0}));
        EXPECT_EQ(Pixel(out.pixels, 4, 1, 1), (Bytes{255, 0, 0, 255}));
        EXPECT_EQ(Pixel(out.pixels, 4, 2, 2), (Bytes{255, 0, 0, 255}));
        EXPECT_EQ(Pixel(out.pixels, 4, 3, 2), (Bytes{0, 0, 0, 0}));
    }
    {
        SCOPED_TRACE("an image running past the screen is cut");
        GifFrame frame = FullFrame(3, 1, {3, 3, 3});
        // Of the columns 2, 3 and 4 just the first is on the 3-wide screen; the other two must be
        // dropped and not wrap into another row.
        frame.left = 2;
        GifOut out;
        out.Decode(EncodeGif(3, 1, kFourColours, {frame}));
        ASSERT_NE(out.pixels, nullptr);
        EXPECT_EQ(Pixel(out.pixels, 3, 2, 0), (Bytes{0, 0, 255, 255}));
        EXPECT_EQ(Pixel(out.pixels, 3, 1, 0), (Bytes{0, 0, 0, 0}));
    }
    {
        SCOPED_TRACE("the image's own colour table wins over the global one");
        GifFrame frame = FullFrame(1, 1, {0});
        frame.localColours = {{9, 8, 7}, {1, 1, 1}};
        GifOut out;
        out.Decode(EncodeGif(1, 1, kFourColours, {frame}));
        ASSERT_NE(out.pixels, nullptr);
        EXPECT_EQ(Pixel(out.pixels, 1, 0, 0), (Bytes{9, 8, 7, 255}));
    }
    {
        SCOPED_TRACE("only a local table");
        GifFrame frame = FullFrame(1, 1, {1});
        frame.localColours = {{9, 8, 7}, {6, 5, 4}};
        GifOut out;
        out.Decode(EncodeGif(1, 1, {}, {frame}));
        ASSERT_NE(out.pixels, nullptr);
        EXPECT_EQ(Pixel(out.pixels, 1, 0, 0), (Bytes{6, 5, 4, 255}));
    }
    {
        SCOPED_TRACE("interlaced rows come out in display order");
        Bytes raster;
        // Nine rows are enough to put a row in all four passes. Taken in file order, the second
        // row out would be row 8, black, where row 1 has to be red.
        for (int y = 0; y < 9; ++y) raster.push_back(uint8_t(y % 4));
        GifFrame frame = FullFrame(1, 9, raster);
        frame.interlace = true;
        GifOut out;
        out.Decode(EncodeGif(1, 9, kFourColours, {frame}));
        ASSERT_NE(out.pixels, nullptr);
        for (int y = 0; y < 9; ++y) {
            EXPECT_EQ(Pixel(out.pixels, 1, 0, y), (Bytes{kFourColours[y % 4].Red, kFourColours[y % 4].Green,
                                                         kFourColours[y % 4].Blue, 255}))
                << "row " << y;
        }
    }
    {
        SCOPED_TRACE("an index beyond a two-colour table is black");
        // GIF codes one-bit images with at least two bits per pixel, so index 3 gets through the
        // encoder although the table has just entries 0 and 1.
        GifFrame frame = FullFrame(2, 1, {1, 3});
        GifOut out;
        out.Decode(EncodeGif(2, 1, {{50, 60, 70}, {80, 90, 100}}, {frame}));
        ASSERT_NE(out.pixels, nullptr);
        EXPECT_EQ(Pixel(out.pixels, 2, 0, 0), (Bytes{80, 90, 100, 255}));
        EXPECT_EQ(Pixel(out.pixels, 2, 1, 0), (Bytes{0, 0, 0, 255}));
    }
}

TEST(GifDecode, DamagedDataGivesNoPixels) {
    const Bytes good = EncodeGif(8, 8, kFourColours, {FullFrame(8, 8, Bytes(64, 1))});
    Bytes hugeScreen = good;
    // The screen's width and height follow the six-byte signature, as two bytes each.
    hugeScreen[6] = hugeScreen[7] = hugeScreen[8] = hugeScreen[9] = 0xFF;  // 65535 x 65535
    Bytes zeroScreen = good;
    zeroScreen[6] = zeroScreen[7] = 0;
    GifFrame bigFrame = FullFrame(8, 8, Bytes(64, 1));
    Bytes hugeFrame = EncodeGif(8, 8, kFourColours, {bigFrame});
    // The image descriptor follows the 13-byte screen descriptor and the
    // 4-entry global table: its width and height words sit at 5..8.
    const size_t descriptor = 13 + 12;
    // 0x2C introduces an image descriptor. Checking it first proves that the offset 25 is right
    // before the bytes after it are overwritten; an extension in front of the image would have
    // moved it.
    ASSERT_EQ(hugeFrame[descriptor], 0x2C);
    hugeFrame[descriptor + 5] = hugeFrame[descriptor + 6] = 0xFF;
    hugeFrame[descriptor + 7] = hugeFrame[descriptor + 8] = 0xFF;
    struct Case {
        const char* name;
        Bytes data;
    } cases[] = {
        {"empty", {}},
        {"not a GIF", {0x89, 'P', 'N', 'G', 0, 0, 0, 0}},
        {"signature only", Bytes(good.begin(), good.begin() + 6)},
        {"cut in the colour table", Bytes(good.begin(), good.begin() + 16)},
        {"cut in the raster", Bytes(good.begin(), good.end() - 6)},
        {"no image", EncodeGif(4, 4, kFourColours, {})},
        {"huge screen", hugeScreen},
        {"zero screen", zeroScreen},
        {"huge image", hugeFrame},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GifOut out;
        out.Decode(c.data);
        EXPECT_EQ(out.pixels, nullptr);
        EXPECT_EQ(out.width, -5);
    }
    // The undamaged image the cases were made from must decode, so the failures above come from
    // the damage and leave nothing behind that blocks a later decode.
    GifOut out;
    out.Decode(good);
    EXPECT_NE(out.pixels, nullptr);
}

}  // namespace
