// The grid class: regions and disks, grid-to-grid regions, statistics,
// searches, resizing, sorting and shuffling.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "data/ds_grid.h"
#include "ds_test_support.h"
#include "foundation/random.h"

namespace {

// Builds small CDS_Grid objects, runs operations on them and compares the cells with answers
// worked out by hand. Fill gives the cells of these small grids distinct numbers, so a moved cell
// shows where it came from, and Rows turns a grid into plain numbers that one comparison can
// cover. The grid is addressed as (x, y) while the tables from Rows are indexed [y][x], so
// expected values read like the grid on paper. Statistics and searches write their answer into the
// value passed first. That value is reused between calls, so a call that writes nothing leaves the
// earlier answer standing.
class Grid : public DsTest {};

// The grid's cells as numbers, row by row.
std::vector<std::vector<double>> Rows(CDS_Grid& grid) {
    // Reads the real member without looking at the kind, so this suits grids whose cells all hold
    // reals. A text cell would give a meaningless number.
    std::vector<std::vector<double>> rows(static_cast<size_t>(grid.Height()));
    for (int y = 0; y < grid.Height(); ++y)
        for (int x = 0; x < grid.Width(); ++x) rows[y].push_back(grid.Cell(x, y)->real);
    return rows;
}

// Writes 10 * y + x, so cell (3, 2) holds 23: the tens digit is the row and the units digit the
// column. The values stay distinct while the width is at most 10.
void Fill(CDS_Grid& grid) {
    for (int y = 0; y < grid.Height(); ++y)
        for (int x = 0; x < grid.Width(); ++x) RValue_Assign(grid.Cell(x, y), Value::Real(10 * y + x).raw());
}

TEST_F(Grid, ResizeKeepsTheOverlap) {
    CDS_Grid grid(3, 2);
    Fill(grid);
    grid.Resize(2, 3);
    // Column 2 is cut off, rows 0 and 1 keep their first two cells, and the new row 2 starts as
    // real zeros.
    EXPECT_EQ(Rows(grid), (std::vector<std::vector<double>>{{0, 1}, {10, 11}, {0, 0}}));
    // A negative width ends up as 0, and asking such a grid for a cell gives null instead of an
    // address outside its storage.
    CDS_Grid negative(-3, 2);
    EXPECT_EQ(negative.Width(), 0);
    EXPECT_EQ(negative.Cell(0, 0), nullptr);
}

TEST_F(Grid, RegionsClampAndTakeCornersInAnyOrder) {
    CDS_Grid grid(4, 3);
    // The corners (5, -2) and (2, 1) are put in order as x 2..5 and y -2..1, then cut to x 2..3
    // and y 0..1, which makes four cells.
    grid.RegionOp(DS_OP_SET, 5, -2, 2, 1, Value::Real(1).raw());
    EXPECT_EQ(Rows(grid), (std::vector<std::vector<double>>{{0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 0, 0}}));
    grid.RegionOp(DS_OP_ADD, 0, 0, 3, 0, Value::Real(2).raw());
    // Column 3 held 3, 1 and 0 after the addition, so the multiplication leaves 30, 10 and 0.
    grid.RegionOp(DS_OP_MULTIPLY, 3, 2, 3, 0, Value::Real(10).raw());
    EXPECT_EQ(Rows(grid), (std::vector<std::vector<double>>{{2, 2, 3, 30}, {0, 0, 1, 10}, {0, 0, 0, 0}}));
    grid.RegionOp(DS_OP_SET, 9, 9, 8, 8, Value::Real(7).raw());  // entirely outside: nothing
    // This is the cell nearest to the region. If both corners were pulled into the grid instead of
    // the region being dropped, the 7 would land here.
    EXPECT_EQ(grid.Cell(3, 2)->real, 0.0);
}

TEST_F(Grid, DiskCoversCellsWithinItsRadius) {
    CDS_Grid grid(5, 5);
    grid.DiskOp(DS_OP_SET, Value::Real(1).raw(), 2, 2, 1);
    std::set<std::pair<int, int>> touched;
    for (int x = 0; x < 5; ++x)
        for (int y = 0; y < 5; ++y)
            if (grid.Cell(x, y)->real == 1.0) touched.insert({x, y});
    // The rim counts: (2, 1) lies exactly 1 from the centre and is set, while (1, 1), about 1.41
    // away, is not.
    EXPECT_EQ(touched, (std::set<std::pair<int, int>>{{2, 1}, {1, 2}, {2, 2}, {3, 2}, {2, 3}}));
    // Disks past the edges, of NaN or negative radius, touch nothing outside.
    grid.DiskOp(DS_OP_SET, Value::Real(9).raw(), -100, -100, 1e300);
    // NaN is the x of the centre here, and the radius is an ordinary 1.
    grid.DiskOp(DS_OP_SET, Value::Real(8).raw(), NAN, 2, 1);
    grid.DiskOp(DS_OP_SET, Value::Real(8).raw(), 2, 2, -1);
    // The radius of 1e300 reaches the whole grid even from (-100, -100), so the corner holds 9. An
    // 8 would mean that one of the two later disks wrote there.
    EXPECT_EQ(grid.Cell(4, 4)->real, 9.0);
}

TEST_F(Grid, RegionCopiedOntoItselfDoesNotSmear) {
    struct ShiftCase {
        const char* name;
        int dx, dy;
    } shifts[] = {{"right", 1, 0}, {"left", -1, 0}, {"down", 0, 1}, {"up", 0, -1}, {"diagonal", 1, 1},
                  {"anti_diagonal", 1, -1}};
    // Which copying order is right depends on the direction of the shift. Going right with x
    // ascending, cell 1 would be overwritten before it is read for cell 2, and the first value
    // would spread along the row. Hence both signs on both axes, and the two diagonals.
    for (const ShiftCase& s : shifts) {
        SCOPED_TRACE(s.name);
        // The second grid keeps the original values, because the grid under test is both source
        // and target and overwrites its own.
        CDS_Grid grid(4, 4), before(4, 4);
        Fill(grid);
        Fill(before);
        // The whole grid shifted by (dx, dy): the source corner (0,0) lands on (dx, dy).
        grid.GridRegionOp(DS_OP_SET, &grid, 0, 0, 3, 3, s.dx, s.dy);
        for (int x = 0; x < 4; ++x) {
            for (int y = 0; y < 4; ++y) {
                // Looks backwards from the target to the source cell. For "right", (3, 0) takes
                // the 2 from (2, 0), while (0, 0) would need x = -1 and so keeps its old value.
                int sx = x - s.dx, sy = y - s.dy;
                double expected = (sx >= 0 && sy >= 0 && sx < 4 && sy < 4) ? before.Cell(sx, sy)->real
                                                                            : before.Cell(x, y)->real;
                EXPECT_EQ(grid.Cell(x, y)->real, expected) << x << "," << y;
            }
        }
    }
}

TEST_F(Grid, GridRegionSkipsWhatFallsOutsideEitherGrid) {
    CDS_Grid source(3, 3), target(3, 3);
    Fill(source);
    // Negative destination: the first source column and row land before 0.
    target.GridRegionOp(DS_OP_SET, &source, 0, 0, 2, 2, -1, -1);
    // With the offset of -1, source cell (1, 1) holding 11 lands on (0, 0). Nothing lands on the
    // last row and column, which keep their zeros.
    EXPECT_EQ(Rows(target), (std::vector<std::vector<double>>{{11, 12, 0}, {21, 22, 0}, {0, 0, 0}}));
    CDS_Grid added(3, 3);
    added.GridRegionOp(DS_OP_ADD, &source, 2, 2, 1, 1, 2, 2);  // only (1,1) fits, at (2,2)
    EXPECT_EQ(added.Cell(2, 2)->real, 11.0);
    added.GridRegionOp(DS_OP_SET, &source, 0, 0, 2, 2, 1000000, 0);
    // Adding a cell offset to INT32_MAX does not fit in 32 bits. A sum that wrapped round could
    // pass for a position inside the grid, so the far ends of the range are tried as well as a
    // merely distant column.
    added.GridRegionOp(DS_OP_SET, &source, 0, 0, 2, 2, INT32_MAX, INT32_MIN);
    EXPECT_EQ(added.Cell(0, 0)->real, 0.0);
}

TEST_F(Grid, StatisticsOverRegionsAndDisks) {
    CDS_Grid grid(3, 1);
    RValue_Assign(grid.Cell(0, 0), Value::Real(5).raw());
    RValue_Assign(grid.Cell(1, 0), Value::String("abc").raw());
    RValue_Assign(grid.Cell(2, 0), Value::Real(7).raw());
    Value out;
    // The number against the text answers 1, so the text never takes over.
    std::string warning = ConsoleOf([&] { grid.GetMax(out.raw(), 0, 0, 2, 0); });
    EXPECT_EQ(out.real(), 7.0);
    EXPECT_EQ(warning, "Warning:: ds_grid_get_max called on grid with mix of strings and numerical values\n");
    // For the minimum the text (greater against any number) is taken, then
    // loses to 7 the same way. In release mode nothing is printed.
    DS_SetReleaseMode(true);
    EXPECT_EQ(ConsoleOf([&] { grid.GetMin(out.raw(), 0, 0, 2, 0); }), "");
    // Release mode outlives the call, so it is switched off again before the remaining checks.
    DS_SetReleaseMode(false);
    EXPECT_EQ(out.real(), 7.0);

    CDS_Grid mean(3, 1);
    RValue_Assign(mean.Cell(0, 0), Value::Real(1).raw());
    RValue_Assign(mean.Cell(1, 0), Value::Real(2).raw());
    RValue_Assign(mean.Cell(2, 0), Value::String("4").raw());
    mean.GetMean(out.raw(), 0, 0, 2, 0);
    // The text "4" is left out of both the total and the count: (1 + 2) / 2 = 1.5, not 3 / 3.
    EXPECT_EQ(out.real(), 1.5);
    mean.GetSum(out.raw(), 0, 0, 2, 0);  // the sum converts the text
    EXPECT_EQ(out.real(), 7.0);
    // The disk around (1, 0) with radius 1 covers all three cells, yet gives 3 where the region
    // sum gave 7. The disk sum skips text instead of converting it.
    mean.GetDiskSum(out.raw(), 1, 0, 1);
    EXPECT_EQ(out.real(), 3.0);
    mean.GetDiskMean(out.raw(), 1, 0, 1);
    EXPECT_EQ(out.real(), 1.5);

    Value untouched = Value::String("kept");
    // With no cell covered, the maximum leaves the result as it was, whereas the mean below does
    // write: it replaces the earlier 1.5 with 0.
    mean.GetMax(untouched.raw(), 5, 5, 6, 6);  // nothing covered
    EXPECT_EQ(untouched.text(), "kept");
    mean.GetMean(out.raw(), 5, 5, 6, 6);
    EXPECT_EQ(out.real(), 0.0);
}

TEST_F(Grid, SearchesReportTheFirstCellInColumnOrder) {
    CDS_Grid grid(5, 6);
    RValue_Assign(grid.Cell(3, 0), Value::Real(8).raw());
    RValue_Assign(grid.Cell(1, 5), Value::Real(8).raw());
    Value out;
    // The 8 stands at (3, 0) and (1, 5). Going down column after column reaches x = 1 first; a row
    // by row search would answer 3 here and 0 for the y below.
    grid.ValueX(out.raw(), 0, 0, 4, 5, Value::Real(8).raw());
    EXPECT_EQ(out.real(), 1.0);
    grid.ValueY(out.raw(), 0, 0, 4, 5, Value::Real(8).raw());
    EXPECT_EQ(out.real(), 5.0);
    // Starting at x = 2 leaves out (1, 5), so the match must be (3, 0).
    grid.ValueExists(out.raw(), 2, 0, 4, 5, Value::Real(8).raw());
    EXPECT_EQ(out.real(), 1.0);
    // Rows 1 to 4 hold neither 8, and a search without a match answers -1.
    grid.ValueX(out.raw(), 0, 1, 4, 4, Value::Real(8).raw());
    EXPECT_EQ(out.real(), -1.0);
    // Cell (3, 0) is exactly 1 away from the centre (3, 1), so radius 1 finds it and radius 0.5
    // below does not.
    grid.ValueDiskExists(out.raw(), Value::Real(8).raw(), 3, 1, 1);
    EXPECT_EQ(out.real(), 1.0);
    grid.ValueDiskY(out.raw(), Value::Real(8).raw(), 3, 1, 0.5);
    EXPECT_EQ(out.real(), -1.0);
}

TEST_F(Grid, SortMovesWholeRows) {
    CDS_Grid grid(2, 4);
    // Column 1 gets these keys and column 0 the original row number, so after sorting, column 0
    // tells which row went where. Rows 1 and 3 share the key 1; their order is left unchecked
    // because nothing here fixes it.
    const double keys[] = {3, 1, 4, 1};
    for (int y = 0; y < 4; ++y) {
        RValue_Assign(grid.Cell(0, y), Value::Real(y).raw());
        RValue_Assign(grid.Cell(1, y), Value::Real(keys[y]).raw());
    }
    grid.Sort(1, 1);
    EXPECT_EQ(grid.Cell(1, 0)->real, 1.0);
    EXPECT_EQ(grid.Cell(1, 3)->real, 4.0);
    EXPECT_EQ(grid.Cell(0, 3)->real, 2.0);  // row 2 moved with its key
    // A negative direction sorts descending, which brings the row numbered 2, with key 4, to the
    // top.
    grid.Sort(1, -1);
    EXPECT_EQ(grid.Cell(1, 0)->real, 4.0);
    EXPECT_EQ(grid.Cell(0, 0)->real, 2.0);
    auto before = Rows(grid);
    grid.Sort(2, 1);  // a column outside the grid does nothing
    EXPECT_EQ(Rows(grid), before);
}

TEST_F(Grid, ShuffleKeepsTheCellsAndClearSetsEveryCell) {
    CDS_Grid grid(4, 4);
    Fill(grid);
    // A fixed seed makes the shuffle repeatable. Without it, the check below that the order has
    // changed could depend on the draw.
    Random_SetSeed(3);
    grid.Shuffle();
    // A multiset ignores order but counts repeats, so a cell that was lost or doubled by the
    // shuffle would show up.
    std::multiset<double> cells;
    for (auto& row : Rows(grid)) cells.insert(row.begin(), row.end());
    CDS_Grid reference(4, 4);
    Fill(reference);
    std::multiset<double> expected;
    for (auto& row : Rows(reference)) expected.insert(row.begin(), row.end());
    EXPECT_EQ(cells, expected);
    EXPECT_NE(Rows(grid), Rows(reference));

    grid.Clear(Value::String("s").raw());
    EXPECT_STREQ(grid.Cell(3, 3)->str->text, "s");
    // The argument points into the storage being overwritten. Releasing the text of (0, 0) before
    // taking hold of the new value would leave the other cells copying from freed memory.
    grid.Clear(grid.Cell(0, 0));  // a cell of the grid itself
    EXPECT_STREQ(grid.Cell(2, 1)->str->text, "s");
}

TEST_F(Grid, OutOfBoundsCellOperationNamesTheGrid) {
    CDS_Grid grid(5, 3);
    // The 4 is the grid number that the message prints; the position follows the operation code as
    // x = -1, y = 0.
    std::string line = ConsoleOf([&] { grid.CellOp(4, DS_OP_SET, -1, 0, Value::Real(1).raw()); });
    EXPECT_EQ(line, "Grid 4, index out of bounds writing [-1,0] - size is [5,3]\n");
}

}  // namespace
