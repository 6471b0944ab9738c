// Glyphs per second through the font drawing into Mesa's llvmpipe, each
// beside an anchor measured in the same run:
// - a bitmap font, and a TrueType font whose cache already holds every glyph,
//   against writing the same number of bare textured quads into the batch;
// - a cache hit (measuring a cached line) against a hand-written glyph
//   cache: a hash map of the same glyphs' advances, looked up per character;
// - a thrashing cache (a few cells, a line of many distinct glyphs every
//   frame, so every glyph is rendered again and cells are reused with a
//   flush) against the warm cache.
// Needs an X display (run it under xvfb-run) and DejaVu Sans
// (fonts-dejavu-core). Nothing is asserted; the counters carry both rates
// and their ratio, and each benchmark prints them.
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <unordered_map>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "assets/assets.h"
#include "bench_gl.h"
#include "gfx/builtin_images.h"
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

constexpr int kSize = 256;
constexpr int kLines = 50;  // lines drawn per measured frame
const char* kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct Context {
    bool ok = false;
    bool fontFile = false;

    Context() {
        ok = benchgl::Shared(kSize).ok;
        if (!ok) return;
        g_GraphicsDevice.glReady = true;
        g_GraphicsDevice.npot = true;
        g_GraphicsDevice.maxTextureSize = 4096;
        RenderState_Init();
        Shader_CreateDefaults();
        Texture_RecreateDefault();
        Graphics_FlushBatch();
        Matrix44 identity = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
        Matrix44 projection = identity;
        projection.m[0] = 2.0f / kSize;
        projection.m[5] = -2.0f / kSize;
        projection.m[12] = -1.0f;
        projection.m[13] = 1.0f;
        g_Matrices[MATRIX_VIEW] = g_Matrices[MATRIX_WORLD] = g_Matrices[MATRIX_WORLD_VIEW] = identity;
        g_Matrices[MATRIX_PROJECTION] = g_Matrices[MATRIX_WORLD_VIEW_PROJECTION] = projection;
        ++g_MatrixChangeCounter;
        // The TrueType fonts read their file from the bundle ("assets/").
        std::ifstream in(kFontFile, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string folder = "/tmp/zv_bench_fonts";
        ::mkdir(folder.c_str(), 0755);
        ::mkdir((folder + "/assets").c_str(), 0755);
        fontFile = !bytes.empty() && chdir(folder.c_str()) == 0;
        if (fontFile) std::ofstream("assets/dejavusans.ttf", std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        Font_Init();
    }
};

Context& GL() {
    static Context context;
    return context;
}

// 80 printable characters, all distinct glyphs of the ASCII range but a few.
std::vector<int32_t> Line() {
    std::vector<int32_t> codes;
    for (int32_t c = 33; c < 113; ++c) codes.push_back(c);
    codes.push_back(0);
    return codes;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One measured frame: draw, flush, wait for GL.
double Frame(const std::function<void()>& draw) {
    const auto start = std::chrono::steady_clock::now();
    draw();
    Graphics_FlushBatch();
    Graphics_ResetBatch();
    zvgl.Finish();
    ++debugFrameCounter;
    return SecondsSince(start);
}

// The anchor of the drawing benchmarks: the same number of glyph-sized
// textured quads written straight into the batch.
void BareQuads(GLTexture* texture, int count) {
    for (int i = 0; i < count; ++i) {
        auto* v = static_cast<VertexTextured*>(Graphics_AllocVerts(4, texture, kLayoutTextured, 6));
        const float x = float((i * 7) % (kSize - 10)), y = float((i * 13) % (kSize - 14));
        const float c[6][2] = {{0, 0}, {8, 0}, {8, 12}, {8, 12}, {0, 12}, {0, 0}};
        for (int k = 0; k < 6; ++k) v[k] = {c[k][0] / 256, c[k][1] / 128, 0xFFFFFFFFu, x + c[k][0], y + c[k][1], 0};
    }
}

void Report(benchmark::State& state, const char* what, const char* anchorName, double items, double seconds,
            double anchorItems, double anchorSeconds) {
    const double rate = seconds > 0 ? items / seconds : 0;
    const double anchor = anchorSeconds > 0 ? anchorItems / anchorSeconds : 0;
    state.counters["per_s"] = rate;
    state.counters["anchor_per_s"] = anchor;
    state.counters["ratio"] = anchor > 0 ? rate / anchor : 0;
    std::printf("%s: %.0f/s, %s: %.0f/s, ratio %.3f\n", what, rate, anchorName, anchor, anchor > 0 ? rate / anchor : 0);
}

// Drawing a font's line kLines times a frame against bare quads.
void DrawVersusQuads(benchmark::State& state, CFontQX* font, const char* what) {
    const std::vector<int32_t> line = Line();
    const int glyphs = (int(line.size()) - 1) * kLines;
    auto draw = [&] {
        for (int l = 0; l < kLines; ++l) font->DrawText(line.data(), 0xFFFFFF, 0, float(l % 20) * 12, 1.0f);
    };
    GLTexture* texture = Texture_GetGL(font->m_pageEntry != nullptr ? font->m_pageEntry->textureIndex : font->m_textureId);
    for (int warm = 0; warm < 3; ++warm) {
        Frame(draw);
        Frame([&] { BareQuads(texture, glyphs); });
    }
    double seconds = 0, anchorSeconds = 0;
    for (auto _ : state) {
        seconds += Frame(draw);
        anchorSeconds += Frame([&] { BareQuads(texture, glyphs); });
    }
    const double n = double(state.iterations()) * glyphs;
    Report(state, what, "bare quads", n, seconds, n, anchorSeconds);
}

void BM_BitmapFontGlyphs(benchmark::State& state) {
    if (!GL().ok) {
        state.SkipWithError("no GL context (run under xvfb-run)");
        return;
    }
    std::vector<uint8_t> white(256 * 128 * 4, 0xFF);
    const int texture = Texture_CreateFromPixels(256, 128, white.data(), int(white.size()));
    CFontQX font(BuiltinImages_DebugFontGlyphs, 32, 136, texture);
    DrawVersusQuads(state, &font, "bitmap font glyphs");
    Texture_Free(texture);
}
BENCHMARK(BM_BitmapFontGlyphs)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_TrueTypeWarmGlyphs(benchmark::State& state) {
    if (!GL().ok || !GL().fontFile) {
        state.SkipWithError("no GL context or no DejaVu Sans");
        return;
    }
    CFontQX font("dejavusans.ttf", false, false, 32, 127, 12.0f);
    DrawVersusQuads(state, &font, "TrueType glyphs, warm cache");
}
BENCHMARK(BM_TrueTypeWarmGlyphs)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_CacheHitVersusLookup(benchmark::State& state) {
    if (!GL().ok || !GL().fontFile) {
        state.SkipWithError("no GL context or no DejaVu Sans");
        return;
    }
    CFontQX font("dejavusans.ttf", false, false, 32, 127, 12.0f);
    const std::vector<int32_t> line = Line();
    const int glyphs = int(line.size()) - 1;
    font.TextWidth(line.data());  // every glyph into the cache
    // The anchor's cache: each glyph's advance under its character, filled
    // from FreeType beforehand, as a warm glyph cache is.
    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, kFontFile, 0, &face) != 0) {
        state.SkipWithError("FreeType cannot open the font");
        return;
    }
    FT_Set_Char_Size(face, 0, 768, 96, 96);
    std::unordered_map<int32_t, int32_t> advances;
    for (int i = 0; i < glyphs; ++i) {
        FT_Load_Glyph(face, FT_Get_Char_Index(face, FT_ULong(line[size_t(i)])), FT_LOAD_DEFAULT);
        advances[line[size_t(i)]] = int32_t(face->glyph->advance.x >> 6);
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    constexpr int kRounds = 200;
    double seconds = 0, anchorSeconds = 0;
    int64_t sink = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (int r = 0; r < kRounds; ++r) sink += font.TextWidth(line.data());
        seconds += SecondsSince(start);
        start = std::chrono::steady_clock::now();
        for (int r = 0; r < kRounds; ++r) {
            int32_t width = 0;
            for (const int32_t* c = line.data(); *c; ++c) {
                auto found = advances.find(*c);
                if (found != advances.end()) width += found->second;
            }
            sink += width;
            benchmark::DoNotOptimize(sink);
        }
        anchorSeconds += SecondsSince(start);
    }
    benchmark::DoNotOptimize(sink);
    const double n = double(state.iterations()) * kRounds * glyphs;
    Report(state, "cache hits", "hash-map glyph lookups", n, seconds, n, anchorSeconds);
}
BENCHMARK(BM_CacheHitVersusLookup)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_CacheThrash(benchmark::State& state) {
    if (!GL().ok || !GL().fontFile) {
        state.SkipWithError("no GL context or no DejaVu Sans");
        return;
    }
    // First 65, last 68: a cache of a few cells for a line of 80 glyphs.
    CFontQX small("dejavusans.ttf", false, false, 65, 68, 12.0f);
    CFontQX warm("dejavusans.ttf", false, false, 32, 127, 12.0f);
    const std::vector<int32_t> line = Line();
    const int glyphs = int(line.size()) - 1;
    auto thrash = [&] { small.DrawText(line.data(), 0xFFFFFF, 0, 0, 1.0f); };
    auto cached = [&] { warm.DrawText(line.data(), 0xFFFFFF, 0, 20, 1.0f); };
    for (int w = 0; w < 3; ++w) {
        Frame(thrash);
        Frame(cached);
    }
    double seconds = 0, anchorSeconds = 0;
    const uint32_t flushesBefore = g_VertexBatch.flushCount;
    for (auto _ : state) {
        seconds += Frame(thrash);
        anchorSeconds += Frame(cached);
    }
    state.counters["cells"] = small.m_cache.cellCount;
    state.counters["flushes_per_frame"] =
        double(g_VertexBatch.flushCount - flushesBefore) / double(state.iterations() > 0 ? state.iterations() : 1);
    const double n = double(state.iterations()) * glyphs;
    Report(state, "glyphs, thrashing cache", "warm cache", n, seconds, n, anchorSeconds);
}
BENCHMARK(BM_CacheThrash)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
