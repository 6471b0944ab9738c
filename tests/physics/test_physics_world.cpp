// The world's frame step (its sub-steps through a recording hook), the
// write-back to instances, gravity and sleeping bodies, pausing, the debug
// colours, and what destroying a world or a body releases.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gfx/device.h"
#include "physics_support.h"

namespace {

// One call of the recorder: the length of the sub-step in seconds and the two iteration counts
// that came with it.
struct Substep {
    float dt;
    int32_t velocity, position;
};
// Kept at file level because the hook is a plain function and cannot carry a pointer to the
// fixture. SetUp empties it for each test; a test that steps several worlds has to empty it
// between them.
std::vector<Substep> g_steps;
void Record(float dt, int32_t v, int32_t p) { g_steps.push_back({dt, v, p}); }

class PhysicsWorldTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestObjects_Reset();
        g_steps.clear();
        Physics_StepRecorder = Record;
    }
    void TearDown() override {
        // The hook is cleared before the world and the instances go, so nothing is recorded during
        // the clean-up or after the test.
        Physics_StepRecorder = nullptr;
        TestWorld_End();
        Object_FreeAll();
    }
};

TEST_F(PhysicsWorldTest, AFrameAdvancesInWholeStepsAndOneLastFraction) {
    struct Case {
        const char* name;
        int32_t updateSpeed, frameRate;
        std::vector<float> steps;
    };
    // The frame lasts updateSpeed / frameRate steps of 1 / updateSpeed. At 90 and 60 that is 1.5:
    // one step of 1/90, then half a step, 1/180. At 30 and 60 it is 0.5, so the fraction 1/60 is
    // the only step. In the last case 100000 steps are due, 100 full ones run and the rest of the
    // time is dropped.
    const Case cases[] = {
        {"60 at 60", 60, 60, {1.0f / 60}},
        {"60 at 30", 60, 30, {1.0f / 60, 1.0f / 60}},
        {"90 at 60", 90, 60, {1.0f / 90, 1.0f / 180}},
        {"30 at 60", 30, 60, {1.0f / 60}},
        {"0 at 60", 0, 60, {}},
        {"rate 0", 60, 0, {}},
        {"held to 100 sub-steps", 100000, 1, std::vector<float>(100, 1.0f / 100000)},
    };
    for (const Case& c : cases) {
        PhysicsWorld* world = TestWorld_Begin(0.1f, c.updateSpeed);
        // A count set by hand, so finding 7 in both recorded fields shows that each comes from the
        // world's own setting.
        world->iterations = 7;
        g_steps.clear();
        PhysicsWorld_Step(world, c.frameRate, false);
        // This has to stop the test on a mismatch, since the loop below indexes g_steps by the
        // expected length.
        ASSERT_EQ(g_steps.size(), c.steps.size()) << c.name;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            EXPECT_NEAR(g_steps[i].dt, c.steps[i], 1e-7) << c.name << " step " << i;
            EXPECT_EQ(g_steps[i].velocity, 7) << c.name;
            EXPECT_EQ(g_steps[i].position, 7) << c.name;
        }
        TestWorld_End();
    }
}

// An update speed of 0 yields no sub-step, so the body can reach the instance only through the
// write-back. Positions are divided by the scale: (5, 6) / 0.1 gives (50, 60), away from the
// starting (30, 40).
TEST_F(PhysicsWorldTest, WithoutSubStepsPositionsAreStillWrittenBack) {
    PhysicsWorld* world = TestWorld_Begin(0.1f, 0);
    CInstance* box = TestInstance(0, 30, 40);
    TestBindBox(box, 0.5f, 0.5f, 1);
    box->i_physicsBody->body->SetTransform(b2Vec2(5, 6), 0);
    PhysicsWorld_Step(world, 60, false);
    EXPECT_TRUE(g_steps.empty());
    EXPECT_FLOAT_EQ(box->i_x, 50);
    EXPECT_FLOAT_EQ(box->i_y, 60);
}

TEST_F(PhysicsWorldTest, WriteBackTurnsTheOffsetWithTheBodyAndNegatesTheAngle) {
    PhysicsWorld* world = TestWorld_Begin(0.1f, 60);
    PhysicsFixture* fixture = PhysicsFixture_Create();
    PhysicsFixture_SetBox(fixture, 0.5f, 0.5f);
    CInstance* turned = TestInstance(0, 100, 100);
    PhysicsWorld_BindFixture(world, fixture, turned, 10, 0);
    // The fixture goes before its body is used: the bound body has to stand without it.
    PhysicsFixture_Delete(fixture->id);
    turned->i_physicsBody->body->SetTransform(b2Vec2(10, 10), PHYSICS_PI / 2);
    CInstance* half = TestInstance(0, 0, 0);
    TestBindBox(half, 0.5f, 0.5f, 0);
    half->i_physicsBody->body->SetTransform(b2Vec2(0, 0), 0.5f);
    PhysicsWorld_WriteBack(world);
    // y grows downwards: an offset (10, 0) turned 90 degrees is 10 below.
    EXPECT_NEAR(turned->i_x, 100, 1e-4);
    EXPECT_NEAR(turned->i_y, 110, 1e-4);
    EXPECT_NEAR(turned->i_imageAngle, -90, 1e-4);
    // Half a radian is 28.647888 degrees, and the sign flips as it does for the right angle above.
    EXPECT_NEAR(half->i_imageAngle, -28.647888, 1e-4);
    EXPECT_TRUE(half->i_flags & INSTANCE_BBOX_DIRTY);
}

TEST_F(PhysicsWorldTest, OnlyANonZeroGravityWakesSleepingDynamicBodies) {
    PhysicsWorld* world = TestWorld_Begin();
    CInstance* box = TestInstance(0, 0, 0);
    TestBindBox(box, 0.5f, 0.5f, 1);
    b2Body* body = box->i_physicsBody->body;
    // The body is put to sleep first, and the zero gravity is tried before the other one; once the
    // body is awake, the first check would prove nothing.
    body->SetAwake(false);
    PhysicsWorld_SetGravity(world, 0, 0);
    EXPECT_FALSE(body->IsAwake());
    PhysicsWorld_SetGravity(world, 0, 1);
    EXPECT_TRUE(body->IsAwake());
    EXPECT_FLOAT_EQ(world->world->GetGravity().y, 1);
    // A gravity that is not a number changes nothing.
    PhysicsWorld_SetGravity(world, NAN, 3);
    EXPECT_FLOAT_EQ(world->world->GetGravity().y, 1);
}

TEST_F(PhysicsWorldTest, APausedWorldNeitherMovesNorWritesBack) {
    PhysicsWorld* world = TestWorld_Begin();
    world->paused = true;
    CInstance* box = TestInstance(0, 30, 40);
    TestBindBox(box, 0.5f, 0.5f, 1);
    // The instance is moved away from its body, which still stands at x 30. A write-back would
    // undo the 7, so its survival shows that none took place.
    box->i_x = 7;
    PhysicsWorld_Step(world, 60, false);
    EXPECT_TRUE(g_steps.empty());
    EXPECT_FLOAT_EQ(box->i_x, 7);
}

TEST_F(PhysicsWorldTest, ADestroyedInstanceLosesItsBodyAtTheNextStep) {
    PhysicsWorld* world = TestWorld_Begin();
    CInstance* a = TestInstance(0, 0, 0);
    CInstance* b = TestInstance(0, 50, 0);
    TestBindBox(a, 0.5f, 0.5f, 1);
    TestBindBox(b, 0.5f, 0.5f, 1);
    const int32_t joint =
        PhysicsWorld_CreateDistanceJoint(world, a->i_physicsBody, b->i_physicsBody, 0, 0, 50, 0, false);
    // Without a valid id here, the lookup at the end would find nothing even if the joint had
    // never existed.
    ASSERT_GT(joint, 0);
    // Only the flag is set. The instance itself stays allocated until TearDown, so its body
    // pointer can still be read after the step.
    a->i_flags |= INSTANCE_DESTROYED;
    PhysicsWorld_Step(world, 60, false);
    EXPECT_EQ(a->i_physicsBody, nullptr);
    EXPECT_EQ(world->world->GetBodyCount(), 1);
    EXPECT_EQ(PhysicsJoint_Find(joint), nullptr) << "the joint left the registry with the body";
}

TEST_F(PhysicsWorldTest, DestroyingAWorldReleasesEveryBodyAndJointInIt) {
    PhysicsWorld* other = PhysicsWorld_Create(0.1f, 60);
    PhysicsWorld* world = TestWorld_Begin();
    CInstance* a = TestInstance(0, 0, 0);
    CInstance* b = TestInstance(0, 50, 0);
    TestBindBox(a, 0.5f, 0.5f, 1);
    TestBindBox(b, 0.5f, 0.5f, 1);
    const int32_t joint =
        PhysicsWorld_CreateRevoluteJoint(world, a->i_physicsBody, b->i_physicsBody, 0, 0, 0, 0, false, 0, 0, false,
                                         false);
    // A body in a world that is not the current room's goes with its world too.
    TestRoom_SetWorld(other);
    CInstance* c = TestInstance(0, 0, 0);
    TestBindBox(c, 0.5f, 0.5f, 1);
    TestRoom_SetWorld(world);
    PhysicsWorld_Destroy(other);
    EXPECT_EQ(c->i_physicsBody, nullptr);
    EXPECT_NE(a->i_physicsBody, nullptr);
    // The room lets go of the world before it is destroyed, so it is not left pointing at freed
    // memory.
    TestRoom_SetWorld(nullptr);
    PhysicsWorld_Destroy(world);
    EXPECT_EQ(a->i_physicsBody, nullptr);
    EXPECT_EQ(b->i_physicsBody, nullptr);
    EXPECT_EQ(PhysicsJoint_Find(joint), nullptr);
}

TEST_F(PhysicsWorldTest, ACopyKeepsRatesScaleAndGravityButNoBodies) {
    PhysicsWorld* world = TestWorld_Begin(0.25f, 45);
    world->iterations = 3;
    PhysicsWorld_SetGravity(world, 1, 2);
    TestBindBox(TestInstance(0, 0, 0), 0.5f, 0.5f, 1);
    // An owner is written into the source so that the -1 in the copy shows a fresh slot and not a
    // copied one.
    world->slots[0].owner = 4;
    PhysicsWorld* copy = PhysicsWorld_Copy(world);
    EXPECT_EQ(copy->updateSpeed, 45);
    EXPECT_EQ(copy->iterations, 3);
    EXPECT_FLOAT_EQ(copy->scale, 0.25f);
    EXPECT_FLOAT_EQ(copy->world->GetGravity().x, 1);
    EXPECT_FLOAT_EQ(copy->world->GetGravity().y, 2);
    EXPECT_EQ(copy->world->GetBodyCount(), 0);
    EXPECT_EQ(copy->slots[0].owner, -1);
    PhysicsWorld_Destroy(copy);
}

TEST_F(PhysicsWorldTest, AScaleThatIsNotAFiniteNumberAboveZeroMakesNoWorld) {
    // NAN needs a case of its own because each ordered comparison with it is false, so a bare
    // "scale <= 0" would let it through; INFINITY is above zero and would pass too.
    for (float scale : {0.0f, -0.1f, NAN, INFINITY}) EXPECT_EQ(PhysicsWorld_Create(scale, 60), nullptr) << scale;
}

TEST_F(PhysicsWorldTest, DebugColoursScaleBy256AndHoldAt255) {
    struct Case {
        b2Color colour;
        int r, g, b;
    };
    // The product is cut down, not rounded: 0.3 * 256 is 76.8 and gives 76. Scaling by 255 would
    // turn 0.5 into 127 instead of 128. 1.0 reaches 256 and is held to 255, and negative values
    // are held to 0.
    const Case cases[] = {
        {b2Color(0.5f, 0.5f, 0.3f), 128, 128, 76},
        {b2Color(1.0f, 0.0f, 0.999f), 255, 0, 255},
        {b2Color(2.0f, -1.0f, 0.0f), 255, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PhysicsDebug_Colour(c.colour), Graphics_MakeColour(c.r, c.g, c.b)) << c.r << "," << c.g << "," << c.b;
}

}  // namespace
