// Particle types, systems, emitters and the creation of particles: the slot
// discipline of the tables, the defaults and setters, the random draws of a
// new particle, array growth, bursts over the four region shapes and the
// console messages of missing systems, types and emitters.
#include <cmath>
#include <vector>

#include "particle_test_support.h"

namespace {

using Tables = ParticleTest;

// Destroying a type leaves a hole and does not shift its neighbours: after slot 1 goes, two types
// live in three slots, so ids held elsewhere keep their meaning.
TEST_F(Tables, TypeSlotsReuseTheLowestEmptyOne) {
    EXPECT_EQ(ParticleType_Create(), 0);
    EXPECT_EQ(ParticleType_Create(), 1);
    EXPECT_EQ(ParticleType_Create(), 2);
    ParticleType_Destroy(1);
    EXPECT_FALSE(ParticleType_Exists(1));
    EXPECT_EQ(ParticleType_Count(), 2);
    // The hole at 1 is filled before the table grows, which is why the slot count below is still 3
    // and not 4.
    EXPECT_EQ(ParticleType_Create(), 1);
    EXPECT_EQ(Particle_TypeSlots, 3);
    // Bad indices are ignored.
    ParticleType_Destroy(-1);
    // Index 7 lies past the three slots. The setter must neither write there nor bring a type into
    // being, so index 3, the first one past the end, is still free.
    ParticleType_Size(7, 1, 2, 3, 4);
    EXPECT_FALSE(ParticleType_Exists(3));
}

// Clearing a type is a partial reset. The test sets values of both kinds, those that go back to
// their defaults and those that survive, so a change that wipes the whole struct fails here.
TEST_F(Tables, ClearKeepsTheAdditiveFlagAndColoursFourToSix) {
    const int32_t t = ParticleType_Create();
    ParticleType_Blend(t, true);
    ParticleType_ColorRGB(t, 1, 2, 3, 4, 5, 6);
    ParticleType_Speed(t, 3, 4, 5, 6);
    // The two-value form fills all three alphas, with the middle one halfway between the ends:
    // (0.6 + 0.0) / 2 = 0.3.
    ParticleType_Alpha2(t, 0.6f, 0.0f);
    EXPECT_FLOAT_EQ(Type(t)->alpha1, 0.6f);
    EXPECT_FLOAT_EQ(Type(t)->alpha2, 0.3f);
    EXPECT_FLOAT_EQ(Type(t)->alpha3, 0.0f);
    ParticleType_Clear(t);
    const ParticleType* type = Type(t);
    EXPECT_TRUE(type->additive);
    // The array counts from 0, so colours four to six are elements 3 to 5. Only the first three go
    // back to white.
    EXPECT_EQ(type->colour[3], 4);
    EXPECT_EQ(type->colour[5], 6);
    EXPECT_EQ(type->colour[0], 0xFFFFFF);
    EXPECT_EQ(type->colourMode, 0);
    EXPECT_EQ(type->speedMin, 0.0f);
    EXPECT_EQ(type->lifeMin, 100);
    EXPECT_EQ(type->gravityDirection, 270.0f);
    EXPECT_EQ(type->sprite, -1);
    EXPECT_TRUE(type->animate);
}

TEST_F(Tables, RangeDrawsOfANewParticle) {
    const int32_t s = ParticleSystem_Create(-1, true);
    const int32_t t = ParticleType_Create();
    // The minimum is above the maximum here. Such a range counts as empty and gives its minimum,
    // so each size is 0.4 and nothing between 0.3 and 0.4.
    ParticleType_Size(t, 0.4f, 0.3f, 0, 0);
    // A life is drawn as a real number and then cut to an integer: 10 + 10 * 0.99 = 19.9 becomes
    // 19. With ten equally likely results, the chance that 400 draws miss a given one is 0.9^400,
    // practically zero, so the two flags can be tested without a fixed seed.
    ParticleType_Life(t, 10, 20);
    ParticleSystem_Particles_Create(s, t, 400, 0, 0);
    bool sawTen = false, sawNineteen = false;
    for (int32_t i = 0; i < 400; ++i) {
        EXPECT_FLOAT_EQ(At(s, i).size, 0.4f);
        EXPECT_GE(At(s, i).life, 10);
        EXPECT_LE(At(s, i).life, 19);  // truncated, never 20
        sawTen |= At(s, i).life == 10;
        sawNineteen |= At(s, i).life == 19;
        EXPECT_LT(At(s, i).wigglePhase, 100000);
        EXPECT_EQ(At(s, i).frameOffset, 0);
    }
    EXPECT_TRUE(sawTen && sawNineteen);
    ParticleType_Life(t, 5, 5);
    ParticleSystem_Particles_Create(s, t, 1, 0, 0);
    // New particles are appended, so the one made after the first 400 is at index 400. Its range 5
    // to 5 is empty and gives exactly 5.
    EXPECT_EQ(At(s, 400).life, 5);
}

TEST_F(Tables, ColourModesAtBirth) {
    const int32_t s = ParticleSystem_Create(-1, true);
    const int32_t red = ParticleType_Create();
    // Only the first component has a range; the other two are fixed at 0. Red sits in the low
    // byte, so masking that byte off must leave 0 whatever was drawn.
    ParticleType_ColorRGB(red, 0, 255, 0, 0, 0, 0);
    const int32_t two = ParticleType_Create();
    ParticleType_Color2(two, 0x0000FF, 0xFF0000);
    const int32_t hsv = ParticleType_Create();
    ParticleType_ColorHSV(hsv, 0, 0, 0, 0, 300, 400);  // value clamped to 255: white
    ParticleSystem_Particles_Create(s, red, 50, 0, 0);
    for (int32_t i = 0; i < 50; ++i) EXPECT_EQ(At(s, i).colour & ~0xFF, 0) << i;
    ParticleSystem_Particles_Create(s, two, 1, 0, 0);
    // At birth a two-colour type shows its first colour; the second plays no part yet.
    EXPECT_EQ(At(s, 50).colour, 0x0000FF);
    ParticleSystem_Particles_Create(s, hsv, 1, 0, 0);
    EXPECT_EQ(At(s, 51).colour, 0xFFFFFF);
    // A colour given to the call wins over the type's own, which would have been 0x0000FF.
    ParticleSystem_Particles_CreateColour(s, two, 0x123456, 1, 0, 0);
    EXPECT_EQ(At(s, 52).colour, 0x123456);
}

TEST_F(Tables, ShapedRandomDraws) {
    // Any distribution other than 1 and 2 is linear: one draw.
    Random_SetSeed(7);
    // The first number after the seed is kept as a yardstick. Seeding again with 7 makes the next
    // draw the same u, so the result must be 10 + 10 * u.
    const double u = Random_Real(1.0);
    Random_SetSeed(7);
    EXPECT_FLOAT_EQ(Particle_Random(7, 10.0f, 20.0f), static_cast<float>(10.0 + 10.0 * u));
    // An empty range returns low without drawing.
    Random_SetSeed(7);
    EXPECT_EQ(Particle_Random(1, 5.0f, 5.0f), 5.0f);
    // The generator still gives the first number of the seed, which holds only if the call above
    // drew nothing. Seeded sequences depend on this.
    EXPECT_EQ(Random_Real(1.0), u);
    // Gaussian draws stay in range and gather in the middle; inverse
    // gaussian ones at the ends.
    int middle[3] = {0, 0, 0};
    // The loop variable is both the distribution number and the index of its counter, with 0 as
    // the linear reference.
    for (int d = 0; d < 3; ++d)
        for (int i = 0; i < 2000; ++i) {
            const float v = Particle_Random(d, 0.0f, 1.0f);
            ASSERT_GE(v, 0.0f);
            ASSERT_LE(v, 1.0f);
            middle[d] += v > 0.25f && v < 0.75f;
        }
    // A linear draw lands in the middle half about 1000 times in 2000, with a standard deviation
    // near 22. The margin of 300 is far beyond chance, so the comparison needs no seed.
    EXPECT_GT(middle[1], middle[0] + 300);
    EXPECT_LT(middle[2], middle[0] - 300);
}

TEST_F(Tables, CreationGrowsTheArrayAndBurstsSizeItExactly) {
    const int32_t s = ParticleSystem_Create(-1, true);
    const int32_t t = ParticleType_Create();
    // Made one at a time, the particles leave spare room in the array: 300 places for 250. A burst
    // knows its number beforehand, so the second system below gets exactly 250.
    for (int i = 0; i < 250; ++i) ParticleSystem_Particles_Create(s, t, 1, 0, 0);
    EXPECT_EQ(System(s)->count, 250);
    EXPECT_EQ(System(s)->capacity, 300);
    const int32_t b = ParticleSystem_Create(-1, true);
    const int32_t e = ParticleEmitter_Create(b);
    ParticleEmitter_Burst(b, e, t, 250);
    EXPECT_EQ(System(b)->count, 250);
    EXPECT_EQ(System(b)->capacity, 250);
    EXPECT_EQ(ParticleSystem_ParticleCount(b), 250);
    ParticleSystem_ClearParticles(b);
    EXPECT_EQ(ParticleSystem_ParticleCount(b), 0);
    // Clearing gives up the array as well as the count, so code that keeps a pointer to a particle
    // must not use it after this.
    EXPECT_EQ(System(b)->capacity, 0);
}

// A burst of -n emits one particle with a chance of 1 in n. For -1 that is certain, so 100 bursts
// give exactly 100.
TEST_F(Tables, NegativeBurstsEmitOneByChance) {
    const int32_t s = ParticleSystem_Create(-1, true);
    const int32_t t = ParticleType_Create();
    const int32_t e = ParticleEmitter_Create(s);
    for (int i = 0; i < 100; ++i) ParticleEmitter_Burst(s, e, t, -1);
    EXPECT_EQ(ParticleSystem_ParticleCount(s), 100);
    ParticleSystem_ClearParticles(s);
    for (int i = 0; i < 4000; ++i) ParticleEmitter_Burst(s, e, t, -4);
    // 4000 bursts at 1 in 4 give 1000 on average with a standard deviation of about 27, so the
    // tolerance of 120 is more than four deviations wide.
    EXPECT_NEAR(ParticleSystem_ParticleCount(s), 1000, 120);
}

TEST_F(Tables, RegionShapesBoundTheirPoints) {
    const int32_t s = ParticleSystem_Create(-1, true);
    const int32_t t = ParticleType_Create();
    const int32_t e = ParticleEmitter_Create(s);
    for (int32_t distribution = 0; distribution < 3; ++distribution) {
        // Each shape starts from an empty system, because the checks read particles 0 to 499 and
        // would otherwise see those of the shape before.
        ParticleSystem_ClearParticles(s);
        ParticleEmitter_Region(s, e, 0, 100, 0, 50, 1, distribution);
        ParticleEmitter_Burst(s, e, t, 500);
        for (int32_t i = 0; i < 500; ++i) {
            // The point is scaled to a unit square centred on 0, where the ellipse is a circle of
            // radius 0.5. For example (100, 25) gives u = 0.5 and v = 0, which is 0.25, just on
            // the edge. The small allowance covers float rounding.
            const double u = At(s, i).x / 100.0 - 0.5, v = At(s, i).y / 50.0 - 0.5;
            EXPECT_LE(u * u + v * v, 0.25 + 1e-6) << distribution;
        }
        ParticleSystem_ClearParticles(s);
        // Shape 2 is a diamond that touches the middles of the region's sides: in the scaled
        // square the distances from the centre add up to at most 0.5.
        ParticleEmitter_Region(s, e, 0, 100, 0, 50, 2, distribution);
        ParticleEmitter_Burst(s, e, t, 500);
        for (int32_t i = 0; i < 500; ++i)
            EXPECT_LE(std::fabs(At(s, i).x / 100.0 - 0.5) + std::fabs(At(s, i).y / 50.0 - 0.5), 0.5 + 1e-6);
        ParticleSystem_ClearParticles(s);
        ParticleEmitter_Region(s, e, 0, 100, 0, 50, 3, distribution);
        ParticleEmitter_Burst(s, e, t, 500);
        // Shape 3 is the line from (0, 0) to (100, 50), so y is half of x whichever distribution
        // picked the point.
        for (int32_t i = 0; i < 500; ++i) EXPECT_NEAR(At(s, i).y, At(s, i).x / 2.0f, 1e-4);
    }
}

// The particles a seeded burst must give, computed here from the draws in
// their documented order: region point, then the particle's own draws.
struct Expected {
    float x, y, speed, direction, angle, size;
    int32_t life, phase;
};

// The span is taken in double and rounded to float once, at the end. An empty or reversed range
// returns its minimum and draws nothing, so it also leaves the sequence of random numbers where it
// was.
float Range(float min, float max) {
    const double span = static_cast<double>(max) - min;
    return span > 0 ? static_cast<float>(min + span * Random_Real(1.0)) : min;
}

// The caller must seed the generator just before, since the result rests wholly on the order of
// the draws. Moving one of the lines below changes that particle and, through the shifted
// sequence, those after it.
std::vector<Expected> Model(int shape, float x0, float x1, float y0, float y1, int n) {
    std::vector<Expected> out;
    for (int i = 0; i < n; ++i) {
        float u, v;
        do {
            // Each try takes two draws, and for the ellipse a point outside the circle is thrown
            // away and both are drawn again. The number of draws per particle therefore varies.
            u = static_cast<float>(Random_Real(1.0));
            v = static_cast<float>(Random_Real(1.0));
        } while (shape == 1 && (u - 0.5f) * (u - 0.5f) + (v - 0.5f) * (v - 0.5f) > 0.25f);
        Expected p;
        p.x = x0 + (x1 - x0) * u;
        // The line uses u for both coordinates, yet v has been drawn all the same. Skipping that
        // draw would shift the speed and everything after it.
        p.y = y0 + (y1 - y0) * (shape == 3 ? u : v);
        p.speed = Range(1, 3);
        p.direction = Range(0, 360);
        p.angle = Range(10, 20);
        p.life = static_cast<int32_t>(Range(30, 60));
        p.size = Range(0.5f, 1.5f);
        p.phase = Random_Int(100000);
        out.push_back(p);
    }
    return out;
}

TEST_F(Tables, SeededBurstsGiveTheModelsParticles) {
    const int32_t s = ParticleSystem_Create(-1, true);
    const int32_t t = ParticleType_Create();
    // These ranges must match the literals in Model. The zeros are there so that no other term
    // changes the values at birth.
    ParticleType_Speed(t, 1, 3, 0, 0);
    ParticleType_Direction(t, 0, 360, 0, 0);
    ParticleType_Orientation(t, 10, 20, 0, 0, false);
    ParticleType_Life(t, 30, 60);
    ParticleType_Size(t, 0.5f, 1.5f, 0, 0);
    const int32_t e = ParticleEmitter_Create(s);
    struct Case {
        const char* name;
        int shape;
    } cases[] = {{"ellipse", 1}, {"line", 3}};
    for (const Case& c : cases) {
        ParticleSystem_ClearParticles(s);
        ParticleEmitter_Region(s, e, 10, 110, 20, 70, c.shape, 0);
        // The seed is set after the region and directly before the burst, then set again for the
        // model, so both consume the same numbers from the start.
        Random_SetSeed(99);
        ParticleEmitter_Burst(s, e, t, 5);
        Random_SetSeed(99);
        const std::vector<Expected> want = Model(c.shape, 10, 110, 20, 70, 5);
        // A short burst must stop the test here, because the loop below reads five particles.
        ASSERT_EQ(ParticleSystem_ParticleCount(s), 5) << c.name;
        for (int i = 0; i < 5; ++i) {
            const Particle& p = At(s, i);
            // The comparisons are exact, not near: the model rounds to float at the same points as
            // the code under test, so a change in the order of arithmetic can show up here too.
            EXPECT_EQ(p.x, want[i].x) << c.name << i;
            EXPECT_EQ(p.y, want[i].y) << c.name << i;
            EXPECT_EQ(p.speed, want[i].speed) << c.name << i;
            EXPECT_EQ(p.direction, want[i].direction) << c.name << i;
            EXPECT_EQ(p.angle, want[i].angle) << c.name << i;
            EXPECT_EQ(p.life, want[i].life) << c.name << i;
            EXPECT_EQ(p.size, want[i].size) << c.name << i;
            EXPECT_EQ(p.wigglePhase, want[i].phase) << c.name << i;
            EXPECT_EQ(p.age, 0);
            EXPECT_EQ(p.alpha, 1.0f);
        }
    }
}

TEST_F(Tables, EmittersKeepTheirSlots) {
    const int32_t s = ParticleSystem_Create(-1, true);
    EXPECT_EQ(ParticleEmitter_Create(s), 0);
    EXPECT_EQ(ParticleEmitter_Create(s), 1);
    EXPECT_EQ(ParticleEmitter_Count, 2);
    ParticleEmitter_Region(s, 0, 1, 2, 3, 4, 1, 2);
    ParticleEmitter_Destroy(s, 0);
    EXPECT_FALSE(ParticleEmitter_Exists(s, 0));
    EXPECT_EQ(ParticleEmitter_Count, 1);
    EXPECT_EQ(ParticleEmitter_Create(s), 0);
    // The region call above gave this slot an xMax of 2, which must not leak into the emitter that
    // takes the slot over.
    EXPECT_EQ(System(s)->emitters[0].xMax, 0.0f);  // a reused slot starts empty
    EXPECT_EQ(ParticleEmitter_Create(-3), -1);
    ParticleSystem_Clear(s);
    // Clearing the system drops its emitters and their slots, and takes them off the global count,
    // but the system keeps its own id.
    EXPECT_EQ(ParticleEmitter_Count, 0);
    EXPECT_TRUE(ParticleSystem_Exists(s));
    EXPECT_EQ(System(s)->emitterSlots, 0);
}

TEST_F(Tables, ClearRestoresTheSystemDefaults) {
    const int32_t s = ParticleSystem_Create(-1, true);
    ParticleSystem_Depth(s, 40);
    ParticleSystem_Position(s, 3, 4);
    ParticleSystem_DrawOrder(s, false);
    ParticleSystem_AutomaticDraw(s, false);
    ParticleSystem_AutomaticUpdate(s, false);
    ParticleSystem_Clear(s);
    const ParticleSystem* sys = System(s);
    EXPECT_TRUE(sys->oldToNew && sys->automaticDraw && sys->automaticUpdate);
    EXPECT_EQ(sys->depth, 0.0f);
    EXPECT_EQ(sys->x, 0.0f);
    // A cleared system still occupies slot 0, so the next one gets 1. Only destroying it makes 0
    // available again.
    EXPECT_EQ(ParticleSystem_Create(-1, true), 1);
    ParticleSystem_Destroy(0);
    EXPECT_EQ(ParticleSystem_Count(), 1);
    EXPECT_EQ(ParticleSystem_Create(-1, true), 0);
}

TEST_F(Tables, MessagesHaveNoLineBreak) {
    const int32_t s = ParticleSystem_Create(-1, true);
    const int32_t t = ParticleType_Create();
    const int32_t e = ParticleEmitter_Create(s);
    // The whole console text is compared, so a line break at the end would fail the test.
    EXPECT_EQ(ConsoleOf([&] { ParticleSystem_Particles_Create(9, t, 1, 0, 0); }),
              "part_particles_create :: particle system does not exist!");
    EXPECT_EQ(ConsoleOf([&] { ParticleSystem_Particles_Create(s, 9, 1, 0, 0); }),
              "part_particles_create :: particle type does not exist!");
    EXPECT_EQ(ConsoleOf([&] { ParticleEmitter_Stream(9, 0, t, 1); }),
              "part_emitter_stream :: particle system does not exist!");
    EXPECT_EQ(ConsoleOf([&] { ParticleEmitter_Stream(s, 5, t, 1); }),
              "part_emitter_stream :: specified emitter does not exist");
    // A burst with a missing type writes the message once per particle.
    EXPECT_EQ(Occurrences(ConsoleOf([&] { ParticleEmitter_Burst(s, e, 9, 10); }), "type does not exist!"), 10);
    // A destroyed emitter's slot still takes stream values.
    ParticleEmitter_Destroy(s, e);
    // Index 5 above was never a slot, while this one was and still lies within the table, so the
    // call stays silent and the value is stored.
    EXPECT_EQ(ConsoleOf([&] { ParticleEmitter_Stream(s, e, t, 3); }), "");
    EXPECT_EQ(System(s)->emitters[e].streamNumber, 3);
}

TEST_F(Tables, HostileCountsAndNumbers) {
    const int32_t s = ParticleSystem_Create(-1, true);
    const int32_t t = ParticleType_Create();
    // The request is cut to the limit, and a full system then takes none of the ten that follow.
    ParticleSystem_Particles_Create(s, t, 2000000000, 0, 0);
    EXPECT_EQ(ParticleSystem_ParticleCount(s), kParticleLimit);
    ParticleSystem_Particles_Create(s, t, 10, 0, 0);
    EXPECT_EQ(ParticleSystem_ParticleCount(s), kParticleLimit);
    ParticleSystem_ClearParticles(s);
    const float nan = std::nanf("");
    const int32_t e = ParticleEmitter_Create(s);
    ParticleType_Size(t, nan, nan, nan, nan);
    // The width of this range, 2^32 - 1, does not fit in an int32_t.
    ParticleType_Life(t, INT32_MIN, INT32_MAX);
    // Shapes 0 and 4 and distributions 3 and 4 lie outside the values that have a form of their
    // own. The main check of this loop is that it ends at all.
    for (int shape = 0; shape < 5; ++shape) {
        ParticleEmitter_Region(s, e, nan, INFINITY, -INFINITY, nan, shape, shape);
        ParticleEmitter_Burst(s, e, t, 20);
        // INT32_MIN has no positive counterpart in 32 bits, so the 1 in n rule for negative
        // numbers cannot simply negate it.
        ParticleEmitter_Burst(s, e, t, INT32_MIN);
    }
    // The stream number takes effect in the update, which must hold to the same limit as direct
    // creation.
    ParticleEmitter_Stream(s, e, t, 2000000000);
    ParticleSystem_Update(s);
    EXPECT_LE(ParticleSystem_ParticleCount(s), kParticleLimit);
}

}  // namespace
