// Fixture definitions: one table for the whole run, shapes and their points,
// polygon validation, and the shape each binding builds. Shapes the library
// would refuse (and abort on) are caught here first.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "foundation/memory_manager.h"
#include "objects/instance.h"
#include "objects/objects.h"
#include "physics/physics_internal.h"
#include "script/runtime_error.h"
#include "script/script.h"

namespace {

// Fixtures are found by id and set up in stages. Choosing a shape discards the previous shape and
// its points, PhysicsFixture_AddPoint then collects points for polygons and chains, and
// PhysicsFixture_PrepareShape turns them into a library shape when the fixture is bound. Circles
// and boxes are complete once set and keep no points. Numbers are checked before anything is
// changed, so a refused one leaves the earlier shape or value in place.
const char* const kPointTag = "Files/Physics/PhysicsFixture_Class.cpp";

CChainedHash<PhysicsFixture>* g_table = nullptr;
// Incremented before use, so ids start at 1 and the id of a deleted fixture is not given out
// again.
int32_t g_lastId = 0;

CChainedHash<PhysicsFixture>* Table() {
    if (!g_table) g_table = new CChainedHash<PhysicsFixture>(1024);
    return g_table;
}

// The fixture owns both its shape and its point array. The library clones the shape when it
// creates a fixture on a body, so deleting this one does not disturb bodies already bound.
// chainLoop is left alone because only chains read it and PhysicsFixture_SetChain sets it.
void ClearShape(PhysicsFixture* fixture) {
    delete fixture->definition.shape;
    fixture->definition.shape = nullptr;
    MemoryManager::Free(fixture->points);
    fixture->points = nullptr;
    fixture->pointCount = 0;
    fixture->pointCapacity = 0;
    fixture->shapeKind = PHYSICS_SHAPE_NONE;
}

// Overwrites the points pointer without freeing it, so ClearShape must run first. If the
// allocation fails, the capacity stays 0.
void NewPoints(PhysicsFixture* fixture, int32_t capacity) {
    fixture->points =
        static_cast<PhysicsPoint*>(MemoryManager::Alloc(sizeof(PhysicsPoint) * capacity, kPointTag, __LINE__, true));
    fixture->pointCapacity = fixture->points ? capacity : 0;
    fixture->pointCount = 0;
}

bool Checked(float value, float* out) { return Physics_Clamp(value, out); }

// Whether the library can build a polygon from the points. This follows
// the library's own construction step by step in single precision (weld
// points closer than its weld distance, wrap the hull from the rightmost
// point, sum the area from the first hull vertex), so that a polygon it
// would refuse with an assertion is refused here first.
bool PolygonUsable(const PhysicsPoint* points, int32_t count) {
    // Eight is the library's limit for polygon vertices and the size of the local arrays below.
    if (count < 3 || count > 8) return false;
    PhysicsPoint ps[8];
    int32_t n = 0;
    const float weld = PHYSICS_WELD_DISTANCE * PHYSICS_WELD_DISTANCE;
    for (int32_t i = 0; i < count; ++i) {
        bool unique = true;
        for (int32_t j = 0; j < n && unique; ++j) {
            const float dx = points[i].x - ps[j].x, dy = points[i].y - ps[j].y;
            // Each point is compared with the points already kept, not with the raw input, so the
            // first of a close group survives. Four points of which two coincide count as three.
            if (dx * dx + dy * dy < weld) unique = false;
        }
        if (unique) ps[n++] = points[i];
    }
    if (n < 3) return false;
    int32_t i0 = 0;
    float x0 = ps[0].x;
    for (int32_t i = 1; i < n; ++i) {
        // The rightmost point, with the smaller y on a tie, is certain to be a hull corner, so the
        // wrap can start and end there.
        if (ps[i].x > x0 || (ps[i].x == x0 && ps[i].y < ps[i0].y)) {
            i0 = i;
            x0 = ps[i].x;
        }
    }
    int32_t hull[8];
    int32_t m = 0;
    int32_t ih = i0;
    for (;;) {
        // Rounding could keep the wrap from returning to its start; this stops it before it writes
        // past the hull array.
        if (m >= 8) return false;
        hull[m] = ih;
        int32_t ie = 0;
        for (int32_t j = 1; j < n; ++j) {
            // While the candidate is still the current corner there is no edge to compare against,
            // so the next point is taken as it is.
            if (ie == ih) {
                ie = j;
                continue;
            }
            const float rx = ps[ie].x - ps[hull[m]].x, ry = ps[ie].y - ps[hull[m]].y;
            const float vx = ps[j].x - ps[hull[m]].x, vy = ps[j].y - ps[hull[m]].y;
            const float c = rx * vy - ry * vx;
            // A negative cross product puts point j outside the candidate edge, so j replaces it.
            // From corner (2, 0) with candidate (0, 0), point (2, 2) gives -2 * 2 - 0 * 0 = -4 and
            // becomes the candidate.
            if (c < 0.0f) ie = j;
            // Of points in one line the farthest wins, so points in the middle of a side never
            // become corners.
            if (c == 0.0f && vx * vx + vy * vy > rx * rx + ry * ry) ie = j;
        }
        ++m;
        ih = ie;
        if (ie == i0) break;
    }
    // Points that all lie on one line wrap there and back, leave only two corners and are refused
    // here.
    if (m < 3) return false;
    const float eps = PHYSICS_MIN_AREA;
    for (int32_t i = 0; i < m; ++i) {
        const PhysicsPoint& a = ps[hull[i]];
        const PhysicsPoint& b = ps[hull[i + 1 < m ? i + 1 : 0]];
        const float ex = b.x - a.x, ey = b.y - a.y;
        // The negated test also refuses NaN. Edge lengths are held against the same small constant
        // as the area.
        if (!(ex * ex + ey * ey > eps * eps)) return false;
    }
    const PhysicsPoint s = ps[hull[0]];
    float area = 0.0f;
    for (int32_t i = 0; i < m; ++i) {
        const PhysicsPoint& a = ps[hull[i]];
        const PhysicsPoint& b = ps[hull[i + 1 < m ? i + 1 : 0]];
        const float e1x = a.x - s.x, e1y = a.y - s.y;
        const float e2x = b.x - s.x, e2y = b.y - s.y;
        // Sums triangles that share the first corner. For a 2 by 2 square the two triangles
        // touching that corner along a side add 0 and the other two add 2 each, giving 4.
        area += 0.5f * (e1x * e2y - e1y * e2x);
    }
    return area > eps && std::isfinite(area);
}

// The library's own test of a chain segment, in single precision.
bool SegmentLong(const PhysicsPoint& a, const PhysicsPoint& b) {
    const float dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy > PHYSICS_MIN_SEGMENT * PHYSICS_MIN_SEGMENT;
}

bool ChainUsable(const PhysicsPoint* points, int32_t count, bool loop) {
    // An open chain needs one segment, a closed one three corners.
    if (count < (loop ? 3 : 2)) return false;
    for (int32_t i = 1; i < count; ++i)
        if (!SegmentLong(points[i - 1], points[i])) return false;
    // A loop closes itself, so a list that repeats its first point at the end has a closing
    // segment of length zero and is refused.
    return !loop || SegmentLong(points[count - 1], points[0]);
}

void ShowNoShape(CInstance* instance) {
    char message[512];
    std::snprintf(message, sizeof message, "No fixture shape data present for %s\n",
                  Object_Name(instance ? instance->i_objectIndex : -1));
    Error_Show(message, true);
}

}  // namespace

PhysicsFixture* PhysicsFixture_Create() {
    PhysicsFixture* fixture = new PhysicsFixture();
    fixture->linearDamping = 0.0f;
    fixture->angularDamping = 0.0f;
    fixture->awake = true;
    fixture->pointCount = 0;
    fixture->pointCapacity = 0;
    fixture->points = nullptr;
    fixture->kinematic = false;
    fixture->chainLoop = false;
    fixture->id = ++g_lastId;
    fixture->shapeKind = PHYSICS_SHAPE_NONE;
    fixture->definition = b2FixtureDef();
    fixture->definition.friction = 0.2f;
    fixture->definition.restitution = 0.0f;
    fixture->definition.density = 0.0f;
    fixture->group = 0;
    Table()->Insert(fixture->id, fixture);
    return fixture;
}

PhysicsFixture* PhysicsFixture_Find(int32_t id) { return Table()->Find(id); }

bool PhysicsFixture_Delete(int32_t id) {
    PhysicsFixture* fixture = Table()->Find(id);
    if (!fixture) return false;
    // The entry leaves the table before the memory is freed, so a lookup cannot return a dead
    // fixture.
    Table()->Delete(id);
    ClearShape(fixture);
    delete fixture;
    return true;
}

void PhysicsFixture_SetCircle(PhysicsFixture* fixture, float radius) {
    float r;
    // The check comes before ClearShape, so a refused radius keeps the old shape.
    if (!Checked(radius, &r)) {
        Physics_Refuse("b2CircleShape: radius is not finite");
        return;
    }
    ClearShape(fixture);
    // A circle the library would take for no area at all has none.
    if (r <= 0.0f || PHYSICS_PI * r * r <= PHYSICS_MIN_AREA) r = 0.0f;
    auto* shape = new b2CircleShape();
    shape->m_p.SetZero();
    shape->m_radius = r;
    fixture->definition.shape = shape;
    fixture->shapeKind = PHYSICS_SHAPE_CIRCLE;
}

void PhysicsFixture_SetBox(PhysicsFixture* fixture, float halfWidth, float halfHeight) {
    float hw, hh;
    if (!Checked(halfWidth, &hw) || !Checked(halfHeight, &hh)) {
        Physics_Refuse("b2PolygonShape::SetAsBox: half extents are not finite");
        return;
    }
    ClearShape(fixture);
    auto* shape = new b2PolygonShape();
    // Zero, negative or tiny half extents are raised to the minimum, since the library aborts on a
    // polygon without area.
    shape->SetAsBox(std::max(hw, PHYSICS_MIN_HALF_EXTENT), std::max(hh, PHYSICS_MIN_HALF_EXTENT));
    fixture->definition.shape = shape;
    fixture->shapeKind = PHYSICS_SHAPE_BOX;
}

void PhysicsFixture_SetEdge(PhysicsFixture* fixture, float x1, float y1, float x2, float y2) {
    float a, b, c, d;
    if (!Checked(x1, &a) || !Checked(y1, &b) || !Checked(x2, &c) || !Checked(y2, &d)) {
        Physics_Refuse("b2EdgeShape::SetTwoSided: a point is not finite");
        return;
    }
    ClearShape(fixture);
    auto* shape = new b2EdgeShape();
    shape->SetTwoSided(b2Vec2(a, b), b2Vec2(c, d));
    fixture->definition.shape = shape;
    fixture->shapeKind = PHYSICS_SHAPE_EDGE;
    // The shape already holds both ends. This copy lets PhysicsFixture_PrepareShape test the
    // length of the edge at binding time.
    NewPoints(fixture, 2);
    if (fixture->points) {
        fixture->points[0] = PhysicsPoint{a, b};
        fixture->points[1] = PhysicsPoint{c, d};
        fixture->pointCount = 2;
    }
}

void PhysicsFixture_SetPolygon(PhysicsFixture* fixture) {
    ClearShape(fixture);
    fixture->definition.shape = new b2PolygonShape();
    fixture->shapeKind = PHYSICS_SHAPE_POLYGON;
    // For a polygon these eight places are the final limit; the same number in
    // PhysicsFixture_SetChain is only a starting size.
    NewPoints(fixture, 8);
}

void PhysicsFixture_SetChain(PhysicsFixture* fixture, bool loop) {
    ClearShape(fixture);
    fixture->definition.shape = new b2ChainShape();
    fixture->shapeKind = PHYSICS_SHAPE_CHAIN;
    fixture->chainLoop = loop;
    NewPoints(fixture, 8);
}

bool PhysicsFixture_AddPoint(PhysicsFixture* fixture, float x, float y) {
    if (fixture->shapeKind == PHYSICS_SHAPE_NONE) {
        ZVError("physics_fixture_add_point called without shape having been set");
        return false;
    }
    // Circles, boxes and edges are fully given by their setters and take no further points.
    if (fixture->shapeKind != PHYSICS_SHAPE_CHAIN && fixture->shapeKind != PHYSICS_SHAPE_POLYGON) return false;
    float px, py;
    if (!Checked(x, &px) || !Checked(y, &py)) {
        // Refused, not rejected: the caller reports nothing more.
        Physics_Refuse("physics_fixture_add_point: a point is not finite");
        return true;
    }
    if (fixture->shapeKind == PHYSICS_SHAPE_CHAIN) {
        if (fixture->pointCount >= fixture->pointCapacity) {
            // Grows by half: 8, 12, 18. The second term matters for counts 0 and 1, where half as
            // much again rounds down to no growth; this happens when the first allocation failed.
            const int32_t capacity = std::max(fixture->pointCount * 3 / 2, fixture->pointCount + 1);
            auto* grown = static_cast<PhysicsPoint*>(
                MemoryManager::ReAlloc(fixture->points, sizeof(PhysicsPoint) * capacity, kPointTag, __LINE__));
            // The stored pointer changes only on success, so after a failure the fixture keeps its
            // old list and count.
            if (!grown) return false;
            fixture->points = grown;
            fixture->pointCapacity = capacity;
        }
        fixture->points[fixture->pointCount++] = PhysicsPoint{px, py};
        return true;
    }
    if (fixture->pointCount >= 8 || !fixture->points) return false;
    fixture->points[fixture->pointCount++] = PhysicsPoint{px, py};
    const int32_t count = fixture->pointCount;
    // One or two points have no winding yet, so there is nothing to test.
    if (count < 3) return true;
    const PhysicsPoint* p = fixture->points;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t n = (i + 1) % count;
        for (int32_t j = 0; j < count; ++j) {
            if (j == i || j == n) continue;
            // Every other point must lie on the same side of the edge from i to n. For (0, 0), (1,
            // 0), (1, 1) the first edge gives 1 * 1 - 1 * 0 = 1 and passes; with the last two
            // swapped it gives 0 * 1 - 1 * 1 = -1 and is reported. The small tolerance lets points
            // in line with an edge through despite rounding.
            const float check = (p[j].y - p[i].y) * (p[n].x - p[i].x) - (p[j].x - p[i].x) * (p[n].y - p[i].y);
            if (!(check > -0.00001f)) {
                ZVError("ERROR: The polygon shape for fixture %d is concave or ordered anti-clockwise", fixture->id);
                return false;
            }
        }
    }
    return true;
}

bool PhysicsFixture_PrepareShape(PhysicsFixture* fixture, CInstance* instance) {
    // Circles and boxes keep no points and are ready as they were set.
    if (!fixture->points) return true;
    if (fixture->shapeKind == PHYSICS_SHAPE_CHAIN) {
        const int32_t count = fixture->pointCount;
        if (!ChainUsable(fixture->points, count, fixture->chainLoop)) {
            ShowNoShape(instance);
            return false;
        }
        std::vector<b2Vec2> vertices(count);
        for (int32_t i = 0; i < count; ++i) vertices[i].Set(fixture->points[i].x, fixture->points[i].y);
        // The library keeps a chain once built: each binding builds a new one.
        delete fixture->definition.shape;
        auto* chain = new b2ChainShape();
        fixture->definition.shape = chain;
        if (fixture->chainLoop) {
            // The library joins the last vertex to the first itself, so the list is passed without
            // a repeated point.
            chain->CreateLoop(vertices.data(), count);
        } else {
            // Ghost vertices continue the end segments, so the ends are smooth.
            const b2Vec2 before = vertices[0] + (vertices[0] - vertices[1]);
            // Mirrors the last segment past its end: after (1, 0) and (2, 0) comes (3, 0).
            // ChainUsable has already made sure there are at least two points.
            const b2Vec2 after = vertices[count - 1] + (vertices[count - 1] - vertices[count - 2]);
            chain->CreateChain(vertices.data(), count, before, after);
        }
        return true;
    }
    if (fixture->shapeKind == PHYSICS_SHAPE_POLYGON) {
        // The count alone is not enough: three points that coincide or lie on one line would make
        // the library abort.
        if (fixture->pointCount <= 2 || !PolygonUsable(fixture->points, fixture->pointCount)) {
            char message[512];
            std::snprintf(message, sizeof message, "Too few vertices in polygon shape fixture for %s",
                          Object_Name(instance ? instance->i_objectIndex : -1));
            Error_ReportRuntime(message, true);
            return false;
        }
        b2Vec2 vertices[8];
        for (int32_t i = 0; i < fixture->pointCount; ++i) vertices[i].Set(fixture->points[i].x, fixture->points[i].y);
        // The definition holds its shape as const, but PhysicsFixture_SetPolygon allocated it as a
        // plain b2PolygonShape, so the cast is legal. Unlike a chain, a polygon can be set again,
        // so the same object serves each binding.
        static_cast<b2PolygonShape*>(const_cast<b2Shape*>(fixture->definition.shape))->Set(vertices, fixture->pointCount);
        return true;
    }
    // Edge ends are accepted as given when set; ends that nearly coincide are only turned down
    // here.
    if (fixture->shapeKind == PHYSICS_SHAPE_EDGE && fixture->pointCount == 2 &&
        !SegmentLong(fixture->points[0], fixture->points[1])) {
        ShowNoShape(instance);
        return false;
    }
    return true;
}

void PhysicsFixture_SetDensity(PhysicsFixture* fixture, float value) {
    if (!std::isfinite(value) || value < 0.0f) {
        Physics_Refuse("b2FixtureDef: density is not finite or negative");
        return;
    }
    // Exactly 0 passes unchanged, while positive values are held between 1e-9 and 1e9: 1e-12
    // becomes 1e-9 and does not collapse to 0.
    if (value > 0.0f) value = std::min(std::max(value, 1e-9f), 1e9f);
    fixture->definition.density = value;
}

void PhysicsFixture_SetRestitution(PhysicsFixture* fixture, float value) {
    float v;
    if (!Checked(value, &v)) return Physics_Refuse("b2FixtureDef: restitution is not finite");
    fixture->definition.restitution = v;
}

void PhysicsFixture_SetFriction(PhysicsFixture* fixture, float value) {
    float v;
    if (!Checked(value, &v)) return Physics_Refuse("b2FixtureDef: friction is not finite");
    // A negative friction is quietly taken as 0, whereas a negative damping is refused.
    fixture->definition.friction = v < 0.0f ? 0.0f : v;
}

void PhysicsFixture_SetLinearDamping(PhysicsFixture* fixture, float value) {
    float v;
    if (!Checked(value, &v) || v < 0.0f) return Physics_Refuse("b2BodyDef: linear damping is not finite or negative");
    // Damping belongs to a body in the library, not to its fixture definition, so it is kept
    // beside the definition.
    fixture->linearDamping = v;
}

void PhysicsFixture_SetAngularDamping(PhysicsFixture* fixture, float value) {
    float v;
    if (!Checked(value, &v) || v < 0.0f) return Physics_Refuse("b2BodyDef: angular damping is not finite or negative");
    fixture->angularDamping = v;
}

// Each setter does its own check, so one refused number does not stop the remaining ones from
// being applied.
void PhysicsFixture_SetScalars(PhysicsFixture* fixture, float density, float restitution, int32_t group,
                               float linearDamping, float angularDamping, float friction, bool sensor, bool awake,
                               bool kinematic) {
    PhysicsFixture_SetDensity(fixture, density);
    PhysicsFixture_SetRestitution(fixture, restitution);
    fixture->group = group;
    PhysicsFixture_SetLinearDamping(fixture, linearDamping);
    PhysicsFixture_SetAngularDamping(fixture, angularDamping);
    PhysicsFixture_SetFriction(fixture, friction);
    fixture->definition.isSensor = sensor;
    fixture->awake = awake;
    // Can only switch the flag on; passing false leaves an earlier true in place.
    if (kinematic) fixture->kinematic = true;
}
