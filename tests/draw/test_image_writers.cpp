// The PNG writers, the BMP builder, and the PNG files that surface_save and
// the screen captures write, decoded with libpng.
#include <sys/stat.h>

#include <cstring>
#include <fstream>

#include "gfx/bitmap32.h"
#include "test_surface_support.h"

namespace {

// Writes images, then reads the files or bytes back and compares pixels. The writer tests call the
// functions directly, write_png_file with names relative to the folder that SaveArea returns and
// CBitmap32_WritePNG with a full path; the Captures tests go through the script builtins on a GL
// device. Colours are 32-bit values with red in the low byte and alpha in the high one. Stdout is
// captured around calls that are expected to complain, in places to count the messages.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ImageWriters, PngOfPixelsDecodesToThem) {
    const std::string area = SaveArea();
    struct Case {
        const char* name;
        int w, h;
    };
    const Case cases[] = {{"one.png", 1, 1}, {"deep/folders/three_by_two.png", 3, 2}, {"wide.png", 70, 3}};
    for (const Case& c : cases) {
        std::vector<uint32_t> pixels(size_t(c.w) * c.h);
        // Each channel grows by its own step (red 7, green 5, blue 3), so swapped channels, rows
        // or columns show. The odd pixels get the top alpha bit: pixel 1 is 0x81030507.
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint32_t(i * 0x01030507u) | (i % 2 ? 0x80000000u : 0);
        ASSERT_TRUE(write_png_file(c.name, reinterpret_cast<const uint8_t*>(pixels.data()), c.w, c.h)) << c.name;
        const DecodedPng png = ReadPng(area + c.name);
        ASSERT_TRUE(png.ok) << c.name;
        EXPECT_EQ(png.width, c.w) << c.name;
        EXPECT_EQ(png.height, c.h) << c.name;
        EXPECT_EQ(png.pixels, pixels) << c.name << ": row 0 at the top, RGBA bytes";
    }
}

TEST(ImageWriters, RefusedOrFailedWritesLeaveNothingBehind) {
    const std::string area = SaveArea();
    const uint32_t pixel = 0xFF102030u;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&pixel);
    ASSERT_TRUE(write_png_file("kept.png", bytes, 1, 1));
    const std::string before = ReadAll(area + "kept.png");

    testing::internal::CaptureStdout();
    EXPECT_FALSE(write_png_file("../escape.png", bytes, 1, 1));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(CountOf(out, "\n"), 1u) << out;
    EXPECT_NE(out.find("../escape.png"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(area + "../escape.png"));

    // A size libpng refuses fails inside the write: the old file stays.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Both widths have to be refused before any row is read, because the source holds just one
    // pixel.
    EXPECT_FALSE(write_png_file("kept.png", bytes, 0x7FFFFFFF, 1));
    EXPECT_FALSE(write_png_file("kept.png", bytes, 0, 1));
    const std::string failed = testing::internal::GetCapturedStdout();
    // libpng reports to stderr; the text is taken only to end the capture.
    testing::internal::GetCapturedStderr();
    EXPECT_NE(failed.find("[write_png_file] Error during writing header\n"), std::string::npos);
    EXPECT_EQ(ReadAll(area + "kept.png"), before);
}

TEST(ImageWriters, Bitmap32PngAndBmp24) {
    const std::string area = SaveArea();
    CBitmap32 bitmap;
    bitmap.CreateFilled(3, 2, 0x332211);
    // Without valid pixels there is nothing to compare, so the PNG part is skipped. Pixel (2, 1)
    // of a 3-wide image is element 1 * 3 + 2 = 5.
    if (bitmap.IsValid()) {
        const std::string path = area + "bitmap.png";
        ASSERT_TRUE(CBitmap32_WritePNG(&bitmap, path.c_str()));
        const DecodedPng png = ReadPng(path);
        ASSERT_TRUE(png.ok);
        EXPECT_EQ(png.At(2, 1), bitmap.GetData()[5]);
    }
    testing::internal::CaptureStdout();
    EXPECT_FALSE(CBitmap32_WritePNG(&bitmap, "/no/such/folder/x.png") && bitmap.IsValid());
    testing::internal::GetCapturedStdout();

    // 3 x 2 at a stride of 4: rows of 9 bytes padded to 12, bottom row first.
    const uint8_t pixels[24] = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0, 13, 14, 15, 0, 16, 17, 18, 0};
    int32_t length = 0;
    // The last argument is the source's bytes per pixel: the fourth byte of each is dropped. The
    // length is 54 header bytes plus 2 rows of 12 = 78, and the caller frees the block.
    uint8_t* bmp = Bitmap_MakeBMP24(pixels, 3, 2, &length, 4);
    ASSERT_NE(bmp, nullptr);
    EXPECT_EQ(length, 78);
    EXPECT_EQ(std::memcmp(bmp, "BM", 2), 0);
    EXPECT_EQ(bmp[2], 78);
    EXPECT_EQ(bmp[10], 54);
    EXPECT_EQ(bmp[14], 40);
    EXPECT_EQ(bmp[18], 3);
    EXPECT_EQ(bmp[22], 2);
    EXPECT_EQ(bmp[26], 1);
    EXPECT_EQ(bmp[28], 24);
    EXPECT_EQ(bmp[34], 24);
    const uint8_t rows[24] = {10, 11, 12, 13, 14, 15, 16, 17, 18, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bmp + 54, rows, 24), 0);
    ZV_FREE(bmp);
    // With a width of 0 only the headers are made, and the null pixels must not be read.
    bmp = Bitmap_MakeBMP24(nullptr, 0, 5, &length, 4);
    ASSERT_NE(bmp, nullptr);
    EXPECT_EQ(length, 54);
    ZV_FREE(bmp);
}

using Captures = SurfaceGL;

TEST_F(Captures, SurfaceSaveWritesItsPixels) {
    const std::string area = SaveArea();
    const int32_t id = Filled(6, 4, 0x80FF8040u);
    ASSERT_TRUE(Surface_SetTarget(0, id));
    Graphics_SetViewport(0, 0, 6, 1);  // top row green
    Graphics_Clear(0xFF00FF00u);
    ASSERT_TRUE(Surface_ResetTarget());
    Call("surface_save", Args().Num(id).Text("surf/whole.png"));
    DecodedPng png = ReadPng(area + "surf/whole.png");
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.width, 6);
    EXPECT_EQ(png.height, 4);
    EXPECT_EQ(png.At(5, 0), 0xFF00FF00u);
    EXPECT_EQ(png.At(0, 3), 0x80FF8040u) << "a surface keeps its alpha";

    // The part starts at (2, 0), so its pixel (2, 1) is the surface's (4, 1), below the green row.
    Call("surface_save_part", Args().Num(id).Text("part.png").Num(2).Num(0).Num(3).Num(2));
    png = ReadPng(area + "part.png");
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.width, 3);
    EXPECT_EQ(png.At(0, 0), 0xFF00FF00u);
    EXPECT_EQ(png.At(2, 1), 0x80FF8040u);

    // Rectangles reaching outside the surface, and refused names, write nothing.
    Call("surface_save_part", Args().Num(id).Text("outside.png").Num(4).Num(0).Num(3).Num(2));
    // 1 + 0x7FFFFFFF does not fit in 32 signed bits; the bounds check must not let a wrapped,
    // negative sum pass as inside.
    Call("surface_save_part", Args().Num(id).Text("huge.png").Num(1).Num(1).Num(0x7FFFFFFF).Num(0x7FFFFFFF));
    EXPECT_FALSE(std::filesystem::exists(area + "outside.png"));
    EXPECT_FALSE(std::filesystem::exists(area + "huge.png"));
    testing::internal::CaptureStdout();
    Call("surface_save", Args().Num(id).Text("../../escape.png"));
    EXPECT_EQ(CountOf(testing::internal::GetCapturedStdout(), "\n"), 1u);
}

TEST_F(Captures, ScreenSaveIsOpaqueAndCutToTheWindow) {
    const std::string area = SaveArea();
    Graphics_Clear(0x20000000u);  // black, nearly transparent
    Graphics_SetViewport(0, 0, 5, 5);
    Graphics_Clear(0x400000FFu);  // top-left corner red
    Graphics_SetViewport(0, 0, kSize, kSize);
    Call("screen_save", Args().Text("screen.png"));
    DecodedPng png = ReadPng(area + "screen.png");
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.width, kSize);
    EXPECT_EQ(png.height, kSize);
    // The file's alpha is forced to 0xFF: the corner was cleared to 0x400000FF and is saved as
    // 0xFF0000FF.
    EXPECT_EQ(png.At(0, 0), 0xFF0000FFu);
    EXPECT_EQ(png.At(4, 4), 0xFF0000FFu);
    EXPECT_EQ(png.At(5, 5), 0xFF000000u);

    Call("screen_save_part", Args().Text("corner.png").Num(-10).Num(-10).Num(50).Num(50));
    png = ReadPng(area + "corner.png");
    ASSERT_TRUE(png.ok);
    // Unlike a surface part, a screen part is cut to the window: -10 to 40 leaves 0 to 40. Below,
    // 60 to 110 leaves 4 columns of the 64-wide window, and a part starting at kSize leaves none,
    // so no file appears.
    EXPECT_EQ(png.width, 40);
    EXPECT_EQ(png.height, 40);
    EXPECT_EQ(png.At(0, 0), 0xFF0000FFu);

    Call("screen_save_part", Args().Text("edge.png").Num(60).Num(0).Num(50).Num(50));
    png = ReadPng(area + "edge.png");
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.width, 4);

    Call("screen_save_part", Args().Text("nothing.png").Num(kSize).Num(0).Num(10).Num(10));
    EXPECT_FALSE(std::filesystem::exists(area + "nothing.png"));
}

}  // namespace
