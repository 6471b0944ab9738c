// The contact stack: one record per touching fixture pair with a manifold
// per report, the eight-manifold limit, sensors, fixtures removed after they
// were recorded, the point and normal queries, and the 32-bit filter.
#include <gtest/gtest.h>

#include "physics_support.h"

namespace {

// Each test lays out its own bodies in a world of 0.1 m per pixel and then reads the contact
// records that stepping left behind. currentContact is a borrowed pointer, either into the record
// array or to a local record, so the tests that set it put it back to null before they end.
class PhysicsContactsTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestObjects_Reset();
        // Objects 0 and 1 have collision events with each other.
        TestObjects_Add(0);
        TestObjects_Add(1);
        TestObjects_AddCollision(0, 1);
        world = TestWorld_Begin(0.1f, 60);
        PhysicsWorld_SetGravity(world, 0, 10);
    }
    void TearDown() override {
        TestWorld_End();
        Object_FreeAll();
    }
    // A circle resting on a static box: radius 0.5 m centred 0.5 m above
    // the box's top.
    void RestingPair() {
        // The box is centred at 10 m with a half height of 0.5 m, so its top lies at 9.5 m, or
        // pixel 95. The ball's centre is at pixel 90, or 9 m, and its radius brings its lowest
        // point to 9.5 m as well, so the pair touches from the first sub-step. Density 0 makes the
        // box static.
        ground = TestInstance(1, 0, 100);
        TestBindBox(ground, 5, 0.5f, 0);
        ball = TestInstance(0, 0, 100 - 10);
        TestBindCircle(ball, 0.5f, 1);
    }
    // Sub-steps without the dispatch that would empty the stack.
    void Substeps(int n) {
        // The two tens are Box2D's velocity and position iterations.
        for (int i = 0; i < n; ++i) world->world->Step(1.0f / 60, 10, 10);
    }
    PhysicsWorld* world = nullptr;
    CInstance* ground = nullptr;
    CInstance* ball = nullptr;
};

TEST_F(PhysicsContactsTest, ARestingPairGivesOneRecordWithAManifoldPerSubStep) {
    RestingPair();
    Substeps(4);
    ASSERT_EQ(world->contacts.count, 1);
    PhysicsContact& record = world->contacts.records[0];
    EXPECT_EQ(record.manifoldCount, 4);
    // The point queries look at currentContact and not at the stack, so a record has to be made
    // current by hand here.
    world->currentContact = &record;
    EXPECT_EQ(PhysicsWorld_GetCollisionPointCount(world, ball), 4);
    EXPECT_EQ(PhysicsWorld_GetCollisionPointCount(world, ground), 4);
    for (int32_t i = 0; i < 4; ++i) {
        float x = 0, y = 0;
        ASSERT_TRUE(PhysicsWorld_GetCollisionPoint(world, ball, i, &x, &y)) << i;
        // The stored points are in metres; at 0.1 m per pixel the query must answer ten times the
        // stored value.
        EXPECT_NEAR(x, record.worldManifolds[i].point0X * 10, 1e-3) << i;
        EXPECT_NEAR(y, 95, 0.5) << "the point lies on the box's top, in pixels";
    }
    float x = 0, y = 0;
    // Four manifolds of one point each number the points 0 to 3, so 4 is the first index past the
    // end.
    EXPECT_FALSE(PhysicsWorld_GetCollisionPoint(world, ball, 4, &x, &y));
    EXPECT_FALSE(PhysicsWorld_GetCollisionPoint(world, ball, -1, &x, &y));
    // An instance that is not one of the pair, and no contact at all.
    CInstance* stranger = TestInstance(0, 500, 500);
    EXPECT_EQ(PhysicsWorld_GetCollisionPointCount(world, stranger), 0);
    world->currentContact = nullptr;
    EXPECT_EQ(PhysicsWorld_GetCollisionPointCount(world, ball), 0);
    world->contacts.count = 0;
}

TEST_F(PhysicsContactsTest, PointsAreNumberedAcrossManifoldsAndNormalsFollowTheirManifold) {
    RestingPair();
    PhysicsContact record{};
    record.manifoldCount = 2;
    record.fixtureA = ball->i_physicsBody->body->GetFixtureList();
    record.fixtureB = ground->i_physicsBody->body->GetFixtureList();
    record.manifolds[0].pointCount = 2;
    record.manifolds[1].pointCount = 2;
    // The six numbers are the normal, the first point and the second point, each as x and y. With
    // two points a manifold, index 2 is the first point of manifold 1, (5, 6) m or (50, 60)
    // pixels, and index 3 is its second. A normal is looked up by the same point index: 2 gives
    // (1, 0) and 1 still gives (0, 1).
    record.worldManifolds[0] = {0, 1, 1, 2, 3, 4};
    record.worldManifolds[1] = {1, 0, 5, 6, 7, 8};
    world->currentContact = &record;
    float x = 0, y = 0;
    ASSERT_TRUE(PhysicsWorld_GetCollisionPoint(world, ball, 2, &x, &y));
    EXPECT_FLOAT_EQ(x, 50);
    EXPECT_FLOAT_EQ(y, 60);
    ASSERT_TRUE(PhysicsWorld_GetCollisionPoint(world, ball, 3, &x, &y));
    EXPECT_FLOAT_EQ(x, 70);
    ASSERT_TRUE(PhysicsWorld_GetCollisionNormal(world, ball, 2, &x, &y));
    EXPECT_FLOAT_EQ(x, 1);
    EXPECT_FLOAT_EQ(y, 0);
    ASSERT_TRUE(PhysicsWorld_GetCollisionNormal(world, ball, 1, &x, &y));
    EXPECT_FLOAT_EQ(x, 0);
    // The record is a local, so the world must let go of it before it goes out of scope.
    world->currentContact = nullptr;
}

TEST_F(PhysicsContactsTest, ANinthManifoldIsDroppedAndTheRecordKeepsEight) {
    RestingPair();
    // One more report than a record holds; the pair must still have a single record.
    Substeps(9);
    ASSERT_EQ(world->contacts.count, 1);
    EXPECT_EQ(world->contacts.records[0].manifoldCount, 8);
    world->contacts.count = 0;
}

TEST_F(PhysicsContactsTest, ASensorIsRecordedOnlyWhereTheOverlapBegins) {
    ground = TestInstance(1, 0, 100);
    TestBindBox(ground, 5, 0.5f, 0);
    ball = TestInstance(0, 0, 100);
    PhysicsFixture* fixture = PhysicsFixture_Create();
    PhysicsFixture_SetCircle(fixture, 0.5f);
    fixture->definition.isSensor = true;
    PhysicsFixture_SetDensity(fixture, 1);
    PhysicsWorld_BindFixture(world, fixture, ball, 0, 0);
    PhysicsFixture_Delete(fixture->id);
    // Without gravity the circle stays inside the box, so the overlap neither ends nor begins a
    // second time.
    ball->i_physicsBody->body->SetGravityScale(0);
    Substeps(1);
    EXPECT_EQ(world->contacts.count, 1);
    // The emptied stack shows whether the lasting overlap adds anything in the next three
    // sub-steps.
    world->contacts.count = 0;
    Substeps(3);
    EXPECT_EQ(world->contacts.count, 0);
}

TEST_F(PhysicsContactsTest, ARecordOfARemovedFixtureIsSkippedByTheDispatch) {
    RestingPair();
    Substeps(1);
    ASSERT_EQ(world->contacts.count, 1);
    ASSERT_TRUE(PhysicsObject_RemoveFixture(ball->i_physicsBody, 0));
    // Which of the two fixtures Box2D calls A is left open, so either pointer may be the one set
    // to null.
    EXPECT_EQ(world->contacts.records[0].fixtureA == nullptr || world->contacts.records[0].fixtureB == nullptr, true);
    PhysicsWorld_DispatchContacts(world);
    EXPECT_EQ(world->contacts.count, 0);
}

TEST_F(PhysicsContactsTest, BodiesPutToSleepStopReporting) {
    RestingPair();
    // The loop is bounded at 200 sub-steps, over three seconds, so a ball that never falls asleep
    // fails the assertion below instead of hanging. The count is emptied each round to keep
    // records from piling up.
    for (int i = 0; i < 200 && ball->i_physicsBody->body->IsAwake(); ++i) {
        Substeps(1);
        world->contacts.count = 0;
    }
    ASSERT_FALSE(ball->i_physicsBody->body->IsAwake());
    Substeps(3);
    EXPECT_EQ(world->contacts.count, 0);
    // The gravity keeps its value, but setting it must wake the bodies: the next sub-step reports
    // the pair again.
    PhysicsWorld_SetGravity(world, 0, 10);
    Substeps(1);
    EXPECT_EQ(world->contacts.count, 1);
    world->contacts.count = 0;
}

TEST_F(PhysicsContactsTest, TheFilterComparesGroupsThenThe32BitCategories) {
    struct Case {
        const char* name;
        PhysicsFilter a, b;
        bool collide;
    };
    // A shared non-zero group decides alone. Otherwise the first two numbers are matched crosswise
    // and both directions must meet: in "one mask misses" the 2 of a meets the 2 of b, but the 4
    // of b misses the 1 of a.
    const Case cases[] = {
        {"same positive group", {1, 0, 3}, {2, 0, 3}, true},
        {"same negative group", {1, 1, -3}, {1, 1, -3}, false},
        {"different groups fall to masks", {1, 2, 3}, {2, 1, 4}, true},
        {"one mask misses", {1, 2, 0}, {2, 4, 0}, false},
        {"bit 31", {0x80000000u, 0x80000000u, 0}, {0x80000000u, 0x80000000u, 0}, true},
        {"no category", {0, 0, 0}, {0, 0, 0}, false},
    };
    RestingPair();
    b2Fixture* fa = ball->i_physicsBody->body->GetFixtureList();
    b2Fixture* fb = ground->i_physicsBody->body->GetFixtureList();
    // The fixture's user data points at its live filter, so writing through it changes what
    // ShouldCollide sees without binding again. The old values are kept because the fixtures
    // outlive the table.
    auto* ra = reinterpret_cast<PhysicsFilter*>(fa->GetUserData().pointer);
    auto* rb = reinterpret_cast<PhysicsFilter*>(fb->GetUserData().pointer);
    const PhysicsFilter keepA = *ra, keepB = *rb;
    CRunnerContactFilter filter;
    for (const Case& c : cases) {
        *ra = c.a;
        *rb = c.b;
        EXPECT_EQ(filter.ShouldCollide(fa, fb), c.collide) << c.name;
    }
    *ra = keepA;
    *rb = keepB;
}

}  // namespace
