// Tilemap drawing cost per visible tile, for a 64 x 64 and a 1024 x 1024 map
// seen through the same 256 x 256 window, beside its anchor measured in the
// same run: a hand-written loop that reads the same cells, writes the same
// textured quads into a client array and draws them with one glDrawArrays.
// The drawer should cost the same per visible tile whatever the map's size
// (it visits only the visible cells). Needs an X display (run it under
// xvfb-run). Nothing is asserted; the counters carry both costs and the
// ratio drawer / anchor.
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "assets/assets.h"
#include "bench_gl.h"
#include "gfx/device.h"
#include "gfx/gfx.h"
#include "gfx/gl_api.h"
#include "gfx/matrices.h"
#include "gfx/render_state.h"
#include "gfx/shaders.h"
#include "gfx/textures.h"
#include "gfx/vertex_batch.h"
#include "rooms/layer.h"

namespace {

constexpr int kWindow = 256;
constexpr int kTile = 16;
constexpr int kSheet = 64;  // the tileset image: 4 x 4 tiles of 16 x 16
constexpr int kTiles = 16;

benchgl::Context& GL() { return benchgl::Shared(kWindow); }

void SetPixelSpace() {
    Matrix44 identity = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    Matrix44 projection = identity;
    projection.m[0] = 2.0f / kWindow;
    projection.m[5] = -2.0f / kWindow;
    projection.m[12] = -1.0f;
    projection.m[13] = 1.0f;
    g_Matrices[MATRIX_VIEW] = g_Matrices[MATRIX_WORLD] = g_Matrices[MATRIX_WORLD_VIEW] = identity;
    g_Matrices[MATRIX_PROJECTION] = g_Matrices[MATRIX_WORLD_VIEW_PROJECTION] = projection;
    ++g_MatrixChangeCounter;
}

std::vector<uint8_t> SheetPixels() {
    std::vector<uint8_t> p(size_t(kSheet) * kSheet * 4);
    for (size_t i = 0; i < p.size(); i += 4) {
        p[i] = uint8_t(i * 7), p[i + 1] = uint8_t(i * 13), p[i + 2] = uint8_t(i * 3), p[i + 3] = 255;
    }
    return p;
}

// The tileset: a whole texture of 4 x 4 tiles, each tile index showing
// itself; made once, kept for the run.
int32_t Tileset() {
    static int32_t index = -1;
    static uint32_t ids[kTiles];
    if (index >= 0) return index;
    const std::vector<uint8_t> pixels = SheetPixels();
    const int texture = Texture_CreateFromPixels(kSheet, kSheet, pixels.data(), int(pixels.size()));
    index = Background_Create();
    CBackground* b = Background_Data(index);
    if (b == nullptr) return index = -1;
    for (uint32_t i = 0; i < kTiles; ++i) ids[i] = i;
    b->m_width = b->m_height = kSheet;
    b->m_textureId = texture;
    b->m_pageEntry = nullptr;
    b->m_tileWidth = b->m_tileHeight = kTile;
    b->m_borderX = b->m_borderY = 0;
    b->m_tileColumns = kSheet / kTile;
    b->m_framesPerTile = 1;
    b->m_tileCount = kTiles;
    b->m_tileIds = reinterpret_cast<const uint8_t*>(ids);
    return index;
}

// Cells 1..15 with every mirror / flip / rotate mix, none empty.
std::vector<uint32_t> Cells(int side) {
    std::vector<uint32_t> cells(size_t(side) * side);
    for (size_t i = 0; i < cells.size(); ++i) cells[i] = uint32_t(1 + i % 15) | uint32_t((i * 5) % 8) << 28;
    return cells;
}

GLuint AnchorTexture() {
    const std::vector<uint8_t> pixels = SheetPixels();
    GLuint id = 0;
    zvgl.GenTextures(1, &id);
    zvgl.BindTexture(GL_TEXTURE_2D, id);
    zvgl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    zvgl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    zvgl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kSheet, kSheet, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return id;
}

// The anchor's quads: the visible cells' tiles with their mirror, flip and
// rotate corners, written by the simplest loop that does the same job.
int AnchorQuads(const uint32_t* cells, int side, int columns, int rows, VertexTextured* v) {
    const float inv = 1.0f / kSheet;
    int quads = 0;
    for (int cy = 0; cy < rows; ++cy) {
        for (int cx = 0; cx < columns; ++cx) {
            const uint32_t word = cells[size_t(cy) * side + cx] & 0x7FFFFFFF;
            const uint32_t index = word & 0x7FFFF;
            if (index == 0 || index >= kTiles) continue;
            float L = float(index % 4 * kTile) * inv, R = L + kTile * inv;
            float T = float(index / 4 * kTile) * inv, B = T + kTile * inv;
            if (word & 0x10000000u) std::swap(L, R);
            if (word & 0x20000000u) std::swap(T, B);
            float c[4][2] = {{L, T}, {R, T}, {L, B}, {R, B}};
            if (word & 0x40000000u) {
                const float r[4][2] = {{L, B}, {L, T}, {R, B}, {R, T}};
                memcpy(c, r, sizeof c);
            }
            const float x = float(cx * kTile), y = float(cy * kTile), x2 = x + kTile, y2 = y + kTile;
            v[0] = {c[0][0], c[0][1], 0xFFFFFFFFu, x, y, 0};
            v[1] = {c[1][0], c[1][1], 0xFFFFFFFFu, x2, y, 0};
            v[2] = {c[2][0], c[2][1], 0xFFFFFFFFu, x, y2, 0};
            v[3] = v[2];
            v[4] = v[1];
            v[5] = {c[3][0], c[3][1], 0xFFFFFFFFu, x2, y2, 0};
            v += 6;
            ++quads;
        }
    }
    return quads;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_TilemapVsHandWrittenGL(benchmark::State& state) {
    if (!GL().ok) {
        state.SkipWithError("no GL context (run under xvfb-run)");
        return;
    }
    const int side = int(state.range(0));
    g_GraphicsDevice.glReady = true;
    RenderState_Init();
    Shader_CreateDefaults();
    Graphics_FlushBatch();
    SetPixelSpace();
    CLayerManager::Init();
    const int32_t tileset = Tileset();
    if (tileset < 0) {
        state.SkipWithError("no tileset");
        return;
    }
    std::vector<uint32_t> cells = Cells(side);
    CLayerTilemapElement* map = CLayerManager::GetNewTilemapElement();
    map->m_tileset = tileset;
    map->m_width = map->m_height = side;
    map->m_cells = reinterpret_cast<uint8_t*>(cells.data());
    const LayerViewRect view = {0, 0, kWindow, kWindow};

    // The window shows kWindow / kTile cells a side; the drawer also takes
    // the partly covered next row and column.
    const int visible = kWindow / kTile + 1 < side ? kWindow / kTile + 1 : side;
    GLint position, colour, uv;
    GLuint anchor = benchgl::AnchorProgram(&position, &colour, &uv);
    GLuint anchorTexture = AnchorTexture();
    std::vector<VertexTextured> client(size_t(visible) * visible * 6);

    for (int warm = 0; warm < 3; ++warm) {
        Tilemap_Draw(0, 0, 0, view, nullptr, map);
        Graphics_FlushBatch();
    }
    zvgl.Finish();

    double drawerSeconds = 0, anchorSeconds = 0;
    int quads = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        Tilemap_Draw(0, 0, 0, view, nullptr, map);
        Graphics_FlushBatch();
        Graphics_ResetBatch();
        zvgl.Finish();
        drawerSeconds += SecondsSince(start);

        start = std::chrono::steady_clock::now();
        Shader_UseProgram(anchor);
        zvgl.BindTexture(GL_TEXTURE_2D, anchorTexture);
        quads = AnchorQuads(cells.data(), side, visible, visible, client.data());
        const uint8_t* base = reinterpret_cast<const uint8_t*>(client.data());
        zvgl.EnableVertexAttribArray(GLuint(position));
        zvgl.EnableVertexAttribArray(GLuint(colour));
        zvgl.EnableVertexAttribArray(GLuint(uv));
        zvgl.VertexAttribPointer(GLuint(position), 3, GL_FLOAT, GL_FALSE, 24, base + 12);
        zvgl.VertexAttribPointer(GLuint(colour), 4, GL_UNSIGNED_BYTE, GL_TRUE, 24, base + 8);
        zvgl.VertexAttribPointer(GLuint(uv), 2, GL_FLOAT, GL_FALSE, 24, base);
        zvgl.DrawArrays(GL_TRIANGLES, 0, quads * 6);
        zvgl.DisableVertexAttribArray(GLuint(position));
        zvgl.DisableVertexAttribArray(GLuint(colour));
        zvgl.DisableVertexAttribArray(GLuint(uv));
        zvgl.Finish();
        anchorSeconds += SecondsSince(start);
        Shader_UseProgram(0);
    }
    const double tiles = double(state.iterations()) * quads;
    const double drawerNs = tiles > 0 ? drawerSeconds * 1e9 / tiles : 0;
    const double anchorNs = tiles > 0 ? anchorSeconds * 1e9 / tiles : 0;
    state.counters["visible_tiles"] = quads;
    state.counters["drawer_ns_per_tile"] = drawerNs;
    state.counters["anchor_ns_per_tile"] = anchorNs;
    state.counters["ratio"] = anchorNs > 0 ? drawerNs / anchorNs : 0;
    std::printf("%d x %d map, %d visible tiles: drawer %.1f ns/tile, hand-written GL %.1f ns/tile, ratio %.3f\n", side,
                side, quads, drawerNs, anchorNs, anchorNs > 0 ? drawerNs / anchorNs : 0.0);

    map->m_cells = nullptr;
    CLayerManager::FreeElement(map);
    zvgl.DeleteProgram(anchor);
    zvgl.DeleteTextures(1, &anchorTexture);
    Shader_FreeTable();
    Shader_ResetDefaults();
    g_GraphicsDevice.glReady = false;
}

BENCHMARK(BM_TilemapVsHandWrittenGL)->Arg(64)->Arg(1024)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace
