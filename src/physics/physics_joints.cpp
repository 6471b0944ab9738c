// Joints: the registry of joint ids over the whole run, the nine kinds built
// from the builtins' arguments, and the numbered joint values. A rope is a
// distance joint held between 0 and its length; spring settings are kept as
// given and handed to the library as stiffness and damping.
#include <cmath>
#include <initializer_list>

#include "foundation/memory_manager.h"
#include "physics/physics_internal.h"

namespace {

// Joint records keyed by id, shared by all physics worlds, so an id alone finds a joint whichever
// world made it. The link runs both ways: the registry leads from id to record, and the library
// joint's user data leads back to the same record. Creation sets both links and Unregister cuts
// both.
CChainedHash<PhysicsJoint>* g_registry = nullptr;
// Last id handed out. It is raised before use, so the first joint gets 1, and deleting a joint
// does not release its number: after 1, 2 and 3, deleting 2 still makes the next one 4.
int32_t g_lastJointId = 0;

// Builds the table on first use, so code that runs before a joint exists, such as a lookup of an
// unknown id, still gets a valid table.
CChainedHash<PhysicsJoint>* Registry() {
    if (!g_registry) g_registry = new CChainedHash<PhysicsJoint>(512);
    return g_registry;
}

// Reads the record from the joint's user data. Zero there yields null, which is how a joint whose
// record was already dropped is recognised. The joint itself must not be null.
PhysicsJoint* EntryOf(const b2Joint* joint) {
    return reinterpret_cast<PhysicsJoint*>(const_cast<b2Joint*>(joint)->GetUserData().pointer);
}

// Drops the record but leaves the library joint alive, so the caller must destroy it or know that
// the library will. It writes to the joint, so it has to run before that joint is freed, and the
// entry pointer is dead afterwards.
void Unregister(PhysicsJoint* entry) {
    Registry()->Delete(entry->id);
    entry->joint->GetUserData().pointer = 0;
    delete entry;
}

// The test matters because SetAwake(true) also restarts the body's sleep timer; a body that is
// already awake keeps its progress towards sleep.
void Wake(b2Body* body) {
    if (!body->IsAwake()) body->SetAwake(true);
}

void WakeBoth(const PhysicsObject* a, const PhysicsObject* b) {
    Wake(a->body);
    Wake(b->body);
}

// Converts a script value to library units: false when it is not finite.
bool Units(double value, double factor, float* out) { return Physics_Clamp(value * factor, out); }

// Shared gate of the creation functions. Missing objects or bodies fail quietly, while a foreign
// world or a joint from a body to itself is reported, since the library would assert or corrupt
// its lists on those. Callers turn false into -1.
bool Usable(const PhysicsWorld* world, const PhysicsObject* a, const PhysicsObject* b) {
    if (!world || !a || !b || !a->body || !b->body) return false;
    if (a->world != world || b->world != world) {
        Physics_Refuse("b2World::CreateJoint: a body belongs to another world");
        return false;
    }
    if (a->body == b->body) {
        Physics_Refuse("b2Joint: def->bodyA != def->bodyB");
        return false;
    }
    return true;
}

// Creates the joint and its record, then stores the spring settings over the zeros that creation
// left. Kinds without a spring use the defaults. Returns the new id, or -1 when the library gave
// no joint.
int32_t Register(PhysicsWorld* world, const b2JointDef& def, int32_t kind, float frequency = 0.0f,
                 float dampingRatio = 0.0f) {
    PhysicsJoint* entry = PhysicsWorld_CreateJoint(world, &def, kind);
    if (!entry) return -1;
    entry->frequency = frequency;
    entry->dampingRatio = dampingRatio;
    return entry->id;
}

// The distance joint's spring: frequency 0 holds it rigid at its length,
// anything else is a spring without limits.
void DistanceSpring(b2DistanceJoint* joint, float frequency, float dampingRatio) {
    // Exact comparison with zero: this is the value that selects the rigid form, and a distance
    // joint starts with it because its record's frequency is zero.
    if (frequency == 0.0f) {
        joint->SetStiffness(0.0f);
        joint->SetDamping(0.0f);
        joint->SetMinLength(joint->GetLength());
        joint->SetMaxLength(joint->GetLength());
        return;
    }
    float stiffness = 0.0f, damping = 0.0f;
    // Turns frequency and ratio into coefficients from the two bodies' masses at this moment. For
    // a combined mass of 1, 4 Hz and ratio 0.5: omega is 25.13, stiffness is omega squared, about
    // 632, and damping is 2 x 0.5 x 25.13, about 25.1. A later mass change does not update them.
    b2LinearStiffness(stiffness, damping, frequency, dampingRatio, joint->GetBodyA(), joint->GetBodyB());
    // The limits are opened wide so that the spring alone governs the length; limits left over
    // from the rigid form would keep it from stretching.
    joint->SetMinLength(0.0f);
    joint->SetMaxLength(PHYSICS_LIMIT);
    joint->SetStiffness(stiffness);
    joint->SetDamping(damping);
}

float InverseStep(const PhysicsJoint* entry) {
    // The current room's world supplies the rate when there is one; the world that owns the joint
    // is the fallback.
    const PhysicsWorld* world = Physics_Host.Room_CurrentPhysicsWorld();
    if (!world) world = entry->world;
    return 1.0f / static_cast<float>(world->updateSpeed);
}

float Scale(const PhysicsJoint* entry) { return entry->world->scale; }

}  // namespace

// Single place where a joint and its record come into being together. The world must not be null.
// The definition's values must already be checked, as the wrappers below do, because they reach
// the library unchanged.
PhysicsJoint* PhysicsWorld_CreateJoint(PhysicsWorld* world, const b2JointDef* definition, int32_t kind) {
    b2Joint* joint = world->world->CreateJoint(definition);
    // The library returns null when asked for a joint in the middle of a step. Leaving here means
    // no id is spent and no record exists without a joint.
    if (!joint) return nullptr;
    PhysicsJoint* entry = new PhysicsJoint();
    entry->world = world;
    entry->joint = joint;
    entry->id = ++g_lastJointId;
    entry->kind = kind;
    entry->frequency = 0.0f;
    entry->dampingRatio = 0.0f;
    // The back link lets code that holds just a library joint, such as a walk over a body's joint
    // list, reach the record and its id.
    joint->GetUserData().pointer = reinterpret_cast<uintptr_t>(entry);
    Registry()->Insert(entry->id, entry);
    return entry;
}

PhysicsJoint* PhysicsJoint_Find(int32_t id) { return Registry()->Find(id); }

// Accepts null, unlike EntryOf, and also gives null for a joint whose record is gone.
PhysicsJoint* PhysicsJoint_FindByJoint(const b2Joint* joint) { return joint ? EntryOf(joint) : nullptr; }

// Must be called while the joint is still readable, since it clears the joint's user data. A joint
// without a record is ignored, so a second call does nothing.
void PhysicsJoint_Forget(const b2Joint* joint) {
    if (PhysicsJoint* entry = PhysicsJoint_FindByJoint(joint)) Unregister(entry);
}

// Returns false for an unknown id. The world argument is ignored because the record knows its own
// world. Deleting a revolute or prismatic joint also ends the gears built on it, so their ids stop
// resolving too.
bool PhysicsWorld_DeleteJoint(PhysicsWorld*, int32_t id) {
    PhysicsJoint* entry = Registry()->Find(id);
    if (!entry) return false;
    // A joint is destroyed in the world that made it. Gear joints over it go
    // first: the library would leave them pointing at a freed joint.
    b2World* world = entry->world->world;
    // Copied out now because the record is freed before the joint is destroyed.
    b2Joint* joint = entry->joint;
    // Gears can be made over these two kinds alone, so other kinds skip the walk over the world's
    // joints.
    if (joint->GetType() == e_revoluteJoint || joint->GetType() == e_prismaticJoint) {
        b2Joint* next = nullptr;
        for (b2Joint* j = world->GetJointList(); j; j = next) {
            // Taken before the joint can be destroyed, as its own next pointer is freed with it.
            next = j->GetNext();
            if (j->GetType() != e_gearJoint) continue;
            auto* gear = static_cast<b2GearJoint*>(j);
            // A gear may hold the doomed joint in either place, so both are compared.
            if (gear->GetJoint1() != joint && gear->GetJoint2() != joint) continue;
            if (PhysicsJoint* gearEntry = EntryOf(j)) {
                // The next joint in the list may be this gear's successor only.
                next = j->GetNext();
                Unregister(gearEntry);
            }
            world->DestroyJoint(j);
        }
    }
    // The record goes first because Unregister writes into the joint, which the next call frees.
    Unregister(entry);
    world->DestroyJoint(joint);
    return true;
}

// Walks the whole world's joint list rather than the body's own: a joint is linked into the lists
// of two bodies, while a gear depends on four, so the body's list could miss it. The cost grows
// with the number of joints in the world.
bool Physics_BodyInGear(const b2Body* body) {
    for (b2Joint* j = const_cast<b2Body*>(body)->GetWorld()->GetJointList(); j; j = j->GetNext()) {
        if (j->GetType() != e_gearJoint) continue;
        auto* gear = static_cast<b2GearJoint*>(j);
        for (b2Joint* turned : {gear->GetJoint1(), gear->GetJoint2()})
            if (turned->GetBodyA() == body || turned->GetBodyB() == body) return true;
    }
    return false;
}

void Physics_DeleteBodyJoints(b2Body* body) {
    // Starts again from the head of the list on each pass instead of keeping a next pointer,
    // because deleting one joint can also remove gears, and a saved edge might belong to one of
    // them.
    for (;;) {
        b2JointEdge* edge = body->GetJointList();
        if (!edge) return;
        PhysicsJoint* entry = EntryOf(edge->joint);
        if (entry) {
            PhysicsWorld_DeleteJoint(entry->world, entry->id);
        } else {
            // A joint without an entry still goes, so the loop ends.
            body->GetWorld()->DestroyJoint(edge->joint);
        }
    }
}

// Switches the motor of the three kinds that have one and ignores other kinds. Both bodies are
// woken first, whether the motor goes on or off, since the library does not solve sleeping bodies
// and the change would not show.
void PhysicsJoint_EnableMotor(PhysicsJoint* entry, bool flag) {
    b2Joint* joint = entry->joint;
    switch (joint->GetType()) {
        case e_wheelJoint:
            Wake(joint->GetBodyA());
            Wake(joint->GetBodyB());
            static_cast<b2WheelJoint*>(joint)->EnableMotor(flag);
            break;
        case e_prismaticJoint:
            Wake(joint->GetBodyA());
            Wake(joint->GetBodyB());
            static_cast<b2PrismaticJoint*>(joint)->EnableMotor(flag);
            break;
        case e_revoluteJoint:
            Wake(joint->GetBodyA());
            Wake(joint->GetBodyB());
            static_cast<b2RevoluteJoint*>(joint)->EnableMotor(flag);
            break;
        default:
            break;
    }
}

// Reads a numbered value. A field that does not fit the joint's kind, or an unknown number, gives
// 0, so 0 does not prove that the joint has the property. Positions and lengths are divided by the
// scale to return to pixels: 10 units at scale 0.1 is 100.
double PhysicsJoint_GetValue(PhysicsJoint* entry, int32_t field) {
    b2Joint* joint = entry->joint;
    // The recorded kind is used instead of the library's type, because the library reports a rope
    // as a plain distance joint. At most one of the typed pointers below is non-null.
    const int32_t kind = entry->kind;
    const float scale = Scale(entry);
    auto* revolute = kind == e_revoluteJoint ? static_cast<b2RevoluteJoint*>(joint) : nullptr;
    auto* prismatic = kind == e_prismaticJoint ? static_cast<b2PrismaticJoint*>(joint) : nullptr;
    auto* wheel = kind == e_wheelJoint ? static_cast<b2WheelJoint*>(joint) : nullptr;
    auto* weld = kind == e_weldJoint ? static_cast<b2WeldJoint*>(joint) : nullptr;
    auto* distance =
        (kind == e_distanceJoint || kind == PHYSICS_JOINT_ROPE) ? static_cast<b2DistanceJoint*>(joint) : nullptr;
    auto* pulley = kind == e_pulleyJoint ? static_cast<b2PulleyJoint*>(joint) : nullptr;
    auto* friction = kind == e_frictionJoint ? static_cast<b2FrictionJoint*>(joint) : nullptr;
    switch (field) {
        case 0: return joint->GetAnchorA().x / scale;
        case 1: return joint->GetAnchorA().y / scale;
        case 2: return joint->GetAnchorB().x / scale;
        case 3: return joint->GetAnchorB().y / scale;
        case 4: return joint->GetReactionForce(InverseStep(entry)).x;
        case 5: return joint->GetReactionForce(InverseStep(entry)).y;
        case 6: return joint->GetReactionTorque(InverseStep(entry));
        case 7:
            if (wheel) return wheel->GetMotorSpeed();
            if (prismatic) return prismatic->GetMotorSpeed();
            if (revolute) return revolute->GetMotorSpeed();
            return 0;
        case 8:
            // Angles here come back in radians, as the library holds them, unlike the limits in
            // fields 19 and 20, which are converted to degrees.
            if (revolute) return revolute->GetJointAngle();
            if (weld) return weld->GetReferenceAngle();
            return 0;
        case 9:
            if (wheel) return wheel->GetMotorTorque(InverseStep(entry));
            if (revolute) return revolute->GetMotorTorque(InverseStep(entry));
            return 0;
        case 10:
            if (wheel) return wheel->GetMaxMotorTorque();
            if (revolute) return revolute->GetMaxMotorTorque();
            return 0;
        case 11:
            if (wheel) return wheel->GetJointTranslation() / scale;
            if (prismatic) return prismatic->GetJointTranslation() / scale;
            return 0;
        case 12:
            if (wheel) return wheel->GetJointLinearSpeed();
            if (prismatic) return prismatic->GetJointSpeed();
            return 0;
        case 13: return prismatic ? prismatic->GetMotorForce(InverseStep(entry)) : 0;
        case 14: return prismatic ? prismatic->GetMaxMotorForce() : 0;
        case 15:
            // A rope shares the distance pointer, so the kind is tested again; its length is read
            // through field 22 and it gives 0 here.
            if (distance && kind == e_distanceJoint) return distance->GetLength() / scale;
            if (pulley) return pulley->GetLengthA() / scale;
            return 0;
        case 16: return pulley ? pulley->GetLengthB() / scale : 0;
        // Served from the record, since the library keeps just the coefficients worked out from
        // these settings and the bodies' masses.
        case 17: return (weld || wheel || (distance && kind == e_distanceJoint)) ? entry->dampingRatio : 0;
        case 18: return (weld || wheel || (distance && kind == e_distanceJoint)) ? entry->frequency : 0;
        case 19: return revolute ? revolute->GetLowerLimit() * 180.0f / PHYSICS_PI : 0;
        case 20: return revolute ? revolute->GetUpperLimit() * 180.0f / PHYSICS_PI : 0;
        case 21: return revolute ? (revolute->IsLimitEnabled() ? 1 : 0) : 0;
        case 22: return kind == PHYSICS_JOINT_ROPE ? distance->GetMaxLength() / scale : 0;
        case 23: return friction ? friction->GetMaxTorque() : 0;
        case 24: return friction ? friction->GetMaxForce() : 0;
        default: return 0;
    }
}

// Writes a numbered value. Fields without a case here can be read but not set, and a field that
// does not fit the kind is ignored quietly. A value that is not finite is refused before the field
// is looked at; a huge one is held to the library limit.
void PhysicsJoint_SetValue(PhysicsJoint* entry, int32_t field, double value) {
    b2Joint* joint = entry->joint;
    const int32_t kind = entry->kind;
    const float scale = Scale(entry);
    float v;
    if (!Physics_Clamp(value, &v)) {
        Physics_Refuse("b2Joint: value is not finite");
        return;
    }
    auto* revolute = kind == e_revoluteJoint ? static_cast<b2RevoluteJoint*>(joint) : nullptr;
    auto* prismatic = kind == e_prismaticJoint ? static_cast<b2PrismaticJoint*>(joint) : nullptr;
    auto* wheel = kind == e_wheelJoint ? static_cast<b2WheelJoint*>(joint) : nullptr;
    auto* weld = kind == e_weldJoint ? static_cast<b2WeldJoint*>(joint) : nullptr;
    auto* distance = kind == e_distanceJoint ? static_cast<b2DistanceJoint*>(joint) : nullptr;
    // Ropes are kept apart from distance joints here, unlike in the getter, so writing the length
    // or spring fields cannot turn a rope into a rigid rod or a spring.
    auto* rope = kind == PHYSICS_JOINT_ROPE ? static_cast<b2DistanceJoint*>(joint) : nullptr;
    auto* friction = kind == e_frictionJoint ? static_cast<b2FrictionJoint*>(joint) : nullptr;
    float scaled;
    switch (field) {
        case 7:
            if (!wheel && !prismatic && !revolute) return;
            // A sleeping pair is not solved, so both bodies wake for the new speed to take effect.
            Wake(joint->GetBodyA());
            Wake(joint->GetBodyB());
            if (wheel) wheel->SetMotorSpeed(v);
            if (prismatic) prismatic->SetMotorSpeed(v);
            if (revolute) revolute->SetMotorSpeed(v);
            return;
        case 10:
            if (wheel) wheel->SetMaxMotorTorque(v);
            if (revolute) revolute->SetMaxMotorTorque(v);
            return;
        case 14:
            if (prismatic) prismatic->SetMaxMotorForce(v);
            return;
        case 15:
            if (!distance || !Units(v, scale, &scaled)) return;
            distance->SetLength(scaled);
            // The joint's limits are stored apart from its length, so the spring settings are
            // applied again after a length change.
            DistanceSpring(distance, entry->frequency, entry->dampingRatio);
            return;
        case 17:
        case 18: {
            if (!weld && !wheel && !distance) return;
            // The setting is stored first and both coefficients are then worked out again, because
            // damping depends on frequency as well as on the ratio. Changing one setting therefore
            // reuses the recorded value of the other.
            if (field == 17) entry->dampingRatio = v;
            else entry->frequency = v;
            float stiffness = 0.0f, damping = 0.0f;
            if (weld) {
                // A weld's spring resists rotation, so it is derived from the bodies' rotational
                // inertia rather than their mass. Frequency 0 gives zero stiffness, which the
                // library solves as a rigid weld.
                b2AngularStiffness(stiffness, damping, entry->frequency, entry->dampingRatio, joint->GetBodyA(),
                                   joint->GetBodyB());
                weld->SetStiffness(stiffness);
                weld->SetDamping(damping);
            } else if (wheel) {
                b2LinearStiffness(stiffness, damping, entry->frequency, entry->dampingRatio, joint->GetBodyA(),
                                  joint->GetBodyB());
                wheel->SetStiffness(stiffness);
                wheel->SetDamping(damping);
            } else {
                DistanceSpring(distance, entry->frequency, entry->dampingRatio);
            }
            return;
        }
        case 19:
        case 20: {
            if (!revolute) return;
            const float angle = v * PHYSICS_PI / 180.0f;
            // One limit changes and the other is read back, so the order of two writes matters.
            // Going from 0..45 to 60..90 degrees, writing lower = 60 first is refused against 45;
            // writing upper = 90 first and then lower = 60 works. Equal limits are accepted.
            const float lower = field == 19 ? angle : revolute->GetLowerLimit();
            const float upper = field == 20 ? angle : revolute->GetUpperLimit();
            if (!(lower <= upper)) {
                Physics_Refuse("b2RevoluteJoint::SetLimits: lower <= upper");
                return;
            }
            revolute->SetLimits(lower, upper);
            return;
        }
        case 21:
            // The flag arrives as a number, so 1 enables the limit and 0, or 0.5 exactly, disables
            // it.
            if (revolute) revolute->EnableLimit(v > 0.5f);
            return;
        case 22:
            if (!rope || !Units(v, scale, &scaled)) return;
            rope->SetMinLength(0.0f);
            rope->SetMaxLength(scaled);
            return;
        case 23:
        case 24:
            if (!friction) return;
            // The library asserts on a negative maximum, so it is refused here and the old value
            // stays.
            if (v < 0.0f) {
                Physics_Refuse("b2FrictionJoint: b2IsValid(value) && value >= 0.0f");
                return;
            }
            if (field == 23) friction->SetMaxTorque(v);
            else friction->SetMaxForce(v);
            return;
        default:
            return;
    }
}

// ---------------------------------------------------------------- creation
// Positions arrive in room pixels and angles in degrees; each creation
// converts them with the world's scale.

int32_t PhysicsWorld_CreateDistanceJoint(PhysicsWorld* w, PhysicsObject* a, PhysicsObject* b, float ax, float ay,
                                         float bx, float by, bool collide) {
    // The order here is shared by the creators below: check the bodies, convert and check the
    // numbers, and only then wake the bodies and build. A refused call thus leaves the bodies as
    // they were and returns -1.
    if (!Usable(w, a, b)) return -1;
    float x1, y1, x2, y2;
    if (!Units(ax, w->scale, &x1) || !Units(ay, w->scale, &y1) || !Units(bx, w->scale, &x2) ||
        !Units(by, w->scale, &y2)) {
        Physics_Refuse("b2DistanceJointDef: anchor is not finite");
        return -1;
    }
    WakeBoth(a, b);
    b2DistanceJointDef def;
    // Initialize takes the rest length from the distance between the anchors. Anchors (0,0) and
    // (30,40) in pixels at scale 0.1 become (0,0) and (3,4), giving a length of 5.
    def.Initialize(a->body, b->body, b2Vec2(x1, y1), b2Vec2(x2, y2));
    def.collideConnected = collide;
    const int32_t id = Register(w, def, e_distanceJoint);
    // A new distance joint is made rigid, matching the zero frequency in its record; it becomes a
    // spring once field 18 is set to something else.
    if (id >= 0) DistanceSpring(static_cast<b2DistanceJoint*>(PhysicsJoint_Find(id)->joint), 0.0f, 0.0f);
    return id;
}

int32_t PhysicsWorld_CreateRopeJoint(PhysicsWorld* w, PhysicsObject* a, PhysicsObject* b, float ax, float ay, float bx,
                                     float by, float maxLength, bool collide) {
    if (!Usable(w, a, b)) return -1;
    float x1, y1, x2, y2, length;
    if (!Units(ax, w->scale, &x1) || !Units(ay, w->scale, &y1) || !Units(bx, w->scale, &x2) ||
        !Units(by, w->scale, &y2) || !Units(maxLength, w->scale, &length)) {
        Physics_Refuse("b2RopeJointDef: value is not finite");
        return -1;
    }
    WakeBoth(a, b);
    b2DistanceJointDef def;
    def.bodyA = a->body;
    def.bodyB = b->body;
    // The definition is filled by hand because Initialize would take the length from the anchors'
    // present distance, while a rope's length is an argument. The room positions are turned into
    // each body's own frame.
    def.localAnchorA = a->body->GetLocalPoint(b2Vec2(x1, y1));
    def.localAnchorB = b->body->GetLocalPoint(b2Vec2(x2, y2));
    def.length = length;
    // With no stiffness and a minimum of 0, the bodies move freely until the anchors are the full
    // length apart: 200 pixels at scale 0.1 lets them separate by 20 units.
    def.minLength = 0.0f;
    def.maxLength = length;
    def.stiffness = 0.0f;
    def.damping = 0.0f;
    def.collideConnected = collide;
    return Register(w, def, PHYSICS_JOINT_ROPE);
}

int32_t PhysicsWorld_CreateRevoluteJoint(PhysicsWorld* w, PhysicsObject* a, PhysicsObject* b, float x, float y,
                                         float lower, float upper, bool limit, float maxTorque, float speed,
                                         bool motor, bool collide) {
    if (!Usable(w, a, b)) return -1;
    const double toRadians = PHYSICS_PI / 180.0f;
    float px, py, lo, hi, torque, sp;
    if (!Units(x, w->scale, &px) || !Units(y, w->scale, &py) || !Units(lower, toRadians, &lo) ||
        !Units(upper, toRadians, &hi) || !Units(maxTorque, 1.0, &torque) || !Units(speed, 1.0, &sp)) {
        Physics_Refuse("b2RevoluteJointDef: value is not finite");
        return -1;
    }
    // Checked even when the limit is off, because the limit can be enabled later through field 21
    // without passing these values again.
    if (lo > hi) {
        Physics_Refuse("b2RevoluteJoint: lower <= upper");
        return -1;
    }
    WakeBoth(a, b);
    b2RevoluteJointDef def;
    // Initialize records the bodies' present relative angle as zero, so the limits count from the
    // pose at creation: -45..45 degrees becomes about -0.785..0.785 radians either way from it.
    def.Initialize(a->body, b->body, b2Vec2(px, py));
    def.lowerAngle = lo;
    def.upperAngle = hi;
    def.enableLimit = limit;
    def.maxMotorTorque = torque;
    def.motorSpeed = sp;
    def.enableMotor = motor;
    def.collideConnected = collide;
    return Register(w, def, e_revoluteJoint);
}

int32_t PhysicsWorld_CreatePrismaticJoint(PhysicsWorld* w, PhysicsObject* a, PhysicsObject* b, float x, float y,
                                          float axisX, float axisY, float lower, float upper, bool limit,
                                          float maxForce, float speed, bool motor, bool collide) {
    if (!Usable(w, a, b)) return -1;
    float px, py, ax, ay, lo, hi, force, sp;
    // The axis is a direction, so it is not scaled, while the travel limits are distances and are:
    // -50..50 pixels at scale 0.1 becomes -5..5.
    if (!Units(x, w->scale, &px) || !Units(y, w->scale, &py) || !Units(axisX, 1.0, &ax) || !Units(axisY, 1.0, &ay) ||
        !Units(lower, w->scale, &lo) || !Units(upper, w->scale, &hi) || !Units(maxForce, 1.0, &force) ||
        !Units(speed, 1.0, &sp)) {
        Physics_Refuse("b2PrismaticJointDef: value is not finite");
        return -1;
    }
    if (lo > hi) {
        Physics_Refuse("b2PrismaticJoint: lower <= upper");
        return -1;
    }
    WakeBoth(a, b);
    b2PrismaticJointDef def;
    def.Initialize(a->body, b->body, b2Vec2(px, py), b2Vec2(ax, ay));
    def.lowerTranslation = lo;
    def.upperTranslation = hi;
    def.enableLimit = limit;
    def.maxMotorForce = force;
    def.motorSpeed = sp;
    def.enableMotor = motor;
    def.collideConnected = collide;
    return Register(w, def, e_prismaticJoint);
}

int32_t PhysicsWorld_CreatePulleyJoint(PhysicsWorld* w, PhysicsObject* a, PhysicsObject* b, float g1x, float g1y,
                                       float g2x, float g2y, float l1x, float l1y, float l2x, float l2y, float ratio,
                                       bool collide) {
    if (!Usable(w, a, b)) return -1;
    float ga[2], gb[2], la[2], lb[2], r;
    // The ground anchors are room positions and get the scale; the two body anchors are taken as
    // points in each body's own frame, in library units, with factor 1.
    if (!Units(g1x, w->scale, &ga[0]) || !Units(g1y, w->scale, &ga[1]) || !Units(g2x, w->scale, &gb[0]) ||
        !Units(g2y, w->scale, &gb[1]) || !Units(l1x, 1.0, &la[0]) || !Units(l1y, 1.0, &la[1]) ||
        !Units(l2x, 1.0, &lb[0]) || !Units(l2y, 1.0, &lb[1]) || !Units(ratio, 1.0, &r)) {
        Physics_Refuse("b2PulleyJointDef: value is not finite");
        return -1;
    }
    // Also stops zero and negative ratios. The library keeps lengthA + ratio x lengthB constant
    // and divides by the ratio: with ratio 2 and lengths 10 and 5 the total is 20, so when A
    // shortens by 2, B grows by 1.
    if (!(r > PHYSICS_MIN_AREA)) {
        Physics_Refuse("b2PulleyJointDef::Initialize: ratio > b2_epsilon");
        return -1;
    }
    WakeBoth(a, b);
    b2PulleyJointDef def;
    // Initialize expects world positions, so the body anchors are carried out of their local
    // frames first.
    def.Initialize(a->body, b->body, b2Vec2(ga[0], ga[1]), b2Vec2(gb[0], gb[1]),
                   a->body->GetWorldPoint(b2Vec2(la[0], la[1])), b->body->GetWorldPoint(b2Vec2(lb[0], lb[1])), r);
    def.collideConnected = collide;
    return Register(w, def, e_pulleyJoint);
}

int32_t PhysicsWorld_CreateWheelJoint(PhysicsWorld* w, PhysicsObject* a, PhysicsObject* b, float x, float y,
                                      float axisX, float axisY, bool motor, float maxTorque, float speed,
                                      float frequency, float damping, bool collide) {
    if (!Usable(w, a, b)) return -1;
    float px, py, ax, ay, torque, sp, hz, ratio;
    if (!Units(x, w->scale, &px) || !Units(y, w->scale, &py) || !Units(axisX, 1.0, &ax) || !Units(axisY, 1.0, &ay) ||
        !Units(maxTorque, 1.0, &torque) || !Units(speed, 1.0, &sp) || !Units(frequency, 1.0, &hz) ||
        !Units(damping, 1.0, &ratio)) {
        Physics_Refuse("b2WheelJointDef: value is not finite");
        return -1;
    }
    WakeBoth(a, b);
    b2WheelJointDef def;
    def.Initialize(a->body, b->body, b2Vec2(px, py), b2Vec2(ax, ay));
    def.enableMotor = motor;
    def.maxMotorTorque = torque;
    def.motorSpeed = sp;
    // The definition takes coefficients, so frequency and ratio are converted with the bodies'
    // present masses. The originals go to Register, which lets fields 17 and 18 read them back and
    // recompute from them.
    b2LinearStiffness(def.stiffness, def.damping, hz, ratio, a->body, b->body);
    def.collideConnected = collide;
    return Register(w, def, e_wheelJoint, hz, ratio);
}

int32_t PhysicsWorld_CreateWeldJoint(PhysicsWorld* w, PhysicsObject* a, PhysicsObject* b, float x, float y,
                                     float referenceAngle, float frequency, float damping, bool collide) {
    if (!Usable(w, a, b)) return -1;
    float px, py, angle, hz, ratio;
    if (!Units(x, w->scale, &px) || !Units(y, w->scale, &py) ||
        !Units(referenceAngle, -PHYSICS_PI / 180.0f, &angle) || !Units(frequency, 1.0, &hz) ||
        !Units(damping, 1.0, &ratio)) {
        Physics_Refuse("b2WeldJointDef: value is not finite");
        return -1;
    }
    WakeBoth(a, b);
    b2WeldJointDef def;
    def.Initialize(a->body, b->body, b2Vec2(px, py));
    // Replaces the relative angle that Initialize took from the bodies, so it has to come after
    // that call. The sign was turned in the conversion: 90 degrees becomes about -1.571 radians.
    def.referenceAngle = angle;
    b2AngularStiffness(def.stiffness, def.damping, hz, ratio, a->body, b->body);
    def.collideConnected = collide;
    return Register(w, def, e_weldJoint, hz, ratio);
}

int32_t PhysicsWorld_CreateFrictionJoint(PhysicsWorld* w, PhysicsObject* a, PhysicsObject* b, float x, float y,
                                         float maxForce, float maxTorque, bool collide) {
    if (!Usable(w, a, b)) return -1;
    float px, py, force, torque;
    if (!Units(x, w->scale, &px) || !Units(y, w->scale, &py) || !Units(maxForce, 1.0, &force) ||
        !Units(maxTorque, 1.0, &torque)) {
        Physics_Refuse("b2FrictionJointDef: value is not finite");
        return -1;
    }
    // The library asserts on negative maxima. Zero passes and gives a joint that applies no
    // friction of that sort.
    if (force < 0.0f || torque < 0.0f) {
        Physics_Refuse("b2FrictionJoint: maximum force and torque >= 0.0f");
        return -1;
    }
    WakeBoth(a, b);
    b2FrictionJointDef def;
    def.Initialize(a->body, b->body, b2Vec2(px, py));
    def.maxForce = force;
    def.maxTorque = torque;
    def.collideConnected = collide;
    return Register(w, def, e_frictionJoint);
}

// Links two existing revolute or prismatic joints. The gear keeps raw pointers to both, so
// PhysicsWorld_DeleteJoint removes it before either one is freed. Missing or unsuitable joints, or
// joints of another world, return -1 without a report.
int32_t PhysicsWorld_CreateGearJoint(PhysicsWorld* w, PhysicsObject* a, PhysicsObject* b, PhysicsJoint* j1,
                                     PhysicsJoint* j2, float ratio) {
    if (!j1 || !j2) return -1;
    const auto gearable = [](const PhysicsJoint* j) {
        return j->kind == e_revoluteJoint || j->kind == e_prismaticJoint;
    };
    if (!gearable(j1) || !gearable(j2)) return -1;
    // Gears are looked for in the world of the joint being deleted, so a gear must live in the
    // same world as both of its joints.
    if (j1->world != w || j2->world != w) return -1;
    if (!Usable(w, a, b)) return -1;
    // The gear turns the second body of each joint, which must be dynamic.
    if (j1->joint->GetBodyB()->GetType() != b2_dynamicBody || j2->joint->GetBodyB()->GetType() != b2_dynamicBody) {
        Physics_Refuse("b2GearJoint: the joints' second bodies are dynamic");
        return -1;
    }
    // The library solves a gear with all four bodies of its joints, which
    // it finds only when they take part in the step.
    for (const PhysicsJoint* j : {j1, j2}) {
        if (!j->joint->GetBodyA()->IsEnabled() || !j->joint->GetBodyB()->IsEnabled()) {
            Physics_Refuse("b2GearJoint: the joints' bodies are enabled");
            return -1;
        }
    }
    float r;
    if (!Units(ratio, 1.0, &r)) {
        Physics_Refuse("b2GearJointDef: ratio is not finite");
        return -1;
    }
    WakeBoth(a, b);
    b2GearJointDef def;
    def.bodyA = a->body;
    def.bodyB = b->body;
    def.joint1 = j1->joint;
    def.joint2 = j2->joint;
    def.ratio = r;
    return Register(w, def, e_gearJoint);
}
