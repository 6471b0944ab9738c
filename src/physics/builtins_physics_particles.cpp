// The particle and particle-group builtins. Each checks the room's world
// (reporting its own prefixed message without one), converts pixels and
// degrees to the world's metres and radians, refuses values that are not
// finite, and calls the particle layer. Physics_RegisterFunctions registers
// the table at the end of this file, in its order.
#include <cmath>
#include <cstdio>
#include <vector>

#include "data/buffer.h"
#include "data/data.h"
#include "foundation/memory_manager.h"
#include "physics/physics_particles.h"
#include "script/coercion.h"
#include "script/runtime_error.h"
#include "script/value.h"

namespace {

// Degrees to radians with pi to seven decimals, so 180 degrees becomes 3.1415927. kToDegrees
// further down is built from the same figure, so the two factors undo each other; change them
// together.
constexpr double kDegrees = 3.1415927 / 180.0;

// The three argument readers take a zero-based script argument index. ArgD is used for lengths,
// angles and alpha, ArgI for indices and colours, ArgU for bit masks.
double ArgD(int argc, RValue* args, int i) { return ZVArgReal(argc, args, i); }
int32_t ArgI(int argc, RValue* args, int i) { return ZVArgInt32(argc, args, i); }
// ZVGetUint32 is given no argument count, so the bound is checked here: an index at or past argc
// reads as 0, a mask with no bits set.
uint32_t ArgU(int argc, RValue* args, int i) { return i < argc ? ZVGetUint32(args, i) : 0; }

// The world, or the message "<prefix> The current room does not have a
// physics world representation" and null.
PhysicsWorld* World(const char* prefix) {
    // The world is looked up again on each call and never cached here, so a change of room cannot
    // leave a stale pointer behind. The message has already been raised when null comes back, so
    // callers just return.
    PhysicsWorld* world = Physics_Host.Room_CurrentPhysicsWorld();
    if (!world) {
        char message[256];
        // snprintf cuts the text to the size of the buffer and still terminates it, so a long
        // prefix shortens the message rather than overrunning the array.
        std::snprintf(message, sizeof message, "%s The current room does not have a physics world representation",
                      prefix);
        Error_ReportRuntime(message, false);
    }
    return world;
}

// Pixels (or any finite number times a factor) to a library value; false
// for a value that is not finite.
bool Scaled(double value, double factor, float* out) { return Physics_Clamp(value * factor, out); }

// Reads two neighbouring arguments, i and i + 1, as x and y in pixels. With a scale of 0.1, the
// pair 50, 20 becomes 5, 2 in metres. When y is refused, x may already have been written, so
// callers must not use the point after false.
bool Point(PhysicsWorld* world, int argc, RValue* args, int i, b2Vec2* out) {
    return Scaled(ArgD(argc, args, i), world->scale, &out->x) && Scaled(ArgD(argc, args, i + 1), world->scale, &out->y);
}

// Unpacks a script colour with red in the lowest byte, then green, then blue: 0xFF8040 gives r
// 0x40, g 0x80 and b 0xFF. Bits 24 to 31 are ignored, because alpha comes as its own argument.
ParticleColour Colour(int32_t colour, double alpha) {
    ParticleColour c;
    c.r = static_cast<uint8_t>(colour & 0xFF);
    c.g = static_cast<uint8_t>((colour >> 8) & 0xFF);
    c.b = static_cast<uint8_t>((colour >> 16) & 0xFF);
    // alpha x 255 truncated, low 8 bits kept.
    double a = std::isfinite(alpha) ? std::trunc(alpha * 255.0) : 0.0;
    // The two limits keep the value well inside the int64_t range, since converting an
    // out-of-range double to an integer is undefined. They also catch a finite alpha whose product
    // with 255 overflowed to infinity.
    if (a > 1e15) a = 1e15;
    if (a < -1e15) a = -1e15;
    // Alpha wraps instead of saturating: 1.0 gives 255 and 0.5 gives 127, but 2.0 gives 510, whose
    // low 8 bits are 254, and -1.0 gives 1.
    c.a = static_cast<uint8_t>(static_cast<int64_t>(a) & 0xFF);
    return c;
}

// Builtins with a result store -1 through this first and overwrite it once they have a value, so
// an early return leaves -1 for the script.
void Result(RValue* result, double value) { RValue_SetReal(result, value); }

// Turns a script's buffer index into the buffer, or raises the message and gives null. Callers
// check the world first, so when both are missing only the world's message appears.
IBuffer* BufferOrReport(int32_t index) {
    IBuffer* buffer = GetIBuffer(index);
    if (!buffer) Error_ReportRuntime("Illegal Buffer Index", false);
    return buffer;
}

// ---------------------------------------------------------------- particles

void F_Create(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // Set before the first check, so both a missing world and a refused value give the script -1
    // in place of a particle index.
    Result(result, -1.0);
    PhysicsWorld* world = World("physics_particle_create()");
    if (!world) return;
    b2Vec2 p, v;
    // Arguments 1 and 2 are the position, 3 and 4 the velocity. Both use the same scale, so the
    // velocity is given in pixels per unit of time.
    if (!Point(world, argc, args, 1, &p) || !Point(world, argc, args, 3, &v))
        return Physics_Refuse("physics_particle_create: a position or velocity is not finite");
    // The script's argument order is not the layer's: argument 7 is passed ahead of the colour
    // built from 5 and 6, and the position and velocity go last.
    const int32_t index = PhysicsWorld_CreateParticle(world, ArgU(argc, args, 0), ArgI(argc, args, 7),
                                                      Colour(ArgI(argc, args, 5), ArgD(argc, args, 6)), p, v);
    Result(result, index);
}

void F_Delete(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (PhysicsWorld* world = World("physics_particle_delete()")) PhysicsWorld_DeleteParticle(world, ArgI(argc, args, 0));
}

void F_DeleteCircle(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    PhysicsWorld* world = World("physics_particle_delete_region_circle()");
    if (!world) return;
    b2Vec2 centre;
    float radius;
    // The radius is scaled like the centre. If any of the three values is refused, the call ends
    // without a message and nothing is deleted.
    if (!Point(world, argc, args, 0, &centre) || !Scaled(ArgD(argc, args, 2), world->scale, &radius)) return;
    PhysicsWorld_DeleteParticlesInCircle(world, centre, radius);
}

void F_DeleteBox(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    PhysicsWorld* world = World("physics_particle_delete_region_box()");
    if (!world) return;
    // The second pair holds half extents, not a full width and height. Point is reused because
    // they scale the same way as a position: at a scale of 0.1, 40 and 20 reach 4 metres to either
    // side and 2 metres up and down.
    b2Vec2 centre, half;
    if (!Point(world, argc, args, 0, &centre) || !Point(world, argc, args, 2, &half)) return;
    PhysicsWorld_DeleteParticlesInBox(world, centre, half.x, half.y);
}

void F_DeletePoly(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    PhysicsWorld* world = World("physics_particle_delete_region_poly()");
    if (!world) return;
    // The one argument is a list holding x and y in turn, in pixels. It is checked before its size
    // is read, and an unknown list ends the call.
    const int32_t list = ArgI(argc, args, 0);
    if (!GetDsList(list)) return;  // the message is the list table's
    // Integer division drops an unpaired last value: 7 entries give 3 points. A list of 0 or 1
    // entries gives none, and the return below then avoids an allocation of zero bytes.
    const int32_t pairs = DsList_Size(list) / 2;
    if (pairs <= 0) return;
    // Only the first 8 points are used, so only they are copied.
    const int32_t count = pairs < 8 ? pairs : 8;
    // Owned by this function and freed at its end. Nothing between here and the Free may return
    // early, which is why a bad coordinate only clears a flag.
    auto* points = static_cast<b2Vec2*>(
        MemoryManager::Alloc(sizeof(b2Vec2) * count, "Files/Function/Function_Physics.cpp", __LINE__, true));
    bool finite = true;
    // Stops at the first coordinate that is refused, leaving the later points unset. That is
    // harmless only because the array is then not passed on.
    for (int32_t i = 0; i < count && finite; ++i) {
        finite = Scaled(DsList_GetReal(list, 2 * i), world->scale, &points[i].x) &&
                 Scaled(DsList_GetReal(list, 2 * i + 1), world->scale, &points[i].y);
    }
    // All or nothing: one bad coordinate among the points used cancels the whole deletion. With 10
    // pairs in the list, a bad value in the ninth is never read and has no effect.
    if (finite) PhysicsWorld_DeleteParticlesInPolygon(world, points, count);
    MemoryManager::Free(points);
}

// The second argument is read as unsigned so that bit 31 can be used as a flag like the others.
void F_SetFlags(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (PhysicsWorld* world = World("physics_particle_set_flags()"))
        PhysicsWorld_SetParticleFlags(world, ArgI(argc, args, 0), ArgU(argc, args, 1));
}

void F_SetCategoryFlags(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (PhysicsWorld* world = World("physics_particle_set_category_flags()"))
        PhysicsWorld_SetCategoryFlags(world, ArgI(argc, args, 0), ArgU(argc, args, 1));
}

// Passes the arguments on as they are: the first as a bit mask, the other three as integers. No
// scale is applied here.
void F_Draw(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (PhysicsWorld* world = World("physics_particles_draw()"))
        PhysicsWorld_DrawParticles(world, ArgU(argc, args, 0), ArgI(argc, args, 1), ArgI(argc, args, 2),
                                   ArgI(argc, args, 3));
}

void F_DrawExt(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    PhysicsWorld* world = World("physics_particles_draw()");
    if (!world) return;
    // These four take no unit conversion. Scaled is called with a factor of 1.0 just to refuse
    // values that are not finite and to narrow them to float, so the angle is handed on as the
    // script gave it, not in radians.
    float xScale, yScale, angle, alpha;
    if (!Scaled(ArgD(argc, args, 4), 1.0, &xScale) || !Scaled(ArgD(argc, args, 5), 1.0, &yScale) ||
        !Scaled(ArgD(argc, args, 6), 1.0, &angle) || !Scaled(ArgD(argc, args, 8), 1.0, &alpha))
        return;
    // Argument 7 is read as a signed integer and then cast, which keeps its bit pattern: -1
    // arrives as 0xFFFFFFFF. Its place between the angle and the alpha is why the check above
    // skips from 6 to 8.
    PhysicsWorld_DrawParticlesExt(world, ArgU(argc, args, 0), ArgI(argc, args, 1), ArgI(argc, args, 2),
                                  ArgI(argc, args, 3), xScale, yScale, angle,
                                  static_cast<uint32_t>(ArgI(argc, args, 7)), alpha);
}

void F_Count(RValue* result, CInstance*, CInstance*, int, RValue*) {
    // Lets a script tell a missing world, -1, from a world with no particles, 0.
    Result(result, -1.0);
    if (PhysicsWorld* world = World("physics_particle_count()"))
        Result(result, ParticleSystem_Count(PhysicsWorld_Particles(world)));
}

void F_GetData(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Result(result, -1.0);
    PhysicsWorld* world = World("physics_particle_data()");
    if (!world) return;
    IBuffer* buffer = BufferOrReport(ArgI(argc, args, 0));
    if (!buffer) return;
    // The last two arguments are a range of particle indices with the end left out, so 0 and the
    // count cover the whole system. The data goes into the buffer; the script's result stays at
    // -1.
    PhysicsWorld_WriteParticleData(world, buffer, ArgU(argc, args, 1), 0,
                                   ParticleSystem_Count(PhysicsWorld_Particles(world)));
}

void F_GetDataParticle(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Result(result, -1.0);
    PhysicsWorld* world = World("physics_particle_get_data_particle()");
    if (!world) return;
    IBuffer* buffer = BufferOrReport(ArgI(argc, args, 1));
    if (!buffer) return;
    const int32_t index = ArgI(argc, args, 0);
    // The range below ends at index + 1, which would overflow a signed 32-bit integer for this one
    // value.
    if (index == INT32_MAX) return;
    // A range of one particle: index 5 is written as 5 up to but not including 6. Argument 2 is
    // the same kind of mask that F_GetData takes as argument 1.
    PhysicsWorld_WriteParticleData(world, buffer, ArgU(argc, args, 2), index, index + 1);
}

// ---------------------------------------------------------------- groups

void F_GroupBegin(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    PhysicsWorld* world = World("physics_particle_group_begin()");
    if (!world) return;
    // Filled in here and handed to the world in one call. The shape builtins and F_GroupEnd take
    // no group index, so they reach the group being built through the world alone.
    ParticleGroupDefinition d;
    float strength;
    // The checks run before anything is given to the world, so a refused value starts no group.
    // The angle changes sign as well as unit: 90 degrees becomes about -1.5708 radians. The
    // angular velocity keeps its sign, and the strength is only checked and narrowed.
    if (!Point(world, argc, args, 2, &d.position) || !Scaled(ArgD(argc, args, 4), -kDegrees, &d.angle) ||
        !Point(world, argc, args, 5, &d.linearVelocity) ||
        !Scaled(ArgD(argc, args, 7), kDegrees, &d.angularVelocity) || !Scaled(ArgD(argc, args, 10), 1.0, &strength))
        return Physics_Refuse("b2ParticleGroupDef: a value is not finite");
    d.flags = ArgU(argc, args, 0);
    d.groupFlags = ArgU(argc, args, 1);
    d.colour = Colour(ArgI(argc, args, 8), ArgD(argc, args, 9));
    d.strength = strength;
    d.category = ArgI(argc, args, 11);
    PhysicsWorld_BeginParticleGroup(world, d);
}

void F_GroupCircle(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    PhysicsWorld* world = World("physics_particle_group_circle()");
    float radius;
    // World has already raised its message when it gives null, and && then skips the rest. The
    // radius is used only when Scaled has filled it in.
    if (world && Scaled(ArgD(argc, args, 0), world->scale, &radius)) PhysicsWorld_SetGroupCircle(world, radius);
}

void F_GroupBox(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    PhysicsWorld* world = World("physics_particle_group_box()");
    if (!world) return;
    // A half extent of exactly 0 counts as 1 pixel.
    double w = ArgD(argc, args, 0), h = ArgD(argc, args, 1);
    // Tested in pixels, before scaling, and only for exact zero: 0.5 stays 0.5, while negative
    // zero compares equal and is replaced too. At a scale of 0.1, a width of 0 becomes a half
    // extent of 0.1 metres.
    if (w == 0.0) w = 1.0;
    if (h == 0.0) h = 1.0;
    float hw, hh;
    if (Scaled(w, world->scale, &hw) && Scaled(h, world->scale, &hh)) PhysicsWorld_SetGroupBox(world, hw, hh);
}

// Takes no coordinates itself; the corners come one at a time through F_GroupAddPoint.
void F_GroupPolygon(RValue*, CInstance*, CInstance*, int, RValue*) {
    if (PhysicsWorld* world = World("physics_particle_group_polygon()")) PhysicsWorld_SetGroupPolygon(world);
}

void F_GroupAddPoint(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    PhysicsWorld* world = World("physics_particle_group_add_point()");
    b2Vec2 p;
    // A point with a coordinate that is not finite is left out without a message, and the points
    // added before it are not touched.
    if (world && Point(world, argc, args, 0, &p)) PhysicsWorld_AddGroupPoint(world, p.x, p.y);
}

void F_GroupEnd(RValue* result, CInstance*, CInstance*, int, RValue*) {
    // The script gets -1 without a world, and otherwise whatever the particle layer returns for
    // the finished group.
    Result(result, -1.0);
    if (PhysicsWorld* world = World("physics_particle_group_end()")) Result(result, PhysicsWorld_EndParticleGroup(world));
}

void F_GroupJoin(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (PhysicsWorld* world = World("physics_particle_group_join()"))
        PhysicsWorld_JoinParticleGroups(world, ArgI(argc, args, 0), ArgI(argc, args, 1));
}

void F_GroupDelete(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (PhysicsWorld* world = World("physics_particle_group_delete()"))
        PhysicsWorld_DeleteParticleGroup(world, ArgI(argc, args, 0));
}

void F_GroupGetData(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Result(result, -1.0);
    PhysicsWorld* world = World("physics_particle_group_get_data()");
    if (!world) return;
    IBuffer* buffer = BufferOrReport(ArgI(argc, args, 1));
    if (!buffer) return;
    // An unknown group ends the call quietly with -1 and writes nothing to the buffer. Only a
    // missing world or buffer raises a message here.
    const PhysicsParticleGroup* group = PhysicsWorld_FindGroup(world, ArgI(argc, args, 0));
    if (!group) return;
    // A group's particles lie side by side in the world's particle order, so a start and a count
    // describe them: first 10 and count 4 write particles 10 to 13.
    PhysicsWorld_WriteParticleData(world, buffer, ArgU(argc, args, 2), group->first, group->first + group->count);
}

// One group query: the prefix and what it reads from the group's state.
template <typename Read>
void GroupQuery(RValue* result, int argc, RValue* args, const char* prefix, Read read) {
    // Shared body of the single-value group getters. It fetches the whole group state, lets read
    // pick one value, and stores that over the -1.
    Result(result, -1.0);
    PhysicsWorld* world = World(prefix);
    if (!world) return;
    const ParticleGroupState state = PhysicsWorld_GroupState(world, ArgI(argc, args, 0));
    // The second argument turns metres back into pixels. At a scale of 0.1 it is 10, so a centre
    // at 5 metres is reported as 50 pixels. Getters whose value is not a length leave it unused.
    Result(result, read(state, 1.0 / world->scale));
}

// Radians to degrees, for the angle and angular velocity getters. Neither depends on the world's
// scale.
constexpr double kToDegrees = 180.0 / 3.1415927;

void F_GroupCount(RValue* r, CInstance*, CInstance*, int argc, RValue* args) {
    GroupQuery(r, argc, args, "physics_particle_group_count()",
               [](const ParticleGroupState& s, double) { return double(s.count); });
}
// Given in the physics world's own units, with no conversion for the pixel scale; the same goes
// for the inertia below.
void F_GroupMass(RValue* r, CInstance*, CInstance*, int argc, RValue* args) {
    GroupQuery(r, argc, args, "physics_particle_group_get_mass()",
               [](const ParticleGroupState& s, double) { return double(s.mass); });
}
void F_GroupInertia(RValue* r, CInstance*, CInstance*, int argc, RValue* args) {
    GroupQuery(r, argc, args, "physics_particle_group_get_inertia()",
               [](const ParticleGroupState& s, double) { return double(s.inertia); });
}
// Reads the state's centre, a separate field from the position that F_GroupX and F_GroupY report.
void F_GroupCentreX(RValue* r, CInstance*, CInstance*, int argc, RValue* args) {
    GroupQuery(r, argc, args, "physics_particle_group_get_centre_x()",
               [](const ParticleGroupState& s, double k) { return s.centre.x * k; });
}
void F_GroupCentreY(RValue* r, CInstance*, CInstance*, int argc, RValue* args) {
    GroupQuery(r, argc, args, "physics_particle_group_get_centre_y()",
               [](const ParticleGroupState& s, double k) { return s.centre.y * k; });
}
// Velocity is a length per unit of time, so the same pixel factor applies to it as to a position.
void F_GroupVelX(RValue* r, CInstance*, CInstance*, int argc, RValue* args) {
    GroupQuery(r, argc, args, "physics_particle_group_get_vel_x()",
               [](const ParticleGroupState& s, double k) { return s.velocity.x * k; });
}
void F_GroupVelY(RValue* r, CInstance*, CInstance*, int argc, RValue* args) {
    GroupQuery(r, argc, args, "physics_particle_group_get_vel_y()",
               [](const ParticleGroupState& s, double k) { return s.velocity.y * k; });
}
void F_GroupAngVel(RValue* r, CInstance*, CInstance*, int argc, RValue* args) {
    GroupQuery(r, argc, args, "physics_particle_group_get_ang_vel()",
               [](const ParticleGroupState& s, double) { return s.angularVelocity * kToDegrees; });
}
void F_GroupX(RValue* r, CInstance*, CInstance*, int argc, RValue* args) {
    GroupQuery(r, argc, args, "physics_particle_group_get_x()",
               [](const ParticleGroupState& s, double k) { return s.position.x * k; });
}
void F_GroupY(RValue* r, CInstance*, CInstance*, int argc, RValue* args) {
    GroupQuery(r, argc, args, "physics_particle_group_get_y()",
               [](const ParticleGroupState& s, double k) { return s.position.y * k; });
}
void F_GroupAngle(RValue* r, CInstance*, CInstance*, int argc, RValue* args) {
    GroupQuery(r, argc, args, "physics_particle_group_get_angle()",
               [](const ParticleGroupState& s, double) { return s.angle * kToDegrees; });
}

void F_SetGroupFlags(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (PhysicsWorld* world = World("physics_particle_set_group_flags()"))
        PhysicsWorld_SetGroupFlags(world, ArgI(argc, args, 0), ArgU(argc, args, 1));
}

void F_GetGroupFlags(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Result(result, -1.0);
    if (PhysicsWorld* world = World("physics_particle_get_group_flags()"))
        Result(result, PhysicsWorld_GetGroupFlags(world, ArgI(argc, args, 0)));
}

// ---------------------------------------------------------------- settings

template <typename Read>
void Setting(RValue* result, const char* prefix, Read read) {
    // Shared body of the system-wide getters. read runs only when there is a world, and it gets
    // the world as well as the particle system because the radius needs the scale.
    Result(result, -1.0);
    if (PhysicsWorld* world = World(prefix)) Result(result, read(world, PhysicsWorld_Particles(world)));
}

void F_GetMaxCount(RValue* r, CInstance*, CInstance*, int, RValue*) {
    Setting(r, "physics_particle_max_count()", [](PhysicsWorld*, PhysicsParticleSystem* s) { return double(s->maxCount); });
}
// Undoes the conversion in F_SetRadius: a stored 0.5 metres at a scale of 0.1 is reported as 5
// pixels.
void F_GetRadius(RValue* r, CInstance*, CInstance*, int, RValue*) {
    Setting(r, "physics_particle_radius()",
            [](PhysicsWorld* w, PhysicsParticleSystem* s) { return double(s->radius) / w->scale; });
}
void F_GetDensity(RValue* r, CInstance*, CInstance*, int, RValue*) {
    Setting(r, "physics_particle_density()", [](PhysicsWorld*, PhysicsParticleSystem* s) { return double(s->density); });
}
void F_GetDamping(RValue* r, CInstance*, CInstance*, int, RValue*) {
    Setting(r, "physics_particle_damping()", [](PhysicsWorld*, PhysicsParticleSystem* s) { return double(s->damping); });
}
void F_GetGravityScale(RValue* r, CInstance*, CInstance*, int, RValue*) {
    Setting(r, "physics_particle_gravity_scale()",
            [](PhysicsWorld*, PhysicsParticleSystem* s) { return double(s->gravityScale); });
}

void F_SetMaxCount(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (PhysicsWorld* world = World("physics_particle_set_max_count()"))
        PhysicsWorld_SetParticleMaxCount(world, ArgI(argc, args, 0));
}
void F_SetRadius(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    PhysicsWorld* world = World("physics_particle_set_radius()");
    if (!world) return;
    const double metres = ArgD(argc, args, 0) * world->scale;
    // Unlike the setters built on SetUnscaled, this one calls the layer even for a value that is
    // not finite, passing NAN so that the decision is made there.
    PhysicsWorld_SetParticleRadius(world, std::isfinite(metres) ? static_cast<float>(metres) : NAN);
}

// A finite setting is kept; anything else leaves the old value.
void SetUnscaled(const char* prefix, int argc, RValue* args, float PhysicsParticleSystem::*field) {
    // field is a pointer to a member that selects which float to write, so density, damping and
    // gravity scale share one body. The values are stored in the script's own units.
    PhysicsWorld* world = World(prefix);
    float value;
    // Physics_Clamp writes to the local first, so a refused value never reaches the system. The
    // field is then assigned directly, without going through a layer function as the radius and
    // maximum count do.
    if (world && Physics_Clamp(ArgD(argc, args, 0), &value)) PhysicsWorld_Particles(world)->*field = value;
}
void F_SetDensity(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    SetUnscaled("physics_particle_set_density()", argc, args, &PhysicsParticleSystem::density);
}
void F_SetDamping(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    SetUnscaled("physics_particle_set_damping()", argc, args, &PhysicsParticleSystem::damping);
}
void F_SetGravityScale(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    SetUnscaled("physics_particle_set_gravity_scale()", argc, args, &PhysicsParticleSystem::gravityScale);
}

}  // namespace

// Each entry is the script name, the function and an argument count, such as 8 for F_Create, which
// reads arguments 0 to 7. Keep the 44 in step with the list: an extra entry does not compile, but
// a missing one leaves a zeroed entry with a null function at the end. The prefixes passed to
// World are separate strings, so renaming an entry does not change its message.
const ParticleBuiltin Physics_ParticleBuiltins[44] = {
    {"physics_particle_create", F_Create, 8},
    {"physics_particle_delete", F_Delete, 1},
    {"physics_particle_delete_region_circle", F_DeleteCircle, 3},
    {"physics_particle_delete_region_box", F_DeleteBox, 4},
    {"physics_particle_delete_region_poly", F_DeletePoly, 1},
    {"physics_particle_set_flags", F_SetFlags, 2},
    {"physics_particle_set_category_flags", F_SetCategoryFlags, 2},
    {"physics_particle_draw", F_Draw, 4},
    {"physics_particle_draw_ext", F_DrawExt, 9},
    {"physics_particle_count", F_Count, 0},
    {"physics_particle_get_data", F_GetData, 2},
    {"physics_particle_get_data_particle", F_GetDataParticle, 3},
    {"physics_particle_group_begin", F_GroupBegin, 12},
    {"physics_particle_group_circle", F_GroupCircle, 2},
    {"physics_particle_group_box", F_GroupBox, 3},
    {"physics_particle_group_polygon", F_GroupPolygon, 1},
    {"physics_particle_group_add_point", F_GroupAddPoint, 3},
    {"physics_particle_group_end", F_GroupEnd, 0},
    {"physics_particle_group_join", F_GroupJoin, 2},
    {"physics_particle_group_delete", F_GroupDelete, 1},
    {"physics_particle_group_count", F_GroupCount, 1},
    {"physics_particle_group_get_data", F_GroupGetData, 3},
    {"physics_particle_group_get_mass", F_GroupMass, 1},
    {"physics_particle_group_get_inertia", F_GroupInertia, 1},
    {"physics_particle_group_get_centre_x", F_GroupCentreX, 1},
    {"physics_particle_group_get_centre_y", F_GroupCentreY, 1},
    {"physics_particle_group_get_vel_x", F_GroupVelX, 1},
    {"physics_particle_group_get_vel_y", F_GroupVelY, 1},
    {"physics_particle_group_get_ang_vel", F_GroupAngVel, 1},
    {"physics_particle_group_get_x", F_GroupX, 1},
    {"physics_particle_group_get_y", F_GroupY, 1},
    {"physics_particle_group_get_angle", F_GroupAngle, 1},
    {"physics_particle_set_group_flags", F_SetGroupFlags, 2},
    {"physics_particle_get_group_flags", F_GetGroupFlags, 1},
    {"physics_particle_get_max_count", F_GetMaxCount, 0},
    {"physics_particle_get_radius", F_GetRadius, 0},
    {"physics_particle_get_density", F_GetDensity, 0},
    {"physics_particle_get_damping", F_GetDamping, 0},
    {"physics_particle_get_gravity_scale", F_GetGravityScale, 0},
    {"physics_particle_set_max_count", F_SetMaxCount, 1},
    {"physics_particle_set_radius", F_SetRadius, 1},
    {"physics_particle_set_density", F_SetDensity, 1},
    {"physics_particle_set_damping", F_SetDamping, 1},
    {"physics_particle_set_gravity_scale", F_SetGravityScale, 1},
};
