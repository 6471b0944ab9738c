// The contact stack: the library's contact reports during a step become one
// record per touching fixture pair, which the world dispatches as collision
// events after the step; the contact queries read the record being
// dispatched. Also the world's contact filter over the 32-bit categories.
#include <cstring>

#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "objects/instance.h"
#include "physics/physics_internal.h"

namespace {

// Contacts pass through a last-in first-out array on the world: the listener callbacks push during
// a step, PhysicsWorld_PushContact merges reports of the same two fixtures, and
// PhysicsWorld_PopContact returns records newest first. The queries read only
// world->currentContact and answer only for an instance that owns one of its two fixtures. A
// popped record stays in the array's own memory, so a push or PhysicsContactStack_Free ends its
// validity. Points are kept in physics units and divided by the world's scale when read; normals
// go out unchanged.
const PhysicsFilter* FilterOf(const b2Fixture* fixture) {
    return reinterpret_cast<const PhysicsFilter*>(const_cast<b2Fixture*>(fixture)->GetUserData().pointer);
}

// The manifold of point number index, and the point's place in it.
const PhysicsWorldManifold* FindPoint(const PhysicsContact* contact, int32_t index, int32_t* at) {
    if (index < 0) return nullptr;
    int32_t before = 0;
    for (int32_t m = 0; m < contact->manifoldCount; ++m) {
        const int32_t count = contact->manifolds[m].pointCount;
        // With manifolds of 2 and 1 points, index 2 passes the first (before becomes 2) and lands
        // in the second with *at = 0. An index past the last point falls out of the loop and gives
        // null.
        if (before + count > index) {
            *at = index - before;
            return &contact->worldManifolds[m];
        }
        before += count;
    }
    return nullptr;
}

}  // namespace

bool CRunnerContactFilter::ShouldCollide(b2Fixture* a, b2Fixture* b) {
    const PhysicsFilter* fa = FilterOf(a);
    const PhysicsFilter* fb = FilterOf(b);
    // A fixture without filter data collides with nothing.
    if (!fa || !fb) return false;
    // A shared non-zero group decides alone: positive collides, negative does not, and the masks
    // are not consulted.
    if (fa->group == fb->group && fa->group != 0) return fa->group > 0;
    // Both sides must accept the other's category; one willing side is not enough.
    return (fa->category & fb->mask) != 0 && (fb->category & fa->mask) != 0;
}

void CRunnerContactListener::BeginContact(b2Contact* contact) {
    // The library never solves sensor contacts, so PostSolve does not report them and this is
    // their only way in. Solid contacts are left to PostSolve, which keeps them from being pushed
    // twice.
    if (contact->GetFixtureA()->IsSensor() || contact->GetFixtureB()->IsSensor())
        PhysicsWorld_PushContact(m_world, contact);
}

// The library can solve one contact more than once in a step, for instance in its continuous
// collision pass, so a pair may arrive here repeatedly.
void CRunnerContactListener::PostSolve(b2Contact* contact, const b2ContactImpulse*) {
    PhysicsWorld_PushContact(m_world, contact);
}

void PhysicsWorld_PushContact(PhysicsWorld* world, b2Contact* contact) {
    b2Fixture* a = contact->GetFixtureA();
    b2Fixture* b = contact->GetFixtureB();
    const b2Manifold* manifold = contact->GetManifold();
    b2WorldManifold wm;
    wm.Initialize(manifold, a->GetBody()->GetTransform(), a->GetShape()->m_radius, b->GetBody()->GetTransform(),
                  b->GetShape()->m_radius);
    const PhysicsWorldManifold stored{wm.normal.x,    wm.normal.y,    wm.points[0].x,
                                      wm.points[0].y, wm.points[1].x, wm.points[1].y};
    PhysicsContactStack& stack = world->contacts;
    for (int32_t i = 0; i < stack.count; ++i) {
        PhysicsContact& record = stack.records[i];
        // The pair matches in either order, so two fixtures share one record whichever the library
        // names first.
        const bool same = (record.fixtureA == a && record.fixtureB == b) || (record.fixtureA == b && record.fixtureB == a);
        if (!same) continue;
        // A record takes eight manifolds, places 0 to 7. A ninth is dropped with a warning, but
        // the record still stands.
        if (record.manifoldCount > 7) {
            MainConsole->Output("WARNING: Too many manifolds in collision\n");
            return;
        }
        record.manifolds[record.manifoldCount] = *manifold;
        record.worldManifolds[record.manifoldCount] = stored;
        ++record.manifoldCount;
        return;
    }
    if (stack.count == stack.capacity) {
        const int32_t capacity = stack.capacity + 10;
        auto* records = static_cast<PhysicsContact*>(MemoryManager::Alloc(
            sizeof(PhysicsContact) * capacity, "Files/Physics/PhysicsContactStack.h", __LINE__, true));
        // Without memory this contact is dropped and the existing stack stays intact.
        if (!records) return;
        if (stack.count > 0) std::memcpy(records, stack.records, sizeof(PhysicsContact) * stack.count);
        MemoryManager::Free(stack.records);
        stack.records = records;
        stack.capacity = capacity;
    }
    PhysicsContact& record = stack.records[stack.count++];
    record.manifoldCount = 1;
    record.fixtureA = a;
    record.fixtureB = b;
    record.manifolds[0] = *manifold;
    record.worldManifolds[0] = stored;
}

PhysicsContact* PhysicsWorld_PopContact(PhysicsWorld* world) {
    if (world->contacts.count <= 0) return nullptr;
    // The slot just above the new count is handed out without a copy, so the next push would
    // overwrite it.
    return &world->contacts.records[--world->contacts.count];
}

// Clears the fixture from waiting records so that none keeps a pointer to it after it is
// destroyed. The records themselves stay on the stack, so later readers must expect null fixtures.
void PhysicsWorld_ForgetFixture(PhysicsWorld* world, b2Fixture* fixture) {
    if (!world) return;
    for (int32_t i = 0; i < world->contacts.count; ++i) {
        PhysicsContact& record = world->contacts.records[i];
        if (record.fixtureA == fixture) record.fixtureA = nullptr;
        if (record.fixtureB == fixture) record.fixtureB = nullptr;
    }
    // The record being dispatched sits above the count.
    if (PhysicsContact* current = world->currentContact) {
        if (current->fixtureA == fixture) current->fixtureA = nullptr;
        if (current->fixtureB == fixture) current->fixtureB = nullptr;
    }
}

PhysicsContact* PhysicsWorld_IsCurrentContact(PhysicsWorld* world, CInstance* instance) {
    if (!world || !instance) return nullptr;
    PhysicsContact* contact = world->currentContact;
    if (!contact) return nullptr;
    if (contact->fixtureA && Physics_BodyInstance(contact->fixtureA->GetBody()) == instance) return contact;
    if (contact->fixtureB && Physics_BodyInstance(contact->fixtureB->GetBody()) == instance) return contact;
    return nullptr;
}

int32_t PhysicsWorld_GetCollisionPointCount(PhysicsWorld* world, CInstance* instance) {
    const PhysicsContact* contact = PhysicsWorld_IsCurrentContact(world, instance);
    if (!contact) return 0;
    int32_t total = 0;
    // Sensor contacts carry no manifold points, so they total 0 although a record exists.
    for (int32_t m = 0; m < contact->manifoldCount; ++m) total += contact->manifolds[m].pointCount;
    return total;
}

bool PhysicsWorld_GetCollisionPoint(PhysicsWorld* world, CInstance* instance, int32_t index, float* x, float* y) {
    const PhysicsContact* contact = PhysicsWorld_IsCurrentContact(world, instance);
    if (!contact) return false;
    int32_t at = 0;
    const PhysicsWorldManifold* m = FindPoint(contact, index, &at);
    if (!m) return false;
    // The scale turns pixels into physics units, so its inverse turns them back: at scale 0.1, a
    // coordinate of 3 becomes 30 pixels.
    const float inverse = 1.0f / world->scale;
    *x = (at == 0 ? m->point0X : m->point1X) * inverse;
    *y = (at == 0 ? m->point0Y : m->point1Y) * inverse;
    return true;
}

bool PhysicsWorld_GetCollisionNormal(PhysicsWorld* world, CInstance* instance, int32_t index, float* x, float* y) {
    const PhysicsContact* contact = PhysicsWorld_IsCurrentContact(world, instance);
    if (!contact) return false;
    int32_t at = 0;
    const PhysicsWorldManifold* m = FindPoint(contact, index, &at);
    if (!m) return false;
    *x = m->normalX;
    *y = m->normalY;
    return true;
}

// Leaves an empty stack that can be used again: the next push finds count equal to capacity and
// allocates ten records.
void PhysicsContactStack_Free(PhysicsContactStack* stack) {
    MemoryManager::Free(stack->records);
    stack->records = nullptr;
    stack->count = 0;
    stack->capacity = 0;
}
