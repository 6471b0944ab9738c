// The particle layer of a physics world: single particles and groups kept in
// flat arrays beside the library world (the library has no particles of its
// own), stepped after the bodies in every sub-step, and the operations the
// particle builtins call. Units here are the library's: metres, radians.
#pragma once
#include <box2d/box2d.h>

#include <cstdint>
#include <vector>

#include "physics/physics_internal.h"

class IBuffer;
struct RValue;
class CInstance;

// Particle flags that act; the rest are stored and read back only.
constexpr uint32_t PARTICLE_FLAG_DELETED = 2;
constexpr uint32_t PARTICLE_FLAG_WALL = 4;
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
    // A rigid group's motion while a sub-step solves its contacts.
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

// A contact of one sub-step: two particles (i, j), or particle i and a
// fixture (j = -1), touching or about to.
struct ParticleContact {
    int32_t i, j;
    b2Vec2 normal;  // from i towards j (or towards the fixture)
    float gap;      // surface distance; negative: overlapping
    float wi, wj;   // 1 for a particle that moves, 0 for a wall particle or a fixture
    float slide;    // the relative sliding (along the normal turned left) the damping leaves
    float impulse;  // accumulated along the normal, never pulling
    float yieldNormal, yieldTangent;  // speed change of a unit impulse along each
    const void* fixture;  // the fixture's child of a fixture contact
    int32_t child;
    bool resting;  // closing no faster than gravity gives in a sub-step or two
};

struct PhysicsParticleSystem {
    // Per particle, all the same length.
    std::vector<uint32_t> flags;
    std::vector<b2Vec2> position;
    std::vector<b2Vec2> velocity;
    std::vector<ParticleColour> colour;
    std::vector<int32_t> category;
    std::vector<PhysicsParticleGroup*> group;  // null: none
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
    std::vector<std::pair<uint64_t, int32_t>> cells;
    std::vector<b2Vec2> push;
    std::vector<ParticleContact> contacts;
    // The impulses the last sub-step's resting contacts held, sorted like
    // the contacts; they start the next solve. Cleared when particles
    // change places in the arrays.
    struct HeldImpulse {
        int32_t i, j;
        const void* fixture;
        int32_t child;
        float impulse;
    };
    std::vector<HeldImpulse> held;
};

int32_t ParticleSystem_Count(const PhysicsParticleSystem* system);
// The world's particle layer, made at first use.
PhysicsParticleSystem* PhysicsWorld_Particles(PhysicsWorld* world);
void PhysicsWorld_DestroyParticles(PhysicsWorld* world);
// One sub-step of the particles (after the bodies, same dt).
void PhysicsWorld_StepParticles(PhysicsWorld* world, float dt);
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
