// Motion planning from game code through the real runner: an instance takes
// the grid path through a one-corridor maze and follows it, passing only free
// cells in corridor order; the potential-field planner steers round a solid
// block without turning more than the maximum rotation a step; the planners'
// edge cases; the grid copy into a ds_grid with its two messages; and hostile
// arguments to every mp_ builtin return at once.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "game_expressions.h"
#include "game_snippets.h"
#include "lib/data_file_writer.h"
#include "lib/graphic_chunks.h"
#include "lib/object_chunks.h"
#include "lib/room_chunks.h"
#include "support_harness.h"

namespace {

using zvtools::DataFileWriter;
using namespace expressions;

TEST(MotionPlanningGames, AnInstanceFollowsTheGridPathThroughAMaze) {
    // Cells of 20 pixels, 5 x 3:   . # . . .
    //                              . # . # .
    //                              . . . # .
    std::string create = Set("global.grid", Call("mp_grid_create", {Num(0), Num(0), Num(5), Num(3), Num(20), Num(20)}));
    for (auto cell : std::vector<std::pair<int, int>>{{1, 0}, {1, 1}, {3, 1}, {3, 2}})
        create += Do(Call("mp_grid_add_cell", {Var("global.grid"), Num(cell.first), Num(cell.second)}));
    create += Set("global.path", Call("path_add", {}));
    create += Line("found", {Call("mp_grid_path", {Var("global.grid"), Var("global.path"), Var("self.x"),
                                                   Var("self.y"), Num(90), Num(50), Num(1)})});
    create += Line("points", {Call("path_get_number", {Var("global.path")})});
    create += Do(Call("path_start", {Var("global.path"), Num(4), Num(0), Num(1)}));
    // Every step: the cell under the instance and that cell's grid value.
    const std::string h = Call("floor", {Op(Var("self.x"), Num(20), "div")});
    const std::string v = Call("floor", {Op(Var("self.y"), Num(20), "div")});
    const std::string step = Line("cell", {h, v, Call("mp_grid_get_cell", {Var("global.grid"), h, v})});
    const RunResult r = RunGame(create, step, 10, 10, {}, 90);

    EXPECT_EQ(Tagged(r, "found"), std::vector<std::string>{"1"});
    EXPECT_EQ(Tagged(r, "points"), std::vector<std::string>{"11"});
    std::vector<std::string> visited;
    for (const std::string& line : Tagged(r, "cell")) {
        std::istringstream in(line);
        int ch, cv, value;
        in >> ch >> cv >> value;
        EXPECT_EQ(value, 0) << "cell " << ch << " " << cv << " is blocked";
        const std::string cell = std::to_string(ch) + "," + std::to_string(cv);
        if (visited.empty() || visited.back() != cell) visited.push_back(cell);
    }
    const std::vector<std::string> corridor = {"0,0", "0,1", "0,2", "1,2", "2,2", "2,1",
                                               "2,0", "3,0", "4,0", "4,1", "4,2"};
    EXPECT_EQ(visited, corridor) << r.output;
}

TEST(MotionPlanningGames, PotentialStepsSteerRoundABlockTurningAtMostThirtyDegrees) {
    // A solid block straight between the instance and its goal.
    const std::string step =
        Line("at", {Var("self.x"), Var("self.y"), Var("self.direction"),
                    Call("mp_potential_step", {Num(260), Num(100), Num(3), Num(0)})});
    const RunResult r = RunGame(Set("self.direction", Num(0)), step, 40, 100, {{140, 92}, {140, 108}, {140, 76}}, 140);
    float lastDirection = 0;
    bool reached = false;
    float maxTurn = 0;
    for (const std::string& line : Tagged(r, "at")) {
        std::istringstream in(line);
        float x, y, direction;
        int result;
        in >> x >> y >> direction >> result;
        float turn = std::fabs(direction - lastDirection);
        if (turn > 180) turn = 360 - turn;
        maxTurn = std::max(maxTurn, turn);
        lastDirection = direction;
        // Boxes are inclusive: the instance covers x - 8 to x + 7, the
        // blocks 132 to 147 across and 68 to 115 down.
        EXPECT_FALSE(x + 7 >= 132 && x - 8 <= 147 && y + 7 >= 68 && y - 8 <= 115) << "inside the block at " << line;
        if (result == 1) reached = true;
    }
    EXPECT_LE(maxTurn, 30.001f);
    EXPECT_TRUE(reached) << r.output;
}

TEST(MotionPlanningGames, PlannerEdgeCases) {
    std::string create;
    // A linear step 3 pixels short of the goal with step size 5 lands on it.
    create += Line("linear_near", {Call("mp_linear_step", {Num(103), Num(100), Num(5), Num(0)}), Var("self.x")});
    // The goal inside a solid block (check-all false): reached, no move.
    create += Line("linear_blocked_goal", {Call("mp_linear_step", {Num(152), Num(100), Num(60), Num(0)}), Var("self.x")});
    // The next point blocked: false, no move, direction kept.
    create += Set("self.direction", Num(77));
    create += Line("linear_blocked", {Call("mp_linear_step", {Num(300), Num(100), Num(40), Num(0)}), Var("self.x"),
                                      Var("self.direction")});
    // A linear path into the wall: the points up to it, false, and the
    // instance back where it was.
    create += Set("global.path", Call("path_add", {}));
    create += Line("linear_path", {Call("mp_linear_path", {Var("global.path"), Num(300), Num(100), Num(10), Num(0)}),
                                   Call("path_get_number", {Var("global.path")}), Var("self.x")});
    // Settings below their bounds store 1; a path that must go round
    // further than factor 1 allows fails.
    create += Do(Call("mp_potential_settings", {Num(0), Num(-5), Num(0.5), Num(1)}));
    create += Do(Call("mp_potential_settings", {Num(30), Num(10), Num(3), Num(1)}));
    create += Line("potential_path", {Call("mp_potential_path", {Var("global.path"), Num(300), Num(100), Num(4),
                                                                  Num(1), Num(0)}),
                                      Var("self.x")});
    // A missing path is reported and the result left alone.
    create += Line("missing_path", {Call("mp_linear_path", {Num(999), Num(300), Num(100), Num(10), Num(0)})});
    const RunResult r = RunGame(create, "", 100, 100, {{144, 92}, {144, 108}, {144, 76}, {144, 124}, {144, 60}});
    EXPECT_EQ(Tagged(r, "linear_near"), std::vector<std::string>{"1 103"});
    EXPECT_EQ(Tagged(r, "linear_blocked_goal"), std::vector<std::string>{"1 103"});
    EXPECT_EQ(Tagged(r, "linear_blocked"), std::vector<std::string>{"0 103 77"});
    ASSERT_EQ(Tagged(r, "linear_path").size(), 1u);
    EXPECT_EQ(Tagged(r, "linear_path")[0], "0 3 103");  // 103, 113, 123; 133 would meet the wall at 136
    EXPECT_EQ(Tagged(r, "potential_path"), std::vector<std::string>{"0 103"});
    EXPECT_NE(r.output.find("Trying to assign to a non-existing path."), std::string::npos) << r.output;
    // Unwritten, the result is what every builtin call starts from.
    EXPECT_EQ(Tagged(r, "missing_path"), std::vector<std::string>{"0"}) << r.output;
}

TEST(MotionPlanningGames, GridCopiesIntoADsGridOfTheSameSize) {
    std::string create = Set("global.grid", Call("mp_grid_create", {Num(0), Num(0), Num(3), Num(2), Num(10), Num(10)}));
    create += Do(Call("mp_grid_add_cell", {Var("global.grid"), Num(2), Num(1)}));
    create += Set("global.ds", Call("ds_grid_create", {Num(3), Num(2)}));
    create += Do(Call("ds_grid_set", {Var("global.ds"), Num(0), Num(0), Num(5)}));
    create += Do(Call("mp_grid_to_ds_grid", {Var("global.grid"), Var("global.ds")}));
    create += Line("copied", {Call("ds_grid_get", {Var("global.ds"), Num(0), Num(0)}),
                              Call("ds_grid_get", {Var("global.ds"), Num(2), Num(1)})});
    create += Set("global.small", Call("ds_grid_create", {Num(2), Num(2)}));
    create += Do(Call("mp_grid_to_ds_grid", {Var("global.grid"), Var("global.small")}));
    create += Do(Call("mp_grid_to_ds_grid", {Num(7), Var("global.ds")}));
    create += Do(Call("mp_grid_to_ds_grid", {Var("global.grid"), Num(99)}));
    create += Line("count", {Call("ds_grid_get", {Var("global.small"), Num(0), Num(0)})});
    const RunResult r = RunGame(create, "", 100, 100);
    EXPECT_EQ(Tagged(r, "copied"), std::vector<std::string>{"0 -1"});
    EXPECT_EQ(Tagged(r, "count"), std::vector<std::string>{"0"});
    const std::string all = r.output + r.errors;
    EXPECT_NE(all.find("Error, grid sizes do not match (mp_grid_to_ds_grid) "), std::string::npos) << all;
    size_t invalid = 0;
    for (size_t at = all.find("Invalid source or destination grid"); at != std::string::npos;
         at = all.find("Invalid source or destination grid", at + 1))
        ++invalid;
    EXPECT_EQ(invalid, 2u) << all;
}

TEST(MotionPlanningGames, HostileArgumentsReturnAtOnce) {
    const double nan = std::nan("");
    const std::vector<double> hostile = {nan, 0, 2147483648.0, -2147483648.0, 1e300, -1e300};
    std::string create = Set("global.path", Call("path_add", {}));
    create += Set("global.grid", Call("mp_grid_create", {Num(0), Num(0), Num(4), Num(4), Num(8), Num(8)}));
    int calls = 0;
    for (double value : hostile) {
        // NaN as infinity minus infinity.
        const std::string inf = Op(Num(1e300), Num(1e300), "mul");
        const std::string h = value != value ? Op(inf, inf, "sub") : Num(value);
        const std::vector<std::vector<std::string>> rows = {
            {"mp_linear_step", h, h, h, Num(0)},
            {"mp_linear_step_object", Num(100), Num(100), h, Num(1)},
            {"mp_potential_step", h, Num(50), h, Num(1)},
            {"mp_potential_step_object", Num(300), Num(100), h, Num(1)},
            {"mp_potential_settings", h, h, h, Num(1)},
            {"mp_linear_path", Var("global.path"), h, h, h, Num(0)},
            {"mp_linear_path_object", Var("global.path"), Num(300), Num(100), h, Num(1)},
            {"mp_potential_path", Var("global.path"), h, Num(300), Num(0.001), h, Num(0)},
            {"mp_potential_path_object", Var("global.path"), Num(300), Num(100), h, h, Num(1)},
            {"mp_grid_create", h, h, h, h, h, h},
            {"mp_grid_create", Num(0), Num(0), h, Num(2), Num(1), Num(1)},
            {"mp_grid_clear_cell", Var("global.grid"), h, h},
            {"mp_grid_add_cell", Var("global.grid"), h, h},
            {"mp_grid_get_cell", h, h, h},
            {"mp_grid_add_rectangle", Var("global.grid"), h, h, h, h},
            {"mp_grid_clear_rectangle", Var("global.grid"), h, Num(0), h, Num(0)},
            {"mp_grid_add_instances", h, h, Num(1)},
            {"mp_grid_path", Var("global.grid"), Var("global.path"), h, h, h, h, Num(1)},
            {"mp_grid_draw", h},
            {"mp_grid_clear_all", h},
            {"mp_grid_destroy", h},
            {"mp_grid_to_ds_grid", h, h},
        };
        for (const auto& row : rows) {
            create += Do(Call(row[0], std::vector<std::string>(row.begin() + 1, row.end())));
            ++calls;
        }
    }
    create += Line("survived", {Num(calls)});
    // A potential step back to where the instance stands with a step of
    // 1e-6 still ends: each path gives up after its step limit.
    create += Line("tiny_step", {Call("mp_linear_path", {Var("global.path"), Num(100.5), Num(100), Num(1e-6), Num(0)})});
    const RunResult r = RunGame(create, "", 100, 100);
    EXPECT_EQ(Tagged(r, "survived"), std::vector<std::string>{std::to_string(calls)}) << r.output << r.errors;
    EXPECT_EQ(Tagged(r, "tiny_step").size(), 1u);
}

}  // namespace
