// Shared by the surface, image writer and GIF tests. Include it from exactly
// one source of a test program: it defines the fatal-error routine of that
// program, which records each report and returns, as the runtime does while
// errors are caught.
#pragma once
#include <gtest/gtest.h>
#include <png.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "draw/draw.h"
#include "draw/surface.h"
#include "foundation/file_utils.h"
#include "foundation/memory_manager.h"
#include "gfx/device.h"
#include "gfx/gfx.h"
#include "gfx/textures.h"
#include "gfx/window.h"
#include "io/io.h"
#include "runtime/runtime.h"
#include "script/function_table.h"
#include "gfx/render_state.h"
#include "gfx/vertex_batch.h"
#include "script/coercion.h"
#include "script/runtime_error.h"
#include "script/script.h"
#include "script/value.h"
#include "../gfx/gl_test_support.h"

inline std::vector<std::string>& FatalReports() {
    static std::vector<std::string> reports;
    return reports;
}

void ZVError(const char* format, ...) {
    char message[1032];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof message, format, args);
    va_end(args);
    FatalReports().push_back(message);
}

inline size_t CountOf(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++n;
    return n;
}

// An argument list of numbers and texts for calling builtins.
struct Args {
    std::vector<RValue> values;
    Args() = default;
    Args(std::initializer_list<double> numbers) {
        for (double d : numbers) Num(d);
    }
    Args& Num(double d) {
        RValue v{};
        RValue_SetReal(&v, d);
        values.push_back(v);
        return *this;
    }
    Args& Text(const char* text) {
        RValue v{};
        RValue_InitString(&v, text);
        values.push_back(v);
        return *this;
    }
    ~Args() {
        for (RValue& v : values) {
            if (RValue_KindNeedsRelease(v.kind)) RValue_Free(&v);
        }
    }
};

// Calls a registered builtin by name; the result as a number (its pointer
// value for pointer results).
inline double Call(const char* name, const Args& args = Args()) {
    auto find = [name]() -> BuiltinHandler {
        for (int32_t i = 0; i < Function_Count; ++i) {
            if (std::string(Function_Table[i].name) == name) return Function_Table[i].handler;
        }
        return nullptr;
    };
    // The table may have been emptied by a shutdown step: register again.
    if (find() == nullptr) {
        Surface_RegisterFunctions();
        Function_Add("gif_open", F_GifOpen, FUNCTION_ANY_ARGS);
        Function_Add("gif_add_surface", F_GifAddSurface, 3);
        Function_Add("gif_save_buffer", F_GifSaveBuffer, 1);
        Function_Add("gif_save", F_GifSave, 2);
    }
    BuiltinHandler handler = find();
    if (handler == nullptr) {
        ADD_FAILURE() << "no builtin " << name;
        return 0;
    }
    RValue result{};
    RValue_SetReal(&result, -12345.0);
    std::vector<RValue> copy = args.values;
    handler(&result, nullptr, nullptr, int(copy.size()), copy.data());
    if (result.kind == VALUE_PTR) return double(reinterpret_cast<intptr_t>(result.ptr));
    return RValue_AsReal(&result);
}

// The save area: HOME points into the test's scratch folder, chosen once per
// process.
inline std::string SaveArea() {
    static std::string prefix;
    if (prefix.empty()) {
        std::string home = std::string(ZV_TEST_TMP) + "/surface_home_" + std::to_string(getpid());
        std::filesystem::remove_all(home);
        std::filesystem::create_directories(home);
        setenv("HOME", home.c_str(), 1);
        Game_ProjectName = "zvsurfaces";
        prefix = GetSavePrePend();
    }
    return prefix;
}

struct DecodedPng {
    bool ok = false;
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;  // 0xAABBGGRR
    uint32_t At(int x, int y) const { return pixels[size_t(y) * width + x]; }
};

inline DecodedPng ReadPng(const std::string& path) {
    DecodedPng out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
    image.format = PNG_FORMAT_RGBA;
    out.width = int(image.width);
    out.height = int(image.height);
    out.pixels.resize(size_t(out.width) * out.height);
    out.ok = png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr) != 0;
    return out;
}

// A real device on a hidden window; every surface is gone after each test.
class SurfaceGL : public ::testing::Test {
protected:
    static constexpr int kSize = 64;
    GLTestContext context{kSize, kSize};
    void SetUp() override {
        ASSERT_TRUE(context.Ok()) << context.Error();
        ASSERT_TRUE(Graphics_Init(nullptr, kSize, kSize, 0));
        ASSERT_TRUE(Graphics_BeginScene());
        Error_DialogsEnabled = false;
        FatalReports().clear();
        Game_LayerEra = false;
    }
    void TearDown() override {
        while (Surface_StackDepth() > 0) Surface_ResetTarget();
        Surface_FreeAll();
        Game_LayerEra = false;
        Graphics_EndScene(false);
        Graphics_ReleaseResources();
        Graphics_FreeDefaultTexture();
    }
    // A surface cleared to a colour (0xAABBGGRR).
    int32_t Filled(int w, int h, uint32_t colour) {
        int32_t id = Surface_Create(w, h, -1);
        EXPECT_GE(id, 0);
        EXPECT_TRUE(Surface_SetTarget(0, id));
        Graphics_Clear(colour);
        EXPECT_TRUE(Surface_ResetTarget());
        return id;
    }
    uint32_t SurfacePixel(int32_t id, int x, int y) {
        uint8_t* p = Surface_ReadRect(id, x, y, 1, 1);
        if (p == nullptr) return 0xDEADBEEFu;
        uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        ZV_FREE(p);
        return v;
    }
};
