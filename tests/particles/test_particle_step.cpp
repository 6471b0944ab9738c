// One step of a particle system: ageing and the death and step spawns (the
// count read afresh, so spawned particles age in the same pass), motion with
// gravity and the speed floor, the unwrapped direction without gravity, the
// alpha over life, the streams, and steps that would never end.
#include <cmath>

#include "particle_test_support.h"

namespace {

using Step = ParticleTest;

// A positive number spawns that many particles per death, and a negative one spawns a single
// particle with a chance of one in its absolute value. For -3, 3000 deaths give about 1000; the
// band of 150 either way is more than five standard deviations wide, and the fixture's fixed seed
// keeps runs repeatable.
TEST_F(Step, DeathSpawnsLeaveTheirParticlesWhereTheOnesDying) {
    struct Case {
        const char* name;
        int32_t deathNumber;
        int dying;
        int low, high;  // spawned particles expected
    } cases[] = {{"two each", 2, 10, 20, 20}, {"one each", -1, 10, 10, 10}, {"a third", -3, 3000, 850, 1150}};
    for (const Case& c : cases) {
        // Starts each case with empty tables, so no particle or type of the previous case is left.
        Particle_InitTables();
        const int32_t s = ParticleSystem_Create(-1, true);
        const int32_t a = ParticleType_Create();
        const int32_t b = ParticleType_Create();
        // A life of 1 makes a single update enough to kill every particle of this type.
        ParticleType_Life(a, 1, 1);
        ParticleType_Life(b, 50, 50);
        ParticleType_Death(a, c.deathNumber, b);
        ParticleSystem_Particles_Create(s, a, c.dying, 12.5f, -3.0f);
        ParticleSystem_Update(s);
        const int32_t n = ParticleSystem_ParticleCount(s);
        EXPECT_GE(n, c.low) << c.name;
        EXPECT_LE(n, c.high) << c.name;
        for (int32_t i = 0; i < n; ++i) {
            EXPECT_EQ(At(s, i).type, b);
            EXPECT_EQ(At(s, i).x, 12.5f);
            EXPECT_EQ(At(s, i).y, -3.0f);
            EXPECT_EQ(At(s, i).age, 1);  // aged in the pass that made them
        }
    }
}

TEST_F(Step, AStepSpawnOfTheOwnTypeIsAnErrorEveryStep) {
    const int32_t s = ParticleSystem_Create(-1, true);
    const int32_t a = ParticleType_Create();
    ParticleType_Step(a, 1, a);
    ParticleSystem_Particles_Create(s, a, 2, 0, 0);
    for (int step = 0; step < 3; ++step) {
        const std::string out = ConsoleOf([&] { ParticleSystem_Update(s); });
        // Two particles each try to spawn once per step, so the message appears twice; the refused
        // spawns leave the count at 2.
        EXPECT_EQ(Occurrences(out, "Error: a particle cannot spawn another of the same type"), 2) << step;
        EXPECT_EQ(ParticleSystem_ParticleCount(s), 2);
    }
}

TEST_F(Step, ParticlesSpawnedInAPassAgeAndSpawnInIt) {
    const int32_t s = ParticleSystem_Create(-1, true);
    const int32_t a = ParticleType_Create();
    const int32_t b = ParticleType_Create();
    const int32_t c = ParticleType_Create();
    // The chain a to b to c finishes within one update because new particles are appended behind
    // the one being stepped and the pass reaches them too. Type c spawns nothing, which ends it.
    ParticleType_Step(a, 1, b);
    ParticleType_Step(b, 1, c);
    ParticleSystem_Particles_Create(s, a, 1, 0, 0);
    ParticleSystem_Update(s);
    ASSERT_EQ(ParticleSystem_ParticleCount(s), 3);
    EXPECT_EQ(At(s, 1).type, b);
    EXPECT_EQ(At(s, 1).age, 1);
    EXPECT_EQ(At(s, 2).type, c);
    EXPECT_EQ(At(s, 2).age, 1);
}

// Three particles in one system, each testing one rule: index 0 gravity, index 1 the speed floor,
// index 2 the growing direction.
TEST_F(Step, Motion) {
    const int32_t s = ParticleSystem_Create(-1, true);
    const int32_t grav = ParticleType_Create();
    ParticleType_Speed(grav, 2, 2, 0, 0);
    ParticleType_Gravity(grav, 0.5f, 270);
    const int32_t slow = ParticleType_Create();
    ParticleType_Speed(slow, 1, 1, -0.3f, 0);
    const int32_t turn = ParticleType_Create();
    ParticleType_Direction(turn, 0, 0, 10, 0);
    ParticleSystem_Particles_Create(s, grav, 1, 0, 0);
    ParticleSystem_Particles_Create(s, slow, 1, 0, 0);
    ParticleSystem_Particles_Create(s, turn, 1, 0, 0);
    ParticleSystem_Update(s);
    // On the screen the velocity is (2, 0.5).
    EXPECT_NEAR(At(s, 0).direction, 345.96f, 0.01f);
    // Gravity of 0.5 towards 270 degrees points down, where y grows. The speed is sqrt(2 * 2 + 0.5
    // * 0.5) = 2.0616, and the direction 360 - 14.04 = 345.96. The position already moves by this
    // new velocity.
    EXPECT_NEAR(At(s, 0).speed, 2.0616f, 0.0001f);
    EXPECT_NEAR(At(s, 0).x, 2.0f, 1e-4f);
    EXPECT_NEAR(At(s, 0).y, 0.5f, 1e-4f);
    EXPECT_EQ(At(s, 0).previousX, 0.0f);
    // The speed loses 0.3 a step; the fourth step would reach -0.2 and is held at 0, so the
    // particle stops rather than reversing.
    const float speeds[] = {0.7f, 0.4f, 0.1f, 0.0f, 0.0f};
    EXPECT_NEAR(At(s, 1).speed, speeds[0], 1e-6f);
    for (int i = 1; i < 5; ++i) {
        ParticleSystem_Update(s);
        EXPECT_NEAR(At(s, 1).speed, speeds[i], 1e-6f) << i;
    }
    // Brings the total to 1 + 4 + 35 = 40 steps. At 10 degrees each that makes 400, not wrapped
    // round to 40.
    for (int i = 5; i < 40; ++i) ParticleSystem_Update(s);
    EXPECT_FLOAT_EQ(At(s, 2).direction, 400.0f);
}

TEST_F(Step, AlphaFollowsTheThreeAlphasOverLife) {
    const int32_t s = ParticleSystem_Create(-1, true);
    const int32_t a = ParticleType_Create();
    ParticleType_Alpha3(a, 1, 1, 0);
    ParticleType_Life(a, 10, 10);
    ParticleSystem_Particles_Create(s, a, 1, 0, 0);
    // The first half of the life blends from alpha 1 to 1, the second from 1 to 0. Age 6 of 10 is
    // a fifth into the second half, giving 0.8. Age 10 removes the particle, so alpha 0 is never
    // seen.
    const float want[] = {1, 1, 1, 1, 1, 0.8f, 0.6f, 0.4f, 0.2f};
    for (int age = 1; age <= 9; ++age) {
        ParticleSystem_Update(s);
        ASSERT_EQ(At(s, 0).age, age);
        EXPECT_NEAR(At(s, 0).alpha, want[age - 1], 1e-6f) << age;
    }
    ParticleSystem_Update(s);
    EXPECT_EQ(ParticleSystem_ParticleCount(s), 0);
}

TEST_F(Step, TwoColourTypesReachTheSecondColourAtTheEnd) {
    const int32_t s = ParticleSystem_Create(-1, true);
    const int32_t a = ParticleType_Create();
    ParticleType_Color2(a, 0x000000, 0xFFFFFF);
    ParticleType_Life(a, 4, 4);
    ParticleSystem_Particles_Create(s, a, 1, 0, 0);
    EXPECT_EQ(At(s, 0).colour, 0x000000);
    ParticleSystem_Update(s);
    ParticleSystem_Update(s);
    EXPECT_EQ(At(s, 0).colour, 0x808080);  // half-way, 127.5 rounds to even
    ParticleSystem_Update(s);
    // Three quarters of the way: 255 * 0.75 = 191.25, which rounds to 191, or 0xBF. A fourth step
    // would remove the particle.
    EXPECT_EQ(At(s, 0).colour, 0xBFBFBF);
}

TEST_F(Step, DestroyedTypesAgeButNeitherMoveNorSpawn) {
    const int32_t s = ParticleSystem_Create(-1, true);
    const int32_t a = ParticleType_Create();
    ParticleType_Speed(a, 5, 5, 0, 0);
    ParticleType_Life(a, 3, 3);
    ParticleType_Death(a, 5, a);
    ParticleSystem_Particles_Create(s, a, 4, 0, 0);
    // The particles keep the life of 3 they got at creation, so they still die on time, but speed
    // and death spawn are read from the type and no longer apply.
    ParticleType_Destroy(a);
    ParticleSystem_Update(s);
    EXPECT_EQ(At(s, 0).x, 0.0f);
    EXPECT_EQ(At(s, 0).age, 1);
    ParticleSystem_Update(s);
    ParticleSystem_Update(s);
    EXPECT_EQ(ParticleSystem_ParticleCount(s), 0);
}

TEST_F(Step, StreamsEmitAfterTheStepAndOnlyAutomaticSystemsAdvance) {
    const int32_t s = ParticleSystem_Create(-1, true);
    const int32_t manual = ParticleSystem_Create(-1, true);
    ParticleSystem_AutomaticUpdate(manual, false);
    const int32_t a = ParticleType_Create();
    const int32_t e = ParticleEmitter_Create(s);
    ParticleEmitter_Stream(s, e, a, 3);
    ParticleSystem_Particles_Create(manual, a, 1, 0, 0);
    ParticleSystem_UpdateAll();
    // The system is stepped while still empty, and the stream then adds three particles, which is
    // why they have age 0.
    EXPECT_EQ(ParticleSystem_ParticleCount(s), 3);
    EXPECT_EQ(At(s, 0).age, 0);  // stepped first in the next step
    EXPECT_EQ(At(manual, 0).age, 0);
    ParticleSystem_UpdateAll();
    // The first three aged to 1 before three more arrived.
    EXPECT_EQ(ParticleSystem_ParticleCount(s), 6);
    EXPECT_EQ(At(s, 0).age, 1);
    ParticleEmitter_Destroy(s, e);
    ParticleSystem_UpdateAll();
    // Destroying the emitter stops the stream but leaves the particles it made.
    EXPECT_EQ(ParticleSystem_ParticleCount(s), 6);
}

TEST_F(Step, AnOwnTypeDeathSpawnOfLifeOneEnds) {
    const int32_t s = ParticleSystem_Create(-1, true);
    const int32_t a = ParticleType_Create();
    ParticleType_Life(a, 1, 1);
    ParticleType_Death(a, 1, a);
    ParticleSystem_Particles_Create(s, a, 3, 0, 0);
    // Each new particle reaches age 1 in the pass that made it, dies and spawns its successor, so
    // the pass keeps extending itself until the limit stops the spawning.
    ParticleSystem_Update(s);  // would run for ever without the particle limit
    EXPECT_EQ(ParticleSystem_ParticleCount(s), 0);
}

}  // namespace
