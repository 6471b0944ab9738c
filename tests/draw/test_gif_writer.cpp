// GIF recordings of surfaces, decoded again with giflib: frames, delays, the
// looping block, fixed-palette indices, the quantiser, and bad input.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "data/buffer.h"
#include "draw/gif_quantiser.h"
#include "test_surface_support.h"

namespace {

// Records GIFs through the script builtins and checks them by decoding the finished bytes again
// with giflib. Decode points a Reader at the bytes, giflib pulls them through ReadFromMemory, and
// DecodeBuffer does the same for a recording saved into a buffer. The Reader and the bytes belong
// to the caller and must outlive the decoding, while the returned GIF has to be closed. The fixed
// palette and the quantiser are also tested directly, without a recording.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at;
};

// giflib calls this for each piece it wants. The count is cut to what is left, so a truncated GIF
// gives a short read, which giflib treats as an error, instead of a copy past the end of the data.
int ReadFromMemory(GifFileType* gif, GifByteType* out, int n) {
    auto* r = static_cast<Reader*>(gif->UserData);
    const size_t k = std::min(size_t(n), r->size - r->at);
    std::memcpy(out, r->data + r->at, k);
    r->at += k;
    return int(k);
}

// Decodes a whole GIF; null when giflib cannot. Free with DGifCloseFile.
GifFileType* Decode(const uint8_t* data, size_t size, Reader* reader) {
    *reader = {data, size, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(reader, ReadFromMemory, &error);
    if (gif == nullptr) return nullptr;
    // Slurping reads all frames into memory owned by gif, so the source bytes are no longer needed
    // after it. On failure the half-read handle still has to be closed here, because the caller
    // gets only null.
    if (DGifSlurp(gif) != GIF_OK) {
        DGifCloseFile(gif, &error);
        return nullptr;
    }
    return gif;
}

GifFileType* DecodeBuffer(int32_t buffer, Reader* reader) {
    IBuffer* b = GetIBuffer(buffer);
    if (b == nullptr) return nullptr;
    return Decode(b->data, size_t(b->usedSize), reader);
}

TEST(GifPalette, FixedIndexTable) {
    struct Case {
        uint32_t colour;
        int index;
    };
    // The index packs the top 3, 3 and 2 bits of red, green and blue, with red in the colour's
    // lowest byte. 0x404040 gives red 2, green 2 and blue 1, so 2 * 32 + 2 * 4 + 1 = 73, while
    // 0x3F3F3F has blue 0x3F >> 6 = 0 and stays at 36. The last case shows that the top byte is
    // ignored.
    const Case cases[] = {
        {0x000000, 0}, {0xFFFFFF, 255}, {0x0000FF, 224}, {0x00FF00, 28}, {0xFF0000, 3},
        {0x1F1F1F, 0}, {0x202020, 32 + 4}, {0x3F3F3F, 32 + 4}, {0x404040, 64 + 8 + 1}, {0xFF000000u, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(Gif_FixedIndex(c.colour), c.index) << std::hex << c.colour;
}

TEST(GifQuantiser, RepeatableAndFindsItsOwnColours) {
    // A frame of four flat bands.
    const uint32_t bands[4] = {0x000000FFu, 0x0000FF00u, 0x00FF0000u, 0x00808080u};
    std::vector<uint32_t> pixels(40 * 30);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = bands[(i % 40) / 10];
    ColourQuantiser a, b;
    a.Learn(pixels.data(), int64_t(pixels.size()));
    b.Learn(pixels.data(), int64_t(pixels.size()));
    for (int i = 0; i < 256; ++i) {
        uint8_t r1, g1, b1, r2, g2, b2;
        a.GetColour(i, &r1, &g1, &b1);
        b.GetColour(i, &r2, &g2, &b2);
        ASSERT_TRUE(r1 == r2 && g1 == g2 && b1 == b2) << i;
    }
    for (uint32_t c : bands) {
        // FindIndex takes blue first and red last, while GetColour hands back red first; c holds
        // red in its low byte. Mixing up the two orders would compare the red band with blue.
        const int index = a.FindIndex(int((c >> 16) & 0xFF), int((c >> 8) & 0xFF), int(c & 0xFF));
        ASSERT_GE(index, 0);
        uint8_t r, g, bl;
        a.GetColour(index, &r, &g, &bl);
        EXPECT_LE(std::abs(int(r) - int(c & 0xFF)) + std::abs(int(g) - int((c >> 8) & 0xFF)) +
                      std::abs(int(bl) - int((c >> 16) & 0xFF)),
                  6)
            << std::hex << c;
    }
    // The map is sorted by green.
    for (int i = 1; i < 256; ++i) {
        uint8_t r0, g0, b0, r1, g1, b1;
        a.GetColour(i - 1, &r0, &g0, &b0);
        a.GetColour(i, &r1, &g1, &b1);
        EXPECT_LE(g0, g1);
    }
    // Fewer than 3000 pixels: fewer than 100 samples still train.
    ColourQuantiser small;
    small.Learn(pixels.data(), 600);
    EXPECT_GE(small.FindIndex(0, 0, 255), 0);
}

using Gifs = SurfaceGL;

TEST_F(Gifs, ThreeFixedPaletteFramesDecode) {
    const int32_t red = Filled(8, 6, 0xFF0000FFu);
    const int32_t green = Filled(8, 6, 0xFF00FF00u);
    const int32_t blue = Filled(4, 4, 0xFFFF0000u);
    const double gif = Call("gif_open", {8, 6, double(0xFFFFFF)});
    ASSERT_GE(gif, 0);
    // The arguments are recording, surface, delay, x and y offset, and quality. Quality 0 selects
    // the fixed palette, which makes the indices below predictable.
    EXPECT_EQ(Call("gif_add_surface", {gif, double(red), 5, 0, 0, 0}), 0);
    EXPECT_EQ(Call("gif_add_surface", {gif, double(green), 10, 0, 0, 0}), 0);
    // Offset so that the surface covers only the canvas's top-left corner.
    EXPECT_EQ(Call("gif_add_surface", {gif, double(blue), 20, -5, -4, 0}), 0);
    const double buffer = Call("gif_save_buffer", {gif});
    ASSERT_GE(buffer, 0);

    Reader reader;
    GifFileType* decoded = DecodeBuffer(int32_t(buffer), &reader);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(decoded->SWidth, 8);
    EXPECT_EQ(decoded->SHeight, 6);
    EXPECT_EQ(decoded->SBackGroundColor, 255);
    ASSERT_EQ(decoded->ImageCount, 3);
    const int delays[3] = {5, 10, 20};
    for (int f = 0; f < 3; ++f) {
        const SavedImage& frame = decoded->SavedImages[f];
        ASSERT_NE(frame.ImageDesc.ColorMap, nullptr) << "every frame has its own table";
        // The looping block comes with each frame: giflib keeps the application name and its data
        // as two extension blocks, and the graphics control block is the third. The data 1, 0, 0
        // is the sub-block id and a 16-bit loop count of 0, meaning repeat for ever.
        ASSERT_EQ(frame.ExtensionBlockCount, 3);
        EXPECT_EQ(frame.ExtensionBlocks[0].Function, APPLICATION_EXT_FUNC_CODE);
        ASSERT_EQ(frame.ExtensionBlocks[0].ByteCount, 11);
        EXPECT_EQ(std::memcmp(frame.ExtensionBlocks[0].Bytes, "NETSCAPE2.0", 11), 0);
        ASSERT_EQ(frame.ExtensionBlocks[1].ByteCount, 3);
        const uint8_t loop[3] = {1, 0, 0};
        EXPECT_EQ(std::memcmp(frame.ExtensionBlocks[1].Bytes, loop, 3), 0);
        GraphicsControlBlock control;
        ASSERT_EQ(DGifSavedExtensionToGCB(decoded, f, &control), GIF_OK);
        EXPECT_EQ(control.DelayTime, delays[f]);
        EXPECT_EQ(control.TransparentColor, NO_TRANSPARENT_COLOR);
    }
    EXPECT_EQ(decoded->SavedImages[0].RasterBits[0], 7 * 32);
    EXPECT_EQ(decoded->SavedImages[1].RasterBits[47], 7 * 4);
    // With offsets of -5 and -4, canvas pixel (x, y) shows surface pixel (x - 5, y - 4), so the
    // canvas's first columns and rows lie outside the surface.
    const GifByteType* third = decoded->SavedImages[2].RasterBits;
    EXPECT_EQ(third[0], 255) << "outside the surface: the background";
    EXPECT_EQ(third[3 * 8 + 7], 255);
    EXPECT_EQ(third[4 * 8 + 5], 3) << "the surface's pixel (0, 0) at canvas (5, 4)";
    // A table entry is the middle of the range its bits stand for: red 7 * 32 + 15 = 239, green 0
    // + 15, and blue 0 + 31, as blue has steps of 64.
    const GifColorType& c = decoded->SavedImages[0].ImageDesc.ColorMap->Colors[7 * 32];
    EXPECT_EQ(c.Red, 239);
    EXPECT_EQ(c.Green, 15);
    EXPECT_EQ(c.Blue, 31);
    int error = 0;
    DGifCloseFile(decoded, &error);
    FreeIBuffer(int32_t(buffer));
}

TEST_F(Gifs, QuantisedFramesAreRepeatable) {
    const int32_t id = Filled(32, 32, 0xFF2080F0u);
    ASSERT_TRUE(Surface_SetTarget(0, id));
    // The clear is limited to the viewport, so the left 16 columns change and the right 16 keep
    // the fill.
    Graphics_SetViewport(0, 0, 16, 32);
    Graphics_Clear(0xFF10C010u);
    ASSERT_TRUE(Surface_ResetTarget());
    std::vector<std::string> files;
    for (int run = 0; run < 2; ++run) {
        const double gif = Call("gif_open", {32, 32});
        for (double q : {1.0, 7.0}) EXPECT_EQ(Call("gif_add_surface", {gif, double(id), 4, 0, 0, q}), 0);
        const double buffer = Call("gif_save_buffer", {gif});
        ASSERT_GE(buffer, 0);
        IBuffer* b = GetIBuffer(int32_t(buffer));
        // The bytes are copied with their length before the buffer is freed; the zero bytes inside
        // a GIF would cut a plain C string short.
        files.emplace_back(reinterpret_cast<const char*>(b->data), size_t(b->usedSize));
        FreeIBuffer(int32_t(buffer));
    }
    EXPECT_EQ(files[0], files[1]);
    Reader reader;
    GifFileType* decoded = Decode(reinterpret_cast<const uint8_t*>(files[0].data()), files[0].size(), &reader);
    ASSERT_NE(decoded, nullptr);
    ASSERT_EQ(decoded->ImageCount, 2);
    const SavedImage& frame = decoded->SavedImages[0];
    const GifColorType& left = frame.ImageDesc.ColorMap->Colors[frame.RasterBits[0]];
    const GifColorType& right = frame.ImageDesc.ColorMap->Colors[frame.RasterBits[31]];
    EXPECT_NEAR(left.Red, 0x10, 8);
    EXPECT_NEAR(left.Green, 0xC0, 8);
    EXPECT_NEAR(right.Red, 0xF0, 8);
    EXPECT_NEAR(right.Blue, 0x20, 8);
    int error = 0;
    DGifCloseFile(decoded, &error);
}

TEST_F(Gifs, SlotsFilesAndBadInput) {
    const int32_t id = Filled(4, 4, 0xFF000000u);
    testing::internal::CaptureStdout();
    // A zero size, a width above the 65535 that a GIF's 16-bit fields hold, and a missing height
    // each give -1 and the same message.
    EXPECT_EQ(Call("gif_open", {0, 0}), -1);
    EXPECT_EQ(Call("gif_open", {70000, 1}), -1);
    EXPECT_EQ(Call("gif_open", {5}), -1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(CountOf(out, "gif_open: must specify dimensions for gif"), 3u);

    const double a = Call("gif_open", {100, 100});
    const double b = Call("gif_open", {100, 100});
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(Call("gif_add_surface", {99, double(id), 1}), -1);
    EXPECT_EQ(Call("gif_add_surface", {a, 9999, 1}), -1);
    // Missing arguments read as 0: the same answer as explicit zeros.
    EXPECT_EQ(Call("gif_add_surface", Args()), Call("gif_add_surface", {0, 0, 0})) << "no arguments read as 0";
    FatalReports().clear();
    const double tiny = Call("gif_open", {20, 20});
    // Without a quality argument the quantiser is used, and 20 x 20 = 400 pixels are too few for
    // it.
    EXPECT_EQ(Call("gif_add_surface", {tiny, double(id), 1}), -1);
    ASSERT_EQ(FatalReports().size(), 1u);
    EXPECT_EQ(FatalReports()[0], "Gif too small");
    EXPECT_EQ(Call("gif_add_surface", {tiny, double(id), 1, 0, 0, 0}), 0) << "the fixed palette has no minimum";

    const double buffer = Call("gif_save_buffer", {a});
    ASSERT_GE(buffer, 0);
    FreeIBuffer(int32_t(buffer));
    EXPECT_EQ(Call("gif_save_buffer", {a}), -1) << "a finished recording is gone";
    EXPECT_EQ(Call("gif_open", {10, 10}), a) << "its slot is free again";

    const std::string area = SaveArea();
    testing::internal::CaptureStdout();
    EXPECT_EQ(Call("gif_save", Args().Num(b).Text("../out.gif")), -1);
    EXPECT_EQ(CountOf(testing::internal::GetCapturedStdout(), "\n"), 1u);
    EXPECT_EQ(Call("gif_add_surface", {b, double(id), 1, 0, 0, 0}), 0);
    EXPECT_EQ(Call("gif_save", Args().Num(b).Text("gifs/out.gif")), 0) << "a refused name keeps the recording";
    Reader reader;
    const std::string bytes = [&] {
        std::ifstream in(area + "gifs/out.gif", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    GifFileType* decoded = Decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &reader);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(decoded->SWidth, 100);
    EXPECT_EQ(decoded->ImageCount, 1);
    int error = 0;
    DGifCloseFile(decoded, &error);
    EXPECT_EQ(Call("gif_save", Args().Num(b).Text("again.gif")), -1);
    // Both recordings are still open, a being the reopened 10 x 10 one; saving them frees their
    // slots for later tests.
    for (double n : {tiny, a}) {
        const double rest = Call("gif_save_buffer", {n});
        if (rest >= 0) FreeIBuffer(int32_t(rest));
    }
}

}  // namespace
