// One step of a particle system: ageing with the death and step spawns,
// compaction, motion with gravity and wiggles, appearance, and the emitters'
// streams. Particle arithmetic is single precision; angles in degrees.
#include <algorithm>
#include <cmath>

#include "foundation/random.h"
#include "particles/particle_internal.h"
#include "particles/particles.h"
#include "script/runtime_error.h"

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kDegToRad = kPi / 180.0f;

// How many particles a spawn number makes this time: n when positive, one
// with a chance of 1 in -n when negative, none for 0.
int32_t SpawnCount(int32_t n) {
    if (n > 0) return n;
    if (n == 0) return 0;
    const double r = Random_Real(1.0);
    return -static_cast<double>(n) * r < 1.0 ? 1 : 0;
}

void AgeAndSpawn(int32_t system) {
    ParticleSystem* s = Particle_GetSystem(system);
    // The count is read afresh on every turn: particles spawned during the
    // pass are aged in it too. The array may move when it grows, so each
    // particle is reached through its index.
    for (int32_t i = 0; i < s->count; ++i) {
        Particle* p = &s->particles[i];
        const ParticleType* t = Particle_GetType(p->type);
        if (p->age < INT32_MAX) ++p->age;
        if (p->age >= p->life) {
            p->alive = false;
            if (t) {
                const int32_t n = SpawnCount(t->deathNumber);
                if (n > 0) ParticleSystem_Particles_Create(system, t->deathType, n, p->x, p->y);
                s = Particle_GetSystem(system);
                p = &s->particles[i];
            }
        }
        if (!t || !p->alive) continue;
        const int32_t n = SpawnCount(t->stepNumber);
        if (n <= 0) continue;
        if (t->stepType == p->type) {
            Error_ReportRuntime("Error: a particle cannot spawn another of the same type", false);
            continue;
        }
        const float x = p->x, y = p->y;
        ParticleSystem_Particles_Create(system, t->stepType, n, x, y);
        s = Particle_GetSystem(system);
    }
    // Compaction keeps the order of the live ones.
    int32_t live = 0;
    for (int32_t i = 0; i < s->count; ++i)
        if (s->particles[i].alive) {
            if (live != i) s->particles[live] = s->particles[i];
            ++live;
        }
    s->count = live;
}

void Move(ParticleSystem* s) {
    for (int32_t i = 0; i < s->count; ++i) {
        Particle& p = s->particles[i];
        const ParticleType* t = Particle_GetType(p.type);
        if (!t) continue;
        p.previousX = p.x;
        p.previousY = p.y;
        p.speed = std::max(0.0f, p.speed + t->speedIncrease);
        p.direction += t->directionIncrease;
        p.angle += t->orientationIncrease;
        if (t->gravityAmount != 0.0f) {
            const float a = p.direction * kDegToRad, g = t->gravityDirection * kDegToRad;
            const float vx = p.speed * std::cos(a) + t->gravityAmount * std::cos(g);
            const float vy = -(t->gravityAmount * std::sin(g)) - p.speed * std::sin(a);
            float d;
            if (vx == 0.0f) {
                d = vy > 0.0f ? 270.0f : 90.0f;
            } else {
                const float deg = std::atan2(vy, vx) / kDegToRad;
                d = deg <= 0.0f ? -deg : 360.0f - deg;
            }
            d = d - std::floor(d / 360.0f) * 360.0f;
            p.direction = d;
            p.speed = std::sqrt(vx * vx + vy * vy);
        }
        const int64_t age = p.age, phase = p.wigglePhase;
        const float d = p.direction +
                        t->directionWiggle * Particle_Tri(static_cast<float>(Particle_Mod(age + 3 * phase, 24)) / 6.0f);
        const float sp =
            p.speed + t->speedWiggle * Particle_Tri(static_cast<float>(Particle_Mod(age + 4 * phase, 20)) / 5.0f);
        p.x += std::cos(d * kDegToRad) * sp;
        p.y -= std::sin(d * kDegToRad) * sp;
    }
}

void Appear(ParticleSystem* s) {
    for (int32_t i = 0; i < s->count; ++i) {
        Particle& p = s->particles[i];
        const ParticleType* t = Particle_GetType(p.type);
        if (!t) continue;
        const float size = p.size + t->sizeIncrease;
        p.size = size < 0.0f ? 0.0f : size;
        Particle_ComputeColour(&p);
        const float a = 2.0f * static_cast<float>(p.age) / static_cast<float>(p.life);
        p.alpha = a < 1.0f ? (1.0f - a) * t->alpha1 + a * t->alpha2 : (2.0f - a) * t->alpha2 + (a - 1.0f) * t->alpha3;
    }
}

void Stream(int32_t system) {
    for (int32_t i = 0;; ++i) {
        ParticleSystem* s = Particle_GetSystem(system);
        if (!s || i >= s->emitterSlots) return;
        const ParticleEmitter& e = s->emitters[i];
        if (e.inUse && e.streamNumber != 0) ParticleEmitter_Burst(system, i, e.streamType, e.streamNumber);
    }
}

}  // namespace

void ParticleSystem_Update(int32_t system) {
    ParticleSystem* s = Particle_GetSystem(system);
    if (!s) return;
    AgeAndSpawn(system);
    Move(s);
    Appear(s);
    Stream(system);
}

void ParticleSystem_UpdateAll() {
    for (int32_t i = 0; i < Particle_SystemSlots; ++i) {
        ParticleSystem* s = Particle_Systems[i];
        if (s && s->automaticUpdate) ParticleSystem_Update(i);
    }
}
