// Physics objects: collision categories from collision events, fixture ids,
// body types, the body operations, the overlap test, the cases the library
// would abort on, and the phy_ variables' conversions.
#include <gtest/gtest.h>

#include <cmath>

#include "objects/objects.h"
#include "physics_support.h"
#include "script/value.h"

namespace {

// The object table is made before the world and freed after it, so instances and bodies can look
// up their objects for as long as they exist.
class PhysicsBodiesTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestObjects_Reset();
        world = TestWorld_Begin(0.1f, 60);
    }
    void TearDown() override {
        TestWorld_End();
        Object_FreeAll();
    }
    // Reads the filter through the user data of the first fixture in the body's list. The instance
    // needs a body with at least one fixture; otherwise this follows a null pointer.
    static PhysicsFilter FilterOf(CInstance* instance) {
        return *reinterpret_cast<PhysicsFilter*>(
            instance->i_physicsBody->body->GetFixtureList()->GetUserData().pointer);
    }
    PhysicsWorld* world = nullptr;
};

TEST_F(PhysicsBodiesTest, ObjectsWithCollisionEventsShareCategoriesAndMasks) {
    TestObjects_Add(0);
    TestObjects_Add(1);
    TestObjects_Add(2);
    // A single event, on object 0 alone, is enough to put each object in the other's mask.
    TestObjects_AddCollision(0, 1);
    CInstance* a = TestInstance(0, 0, 0);
    TestBindBox(a, 0.5f, 0.5f, 1);
    // B has no slot yet, so A's mask stays empty until B binds.
    EXPECT_EQ(FilterOf(a).category, 1u);
    EXPECT_EQ(FilterOf(a).mask, 0u);
    CInstance* b = TestInstance(1, 0, 0);
    TestBindBox(b, 0.5f, 0.5f, 1);
    // Slots are given out in order of binding and the category is 1 shifted by the slot: A has
    // slot 0 and category 1, B slot 1 and category 2. Each mask then holds the other's category.
    EXPECT_EQ(FilterOf(b).category, 2u);
    EXPECT_EQ(FilterOf(b).mask, 1u);
    EXPECT_EQ(FilterOf(a).mask, 2u) << "A's fixtures were refreshed when B's body was made";
    // Object 2 has no collision event on either side, so it takes no slot and leaves one more for
    // those that need it.
    CInstance* loner = TestInstance(2, 0, 0);
    TestBindBox(loner, 0.5f, 0.5f, 1);
    EXPECT_EQ(FilterOf(loner).category, 0u);
    EXPECT_EQ(FilterOf(loner).mask, 0u);
    EXPECT_EQ(loner->i_physicsBody->categorySlot, -1);
}

TEST_F(PhysicsBodiesTest, AChildWithOnlyInheritedEventsSharesItsParentsSlot) {
    TestObjects_Add(0);
    TestObjects_Add(1);                  // the parent
    TestObjects_Add(2, 1);               // inherits exactly the parent's events
    TestObjects_Add(3, 1);               // one event more
    TestObjects_AddCollision(1, 0);
    TestObjects_AddCollision(2, 0);      // as merged in from the parent
    TestObjects_AddCollision(3, 0);
    TestObjects_AddCollision(3, 3);
    // The return value is the slot. Object 2 has the same events as its parent and gets the
    // parent's slot 0, while the extra event of object 3 earns it a slot of its own.
    EXPECT_EQ(PhysicsWorld_AssignCategory(world, 1), 0);
    EXPECT_EQ(PhysicsWorld_AssignCategory(world, 2), 0);
    EXPECT_EQ(PhysicsWorld_AssignCategory(world, 3), 1);
    // Sharing does not change the owner, which stays the parent.
    EXPECT_EQ(world->slots[0].owner, 1);
    EXPECT_EQ(world->slots[1].owner, 3);
}

TEST_F(PhysicsBodiesTest, The33rdOwnerGetsNoCategory) {
    for (int32_t i = 0; i <= 33; ++i) TestObjects_Add(i);
    // Object 0 is only the target of the events. Objects 1 to 33 are the owners, one more than the
    // 32 slots, so object i + 1 gets slot i.
    for (int32_t i = 1; i <= 33; ++i) TestObjects_AddCollision(i, 0);
    for (int32_t i = 0; i < 32; ++i) EXPECT_EQ(PhysicsWorld_AssignCategory(world, i + 1), i) << i;
    // The old text is cleared so that the message found below can only come from the 33rd owner.
    TestErrors_Clear();
    EXPECT_EQ(PhysicsWorld_AssignCategory(world, 33), -1);
    EXPECT_NE(TestErrors_Last().find("Unable to assign a collision category for object"), std::string::npos)
        << TestErrors_Last();
    // The last slot uses bit 31. The one is 64 bits wide because shifting a signed 32-bit 1 that
    // far would reach the sign bit.
    EXPECT_EQ(world->slots[31].category, uint64_t{1} << 31);
}

TEST_F(PhysicsBodiesTest, FixtureIdsCountUpAndAreNeverReused) {
    CInstance* a = TestInstance(0, 0, 0);
    EXPECT_EQ(TestBindBox(a, 0.5f, 0.5f, 1), 0);
    EXPECT_EQ(TestBindBox(a, 0.2f, 0.2f, 1), 1);
    EXPECT_TRUE(PhysicsObject_RemoveFixture(a->i_physicsBody, 0));
    EXPECT_FALSE(PhysicsObject_RemoveFixture(a->i_physicsBody, 0));
    // Id 0 is free again but the next fixture gets 2, so a stale id can never come to mean another
    // fixture.
    EXPECT_EQ(TestBindBox(a, 0.5f, 0.5f, 1), 2);
    EXPECT_FLOAT_EQ(PhysicsObject_GetFriction(a->i_physicsBody, 2), 0.2f);
    // An id that is no longer on the body reads as 0, which differs from the default friction of
    // 0.2 above.
    EXPECT_FLOAT_EQ(PhysicsObject_GetFriction(a->i_physicsBody, 0), 0);
    PhysicsObject_SetDensity(a->i_physicsBody, 2, 4);
    EXPECT_FLOAT_EQ(PhysicsObject_GetDensity(a->i_physicsBody, 2), 4);
}

// The first fixture makes the body kinematic if it is flagged so, static at density 0 and dynamic
// at a positive density. Later ones do not change the type, as the second box with density 1
// shows.
TEST_F(PhysicsBodiesTest, TheFirstFixtureDecidesTheBodyType) {
    CInstance* k = TestInstance(0, 0, 0);
    TestBindBox(k, 0.5f, 0.5f, 0, true);
    EXPECT_EQ(k->i_physicsBody->body->GetType(), b2_kinematicBody);
    TestBindBox(k, 0.5f, 0.5f, 1);
    EXPECT_EQ(k->i_physicsBody->body->GetType(), b2_kinematicBody);
    CInstance* s = TestInstance(0, 0, 0);
    TestBindBox(s, 0.5f, 0.5f, 0);
    EXPECT_EQ(s->i_physicsBody->body->GetType(), b2_staticBody);
    // A body whose fixtures are all gone takes the next one's type.
    PhysicsObject_RemoveFixture(s->i_physicsBody, 0);
    TestBindBox(s, 0.5f, 0.5f, 2);
    EXPECT_EQ(s->i_physicsBody->body->GetType(), b2_dynamicBody);
}

TEST_F(PhysicsBodiesTest, AVelocityMakesAStaticBodyKinematicAndZeroLeavesItStatic) {
    CInstance* a = TestInstance(0, 0, 0);
    TestBindBox(a, 0.5f, 0.5f, 0);
    // A zero velocity must not convert the body, or merely writing a zero would turn scenery into
    // a moving kind of body.
    PhysicsObject_SetLinearVelocity(a->i_physicsBody, 0, 0);
    EXPECT_EQ(a->i_physicsBody->body->GetType(), b2_staticBody);
    PhysicsObject_SetLinearVelocity(a->i_physicsBody, 0.5f, 0);
    EXPECT_EQ(a->i_physicsBody->body->GetType(), b2_kinematicBody);
    EXPECT_FLOAT_EQ(a->i_physicsBody->body->GetLinearVelocity().x, 0.5f);
    // Forces push dynamic bodies only.
    PhysicsObject_ApplyImpulse(a->i_physicsBody, 0, 0, 10, 0);
    EXPECT_FLOAT_EQ(a->i_physicsBody->body->GetLinearVelocity().x, 0.5f);
}

TEST_F(PhysicsBodiesTest, TheOverlapTestPlacesTheFirstBodyAndTestsEveryFixturePair) {
    CInstance* a = TestInstance(0, 0, 0);
    // Instances are placed in pixels: 100 at 0.1 metres per pixel puts B at 10 metres. The overlap
    // test takes metres.
    CInstance* b = TestInstance(0, 100, 0);
    TestBindBox(a, 0.5f, 0.5f, 1);
    TestBindBox(b, 0.5f, 0.5f, 1);
    EXPECT_FALSE(Physics_TestOverlap(world, a, b, 0, 0, 0));
    // With A moved to 9.8, its centre is 0.2 metres from B's and the one-metre boxes overlap. At 0
    // in the call above, 9 metres lie between their edges.
    EXPECT_TRUE(Physics_TestOverlap(world, a, b, 9.8f, 0, 0.3f));
    EXPECT_TRUE(Physics_TestOverlap(world, a, a, 0, 0, 0));
    // This instance never had a fixture bound and so has no body at all, which must give false
    // like the emptied body further down.
    CInstance* bare = TestInstance(0, 0, 0);
    EXPECT_FALSE(Physics_TestOverlap(world, bare, b, 10, 0, 0));
    PhysicsObject_RemoveFixture(a->i_physicsBody, 0);
    EXPECT_FALSE(Physics_TestOverlap(world, a, b, 10, 0, 0)) << "a body without fixtures overlaps nothing";
}

TEST_F(PhysicsBodiesTest, CasesTheLibraryWouldAbortOnAreRefused) {
    Physics_InstallErrorHook();
    CInstance* a = TestInstance(0, 0, 0);
    TestBindBox(a, 0.5f, 0.5f, 1);
    b2Body* body = a->i_physicsBody->body;
    const b2Vec2 before = body->GetPosition();
    TestErrors_Clear();
    // The position has one bad and one good coordinate; the whole call is refused, and x stays as
    // it was.
    PhysicsObject_SetPosition(a->i_physicsBody, NAN, 1);
    EXPECT_EQ(body->GetPosition().x, before.x);
    EXPECT_NE(TestErrors_Last().find("not finite"), std::string::npos) << TestErrors_Last();
    // Mass data whose inertia about the origin does not exceed m |c|^2.
    const float mass = body->GetMass();
    // The mass is 2 and the centre is 1 metre from the origin, so m |c|^2 is 2. An inertia of 1 is
    // refused, while 3 in the next call leaves 1 about the centre and is accepted.
    PhysicsObject_SetMassData(a->i_physicsBody, 2, 1, 0, 1);
    EXPECT_FLOAT_EQ(body->GetMass(), mass);
    PhysicsObject_SetMassData(a->i_physicsBody, 2, 1, 0, 3);
    EXPECT_FLOAT_EQ(body->GetMass(), 2);
    // A negative density is ignored and the fixture keeps the 1 it was bound with.
    PhysicsObject_SetDensity(a->i_physicsBody, 0, -1);
    EXPECT_FLOAT_EQ(PhysicsObject_GetDensity(a->i_physicsBody, 0), 1);
    // Huge values are held to the library's range.
    PhysicsObject_SetLinearVelocity(a->i_physicsBody, 1e30f, 0);
    EXPECT_FLOAT_EQ(body->GetLinearVelocity().x, 1e9f);
    // One step shows that the held velocity is small enough for the solver: the position stays
    // finite.
    world->world->Step(1.0f / 60, 10, 10);
    EXPECT_TRUE(std::isfinite(body->GetPosition().x));
}

TEST_F(PhysicsBodiesTest, VariablesConvertToRoomUnits) {
    TestRoom_SetSpeed(30);
    CInstance* a = TestInstance(0, 0, 0);
    TestBindBox(a, 0.5f, 0.5f, 0, true);
    a->i_physicsBody->body->SetTransform(b2Vec2(3, 0), PHYSICS_PI / 2);
    a->i_physicsBody->body->SetLinearVelocity(b2Vec2(3, 0));
    RValue r;
    auto read = [&](int32_t variable) {
        // The value is unset before each read, so a variable that writes nothing cannot pass with
        // the previous result. Anything but a real becomes NAN, which fails a nearness check.
        RValue_SetUnset(&r);
        PhysicsVariable_Get(a, variable, 0, &r);
        return RValue_Kind(&r) == VALUE_REAL ? r.real : NAN;
    };
    // At 0.1 metres per pixel, 3 metres are 30 pixels and 3 metres per second are 30 pixels per
    // second. The speed variable counts per room step, so at 30 steps per second it is 1.
    EXPECT_NEAR(read(1), 30, 1e-4) << "phy_position_x";
    EXPECT_NEAR(read(0), 90, 1e-4) << "phy_rotation";
    EXPECT_NEAR(read(4), 30, 1e-4) << "phy_linear_velocity_x";
    EXPECT_NEAR(read(6), 1, 1e-4) << "phy_speed_x";
    EXPECT_NEAR(read(19), 1, 1e-9) << "phy_kinematic";
    // Writing converts the other way: 50 pixels become 5 metres.
    PhysicsVariable_Set(a, 1, 50);
    EXPECT_NEAR(a->i_physicsBody->body->GetPosition().x, 5, 1e-5);
    // A number counts as true only above 0.5, so exactly 0.5 leaves the flag off.
    PhysicsVariable_Set(a, 10, 0.5f);
    EXPECT_FALSE(a->i_physicsBody->body->IsBullet());
    PhysicsVariable_Set(a, 10, 0.51f);
    EXPECT_TRUE(a->i_physicsBody->body->IsBullet());
    EXPECT_NEAR(read(23), 0, 1e-9) << "phy_collision_points outside an event";
    // Without a body the values are undefined, and without a world the
    // contact values too.
    CInstance* plain = TestInstance(0, 0, 0);
    RValue_SetUnset(&r);
    PhysicsVariable_Get(plain, 13, 0, &r);
    EXPECT_EQ(RValue_Kind(&r), VALUE_UNDEFINED);
    // This hides the world without destroying it. It has to be put back below, or the teardown
    // would find no world to destroy.
    TestRoom_SetWorld(nullptr);
    RValue_SetUnset(&r);
    PhysicsVariable_Get(a, 23, 0, &r);
    EXPECT_EQ(RValue_Kind(&r), VALUE_UNDEFINED);
    TestRoom_SetWorld(world);
    TestRoom_SetSpeed(60);
}

}  // namespace
