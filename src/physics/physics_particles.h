// The particle layer of a physics world: single particles and groups kept in
// flat arrays beside the library world (the library has no particles of its
// own), stepped after the bodies in every sub-step, and the operations the
// particle builtins call. Units here are the library's: metres, radians.
// physics_particles.cpp holds the tables and operations,
// physics_particles_solver.cpp the step.
#pragma once
#include <box2d/box2d.h>

#include <cstdint>
#include <vector>

#include "physics/physics_internal.h"

class IBuffer;
struct RValue;
class CInstance;

// Particle flags. A zombie is removed at the next step; a wall particle
// never moves and weighs as much as a fixture; spring and elastic
// particles of one group keep their pairs' distances and their triangles'
// shapes; viscous particles share their velocities; powder particles have
// no pressure, only a repulsion when crowded and friction; tensile particles
// hold together (surface tension); colour-mixing particles blend colours.
constexpr uint32_t PARTICLE_FLAG_ZOMBIE = 2;
constexpr uint32_t PARTICLE_FLAG_DELETED = PARTICLE_FLAG_ZOMBIE;
constexpr uint32_t PARTICLE_FLAG_WALL = 4;
constexpr uint32_t PARTICLE_FLAG_SPRING = 8;
constexpr uint32_t PARTICLE_FLAG_ELASTIC = 16;
constexpr uint32_t PARTICLE_FLAG_VISCOUS = 32;
constexpr uint32_t PARTICLE_FLAG_POWDER = 64;
constexpr uint32_t PARTICLE_FLAG_TENSILE = 128;
constexpr uint32_t PARTICLE_FLAG_COLOUR_MIXING = 256;
// Group flags: a solid group lets no other particle in; a rigid group moves
// as one.
constexpr uint32_t PARTICLE_GROUP_SOLID = 1;
constexpr uint32_t PARTICLE_GROUP_RIGID = 2;
// Limits that keep hostile sizes from exhausting memory or time.
constexpr int32_t PARTICLE_WORLD_LIMIT = 1048576;
constexpr int64_t PARTICLE_LATTICE_LIMIT = 4194304;
constexpr int32_t PARTICLE_NEIGHBOUR_LIMIT = 32;
// Items of PhysicsWorld_WriteParticleData.
constexpr uint32_t PARTICLE_DATA_FLAGS = 1;
constexpr uint32_t PARTICLE_DATA_POSITION = 2;
constexpr uint32_t PARTICLE_DATA_VELOCITY = 4;
constexpr uint32_t PARTICLE_DATA_COLOUR = 8;
constexpr uint32_t PARTICLE_DATA_CATEGORY = 16;

struct ParticleColour {
    uint8_t r, g, b, a;
};

// One group: a contiguous index range of the particle arrays.
struct PhysicsParticleGroup {
    int32_t first;
    int32_t count;
    uint32_t groupFlags;
    // The definition's transform, moved with a rigid group.
    b2Vec2 position;
    float angle;
    float strength = 1.0f;
    // A rigid group's placement relative to its particles' rest offsets:
    // the definition's position minus the particles' centre when made, and
    // the angle the rest offsets were taken at.
    b2Vec2 offset{0.0f, 0.0f};
    float baseAngle = 0.0f;
    // A rigid group's motion while an iteration meets the fixtures.
    b2Vec2 centre{0.0f, 0.0f};
    b2Vec2 linear{0.0f, 0.0f};
    float angular = 0.0f;
    float inverseCount = 0.0f;
    float inverseSpread = 0.0f;  // 1 / the sum of squared distances from the centre
};

// The shape of the group being defined, or of a deletion region.
enum ParticleShapeKind : int32_t { PARTICLE_SHAPE_NONE = 0, PARTICLE_SHAPE_CIRCLE, PARTICLE_SHAPE_BOX, PARTICLE_SHAPE_POLYGON };

struct ParticleGroupDefinition {
    uint32_t flags = 0;
    uint32_t groupFlags = 0;
    b2Vec2 position{0.0f, 0.0f};
    float angle = 0.0f;
    b2Vec2 linearVelocity{0.0f, 0.0f};
    float angularVelocity = 0.0f;
    ParticleColour colour{0, 0, 0, 0};
    float strength = 1.0f;
    int32_t category = 0;
    int32_t shapeKind = PARTICLE_SHAPE_NONE;
    float circleRadius = 0.0f;
    float halfWidth = 0.0f, halfHeight = 0.0f;
    int32_t pointCount = 0;
    b2Vec2 points[8];
};

// Two particles closer than one diameter; the normal runs from a to b and
// the weight is 1 - distance / diameter.
struct ParticleContact {
    int32_t a, b;
    float weight;
    b2Vec2 normal;
};

// A spring between two particles of a group, and a triangle of an elastic
// group with its rest offsets from its centre.
struct ParticlePair {
    int32_t a, b;
    float rest;
    float strength;
};
struct ParticleTriad {
    int32_t a, b, c;
    b2Vec2 oa, ob, oc;
    float strength;
};

// A particle that may reach one child of a fixture within a sub-step.
struct ParticleBodyCandidate {
    int32_t index;
    int32_t child;
    b2Fixture* fixture;
};

struct PhysicsParticleSystem {
    // Per particle, all the same length.
    std::vector<uint32_t> flags;
    std::vector<b2Vec2> position;
    std::vector<b2Vec2> velocity;
    std::vector<ParticleColour> colour;
    std::vector<int32_t> category;
    std::vector<PhysicsParticleGroup*> group;  // null: none
    std::vector<b2Vec2> rest;  // offset in its group when made (rigid groups keep it)
    // Springs and triangles, by particle index.
    std::vector<ParticlePair> pairs;
    std::vector<ParticleTriad> triads;
    // Settings.
    float radius = 1.0f;
    float density = 1.0f;
    float damping = 1.0f;
    float gravityScale = 1.0f;
    int32_t maxCount = 0;  // 0: no maximum
    ParticleGroupDefinition definition;
    // The group table: handles index it; null slots are empty.
    PhysicsParticleGroup** groups = nullptr;
    int32_t groupCapacity = 0;
    // Step scratch, kept to avoid reallocation.
    std::vector<int32_t> cellX, cellY, order, slot, bucket, remap;
    std::vector<float> weight;
    std::vector<b2Vec2> surface;  // tensile particles: weighted sum of the directions to neighbours
    std::vector<ParticleContact> contacts;
    std::vector<ParticleBodyCandidate> candidates;
    std::vector<b2Fixture*> fixtures;
};

int32_t ParticleSystem_Count(const PhysicsParticleSystem* system);
// The world's particle layer, made at first use.
PhysicsParticleSystem* PhysicsWorld_Particles(PhysicsWorld* world);
void PhysicsWorld_DestroyParticles(PhysicsWorld* world);
// One sub-step of the particles (after the bodies, same dt): zombies go,
// then the solver runs.
void PhysicsWorld_StepParticles(PhysicsWorld* world, float dt);
// The solver's iterations of one sub-step (physics_particles_solver.cpp).
void ParticleSystem_Solve(PhysicsWorld* world, PhysicsParticleSystem* system, float dt);
// How many iterations a sub-step of dt takes: enough that gravity moves a
// particle by only a small share of its diameter in one, 1 to 8.
int32_t ParticleSystem_Iterations(const PhysicsParticleSystem* system, b2Vec2 gravity, float dt);
void PhysicsWorld_DrawDebugParticles(PhysicsWorld* world);
// Mass of one particle: density x stride squared (stride 0.75 x diameter).
float ParticleSystem_ParticleMass(const PhysicsParticleSystem* system);

// ---- operations (metres, radians)
int32_t PhysicsWorld_CreateParticle(PhysicsWorld* world, uint32_t flags, int32_t category, ParticleColour colour,
                                    b2Vec2 position, b2Vec2 velocity);
void PhysicsWorld_DeleteParticle(PhysicsWorld* world, int32_t index);
void PhysicsWorld_DeleteParticlesInCircle(PhysicsWorld* world, b2Vec2 centre, float radius);
void PhysicsWorld_DeleteParticlesInBox(PhysicsWorld* world, b2Vec2 centre, float halfWidth, float halfHeight);
void PhysicsWorld_DeleteParticlesInPolygon(PhysicsWorld* world, const b2Vec2* points, int32_t count);
void PhysicsWorld_SetParticleFlags(PhysicsWorld* world, int32_t index, uint32_t flags);
void PhysicsWorld_SetCategoryFlags(PhysicsWorld* world, int32_t category, uint32_t flags);
void PhysicsWorld_SetGroupFlags(PhysicsWorld* world, int32_t group, uint32_t flags);
uint32_t PhysicsWorld_GetGroupFlags(PhysicsWorld* world, int32_t group);
void PhysicsWorld_BeginParticleGroup(PhysicsWorld* world, const ParticleGroupDefinition& settings);
void PhysicsWorld_SetGroupCircle(PhysicsWorld* world, float radius);
void PhysicsWorld_SetGroupBox(PhysicsWorld* world, float halfWidth, float halfHeight);
void PhysicsWorld_SetGroupPolygon(PhysicsWorld* world);
void PhysicsWorld_AddGroupPoint(PhysicsWorld* world, float x, float y);
int32_t PhysicsWorld_EndParticleGroup(PhysicsWorld* world);
void PhysicsWorld_JoinParticleGroups(PhysicsWorld* world, int32_t a, int32_t b);
void PhysicsWorld_DeleteParticleGroup(PhysicsWorld* world, int32_t group);
PhysicsParticleGroup* PhysicsWorld_FindGroup(PhysicsWorld* world, int32_t group);

// Group queries (metres, radians; null group: 0).
struct ParticleGroupState {
    int32_t count;
    float mass, inertia;
    b2Vec2 centre, velocity;
    float angularVelocity;
    b2Vec2 position;
    float angle;
};
ParticleGroupState PhysicsWorld_GroupState(PhysicsWorld* world, int32_t group);

// Settings; a refused value keeps the old one.
void PhysicsWorld_SetParticleRadius(PhysicsWorld* world, float radius);
void PhysicsWorld_SetParticleMaxCount(PhysicsWorld* world, int32_t count);

// Writes the selected items of particles start..end-1 at the buffer's
// cursor, then puts the cursor back (pixels through the world's scale).
void PhysicsWorld_WriteParticleData(PhysicsWorld* world, IBuffer* buffer, uint32_t flags, int32_t start,
                                    int32_t end);

// Whether a particle is drawn: flags 0 or sharing a bit with the mask, and
// category 0 or its own.
bool ParticleSystem_Selected(const PhysicsParticleSystem* system, int32_t index, uint32_t typeMask, int32_t category);
void PhysicsWorld_DrawParticles(PhysicsWorld* world, uint32_t typeMask, int32_t category, int32_t sprite,
                                int32_t subimage);
void PhysicsWorld_DrawParticlesExt(PhysicsWorld* world, uint32_t typeMask, int32_t category, int32_t sprite,
                                   int32_t subimage, float xScale, float yScale, float angle, uint32_t colour,
                                   float alpha);

// ---- the builtins (builtins_physics_particles.cpp), registered by
// Physics_RegisterFunctions in its order.
using ParticleHandler = void (*)(RValue*, CInstance*, CInstance*, int, RValue*);
struct ParticleBuiltin {
    const char* name;
    ParticleHandler handler;
    int32_t argumentCount;
};
extern const ParticleBuiltin Physics_ParticleBuiltins[44];
