// Particles stepped per second: a box group of about 1,000 and 10,000
// particles resting on a static ground, each frame one PhysicsWorld_Step
// (the library's sub-step, then the particle step: removal, gravity, pair
// separation on the grid, speed limit, integration and the fixture
// queries).
//
// The anchor, in the same run and interleaved frame by frame, is a plain
// C++ loop integrating the same number of particles under the same gravity
// with the same time step (velocity then position, flat arrays). It does
// none of the contact work, so the ratio shows what the contacts cost over
// bare integration. Nothing is asserted; each size prints both rates and
// the ratio anchor / particle step (above 1: the particle step is slower).
#include <benchmark/benchmark.h>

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

namespace {
PhysicsWorld* g_world = nullptr;
}  // namespace

PhysicsWorld* Room_PhysicsWorld(CRoom*) { return g_world; }
PhysicsWorld* Room_CurrentPhysicsWorld() { return g_world; }
void Room_SetCurrentPhysicsWorld(PhysicsWorld* world) { g_world = world; }
int32_t Room_CurrentSpeed() { return 60; }

namespace {

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ParticleStepVsPlainLoop(benchmark::State& state) {
    MemoryManager::Init();
    static DummyConsole silent;
    MainConsole = &silent;
    Error_Silent = true;
    Error_DialogsEnabled = false;
    static bool objects = false;
    if (!objects) {
        objects = true;
        Object_InitTable();
        Object_Table->Insert(0, new CObject(0));
        Object_Count = 1;
    }
    const int target = static_cast<int>(state.range(0));
    g_world = PhysicsWorld_Create(0.1f, 60);
    PhysicsWorld_SetGravity(g_world, 0, 10);
    CInstance* ground = new CInstance(100000, 0, false, 500.0f, 600.0f);
    PhysicsFixture* f = PhysicsFixture_Create();
    PhysicsFixture_SetBox(f, 60, 1);
    PhysicsFixture_SetDensity(f, 0);
    PhysicsWorld_BindFixture(g_world, f, ground, 0, 0);
    PhysicsFixture_Delete(f->id);
    // radius 0.1 m: stride 0.15 m; a square box of about `target` points.
    PhysicsWorld_SetParticleRadius(g_world, 0.1f);
    const float half = 0.15f * std::sqrt(static_cast<float>(target)) / 2.0f;
    ParticleGroupDefinition d;
    d.position.Set(50.0f, 59.0f - half);
    PhysicsWorld_BeginParticleGroup(g_world, d);
    PhysicsWorld_SetGroupBox(g_world, half, half);
    PhysicsWorld_EndParticleGroup(g_world);
    PhysicsParticleSystem* s = PhysicsWorld_Particles(g_world);
    const int count = ParticleSystem_Count(s);
    // Settle the pile first, so the measured frames are of a resting pile.
    for (int i = 0; i < 120; ++i) PhysicsWorld_Step(g_world, 60, false);

    std::vector<b2Vec2> position(s->position), velocity(count, b2Vec2(0, 0));
    const b2Vec2 gravity(0, 10);
    const float dt = 1.0f / 60;
    double stepSeconds = 0, loopSeconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        PhysicsWorld_Step(g_world, 60, false);
        stepSeconds += SecondsSince(start);

        start = std::chrono::steady_clock::now();
        for (int i = 0; i < count; ++i) {
            velocity[i] += dt * gravity;
            position[i] += dt * velocity[i];
        }
        benchmark::DoNotOptimize(position.data());
        loopSeconds += SecondsSince(start);
    }
    const double frames = static_cast<double>(state.iterations());
    const double stepRate = stepSeconds > 0 ? count * frames / stepSeconds : 0;
    const double loopRate = loopSeconds > 0 ? count * frames / loopSeconds : 0;
    state.counters["particles"] = count;
    state.counters["step_particles_per_s"] = stepRate;
    state.counters["loop_particles_per_s"] = loopRate;
    state.counters["ratio"] = stepRate > 0 ? loopRate / stepRate : 0;
    std::printf("%d particles: particle step %.3g particles/s, plain loop %.3g particles/s, ratio %.1f\n", count,
                stepRate, loopRate, stepRate > 0 ? loopRate / stepRate : 0.0);
    delete ground;
    PhysicsWorld_Destroy(g_world);
    g_world = nullptr;
}

BENCHMARK(BM_ParticleStepVsPlainLoop)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace
