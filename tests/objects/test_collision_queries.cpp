// Collision queries and moves on a room of instances: every tree-served
// query answers as the linear walk does on a seeded random room (boxes,
// precise masks and rotated rectangles, scaled and turned, moving between
// rounds), and the moves of the caller (contact, outside, bounce in both
// forms, snap) follow their rules with the collision tree on and off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "assets/sprite.h"
#include "objects/collision_index.h"
#include "objects/instance.h"
#include "objects/instance_queries.h"
#include "objects/object.h"
#include "objects/objects.h"
#include "runtime/runtime.h"
#include "world_support.h"

namespace {

constexpr int32_t kAll = -3;

class CollisionWorld : public ::testing::Test {
protected:
    void SetUp() override {
        Option_Bit26 = true;
        Option_Bit27 = true;  // rounding, whatever the tree option: both ways see the same boxes
        TestObjects_Reset();
        TestSprites_Clear();
        for (int i = 0; i < 4; ++i) TestSprites_Set(i, 1);
        TestSprites_Shape(0, 16, 16, 8, 8, SPRITE_COLLISION_BOX);
        // A precise 8 x 8 sprite: solid on its diagonal band and one corner.
        mask = {0xC0, 0xE0, 0x70, 0x38, 0x1C, 0x0E, 0x07, 0x83};
        CSprite* precise = TestSprites_Shape(1, 8, 8, 4, 4, SPRITE_COLLISION_PRECISE);
        precise->m_packedMasks = mask.data();
        precise->m_packedMaskCount = 1;
        TestSprites_Shape(2, 20, 10, 10, 5, SPRITE_COLLISION_ROTATED_RECT);
        TestSprites_Shape(3, 10, 10, 0, 0, SPRITE_COLLISION_BOX);
        TestObjects_Add(0);
        TestObjects_Add(1, 0);
        TestObjects_Add(2);
        TestObjects_Add(3);
        Object_Link();
        TestRoom_Open();
        Collision_ResetTree();
        Collision_ClearTargetMark();
    }
    void TearDown() override {
        for (CInstance* i : made) {
            Instance_IdMap.Delete(i->i_id);
            delete i;
        }
        made.clear();
        TestRoom_Close();
        Collision_ResetTree();
        Collision_ClearTargetMark();
        Object_FreeAll();
        TestSprites_Clear();
        Option_Bit26 = Option_Bit27 = false;
    }
    CInstance* Make(int object, int sprite, float x, float y) {
        CInstance* i = new CInstance(100001 + static_cast<int32_t>(made.size()), object, true, x, y);
        i->SetSprite(sprite);
        Instance_IdMap.Insert(i->i_id, i);
        TestRoom_Append(i);
        Collision_InsertInstance(i);
        made.push_back(i);
        return i;
    }
    std::vector<uint8_t> mask;
    std::vector<CInstance*> made;
};

std::vector<int32_t> Ids(const InstanceHitList& hits) {
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < hits.count; ++i) ids.push_back(hits.items[i]->i_id);
    std::sort(ids.begin(), ids.end());
    return ids;
}

// One round of questions, answered the way the tree option says.
struct Answers {
    std::vector<std::vector<int32_t>> lists;
    std::vector<int> flags;
};

TEST_F(CollisionWorld, TreeAndWalkGiveTheSameAnswers) {
    std::mt19937 rng(777);
    std::uniform_real_distribution<float> pos(-20.0f, 420.0f), frac(-0.5f, 0.5f), scale(0.5f, 2.5f), angle(0, 360);
    for (int i = 0; i < 200; ++i) {
        const int object = static_cast<int>(rng() % 4);
        CInstance* at = Make(object, static_cast<int>(rng() % 4), pos(rng), pos(rng));
        if (rng() % 3 == 0) at->SetImageAngle(angle(rng));
        if (rng() % 3 == 0) at->SetImageXScale(scale(rng) * (rng() % 2 ? 1.0f : -1.0f));
        if (rng() % 4 == 0) at->i_flags |= INSTANCE_SOLID;
        if (i % 17 == 5) at->SetSprite(-1);  // no shape at all
        if (i % 23 == 7) at->i_flags |= INSTANCE_DEACTIVATED;
    }
    const int32_t designators[] = {kAll, 0, 1, 2, 100010, 999};
    auto ask = [&](std::mt19937 questions) {
        Answers a;
        for (int q = 0; q < 60; ++q) {
            const int32_t d = designators[questions() % 6];
            CInstance* self = made[questions() % made.size()];
            const bool precise = questions() % 2, notme = questions() % 2;
            const float x1 = pos(questions) + frac(questions), y1 = pos(questions), x2 = x1 + pos(questions) / 4;
            const float y2 = y1 + pos(questions) / 4 - 50;
            InstanceHitList rect, line, place;
            Command_CollisionRectangle(self, d, precise, notme, &rect, x1, y1, x2, y2);
            Command_CollisionLine(self, d, precise, notme, &line, x1, y1, x2, y2);
            Command_InstancePlace(self, d, &place, x1, y1);
            a.lists.push_back(Ids(rect));
            a.lists.push_back(Ids(line));
            a.lists.push_back(Ids(place));
            a.flags.push_back(Command_CollisionRectangle(self, d, precise, notme, nullptr, x1, y1, x2, y2) != nullptr);
            a.flags.push_back(Command_PlaceMeeting(self, d, x1, y1));
            a.flags.push_back(Command_PlaceEmpty(self, d, x1, y1));
            a.flags.push_back(Command_PlaceFree(self, x1, y1));
            InstanceHitList_Free(&rect);
            InstanceHitList_Free(&line);
            InstanceHitList_Free(&place);
        }
        return a;
    };
    for (int round = 0; round < 8; ++round) {
        // Moves, turns and new sprites while the tree keeps up.
        for (int m = 0; m < 40; ++m) {
            CInstance* at = made[rng() % made.size()];
            switch (rng() % 4) {
                case 0: at->SetPosition(pos(rng), pos(rng)); break;
                case 1: at->SetImageAngle(angle(rng)); break;
                case 2: at->SetImageYScale(scale(rng)); break;
                default: at->SetSprite(static_cast<int>(rng() % 4)); break;
            }
        }
        const unsigned seed = static_cast<unsigned>(rng());
        Option_Bit26 = true;
        const Answers tree = ask(std::mt19937(seed));
        Option_Bit26 = false;
        const Answers walk = ask(std::mt19937(seed));
        Option_Bit26 = true;
        ASSERT_EQ(tree.lists.size(), walk.lists.size());
        for (size_t i = 0; i < tree.lists.size(); ++i)
            ASSERT_EQ(tree.lists[i], walk.lists[i]) << "round " << round << " list " << i;
        ASSERT_EQ(tree.flags, walk.flags) << "round " << round;
    }
}

TEST_F(CollisionWorld, PointQueriesSeeTheMaskAndTheCaller) {
    CInstance* a = Make(0, 1, 100, 100);  // precise, origin (4, 4): pixel (0, 0) at (96, 96)
    CInstance* b = Make(2, 0, 100, 100);
    // (96, 97) is solid in row 1 (0xE0); (100, 96) is empty in row 0 (0xC0).
    EXPECT_EQ(Command_CollisionPoint(nullptr, 0, true, false, nullptr, 96.2f, 97.2f), a);
    EXPECT_EQ(Command_CollisionPoint(nullptr, 0, true, false, nullptr, 100.5f, 96.5f), nullptr);
    EXPECT_EQ(Command_CollisionPoint(nullptr, 0, false, false, nullptr, 100.5f, 96.5f), a);
    EXPECT_EQ(Command_CollisionPoint(a, kAll, false, true, nullptr, 100.5f, 96.5f), b);
    EXPECT_EQ(Command_CollisionPoint(a, a->i_id, false, true, nullptr, 100.5f, 96.5f), nullptr);
    EXPECT_EQ(Command_InstanceNearest(kAll, 0, 0), a);  // a tie: the first in walk order
    EXPECT_EQ(Command_InstanceNearest(a->i_id, 0, 0), nullptr);
    EXPECT_EQ(Command_InstanceNumber(kAll), 2);
    // NaN coordinates find nothing, and a NaN place is not free.
    EXPECT_EQ(Command_CollisionRectangle(nullptr, kAll, false, false, nullptr, NAN, 0, 200, 200), nullptr);
    EXPECT_FALSE(Command_PlaceFree(a, NAN, 5));
    // Huge coordinates give a whole-range query box, no wrap.
    EXPECT_NE(Command_CollisionRectangle(nullptr, kAll, false, false, nullptr, -1e30f, -1e30f, 1e30f, 1e30f), nullptr);
}

// The moves, with the tree on and off.
class CollisionMoves : public CollisionWorld, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        CollisionWorld::SetUp();
        Option_Bit26 = GetParam();
    }
};

TEST_P(CollisionMoves, ContactAndOutside) {
    // 10 x 10 boxes with the origin at the top left.
    CInstance* wall = Make(3, 3, 50, 0);
    wall->i_flags |= INSTANCE_SOLID;
    Collision_InsertInstance(wall);
    CInstance* mover = Make(2, 3, 0, 0);
    Command_MoveContact(mover, false, 0, 0);
    EXPECT_FLOAT_EQ(mover->i_x, 40);  // 41 would share column 50
    Command_MoveContact(mover, false, 180, 5);
    EXPECT_FLOAT_EQ(mover->i_x, 35);  // at most maxdist steps
    mover->SetPosition(45, 0);
    Command_MoveContact(mover, false, 180, 0);
    EXPECT_FLOAT_EQ(mover->i_x, 45);  // overlapping: no move
    EXPECT_TRUE(Command_MoveOutside(mover, false, 180, 0));
    EXPECT_FLOAT_EQ(mover->i_x, 40);
    EXPECT_TRUE(Command_MoveOutside(mover, false, 180, 0));  // free already: stays
    EXPECT_FLOAT_EQ(mover->i_x, 40);
    mover->SetPosition(45, 0);
    EXPECT_FALSE(Command_MoveOutside(mover, false, 180, 2));
    EXPECT_FLOAT_EQ(mover->i_x, 43);
    // Against all instances, a non-solid one stops it too.
    wall->i_flags &= ~INSTANCE_SOLID;
    mover->SetPosition(0, 0);
    Command_MoveContact(mover, false, 0, 0);
    EXPECT_FLOAT_EQ(mover->i_x, 1000);
    mover->SetPosition(0, 0);
    Command_MoveContact(mover, true, 0, 0);
    EXPECT_FLOAT_EQ(mover->i_x, 40);
}

TEST_P(CollisionMoves, BounceOffWallsAndCorners) {
    CInstance* wall = Make(3, 3, 20, 0);  // column x 20..29
    wall->i_flags |= INSTANCE_SOLID;
    CInstance* floor = Make(3, 3, 0, 20);  // row y 20..29
    floor->i_flags |= INSTANCE_SOLID;
    Collision_InsertInstance(wall);
    Collision_InsertInstance(floor);
    CInstance* ball = Make(2, 3, 5, 0);
    struct Row {
        const char* name;
        float x, y, h, v, h2, v2;
    } rows[] = {
        {"vertical wall: h only", 8, 0, 5, 0, -5, 0},
        {"floor: v only", 0, 8, 0, 5, 0, -5},
        {"corner: both", 8, 8, 5, 5, -5, -5},
        {"open ground: nothing", 0, 0, -1, -1, -1, -1},
    };
    for (const Row& r : rows) {
        ball->SetPosition(r.x, r.y);
        ball->i_xprevious = r.x;
        ball->i_yprevious = r.y;
        ball->SetHSpeed(r.h);
        ball->SetVSpeed(r.v);
        Command_MoveBounce(ball, false, false);
        EXPECT_FLOAT_EQ(ball->i_hspeed, r.h2) << r.name;
        EXPECT_FLOAT_EQ(ball->i_vspeed, r.v2) << r.name;
    }
    // Precise: a wide wall straight ahead; the sweeps meet free probes at
    // equal angles either side, so the new direction is lo + hi + 180.
    floor->i_flags &= ~INSTANCE_SOLID;
    CInstance* tall = Make(3, 3, 20, -40);
    tall->i_flags |= INSTANCE_SOLID;
    tall->SetImageYScale(10);
    Collision_InsertInstance(tall);
    ball->SetPosition(8, 20);
    ball->i_xprevious = 8;
    ball->i_yprevious = 20;
    ball->SetDirection(0);
    ball->SetSpeed(4);
    Command_MoveBounce(ball, true, false);
    EXPECT_FLOAT_EQ(ball->i_direction, 180);
    // Free both ways and not overlapping: nothing changes.
    ball->SetPosition(-100, 20);
    ball->SetDirection(0);
    Command_MoveBounce(ball, true, false);
    EXPECT_FLOAT_EQ(ball->i_direction, 0);
}

TEST_P(CollisionMoves, SnapRoundsHalvesToEven) {
    CInstance* i = Make(2, 3, 48, 7);
    Command_MoveSnap(i, 32, 0);
    EXPECT_FLOAT_EQ(i->i_x, 64);
    EXPECT_FLOAT_EQ(i->i_y, 7);
    i->SetPosition(80, 7);
    Command_MoveSnap(i, 32, 0);
    EXPECT_FLOAT_EQ(i->i_x, 64);
}

INSTANTIATE_TEST_SUITE_P(TreeOnAndOff, CollisionMoves, ::testing::Bool());

}  // namespace
