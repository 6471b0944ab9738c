// Fixture definitions: ids, polygon points and their convexity check, chain
// growth, shapes replacing each other, and the shapes the library cannot
// build, which binding refuses with its own messages.
#include <gtest/gtest.h>

#include "physics_support.h"
#include "script/error_capture.h"

namespace {

// Keeps every definition obtained through Make and deletes it in TearDown. Two error records are
// in use: CapturedErrors for the calls that build a definition, and the TestErrors functions for
// the messages of a refused binding.
class PhysicsFixturesTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestObjects_Reset();
        world = TestWorld_Begin(0.1f, 60);
        CapturedErrors().clear();
    }
    void TearDown() override {
        for (PhysicsFixture* f : made) PhysicsFixture_Delete(f->id);
        TestWorld_End();
        Object_FreeAll();
    }
    // Tests that delete their definitions themselves call PhysicsFixture_Create directly, so that
    // no freed pointer stays in made.
    PhysicsFixture* Make() {
        made.push_back(PhysicsFixture_Create());
        return made.back();
    }
    PhysicsWorld* world = nullptr;
    std::vector<PhysicsFixture*> made;
};

TEST_F(PhysicsFixturesTest, IdsCountUpAndAreNotReused) {
    PhysicsFixture* a = PhysicsFixture_Create();
    PhysicsFixture* b = PhysicsFixture_Create();
    EXPECT_EQ(b->id, a->id + 1);
    // The id is copied out because a must not be read after its deletion.
    const int32_t first = a->id;
    EXPECT_TRUE(PhysicsFixture_Delete(first));
    EXPECT_FALSE(PhysicsFixture_Delete(first));
    EXPECT_EQ(PhysicsFixture_Find(first), nullptr);
    PhysicsFixture* c = PhysicsFixture_Create();
    // The id of a is free by now, yet the next id still follows that of b.
    EXPECT_EQ(c->id, b->id + 1);
    PhysicsFixture_Delete(b->id);
    PhysicsFixture_Delete(c->id);
}

TEST_F(PhysicsFixturesTest, PolygonPointsMustStayConvexAndClockwise) {
    struct Case {
        const char* name;
        std::vector<std::pair<float, float>> points;
        bool lastAccepted;
    };
    // With y pointing down, the first case turns by a cross product of 10 * 10 = +100 and is
    // accepted, the second by -100 and is refused. The collinear one gives 0, which passes here
    // and is caught only at binding.
    const Case cases[] = {
        {"clockwise in room axes", {{0, 0}, {10, 0}, {10, 10}}, true},
        {"the other way", {{0, 0}, {10, 10}, {10, 0}}, false},
        {"collinear", {{0, 0}, {5, 0}, {10, 0}}, true},
    };
    for (const Case& c : cases) {
        PhysicsFixture* f = Make();
        PhysicsFixture_SetPolygon(f);
        CapturedErrors().clear();
        bool last = true;
        // Only the answer for the last point counts, because a turn cannot be judged before the
        // third.
        for (auto [x, y] : c.points) last = PhysicsFixture_AddPoint(f, x, y);
        EXPECT_EQ(last, c.lastAccepted) << c.name;
        EXPECT_EQ(CapturedErrors().empty(), c.lastAccepted) << c.name;
        EXPECT_EQ(f->pointCount, 3) << c.name << ": the point stays even when refused";
    }
    PhysicsFixture* f = Make();
    PhysicsFixture_SetPolygon(f);
    // Eight points that turn the same way all round fill the polygon. The ninth, (-1, 1), would
    // keep the outline convex, so it is refused for the number of points alone.
    const float square[8][2] = {{0, 0}, {1, 0}, {2, 0.5f}, {2.5f, 1}, {2.5f, 2}, {2, 2.5f}, {1, 3}, {0, 3}};
    for (auto& p : square) EXPECT_TRUE(PhysicsFixture_AddPoint(f, p[0], p[1]));
    EXPECT_FALSE(PhysicsFixture_AddPoint(f, -1, 1)) << "a ninth point";
    PhysicsFixture* circle = Make();
    PhysicsFixture_SetCircle(circle, 1);
    EXPECT_FALSE(PhysicsFixture_AddPoint(circle, 0, 0));
    PhysicsFixture* none = Make();
    // A circle refuses points too, but the message checked below is the one for a fixture without
    // a shape, being the last captured.
    EXPECT_FALSE(PhysicsFixture_AddPoint(none, 0, 0));
    EXPECT_EQ(CapturedErrors().back(), "physics_fixture_add_point called without shape having been set");
}

TEST_F(PhysicsFixturesTest, AChainGrowsByHalfAndANewShapeDropsThePoints) {
    PhysicsFixture* f = Make();
    PhysicsFixture_SetChain(f, false);
    for (int i = 0; i < 9; ++i) ASSERT_TRUE(PhysicsFixture_AddPoint(f, static_cast<float>(i), 0));
    // Growth by half takes a capacity of 8 to 12 at the ninth point, and 12 to 18 at the
    // thirteenth.
    EXPECT_EQ(f->pointCapacity, 12);
    for (int i = 9; i < 13; ++i) PhysicsFixture_AddPoint(f, static_cast<float>(i), 0);
    EXPECT_EQ(f->pointCapacity, 18);
    // Choosing another shape must release the chain's points and reset their count, or later code
    // would read them as belonging to the circle.
    PhysicsFixture_SetCircle(f, 1);
    EXPECT_EQ(f->pointCount, 0);
    EXPECT_EQ(f->points, nullptr);
    EXPECT_EQ(f->definition.shape->GetType(), b2Shape::e_circle);
}

TEST_F(PhysicsFixturesTest, ShapesTheLibraryCannotBuildAreRefusedAtBinding) {
    struct Case {
        const char* name;
        // The shape builders are lambdas without captures, so they convert to plain function
        // pointers.
        void (*shape)(PhysicsFixture*);
        const char* message;
    };
    const Case cases[] = {
        {"two polygon points",
         [](PhysicsFixture* f) {
             PhysicsFixture_SetPolygon(f);
             PhysicsFixture_AddPoint(f, 0, 0);
             PhysicsFixture_AddPoint(f, 1, 0);
         },
         "Too few vertices in polygon shape fixture for"},
        {"points closer than the weld distance",
         [](PhysicsFixture* f) {
             // Box2D welds polygon points closer than half its linear slop of 0.005. These lie
             // 0.001 apart, so fewer than three are left.
             PhysicsFixture_SetPolygon(f);
             PhysicsFixture_AddPoint(f, 0, 0);
             PhysicsFixture_AddPoint(f, 0.001f, 0);
             PhysicsFixture_AddPoint(f, 0.001f, 0.001f);
         },
         "Too few vertices in polygon shape fixture for"},
        {"a sliver of no area",
         [](PhysicsFixture* f) {
             // AddPoint accepts collinear points, so this polygon reaches binding with three
             // points and must be refused there.
             PhysicsFixture_SetPolygon(f);
             PhysicsFixture_AddPoint(f, 0, 0);
             PhysicsFixture_AddPoint(f, 1, 0);
             PhysicsFixture_AddPoint(f, 2, 0);
         },
         "Too few vertices in polygon shape fixture for"},
        {"a chain of one point",
         [](PhysicsFixture* f) {
             PhysicsFixture_SetChain(f, false);
             PhysicsFixture_AddPoint(f, 0, 0);
         },
         "No fixture shape data present for"},
        {"a loop of two points",
         [](PhysicsFixture* f) {
             // An open chain needs two points, but a loop needs three: with two its closing
             // segment would only run back over the first.
             PhysicsFixture_SetChain(f, true);
             PhysicsFixture_AddPoint(f, 0, 0);
             PhysicsFixture_AddPoint(f, 1, 0);
         },
         "No fixture shape data present for"},
        {"a chain segment too short",
         [](PhysicsFixture* f) {
             // Neighbouring chain points must lie more than 0.005 apart, so 0.004 is refused. The
             // edge below is exactly 0.005 long and is refused too.
             PhysicsFixture_SetChain(f, false);
             PhysicsFixture_AddPoint(f, 0, 0);
             PhysicsFixture_AddPoint(f, 0.004f, 0);
         },
         "No fixture shape data present for"},
        {"an edge too short", [](PhysicsFixture* f) { PhysicsFixture_SetEdge(f, 0, 0, 0, 0.005f); },
         "No fixture shape data present for"},
        {"no shape", [](PhysicsFixture*) {}, "No fixture shape data present for"},
    };
    for (const Case& c : cases) {
        PhysicsFixture* f = Make();
        c.shape(f);
        // A valid density leaves the shape as the only reason for the refusal.
        PhysicsFixture_SetDensity(f, 1);
        CInstance* instance = TestInstance(0, 0, 0);
        TestErrors_Clear();
        EXPECT_EQ(PhysicsWorld_BindFixture(world, f, instance, 0, 0), -1) << c.name;
        // A refused binding must not leave an empty body on the instance.
        EXPECT_EQ(instance->i_physicsBody, nullptr) << c.name;
        EXPECT_NE(TestErrors_Last().find(c.message), std::string::npos) << c.name << ": " << TestErrors_Last();
    }
}

TEST_F(PhysicsFixturesTest, UsableShapesBindAndTinyOnesAreHeldToTheLibrarysMinimum) {
    PhysicsFixture* box = Make();
    // Half extents of 0 and of -3 are both raised to the minimum. Vertex 2 is the corner at plus x
    // and plus y, so its coordinates are the half extents themselves.
    PhysicsFixture_SetBox(box, 0, -3);
    const auto* polygon = static_cast<const b2PolygonShape*>(box->definition.shape);
    EXPECT_FLOAT_EQ(polygon->m_vertices[2].x, PHYSICS_MIN_HALF_EXTENT);
    EXPECT_FLOAT_EQ(polygon->m_vertices[2].y, PHYSICS_MIN_HALF_EXTENT);
    PhysicsFixture* dot = Make();
    PhysicsFixture_SetCircle(dot, 1e-4f);
    // A radius this small becomes 0 and is not raised to a minimum; such a circle must still bind,
    // as the loop below checks.
    EXPECT_EQ(dot->definition.shape->m_radius, 0);
    PhysicsFixture* loop = Make();
    PhysicsFixture_SetChain(loop, true);
    for (auto [x, y] : {std::pair{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}}) PhysicsFixture_AddPoint(loop, x, y);
    for (PhysicsFixture* f : {box, dot, loop}) {
        PhysicsFixture_SetDensity(f, 1);
        CInstance* instance = TestInstance(0, 0, 0);
        // Binding answers the fixture's index on its body, 0 for the first one, and each instance
        // here is new.
        EXPECT_EQ(PhysicsWorld_BindFixture(world, f, instance, 0, 0), 0);
    }
    // Densities: held to 1e-9..1e9, a negative one refused.
    PhysicsFixture_SetDensity(box, 1e20f);
    EXPECT_FLOAT_EQ(box->definition.density, 1e9f);
    PhysicsFixture_SetDensity(box, 1e-20f);
    EXPECT_FLOAT_EQ(box->definition.density, 1e-9f);
    PhysicsFixture_SetDensity(box, -2);
    // The refused value leaves the density from the call before in place. A negative friction, in
    // contrast, is expected to read 0.
    EXPECT_FLOAT_EQ(box->definition.density, 1e-9f);
    PhysicsFixture_SetFriction(box, -1);
    EXPECT_FLOAT_EQ(box->definition.friction, 0);
}

}  // namespace
