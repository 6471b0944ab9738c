// Vertices per second through the global vertex batch into Mesa's llvmpipe,
// beside its anchor measured in the same run: a minimal hand-written GL loop
// that writes the same quads into a client array and draws them with one
// glDrawArrays and a minimal program. Needs an X display (run it under
// xvfb-run). Nothing is asserted; the counters carry both rates and the
// ratio batch / anchor.
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "bench_gl.h"
#include "gfx/device.h"
#include "gfx/gl_api.h"
#include "gfx/matrices.h"
#include "gfx/render_state.h"
#include "gfx/shaders.h"
#include "gfx/vertex_batch.h"

namespace {

// Draws the same frame of small quads two ways in every iteration and times each way separately.
// WriteQuad fills both, first into storage handed out by the vertex batch, then into a client
// vector, so the vertex work is alike and the difference lies in submission. Each timed span ends
// with a Finish, and the summed seconds become the two rates. Matrices, default programs and the
// glReady flag are global state, put in place before the first quad is written.
constexpr int kSize = 256;
constexpr int kQuads = 4000;  // 24000 vertices a frame
constexpr int kVerts = kQuads * 6;

benchgl::Context& GL() { return benchgl::Shared(kSize); }

// Pixel-space matrices (y down) for the batch's default programs.
void SetPixelSpace() {
    Matrix44 identity = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    Matrix44 projection = identity;
    // Maps pixels 0 to 256 onto -1 to 1 across and 1 to -1 down: x = 64 gives 64 * 2 / 256 - 1 =
    // -0.5.
    projection.m[0] = 2.0f / kSize;
    projection.m[5] = -2.0f / kSize;
    projection.m[12] = -1.0f;
    projection.m[13] = 1.0f;
    g_Matrices[MATRIX_VIEW] = g_Matrices[MATRIX_WORLD] = g_Matrices[MATRIX_WORLD_VIEW] = identity;
    g_Matrices[MATRIX_PROJECTION] = g_Matrices[MATRIX_WORLD_VIEW_PROJECTION] = projection;
    ++g_MatrixChangeCounter;
}

GLuint WhiteTexture() {
    GLuint id = 0;
    const unsigned char white[4] = {255, 255, 255, 255};
    zvgl.GenTextures(1, &id);
    zvgl.BindTexture(GL_TEXTURE_2D, id);
    // GL's default minifying filter needs mipmaps; with level 0 alone the texture would be
    // incomplete without this.
    zvgl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    zvgl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    zvgl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    return id;
}

// One 2 x 2 pixel quad as two triangles, textured layout.
inline void WriteQuad(VertexTextured* v, int i) {
    // The modulus 254 keeps the far edge within 255. Quad 40 starts at x = 280 % 254 = 26, y = 520
    // % 254 = 12.
    float x = float((i * 7) % (kSize - 2)), y = float((i * 13) % (kSize - 2));
    const float c[6][2] = {{0, 0}, {2, 0}, {2, 2}, {2, 2}, {0, 2}, {0, 0}};
    // The fields are uv, colour and position, at bytes 0, 8 and 12; the anchor's attribute
    // pointers depend on that order. Halving corners of 0 or 2 gives uv of 0 or 1.
    for (int k = 0; k < 6; ++k) v[k] = {c[k][0] * 0.5f, c[k][1] * 0.5f, 0xFFFFFFFFu, x + c[k][0], y + c[k][1], 0.0f};
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_BatchQuadsVsHandWrittenGL(benchmark::State& state) {
    if (!GL().ok) {
        state.SkipWithError("no GL context (run under xvfb-run)");
        return;
    }
    g_GraphicsDevice.glReady = true;
    RenderState_Init();
    Shader_CreateDefaults();
    Graphics_FlushBatch();
    SetPixelSpace();
    GLuint white = WhiteTexture();
    GLint position, colour, uv;
    GLuint anchor = benchgl::AnchorProgram(&position, &colour, &uv);
    std::vector<VertexTextured> client(kVerts);

    // One frame of each to warm up (program binds, batch growth).
    for (int warm = 0; warm < 3; ++warm) {
        for (int i = 0; i < kQuads; ++i) {
            WriteQuad(static_cast<VertexTextured*>(Graphics_AllocVerts(4, nullptr, kLayoutTextured, 6)), i);
        }
        Graphics_FlushBatch();
    }
    // Drains the warm-up draws so their cost does not fall into the first timed span.
    zvgl.Finish();

    double batchSeconds = 0, anchorSeconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kQuads; ++i) {
            WriteQuad(static_cast<VertexTextured*>(Graphics_AllocVerts(4, nullptr, kLayoutTextured, 6)), i);
        }
        Graphics_FlushBatch();
        Graphics_ResetBatch();
        // GL may queue commands, so without waiting here the span would miss drawing work and push
        // it into the anchor's.
        zvgl.Finish();
        batchSeconds += SecondsSince(start);

        start = std::chrono::steady_clock::now();
        Shader_UseProgram(anchor);
        for (int i = 0; i < kQuads; ++i) WriteQuad(&client[size_t(i) * 6], i);
        // GL reads these pointers as client addresses only while no buffer is bound to
        // GL_ARRAY_BUFFER.
        const uint8_t* base = reinterpret_cast<const uint8_t*>(client.data());
        zvgl.EnableVertexAttribArray(GLuint(position));
        zvgl.EnableVertexAttribArray(GLuint(colour));
        zvgl.EnableVertexAttribArray(GLuint(uv));
        zvgl.VertexAttribPointer(GLuint(position), 3, GL_FLOAT, GL_FALSE, 24, base + 12);
        zvgl.VertexAttribPointer(GLuint(colour), 4, GL_UNSIGNED_BYTE, GL_TRUE, 24, base + 8);
        zvgl.VertexAttribPointer(GLuint(uv), 2, GL_FLOAT, GL_FALSE, 24, base);
        zvgl.DrawArrays(GL_TRIANGLES, 0, kVerts);
        // Arrays left enabled would still point into the client vector during the next batch
        // frame.
        zvgl.DisableVertexAttribArray(GLuint(position));
        zvgl.DisableVertexAttribArray(GLuint(colour));
        zvgl.DisableVertexAttribArray(GLuint(uv));
        zvgl.Finish();
        anchorSeconds += SecondsSince(start);
        // Done after the anchor's time is taken, so unbinding counts for neither side.
        Shader_UseProgram(0);
    }
    const double vertices = double(state.iterations()) * kVerts;
    const double batchRate = batchSeconds > 0 ? vertices / batchSeconds : 0;
    const double anchorRate = anchorSeconds > 0 ? vertices / anchorSeconds : 0;
    state.counters["batch_verts_per_s"] = batchRate;
    state.counters["anchor_verts_per_s"] = anchorRate;
    // Above 1 means the batch is the faster side.
    state.counters["ratio"] = anchorRate > 0 ? batchRate / anchorRate : 0;
    std::printf("batch: %.0f vertices/s, hand-written GL: %.0f vertices/s, ratio %.3f\n", batchRate, anchorRate,
                anchorRate > 0 ? batchRate / anchorRate : 0.0);

    zvgl.DeleteProgram(anchor);
    zvgl.DeleteTextures(1, &white);
    Shader_FreeTable();
    Shader_ResetDefaults();
    g_GraphicsDevice.glReady = false;
}

// The time reported per iteration covers both sides together; the counters separate them.
BENCHMARK(BM_BatchQuadsVsHandWrittenGL)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
