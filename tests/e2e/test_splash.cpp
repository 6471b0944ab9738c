// The start-up splash through the real runner: a window-sized "splash.png"
// in the game's asset folder covers the window, pixel for pixel, in the
// splash frames the runner reads back, and the game's own frames follow.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/private_display.h"
#include "game_snippets.h"
#include "test_draw_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kSize = 128;  // the window of drawtest::DrawGame

void AppendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
void NoFlush(png_structp) {}

// An opaque 8-bit RGB PNG of the given pixels (three bytes a pixel).
Bytes EncodeRgbPng(int width, int height, const Bytes& rgb) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, AppendBytes, NoFlush);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) rows[size_t(y)] = const_cast<png_bytep>(rgb.data() + size_t(y) * width * 3);
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A picture no flip, shift or channel swap leaves alone: red grows to the
// right, green downwards, blue is a checker of 8-pixel squares.
Bytes SplashPixels() {
    Bytes rgb(size_t(kSize) * kSize * 3);
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            uint8_t* p = &rgb[(size_t(y) * kSize + x) * 3];
            p[0] = uint8_t(x * 2);
            p[1] = uint8_t(y * 2);
            p[2] = ((x / 8 + y / 8) % 2) != 0 ? 230 : 20;
        }
    }
    return rgb;
}

struct Pam {
    int width = 0, height = 0;
    Bytes rgba;
};

bool LoadPam(const std::string& path, Pam* pam) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line) && line != "ENDHDR") {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "WIDTH") words >> pam->width;
        if (key == "HEIGHT") words >> pam->height;
    }
    if (pam->width <= 0 || pam->height <= 0) return false;
    pam->rgba.assign(size_t(pam->width) * pam->height * 4, 0);
    in.read(reinterpret_cast<char*>(pam->rgba.data()), std::streamsize(pam->rgba.size()));
    return in.gcount() == std::streamsize(pam->rgba.size());
}

// Every pixel of the frame within 2 of the image in each colour channel;
// the first few that are not are named.
::testing::AssertionResult MatchesImage(const Pam& frame, const Bytes& rgb) {
    if (frame.width != kSize || frame.height != kSize) {
        return ::testing::AssertionFailure() << "frame is " << frame.width << "x" << frame.height;
    }
    int bad = 0;
    std::ostringstream first;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const uint8_t* want = &rgb[(size_t(y) * kSize + x) * 3];
            const uint8_t* got = &frame.rgba[(size_t(y) * kSize + x) * 4];
            bool same = true;
            for (int c = 0; c < 3; ++c) same = same && std::abs(int(got[c]) - int(want[c])) <= 2;
            if (!same && bad++ < 5) {
                first << " (" << x << "," << y << "): got " << int(got[0]) << "," << int(got[1]) << ","
                      << int(got[2]) << " expected " << int(want[0]) << "," << int(want[1]) << "," << int(want[2]);
            }
        }
    }
    if (bad == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << bad << " pixels differ;" << first.str();
}

TEST(Splash, WindowSizedSplashImageFillsTheSplashFrames) {
    const Bytes rgb = SplashPixels();
    const Bytes png = EncodeRgbPng(kSize, kSize, rgb);
    ASSERT_FALSE(png.empty());

    zvtools::DataFileWriter w;
    // The game's own frames clear to pure blue, which the splash never holds.
    drawtest::DrawGame(w, drawtest::Call("draw_clear", {drawtest::Num(0xFF0000)}));
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(w.Build(&bytes, &error)) << error;

    RunnerSandbox sandbox;
    sandbox.WriteFile("assets/game.unx", std::string(bytes.begin(), bytes.end()));
    sandbox.WriteFile("assets/splash.png", std::string(png.begin(), png.end()));
    const std::string capture = sandbox.Folder() + "/capture";
    ASSERT_EQ(std::system(("mkdir -p '" + capture + "'").c_str()), 0);
    // The first, a middle and the last of the 180 splash frames, then the
    // game's first frame.
    const RunResult run =
        sandbox.Run({}, 120, {"ZV_TEST_CAPTURE=" + capture, "ZV_TEST_CAPTURE_FRAMES=1,90,180,181"});
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitStatus, 0) << run.output << run.errors;

    for (int f : {1, 90, 180}) {
        Pam frame;
        ASSERT_TRUE(LoadPam(capture + "/frame_" + std::to_string(f) + ".pam", &frame))
            << "frame " << f << "\n" << run.output << run.errors;
        EXPECT_TRUE(MatchesImage(frame, rgb)) << "splash frame " << f;
    }
    Pam game;
    ASSERT_TRUE(LoadPam(capture + "/frame_181.pam", &game)) << run.output << run.errors;
    const uint8_t* centre = &game.rgba[(size_t(kSize / 2) * game.width + kSize / 2) * 4];
    EXPECT_EQ(int(centre[0]), 0);
    EXPECT_EQ(int(centre[1]), 0);
    EXPECT_EQ(int(centre[2]), 255) << "the game's first frame follows the splash";
}

}  // namespace
