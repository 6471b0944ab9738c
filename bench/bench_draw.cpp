// Drawing builtins called through their handlers as game code calls them,
// into Mesa's llvmpipe: 10,000 draw_sprite_ext quads a frame (also drawn
// through the sprite code directly), and 2,000 each of filled rectangles,
// circles and lines. Each anchor, measured in the same run, is a minimal
// hand-written GL loop that computes and writes the same vertices the
// builtin makes (the sprite's quads with its origin and scale, a circle's
// triangles from a sine and cosine table of the same precision, a line's two
// points) into a client array and draws them with one glDrawArrays. Both
// sides end with glFinish. Processor time of the calling thread, the sides
// alternated round by round, best of rounds; the ratio is the builtin's time
// over the anchor's. Needs an X display (run it under xvfb-run). Nothing is
// asserted.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

#include "assets/sprite.h"
#include "bench_builtins.h"
#include "bench_gl.h"
#include "draw/draw.h"
#include "gfx/primitives.h"

namespace {

constexpr int kSize = 256;
constexpr int kSprites = 10000;
constexpr int kShapes = 2000;
constexpr int kRounds = 25;

benchgl::Scene& TheScene() {
    static benchgl::Scene scene(kSize);
    static const bool registered = (Graphics_RegisterFunctions(), true);
    (void)registered;
    return scene;
}

double X(int i) { return double((i * 7) % (kSize - 16)); }
double Y(int i) { return double((i * 13) % (kSize - 16)); }

// Arguments as the interpreter hands them: reals, set once and moved per call.
struct Args {
    RValue values[11];
    explicit Args(std::initializer_list<double> list) {
        int i = 0;
        for (double d : list) RValue_SetReal(&values[i++], d);
    }
};

// One frame of count calls of a builtin, the arguments at xArg and yArg
// (and, for two-point shapes, the two after them) moved per call.
void Frame(BuiltinHandler handler, Args& args, int count, int xArg, int yArg, double xEnd = 0, double yEnd = 0) {
    RValue result;
    for (int i = 0; i < count; ++i) {
        const double x = X(i), y = Y(i);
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
    zvgl.Finish();
}

// Best-of-rounds processor time of each side, the sides taking turns.
std::vector<double> Compare(const std::vector<std::function<void()>>& sides) {
    std::vector<double> best(sides.size(), 1e30);
    for (const auto& side : sides) side();  // warm-up
    for (int round = 0; round < kRounds; ++round) {
        for (size_t s = 0; s < sides.size(); ++s) {
            const double start = benchgl::ThreadSeconds();
            sides[s]();
            best[s] = std::min(best[s], benchgl::ThreadSeconds() - start);
        }
    }
    return best;
}

void BM_DrawSpriteExtVsHandWrittenGL(benchmark::State& state) {
    if (!TheScene().ok) {
        state.SkipWithError("no GL context (run under xvfb-run)");
        return;
    }
    BuiltinHandler draw = benchbuiltins::Handler("draw_sprite_ext");
    CSprite* sprite = Sprite_Data(TheScene().sprite);
    // sprite, frame, x, y, xscale, yscale, angle, colour, alpha
    Args args{double(TheScene().sprite), 0, 0, 0, 1, 1, 0, double(0xFFFFFF), 1};
    benchgl::AnchorDraw anchor;
    std::vector<benchgl::AnchorVertex> vertices(size_t(kSprites) * 6);
    auto builtin = [&] { Frame(draw, args, kSprites, 2, 3); };
    auto direct = [&] {
        for (int i = 0; i < kSprites; ++i)
            sprite->DrawExt(0.0f, float(X(i)), float(Y(i)), 1.0f, 1.0f, 0.0f, 0xFFFFFFu, 1.0f);
        Graphics_FlushBatch();
        zvgl.Finish();
    };
    auto native = [&] {
        // What the builtin does with its arguments: reals to floats, the
        // origin and scale applied, the colour with its alpha.
        const float xs = 1.0f, ys = 1.0f, ox = float(sprite->m_xOrigin), oy = float(sprite->m_yOrigin);
        const float w = float(sprite->m_width), h = float(sprite->m_height);
        const uint32_t colour = 0xFFFFFFu | (uint32_t(std::lround(1.0 * 255.0)) << 24);
        for (int i = 0; i < kSprites; ++i) {
            const float x = float(X(i)) - ox * xs, y = float(Y(i)) - oy * ys;
            benchgl::PutQuad(&vertices[size_t(i) * 6], x, y, x + w * xs, y + h * ys, colour);
        }
        anchor.Draw(GL_TRIANGLES, vertices, vertices.size());
    };
    std::vector<double> best;
    for (auto _ : state) best = Compare({builtin, direct, native});
    const double perCall = 1e9 / kSprites;
    state.counters["builtin_ns_per_call"] = best[0] * perCall;
    state.counters["sprite_code_ns_per_call"] = best[1] * perCall;
    state.counters["anchor_ns_per_quad"] = best[2] * perCall;
    state.counters["ratio"] = best[0] / best[2];
    std::printf("draw_sprite_ext: %.1f ns per call, sprite code directly %.1f ns, hand-written GL %.1f ns per quad; "
                "ratio builtin %.2f, sprite code %.2f\n",
                best[0] * perCall, best[1] * perCall, best[2] * perCall, best[0] / best[2], best[1] / best[2]);
}

void BM_ShapesVsHandWrittenGL(benchmark::State& state) {
    if (!TheScene().ok) {
        state.SkipWithError("no GL context (run under xvfb-run)");
        return;
    }
    BuiltinHandler rectangle = benchbuiltins::Handler("draw_rectangle");
    BuiltinHandler circle = benchbuiltins::Handler("draw_circle");
    BuiltinHandler line = benchbuiltins::Handler("draw_line");
    Args rectArgs{0, 0, 0, 0, 0};  // x1, y1, x2, y2, outline
    Args circleArgs{0, 0, 8, 0};   // x, y, radius, outline
    Args lineArgs{0, 0, 0, 0};     // x1, y1, x2, y2
    const int n = Graphics_GetCirclePrecision();
    std::vector<float> cosines(size_t(n) + 1), sines(size_t(n) + 1);
    for (int k = 0; k <= n; ++k) {
        cosines[size_t(k)] = float(std::cos(2.0 * M_PI * k / n));
        sines[size_t(k)] = float(std::sin(2.0 * M_PI * k / n));
    }
    const uint32_t colour = 0xFFFFFFFFu;
    benchgl::AnchorDraw textured;
    benchgl::AnchorColourDraw plain;
    std::vector<benchgl::AnchorVertex> quads(size_t(kShapes) * 6);
    std::vector<VertexColour> fans(size_t(kShapes) * 3 * size_t(n)), lines(size_t(kShapes) * 2);
    auto rectangles = [&] { Frame(rectangle, rectArgs, kShapes, 0, 1, 16, 16); };
    auto rectangleAnchor = [&] {
        for (int i = 0; i < kShapes; ++i) {
            const float x = float(X(i)), y = float(Y(i));
            benchgl::PutQuad(&quads[size_t(i) * 6], x, y, x + 17.0f, y + 17.0f, colour);
        }
        textured.Draw(GL_TRIANGLES, quads, quads.size());
    };
    auto circles = [&] { Frame(circle, circleArgs, kShapes, 0, 1); };
    auto circleAnchor = [&] {
        VertexColour* v = fans.data();
        for (int i = 0; i < kShapes; ++i) {
            const float cx = float(X(i)), cy = float(Y(i)), r = 8.0f;
            for (int k = 0; k < n; ++k, v += 3) {
                v[0] = {cx, cy, 0.0f, colour};
                v[1] = {cx + cosines[size_t(k)] * r, cy + sines[size_t(k)] * r, 0.0f, colour};
                v[2] = {cx + cosines[size_t(k) + 1] * r, cy + sines[size_t(k) + 1] * r, 0.0f, colour};
            }
        }
        plain.Draw(GL_TRIANGLES, fans, fans.size());
    };
    auto lineCalls = [&] { Frame(line, lineArgs, kShapes, 0, 1, 16, 5); };
    auto lineAnchor = [&] {
        for (int i = 0; i < kShapes; ++i) {
            const float x = float(X(i)), y = float(Y(i));
            lines[size_t(i) * 2] = {x + 0.5f, y + 0.5f, 0.0f, colour};
            lines[size_t(i) * 2 + 1] = {x + 16.5f, y + 5.5f, 0.0f, colour};
        }
        plain.Draw(GL_LINES, lines, lines.size());
    };
    std::vector<double> best;
    for (auto _ : state) best = Compare({rectangles, rectangleAnchor, circles, circleAnchor, lineCalls, lineAnchor});
    const double perCall = 1e9 / kShapes;
    const char* names[3] = {"draw_rectangle", "draw_circle", "draw_line"};
    for (int s = 0; s < 3; ++s) {
        const double ratio = best[size_t(2 * s)] / best[size_t(2 * s + 1)];
        state.counters[std::string(names[s]) + "_ratio"] = ratio;
        std::printf("%s%s: %.1f ns per call, hand-written GL %.1f ns, ratio %.2f\n", names[s],
                    s == 1 ? " (precision table)" : "", best[size_t(2 * s)] * perCall,
                    best[size_t(2 * s + 1)] * perCall, ratio);
    }
}

BENCHMARK(BM_DrawSpriteExtVsHandWrittenGL)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShapesVsHandWrittenGL)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
