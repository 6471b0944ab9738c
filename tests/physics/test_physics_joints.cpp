// Joints: ids, the nine kinds, the numbered values each kind reads and
// writes, gear joints, deletion with gears over the deleted joint, and the
// creations the library would abort on.
#include <gtest/gtest.h>

#include <functional>

#include "physics_support.h"

namespace {

// Starts each test with two dynamic boxes 100 pixels, or 10 m, apart and no joints. A and B look
// the bodies up on each call, and joints are passed around by id, so a deleted joint is found as
// null and not through a stale pointer.
class PhysicsJointsTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestObjects_Reset();
        world = TestWorld_Begin(0.1f, 60);
        a = TestInstance(0, 0, 0);
        b = TestInstance(0, 100, 0);
        TestBindBox(a, 0.5f, 0.5f, 1);
        TestBindBox(b, 0.5f, 0.5f, 1);
    }
    void TearDown() override {
        TestWorld_End();
        Object_FreeAll();
    }
    PhysicsObject* A() { return a->i_physicsBody; }
    PhysicsObject* B() { return b->i_physicsBody; }
    // Builds one joint of the named kind with arguments that mostly differ from each other, so
    // that a read of the wrong field shows. The tables below repeat these numbers. An unknown kind
    // answers -1, the same as a refused creation.
    int32_t Make(const std::string& kind) {
        if (kind == "distance") return PhysicsWorld_CreateDistanceJoint(world, A(), B(), 0, 0, 100, 0, false);
        if (kind == "rope") return PhysicsWorld_CreateRopeJoint(world, A(), B(), 0, 0, 100, 0, 120, false);
        if (kind == "revolute")
            return PhysicsWorld_CreateRevoluteJoint(world, A(), B(), 50, 0, -45, 45, true, 5, 2, false, false);
        if (kind == "prismatic")
            return PhysicsWorld_CreatePrismaticJoint(world, A(), B(), 50, 0, 1, 0, -10, 10, true, 7, 3, false, false);
        if (kind == "pulley")
            return PhysicsWorld_CreatePulleyJoint(world, A(), B(), 0, -100, 100, -100, 0, 0, 0, 0, 1, false);
        if (kind == "wheel")
            return PhysicsWorld_CreateWheelJoint(world, A(), B(), 50, 0, 0, 1, false, 4, 1, 2, 0.5f, false);
        if (kind == "weld") return PhysicsWorld_CreateWeldJoint(world, A(), B(), 50, 0, 30, 3, 0.7f, false);
        if (kind == "friction") return PhysicsWorld_CreateFrictionJoint(world, A(), B(), 50, 0, 6, 8, false);
        return -1;
    }
    // Goes through the id each time; the joint must still exist, since the result of the lookup is
    // passed on unchecked.
    double Get(int32_t id, int32_t field) { return PhysicsJoint_GetValue(PhysicsJoint_Find(id), field); }
    void Set(int32_t id, int32_t field, double v) { PhysicsJoint_SetValue(PhysicsJoint_Find(id), field, v); }
    PhysicsWorld* world = nullptr;
    CInstance* a = nullptr;
    CInstance* b = nullptr;
};

TEST_F(PhysicsJointsTest, IdsCountUpAcrossDeletions) {
    const int32_t first = Make("distance");
    // Valid ids are above 0, which keeps them apart from the -1 of a refused creation.
    ASSERT_GT(first, 0);
    EXPECT_TRUE(PhysicsWorld_DeleteJoint(world, first));
    EXPECT_FALSE(PhysicsWorld_DeleteJoint(world, first));
    EXPECT_EQ(Make("distance"), first + 1);
}

TEST_F(PhysicsJointsTest, EachKindReadsItsCreationValues) {
    struct Case {
        const char* kind;
        int32_t field;
        double expected;
    };
    // Lengths come back in pixels and the limits of a revolute joint in degrees, but field 8 of a
    // weld is in radians: its 30 degrees read as -0.5236. The pulley's 100 is the distance from
    // ground anchor (0, -100) to body anchor (0, 0). Fields a kind does not have, such as 15 on a
    // rope, and unknown numbers such as 25 and -1, read 0.
    const Case cases[] = {
        {"distance", 15, 100},  {"distance", 18, 0},        {"distance", 17, 0},   {"rope", 22, 120},
        {"rope", 15, 0},        {"revolute", 19, -45},      {"revolute", 20, 45},  {"revolute", 21, 1},
        {"revolute", 7, 2},     {"revolute", 10, 5},        {"revolute", 8, 0},    {"revolute", 13, 0},
        {"prismatic", 7, 3},    {"prismatic", 14, 7},       {"prismatic", 11, 0},  {"pulley", 15, 100},
        {"pulley", 16, 100},    {"wheel", 7, 1},            {"wheel", 10, 4},      {"wheel", 18, 2},
        {"wheel", 17, 0.5},     {"weld", 18, 3},            {"weld", 17, 0.7},     {"friction", 23, 8},
        {"friction", 24, 6},    {"weld", 8, -30 * PHYSICS_PI / 180}, {"distance", 0, 0}, {"distance", 2, 100},
        {"revolute", 25, 0},    {"revolute", -1, 0},
    };
    for (const Case& c : cases) {
        const int32_t id = Make(c.kind);
        ASSERT_GT(id, 0) << c.kind;
        EXPECT_NEAR(Get(id, c.field), c.expected, 1e-3) << c.kind << " field " << c.field;
        // Deleting the joint keeps the cases from building up between the same two bodies.
        PhysicsWorld_DeleteJoint(world, id);
    }
}

TEST_F(PhysicsJointsTest, WritesReachOnlyTheKindsTheyApplyTo) {
    struct Case {
        const char* kind;
        int32_t field;
        double value, expected;
    };
    // Where value and expected differ, the write must be ignored. A friction of -1 leaves the 6
    // from creation, a lower limit of 90 would pass the upper limit of 45 and leaves -45, and a
    // pulley's length stays 100. Fields the kind does not have still read 0.
    const Case cases[] = {
        {"distance", 15, 50, 50},  {"rope", 22, 80, 80},       {"revolute", 19, -30, -30}, {"revolute", 20, 60, 60},
        {"revolute", 21, 0, 0},    {"revolute", 7, 9, 9},      {"revolute", 10, 11, 11},   {"prismatic", 14, 12, 12},
        {"prismatic", 7, 4, 4},    {"wheel", 14, 12, 0},       {"wheel", 10, 13, 13},      {"wheel", 18, 5, 5},
        {"weld", 17, 0.2, 0.2},    {"friction", 23, 2, 2},     {"friction", 24, 3, 3},     {"friction", 24, -1, 6},
        {"revolute", 19, 90, -45}, {"revolute", 13, 5, 0},     {"distance", 22, 9, 0},     {"pulley", 15, 1, 100},
    };
    for (const Case& c : cases) {
        const int32_t id = Make(c.kind);
        ASSERT_GT(id, 0) << c.kind;
        Set(id, c.field, c.value);
        EXPECT_NEAR(Get(id, c.field), c.expected, 1e-3) << c.kind << " field " << c.field << " = " << c.value;
        PhysicsWorld_DeleteJoint(world, id);
    }
}

TEST_F(PhysicsJointsTest, ARigidDistanceJointHoldsItsLengthAndASpringDoesNot) {
    const int32_t id = Make("distance");
    auto* joint = static_cast<b2DistanceJoint*>(PhysicsJoint_Find(id)->joint);
    // Box2D's distance joint is rigid when its shortest and longest allowed lengths both equal its
    // length.
    EXPECT_FLOAT_EQ(joint->GetMinLength(), joint->GetLength());
    EXPECT_FLOAT_EQ(joint->GetMaxLength(), joint->GetLength());
    // 50 pixels are 5 m. Both bounds must move along with the length, or the joint would go on
    // holding the old one.
    Set(id, 15, 50);
    EXPECT_FLOAT_EQ(joint->GetMinLength(), 5);
    EXPECT_FLOAT_EQ(joint->GetMaxLength(), 5);
    // A value above 0 in field 18 turns the joint into a spring: it gains stiffness, and the
    // bounds open so that they no longer hold it rigid.
    Set(id, 18, 4);
    EXPECT_LT(joint->GetMinLength(), 0.01f);
    EXPECT_GT(joint->GetMaxLength(), 1e6f);
    EXPECT_GT(joint->GetStiffness(), 0);
}

TEST_F(PhysicsJointsTest, GearsJoinOnlyRevoluteAndPrismaticJointsOfTheirWorld) {
    const int32_t revolute = Make("revolute");
    const int32_t prismatic = Make("prismatic");
    const int32_t distance = Make("distance");
    // A distance joint has neither an angle nor a translation for a gear to turn on.
    EXPECT_EQ(PhysicsWorld_CreateGearJoint(world, A(), B(), PhysicsJoint_Find(distance), PhysicsJoint_Find(revolute), 1),
              -1);
    const int32_t gear =
        PhysicsWorld_CreateGearJoint(world, A(), B(), PhysicsJoint_Find(revolute), PhysicsJoint_Find(prismatic), 2);
    ASSERT_GT(gear, 0);
    // The gear goes before the joint it turns on, which the library would
    // otherwise leave pointing at freed memory.
    EXPECT_TRUE(PhysicsWorld_DeleteJoint(world, revolute));
    EXPECT_EQ(PhysicsJoint_Find(gear), nullptr);
    // A gear left behind would read its deleted joint during this step.
    world->world->Step(1.0f / 60, 10, 10);
    PhysicsWorld* other = PhysicsWorld_Create(0.1f, 60);
    // TestInstance and TestBindBox work in the room's current world, so c and d get their bodies
    // in other.
    TestRoom_SetWorld(other);
    CInstance* c = TestInstance(0, 0, 0);
    CInstance* d = TestInstance(0, 50, 0);
    TestBindBox(c, 0.5f, 0.5f, 1);
    TestBindBox(d, 0.5f, 0.5f, 1);
    // Make still builds in world, so both joints handed to the gear below belong there while the
    // two bodies belong to other.
    const int32_t r2 = Make("revolute");
    EXPECT_EQ(PhysicsWorld_CreateGearJoint(other, c->i_physicsBody, d->i_physicsBody, PhysicsJoint_Find(r2),
                                           PhysicsJoint_Find(prismatic), 1),
              -1)
        << "a joint of another world";
    // The room must stop pointing at other before that world is destroyed, and TearDown expects
    // the first world to be current.
    TestRoom_SetWorld(world);
    PhysicsWorld_Destroy(other);
}

TEST_F(PhysicsJointsTest, CreationsTheLibraryWouldAbortOnAnswerMinusOne) {
    struct Case {
        const char* name;
        // The lambdas capture the test object, so a plain function pointer would not do. Each case
        // spoils one thing: a shared body, the order of limits, a ratio, a sign or a number that
        // is not finite.
        std::function<int32_t()> make;
    };
    const Case cases[] = {
        {"one body twice", [&] { return PhysicsWorld_CreateDistanceJoint(world, A(), A(), 0, 0, 1, 0, false); }},
        {"reversed limits",
         [&] { return PhysicsWorld_CreateRevoluteJoint(world, A(), B(), 0, 0, 45, -45, true, 0, 0, false, false); }},
        {"reversed translations",
         [&] {
             return PhysicsWorld_CreatePrismaticJoint(world, A(), B(), 0, 0, 1, 0, 5, -5, true, 0, 0, false, false);
         }},
        {"pulley ratio 0",
         [&] { return PhysicsWorld_CreatePulleyJoint(world, A(), B(), 0, -1, 1, -1, 0, 0, 0, 0, 0, false); }},
        {"negative friction", [&] { return PhysicsWorld_CreateFrictionJoint(world, A(), B(), 0, 0, -1, 0, false); }},
        {"not a number", [&] { return PhysicsWorld_CreateWeldJoint(world, A(), B(), NAN, 0, 0, 0, 0, false); }},
        {"infinite anchor",
         [&] { return PhysicsWorld_CreateRopeJoint(world, A(), B(), INFINITY, 0, 0, 0, 1, false); }},
    };
    for (const Case& c : cases) EXPECT_EQ(c.make(), -1) << c.name;
    // No refused call may leave a joint half made in the Box2D world.
    EXPECT_EQ(world->world->GetJointCount(), 0);
}


TEST_F(PhysicsJointsTest, AGearsBodiesStayEnabledAndKeepTheirType) {
    const int32_t revolute = Make("revolute");
    const int32_t prismatic = Make("prismatic");
    a->i_physicsBody->body->SetEnabled(false);
    EXPECT_EQ(PhysicsWorld_CreateGearJoint(world, A(), B(), PhysicsJoint_Find(revolute), PhysicsJoint_Find(prismatic), 1),
              -1)
        << "a disabled body";
    a->i_physicsBody->body->SetEnabled(true);
    ASSERT_GT(PhysicsWorld_CreateGearJoint(world, A(), B(), PhysicsJoint_Find(revolute), PhysicsJoint_Find(prismatic), 1),
              0);
    // Switching the body off through its variable is refused while a gear holds it; the same state
    // was already a reason to refuse the gear above.
    PhysicsVariable_Set(a, 12, 0);  // phy_active
    EXPECT_TRUE(a->i_physicsBody->body->IsEnabled());
    // A body left without fixtures keeps its type while it turns the gear.
    ASSERT_TRUE(PhysicsObject_RemoveFixture(B(), 0));
    // A fixture of density 0 would make the emptied body static, so the binding is refused with -1
    // as long as the gear uses the body.
    EXPECT_EQ(TestBindBox(b, 0.5f, 0.5f, 0), -1);
    EXPECT_EQ(B()->body->GetType(), b2_dynamicBody);
    // The step solves the gear with a body that has no fixture left.
    world->world->Step(1.0f / 60, 10, 10);
}

}  // namespace
