// Legacy 3D drawing into Mesa's llvmpipe: a 10,000-triangle model drawn with
// d3d_model_draw once a frame (recorded once, then drawn from its GL
// buffer), and 1000 d3d_draw_block calls a frame.
//
// The anchors, measured in the same run: glDrawArrays of the model's
// vertices from one GL buffer with a hand-written program, and a loop
// writing the 1000 blocks' vertices into one client array drawn once. Each
// line prints both times and the ratio measured / anchor (above 1: the
// runner's path is slower).
//
// Needs an X display (run it under xvfb-run). Nothing is asserted.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench_builtins.h"
#include "bench_gl.h"
#include "draw/draw.h"
#include "gfx/d3d.h"
#include "gfx/device.h"
#include "gfx/gl_api.h"
#include "gfx/matrices.h"
#include "gfx/render_state.h"
#include "gfx/shaders.h"
#include "gfx/textures.h"
#include "gfx/vertex_batch.h"
#include "runtime/runtime.h"
#include "script/function_table.h"
#include "script/value.h"

namespace {

constexpr int kSize = 256;
constexpr int kTriangles = 10000;
constexpr int kBlocks = 1000;

benchgl::Context& GL() { return benchgl::Shared(kSize); }

using benchbuiltins::Handler;
using benchbuiltins::Real;
double Now() { return benchbuiltins::NowMs(); }

// The arguments arrive by value, so the handler gets a writable array of its own, and a caller
// that passes no result has it written to a throwaway value. The name is looked up on each call,
// which is fine for setup; the timed loops fetch their handler once instead.
void CallWith(const char* name, std::vector<RValue> args, RValue* result = nullptr) {
    RValue dummy = Real(0);
    Handler(name)(result ? result : &dummy, nullptr, nullptr, int(args.size()), args.data());
}

// Both benchmarks share this state. ok turns true only at the constructor's end, so an early
// return for want of a GL context leaves it false and the benchmarks skip.
struct Scene {
    bool ok = false;
    double model = -1;
    std::vector<VertexLit> modelVertices;  // what the model records
    std::vector<VertexLit> blockVertices;  // one block's vertices
    GLuint program = 0, vbo = 0;
    GLint position = -1, colour = -1;

    Scene() {
        if (!GL().ok) return;
        g_GraphicsDevice.glReady = true;
        Graphics_ProbeCaps();
        RenderState_Init();
        RenderState_ResetDefaults();
        Shader_CreateDefaults();
        Texture_RecreateDefault();
        Matrix44 identity = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
        Matrix44 projection = identity;
        // Maps pixels to clip space with y pointing down: x = 0 gives -1 and x = 256 gives 2 - 1 =
        // 1, while y = 0 gives 1 and y = 256 gives -1. Depth is scaled so that a block's z of 4
        // becomes only 0.0004, well inside the clip range.
        projection.m[0] = 2.0f / kSize;
        projection.m[5] = -2.0f / kSize;
        projection.m[10] = 0.0001f;
        projection.m[12] = -1.0f;
        projection.m[13] = 1.0f;
        Graphics_SetMatrices(&identity, &identity, &projection);
        Game_LayerEra = false;
        D3D_RegisterFunctions();

        RValue result = Real(0);
        CallWith("d3d_model_create", {}, &result);
        model = result.real;
        CallWith("d3d_model_primitive_begin", {Real(model), Real(4)});
        // Positions repeat every 256 triangles, as 7 and 13 are both odd: t = 40 lands at x = 280
        // % 256 = 24, y = 520 % 256 = 8. The 10,000 triangles therefore overlap heavily, in the
        // model and the anchor alike.
        for (int t = 0; t < kTriangles; ++t) {
            const float x = float((t * 7) % kSize), y = float((t * 13) % kSize);
            const float corners[3][2] = {{x, y}, {x + 8, y}, {x, y + 8}};
            for (const auto& c : corners) {
                CallWith("d3d_model_vertex", {Real(model), Real(c[0]), Real(c[1]), Real(0)});
                modelVertices.push_back(VertexLit{c[0], c[1], 0, 0, 0, 0, 0xFFFFFFFEu, 0, 0});
            }
        }
        CallWith("d3d_model_primitive_end", {Real(model)});

        // One block's vertices, as the shape writes them.
        GraphicsRecorder recorder{};
        // While the recorder is current the block's triangles collect in it. It has to be cleared
        // again before any real drawing, and the vertices copied out before the recorder is freed.
        CurrentRecorder = &recorder;
        // The block sits at the origin, so the anchor can place a copy by adding x and y alone.
        D3D_DrawBlock(-1, nullptr, 0, 0, 0, 4, 4, 4, 1, 1);
        CurrentRecorder = nullptr;
        blockVertices.assign(recorder.triangles.vertices, recorder.triangles.vertices + recorder.triangles.count);
        GraphicsRecorder_Free(&recorder);

        program = benchgl::ColourProgram(3, &position, &colour);
        zvgl.GenBuffers(1, &vbo);
        zvgl.BindBuffer(GL_ARRAY_BUFFER, vbo);
        zvgl.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(modelVertices.size() * sizeof(VertexLit)), modelVertices.data(),
                        GL_STATIC_DRAW);
        // Unbound so that later attribute pointers are not taken as offsets into this buffer.
        zvgl.BindBuffer(GL_ARRAY_BUFFER, 0);
        ok = model >= 0 && !blockVertices.empty();
    }
};

// Built on first use, after which the model and GL objects last until the process exits.
Scene& TheScene() {
    static Scene scene;
    return scene;
}

void AnchorDraw(const Scene& s, const void* at, int count) {
    // 36 is the vertex stride and 24 the colour's byte offset, after six floats; both must follow
    // VertexLit's layout. With an array buffer bound, the pointer is an offset into it, otherwise
    // a client address.
    benchgl::DrawColoured(s.program, s.position, s.colour, 3, 36, 24, at, count);
}

void BM_ModelDrawVsGlDrawArrays(benchmark::State& state) {
    Scene& s = TheScene();
    if (!s.ok) {
        state.SkipWithError("no GL context");
        return;
    }
    BuiltinHandler draw = Handler("d3d_model_draw");
    double measured = 0, anchor = 0;
    for (auto _ : state) {
        double t0 = Now();
        RValue args[5] = {Real(s.model), Real(0), Real(0), Real(0), Real(-1)};
        RValue result = Real(0);
        draw(&result, nullptr, nullptr, 5, args);
        Graphics_FlushBatch();
        // Waits for the rasterising to end; without it, leftover work would be charged to the
        // anchor's time.
        zvgl.Finish();
        double t1 = Now();
        zvgl.BindBuffer(GL_ARRAY_BUFFER, s.vbo);
        AnchorDraw(s, nullptr, int(s.modelVertices.size()));
        zvgl.BindBuffer(GL_ARRAY_BUFFER, 0);
        zvgl.Finish();
        double t2 = Now();
        measured += t1 - t0;
        anchor += t2 - t1;
    }
    const double n = double(state.iterations());
    std::printf("d3d_model_draw of %d triangles: %.3f ms, glDrawArrays from a GL buffer %.3f ms, ratio %.3f\n",
                kTriangles, measured / n, anchor / n, anchor > 0 ? measured / anchor : 0.0);
}

void BM_BlocksVsClientArray(benchmark::State& state) {
    Scene& s = TheScene();
    if (!s.ok) {
        state.SkipWithError("no GL context");
        return;
    }
    BuiltinHandler block = Handler("d3d_draw_block");
    const size_t per = s.blockVertices.size();
    // Allocated once outside the timing, so the anchor pays for writing and drawing only.
    std::vector<VertexLit> all(per * kBlocks);
    double measured = 0, anchor = 0;
    for (auto _ : state) {
        double t0 = Now();
        for (int b = 0; b < kBlocks; ++b) {
            // The same places as in the anchor's loop: b = 100 gives x = 700 % 256 = 188 and y =
            // 1300 % 256 = 20.
            const double x = (b * 7) % kSize, y = (b * 13) % kSize;
            RValue args[9] = {Real(x), Real(y), Real(0), Real(x + 4), Real(y + 4), Real(4), Real(-1), Real(1), Real(1)};
            RValue result = Real(0);
            block(&result, nullptr, nullptr, 9, args);
        }
        Graphics_FlushBatch();
        zvgl.Finish();
        double t1 = Now();
        // The anchor writes the same vertices, moved per block, and draws once.
        for (int b = 0; b < kBlocks; ++b) {
            const float x = float((b * 7) % kSize), y = float((b * 13) % kSize);
            VertexLit* out = &all[size_t(b) * per];
            for (size_t i = 0; i < per; ++i) {
                out[i] = s.blockVertices[i];
                out[i].x += x;
                out[i].y += y;
            }
        }
        // Reads client memory, so no array buffer may be bound here.
        AnchorDraw(s, all.data(), int(all.size()));
        zvgl.Finish();
        double t2 = Now();
        measured += t1 - t0;
        anchor += t2 - t1;
    }
    const double n = double(state.iterations());
    std::printf("%d d3d_draw_block: %.3f ms, one client array of their vertices %.3f ms, ratio %.3f\n", kBlocks,
                measured / n, anchor / n, anchor > 0 ? measured / anchor : 0.0);
}

// A fixed iteration count spares the library's trial runs, which would each print a summary line
// of their own.
BENCHMARK(BM_ModelDrawVsGlDrawArrays)->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlocksVsClientArray)->Iterations(30)->Unit(benchmark::kMillisecond);

}  // namespace
