// Drawing builtins per second, called through their handlers as game code
// calls them, into Mesa's llvmpipe: 10,000 draw_sprite_ext quads a frame and
// the shape builtins (filled rectangles, circles, lines). The anchor, measured
// in the same run, is a minimal hand-written GL loop that writes the same
// quads into a client array and draws them with one glDrawArrays; the
// counters carry both rates and the ratio builtin / anchor. Needs an X
// display (run it under xvfb-run). Nothing is asserted.
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "assets/assets.h"
#include "bench_gl.h"
#include "draw/draw.h"
#include "gfx/device.h"
#include "gfx/gfx.h"
#include "gfx/gl_api.h"
#include "gfx/matrices.h"
#include "gfx/render_state.h"
#include "gfx/shaders.h"
#include "gfx/texture_page_entry.h"
#include "gfx/textures.h"
#include "gfx/vertex_batch.h"
#include "script/function_table.h"
#include "script/value.h"

namespace {

constexpr int kSize = 256;
constexpr int kSprites = 10000;
constexpr int kShapes = 2000;

benchgl::Context& GL() { return benchgl::Shared(kSize); }

BuiltinHandler Handler(const char* name) {
    int32_t number = -1;
    if (!Code_Function_Find(name, &number)) return nullptr;
    BuiltinHandler handler = nullptr;
    Function_GetEntry(number, nullptr, &handler, nullptr);
    return handler;
}

// The device state the builtins need: a ready flag, render states, the
// default programs, a pixel-space view of the window and one 16 x 16 sprite.
struct Scene {
    bool ok = false;
    int texture = -1;
    int sprite = -1;
    TexturePageEntry entry{};
    const TexturePageEntry* frames[1] = {&entry};

    Scene() {
        if (!GL().ok) return;
        g_GraphicsDevice.glReady = true;
        RenderState_Init();
        RenderState_ResetDefaults();
        Shader_CreateDefaults();
        // A world transform of identity, as at device start: the visible
        // world area that culling reads is derived through it, and without
        // it every sprite would be culled and nothing measured.
        Matrix44 identity;
        Matrix_Identity(&identity);
        Graphics_SetMatrix(MATRIX_WORLD, &identity);
        Graphics_SetViewport(0, 0, kSize, kSize);
        Graphics_SetViewArea(0.0f, 0.0f, float(kSize), float(kSize), 0.0f);
        Graphics_FlushBatch();
        std::vector<uint8_t> pixels(16 * 16 * 4, 255);
        texture = Texture_CreateFromPixels(16, 16, pixels.data(), int(pixels.size()));
        entry = {0, 0, 16, 16, 0, 0, 16, 16, 16, 16, int16_t(texture)};
        sprite = Sprite_AddEmpty();
        CSprite* s = Sprite_Data(sprite);
        if (s == nullptr || texture < 0) return;
        s->m_pageEntries = frames;
        s->m_pageEntriesOwned = false;
        s->m_numFrames = 1;
        s->m_width = s->m_height = 16;
        s->m_xOrigin = s->m_yOrigin = 8;
        s->m_boundingRadius = 12;
        Graphics_RegisterFunctions();
        ok = true;
    }
};

Scene& TheScene() {
    static Scene scene;
    return scene;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The anchor: the least a textured, coloured quad list needs.
struct Anchor {
    GLuint program = 0;
    GLint position = -1, colour = -1, uv = -1;
    std::vector<VertexTextured> client;

    Anchor() { program = benchgl::AnchorProgram(&position, &colour, &uv); }
    ~Anchor() { zvgl.DeleteProgram(program); }

    // count axis-aligned quads of the given side at the positions of quad i.
    void Draw(int count, float side) {
        client.resize(size_t(count) * 6);
        const float c[6][2] = {{0, 0}, {1, 0}, {1, 1}, {1, 1}, {0, 1}, {0, 0}};
        for (int i = 0; i < count; ++i) {
            const float x = float((i * 7) % (kSize - 16)), y = float((i * 13) % (kSize - 16));
            for (int k = 0; k < 6; ++k)
                client[size_t(i) * 6 + k] = {c[k][0], c[k][1], 0xFFFFFFFFu, x + c[k][0] * side, y + c[k][1] * side,
                                             0.0f};
        }
        Shader_UseProgram(program);
        const uint8_t* base = reinterpret_cast<const uint8_t*>(client.data());
        zvgl.EnableVertexAttribArray(GLuint(position));
        zvgl.EnableVertexAttribArray(GLuint(colour));
        zvgl.EnableVertexAttribArray(GLuint(uv));
        zvgl.VertexAttribPointer(GLuint(position), 3, GL_FLOAT, GL_FALSE, 24, base + 12);
        zvgl.VertexAttribPointer(GLuint(colour), 4, GL_UNSIGNED_BYTE, GL_TRUE, 24, base + 8);
        zvgl.VertexAttribPointer(GLuint(uv), 2, GL_FLOAT, GL_FALSE, 24, base);
        zvgl.DrawArrays(GL_TRIANGLES, 0, count * 6);
        zvgl.DisableVertexAttribArray(GLuint(position));
        zvgl.DisableVertexAttribArray(GLuint(colour));
        zvgl.DisableVertexAttribArray(GLuint(uv));
        zvgl.Finish();
        Shader_UseProgram(0);
    }
};

// Arguments as the interpreter hands them: reals, set once and moved per call.
struct Args {
    RValue values[11];
    explicit Args(std::initializer_list<double> list) {
        int i = 0;
        for (double d : list) RValue_SetReal(&values[i++], d);
    }
};

// One frame of n calls of a builtin, the arguments at 0 and 1 moved per call.
void Frame(BuiltinHandler handler, Args& args, int count, int xArg, int yArg, float xEnd = 0, float yEnd = 0) {
    RValue result;
    for (int i = 0; i < count; ++i) {
        const double x = double((i * 7) % (kSize - 16)), y = double((i * 13) % (kSize - 16));
        args.values[xArg].real = x;
        args.values[yArg].real = y;
        if (xEnd != 0) {
            args.values[xArg + 2].real = x + xEnd;
            args.values[yArg + 2].real = y + yEnd;
        }
        RValue_SetReal(&result, 0.0);
        handler(&result, nullptr, nullptr, 11, args.values);
    }
    Graphics_FlushBatch();
    Graphics_ResetBatch();
    zvgl.Finish();
}

void BM_DrawSpriteExtVsHandWrittenGL(benchmark::State& state) {
    if (!TheScene().ok) {
        state.SkipWithError("no GL context (run under xvfb-run)");
        return;
    }
    BuiltinHandler draw = Handler("draw_sprite_ext");
    // sprite, frame, x, y, xscale, yscale, angle, colour, alpha
    Args args{double(TheScene().sprite), 0, 0, 0, 1, 1, 0, double(0xFFFFFF), 1};
    Anchor anchor;
    Frame(draw, args, kSprites, 2, 3);
    double builtinSeconds = 0, anchorSeconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        Frame(draw, args, kSprites, 2, 3);
        builtinSeconds += SecondsSince(start);
        start = std::chrono::steady_clock::now();
        anchor.Draw(kSprites, 16.0f);
        anchorSeconds += SecondsSince(start);
    }
    const double calls = double(state.iterations()) * kSprites;
    const double builtinRate = builtinSeconds > 0 ? calls / builtinSeconds : 0;
    const double anchorRate = anchorSeconds > 0 ? calls / anchorSeconds : 0;
    state.counters["draw_sprite_ext_per_s"] = builtinRate;
    state.counters["anchor_quads_per_s"] = anchorRate;
    state.counters["ratio"] = anchorRate > 0 ? builtinRate / anchorRate : 0;
    std::printf("draw_sprite_ext: %.0f calls/s, hand-written GL: %.0f quads/s, ratio %.3f\n", builtinRate,
                anchorRate, anchorRate > 0 ? builtinRate / anchorRate : 0.0);
}

void BM_ShapesVsHandWrittenGL(benchmark::State& state) {
    if (!TheScene().ok) {
        state.SkipWithError("no GL context (run under xvfb-run)");
        return;
    }
    BuiltinHandler rectangle = Handler("draw_rectangle"), circle = Handler("draw_circle"),
                   line = Handler("draw_line");
    Args rectArgs{0, 0, 0, 0, 0};       // x1, y1, x2, y2, outline
    Args circleArgs{0, 0, 8, 0};        // x, y, radius, outline
    Args lineArgs{0, 0, 0, 0};          // x1, y1, x2, y2
    Anchor anchor;
    double rectSeconds = 0, circleSeconds = 0, lineSeconds = 0, anchorSeconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        Frame(rectangle, rectArgs, kShapes, 0, 1, 16, 16);
        rectSeconds += SecondsSince(start);
        start = std::chrono::steady_clock::now();
        Frame(circle, circleArgs, kShapes, 0, 1);
        circleSeconds += SecondsSince(start);
        start = std::chrono::steady_clock::now();
        Frame(line, lineArgs, kShapes, 0, 1, 16, 5);
        lineSeconds += SecondsSince(start);
        start = std::chrono::steady_clock::now();
        anchor.Draw(kShapes, 16.0f);
        anchorSeconds += SecondsSince(start);
    }
    const double calls = double(state.iterations()) * kShapes;
    auto rate = [calls](double seconds) { return seconds > 0 ? calls / seconds : 0.0; };
    const double anchorRate = rate(anchorSeconds);
    state.counters["rectangles_per_s"] = rate(rectSeconds);
    state.counters["circles_per_s"] = rate(circleSeconds);
    state.counters["lines_per_s"] = rate(lineSeconds);
    state.counters["anchor_quads_per_s"] = anchorRate;
    state.counters["ratio_rectangles"] = anchorRate > 0 ? rate(rectSeconds) / anchorRate : 0;
    std::printf("draw_rectangle: %.0f calls/s, draw_circle (24 segments): %.0f calls/s, draw_line: %.0f calls/s; "
                "hand-written GL: %.0f quads/s, ratio rectangles %.3f\n",
                rate(rectSeconds), rate(circleSeconds), rate(lineSeconds), anchorRate,
                anchorRate > 0 ? rate(rectSeconds) / anchorRate : 0.0);
}

BENCHMARK(BM_DrawSpriteExtVsHandWrittenGL)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ShapesVsHandWrittenGL)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
