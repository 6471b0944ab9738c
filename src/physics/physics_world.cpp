// The physics world of a room: creation, copy and destruction, the frame
// step with its write-back to instances and its collision events, gravity,
// whole-world debug drawing, and the hook that turns the library's refused
// cases into runtime errors.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "foundation/timing.h"
#include "io/io.h"
#include "objects/events.h"
#include "objects/instance.h"
#include "objects/objects.h"
#include "physics/physics_internal.h"
#include "physics/physics_particles.h"
#include "runtime/runtime.h"
#include "script/runtime_error.h"
#include "script/script.h"

// Builds and tears down a room's physics world and advances it once per frame. A step first moves
// instances along their paths, then drops the bodies of destroyed instances and saves the old
// positions, runs the library in substeps, copies the results back to the instances and finally
// turns queued contact records into collision events. Bodies and instances are tied together
// through the instance's i_physicsBody, which the teardown paths must clear. Operations that the
// library would not accept are refused beforehand and reported through one shared message path.
void (*Physics_StepRecorder)(float, int32_t, int32_t) = nullptr;

namespace {

constexpr int32_t CONTACT_STACK_START = 10;
constexpr int32_t EVENT_COLLISION_KIND = 4;
constexpr int32_t EVENT_OTHER_KIND = 7;
constexpr int32_t OTHER_END_OF_PATH = 8;

// Gates Physics_Refuse and Physics_SetErrorObjectName. Physics_AssertCallback does not test it.
bool g_hookInstalled = false;
// Added to the end of each assertion message. It holds 511 characters and the terminator; a longer
// name is cut.
char g_objectName[512];

// Needs world->world to exist already. The library keeps plain pointers to the listener, filter
// and debug renderer, so the wrapper owns them and PhysicsWorld_Destroy deletes them.
void Init(PhysicsWorld* world) {
    world->paused = false;
    world->currentContact = nullptr;
    world->listener = new CRunnerContactListener(world);
    world->world->SetContactListener(world->listener);
    world->filter = new CRunnerContactFilter();
    world->world->SetContactFilter(world->filter);
    for (PhysicsCategorySlot& slot : world->slots) slot = PhysicsCategorySlot{-1, 0, 0};
    world->debugRender = new CPhysicsDebugRender(world);
    world->world->SetDebugDraw(world->debugRender);
}

// Shared by creation and copy. The caller must pass a scale above 0, since it is not checked here
// and PhysicsWorld_WriteBack divides by it.
PhysicsWorld* Make(int32_t updateSpeed, int32_t iterations, float scale, b2Vec2 gravity) {
    PhysicsWorld* world = new PhysicsWorld();
    world->contacts.records = static_cast<PhysicsContact*>(MemoryManager::Alloc(
        sizeof(PhysicsContact) * CONTACT_STACK_START, "Files/Physics/PhysicsContactStack.h", __LINE__, true));
    world->contacts.count = 0;
    world->contacts.capacity = CONTACT_STACK_START;
    world->updateSpeed = updateSpeed;
    world->iterations = iterations;
    world->scale = scale;
    world->world = new b2World(gravity);
    Init(world);
    return world;
}

void Wake(b2Body* body) {
    if (!body->IsAwake()) body->SetAwake(true);
}

}  // namespace

// Returns false for NaN or infinity and leaves the output unwritten, so callers must test the
// result before using it. A finite value beyond PHYSICS_LIMIT is pulled back to the limit with its
// sign kept. Taking a double lets a product be checked before it is narrowed to float.
bool Physics_Clamp(double value, float* out) {
    if (!std::isfinite(value)) return false;
    if (value > PHYSICS_LIMIT) value = PHYSICS_LIMIT;
    if (value < -PHYSICS_LIMIT) value = -PHYSICS_LIMIT;
    *out = static_cast<float>(value);
    return true;
}

// ---------------------------------------------------------------- assertion hook

void Physics_InstallErrorHook() {
    g_hookInstalled = true;
    g_objectName[0] = '\0';
}

bool Physics_HookInstalled() { return g_hookInstalled; }

void Physics_SetErrorObjectName(const char* text) {
    if (!g_hookInstalled) return;
    std::snprintf(g_objectName, sizeof g_objectName, "%s", text ? text : "");
}

// The message is the expression, a space and the object name set last. Anything beyond 1023
// characters is cut.
void Physics_AssertCallback(bool condition, const wchar_t* expression) {
    if (condition) return;
    char message[1024];
    std::snprintf(message, sizeof message, "%ls %s", expression ? expression : L"", g_objectName);
    Error_ReportRuntime(message, false);
}

// For callers that turn an operation down before the library sees it. Until the hook is installed
// nothing is reported, so the caller must still return by itself to skip the operation.
void Physics_Refuse(const char* expression) {
    if (!g_hookInstalled) return;
    wchar_t wide[256];
    std::swprintf(wide, 256, L"%s", expression);
    Physics_AssertCallback(false, wide);
}

// ---------------------------------------------------------------- lifecycle

PhysicsWorld* PhysicsWorld_Create(float pixelsToMetres, int32_t updateSpeed) {
    // Every conversion divides by the scale: without a usable one there is
    // no world, and the room runs without physics.
    if (!(std::isfinite(pixelsToMetres) && pixelsToMetres > 0.0f)) {
        MainConsole->Output("Physics world not made: the scale %g is not a finite number above 0\n",
                            static_cast<double>(pixelsToMetres));
        return nullptr;
    }
    // The 10 is the iteration count, which the step passes to both the velocity and the position
    // solver. Gravity starts at 10 along positive y until PhysicsWorld_SetGravity changes it.
    return Make(updateSpeed, 10, pixelsToMetres, b2Vec2(0.0f, 10.0f));
}

// Carries over the settings and gravity only. The new world has no bodies, joints or contacts and
// starts unpaused, even if the source was paused.
PhysicsWorld* PhysicsWorld_Copy(const PhysicsWorld* source) {
    if (!source) return nullptr;
    return Make(source->updateSpeed, source->iterations, source->scale, source->world->GetGravity());
}

void PhysicsWorld_Destroy(PhysicsWorld* world) {
    if (!world) return;
    // Detached first, because the listener is deleted while the library's world still exists.
    world->world->SetContactListener(nullptr);
    delete world->listener;
    world->listener = nullptr;
    PhysicsWorld_DestroyParticles(world);
    // Every instance with a body in this world loses its physics object,
    // whichever room it is in, and every joint leaves the registry.
    for (b2Joint* joint = world->world->GetJointList(); joint; joint = joint->GetNext()) {
        // The library destroys the joints with the world: only the entry goes.
        PhysicsJoint_Forget(joint);
    }
    // Filters are freed even for bodies without an instance. The physics objects are deleted
    // directly here, since the bodies themselves go with the library's world below.
    for (b2Body* body = world->world->GetBodyList(); body; body = body->GetNext()) {
        Physics_FreeBodyFilters(body);
        CInstance* instance = Physics_BodyInstance(body);
        if (!instance || !instance->i_physicsBody) continue;
        PhysicsObject* object = instance->i_physicsBody;
        delete object->fixtures;
        delete object;
        instance->i_physicsBody = nullptr;
    }
    // Must follow both loops, which walk lists owned by this world. The debug renderer and filter
    // go after it because it still points to them.
    delete world->world;
    delete world->debugRender;
    delete world->filter;
    PhysicsContactStack_Free(&world->contacts);
    delete world;
}

void PhysicsWorld_SetGravity(PhysicsWorld* world, float x, float y) {
    if (!world) return;
    float gx, gy;
    // One bad component refuses the whole change, so the old gravity stays on both axes.
    if (!Physics_Clamp(x, &gx) || !Physics_Clamp(y, &gy)) {
        Physics_Refuse("b2World::SetGravity: gravity is not finite");
        return;
    }
    world->world->SetGravity(b2Vec2(gx, gy));
    // Zero gravity pulls on nothing, so sleeping bodies may go on sleeping.
    if (gx == 0.0f && gy == 0.0f) return;
    // The solver skips sleeping bodies, so without this a resting body would ignore the new
    // gravity. Static and kinematic bodies do not respond to gravity at all.
    for (b2Body* body = world->world->GetBodyList(); body; body = body->GetNext()) {
        if (body->GetType() == b2_dynamicBody) Wake(body);
    }
}

// ---------------------------------------------------------------- the step

int32_t Physics_UpdateRate() {
    // The cast drops any fraction: a rate of 59.94 would give 59.
    if (Game_LayerEra) return static_cast<int32_t>(Game_FrameTimer.GetFPS());
    return Physics_Host.Room_CurrentSpeed();
}

// Here the instance drives the body, the reverse of PhysicsWorld_WriteBack. PhysicsWorld_Step
// calls it before its pause test, so paths advance in a paused world too.
void PhysicsWorld_UpdatePaths(PhysicsWorld* world) {
    RoomInstanceList* list = Physics_Host.Room_CurrentActiveList();
    if (!list) return;
    CInstance* next = nullptr;
    for (CInstance* instance = list->head; instance; instance = next) {
        // Read before the path event runs, since that event can run code that changes the
        // instance.
        next = instance->i_next;
        if (!instance->i_motion) continue;
        PhysicsObject* object = instance->i_physicsBody;
        if (instance->AdvancePath())
            Perform_Event_Instance(instance, instance, EVENT_OTHER_KIND, OTHER_END_OF_PATH);
        object = instance->i_physicsBody;  // the event may have changed it
        // A dynamic body is left to the solver, and the write-back of an unpaused step then
        // replaces the position that the path gave its instance.
        if (object && object->body->GetType() != b2_dynamicBody) {
            // Pixels become metres: 320 at scale 0.1 is 32. If either product is not finite, the
            // body stays where it is.
            float x, y;
            if (Physics_Clamp(static_cast<double>(instance->i_x) * world->scale, &x) &&
                Physics_Clamp(static_cast<double>(instance->i_y) * world->scale, &y))
                PhysicsObject_SetPosition(object, x, y);
        }
    }
}

void PhysicsWorld_WriteBack(PhysicsWorld* world) {
    const float inverse = 1.0f / world->scale;
    for (b2Body* body = world->world->GetBodyList(); body; body = body->GetNext()) {
        CInstance* instance = Physics_BodyInstance(body);
        if (!instance || !instance->i_physicsBody) continue;
        const PhysicsObject* object = instance->i_physicsBody;
        const float a = body->GetAngle();
        float rx = 0.0f, ry = 0.0f;
        // The offset is in pixels and turns with the body. With an offset of (10, 0) and a quarter
        // turn, rx is 0 and ry is 10, so a body at (3, 2) metres and scale 0.1 puts the instance
        // at (30, 30).
        if (object->offsetX != 0.0f || object->offsetY != 0.0f) {
            const float c = std::cos(a), s = std::sin(a);
            rx = object->offsetX * c - object->offsetY * s;
            ry = object->offsetX * s + object->offsetY * c;
        }
        const b2Vec2& p = body->GetPosition();
        instance->i_x = p.x * inverse + rx;
        instance->i_y = p.y * inverse + ry;
        // The sign flips because the image angle runs opposite to the body angle: a quarter turn
        // gives -90 here, while phy_rotation reads 90.
        instance->SetImageAngle(a * -180.0f / PHYSICS_PI);
        instance->i_flags |= INSTANCE_BBOX_DIRTY;
        Collision_MarkDirty(instance);
    }
}

void PhysicsWorld_DispatchContacts(PhysicsWorld* world) {
    while (PhysicsContact* record = PhysicsWorld_PopContact(world)) {
        if (!record->fixtureA || !record->fixtureB) continue;
        b2Body* bodyA = record->fixtureA->GetBody();
        b2Body* bodyB = record->fixtureB->GetBody();
        if (!bodyA || !bodyB) continue;
        CInstance* a = Physics_BodyInstance(bodyA);
        CInstance* b = Physics_BodyInstance(bodyB);
        // Set only while the two events of this record run, and cleared afterwards so that no
        // later code sees a stale contact.
        world->currentContact = record;
        if (a && b && !(a->i_flags & INSTANCE_DESTROYED) && !(b->i_flags & INSTANCE_DESTROYED)) {
            // Both indices are read before either event, so the second event still names the
            // object that took part in the contact, even if the first event changed the instance.
            const int32_t objectA = a->i_objectIndex;
            const int32_t objectB = b->i_objectIndex;
            // Both events run, as in the ordinary collision pass, even when
            // the first destroyed or changed either instance (a destroyed
            // instance stays in memory until the step's deferred removal).
            Perform_Event_Instance(a, b, EVENT_COLLISION_KIND, objectB);
            Perform_Event_Instance(b, a, EVENT_COLLISION_KIND, objectA);
        }
        world->currentContact = nullptr;
    }
}

void PhysicsWorld_Step(PhysicsWorld* world, int32_t frameRate, bool pathsActive) {
    ProfilerScope zone(PROFILE_PHYSICS_WORLD_UPDATE);
    // The frame rate is a divisor below, so zero or less ends the step before paths or bodies are
    // touched.
    if (!world || frameRate <= 0) return;
    if (pathsActive) PhysicsWorld_UpdatePaths(world);
    // A paused world also skips the removal of destroyed instances' bodies, the write-back and the
    // collision events.
    if (world->paused) return;
    b2Body* next = nullptr;
    for (b2Body* body = world->world->GetBodyList(); body; body = next) {
        // Fetched early because the body may be destroyed in this pass.
        next = body->GetNext();
        CInstance* instance = Physics_BodyInstance(body);
        if (!instance || !instance->i_physicsBody) continue;
        PhysicsObject* object = instance->i_physicsBody;
        if (instance->i_flags & INSTANCE_DESTROYED) {
            PhysicsObject_Destroy(object);
            delete object;
            instance->i_physicsBody = nullptr;
            continue;
        }
        // Saved once per frame, before the substeps, so the previous position is that of the last
        // frame and not of the last substep.
        object->previousX = body->GetPosition().x;
        object->previousY = body->GetPosition().y;
    }
    // The number of fixed steps that fit in one frame. An update speed of 60 at 40 frames gives
    // 1.5: one step of 1/60 second and one of half that, together 1/40.
    float n = static_cast<float>(world->updateSpeed) / static_cast<float>(frameRate);
    // Also keeps an update speed of 0 away from the division below.
    if (n > 0.0f) {
        const float dt = 1.0f / static_cast<float>(world->updateSpeed);
        int32_t steps = 0;
        do {
            const int32_t iterations = world->iterations;
            const float step = n > 1.0f ? dt : dt * n;
            if (Physics_StepRecorder) Physics_StepRecorder(step, iterations, iterations);
            world->world->Step(step, iterations, iterations);
            PhysicsWorld_StepParticles(world, step);
            // The loop makes at most PHYSICS_MAX_SUBSTEPS steps. Time left over at that point is
            // dropped, not carried into the next frame.
            n -= 1.0f;
        } while (n > 0.0f && ++steps < PHYSICS_MAX_SUBSTEPS);
    }
    // Runs even when no substep did, so forces do not pile up from frame to frame.
    world->world->ClearForces();
    PhysicsWorld_WriteBack(world);
    // Events come last so that handlers see the written-back positions. They also run outside the
    // library's Step, during which the world is locked against creating or destroying bodies.
    PhysicsWorld_DispatchContacts(world);
}

// Translates the caller's bits into the library's: 5 draws shapes and centres of mass, and
// particles as well because they follow bit 1. Bits without a test here are ignored.
void PhysicsWorld_DrawDebug(PhysicsWorld* world, uint32_t flags) {
    if (!world) return;
    uint32 drawFlags = 0;
    if (flags & 1) drawFlags |= b2Draw::e_shapeBit;
    if (flags & 2) drawFlags |= b2Draw::e_jointBit;
    if (flags & 4) drawFlags |= b2Draw::e_centerOfMassBit;
    if (flags & 8) drawFlags |= b2Draw::e_aabbBit;
    if (flags & 64) drawFlags |= b2Draw::e_pairBit;
    world->debugRender->SetFlags(drawFlags);
    world->world->DebugDraw();
    if (flags & 1) PhysicsWorld_DrawDebugParticles(world);
    world->debugRender->SetFlags(0);
}

// Frees the body but not the PhysicsObject, which the caller still owns. The null body at the end
// makes a second call return at the guard.
void PhysicsWorld_DestroyBody(PhysicsWorld* world, PhysicsObject* object) {
    if (!world || !object || !object->body) return;
    // Joints, fixture references and filters are dealt with first, because the library's
    // DestroyBody frees the body's fixtures and attached joints along with it.
    Physics_DeleteBodyJoints(object->body);
    for (b2Fixture* f = object->body->GetFixtureList(); f; f = f->GetNext()) PhysicsWorld_ForgetFixture(world, f);
    Physics_FreeBodyFilters(object->body);
    world->world->DestroyBody(object->body);
    object->body = nullptr;
}
