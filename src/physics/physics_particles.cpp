// The particle layer of a physics world. Particles live in flat arrays and
// groups are contiguous index ranges of them; a step removes the particles
// marked deleted, applies gravity, pushes overlapping pairs apart, limits
// speed, integrates, and moves particles out of the library's fixtures.
// Particles never push bodies.
#include "physics/physics_particles.h"

#include <box2d/b2_distance.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "assets/assets.h"
#include "data/buffer.h"
#include "foundation/memory_manager.h"
#include "gfx/gfx.h"
#include "gfx/texture_page_entry.h"
#include "gfx/vertex_batch.h"

namespace {

bool Finite(b2Vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }

b2Vec2 Clamped(b2Vec2 v) {
    return b2Vec2(std::max(-PHYSICS_LIMIT, std::min(PHYSICS_LIMIT, v.x)),
                  std::max(-PHYSICS_LIMIT, std::min(PHYSICS_LIMIT, v.y)));
}

float Diameter(const PhysicsParticleSystem* s) { return 2.0f * s->radius; }
float Stride(const PhysicsParticleSystem* s) { return 0.75f * Diameter(s); }

// Room left under the world limit and the maximum count.
int64_t Room(const PhysicsParticleSystem* s) {
    int64_t limit = PARTICLE_WORLD_LIMIT;
    if (s->maxCount > 0 && s->maxCount < limit) limit = s->maxCount;
    return limit - ParticleSystem_Count(s);
}

void Append(PhysicsParticleSystem* s, uint32_t flags, int32_t category, ParticleColour colour, b2Vec2 p, b2Vec2 v,
            PhysicsParticleGroup* group) {
    s->flags.push_back(flags);
    s->position.push_back(p);
    s->velocity.push_back(v);
    s->colour.push_back(colour);
    s->category.push_back(category);
    s->group.push_back(group);
}

// A convex region to test points against: a library circle or box, or a
// polygon hull built here (welded points, no collinear vertices), so that
// no input reaches the library's assertions.
struct Region {
    int32_t kind = PARTICLE_SHAPE_NONE;
    b2CircleShape circle;
    b2PolygonShape polygon;
    b2Transform transform;

    bool Test(b2Vec2 p) const {
        if (kind == PARTICLE_SHAPE_CIRCLE) return circle.TestPoint(transform, p);
        if (kind == PARTICLE_SHAPE_BOX || kind == PARTICLE_SHAPE_POLYGON) return polygon.TestPoint(transform, p);
        return false;
    }
    b2AABB LocalBounds() const {
        b2AABB box;
        b2Transform identity;
        identity.SetIdentity();
        if (kind == PARTICLE_SHAPE_CIRCLE) circle.ComputeAABB(&box, identity, 0);
        else polygon.ComputeAABB(&box, identity, 0);
        return box;
    }
};

float Cross(b2Vec2 o, b2Vec2 a, b2Vec2 b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

// The counter-clockwise hull of the points after welding those closer than
// the weld distance; false when fewer than 3 hull vertices remain.
bool BuildHull(const b2Vec2* points, int32_t count, b2PolygonShape* shape) {
    b2Vec2 ps[8];
    int32_t n = 0;
    const float weld = PHYSICS_WELD_DISTANCE * PHYSICS_WELD_DISTANCE;
    for (int32_t i = 0; i < count && i < 8; ++i) {
        if (!Finite(points[i])) return false;
        bool unique = true;
        for (int32_t j = 0; j < n && unique; ++j) unique = b2DistanceSquared(points[i], ps[j]) >= weld;
        if (unique) ps[n++] = points[i];
    }
    if (n < 3) return false;
    // At most 8 points: an insertion sort by x, then y.
    for (int32_t i = 1; i < n; ++i) {
        const b2Vec2 p = ps[i];
        int32_t j = i;
        for (; j > 0 && (ps[j - 1].x > p.x || (ps[j - 1].x == p.x && ps[j - 1].y > p.y)); --j) ps[j] = ps[j - 1];
        ps[j] = p;
    }
    b2Vec2 hull[16];
    int32_t m = 0;
    for (int32_t i = 0; i < n; ++i) {
        while (m >= 2 && Cross(hull[m - 2], hull[m - 1], ps[i]) <= 0.0f) --m;
        hull[m++] = ps[i];
    }
    for (int32_t i = n - 2, lower = m + 1; i >= 0; --i) {
        while (m >= lower && Cross(hull[m - 2], hull[m - 1], ps[i]) <= 0.0f) --m;
        hull[m++] = ps[i];
    }
    --m;  // the first point closes the hull
    if (m < 3 || m > b2_maxPolygonVertices) return false;
    shape->m_count = m;
    b2Vec2 centre(0.0f, 0.0f);
    for (int32_t i = 0; i < m; ++i) {
        const b2Vec2 edge = hull[(i + 1) % m] - hull[i];
        const float length = edge.Length();
        if (!(length > 0.0f) || !std::isfinite(length)) return false;
        shape->m_vertices[i] = hull[i];
        shape->m_normals[i] = b2Vec2(edge.y / length, -edge.x / length);
        centre += hull[i];
    }
    shape->m_centroid = (1.0f / static_cast<float>(m)) * centre;
    return true;
}

b2Transform Placement(b2Vec2 p, float angle) {
    b2Transform t;
    t.Set(p, angle);
    return t;
}

void MarkInside(PhysicsWorld* world, const Region& region) {
    PhysicsParticleSystem* s = PhysicsWorld_Particles(world);
    const int32_t n = ParticleSystem_Count(s);
    for (int32_t i = 0; i < n; ++i)
        if (region.Test(s->position[i])) s->flags[i] |= PARTICLE_FLAG_DELETED;
}

void RecountGroups(PhysicsParticleSystem* s) {
    for (int32_t g = 0; g < s->groupCapacity; ++g) {
        if (!s->groups[g]) continue;
        s->groups[g]->first = 0;
        s->groups[g]->count = 0;
    }
    const int32_t n = ParticleSystem_Count(s);
    for (int32_t i = n - 1; i >= 0; --i) {
        PhysicsParticleGroup* group = s->group[i];
        if (!group) continue;
        group->first = i;
        ++group->count;
    }
}

// Removes the particles marked deleted, keeping order and ranges; a group
// left without particles goes, and its slot is free again.
void Compact(PhysicsParticleSystem* s) {
    const int32_t n = ParticleSystem_Count(s);
    int32_t out = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (s->flags[i] & PARTICLE_FLAG_DELETED) continue;
        if (out != i) {
            s->flags[out] = s->flags[i];
            s->position[out] = s->position[i];
            s->velocity[out] = s->velocity[i];
            s->colour[out] = s->colour[i];
            s->category[out] = s->category[i];
            s->group[out] = s->group[i];
        }
        ++out;
    }
    if (out == n) return;
    s->flags.resize(out);
    s->position.resize(out);
    s->velocity.resize(out);
    s->colour.resize(out);
    s->category.resize(out);
    s->group.resize(out);
    RecountGroups(s);
    s->held.clear();
    for (int32_t g = 0; g < s->groupCapacity; ++g) {
        if (s->groups[g] && s->groups[g]->count == 0) {
            delete s->groups[g];
            s->groups[g] = nullptr;
        }
    }
}

int64_t CellOf(float v, float size) {
    double c = std::floor(static_cast<double>(v) / size);
    if (std::isnan(c)) return 0;
    if (c > 1e9) c = 1e9;
    if (c < -1e9) c = -1e9;
    return static_cast<int64_t>(c);
}

uint64_t CellKey(int64_t cx, int64_t cy) {
    return (static_cast<uint64_t>(cx + (int64_t(1) << 31)) << 32) | static_cast<uint32_t>(cy + (int64_t(1) << 31));
}

constexpr float kPushShare = 0.5f;
// Pairs this much beyond touching are still watched, so that particles
// closing on each other within a sub-step stop at contact instead of
// passing into each other.
constexpr float kContactBand = 1.25f;
// Contacts this close (a share of the diameter) count as touching for the
// damping of their sliding: the pushes leave resting neighbours at about
// one diameter, either side of it.
constexpr float kTouching = 0.05f;
constexpr size_t kContactsPerParticle = 8;
constexpr size_t kSurfaceContactsPerParticle = 4;

bool Wall(const PhysicsParticleSystem* s, int32_t i) { return (s->flags[i] & PARTICLE_FLAG_WALL) != 0; }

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

// Gathers the contacts of one sub-step: pairs of particles that touch or
// are about to, then particles that touch or are about to reach a fixture.
// Surfaces are found before the bodies' contacts move anything, so a pile
// landing on the ground stops as one within the sub-step.
struct SurfaceFinder : b2QueryCallback {
    PhysicsParticleSystem* s;
    int32_t index;
    float reach;  // how far from the surface a contact starts
    int32_t found;
    size_t budget;
    bool ReportFixture(b2Fixture* fixture) override {
        if (fixture->IsSensor()) return true;
        const b2Vec2 p = s->position[index];
        for (int32_t child = 0; child < fixture->GetShape()->GetChildCount(); ++child) {
            if (found >= PARTICLE_NEIGHBOUR_LIMIT || s->contacts.size() >= budget) return false;
            b2Vec2 normal;
            float distance;
            if (!SurfaceOf(fixture, child, p, &normal, &distance)) continue;
            const float gap = distance - s->radius;
            if (!(gap < reach)) continue;
            ParticleContact c;
            c.i = index;
            c.j = -1;
            // From the particle towards the fixture, as a pair's normal
            // runs from its first particle to its second.
            c.normal = -normal;
            c.gap = gap;
            c.wi = 1.0f;
            c.wj = 0.0f;
            c.fixture = fixture;
            c.child = child;
            s->contacts.push_back(c);
            ++found;
        }
        return true;
    }
};

template <typename A, typename B>
bool ContactOrder(const A& a, const B& b) {
    if (a.i != b.i) return a.i < b.i;
    if (a.j != b.j) return a.j < b.j;
    if (a.fixture != b.fixture) return std::less<const void*>()(a.fixture, b.fixture);
    return a.child < b.child;
}

void FindContacts(PhysicsWorld* world, PhysicsParticleSystem* s, float dt) {
    const int32_t n = ParticleSystem_Count(s);
    const float d = Diameter(s);
    const float cell = kContactBand * d;
    s->contacts.clear();
    // Crowds past this many contacts a particle (a pile has about four)
    // wait for later sub-steps, so that hostile heaps cannot take memory
    // without bound.
    const size_t budget = kContactsPerParticle * static_cast<size_t>(n);
    s->cells.resize(n);
    for (int32_t i = 0; i < n; ++i)
        s->cells[i] = {CellKey(CellOf(s->position[i].x, cell), CellOf(s->position[i].y, cell)), i};
    std::sort(s->cells.begin(), s->cells.end());
    for (int32_t i = 0; i < n; ++i) {
        const b2Vec2 pi = s->position[i];
        const int64_t cx = CellOf(pi.x, cell), cy = CellOf(pi.y, cell);
        int32_t neighbours = 0;
        for (int64_t ox = -1; ox <= 1 && neighbours < PARTICLE_NEIGHBOUR_LIMIT; ++ox) {
            for (int64_t oy = -1; oy <= 1 && neighbours < PARTICLE_NEIGHBOUR_LIMIT; ++oy) {
                const uint64_t key = CellKey(cx + ox, cy + oy);
                auto it = std::lower_bound(s->cells.begin(), s->cells.end(), std::make_pair(key, int32_t(-1)));
                for (; it != s->cells.end() && it->first == key && neighbours < PARTICLE_NEIGHBOUR_LIMIT; ++it) {
                    const int32_t j = it->second;
                    if (j <= i) continue;
                    const b2Vec2 delta = s->position[j] - pi;
                    const float distance = delta.Length();
                    if (!(distance < cell)) continue;
                    ++neighbours;
                    const bool wallI = Wall(s, i), wallJ = Wall(s, j);
                    if (wallI && wallJ) continue;
                    // A rigid group keeps its own lattice.
                    const PhysicsParticleGroup* group = s->group[i];
                    if (group && group == s->group[j] && (group->groupFlags & PARTICLE_GROUP_RIGID)) continue;
                    if (s->contacts.size() >= budget) continue;
                    ParticleContact c;
                    c.i = i;
                    c.j = j;
                    // Coincident particles part along a fixed axis.
                    c.normal = distance > 1e-12f ? (1.0f / distance) * delta : b2Vec2(0.0f, 1.0f);
                    c.gap = distance - d;
                    c.wi = wallI ? 0.0f : 1.0f;
                    c.wj = wallJ ? 0.0f : 1.0f;
                    c.fixture = nullptr;
                    c.child = 0;
                    s->contacts.push_back(c);
                }
            }
        }
    }
    // Fixtures have their own share, so that crowded pairs never take the
    // ground's contacts away.
    SurfaceFinder finder;
    finder.s = s;
    finder.budget = s->contacts.size() + kSurfaceContactsPerParticle * static_cast<size_t>(n);
    for (int32_t i = 0; i < n; ++i) {
        if (Wall(s, i)) continue;
        // A particle can close on a surface by at most its own travel.
        const float travel = std::min(s->velocity[i].Length() * dt, d);
        finder.index = i;
        finder.reach = travel > 0.0f ? travel : 0.0f;
        finder.found = 0;
        const float r = s->radius + finder.reach;
        b2AABB box;
        box.lowerBound = s->position[i] - b2Vec2(r, r);
        box.upperBound = s->position[i] + b2Vec2(r, r);
        world->world->QueryAABB(&finder, box);
    }
    for (ParticleContact& c : s->contacts) c.impulse = 0.0f;
    // A resting contact that held last sub-step starts from the impulse it
    // needed then: a pile is carried at once instead of sinking while the
    // sweeps pass its weight down to the ground. An impact's impulse is not
    // carried on, or the pile would bounce.
    std::sort(s->contacts.begin(), s->contacts.end(), ContactOrder<ParticleContact, ParticleContact>);
    auto from = s->held.begin();
    for (ParticleContact& c : s->contacts) {
        from = std::lower_bound(from, s->held.end(), c, ContactOrder<PhysicsParticleSystem::HeldImpulse, ParticleContact>);
        if (from == s->held.end()) break;
        if (!ContactOrder(c, *from)) c.impulse = from->impulse;
    }
}

// Keeps the impulses of the resting contacts for the next sub-step.
void HoldImpulses(PhysicsParticleSystem* s) {
    s->held.clear();
    for (const ParticleContact& c : s->contacts)
        if (c.resting && c.impulse > 0.0f) s->held.push_back({c.i, c.j, c.fixture, c.child, c.impulse});
}

// A particle of a rigid group moves with its group; within a sub-step's
// solve the group's velocity is kept once, on the group.
PhysicsParticleGroup* RigidOf(const PhysicsParticleSystem* s, int32_t i) {
    PhysicsParticleGroup* g = s->group[i];
    return g && (g->groupFlags & PARTICLE_GROUP_RIGID) && !Wall(s, i) ? g : nullptr;
}

b2Vec2 VelocityOf(const PhysicsParticleSystem* s, int32_t i) {
    if (const PhysicsParticleGroup* g = RigidOf(s, i))
        return g->linear + b2Cross(g->angular, s->position[i] - g->centre);
    return s->velocity[i];
}

// How much a unit impulse along the direction changes the particle's speed
// along it: 1 for a free particle, 0 for a wall particle, and for a rigid
// group's particle its group's share (all its particles weigh the same).
float Yield(const PhysicsParticleSystem* s, int32_t i, b2Vec2 direction) {
    if (Wall(s, i)) return 0.0f;
    if (const PhysicsParticleGroup* g = RigidOf(s, i)) {
        const float arm = b2Cross(s->position[i] - g->centre, direction);
        return g->inverseCount + arm * arm * g->inverseSpread;
    }
    return 1.0f;
}

void Push(PhysicsParticleSystem* s, int32_t i, b2Vec2 impulse) {
    if (Wall(s, i)) return;
    if (PhysicsParticleGroup* g = RigidOf(s, i)) {
        g->linear += g->inverseCount * impulse;
        g->angular += g->inverseSpread * b2Cross(s->position[i] - g->centre, impulse);
        return;
    }
    s->velocity[i] += impulse;
}

// Relative velocity of a contact: the second particle's against the first,
// or the fixture's (at rest: particles do not move bodies) against the
// particle.
b2Vec2 Relative(const PhysicsParticleSystem* s, const ParticleContact& c) {
    return c.j >= 0 ? VelocityOf(s, c.j) - VelocityOf(s, c.i) : -VelocityOf(s, c.i);
}

void Apply(PhysicsParticleSystem* s, const ParticleContact& c, b2Vec2 impulse) {
    Push(s, c.i, -impulse);
    if (c.j >= 0) Push(s, c.j, impulse);
}

float PairYield(const PhysicsParticleSystem* s, const ParticleContact& c, b2Vec2 direction) {
    return Yield(s, c.i, direction) + (c.j >= 0 ? Yield(s, c.j, direction) : 0.0f);
}

// Each rigid group's velocity at the start of the solve: the mean linear
// velocity of its particles and their mean angular velocity about its
// centre.
void GatherRigid(PhysicsParticleSystem* s) {
    for (int32_t k = 0; k < s->groupCapacity; ++k) {
        PhysicsParticleGroup* g = s->groups[k];
        if (!g || !(g->groupFlags & PARTICLE_GROUP_RIGID) || g->count <= 0) continue;
        b2Vec2 centre(0.0f, 0.0f), velocity(0.0f, 0.0f);
        for (int32_t i = g->first; i < g->first + g->count; ++i) {
            centre += s->position[i];
            velocity += s->velocity[i];
        }
        const float inv = 1.0f / static_cast<float>(g->count);
        g->centre = inv * centre;
        g->linear = inv * velocity;
        float angular = 0.0f, spread = 0.0f;
        for (int32_t i = g->first; i < g->first + g->count; ++i) {
            const b2Vec2 r = s->position[i] - g->centre;
            angular += b2Cross(r, s->velocity[i] - g->linear);
            spread += b2Dot(r, r);
        }
        g->angular = spread > 0.0f ? angular / spread : 0.0f;
        g->inverseCount = inv;
        g->inverseSpread = spread > 0.0f && std::isfinite(1.0f / spread) ? 1.0f / spread : 0.0f;
        if (!Finite(g->linear) || !std::isfinite(g->angular)) {
            g->linear.SetZero();
            g->angular = 0.0f;
        }
    }
}

// A rigid group moves as one: every particle takes the group's velocity,
// and the group's transform moves with it.
void ScatterRigid(PhysicsParticleSystem* s, float dt) {
    for (int32_t k = 0; k < s->groupCapacity; ++k) {
        PhysicsParticleGroup* g = s->groups[k];
        if (!g || !(g->groupFlags & PARTICLE_GROUP_RIGID) || g->count <= 0) continue;
        for (int32_t i = g->first; i < g->first + g->count; ++i)
            if (!Wall(s, i)) s->velocity[i] = VelocityOf(s, i);
        g->position += dt * g->linear;
        g->angle += dt * g->angular;
    }
}

// Solves the contacts' velocities in sweeps, alternately forwards and
// backwards, as many as the world's iterations: no contact closes faster
// than its gap allows within the sub-step, and touching contacts keep only
// their share of sliding. The sweeps carry a stop through a whole stack
// (a landing pile, a column on the ground) in one sub-step.
void SolveVelocities(PhysicsParticleSystem* s, int32_t iterations, float dt, float settling) {
    std::vector<ParticleContact>& contacts = s->contacts;
    const size_t count = contacts.size();
    if (count == 0) return;
    const float inverseDt = 1.0f / dt;
    const float d = Diameter(s);
    const int32_t sweeps = std::max(1, std::min(iterations, PHYSICS_MAX_ITERATIONS));
    // The sliding each touching contact keeps: the damping setting takes
    // that share of it away (1: touching particles move together, and a
    // particle on a fixture stops sliding).
    const float keep = 1.0f - std::max(0.0f, std::min(1.0f, s->damping));
    for (ParticleContact& c : contacts) {
        const b2Vec2 relative = Relative(s, c);
        const b2Vec2 tangent(-c.normal.y, c.normal.x);
        const float closing = b2Dot(relative, c.normal);
        c.slide = keep * b2Dot(relative, tangent);
        c.resting = -closing <= settling;
        c.yieldNormal = PairYield(s, c, c.normal);
        c.yieldTangent = PairYield(s, c, tangent);
    }
    for (ParticleContact& c : contacts) {
        const b2Vec2 impulse = c.impulse * c.normal;
        if (c.impulse > 0.0f && Finite(impulse)) Apply(s, c, impulse);
        else c.impulse = 0.0f;
    }
    for (int32_t sweep = 0; sweep < sweeps; ++sweep) {
        for (size_t k = 0; k < count; ++k) {
            ParticleContact& c = contacts[sweep % 2 == 0 ? k : count - 1 - k];
            if (!(c.yieldNormal > 0.0f)) continue;
            const b2Vec2 relative = Relative(s, c);
            // Closing is allowed only up to the gap left this sub-step.
            const float closing = b2Dot(relative, c.normal);
            const float allowed = -std::max(c.gap, 0.0f) * inverseDt;
            const float previous = c.impulse;
            c.impulse = std::max(previous + (allowed - closing) / c.yieldNormal, 0.0f);
            b2Vec2 impulse = (c.impulse - previous) * c.normal;
            if (c.gap <= kTouching * d && c.yieldTangent > 0.0f) {
                const b2Vec2 tangent(-c.normal.y, c.normal.x);
                impulse += ((c.slide - b2Dot(relative, tangent)) / c.yieldTangent) * tangent;
            }
            if (!Finite(impulse)) continue;
            Apply(s, c, impulse);
        }
    }
}

// Pairs closer than one diameter move apart along their line, half the
// overlap a sub-step so that crowded particles do not overshoot.
void PushApart(PhysicsParticleSystem* s) {
    s->push.assign(ParticleSystem_Count(s), b2Vec2(0.0f, 0.0f));
    for (const ParticleContact& c : s->contacts) {
        if (c.j < 0 || !(c.gap < 0.0f)) continue;
        const float w = c.wi + c.wj;
        const b2Vec2 move = (kPushShare * -c.gap / w) * c.normal;
        s->push[c.i] -= c.wi * move;
        s->push[c.j] += c.wj * move;
    }
    const int32_t n = ParticleSystem_Count(s);
    for (int32_t i = 0; i < n; ++i)
        if (!Wall(s, i) && Finite(s->push[i])) s->position[i] = Clamped(s->position[i] + s->push[i]);
}

// Moves a particle inside a fixture, or within one radius of it, to one
// radius beyond the surface; its velocity into the surface goes and its
// sliding is damped by the damping setting.
struct SurfaceQuery : b2QueryCallback {
    PhysicsParticleSystem* s;
    int32_t index;
    bool ReportFixture(b2Fixture* fixture) override {
        if (fixture->IsSensor()) return true;
        const float radius = s->radius;
        for (int32_t child = 0; child < fixture->GetShape()->GetChildCount(); ++child) {
            b2Vec2& p = s->position[index];
            b2Vec2 normal;
            float distance;
            if (!SurfaceOf(fixture, child, p, &normal, &distance) || distance >= radius) continue;
            const b2Vec2 moved = p + (radius - distance) * normal;
            if (!Finite(moved)) continue;
            p = Clamped(moved);
            b2Vec2& v = s->velocity[index];
            const float vn = b2Dot(v, normal);
            const b2Vec2 tangent = v - vn * normal;
            const float keep = std::max(0.0f, 1.0f - s->damping);
            v = (vn > 0.0f ? vn : 0.0f) * normal + keep * tangent;
            if (!Finite(v)) v.SetZero();
        }
        return true;
    }
};

void Collide(PhysicsWorld* world, PhysicsParticleSystem* s) {
    SurfaceQuery query;
    query.s = s;
    const int32_t n = ParticleSystem_Count(s);
    const b2Vec2 extent(s->radius, s->radius);
    for (int32_t i = 0; i < n; ++i) {
        if (s->flags[i] & PARTICLE_FLAG_WALL) continue;
        query.index = i;
        b2AABB box;
        box.lowerBound = s->position[i] - extent;
        box.upperBound = s->position[i] + extent;
        world->world->QueryAABB(&query, box);
    }
}

PhysicsParticleGroup* Slot(PhysicsParticleSystem* s, int32_t group) {
    if (group < 0 || group >= s->groupCapacity) return nullptr;
    return s->groups[group];
}

int32_t StoreGroup(PhysicsParticleSystem* s, PhysicsParticleGroup* group) {
    for (int32_t i = 0; i < s->groupCapacity; ++i) {
        if (!s->groups[i]) {
            s->groups[i] = group;
            return i;
        }
    }
    const int32_t old = s->groupCapacity;
    const int32_t capacity = (old * 3 + 3) / 2;
    const uint64_t bytes = sizeof(PhysicsParticleGroup*) * static_cast<uint64_t>(capacity);
    void* block = s->groups ? MemoryManager::ReAlloc(s->groups, bytes, "Files/Physics/PhysicsWorld_Class.cpp", __LINE__)
                            : MemoryManager::Alloc(bytes, "Files/Physics/PhysicsWorld_Class.cpp", __LINE__, true);
    s->groups = static_cast<PhysicsParticleGroup**>(block);
    for (int32_t i = old; i < capacity; ++i) s->groups[i] = nullptr;
    s->groupCapacity = capacity;
    s->groups[old] = group;
    return old;
}

struct Frame {
    TexturePageEntry* entry;
    const TexturePage* page;
    float xOrigin, yOrigin;
};

bool FrameOf(int32_t sprite, int32_t subimage, Frame* out) {
    CSprite* data = Sprite_Data(sprite);
    if (!data || data->m_numFrames <= 0) return false;
    int32_t frame = subimage % data->m_numFrames;
    if (frame < 0) frame += data->m_numFrames;
    TexturePageEntry* entry = data->PageEntryOf(frame);
    if (!entry || !Texture_Exists(entry->textureIndex)) return false;
    const TexturePage* page = Texture_GetEntry(entry->textureIndex);
    if (!page) return false;
    // A crop of 0 would give an invisible quad; it is repaired in the entry.
    if (entry->cropWidth == 0) entry->cropWidth = 1;
    if (entry->cropHeight == 0) entry->cropHeight = 1;
    *out = Frame{entry, page, static_cast<float>(data->m_xOrigin), static_cast<float>(data->m_yOrigin)};
    return true;
}

// Emits the selected particles as textured triangle pairs, asking the batch
// for whole particles at a time, never more than it can hold.
template <typename Corners, typename Colour>
void EmitParticles(PhysicsWorld* world, uint32_t typeMask, int32_t category, const Frame& f, Corners corners,
                   Colour colourOf) {
    PhysicsParticleSystem* s = PhysicsWorld_Particles(world);
    const int32_t n = ParticleSystem_Count(s);
    std::vector<int32_t> selected;
    for (int32_t i = 0; i < n; ++i)
        if (ParticleSystem_Selected(s, i, typeMask, category)) selected.push_back(i);
    if (selected.empty()) return;
    const TexturePageEntry* e = f.entry;
    const float s0 = e->x * f.page->inverseWidth, t0 = e->y * f.page->inverseHeight;
    const float s1 = (e->x + e->width) * f.page->inverseWidth, t1 = (e->y + e->height) * f.page->inverseHeight;
    const float inverse = 1.0f / world->scale;
    const int32_t perChunk = std::max(1, Graphics_GetMaxBatchVerts() / 6);
    size_t done = 0;
    while (done < selected.size()) {
        const int32_t chunk = static_cast<int32_t>(std::min<size_t>(perChunk, selected.size() - done));
        auto* v = static_cast<VertexTextured*>(Graphics_AllocVerts(4, f.page->texture, kLayoutTextured, chunk * 6));
        if (!v) return;
        for (int32_t k = 0; k < chunk; ++k) {
            const int32_t i = selected[done + k];
            b2Vec2 c[4];  // top-left, top-right, bottom-right, bottom-left
            corners(s->position[i].x * inverse, s->position[i].y * inverse, c);
            const uint32_t colour = colourOf(i);
            const b2Vec2 order[6] = {c[0], c[1], c[2], c[2], c[3], c[0]};
            const float us[6] = {s0, s1, s1, s1, s0, s0};
            const float vs[6] = {t0, t0, t1, t1, t1, t0};
            for (int32_t q = 0; q < 6; ++q) {
                VertexTextured& out = v[k * 6 + q];
                out.x = order[q].x;
                out.y = order[q].y;
                out.z = 0.0f;
                out.u = us[q];
                out.v = vs[q];
                out.colour = colour;
            }
        }
        done += chunk;
    }
}

uint32_t AlphaByte(float alpha) {
    const float a = alpha * 255.0f;
    if (!(a > 0.0f)) return 0;
    return a >= 255.0f ? 255u : static_cast<uint32_t>(a);
}

}  // namespace

// ---------------------------------------------------------------- lifecycle

int32_t ParticleSystem_Count(const PhysicsParticleSystem* system) {
    return system ? static_cast<int32_t>(system->flags.size()) : 0;
}

PhysicsParticleSystem* PhysicsWorld_Particles(PhysicsWorld* world) {
    if (!world->particles) world->particles = new PhysicsParticleSystem();
    return world->particles;
}

void PhysicsWorld_DestroyParticles(PhysicsWorld* world) {
    PhysicsParticleSystem* s = world->particles;
    if (!s) return;
    // The groups go first, then the particles.
    for (int32_t g = 0; g < s->groupCapacity; ++g) delete s->groups[g];
    if (s->groups) MemoryManager::Free(s->groups);
    delete s;
    world->particles = nullptr;
}

float ParticleSystem_ParticleMass(const PhysicsParticleSystem* s) {
    const float stride = Stride(s);
    return s->density * stride * stride;
}

void PhysicsWorld_StepParticles(PhysicsWorld* world, float dt) {
    PhysicsParticleSystem* s = world->particles;
    if (!s || !(dt > 0.0f)) return;
    Compact(s);
    const int32_t n = ParticleSystem_Count(s);
    if (n == 0) return;
    const b2Vec2 gravity = (dt * s->gravityScale) * world->world->GetGravity();
    for (int32_t i = 0; i < n; ++i)
        if (!(s->flags[i] & PARTICLE_FLAG_WALL)) s->velocity[i] = Clamped(s->velocity[i] + gravity);
    // Gravity closes a resting contact by at most two sub-steps' worth.
    const float settling = 2.0f * dt * std::fabs(s->gravityScale) * world->world->GetGravity().Length() + 1e-6f;
    FindContacts(world, s, dt);
    GatherRigid(s);
    SolveVelocities(s, world->iterations, dt, std::isfinite(settling) ? settling : 0.0f);
    ScatterRigid(s, dt);
    HoldImpulses(s);
    PushApart(s);
    const float limit = Diameter(s) / dt;
    for (int32_t i = 0; i < n; ++i) {
        if (s->flags[i] & PARTICLE_FLAG_WALL) continue;
        b2Vec2& v = s->velocity[i];
        const float speed = v.Length();
        if (speed > limit) v *= limit / speed;
        if (!Finite(v)) v.SetZero();
        s->position[i] = Clamped(s->position[i] + dt * v);
    }
    Collide(world, s);
}

void CPhysicsDebugRender::DrawParticles(const b2Vec2* centres, float radius, const uint8_t (*colours)[4],
                                        int32_t count) {
    const float f = 1.0f / m_world->scale;
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t c = colours[i][0] | (colours[i][1] << 8) | (colours[i][2] << 16) |
                           (static_cast<uint32_t>(colours[i][3]) << 24);
        PhysicsDebug_Primitives.setColour(c);
        PhysicsDebug_Primitives.ellipse(true, (centres[i].x - radius) * f, (centres[i].y - radius) * f,
                                        (centres[i].x + radius) * f, (centres[i].y + radius) * f);
    }
}

void PhysicsWorld_DrawDebugParticles(PhysicsWorld* world) {
    PhysicsParticleSystem* s = world->particles;
    if (!s || s->flags.empty()) return;
    static_assert(sizeof(ParticleColour) == 4, "a colour is four bytes");
    world->debugRender->DrawParticles(s->position.data(), s->radius,
                                      reinterpret_cast<const uint8_t(*)[4]>(s->colour.data()),
                                      ParticleSystem_Count(s));
}

// ---------------------------------------------------------------- particles

int32_t PhysicsWorld_CreateParticle(PhysicsWorld* world, uint32_t flags, int32_t category, ParticleColour colour,
                                    b2Vec2 position, b2Vec2 velocity) {
    if (!Finite(position) || !Finite(velocity)) return -1;
    PhysicsParticleSystem* s = PhysicsWorld_Particles(world);
    if (Room(s) <= 0) return -1;
    Append(s, flags, category, colour, Clamped(position), Clamped(velocity), nullptr);
    return ParticleSystem_Count(s) - 1;
}

void PhysicsWorld_DeleteParticle(PhysicsWorld* world, int32_t index) {
    PhysicsParticleSystem* s = PhysicsWorld_Particles(world);
    if (index >= 0 && index < ParticleSystem_Count(s)) s->flags[index] |= PARTICLE_FLAG_DELETED;
}

void PhysicsWorld_DeleteParticlesInCircle(PhysicsWorld* world, b2Vec2 centre, float radius) {
    if (!Finite(centre) || !std::isfinite(radius)) return;
    Region region;
    region.kind = PARTICLE_SHAPE_CIRCLE;
    region.circle.m_radius = std::fabs(radius);
    region.transform = Placement(centre, 0.0f);
    MarkInside(world, region);
}

void PhysicsWorld_DeleteParticlesInBox(PhysicsWorld* world, b2Vec2 centre, float halfWidth, float halfHeight) {
    if (!Finite(centre) || !std::isfinite(halfWidth) || !std::isfinite(halfHeight)) return;
    Region region;
    region.kind = PARTICLE_SHAPE_BOX;
    region.polygon.SetAsBox(std::fabs(halfWidth), std::fabs(halfHeight));
    region.transform = Placement(centre, 0.0f);
    MarkInside(world, region);
}

void PhysicsWorld_DeleteParticlesInPolygon(PhysicsWorld* world, const b2Vec2* points, int32_t count) {
    Region region;
    region.kind = PARTICLE_SHAPE_POLYGON;
    if (!BuildHull(points, std::min(count, 8), &region.polygon)) return;
    region.transform.SetIdentity();
    MarkInside(world, region);
}

void PhysicsWorld_SetParticleFlags(PhysicsWorld* world, int32_t index, uint32_t flags) {
    PhysicsParticleSystem* s = PhysicsWorld_Particles(world);
    if (index >= 0 && index < ParticleSystem_Count(s)) s->flags[index] = flags;
}

void PhysicsWorld_SetCategoryFlags(PhysicsWorld* world, int32_t category, uint32_t flags) {
    PhysicsParticleSystem* s = PhysicsWorld_Particles(world);
    const int32_t n = ParticleSystem_Count(s);
    for (int32_t i = 0; i < n; ++i)
        if (category == 0 || s->category[i] == category) s->flags[i] = flags;
}

PhysicsParticleGroup* PhysicsWorld_FindGroup(PhysicsWorld* world, int32_t group) {
    return Slot(PhysicsWorld_Particles(world), group);
}

void PhysicsWorld_SetGroupFlags(PhysicsWorld* world, int32_t group, uint32_t flags) {
    if (PhysicsParticleGroup* g = PhysicsWorld_FindGroup(world, group)) g->groupFlags = flags;
}

uint32_t PhysicsWorld_GetGroupFlags(PhysicsWorld* world, int32_t group) {
    const PhysicsParticleGroup* g = PhysicsWorld_FindGroup(world, group);
    return g ? g->groupFlags : 0;
}

// ---------------------------------------------------------------- groups

void PhysicsWorld_BeginParticleGroup(PhysicsWorld* world, const ParticleGroupDefinition& settings) {
    ParticleGroupDefinition& d = PhysicsWorld_Particles(world)->definition;
    d.flags = settings.flags;
    d.groupFlags = settings.groupFlags;
    d.position = settings.position;
    d.angle = settings.angle;
    d.linearVelocity = settings.linearVelocity;
    d.angularVelocity = settings.angularVelocity;
    d.colour = settings.colour;
    d.strength = settings.strength;
    d.category = settings.category;
}

void PhysicsWorld_SetGroupCircle(PhysicsWorld* world, float radius) {
    ParticleGroupDefinition& d = PhysicsWorld_Particles(world)->definition;
    d.shapeKind = PARTICLE_SHAPE_CIRCLE;
    d.circleRadius = std::fabs(radius);
    d.pointCount = 0;
}

void PhysicsWorld_SetGroupBox(PhysicsWorld* world, float halfWidth, float halfHeight) {
    ParticleGroupDefinition& d = PhysicsWorld_Particles(world)->definition;
    d.shapeKind = PARTICLE_SHAPE_BOX;
    d.halfWidth = std::fabs(halfWidth);
    d.halfHeight = std::fabs(halfHeight);
    d.pointCount = 0;
}

void PhysicsWorld_SetGroupPolygon(PhysicsWorld* world) {
    ParticleGroupDefinition& d = PhysicsWorld_Particles(world)->definition;
    d.shapeKind = PARTICLE_SHAPE_POLYGON;
    d.pointCount = 0;
}

void PhysicsWorld_AddGroupPoint(PhysicsWorld* world, float x, float y) {
    ParticleGroupDefinition& d = PhysicsWorld_Particles(world)->definition;
    if (d.shapeKind != PARTICLE_SHAPE_POLYGON || d.pointCount >= 8) return;
    d.points[d.pointCount++] = b2Vec2(x, y);
}

int32_t PhysicsWorld_EndParticleGroup(PhysicsWorld* world) {
    PhysicsParticleSystem* s = PhysicsWorld_Particles(world);
    const ParticleGroupDefinition& d = s->definition;
    if (!Finite(d.position) || !Finite(d.linearVelocity) || !std::isfinite(d.angle) ||
        !std::isfinite(d.angularVelocity))
        return -1;
    Region region;
    region.kind = d.shapeKind;
    bool usable = true;
    if (d.shapeKind == PARTICLE_SHAPE_CIRCLE) {
        usable = std::isfinite(d.circleRadius);
        region.circle.m_radius = d.circleRadius;
    } else if (d.shapeKind == PARTICLE_SHAPE_BOX) {
        usable = std::isfinite(d.halfWidth) && std::isfinite(d.halfHeight);
        if (usable) region.polygon.SetAsBox(d.halfWidth, d.halfHeight);
    } else if (d.shapeKind == PARTICLE_SHAPE_POLYGON) {
        usable = BuildHull(d.points, d.pointCount, &region.polygon);
    } else {
        usable = false;
    }
    std::vector<b2Vec2> lattice;
    if (usable) {
        region.transform.SetIdentity();
        const b2AABB box = region.LocalBounds();
        const double stride = Stride(s);
        const double x0 = std::ceil(box.lowerBound.x / stride), x1 = std::floor(box.upperBound.x / stride);
        const double y0 = std::ceil(box.lowerBound.y / stride), y1 = std::floor(box.upperBound.y / stride);
        const double tests = std::max(0.0, x1 - x0 + 1.0) * std::max(0.0, y1 - y0 + 1.0);
        if (!(tests <= static_cast<double>(PARTICLE_LATTICE_LIMIT))) return -1;
        const int64_t room = Room(s);
        for (double y = y0; y <= y1; y += 1.0) {
            for (double x = x0; x <= x1; x += 1.0) {
                const b2Vec2 p(static_cast<float>(x * stride), static_cast<float>(y * stride));
                if (!region.Test(p)) continue;
                if (static_cast<int64_t>(lattice.size()) >= room) break;
                lattice.push_back(p);
            }
        }
    }
    // A shape that gives nothing still makes an (empty) group with a handle.
    auto* group = new PhysicsParticleGroup{ParticleSystem_Count(s), 0, d.groupFlags, d.position, d.angle};
    const b2Rot rotation(d.angle);
    for (const b2Vec2& local : lattice) {
        const b2Vec2 r = b2Mul(rotation, local);
        const b2Vec2 velocity = d.linearVelocity + b2Cross(d.angularVelocity, r);
        Append(s, d.flags, d.category, d.colour, Clamped(d.position + r), Clamped(velocity), group);
    }
    group->count = static_cast<int32_t>(lattice.size());
    return StoreGroup(s, group);
}

void PhysicsWorld_JoinParticleGroups(PhysicsWorld* world, int32_t a, int32_t b) {
    PhysicsParticleSystem* s = PhysicsWorld_Particles(world);
    PhysicsParticleGroup* ga = Slot(s, a);
    PhysicsParticleGroup* gb = Slot(s, b);
    if (!ga || !gb || ga == gb) return;
    // Group b's particles move right after group a's, so a stays one range.
    const int32_t n = ParticleSystem_Count(s);
    std::vector<int32_t> order;
    order.reserve(n);
    bool placed = false;
    for (int32_t i = 0; i < n; ++i) {
        if (s->group[i] == ga || s->group[i] == gb) {
            if (placed) continue;
            placed = true;
            for (int32_t k = ga->first; k < ga->first + ga->count; ++k) order.push_back(k);
            for (int32_t k = gb->first; k < gb->first + gb->count; ++k) order.push_back(k);
            continue;
        }
        order.push_back(i);
    }
    auto gather = [&order](auto& values) {
        std::remove_reference_t<decltype(values)> copy(values.size());
        for (size_t i = 0; i < order.size(); ++i) copy[i] = values[order[i]];
        values.swap(copy);
    };
    gather(s->flags);
    gather(s->position);
    gather(s->velocity);
    gather(s->colour);
    gather(s->category);
    gather(s->group);
    for (PhysicsParticleGroup*& g : s->group)
        if (g == gb) g = ga;
    delete gb;
    s->groups[b] = nullptr;
    RecountGroups(s);
    s->held.clear();
}

void PhysicsWorld_DeleteParticleGroup(PhysicsWorld* world, int32_t group) {
    PhysicsParticleSystem* s = PhysicsWorld_Particles(world);
    PhysicsParticleGroup* g = Slot(s, group);
    if (!g) return;
    for (int32_t i = g->first; i < g->first + g->count; ++i) {
        s->flags[i] |= PARTICLE_FLAG_DELETED;
        s->group[i] = nullptr;
    }
    delete g;
    s->groups[group] = nullptr;
}

ParticleGroupState PhysicsWorld_GroupState(PhysicsWorld* world, int32_t group) {
    ParticleGroupState out{};
    PhysicsParticleSystem* s = PhysicsWorld_Particles(world);
    const PhysicsParticleGroup* g = Slot(s, group);
    if (!g) return out;
    out.count = g->count;
    out.position = g->position;
    out.angle = g->angle;
    if (g->count <= 0) return out;
    const float m = ParticleSystem_ParticleMass(s);
    out.mass = m * static_cast<float>(g->count);
    b2Vec2 centre(0.0f, 0.0f), velocity(0.0f, 0.0f);
    for (int32_t i = g->first; i < g->first + g->count; ++i) {
        centre += s->position[i];
        velocity += s->velocity[i];
    }
    const float inv = 1.0f / static_cast<float>(g->count);
    out.centre = inv * centre;
    out.velocity = inv * velocity;
    float angular = 0.0f, sum = 0.0f;
    for (int32_t i = g->first; i < g->first + g->count; ++i) {
        const b2Vec2 r = s->position[i] - out.centre;
        angular += b2Cross(r, s->velocity[i] - out.velocity);
        sum += b2Dot(r, r);
    }
    out.inertia = m * sum;
    out.angularVelocity = sum > 0.0f ? angular / sum : 0.0f;
    return out;
}

// ---------------------------------------------------------------- settings

void PhysicsWorld_SetParticleRadius(PhysicsWorld* world, float radius) {
    if (!(std::isfinite(radius) && radius > 0.0f)) return;
    PhysicsWorld_Particles(world)->radius = std::min(radius, PHYSICS_LIMIT);
}

void PhysicsWorld_SetParticleMaxCount(PhysicsWorld* world, int32_t count) {
    PhysicsWorld_Particles(world)->maxCount = count < 0 ? 0 : count;
}

// ---------------------------------------------------------------- data

void PhysicsWorld_WriteParticleData(PhysicsWorld* world, IBuffer* buffer, uint32_t flags, int32_t start,
                                    int32_t end) {
    PhysicsParticleSystem* s = PhysicsWorld_Particles(world);
    const int32_t n = ParticleSystem_Count(s);
    if (!buffer || start < 0 || start >= n || end < start || end > n) return;
    const int32_t remembered = buffer->cursor;
    const double inverse = 1.0 / world->scale;
    RValue value;
    RValue_SetUndefined(&value);
    auto put = [&](int32_t type, double number) {
        RValue_SetReal(&value, number);
        buffer->Write(type, &value);
    };
    for (int32_t i = start; i < end; ++i) {
        if (flags & PARTICLE_DATA_FLAGS) put(BUFFER_U32, s->flags[i]);
        if (flags & PARTICLE_DATA_POSITION) {
            put(BUFFER_F32, s->position[i].x * inverse);
            put(BUFFER_F32, s->position[i].y * inverse);
        }
        if (flags & PARTICLE_DATA_VELOCITY) {
            put(BUFFER_F32, s->velocity[i].x * inverse);
            put(BUFFER_F32, s->velocity[i].y * inverse);
        }
        if (flags & PARTICLE_DATA_COLOUR) {
            const ParticleColour& c = s->colour[i];
            put(BUFFER_U32, (static_cast<uint32_t>(c.a) << 24) | (c.r << 16) | (c.g << 8) | c.b);
        }
        if (flags & PARTICLE_DATA_CATEGORY) put(BUFFER_S32, s->category[i]);
    }
    buffer->Seek(BUFFER_SEEK_START, remembered);
}

// ---------------------------------------------------------------- drawing

bool ParticleSystem_Selected(const PhysicsParticleSystem* s, int32_t i, uint32_t typeMask, int32_t category) {
    const uint32_t flags = s->flags[i];
    if (flags != 0 && (flags & typeMask) == 0) return false;
    return category == 0 || s->category[i] == category;
}

void PhysicsWorld_DrawParticles(PhysicsWorld* world, uint32_t typeMask, int32_t category, int32_t sprite,
                                int32_t subimage) {
    Frame f;
    if (!FrameOf(sprite, subimage, &f)) return;
    const float left = f.entry->xOffset - f.xOrigin, top = f.entry->yOffset - f.yOrigin;
    const float width = f.entry->cropWidth, height = f.entry->cropHeight;
    PhysicsParticleSystem* s = PhysicsWorld_Particles(world);
    EmitParticles(
        world, typeMask, category, f,
        [&](float px, float py, b2Vec2* c) {
            c[0].Set(px + left, py + top);
            c[1].Set(px + left + width, py + top);
            c[2].Set(px + left + width, py + top + height);
            c[3].Set(px + left, py + top + height);
        },
        [s](int32_t i) {
            const ParticleColour& c = s->colour[i];
            return static_cast<uint32_t>(c.r) | (c.g << 8) | (c.b << 16) | (static_cast<uint32_t>(c.a) << 24);
        });
}

void PhysicsWorld_DrawParticlesExt(PhysicsWorld* world, uint32_t typeMask, int32_t category, int32_t sprite,
                                   int32_t subimage, float xScale, float yScale, float angle, uint32_t colour,
                                   float alpha) {
    Frame f;
    if (!FrameOf(sprite, subimage, &f)) return;
    const float left = (f.entry->xOffset - f.xOrigin) * xScale, top = (f.entry->yOffset - f.yOrigin) * yScale;
    const float right = left + f.entry->cropWidth * xScale, bottom = top + f.entry->cropHeight * yScale;
    const float a = angle * PHYSICS_PI / 180.0f;
    const bool turned = !(std::fabs(a) < 0.001f);
    const float cs = std::cos(a), sn = std::sin(a);
    const float lx[4] = {left, right, right, left};
    const float ly[4] = {top, top, bottom, bottom};
    const uint32_t packed = (colour & 0xFFFFFFu) | (AlphaByte(alpha) << 24);
    EmitParticles(
        world, typeMask, category, f,
        [&](float px, float py, b2Vec2* c) {
            for (int32_t k = 0; k < 4; ++k) {
                if (turned) c[k].Set(px + lx[k] * cs + ly[k] * sn, py - lx[k] * sn + ly[k] * cs);
                else c[k].Set(px + lx[k], py + ly[k]);
            }
        },
        [packed](int32_t) { return packed; });
}
