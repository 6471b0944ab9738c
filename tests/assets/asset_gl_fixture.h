// A real GL target for the asset tests that make textures or draw: the back
// end as at device start with pixel-space matrices over a 32 x 32 target,
// a visible world area of the whole target, and a scratch bundle folder
// ("assets/") that the process works in.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "gfx/device.h"
#include "gfx/gfx.h"
#include "gfx/render_state.h"
#include "gfx/gl_test_support.h"
#include "gfx/test_vertex_batch_support.h"
#include "gfx/textures.h"
#include "lib/graphic_chunks.h"

class AssetGLTest : public ::testing::Test {
protected:
    static constexpr int kSize = 32;

    void SetUp() override {
        ASSERT_TRUE(context.Ok()) << context.Error();
        g_GraphicsDevice.glReady = true;
        g_GraphicsDevice.npot = true;
        g_GraphicsDevice.maxTextureSize = 4096;
        batch_test::ResetBackEnd();
        batch_test::SetPixelSpace(kSize, kSize);
        Texture_RecreateDefault();
        Texture_FreeAll();
        Graphics_SetTextureFilter(false);  // point sampling: scaled texels stay whole
        SetWorld(0, 0, kSize - 1, kSize - 1);
        Clear();
        Graphics_SetDrawAlpha(1.0f);
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        folder = std::string(ZV_TEST_TMP) + "/assets_" + info->test_suite_name() + "_" + info->name();
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder + "/assets");
        ASSERT_EQ(chdir(folder.c_str()), 0);
    }
    void TearDown() override {
        Sprite_Reset();
        Background_FreeAll();
        Graphics_FlushBatch();
        Graphics_ResetBatch();
        Texture_FreeAll();
        Texture_FreeDefault();
        Shader_FreeTable();
        Shader_ResetDefaults();
        g_GraphicsDevice.glReady = false;
    }

    static void SetWorld(int left, int top, int right, int bottom) {
        g_GraphicsDevice.worldLeft = left;
        g_GraphicsDevice.worldTop = top;
        g_GraphicsDevice.worldRight = right;
        g_GraphicsDevice.worldBottom = bottom;
        g_GraphicsDevice.worldDirty = false;
    }
    static void Clear() {
        Graphics_FlushBatch();
        zvgl.ClearColor(0, 0, 0, 1);
        zvgl.Clear(GL_COLOR_BUFFER_BIT);
    }
    // A file of the bundle.
    void Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        std::ofstream out(folder + "/assets/" + name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    unsigned Pixel(int x, int y) {
        Graphics_FlushBatch();
        return context.Pixel(x, y);
    }

    GLTestContext context{kSize, kSize};
    std::string folder;
};

// Opaque 0xAABBGGRR of the RGB bytes.
inline unsigned Rgb(unsigned r, unsigned g, unsigned b) { return 0xFF000000u | b << 16 | g << 8 | r; }

// An image whose pixel (x, y) is (60x, 60y, 200, alpha(x, y)).
template <typename Alpha>
std::vector<uint8_t> Pattern(int w, int h, Alpha alpha) {
    std::vector<uint8_t> p;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p.insert(p.end(), {uint8_t(60 * x), uint8_t(60 * y), 200, uint8_t(alpha(x, y))});
    return p;
}
inline std::vector<uint8_t> Pattern(int w, int h) {
    return Pattern(w, h, [](int, int) { return 255; });
}
