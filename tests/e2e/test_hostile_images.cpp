// Image files built to exhaust the runner: a small PNG cut into thousands
// of frames, and a progressive JPEG of thousands of scans. Each is refused
// with its failure answer, quickly and without the memory it asks for.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

#include "file_game.h"
#include "hostile_support.h"

namespace {

using namespace filegame;
using snippets::EventLines;
using hostile::GreyPng;

// A progressive JPEG whose last scan is repeated until it has scans in all.
std::string ScanBomb(int side, int scans) {
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(side);
    info.image_height = JDIMENSION(side);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(size_t(side) * 3);
    while (info.next_scanline < info.image_height) {
        for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t(i * 7 + info.next_scanline * 13);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    const std::string jpeg(reinterpret_cast<char*>(buffer), size);
    free(buffer);
    size_t lastScan = 0, scanEnd = 0;
    int count = 0;
    for (size_t i = 2; i + 3 < jpeg.size(); ++i) {
        if (uint8_t(jpeg[i]) != 0xFF || uint8_t(jpeg[i + 1]) != 0xDA) continue;
        ++count;
        lastScan = i;
        size_t j = i + 2 + ((size_t(uint8_t(jpeg[i + 2])) << 8) | uint8_t(jpeg[i + 3]));
        while (j + 1 < jpeg.size() && !(uint8_t(jpeg[j]) == 0xFF && jpeg[j + 1] != 0 &&
                                        (uint8_t(jpeg[j + 1]) < 0xD0 || uint8_t(jpeg[j + 1]) > 0xD7)))
            ++j;
        scanEnd = j;
        i = j - 1;
    }
    std::string out = jpeg.substr(0, scanEnd);
    for (int k = count; k < scans; ++k) out += jpeg.substr(lastScan, scanEnd - lastScan);
    return out + jpeg.substr(scanEnd);
}

// A 16384 x 4096 strip (65 KB of PNG) asked for as 16384 frames is over the
// run-time image budget: sprite_add answers -1 with one line, and the runner
// never holds the frames (its peak memory stays far below what they need).
// A strip of a few frames of the same file type still loads.
TEST(HostileImages, AStripCutIntoThousandsOfFramesIsRefusedWithinTheBudget) {
    RunnerSandbox sandbox;
    sandbox.WriteFile("assets/strip.png", GreyPng(16384, 4096));
    sandbox.WriteFile("assets/small.png", GreyPng(128, 32));
    const std::string body = Print(Fn("sprite_add", {S("strip.png"), I(16384), I(0), I(0), I(0), I(0)})) +
                             Set("s", Fn("sprite_add", {S("small.png"), I(4), I(0), I(0), I(0), I(0)})) +
                             Print(Fn("sprite_get_number", {G("s")})) + Print(Fn("sprite_get_width", {G("s")}));
    const RunResult r = RunCreate(sandbox, body);
    struct rusage usage;
    ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
    EXPECT_EQ(r.exitStatus, 0) << r.output << r.errors;
    EXPECT_NE(r.output.find("Sprite image of 16384 frames of 1x4096 is over the run-time image budget of 67108864 "
                            "pixels; refused\n-1\n4\n32\n"),
              std::string::npos)
        << r.output;
    // The frames alone would take over a gigabyte; the runner stays within
    // the budget of one sprite (256 MiB of pixels) on top of what it needs to
    // run at all.
    const long peakMiB = usage.ru_maxrss / 1024;
    std::printf("peak memory of the runner: %ld MiB\n", peakMiB);
    EXPECT_LT(peakMiB, 256 + 512);
}

// A progressive JPEG of 5000 scans is refused before its scans are decoded:
// sprite_add, sprite_replace and background_add answer their failure
// (-1, 0 and -1) at once.
TEST(HostileImages, AJpegScanBombIsRefusedAtOnce) {
    RunnerSandbox sandbox;
    sandbox.WriteFile("assets/bomb.jpg", ScanBomb(1024, 5000));
    sandbox.WriteFile("assets/small.png", GreyPng(8, 8));
    const std::string body = Set("s", Fn("sprite_add", {S("small.png"), I(1), I(0), I(0), I(0), I(0)})) +
                             Print(S("start")) +
                             Print(Fn("sprite_add", {S("bomb.jpg"), I(1), I(0), I(0), I(0), I(0)})) +
                             Print(Fn("sprite_replace", {G("s"), S("bomb.jpg"), I(1), I(0), I(0), I(0), I(0)})) +
                             Print(Fn("background_add", {S("bomb.jpg"), I(0), I(0)})) + Print(S("end"));
    const auto start = std::chrono::steady_clock::now();
    const RunResult r = RunCreate(sandbox, body);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.exitStatus, 0) << r.output << r.errors;
    std::string answers;
    for (size_t at = 0, end; at < r.output.size(); at = end + 1) {
        end = r.output.find('\n', at);
        if (end == std::string::npos) end = r.output.size();
        if (r.output.compare(at, 16, "Failed to decode") != 0) answers += r.output.substr(at, end - at) + "\n";
    }
    EXPECT_NE(answers.find("start\n-1\n0\n-1\nend\n"), std::string::npos) << r.output;
    // Decoding the scans would take minutes.
    EXPECT_LT(seconds, 20.0);
}

}  // namespace
