// Every particle builtin called from game code in a room without a physics
// world: each reports its own line naming itself, the game goes on after
// it, and the builtins that answer a value answer -1.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_expressions.h"

namespace {

using namespace expressions;
using snippets::Code;
using snippets::Placed;

// One row of the table that drives the test: what to call, with how many arguments, and what the
// run must then show for it.
struct Builtin {
    const char* name;
    int arguments;
    // Start of the reported line, kept apart from the name because the two can differ:
    // physics_particle_get_data reports as physics_particle_data(), and
    // physics_particle_get_max_count as physics_particle_max_count().
    const char* prefix;
    bool minusOne;  // answers -1 without a world
};

// Row order matters. The calls are generated in this order and the printed results are compared
// with the rows by index. A new row also changes the total of 44 used in the static_assert and in
// the two count checks below.
const Builtin kBuiltins[] = {
    {"physics_particle_create", 8, "physics_particle_create()", true},
    {"physics_particle_delete", 1, "physics_particle_delete()", false},
    {"physics_particle_delete_region_circle", 3, "physics_particle_delete_region_circle()", false},
    {"physics_particle_delete_region_box", 4, "physics_particle_delete_region_box()", false},
    {"physics_particle_delete_region_poly", 1, "physics_particle_delete_region_poly()", false},
    {"physics_particle_set_flags", 2, "physics_particle_set_flags()", false},
    {"physics_particle_set_category_flags", 2, "physics_particle_set_category_flags()", false},
    {"physics_particle_draw", 4, "physics_particles_draw()", false},
    {"physics_particle_draw_ext", 9, "physics_particles_draw()", false},
    {"physics_particle_count", 0, "physics_particle_count()", true},
    {"physics_particle_get_data", 2, "physics_particle_data()", true},
    {"physics_particle_get_data_particle", 3, "physics_particle_get_data_particle()", true},
    {"physics_particle_group_begin", 12, "physics_particle_group_begin()", false},
    {"physics_particle_group_circle", 2, "physics_particle_group_circle()", false},
    {"physics_particle_group_box", 3, "physics_particle_group_box()", false},
    {"physics_particle_group_polygon", 1, "physics_particle_group_polygon()", false},
    {"physics_particle_group_add_point", 3, "physics_particle_group_add_point()", false},
    {"physics_particle_group_end", 0, "physics_particle_group_end()", true},
    {"physics_particle_group_join", 2, "physics_particle_group_join()", false},
    {"physics_particle_group_delete", 1, "physics_particle_group_delete()", false},
    {"physics_particle_group_count", 1, "physics_particle_group_count()", true},
    {"physics_particle_group_get_data", 3, "physics_particle_group_get_data()", true},
    {"physics_particle_group_get_mass", 1, "physics_particle_group_get_mass()", true},
    {"physics_particle_group_get_inertia", 1, "physics_particle_group_get_inertia()", true},
    {"physics_particle_group_get_centre_x", 1, "physics_particle_group_get_centre_x()", true},
    {"physics_particle_group_get_centre_y", 1, "physics_particle_group_get_centre_y()", true},
    {"physics_particle_group_get_vel_x", 1, "physics_particle_group_get_vel_x()", true},
    {"physics_particle_group_get_vel_y", 1, "physics_particle_group_get_vel_y()", true},
    {"physics_particle_group_get_ang_vel", 1, "physics_particle_group_get_ang_vel()", true},
    {"physics_particle_group_get_x", 1, "physics_particle_group_get_x()", true},
    {"physics_particle_group_get_y", 1, "physics_particle_group_get_y()", true},
    {"physics_particle_group_get_angle", 1, "physics_particle_group_get_angle()", true},
    {"physics_particle_set_group_flags", 2, "physics_particle_set_group_flags()", false},
    {"physics_particle_get_group_flags", 1, "physics_particle_get_group_flags()", true},
    {"physics_particle_get_max_count", 0, "physics_particle_max_count()", true},
    {"physics_particle_get_radius", 0, "physics_particle_radius()", true},
    {"physics_particle_get_density", 0, "physics_particle_density()", true},
    {"physics_particle_get_damping", 0, "physics_particle_damping()", true},
    {"physics_particle_get_gravity_scale", 0, "physics_particle_gravity_scale()", true},
    {"physics_particle_set_max_count", 1, "physics_particle_set_max_count()", false},
    {"physics_particle_set_radius", 1, "physics_particle_set_radius()", false},
    {"physics_particle_set_density", 1, "physics_particle_set_density()", false},
    {"physics_particle_set_damping", 1, "physics_particle_set_damping()", false},
    {"physics_particle_set_gravity_scale", 1, "physics_particle_set_gravity_scale()", false},
};

// Counts matches that do not overlap, since each search resumes just past the previous match. The
// part must not be empty: an empty one is found again at the same place and the loop never ends.
int Occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

TEST(PhysicsParticlesNoWorld, EveryBuiltinReportsItsOwnLineFromGameCode) {
    // Ties the literal 44 in the checks below to the table, so adding or dropping a row stops the
    // build until those numbers are looked at again.
    static_assert(sizeof kBuiltins / sizeof kBuiltins[0] == 44, "every particle builtin");
    zvtools::DataFileWriter w;
    w.Header().majorVersion = 1;
    w.Header().lastInstanceId = 100100;
    w.Header().roomOrder.push_back(0);
    // Each builtin is called with its registered number of zero arguments
    // and its result printed under its name; "after" shows the game went on.
    std::string create;
    // A row with 0 arguments gives an empty vector and so a call without arguments; one with 3
    // passes three zeros. The name is printed before the value so that each result line can be
    // matched to its row.
    for (const Builtin& b : kBuiltins)
        create += Line("result", {Str(b.name), Call(b.name, std::vector<std::string>(b.arguments, Num(0)))});
    // This word goes out through Print and not through Line, so it carries no tag; the last two
    // checks depend on that. Ending the game here lets the run finish by itself instead of
    // reaching its time limit.
    create += Print(Str("after")) + Do(Call("game_end", {}));
    zvtools::ObjectDef o;
    o.name = "obj_caller";
    o.events = {{0, 0, Code(w, "qxl_Object_obj_caller_Create_0", create)}};
    zvtools::AddObject(w, o);
    zvtools::RoomEntry room;  // no physics world
    room.speed = 60;
    room.instances = {Placed(0, 100001)};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(w.Build(&bytes, &error)) << error;
    RunnerSandbox sandbox;
    sandbox.WriteFile("assets/game.unx", std::string(bytes.begin(), bytes.end()));
    const RunResult r = sandbox.Run({}, 60);
    EXPECT_FALSE(r.timedOut);
    // Both streams are joined so the counts hold whichever of them a message is written to.
    const std::string all = r.output + r.errors;
    // The total catches a message under a prefix the table does not know, which the counts per row
    // would miss. 42 prefixes expected once and one expected twice add up to 44.
    EXPECT_EQ(Occurrences(all, "The current room does not have a physics world representation"), 44) << all;
    for (const Builtin& b : kBuiltins) {
        const std::string message = std::string(b.prefix) + " The current room does not have a physics world representation";
        // The two draw builtins share their prefix.
        const int expected = std::string(b.prefix) == "physics_particles_draw()" ? 2 : 1;
        // This is a plain substring count, so it needs a table where no prefix is the tail of
        // another one.
        EXPECT_EQ(Occurrences(all, message), expected) << b.name << ":\n" << all;
    }
    const std::vector<std::string> results = Tagged(r, "result");
    // Stops the test on a wrong count, because the loop below uses the same index for the results
    // and for the table.
    ASSERT_EQ(results.size(), 44u) << r.output;
    for (size_t i = 0; i < results.size(); ++i) {
        // A result reads as name, space, value: "physics_particle_count -1" splits into the name
        // and "-1". The first space is the right place to cut because no builtin name contains
        // one.
        const std::string name = results[i].substr(0, results[i].find(' '));
        EXPECT_EQ(name, kBuiltins[i].name);
        const std::string value = results[i].substr(results[i].find(' ') + 1);
        // Rows marked false are only required not to print -1; what they do print is left open.
        if (kBuiltins[i].minusOne) EXPECT_EQ(value, "-1") << name;
        else EXPECT_NE(value, "-1") << name << " leaves its result alone";
    }
    EXPECT_EQ(Tagged(r, "after").size(), 0u);
    EXPECT_NE(r.output.find("after\n"), std::string::npos) << "the messages are not fatal:\n" << all;
}

}  // namespace
