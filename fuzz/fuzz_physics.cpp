// libFuzzer target for the physics wrapper over the real physics library.
// Each input is a program: one byte picks an operation, the bytes after it
// its arguments. A number argument is one byte: 0-7 pick a hostile value
// (NaN, +inf, -inf, 1e38, -1e38, 0, -0, 1e-38), 8 takes the next four bytes
// as a raw float, anything else is (byte - 128) / 4. The operations make
// instances and bind boxes, circles, polygons, chains and edges, move and
// push bodies, set mass data, densities and phy_ variables, remove
// fixtures, make, change and delete every kind of joint, step the world,
// change gravity and draw it, destroy instances, and call the particle and
// group builtins with hostile radii, counts, polygons, indices and flags,
// and make particles and groups of every flag combination over each other
// (a step that leaves a position or speed that is not finite is a fault). The library aborts on
// what it refuses; such an abort is a fault the wrapper let through.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "data/buffer.h"
#include "data/data.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "objects/events.h"
#include "objects/instance.h"
#include "objects/object.h"
#include "objects/objects.h"
#include "physics/physics_internal.h"
#include "physics/physics_particles.h"
#include "script/runtime_error.h"
#include "script/value.h"
#include "lib/physics_room_stand_in.h"

static int s_fatalErrors = 0;
void ZVError(const char*, ...) { ++s_fatalErrors; }

namespace {

DummyConsole s_silent;

void NoColour(uint32_t) {}
void NoLine(float, float, float, float) {}
void NoTriangle(bool, float, float, float, float, float, float) {}
void NoEllipse(bool, float, float, float, float) {}

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool More() const { return m_at < m_size; }
    uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    int32_t Small(int32_t n) { return n > 0 ? Byte() % n : 0; }
    float Number() {
        static const float kHostile[8] = {NAN, INFINITY, -INFINITY, 1e38f, -1e38f, 0.0f, -0.0f, 1e-38f};
        const uint8_t b = Byte();
        if (b < 8) return kHostile[b];
        if (b == 8) {
            uint8_t raw[4] = {Byte(), Byte(), Byte(), Byte()};
            float f;
            std::memcpy(&f, raw, sizeof f);
            return f;
        }
        return (static_cast<float>(b) - 128.0f) / 4.0f;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

std::vector<CInstance*> g_instances;
std::vector<int32_t> g_joints;

CInstance* Pick(Reader& in) {
    if (g_instances.empty()) return nullptr;
    return g_instances[in.Small(static_cast<int32_t>(g_instances.size()))];
}

PhysicsObject* Body(Reader& in) {
    CInstance* instance = Pick(in);
    return instance ? instance->i_physicsBody : nullptr;
}

void Bind(Reader& in, CInstance* instance, int32_t kind) {
    PhysicsFixture* f = PhysicsFixture_Create();
    switch (kind) {
        case 0: PhysicsFixture_SetBox(f, in.Number(), in.Number()); break;
        case 1: PhysicsFixture_SetCircle(f, in.Number()); break;
        case 2: {
            PhysicsFixture_SetPolygon(f);
            const int32_t n = in.Small(10);
            for (int32_t i = 0; i < n; ++i) PhysicsFixture_AddPoint(f, in.Number(), in.Number());
            break;
        }
        case 3: {
            PhysicsFixture_SetChain(f, in.Byte() & 1);
            const int32_t n = in.Small(12);
            for (int32_t i = 0; i < n; ++i) PhysicsFixture_AddPoint(f, in.Number(), in.Number());
            break;
        }
        default: PhysicsFixture_SetEdge(f, in.Number(), in.Number(), in.Number(), in.Number()); break;
    }
    PhysicsFixture_SetDensity(f, in.Number());
    PhysicsFixture_SetFriction(f, in.Number());
    PhysicsFixture_SetRestitution(f, in.Number());
    PhysicsFixture_SetLinearDamping(f, in.Number());
    f->definition.isSensor = in.Byte() & 1;
    f->kinematic = in.Byte() & 1;
    f->group = static_cast<int8_t>(in.Byte());
    PhysicsWorld_BindFixture(StandInRoom_World, f, instance, in.Number(), in.Number());
    PhysicsFixture_Delete(f->id);
}

void MakeJoint(Reader& in) {
    PhysicsObject* a = Body(in);
    PhysicsObject* b = Body(in);
    if (!a || !b) return;
    float v[11];
    for (float& x : v) x = in.Number();
    const bool f1 = in.Byte() & 1, f2 = in.Byte() & 1, f3 = in.Byte() & 1;
    int32_t id = -1;
    switch (in.Small(9)) {
        case 0: id = PhysicsWorld_CreateDistanceJoint(StandInRoom_World, a, b, v[0], v[1], v[2], v[3], f1); break;
        case 1: id = PhysicsWorld_CreateRopeJoint(StandInRoom_World, a, b, v[0], v[1], v[2], v[3], v[4], f1); break;
        case 2:
            id = PhysicsWorld_CreateRevoluteJoint(StandInRoom_World, a, b, v[0], v[1], v[2], v[3], f1, v[4], v[5], f2, f3);
            break;
        case 3:
            id = PhysicsWorld_CreatePrismaticJoint(StandInRoom_World, a, b, v[0], v[1], v[2], v[3], v[4], v[5], f1, v[6], v[7],
                                                   f2, f3);
            break;
        case 4:
            id = PhysicsWorld_CreatePulleyJoint(StandInRoom_World, a, b, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8],
                                                f1);
            break;
        case 5:
            id = PhysicsWorld_CreateWheelJoint(StandInRoom_World, a, b, v[0], v[1], v[2], v[3], f1, v[4], v[5], v[6], v[7], f2);
            break;
        case 6: id = PhysicsWorld_CreateWeldJoint(StandInRoom_World, a, b, v[0], v[1], v[2], v[3], v[4], f1); break;
        case 7: id = PhysicsWorld_CreateFrictionJoint(StandInRoom_World, a, b, v[0], v[1], v[2], v[3], f1); break;
        default:
            if (g_joints.size() >= 2) {
                PhysicsJoint* j1 = PhysicsJoint_Find(g_joints[in.Small(static_cast<int32_t>(g_joints.size()))]);
                PhysicsJoint* j2 = PhysicsJoint_Find(g_joints[in.Small(static_cast<int32_t>(g_joints.size()))]);
                id = PhysicsWorld_CreateGearJoint(StandInRoom_World, a, b, j1, j2, v[0]);
            }
            break;
    }
    if (id > 0) g_joints.push_back(id);
}

PhysicsJoint* PickJoint(Reader& in) {
    if (g_joints.empty()) return nullptr;
    return PhysicsJoint_Find(g_joints[in.Small(static_cast<int32_t>(g_joints.size()))]);
}

// Bounds on the particle work one input may ask for; the runtime's own
// limits are tested elsewhere.
constexpr int32_t kMostParticles = 4000;
constexpr int64_t kParticleStepBudget = 40000;

// One particle builtin with hostile numbers for every argument; the buffer
// and list arguments may name the ones made at start-up (index 0).
void Particles(Reader& in) {
    const ParticleBuiltin& b = Physics_ParticleBuiltins[in.Small(44)];
    RValue args[12];
    for (RValue& a : args) RValue_SetReal(&a, in.Byte() < 64 ? in.Small(4) : in.Number());
    RValue result;
    RValue_SetReal(&result, 0);
    b.handler(&result, nullptr, nullptr, b.argumentCount, args);
    // Bounds the work of later steps; the limits themselves are tested elsewhere.
    if (ParticleSystem_Count(StandInRoom_World->particles) > kMostParticles) PhysicsWorld_DestroyParticles(StandInRoom_World);
}

// Particles and groups of every flag combination (the nine particle flags
// and both group flags), laid over each other near the origin, with hostile
// velocities, spins and strengths; flags changed by index, category and
// group; groups joined.
void FlaggedParticles(Reader& in) {
    if (ParticleSystem_Count(StandInRoom_World->particles) > kMostParticles) return;
    const uint32_t flags = in.Byte() | (static_cast<uint32_t>(in.Byte() & 1) << 8);
    const uint32_t groupFlags = in.Byte() & 3;
    const b2Vec2 place(in.Small(16) * 0.25f, in.Small(16) * 0.25f);
    switch (in.Small(6)) {
        case 0:
        case 1: {
            ParticleGroupDefinition d;
            d.flags = flags;
            d.groupFlags = groupFlags;
            d.position = place;
            d.angle = in.Number();
            d.linearVelocity.Set(in.Number(), in.Number());
            d.angularVelocity = in.Number();
            d.colour = ParticleColour{in.Byte(), in.Byte(), in.Byte(), in.Byte()};
            d.strength = in.Number();
            d.category = in.Small(4);
            PhysicsWorld_BeginParticleGroup(StandInRoom_World, d);
            const float size = 0.25f + in.Small(16) * 0.25f;
            if (in.Byte() & 1) PhysicsWorld_SetGroupCircle(StandInRoom_World, size);
            else PhysicsWorld_SetGroupBox(StandInRoom_World, size, 0.25f + in.Small(16) * 0.25f);
            PhysicsWorld_EndParticleGroup(StandInRoom_World);
            break;
        }
        case 2:
            PhysicsWorld_CreateParticle(StandInRoom_World, flags, in.Small(4), ParticleColour{in.Byte(), 0, 0, 255}, place,
                                        b2Vec2(in.Number(), in.Number()));
            break;
        case 3:
            PhysicsWorld_SetParticleFlags(StandInRoom_World, in.Small(64), flags);
            PhysicsWorld_SetCategoryFlags(StandInRoom_World, in.Small(4), flags);
            break;
        case 4: PhysicsWorld_SetGroupFlags(StandInRoom_World, in.Small(6), groupFlags); break;
        default: PhysicsWorld_JoinParticleGroups(StandInRoom_World, in.Small(6), in.Small(6)); break;
    }
    if (ParticleSystem_Count(StandInRoom_World->particles) > kMostParticles) PhysicsWorld_DestroyParticles(StandInRoom_World);
}

// A step may never leave a particle at a place or speed that is not finite.
void CheckParticles() {
    const PhysicsParticleSystem* s = StandInRoom_World->particles;
    if (!s) return;
    for (size_t i = 0; i < s->position.size(); ++i) {
        if (!std::isfinite(s->position[i].x) || !std::isfinite(s->position[i].y) ||
            !std::isfinite(s->velocity[i].x) || !std::isfinite(s->velocity[i].y))
            __builtin_trap();
    }
}

void Run(Reader& in) {
    int32_t steps = 0;
    int64_t particleSteps = 0;
    while (in.More()) {
        switch (in.Small(20)) {
            case 0:
                if (g_instances.size() < 16) {
                    CInstance* instance = new CInstance(100001 + static_cast<int32_t>(g_instances.size()),
                                                        in.Small(3), false, in.Number(), in.Number());
                    instance->i_imageAngle = in.Number();
                    g_instances.push_back(instance);
                }
                break;
            case 1:
                if (CInstance* instance = Pick(in)) Bind(in, instance, in.Small(5));
                break;
            case 2:
                if (PhysicsObject* o = Body(in)) PhysicsObject_SetPosition(o, in.Number(), in.Number());
                break;
            case 3:
                if (PhysicsObject* o = Body(in)) {
                    PhysicsObject_SetRotation(o, in.Number());
                    PhysicsObject_SetLinearVelocity(o, in.Number(), in.Number());
                    PhysicsObject_SetAngularVelocity(o, in.Number());
                }
                break;
            case 4:
                if (PhysicsObject* o = Body(in)) {
                    const float a = in.Number(), b = in.Number(), c = in.Number(), d = in.Number();
                    switch (in.Small(6)) {
                        case 0: PhysicsObject_ApplyForce(o, a, b, c, d); break;
                        case 1: PhysicsObject_ApplyImpulse(o, a, b, c, d); break;
                        case 2: PhysicsObject_ApplyLocalForce(o, a, b, c, d); break;
                        case 3: PhysicsObject_ApplyLocalImpulse(o, a, b, c, d); break;
                        case 4: PhysicsObject_ApplyTorque(o, a); break;
                        default: PhysicsObject_ApplyAngularImpulse(o, a); break;
                    }
                }
                break;
            case 5:
                if (PhysicsObject* o = Body(in))
                    PhysicsObject_SetMassData(o, in.Number(), in.Number(), in.Number(), in.Number());
                break;
            case 6:
                if (PhysicsObject* o = Body(in)) {
                    const int32_t id = in.Small(4);
                    PhysicsObject_SetDensity(o, id, in.Number());
                    PhysicsObject_SetFriction(o, id, in.Number());
                    PhysicsObject_SetRestitution(o, id, in.Number());
                }
                break;
            case 7:
                if (PhysicsObject* o = Body(in)) PhysicsObject_RemoveFixture(o, in.Small(4));
                break;
            case 8: MakeJoint(in); break;
            case 9:
                if (PhysicsJoint* j = PickJoint(in)) PhysicsJoint_SetValue(j, in.Small(26) - 1, in.Number());
                break;
            case 10:
                if (PhysicsJoint* j = PickJoint(in)) {
                    PhysicsJoint_GetValue(j, in.Small(26) - 1);
                    PhysicsJoint_EnableMotor(j, in.Byte() & 1);
                }
                break;
            case 11:
                if (PhysicsJoint* j = PickJoint(in)) PhysicsWorld_DeleteJoint(StandInRoom_World, j->id);
                break;
            case 12:
                // Bounded: a few frames of at most a few sub-steps each.
                if (steps++ < 64) {
                    // A step's particle work grows with the count (up to 8
                    // iterations of every sub-step): past the budget the
                    // input steps on without particles, so that one input
                    // stays well inside the fuzzer's time limit under the
                    // sanitizers.
                    particleSteps += ParticleSystem_Count(StandInRoom_World->particles);
                    if (particleSteps > kParticleStepBudget) PhysicsWorld_DestroyParticles(StandInRoom_World);
                    StandInRoom_World->updateSpeed = 30 + in.Small(4) * 30;
                    PhysicsWorld_Step(StandInRoom_World, 30 + in.Small(3) * 15, false);
                    CheckParticles();
                }
                break;
            case 13: PhysicsWorld_SetGravity(StandInRoom_World, in.Number(), in.Number()); break;
            case 14:
                if (!g_instances.empty()) {
                    const size_t i = static_cast<size_t>(in.Small(static_cast<int32_t>(g_instances.size())));
                    if (in.Byte() & 1) {
                        g_instances[i]->i_flags |= INSTANCE_DESTROYED;
                    } else {
                        delete g_instances[i];
                        g_instances.erase(g_instances.begin() + static_cast<long>(i));
                    }
                }
                break;
            case 15:
                if (CInstance* instance = Pick(in)) {
                    const int32_t variable = in.Small(13);
                    if (instance->i_physicsBody) PhysicsVariable_Set(instance, variable, in.Number());
                    RValue r;
                    RValue_SetUnset(&r);
                    PhysicsVariable_Get(instance, in.Small(28), in.Small(4) - 1, &r);
                }
                break;
            case 16: {
                CInstance* a = Pick(in);
                CInstance* b = Pick(in);
                if (a && b) Physics_TestOverlap(StandInRoom_World, a, b, in.Number(), in.Number(), in.Number());
                break;
            }
            case 17: PhysicsWorld_DrawDebug(StandInRoom_World, in.Byte()); break;
            case 18:
                if (PhysicsObject* o = Body(in)) PhysicsObject_DrawDebug(o, 10);
                break;
            default: {
                const uint8_t b = in.Byte();
                if (b >= 200) Particles(in);
                else if (b >= 100) FlaggedParticles(in);
                else StandInRoom_World->paused = b == 0;
                break;
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    MemoryManager::Init();
    MainConsole = &s_silent;
    Error_Silent = true;
    Error_DialogsEnabled = false;
    Physics_InstallErrorHook();
    StandInRoom_Fill();
    // A buffer and a list at index 0 for the particle data and region builtins.
    CreateBuffer(64, BUFFER_GROW, 1);
    DsList_AddReal(DsList_Create(), 1.0);
    PhysicsDebug_Primitives = {NoColour, NoLine, NoTriangle, NoEllipse};
    // Objects 0 and 1 have collision events with each other; 2 with none.
    Object_InitTable();
    for (int32_t i = 0; i < 3; ++i) {
        Object_Table->Insert(i, new CObject(i));
        Object_Count = i + 1;
    }
    Object_Lookup(0)->m_events->Insert(Event_Key(4, 1), new CEvent());
    Object_Lookup(1)->m_events->Insert(Event_Key(4, 0), new CEvent());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    Error_FatalShown = false;
    StandInRoom_World = PhysicsWorld_Create(0.1f, 60);
    Reader in(data, size);
    Run(in);
    // Instances leave their bodies first, then the world goes with the rest.
    for (size_t i = 0; i < g_instances.size() / 2; ++i) delete g_instances[i];
    PhysicsWorld_Destroy(StandInRoom_World);
    for (size_t i = g_instances.size() / 2; i < g_instances.size(); ++i) delete g_instances[i];
    g_instances.clear();
    g_joints.clear();
    StandInRoom_World = nullptr;
    return 0;
}
