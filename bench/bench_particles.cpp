// Whole frames of particles into Mesa's llvmpipe: 10,000 and 100,000 live
// particles of one type stepped once (ageing, motion, size, colour and
// alpha over life) and drawn as built-in shape quads through the vertex
// batch, every frame ended the way the runner ends it (end of scene: batch
// flushed and forgotten) and then glFinish.
//
// The anchor, measured in the same run and interleaved frame by frame, is a
// hand-written loop over a plain array of the same particles doing the same
// step arithmetic and writing the same six vertices a particle into the
// same batch with the same shape texture. Before timing, both sides'
// vertices of one frame are compared, so the anchor is known to do the same
// work.
//
// Needs an X display (run it under xvfb-run). Nothing is asserted; each size
// prints both frame times and the ratio particles / anchor (above 1: the
// particle path is slower).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench_gl.h"
#include "foundation/random.h"
#include "gfx/builtin_images.h"
#include "gfx/device.h"
#include "gfx/gfx.h"
#include "gfx/gl_api.h"
#include "gfx/matrices.h"
#include "gfx/render_state.h"
#include "gfx/shaders.h"
#include "gfx/textures.h"
#include "gfx/vertex_batch.h"
#include "particles/particle_internal.h"
#include "particles/particles.h"

float Graphics_GetDepth();

namespace {

constexpr int kSize = 512;
constexpr float kDegToRad = 3.1415927f / 180.0f;

benchgl::Context& GL() { return benchgl::Shared(kSize); }

struct Scene {
    bool ok = false;
    GLTexture* pixel = nullptr;  // the anchor's own copy of shape 0

    Scene() {
        if (!GL().ok) return;
        g_GraphicsDevice.glReady = true;
        Graphics_ProbeCaps();
        RenderState_Init();
        RenderState_ResetDefaults();
        Shader_CreateDefaults();
        Texture_RecreateDefault();
        Matrix44 identity;
        Matrix_Identity(&identity);
        Graphics_SetMatrix(MATRIX_WORLD, &identity);
        Graphics_SetViewport(0, 0, kSize, kSize);
        Graphics_SetViewArea(0.0f, 0.0f, float(kSize), float(kSize), 0.0f);
        Graphics_FlushBatch();
        Graphics_IndexBuiltinImages(Graphics_BuiltinImages);
        Part_CreateTextures();
        pixel = BuiltinImages_CreateTexture(1);
        ok = pixel != nullptr;
    }
};

Scene& TheScene() {
    static Scene scene;
    return scene;
}

// The particles: a system of one type whose particles never die in the
// run, spread over the window, moving slowly, fading over a long life.
struct Population {
    int32_t system = -1;
    std::vector<Particle> plain;  // the anchor's copy

    explicit Population(int count) {
        Particle_InitTables();
        Random_SetSeed(1);
        system = ParticleSystem_Create(-1, true);
        const int32_t type = ParticleType_Create();
        ParticleType_Shape(type, 0);
        ParticleType_Size(type, 0.25f, 0.5f, 0.0f, 0.0f);
        ParticleType_Speed(type, 0.1f, 0.5f, 0.0f, 0.0f);
        ParticleType_Direction(type, 0.0f, 360.0f, 0.0f, 0.0f);
        ParticleType_Alpha3(type, 1.0f, 0.5f, 0.2f);
        ParticleType_Life(type, 1000000, 2000000);
        ParticleType_Color1(type, 0x40C0FF);
        for (int i = 0; i < count; ++i)
            ParticleSystem_Particles_Create(system, type, 1, float(16 + (i * 37) % (kSize - 32)),
                                            float(16 + (i * 91) % (kSize - 32)));
        const ParticleSystem* s = Particle_GetSystem(system);
        plain.assign(s->particles, s->particles + s->count);
    }
};

void ParticleFrame(const Population& p) {
    Graphics_BeginScene();
    ParticleSystem_Update(p.system);
    ParticleSystem_Draw(p.system);
    Graphics_EndScene(false);
    zvgl.Finish();
}

// The same step and quads written by hand: no spawns, no gravity, no
// wiggles, one colour, one texture.
void AnchorFrame(std::vector<Particle>& particles, GLTexture* texture) {
    Graphics_BeginScene();
    for (Particle& p : particles) {
        ++p.age;
        p.previousX = p.x;
        p.previousY = p.y;
        const float d = p.direction * kDegToRad;
        p.x += std::cos(d) * p.speed;
        p.y -= std::sin(d) * p.speed;
        const float t = 2.0f * float(p.age) / float(p.life);
        p.alpha = t < 1.0f ? (1.0f - t) * 1.0f + t * 0.5f : (2.0f - t) * 0.5f + (t - 1.0f) * 0.2f;
    }
    const float z = Graphics_GetDepth();
    static const int kOrder[6] = {0, 1, 2, 2, 3, 0};
    static const float kU[4] = {0, 1, 1, 0}, kV[4] = {0, 0, 1, 1};
    for (const Particle& p : particles) {
        auto* v = static_cast<VertexTextured*>(Graphics_AllocVerts(4, texture, kLayoutTextured, 6));
        const float x0 = float(int32_t(p.x)), y0 = float(int32_t(p.y));
        const float h = 32.0f * p.size;
        const float cx[4] = {-h, h, h, -h}, cy[4] = {-h, -h, h, h};
        const float a = p.alpha * 255.0f;
        const uint32_t colour = uint32_t(a >= 255.0f ? 255 : a > 0.0f ? int32_t(a) : 0) << 24 |
                                (uint32_t(p.colour) & 0xFFFFFFu);
        for (int k = 0; k < 6; ++k) {
            const int c = kOrder[k];
            v[k] = {kU[c], kV[c], colour, x0 + cx[c], y0 + cy[c], z};
        }
    }
    Graphics_EndScene(false);
    zvgl.Finish();
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ParticleFramesVsHandWrittenLoop(benchmark::State& state) {
    if (!TheScene().ok) {
        state.SkipWithError("no GL context (run under xvfb-run)");
        return;
    }
    const int count = int(state.range(0));
    Population population(count);
    // Both sides step once and must then hold the same particles.
    ParticleFrame(population);
    AnchorFrame(population.plain, TheScene().pixel);
    const ParticleSystem* s = Particle_GetSystem(population.system);
    long differing = 0;
    for (int i = 0; i < s->count; ++i) {
        const Particle& a = s->particles[i];
        const Particle& b = population.plain[size_t(i)];
        differing += a.x != b.x || a.y != b.y || a.alpha != b.alpha || a.age != b.age;
    }
    if (s->count != count || differing != 0) {
        std::printf("%d particles: %ld differ after one step\n", count, differing);
        state.SkipWithError("the particle step and the anchor differ");
        return;
    }
    double particleSeconds = 0, anchorSeconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        ParticleFrame(population);
        particleSeconds += SecondsSince(start);
        start = std::chrono::steady_clock::now();
        AnchorFrame(population.plain, TheScene().pixel);
        anchorSeconds += SecondsSince(start);
    }
    const double frames = double(state.iterations());
    const double particleMs = particleSeconds * 1000.0 / frames, anchorMs = anchorSeconds * 1000.0 / frames;
    const double ratio = anchorMs > 0 ? particleMs / anchorMs : 0.0;
    state.counters["particles_ms_per_frame"] = particleMs;
    state.counters["anchor_ms_per_frame"] = anchorMs;
    state.counters["ratio"] = ratio;
    std::printf("%6d particles a frame: update and draw %.3f ms, hand-written loop %.3f ms, ratio %.3f\n", count,
                particleMs, anchorMs, ratio);
}

BENCHMARK(BM_ParticleFramesVsHandWrittenLoop)->Arg(10000)->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParticleFramesVsHandWrittenLoop)->Arg(100000)->Iterations(8)->Unit(benchmark::kMillisecond);

}  // namespace
