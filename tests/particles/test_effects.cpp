// The built-in effects: the two shared systems and the 35 types made on first
// use, sizes, the rate factor at room speeds above 30, the particle counts
// and placements of the recipes, and clearing.
#include "particle_test_support.h"

namespace {

// Runs effects through the public create call and then inspects the particles and types they left
// in the two shared systems. Each test starts from fresh tables and a current room of 640 by 480
// at speed 30. The first argument of Effect_Create picks the system, true for the one read through
// Below() and false for Above(). The tests read those indices after an effect has been created,
// since that call is what makes the systems.
class Effects : public ParticleTest {
protected:
    void SetUp() override {
        ParticleTest::SetUp();
        MakeRoom(640, 480, 30);
        // The base TearDown does not restore this global, and the rate factor test leaves it at
        // 45, so it is set before each test.
        Run_Fps = 30;
    }
    int32_t Below() { return Effect_BelowSystem(); }
    int32_t Above() { return Effect_AboveSystem(); }
};

TEST_F(Effects, AnUnknownKindStillMakesTheSystemsAndTypes) {
    const int32_t game = ParticleType_Create();
    Effect_Create(true, 12, 1, 0xFFFFFF, 10, 10);
    ASSERT_TRUE(ParticleSystem_Exists(Below()));
    ASSERT_TRUE(ParticleSystem_Exists(Above()));
    // The 35 effect types plus the one created above.
    EXPECT_EQ(ParticleType_Count(), 36);
    EXPECT_EQ(game, 0);  // the effect types come after the game's
    EXPECT_EQ(ParticleSystem_ParticleCount(Below()) + ParticleSystem_ParticleCount(Above()), 0);
    EXPECT_EQ(System(Below())->depth, 100000.0f);
    EXPECT_EQ(System(Above())->depth, -100000.0f);
    // A second effect makes nothing more.
    Effect_Create(false, 6, 0, 0xFF, 1, 1);
    EXPECT_EQ(ParticleType_Count(), 36);
    EXPECT_EQ(ParticleSystem_Count(), 2);
    EXPECT_EQ(ParticleSystem_ParticleCount(Above()), 1);
}

TEST_F(Effects, SizesAndCounts) {
    struct Case {
        const char* name;
        int32_t kind, size, count;
    } cases[] = {{"small smoke", 4, 0, 6},        {"medium smoke", 4, 1, 11},    {"size 5 is medium", 4, 5, 11},
                 {"size -1 is medium", 4, -1, 11}, {"large smoke", 4, 2, 16},     {"explosion", 0, 0, 21},
                 {"large firework", 3, 2, 250},    {"small firework", 3, 0, 75},  {"ring", 1, 1, 1},
                 {"snow", 11, 2, 7},               {"rain", 10, 0, 2},            {"cloud", 9, 2, 1}};
    for (const Case& c : cases) {
        Effect_Create(true, c.kind, c.size, 0x00FF00, 100, 100);
        EXPECT_EQ(ParticleSystem_ParticleCount(Below()), c.count) << c.name;
        // Without this the counts would add up in the shared system: medium smoke would read 6 +
        // 11 = 17.
        Effect_Clear();
    }
}

// The factor multiplies speeds and divides lifetimes, so an explosion covers about the same ground
// in the same time. At 45 frames it is 30/45: life 10 becomes 15, and 15 becomes 22.5, truncated
// to 22.
TEST_F(Effects, RateFactorScalesExplosions) {
    struct Case {
        const char* name;
        int32_t speed, fps;
        float factor;
        int32_t lifeMin, lifeMax;
        float speedStart, slow;
    } cases[] = {{"speed 30", 30, 30, 1.0f, 10, 15, 2.0f, -0.1f},
                 {"speed 60 at 60", 60, 60, 0.5f, 20, 30, 1.0f, -0.05f},
                 {"speed 60 at 45", 60, 45, 30.0f / 45.0f, 15, 22, 2.0f * 30.0f / 45.0f, -0.1f * 30.0f / 45.0f}};
    for (const Case& c : cases) {
        room->m_speed = c.speed;
        Run_Fps = c.fps;
        EXPECT_FLOAT_EQ(Effect_RateFactor(), c.factor) << c.name;
        Effect_Create(false, 0, 0, 0x0000FF, 50, 60);
        const int32_t s = Above();
        ASSERT_EQ(ParticleSystem_ParticleCount(s), 21) << c.name;
        // Particle 0 belongs to the main burst, so its type carries the scaled settings; the last
        // of the 21 particles is the separate black one.
        const ParticleType* main = Type(At(s, 0).type);
        EXPECT_EQ(main->lifeMin, c.lifeMin) << c.name;
        EXPECT_EQ(main->lifeMax, c.lifeMax) << c.name;
        EXPECT_FLOAT_EQ(main->speedMin, c.speedStart) << c.name;
        EXPECT_FLOAT_EQ(main->speedIncrease, c.slow) << c.name;
        for (int i = 0; i < 20; ++i) {
            EXPECT_EQ(At(s, i).colour, 0x0000FF);
            EXPECT_GE(At(s, i).life, c.lifeMin);
            EXPECT_LT(At(s, i).life, c.lifeMax);
        }
        EXPECT_EQ(At(s, 20).colour, 0);  // the black puff
        Effect_Clear();
    }
}

TEST_F(Effects, RainFallsFromAboveTheRoom) {
    // The position far outside the room has no influence on where the drops land. The bounds below
    // fit the 640 by 480 room of SetUp; 768 is 1.2 times 640.
    Effect_Create(true, 10, 2, 0xFFFFFF, -500, -500);
    const int32_t s = Below();
    ASSERT_EQ(ParticleSystem_ParticleCount(s), 9);
    for (int i = 0; i < 9; ++i) {
        EXPECT_GE(At(s, i).x, 0.0f);
        EXPECT_LT(At(s, i).x, 768.0f);
        EXPECT_GE(At(s, i).y, -30.0f);
        EXPECT_LT(At(s, i).y, -10.0f);
        EXPECT_EQ(At(s, i).life, 96);
        EXPECT_EQ(At(s, i).direction, 260.0f);
    }
}

TEST_F(Effects, ClearEmptiesBothSystemsAndKeepsThem) {
    Effect_Create(true, 3, 1, 0xFFFFFF, 0, 0);
    Effect_Create(false, 3, 1, 0xFFFFFF, 0, 0);
    const int32_t below = Below(), above = Above();
    Effect_Clear();
    EXPECT_EQ(ParticleSystem_ParticleCount(below), 0);
    EXPECT_EQ(ParticleSystem_ParticleCount(above), 0);
    Effect_Create(true, 3, 1, 0xFFFFFF, 0, 0);
    EXPECT_EQ(Below(), below);
    // No game type exists in this test, so the effect types alone make up the count, and a
    // repeated effect adds none.
    EXPECT_EQ(ParticleType_Count(), 35);
    // A destroyed effect system is made again; reset tables make new types.
    ParticleSystem_Destroy(below);
    Effect_Create(true, 3, 1, 0xFFFFFF, 0, 0);
    EXPECT_TRUE(ParticleSystem_Exists(Below()));
    Particle_InitTables();
    Effect_Create(true, 6, 1, 0xFFFFFF, 0, 0);
    EXPECT_EQ(ParticleType_Count(), 35);
    EXPECT_EQ(ParticleSystem_ParticleCount(Below()), 1);
}

}  // namespace
