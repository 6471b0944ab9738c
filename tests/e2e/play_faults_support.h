// Pieces of the played-game fault tests: event kinds, a sprite with
// transparent texels, frames captured by the runner, and colour checks.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "game_snippets.h"
#include "lib/graphic_chunks.h"
#include "test_draw_support.h"

namespace playfaults {

using namespace drawtest;
using snippets::Code;

constexpr int kCreate = 0, kStep = 3, kDraw = 8;
constexpr int kDrawGui = 64;

// A 16 x 16 sprite: the left half opaque blue, the right half red texels of
// alpha 0 (what an unblended draw shows as red).
inline int HalfTransparentSprite(zvtools::DataFileWriter& w) {
    std::vector<uint8_t> pixels(16 * 16 * 4);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            uint8_t* p = &pixels[(y * 16 + x) * 4];
            if (x < 8) {
                p[2] = 255;
                p[3] = 255;
            } else {
                p[0] = 255;
                p[3] = 0;
            }
        }
    }
    zvtools::TextureDef texture;
    texture.image = zvtools::EncodeRgbaPng(16, 16, pixels);
    const int t = zvtools::AddTexture(w, texture);
    zvtools::PageEntryDef entry;
    entry.width = entry.cropWidth = entry.uncroppedWidth = 16;
    entry.height = entry.cropHeight = entry.uncroppedHeight = 16;
    entry.texture = int16_t(t);
    const int page = zvtools::AddPageEntry(w, entry);
    zvtools::SpriteDef sprite;
    sprite.name = "spr_half";
    sprite.width = sprite.height = 16;
    sprite.bboxRight = sprite.bboxBottom = 15;
    sprite.collisionKind = 0;
    sprite.frames = {page};
    return zvtools::AddSprite(w, sprite);
}

struct Frames {
    RunResult run;
    std::vector<Frame> frames;
    bool loaded = false;
};

// Runs the game with the runner's read-back of the frames listed in which
// (text such as "1,2,5") and loads the frames numbered.
inline Frames RunAndCaptureFrames(zvtools::DataFileWriter& w, const std::string& which,
                                  const std::vector<int>& numbers) {
    Frames out;
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(w.Build(&bytes, &error)) << error;
    RunnerSandbox sandbox;
    sandbox.WriteFile("assets/game.unx", std::string(bytes.begin(), bytes.end()));
    const std::string capture = sandbox.Folder() + "/capture";
    EXPECT_EQ(std::system(("mkdir -p '" + capture + "'").c_str()), 0);
    out.run = sandbox.Run({}, 60, {"ZV_TEST_CAPTURE=" + capture, "ZV_TEST_CAPTURE_FRAMES=" + which});
    EXPECT_EQ(out.run.errors.find("Sanitizer"), std::string::npos) << out.run.errors;
    EXPECT_EQ(out.run.errors.find("runtime error"), std::string::npos) << out.run.errors;
    out.loaded = true;
    for (int n : numbers) {
        Frame f;
        out.loaded = f.Load(capture + "/frame_" + std::to_string(n) + ".pam") && out.loaded;
        out.frames.push_back(f);
    }
    return out;
}

inline bool Near(unsigned rgb, int r, int g, int b, int tolerance = 4) {
    return std::abs(int(rgb >> 16) - r) <= tolerance && std::abs(int((rgb >> 8) & 0xFF) - g) <= tolerance &&
           std::abs(int(rgb & 0xFF) - b) <= tolerance;
}


}  // namespace playfaults
