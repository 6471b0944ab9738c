// The physics subsystem's own records: the world of a room, the physics
// side of an instance, fixture definitions and the joint registry. Other
// subsystems see only physics/physics.h; the physics tests read these.
#pragma once
#include <box2d/box2d.h>

#include <cstdint>

#include "foundation/hash_map.h"
#include "physics/physics.h"

class CInstance;
class CRoom;
struct RValue;
class PhysicsWorld;
struct PhysicsParticleSystem;

constexpr float PHYSICS_PI = 3.1415927f;
// Every value handed to the library is held to this range (library units),
// so that no step overflows into values the library refuses.
constexpr float PHYSICS_LIMIT = 1e9f;
constexpr int32_t PHYSICS_MAX_ITERATIONS = 100;
constexpr int32_t PHYSICS_MAX_SUBSTEPS = 100;
constexpr float PHYSICS_MIN_AREA = 1.19e-7f;
constexpr float PHYSICS_MIN_HALF_EXTENT = 0.0005f;
constexpr float PHYSICS_MIN_SEGMENT = 0.005f;
constexpr float PHYSICS_WELD_DISTANCE = 0.0025f;

// The 32-bit filter of one library fixture; the library's own filter has
// only 16 bits, so the world's contact filter reads this record instead.
struct PhysicsFilter {
    uint32_t category;
    uint32_t mask;
    int32_t group;
};

// ---- contacts
struct PhysicsWorldManifold {
    float normalX, normalY;
    float point0X, point0Y;
    float point1X, point1Y;
};

struct PhysicsContact {
    int32_t manifoldCount;
    b2Fixture* fixtureA;
    b2Fixture* fixtureB;
    b2Manifold manifolds[8];
    PhysicsWorldManifold worldManifolds[8];
};

struct PhysicsContactStack {
    PhysicsContact* records;
    int32_t count;
    int32_t capacity;
};

class CRunnerContactListener : public b2ContactListener {
public:
    explicit CRunnerContactListener(PhysicsWorld* world) : m_world(world) {}
    void BeginContact(b2Contact* contact) override;
    void EndContact(b2Contact*) override {}
    void PreSolve(b2Contact*, const b2Manifold*) override {}
    void PostSolve(b2Contact* contact, const b2ContactImpulse*) override;

private:
    PhysicsWorld* m_world;
};

// Same non-zero group: a positive group always collides, a negative one
// never; otherwise each category must be in the other's mask.
class CRunnerContactFilter : public b2ContactFilter {
public:
    bool ShouldCollide(b2Fixture* a, b2Fixture* b) override;
};

class CPhysicsDebugRender : public b2Draw {
public:
    explicit CPhysicsDebugRender(PhysicsWorld* world) : m_world(world) {}
    void DrawPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour) override;
    void DrawSolidPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour) override;
    void DrawCircle(const b2Vec2& centre, float radius, const b2Color& colour) override;
    void DrawSolidCircle(const b2Vec2& centre, float radius, const b2Vec2& axis, const b2Color& colour) override;
    void DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& colour) override;
    void DrawTransform(const b2Transform& xf) override;
    void DrawPoint(const b2Vec2&, float, const b2Color&) override {}
    // Not part of the library's interface: the world's particles, colours
    // as four bytes red first.
    void DrawParticles(const b2Vec2* centres, float radius, const uint8_t (*colours)[4], int32_t count);

private:
    PhysicsWorld* m_world;
};

// The draw colour of a library colour: each component min(255, int(c x 256)).
uint32_t PhysicsDebug_Colour(const b2Color& colour);

// The primitives debug drawing goes through: the graphics back end's, which
// a test may replace to see what is drawn.
struct PhysicsDebugPrimitives {
    void (*setColour)(uint32_t colour);
    void (*line)(float x1, float y1, float x2, float y2);
    void (*triangle)(bool outline, float x1, float y1, float x2, float y2, float x3, float y3);
    void (*ellipse)(bool outline, float x1, float y1, float x2, float y2);
};
extern PhysicsDebugPrimitives PhysicsDebug_Primitives;

struct PhysicsCategorySlot {
    int32_t owner;  // object index, -1 free
    uint64_t category;
    uint64_t mask;
};

class PhysicsWorld {
public:
    PhysicsContactStack contacts;
    PhysicsContact* currentContact;
    b2World* world;
    CPhysicsDebugRender* debugRender;
    CRunnerContactListener* listener;
    CRunnerContactFilter* filter;
    int32_t updateSpeed;
    int32_t iterations;
    float scale;
    bool paused;
    PhysicsCategorySlot slots[32];
    PhysicsParticleSystem* particles;  // made at first use (physics_particles.cpp)
};

// The physics side of one instance.
class PhysicsObject {
public:
    PhysicsWorld* world;  // the world its body lives in
    b2Body* body;
    float offsetX, offsetY;      // pixels
    float previousX, previousY;  // metres
    int32_t categorySlot;
    int32_t nextFixtureId;
    CChainedHash<b2Fixture>* fixtures;
};

enum PhysicsShapeKind : int32_t {
    PHYSICS_SHAPE_NONE = 0,
    PHYSICS_SHAPE_CIRCLE,
    PHYSICS_SHAPE_BOX,
    PHYSICS_SHAPE_EDGE,
    PHYSICS_SHAPE_POLYGON,
    PHYSICS_SHAPE_CHAIN,
};

struct PhysicsPoint {
    float x, y;
};

// A fixture definition that game code fills in and binds to instances.
class PhysicsFixture {
public:
    float linearDamping;
    float angularDamping;
    bool awake;
    int32_t pointCount;
    int32_t pointCapacity;
    PhysicsPoint* points;
    bool kinematic;
    bool chainLoop;
    int32_t id;
    int32_t shapeKind;
    b2FixtureDef definition;
    // Filter of the library fixtures made from this definition: the
    // category and mask come from the world at binding, the group from here.
    int32_t group;
};

// One joint of the registry.
struct PhysicsJoint {
    PhysicsWorld* world;
    b2Joint* joint;
    int32_t id;
    int32_t kind;  // the library's joint kind; 10 for a rope
    // Spring settings as the game gave them (the library keeps stiffness
    // and damping coefficients instead).
    float frequency;
    float dampingRatio;
};
constexpr int32_t PHYSICS_JOINT_ROPE = 10;

// ---- assertion hook and refusals
// Reports a call the wrapper refused because the library would assert on
// it: through the hook when "-debug" installed it, else nothing.
void Physics_Refuse(const char* expression);
bool Physics_HookInstalled();
void Physics_SetErrorObjectName(const char* text);
void Physics_AssertCallback(bool condition, const wchar_t* expression);
// Test hook: receives every sub-step's time step (null: none).
extern void (*Physics_StepRecorder)(float dt, int32_t velocityIterations, int32_t positionIterations);

// A finite value held to +-PHYSICS_LIMIT; false (value untouched) when not finite.
bool Physics_Clamp(double value, float* out);

// ---- world (physics_world.cpp)
void PhysicsWorld_UpdatePaths(PhysicsWorld* world);
void PhysicsWorld_WriteBack(PhysicsWorld* world);
void PhysicsWorld_DispatchContacts(PhysicsWorld* world);
void PhysicsWorld_DestroyBody(PhysicsWorld* world, PhysicsObject* object);
// The step's rate: the frame timer's rate in layer mode, else the room speed.
int32_t Physics_UpdateRate();

// ---- contacts (physics_contacts.cpp)
void PhysicsWorld_PushContact(PhysicsWorld* world, b2Contact* contact);
PhysicsContact* PhysicsWorld_PopContact(PhysicsWorld* world);
void PhysicsWorld_ForgetFixture(PhysicsWorld* world, b2Fixture* fixture);
PhysicsContact* PhysicsWorld_IsCurrentContact(PhysicsWorld* world, CInstance* instance);
int32_t PhysicsWorld_GetCollisionPointCount(PhysicsWorld* world, CInstance* instance);
bool PhysicsWorld_GetCollisionPoint(PhysicsWorld* world, CInstance* instance, int32_t index, float* x, float* y);
bool PhysicsWorld_GetCollisionNormal(PhysicsWorld* world, CInstance* instance, int32_t index, float* x, float* y);
void PhysicsContactStack_Free(PhysicsContactStack* stack);

// ---- objects and bodies (physics_object.cpp)
CInstance* Physics_BodyInstance(const b2Body* body);
int32_t PhysicsWorld_BindFixture(PhysicsWorld* world, PhysicsFixture* fixture, CInstance* instance, float offsetX,
                                 float offsetY);
int32_t PhysicsWorld_AssignCategory(PhysicsWorld* world, int32_t objectIndex);
void PhysicsWorld_RefreshFilters(PhysicsWorld* world);
int32_t PhysicsObject_AddFixture(PhysicsObject* object, b2Fixture* fixture);
bool PhysicsObject_RemoveFixture(PhysicsObject* object, int32_t id);
float PhysicsObject_GetFriction(PhysicsObject* object, int32_t id);
float PhysicsObject_GetDensity(PhysicsObject* object, int32_t id);
float PhysicsObject_GetRestitution(PhysicsObject* object, int32_t id);
void PhysicsObject_SetFriction(PhysicsObject* object, int32_t id, float value);
void PhysicsObject_SetDensity(PhysicsObject* object, int32_t id, float value);
void PhysicsObject_SetRestitution(PhysicsObject* object, int32_t id, float value);
void PhysicsObject_SetPosition(PhysicsObject* object, float x, float y);
void PhysicsObject_SetRotation(PhysicsObject* object, float degrees);
void PhysicsObject_SetLinearVelocity(PhysicsObject* object, float vx, float vy);
void PhysicsObject_SetAngularVelocity(PhysicsObject* object, float degreesPerSecond);
void PhysicsObject_SetMassData(PhysicsObject* object, float mass, float centreX, float centreY, float inertia);
void PhysicsObject_ApplyForce(PhysicsObject* object, float px, float py, float fx, float fy);
void PhysicsObject_ApplyImpulse(PhysicsObject* object, float px, float py, float ix, float iy);
void PhysicsObject_ApplyLocalForce(PhysicsObject* object, float px, float py, float fx, float fy);
void PhysicsObject_ApplyLocalImpulse(PhysicsObject* object, float px, float py, float ix, float iy);
void PhysicsObject_ApplyTorque(PhysicsObject* object, float torque);
void PhysicsObject_ApplyAngularImpulse(PhysicsObject* object, float impulse);
bool Physics_TestOverlap(PhysicsWorld* world, CInstance* instance, CInstance* other, float x, float y, float angle);
// Destroys the body (its joints leave the registry first) in its own world.
void PhysicsObject_Destroy(PhysicsObject* object);
// Frees the filter records of a body's fixtures before the library frees them.
void Physics_FreeBodyFilters(b2Body* body);
// Whether the body's mass data would pass the library's inertia check with
// one more fixture (null: none) and one fixture's density changed (null: none).
// With rotating set, the body is taken as free to rotate whatever its flag.
bool Physics_MassDataUsable(b2Body* body, const b2FixtureDef* extra, const b2Fixture* changed, float density,
                            bool rotating = false);

// ---- fixture definitions (physics_fixture.cpp)
PhysicsFixture* PhysicsFixture_Create();
PhysicsFixture* PhysicsFixture_Find(int32_t id);
bool PhysicsFixture_Delete(int32_t id);
void PhysicsFixture_SetCircle(PhysicsFixture* fixture, float radius);
void PhysicsFixture_SetBox(PhysicsFixture* fixture, float halfWidth, float halfHeight);
void PhysicsFixture_SetEdge(PhysicsFixture* fixture, float x1, float y1, float x2, float y2);
void PhysicsFixture_SetPolygon(PhysicsFixture* fixture);
void PhysicsFixture_SetChain(PhysicsFixture* fixture, bool loop);
bool PhysicsFixture_AddPoint(PhysicsFixture* fixture, float x, float y);
// The scalar fields, each through its checked setter below.
void PhysicsFixture_SetScalars(PhysicsFixture* fixture, float density, float restitution, int32_t group,
                               float linearDamping, float angularDamping, float friction, bool sensor, bool awake,
                               bool kinematic);
// Density: a positive value held to 1e-9..1e9, 0 kept, a negative or
// non-finite one refused. The others: a non-finite value refused, the rest
// held to the library range; friction below 0 becomes 0.
void PhysicsFixture_SetDensity(PhysicsFixture* fixture, float value);
void PhysicsFixture_SetRestitution(PhysicsFixture* fixture, float value);
void PhysicsFixture_SetFriction(PhysicsFixture* fixture, float value);
void PhysicsFixture_SetLinearDamping(PhysicsFixture* fixture, float value);
void PhysicsFixture_SetAngularDamping(PhysicsFixture* fixture, float value);
// Builds the shape for a binding; false when no usable shape results (the
// error was shown).
bool PhysicsFixture_PrepareShape(PhysicsFixture* fixture, CInstance* instance);
void PhysicsFixture_DeleteAll();

// ---- joints (physics_joints.cpp)
PhysicsJoint* PhysicsWorld_CreateJoint(PhysicsWorld* world, const b2JointDef* definition, int32_t kind);
PhysicsJoint* PhysicsJoint_Find(int32_t id);
PhysicsJoint* PhysicsJoint_FindByJoint(const b2Joint* joint);
bool PhysicsWorld_DeleteJoint(PhysicsWorld* world, int32_t id);
// Drops the registry entry of a joint the library is about to free itself.
void PhysicsJoint_Forget(const b2Joint* joint);
// Whether the body is one of the four bodies a gear joint of its world turns.
bool Physics_BodyInGear(const b2Body* body);
// Deletes the registry entries of the body's joints and destroys the joints.
void Physics_DeleteBodyJoints(b2Body* body);
void PhysicsJoint_EnableMotor(PhysicsJoint* entry, bool flag);
double PhysicsJoint_GetValue(PhysicsJoint* entry, int32_t field);
void PhysicsJoint_SetValue(PhysicsJoint* entry, int32_t field, double value);
int32_t PhysicsWorld_CreateDistanceJoint(PhysicsWorld* w, PhysicsObject* a, PhysicsObject* b, float ax, float ay,
                                         float bx, float by, bool collide);
int32_t PhysicsWorld_CreateRopeJoint(PhysicsWorld* w, PhysicsObject* a, PhysicsObject* b, float ax, float ay, float bx,
                                     float by, float maxLength, bool collide);
int32_t PhysicsWorld_CreateRevoluteJoint(PhysicsWorld* w, PhysicsObject* a, PhysicsObject* b, float x, float y,
                                         float lower, float upper, bool limit, float maxTorque, float speed,
                                         bool motor, bool collide);
int32_t PhysicsWorld_CreatePrismaticJoint(PhysicsWorld* w, PhysicsObject* a, PhysicsObject* b, float x, float y,
                                          float axisX, float axisY, float lower, float upper, bool limit,
                                          float maxForce, float speed, bool motor, bool collide);
int32_t PhysicsWorld_CreatePulleyJoint(PhysicsWorld* w, PhysicsObject* a, PhysicsObject* b, float g1x, float g1y,
                                       float g2x, float g2y, float l1x, float l1y, float l2x, float l2y, float ratio,
                                       bool collide);
int32_t PhysicsWorld_CreateWheelJoint(PhysicsWorld* w, PhysicsObject* a, PhysicsObject* b, float x, float y,
                                      float axisX, float axisY, bool motor, float maxTorque, float speed,
                                      float frequency, float damping, bool collide);
int32_t PhysicsWorld_CreateWeldJoint(PhysicsWorld* w, PhysicsObject* a, PhysicsObject* b, float x, float y,
                                     float referenceAngle, float frequency, float damping, bool collide);
int32_t PhysicsWorld_CreateFrictionJoint(PhysicsWorld* w, PhysicsObject* a, PhysicsObject* b, float x, float y,
                                         float maxForce, float maxTorque, bool collide);
int32_t PhysicsWorld_CreateGearJoint(PhysicsWorld* w, PhysicsObject* a, PhysicsObject* b, PhysicsJoint* j1,
                                     PhysicsJoint* j2, float ratio);
void PhysicsJoint_DeleteAll();

// ---- debug drawing (physics_debug_draw.cpp)
void PhysicsObject_DrawDebug(PhysicsObject* object, float factor);

// ---- the instances' bodies and "phy_" variables (the objects reach these
// through ObjectsHost)
// Destroys the instance's body, when there is one, and clears the link.
void Physics_DestroyInstanceBody(CInstance* instance);
// Builds the fixture and body in the room's physics world when the object
// uses physics, the sprite exists and the room has a world.
void Physics_CreateInstanceFixture(CInstance* instance, CRoom* room);
// The "phy_" built-in variables by their number in the registration order (0
// "phy_rotation" .. 27 "phy_col_normal_y"). The getter leaves the result
// undefined when the variable's needs (a body, the room's world) are not met,
// and untouched for a contact point that is not there. The setter runs after
// the objects' own checks passed (the world for the world-dependent ones,
// then the body).
bool PhysicsVariable_Get(CInstance* self, int32_t variable, int32_t arrayIndex, RValue* result);
void PhysicsVariable_Set(CInstance* self, int32_t variable, float value);
