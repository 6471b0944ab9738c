// Particles stepped per second: 10,000 water particles in a closed box of
// static walls (after a second of settling, so the measured frames are of
// a liquid at rest with a wave in it), each frame one PhysicsWorld_Step:
// the library's sub-step, then the particle step (zombies, gravity, the
// grid of one diameter and its pairs, weights and pressure, damping and
// viscosity, the fixtures met and pushed, the move).
//
// The anchor, in the same run and interleaved frame by frame, is the same
// step written plainly by hand over a copy of the same particles: as many
// iterations a frame, each adding gravity, sorting the particles into a
// dense grid of one diameter by counting, finding the pairs closer than a
// diameter among the neighbouring cells, summing weights, pushing pairs
// apart by pressure, and moving the particles, held inside the box by
// clamping, with the closing speeds of pairs damped and speeds limited to a
// diameter an iteration as the particle step does (a pressure pass alone
// would not stay a liquid). Nothing is asserted; it prints both rates and the ratio
// anchor / particle step (above 1: the particle step is slower).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "objects/instance.h"
#include "objects/object.h"
#include "physics/physics_particles.h"
#include "script/runtime_error.h"
#include "lib/physics_room_stand_in.h"

namespace {
double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The hand-written step: flat arrays, a dense counting-sorted grid.
struct PlainLiquid {
    std::vector<b2Vec2> position, velocity;
    std::vector<int32_t> cellStart, cellOf, sorted;
    std::vector<float> weight;
    struct Pair {
        int32_t a, b;
        float w;
        b2Vec2 n;
    };
    std::vector<Pair> pairs;
    float d, left, right, top, bottom;

    void Step(b2Vec2 gravity, float h, float pressure) {
        const int32_t n = static_cast<int32_t>(position.size());
        for (b2Vec2& v : velocity) v += h * gravity;
        const int32_t columns = static_cast<int32_t>((right - left) / d) + 1;
        const int32_t rows = static_cast<int32_t>((bottom - top) / d) + 1;
        cellStart.assign(static_cast<size_t>(columns) * rows + 1, 0);
        cellOf.resize(n);
        sorted.resize(n);
        for (int32_t i = 0; i < n; ++i) {
            const int32_t cx = std::min(columns - 1, std::max(0, static_cast<int32_t>((position[i].x - left) / d)));
            const int32_t cy = std::min(rows - 1, std::max(0, static_cast<int32_t>((position[i].y - top) / d)));
            cellOf[i] = cy * columns + cx;
            ++cellStart[cellOf[i] + 1];
        }
        for (size_t c = 1; c < cellStart.size(); ++c) cellStart[c] += cellStart[c - 1];
        std::vector<int32_t> fill(cellStart.begin(), cellStart.end() - 1);
        for (int32_t i = 0; i < n; ++i) sorted[fill[cellOf[i]]++] = i;
        pairs.clear();
        weight.assign(n, 0.0f);
        const float d2 = d * d;
        for (int32_t i = 0; i < n; ++i) {
            const int32_t cx = cellOf[i] % columns, cy = cellOf[i] / columns;
            for (int32_t y = std::max(0, cy - 1); y <= std::min(rows - 1, cy + 1); ++y) {
                for (int32_t x = std::max(0, cx - 1); x <= std::min(columns - 1, cx + 1); ++x) {
                    const int32_t cell = y * columns + x;
                    for (int32_t k = cellStart[cell]; k < cellStart[cell + 1]; ++k) {
                        const int32_t j = sorted[k];
                        if (j <= i) continue;
                        const b2Vec2 delta = position[j] - position[i];
                        const float r2 = b2Dot(delta, delta);
                        if (!(r2 < d2)) continue;
                        const float r = std::sqrt(r2);
                        const float w = 1.0f - r / d;
                        pairs.push_back({i, j, w, r > 0.0f ? (1.0f / r) * delta : b2Vec2(0.0f, 1.0f)});
                        weight[i] += w;
                        weight[j] += w;
                    }
                }
            }
        }
        const float critical = d / h;
        for (float& w : weight) w = pressure * critical * std::min(std::max(w - 1.0f, 0.0f), 4.0f);
        for (const Pair& p : pairs) {
            float push = (weight[p.a] + weight[p.b]) * p.w;
            // Closing speed damped, as the particle step's damping of 1 does.
            const float closing = b2Dot(velocity[p.b] - velocity[p.a], p.n);
            if (closing < 0.0f) push -= 0.5f * p.w * closing;
            velocity[p.a] -= push * p.n;
            velocity[p.b] += push * p.n;
        }
        const float inside = 0.5f * d;
        for (int32_t i = 0; i < n; ++i) {
            b2Vec2& p = position[i];
            const float speed = velocity[i].Length();
            if (speed > critical) velocity[i] *= critical / speed;
            p += h * velocity[i];
            if (p.x < left + inside) p.x = left + inside, velocity[i].x = 0.0f;
            if (p.x > right - inside) p.x = right - inside, velocity[i].x = 0.0f;
            if (p.y < top + inside) p.y = top + inside, velocity[i].y = 0.0f;
            if (p.y > bottom - inside) p.y = bottom - inside, velocity[i].y = 0.0f;
        }
    }
};

void Wall(float x, float y, float halfWidth, float halfHeight, int32_t id) {
    CInstance* wall = new CInstance(id, 0, false, x / 0.005f, y / 0.005f);
    PhysicsFixture* f = PhysicsFixture_Create();
    PhysicsFixture_SetBox(f, halfWidth, halfHeight);
    PhysicsFixture_SetDensity(f, 0);
    PhysicsWorld_BindFixture(StandInRoom_World, f, wall, 0, 0);
    PhysicsFixture_Delete(f->id);
}

void BM_WaterStepVsPlainGrid(benchmark::State& state) {
    MemoryManager::Init();
    static DummyConsole silent;
    MainConsole = &silent;
    Error_Silent = true;
    Error_DialogsEnabled = false;
    StandInRoom_Fill();
    static bool objects = false;
    if (!objects) {
        objects = true;
        Object_InitTable();
        Object_Table->Insert(0, new CObject(0));
        Object_Count = 1;
    }
    // 200 pixels a metre, radius 0.01 m (stride 0.015 m): a box of 4 x 2 m
    // with a block of 10,201 water particles in its left part.
    StandInRoom_World = PhysicsWorld_Create(0.005f, 60);
    PhysicsWorld_SetGravity(StandInRoom_World, 0, 10);
    const float left = 0.0f, right = 4.0f, top = 0.0f, bottom = 2.0f;
    Wall(2.0f, bottom + 0.05f, 2.1f, 0.05f, 100000);
    Wall(2.0f, top - 0.05f, 2.1f, 0.05f, 100001);
    Wall(left - 0.05f, 1.0f, 0.05f, 1.1f, 100002);
    Wall(right + 0.05f, 1.0f, 0.05f, 1.1f, 100003);
    PhysicsWorld_SetParticleRadius(StandInRoom_World, 0.01f);
    ParticleGroupDefinition d;
    d.position.Set(0.77f, bottom - 0.77f);
    PhysicsWorld_BeginParticleGroup(StandInRoom_World, d);
    PhysicsWorld_SetGroupBox(StandInRoom_World, 0.75f, 0.75f);
    PhysicsWorld_EndParticleGroup(StandInRoom_World);
    PhysicsParticleSystem* s = PhysicsWorld_Particles(StandInRoom_World);
    const int count = ParticleSystem_Count(s);
    for (int i = 0; i < 60; ++i) PhysicsWorld_Step(StandInRoom_World, 60, false);

    PlainLiquid plain;
    plain.position = s->position;
    plain.velocity = s->velocity;
    plain.d = 2.0f * s->radius;
    plain.left = left;
    plain.right = right;
    plain.top = top;
    plain.bottom = bottom;
    const b2Vec2 gravity(0.0f, 10.0f);
    const float dt = 1.0f / 60.0f;
    const int32_t iterations = ParticleSystem_Iterations(s, gravity, dt);
    double stepSeconds = 0, plainSeconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        PhysicsWorld_Step(StandInRoom_World, 60, false);
        stepSeconds += SecondsSince(start);

        start = std::chrono::steady_clock::now();
        for (int32_t k = 0; k < iterations; ++k) plain.Step(gravity, dt / iterations, 0.15f);
        benchmark::DoNotOptimize(plain.position.data());
        plainSeconds += SecondsSince(start);
    }
    const double frames = static_cast<double>(state.iterations());
    const double stepRate = stepSeconds > 0 ? count * frames / stepSeconds : 0;
    const double plainRate = plainSeconds > 0 ? count * frames / plainSeconds : 0;
    state.counters["particles"] = count;
    state.counters["iterations"] = iterations;
    state.counters["step_particles_per_s"] = stepRate;
    state.counters["plain_particles_per_s"] = plainRate;
    state.counters["ratio"] = stepRate > 0 ? plainRate / stepRate : 0;
    std::printf("%d water particles, %d iterations a frame: particle step %.3g particles/s, plain grid step %.3g "
                "particles/s, ratio %.2f\n",
                count, iterations, stepRate, plainRate, stepRate > 0 ? plainRate / stepRate : 0.0);
    PhysicsWorld_Destroy(StandInRoom_World);
    StandInRoom_World = nullptr;
}

BENCHMARK(BM_WaterStepVsPlainGrid)->Unit(benchmark::kMillisecond)->Iterations(120);

}  // namespace
