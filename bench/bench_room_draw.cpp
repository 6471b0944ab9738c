// Frame drawing of a room: Room_DrawScreen on a legacy room of 1,000 sprite
// instances, with one view and with two views (each view draws every
// instance), through the application surface into the window, into Mesa's
// llvmpipe. The anchor, measured in the same run, is a minimal hand-written
// GL loop drawing the same number of textured quads with one glDrawArrays.
// Both rates and the ratio are printed. Needs an X display (run it under
// xvfb-run). Nothing is asserted.
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "assets/assets.h"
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
#include "gfx/window.h"
#include "objects/instance.h"
#include "rooms/room.h"
#include "rooms/rooms.h"
#include "runtime/runtime.h"

namespace {

// Side of the window, the room and each view in pixels. The anchor's vertex shader has half of it,
// 128, written in, so the two must change together.
constexpr int kSize = 256;
constexpr int kInstances = 1000;

// A legacy room of kSize x kSize with kInstances visible instances of one
// 16 x 16 sprite (no Draw event) and two views side by side.
struct Scene {
    // Stays false on each early return of the constructor; the benchmarks check it before they
    // touch room.
    bool ok = false;
    int texture = -1;
    int sprite = -1;
    TexturePageEntry entry{};
    // A one-element frame list that points at the member above. The sprite keeps the address of
    // this array, so a Scene must stay where it was built, as the static in TheScene does.
    const TexturePageEntry* frames[1] = {&entry};
    CRoom* room = nullptr;

    Scene() {
        // Nothing below may run without a context, as the default shaders and the texture need GL.
        if (!benchgl::Shared(kSize).ok) return;
        g_GraphicsDevice.glReady = true;
        RenderState_Init();
        Shader_CreateDefaults();
        WindowState_Size = {kSize, kSize};
        Game_WindowWidth = Game_WindowHeight = kSize;
        Graphics_SetViewport(0, 0, kSize, kSize);
        Graphics_SetViewArea(0.0f, 0.0f, float(kSize), float(kSize), 0.0f);
        // All bytes 255: an opaque white texture, the same size as the sprite.
        std::vector<uint8_t> pixels(16 * 16 * 4, 255);
        texture = Texture_CreateFromPixels(16, 16, pixels.data(), int(pixels.size()));
        entry = {0, 0, 16, 16, 0, 0, 16, 16, 16, 16, int16_t(texture)};
        sprite = Sprite_AddEmpty();
        CSprite* s = Sprite_Data(sprite);
        if (s == nullptr || texture < 0) return;
        s->m_pageEntries = frames;
        // The list belongs to this Scene and was not allocated for the sprite, so the sprite must
        // not be marked as its owner.
        s->m_pageEntriesOwned = false;
        s->m_numFrames = 1;
        s->m_width = s->m_height = 16;
        // Covers the sprite from its centre to a corner, which is about 11.3 pixels for 16 x 16.
        s->m_boundingRadius = 12;
        room = new CRoom();
        room->m_width = room->m_height = kSize;
        room->m_showColour = true;
        Run_CurrentRoom = room;
        for (int i = 0; i < kInstances; ++i) {
            // Both remainders lie in 0 to 239, so a 16 pixel sprite stays inside the 256 pixel
            // room. Instance 40 lands at 280 % 240 = 40 and 520 % 240 = 40. Anchor::Draw repeats
            // the formula and has to follow any change here.
            CInstance* instance = new CInstance(100001 + i, -1, false, float((i * 7) % (kSize - 16)),
                                                float((i * 13) % (kSize - 16)));
            instance->i_spriteIndex = sprite;
            instance->i_flags |= INSTANCE_VISIBLE;
            room->LinkActiveByDepth(instance);
        }
        // Each view shows the whole room, squeezed into half the window: ports start at x = 0 and
        // x = 128 and are 128 wide. The benchmark later adjusts visibility and the first port's
        // width.
        for (int v = 0; v < 2; ++v) {
            RoomView* view = room->m_views[v];
            *view = RoomView{v == 0, 0, 0, float(kSize), float(kSize), v * kSize / 2, 0, kSize / 2, kSize, 0, 0, 0,
                             -1, -1, -1, -1, -1};
        }
        ok = true;
    }
};

// Both benchmarks use this one scene, so settings changed by one are still there when the other
// starts.
Scene& TheScene() {
    static Scene scene;
    return scene;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The anchor: the least a list of textured, coloured quads needs.
struct Anchor {
    GLuint program = 0;
    GLint position = -1, colour = -1, uv = -1;
    // Kept between draws, so the storage is allocated on the first draw and reused while the count
    // stays the same.
    std::vector<VertexTextured> client;

    Anchor() {
        // Maps pixels straight to clip space without a matrix: 0 becomes -1 and 256 becomes 1.
        const char vs[] =
            "#version 120\nattribute vec3 p; attribute vec4 c; attribute vec2 t;\n"
            "varying vec4 vc; varying vec2 vt;\n"
            "void main() { gl_Position = vec4(p.xy / 128.0 - 1.0, 0.0, 1.0); vc = c; vt = t; }\n";
        const char fs[] =
            "#version 120\nuniform sampler2D s; varying vec4 vc; varying vec2 vt;\n"
            "void main() { gl_FragColor = vc * texture2D(s, vt); }\n";
        program = zvgl.CreateProgram();
        zvgl.AttachShader(program, benchgl::Compile(GL_VERTEX_SHADER, vs));
        zvgl.AttachShader(program, benchgl::Compile(GL_FRAGMENT_SHADER, fs));
        zvgl.LinkProgram(program);
        // The linker assigns these locations, so they can be asked for only after LinkProgram.
        position = zvgl.GetAttribLocation(program, "p");
        colour = zvgl.GetAttribLocation(program, "c");
        uv = zvgl.GetAttribLocation(program, "t");
    }
    // Needs the GL context to be current still, which holds because the benchmark function keeps
    // its Anchor as a local.
    ~Anchor() { zvgl.DeleteProgram(program); }

    // Rebuilds all vertices on each call, so the anchor pays for filling vertex data as well as
    // for drawing it.
    void Draw(int count) {
        client.resize(size_t(count) * 6);
        // Two triangles that share the diagonal from (0,0) to (1,1). Each pair serves both as
        // texture coordinate and, times 16, as offset from the quad's corner.
        const float c[6][2] = {{0, 0}, {1, 0}, {1, 1}, {1, 1}, {0, 1}, {0, 0}};
        for (int i = 0; i < count; ++i) {
            const float x = float((i * 7) % (kSize - 16)), y = float((i * 13) % (kSize - 16));
            for (int k = 0; k < 6; ++k)
                client[size_t(i) * 6 + k] = {c[k][0], c[k][1], 0xFFFFFFFFu, x + c[k][0] * 16, y + c[k][1] * 16, 0.0f};
        }
        Shader_UseProgram(program);
        // The attributes read directly from this memory, which GL accepts only while no buffer is
        // bound to GL_ARRAY_BUFFER; otherwise the pointers would be taken as offsets.
        const uint8_t* base = reinterpret_cast<const uint8_t*>(client.data());
        zvgl.EnableVertexAttribArray(GLuint(position));
        zvgl.EnableVertexAttribArray(GLuint(colour));
        zvgl.EnableVertexAttribArray(GLuint(uv));
        // A vertex takes 24 bytes: texture coordinates at 0, colour at 8, position at 12. These
        // numbers must match VertexTextured.
        zvgl.VertexAttribPointer(GLuint(position), 3, GL_FLOAT, GL_FALSE, 24, base + 12);
        // GL_TRUE scales the bytes from 0..255 to 0..1, so 0xFFFFFFFF leaves the texture's colour
        // unchanged.
        zvgl.VertexAttribPointer(GLuint(colour), 4, GL_UNSIGNED_BYTE, GL_TRUE, 24, base + 8);
        zvgl.VertexAttribPointer(GLuint(uv), 2, GL_FLOAT, GL_FALSE, 24, base);
        zvgl.DrawArrays(GL_TRIANGLES, 0, count * 6);
        // The next room frame runs in the same context, so the arrays are switched off again and
        // the program is reset.
        zvgl.DisableVertexAttribArray(GLuint(position));
        zvgl.DisableVertexAttribArray(GLuint(colour));
        zvgl.DisableVertexAttribArray(GLuint(uv));
        // Waits until the quads are rendered; without it the clock could stop while work is still
        // queued. Frame ends the same way, which keeps the two times comparable.
        zvgl.Finish();
        Shader_UseProgram(0);
    }
};

// Draws the room, flushes what is left in the batch and waits for GL, so that a frame's whole cost
// falls inside its own measurement.
void Frame() {
    Room_DrawScreen();
    Graphics_FlushBatch();
    Graphics_ResetBatch();
    zvgl.Finish();
}

// views: 0 draws the room without views, 1 or 2 with that many views.
void RoomDrawVsHandWrittenGL(benchmark::State& state, int views) {
    Scene& scene = TheScene();
    if (!scene.ok) {
        state.SkipWithError("no GL context (run under xvfb-run)");
        return;
    }
    // All three settings are written on each run because the scene is shared. One view gets the
    // full 256 pixel port, two get 128 each.
    scene.room->m_viewsEnabled = views > 0;
    scene.room->m_views[1]->visible = views > 1;
    scene.room->m_views[0]->portW = views > 1 ? kSize / 2 : kSize;
    // Each view draws each instance, so two views make 2000 quads, and the anchor is given the
    // same number.
    const int quads = kInstances * (views > 1 ? 2 : 1);
    // Constructed after the check of scene.ok, since its constructor already calls GL.
    Anchor anchor;
    // An untimed frame first, so that work done on first use does not count.
    Frame();
    double roomSeconds = 0, anchorSeconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        Frame();
        roomSeconds += SecondsSince(start);
        start = std::chrono::steady_clock::now();
        anchor.Draw(quads);
        anchorSeconds += SecondsSince(start);
    }
    const double frames = double(state.iterations());
    // For example, 100 frames of 1000 quads in 0.5 s give 200,000 quads/s. The ratio divides
    // rates, not times, so a value below 1 means the room draws more slowly than the anchor.
    const double roomRate = roomSeconds > 0 ? frames * quads / roomSeconds : 0;
    const double anchorRate = anchorSeconds > 0 ? frames * quads / anchorSeconds : 0;
    state.counters["room_quads_per_s"] = roomRate;
    state.counters["anchor_quads_per_s"] = anchorRate;
    state.counters["ratio"] = anchorRate > 0 ? roomRate / anchorRate : 0;
    std::printf("room draw, %d view(s), %d instances: %.3f ms a frame (%.0f quads/s); hand-written GL: %.3f ms "
                "(%.0f quads/s); ratio %.3f\n",
                views, kInstances, frames > 0 ? roomSeconds * 1000 / frames : 0.0, roomRate,
                frames > 0 ? anchorSeconds * 1000 / frames : 0.0, anchorRate,
                anchorRate > 0 ? roomRate / anchorRate : 0.0);
}

void BM_RoomDrawOneView(benchmark::State& state) { RoomDrawVsHandWrittenGL(state, 1); }
void BM_RoomDrawTwoViews(benchmark::State& state) { RoomDrawVsHandWrittenGL(state, 2); }

// At least one second of measuring for each case, so that single slow frames weigh little in the
// mean.
BENCHMARK(BM_RoomDrawOneView)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_RoomDrawTwoViews)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
