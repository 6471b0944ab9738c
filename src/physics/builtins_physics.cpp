// The physics builtins: the room's world, fixture definitions and their
// binding, the calling instance's body, and joints. Each handler checks the
// room's world and the caller's body as its row requires, reports misuse as
// a non-fatal runtime error, and leaves the documented result.
#include <cmath>
#include <cstdio>

#include "objects/instance.h"
#include "objects/object.h"
#include "objects/objects.h"
#include "physics/physics_internal.h"
#include "physics/physics_particles.h"
#include "script/coercion.h"
#include "script/function_table.h"
#include "script/runtime_error.h"
#include "script/script.h"
#include "script/value.h"

namespace {

// Turns script calls into physics operations. Physics_RegisterFunctions binds script names to the
// handlers, and a handler reads its arguments, looks up the world, fixture, body or joint it needs
// and stops with a report when a lookup it checks gives null. A fixture definition is created and
// shaped first and then bound to instances, whose bodies the later calls act on. Lengths for
// shapes, points, force positions and overlap tests are converted with the scale of the current
// world, so that world must exist before them. The world is fetched afresh through Physics_Host in
// each call and is not cached.
const char* const kNoWorld = "The current room does not have a physics world representation";
const char* const kNoRoom = "No room is available to create a physics world for";
const char* const kNoFixture = "The physics fixture does not exist";
const char* const kNoJoint = "A joint does not exist";
const char* const kNoBody = "The instance does not have an associated physics representation";
const char* const kNoBindWorld = "Cannot bind a fixture if no physics world exists for the current room";

// Returns void so that a void handler can write "return Report(...)" and leave in one statement.
// The false argument keeps the error non-fatal, so the script goes on with whatever result the
// handler has already stored.
void Report(const char* message) { Error_ReportRuntime(message, false); }

// Handlers with an answer mostly call this first with the failure value and overwrite it on
// success, so every early return in between leaves a defined result.
void SetNumber(RValue* result, double value) { RValue_SetReal(result, value); }

float Arg(int argc, RValue* args, int i) { return ZVArgFloat(argc, args, i); }
double ArgD(int argc, RValue* args, int i) { return ZVArgReal(argc, args, i); }
int32_t ArgI(int argc, RValue* args, int i) { return ZVArgInt32(argc, args, i); }
bool ArgB(int argc, RValue* args, int i) { return ZVArgBool(argc, args, i); }
// Has its own bounds check: an index at or past argc gives 0 without touching args.
uint32_t ArgU(int argc, RValue* args, int i) { return i < argc ? ZVGetUint32(args, i) : 0; }

// May be null when the current room has no world. Handlers call it directly when they have their
// own wording for that case, and otherwise go through WorldOrReport.
PhysicsWorld* World() { return Physics_Host.Room_CurrentPhysicsWorld(); }

// A null return means the message has already gone out, so callers just return and must not report
// again.
PhysicsWorld* WorldOrReport() {
    PhysicsWorld* world = World();
    if (!world) Report(kNoWorld);
    return world;
}

// The fixture id is argument 0 in all the builtins that use this, so their own values start at
// argument 1.
PhysicsFixture* FixtureOrReport(int argc, RValue* args) {
    PhysicsFixture* fixture = PhysicsFixture_Find(ArgI(argc, args, 0));
    if (!fixture) Report(kNoFixture);
    return fixture;
}

// A call without an instance and an instance without a body give the same message and the same
// null.
PhysicsObject* BodyOrReport(CInstance* self) {
    PhysicsObject* object = self ? self->i_physicsBody : nullptr;
    if (!object) Report(kNoBody);
    return object;
}

// Pixels to metres through the current world's scale, kept finite.
double Metres(PhysicsWorld* world, double pixels) { return pixels * world->scale; }

// ---------------------------------------------------------------- world

void F_PhysicsWorldCreate(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    // The room is checked first because the new world is attached to the current room at the end.
    if (!Physics_Host.Room_Current()) return Report(kNoRoom);
    const float scale = Arg(argc, args, 0);
    // Written as a negated "is usable" test so that NaN, infinities, zero and negative numbers all
    // fail it. Zero must not get through, since F_PhysicsDrawDebug divides by the scale.
    if (!(std::isfinite(scale) && scale > 0.0f)) {
        // A world needs a usable scale: without one nothing is made or changed.
        Report("physics_world_create: the scale must be a finite number above 0");
        return;
    }
    // Read before the branch because both the reused and the new world take it as their update
    // speed.
    const int32_t rate = Physics_UpdateRate();
    // An existing world is retuned in place, so pointers to it and its contents stay valid.
    // Calling the builtin again also overwrites a speed set through physics_world_update_speed.
    // Only later conversions use the new scale: 32 pixels give 3.2 at scale 0.1 and 1.6 at 0.05,
    // while lengths already stored in fixtures are not recomputed here.
    if (PhysicsWorld* world = World()) {
        world->scale = scale;
        world->updateSpeed = rate;
        return;
    }
    Physics_Host.Room_SetCurrentPhysicsWorld(PhysicsWorld_Create(scale, rate));
}

// The two guards give different messages: no room at all, or a room without a world. The gravity
// components are passed on as read, without the pixel conversion used for shapes.
void F_PhysicsWorldGravity(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Physics_Host.Room_Current()) return Report(kNoRoom);
    if (PhysicsWorld* world = WorldOrReport()) PhysicsWorld_SetGravity(world, Arg(argc, args, 0), Arg(argc, args, 1));
}

void F_PhysicsWorldUpdateSpeed(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Physics_Host.Room_Current()) return Report(kNoRoom);
    if (PhysicsWorld* world = WorldOrReport()) {
        const int32_t speed = ArgI(argc, args, 0);
        // Negative speeds are raised to 0, so -5 becomes 0 while 60 stays 60. There is no upper
        // limit here.
        world->updateSpeed = speed < 0 ? 0 : speed;
    }
}

void F_PhysicsWorldUpdateIterations(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Physics_Host.Room_Current()) return Report(kNoRoom);
    if (PhysicsWorld* world = WorldOrReport()) {
        const int32_t n = ArgI(argc, args, 0);
        // Keeps the count within 0 to PHYSICS_MAX_ITERATIONS: -3 becomes 0, and a number above the
        // maximum becomes the maximum.
        world->iterations = n < 0 ? 0 : (n > PHYSICS_MAX_ITERATIONS ? PHYSICS_MAX_ITERATIONS : n);
    }
}

// The argument is read as an unsigned 32-bit value and handed on unchanged; if it is left out,
// ArgU supplies 0.
void F_PhysicsWorldDrawDebug(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (PhysicsWorld* world = WorldOrReport()) PhysicsWorld_DrawDebug(world, ArgU(argc, args, 0));
}

// Uses World instead of WorldOrReport because the message for this builtin carries its name. The
// flag is stored on the world, so it concerns the current room's world only.
void F_PhysicsPauseEnable(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    PhysicsWorld* world = World();
    if (!world) return Report("physics_pause_enable() The current room does not have a physics world representation");
    world->paused = ArgB(argc, args, 0);
}

// ---------------------------------------------------------------- fixture definitions

void F_PhysicsFixtureCreate(RValue* result, CInstance*, CInstance*, int, RValue*) {
    // The script holds only the id, which FixtureOrReport turns back into the definition on later
    // calls. The result of the create call is dereferenced at once, so PhysicsFixture_Create must
    // not return null.
    SetNumber(result, PhysicsFixture_Create()->id);
}

// Takes no value argument and can only switch the flag on; no handler here sets it back to false.
void F_PhysicsFixtureSetKinematic(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (PhysicsFixture* f = FixtureOrReport(argc, args)) f->kinematic = true;
}
void F_PhysicsFixtureSetAwake(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (PhysicsFixture* f = FixtureOrReport(argc, args)) f->awake = ArgB(argc, args, 1);
}
// Density, restitution, friction and damping go through setter functions, while the awake,
// kinematic, group and sensor values are written straight into the definition. A new rule for one
// of the numeric properties therefore belongs in its setter, not in the handler.
void F_PhysicsFixtureSetDensity(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (PhysicsFixture* f = FixtureOrReport(argc, args)) PhysicsFixture_SetDensity(f, Arg(argc, args, 1));
}
void F_PhysicsFixtureSetRestitution(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (PhysicsFixture* f = FixtureOrReport(argc, args)) PhysicsFixture_SetRestitution(f, Arg(argc, args, 1));
}
void F_PhysicsFixtureSetFriction(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (PhysicsFixture* f = FixtureOrReport(argc, args)) PhysicsFixture_SetFriction(f, Arg(argc, args, 1));
}
void F_PhysicsFixtureSetCollisionGroup(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (PhysicsFixture* f = FixtureOrReport(argc, args)) f->group = ArgI(argc, args, 1);
}
void F_PhysicsFixtureSetSensor(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (PhysicsFixture* f = FixtureOrReport(argc, args)) f->definition.isSensor = ArgB(argc, args, 1);
}
void F_PhysicsFixtureSetLinearDamping(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (PhysicsFixture* f = FixtureOrReport(argc, args)) PhysicsFixture_SetLinearDamping(f, Arg(argc, args, 1));
}
void F_PhysicsFixtureSetAngularDamping(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (PhysicsFixture* f = FixtureOrReport(argc, args)) PhysicsFixture_SetAngularDamping(f, Arg(argc, args, 1));
}

// The fixture is checked before the world, so when both are missing only the fixture is reported.
// The world is needed just for its scale: a radius of 16 pixels at scale 0.1 is stored as 1.6. The
// product is formed in double and narrowed to float at the end.
void F_PhysicsFixtureSetCircleShape(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    PhysicsFixture* f = FixtureOrReport(argc, args);
    if (!f) return;
    PhysicsWorld* world = WorldOrReport();
    if (!world) return;
    PhysicsFixture_SetCircle(f, static_cast<float>(Metres(world, ArgD(argc, args, 1))));
}

void F_PhysicsFixtureSetBoxShape(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    PhysicsFixture* f = FixtureOrReport(argc, args);
    if (!f) return;
    PhysicsWorld* world = WorldOrReport();
    if (!world) return;
    PhysicsFixture_SetBox(f, static_cast<float>(Metres(world, ArgD(argc, args, 1))),
                          static_cast<float>(Metres(world, ArgD(argc, args, 2))));
}

// The four coordinates keep their script order, each multiplied by the scale on its own.
void F_PhysicsFixtureSetEdgeShape(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    PhysicsFixture* f = FixtureOrReport(argc, args);
    if (!f) return;
    PhysicsWorld* world = WorldOrReport();
    if (!world) return;
    PhysicsFixture_SetEdge(f, static_cast<float>(Metres(world, ArgD(argc, args, 1))),
                           static_cast<float>(Metres(world, ArgD(argc, args, 2))),
                           static_cast<float>(Metres(world, ArgD(argc, args, 3))),
                           static_cast<float>(Metres(world, ArgD(argc, args, 4))));
}

// Needs no world because no length is converted. The corner points come afterwards through
// F_PhysicsFixtureAddPoint, which does need one.
void F_PhysicsFixtureSetPolygonShape(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (PhysicsFixture* f = FixtureOrReport(argc, args)) PhysicsFixture_SetPolygon(f);
}

// Argument 1 is passed on as a flag. As with the polygon there is nothing to convert, so a missing
// world is not an error here.
void F_PhysicsFixtureSetChainShape(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (PhysicsFixture* f = FixtureOrReport(argc, args)) PhysicsFixture_SetChain(f, ArgB(argc, args, 1));
}

void F_PhysicsFixtureAddPoint(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    PhysicsFixture* f = FixtureOrReport(argc, args);
    if (!f) return;
    PhysicsWorld* world = WorldOrReport();
    if (!world) return;
    // A false return means the point was refused. One text covers every cause, so the script
    // learns that the point was rejected but not which of the listed conditions failed.
    if (!PhysicsFixture_AddPoint(f, static_cast<float>(Metres(world, ArgD(argc, args, 1))),
                                 static_cast<float>(Metres(world, ArgD(argc, args, 2)))))
        Report("The fixture must be a polygon shape, convex, ordered clockwise and have no more than 8 points");
}

// Shared by both bind builtins. The result starts at -1 and stays so when the fixture or the world
// is missing or when no instance qualifies. The iterator receives self for both of its instance
// arguments, unlike the walks in the overlap and remove builtins, which pass other as the second
// one.
void Bind(RValue* result, CInstance* self, int argc, RValue* args, float offsetX, float offsetY) {
    SetNumber(result, -1);
    PhysicsFixture* f = FixtureOrReport(argc, args);
    if (!f) return;
    PhysicsWorld* world = World();
    if (!world) return Report(kNoBindWorld);
    InstanceIterator it;
    InstanceIterator::Start(&it, ArgI(argc, args, 1), self, self, 0);
    for (CInstance* instance = InstanceIterator::Current(&it); instance;
         InstanceIterator::Next(&it), instance = InstanceIterator::Current(&it)) {
        // The iterator can hand out instances that are marked destroyed or deactivated; those must
        // not receive a fixture. The continue is harmless to the walk because the step to the next
        // instance sits in the loop header.
        if (instance->i_flags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED)) continue;
        // Each bound instance overwrites the result, so the script gets the value of the last one:
        // three instances yielding 4, 5 and 6 leave 6.
        SetNumber(result, PhysicsWorld_BindFixture(world, f, instance, offsetX, offsetY));
    }
}

void F_PhysicsFixtureBind(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    Bind(result, self, argc, args, 0.0f, 0.0f);
}

void F_PhysicsFixtureBindExt(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    float ox, oy;
    // Both offsets have to pass before either is used, because a failed first test skips the
    // second and leaves oy unset. The check comes ahead of the fixture lookup, so a bad offset is
    // refused even when the fixture id is also unknown. Bind is not reached on this path, which is
    // why the -1 is stored here.
    if (!Physics_Clamp(ArgD(argc, args, 2), &ox) || !Physics_Clamp(ArgD(argc, args, 3), &oy)) {
        SetNumber(result, -1);
        Physics_Refuse("physics_fixture_bind_ext: offset is not finite");
        return;
    }
    // The offsets go on without being multiplied by the world scale, unlike the lengths of the
    // shape builtins.
    Bind(result, self, argc, args, ox, oy);
}

// Passes the id straight to the delete call, without the lookup and report that the fixture
// setters make.
void F_PhysicsFixtureDelete(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    PhysicsFixture_Delete(ArgI(argc, args, 0));
}

// ---------------------------------------------------------------- the caller's body

template <void (*Apply)(PhysicsObject*, float, float, float, float)>
void ApplyAt(CInstance* self, int argc, RValue* args) {
    // The operation is a template argument, so the four force and impulse builtins share one set
    // of checks and one unit rule. The body is tested first, and the first failure ends the call
    // with a single message.
    PhysicsObject* object = BodyOrReport(self);
    if (!object) return;
    PhysicsWorld* world = WorldOrReport();
    if (!world) return;
    // Only the position, arguments 0 and 1, is scaled; the vector in arguments 2 and 3 is passed
    // as given. At scale 0.1 the call (100, 50, 0, -10) reaches Apply as (10, 5, 0, -10).
    Apply(object, static_cast<float>(Metres(world, ArgD(argc, args, 0))),
          static_cast<float>(Metres(world, ArgD(argc, args, 1))), Arg(argc, args, 2), Arg(argc, args, 3));
}

void F_PhysicsApplyForce(RValue*, CInstance* self, CInstance*, int argc, RValue* args) {
    ApplyAt<PhysicsObject_ApplyForce>(self, argc, args);
}
void F_PhysicsApplyImpulse(RValue*, CInstance* self, CInstance*, int argc, RValue* args) {
    ApplyAt<PhysicsObject_ApplyImpulse>(self, argc, args);
}
// The local variants scale their position in the same way as the world ones; only the function
// they hand it to differs.
void F_PhysicsApplyLocalForce(RValue*, CInstance* self, CInstance*, int argc, RValue* args) {
    ApplyAt<PhysicsObject_ApplyLocalForce>(self, argc, args);
}
void F_PhysicsApplyLocalImpulse(RValue*, CInstance* self, CInstance*, int argc, RValue* args) {
    ApplyAt<PhysicsObject_ApplyLocalImpulse>(self, argc, args);
}

void F_PhysicsApplyAngularImpulse(RValue*, CInstance* self, CInstance*, int argc, RValue* args) {
    PhysicsObject* object = BodyOrReport(self);
    // The world is required but its scale is not used, since an angular impulse has no position to
    // convert. With no body the second test is skipped, so only one message appears.
    if (!object || !WorldOrReport()) return;
    PhysicsObject_ApplyAngularImpulse(object, Arg(argc, args, 0));
}

// Requires a body only; the world is not looked up and the torque is passed as read.
void F_PhysicsApplyTorque(RValue*, CInstance* self, CInstance*, int argc, RValue* args) {
    if (PhysicsObject* object = BodyOrReport(self)) PhysicsObject_ApplyTorque(object, Arg(argc, args, 0));
}

void F_PhysicsMassProperties(RValue*, CInstance* self, CInstance*, int argc, RValue* args) {
    PhysicsObject* object = BodyOrReport(self);
    if (!object) return;
    PhysicsWorld* world = WorldOrReport();
    if (!world) return;
    // Arguments 1 and 2 are lengths and are scaled, while 0 and 3 pass unchanged. At scale 0.1 the
    // values (5, 10, 20, 2) become (5, 1, 2, 2).
    PhysicsObject_SetMassData(object, Arg(argc, args, 0), static_cast<float>(Metres(world, ArgD(argc, args, 1))),
                              static_cast<float>(Metres(world, ArgD(argc, args, 2))), Arg(argc, args, 3));
}

void F_PhysicsDrawDebug(RValue*, CInstance* self, CInstance*, int, RValue*) {
    PhysicsWorld* world = WorldOrReport();
    // A missing world is reported, but an instance without a body simply draws nothing.
    if (!world || !self || !self->i_physicsBody) return;
    // The inverse of the scale turns metres back into pixels for drawing: scale 0.05 gives a
    // factor of 20.
    PhysicsObject_DrawDebug(self->i_physicsBody, 1.0f / world->scale);
}

void F_PhysicsTestOverlap(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    // Stored before the checks so that misuse and "no overlap" both answer 0.
    SetNumber(result, 0);
    if (!BodyOrReport(self)) return;
    PhysicsWorld* world = WorldOrReport();
    if (!world) return;
    const float x = static_cast<float>(Metres(world, ArgD(argc, args, 0)));
    const float y = static_cast<float>(Metres(world, ArgD(argc, args, 1)));
    // The script angle is in degrees and the test takes radians, so 90 becomes about 1.571. The
    // sign is kept as given.
    const float angle = Arg(argc, args, 2) * PHYSICS_PI / 180.0f;
    InstanceIterator it;
    InstanceIterator::Start(&it, ArgI(argc, args, 3), self, other, 0);
    for (CInstance* instance = InstanceIterator::Current(&it); instance;
         InstanceIterator::Next(&it), instance = InstanceIterator::Current(&it)) {
        if (instance->i_flags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED)) continue;
        // Tests the caller at the given position and angle against one candidate. The first hit
        // settles the answer and ends the walk, so the order of the instances does not affect the
        // result.
        if (Physics_TestOverlap(world, self, instance, x, y, angle)) {
            SetNumber(result, 1);
            return;
        }
    }
}

// The instance designator is argument 0 and the fixture id argument 1, the reverse of the bind
// builtins. The world is only checked for existence, because the removal itself works on each
// body.
void F_PhysicsRemoveFixture(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    SetNumber(result, -1);
    if (!World()) return Report(kNoBindWorld);
    const int32_t id = ArgI(argc, args, 1);
    InstanceIterator it;
    InstanceIterator::Start(&it, ArgI(argc, args, 0), self, other, 0);
    for (CInstance* instance = InstanceIterator::Current(&it); instance;
         InstanceIterator::Next(&it), instance = InstanceIterator::Current(&it)) {
        if (instance->i_flags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED)) continue;
        // Instances without a body are passed over and leave the result alone, so -1 at the end
        // means that no matching instance had a body.
        if (!instance->i_physicsBody) continue;
        // The last body visited decides the answer: if the fixture is removed from the first of
        // two instances and not found on the second, the script sees 0.
        SetNumber(result, PhysicsObject_RemoveFixture(instance->i_physicsBody, id) ? 1 : 0);
    }
}

// Common path of the three getters below, with the property chosen by the template argument.
// Without a body the answer stays -1; otherwise argument 0 is passed as the fixture id within that
// body.
template <float (*Get)(PhysicsObject*, int32_t)>
void GetFixtureValue(RValue* result, CInstance* self, int argc, RValue* args) {
    SetNumber(result, -1);
    if (PhysicsObject* object = BodyOrReport(self)) SetNumber(result, Get(object, ArgI(argc, args, 0)));
}

void F_PhysicsGetFriction(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    GetFixtureValue<PhysicsObject_GetFriction>(result, self, argc, args);
}
void F_PhysicsGetDensity(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    GetFixtureValue<PhysicsObject_GetDensity>(result, self, argc, args);
}
void F_PhysicsGetRestitution(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    GetFixtureValue<PhysicsObject_GetRestitution>(result, self, argc, args);
}

// Negative friction is raised to 0 before it is applied, so -0.5 becomes 0. The density and
// restitution handlers below pass their value on as read. All three answer 0 whether or not there
// was a body to change.
void F_PhysicsSetFriction(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    SetNumber(result, 0);
    const float value = Arg(argc, args, 1);
    if (PhysicsObject* object = BodyOrReport(self))
        PhysicsObject_SetFriction(object, ArgI(argc, args, 0), value < 0.0f ? 0.0f : value);
}
void F_PhysicsSetDensity(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    SetNumber(result, 0);
    if (PhysicsObject* object = BodyOrReport(self))
        PhysicsObject_SetDensity(object, ArgI(argc, args, 0), Arg(argc, args, 1));
}
void F_PhysicsSetRestitution(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    SetNumber(result, 0);
    if (PhysicsObject* object = BodyOrReport(self))
        PhysicsObject_SetRestitution(object, ArgI(argc, args, 0), Arg(argc, args, 1));
}

// ---------------------------------------------------------------- joints

// -1 self, -2 other, an object index: its first instance, else an instance id.
CInstance* JointInstance(int32_t designator, CInstance* self, CInstance* other) {
    if (designator == -1) return self;
    if (designator == -2) return other;
    // INSTANCE_ID_BASE separates the two number ranges: smaller non-negative values are object
    // indexes, larger ones instance ids. Negative numbers other than -1 and -2 also fall through
    // to the instance lookup.
    if (designator >= 0 && designator < INSTANCE_ID_BASE) {
        const CObject* object = Object_Lookup(designator);
        // An unknown object and an object without instances both give null, which the callers
        // report as an instance that cannot be found.
        return object && object->m_instances.head ? object->m_instances.head->instance : nullptr;
    }
    return Instance_Find(designator);
}

// Resolves the two instances and their bodies; null world on failure
// (reported).
PhysicsWorld* JointBodies(CInstance* self, CInstance* other, int argc, RValue* args, const char* missing,
                          PhysicsObject** a, PhysicsObject** b) {
    // Checks run from instances to bodies to world, and the first failure is the one reported. The
    // outputs a and b are written only on success, so a caller must test the returned world before
    // using them.
    const int32_t first = ArgI(argc, args, 0), second = ArgI(argc, args, 1);
    CInstance* ia = JointInstance(first, self, other);
    CInstance* ib = JointInstance(second, self, other);
    char message[128];
    if (!ia || !ib) {
        // Names the designator that failed. If the first instance was found the second is printed,
        // and if both are missing the first is printed.
        std::snprintf(message, sizeof message, "Unable to find instance: %d", ia ? second : first);
        Report(message);
        return nullptr;
    }
    PhysicsWorld* world = World();
    if (!ia->i_physicsBody || !ib->i_physicsBody) {
        // Without a world the missing body is only a consequence, so the world message takes
        // precedence over the text of the calling builtin.
        Report(world ? missing : kNoWorld);
        return nullptr;
    }
    // Still needed after the body test, since both instances may hold a body pointer while the
    // current room has no world.
    if (!world) {
        Report(kNoWorld);
        return nullptr;
    }
    // Set before the joint is made, so that errors raised during creation can name an object. The
    // name comes from the first instance, even when the second one is at fault.
    Physics_SetErrorObjectName(Object_Name(ia->i_objectIndex));
    *a = ia->i_physicsBody;
    *b = ib->i_physicsBody;
    return world;
}

// Opens a joint builtin: it stores -1 as the result, declares a, b and world in the handler's own
// scope and returns from the handler on failure. It relies on parameters named result, self,
// other, argc and args, and has to stand as a plain statement at the top of the body, not under an
// unbraced if.
#define JOINT_PROLOGUE(text)                                                    \
    SetNumber(result, -1);                                                      \
    PhysicsObject* a = nullptr;                                                 \
    PhysicsObject* b = nullptr;                                                 \
    PhysicsWorld* world = JointBodies(self, other, argc, args, text, &a, &b);   \
    if (!world) return;

// Arguments 0 and 1 name the instances and were used by the prologue, so the joint's own values
// begin at 2. They are passed as read, without Metres, which holds for the other joint builders
// too.
void F_PhysicsJointDistanceCreate(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    JOINT_PROLOGUE("physics_joint_distance_create: An instance does not have an associated physics representation")
    SetNumber(result, PhysicsWorld_CreateDistanceJoint(world, a, b, Arg(argc, args, 2), Arg(argc, args, 3),
                                                       Arg(argc, args, 4), Arg(argc, args, 5), ArgB(argc, args, 6)));
}

void F_PhysicsJointRopeCreate(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    JOINT_PROLOGUE("physics_rope_distance_create: An instance does not have an associated physics representation")
    SetNumber(result, PhysicsWorld_CreateRopeJoint(world, a, b, Arg(argc, args, 2), Arg(argc, args, 3),
                                                   Arg(argc, args, 4), Arg(argc, args, 5), Arg(argc, args, 6),
                                                   ArgB(argc, args, 7)));
}

// Numbers and flags are interleaved: 6, 9 and 10 are read as booleans and the rest as floats. The
// index order has to follow the parameter order of the create function, because a swapped flag and
// number would still compile through implicit conversion.
void F_PhysicsJointRevoluteCreate(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    JOINT_PROLOGUE("physics_joint_revolute_create: An instance does not have an associated physics representation")
    SetNumber(result, PhysicsWorld_CreateRevoluteJoint(world, a, b, Arg(argc, args, 2), Arg(argc, args, 3),
                                                       Arg(argc, args, 4), Arg(argc, args, 5), ArgB(argc, args, 6),
                                                       Arg(argc, args, 7), Arg(argc, args, 8), ArgB(argc, args, 9),
                                                       ArgB(argc, args, 10)));
}

// Has the longest list of the joint builders, with indexes 0 to 12, which matches the count of 13
// it is registered with.
void F_PhysicsJointPrismaticCreate(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    JOINT_PROLOGUE("physics_joint_prismatic_create: An instance does not have an associated physics representation")
    SetNumber(result, PhysicsWorld_CreatePrismaticJoint(
                          world, a, b, Arg(argc, args, 2), Arg(argc, args, 3), Arg(argc, args, 4), Arg(argc, args, 5),
                          Arg(argc, args, 6), Arg(argc, args, 7), ArgB(argc, args, 8), Arg(argc, args, 9),
                          Arg(argc, args, 10), ArgB(argc, args, 11), ArgB(argc, args, 12)));
}

void F_PhysicsJointPulleyCreate(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    JOINT_PROLOGUE("physics_joint_pulley_create: An instance does not have an associated physics representation")
    SetNumber(result, PhysicsWorld_CreatePulleyJoint(world, a, b, Arg(argc, args, 2), Arg(argc, args, 3),
                                                     Arg(argc, args, 4), Arg(argc, args, 5), Arg(argc, args, 6),
                                                     Arg(argc, args, 7), Arg(argc, args, 8), Arg(argc, args, 9),
                                                     Arg(argc, args, 10), ArgB(argc, args, 11)));
}

void F_PhysicsJointWheelCreate(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    JOINT_PROLOGUE("physics_joint_wheel_create: An instance does not have an associated physics representation")
    SetNumber(result, PhysicsWorld_CreateWheelJoint(world, a, b, Arg(argc, args, 2), Arg(argc, args, 3),
                                                    Arg(argc, args, 4), Arg(argc, args, 5), ArgB(argc, args, 6),
                                                    Arg(argc, args, 7), Arg(argc, args, 8), Arg(argc, args, 9),
                                                    Arg(argc, args, 10), ArgB(argc, args, 11)));
}

// Written out without the prologue macro because a gear also joins two existing joints, whose
// lookups sit between the body check and the world check. The outcome of a failure is the same: -1
// and one message.
void F_PhysicsJointGearCreate(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    SetNumber(result, -1);
    const int32_t first = ArgI(argc, args, 0), second = ArgI(argc, args, 1);
    CInstance* ia = JointInstance(first, self, other);
    CInstance* ib = JointInstance(second, self, other);
    if (!ia || !ib) {
        char message[128];
        std::snprintf(message, sizeof message, "Unable to find instance: %d", ia ? second : first);
        return Report(message);
    }
    PhysicsWorld* world = World();
    if (!ia->i_physicsBody || !ib->i_physicsBody)
        return Report(world ? "physics_joint_gear_create: An instance does not have an associated physics "
                              "representation"
                            : kNoWorld);
    PhysicsJoint* j1 = PhysicsJoint_Find(ArgI(argc, args, 2));
    PhysicsJoint* j2 = PhysicsJoint_Find(ArgI(argc, args, 3));
    // Both joints must exist, and a single message covers either one missing, so the script is not
    // told which id was wrong.
    if (!j1 || !j2) return Report(kNoJoint);
    if (!world) return Report(kNoWorld);
    Physics_SetErrorObjectName(Object_Name(ia->i_objectIndex));
    SetNumber(result, PhysicsWorld_CreateGearJoint(world, ia->i_physicsBody, ib->i_physicsBody, j1, j2,
                                                   Arg(argc, args, 4)));
}

void F_PhysicsJointWeldCreate(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    JOINT_PROLOGUE("physics_joint_weld_create: An instance does not have an associated physics representation")
    SetNumber(result, PhysicsWorld_CreateWeldJoint(world, a, b, Arg(argc, args, 2), Arg(argc, args, 3),
                                                   Arg(argc, args, 4), Arg(argc, args, 5), Arg(argc, args, 6),
                                                   ArgB(argc, args, 7)));
}

void F_PhysicsJointFrictionCreate(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    JOINT_PROLOGUE("physics_joint_friction_create: An instance does not have an associated physics representation")
    SetNumber(result, PhysicsWorld_CreateFrictionJoint(world, a, b, Arg(argc, args, 2), Arg(argc, args, 3),
                                                       Arg(argc, args, 4), Arg(argc, args, 5), ArgB(argc, args, 6)));
}

#undef JOINT_PROLOGUE

// The joint counterpart of FixtureOrReport: the id is argument 0, and null means the error has
// been reported.
PhysicsJoint* JointOrReport(int argc, RValue* args) {
    PhysicsJoint* entry = PhysicsJoint_Find(ArgI(argc, args, 0));
    if (!entry) Report(kNoJoint);
    return entry;
}

void F_PhysicsJointEnableMotor(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (PhysicsJoint* entry = JointOrReport(argc, args)) PhysicsJoint_EnableMotor(entry, ArgB(argc, args, 1));
}

// Argument 1 selects which value is read, and its meaning is left to PhysicsJoint_GetValue. The
// result is written only when the joint was found.
void F_PhysicsJointGetValue(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    if (PhysicsJoint* entry = JointOrReport(argc, args))
        SetNumber(result, PhysicsJoint_GetValue(entry, ArgI(argc, args, 1)));
}

// The new value travels as a double, and the selector in argument 1 is passed on without a range
// check here.
void F_PhysicsJointSetValue(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (PhysicsJoint* entry = JointOrReport(argc, args))
        PhysicsJoint_SetValue(entry, ArgI(argc, args, 1), ArgD(argc, args, 2));
}

// Deletion goes through the world, so a missing world is what gets reported; the id is handed over
// without a lookup in this handler.
void F_PhysicsJointDelete(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (PhysicsWorld* world = WorldOrReport()) PhysicsWorld_DeleteJoint(world, ArgI(argc, args, 0));
}

}  // namespace

// The only function here visible to other files; the handlers have internal linkage and are
// reached through the table. The last number is the argument count and is one more than the
// highest index the handler reads: the gear builtin reads up to index 4 and is registered with 5.
// Change both together when a handler gains an argument.
void Physics_RegisterFunctions() {
    Function_Add("physics_world_create", F_PhysicsWorldCreate, 1);
    Function_Add("physics_world_gravity", F_PhysicsWorldGravity, 2);
    Function_Add("physics_world_update_speed", F_PhysicsWorldUpdateSpeed, 1);
    Function_Add("physics_world_update_iterations", F_PhysicsWorldUpdateIterations, 1);
    Function_Add("physics_world_draw_debug", F_PhysicsWorldDrawDebug, 1);
    Function_Add("physics_pause_enable", F_PhysicsPauseEnable, 1);
    Function_Add("physics_fixture_create", F_PhysicsFixtureCreate, 0);
    Function_Add("physics_fixture_set_kinematic", F_PhysicsFixtureSetKinematic, 1);
    Function_Add("physics_fixture_set_awake", F_PhysicsFixtureSetAwake, 2);
    Function_Add("physics_fixture_set_density", F_PhysicsFixtureSetDensity, 2);
    Function_Add("physics_fixture_set_restitution", F_PhysicsFixtureSetRestitution, 2);
    Function_Add("physics_fixture_set_friction", F_PhysicsFixtureSetFriction, 2);
    Function_Add("physics_fixture_set_collision_group", F_PhysicsFixtureSetCollisionGroup, 2);
    Function_Add("physics_fixture_set_sensor", F_PhysicsFixtureSetSensor, 2);
    Function_Add("physics_fixture_set_linear_damping", F_PhysicsFixtureSetLinearDamping, 2);
    Function_Add("physics_fixture_set_angular_damping", F_PhysicsFixtureSetAngularDamping, 2);
    Function_Add("physics_fixture_set_circle_shape", F_PhysicsFixtureSetCircleShape, 2);
    Function_Add("physics_fixture_set_box_shape", F_PhysicsFixtureSetBoxShape, 3);
    Function_Add("physics_fixture_set_edge_shape", F_PhysicsFixtureSetEdgeShape, 5);
    Function_Add("physics_fixture_set_polygon_shape", F_PhysicsFixtureSetPolygonShape, 1);
    Function_Add("physics_fixture_set_chain_shape", F_PhysicsFixtureSetChainShape, 2);
    Function_Add("physics_fixture_add_point", F_PhysicsFixtureAddPoint, 3);
    Function_Add("physics_fixture_bind", F_PhysicsFixtureBind, 2);
    Function_Add("physics_fixture_bind_ext", F_PhysicsFixtureBindExt, 4);
    Function_Add("physics_fixture_delete", F_PhysicsFixtureDelete, 1);
    Function_Add("physics_apply_force", F_PhysicsApplyForce, 4);
    Function_Add("physics_apply_impulse", F_PhysicsApplyImpulse, 4);
    Function_Add("physics_apply_angular_impulse", F_PhysicsApplyAngularImpulse, 1);
    Function_Add("physics_apply_local_force", F_PhysicsApplyLocalForce, 4);
    Function_Add("physics_apply_local_impulse", F_PhysicsApplyLocalImpulse, 4);
    Function_Add("physics_apply_torque", F_PhysicsApplyTorque, 1);
    Function_Add("physics_mass_properties", F_PhysicsMassProperties, 4);
    Function_Add("physics_draw_debug", F_PhysicsDrawDebug, 0);
    Function_Add("physics_test_overlap", F_PhysicsTestOverlap, 4);
    Function_Add("physics_remove_fixture", F_PhysicsRemoveFixture, 2);
    Function_Add("physics_get_friction", F_PhysicsGetFriction, 1);
    Function_Add("physics_get_density", F_PhysicsGetDensity, 1);
    Function_Add("physics_get_restitution", F_PhysicsGetRestitution, 1);
    Function_Add("physics_set_friction", F_PhysicsSetFriction, 2);
    Function_Add("physics_set_density", F_PhysicsSetDensity, 2);
    Function_Add("physics_set_restitution", F_PhysicsSetRestitution, 2);
    Function_Add("physics_joint_distance_create", F_PhysicsJointDistanceCreate, 7);
    Function_Add("physics_joint_rope_create", F_PhysicsJointRopeCreate, 8);
    Function_Add("physics_joint_revolute_create", F_PhysicsJointRevoluteCreate, 11);
    Function_Add("physics_joint_prismatic_create", F_PhysicsJointPrismaticCreate, 13);
    Function_Add("physics_joint_pulley_create", F_PhysicsJointPulleyCreate, 12);
    Function_Add("physics_joint_wheel_create", F_PhysicsJointWheelCreate, 12);
    Function_Add("physics_joint_gear_create", F_PhysicsJointGearCreate, 5);
    Function_Add("physics_joint_weld_create", F_PhysicsJointWeldCreate, 8);
    Function_Add("physics_joint_friction_create", F_PhysicsJointFrictionCreate, 7);
    Function_Add("physics_joint_enable_motor", F_PhysicsJointEnableMotor, 2);
    Function_Add("physics_joint_get_value", F_PhysicsJointGetValue, 2);
    Function_Add("physics_joint_set_value", F_PhysicsJointSetValue, 3);
    Function_Add("physics_joint_delete", F_PhysicsJointDelete, 1);
    // The particle builtins of physics are defined as table rows elsewhere, so adding one there
    // registers it without an edit here.
    for (const ParticleBuiltin& b : Physics_ParticleBuiltins) Function_Add(b.name, b.handler, b.argumentCount);
}
