// Instance motion: the coupling of direction and speed with hspeed and
// vspeed, motion_add, friction and gravity, the position setter, and path
// following with every end action.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "objects/path.h"
#include "world_support.h"

namespace {

// Checks how an instance moves, with no room and no object behind it. Velocity is held twice, as
// hspeed and vspeed and as direction and speed. A setter for one pair works out the other, while a
// plain field write leaves them out of step. The path tests register a path, attach it with
// StartPath and call AdvancePath once per step, reading the position, the return value and the
// motion record.
class MotionTest : public ::testing::Test {
protected:
    void SetUp() override { TestObjects_Reset(); }
    void TearDown() override {
        for (CInstance* i : made) delete i;
        Path_FreeAll();
        Object_FreeAll();
    }
    CInstance* Make(float x = 0, float y = 0) {
        CInstance* i = new CInstance(100001 + static_cast<int32_t>(made.size()), 0, false, x, y);
        made.push_back(i);
        return i;
    }
    // A straight open path of 100 pixels along x, speed 100 everywhere.
    int32_t Line(float dx = 100, float dy = 0) {
        const int32_t index = Path_Add();
        CPath* path = Path_Data(index);
        // An open path ends at its last point, so by default it is 100 pixels long and a step of
        // 50 covers half of it.
        path->SetClosed(false);
        path->AddPoint(0, 0, 100);
        path->AddPoint(dx, dy, 100);
        return index;
    }
    std::vector<CInstance*> made;
};

TEST_F(MotionTest, ComponentsGiveDirectionAndSpeed) {
    const struct {
        const char* name;
        float h, v;
        float direction, speed;
    } rows[] = {
        {"at rest", 0, 0, 0, 0},
        {"3, -4", 3, -4, 53.130102f, 5},
        {"left", -1, 0, 180, 1},
        {"down", 0, 2, 270, 2},
        {"up", 0, -2, 90, 2},
        {"down right", 1, 1, 315, std::sqrt(2.0f)},
        {"speed within 0.0001 of 1 snaps", 0.99999f, 0, 0, 1},
    };
    for (const auto& row : rows) {
        CInstance* i = Make();
        i->SetHSpeed(row.h);
        i->SetVSpeed(row.v);
        // In the row at rest both setters receive the 0 already held and recompute nothing, so the
        // calculation is called by hand to cover the zero vector, which gives direction 0.
        if (row.h == 0 && row.v == 0) i->ComputeSpeedDirection();
        EXPECT_NEAR(i->i_direction, row.direction, 1e-4) << row.name;
        EXPECT_FLOAT_EQ(i->i_speed, row.speed) << row.name;
        EXPECT_TRUE(i->i_flags & INSTANCE_BBOX_DIRTY) << row.name;
    }
    CInstance* i = Make();
    i->SetHSpeed(3);
    i->SetVSpeed(-4);
    EXPECT_NE(i->i_direction, 53.0f) << "not snapped: 53.13 is not within 0.0001 of an integer";
}

TEST_F(MotionTest, DirectionAndSpeedGiveComponents) {
    const struct {
        const char* name;
        double direction;
        float speed;
        float stored, h, v;
    } rows[] = {
        {"a negative direction stays negative", -90, 2, -90, 0, 2},
        {"beyond 360 wraps", 450, 3, 90, 0, -3},
        {"45 degrees snaps to whole components", 45, std::sqrt(2.0f), 45, 1, -1},
        {"left", 180, 1, 180, -1, 0},
    };
    // A direction beyond 360 wraps (450 becomes 90), but -90 is kept as it is. The vertical part
    // is minus speed times the sine: 3 at 90 degrees gives vspeed -3.
    for (const auto& row : rows) {
        CInstance* i = Make();
        i->SetSpeed(row.speed);
        i->SetDirection(row.direction);
        EXPECT_FLOAT_EQ(i->i_direction, row.stored) << row.name;
        EXPECT_FLOAT_EQ(i->i_hspeed, row.h) << row.name;
        EXPECT_FLOAT_EQ(i->i_vspeed, row.v) << row.name;
    }
    CInstance* i = Make();
    i->SetSpeed(2);
    i->i_hspeed = 7;  // out of step on purpose
    i->SetSpeed(2);
    EXPECT_EQ(i->i_hspeed, 7.0f) << "setting the same speed recomputes nothing";
    // hspeed already holds 7 from the plain write, so the setter sees no change and the speed
    // stays 2, although the components no longer fit it.
    i->SetHSpeed(7);
    EXPECT_EQ(i->i_speed, 2.0f) << "nor does the same hspeed";
}

TEST_F(MotionTest, MotionAddSumsVectors) {
    CInstance* i = Make();
    // The two pushes are (3, 0) and (0, -4), which sum to (3, -4), a 3-4-5 triangle.
    i->AddMotion(0, 3);
    i->AddMotion(90, 4);
    EXPECT_FLOAT_EQ(i->i_hspeed, 3);
    EXPECT_FLOAT_EQ(i->i_vspeed, -4);
    EXPECT_FLOAT_EQ(i->i_speed, 5);
    EXPECT_NEAR(i->i_direction, 53.1301f, 1e-3);
}

TEST_F(MotionTest, FrictionAndGravity) {
    const struct {
        const char* name;
        float speed, friction;
        float expected;
    } rows[] = {
        {"friction larger than the speed stops it", 0.3f, 0.5f, 0},
        {"friction slows", 2, 0.5f, 1.5f},
        {"backwards too", -2, 0.5f, -1.5f},
        {"negative friction speeds up", 2, -0.5f, 2.5f},
        {"friction never starts a motion", 0, 0.5f, 0},
    };
    for (const auto& row : rows) {
        CInstance* i = Make();
        i->SetDirection(0);
        // Speed is written directly, so ComputeSpeedComponents has to bring hspeed into line
        // before friction is applied. Friction moves the speed toward 0 and stops there: 0.3 less
        // 0.5 gives 0, not -0.2, and -2 becomes -1.5.
        i->i_speed = row.speed;
        i->ComputeSpeedComponents();
        i->i_friction = row.friction;
        i->ApplyFrictionAndGravity();
        EXPECT_FLOAT_EQ(i->i_speed, row.expected) << row.name;
        EXPECT_FLOAT_EQ(i->i_hspeed, row.expected) << row.name;
        EXPECT_EQ(i->i_vspeed, 0.0f) << row.name;
    }

    CInstance* falling = Make();
    falling->i_gravity = 0.5f;
    // Each call adds 0.5 along the default gravity direction, so two calls reach vspeed 1.
    falling->ApplyFrictionAndGravity();
    falling->ApplyFrictionAndGravity();
    EXPECT_FLOAT_EQ(falling->i_vspeed, 1.0f) << "gravity direction 270 pulls down";
    EXPECT_NEAR(falling->i_hspeed, 0.0f, 1e-6) << "cos(270) in floats is not exactly 0, and hspeed is not snapped";
    EXPECT_FLOAT_EQ(falling->i_direction, 270);
    EXPECT_FLOAT_EQ(falling->i_speed, 1);
}

TEST_F(MotionTest, SettingThePositionMarksTheBoxOnlyWhenItMoves) {
    CInstance* i = Make(4, 5);
    i->i_flags = 0;
    i->SetPosition(4, 5);
    EXPECT_EQ(i->i_flags, 0u);
    i->SetPosition(4, 6);
    EXPECT_EQ(i->i_y, 6.0f);
    EXPECT_EQ(i->i_flags, INSTANCE_BBOX_DIRTY);
}

// One path of 100 pixels followed at 50 a step: half-way, then the end.
TEST_F(MotionTest, EveryEndActionAtTheEndOfThePath) {
    const struct {
        const char* name;
        int32_t action;
        std::vector<float> xs;  // x after each step
        std::vector<bool> ends;
        int32_t pathAfter;
        float speedAfter;
    } rows[] = {
        {"stop", PATH_END_STOP, {50, 100, 100}, {false, true, false}, -1, 50},
        {"restart", PATH_END_RESTART, {50, 0, 50, 0}, {false, true, false, true}, 0, 50},
        {"continue", PATH_END_CONTINUE, {50, 100, 150, 200}, {false, true, false, true}, 0, 50},
        {"reverse", PATH_END_REVERSE, {50, 100, 50, 0, 50}, {false, true, false, true, false}, 0, 50},
        {"unknown action stops at the end", 7, {50, 100, 100}, {false, true, false}, -1, 50},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Path_FreeAll();
        const int32_t path = Line();
        CInstance* i = Make();
        i->StartPath(path, false, row.action, 50, 1, 0);
        for (size_t step = 0; step < row.xs.size(); ++step) {
            // The result is true just on a step that reaches an end. Restart is back at x 0 within
            // that step, continue carries on from where the path ended, giving 150, and reverse
            // reports a second end at 0.
            EXPECT_EQ(i->AdvancePath(), row.ends[step]) << "step " << step;
            EXPECT_FLOAT_EQ(i->i_x, row.xs[step]) << "step " << step;
            EXPECT_EQ(i->i_y, 0.0f);
        }
        // pathAfter is used for its sign alone: 0 means the instance is still on the path, -1 that
        // the path was dropped.
        EXPECT_EQ(i->i_motion->path_index, row.pathAfter >= 0 ? path : -1);
        EXPECT_FLOAT_EQ(i->i_motion->path_speed, row.speedAfter);
    }
}

TEST_F(MotionTest, ABackwardsPathStartsAtItsEndAndReversesAtItsStart) {
    const int32_t path = Line();
    CInstance* i = Make(500, 500);
    // A negative speed begins at fraction 1, and absolute placement moves the instance from (500,
    // 500) to that end before a step is taken.
    i->StartPath(path, false, PATH_END_REVERSE, -50, 1, 0);
    EXPECT_EQ(i->i_motion->path_position, 1.0f);
    EXPECT_EQ(i->i_motion->path_positionprevious, 1.0f);
    EXPECT_EQ(i->i_x, 100.0f) << "absolute: moved to the end";
    EXPECT_EQ(i->i_y, 0.0f);
    EXPECT_FALSE(i->AdvancePath());
    EXPECT_FLOAT_EQ(i->i_x, 50);
    EXPECT_TRUE(i->AdvancePath());
    EXPECT_FLOAT_EQ(i->i_x, 0);
    EXPECT_FLOAT_EQ(i->i_motion->path_speed, 50) << "turned to +speed at fraction 0";
    EXPECT_FALSE(i->AdvancePath());
    EXPECT_FLOAT_EQ(i->i_x, 50);
}

TEST_F(MotionTest, OnAPathSpeedIsZeroAndTheDirectionFollowsThePath) {
    const int32_t path = Line(0, -100);  // straight up
    CInstance* i = Make(10, 20);
    // A speed is set beforehand to show that following a path zeroes it. The direction then comes
    // from the path.
    i->SetSpeed(3);
    i->StartPath(path, true, PATH_END_STOP, 25, 1, 0);
    EXPECT_EQ(i->i_x, 10.0f) << "relative: stays where it is";
    // Three steps of 25 stay short of the end at 100, so the stop action plays no part. Up means
    // smaller y: 20, -5, -30, -55.
    for (int step = 1; step <= 3; ++step) {
        i->AdvancePath();
        EXPECT_FLOAT_EQ(i->i_x, 10);
        EXPECT_FLOAT_EQ(i->i_y, 20 - 25.0f * step);
        EXPECT_EQ(i->i_speed, 0.0f);
        EXPECT_EQ(i->i_hspeed, 0.0f);
        EXPECT_EQ(i->i_vspeed, 0.0f);
        EXPECT_FLOAT_EQ(i->i_direction, 90);
    }
}

TEST_F(MotionTest, OrientationAndScaleTurnThePathAboutItsStart) {
    const int32_t path = Line();
    CInstance* i = Make(10, 10);
    i->StartPath(path, true, PATH_END_STOP, 50, 2, 90);
    // 50 pixels along a path scaled by 2 take a quarter of it: 25 path
    // pixels, 50 room pixels, turned to point up.
    EXPECT_FALSE(i->AdvancePath());
    EXPECT_NEAR(i->i_x, 10, 1e-3);
    EXPECT_NEAR(i->i_y, -40, 1e-3);
    EXPECT_FLOAT_EQ(i->i_motion->path_position, 0.25f);
}

TEST_F(MotionTest, StartingAPathThatCannotRunLeavesNoPath) {
    const int32_t line = Line();
    const int32_t empty = Path_Add();
    const struct {
        const char* name;
        int32_t path;
        float scale;
    } rows[] = {
        {"path_end", -1, 1},
        {"no such path", 40, 1},
        {"a path of length 0", empty, 1},
        {"a negative scale", line, -1},
    };
    for (const auto& row : rows) {
        // Placed away from the line's start at (0, 0), so an x still at 3 shows that a rejected
        // StartPath moved nothing, although it does create a motion record.
        CInstance* i = Make(3, 4);
        i->StartPath(row.path, false, PATH_END_STOP, 5, row.scale, 0);
        ASSERT_NE(i->i_motion, nullptr) << row.name;
        EXPECT_EQ(i->i_motion->path_index, -1) << row.name;
        EXPECT_FALSE(i->AdvancePath()) << row.name;
        EXPECT_EQ(i->i_x, 3.0f) << row.name;
    }
    CInstance* i = Make();
    // No StartPath came before, so the setter creates the motion record itself, with the timeline
    // at its defaults, and clamps the position into 0 to 1.
    i->SetPathPosition(1.5f);
    EXPECT_EQ(i->i_motion->path_position, 1.0f);
    i->SetPathPositionPrevious(-2);
    EXPECT_EQ(i->i_motion->path_positionprevious, 0.0f);
    EXPECT_EQ(i->i_motion->timeline_index, -1);
    EXPECT_EQ(i->i_motion->timeline_speed, 1.0f);
    EXPECT_FALSE(Make()->AdvancePath()) << "no motion record";
}

TEST_F(MotionTest, PointSpeedsScaleTheStep) {
    // Speed 50 percent at both ends: half a step's pixels per step.
    const int32_t index = Path_Add();
    CPath* path = Path_Data(index);
    path->SetClosed(false);
    path->AddPoint(0, 0, 50);
    path->AddPoint(100, 0, 50);
    CInstance* i = Make();
    i->StartPath(index, false, PATH_END_STOP, 20, 1, 0);
    // Point speeds are percentages of the path speed, so 20 at 50 percent moves 10 pixels.
    i->AdvancePath();
    EXPECT_FLOAT_EQ(i->i_x, 10);
    EXPECT_NEAR(path->GetTime(), 200.0f, 1e-3) << "100 pixels at half speed";
}

}  // namespace
