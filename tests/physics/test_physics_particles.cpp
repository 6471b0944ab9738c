// The particle layer and its builtins: the registry's order, group lattices
// and the group table, the step (free fall, deletion at the next step, a
// pile resting on a ground, wall and rigid particles), the data written to
// buffers, the debug drawing of particles, the no-world messages and the
// refusal of hostile sizes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "data/buffer.h"
#include "data/data.h"
#include "physics/physics_particles.h"
#include "physics_support.h"
#include "script/function_table.h"

namespace {

// Compares names one by one and gives null for an unknown name, which Call turns into a test
// failure.
const ParticleBuiltin* Find(const char* name) {
    for (const ParticleBuiltin& b : Physics_ParticleBuiltins)
        if (std::strcmp(b.name, name) == 0) return &b;
    return nullptr;
}

// Calls a particle builtin with number arguments; its result (12345 when
// the handler left it untouched).
double Call(const char* name, std::vector<double> numbers = {}) {
    const ParticleBuiltin* b = Find(name);
    if (!b) {
        // The failure is recorded and NaN returned, which compares unequal to everything, so a
        // misspelt name cannot pass an equality check by chance.
        ADD_FAILURE() << "no builtin " << name;
        return NAN;
    }
    // One element more than needed, so that data() points at a real value even for a call without
    // arguments.
    std::vector<RValue> args(numbers.size() + 1);
    for (size_t i = 0; i < numbers.size(); ++i) RValue_SetReal(&args[i], numbers[i]);
    RValue result;
    // The marker value separates a handler that wrote a result from one that wrote nothing.
    RValue_SetReal(&result, 12345.0);
    // The handler gets null for both instances and the true number of arguments. It is called
    // directly, so no registered argument count is enforced on the way.
    b->handler(&result, nullptr, nullptr, static_cast<int>(numbers.size()), args.data());
    return result.real;
}

// begin with everything 0 but the given particle flags, group flags, position.
void Begin(double flags, double groupFlags, double x, double y, double angle = 0, double vx = 0, double vy = 0,
           double angular = 0) {
    // The last four values are the same for every group in these tests. The definition stays in
    // force after group_end, so later groups can reuse it until the next begin.
    Call("physics_particle_group_begin", {flags, groupFlags, x, y, angle, vx, vy, angular, 0xFF, 1, 1, 0});
}

class PhysicsParticlesTest : public ::testing::Test {
protected:
    // No world is made here: each test calls TestWorld_Begin with the scale and rate it needs, and
    // TearDown ends it.
    void SetUp() override { TestObjects_Reset(); }
    void TearDown() override {
        TestWorld_End();
        Object_FreeAll();
    }
    // Looks up the particle system through the room's current world, so it must be called after
    // TestWorld_Begin. Tests use it to read positions, velocities and flags in metres, past the
    // pixel conversion of the builtins.
    PhysicsParticleSystem* Particles() { return PhysicsWorld_Particles(Physics_Host.Room_CurrentPhysicsWorld()); }
};

// This one needs neither objects nor a world, so it stands outside the fixture.
TEST(PhysicsParticleRegistry, The98NamesStandInOrder) {
    const char* const golden[] = {
        "physics_world_create", "physics_world_gravity", "physics_world_update_speed",
        "physics_world_update_iterations", "physics_world_draw_debug", "physics_pause_enable",
        "physics_fixture_create", "physics_fixture_set_kinematic", "physics_fixture_set_awake",
        "physics_fixture_set_density", "physics_fixture_set_restitution", "physics_fixture_set_friction",
        "physics_fixture_set_collision_group", "physics_fixture_set_sensor", "physics_fixture_set_linear_damping",
        "physics_fixture_set_angular_damping", "physics_fixture_set_circle_shape", "physics_fixture_set_box_shape",
        "physics_fixture_set_edge_shape", "physics_fixture_set_polygon_shape", "physics_fixture_set_chain_shape",
        "physics_fixture_add_point", "physics_fixture_bind", "physics_fixture_bind_ext", "physics_fixture_delete",
        "physics_apply_force", "physics_apply_impulse", "physics_apply_angular_impulse", "physics_apply_local_force",
        "physics_apply_local_impulse", "physics_apply_torque", "physics_mass_properties", "physics_draw_debug",
        "physics_test_overlap", "physics_remove_fixture", "physics_get_friction", "physics_get_density",
        "physics_get_restitution", "physics_set_friction", "physics_set_density", "physics_set_restitution",
        "physics_joint_distance_create", "physics_joint_rope_create", "physics_joint_revolute_create",
        "physics_joint_prismatic_create", "physics_joint_pulley_create", "physics_joint_wheel_create",
        "physics_joint_gear_create", "physics_joint_weld_create", "physics_joint_friction_create",
        "physics_joint_enable_motor", "physics_joint_get_value", "physics_joint_set_value", "physics_joint_delete",
        "physics_particle_create", "physics_particle_delete", "physics_particle_delete_region_circle",
        "physics_particle_delete_region_box", "physics_particle_delete_region_poly", "physics_particle_set_flags",
        "physics_particle_set_category_flags", "physics_particle_draw", "physics_particle_draw_ext",
        "physics_particle_count", "physics_particle_get_data", "physics_particle_get_data_particle",
        "physics_particle_group_begin", "physics_particle_group_circle", "physics_particle_group_box",
        "physics_particle_group_polygon", "physics_particle_group_add_point", "physics_particle_group_end",
        "physics_particle_group_join", "physics_particle_group_delete", "physics_particle_group_count",
        "physics_particle_group_get_data", "physics_particle_group_get_mass", "physics_particle_group_get_inertia",
        "physics_particle_group_get_centre_x", "physics_particle_group_get_centre_y",
        "physics_particle_group_get_vel_x", "physics_particle_group_get_vel_y", "physics_particle_group_get_ang_vel",
        "physics_particle_group_get_x", "physics_particle_group_get_y", "physics_particle_group_get_angle",
        "physics_particle_set_group_flags", "physics_particle_get_group_flags", "physics_particle_get_max_count",
        "physics_particle_get_radius", "physics_particle_get_density", "physics_particle_get_damping",
        "physics_particle_get_gravity_scale", "physics_particle_set_max_count", "physics_particle_set_radius",
        "physics_particle_set_density", "physics_particle_set_damping", "physics_particle_set_gravity_scale",
    };
    static_assert(sizeof golden / sizeof golden[0] == 98, "98 names");
    // The function table may already hold entries, so the names are compared from the count before
    // registration onwards.
    const int32_t before = Function_Count;
    Physics_RegisterFunctions();
    ASSERT_EQ(Function_Count - before, 98);
    // Both name and position must match: adding, removing or moving a single registration shifts
    // every later entry and fails here.
    for (int32_t i = 0; i < 98; ++i) EXPECT_STREQ(Function_Table[before + i].name, golden[i]) << i;
    // A sample of the argument counts, checked because Call passes its own count and would not
    // notice a wrong one.
    const std::pair<const char*, int32_t> counts[] = {
        {"physics_particle_create", 8}, {"physics_particle_draw_ext", 9}, {"physics_particle_group_begin", 12},
        {"physics_particle_group_circle", 2}, {"physics_particle_group_box", 3}, {"physics_particle_group_polygon", 1},
        {"physics_particle_group_add_point", 3}, {"physics_particle_get_data_particle", 3},
    };
    for (const auto& c : counts) EXPECT_EQ(Find(c.first)->argumentCount, c.second) << c.first;
}

TEST_F(PhysicsParticlesTest, ABoxGroupFillsItsLatticeAroundItsPosition) {
    TestWorld_Begin(0.1f, 60);
    Call("physics_particle_set_radius", {2});
    EXPECT_NEAR(Call("physics_particle_get_radius"), 2.0, 1e-5);
    Begin(0, 0, 160, 200);
    // Lattice points are spaced 3 pixels for a radius of 2, that is 0.75 of the diameter, and are
    // centred on the group's position. A half width of 20 holds -18 to 18, which is 13 columns,
    // and a half height of 10 holds -9 to 9, which is 7 rows.
    Call("physics_particle_group_box", {20, 10, 0});
    const double group = Call("physics_particle_group_end");
    // Handles are slot numbers, so the first group of a new world is 0 and a failure has to be
    // told from it by -1.
    ASSERT_EQ(group, 0);
    EXPECT_EQ(Call("physics_particle_group_count", {group}), 91);  // 13 x 7 at stride 3 pixels
    EXPECT_EQ(Call("physics_particle_count"), 91);
    EXPECT_NEAR(Call("physics_particle_group_get_centre_x", {group}), 160, 1e-3);
    EXPECT_NEAR(Call("physics_particle_group_get_centre_y", {group}), 200, 1e-3);
    EXPECT_NEAR(Call("physics_particle_group_get_x", {group}), 160, 1e-3);
    // Mass: count x density x stride squared (stride 0.3 m).
    EXPECT_NEAR(Call("physics_particle_group_get_mass", {group}), 91 * 0.09, 1e-4);
    EXPECT_GT(Call("physics_particle_group_get_inertia", {group}), 0.0);
}

TEST_F(PhysicsParticlesTest, GroupShapesAndTheDefinitionKeptBetweenGroups) {
    TestWorld_Begin(1.0f, 60);
    Call("physics_particle_set_radius", {0.2});  // stride 0.3
    Begin(0, 0, 0, 0);
    Call("physics_particle_group_box", {1, 1, 0});
    // The result of group_end goes straight into the count. A half extent of 1 holds -0.9 to 0.9
    // in steps of 0.3, so 7 by 7 points.
    const double boxOne = Call("physics_particle_group_count", {Call("physics_particle_group_end")});
    EXPECT_EQ(boxOne, 49);
    // Half extents 0 count as 1 pixel.
    Call("physics_particle_group_box", {0, 0, 0});
    EXPECT_EQ(Call("physics_particle_group_count", {Call("physics_particle_group_end")}), boxOne);
    // Two ends without a new begin give the same group: same count, same places.
    Begin(0, 0, 50, 60);
    Call("physics_particle_group_circle", {1, 0});
    const int32_t a = static_cast<int32_t>(Call("physics_particle_group_end"));
    const int32_t b = static_cast<int32_t>(Call("physics_particle_group_end"));
    PhysicsParticleSystem* s = Particles();
    // The groups are looked up after both ends have run, since making a group can enlarge the
    // table.
    const PhysicsParticleGroup* ga = s->groups[a];
    const PhysicsParticleGroup* gb = s->groups[b];
    // The counts must match before the loop, which walks both groups by the count of the first.
    ASSERT_EQ(ga->count, gb->count);
    EXPECT_GT(ga->count, 20);
    // A group owns one unbroken run of particles, starting at first, in arrays that all particles
    // share. Exact equality is right because both groups come from the same arithmetic.
    for (int32_t i = 0; i < ga->count; ++i) {
        EXPECT_EQ(s->position[ga->first + i].x, s->position[gb->first + i].x);
        EXPECT_EQ(s->position[ga->first + i].y, s->position[gb->first + i].y);
    }
    // A ninth point is ignored: the eight make the square, the far ninth would widen it.
    Call("physics_particle_group_polygon", {0});
    // The eight points trace the border of the same 2 by 2 square as the first box, so the lattice
    // must give the same 49 particles.
    const double square[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}};
    for (const auto& p : square) Call("physics_particle_group_add_point", {p[0], p[1], 0});
    Call("physics_particle_group_add_point", {10, 10, 0});
    EXPECT_EQ(Call("physics_particle_group_count", {Call("physics_particle_group_end")}), boxOne);
    // Fewer than 3 distinct points: an empty group that still has a handle.
    Call("physics_particle_group_polygon", {0});
    Call("physics_particle_group_add_point", {0, 0, 0});
    // At 0.001 from the first point this counts as the same point, so only two distinct ones
    // remain.
    Call("physics_particle_group_add_point", {0.001, 0, 0});
    Call("physics_particle_group_add_point", {1, 1, 0});
    const double empty = Call("physics_particle_group_end");
    // An empty group differs from a refused one: it has a valid handle and a count of 0, where a
    // refusal answers -1.
    EXPECT_GE(empty, 0);
    EXPECT_EQ(Call("physics_particle_group_count", {empty}), 0);
}

TEST_F(PhysicsParticlesTest, TheGroupTableGrowsAndHandsOutEmptySlotsFirst) {
    PhysicsWorld* world = TestWorld_Begin(1.0f, 60);
    Call("physics_particle_set_radius", {0.2});
    Begin(0, 0, 0, 0);
    // The radius of 0.1 is well below the stride of 0.3, which keeps each of the many groups tiny.
    Call("physics_particle_group_circle", {0.1, 0});
    std::vector<int32_t> capacities;
    for (int32_t i = 0; i < 7; ++i) {
        EXPECT_EQ(Call("physics_particle_group_end"), i);
        capacities.push_back(Particles()->groupCapacity);
    }
    // A full table grows to one and a half times its size plus one, rounded down: (0 + 1) * 3 / 2
    // = 1, then (1 + 1) * 3 / 2 = 3, (3 + 1) * 3 / 2 = 6 and (6 + 1) * 3 / 2 = 10.
    EXPECT_EQ(capacities, (std::vector<int32_t>{1, 3, 3, 6, 6, 6, 10}));
    Call("physics_particle_group_delete", {0});
    Call("physics_particle_group_delete", {4});
    // The lowest empty slot is taken first: 0, then 4. With no gap left, the next group goes to 7,
    // the first slot never used.
    EXPECT_EQ(Call("physics_particle_group_end"), 0);
    EXPECT_EQ(Call("physics_particle_group_end"), 4);
    EXPECT_EQ(Call("physics_particle_group_end"), 7);
    // Out-of-range and empty handles read 0 and are ignored.
    Call("physics_particle_group_delete", {4});
    // -1 lies before the table, 99 behind its ten slots, and 4 is a slot inside it that was just
    // emptied.
    for (double handle : {-1.0, 4.0, 99.0}) {
        EXPECT_EQ(Call("physics_particle_group_count", {handle}), 0) << handle;
        EXPECT_EQ(Call("physics_particle_get_group_flags", {handle}), 0) << handle;
        Call("physics_particle_set_group_flags", {handle, 2});
    }
    // A live handle is written and read as well, so the zeros above cannot come from calls that do
    // nothing.
    Call("physics_particle_set_group_flags", {1, 6});
    EXPECT_EQ(Call("physics_particle_get_group_flags", {1}), 6);
    (void)world;
}

TEST_F(PhysicsParticlesTest, JoiningMovesTheSecondGroupBehindTheFirst) {
    TestWorld_Begin(1.0f, 60);
    Call("physics_particle_set_radius", {0.2});
    Begin(0, 0, 0, 0);
    Call("physics_particle_group_box", {1, 1, 0});
    const double a = Call("physics_particle_group_end");
    Call("physics_particle_create", {0, 5, 5, 0, 0, 0, 1, 0});  // a loose particle between them
    // The second group gets its own begin, so that it lies apart from the first and from the loose
    // particle.
    Begin(0, 0, 10, 0);
    Call("physics_particle_group_circle", {0.5, 0});
    const double b = Call("physics_particle_group_end");
    const double countA = Call("physics_particle_group_count", {a});
    const double countB = Call("physics_particle_group_count", {b});
    // A group must stay one unbroken run, so the second run has to move up against the first. The
    // order a, loose, b becomes a, b, loose.
    Call("physics_particle_group_join", {a, b});
    EXPECT_EQ(Call("physics_particle_group_count", {a}), countA + countB);
    // The second handle is empty after the join and reads like a deleted group.
    EXPECT_EQ(Call("physics_particle_group_count", {b}), 0);
    PhysicsParticleSystem* s = Particles();
    const int32_t last = ParticleSystem_Count(s) - 1;
    EXPECT_EQ(s->position[last].x, 5.0f) << "the loose particle moved behind the joined range";
    EXPECT_EQ(Call("physics_particle_group_end"), b) << "the merged slot is free again";
}

TEST_F(PhysicsParticlesTest, FreeFallIntegratesGravityEachSubStep) {
    PhysicsWorld* world = TestWorld_Begin(0.1f, 120);  // two sub-steps a frame at 60
    // Gravity is 10 and the scale halves it, which is the 5 used for g below.
    Call("physics_particle_set_gravity_scale", {0.5});
    ASSERT_EQ(Call("physics_particle_create", {0, 100, 50, 0, 0, 0xFF, 1, 3}), 0);
    // The expected motion is repeated here as the step does it: velocity first, then position with
    // the new velocity. After one frame of two sub-steps v is 2 * 5 / 120 = 0.0833 and y has grown
    // by (1 + 2) * 5 / 14400 = 0.00104 m. Updating the position first would give a different sum.
    const float dt = 1.0f / 120.0f, g = 10.0f * 0.5f;
    float v = 0.0f, y = 5.0f;
    for (int frame = 1; frame <= 30; ++frame) {
        // The step is called at 60 frames a second in a world of 120 updates, hence two sub-steps
        // per call.
        PhysicsWorld_Step(world, 60, false);
        for (int k = 0; k < 2; ++k) {
            v += dt * g;
            y += dt * v;
        }
        const int n = frame * 2;
        EXPECT_NEAR(Particles()->velocity[0].y, n * dt * g, 1e-4) << frame;
        EXPECT_NEAR(Particles()->position[0].y, y, 1e-4) << frame;
        // Nothing acts along x, so the value must stay exactly 100 pixels * 0.1.
        EXPECT_EQ(Particles()->position[0].x, 10.0f);
    }
    // Paused: nothing moves.
    world->paused = true;
    const float before = Particles()->position[0].y;
    PhysicsWorld_Step(world, 60, false);
    EXPECT_EQ(Particles()->position[0].y, before);
}

TEST_F(PhysicsParticlesTest, DeletionTakesEffectAtTheNextStep) {
    PhysicsWorld* world = TestWorld_Begin(1.0f, 60);
    Call("physics_particle_set_radius", {0.2});
    // Six loose particles stand one unit apart at x 0 to 5, too far from each other to touch at a
    // radius of 0.2, so the step moves them only downwards.
    for (int i = 0; i < 6; ++i) Call("physics_particle_create", {0, double(i), 0, 0, 0, 0, 1, double(i % 2 + 1)});
    Begin(0, 0, 20, 20);
    Call("physics_particle_group_box", {0.35, 0.35, 0});
    const double group = Call("physics_particle_group_end");
    // The half extent of 0.35 holds -0.3, 0 and 0.3 in each direction.
    ASSERT_EQ(Call("physics_particle_group_count", {group}), 9);
    Call("physics_particle_delete", {1});
    // The circle reaches from 2.5 to 3.5 and so takes only the particle at x 3. The box that
    // follows covers the whole group of nine, and the indices 999 and -1 must change nothing.
    Call("physics_particle_delete_region_circle", {3, 0, 0.5});
    Call("physics_particle_delete_region_box", {20, 20, 0.35, 0.35});
    Call("physics_particle_delete", {999});
    Call("physics_particle_delete", {-1});
    EXPECT_EQ(Call("physics_particle_count"), 15) << "kept until the step, flag 2 set";
    EXPECT_EQ(Particles()->flags[1], PARTICLE_FLAG_DELETED);
    PhysicsWorld_Step(world, 60, false);
    // Of 15 particles 11 were marked: one by index, one by the circle and nine by the box.
    EXPECT_EQ(Call("physics_particle_count"), 4);
    EXPECT_EQ(Call("physics_particle_group_count", {group}), 0) << "the emptied group went";
    // The group died with its last particle and its slot is free, so the next group gets the same
    // handle. Its nine particles are stored behind the four survivors.
    EXPECT_EQ(Call("physics_particle_group_end"), group);
    // The survivors keep their order: 0, 2, 4, 5.
    const float xs[] = {0, 2, 4, 5};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(Particles()->position[i].x, xs[i], 1e-3) << i;
    // A polygon region from a list of x, y pairs; a last odd value is ignored.
    const int32_t list = DsList_Create();
    // The corners span x 3.5 to 6 and y -1 to 1. That takes the survivors at x 4 and 5, now
    // indices 2 and 3, and leaves the one at x 2.
    for (double v : {3.5, -1.0, 6.0, -1.0, 6.0, 1.0, 3.5, 1.0, 99.0}) DsList_AddReal(list, v);
    Call("physics_particle_delete_region_poly", {double(list)});
    EXPECT_EQ(Particles()->flags[2], PARTICLE_FLAG_DELETED);
    EXPECT_EQ(Particles()->flags[3], PARTICLE_FLAG_DELETED);
    EXPECT_EQ(Particles()->flags[1], 0u);
    DsList_Destroy(list);
    // A region of fewer than three distinct points deletes nothing.
    const int32_t line = DsList_Create();
    // Three pairs, but the first and the last are the same point. Particle 0 lies almost on this
    // line and must still stay unmarked.
    for (double v : {0.0, 0.0, 10.0, 0.0, 0.0, 0.0}) DsList_AddReal(line, v);
    Call("physics_particle_delete_region_poly", {double(line)});
    EXPECT_EQ(Particles()->flags[0], 0u);
    DsList_Destroy(line);
    TestErrors_Clear();
    // A list that does not exist is reported as an error and not treated as an empty region.
    Call("physics_particle_delete_region_poly", {9999});
    EXPECT_NE(TestErrors_Last().find("Data structure with index does not exist."), std::string::npos);
}

TEST_F(PhysicsParticlesTest, FlagsByIndexCategoryAndWallParticlesStayPut) {
    PhysicsWorld* world = TestWorld_Begin(1.0f, 60);
    // The particles stand 5 apart so that they do not influence each other, with categories 1, 2,
    // 1, 2.
    for (int i = 0; i < 4; ++i) Call("physics_particle_create", {0, double(i * 5), 0, 0, 0, 0, 1, double(i % 2 + 1)});
    Call("physics_particle_set_category_flags", {2, 4});
    // The flags of all particles of category 2, at indices 1 and 3, are replaced by 4.
    EXPECT_EQ(Particles()->flags, (std::vector<uint32_t>{0, 4, 0, 4}));
    Call("physics_particle_set_flags", {0, 64});
    // Index 4 equals the count, the first one out of range, and is ignored.
    Call("physics_particle_set_flags", {4, 64});
    EXPECT_EQ(Particles()->flags, (std::vector<uint32_t>{64, 4, 0, 4}));
    for (int i = 0; i < 10; ++i) PhysicsWorld_Step(world, 60, false);
    EXPECT_EQ(Particles()->position[1].y, 0.0f) << "a wall particle never moves";
    EXPECT_GT(Particles()->position[0].y, 0.0f) << "a powder particle falls";
    // Category 0 selects all particles, whatever their own category is.
    Call("physics_particle_set_category_flags", {0, 0});
    EXPECT_EQ(Particles()->flags, (std::vector<uint32_t>{0, 0, 0, 0}));
}

TEST_F(PhysicsParticlesTest, WaterLandsOnAStaticGroundAndFlowsOffItsEnds) {
    PhysicsWorld* world = TestWorld_Begin(0.1f, 60);
    TestObjects_Add(0);
    CInstance* ground = TestInstance(0, 160, 250);
    // Density 0 keeps the ground static, so the water cannot push it away.
    TestBindBox(ground, 10.0f, 1.0f, 0.0f);  // top at 24 m, from x 6 to 26 m
    Call("physics_particle_set_radius", {2});
    Begin(0, 0, 160, 200);
    // The block is centred at (16, 20) m and its lowest row lies at 20.9 m, so the water falls
    // about 3 m before it lands.
    Call("physics_particle_group_box", {20, 10, 0});
    Call("physics_particle_group_end");
    PhysicsParticleSystem* s = Particles();
    for (int frame = 0; frame < 240; ++frame) {
        PhysicsWorld_Step(world, 60, false);
        // Checked in every frame, because a particle that sinks through the ground would be inside
        // it for a while and could look like one that fell off an end later. The open bounds allow
        // a particle to lie exactly on the surface.
        for (const b2Vec2& p : s->position)
            ASSERT_FALSE(p.y > 24.0f && p.y < 26.0f && std::fabs(p.x - 16.0f) < 10.0f) << frame << ": " << p.x << "," << p.y;
    }
    // A liquid does not stay piled up: it spread over the ground and over
    // its ends, and what fell off fell on.
    int32_t fallen = 0;
    // The extremes start beyond any expected position, so the first particle replaces both.
    float left = 1e9f, right = -1e9f;
    for (const b2Vec2& p : s->position) {
        left = std::min(left, p.x);
        right = std::max(right, p.x);
        // 26 m is the underside of the ground, so these particles have passed its ends and gone on
        // falling.
        if (p.y > 26.0f) ++fallen;
    }
    EXPECT_LT(left, 6.0f);
    EXPECT_GT(right, 26.0f);
    EXPECT_GT(fallen, 0);
}

TEST_F(PhysicsParticlesTest, AHeapOfCoincidentParticlesKeepsItsContactsBoundedAndParts) {
    PhysicsWorld* world = TestWorld_Begin(1.0f, 60);
    // Without gravity, any movement can only come from the particles pushing each other apart.
    world->world->SetGravity(b2Vec2(0, 0));
    Call("physics_particle_set_radius", {0.2});
    // All 600 on one point would make 600 * 599 / 2 = 179,700 pairs. The limit checked below is 8
    // for each particle, 4,800 in all, which keeps the cost of a step in proportion to the number
    // of particles.
    const int n = 600;
    for (int i = 0; i < n; ++i) Call("physics_particle_create", {0, 5, 5, 0, 0, 0, 1, 0});
    PhysicsWorld_Step(world, 60, false);
    PhysicsParticleSystem* s = Particles();
    // Every particle meets all the others: only a bounded share is kept.
    EXPECT_LE(s->contacts.size(), size_t(8 * n));
    for (int frame = 0; frame < 300; ++frame) PhysicsWorld_Step(world, 60, false);
    float spread = 0.0f;
    for (const b2Vec2& p : s->position) {
        // Coincident particles have no direction between them; dividing by their distance of zero
        // would give values that are not finite and would spread from there.
        ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
        spread = std::max(spread, b2Distance(p, b2Vec2(5, 5)));
    }
    // 600 discs of radius 0.2 m need a disc of about 5 m radius.
    EXPECT_GT(spread, 3.0f);
}

TEST_F(PhysicsParticlesTest, ARigidGroupKeepsItsShapeAndCarriesItsTransform) {
    PhysicsWorld* world = TestWorld_Begin(1.0f, 60);
    world->world->SetGravity(b2Vec2(0, 0));
    Call("physics_particle_set_radius", {0.2});
    // Spinning at 90 degrees a second about its centre.
    Begin(0, PARTICLE_GROUP_RIGID, 0, 0, 0, 1, 0, 90);
    Call("physics_particle_group_box", {1, 0.5, 0});
    const double group = Call("physics_particle_group_end");
    PhysicsParticleSystem* s = Particles();
    // First and last particle are opposite corners of the lattice, so the distance between them
    // shows both bending and squeezing.
    const b2Vec2 a0 = s->position[0], b0 = s->position[s->position.size() - 1];
    for (int i = 0; i < 30; ++i) PhysicsWorld_Step(world, 60, false);
    const b2Vec2 a1 = s->position[0], b1 = s->position[s->position.size() - 1];
    EXPECT_NEAR(b2Distance(a0, b0), b2Distance(a1, b1), 0.05f);
    // 30 steps are half a second: 1 unit a second moves the group by 0.5, and 90 degrees a second
    // turn it by 45. The tolerances leave room for the error of the discrete steps.
    EXPECT_NEAR(Call("physics_particle_group_get_x", {group}), 0.5, 0.02);
    EXPECT_NEAR(Call("physics_particle_group_get_ang_vel", {group}), 90, 2);
    EXPECT_NEAR(Call("physics_particle_group_get_angle", {group}), 45, 2);
}

TEST_F(PhysicsParticlesTest, ARigidGroupLandsWholeOnTheGround) {
    PhysicsWorld* world = TestWorld_Begin(0.1f, 60);
    TestObjects_Add(0);
    CInstance* ground = TestInstance(0, 160, 210);
    TestBindBox(ground, 16.0f, 1.0f, 0.0f);  // top at 20 m
    Call("physics_particle_set_radius", {2});
    Begin(0, PARTICLE_GROUP_RIGID, 100, 100);
    Call("physics_particle_group_box", {20, 10, 0});
    const double group = Call("physics_particle_group_end");
    PhysicsParticleSystem* s = Particles();
    // The diagonal is taken before the fall, to compare the shape after the landing with it.
    const float diagonal = b2Distance(s->position.front(), s->position.back());
    // The bottom row falls from 10.9 m to about 19.8 m, which takes some 1.3 seconds. Two seconds
    // therefore include the landing and time to come to rest.
    for (int frame = 0; frame < 120; ++frame) PhysicsWorld_Step(world, 60, false);
    // The bottom row rests one radius above the ground and the rows above
    // keep their places: the group is not pressed into its bottom row.
    EXPECT_NEAR(b2Distance(s->position.front(), s->position.back()), diagonal, 0.05f);
    float bottom = -1e9f;
    // y grows downwards, so the largest value belongs to the lowest particle.
    for (const b2Vec2& p : s->position) bottom = std::max(bottom, p.y);
    // 20 m less the ground's skin and one radius.
    EXPECT_NEAR(bottom, 19.79f, 0.01f);
    // The bottom row rests at about pixel 197.9, and the group's centre is three rows of 3 pixels
    // above it.
    EXPECT_NEAR(Call("physics_particle_group_get_centre_y", {group}), 197.9 - 9, 0.2);
    EXPECT_NEAR(Call("physics_particle_group_get_vel_y", {group}), 0, 0.01);
}

TEST_F(PhysicsParticlesTest, SpringsAndTrianglesFollowTheirParticlesThroughDeletionAndJoining) {
    PhysicsWorld* world = TestWorld_Begin(1.0f, 60);
    world->world->SetGravity(b2Vec2(0, 0));
    Call("physics_particle_set_radius", {0.2});  // stride 0.3
    // 3 x 3 lattices: springs along sides and both diagonals of each of the
    // 4 squares (12 + 8), two triangles a square.
    Begin(PARTICLE_FLAG_SPRING | PARTICLE_FLAG_ELASTIC, 0, 0, 0);
    Call("physics_particle_group_box", {0.35, 0.35, 0});
    const double a = Call("physics_particle_group_end");
    PhysicsParticleSystem* s = Particles();
    EXPECT_EQ(s->pairs.size(), 20u);
    EXPECT_EQ(s->triads.size(), 8u);
    // Tells whether each link still names existing particles and each spring still has its rest
    // length. It holds the system's pointer and reads the arrays afresh at each call, so it can be
    // used after they change. The index test comes first, because the length test reads positions
    // through those indices.
    auto linksValid = [s]() {
        const int32_t n = ParticleSystem_Count(s);
        for (const ParticlePair& p : s->pairs) {
            if (p.a < 0 || p.a >= n || p.b < 0 || p.b >= n) return false;
            if (std::fabs(b2Distance(s->position[p.a], s->position[p.b]) - p.rest) > 0.01f) return false;
        }
        for (const ParticleTriad& t : s->triads)
            if (t.a < 0 || t.a >= n || t.b < 0 || t.b >= n || t.c < 0 || t.c >= n) return false;
        return true;
    };
    // A loose particle before the second group, then the second group right
    // of the first, one stride away.
    Call("physics_particle_create", {0, 20, 20, 0, 0, 0, 1, 0});
    Begin(PARTICLE_FLAG_SPRING | PARTICLE_FLAG_ELASTIC, 0, 0.9, 0);
    // No shape call is needed: the box set for the first group outlives the new begin. The first
    // lattice ends at x 0.3 and the second starts at 0.6, one stride further.
    const double b = Call("physics_particle_group_end");
    // Being neighbours is not enough to be linked; the second group brings just its own 20 springs
    // until the groups are joined.
    EXPECT_EQ(s->pairs.size(), 40u);
    // The second group's particles move in front of the loose one, so the links that name them
    // must be renumbered along with the move.
    Call("physics_particle_group_join", {a, b});
    EXPECT_GT(s->pairs.size(), 40u) << "springs across the seam";
    EXPECT_GT(s->triads.size(), 16u);
    EXPECT_TRUE(linksValid());
    // The centre particle of the first lattice goes: the 8 springs holding
    // it go with it, the rest are renumbered.
    const size_t pairs = s->pairs.size();
    // Index 4 is the middle of the first nine, held by four springs along the sides and four along
    // the diagonals. Every particle behind it moves down by one at the step, and the links must
    // follow.
    Call("physics_particle_delete", {4});
    PhysicsWorld_Step(world, 60, false);
    EXPECT_EQ(s->pairs.size(), pairs - 8);
    EXPECT_TRUE(linksValid());
    for (int i = 0; i < 30; ++i) PhysicsWorld_Step(world, 60, false);
    EXPECT_TRUE(linksValid()) << "at rest, every spring keeps its length";
}

// The same scene run twice (in worlds at other addresses) ends the same to
// the bit: nothing in the step depends on where things lie in memory.
TEST_F(PhysicsParticlesTest, TheStepIsDeterministic) {
    // Builds, steps and tears down one whole scene and returns its final positions. It mixes a
    // static and a moving box with liquid, viscous, powder, elastic, solid and rigid groups, so
    // that many parts of the step are compared at once.
    auto run = [this]() {
        PhysicsWorld* world = TestWorld_Begin(0.01f, 60);
        TestObjects_Add(0);
        TestBindBox(TestInstance(0, 200, 330), 2.0f, 0.1f, 0.0f);
        TestBindBox(TestInstance(0, 210, 250), 0.2f, 0.1f, 0.5f);
        Call("physics_particle_set_radius", {2});
        const uint32_t flags[] = {0, PARTICLE_FLAG_VISCOUS | PARTICLE_FLAG_COLOUR_MIXING,
                                  PARTICLE_FLAG_POWDER | PARTICLE_FLAG_TENSILE,
                                  PARTICLE_FLAG_SPRING | PARTICLE_FLAG_ELASTIC};
        for (int k = 0; k < 4; ++k) {
            // The groups start 50 pixels apart, and each begin replaces the flags of the one
            // before.
            Begin(flags[k], k == 3 ? PARTICLE_GROUP_SOLID : 0, 120 + 50 * k, 280, 10, 30);
            Call("physics_particle_group_box", {20, 15, 0});
            Call("physics_particle_group_end");
        }
        Begin(0, PARTICLE_GROUP_RIGID, 200, 200);
        Call("physics_particle_group_box", {10, 10, 0});
        Call("physics_particle_group_end");
        for (int frame = 0; frame < 60; ++frame) PhysicsWorld_Step(world, 60, false);
        // A copy, since the particle system goes away with the world further down.
        std::vector<b2Vec2> out = Particles()->position;
        // Body positions are appended, so a difference in how particles push bodies shows as well.
        for (b2Body* b = world->world->GetBodyList(); b; b = b->GetNext()) out.push_back(b->GetPosition());
        TestWorld_End();
        Object_FreeAll();
        // The second run needs the same empty start that SetUp gave the first.
        TestObjects_Reset();
        return out;
    };
    const std::vector<b2Vec2> first = run();
    std::vector<char> spacer(12345);  // moves the second world's records
    const std::vector<b2Vec2> second = run();
    ASSERT_EQ(first.size(), second.size());
    // Compares the raw bytes, which is stricter than comparing floats: 0 and -0 would count as
    // different.
    EXPECT_EQ(std::memcmp(first.data(), second.data(), first.size() * sizeof(b2Vec2)), 0);
}

TEST_F(PhysicsParticlesTest, DataWritesTheSelectedItemsAndPutsTheCursorBack) {
    TestWorld_Begin(0.5f, 60);
    for (int i = 0; i < 3; ++i)
        Call("physics_particle_create", {double(i), 10.0 * i, 20.0 * i, 2, 4, 0x0000FF, 1, 7});
    const int32_t buffer = CreateBuffer(256, BUFFER_GROW, 1);
    IBuffer* b = GetIBuffer(buffer);
    // Starting at 8 and not at 0 shows both that data is written from the cursor on and that the
    // cursor returns to where it was.
    b->Seek(BUFFER_SEEK_START, 8);
    // The answer is -1 even though the data is written, so success can only be seen in the buffer.
    EXPECT_EQ(Call("physics_particle_get_data", {double(buffer), PARTICLE_DATA_POSITION}), -1);
    EXPECT_EQ(b->cursor, 8);
    for (int i = 0; i < 3; ++i) {
        // Positions alone take 8 bytes a particle. They are in pixels again, converted back from
        // metres at 0.5 m per pixel.
        float xy[2];
        std::memcpy(xy, b->data + 8 + i * 8, 8);
        EXPECT_FLOAT_EQ(xy[0], 10.0f * i);
        EXPECT_FLOAT_EQ(xy[1], 20.0f * i);
    }
    // The fill pattern makes bytes that were not written recognisable.
    std::memset(b->data, 0xAB, 256);
    // All items of particle 1: flags, position, velocity, colour, category.
    Call("physics_particle_get_data_particle", {1, double(buffer), 31});
    uint32_t flags, colour;
    int32_t category;
    float v[4];
    // From the cursor at 8 on: flags take 4 bytes, position and velocity 8 each from 12, colour 4
    // at 28 and category 4 at 32. The record ends at 36, where the fill pattern must still stand.
    // memcpy reads the values without relying on alignment.
    std::memcpy(&flags, b->data + 8, 4);
    std::memcpy(v, b->data + 12, 16);
    std::memcpy(&colour, b->data + 28, 4);
    std::memcpy(&category, b->data + 32, 4);
    EXPECT_EQ(flags, 1u);
    EXPECT_FLOAT_EQ(v[0], 10.0f);
    EXPECT_FLOAT_EQ(v[2], 2.0f);
    EXPECT_FLOAT_EQ(v[3], 4.0f);
    // The colour was given as 0x0000FF with red in the lowest byte; in the buffer red stands right
    // below alpha, so red and blue have changed places.
    EXPECT_EQ(colour, 0xFFFF0000u) << "alpha, red, green, blue from the top";
    EXPECT_EQ(category, 7);
    EXPECT_EQ(b->data[36], 0xAB);
    // Start at the count, a negative start: nothing written, cursor kept.
    std::memset(b->data, 0xAB, 256);
    // 3 is the count and so the first index past the end. The largest 32-bit value would overflow
    // if the range check added anything to it.
    for (double index : {3.0, -1.0, 2147483647.0}) Call("physics_particle_get_data_particle", {index, double(buffer), 31});
    EXPECT_EQ(b->data[8], 0xAB);
    EXPECT_EQ(b->cursor, 8);
    TestErrors_Clear();
    // An unknown buffer also answers -1, so here the error text is what tells the two outcomes
    // apart.
    EXPECT_EQ(Call("physics_particle_get_data", {9999, 2}), -1);
    EXPECT_NE(TestErrors_Last().find("\nIllegal Buffer Index\n"), std::string::npos) << TestErrors_Last();
    FreeIBuffer(buffer);
}

TEST_F(PhysicsParticlesTest, SelectionForDrawingByTypeMaskAndCategory) {
    TestWorld_Begin(1.0f, 60);
    const uint32_t flags[] = {0, 1, 4, 8};
    // Each category is the flag value plus one, so the particles have categories 1, 2, 5 and 9.
    for (uint32_t f : flags) Call("physics_particle_create", {double(f), 0, 0, 0, 0, 0, 1, double(f + 1)});
    PhysicsParticleSystem* s = Particles();
    struct Case {
        uint32_t mask;
        int32_t category;
        std::vector<bool> drawn;
    };
    // A particle without flags passes any mask, while one with a flag needs its bit in the mask. A
    // category other than 0 narrows this further, and both tests must pass: in the last case
    // particle 1 has category 2, but its flag 1 is not in mask 0, so nothing is drawn.
    const Case cases[] = {
        {0, 0, {true, false, false, false}},
        {4, 0, {true, false, true, false}},
        {~0u, 0, {true, true, true, true}},
        {~0u, 9, {false, false, false, true}},
        {0, 2, {false, false, false, false}},
    };
    for (const Case& c : cases)
        for (int32_t i = 0; i < 4; ++i)
            EXPECT_EQ(ParticleSystem_Selected(s, i, c.mask, c.category), c.drawn[i]) << c.mask << " " << i;
}

// Holds, for each outlined ellipse, the colour in force and its four bounds.
std::vector<std::pair<uint32_t, std::vector<float>>> g_debug;
// Colour and shape arrive in separate calls, so the last colour is kept for the ellipse that
// follows it.
uint32_t g_colour;
void DebugColour(uint32_t c) { g_colour = c; }
void DebugEllipse(bool outline, float x1, float y1, float x2, float y2) {
    // A filled ellipse is left out, so drawing particles filled would show as a wrong number of
    // records.
    if (outline) g_debug.push_back({g_colour, {x1, y1, x2, y2}});
}
// These two fill the remaining places of the primitive table, and what they are given is of no
// interest here.
void NoLine(float, float, float, float) {}
void NoTriangle(bool, float, float, float, float, float, float) {}

TEST_F(PhysicsParticlesTest, DebugDrawingOutlinesEachParticleInItsColour) {
    PhysicsWorld* world = TestWorld_Begin(0.1f, 60);
    Call("physics_particle_set_radius", {5});
    Call("physics_particle_create", {0, 100, 50, 0, 0, 0x0000FF, 1, 0});
    Call("physics_particle_create", {0, 10, 20, 0, 0, 0x00FF00, 0.5, 0});
    // This fixture does not save the primitive table, so the test does it. It is put back before
    // the first ASSERT, which would leave the test early on failure.
    const PhysicsDebugPrimitives saved = PhysicsDebug_Primitives;
    PhysicsDebug_Primitives = {DebugColour, NoLine, NoTriangle, DebugEllipse};
    g_debug.clear();
    PhysicsWorld_DrawDebug(world, 2);
    EXPECT_TRUE(g_debug.empty()) << "only with the shape flag";
    PhysicsWorld_DrawDebug(world, 1);
    PhysicsDebug_Primitives = saved;
    ASSERT_EQ(g_debug.size(), 2u);
    EXPECT_EQ(g_debug[0].first, 0xFF0000FFu) << "opaque red";
    // An alpha of 0.5 is 127.5 of 255 and is cut to 127, or 0x7F.
    EXPECT_EQ(g_debug[1].first, 0x7F00FF00u);
    // Pixel centre (100, 50) with a radius of 5 pixels on each side.
    const std::vector<float> box = {95, 45, 105, 55};
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(g_debug[0].second[k], box[k], 1e-3);
}

TEST_F(PhysicsParticlesTest, EveryBuiltinNamesItselfWithoutAWorld) {
    TestWorld_Begin(1.0f, 60);
    // Only the room's link to the world is cut; this is the state in which each handler must
    // report an error instead of going on.
    Physics_Host.Room_SetCurrentPhysicsWorld(nullptr);
    // Pairs each builtin with the name its message uses. They are not all equal: both draw calls
    // say physics_particles_draw(), get_data says physics_particle_data(), and the getters for
    // radius, density and the like drop the "get". Do not build the second column from the first.
    const std::pair<const char*, const char*> prefixes[] = {
        {"physics_particle_create", "physics_particle_create()"},
        {"physics_particle_delete", "physics_particle_delete()"},
        {"physics_particle_delete_region_circle", "physics_particle_delete_region_circle()"},
        {"physics_particle_delete_region_box", "physics_particle_delete_region_box()"},
        {"physics_particle_delete_region_poly", "physics_particle_delete_region_poly()"},
        {"physics_particle_set_flags", "physics_particle_set_flags()"},
        {"physics_particle_set_category_flags", "physics_particle_set_category_flags()"},
        {"physics_particle_draw", "physics_particles_draw()"},
        {"physics_particle_draw_ext", "physics_particles_draw()"},
        {"physics_particle_count", "physics_particle_count()"},
        {"physics_particle_get_data", "physics_particle_data()"},
        {"physics_particle_get_data_particle", "physics_particle_get_data_particle()"},
        {"physics_particle_group_begin", "physics_particle_group_begin()"},
        {"physics_particle_group_circle", "physics_particle_group_circle()"},
        {"physics_particle_group_box", "physics_particle_group_box()"},
        {"physics_particle_group_polygon", "physics_particle_group_polygon()"},
        {"physics_particle_group_add_point", "physics_particle_group_add_point()"},
        {"physics_particle_group_end", "physics_particle_group_end()"},
        {"physics_particle_group_join", "physics_particle_group_join()"},
        {"physics_particle_group_delete", "physics_particle_group_delete()"},
        {"physics_particle_group_count", "physics_particle_group_count()"},
        {"physics_particle_group_get_data", "physics_particle_group_get_data()"},
        {"physics_particle_group_get_mass", "physics_particle_group_get_mass()"},
        {"physics_particle_group_get_inertia", "physics_particle_group_get_inertia()"},
        {"physics_particle_group_get_centre_x", "physics_particle_group_get_centre_x()"},
        {"physics_particle_group_get_centre_y", "physics_particle_group_get_centre_y()"},
        {"physics_particle_group_get_vel_x", "physics_particle_group_get_vel_x()"},
        {"physics_particle_group_get_vel_y", "physics_particle_group_get_vel_y()"},
        {"physics_particle_group_get_ang_vel", "physics_particle_group_get_ang_vel()"},
        {"physics_particle_group_get_x", "physics_particle_group_get_x()"},
        {"physics_particle_group_get_y", "physics_particle_group_get_y()"},
        {"physics_particle_group_get_angle", "physics_particle_group_get_angle()"},
        {"physics_particle_set_group_flags", "physics_particle_set_group_flags()"},
        {"physics_particle_get_group_flags", "physics_particle_get_group_flags()"},
        {"physics_particle_get_max_count", "physics_particle_max_count()"},
        {"physics_particle_get_radius", "physics_particle_radius()"},
        {"physics_particle_get_density", "physics_particle_density()"},
        {"physics_particle_get_damping", "physics_particle_damping()"},
        {"physics_particle_get_gravity_scale", "physics_particle_gravity_scale()"},
        {"physics_particle_set_max_count", "physics_particle_set_max_count()"},
        {"physics_particle_set_radius", "physics_particle_set_radius()"},
        {"physics_particle_set_density", "physics_particle_set_density()"},
        {"physics_particle_set_damping", "physics_particle_set_damping()"},
        {"physics_particle_set_gravity_scale", "physics_particle_set_gravity_scale()"},
    };
    static_assert(sizeof prefixes / sizeof prefixes[0] == 44, "every particle builtin");
    // These are the calls whose result must also be -1; for the others only the message is
    // checked.
    const char* const minusOne[] = {"physics_particle_create", "physics_particle_count", "physics_particle_get_data",
                                    "physics_particle_group_end", "physics_particle_group_get_mass",
                                    "physics_particle_get_radius", "physics_particle_get_group_flags"};
    for (const auto& p : prefixes) {
        TestErrors_Clear();
        // Twelve zeros are enough for group_begin, which takes twelve arguments, so no handler
        // reads past the end of the list.
        const double result = Call(p.first, std::vector<double>(12, 0.0));
        EXPECT_NE(TestErrors_Last().find(
                      "\n" + std::string(p.second) + " The current room does not have a physics world representation\n"),
                  std::string::npos)
            << TestErrors_Last();
        for (const char* name : minusOne) {
            if (std::strcmp(name, p.first) == 0) {
                EXPECT_EQ(result, -1) << name;
            }
        }
    }
}

TEST_F(PhysicsParticlesTest, HostileSizesAndCountsAreRefused) {
    PhysicsWorld* world = TestWorld_Begin(1.0f, 60);
    // None of these may replace the radius. A radius of 0 or less, or one that is not finite,
    // would make the stride derived from it useless.
    for (double bad : {0.0, -1.0, double(NAN), double(INFINITY)}) Call("physics_particle_set_radius", {bad});
    EXPECT_EQ(Call("physics_particle_get_radius"), 1.0);
    Call("physics_particle_set_density", {NAN});
    EXPECT_EQ(Call("physics_particle_get_density"), 1.0);
    EXPECT_EQ(Call("physics_particle_get_damping"), 1.0);
    EXPECT_EQ(Call("physics_particle_get_gravity_scale"), 1.0);
    // A maximum of 0 means no limit, which is why the other tests can create particles without
    // setting one.
    EXPECT_EQ(Call("physics_particle_get_max_count"), 0.0);
    // One value that is not finite, in the position or in the velocity, is enough to refuse the
    // particle.
    EXPECT_EQ(Call("physics_particle_create", {0, NAN, 0, 0, 0, 0, 1, 0}), -1);
    EXPECT_EQ(Call("physics_particle_create", {0, 0, 0, INFINITY, 0, 0, 1, 0}), -1);
    // A lattice of more than 4,194,304 points is refused whole.
    Call("physics_particle_set_radius", {0.001});
    Begin(0, 0, 0, 0);
    // The stride is 0.0015, so a side of 200 holds about 133,000 points and the square nearly 18
    // billion.
    Call("physics_particle_group_box", {100, 100, 0});
    EXPECT_EQ(Call("physics_particle_group_end"), -1);
    // Nothing may be left behind by the refused group, not even a part of it.
    EXPECT_EQ(Call("physics_particle_count"), 0);
    // The maximum: a group fills until full, then creation answers -1.
    Call("physics_particle_set_radius", {0.2});
    Call("physics_particle_set_max_count", {10});
    // The lattice would have 49 points, so it is cut off at 10; the group still gets a valid
    // handle.
    Call("physics_particle_group_box", {1, 1, 0});
    const double group = Call("physics_particle_group_end");
    EXPECT_EQ(Call("physics_particle_group_count", {group}), 10);
    EXPECT_EQ(Call("physics_particle_create", {0, 0, 0, 0, 0, 0, 1, 0}), -1);
    // A maximum below the count keeps the particles.
    Call("physics_particle_set_max_count", {3});
    // Lowering the maximum only stops new particles; the ten stay, also through the step that
    // follows.
    EXPECT_EQ(Call("physics_particle_count"), 10);
    PhysicsWorld_Step(world, 60, false);
    EXPECT_EQ(Call("physics_particle_count"), 10);
    // Huge positions, speeds and a huge radius step without leaving finite values.
    Call("physics_particle_set_max_count", {0});
    // The square of 1e30 exceeds the largest float, so a plain length calculation would give
    // infinity and, from the next difference, NaN.
    Call("physics_particle_create", {0, 1e30, -1e30, 1e30, 1e30, 0, 1, 0});
    // The new radius applies to the whole system, so the ten older particles near the origin are
    // stepped with it too.
    Call("physics_particle_set_radius", {1e30});
    for (int i = 0; i < 5; ++i) PhysicsWorld_Step(world, 60, false);
    for (const b2Vec2& p : Particles()->position) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
}

}  // namespace
