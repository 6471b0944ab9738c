/*
 * Keeps a two-dimensional grid of script values in one flat array, where cell (x, y) is at x + y *
 * width, and runs the bulk operations on it. Region and disk calls first turn their arguments into
 * a clamped, inclusive range, then walk it column by column and hand the cells to the shared apply
 * or compare helpers. An empty range has its low end above its high end, so those loops simply do
 * not run. The array and its two sides must change together, since the sides give both the cell
 * positions and the number of values to release. Text is read into a separate array first, so a
 * refused text leaves the grid as it was.
 */
#include "data/ds_grid.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "foundation/random.h"
#include "foundation/stream.h"
#include "script/coercion.h"

namespace {

inline int64_t Min64(int64_t a, int64_t b) { return a < b ? a : b; }
inline int64_t Max64(int64_t a, int64_t b) { return a > b ? a : b; }

// The disk's covered range along one axis: floor(c - r) to ceil(c + r),
// clamped to 0..size-1. False when nothing is covered (NaN included).
bool DiskSpan(double c, double r, int32_t size, int64_t* lo, int64_t* hi) {
    // With c 2.5, r 1.2 and size 10 the span is floor(1.3) = 1 to ceil(3.7) = 4. It is only a
    // bounding range; InDisk decides on each cell.
    double a = std::floor(c - r);
    double b = std::ceil(c + r);
    // Written as a negated <= because each comparison with NaN is false, so NaN ends here too.
    if (!(a <= b) || size <= 0) return false;
    double top = static_cast<double>(size) - 1.0;
    // The limits are clamped while still doubles: converting a huge or infinite value to an
    // integer would be undefined.
    if (a < 0.0) a = 0.0;
    if (b > top) b = top;
    // Clamping can cross the ends when the disk lies wholly outside: c 20, r 2, size 10 gives 18
    // to 9.
    if (a > b) return false;
    *lo = static_cast<int64_t>(a);
    *hi = static_cast<int64_t>(b);
    return true;
}

// Sorts order[0..n) by key(a, b) <= 0 with a merge sort: whatever the
// comparison answers, it never reads outside the array.
template <typename Less>
void MergeSort(std::vector<int32_t>& order, Less compare) {
    size_t n = order.size();
    std::vector<int32_t> scratch(n);
    // Runs of width 1, 2, 4 and so on are merged in pairs from order into scratch. On a tie the
    // left run goes first, so equal elements keep their order.
    for (size_t width = 1; width < n; width *= 2) {
        for (size_t lo = 0; lo < n; lo += 2 * width) {
            // The last pair may be short or have no right half: with n 5 and width 2, the second
            // pair has lo 4, mid 5, hi 5 and is just copied.
            size_t mid = lo + width < n ? lo + width : n;
            size_t hi = lo + 2 * width < n ? lo + 2 * width : n;
            size_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi) scratch[k++] = compare(order[j], order[i]) < 0 ? order[j++] : order[i++];
            while (i < mid) scratch[k++] = order[i++];
            while (j < hi) scratch[k++] = order[j++];
        }
        // The merged pass becomes the input of the next one, and the old input is overwritten as
        // scratch.
        order.swap(scratch);
    }
}

}  // namespace

// The sides are passed by pointer because they are corrected here: negative ones become 0, and
// both become 0 when the allocation fails. Callers must store the sides after this call, not
// before.
RValue* CDS_Grid::NewCells(int32_t* width, int32_t* height) {
    if (*width < 0) *width = 0;
    if (*height < 0) *height = 0;
    int64_t n = static_cast<int64_t>(*width) * *height;
    // A grid with one side 0 has no array but keeps its other side, so 5 x 0 stays 5 wide.
    if (n == 0) return nullptr;
    auto* cells = static_cast<RValue*>(ZV_ALLOC(static_cast<uint64_t>(n) * sizeof(RValue), true));
    if (!cells) *width = *height = 0;  // too large: the grid stays empty
    return cells;
}

CDS_Grid::CDS_Grid(int32_t width, int32_t height) {
    m_grid.cells = NewCells(&width, &height);
    m_grid.width = width;
    m_grid.height = height;
}

void CDS_Grid::FreeCells() {
    // The count comes from the current sides, so they may be reset only after the values are
    // released.
    int64_t n = static_cast<int64_t>(m_grid.width) * m_grid.height;
    if (m_grid.cells) DS_FreeValueArray(m_grid.cells, n);
    m_grid.cells = nullptr;
    m_grid.width = 0;
    m_grid.height = 0;
}

// Drops the old contents before allocating, so the two arrays never exist together; Resize is the
// one that keeps cells. If the allocation fails, the grid ends up 0 x 0.
void CDS_Grid::SetSize(int32_t width, int32_t height) {
    FreeCells();
    m_grid.cells = NewCells(&width, &height);
    m_grid.width = width;
    m_grid.height = height;
}

void CDS_Grid::Resize(int32_t width, int32_t height) {
    // Copies only the record, not the cells: the old array stays alive through it until the kept
    // cells have been moved over.
    ZVValueGrid old = m_grid;
    m_grid.cells = NewCells(&width, &height);
    m_grid.width = width;
    m_grid.height = height;
    // The overlap of both sizes is kept: 4 x 3 resized to 6 x 2 keeps 4 x 2 cells. After a failed
    // allocation width and height are 0, so nothing is copied and the old contents are still
    // released.
    int32_t keepW = old.width < width ? old.width : width;
    int32_t keepH = old.height < height ? old.height : height;
    for (int32_t y = 0; y < keepH; ++y) {
        // Positions are worked out separately for each array, because the width is part of them:
        // cell (1, 2) is element 9 at width 4 but element 13 at width 6.
        for (int32_t x = 0; x < keepW; ++x) Grid_SetCell(&m_grid, x, y, &old.cells[x + static_cast<int64_t>(y) * old.width]);
    }
    if (old.cells) DS_FreeValueArray(old.cells, static_cast<int64_t>(old.width) * old.height);
}

void CDS_Grid::Copy(const CDS_Grid* source) {
    // Copying a grid onto itself must stop here, since SetSize would free the very cells to be
    // read.
    if (!source || source == this) return;
    SetSize(source->m_grid.width, source->m_grid.height);
    // The sides differ when the allocation failed; the grid then stays empty.
    if (m_grid.width != source->m_grid.width || m_grid.height != source->m_grid.height) return;
    int64_t n = static_cast<int64_t>(m_grid.width) * m_grid.height;
    for (int64_t i = 0; i < n; ++i) RValue_Copy(&m_grid.cells[i], &source->m_grid.cells[i]);
}

void CDS_Grid::Clear(const RValue* value) {
    RValue copy;
    RValue_Copy(&copy, value);  // the value may be one of the cells
    for (int32_t y = 0; y < m_grid.height; ++y) {
        for (int32_t x = 0; x < m_grid.width; ++x) Grid_SetCell(&m_grid, x, y, &copy);
    }
    DS_ReleaseValue(&copy);
}

bool CDS_Grid::SetString(int32_t x, int32_t y, const char* text) {
    // A position outside the grid gives no cell and the answer false; a null text is stored as an
    // empty string.
    RValue* cell = Cell(x, y);
    if (!cell) return false;
    ZVCreateString(cell, text ? text : "");
    return true;
}

// ---------------------------------------------------------------- ranges

CDS_Grid::Range CDS_Grid::RegionRange(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const {
    Range r;
    // The corners may come in either order: columns 5 and 2 on a width of 4 give 2..3. A region
    // wholly outside gives an empty range, such as 7..3 for columns 7 to 9.
    r.x0 = Max64(Min64(x1, x2), 0);
    r.x1 = Min64(Max64(x1, x2), static_cast<int64_t>(m_grid.width) - 1);
    r.y0 = Max64(Min64(y1, y2), 0);
    r.y1 = Min64(Max64(y1, y2), static_cast<int64_t>(m_grid.height) - 1);
    return r;
}

CDS_Grid::Range CDS_Grid::DiskRange(double xm, double ym, double r) const {
    // The empty range, returned when either axis covers nothing, so that callers need no separate
    // check.
    Range range{0, -1, 0, -1};
    Range columns, rows;
    if (!DiskSpan(xm, r, m_grid.width, &columns.x0, &columns.x1)) return range;
    if (!DiskSpan(ym, r, m_grid.height, &rows.y0, &rows.y1)) return range;
    return Range{columns.x0, columns.x1, rows.y0, rows.y1};
}

// Compares squares, which needs no root, and counts the edge as inside. Distances run to the
// cell's whole-number coordinates: around (2, 2) with r 1, cell (3, 2) is in (1 >= 1) and (3, 3)
// is out (1 < 2).
bool CDS_Grid::InDisk(int64_t x, int64_t y, double xm, double ym, double r) {
    double dx = static_cast<double>(x) - xm;
    double dy = static_cast<double>(y) - ym;
    return r * r >= dx * dx + dy * dy;
}

// ---------------------------------------------------------------- operations

void CDS_Grid::CellOp(int32_t gridIndex, int operation, int32_t x, int32_t y, const RValue* value) {
    RValue* cell = Cell(x, y);
    // A cell outside the grid is reported and left alone; the grid's index is needed for this
    // message only.
    if (!cell) {
        DebugConsole->Output("Grid %d, index out of bounds writing [%d,%d] - size is [%d,%d]\n", gridIndex, x, y,
                             m_grid.width, m_grid.height);
        return;
    }
    DS_ApplyOp(operation, cell, value);
}

void CDS_Grid::RegionOp(int operation, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value) {
    // The clamped range keeps each position inside the grid, so the cells below need no null
    // check.
    Range r = RegionRange(x1, y1, x2, y2);
    for (int64_t x = r.x0; x <= r.x1; ++x) {
        for (int64_t y = r.y0; y <= r.y1; ++y) DS_ApplyOp(operation, Cell(x, y), value);
    }
}

void CDS_Grid::DiskOp(int operation, const RValue* value, double xm, double ym, double r) {
    Range range = DiskRange(xm, ym, r);
    for (int64_t x = range.x0; x <= range.x1; ++x) {
        for (int64_t y = range.y0; y <= range.y1; ++y) {
            // The range is the square around the disk; this test drops its corners.
            if (InDisk(x, y, xm, ym, r)) DS_ApplyOp(operation, Cell(x, y), value);
        }
    }
}

void CDS_Grid::GridRegionOp(int operation, CDS_Grid* source, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                            int32_t dx, int32_t dy) {
    if (!source) return;
    // Clamped against the source, not this grid. With x1 at -3 the region starts at column 0, and
    // it is that column which lands on dx.
    Range s = source->RegionRange(x1, y1, x2, y2);
    // The source's clamped corner lands on (dx, dy); every other cell keeps
    // its offset from it. Pairs with either cell outside its grid are skipped
    // (which also skips what would land before column or row 0).
    int64_t ox = static_cast<int64_t>(dx) - s.x0;
    int64_t oy = static_cast<int64_t>(dy) - s.y0;
    // Keeps the source columns whose target x + ox lies in 0..width-1. Columns 0..4 sent to dx -2
    // have ox -2, so xs is 2 and columns 2..4 land on 0..2.
    int64_t xs = Max64(s.x0, -ox), xe = Min64(s.x1, static_cast<int64_t>(m_grid.width) - 1 - ox);
    int64_t ys = Max64(s.y0, -oy), ye = Min64(s.y1, static_cast<int64_t>(m_grid.height) - 1 - oy);
    if (xs > xe || ys > ye) return;
    // Walk away from the destination so that, within one grid, every source
    // cell is read before it is written.
    const bool xBack = ox > 0, yBack = oy > 0;
    // Moving columns 0..3 to dx 1 in one grid goes 3 to 4, then 2 to 3, and so on; the other way
    // round, column 0 would be repeated over all of them. When ox is 0, the row direction does the
    // same job.
    for (int64_t i = 0; i <= xe - xs; ++i) {
        int64_t x = xBack ? xe - i : xs + i;
        for (int64_t j = 0; j <= ye - ys; ++j) {
            int64_t y = yBack ? ye - j : ys + j;
            DS_ApplyOp(operation, Cell(x + ox, y + oy), source->Cell(x, y));
        }
    }
}

// ---------------------------------------------------------------- statistics

void CDS_Grid::GetSum(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    DS_ReleaseValue(out);
    // out is made a real before the walk, so the last line has only to store the number.
    RValue_SetReal(out, 0.0);
    Range r = RegionRange(x1, y1, x2, y2);
    double sum = 0.0;
    for (int64_t x = r.x0; x <= r.x1; ++x) {
        // Each cell goes through the script's conversion to a number, unlike the mean and the disk
        // statistics, which pass over cells that are not reals.
        for (int64_t y = r.y0; y <= r.y1; ++y) sum += ZVGetReal(Cell(x, y), 0);
    }
    out->real = sum;
}

void CDS_Grid::GetMean(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    Range r = RegionRange(x1, y1, x2, y2);
    double sum = 0.0;
    int64_t count = 0;
    for (int64_t x = r.x0; x <= r.x1; ++x) {
        for (int64_t y = r.y0; y <= r.y1; ++y) {
            const RValue* cell = Cell(x, y);
            // A cell of another kind counts neither in the sum nor in the divisor: 2, a text and 4
            // give 6 / 2 = 3.
            if (cell->kind != VALUE_REAL) continue;
            sum += cell->real;
            ++count;
        }
    }
    DS_ReleaseValue(out);
    // With no real cell in the region the answer is 0, not a division by zero.
    RValue_SetReal(out, count ? sum / static_cast<double>(count) : 0.0);
}

void CDS_Grid::GetDiskSum(RValue* out, double xm, double ym, double r) {
    Range range = DiskRange(xm, ym, r);
    double sum = 0.0;
    for (int64_t x = range.x0; x <= range.x1; ++x) {
        for (int64_t y = range.y0; y <= range.y1; ++y) {
            const RValue* cell = Cell(x, y);
            // Cells that are not reals add nothing here, whereas GetSum converts them.
            if (InDisk(x, y, xm, ym, r) && cell->kind == VALUE_REAL) sum += cell->real;
        }
    }
    DS_ReleaseValue(out);
    RValue_SetReal(out, sum);
}

void CDS_Grid::GetDiskMean(RValue* out, double xm, double ym, double r) {
    Range range = DiskRange(xm, ym, r);
    double sum = 0.0;
    int64_t count = 0;
    for (int64_t x = range.x0; x <= range.x1; ++x) {
        for (int64_t y = range.y0; y <= range.y1; ++y) {
            const RValue* cell = Cell(x, y);
            if (!InDisk(x, y, xm, ym, r) || cell->kind != VALUE_REAL) continue;
            sum += cell->real;
            ++count;
        }
    }
    DS_ReleaseValue(out);
    RValue_SetReal(out, count ? sum / static_cast<double>(count) : 0.0);
}

// Returns a pointer to the winning cell inside the grid, not a copy, or null when the range or
// disk covers no cell. want is 1 for the largest and -1 for the smallest.
RValue* CDS_Grid::Extreme(const Range& range, bool disk, double xm, double ym, double r, int want, bool* mixed) {
    const bool noteMix = DsGrid_Guarded();
    RValue* best = nullptr;
    *mixed = false;
    for (int64_t x = range.x0; x <= range.x1; ++x) {
        for (int64_t y = range.y0; y <= range.y1; ++y) {
            if (disk && !InDisk(x, y, xm, ym, r)) continue;
            RValue* cell = Cell(x, y);
            if (!best) {
                best = cell;
                continue;
            }
            // Each cell is compared with the best so far, and one clash of text with non-text
            // marks the whole call. This is noted only while the grid checks are on.
            if (noteMix && ((best->kind == VALUE_STRING) != (cell->kind == VALUE_STRING))) *mixed = true;
            // With want 1, best 3 and cell 7 compare as -1, which equals -want, so 7 takes over.
            // An equal cell does not, so the first one in column order wins.
            if (DS_Compare(best, cell) == -want) best = cell;
        }
    }
    return best;
}

void CDS_Grid::ReportExtreme(RValue* out, RValue* best, bool mixed, const char* name) {
    if (mixed) MainConsole->Output("Warning:: %s called on grid with mix of strings and numerical values\n", name);
    // Without a covered cell, out keeps whatever the caller had put in it.
    if (best) RValue_Assign(out, best);
}

void CDS_Grid::GetMax(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    bool mixed;
    // The zeros stand in for the disk's centre and radius, which are not read when disk is false.
    RValue* best = Extreme(RegionRange(x1, y1, x2, y2), false, 0, 0, 0, 1, &mixed);
    ReportExtreme(out, best, mixed, "ds_grid_get_max");
}

void CDS_Grid::GetMin(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    bool mixed;
    RValue* best = Extreme(RegionRange(x1, y1, x2, y2), false, 0, 0, 0, -1, &mixed);
    ReportExtreme(out, best, mixed, "ds_grid_get_min");
}

void CDS_Grid::GetDiskMax(RValue* out, double xm, double ym, double r) {
    bool mixed;
    RValue* best = Extreme(DiskRange(xm, ym, r), true, xm, ym, r, 1, &mixed);
    ReportExtreme(out, best, mixed, "ds_grid_get_disk_max");
}

void CDS_Grid::GetDiskMin(RValue* out, double xm, double ym, double r) {
    bool mixed;
    RValue* best = Extreme(DiskRange(xm, ym, r), true, xm, ym, r, -1, &mixed);
    ReportExtreme(out, best, mixed, "ds_grid_get_disk_min");
}

// ---------------------------------------------------------------- searches

bool CDS_Grid::SearchRegion(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value, int64_t* fx,
                            int64_t* fy) {
    // The lowest column wins, then the lowest row: of matches at (1, 5) and (2, 0) the first is
    // found. *fx and *fy are written only on a match.
    Range r = RegionRange(x1, y1, x2, y2);
    for (int64_t x = r.x0; x <= r.x1; ++x) {
        for (int64_t y = r.y0; y <= r.y1; ++y) {
            if (DS_Compare(Cell(x, y), value) == 0) {
                *fx = x;
                *fy = y;
                return true;
            }
        }
    }
    return false;
}

bool CDS_Grid::SearchDisk(const RValue* value, double xm, double ym, double r, int64_t* fx, int64_t* fy) {
    Range range = DiskRange(xm, ym, r);
    for (int64_t x = range.x0; x <= range.x1; ++x) {
        for (int64_t y = range.y0; y <= range.y1; ++y) {
            // The disk test comes first, so cells outside it are never compared.
            if (InDisk(x, y, xm, ym, r) && DS_Compare(Cell(x, y), value) == 0) {
                *fx = x;
                *fy = y;
                return true;
            }
        }
    }
    return false;
}

namespace {
void SetNumber(RValue* out, double d) {
    // The old value must be released before it is overwritten, or what it refers to would be lost.
    DS_ReleaseValue(out);
    RValue_SetReal(out, d);
}
}  // namespace

void CDS_Grid::ValueExists(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value) {
    int64_t x, y;
    SetNumber(out, SearchRegion(x1, y1, x2, y2, value, &x, &y) ? 1.0 : 0.0);
}

void CDS_Grid::ValueX(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value) {
    int64_t x, y;
    // x is set only when the search succeeds, and the condition is evaluated before x is read. A
    // real column is 0 or more, so -1 can only mean not found.
    SetNumber(out, SearchRegion(x1, y1, x2, y2, value, &x, &y) ? static_cast<double>(x) : -1.0);
}

void CDS_Grid::ValueY(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value) {
    int64_t x, y;
    // Runs the same search again, so it names the same cell as ValueX as long as the grid has not
    // changed in between.
    SetNumber(out, SearchRegion(x1, y1, x2, y2, value, &x, &y) ? static_cast<double>(y) : -1.0);
}

void CDS_Grid::ValueDiskExists(RValue* out, const RValue* value, double xm, double ym, double r) {
    int64_t x, y;
    SetNumber(out, SearchDisk(value, xm, ym, r, &x, &y) ? 1.0 : 0.0);
}

void CDS_Grid::ValueDiskX(RValue* out, const RValue* value, double xm, double ym, double r) {
    int64_t x, y;
    SetNumber(out, SearchDisk(value, xm, ym, r, &x, &y) ? static_cast<double>(x) : -1.0);
}

void CDS_Grid::ValueDiskY(RValue* out, const RValue* value, double xm, double ym, double r) {
    int64_t x, y;
    SetNumber(out, SearchDisk(value, xm, ym, r, &x, &y) ? static_cast<double>(y) : -1.0);
}

// ---------------------------------------------------------------- reordering

void CDS_Grid::Shuffle() {
    const int32_t w = m_grid.width, h = m_grid.height;
    if (w <= 0 || h <= 0 || !m_grid.cells) return;
    // Eight rounds per cell, counted in 64 bits: a 3 x 2 grid makes 48.
    int64_t swaps = static_cast<int64_t>(w) * h * 8;
    for (int64_t n = 0; n < swaps; ++n) {
        // All four numbers are drawn before the test for equal cells, so the number of draws
        // depends on the grid's size alone. Changing their order would change the result for a
        // given random seed.
        int32_t xa = Random_Int(w);
        int32_t xb = Random_Int(w);
        int32_t ya = Random_Int(h);
        int32_t yb = Random_Int(h);
        if (xa == xb && ya == yb) continue;
        RValue* a = CellUnchecked(xa, ya);
        RValue* b = CellUnchecked(xb, yb);
        RValue t = *a;  // whole records change places: no reference moves
        *a = *b;
        *b = t;
    }
}

void CDS_Grid::Sort(int32_t column, int direction) {
    const int32_t w = m_grid.width, h = m_grid.height;
    // A column outside the grid, or fewer than two rows, leaves everything as it is.
    if (column < 0 || column >= w || h <= 1) return;
    std::vector<int32_t> order(static_cast<size_t>(h));
    // Row numbers are sorted instead of rows, so whole rows move just once, at the end.
    for (int32_t i = 0; i < h; ++i) order[static_cast<size_t>(i)] = i;
    MergeSort(order, [&](int32_t a, int32_t b) {
        // A direction of 1 sorts upwards and -1 downwards. Equal keys compare as 0 in both cases
        // and keep their row order.
        return DS_Compare(CellUnchecked(column, a), CellUnchecked(column, b)) * direction;
    });
    int64_t n = static_cast<int64_t>(w) * h;
    auto* sorted = static_cast<RValue*>(ZV_ALLOC(static_cast<uint64_t>(n) * sizeof(RValue), false));
    // Nothing has been moved yet, so the grid is still whole, only unsorted.
    if (!sorted) return;
    // Every record moves exactly once, so references simply travel with it.
    for (int32_t i = 0; i < h; ++i) {
        // order[i] is the old row that becomes row i: keys 30, 10, 20 sorted upwards give the
        // order 1, 2, 0.
        const RValue* from = &m_grid.cells[static_cast<int64_t>(order[static_cast<size_t>(i)]) * w];
        memcpy(&sorted[static_cast<int64_t>(i) * w], from, sizeof(RValue) * static_cast<size_t>(w));
    }
    // Frees the array alone. The values now belong to sorted, so releasing them here, as FreeCells
    // does, would leave it with dead references.
    ZV_FREE(m_grid.cells);
    m_grid.cells = sorted;
}

// ---------------------------------------------------------------- text form

void CDS_Grid::WriteText(char** out) const {
    CStream stream(0);
    // ReadText takes the same sequence back: kind, width, height, then the cells column by column,
    // although they are stored row by row.
    stream.WriteInteger(DS_ID_GRID);
    stream.WriteInteger(m_grid.width);
    stream.WriteInteger(m_grid.height);
    for (int32_t x = 0; x < m_grid.width; ++x) {
        for (int32_t y = 0; y < m_grid.height; ++y)
            DS_WriteValue(&stream, &m_grid.cells[x + static_cast<int64_t>(y) * m_grid.width]);
    }
    *out = stream.ToHex();
}

bool CDS_Grid::ReadText(const char* text, bool legacy) {
    CStream stream(0);
    int form;
    if (!DS_OpenText(&stream, text, DS_ID_GRID, legacy, &form)) return false;
    // The two sides take 4 bytes each.
    if (DS_StreamLeft(&stream) < 8) return false;
    int32_t w = stream.ReadInteger();
    int32_t h = stream.ReadInteger();
    if (w < 0 || h < 0) return false;
    int64_t n = static_cast<int64_t>(w) * h;
    // Checked before allocating, so a short text cannot ask for a huge array: 1000 x 1000 cells
    // with 400 bytes left is refused, as 1000000 > 100.
    if (n > DS_StreamLeft(&stream) / 4) return false;  // each cell is a record of 4 bytes or more
    RValue* cells = nullptr;
    if (n > 0) {
        cells = static_cast<RValue*>(ZV_ALLOC(static_cast<uint64_t>(n) * sizeof(RValue), true));
        if (!cells) return false;
        for (int32_t x = 0; x < w; ++x) {
            for (int32_t y = 0; y < h; ++y) {
                if (!DS_ReadValue(&cells[x + static_cast<int64_t>(y) * w], &stream, form)) {
                    // The new array is released whole, and the grid's own cells have not been
                    // touched.
                    DS_FreeValueArray(cells, n);
                    return false;
                }
            }
        }
    }
    // The old cells go only now, when each new one has been read.
    FreeCells();
    m_grid.cells = cells;
    m_grid.width = w;
    m_grid.height = h;
    return true;
}

void CDS_Grid::VisitValues(DsValueVisitor visit, void* state) {
    int64_t n = static_cast<int64_t>(m_grid.width) * m_grid.height;
    // Goes in storage order, row by row, and hands out the stored cells themselves, so a visitor
    // that writes changes the grid.
    for (int64_t i = 0; i < n && m_grid.cells; ++i) visit(&m_grid.cells[i], state);
}
