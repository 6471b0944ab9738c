// Vertex buffers into Mesa's llvmpipe: a 30,000-vertex triangle list (two
// floats of position and a colour, 12 bytes a vertex) submitted once a
// frame, unfrozen (copied into the vertex batch) and frozen (drawn from its
// GL buffer); and the checked and unchecked vertex writers filling it.
//
// The anchors, measured in the same run: glDrawArrays of the same bytes
// from a client array with a hand-written program (for the unfrozen
// submit), the same from a GL buffer (for the frozen one), and a plain loop
// storing the same floats and colour words into an array (for the writers).
// Each line prints both times and the ratio measured / anchor (above 1: the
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
#include "gfx/device.h"
#include "gfx/gl_api.h"
#include "gfx/matrices.h"
#include "gfx/render_state.h"
#include "gfx/shaders.h"
#include "gfx/textures.h"
#include "gfx/vertex_batch.h"
#include "gfx/vertex_buffers.h"
#include "script/coercion.h"
#include "script/function_table.h"
#include "script/value.h"

namespace {

constexpr int kSize = 256;
constexpr int kVertices = 30000;

benchgl::Context& GL() { return benchgl::Shared(kSize); }

using benchbuiltins::Handler;
using benchbuiltins::Real;
double Now() { return benchbuiltins::NowMs(); }

struct Scene {
    bool ok = false;
    int format = -1;
    int buffer = -1, frozen = -1;
    std::vector<uint8_t> bytes;  // the buffer's vertices
    GLuint anchorProgram = 0, anchorVBO = 0;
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
        projection.m[0] = 2.0f / kSize;
        projection.m[5] = -2.0f / kSize;
        projection.m[12] = -1.0f;
        projection.m[13] = 1.0f;
        Graphics_SetMatrices(&identity, &identity, &projection);
        VertexFormat_RegisterBuiltins();
        Vertex_RegisterBuiltins();
        RValue result = Real(0);
        Handler("vertex_format_begin")(&result, nullptr, nullptr, 0, nullptr);
        Handler("vertex_format_add_position")(&result, nullptr, nullptr, 0, nullptr);
        Handler("vertex_format_add_colour")(&result, nullptr, nullptr, 0, nullptr);
        Handler("vertex_format_end")(&result, nullptr, nullptr, 0, nullptr);
        format = int(result.real);
        buffer = Fill(true);
        frozen = Fill(true);
        const VertexBuffer* vb = VertexBuffer_Get(buffer);
        bytes.assign(vb->data, vb->data + vb->bytesWritten);
        VertexBuffer_Freeze(frozen);

        anchorProgram = benchgl::ColourProgram(2, &position, &colour);
        zvgl.GenBuffers(1, &anchorVBO);
        zvgl.BindBuffer(GL_ARRAY_BUFFER, anchorVBO);
        zvgl.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(bytes.size()), bytes.data(), GL_STATIC_DRAW);
        zvgl.BindBuffer(GL_ARRAY_BUFFER, 0);
        ok = format >= 0 && buffer >= 0 && frozen >= 0;
    }

    // A buffer of kVertices small triangles, through the checked or the
    // unchecked writers; returns its index.
    int Fill(bool checked) {
        Vertex_SetReleaseMode(checked);
        BuiltinHandler begin = Handler("vertex_begin"), end = Handler("vertex_end");
        BuiltinHandler pos = Handler("vertex_position"), col = Handler("vertex_colour");
        RValue result = Real(0);
        RValue create[1] = {Real(kVertices * 12)};
        Handler("vertex_create_buffer_ext")(&result, nullptr, nullptr, 1, create);
        const int index = int(result.real);
        RValue args[3] = {Real(index), Real(format), Real(0)};
        begin(&result, nullptr, nullptr, 2, args);
        for (int i = 0; i < kVertices; ++i) {
            RValue p[3] = {Real(index), Real(float((i * 7) % kSize)), Real(float((i * 13) % kSize))};
            pos(&result, nullptr, nullptr, 3, p);
            RValue c[3] = {Real(index), Real(0x40C0FF), Real(1)};
            col(&result, nullptr, nullptr, 3, c);
        }
        end(&result, nullptr, nullptr, 1, args);
        Vertex_SetReleaseMode(true);
        return index;
    }
};

Scene& TheScene() {
    static Scene scene;
    return scene;
}

void AnchorDraw(const Scene& s, const void* at) {
    benchgl::DrawColoured(s.anchorProgram, s.position, s.colour, 2, 12, 8, at, kVertices);
}

void BM_SubmitVsGlDrawArrays(benchmark::State& state) {
    Scene& s = TheScene();
    if (!s.ok) {
        state.SkipWithError("no GL context");
        return;
    }
    const bool frozen = state.range(0) != 0;
    const int index = frozen ? s.frozen : s.buffer;
    double measured = 0, anchor = 0;
    for (auto _ : state) {
        double t0 = Now();
        VertexBuffer_Submit(index, 4, nullptr);
        Graphics_FlushBatch();
        Graphics_ResetBatch();
        zvgl.Finish();
        double t1 = Now();
        if (frozen) {
            zvgl.BindBuffer(GL_ARRAY_BUFFER, s.anchorVBO);
            AnchorDraw(s, nullptr);
            zvgl.BindBuffer(GL_ARRAY_BUFFER, 0);
        } else {
            AnchorDraw(s, s.bytes.data());
        }
        zvgl.Finish();
        double t2 = Now();
        measured += t1 - t0;
        anchor += t2 - t1;
    }
    const double n = double(state.iterations());
    std::printf("%s submit of %d vertices: %.3f ms, glDrawArrays from %s %.3f ms, ratio %.3f\n",
                frozen ? "frozen" : "unfrozen", kVertices, measured / n, frozen ? "a GL buffer" : "a client array",
                anchor / n, anchor > 0 ? measured / anchor : 0.0);
}

void BM_WritersVsStoreLoop(benchmark::State& state) {
    Scene& s = TheScene();
    if (!s.ok) {
        state.SkipWithError("no GL context");
        return;
    }
    const bool checked = state.range(0) != 0;
    std::vector<uint8_t> plain(size_t(kVertices) * 12);
    double measured = 0, anchor = 0;
    for (auto _ : state) {
        double t0 = Now();
        const int index = s.Fill(checked);
        double t1 = Now();
        // The anchor stores the same values (read from the same argument kind).
        uint8_t* out = plain.data();
        for (int i = 0; i < kVertices; ++i) {
            RValue p[2] = {Real(float((i * 7) % kSize)), Real(float((i * 13) % kSize))};
            const float xy[2] = {ZVGetFloat(p, 0), ZVGetFloat(p, 1)};
            RValue c[2] = {Real(0x40C0FF), Real(1)};
            const uint32_t word = (uint32_t(ZVGetFloat(c, 1) * 255.0f) << 24) | (ZVGetUint32(c, 0) & 0xFFFFFF);
            std::memcpy(out, xy, 8);
            std::memcpy(out + 8, &word, 4);
            out += 12;
        }
        benchmark::DoNotOptimize(plain.data());
        double t2 = Now();
        VertexBuffer_Delete(index);
        measured += t1 - t0;
        anchor += t2 - t1;
    }
    const double n = double(state.iterations()) * kVertices;
    std::printf("%s writers: %.1f ns a vertex, plain store loop %.1f ns a vertex, ratio %.3f\n",
                checked ? "checked" : "unchecked", measured * 1e6 / n, anchor * 1e6 / n,
                anchor > 0 ? measured / anchor : 0.0);
}

BENCHMARK(BM_SubmitVsGlDrawArrays)->Arg(0)->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SubmitVsGlDrawArrays)->Arg(1)->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WritersVsStoreLoop)->Arg(1)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WritersVsStoreLoop)->Arg(0)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
