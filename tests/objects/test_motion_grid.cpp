// Motion-planning grids: the table (numbers reused, bad sizes refused), cell
// and rectangle marking, and the path search on small mazes with and without
// diagonal steps: exact point lists, no corner cut by a diagonal, and every
// cell back to 0 or -1 after each search.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "objects/motion_planning.h"
#include "objects/objects.h"
#include "objects/path.h"

namespace {

// Builds small motion-planning grids, runs path searches and rectangle marking on them, and
// compares the points and cells with lists worked out by hand or with rules that hold for any
// maze. Mazes are drawn as text, turned into a grid by GridFrom, searched into a CPath, and
// flattened to Points for comparison. Grids live in one global table and are known by number, so
// the fixture frees them all after each test and the next one starts again from number 0.
typedef std::vector<std::pair<float, float>> Points;

// Drops each point's speed and keeps the position. Floats are compared exactly, which works
// because the expected coordinates are small whole numbers.
Points PointsOf(const CPath& path) {
    Points points;
    for (int32_t i = 0; i < path.GetCount(); ++i) points.emplace_back(path.GetPoint(i).x, path.GetPoint(i).y);
    return points;
}

// A grid of 10 x 10 cells at (0, 0) from rows of text: '#' blocked.
int32_t GridFrom(const std::vector<std::string>& rows) {
    // The first row sets the width, so there must be at least one row and none may be shorter, or
    // the loop would index past its end.
    const int32_t w = static_cast<int32_t>(rows[0].size()), h = static_cast<int32_t>(rows.size());
    const int32_t grid = MotionGrid_Create(0, 0, w, h, 10, 10);
    for (int32_t v = 0; v < h; ++v)
        for (int32_t hh = 0; hh < w; ++hh)
            if (rows[v][hh] == '#') MotionGrid_AddCell(grid, hh, v);
    return grid;
}

// GetCell also answers -1 outside the grid and for a destroyed one, so a size given too large here
// passes unnoticed. Only leftover search numbers in real cells make this false.
bool OnlyFreeOrBlocked(int32_t grid, int32_t w, int32_t h) {
    for (int32_t x = 0; x < w; ++x)
        for (int32_t y = 0; y < h; ++y)
            if (MotionGrid_GetCell(grid, x, y) != 0 && MotionGrid_GetCell(grid, x, y) != -1) return false;
    return true;
}

class MotionGrids : public ::testing::Test {
protected:
    void TearDown() override { MPGrid_FreeAll(); }
};

TEST_F(MotionGrids, MazesGiveExactPointLists) {
    // A path holds the exact start, the centres of the cells between, then the exact goal: the
    // corridor gives (1,1), (15,5), (25,5). A start at -1 is refused although -1 / 10 truncates to
    // column 0, so the bounds apply to the position and not just the cell.
    const struct {
        const char* name;
        std::vector<std::string> rows;
        bool diagonal;
        float xs, ys, xg, yg;
        bool found;
        Points points;
    } rows[] = {
        {"start and goal in one cell", {"..."}, false, 2, 2, 7, 7, true, {{2, 2}, {7, 7}}},
        {"corridor", {"..."}, false, 1, 1, 25, 5, true, {{1, 1}, {15, 5}, {25, 5}}},
        {"open square, orthogonal: left first on the walk back",
         {"...", "...", "..."},
         false, 5, 5, 25, 25, true,
         {{5, 5}, {5, 15}, {5, 25}, {15, 25}, {25, 25}}},
        {"open square, diagonal", {"...", "...", "..."}, true, 5, 5, 25, 25, true, {{5, 5}, {15, 15}, {25, 25}}},
        {"blocked corner is walked round", {".#", ".."}, true, 5, 5, 15, 15, true, {{5, 5}, {5, 15}, {15, 15}}},
        {"one-corridor maze",
         {".#...", ".#.#.", "...#."},
         false, 5, 5, 45, 25, true,
         {{5, 5}, {5, 15}, {5, 25}, {15, 25}, {25, 25}, {25, 15}, {25, 5}, {35, 5}, {45, 5}, {45, 15}, {45, 25}}},
        {"enclosed goal", {"..#.", "..##"}, true, 5, 5, 35, 5, false, {}},
        {"goal cell blocked", {"..#"}, false, 5, 5, 25, 5, false, {}},
        {"start outside the grid", {"..."}, false, -1, 5, 25, 5, false, {}},
        {"goal on the far edge is outside", {"..."}, false, 5, 5, 30, 5, false, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const int32_t grid = GridFrom(row.rows);
        CPath path;
        // On success the point must be gone as well, since the whole list is compared with the
        // expected one.
        path.AddPoint(-7, -7, 50);  // a failed search leaves it as it was
        const bool found = MotionGrid_Path(grid, &path, static_cast<int32_t>(row.xs), static_cast<int32_t>(row.ys),
                                           static_cast<int32_t>(row.xg), static_cast<int32_t>(row.yg), row.diagonal);
        EXPECT_EQ(found, row.found);
        if (row.found) {
            EXPECT_EQ(PointsOf(path), row.points);
            EXPECT_EQ(path.GetKind(), 0);
            EXPECT_FALSE(path.GetClosed());
        } else {
            // The outer parentheses are needed: braces don't shield commas from the preprocessor,
            // which would split the macro's arguments.
            EXPECT_EQ(PointsOf(path), (Points{{-7, -7}}));
        }
        EXPECT_TRUE(OnlyFreeOrBlocked(grid, static_cast<int32_t>(row.rows[0].size()),
                                      static_cast<int32_t>(row.rows.size())));
        MotionGrid_Destroy(grid);
    }
}

TEST_F(MotionGrids, RandomMazesNeverCutACornerAndLeaveOnlyMarks) {
    // A fixed seed with raw generator output gives the same mazes on every standard library; the
    // results of the standard distributions may differ between them.
    std::mt19937 rng(52);
    constexpr int32_t kSize = 12;
    int found = 0;
    for (int round = 0; round < 300; ++round) {
        const int32_t grid = MotionGrid_Create(0, 0, kSize, kSize, 8, 8);
        for (int32_t x = 0; x < kSize; ++x)
            for (int32_t y = 0; y < kSize; ++y)
                if (rng() % 10 < 3) MotionGrid_AddCell(grid, x, y);
        // Both ends are opened again, since a blocked goal cell fails the search at once and about
        // three cells in ten are blocked.
        MotionGrid_ClearCell(grid, 0, 0);
        MotionGrid_ClearCell(grid, kSize - 1, kSize - 1);
        CPath path;
        const bool diagonal = round % 2 == 0;
        // The goal is at 12 * 8 - 2 = 94, and 94 / 8 = 11, the last row and column.
        if (MotionGrid_Path(grid, &path, 1, 1, kSize * 8 - 2, kSize * 8 - 2, diagonal)) {
            ++found;
            // Consecutive cells through the centres: one step apart, never
            // blocked, and a diagonal only between two free sides.
            for (int32_t i = 1; i + 1 < path.GetCount(); ++i) {
                // Dividing by the cell size turns a centre back into its cell: column 1 has its
                // centre at 12, and 12 / 8 = 1.
                const int32_t h = static_cast<int32_t>(path.GetPoint(i).x) / 8;
                const int32_t v = static_cast<int32_t>(path.GetPoint(i).y) / 8;
                EXPECT_EQ(MotionGrid_GetCell(grid, h, v), 0);
                const int32_t ph = static_cast<int32_t>(path.GetPoint(i - 1).x) / 8;
                const int32_t pv = static_cast<int32_t>(path.GetPoint(i - 1).y) / 8;
                ASSERT_LE(std::abs(h - ph), 1);
                ASSERT_LE(std::abs(v - pv), 1);
                if (h != ph && v != pv) {
                    ASSERT_TRUE(diagonal);
                    // The two cells beside a diagonal step: from (2,3) to (3,4) they are (2,4) and
                    // (3,3), and both must be free.
                    EXPECT_EQ(MotionGrid_GetCell(grid, ph, v), 0) << "round " << round;
                    EXPECT_EQ(MotionGrid_GetCell(grid, h, pv), 0) << "round " << round;
                }
            }
        }
        EXPECT_TRUE(OnlyFreeOrBlocked(grid, kSize, kSize));
        MotionGrid_Destroy(grid);
    }
    // Keeps the test from passing emptily: if no search succeeded, none of the step checks above
    // would run.
    EXPECT_GT(found, 50);
}

TEST_F(MotionGrids, RectanglesTruncateTowardZeroAndClamp) {
    // Offsets are divided with truncation: x 91 and 99 give -9 / 10 and -1 / 10, both column 0,
    // while 89 gives -11 / 10 = -1 and is outside. A rectangle wholly outside is dropped; one that
    // overlaps is clamped, so y 1000 becomes row 1.
    const struct {
        const char* name;
        int32_t x1, y1, x2, y2;
        std::vector<std::pair<int32_t, int32_t>> blocked;
    } rows[] = {
        {"up to one cell left of the grid marks column 0", 91, 205, 99, 205, {{0, 0}}},
        {"further left marks nothing", 80, 205, 89, 205, {}},
        {"corners in any order, clamped to the grid", 135, 1000, 99, 199, {{0, 0}, {1, 0}, {2, 0}, {3, 0},
                                                                              {0, 1}, {1, 1}, {2, 1}, {3, 1}}},
        {"right of the grid marks nothing", 140, 205, 500, 205, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // 4 x 2 cells of 10 at (100, 200).
        const int32_t grid = MotionGrid_Create(100, 200, 4, 2, 10, 10);
        MotionGrid_AddRectangle(grid, row.x1, row.y1, row.x2, row.y2);
        std::vector<std::pair<int32_t, int32_t>> blocked;
        // Scanned row by row, because the vectors compare in order and the expected cells are
        // listed that way.
        for (int32_t v = 0; v < 2; ++v)
            for (int32_t h = 0; h < 4; ++h)
                if (MotionGrid_GetCell(grid, h, v) == -1) blocked.emplace_back(h, v);
        EXPECT_EQ(blocked, row.blocked);
        MotionGrid_ClearRectangle(grid, row.x1, row.y1, row.x2, row.y2);
        EXPECT_TRUE(OnlyFreeOrBlocked(grid, 4, 2));
        for (auto cell : row.blocked) EXPECT_EQ(MotionGrid_GetCell(grid, cell.first, cell.second), 0);
        MotionGrid_Destroy(grid);
    }
}

TEST_F(MotionGrids, TableReusesNumbersAndRefusesBadSizes) {
    const int32_t a = MotionGrid_Create(0, 0, 2, 2, 4, 4), b = MotionGrid_Create(0, 0, 2, 2, 4, 4);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    MotionGrid_AddCell(a, 1, 1);
    EXPECT_EQ(MotionGrid_GetCell(a, 1, 1), -1);
    EXPECT_EQ(MotionGrid_GetCell(a, 2, 0), -1) << "outside the grid";
    EXPECT_EQ(MotionGrid_GetCell(a, 0, 0), 0);
    MotionGrid_Destroy(a);
    EXPECT_EQ(MotionGrid_GetCell(a, 0, 0), -1) << "destroyed";
    EXPECT_EQ(MPGrid_CountUsed(), 1);
    EXPECT_EQ(MotionGrid_Create(0, 0, 3, 3, 4, 4), a) << "the freed number is taken again";
    // Cell (1,1) was blocked in the grid that had this number before; the new one must start free.
    EXPECT_EQ(MotionGrid_GetCell(a, 1, 1), 0);
    EXPECT_EQ(MPGrid_CountUsed(), 2);

    // Columns, rows, cell width, cell height. 8192 x 8192 is 67,108,864 cells, which fits in an
    // int32 and is still refused; the last row would overflow a 32-bit product.
    const int32_t bad[][4] = {{0, 5, 1, 1}, {5, -1, 1, 1}, {5, 5, 0, 1}, {5, 5, 1, -3}, {1 << 13, 1 << 13, 1, 1},
                              {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX}};
    for (const auto& size : bad) EXPECT_EQ(MotionGrid_Create(0, 0, size[0], size[1], size[2], size[3]), -1);
    EXPECT_EQ(MPGrid_CountUsed(), 2);
    // Far positions and cell sizes do not overflow the cell arithmetic.
    const int32_t far = MotionGrid_Create(INT32_MAX - 5, INT32_MIN, 2, 2, INT32_MAX, INT32_MAX);
    ASSERT_GE(far, 0);
    CPath path;
    EXPECT_TRUE(MotionGrid_Path(far, &path, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN + 5, true));
    // The horizontal distance from the origin to INT32_MIN doesn't fit in 32 bits. The right edge
    // is 5 past the origin, still column 0, while the bottom lands beyond row 1 and is clamped to
    // it.
    MotionGrid_AddRectangle(far, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
    EXPECT_EQ(MotionGrid_GetCell(far, 0, 1), -1);
    EXPECT_EQ(MotionGrid_GetCell(far, 1, 1), 0) << "the room's right edge lies in column 0";
    MPGrid_FreeAll();
    EXPECT_EQ(MPGrid_CountUsed(), 0);
}

}  // namespace
