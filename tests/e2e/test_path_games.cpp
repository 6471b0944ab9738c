// Games whose paths once brought the runner down, run through the real
// runner: a closed smooth path whose closing point lands on a full curve
// array, and precisions far beyond the ones the curve splitting supports.
// Each game must load, run its start-up code and end normally.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "lib/data_file_writer.h"
#include "lib/object_chunks.h"
#include "support_harness.h"

namespace {

// A closed smooth ring of `count` points with the given radius and precision,
// and start-up code that reports it got that far.
void RingGame(zvtools::DataFileWriter& w, int count, float radius, int32_t precision) {
    std::string error;
    const int init = w.AddCode("qxl_GlobalScript_init",
                               "push.s \"paths loaded\"\nconv.s.v\ncall.i show_debug_message, 1\npopz.v\nexit.i\n",
                               &error);
    ASSERT_GE(init, 0) << error;
    w.AddGlobalInitCode(init);
    zvtools::PathDef ring;
    ring.name = "pth_ring";
    ring.kind = 1;
    ring.closed = true;
    ring.precision = precision;
    for (int i = 0; i < count; ++i) {
        const float a = 2.0f * 3.1415927f * static_cast<float>(i) / static_cast<float>(count);
        ring.points.push_back({radius * std::cos(a), radius * std::sin(a), 100.0f});
    }
    zvtools::AddPath(w, ring);
}

TEST(PathGames, GamesWithExtremePathsLoadAndRun) {
    const struct {
        const char* name;
        int count;
        float radius;
        int32_t precision;
    } rows[] = {
        {"closed smooth, 11 points, precision 1", 11, 100.0f, 1},
        {"closed smooth, precision 1000", 11, 1e9f, 1000},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        zvtools::DataFileWriter w;
        RingGame(w, row.count, row.radius, row.precision);
        RunnerSandbox sandbox;
        std::string error;
        ASSERT_TRUE(sandbox.WriteGame(w, &error)) << error;
        RunResult r = sandbox.Run({"-headless", "-debugoutput", "x"});
        ASSERT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitStatus, 0) << r.output << r.errors;
        EXPECT_NE(r.output.find("paths loaded\n"), std::string::npos) << r.output;
    }
}

}  // namespace
