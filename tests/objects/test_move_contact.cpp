// Long contact walks: a walk of any length ends where the plain one-pixel
// walk ends (against boxes, precise masks and turned rectangles, with the
// collision tree on and off), and a walk of 2^31 pixels ends instead of
// testing two thousand million positions.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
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
constexpr float kFarAway = 2147483648.0f;  // 2^31 pixels

class MoveContact : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        Option_Bit26 = GetParam();
        Option_Bit27 = true;
        TestObjects_Reset();
        TestSprites_Clear();
        for (int i = 0; i < 3; ++i) TestSprites_Set(i, 1);
        TestSprites_Shape(0, 16, 16, 8, 8, SPRITE_COLLISION_BOX);
        mask = {0xC0, 0xE0, 0x70, 0x38, 0x1C, 0x0E, 0x07, 0x83};
        CSprite* precise = TestSprites_Shape(1, 8, 8, 4, 4, SPRITE_COLLISION_PRECISE);
        precise->m_packedMasks = mask.data();
        precise->m_packedMaskCount = 1;
        TestSprites_Shape(2, 20, 10, 10, 5, SPRITE_COLLISION_ROTATED_RECT);
        TestObjects_Add(0);
        TestObjects_Add(1);
        Object_Link();
        TestRoom_Open();
        Collision_ResetTree();
        Collision_ClearTargetMark();
    }
    void TearDown() override {
        Empty();
        TestRoom_Close();
        Object_FreeAll();
        TestSprites_Clear();
        Option_Bit26 = Option_Bit27 = false;
    }
    // A room with no instances.
    void Empty() {
        for (CInstance* i : made) {
            Instance_IdMap.Delete(i->i_id);
            delete i;
        }
        made.clear();
        TestRoom_Open();
        Collision_ResetTree();
        Collision_ClearTargetMark();
    }
    CInstance* Make(int object, int sprite, float x, float y, bool solid) {
        CInstance* i = new CInstance(100001 + static_cast<int32_t>(made.size()), object, true, x, y);
        i->SetSprite(sprite);
        if (solid) i->i_flags |= INSTANCE_SOLID;
        Instance_IdMap.Insert(i->i_id, i);
        TestRoom_Append(i);
        Collision_InsertInstance(i);
        made.push_back(i);
        return i;
    }
    std::vector<uint8_t> mask;
    std::vector<CInstance*> made;
};

// The walk exactly as its rule says: one pixel at a time, each position
// tested, for the whole distance.
void PlainWalk(CInstance* self, bool all, float direction, float maxdist) {
    const int64_t steps = maxdist > 0.0f ? static_cast<int64_t>(std::nearbyint(maxdist)) : 1000;
    const float a = direction * 3.1415927f / 180.0f;
    const float c = std::cos(a), s = std::sin(a);
    auto free = [&](float x, float y) { return all ? Command_PlaceEmpty(self, kAll, x, y) : Command_PlaceFree(self, x, y); };
    if (!free(self->i_x, self->i_y)) return;
    for (int64_t i = 0; i < steps; ++i) {
        const float nx = self->i_x + c, ny = self->i_y - s;
        if (!free(nx, ny)) return;
        self->SetPosition(nx, ny);
    }
}

// Where nothing stops a walk: the float sums of its steps, up to the point
// where a step no longer changes them.
std::pair<float, float> OpenWalk(float x, float y, float direction, int64_t steps) {
    const float a = direction * 3.1415927f / 180.0f;
    const float c = std::cos(a), s = std::sin(a);
    for (int64_t i = 0; i < steps; ++i) {
        if (x + c == x && y - s == y) break;
        x += c;
        y -= s;
    }
    return {x, y};
}

// Seeded rooms, one a walk: a walker sent thousands of pixels in some
// direction, an instance of one of three shapes (some turned, solid or not)
// placed on or beside its way more than a thousand pixels ahead, and others
// scattered around it. The walk ends where the plain walk ends, whether it
// stops at the one ahead, grazes past it, or leaves everything behind.
TEST_P(MoveContact, LongWalksEndWhereThePlainWalkEnds) {
    std::mt19937 rng(4242);
    std::uniform_real_distribution<float> pos(-500.0f, 500.0f), angle(0.0f, 360.0f), ahead(1100.0f, 4000.0f);
    std::uniform_real_distribution<float> aside(-30.0f, 30.0f);
    const float distances[] = {1500.0f, 3000.0f, 6000.0f};
    int stoppedLate = 0, wentAllTheWay = 0;
    for (int walk = 0; walk < 120; ++walk) {
        Empty();
        const float direction = walk % 4 == 0 ? 90.0f * static_cast<float>(rng() % 4) : angle(rng);
        const float maxdist = distances[rng() % 3];
        const bool all = rng() % 2;
        const float a = direction * 3.1415927f / 180.0f, d = ahead(rng), side = aside(rng);
        CInstance* target = Make(static_cast<int>(rng() % 2), static_cast<int>(rng() % 3),
                                 std::cos(a) * d + std::sin(a) * side, -std::sin(a) * d + std::cos(a) * side, rng() % 2);
        if (rng() % 3 == 0) target->SetImageAngle(angle(rng));
        const int others = static_cast<int>(rng() % 6);
        for (int i = 0; i < others; ++i) {
            CInstance* at = Make(static_cast<int>(rng() % 2), static_cast<int>(rng() % 3), pos(rng) * 6.0f,
                                 pos(rng) * 6.0f, rng() % 2);
            if (rng() % 3 == 0) at->SetImageAngle(angle(rng));
        }
        CInstance* self = Make(0, static_cast<int>(rng() % 3), 0.0f, 0.0f, false);
        if (rng() % 3 == 0) self->SetImageAngle(angle(rng));
        if (!Command_PlaceEmpty(self, kAll, 0.0f, 0.0f)) continue;  // starts inside another
        SCOPED_TRACE("walk " + std::to_string(walk) + " direction " + std::to_string(direction) + " maxdist " +
                     std::to_string(maxdist) + (all ? " all" : " solid"));
        PlainWalk(self, all, direction, maxdist);
        const float plainX = self->i_x, plainY = self->i_y;
        self->SetPosition(0.0f, 0.0f);
        Command_MoveContact(self, all, direction, maxdist);
        EXPECT_EQ(self->i_x, plainX);
        EXPECT_EQ(self->i_y, plainY);
        const double moved = std::hypot(double(plainX), double(plainY));
        if (moved > 1100.0 && moved < maxdist - 1.0) ++stoppedLate;
        if (moved > maxdist - 1.0) ++wentAllTheWay;
    }
    // Both ways a long walk can end were taken.
    EXPECT_GT(stoppedLate, 10);
    EXPECT_GT(wentAllTheWay, 10);
}

// A walk of 2^31 pixels: with nothing ahead it ends where its float sums stop
// changing (after some 2^24 steps); with a wall far ahead it stops at the
// wall as a shorter walk does; one that passes the wall behind goes on
// for good.
TEST_P(MoveContact, AWalkOfTwoToTheThirtyOnePixelsEnds) {
    Make(0, 0, -40.0f, 0.0f, true);    // behind
    Make(0, 0, 0.0f, 40.0f, true);     // below
    CInstance* walker = Make(1, 0, 0.0f, 0.0f, false);
    struct Row {
        float direction;
        bool blocked;  // by the wall behind, within a few dozen pixels
    } rows[] = {{0.0f, false}, {30.0f, false}, {90.0f, false}, {135.0f, false}, {180.0f, true}, {200.0f, true}};
    for (const Row& row : rows) {
        const float direction = row.direction;
        SCOPED_TRACE(direction);
        walker->SetPosition(0.0f, 0.0f);
        if (row.blocked) {
            PlainWalk(walker, false, direction, 100.0f);
            EXPECT_GT(walker->i_x, -30.0f);
        } else {
            const std::pair<float, float> end = OpenWalk(0.0f, 0.0f, direction, 2147483648LL);
            walker->i_x = end.first;
            walker->i_y = end.second;
        }
        const float expectX = walker->i_x, expectY = walker->i_y;
        walker->SetPosition(0.0f, 0.0f);
        Command_MoveContact(walker, false, direction, kFarAway);
        EXPECT_EQ(walker->i_x, expectX);
        EXPECT_EQ(walker->i_y, expectY);
    }
    // A wall 100000 pixels ahead.
    Make(0, 0, 100000.0f, 0.0f, true);
    walker->SetPosition(0.0f, 0.0f);
    PlainWalk(walker, true, 0.0f, 200000.0f);
    const float wallX = walker->i_x;
    EXPECT_LT(wallX, 100000.0f);
    walker->SetPosition(0.0f, 0.0f);
    Command_MoveContact(walker, true, 0.0f, kFarAway);
    EXPECT_EQ(walker->i_x, wallX);
    EXPECT_EQ(walker->i_y, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(TreeOnAndOff, MoveContact, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Tree" : "Walk"; });

}  // namespace
