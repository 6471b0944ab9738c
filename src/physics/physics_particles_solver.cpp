// The particle step. A sub-step of the world runs in a few iterations (more
// for small particles under strong gravity), each of which:
//   1. adds gravity to every particle but the wall particles;
//   2. sorts the particles into a grid of one diameter (a hash table of
//      cells, filled by counting) and finds every pair closer than one
//      diameter, each pair once, with its weight 1 - distance / diameter;
//   3. sums each particle's weight of neighbours: its pressure grows with
//      the weight beyond that of a resting lattice (powder has none);
//   4. works each pair: pressure pushes them apart, damping takes away part
//      of their closing speed, and by their flags viscosity shares their
//      velocities, powder repels when crowded and has friction, tension
//      holds particles together and pulls in bulges, colours mix, and a
//      solid group pushes other groups' particles out;
//   5. springs keep their lengths and elastic triangles their shapes;
//   6. meets the fixtures: no particle closes on a fixture faster than its
//      gap allows, and the impulse that takes goes to a dynamic body
//      (particles push bodies; static bodies only stop them);
//   7. makes every rigid group's velocities those of one body, limits every
//      speed to one diameter an iteration, moves the particles, and puts a
//      rigid group's particles back in its shape.
// Strengths are shares of what would undo a whole diameter's error in one
// iteration, so that they do not depend on the particle size or the step.
#include <algorithm>
#include <cmath>

#include <box2d/b2_distance.h>

#include "physics/physics_particles.h"

namespace {

constexpr float kPressure = 0.15f;         // per unit of weight over the lattice's
constexpr float kRestWeight = 1.0f;        // a square lattice of the group stride
constexpr float kMaxPressureWeight = 4.0f;  // beyond this, crowding pushes no harder
constexpr float kViscous = 0.25f;
constexpr float kBaseViscous = 0.1f;  // every pair: keeps a liquid from ringing after a splash
constexpr float kViscousFriction = 0.15f;
constexpr float kPowder = 0.5f;
constexpr float kPowderWeight = 0.25f;  // powder repels closer than the lattice stride
constexpr float kPowderFriction = 0.5f;
constexpr float kTensileCohesion = 0.4f;
constexpr float kTensileNormal = 0.01f;
constexpr float kSpring = 1.0f;
constexpr float kElastic = 0.5f;
constexpr float kEjection = 0.5f;
constexpr float kSolidDistance = 0.75f;  // of a diameter: how close another group comes
constexpr float kPushOut = 0.5f;         // share of a fixture overlap undone in an iteration
constexpr int32_t kColourMixing = 64;    // of 256: share of the difference each takes
constexpr size_t kContactsPerParticle = 8;
constexpr size_t kCandidatesPerParticle = 4;
constexpr int32_t kMaxIterations = 8;

bool Finite(b2Vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }

b2Vec2 Clamped(b2Vec2 v) {
    return b2Vec2(std::max(-PHYSICS_LIMIT, std::min(PHYSICS_LIMIT, v.x)),
                  std::max(-PHYSICS_LIMIT, std::min(PHYSICS_LIMIT, v.y)));
}

int32_t CellOf(float v, float inverse) {
    double c = std::floor(static_cast<double>(v) * inverse);
    if (!(c == c)) return 0;
    if (c > 1073741824.0) c = 1073741824.0;
    if (c < -1073741824.0) c = -1073741824.0;
    return static_cast<int32_t>(c);
}

uint32_t CellHash(int32_t x, int32_t y) {
    uint32_t h = static_cast<uint32_t>(x) * 0x9E3779B1u ^ static_cast<uint32_t>(y) * 0x85EBCA77u;
    h ^= h >> 15;
    return h * 0x2C1B3C6Du;
}

// A fixed direction for two coincident particles, different for each pair,
// so that a heap of them parts in every direction.
b2Vec2 PartingAxis(int32_t a, int32_t b) {
    const uint32_t h = CellHash(a, b) >> 8;
    const float angle = static_cast<float>(h) * (6.2831853f / 16777216.0f);
    return b2Vec2(std::cos(angle), std::sin(angle));
}

struct Step {
    PhysicsWorld* world;
    PhysicsParticleSystem* s;
    int32_t n;
    float h;         // iteration time
    float d;         // diameter
    float critical;  // one diameter an iteration
    float mass;      // of one particle
    b2Vec2 gravity;  // per second, with the gravity scale
    uint32_t anyFlags;
    bool anySolid;
    bool anyRigid;
};

bool Wall(const PhysicsParticleSystem* s, int32_t i) { return (s->flags[i] & PARTICLE_FLAG_WALL) != 0; }

bool SolidGroup(const PhysicsParticleGroup* g) { return g && (g->groupFlags & PARTICLE_GROUP_SOLID); }
bool RigidGroup(const PhysicsParticleGroup* g) { return g && (g->groupFlags & PARTICLE_GROUP_RIGID); }

// The grid: each particle's cell, and the particles by hashed cell (each
// bucket in index order, so every step finds the same pairs in the same
// order).
void BuildGrid(Step& st) {
    PhysicsParticleSystem* s = st.s;
    const int32_t n = st.n;
    uint32_t size = 16;
    while (size < 2u * static_cast<uint32_t>(n)) size <<= 1;
    const uint32_t mask = size - 1;
    const float inverse = 1.0f / st.d;
    s->cellX.resize(n);
    s->cellY.resize(n);
    s->order.resize(n);
    s->slot.resize(n);
    s->bucket.assign(size + 1, 0);
    for (int32_t i = 0; i < n; ++i) {
        s->cellX[i] = CellOf(s->position[i].x, inverse);
        s->cellY[i] = CellOf(s->position[i].y, inverse);
        ++s->bucket[(CellHash(s->cellX[i], s->cellY[i]) & mask) + 1];
    }
    for (uint32_t k = 0; k < size; ++k) s->bucket[k + 1] += s->bucket[k];
    // The running starts, then put back.
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t b = CellHash(s->cellX[i], s->cellY[i]) & mask;
        const int32_t at = s->bucket[b]++;
        s->order[at] = i;
        s->slot[i] = at;
    }
    for (uint32_t k = size; k > 0; --k) s->bucket[k] = s->bucket[k - 1];
    s->bucket[0] = 0;
}

void FindContacts(Step& st) {
    PhysicsParticleSystem* s = st.s;
    const int32_t n = st.n;
    const uint32_t mask = static_cast<uint32_t>(s->bucket.size() - 2);
    const float d = st.d, d2 = d * d, inverseD = 1.0f / d;
    s->contacts.clear();
    // Crowds past this many pairs a particle wait for later iterations, so
    // that hostile heaps cannot take memory without bound.
    const size_t budget = kContactsPerParticle * static_cast<size_t>(n);
    static const int32_t kOffsets[5][2] = {{0, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
    for (int32_t i = 0; i < n && s->contacts.size() < budget; ++i) {
        const int32_t cx = s->cellX[i], cy = s->cellY[i];
        const b2Vec2 pi = s->position[i];
        const bool wallI = Wall(s, i);
        const PhysicsParticleGroup* gi = s->group[i];
        const bool rigidI = RigidGroup(gi);
        int32_t found = 0;
        for (int32_t o = 0; o < 5 && found < PARTICLE_NEIGHBOUR_LIMIT; ++o) {
            const int32_t x = cx + kOffsets[o][0], y = cy + kOffsets[o][1];
            const uint32_t b = CellHash(x, y) & mask;
            int32_t k = o == 0 ? s->slot[i] + 1 : s->bucket[b];
            const int32_t end = s->bucket[b + 1];
            for (int32_t scanned = 0; k < end && scanned < 4 * PARTICLE_NEIGHBOUR_LIMIT; ++k, ++scanned) {
                const int32_t j = s->order[k];
                if (s->cellX[j] != x || s->cellY[j] != y) continue;
                const b2Vec2 delta = s->position[j] - pi;
                const float distance2 = b2Dot(delta, delta);
                if (!(distance2 < d2)) continue;
                if (wallI && Wall(s, j)) continue;
                // A rigid group keeps its own shape.
                if (rigidI && s->group[j] == gi) continue;
                const float distance = std::sqrt(distance2);
                ParticleContact c;
                c.a = i;
                c.b = j;
                c.weight = 1.0f - distance * inverseD;
                c.normal = distance > 1e-6f * d ? (1.0f / distance) * delta : PartingAxis(i, j);
                s->contacts.push_back(c);
                if (++found >= PARTICLE_NEIGHBOUR_LIMIT || s->contacts.size() >= budget) break;
            }
        }
    }
}

// Every non-sensor fixture near the particles, and for each of its children
// the particles that could reach it within the sub-step (found through the
// grid when its box covers few cells).
struct FixtureGatherer : b2QueryCallback {
    std::vector<b2Fixture*>* out;
    bool ReportFixture(b2Fixture* fixture) override {
        if (!fixture->IsSensor()) out->push_back(fixture);
        return out->size() < 65536;
    }
};

void GatherCandidates(Step& st, float margin) {
    PhysicsParticleSystem* s = st.s;
    const int32_t n = st.n;
    s->candidates.clear();
    s->fixtures.clear();
    b2AABB all;
    all.lowerBound.Set(b2_maxFloat, b2_maxFloat);
    all.upperBound.Set(-b2_maxFloat, -b2_maxFloat);
    for (int32_t i = 0; i < n; ++i) {
        if (Wall(s, i)) continue;
        all.lowerBound = b2Min(all.lowerBound, s->position[i]);
        all.upperBound = b2Max(all.upperBound, s->position[i]);
    }
    if (!(all.lowerBound.x <= all.upperBound.x)) return;
    const b2Vec2 grow(margin, margin);
    all.lowerBound -= grow;
    all.upperBound += grow;
    if (!Finite(all.lowerBound) || !Finite(all.upperBound)) return;
    FixtureGatherer gatherer;
    gatherer.out = &s->fixtures;
    st.world->world->QueryAABB(&gatherer, all);
    const size_t budget = kCandidatesPerParticle * static_cast<size_t>(n) + 64;
    const uint32_t mask = static_cast<uint32_t>(s->bucket.size() - 2);
    const float inverse = 1.0f / st.d;
    for (b2Fixture* fixture : s->fixtures) {
        const int32_t children = fixture->GetShape()->GetChildCount();
        for (int32_t child = 0; child < children; ++child) {
            b2AABB box = fixture->GetAABB(child);
            box.lowerBound -= grow;
            box.upperBound += grow;
            if (!Finite(box.lowerBound) || !Finite(box.upperBound)) continue;
            auto take = [&](int32_t i) {
                if (Wall(s, i) || s->candidates.size() >= budget) return;
                const b2Vec2 p = s->position[i];
                if (p.x < box.lowerBound.x || p.x > box.upperBound.x || p.y < box.lowerBound.y ||
                    p.y > box.upperBound.y)
                    return;
                s->candidates.push_back({i, child, fixture});
            };
            const int64_t x0 = CellOf(box.lowerBound.x, inverse), x1 = CellOf(box.upperBound.x, inverse);
            const int64_t y0 = CellOf(box.lowerBound.y, inverse), y1 = CellOf(box.upperBound.y, inverse);
            const double cells = static_cast<double>(x1 - x0 + 1) * static_cast<double>(y1 - y0 + 1);
            if (cells > static_cast<double>(n)) {
                for (int32_t i = 0; i < n; ++i) take(i);
                continue;
            }
            for (int64_t y = y0; y <= y1; ++y) {
                for (int64_t x = x0; x <= x1; ++x) {
                    const uint32_t b = CellHash(static_cast<int32_t>(x), static_cast<int32_t>(y)) & mask;
                    for (int32_t k = s->bucket[b]; k < s->bucket[b + 1]; ++k) {
                        const int32_t i = s->order[k];
                        if (s->cellX[i] == x && s->cellY[i] == y) take(i);
                    }
                }
            }
        }
    }
}

void SumWeights(Step& st) {
    PhysicsParticleSystem* s = st.s;
    s->weight.assign(st.n, 0.0f);
    const bool tensile = (st.anyFlags & PARTICLE_FLAG_TENSILE) != 0;
    if (tensile) s->surface.assign(st.n, b2Vec2(0.0f, 0.0f));
    for (const ParticleContact& c : s->contacts) {
        s->weight[c.a] += c.weight;
        s->weight[c.b] += c.weight;
        if (tensile) {
            s->surface[c.a] += c.weight * c.normal;
            s->surface[c.b] -= c.weight * c.normal;
        }
    }
    // The weights become pressures (speeds, one diameter an iteration per
    // unit of weight at full strength).
    for (int32_t i = 0; i < st.n; ++i) {
        const float over = std::min(std::max(s->weight[i] - kRestWeight, 0.0f), kMaxPressureWeight);
        s->weight[i] = (s->flags[i] & PARTICLE_FLAG_POWDER) ? 0.0f : kPressure * st.critical * over;
    }
}

void MixColours(ParticleColour& a, ParticleColour& b) {
    auto mix = [](uint8_t& x, uint8_t& y) {
        const int32_t delta = ((static_cast<int32_t>(y) - static_cast<int32_t>(x)) * kColourMixing) / 256;
        x = static_cast<uint8_t>(x + delta);
        y = static_cast<uint8_t>(y - delta);
    };
    mix(a.r, b.r);
    mix(a.g, b.g);
    mix(a.b, b.b);
    mix(a.a, b.a);
}

void SolvePairs(Step& st, bool first) {
    PhysicsParticleSystem* s = st.s;
    const float damping = std::max(0.0f, std::min(1.0f, std::isfinite(s->damping) ? s->damping : 0.0f));
    const float critical = st.critical, inverseH = 1.0f / st.h;
    for (const ParticleContact& c : s->contacts) {
        const int32_t a = c.a, b = c.b;
        const uint32_t fa = s->flags[a], fb = s->flags[b], either = fa | fb, both = fa & fb;
        const float ia = (fa & PARTICLE_FLAG_WALL) ? 0.0f : 1.0f, ib = (fb & PARTICLE_FLAG_WALL) ? 0.0f : 1.0f;
        const float ra = ia / (ia + ib), rb = ib / (ia + ib);
        const float w = c.weight;
        const b2Vec2 n = c.normal;
        b2Vec2& va = s->velocity[a];
        b2Vec2& vb = s->velocity[b];
        // Forces: positive pushes the two apart.
        float push = (s->weight[a] + s->weight[b]) * w;
        if ((either & PARTICLE_FLAG_POWDER) && w > kPowderWeight) push += kPowder * critical * (w - kPowderWeight);
        if (either & PARTICLE_FLAG_TENSILE) {
            // Cohesion, strongest halfway between touching and the lattice
            // stride, and the pull of the surface's bends.
            push -= kTensileCohesion * critical * w * (kPowderWeight - w) * 4.0f;
            push -= kTensileNormal * critical * w * b2Dot(s->surface[a] - s->surface[b], n);
        }
        if (push != 0.0f && std::isfinite(push)) {
            va -= (push * ia) * n;
            vb += (push * ib) * n;
        }
        // Closing speed damped.
        float closing = b2Dot(vb - va, n);
        if (closing < 0.0f) {
            const float change = -damping * w * closing;
            va -= (change * ra) * n;
            vb += (change * rb) * n;
        }
        {
            const float viscous = (either & PARTICLE_FLAG_VISCOUS) ? kViscous : kBaseViscous;
            const b2Vec2 share = (2.0f * viscous * w) * (vb - va);
            va += ra * share;
            vb -= rb * share;
        }
        if (both & PARTICLE_FLAG_POWDER) {
            const b2Vec2 t(-n.y, n.x);
            const float slide = kPowderFriction * b2Dot(vb - va, t);
            va += (slide * ra) * t;
            vb -= (slide * rb) * t;
        }
        if (st.anySolid) {
            const PhysicsParticleGroup* ga = s->group[a];
            const PhysicsParticleGroup* gb = s->group[b];
            if (ga != gb && (SolidGroup(ga) || SolidGroup(gb))) {
                // Another group's particle comes no closer than the solid
                // group's stride, and one that is closer is sent out.
                const float distance = st.d * (1.0f - w), least = kSolidDistance * st.d;
                const float wanted = distance > least ? -(distance - least) * inverseH
                                                      : kEjection * (least - distance) * inverseH;
                closing = b2Dot(vb - va, n);
                if (closing < wanted) {
                    const float change = wanted - closing;
                    va -= (change * ra) * n;
                    vb += (change * rb) * n;
                }
            }
        }
        if (first && (both & PARTICLE_FLAG_COLOUR_MIXING)) MixColours(s->colour[a], s->colour[b]);
    }
}

float InverseOf(const PhysicsParticleSystem* s, int32_t i) { return Wall(s, i) ? 0.0f : 1.0f; }

void SolveSprings(Step& st) {
    PhysicsParticleSystem* s = st.s;
    const float h = st.h, inverseH = 1.0f / h;
    for (const ParticlePair& p : s->pairs) {
        if (!(s->flags[p.a] & s->flags[p.b] & PARTICLE_FLAG_SPRING)) continue;
        const float ia = InverseOf(s, p.a), ib = InverseOf(s, p.b);
        if (ia + ib == 0.0f) continue;
        b2Vec2& va = s->velocity[p.a];
        b2Vec2& vb = s->velocity[p.b];
        const b2Vec2 delta = (s->position[p.b] + h * vb) - (s->position[p.a] + h * va);
        const float length = delta.Length();
        if (!(length > 1e-6f * st.d) || !std::isfinite(length)) continue;
        const b2Vec2 change = (kSpring * p.strength * (p.rest - length) / length * inverseH) * delta;
        va -= (ia / (ia + ib)) * change;
        vb += (ib / (ia + ib)) * change;
    }
}

void SolveTriads(Step& st) {
    PhysicsParticleSystem* s = st.s;
    const float h = st.h, inverseH = 1.0f / h;
    for (const ParticleTriad& t : s->triads) {
        if (!(s->flags[t.a] & s->flags[t.b] & s->flags[t.c] & PARTICLE_FLAG_ELASTIC)) continue;
        const b2Vec2 qa = s->position[t.a] + h * s->velocity[t.a];
        const b2Vec2 qb = s->position[t.b] + h * s->velocity[t.b];
        const b2Vec2 qc = s->position[t.c] + h * s->velocity[t.c];
        const b2Vec2 centre = (1.0f / 3.0f) * (qa + qb + qc);
        const b2Vec2 ra = qa - centre, rb = qb - centre, rc = qc - centre;
        // The rotation that best carries the rest offsets onto the present ones.
        const float sine = b2Cross(t.oa, ra) + b2Cross(t.ob, rb) + b2Cross(t.oc, rc);
        const float cosine = b2Dot(t.oa, ra) + b2Dot(t.ob, rb) + b2Dot(t.oc, rc);
        const float length = std::sqrt(sine * sine + cosine * cosine);
        if (!(length > 0.0f) || !std::isfinite(length)) continue;
        b2Rot turn;
        turn.s = sine / length;
        turn.c = cosine / length;
        const float k = kElastic * t.strength * inverseH;
        if (!Wall(s, t.a)) s->velocity[t.a] += k * (b2Mul(turn, t.oa) - ra);
        if (!Wall(s, t.b)) s->velocity[t.b] += k * (b2Mul(turn, t.ob) - rb);
        if (!Wall(s, t.c)) s->velocity[t.c] += k * (b2Mul(turn, t.oc) - rc);
    }
}

// The nearest surface of one child of a fixture to the point p: the normal
// out of it and p's distance from it (negative inside). False when the
// library's distance gives no usable normal (huge shapes).
bool SurfaceOf(const b2Fixture* fixture, int32_t child, b2Vec2 p, b2Vec2* normal, float* distance) {
    const b2Shape* shape = fixture->GetShape();
    const b2Transform& xf = fixture->GetBody()->GetTransform();
    b2DistanceInput input;
    input.proxyA.Set(shape, child);
    input.proxyB.Set(&p, 1, 0.0f);
    input.transformA = xf;
    input.transformB.SetIdentity();
    input.useRadii = false;
    b2SimplexCache cache;
    cache.count = 0;
    b2DistanceOutput output;
    b2Distance(&output, &cache, &input);
    const float skin = input.proxyA.m_radius;
    if (output.distance > 1e-6f) {
        *normal = (1.0f / output.distance) * (p - output.pointA);
        *distance = output.distance - skin;
    } else if (shape->GetType() == b2Shape::e_polygon) {
        // Inside the polygon: out through the nearest face.
        const auto* polygon = static_cast<const b2PolygonShape*>(shape);
        const b2Vec2 local = b2MulT(xf, p);
        int32_t best = 0;
        float bestSeparation = -b2_maxFloat;
        for (int32_t i = 0; i < polygon->m_count; ++i) {
            const float separation = b2Dot(polygon->m_normals[i], local - polygon->m_vertices[i]);
            if (separation > bestSeparation) {
                bestSeparation = separation;
                best = i;
            }
        }
        *normal = b2Mul(xf.q, polygon->m_normals[best]);
        *distance = bestSeparation - skin;
    } else {
        *normal = b2Vec2(0.0f, -1.0f);
        *distance = -skin;
    }
    return Finite(*normal) && std::isfinite(*distance);
}

// How much a unit impulse at the point along the direction changes the
// body's speed there; 0 for a body that particles do not move.
float BodyYield(const b2Body* body, b2Vec2 point, b2Vec2 direction) {
    if (body->GetType() != b2_dynamicBody) return 0.0f;
    const float mass = body->GetMass();
    if (!(mass > 0.0f)) return 0.0f;
    const float arm = b2Cross(point - body->GetWorldCenter(), direction);
    const float inertia = body->GetInertia() - mass * b2Dot(body->GetLocalCenter(), body->GetLocalCenter());
    const float angular = inertia > 0.0f && !body->IsFixedRotation() ? arm * arm / inertia : 0.0f;
    const float yield = 1.0f / mass + angular;
    return std::isfinite(yield) ? yield : 0.0f;
}

void SolveBodies(Step& st) {
    PhysicsParticleSystem* s = st.s;
    const float h = st.h, inverseH = 1.0f / h, radius = s->radius;
    const float touching = 0.05f * st.d;
    const float particleYield = st.mass > 0.0f && std::isfinite(1.0f / st.mass) ? 1.0f / st.mass : 0.0f;
    for (const ParticleBodyCandidate& c : s->candidates) {
        const int32_t i = c.index;
        b2Vec2 normal;
        float distance;
        if (!SurfaceOf(c.fixture, c.child, s->position[i], &normal, &distance)) continue;
        const float gap = distance - radius;
        // A rigid group's particle moves with its group: its speed is the
        // group's there, and a change goes to the whole group.
        PhysicsParticleGroup* rigid = RigidGroup(s->group[i]) && !Wall(s, i) ? s->group[i] : nullptr;
        const b2Vec2 arm = rigid ? s->position[i] - rigid->centre : b2Vec2(0.0f, 0.0f);
        if (rigid) s->velocity[i] = rigid->linear + b2Cross(rigid->angular, arm);
        b2Vec2& v = s->velocity[i];
        const b2Vec2 before = v;
        b2Body* body = c.fixture->GetBody();
        const b2Vec2 point = s->position[i] - distance * normal;
        const b2Vec2 bodyVelocity = body->GetLinearVelocityFromWorldPoint(point);
        b2Vec2 relative = v - bodyVelocity;
        const float closing = b2Dot(relative, normal);
        const float allowed = gap >= 0.0f ? -gap * inverseH : -kPushOut * gap * inverseH;
        const bool touches = gap < touching;
        if (closing >= allowed && !touches) continue;
        const float yieldN = BodyYield(body, point, normal);
        // How a unit change of the particle's speed along a direction is
        // felt: fully by a free particle, by a rigid group's share.
        auto own = [&](b2Vec2 direction) {
            if (!rigid) return 1.0f;
            const float lever = b2Cross(arm, direction);
            return rigid->inverseCount + lever * lever * rigid->inverseSpread;
        };
        const float ownN = own(normal);
        // The particle's share of the change; the body takes the rest.
        const float shareN = particleYield > 0.0f ? ownN * particleYield / (ownN * particleYield + yieldN) : ownN;
        const float changeN = std::max(allowed - closing, 0.0f);
        v += (changeN * shareN) * normal;
        float changeT = 0.0f, shareT = 1.0f;
        const b2Vec2 tangent(-normal.y, normal.x);
        if (touches) {
            float friction = 0.0f;
            if (s->flags[i] & PARTICLE_FLAG_POWDER) friction += kPowderFriction;
            if (s->flags[i] & PARTICLE_FLAG_VISCOUS) friction += kViscousFriction;
            if (friction > 0.0f) {
                relative = v - bodyVelocity;
                const float yieldT = BodyYield(body, point, tangent);
                const float ownT = own(tangent);
                shareT = particleYield > 0.0f ? ownT * particleYield / (ownT * particleYield + yieldT) : ownT;
                changeT = -std::min(friction, 1.0f) * b2Dot(relative, tangent);
                v += (changeT * shareT) * tangent;
            }
        }
        if (!Finite(v)) v = before;
        if (rigid) {
            // The change at this particle, as an impulse on the group.
            const b2Vec2 impulse = ((changeN * shareN) / ownN) * normal + (changeT != 0.0f ? ((changeT * shareT) / own(tangent)) * tangent : b2Vec2(0.0f, 0.0f));
            if (Finite(impulse)) {
                rigid->linear += rigid->inverseCount * impulse;
                rigid->angular += rigid->inverseSpread * b2Cross(arm, impulse);
            }
            v = rigid->linear + b2Cross(rigid->angular, arm);
        }
        if (particleYield > 0.0f && body->GetType() == b2_dynamicBody) {
            // The impulse the particle took, the body takes back.
            const float ownShare = rigid ? 1.0f / ownN : 1.0f;
            const b2Vec2 impulse = -(changeN * shareN * ownShare / particleYield) * normal -
                                   (changeT * shareT * (rigid ? 1.0f / own(tangent) : 1.0f) / particleYield) * tangent;
            if (Finite(impulse) && (impulse.x != 0.0f || impulse.y != 0.0f))
                body->ApplyLinearImpulse(Clamped(impulse), point, true);
        }
    }
}

// Every rigid group's motion as one body with its particles' momentum.
void RigidGather(Step& st) {
    PhysicsParticleSystem* s = st.s;
    for (int32_t k = 0; k < s->groupCapacity; ++k) {
        PhysicsParticleGroup* g = s->groups[k];
        if (!RigidGroup(g) || g->count <= 0) continue;
        b2Vec2 centre(0.0f, 0.0f), linear(0.0f, 0.0f);
        for (int32_t i = g->first; i < g->first + g->count; ++i) {
            centre += s->position[i];
            linear += s->velocity[i];
        }
        const float inverse = 1.0f / static_cast<float>(g->count);
        centre *= inverse;
        linear *= inverse;
        float angular = 0.0f, spread = 0.0f;
        for (int32_t i = g->first; i < g->first + g->count; ++i) {
            const b2Vec2 r = s->position[i] - centre;
            angular += b2Cross(r, s->velocity[i] - linear);
            spread += b2Dot(r, r);
        }
        angular = spread > 0.0f ? angular / spread : 0.0f;
        if (!Finite(linear) || !std::isfinite(angular) || !Finite(centre)) {
            linear.SetZero();
            angular = 0.0f;
        }
        g->centre = centre;
        g->linear = linear;
        g->angular = angular;
        g->inverseCount = inverse;
        g->inverseSpread = spread > 0.0f && std::isfinite(1.0f / spread) ? 1.0f / spread : 0.0f;
    }
}

// The particles of each rigid group take its velocity.
void RigidScatter(Step& st) {
    PhysicsParticleSystem* s = st.s;
    for (int32_t k = 0; k < s->groupCapacity; ++k) {
        PhysicsParticleGroup* g = s->groups[k];
        if (!RigidGroup(g) || g->count <= 0) continue;
        for (int32_t i = g->first; i < g->first + g->count; ++i)
            if (!Wall(s, i)) s->velocity[i] = g->linear + b2Cross(g->angular, s->position[i] - g->centre);
    }
}

// Puts every rigid group's particles back on its rest shape, placed where
// the particles are now (their centre, and the turn that best matches them),
// and moves the group's transform with it.
void RigidPlaces(Step& st) {
    PhysicsParticleSystem* s = st.s;
    for (int32_t k = 0; k < s->groupCapacity; ++k) {
        PhysicsParticleGroup* g = s->groups[k];
        if (!RigidGroup(g) || g->count <= 0) continue;
        b2Vec2 centre(0.0f, 0.0f), restCentre(0.0f, 0.0f);
        for (int32_t i = g->first; i < g->first + g->count; ++i) {
            centre += s->position[i];
            restCentre += s->rest[i];
        }
        const float inverse = 1.0f / static_cast<float>(g->count);
        centre *= inverse;
        restCentre *= inverse;
        float sine = 0.0f, cosine = 0.0f;
        for (int32_t i = g->first; i < g->first + g->count; ++i) {
            const b2Vec2 r0 = s->rest[i] - restCentre, r = s->position[i] - centre;
            sine += b2Cross(r0, r);
            cosine += b2Dot(r0, r);
        }
        const float length = std::sqrt(sine * sine + cosine * cosine);
        b2Rot turn;
        turn.SetIdentity();
        if (length > 0.0f && std::isfinite(length)) {
            turn.s = sine / length;
            turn.c = cosine / length;
        }
        if (!Finite(centre)) continue;
        for (int32_t i = g->first; i < g->first + g->count; ++i)
            if (!Wall(s, i)) s->position[i] = Clamped(centre + b2Mul(turn, s->rest[i] - restCentre));
        g->angle = g->baseAngle + turn.GetAngle();
        g->position = Clamped(centre + b2Mul(turn, g->offset - restCentre));
    }
}

void Move(Step& st) {
    PhysicsParticleSystem* s = st.s;
    const float limit = st.critical, h = st.h;
    for (int32_t i = 0; i < st.n; ++i) {
        b2Vec2& v = s->velocity[i];
        if (Wall(s, i)) {
            v.SetZero();
            continue;
        }
        const float speed = v.Length();
        if (speed > limit) v *= limit / speed;
        if (!Finite(v)) v.SetZero();
        s->position[i] = Clamped(s->position[i] + h * v);
    }
}

void Iterate(Step& st, bool first, float margin) {
    PhysicsParticleSystem* s = st.s;
    const b2Vec2 gravity = st.h * st.gravity;
    for (int32_t i = 0; i < st.n; ++i)
        if (!Wall(s, i)) s->velocity[i] = Clamped(s->velocity[i] + gravity);
    BuildGrid(st);
    FindContacts(st);
    if (first) GatherCandidates(st, margin);
    SumWeights(st);
    SolvePairs(st, first);
    // Springs and triangles work again after the fixtures stopped some of
    // their particles, and the fixtures have the last word.
    const bool linked = !s->pairs.empty() || !s->triads.empty();
    for (int32_t pass = 0; pass < (linked ? 2 : 1); ++pass) {
        if (!s->pairs.empty()) SolveSprings(st);
        if (!s->triads.empty()) SolveTriads(st);
        if (st.anyRigid) RigidGather(st);
        SolveBodies(st);
        if (st.anyRigid) RigidScatter(st);
    }
    Move(st);
    if (st.anyRigid) RigidPlaces(st);
}

}  // namespace

int32_t ParticleSystem_Iterations(const PhysicsParticleSystem* s, b2Vec2 gravity, float dt) {
    const float d = 2.0f * s->radius;
    const double x = static_cast<double>(dt) * std::sqrt(static_cast<double>(gravity.Length()) / (0.005 * d));
    if (!(x > 1.0)) return 1;
    return x >= kMaxIterations ? kMaxIterations : static_cast<int32_t>(std::ceil(x));
}

void ParticleSystem_Solve(PhysicsWorld* world, PhysicsParticleSystem* s, float dt) {
    Step st;
    st.world = world;
    st.s = s;
    st.n = ParticleSystem_Count(s);
    st.d = 2.0f * s->radius;
    b2Vec2 gravity = s->gravityScale * world->world->GetGravity();
    if (!Finite(gravity)) gravity.SetZero();
    st.gravity = Clamped(gravity);
    const int32_t iterations = ParticleSystem_Iterations(s, st.gravity, dt);
    st.h = dt / static_cast<float>(iterations);
    st.critical = st.d / st.h;
    if (!std::isfinite(st.critical)) st.critical = PHYSICS_LIMIT;
    st.mass = ParticleSystem_ParticleMass(s);
    st.anyFlags = 0;
    for (uint32_t f : s->flags) st.anyFlags |= f;
    st.anySolid = st.anyRigid = false;
    for (int32_t k = 0; k < s->groupCapacity; ++k) {
        st.anySolid = st.anySolid || SolidGroup(s->groups[k]);
        st.anyRigid = st.anyRigid || RigidGroup(s->groups[k]);
    }
    // A particle travels at most one diameter an iteration.
    const float margin = st.d * (static_cast<float>(iterations) + 1.0f);
    for (int32_t k = 0; k < iterations; ++k) Iterate(st, k == 0, margin);
}
