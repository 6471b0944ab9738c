// The particle layer of a physics world: the particle arrays, the group
// table, group lattices with their springs and triangles, deletion, the
// data written to buffers and the drawing. Particles live in flat arrays
// and groups are contiguous index ranges of them; the step itself is in
// physics_particles_solver.cpp.
#include "physics/physics_particles.h"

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

// Both components must be neither NaN nor infinite; the entry points below use this to refuse bad
// input before it reaches the arrays or the library.
bool Finite(b2Vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }

// Pulls each component into the range from -PHYSICS_LIMIT to PHYSICS_LIMIT. The argument order
// matters for NaN: std::min returns its first argument when the comparison fails, so a NaN
// component comes out as PHYSICS_LIMIT instead of spreading.
b2Vec2 Clamped(b2Vec2 v) {
    return b2Vec2(std::max(-PHYSICS_LIMIT, std::min(PHYSICS_LIMIT, v.x)),
                  std::max(-PHYSICS_LIMIT, std::min(PHYSICS_LIMIT, v.y)));
}

float Diameter(const PhysicsParticleSystem* s) { return 2.0f * s->radius; }
// Spacing of the lattice a group is filled with. It is below one diameter, so neighbours overlap:
// a radius of 1 gives a diameter of 2 and a stride of 1.5. The link reach and the particle mass
// derive from it as well.
float Stride(const PhysicsParticleSystem* s) { return 0.75f * Diameter(s); }

// Room left under the world limit and the maximum count.
int64_t Room(const PhysicsParticleSystem* s) {
    // A maxCount of 0 means no cap beyond the world limit. The result goes negative when the cap
    // is lowered below the present count, so callers compare with <= or >= and not with equality.
    int64_t limit = PARTICLE_WORLD_LIMIT;
    if (s->maxCount > 0 && s->maxCount < limit) limit = s->maxCount;
    return limit - ParticleSystem_Count(s);
}

// Adds one particle at the end of the seven parallel arrays, which must keep the same length
// because one index addresses them all. It checks neither the room nor the values, and leaves the
// group's first and count alone; the caller sees to those.
void Append(PhysicsParticleSystem* s, uint32_t flags, int32_t category, ParticleColour colour, b2Vec2 p, b2Vec2 v,
            PhysicsParticleGroup* group) {
    s->flags.push_back(flags);
    s->position.push_back(p);
    s->velocity.push_back(v);
    s->colour.push_back(colour);
    s->category.push_back(category);
    s->group.push_back(group);
    s->rest.push_back(b2Vec2(0.0f, 0.0f));
}

// A convex region to test points against: a library circle or box, or a
// polygon hull built here (welded points, no collinear vertices), so that
// no input reaches the library's assertions.
struct Region {
    int32_t kind = PARTICLE_SHAPE_NONE;
    b2CircleShape circle;
    b2PolygonShape polygon;
    // Left unset by the default constructor, so it has to be assigned before Test is called.
    b2Transform transform;

    // Takes a world point, which the transform brings into the shape's space. A region of kind
    // NONE contains nothing.
    bool Test(b2Vec2 p) const {
        if (kind == PARTICLE_SHAPE_CIRCLE) return circle.TestPoint(transform, p);
        if (kind == PARTICLE_SHAPE_BOX || kind == PARTICLE_SHAPE_POLYGON) return polygon.TestPoint(transform, p);
        return false;
    }
    // Bounds in the shape's own space, ignoring the transform member. Kinds other than the circle
    // go to the polygon, so call it only once a shape has been set up.
    b2AABB LocalBounds() const {
        b2AABB box;
        b2Transform identity;
        identity.SetIdentity();
        if (kind == PARTICLE_SHAPE_CIRCLE) circle.ComputeAABB(&box, identity, 0);
        else polygon.ComputeAABB(&box, identity, 0);
        return box;
    }
};

// Twice the signed area of the triangle o, a, b: positive for a left turn, zero when the points
// are collinear. For (0,0), (1,0), (0,1) it gives 1.
float Cross(b2Vec2 o, b2Vec2 a, b2Vec2 b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

// The counter-clockwise hull of the points after welding those closer than
// the weld distance; false when fewer than 3 hull vertices remain.
bool BuildHull(const b2Vec2* points, int32_t count, b2PolygonShape* shape) {
    b2Vec2 ps[8];
    int32_t n = 0;
    // Squared because it is compared with squared distances below.
    const float weld = PHYSICS_WELD_DISTANCE * PHYSICS_WELD_DISTANCE;
    for (int32_t i = 0; i < count && i < 8; ++i) {
        // One non-finite point rejects the whole polygon, since it could be neither ordered nor
        // welded sensibly.
        if (!Finite(points[i])) return false;
        bool unique = true;
        // A point is compared with those already kept, so the first of a cluster survives and the
        // later ones are dropped.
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
    // The monotone chain method: a lower chain from left to right, then an upper chain back. With
    // 8 points the lower chain holds at most 8 entries and the upper adds at most 7, so 16 are
    // enough.
    b2Vec2 hull[16];
    int32_t m = 0;
    for (int32_t i = 0; i < n; ++i) {
        while (m >= 2 && Cross(hull[m - 2], hull[m - 1], ps[i]) <= 0.0f) --m;
        // Points that fail to make a left turn were popped just before. Because the test is <= 0,
        // collinear middle points go too: of (0,0), (1,0), (2,0) the point (1,0) is dropped.
        hull[m++] = ps[i];
    }
    // Starts at n - 2 because the last sorted point already ends the lower chain. The bound of m +
    // 1 keeps the pops from eating into that chain.
    for (int32_t i = n - 2, lower = m + 1; i >= 0; --i) {
        while (m >= lower && Cross(hull[m - 2], hull[m - 1], ps[i]) <= 0.0f) --m;
        hull[m++] = ps[i];
    }
    // The upper chain ends on the point the lower one began with, so that duplicate is removed.
    --m;  // the first point closes the hull
    // Points all on one line leave only their two ends here and are refused.
    if (m < 3 || m > b2_maxPolygonVertices) return false;
    // The shape's fields are filled in directly instead of through the library's own setter. A
    // failure further down leaves the shape half written, so callers must drop it when false comes
    // back.
    shape->m_count = m;
    b2Vec2 centre(0.0f, 0.0f);
    for (int32_t i = 0; i < m; ++i) {
        const b2Vec2 edge = hull[(i + 1) % m] - hull[i];
        const float length = edge.Length();
        // Written as a negation so that a NaN length fails as well; the length is a divisor below.
        if (!(length > 0.0f) || !std::isfinite(length)) return false;
        shape->m_vertices[i] = hull[i];
        // The edge turned clockwise by a quarter, which points outward for a counter-clockwise
        // hull: the bottom edge direction (1,0) gives the normal (0,-1).
        shape->m_normals[i] = b2Vec2(edge.y / length, -edge.x / length);
        centre += hull[i];
    }
    // This is the mean of the vertices, not the centre of area. The point tests and bounds this
    // shape is used for read the vertices and normals, not the centroid.
    shape->m_centroid = (1.0f / static_cast<float>(m)) * centre;
    return true;
}

b2Transform Placement(b2Vec2 p, float angle) {
    b2Transform t;
    t.Set(p, angle);
    return t;
}

// Deletion by region only sets a flag on each particle inside. Nothing moves, so indices, group
// ranges and links stay valid after the call.
void MarkInside(PhysicsWorld* world, const Region& region) {
    PhysicsParticleSystem* s = PhysicsWorld_Particles(world);
    const int32_t n = ParticleSystem_Count(s);
    for (int32_t i = 0; i < n; ++i)
        if (region.Test(s->position[i])) s->flags[i] |= PARTICLE_FLAG_DELETED;
}

// Rebuilds each group's first and count from the per-particle group pointers. It relies on a
// group's particles being contiguous; otherwise first and count would not describe a range.
void RecountGroups(PhysicsParticleSystem* s) {
    for (int32_t g = 0; g < s->groupCapacity; ++g) {
        if (!s->groups[g]) continue;
        s->groups[g]->first = 0;
        s->groups[g]->count = 0;
    }
    const int32_t n = ParticleSystem_Count(s);
    // Walking backwards means the last write to first is the lowest index. For particles 4 to 6 of
    // one group, first becomes 6, 5, then 4, and count ends at 3.
    for (int32_t i = n - 1; i >= 0; --i) {
        PhysicsParticleGroup* group = s->group[i];
        if (!group) continue;
        group->first = i;
        ++group->count;
    }
}

// Renumbers the springs and triangles through s->remap (old index to new,
// -1 gone); those that lost a particle go.
void RemapLinks(PhysicsParticleSystem* s) {
    // Both lists are compacted in place: out never runs ahead of the entry being read, so no
    // unread link is overwritten. The new ends are looked up before the copy, as the source and
    // target may be the same entry. Rest lengths, offsets and strength carry over unchanged.
    const std::vector<int32_t>& m = s->remap;
    size_t out = 0;
    for (const ParticlePair& p : s->pairs) {
        const int32_t a = m[p.a], b = m[p.b];
        if (a < 0 || b < 0) continue;
        s->pairs[out] = p;
        s->pairs[out].a = a;
        s->pairs[out].b = b;
        ++out;
    }
    s->pairs.resize(out);
    out = 0;
    // A triangle needs all three corners; losing one removes the whole triangle, while springs
    // between the other two are judged on their own above.
    for (const ParticleTriad& t : s->triads) {
        const int32_t a = m[t.a], b = m[t.b], c = m[t.c];
        if (a < 0 || b < 0 || c < 0) continue;
        s->triads[out] = t;
        s->triads[out].a = a;
        s->triads[out].b = b;
        s->triads[out].c = c;
        ++out;
    }
    s->triads.resize(out);
}

// Removes the particles marked zombie, keeping order and ranges; a group
// left without particles goes, and its slot is free again.
void Compact(PhysicsParticleSystem* s) {
    const int32_t n = ParticleSystem_Count(s);
    int32_t out = 0;
    bool any = false;
    // A scan first, so that a call with nothing to remove touches neither the arrays nor the
    // links. Groups that hold no particles are therefore also kept until some particle is really
    // removed.
    for (int32_t i = 0; i < n && !any; ++i) any = (s->flags[i] & PARTICLE_FLAG_ZOMBIE) != 0;
    if (!any) return;
    // Entries stay -1 for removed particles. With five particles and number 1 a zombie, the table
    // becomes 0, -1, 1, 2, 3.
    s->remap.assign(n, -1);
    for (int32_t i = 0; i < n; ++i) {
        if (s->flags[i] & PARTICLE_FLAG_ZOMBIE) continue;
        s->remap[i] = out;
        // Until the first zombie is met, source and target are the same slot and the copy is
        // skipped. An array added to the system has to be copied here, resized below, and handled
        // in Append and in the joining of groups.
        if (out != i) {
            s->flags[out] = s->flags[i];
            s->position[out] = s->position[i];
            s->velocity[out] = s->velocity[i];
            s->colour[out] = s->colour[i];
            s->category[out] = s->category[i];
            s->group[out] = s->group[i];
            s->rest[out] = s->rest[i];
        }
        ++out;
    }
    s->flags.resize(out);
    s->position.resize(out);
    s->velocity.resize(out);
    s->colour.resize(out);
    s->category.resize(out);
    s->group.resize(out);
    s->rest.resize(out);
    // The links need the finished remap table, and the recount needs the shortened group array, so
    // both follow the resizes.
    RemapLinks(s);
    RecountGroups(s);
    for (int32_t g = 0; g < s->groupCapacity; ++g) {
        // A count of 0 after the recount proves that no particle points at the group, so deleting
        // it leaves nothing dangling. The handle becomes free for the next group, so a caller
        // holding the old one may later find a different group under it.
        if (s->groups[g] && s->groups[g]->count == 0) {
            delete s->groups[g];
            s->groups[g] = nullptr;
        }
    }
}

// A rigid group's rest offsets become its particles' present places about
// their centre, its transform the reference they are matched against.
void ResetRest(PhysicsParticleSystem* s, PhysicsParticleGroup* g) {
    // An empty group has no centre to divide out; it keeps the offset and base angle it was given.
    if (g->count <= 0) return;
    b2Vec2 centre(0.0f, 0.0f);
    for (int32_t i = g->first; i < g->first + g->count; ++i) centre += s->position[i];
    centre *= 1.0f / static_cast<float>(g->count);
    // The sum can overflow even when the positions are finite; the offsets are then taken about
    // the origin.
    if (!Finite(centre)) centre.SetZero();
    for (int32_t i = g->first; i < g->first + g->count; ++i) s->rest[i] = s->position[i] - centre;
    // Where the group's own position lies relative to the particle centre; together with the angle
    // kept next, it ties the group's transform to the rest offsets just stored.
    g->offset = g->position - centre;
    g->baseAngle = g->angle;
}

// Springs between the group's particles closer than 1.5 lattice strides
// (sides and diagonals of the lattice squares), and the two triangles of
// each lattice square, from the lattice's cell table (-1: no particle).
void LinkLattice(PhysicsParticleSystem* s, const std::vector<int32_t>& cells, int64_t columns, int64_t rows,
                 uint32_t flags, float strength) {
    // Works on a finished lattice: the particles must already be in the arrays, since lengths and
    // offsets are measured from their stored positions. Flags choose springs, triangles or both.
    const bool spring = (flags & PARTICLE_FLAG_SPRING) != 0, elastic = (flags & PARTICLE_FLAG_ELASTIC) != 0;
    if (!spring && !elastic) return;
    // Only the upper edges are checked, because the loops ask for coordinates from 0 up and at
    // most one step beyond the last column or row.
    auto at = [&](int64_t x, int64_t y) { return x < columns && y < rows ? cells[y * columns + x] : -1; };
    // The present distance is stored as the spring's rest length, so a new spring starts without
    // tension. Missing ends are skipped.
    auto pair = [&](int32_t a, int32_t b) {
        if (a < 0 || b < 0) return;
        s->pairs.push_back({a, b, b2Distance(s->position[a], s->position[b]), strength});
    };
    auto triad = [&](int32_t a, int32_t b, int32_t c) {
        if (a < 0 || b < 0 || c < 0) return;
        // Corners are stored relative to the triangle's centroid, which makes its rest shape
        // independent of where it was created.
        const b2Vec2 centre = (1.0f / 3.0f) * (s->position[a] + s->position[b] + s->position[c]);
        s->triads.push_back({a, b, c, s->position[a] - centre, s->position[b] - centre, s->position[c] - centre,
                             strength});
    };
    for (int64_t y = 0; y < rows; ++y) {
        for (int64_t x = 0; x < columns; ++x) {
            const int32_t p = at(x, y);
            if (p < 0) continue;
            // Looking only to the right and downward visits a neighbour link from one side only,
            // so no spring is made twice. A full 2 by 2 block gives four springs from its first
            // cell and one each from the cells right of and below it: four sides and two
            // diagonals.
            const int32_t right = at(x + 1, y), down = at(x, y + 1), diagonal = at(x + 1, y + 1);
            if (spring) {
                pair(p, right);
                pair(p, down);
                pair(p, diagonal);
                if (right >= 0) pair(right, down);
            }
            if (elastic) {
                // A full square is covered by these two triangles, which share the edge from right
                // to down. If right or down is missing, one of the two calls after them makes the
                // single triangle the other three corners allow.
                triad(p, right, down);
                triad(right, diagonal, down);
                if (right < 0) triad(p, diagonal, down);
                if (down < 0) triad(p, right, diagonal);
            }
        }
    }
}

// Springs and triangles across two joined groups (a's particles from
// g->first, b's from firstB): particles of a and b closer than 1.5 strides
// pair up, and a particle of a with two such neighbours of b close to each
// other makes a triangle with them. Candidates are found through b's
// particles sorted by x, with bounded scans.
void LinkAcross(PhysicsParticleSystem* s, const PhysicsParticleGroup* g, int32_t firstB) {
    // Expects the two groups to be joined already: g's range covers both, with b's particles
    // starting at firstB. The limit of 1.5 strides takes in a lattice diagonal of about 1.41
    // strides but not a gap of 2; for a radius of 1 the reach is 2.25.
    const float reach = 1.5f * Stride(s);
    const float reach2 = reach * reach;
    const int32_t end = g->first + g->count;
    std::vector<int32_t> sorted;
    for (int32_t b = firstB; b < end; ++b) sorted.push_back(b);
    // Equal x values are ordered by index, which gives the same links each time for the same
    // positions.
    std::sort(sorted.begin(), sorted.end(), [s](int32_t l, int32_t r) {
        const float xl = s->position[l].x, xr = s->position[r].x;
        return xl < xr || (xl == xr && l < r);
    });
    std::vector<int32_t> near;
    for (int32_t a = g->first; a < firstB; ++a) {
        const b2Vec2 pa = s->position[a];
        // Jumps to the first particle of b not left of the reach; the scan then ends at the first
        // one right of it.
        auto it = std::lower_bound(sorted.begin(), sorted.end(), pa.x - reach,
                                   [s](int32_t l, float x) { return s->position[l].x < x; });
        near.clear();
        // Two limits hold the work per particle: how many candidates are examined and how many
        // neighbours are kept. In a dense pile some particles in reach may thus stay unlinked.
        for (int32_t scanned = 0; it != sorted.end() && scanned < 8 * PARTICLE_NEIGHBOUR_LIMIT &&
                                  static_cast<int32_t>(near.size()) < PARTICLE_NEIGHBOUR_LIMIT;
             ++it, ++scanned) {
            const b2Vec2 pb = s->position[*it];
            if (pb.x > pa.x + reach) break;
            if (b2DistanceSquared(pa, pb) < reach2) near.push_back(*it);
        }
        for (size_t k = 0; k < near.size(); ++k) {
            const int32_t b = near[k];
            // A link needs its flag on both ends, so joining an elastic group to a plain one makes
            // none. Links across the seam take the strength of the surviving group.
            const uint32_t both = s->flags[a] & s->flags[b];
            if (both & PARTICLE_FLAG_SPRING)
                s->pairs.push_back({a, b, b2Distance(pa, s->position[b]), g->strength});
            if (!(both & PARTICLE_FLAG_ELASTIC)) continue;
            // Starting at k + 1 considers each pair of neighbours once, and the break after the
            // first match limits each b to one triangle as its second corner.
            for (size_t q = k + 1; q < near.size(); ++q) {
                const int32_t c = near[q];
                if (!(s->flags[c] & PARTICLE_FLAG_ELASTIC)) continue;
                if (b2DistanceSquared(s->position[b], s->position[c]) >= reach2) continue;
                const b2Vec2 centre = (1.0f / 3.0f) * (pa + s->position[b] + s->position[c]);
                s->triads.push_back({a, b, c, pa - centre, s->position[b] - centre, s->position[c] - centre,
                                     g->strength});
                break;
            }
        }
    }
}

// Turns a handle into a group. Handles outside the table and freed slots both give null, which
// callers must test for.
PhysicsParticleGroup* Slot(PhysicsParticleSystem* s, int32_t group) {
    if (group < 0 || group >= s->groupCapacity) return nullptr;
    return s->groups[group];
}

// Puts the group into the lowest free slot and returns that index as its handle; the table takes
// over ownership. The table grows only when no slot is null.
int32_t StoreGroup(PhysicsParticleSystem* s, PhysicsParticleGroup* group) {
    for (int32_t i = 0; i < s->groupCapacity; ++i) {
        if (!s->groups[i]) {
            s->groups[i] = group;
            return i;
        }
    }
    const int32_t old = s->groupCapacity;
    // Grows by about half and always by at least one slot, even from an empty table: 0, 1, 3, 6,
    // 10.
    const int32_t capacity = (old * 3 + 3) / 2;
    const uint64_t bytes = sizeof(PhysicsParticleGroup*) * static_cast<uint64_t>(capacity);
    void* block = s->groups ? MemoryManager::ReAlloc(s->groups, bytes, "Files/Physics/PhysicsWorld_Class.cpp", __LINE__)
                            : MemoryManager::Alloc(bytes, "Files/Physics/PhysicsWorld_Class.cpp", __LINE__, true);
    s->groups = static_cast<PhysicsParticleGroup**>(block);
    // Null is what marks a slot as free, so the new tail has to be cleared before any lookup or
    // search reads it.
    for (int32_t i = old; i < capacity; ++i) s->groups[i] = nullptr;
    s->groupCapacity = capacity;
    s->groups[old] = group;
    return old;
}

// What drawing needs from one sprite frame. The two pointers are borrowed from the sprite and
// texture tables, so a Frame is meant to last for one draw call only.
struct Frame {
    TexturePageEntry* entry;
    const TexturePage* page;
    float xOrigin, yOrigin;
};

bool FrameOf(int32_t sprite, int32_t subimage, Frame* out) {
    CSprite* data = Sprite_Data(sprite);
    if (!data || data->m_numFrames <= 0) return false;
    // The subimage wraps in both directions. In C++ the remainder keeps the sign of the dividend,
    // so -1 with 4 frames gives -1 and then 3 after the correction.
    int32_t frame = subimage % data->m_numFrames;
    if (frame < 0) frame += data->m_numFrames;
    TexturePageEntry* entry = data->PageEntryOf(frame);
    // Without a page entry or a texture the frame cannot be drawn; false makes the callers return
    // without drawing.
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
    // The indices are gathered first so that the number of vertices is known before any are
    // requested and each request can be filled completely.
    std::vector<int32_t> selected;
    for (int32_t i = 0; i < n; ++i)
        if (ParticleSystem_Selected(s, i, typeMask, category)) selected.push_back(i);
    if (selected.empty()) return;
    const TexturePageEntry* e = f.entry;
    // Texture coordinates as fractions of the page, computed once because the particles share the
    // same frame.
    const float s0 = e->x * f.page->inverseWidth, t0 = e->y * f.page->inverseHeight;
    const float s1 = (e->x + e->width) * f.page->inverseWidth, t1 = (e->y + e->height) * f.page->inverseHeight;
    const float inverse = 1.0f / world->scale;
    // Six vertices make one particle, so a batch of 1000 holds 166 particles and 996 vertices. The
    // minimum of 1 keeps the loop advancing when the division gives 0.
    const int32_t perChunk = std::max(1, Graphics_GetMaxBatchVerts() / 6);
    size_t done = 0;
    while (done < selected.size()) {
        const int32_t chunk = static_cast<int32_t>(std::min<size_t>(perChunk, selected.size() - done));
        auto* v = static_cast<VertexTextured*>(Graphics_AllocVerts(4, f.page->texture, kLayoutTextured, chunk * 6));
        // If the batch gives no memory, drawing stops here; chunks already written stay in the
        // batch.
        if (!v) return;
        for (int32_t k = 0; k < chunk; ++k) {
            const int32_t i = selected[done + k];
            b2Vec2 c[4];  // top-left, top-right, bottom-right, bottom-left
            // Positions are kept in physics units; dividing by the world scale gives drawing
            // units. The callback only places the four corners around that point.
            corners(s->position[i].x * inverse, s->position[i].y * inverse, c);
            const uint32_t colour = colourOf(i);
            // Two triangles that share the diagonal from top-left to bottom-right. The us and vs
            // tables follow this order, so all three have to change together.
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

// Maps 0 to 1 onto 0 to 255, cutting off the fraction: 0.5 gives 127. Values above 1 give 255, and
// the negated test sends NaN to 0 along with negatives, so the float is never cast out of range.
uint32_t AlphaByte(float alpha) {
    const float a = alpha * 255.0f;
    if (!(a > 0.0f)) return 0;
    return a >= 255.0f ? 255u : static_cast<uint32_t>(a);
}

}  // namespace

// ---------------------------------------------------------------- lifecycle

int32_t ParticleSystem_Count(const PhysicsParticleSystem* system) {
    // The flags array stands for all seven, which have equal length. A missing system counts as
    // empty.
    return system ? static_cast<int32_t>(system->flags.size()) : 0;
}

// Creates the system on first use, so even a query through here leaves the world with one.
// Functions that should not cause that, such as the step and the debug drawing, read
// world->particles directly.
PhysicsParticleSystem* PhysicsWorld_Particles(PhysicsWorld* world) {
    if (!world->particles) world->particles = new PhysicsParticleSystem();
    return world->particles;
}

void PhysicsWorld_DestroyParticles(PhysicsWorld* world) {
    PhysicsParticleSystem* s = world->particles;
    if (!s) return;
    // The groups go first, then the particles.
    for (int32_t g = 0; g < s->groupCapacity; ++g) delete s->groups[g];
    // The table comes from MemoryManager and goes back there, while the groups in it were made
    // with new and are deleted one by one.
    if (s->groups) MemoryManager::Free(s->groups);
    delete s;
    // Clearing the pointer makes a second call harmless and lets a later use start with a fresh
    // system.
    world->particles = nullptr;
}

// Each particle stands for one lattice cell of stride by stride, so a filled shape weighs about
// its area times the density. A radius of 1 gives 2.25 times the density; a change of radius
// changes the mass of existing particles too.
float ParticleSystem_ParticleMass(const PhysicsParticleSystem* s) {
    const float stride = Stride(s);
    return s->density * stride * stride;
}

void PhysicsWorld_StepParticles(PhysicsWorld* world, float dt) {
    PhysicsParticleSystem* s = world->particles;
    // The negated comparison also turns away a NaN time step.
    if (!s || !(dt > 0.0f)) return;
    // Zombies are removed before solving, so the solver starts with dense arrays and matching
    // links and ranges. Particle indices held by callers can shift at this point.
    Compact(s);
    if (ParticleSystem_Count(s) == 0) return;
    ParticleSystem_Solve(world, s, dt);
}

void CPhysicsDebugRender::DrawParticles(const b2Vec2* centres, float radius, const uint8_t (*colours)[4],
                                        int32_t count) {
    const float f = 1.0f / m_world->scale;
    for (int32_t i = 0; i < count; ++i) {
        // Byte 0 lands in the lowest bits and byte 3 in the highest. The last byte is cast first
        // because shifting a promoted signed int by 24 could reach its sign bit.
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
    // The cast below treats the colour array as rows of four bytes, which holds only while the
    // struct has exactly that size.
    static_assert(sizeof(ParticleColour) == 4, "a colour is four bytes");
    world->debugRender->DrawParticles(s->position.data(), s->radius,
                                      reinterpret_cast<const uint8_t(*)[4]>(s->colour.data()),
                                      ParticleSystem_Count(s));
}

// ---------------------------------------------------------------- particles

int32_t PhysicsWorld_CreateParticle(PhysicsWorld* world, uint32_t flags, int32_t category, ParticleColour colour,
                                    b2Vec2 position, b2Vec2 velocity) {
    // Returns the new particle's index, or -1 for bad input or a full system. The index is not a
    // lasting handle: compaction and the joining of groups renumber particles.
    if (!Finite(position) || !Finite(velocity)) return -1;
    PhysicsParticleSystem* s = PhysicsWorld_Particles(world);
    if (Room(s) <= 0) return -1;
    Append(s, flags, category, colour, Clamped(position), Clamped(velocity), nullptr);
    return ParticleSystem_Count(s) - 1;
}

void PhysicsWorld_DeleteParticle(PhysicsWorld* world, int32_t index) {
    PhysicsParticleSystem* s = PhysicsWorld_Particles(world);
    // Out-of-range indices are ignored. The particle stays in the arrays with its mark, so the
    // other indices are unaffected.
    if (index >= 0 && index < ParticleSystem_Count(s)) s->flags[index] |= PARTICLE_FLAG_DELETED;
}

void PhysicsWorld_DeleteParticlesInCircle(PhysicsWorld* world, b2Vec2 centre, float radius) {
    if (!Finite(centre) || !std::isfinite(radius)) return;
    Region region;
    region.kind = PARTICLE_SHAPE_CIRCLE;
    // The circle stays at its local origin and the transform carries the centre. A negative radius
    // counts as its size.
    region.circle.m_radius = std::fabs(radius);
    region.transform = Placement(centre, 0.0f);
    MarkInside(world, region);
}

void PhysicsWorld_DeleteParticlesInBox(PhysicsWorld* world, b2Vec2 centre, float halfWidth, float halfHeight) {
    if (!Finite(centre) || !std::isfinite(halfWidth) || !std::isfinite(halfHeight)) return;
    Region region;
    region.kind = PARTICLE_SHAPE_BOX;
    // The box is built about the origin and placed with an angle of 0, so its sides follow the
    // axes.
    region.polygon.SetAsBox(std::fabs(halfWidth), std::fabs(halfHeight));
    region.transform = Placement(centre, 0.0f);
    MarkInside(world, region);
}

void PhysicsWorld_DeleteParticlesInPolygon(PhysicsWorld* world, const b2Vec2* points, int32_t count) {
    Region region;
    region.kind = PARTICLE_SHAPE_POLYGON;
    // Points past the eighth are ignored, and a polygon that gives no hull deletes nothing.
    if (!BuildHull(points, std::min(count, 8), &region.polygon)) return;
    // The points are already in world space, so no placement is needed.
    region.transform.SetIdentity();
    MarkInside(world, region);
}

void PhysicsWorld_SetParticleFlags(PhysicsWorld* world, int32_t index, uint32_t flags) {
    PhysicsParticleSystem* s = PhysicsWorld_Particles(world);
    // The whole mask is replaced, not merged, and that includes a deletion mark set before. No
    // springs or triangles are added for flags turned on here.
    if (index >= 0 && index < ParticleSystem_Count(s)) s->flags[index] = flags;
}

void PhysicsWorld_SetCategoryFlags(PhysicsWorld* world, int32_t category, uint32_t flags) {
    PhysicsParticleSystem* s = PhysicsWorld_Particles(world);
    const int32_t n = ParticleSystem_Count(s);
    // Category 0 stands for all particles, as it does when drawing.
    for (int32_t i = 0; i < n; ++i)
        if (category == 0 || s->category[i] == category) s->flags[i] = flags;
}

PhysicsParticleGroup* PhysicsWorld_FindGroup(PhysicsWorld* world, int32_t group) {
    return Slot(PhysicsWorld_Particles(world), group);
}

void PhysicsWorld_SetGroupFlags(PhysicsWorld* world, int32_t group, uint32_t flags) {
    PhysicsParticleGroup* g = PhysicsWorld_FindGroup(world, group);
    if (!g) return;
    // A group made rigid keeps the shape it has now.
    if ((flags & PARTICLE_GROUP_RIGID) && !(g->groupFlags & PARTICLE_GROUP_RIGID))
        ResetRest(PhysicsWorld_Particles(world), g);
    // Stored only after the test above, which needs the old flags to tell a group turning rigid
    // from one that already was; the latter keeps its rest shape.
    g->groupFlags = flags;
}

uint32_t PhysicsWorld_GetGroupFlags(PhysicsWorld* world, int32_t group) {
    const PhysicsParticleGroup* g = PhysicsWorld_FindGroup(world, group);
    // An unknown handle and a group without flags give the same 0.
    return g ? g->groupFlags : 0;
}

// ---------------------------------------------------------------- groups

void PhysicsWorld_BeginParticleGroup(PhysicsWorld* world, const ParticleGroupDefinition& settings) {
    // Fills in everything but the shape, which the SetGroup functions below write into the same
    // definition. EndParticleGroup does not clear it, so a shape set earlier stays in force until
    // another one replaces it.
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
    // A negative radius counts as its size; a non-finite one is stored as it is and dealt with in
    // EndParticleGroup.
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
    // Starts an empty point list, so this call has to come before the points are added; calling it
    // again discards them.
    d.shapeKind = PARTICLE_SHAPE_POLYGON;
    d.pointCount = 0;
}

void PhysicsWorld_AddGroupPoint(PhysicsWorld* world, float x, float y) {
    ParticleGroupDefinition& d = PhysicsWorld_Particles(world)->definition;
    // Points are taken only after SetGroupPolygon, and the ninth and later ones are ignored, since
    // the definition is filled to 8 at most and the hull builder reads no more.
    if (d.shapeKind != PARTICLE_SHAPE_POLYGON || d.pointCount >= 8) return;
    d.points[d.pointCount++] = b2Vec2(x, y);
}

int32_t PhysicsWorld_EndParticleGroup(PhysicsWorld* world) {
    PhysicsParticleSystem* s = PhysicsWorld_Particles(world);
    const ParticleGroupDefinition& d = s->definition;
    // A bad placement or motion fails the call with -1, unlike a bad shape, which is handled below
    // and still yields an empty group.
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
    std::vector<int64_t> at;  // each lattice point's cell in the table below
    int64_t columns = 0, rows = 0;
    if (usable) {
        // The lattice is tested in the shape's own space. Rotation and position come in only when
        // the particles are appended, so the lattice turns with the group.
        region.transform.SetIdentity();
        const b2AABB box = region.LocalBounds();
        const double stride = Stride(s);
        // Lattice coordinates are whole multiples of the stride, counted from the local origin.
        // With a stride of 1.5 a circle of radius 3 spans -2 to 2 both ways: 25 points are tested
        // and 13 lie inside.
        const double x0 = std::ceil(box.lowerBound.x / stride), x1 = std::floor(box.upperBound.x / stride);
        const double y0 = std::ceil(box.lowerBound.y / stride), y1 = std::floor(box.upperBound.y / stride);
        const double tests = std::max(0.0, x1 - x0 + 1.0) * std::max(0.0, y1 - y0 + 1.0);
        // Checked before the loops and before the casts to integers, so a huge shape can neither
        // stall the call nor overflow the cell numbers. The negated form refuses NaN as well.
        if (!(tests <= static_cast<double>(PARTICLE_LATTICE_LIMIT))) return -1;
        columns = static_cast<int64_t>(std::max(0.0, x1 - x0 + 1.0));
        rows = static_cast<int64_t>(std::max(0.0, y1 - y0 + 1.0));
        const int64_t room = Room(s);
        for (double y = y0; y <= y1; y += 1.0) {
            for (double x = x0; x <= x1; x += 1.0) {
                const b2Vec2 p(static_cast<float>(x * stride), static_cast<float>(y * stride));
                if (!region.Test(p)) continue;
                // When the room runs out the lattice is cut short and the group is made from what
                // fitted. The break leaves only the current row; later rows stop at their first
                // inside point.
                if (static_cast<int64_t>(lattice.size()) >= room) break;
                lattice.push_back(p);
                at.push_back(static_cast<int64_t>(y - y0) * columns + static_cast<int64_t>(x - x0));
            }
        }
    }
    // A shape that gives nothing still makes an (empty) group with a handle.
    auto* group = new PhysicsParticleGroup{ParticleSystem_Count(s), 0, d.groupFlags, d.position, d.angle};
    // Strength is held between 0 and 1, with 1 replacing a non-finite value. The group's first was
    // taken from the count just above, before any particle is appended, so it names the first new
    // one.
    group->strength = std::isfinite(d.strength) ? std::max(0.0f, std::min(d.strength, 1.0f)) : 1.0f;
    const b2Rot rotation(d.angle);
    for (const b2Vec2& local : lattice) {
        const b2Vec2 r = b2Mul(rotation, local);
        // Velocity of a point on a turning body: the linear part plus the spin crossed with the
        // offset. A spin of 2 at offset (1,0) adds (0,2).
        const b2Vec2 velocity = d.linearVelocity + b2Cross(d.angularVelocity, r);
        Append(s, d.flags, d.category, d.colour, Clamped(d.position + r), Clamped(velocity), group);
    }
    // The count must be in place before ResetRest, which walks the group's range and returns at
    // once for a count of 0.
    group->count = static_cast<int32_t>(lattice.size());
    ResetRest(s, group);
    if (!lattice.empty() && (d.flags & (PARTICLE_FLAG_SPRING | PARTICLE_FLAG_ELASTIC))) {
        std::vector<int32_t> cells(static_cast<size_t>(columns * rows), -1);
        // Particles were appended in lattice order, so lattice point k is particle first + k.
        // Changing the order of the append loop would break this mapping.
        for (size_t k = 0; k < at.size(); ++k) cells[at[k]] = group->first + static_cast<int32_t>(k);
        LinkLattice(s, cells, columns, rows, d.flags, group->strength);
    }
    return StoreGroup(s, group);
}

void PhysicsWorld_JoinParticleGroups(PhysicsWorld* world, int32_t a, int32_t b) {
    PhysicsParticleSystem* s = PhysicsWorld_Particles(world);
    PhysicsParticleGroup* ga = Slot(s, a);
    PhysicsParticleGroup* gb = Slot(s, b);
    // Joining a group to itself would otherwise delete the group that is meant to survive.
    if (!ga || !gb || ga == gb) return;
    // Group b's particles move right after group a's, so a stays one range.
    const int32_t n = ParticleSystem_Count(s);
    // Maps each new index to the old one. The joined block goes where the first member of either
    // group stood: with a at 0-1, a loose particle at 2 and b at 3-4, the order is 0, 1, 3, 4, 2.
    std::vector<int32_t> order;
    order.reserve(n);
    bool placed = false;
    for (int32_t i = 0; i < n; ++i) {
        if (s->group[i] == ga || s->group[i] == gb) {
            // The remaining members were already placed with the block, so they must not be listed
            // again.
            if (placed) continue;
            placed = true;
            for (int32_t k = ga->first; k < ga->first + ga->count; ++k) order.push_back(k);
            for (int32_t k = gb->first; k < gb->first + gb->count; ++k) order.push_back(k);
            continue;
        }
        order.push_back(i);
    }
    // Applies the new order to one array through a copy, as reordering in place would overwrite
    // values still to be read. Every per-particle array has to pass through it.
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
    gather(s->rest);
    // The inverse of order, from old index to new. Since order lists each particle once, no -1 is
    // left and RemapLinks only renumbers.
    s->remap.assign(n, -1);
    for (size_t i = 0; i < order.size(); ++i) s->remap[order[i]] = static_cast<int32_t>(i);
    RemapLinks(s);
    // Saved now because the recount below sets ga->count to the joined total, and the linking
    // needs to know where b's particles begin.
    const int32_t countA = ga->count;
    for (PhysicsParticleGroup*& g : s->group)
        if (g == gb) g = ga;
    // Safe to free only after the loop above has pointed b's particles at a. Handle b becomes free
    // for reuse, while a keeps its own position, angle, flags and strength.
    delete gb;
    s->groups[b] = nullptr;
    RecountGroups(s);
    LinkAcross(s, ga, ga->first + countA);
    // The old rest offsets were taken about two separate centres; a rigid group needs them about
    // the common one.
    if (ga->groupFlags & PARTICLE_GROUP_RIGID) ResetRest(s, ga);
}

void PhysicsWorld_DeleteParticleGroup(PhysicsWorld* world, int32_t group) {
    PhysicsParticleSystem* s = PhysicsWorld_Particles(world);
    PhysicsParticleGroup* g = Slot(s, group);
    if (!g) return;
    for (int32_t i = g->first; i < g->first + g->count; ++i) {
        s->flags[i] |= PARTICLE_FLAG_DELETED;
        // The group object is deleted at once but its particles remain until compaction, so their
        // pointers are cleared to keep the recount and the solver from following them.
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
    // An empty group still reports its position and angle; the averages below would divide by 0.
    if (g->count <= 0) return out;
    const float m = ParticleSystem_ParticleMass(s);
    out.mass = m * static_cast<float>(g->count);
    b2Vec2 centre(0.0f, 0.0f), velocity(0.0f, 0.0f);
    for (int32_t i = g->first; i < g->first + g->count; ++i) {
        centre += s->position[i];
        velocity += s->velocity[i];
    }
    // All particles weigh the same, so plain means give the centre of mass and its velocity.
    const float inv = 1.0f / static_cast<float>(g->count);
    out.centre = inv * centre;
    out.velocity = inv * velocity;
    float angular = 0.0f, sum = 0.0f;
    for (int32_t i = g->first; i < g->first + g->count; ++i) {
        // Spin is measured relative to the centre and its motion, so that travel of the whole
        // group does not count as rotation.
        const b2Vec2 r = s->position[i] - out.centre;
        angular += b2Cross(r, s->velocity[i] - out.velocity);
        sum += b2Dot(r, r);
    }
    out.inertia = m * sum;
    // Angular momentum over inertia, with the equal masses cancelled. Two particles at (1,0) and
    // (-1,0) moving at (0,2) and (0,-2) give 4 / 2 = 2. A sum of 0, as for a single particle,
    // reports no spin.
    out.angularVelocity = sum > 0.0f ? angular / sum : 0.0f;
    return out;
}

// ---------------------------------------------------------------- settings

void PhysicsWorld_SetParticleRadius(PhysicsWorld* world, float radius) {
    // Zero, negative and non-finite values leave the old radius in place; the stride is a divisor
    // when groups are built, so it must stay positive.
    if (!(std::isfinite(radius) && radius > 0.0f)) return;
    PhysicsWorld_Particles(world)->radius = std::min(radius, PHYSICS_LIMIT);
}

void PhysicsWorld_SetParticleMaxCount(PhysicsWorld* world, int32_t count) {
    // Negative counts become 0, which Room reads as no separate cap. Lowering the cap removes no
    // particles; it only blocks new ones.
    PhysicsWorld_Particles(world)->maxCount = count < 0 ? 0 : count;
}

// ---------------------------------------------------------------- data

void PhysicsWorld_WriteParticleData(PhysicsWorld* world, IBuffer* buffer, uint32_t flags, int32_t start,
                                    int32_t end) {
    PhysicsParticleSystem* s = PhysicsWorld_Particles(world);
    const int32_t n = ParticleSystem_Count(s);
    // The range runs from start up to but not including end, so end may equal the count. An empty
    // system always returns here, because start cannot be below 0 particles.
    if (!buffer || start < 0 || start >= n || end < start || end > n) return;
    // Restored after the writing, so the caller finds the cursor at the beginning of the data just
    // written.
    const int32_t remembered = buffer->cursor;
    const double inverse = 1.0 / world->scale;
    RValue value;
    RValue_SetUndefined(&value);
    // Values travel as doubles, which hold any 32-bit integer exactly, so flags and packed colours
    // lose no bits.
    auto put = [&](int32_t type, double number) {
        RValue_SetReal(&value, number);
        buffer->Write(type, &value);
    };
    for (int32_t i = start; i < end; ++i) {
        // The fields of one particle follow each other in this fixed order, and unselected ones
        // take no space. With all of them selected, a particle is seven 32-bit values.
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
            // Packed with blue in the lowest byte, the reverse of the red-low order used for
            // drawing: red 1, green 2, blue 3, alpha 255 becomes 0xFF010203.
            put(BUFFER_U32, (static_cast<uint32_t>(c.a) << 24) | (c.r << 16) | (c.g << 8) | c.b);
        }
        if (flags & PARTICLE_DATA_CATEGORY) put(BUFFER_S32, s->category[i]);
    }
    buffer->Seek(BUFFER_SEEK_START, remembered);
}

// ---------------------------------------------------------------- drawing

bool ParticleSystem_Selected(const PhysicsParticleSystem* s, int32_t i, uint32_t typeMask, int32_t category) {
    const uint32_t flags = s->flags[i];
    // A particle with no flags passes whatever the mask is; others need at least one bit in common
    // with it.
    if (flags != 0 && (flags & typeMask) == 0) return false;
    return category == 0 || s->category[i] == category;
}

void PhysicsWorld_DrawParticles(PhysicsWorld* world, uint32_t typeMask, int32_t category, int32_t sprite,
                                int32_t subimage) {
    Frame f;
    if (!FrameOf(sprite, subimage, &f)) return;
    // Distance from the sprite's origin to the corner of the frame's cropped image, so that the
    // origin lands on the particle.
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
            // Each particle's own colour is used, with red in the lowest byte.
            const ParticleColour& c = s->colour[i];
            return static_cast<uint32_t>(c.r) | (c.g << 8) | (c.b << 16) | (static_cast<uint32_t>(c.a) << 24);
        });
}

void PhysicsWorld_DrawParticlesExt(PhysicsWorld* world, uint32_t typeMask, int32_t category, int32_t sprite,
                                   int32_t subimage, float xScale, float yScale, float angle, uint32_t colour,
                                   float alpha) {
    Frame f;
    if (!FrameOf(sprite, subimage, &f)) return;
    // Offsets are scaled about the sprite's origin, so a negative scale mirrors the image around
    // the particle.
    const float left = (f.entry->xOffset - f.xOrigin) * xScale, top = (f.entry->yOffset - f.yOrigin) * yScale;
    const float right = left + f.entry->cropWidth * xScale, bottom = top + f.entry->cropHeight * yScale;
    const float a = angle * PHYSICS_PI / 180.0f;
    // Angles below 0.001 radians, about 0.06 degrees, take the plain path and skip the rotation.
    const bool turned = !(std::fabs(a) < 0.001f);
    const float cs = std::cos(a), sn = std::sin(a);
    const float lx[4] = {left, right, right, left};
    const float ly[4] = {top, top, bottom, bottom};
    // One colour for all particles: their own colours are not used, and the top byte of the
    // argument is replaced by alpha.
    const uint32_t packed = (colour & 0xFFFFFFu) | (AlphaByte(alpha) << 24);
    EmitParticles(
        world, typeMask, category, f,
        [&](float px, float py, b2Vec2* c) {
            for (int32_t k = 0; k < 4; ++k) {
                // With y growing downward, positive angles turn counter-clockwise on screen: at 90
                // degrees the corner offset (10,0) moves to (0,-10), above the particle.
                if (turned) c[k].Set(px + lx[k] * cs + ly[k] * sn, py - lx[k] * sn + ly[k] * cs);
                else c[k].Set(px + lx[k], py + ly[k]);
            }
        },
        [packed](int32_t) { return packed; });
}
