// 1,000 instances of a 20-bone, 20-region skeleton posed (each at its own
// animation frame, so every pose is computed afresh) and drawn once a frame
// through CSkeletonInstance::Update and CSkeletonSprite::DrawSkeleton into
// Mesa's llvmpipe, the frame ended as the runner ends it and then glFinish.
//
// The anchor, measured in the same run and interleaved frame by frame: a
// hand-written loop making the same bone world matrices from local matrices
// precomputed for each frame of the animation, and the same quads (six
// vertices each, the batch's textured layout) in one client array drawn by
// one glDrawArrays with a minimal program, then the same glFinish.
//
// Needs an X display (run it under xvfb-run). Nothing is asserted; the line
// prints both frame times and the ratio skeleton / anchor (above 1: the
// skeleton path is slower).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "assets/skeleton_kit.h"
#include "assets/sprite.h"
#include "bench_gl.h"
#include "gfx/gfx.h"
#include "gfx/gl_api.h"
#include "lib/graphic_chunks.h"
#include "lib/skeleton_data.h"

namespace {

constexpr int kSize = 256;
constexpr int kInstances = 1000;
constexpr int kBones = 20;
constexpr int kFrames = 30;  // the animation's length at 30 frames a second
constexpr float kBoneStep = 4.0f, kSetupAngle = 5.0f, kWave = 20.0f, kHalf = 3.0f;

// A chain of bones, each carrying a 6 x 6 region; "wave" turns every bone
// from its setup angle by up to 20 degrees over 1 s.
std::string ChainJson() {
    std::string bones = R"({"name": "b0"})", slots, skin, timelines;
    for (int i = 1; i < kBones; ++i)
        bones += R"(, {"name": "b)" + std::to_string(i) + R"(", "parent": "b)" + std::to_string(i - 1) +
                 R"(", "x": 4, "rotation": 5})";
    for (int i = 0; i < kBones; ++i) {
        const std::string n = std::to_string(i);
        slots += std::string(i ? ", " : "") + R"({"name": "s)" + n + R"(", "bone": "b)" + n + R"(", "attachment": "r"})";
        skin += std::string(i ? ", " : "") + R"("s)" + n + R"(": {"r": {"path": "px", "width": 6, "height": 6}})";
        timelines += std::string(i ? ", " : "") + R"("b)" + n +
                     R"(": {"rotate": [{"time": 0, "angle": 0}, {"time": 1, "angle": 20}]})";
    }
    return R"({"bones": [)" + bones + R"(], "slots": [)" + slots + R"(], "skins": [{"name": "default", "attachments": {)" +
           skin + R"(}}], "animations": {"wave": {"bones": {)" + timelines + "}}}}";
}

const char kAtlas[] = "page.png\nsize: 16, 16\npx\n  rotate: false\n  xy: 0, 0\n  size: 16, 16\n  orig: 16, 16\n";

float PlaceX(int i) { return 20.0f + float(i % 40) * 5.5f; }
float PlaceY(int i) { return 20.0f + float(i / 40) * 8.0f; }

struct Scene {
    bool ok = false;
    std::vector<uint8_t> record;
    CSkeletonSprite sprite;
    std::vector<CSkeletonInstance*> states;
    Scene() {
        static benchgl::Scene device(kSize);
        if (!device.ok) return;
        std::vector<uint8_t> white(16 * 16 * 4, 255);
        zvtools::SkeletonPageImage page;
        page.width = page.height = 16;
        page.bytes = zvtools::EncodeRgbaPng(16, 16, white);
        record = zvtools::EncodeSkeletonRecord(2, ChainJson(), kAtlas, {page});
        sprite.LoadFromChunkPages(record.data() + 4, uint32_t(record.size() - 4));
        if (!sprite.IsValid()) return;
        for (int i = 0; i < kInstances; ++i) states.push_back(new CSkeletonInstance(&sprite));
        SkYDown = true;
        ok = true;
    }
};

Scene& TheScene() {
    static Scene scene;
    return scene;
}

void SkeletonFrame(int frame) {
    Scene& s = TheScene();
    Graphics_BeginScene();
    for (int i = 0; i < kInstances; ++i) {
        CSkeletonInstance* state = s.states[size_t(i)];
        state->Update(nullptr, nullptr, float((frame + i) % kFrames), PlaceX(i), PlaceY(i), 1.0f, 1.0f, 0.0f);
        s.sprite.DrawSkeleton(state->m_skeleton, 0xFFFFFF, 1.0f);
    }
    Graphics_EndScene(false);
    zvgl.Finish();
}

// The hand-written side: per animation frame, every bone's local matrix
// made once before timing; per instance, the chain of world matrices and
// one quad per bone into one array.
struct Anchor {
    benchgl::AnchorDraw draw;
    std::vector<benchgl::AnchorVertex> client;
    float locals[kFrames][kBones][4];
    Anchor() {
        for (int f = 0; f < kFrames; ++f) {
            const float t = float(f) / float(kFrames);
            for (int b = 0; b < kBones; ++b) {
                // The root takes the instance angle (0 here) in place of its keys.
                const float deg = b ? kSetupAngle + kWave * t : 0.0f;
                const float r = deg * 3.14159265f / 180.0f;
                locals[f][b][0] = std::cos(r);
                locals[f][b][1] = -std::sin(r);
                locals[f][b][2] = std::sin(r);
                locals[f][b][3] = std::cos(r);
            }
        }
        client.resize(size_t(kInstances) * kBones * 6);
    }
    void Frame(int frame) {
        benchgl::AnchorVertex* v = client.data();
        for (int i = 0; i < kInstances; ++i) {
            const float(*l)[4] = locals[(frame + i) % kFrames];
            // The root mirrors y (y-down).
            float a = l[0][0], b = l[0][1], c = -l[0][2], d = -l[0][3];
            float wx = PlaceX(i), wy = PlaceY(i);
            for (int k = 0; k < kBones; ++k) {
                if (k > 0) {
                    wx += a * kBoneStep;
                    wy += c * kBoneStep;
                    const float na = a * l[k][0] + b * l[k][2], nb = a * l[k][1] + b * l[k][3];
                    const float nc = c * l[k][0] + d * l[k][2], nd = c * l[k][1] + d * l[k][3];
                    a = na, b = nb, c = nc, d = nd;
                }
                const float corners[4][2] = {{-kHalf, -kHalf}, {-kHalf, kHalf}, {kHalf, kHalf}, {kHalf, -kHalf}};
                const float uv[4][2] = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
                const int order[6] = {0, 1, 2, 2, 3, 0};
                for (int n = 0; n < 6; ++n) {
                    const float* p = corners[order[n]];
                    *v++ = {uv[order[n]][0], uv[order[n]][1], 0xFFFFFFFFu, p[0] * a + p[1] * b + wx,
                            p[0] * c + p[1] * d + wy, 0.0f};
                }
            }
        }
        draw.Draw(GL_TRIANGLES, client, client.size());
    }
};

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_SkeletonsVsHandWrittenGL(benchmark::State& state) {
    if (!TheScene().ok) {
        state.SkipWithError("no GL context (run under xvfb-run)");
        return;
    }
    Anchor anchor;
    SkeletonFrame(0);  // grows the batch and the scratch buffer
    double skeletonSeconds = 0, anchorSeconds = 0;
    int frame = 1;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        SkeletonFrame(frame);
        skeletonSeconds += SecondsSince(start);
        start = std::chrono::steady_clock::now();
        anchor.Frame(frame);
        anchorSeconds += SecondsSince(start);
        ++frame;
    }
    const double frames = double(state.iterations());
    const double skeletonMs = skeletonSeconds * 1000.0 / frames, anchorMs = anchorSeconds * 1000.0 / frames;
    const double ratio = anchorMs > 0 ? skeletonMs / anchorMs : 0.0;
    state.counters["skeleton_ms_per_frame"] = skeletonMs;
    state.counters["anchor_ms_per_frame"] = anchorMs;
    state.counters["ratio"] = ratio;
    std::printf("%d skeletons of %d bones and regions: Update + DrawSkeleton %.3f ms, hand-written GL %.3f ms, "
                "ratio %.3f\n",
                kInstances, kBones, skeletonMs, anchorMs, ratio);
}

BENCHMARK(BM_SkeletonsVsHandWrittenGL)->Iterations(60)->Unit(benchmark::kMillisecond);

}  // namespace
