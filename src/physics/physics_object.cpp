// The physics side of an instance: binding fixture definitions (the body is
// made on the first binding), collision categories from the game's collision
// events, fixture ids, the body operations behind the builtins and the
// variables, the overlap test, and destruction. Also the instance's own
// entry points for its body.
#include <cmath>
#include <cstdio>

#include "assets/assets.h"
#include "foundation/console.h"
#include "objects/instance.h"
#include "objects/object.h"
#include "objects/objects.h"
#include "physics/physics_internal.h"
#include "script/runtime_error.h"
#include "script/script.h"

namespace {

// Event kind handed to FindEvent; the other object's index goes in as the event's second key.
constexpr int32_t EVENT_COLLISION_KIND = 4;

// An awake body is left alone because SetAwake(true) would also restart its sleep timer.
void Wake(b2Body* body) {
    if (!body->IsAwake()) body->SetAwake(true);
}

// The filter is a heap object whose address sits in the fixture's user data. Null once
// Physics_FreeBodyFilters has cleared it, so a caller that may run later has to test for that.
PhysicsFilter* FilterOf(b2Fixture* fixture) {
    return reinterpret_cast<PhysicsFilter*>(fixture->GetUserData().pointer);
}

// Whether object a has a collision event with object b, or b with a.
bool Partners(int32_t a, int32_t b) {
    // Either lookup may come back null; a missing object simply contributes no event.
    const CObject* oa = Object_Lookup(a);
    const CObject* ob = Object_Lookup(b);
    return (oa && oa->FindEvent(EVENT_COLLISION_KIND, b)) || (ob && ob->FindEvent(EVENT_COLLISION_KIND, a));
}

// How many objects an object shares a collision event with (either side).
int32_t PartnerCount(int32_t object) {
    // Scans the whole object table with two event lookups per entry. An object with a collision
    // event against itself counts itself as a partner.
    int32_t count = 0;
    for (int32_t i = 0; i < Object_Count; ++i)
        if (Partners(object, i)) ++count;
    return count;
}

// Gives null for a missing object, a missing table or an unknown id, so the callers below need
// just one test.
b2Fixture* FindFixture(PhysicsObject* object, int32_t id) {
    if (!object || !object->fixtures) return nullptr;
    return object->fixtures->Find(id);
}

bool Finite2(float a, float b) { return std::isfinite(a) && std::isfinite(b); }

// Clamps to the range -PHYSICS_LIMIT to PHYSICS_LIMIT. NaN fails both comparisons and comes back
// unchanged, so callers test for finite values first.
float Held(float v) {
    if (v > PHYSICS_LIMIT) return PHYSICS_LIMIT;
    if (v < -PHYSICS_LIMIT) return -PHYSICS_LIMIT;
    return v;
}

}  // namespace

// The pointer is the one PhysicsWorld_BindFixture stores in the body definition. The const_cast is
// there because the library's GetUserData is not a const method.
CInstance* Physics_BodyInstance(const b2Body* body) {
    return reinterpret_cast<CInstance*>(const_cast<b2Body*>(body)->GetUserData().pointer);
}

// The library knows nothing of the filters hung on its fixtures, so they have to be deleted while
// the fixture list can still be walked. Zeroing the pointer makes FilterOf return null afterwards.
void Physics_FreeBodyFilters(b2Body* body) {
    for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext()) {
        delete FilterOf(f);
        f->GetUserData().pointer = 0;
    }
}

// Foretells the mass data after a change not yet made: extra is a fixture about to be added, and
// changed is counted at the given density instead of its own, so density 0 stands for its removal.
// With rotating set, the inertia is tested even if the body has fixed rotation now.
bool Physics_MassDataUsable(b2Body* body, const b2FixtureDef* extra, const b2Fixture* changed, float density,
                            bool rotating) {
    // Mirrors the library's mass update, in its order (a new fixture heads
    // the body's list), so that its inertia check can be met beforehand.
    float mass = 0.0f, inertia = 0.0f;
    b2Vec2 centre(0.0f, 0.0f);
    auto add = [&](const b2Shape* shape, float d) {
        // Massless fixtures are skipped, which is also how a fixture being removed drops out of
        // the sums.
        if (d == 0.0f) return;
        b2MassData md;
        shape->ComputeMass(&md, d);
        mass += md.mass;
        // A mass-weighted sum for now; it becomes the centre once divided by the total mass below.
        // The inertia summed next to it is about the body's origin, not the centre.
        centre += md.mass * md.center;
        inertia += md.I;
    };
    if (extra) add(extra->shape, extra->density);
    if (body) {
        for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext())
            add(f->GetShape(), f == changed ? density : f->GetDensity());
    }
    // Without mass there is nothing to divide by, and the centre stays at the origin.
    if (mass > 0.0f) centre *= 1.0f / mass;
    else mass = 1.0f;
    if (!std::isfinite(mass) || !std::isfinite(inertia) || !std::isfinite(centre.x) || !std::isfinite(centre.y))
        return false;
    // Moves the inertia from the origin to the centre of mass, which must leave something
    // positive. Mass 2 at (3, 0) with 0.5 of its own inertia gives 18.5 - 18 = 0.5 and passes. At
    // (10000, 0) the 0.5 is lost in float rounding beside 200000000, the difference is 0 and the
    // answer is false.
    if (inertia > 0.0f && (rotating || !(body && body->IsFixedRotation()))) return inertia - mass * b2Dot(centre, centre) > 0.0f;
    return true;
}

// ---------------------------------------------------------------- categories

int32_t PhysicsWorld_AssignCategory(PhysicsWorld* world, int32_t objectIndex) {
    // Objects without any collision partner take no slot, which saves the 32 there are for those
    // that need one.
    const int32_t partners = PartnerCount(objectIndex);
    if (partners == 0) return -1;
    int32_t owner = objectIndex;
    // Climbs to the furthest ancestor reached through parents with the same partner count, so that
    // a family shares one slot. With counts 2 for the object, 2 for its parent and 3 for its
    // grandparent, the parent becomes the owner. The guard ends the climb if the parent links form
    // a loop.
    for (int32_t guard = 0; guard < Object_Count; ++guard) {
        const CObject* object = Object_Lookup(owner);
        if (!object || object->m_parent < 0 || !Object_Lookup(object->m_parent)) break;
        if (PartnerCount(object->m_parent) != partners) break;
        owner = object->m_parent;
    }
    int32_t slot = -1;
    // A slot the owner already holds is reused, so repeated bindings of one family take no further
    // slots.
    for (int32_t i = 0; i < 32 && slot < 0; ++i)
        if (world->slots[i].owner == owner) slot = i;
    if (slot < 0) {
        for (int32_t i = 0; i < 32 && slot < 0; ++i) {
            // An owner of -1 marks a free slot. The slot index picks the category bit: slot 5 gets
            // 1 << 5 = 32. There are 32 slots because the filters keep the category as a 32-bit
            // value.
            if (world->slots[i].owner == -1) {
                slot = i;
                world->slots[i] = PhysicsCategorySlot{owner, uint64_t{1} << i, 0};
            }
        }
    }
    if (slot < 0) {
        char message[512];
        std::snprintf(message, sizeof message,
                      "Unable to assign a collision category for object %s.\nConsider using parenting to reduce "
                      "collision overheads where possible.",
                      Object_Name(owner));
        Error_ReportRuntime(message, false);
        return -1;
    }
    // Collisions need agreement from both sides, so both masks are widened. If this object has
    // slot 0 and a partner owns slot 3, slot 0's mask gains 8 and slot 3's mask gains 1. Partners
    // that own no slot are passed over.
    for (int32_t i = 0; i < Object_Count; ++i) {
        if (!Partners(objectIndex, i)) continue;
        for (PhysicsCategorySlot& other : world->slots) {
            if (other.owner != i) continue;
            world->slots[slot].mask |= other.category;
            other.mask |= world->slots[slot].category;
        }
    }
    return slot;
}

// Fixtures hold copies of their slot's category and mask, so a mask widened by a later assignment
// has to be copied out to the fixtures already in the world.
void PhysicsWorld_RefreshFilters(PhysicsWorld* world) {
    for (b2Body* body = world->world->GetBodyList(); body; body = body->GetNext()) {
        CInstance* instance = Physics_BodyInstance(body);
        if (!instance || !instance->i_physicsBody) continue;
        const int32_t slot = instance->i_physicsBody->categorySlot;
        if (slot < 0) continue;
        for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext()) {
            PhysicsFilter* filter = FilterOf(f);
            if (!filter) continue;
            const uint32_t category = static_cast<uint32_t>(world->slots[slot].category);
            const uint32_t mask = static_cast<uint32_t>(world->slots[slot].mask);
            // Refilter makes the library look at the fixture's contacts again, so it is kept for
            // fixtures whose values really changed.
            if (filter->category == category && filter->mask == mask) continue;
            filter->category = category;
            filter->mask = mask;
            f->Refilter();
        }
    }
}

// ---------------------------------------------------------------- binding

int32_t PhysicsWorld_BindFixture(PhysicsWorld* world, PhysicsFixture* fixture, CInstance* instance, float offsetX,
                                 float offsetY) {
    // Returns the new fixture's id, or -1 when the binding is refused. The offsets are in room
    // units and matter just for the first binding, which places the body.
    if (!world || !fixture || !instance) return -1;
    const char* name = Object_Name(instance->i_objectIndex);
    Physics_SetErrorObjectName(name);
    if (!PhysicsFixture_PrepareShape(fixture, instance)) return -1;
    if (!fixture->definition.shape) {
        char message[512];
        std::snprintf(message, sizeof message, "No fixture shape data present for %s\n", name);
        Error_Show(message, true);
        return -1;
    }
    const int32_t slot = PhysicsWorld_AssignCategory(world, instance->i_objectIndex);
    // Without a slot, category and mask both stay 0 and just the group is carried over.
    PhysicsFilter filter{0, 0, fixture->group};
    if (slot >= 0) {
        filter.category = static_cast<uint32_t>(world->slots[slot].category);
        filter.mask = static_cast<uint32_t>(world->slots[slot].mask);
    }
    // Works on a copy, so the user data set below does not end up in the shared definition.
    // CreateFixture clones the shape, which lets the definition be bound again or deleted
    // afterwards.
    b2FixtureDef def = fixture->definition;
    const b2BodyType type =
        def.density > 0.0f ? b2_dynamicBody : (fixture->kinematic ? b2_kinematicBody : b2_staticBody);

    PhysicsObject* object = instance->i_physicsBody;
    if (object) {
        b2Body* body = object->body;
        // A body emptied of its fixtures takes the type this fixture asks for, so the mass check
        // has to use that type. A body that has fixtures keeps its own.
        const b2BodyType bodyType = body->GetFixtureList() ? body->GetType() : type;
        if (bodyType == b2_dynamicBody && def.density > 0.0f && !Physics_MassDataUsable(body, &def, nullptr, 0.0f)) {
            Physics_Refuse("b2Body::ResetMassData: m_I > 0.0f");
            return -1;
        }
        if (!body->GetFixtureList() && body->GetType() != type) {
            // A gear's bodies keep their type: the library builds a gear's
            // island through them and reads past its arrays otherwise.
            if (Physics_BodyInGear(body)) {
                Physics_Refuse("b2Body::SetType: the body turns a gear joint");
                return -1;
            }
            body->SetType(type);
        }
        // Allocated after the last refusal, so no early return can leak it. From here the filter
        // belongs to the fixture.
        def.userData.pointer = reinterpret_cast<uintptr_t>(new PhysicsFilter(filter));
        b2Fixture* created = body->CreateFixture(&def);
        return PhysicsObject_AddFixture(object, created);
    }

    if (type == b2_dynamicBody && !Physics_MassDataUsable(nullptr, &def, nullptr, 0.0f)) {
        Physics_Refuse("b2Body::ResetMassData: m_I > 0.0f");
        return -1;
    }
    // Degrees to radians with the sign turned. At image angle 90 this is -pi/2, so an offset of
    // (10, 0) rotates to (0, -10) and the body lands 10 room units further along y, before
    // scaling.
    const float a = instance->i_imageAngle * -PHYSICS_PI / 180.0f;
    float rx = 0.0f, ry = 0.0f;
    if (offsetX != 0.0f || offsetY != 0.0f) {
        rx = offsetX * std::cos(a) - offsetY * std::sin(a);
        ry = offsetX * std::sin(a) + offsetY * std::cos(a);
    }
    float px, py, angle;
    // Subtracts in double before scaling, and rejects the values before any body exists, so a
    // refusal leaves nothing to undo.
    if (!Physics_Clamp((static_cast<double>(instance->i_x) - rx) * world->scale, &px) ||
        !Physics_Clamp((static_cast<double>(instance->i_y) - ry) * world->scale, &py) || !Physics_Clamp(a, &angle)) {
        Physics_Refuse("b2World::CreateBody: position or angle is not finite");
        return -1;
    }
    b2BodyDef bodyDef;
    bodyDef.type = type;
    bodyDef.position.Set(px, py);
    bodyDef.angle = angle;
    bodyDef.linearDamping = fixture->linearDamping;
    bodyDef.angularDamping = fixture->angularDamping;
    bodyDef.awake = fixture->awake;
    bodyDef.allowSleep = true;
    bodyDef.userData.pointer = reinterpret_cast<uintptr_t>(instance);
    b2Body* body = world->world->CreateBody(&bodyDef);
    def.userData.pointer = reinterpret_cast<uintptr_t>(new PhysicsFilter(filter));
    b2Fixture* created = body->CreateFixture(&def);

    object = new PhysicsObject();
    object->world = world;
    object->body = body;
    object->offsetX = offsetX;
    object->offsetY = offsetY;
    // Starts equal to the current position, so the two show no movement yet.
    object->previousX = body->GetPosition().x;
    object->previousY = body->GetPosition().y;
    object->categorySlot = slot;
    object->nextFixtureId = 0;
    object->fixtures = new CChainedHash<b2Fixture>(16);
    instance->i_physicsBody = object;
    const int32_t id = PhysicsObject_AddFixture(object, created);
    // Has to come after i_physicsBody is set, since the refresh skips instances without it. The
    // slot taken for this body may have widened the masks of others.
    PhysicsWorld_RefreshFilters(world);
    return id;
}

int32_t PhysicsObject_AddFixture(PhysicsObject* object, b2Fixture* fixture) {
    // Ids count up and are not reused after a removal. The number is used up even if the fixture
    // is not found on the body, a null one included; such an id then finds nothing.
    const int32_t id = object->nextFixtureId++;
    for (b2Fixture* f = object->body->GetFixtureList(); f; f = f->GetNext()) {
        if (f == fixture) {
            object->fixtures->Insert(id, fixture);
            break;
        }
    }
    return id;
}

bool PhysicsObject_RemoveFixture(PhysicsObject* object, int32_t id) {
    b2Fixture* fixture = FindFixture(object, id);
    if (!fixture) return false;
    // The fixtures left must still give the library usable mass data.
    if (object->body->GetType() == b2_dynamicBody && !Physics_MassDataUsable(object->body, nullptr, fixture, 0.0f)) {
        Physics_Refuse("b2Body::ResetMassData: m_I > 0.0f");
        return false;
    }
    // The world must drop its references and the filter must be freed while the fixture still
    // exists, because DestroyFixture releases the memory both steps read. The table entry goes by
    // id and can wait until last.
    PhysicsWorld_ForgetFixture(object->world, fixture);
    delete FilterOf(fixture);
    object->body->DestroyFixture(fixture);
    object->fixtures->Delete(id);
    return true;
}

// An unknown id reads as 0 here and in the two getters below, the same as a real value of 0.
float PhysicsObject_GetFriction(PhysicsObject* object, int32_t id) {
    b2Fixture* f = FindFixture(object, id);
    return f ? f->GetFriction() : 0.0f;
}
float PhysicsObject_GetDensity(PhysicsObject* object, int32_t id) {
    b2Fixture* f = FindFixture(object, id);
    return f ? f->GetDensity() : 0.0f;
}
float PhysicsObject_GetRestitution(PhysicsObject* object, int32_t id) {
    b2Fixture* f = FindFixture(object, id);
    return f ? f->GetRestitution() : 0.0f;
}

void PhysicsObject_SetFriction(PhysicsObject* object, int32_t id, float value) {
    b2Fixture* f = FindFixture(object, id);
    // Non-finite values are ignored without a message. The library mixes friction when a contact
    // begins, so contacts already made keep the old value.
    if (f && std::isfinite(value)) f->SetFriction(Held(value));
}

void PhysicsObject_SetRestitution(PhysicsObject* object, int32_t id, float value) {
    b2Fixture* f = FindFixture(object, id);
    if (f && std::isfinite(value)) f->SetRestitution(Held(value));
}

void PhysicsObject_SetDensity(PhysicsObject* object, int32_t id, float value) {
    b2Fixture* f = FindFixture(object, id);
    if (!f) return;
    if (!std::isfinite(value) || value < 0.0f) {
        Physics_Refuse("b2Fixture::SetDensity: b2IsValid(density) && density >= 0.0f");
        return;
    }
    // Positive densities are held between 1e-9 and 1e9, while exactly 0 stays 0 and makes the
    // fixture massless.
    if (value > 0.0f) value = value < 1e-9f ? 1e-9f : (value > 1e9f ? 1e9f : value);
    if (object->body->GetType() == b2_dynamicBody && !Physics_MassDataUsable(object->body, nullptr, f, value)) {
        Physics_Refuse("b2Body::ResetMassData: m_I > 0.0f");
        return;
    }
    f->SetDensity(value);
    // SetDensity alone leaves the body's mass as it was; this recomputes it.
    object->body->ResetMassData();
}

// ---------------------------------------------------------------- body operations

void PhysicsObject_SetPosition(PhysicsObject* object, float x, float y) {
    if (!Finite2(x, y)) {
        Physics_Refuse("b2Body::SetTransform: position is not finite");
        return;
    }
    // Takes physics world units, not room units, and keeps the angle. SetTransform does not wake a
    // sleeping body, hence the Wake.
    object->body->SetTransform(b2Vec2(Held(x), Held(y)), object->body->GetAngle());
    Wake(object->body);
}

void PhysicsObject_SetRotation(PhysicsObject* object, float degrees) {
    // Converts degrees without turning the sign, unlike the image angle in
    // PhysicsWorld_BindFixture: 90 gives +pi/2.
    const float angle = degrees * PHYSICS_PI / 180.0f;
    if (!std::isfinite(angle)) {
        Physics_Refuse("b2Body::SetTransform: angle is not finite");
        return;
    }
    object->body->SetTransform(object->body->GetPosition(), Held(angle));
    Wake(object->body);
}

void PhysicsObject_SetLinearVelocity(PhysicsObject* object, float vx, float vy) {
    if (!Finite2(vx, vy)) {
        Physics_Refuse("b2Body::SetLinearVelocity: velocity is not finite");
        return;
    }
    vx = Held(vx);
    vy = Held(vy);
    b2Body* body = object->body;
    // The library ignores velocities on static bodies, so one that is told to move becomes
    // kinematic first. A zero velocity leaves it static.
    if (vx * vx + vy * vy > 0.0f && body->GetType() == b2_staticBody) body->SetType(b2_kinematicBody);
    if (body->GetType() != b2_staticBody) {
        if (vx != 0.0f || vy != 0.0f) Wake(body);
        body->SetLinearVelocity(b2Vec2(vx, vy));
    }
    // Also reached with a zero velocity, so stopping a body wakes it too.
    Wake(body);
}

void PhysicsObject_SetAngularVelocity(PhysicsObject* object, float degreesPerSecond) {
    const float w = degreesPerSecond * PHYSICS_PI / 180.0f;
    if (!std::isfinite(w)) {
        Physics_Refuse("b2Body::SetAngularVelocity: velocity is not finite");
        return;
    }
    b2Body* body = object->body;
    // No change of type here, unlike the linear case: a static body drops the spin.
    if (body->GetType() != b2_staticBody) {
        if (w != 0.0f) Wake(body);
        body->SetAngularVelocity(Held(w));
    }
    Wake(body);
}

void PhysicsObject_SetMassData(PhysicsObject* object, float mass, float centreX, float centreY, float inertia) {
    if (!std::isfinite(mass) || !Finite2(centreX, centreY) || !std::isfinite(inertia)) {
        Physics_Refuse("b2Body::SetMassData: mass data is not finite");
        return;
    }
    b2MassData data;
    data.mass = Held(mass);
    data.center.Set(Held(centreX), Held(centreY));
    data.I = Held(inertia);
    b2Body* body = object->body;
    // The library replaces a mass of 0 or less by 1, so the check does the same. The inertia is
    // about the body's origin: mass 2 centred at (1, 0) with inertia 2 leaves 2 - 2 = 0 and is
    // refused, while inertia 3 leaves 1 and is accepted.
    const float m = data.mass > 0.0f ? data.mass : 1.0f;
    if (body->GetType() == b2_dynamicBody && data.I > 0.0f && !body->IsFixedRotation() &&
        !(data.I - m * b2Dot(data.center, data.center) > 0.0f)) {
        Physics_Refuse("b2Body::SetMassData: m_I > 0.0f");
        return;
    }
    body->SetMassData(&data);
}

namespace {

// Forces and impulses move just dynamic bodies. Callers test this first, so other bodies return
// quietly even when the values are not finite.
bool Pushable(PhysicsObject* object) { return object->body->GetType() == b2_dynamicBody; }

// Clamps the four values in place, but not before all of them have proved finite.
bool Checked4(float* a, float* b, float* c, float* d) {
    if (!Finite2(*a, *b) || !Finite2(*c, *d)) {
        Physics_Refuse("b2Body::ApplyForce: value is not finite");
        return false;
    }
    *a = Held(*a);
    *b = Held(*b);
    *c = Held(*c);
    *d = Held(*d);
    return true;
}

}  // namespace

void PhysicsObject_ApplyForce(PhysicsObject* object, float px, float py, float fx, float fy) {
    if (!Pushable(object) || !Checked4(&px, &py, &fx, &fy)) return;
    // The arguments swap places: this function takes the point first, the library the force. Both
    // are in world coordinates, and a point away from the centre of mass also adds torque.
    object->body->ApplyForce(b2Vec2(fx, fy), b2Vec2(px, py), true);
}

void PhysicsObject_ApplyImpulse(PhysicsObject* object, float px, float py, float ix, float iy) {
    if (!Pushable(object) || !Checked4(&px, &py, &ix, &iy)) return;
    // Changes the velocity at once, whereas a force acts over the next step.
    object->body->ApplyLinearImpulse(b2Vec2(ix, iy), b2Vec2(px, py), true);
}

void PhysicsObject_ApplyLocalForce(PhysicsObject* object, float px, float py, float fx, float fy) {
    if (!Pushable(object) || !Checked4(&px, &py, &fx, &fy)) return;
    b2Body* body = object->body;
    // The force is just rotated, the point is rotated and moved. For a body at (5, 0) turned by 90
    // degrees, local force (1, 0) becomes (0, 1) and local point (1, 0) becomes (5, 1).
    body->ApplyForce(body->GetWorldVector(b2Vec2(fx, fy)), body->GetWorldPoint(b2Vec2(px, py)), true);
}

void PhysicsObject_ApplyLocalImpulse(PhysicsObject* object, float px, float py, float ix, float iy) {
    if (!Pushable(object) || !Checked4(&px, &py, &ix, &iy)) return;
    b2Body* body = object->body;
    body->ApplyLinearImpulse(body->GetWorldVector(b2Vec2(ix, iy)), body->GetWorldPoint(b2Vec2(px, py)), true);
}

void PhysicsObject_ApplyTorque(PhysicsObject* object, float torque) {
    if (!Pushable(object)) return;
    if (!std::isfinite(torque)) {
        Physics_Refuse("b2Body::ApplyTorque: value is not finite");
        return;
    }
    object->body->ApplyTorque(Held(torque), true);
}

void PhysicsObject_ApplyAngularImpulse(PhysicsObject* object, float impulse) {
    if (!Pushable(object)) return;
    if (!std::isfinite(impulse)) {
        Physics_Refuse("b2Body::ApplyAngularImpulse: value is not finite");
        return;
    }
    object->body->ApplyAngularImpulse(Held(impulse), true);
}

bool Physics_TestOverlap(PhysicsWorld*, CInstance* instance, CInstance* other, float x, float y, float angle) {
    if (!instance || !other || !instance->i_physicsBody || !other->i_physicsBody) return false;
    b2Body* first = instance->i_physicsBody->body;
    b2Body* second = other->i_physicsBody->body;
    if (!first->GetFixtureList()) return false;
    if (!Finite2(x, y) || !std::isfinite(angle)) return false;
    // A pretend placement for the first instance, in physics units and radians. Its body is not
    // moved, while the other is tested where it stands. Collision filters play no part.
    const b2Transform placed(b2Vec2(Held(x), Held(y)), b2Rot(Held(angle)));
    for (b2Fixture* f = first->GetFixtureList(); f; f = f->GetNext()) {
        for (b2Fixture* g = second->GetFixtureList(); g; g = g->GetNext()) {
            if (b2TestOverlap(f->GetShape(), 0, g->GetShape(), 0, placed, second->GetTransform())) return true;
        }
    }
    return false;
}

// Frees what the object holds but not the object itself; Physics_DestroyInstanceBody deletes that.
void PhysicsObject_Destroy(PhysicsObject* object) {
    if (!object) return;
    if (object->body) PhysicsWorld_DestroyBody(object->world, object);
    delete object->fixtures;
    object->fixtures = nullptr;
}

// ---------------------------------------------------------------- the instance's entry points

void Physics_DestroyInstanceBody(CInstance* instance) {
    if (!instance->i_physicsBody) return;
    PhysicsObject_Destroy(instance->i_physicsBody);
    delete instance->i_physicsBody;
    // Cleared so that the refresh and the overlap test see an instance without a body, and a
    // second call returns at once.
    instance->i_physicsBody = nullptr;
}

// Builds a temporary fixture definition from the object's settings, binds it to the instance and
// deletes it again. Objects without physics and instances without an existing sprite get no body.
void Physics_CreateInstanceFixture(CInstance* instance, CRoom* room) {
    CObject* object = instance->i_object;
    if (!object || !object->m_usesPhysics || !Sprite_Exists(instance->i_spriteIndex)) return;
    PhysicsWorld* world = Physics_Host.Room_PhysicsWorld(room);
    if (!world) return;
    PhysicsFixture* fixture = PhysicsFixture_Create();
    if (!fixture) return;
    const char* name = Object_Name(instance->i_objectIndex);
    const float scale = world->scale;
    float offsetX = 0.0f, offsetY = 0.0f;
    const float* points = object->m_shapePoints;
    // Counts points as x, y pairs; without an array it is 0 and nothing is read.
    const int32_t count = points ? object->m_pointCount : 0;
    if (object->m_shape == 0) {
        if (count < 2) {
            char message[512];
            std::snprintf(message, sizeof message, "Corrupt shape data for %s\n", name);
            Error_Show(message, false);
        }
        float s = instance->i_imageXScale;
        // Written as a negated less-than so that a NaN scale also lands here and is replaced by 1.
        if (!(std::fabs(instance->i_imageXScale - instance->i_imageYScale) < 0.0001f)) {
            char message[512];
            std::snprintf(message, sizeof message,
                          "Image scale for physics object using circle collision should not vary across axes: %s\n",
                          name);
            Error_Show(message, false);
            s = 1.0f;
        }
        // The fixture is still built from what there is: a missing centre or
        // radius reads as 0 rather than past the end of the points.
        const float centreX = count >= 1 ? points[0] : 0.0f;
        const float centreY = count >= 1 ? points[1] : 0.0f;
        // The radius is the x of the second pair, so two points must be present.
        const float radius = count >= 2 ? points[2] : 0.0f;
        // The radius goes to physics units here, but the offsets stay in room units because the
        // binding scales them. With world scale 0.1, image scale 2, radius 16 and centre (16, 16),
        // the radius is 3.2 and the offset (-32, -32), which puts an unrotated body 32 units
        // further along both axes.
        PhysicsFixture_SetCircle(fixture, radius * scale * s);
        offsetX = -centreX * s;
        offsetY = -centreY * s;
    } else {
        PhysicsFixture_SetPolygon(fixture);
        // Mirroring along one axis reverses the winding of the polygon, so the points are read
        // backwards to restore it: with 4 points, k = 0 reads point 3. Mirroring along both axes
        // is a half turn and keeps the order.
        const bool reverse = instance->i_imageXScale * instance->i_imageYScale < 0.0f;
        for (int32_t k = 0; k < count; ++k) {
            const int32_t i = reverse ? count - 1 - k : k;
            PhysicsFixture_AddPoint(fixture, points[2 * i] * scale * instance->i_imageXScale,
                                    points[2 * i + 1] * scale * instance->i_imageYScale);
        }
    }
    PhysicsFixture_SetScalars(fixture, object->m_density, object->m_restitution, object->m_collisionGroup,
                              object->m_linearDamping, object->m_angularDamping, object->m_friction,
                              object->m_sensor, object->m_awake, object->m_kinematic);
    PhysicsWorld_BindFixture(world, fixture, instance, offsetX, offsetY);
    // Runs whether or not the binding succeeded; a fixture that was made has its own clone of the
    // shape.
    PhysicsFixture_Delete(fixture->id);
}
