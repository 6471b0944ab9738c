// The planners on a room of 10 x 10 boxes: the potential step's choice of
// direction under the turn limit, turning in place when boxed in, the stored
// settings' lower bounds, and the potential path's two ways to give up
// (too long a walk, too long a stall), each leaving the instance in place.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "assets/sprite.h"
#include "objects/collision_index.h"
#include "objects/instance.h"
#include "objects/motion_planning.h"
#include "objects/object.h"
#include "objects/objects.h"
#include "objects/path.h"
#include "world_support.h"

namespace {

constexpr int32_t kAll = -3;

class Planners : public ::testing::Test {
protected:
    void SetUp() override {
        TestObjects_Reset();
        TestSprites_Clear();
        TestSprites_Set(0, 1);
        CSprite* s = Sprite_Data(0);
        s->m_width = s->m_height = 10;
        s->m_xOrigin = s->m_yOrigin = 5;
        s->m_bboxLeft = s->m_bboxTop = 0;
        s->m_bboxRight = s->m_bboxBottom = 9;
        TestObjects_Add(0);
        TestObjects_Add(1);
        Object_Link();
        TestRoom_Open();
        Collision_ResetTree();
        MotionPlan_PotentialSettings(30, 10, 3, true);
        self = Make(0, 100, 100, false);
    }
    void TearDown() override {
        for (CInstance* i : made) {
            Instance_IdMap.Delete(i->i_id);
            delete i;
        }
        made.clear();
        TestRoom_Close();
        Collision_ResetTree();
        Object_FreeAll();
        TestSprites_Clear();
        MotionPlan_PotentialSettings(30, 10, 3, true);
    }
    CInstance* Make(int object, float x, float y, bool solid) {
        CInstance* i = new CInstance(100001 + static_cast<int32_t>(made.size()), object, true, x, y);
        i->SetSprite(0);
        if (solid) i->i_flags |= INSTANCE_SOLID;
        Instance_IdMap.Insert(i->i_id, i);
        TestRoom_Append(i);
        Collision_InsertInstance(i);
        made.push_back(i);
        return i;
    }
    // Solid boxes all round the caller, 12 pixels out.
    void BoxIn() {
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                if (dx || dy) Make(1, 100.0f + 12.0f * dx, 100.0f + 12.0f * dy, true);
    }
    CInstance* self = nullptr;
    std::vector<CInstance*> made;
};

TEST_F(Planners, PotentialStepTurnsNoFurtherThanTheMaximum) {
    // The goal lies 45 degrees up-right; from direction 0 the first try within
    // 30 degrees is 45 - 20 = 25.
    self->SetDirection(0);
    EXPECT_FALSE(MotionPlan_PotentialStep(self, kAll, false, 200, 0, 4));
    EXPECT_NEAR(self->i_direction, 25.0f, 1e-3);
    EXPECT_NEAR(self->i_x, 100.0f + 4.0f * std::cos(25.0f * 3.1415927f / 180.0f), 1e-3);
    EXPECT_NEAR(self->i_y, 100.0f - 4.0f * std::sin(25.0f * 3.1415927f / 180.0f), 1e-3);
}

TEST_F(Planners, BoxedInTurnsInPlaceBySettings) {
    BoxIn();
    const struct {
        const char* name;
        float maxRotation, rotationStep, ahead;
        bool onSpot;
        float turned;
    } rows[] = {
        {"defaults: 30 degrees", 30, 10, 3, true, 30},
        {"values below 1 store 1", 0, -5, 0.5f, true, 1},
        {"NaN stores 1", std::nanf(""), std::nanf(""), std::nanf(""), true, 1},
        {"rotate on the spot off", 30, 10, 3, false, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        MotionPlan_PotentialSettings(row.maxRotation, row.rotationStep, row.ahead, row.onSpot);
        self->SetDirection(100);
        EXPECT_FALSE(MotionPlan_PotentialStep(self, kAll, false, 300, 100, 4));
        EXPECT_NEAR(self->i_direction, 100 + row.turned, 1e-3);
        EXPECT_EQ(self->i_x, 100);
        EXPECT_EQ(self->i_y, 100);
    }
}

TEST_F(Planners, PotentialPathsGiveUpAndPutTheInstanceBack) {
    CPath path;
    self->SetDirection(10);
    // Boxed in and turning: the length stays 0, so the stall ends it.
    BoxIn();
    EXPECT_FALSE(MotionPlan_PotentialPath(self, &path, kAll, false, 300, 100, 4, 5));
    EXPECT_EQ(path.GetCount(), 1 + 101) << "the start, then a point a step until the 101st equal length";
    EXPECT_EQ(self->i_x, 100);
    EXPECT_NEAR(self->i_direction, 10, 1e-3);
    // Walls above and below aside, a solid wall ahead makes the walk round
    // longer than the straight distance: factor 1 gives up.
    for (CInstance* i : made)
        if (i != self) i->SetPosition(-500, -500);
    for (int y = 0; y <= 200; y += 10) Make(1, 140, static_cast<float>(y), true);
    EXPECT_FALSE(MotionPlan_PotentialPath(self, &path, kAll, false, 300, 100, 4, 1));
    EXPECT_EQ(self->i_x, 100);
    // Invalid step sizes and factors change nothing.
    path.Clear();
    path.AddPoint(1, 2, 100);
    EXPECT_FALSE(MotionPlan_PotentialPath(self, &path, kAll, false, 300, 100, 0, 2));
    EXPECT_FALSE(MotionPlan_PotentialPath(self, &path, kAll, false, 300, 100, 4, 0.5f));
    EXPECT_FALSE(MotionPlan_LinearPath(self, &path, kAll, false, 300, 100, -1));
    EXPECT_EQ(path.GetCount(), 1);
    // A clear way: reached, the path ends on the goal.
    EXPECT_TRUE(MotionPlan_PotentialPath(self, &path, kAll, false, 100, 20, 4, 2));
    EXPECT_EQ(path.GetPoint(path.GetCount() - 1).y, 20);
    EXPECT_EQ(self->i_y, 100);
}

}  // namespace
