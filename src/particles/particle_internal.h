// The records of the particle subsystem, shared by its files: the type and
// system tables, particles held by value in one growable array per system,
// and emitters by value in their slots.
#pragma once
#include <cmath>
#include <cstdint>

struct ParticleType {
    int32_t sprite;
    bool animate;
    bool stretch;
    bool randomFrame;
    int32_t shape;
    float sizeMin, sizeMax, sizeIncrease, sizeWiggle;
    float xScale, yScale;
    int32_t lifeMin, lifeMax;
    int32_t deathType, deathNumber;
    int32_t stepType, stepNumber;
    float speedMin, speedMax, speedIncrease, speedWiggle;
    float directionMin, directionMax, directionIncrease, directionWiggle;
    float gravityAmount, gravityDirection;
    float orientationMin, orientationMax, orientationIncrease, orientationWiggle;
    bool orientationRelative;
    int32_t colourMode;
    int32_t colour[6];
    float alpha1, alpha2, alpha3;
    bool additive;
};

struct Particle {
    bool alive;
    int32_t type;
    int32_t age;
    int32_t life;
    float x, y;
    float previousX, previousY;
    float speed;
    float direction;
    float angle;
    int32_t colour;
    float alpha;
    float size;
    int32_t frameOffset;
    int32_t wigglePhase;
};

struct ParticleEmitter {
    bool inUse;
    int32_t streamNumber;
    float xMin, xMax, yMin, yMax;
    int32_t distribution;
    int32_t shape;
    int32_t streamType;
};

struct ParticleSystem {
    int32_t capacity;
    Particle* particles;  // the first `count` are live, oldest first
    int32_t count;
    int32_t emitterSlots;
    ParticleEmitter* emitters;
    bool oldToNew;
    float depth;
    float x, y;
    bool automaticUpdate;
    bool automaticDraw;
    int32_t layerElement;
    bool notPersistent;
};

// The most particles one system holds: creations beyond are dropped, which
// also ends a step whose death spawns would otherwise never stop.
constexpr int32_t kParticleLimit = 1000000;

// The tables, indexed by type and system index.
extern ParticleType** Particle_Types;
extern int32_t Particle_TypeSlots;
extern ParticleSystem** Particle_Systems;
extern int32_t Particle_SystemSlots;

inline ParticleType* Particle_GetType(int32_t index) {
    return index >= 0 && index < Particle_TypeSlots ? Particle_Types[index] : nullptr;
}
inline ParticleSystem* Particle_GetSystem(int32_t index) {
    return index >= 0 && index < Particle_SystemSlots ? Particle_Systems[index] : nullptr;
}

// Fills a zero-filled particle from its type; nothing when the type is missing.
void Particle_Init(int32_t type, Particle* particle, float x, float y);
void Particle_ComputeColour(Particle* particle);

// Truncation toward zero that saturates: NaN gives 0, values past either end
// the nearest end.
inline int32_t Particle_TruncInt(double d) {
    if (!(d == d)) return 0;
    if (d >= 2147483647.0) return INT32_MAX;
    if (d <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(d);
}

// The triangle wave of the wiggles: -1, 0, 1, 0, -1 as t runs 0 to 4.
inline float Particle_Tri(float t) { return (t > 2.0f ? 4.0f - t : t) - 1.0f; }

// The remainder of a non-negative 64-bit sum; negative sums (a negative age
// cannot arise, but the phase arithmetic stays defined) wrap into range.
inline int64_t Particle_Mod(int64_t a, int64_t m) {
    int64_t r = a % m;
    return r < 0 ? r + m : r;
}

// The effects' types are made again after the type table is reset.
void Effect_ForgetTypes();
// The layer side of the particle tables' reset: the depth list and the saved
// layer names are emptied.
void ParticleLayers_Reset();
// Frees the shape textures (shutdown).
void ParticleDraw_FreeTextures();
// Forgets the shape overrides, which point into the game data (a new data
// file looks its own up).
void ParticleDraw_ForgetOverrides();
