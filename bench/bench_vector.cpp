// A vector sprite of one 60,000-triangle shape drawn once a frame through
// CSprite::DrawVectorFrame into Mesa's llvmpipe, without and with the
// anti-aliasing fringe (a fringe edge along every triangle's first side),
// every frame ended as the runner ends it and then glFinish.
//
// The anchor, measured in the same run and interleaved frame by frame: a
// hand-written loop transforming the same vertices by the same matrix into
// one client array of the batch's untextured layout, drawn by one
// glDrawArrays with a minimal program, then the same glFinish. It draws the
// fill only, so the anti-aliased line shows what the fringe costs on top.
//
// Needs an X display (run it under xvfb-run). Nothing is asserted; each line
// prints both frame times and the ratio vector / anchor (above 1: the vector
// path is slower).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "assets/assets.h"
#include "assets/sprite.h"
#include "bench_gl.h"
#include "gfx/device.h"
#include "gfx/gfx.h"
#include "gfx/gl_api.h"
#include "gfx/matrices.h"
#include "gfx/render_state.h"
#include "gfx/shaders.h"
#include "gfx/vertex_batch.h"
#include "lib/vector_data.h"

namespace {

constexpr int kSize = 256;
constexpr int kTriangles = 60000;
constexpr float kX = 20.0f, kY = 30.0f, kScale = 0.9f;

struct Scene {
    bool ok = false;
    CSprite sprite;
    std::vector<float> vertices;     // twips, x, y pairs
    std::vector<uint32_t> triangles;

    Scene() {
        if (!benchgl::Shared(kSize).ok) return;
        g_GraphicsDevice.glReady = true;
        Graphics_ProbeCaps();
        RenderState_Init();
        RenderState_ResetDefaults();
        Shader_CreateDefaults();
        Texture_RecreateDefault();
        Matrix44 identity;
        Matrix_Identity(&identity);
        Matrix44 projection = identity;
        projection.m[0] = 2.0f / kSize;
        projection.m[5] = -2.0f / kSize;
        projection.m[12] = -1.0f;
        projection.m[13] = 1.0f;
        Graphics_SetMatrices(&identity, &identity, &projection);
        Graphics_SetViewport(0, 0, kSize, kSize);
        Graphics_FlushBatch();
        // A grid of small triangles over 200 x 200 pixels.
        zvtools::VectorSubshapeDef s;
        const int columns = 200;
        for (int t = 0; t < kTriangles; ++t) {
            const float x = float(t % columns) * 20.0f, y = float(t / columns % 200) * 13.0f;
            const uint32_t base = uint32_t(s.vertices.size() / 2);
            s.vertices.insert(s.vertices.end(), {x, y, x + 20.0f, y, x, y + 13.0f});
            s.fringeOffsets.insert(s.fringeOffsets.end(), {0, -1, 0, -1, -1, 0});
            s.triangles.insert(s.triangles.end(), {base, base + 1, base + 2});
            s.fringeEdges.insert(s.fringeEdges.end(), {base, base + 1});
        }
        // Indices are held in 16 bits: one subshape a 65536-vertex run.
        std::vector<zvtools::VectorSubshapeDef> parts;
        const size_t perPart = 21000;  // triangles, 63000 vertices
        for (size_t first = 0; first < size_t(kTriangles); first += perPart) {
            const size_t n = std::min(perPart, size_t(kTriangles) - first);
            zvtools::VectorSubshapeDef p;
            p.vertices.assign(s.vertices.begin() + first * 6, s.vertices.begin() + (first + n) * 6);
            p.fringeOffsets.assign(s.fringeOffsets.begin() + first * 6, s.fringeOffsets.begin() + (first + n) * 6);
            for (size_t t = 0; t < n; ++t) {
                p.triangles.insert(p.triangles.end(), {uint32_t(3 * t), uint32_t(3 * t + 1), uint32_t(3 * t + 2)});
                p.fringeEdges.insert(p.fringeEdges.end(), {uint32_t(3 * t), uint32_t(3 * t + 1)});
            }
            parts.push_back(p);
        }
        vertices = s.vertices;
        triangles = s.triangles;
        zvtools::VectorDataDef d;
        d.maxX = d.maxY = 4000;
        d.items = {zvtools::VectorSolidShape(1, 0xFF00FFFFu, parts)};
        zvtools::VectorFrameDef f;
        f.objects.resize(1);
        d.frames = {f};
        const std::vector<uint8_t> bytes = zvtools::EncodeVectorData(d);
        ok = sprite.LoadVectorData(bytes.data(), bytes.size(), 0, 0);
        sprite.m_kind = SPRITE_KIND_VECTOR;
    }
};

Scene& TheScene() {
    static Scene scene;
    return scene;
}

void VectorFrame(bool antiAlias) {
    Sprite_VectorAA.enabled = antiAlias;
    Graphics_BeginScene();
    TheScene().sprite.DrawVectorFrame(0, 0xFFFFFF, 0.0f, 0.0f, kX, kY, kScale, kScale, 0.0f, 1.0f);
    Graphics_EndScene(false);
    zvgl.Finish();
}

// The hand-written side: the same transform (twips to pixels, scaled, then
// moved), the same colour, one array, one draw.
struct Anchor {
    benchgl::AnchorColourDraw draw;
    std::vector<VertexColour> client;
    void Frame() {
        const Scene& s = TheScene();
        client.resize(s.triangles.size());
        const float k = kScale / 20.0f;
        // White through the colour transform: ((c x 255 >> 8) x 256 >> 8).
        const uint32_t colour = 0xFE00FEFEu;
        for (size_t i = 0; i < s.triangles.size(); ++i) {
            const float* v = &s.vertices[2 * s.triangles[i]];
            client[i] = {v[0] * k + kX, v[1] * k + kY, 0.0f, colour};
        }
        draw.Draw(GL_TRIANGLES, client, client.size());
    }
};

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_VectorShapeVsHandWrittenGL(benchmark::State& state) {
    if (!TheScene().ok) {
        state.SkipWithError("no GL context (run under xvfb-run)");
        return;
    }
    const bool antiAlias = state.range(0) != 0;
    Anchor anchor;
    VectorFrame(antiAlias);  // grows the batch
    double vectorSeconds = 0, anchorSeconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        VectorFrame(antiAlias);
        vectorSeconds += SecondsSince(start);
        start = std::chrono::steady_clock::now();
        anchor.Frame();
        anchorSeconds += SecondsSince(start);
    }
    const double frames = double(state.iterations());
    const double vectorMs = vectorSeconds * 1000.0 / frames, anchorMs = anchorSeconds * 1000.0 / frames;
    const double ratio = anchorMs > 0 ? vectorMs / anchorMs : 0.0;
    state.counters["vector_ms_per_frame"] = vectorMs;
    state.counters["anchor_ms_per_frame"] = anchorMs;
    state.counters["ratio"] = ratio;
    std::printf("%d triangles, anti-aliasing %s: DrawVectorFrame %.3f ms, hand-written GL %.3f ms, ratio %.3f\n",
                kTriangles, antiAlias ? "on " : "off", vectorMs, anchorMs, ratio);
}

BENCHMARK(BM_VectorShapeVsHandWrittenGL)->Arg(0)->Iterations(60)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VectorShapeVsHandWrittenGL)->Arg(1)->Iterations(60)->Unit(benchmark::kMillisecond);

}  // namespace
