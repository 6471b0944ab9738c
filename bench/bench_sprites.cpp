// Whole frames of sprites drawn by CSprite::DrawExt into Mesa's llvmpipe:
// 1,000, 10,000 and 100,000 sprites of one texture page a frame, at spread
// positions, with a quarter of them scaled, an eighth turned, some tinted
// and some half transparent, every frame ended the way the runner ends it
// (end of scene: batch flushed and forgotten) and then glFinish, so the
// rasterising is counted too.
//
// The anchor, measured in the same run and interleaved frame by frame, is
// the least a hand-written GL loop needs for the same picture: the same
// page texture, the same positions, corners, colours and texture
// coordinates written into one client array and drawn by one glDrawArrays
// with a minimal program, then the same glFinish. Before timing, one frame
// of each is read back and compared pixel by pixel, so the anchor is known
// to draw what the sprites draw.
//
// Needs an X display (run it under xvfb-run). Nothing is asserted; each size
// prints both frame times and the ratio sprites / anchor (above 1: the
// sprite path is slower).
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "assets/sprite.h"
#include "bench_gl.h"
#include "gfx/device.h"
#include "gfx/gfx.h"
#include "gfx/gl_api.h"
#include "gfx/matrices.h"
#include "gfx/render_state.h"
#include "gfx/shaders.h"
#include "gfx/texture_page_entry.h"
#include "gfx/textures.h"
#include "gfx/vertex_batch.h"

namespace {

constexpr int kSize = 512;      // the window, in pixels
constexpr int kPage = 64;       // the texture page, in texels
constexpr int kFrames = 4;      // sprite frames, one page entry each
constexpr int kSprite = 16;     // sprite width and height
constexpr int kOrigin = 8;      // sprite origin (its centre)

benchgl::Context& GL() { return benchgl::Shared(kSize); }

// The page: a 64 x 64 image of distinct opaque colours, so a texel taken
// from the wrong place shows in the pixel comparison.
std::vector<uint8_t> PagePixels() {
    std::vector<uint8_t> p;
    p.reserve(size_t(kPage) * kPage * 4);
    for (int y = 0; y < kPage; ++y)
        for (int x = 0; x < kPage; ++x)
            p.insert(p.end(), {uint8_t(x * 4), uint8_t(y * 4), uint8_t(255 - ((x + y) & 63) * 2), 255});
    return p;
}

// What one sprite of a frame is drawn with: DrawExt's own arguments.
struct SpriteCall {
    float frame, x, y, xScale, yScale, angle;  // angle in degrees
    uint32_t colour;                           // 0xBBGGRR
    float alpha;
};

// Spread positions (all inside the visible area, so nothing is culled and
// both sides draw every sprite), fractional frames taken down by floor,
// and a mix of plain, scaled, turned, tinted and faded sprites.
std::vector<SpriteCall> MakeCalls(int count) {
    std::vector<SpriteCall> calls(static_cast<size_t>(count));
    const int span = kSize - 4 * kSprite;
    for (int i = 0; i < count; ++i) {
        SpriteCall& c = calls[size_t(i)];
        c.frame = float(i % 7) + 0.5f;
        c.x = float(2 * kSprite + (i * 37) % span) + 0.25f * float(i % 4);
        c.y = float(2 * kSprite + (i * 91 + i / span) % span);
        c.xScale = i % 4 == 1 ? 1.45f : 1.0f;
        c.yScale = i % 4 == 1 ? 0.7f : 1.0f;
        c.angle = i % 8 == 3 ? float((i * 13) % 360) : 0.0f;
        c.colour = i % 5 == 2 ? 0x40C0FFu : 0xFFFFFFu;
        c.alpha = i % 6 == 4 ? 0.5f : 1.0f;
    }
    return calls;
}

// The device as the runner sets it up, a pixel-space view of the window,
// the page texture and one 4-frame sprite over it. The last frame's entry
// is trimmed (a 12 x 12 crop at offset 2, 2 of the 16 x 16 image) so the
// crop arithmetic is part of the work.
struct Scene {
    bool ok = false;
    int page = -1;
    CSprite* sprite = nullptr;
    TexturePageEntry entries[kFrames] = {};
    const TexturePageEntry* frames[kFrames] = {};

    Scene() {
        if (!GL().ok) return;
        g_GraphicsDevice.glReady = true;
        Graphics_ProbeCaps();
        RenderState_Init();
        RenderState_ResetDefaults();
        Shader_CreateDefaults();
        Texture_RecreateDefault();
        // A world transform of identity, as at device start: the visible
        // world area that culling reads is derived through it.
        Matrix44 identity;
        Matrix_Identity(&identity);
        Graphics_SetMatrix(MATRIX_WORLD, &identity);
        Graphics_SetViewport(0, 0, kSize, kSize);
        Graphics_SetViewArea(0.0f, 0.0f, float(kSize), float(kSize), 0.0f);
        Graphics_FlushBatch();
        const std::vector<uint8_t> pixels = PagePixels();
        page = Texture_CreateFromPixels(kPage, kPage, pixels.data(), int(pixels.size()));
        if (page < 0) return;
        const int16_t t = int16_t(page);
        entries[0] = {0, 0, 16, 16, 0, 0, 16, 16, 16, 16, t};
        entries[1] = {16, 0, 16, 16, 0, 0, 16, 16, 16, 16, t};
        entries[2] = {0, 32, 16, 16, 0, 0, 16, 16, 16, 16, t};
        entries[3] = {40, 40, 12, 12, 2, 2, 12, 12, 16, 16, t};
        for (int f = 0; f < kFrames; ++f) frames[f] = &entries[f];
        const int index = Sprite_AddEmpty();
        sprite = Sprite_Data(index);
        if (sprite == nullptr) return;
        sprite->m_pageEntries = frames;
        sprite->m_pageEntriesOwned = false;
        sprite->m_numFrames = kFrames;
        sprite->m_width = sprite->m_height = kSprite;
        sprite->m_xOrigin = sprite->m_yOrigin = kOrigin;
        sprite->m_boundingRadius = 12;  // ceil of the half diagonal
        ok = true;
    }
};

Scene& TheScene() {
    static Scene scene;
    return scene;
}

// One frame through the runner's path.
void SpriteFrame(const std::vector<SpriteCall>& calls) {
    CSprite* sprite = TheScene().sprite;
    Graphics_BeginScene();
    for (const SpriteCall& c : calls)
        sprite->DrawExt(c.frame, c.x, c.y, c.xScale, c.yScale, c.angle, c.colour, c.alpha);
    Graphics_EndScene(false);
    zvgl.Finish();
}

// The hand-written anchor: the same quads, computed by hand from the same
// arguments and drawn straight from a client array.
struct Anchor {
    GLuint program = 0;
    GLint position = -1, colour = -1, uv = -1;
    std::vector<VertexTextured> client;

    Anchor() { program = benchgl::AnchorProgram(&position, &colour, &uv); }
    ~Anchor() { zvgl.DeleteProgram(program); }

    void Frame(const std::vector<SpriteCall>& calls) {
        const Scene& scene = TheScene();
        const TexturePage* page = Texture_GetEntry(scene.page);
        const float iw = page->inverseWidth, ih = page->inverseHeight;
        client.resize(calls.size() * 6);
        VertexTextured* v = client.data();
        static const int kOrder[6] = {0, 1, 2, 2, 3, 0};
        for (const SpriteCall& c : calls) {
            int f = int(std::floor(c.frame)) % kFrames;
            if (f < 0) f += kFrames;
            const TexturePageEntry& e = scene.entries[f];
            const float left = (kOrigin - e.xOffset) * c.xScale, top = (kOrigin - e.yOffset) * c.yScale;
            const float right = e.cropWidth * c.xScale - left, bottom = e.cropHeight * c.yScale - top;
            const float lx[4] = {-left, right, right, -left}, ly[4] = {-top, -top, bottom, bottom};
            float px[4], py[4];
            const float a = c.angle * (3.1415927f / 180.0f);
            if (std::fabs(a) < 0.001f) {
                for (int k = 0; k < 4; ++k) px[k] = c.x + lx[k], py[k] = c.y + ly[k];
            } else {
                const float s = std::sin(a), co = std::cos(a);
                for (int k = 0; k < 4; ++k) px[k] = c.x + lx[k] * co + ly[k] * s, py[k] = c.y - lx[k] * s + ly[k] * co;
            }
            int alpha = int(c.alpha * 255.0f);
            alpha = alpha < 0 ? 0 : alpha > 255 ? 255 : alpha;
            const uint32_t rgba = (c.colour & 0xFFFFFFu) | uint32_t(alpha) << 24;
            const float us[4] = {e.x * iw, (e.x + e.width) * iw, (e.x + e.width) * iw, e.x * iw};
            const float vs[4] = {e.y * ih, e.y * ih, (e.y + e.height) * ih, (e.y + e.height) * ih};
            for (int k : kOrder) *v++ = {us[k], vs[k], rgba, px[k], py[k], 0.0f};
        }
        Shader_UseProgram(program);
        zvgl.ActiveTexture(GL_TEXTURE0);
        zvgl.BindTexture(GL_TEXTURE_2D, page->texture->glTexture);
        const uint8_t* base = reinterpret_cast<const uint8_t*>(client.data());
        zvgl.EnableVertexAttribArray(GLuint(position));
        zvgl.EnableVertexAttribArray(GLuint(colour));
        zvgl.EnableVertexAttribArray(GLuint(uv));
        zvgl.VertexAttribPointer(GLuint(position), 3, GL_FLOAT, GL_FALSE, 24, base + 12);
        zvgl.VertexAttribPointer(GLuint(colour), 4, GL_UNSIGNED_BYTE, GL_TRUE, 24, base + 8);
        zvgl.VertexAttribPointer(GLuint(uv), 2, GL_FLOAT, GL_FALSE, 24, base);
        zvgl.DrawArrays(GL_TRIANGLES, 0, GLsizei(calls.size() * 6));
        zvgl.DisableVertexAttribArray(GLuint(position));
        zvgl.DisableVertexAttribArray(GLuint(colour));
        zvgl.DisableVertexAttribArray(GLuint(uv));
        zvgl.Finish();
        Shader_UseProgram(0);
        // The page stays bound on unit 0, as the runner's own record of the
        // stage says after its flush, so its tracking stays true.
    }
};

void ClearTarget() {
    zvgl.ClearColor(0, 0, 0, 1);
    zvgl.Clear(GL_COLOR_BUFFER_BIT);
}

std::vector<uint8_t> ReadTarget() {
    std::vector<uint8_t> pixels(size_t(kSize) * kSize * 4);
    zvgl.ReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

// Pixels whose colour differs by more than 2 in a channel between a frame
// of sprites and the anchor's frame, and how many were drawn at all.
struct Comparison {
    long differing = 0, lit = 0;
};
Comparison Compare(const std::vector<SpriteCall>& calls, Anchor& anchor) {
    ClearTarget();
    SpriteFrame(calls);
    const std::vector<uint8_t> sprites = ReadTarget();
    ClearTarget();
    anchor.Frame(calls);
    const std::vector<uint8_t> hand = ReadTarget();
    Comparison result;
    for (size_t i = 0; i < sprites.size(); i += 4) {
        bool differs = false, lit = false;
        for (size_t k = 0; k < 3; ++k) {
            differs = differs || std::abs(int(sprites[i + k]) - int(hand[i + k])) > 2;
            lit = lit || sprites[i + k] != 0;
        }
        result.differing += differs;
        result.lit += lit;
    }
    return result;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_DrawExtFramesVsHandWrittenGL(benchmark::State& state) {
    if (!TheScene().ok) {
        state.SkipWithError("no GL context (run under xvfb-run)");
        return;
    }
    const int count = int(state.range(0));
    const std::vector<SpriteCall> calls = MakeCalls(count);
    Anchor anchor;
    // A first frame uploads the page and grows the batch; then both sides
    // must agree on the picture. A handful of pixels may differ by one
    // texel where a sample lands exactly on a texel edge of a scaled or
    // turned sprite; more than one in a thousand means different work.
    SpriteFrame(calls);
    const Comparison check = Compare(calls, anchor);
    if (check.lit == 0 || check.differing * 1000 > check.lit) {
        std::printf("%d sprites: the frames differ in %ld of %ld drawn pixels\n", count, check.differing,
                    check.lit);
        state.SkipWithError("the sprite frame and the anchor frame differ");
        return;
    }
    double spriteSeconds = 0, anchorSeconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        SpriteFrame(calls);
        spriteSeconds += SecondsSince(start);
        start = std::chrono::steady_clock::now();
        anchor.Frame(calls);
        anchorSeconds += SecondsSince(start);
    }
    const double frames = double(state.iterations());
    const double spriteMs = spriteSeconds * 1000.0 / frames, anchorMs = anchorSeconds * 1000.0 / frames;
    const double ratio = anchorMs > 0 ? spriteMs / anchorMs : 0.0;
    state.counters["drawext_ms_per_frame"] = spriteMs;
    state.counters["anchor_ms_per_frame"] = anchorMs;
    state.counters["ratio"] = ratio;
    state.counters["pixels_differing"] = double(check.differing);
    std::printf("%6d sprites a frame: CSprite::DrawExt %.3f ms, hand-written GL %.3f ms, ratio %.3f "
                "(%ld of %ld drawn pixels differ)\n",
                count, spriteMs, anchorMs, ratio, check.differing, check.lit);
}

// Fixed frame counts keep each size to one pass (one printed line) and the
// whole run to a few seconds on llvmpipe.
BENCHMARK(BM_DrawExtFramesVsHandWrittenGL)->Arg(1000)->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawExtFramesVsHandWrittenGL)->Arg(10000)->Iterations(60)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawExtFramesVsHandWrittenGL)->Arg(100000)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
