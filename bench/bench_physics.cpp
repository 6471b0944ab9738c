// Frames of a physics room: 100, 500 and 1000 boxes piled on a static
// ground, each frame one PhysicsWorld_Step (the sub-step, write-back to the
// instances, the contact records and their collision events, whose objects
// define them without code).
//
// The anchor, in the same run and interleaved frame by frame, is the
// physics library alone on the same scene: a second library world with the
// same bodies, shapes, gravity and iterations, stepped by the same time with
// its forces cleared. Both scenes start alike and evolve alike, so each
// frame compares like with like. Nothing is asserted; each size prints both
// frame times and the ratio wrapper / library (above 1: the wrapper costs
// more).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "objects/events.h"
#include "objects/instance.h"
#include "objects/object.h"
#include "physics/physics_internal.h"
#include "script/runtime_error.h"
#include "lib/physics_room_stand_in.h"

namespace {

constexpr float kScale = 0.1f;  // metres per pixel
constexpr int kColumns = 20;
constexpr float kHalf = 0.5f;   // box half extent, metres

// Objects 0 (box) and 1 (ground) with collision events on each other and
// on themselves, so every touching pair is recorded and dispatched.
void MakeObjects() {
    static bool made = false;
    if (made) return;
    made = true;
    Object_InitTable();
    for (int32_t i = 0; i < 2; ++i) {
        Object_Table->Insert(i, new CObject(i));
        Object_Count = i + 1;
    }
    for (int32_t a = 0; a < 2; ++a)
        for (int32_t b = 0; b < 2; ++b) Object_Lookup(a)->m_events->Insert(Event_Key(4, b), new CEvent());
}

b2Vec2 BoxPosition(int i) {
    return b2Vec2((i % kColumns) * 1.2f * kHalf * 2.0f + 1.0f, 18.0f - (i / kColumns) * 1.05f * kHalf * 2.0f);
}

struct Scene {
    std::vector<CInstance*> instances;
    b2World* library = nullptr;
};

void Build(Scene* scene, int boxes) {
    StandInRoom_Fill();
    StandInRoom_World = PhysicsWorld_Create(kScale, 60);
    PhysicsWorld_SetGravity(StandInRoom_World, 0, 10);
    auto bind = [&](CInstance* instance, float hw, float hh, float density) {
        PhysicsFixture* f = PhysicsFixture_Create();
        PhysicsFixture_SetBox(f, hw, hh);
        PhysicsFixture_SetDensity(f, density);
        PhysicsWorld_BindFixture(StandInRoom_World, f, instance, 0, 0);
        PhysicsFixture_Delete(f->id);
    };
    CInstance* ground = new CInstance(100000, 1, false, 200.0f, 200.0f);
    bind(ground, 30, 1, 0);
    scene->instances.push_back(ground);
    for (int i = 0; i < boxes; ++i) {
        const b2Vec2 p = BoxPosition(i);
        CInstance* box = new CInstance(100001 + i, 0, false, p.x / kScale, p.y / kScale);
        bind(box, kHalf, kHalf, 1);
        scene->instances.push_back(box);
    }

    // The same scene in the library alone: same order of creation, so the
    // library's lists and therefore its solver order match.
    scene->library = new b2World(b2Vec2(0, 10));
    b2BodyDef groundDef;
    groundDef.position.Set(200.0f * kScale, 200.0f * kScale);
    b2PolygonShape groundShape;
    groundShape.SetAsBox(30, 1);
    b2FixtureDef groundFixture;
    groundFixture.shape = &groundShape;
    groundFixture.friction = 0.2f;
    scene->library->CreateBody(&groundDef)->CreateFixture(&groundFixture);
    b2PolygonShape boxShape;
    boxShape.SetAsBox(kHalf, kHalf);
    for (int i = 0; i < boxes; ++i) {
        const b2Vec2 p = BoxPosition(i);
        b2BodyDef def;
        def.type = b2_dynamicBody;
        def.position.Set(p.x, p.y);
        b2FixtureDef fixture;
        fixture.shape = &boxShape;
        fixture.density = 1;
        fixture.friction = 0.2f;
        scene->library->CreateBody(&def)->CreateFixture(&fixture);
    }
}

void Tear(Scene* scene) {
    for (CInstance* instance : scene->instances) delete instance;
    scene->instances.clear();
    PhysicsWorld_Destroy(StandInRoom_World);
    StandInRoom_World = nullptr;
    delete scene->library;
    scene->library = nullptr;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_PhysicsFrameVsLibrary(benchmark::State& state) {
    MemoryManager::Init();
    static DummyConsole silent;
    MainConsole = &silent;
    Error_Silent = true;
    Error_DialogsEnabled = false;
    MakeObjects();
    const int boxes = static_cast<int>(state.range(0));
    Scene scene;
    Build(&scene, boxes);
    double wrapperSeconds = 0, librarySeconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        PhysicsWorld_Step(StandInRoom_World, 60, false);
        wrapperSeconds += SecondsSince(start);

        start = std::chrono::steady_clock::now();
        scene.library->Step(1.0f / 60, 10, 10);
        scene.library->ClearForces();
        librarySeconds += SecondsSince(start);
    }
    const double frames = static_cast<double>(state.iterations());
    const double wrapperMs = frames > 0 ? wrapperSeconds * 1000 / frames : 0;
    const double libraryMs = frames > 0 ? librarySeconds * 1000 / frames : 0;
    state.counters["wrapper_ms_per_frame"] = wrapperMs;
    state.counters["library_ms_per_frame"] = libraryMs;
    state.counters["ratio"] = libraryMs > 0 ? wrapperMs / libraryMs : 0;
    std::printf("%d boxes: wrapper %.3f ms/frame, library alone %.3f ms/frame, ratio %.3f\n", boxes, wrapperMs,
                libraryMs, libraryMs > 0 ? wrapperMs / libraryMs : 0.0);
    Tear(&scene);
}

BENCHMARK(BM_PhysicsFrameVsLibrary)->Arg(100)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(300);

}  // namespace
