// Motion-planning grids: a table of grids (a freed number is reused), cells
// column-major (cell (h, v) at h * vcells + v) holding 0 free or -1 blocked,
// and a breadth-first search whose step numbers double as the visited marks
// and the distance map for the walk back. Cell arithmetic is 64-bit so that
// no grid position or cell index can overflow.
#include <cstring>

#include "assets/assets.h"
#include "data/data.h"
#include "foundation/memory_manager.h"
#include "gfx/primitives.h"
#include "objects/builtin_lookup.h"
#include "objects/instance.h"
#include "objects/motion_planning.h"
#include "objects/objects.h"
#include "script/runtime_error.h"
#include "script/value.h"

// Keeps numbered grids of free and blocked cells, lets callers block or clear them by cell,
// rectangle or instance, and finds shortest routes that become path points. The MotionGrid
// functions turn a number into a grid through Grid() and then call the class. A search borrows the
// cell array for its step marks: FindPath writes them, BuildPath reads them, and FindPath wipes
// them before it returns, so between calls the cells hold just 0 and -1. The search queue and the
// table are globals, so one search has to end before another starts.
class CGrid {
public:
    // The cell count is widened before multiplying, so two large int32 sizes cannot overflow. The
    // sizes must be at least 1, since Column and Row divide by them; MotionGrid_Create checks
    // this. Allocation may fail, and Valid reports that afterwards.
    CGrid(int32_t left, int32_t top, int32_t hcells, int32_t vcells, int32_t cellWidth, int32_t cellHeight)
        : m_left(left), m_top(top), m_cellWidth(cellWidth), m_cellHeight(cellHeight), m_hcells(hcells),
          m_vcells(vcells), m_cellCount(static_cast<int64_t>(hcells) * vcells) {
        m_cells = static_cast<int32_t*>(ZV_ALLOC(sizeof(int32_t) * static_cast<uint64_t>(m_cellCount), true));
    }
    virtual ~CGrid() { ZV_FREE(m_cells); }
    // The grid owns its cell array, and a copy would free the same block twice.
    CGrid(const CGrid&) = delete;
    CGrid& operator=(const CGrid&) = delete;

    // Being noexcept, this may return null, and the new expression then yields null without
    // running the constructor. That is why MotionGrid_Create tests the pointer first and Valid
    // second.
    static void* operator new(size_t size) noexcept { return ZV_ALLOC(size, true); }
    static void operator delete(void* block) { ZV_FREE(block); }

    bool Valid() const { return m_cells != nullptr; }
    // Both coordinates need the test, because a wrong row can still land inside the array: with 3
    // rows, (0, 3) has index 3, which is cell (1, 0).
    bool Inside(int64_t h, int64_t v) const { return h >= 0 && v >= 0 && h < m_hcells && v < m_vcells; }
    int32_t& Cell(int64_t h, int64_t v) { return m_cells[h * m_vcells + v]; }
    // Column and row of a room point, the division truncating toward zero.
    int64_t Column(int64_t x) const { return (x - m_left) / m_cellWidth; }
    int64_t Row(int64_t y) const { return (y - m_top) / m_cellHeight; }
    // Points are tested in room coordinates, not by cell. With left 0 and width 32, x = -5 divides
    // to column 0 and would look as if it lay inside. The right and bottom edges are excluded: ten
    // columns of 32 end at 319.
    bool ContainsPoint(int64_t x, int64_t y) const {
        return x >= m_left && x < m_left + static_cast<int64_t>(m_cellWidth) * m_hcells && y >= m_top &&
               y < m_top + static_cast<int64_t>(m_cellHeight) * m_vcells;
    }

    void Fill(int32_t value) {
        for (int64_t i = 0; i < m_cellCount; ++i) m_cells[i] = value;
    }
    void FillRectangle(int64_t x1, int64_t y1, int64_t x2, int64_t y2, int32_t value);
    void AddInstance(CInstance* instance, bool precise);
    bool FindPath(CPath* path, int64_t xs, int64_t ys, int64_t xg, int64_t yg, bool diagonal);
    void Draw();

    int32_t m_left, m_top;
    int32_t m_cellWidth, m_cellHeight;
    int32_t m_hcells, m_vcells;
    int64_t m_cellCount;
    int32_t* m_cells;

private:
    void BuildPath(CPath* path, int64_t start, int64_t goal, int64_t xs, int64_t ys, int64_t xg, int64_t yg,
                   bool diagonal);
};

namespace {

CGrid** g_grids = nullptr;
// Counts the table's entries, empty ones included; MotionGrid_Count gives the grids in use.
int32_t g_gridSlots = 0;

CGrid* Grid(int32_t index) { return index >= 0 && index < g_gridSlots ? g_grids[index] : nullptr; }

// The search queue shared by every grid: a ring whose capacity is a power
// of two, made with 4096 entries and doubled when a push would leave no
// free slot but one.
struct CellQueue {
    int64_t* items = nullptr;
    int64_t capacity = 0;
    int64_t head = 0;
    int64_t tail = 0;
    int64_t count = 0;

    // Keeps the buffer and its capacity, so later searches reuse the largest size reached so far.
    void Reset() { head = tail = count = 0; }
    bool Push(int64_t cell) {
        if (capacity == 0 || count >= capacity - 1) {
            const int64_t grown = capacity == 0 ? 4096 : capacity * 2;
            auto* next = static_cast<int64_t*>(ZV_ALLOC(sizeof(int64_t) * static_cast<uint64_t>(grown), false));
            if (!next) return false;
            // The copy straightens the ring: the oldest entry moves to index 0, so head restarts
            // at 0 and tail at count. With capacity 4096 and head 4000, entry 100 comes from index
            // 4100 & 4095 = 4. The old capacity must still be in place for this mask.
            for (int64_t i = 0; i < count; ++i) next[i] = items[(head + i) & (capacity - 1)];
            ZV_FREE(items);
            items = next;
            capacity = grown;
            head = 0;
            tail = count;
        }
        items[tail] = cell;
        // The mask replaces a remainder and works only while the capacity is a power of two.
        tail = (tail + 1) & (capacity - 1);
        ++count;
        return true;
    }
    // Needs a non-empty queue, which the loop in FindPath ensures by testing count.
    int64_t Pop() {
        const int64_t cell = items[head];
        head = (head + 1) & (capacity - 1);
        --count;
        return cell;
    }
};
CellQueue g_queue;

// The neighbour offsets in the search's order: left, right, up, down, then
// down-left, up-left, down-right, up-right; each diagonal names the two
// orthogonal neighbours it passes between.
struct Step {
    // The row grows downward, so a dv of 1 is a step down. The side numbers refer to kSearchSteps
    // for both tables; -1 marks an orthogonal step, which has no sides.
    int dh, dv;
    int side1, side2;  // indexes of the orthogonal steps beside a diagonal
};
// The first four entries are the orthogonal steps, so limiting a loop to four switches diagonals
// off. The side numbers depend on this order: 0 left, 1 right, 2 up, 3 down.
constexpr Step kSearchSteps[8] = {{-1, 0, -1, -1}, {1, 0, -1, -1}, {0, -1, -1, -1}, {0, 1, -1, -1},
                                  {-1, 1, 3, 0},   {-1, -1, 2, 0}, {1, 1, 3, 1},    {1, -1, 2, 1}};
// The walk back's order: left, right, up, down, down-left, down-right,
// up-left, up-right.
constexpr Step kWalkSteps[8] = {{-1, 0, -1, -1}, {1, 0, -1, -1}, {0, -1, -1, -1}, {0, 1, -1, -1},
                                {-1, 1, 3, 0},   {1, 1, 3, 1},   {-1, -1, 2, 0},  {1, -1, 2, 1}};

}  // namespace

// ---------------------------------------------------------------- point lists

bool MotionPointList_Add(MotionPointList* list, float x, float y) {
    if (list->count >= list->capacity) {
        // Doubling stays within int32 because larger capacities are refused. A list starts with 64
        // points, then grows to 128, 256 and so on.
        if (list->capacity >= (INT32_MAX >> 1)) return false;
        const int32_t grown = list->capacity < 64 ? 64 : list->capacity * 2;
        // The list keeps its old pointer and capacity until the new block is known to exist, so a
        // failed growth leaves its recorded state unchanged.
        void* block = ZV_REALLOC(list->items, sizeof(PathPoint) * static_cast<uint64_t>(grown));
        if (!block) return false;
        list->items = static_cast<PathPoint*>(block);
        list->capacity = grown;
    }
    list->items[list->count++] = PathPoint{x, y, 100.0f};
    return true;
}

// Replaces whatever the path held with an open path of kind 0. The points go over as raw bytes
// with a count, so the memory layout of PathPoint is part of the agreement with LoadPoints.
void MotionPointList_Store(const MotionPointList* list, CPath* path) {
    path->Clear();
    path->SetKind(0);
    path->SetClosed(false);
    path->LoadPoints(reinterpret_cast<const uint8_t*>(list->items), list->count);
}

void MotionPointList_Free(MotionPointList* list) {
    ZV_FREE(list->items);
    *list = MotionPointList{};
}

// ---------------------------------------------------------------- CGrid

void CGrid::FillRectangle(int64_t x1, int64_t y1, int64_t x2, int64_t y2, int32_t value) {
    // The corners may come in either order. With left 0 and width 32, x1 = 70 and x2 = 10 give
    // columns 0 to 2, both ends included.
    int64_t h1 = Column(x1 < x2 ? x1 : x2), h2 = Column(x1 < x2 ? x2 : x1);
    int64_t v1 = Row(y1 < y2 ? y1 : y2), v2 = Row(y1 < y2 ? y2 : y1);
    // Clipping can leave the first column beyond the last, for a rectangle well outside the grid.
    // The loops then do not run, so no separate test is needed.
    if (h1 < 0) h1 = 0;
    if (v1 < 0) v1 = 0;
    if (h2 > m_hcells - 1) h2 = m_hcells - 1;
    if (v2 > m_vcells - 1) v2 = m_vcells - 1;
    for (int64_t h = h1; h <= h2; ++h)
        for (int64_t v = v1; v <= v2; ++v) Cell(h, v) = value;
}

void CGrid::AddInstance(CInstance* instance, bool precise) {
    if (!instance) return;
    // The box may be out of date after a change to the instance; using it as it stood would block
    // the wrong cells.
    if (instance->i_flags & INSTANCE_BBOX_DIRTY) instance->ComputeBoundingBox(true);
    int64_t h1 = Column(instance->i_bboxLeft), h2 = Column(instance->i_bboxRight);
    int64_t v1 = Row(instance->i_bboxTop), v2 = Row(instance->i_bboxBottom);
    if (h1 < 0) h1 = 0;
    if (v1 < 0) v1 = 0;
    if (h2 > m_hcells - 1) h2 = m_hcells - 1;
    if (v2 > m_vcells - 1) v2 = m_vcells - 1;
    if (h1 > h2 || v1 > v2) return;
    bool test = precise;
    if (!precise) {
        // Only an unmasked instance whose sprite collides by its rotated
        // rectangle is tested; every other covered cell is blocked outright.
        const CSprite* sprite = Sprite_Data(instance->i_spriteIndex);
        test = instance->i_maskIndex < 0 && sprite != nullptr && sprite->m_rotatedRect;
    }
    for (int64_t h = h1; h <= h2; ++h) {
        for (int64_t v = v1; v <= v2; ++v) {
            int32_t& cell = Cell(h, v);
            if (!test) {
                cell = -1;
                continue;
            }
            // A blocked cell cannot become more blocked, so the costly collision test is skipped.
            // This method adds obstacles and frees nothing.
            if (cell < 0) continue;
            const float x1 = static_cast<float>(m_left + h * m_cellWidth);
            const float y1 = static_cast<float>(m_top + v * m_cellHeight);
            // The last pixel of the cell is used, not the first of the next: column 1 of width 32
            // is tested from 32 to 63, so touching the neighbour does not block it.
            const float x2 = static_cast<float>(m_left + (h + 1) * m_cellWidth - 1);
            const float y2 = static_cast<float>(m_top + (v + 1) * m_cellHeight - 1);
            if (instance->CollisionRectangle(true, x1, y1, x2, y2)) cell = -1;
        }
    }
}

bool CGrid::FindPath(CPath* path, int64_t xs, int64_t ys, int64_t xg, int64_t yg, bool diagonal) {
    if (!path) return false;
    g_queue.Reset();
    if (!ContainsPoint(xs, ys) || !ContainsPoint(xg, yg)) return false;
    const int64_t hs = Column(xs), vs = Row(ys), hg = Column(xg), vg = Row(yg);
    // A blocked start or goal ends the search before any mark is written, so returning here needs
    // no cleanup.
    if (Cell(hs, vs) < 0 || Cell(hg, vg) < 0) return false;
    const int64_t start = hs * m_vcells + vs, goal = hg * m_vcells + vg;
    // Marks start at 1 because 0 means free and unvisited. The start's neighbours get 2, theirs 3,
    // and so on.
    m_cells[start] = 1;
    bool found = false;
    if (g_queue.Push(start)) {
        while (g_queue.count > 0) {
            const int64_t at = g_queue.Pop();
            // Cells leave the queue in order of their step number, so the first arrival at the
            // goal is by a shortest route in steps. A diagonal counts as one step, like an
            // orthogonal one.
            if (at == goal) {
                found = true;
                break;
            }
            const int64_t h = at / m_vcells, v = at % m_vcells;
            const int32_t d = m_cells[at] + 1;
            // Every neighbour is judged before any is marked, so a diagonal
            // sees its two sides as they were when this cell was reached.
            bool qualifies[8];
            for (int i = 0; i < 8; ++i) {
                const int64_t nh = h + kSearchSteps[i].dh, nv = v + kSearchSteps[i].dv;
                // Zero means neither blocked nor already marked, so a cell enters the queue at
                // most once and keeps its smallest step number.
                qualifies[i] = Inside(nh, nv) && Cell(nh, nv) == 0;
            }
            const int steps = diagonal ? 8 : 4;
            bool pushed = true;
            for (int i = 0; i < steps && pushed; ++i) {
                const Step& s = kSearchSteps[i];
                if (!qualifies[i]) continue;
                // A diagonal needs both of its side cells to qualify. This keeps routes from
                // cutting the corner of a blocked cell.
                if (s.side1 >= 0 && !(qualifies[s.side1] && qualifies[s.side2])) continue;
                const int64_t next = (h + s.dh) * m_vcells + (v + s.dv);
                m_cells[next] = d;
                pushed = g_queue.Push(next);
            }
            // A queue that cannot grow ends the search as not found; the marks are still wiped
            // below.
            if (!pushed) break;
        }
    }
    // The walk back needs the marks, so it runs before the wipe. Without a route the caller's path
    // is left untouched.
    if (found) BuildPath(path, start, goal, xs, ys, xg, yg, diagonal);
    // Only positive marks are reset, so blocked cells keep their -1. Leftover marks would look
    // like visited cells to the next search and stop it from entering them.
    for (int64_t i = 0; i < m_cellCount; ++i)
        if (m_cells[i] > 0) m_cells[i] = 0;
    return found;
}

void CGrid::BuildPath(CPath* path, int64_t start, int64_t goal, int64_t xs, int64_t ys, int64_t xg, int64_t yg,
                      bool diagonal) {
    MotionPointList points;
    // The exact goal point is used instead of its cell's centre, and likewise the exact start
    // point at the end. When both lie in one cell the loop is skipped and the path has just these
    // two points.
    MotionPointList_Add(&points, static_cast<float>(xg), static_cast<float>(yg));
    int64_t at = goal;
    const int steps = diagonal ? 8 : 4;
    while (at != start) {
        const int64_t h = at / m_vcells, v = at % m_vcells;
        // The route goes down one mark at a time: from a goal marked 5 it looks for 4, then 3,
        // then 2. Orthogonal neighbours come first in the table, so they win over diagonals with
        // the same mark.
        const int32_t want = m_cells[at] - 1;
        int64_t chosen = -1;
        for (int i = 0; i < steps && chosen < 0; ++i) {
            const Step& s = kWalkSteps[i];
            const int64_t nh = h + s.dh, nv = v + s.dv;
            if (!Inside(nh, nv) || Cell(nh, nv) != want) continue;
            // A diagonal past a blocked corner is not taken back either: the
            // search never stepped that way, and an orthogonal route of the
            // same length exists.
            if (s.side1 >= 0) {
                const Step& a = kSearchSteps[s.side1];
                const Step& b = kSearchSteps[s.side2];
                // No range test is needed for the side cells: each combines a row and a column
                // from the current cell and the neighbour, and both of those lie inside.
                if (Cell(h + a.dh, v + a.dv) < 0 || Cell(h + b.dh, v + b.dv) < 0) continue;
            }
            chosen = nh * m_vcells + nv;
        }
        // Stops before the start cell is added, since its centre would precede the exact start
        // point as a needless extra stop.
        if (chosen < 0 || chosen == start) break;
        const int64_t ch = chosen / m_vcells, cv = chosen % m_vcells;
        // Intermediate points are cell centres: with the grid at 0, 0 and cells of 32, cell (2, 1)
        // gives 80, 48.
        MotionPointList_Add(&points, static_cast<float>(m_left + ch * m_cellWidth + m_cellWidth / 2),
                            static_cast<float>(m_top + cv * m_cellHeight + m_cellHeight / 2));
        at = chosen;
    }
    MotionPointList_Add(&points, static_cast<float>(xs), static_cast<float>(ys));
    // The points were gathered goal first.
    for (int32_t i = 0, j = points.count - 1; i < j; ++i, --j) {
        const PathPoint swap = points.items[i];
        points.items[i] = points.items[j];
        points.items[j] = swap;
    }
    MotionPointList_Store(&points, path);
    MotionPointList_Free(&points);
}

void CGrid::Draw() {
    // The shapes take the current draw alpha themselves.
    for (int64_t h = 0; h < m_hcells; ++h) {
        for (int64_t v = 0; v < m_vcells; ++v) {
            // One colour marks blocked cells and the other free ones. The same value goes to all
            // four corners, so a cell is filled evenly. The far edges here reach the next cell's
            // origin, without the one-pixel reduction used in AddInstance.
            const uint32_t colour = Cell(h, v) < 0 ? 0x0000FFu : 0x008000u;
            Graphics_DrawRectangleColour(colour, colour, colour, colour, false,
                                         static_cast<float>(m_left + h * m_cellWidth),
                                         static_cast<float>(m_top + v * m_cellHeight),
                                         static_cast<float>(m_left + (h + 1) * m_cellWidth),
                                         static_cast<float>(m_top + (v + 1) * m_cellHeight));
        }
    }
}

// ---------------------------------------------------------------- the table

int32_t MotionGrid_Create(int32_t left, int32_t top, int32_t hcells, int32_t vcells, int32_t cellWidth,
                          int32_t cellHeight) {
    // Sizes below 1 are refused because the cell size is a divisor and the counts set the array's
    // length. Each failure in this function answers -1, which Grid maps to no grid.
    if (hcells < 1 || vcells < 1 || cellWidth < 1 || cellHeight < 1) return -1;
    if (static_cast<int64_t>(hcells) * vcells > kMotionGridMaxCells) return -1;
    int32_t slot = 0;
    while (slot < g_gridSlots && g_grids[slot]) ++slot;
    if (slot == g_gridSlots) {
        void* block = ZV_REALLOC(g_grids, sizeof(CGrid*) * (static_cast<uint64_t>(g_gridSlots) + 1));
        if (!block) return -1;
        g_grids = static_cast<CGrid**>(block);
        // The new entry is null until a grid is ready, so a failure further down leaves an empty
        // slot that the next call picks up.
        g_grids[g_gridSlots++] = nullptr;
    }
    CGrid* grid = new CGrid(left, top, hcells, vcells, cellWidth, cellHeight);
    if (!grid) return -1;
    if (!grid->Valid()) {
        delete grid;
        return -1;
    }
    g_grids[slot] = grid;
    return slot;
}

void MotionGrid_Destroy(int32_t index) {
    if (CGrid* grid = Grid(index)) {
        delete grid;
        // Clearing the entry releases the number. A later MotionGrid_Create may hand it out again,
        // so a number kept after this call can come to address a different grid.
        g_grids[index] = nullptr;
    }
}

void MotionGrid_ClearAll(int32_t index) {
    if (CGrid* grid = Grid(index)) grid->Fill(0);
}

void MotionGrid_ClearCell(int32_t index, int32_t h, int32_t v) {
    CGrid* grid = Grid(index);
    if (grid && grid->Inside(h, v)) grid->Cell(h, v) = 0;
}

void MotionGrid_AddCell(int32_t index, int32_t h, int32_t v) {
    CGrid* grid = Grid(index);
    if (grid && grid->Inside(h, v)) grid->Cell(h, v) = -1;
}

int32_t MotionGrid_GetCell(int32_t index, int32_t h, int32_t v) {
    CGrid* grid = Grid(index);
    // A missing grid and a cell outside it both read as blocked, so callers cannot tell these
    // cases from a real obstacle.
    return grid && grid->Inside(h, v) ? grid->Cell(h, v) : -1;
}

void MotionGrid_ClearRectangle(int32_t index, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    if (CGrid* grid = Grid(index)) grid->FillRectangle(x1, y1, x2, y2, 0);
}

void MotionGrid_AddRectangle(int32_t index, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    if (CGrid* grid = Grid(index)) grid->FillRectangle(x1, y1, x2, y2, -1);
}

void MotionGrid_AddInstance(int32_t index, CInstance* instance, bool precise) {
    if (CGrid* grid = Grid(index)) grid->AddInstance(instance, precise);
}

bool MotionGrid_Path(int32_t index, CPath* path, int32_t xstart, int32_t ystart, int32_t xgoal, int32_t ygoal,
                     bool allowDiagonal) {
    CGrid* grid = Grid(index);
    return grid && grid->FindPath(path, xstart, ystart, xgoal, ygoal, allowDiagonal);
}

void MotionGrid_Draw(int32_t index) {
    if (CGrid* grid = Grid(index)) grid->Draw();
}

void MotionGrid_ToDsGrid(int32_t index, int32_t dsGrid) {
    CGrid* grid = Grid(index);
    int poolCount = 0;
    CDS_Grid** pool = DS_GetGridPool(&poolCount);
    // The pool entry is checked before anything is read from or written to it, and an error
    // returns without changing the destination.
    if (!grid || dsGrid < 0 || dsGrid >= poolCount || !pool || !pool[dsGrid]) {
        Error_ReportRuntime("Invalid source or destination grid", false);
        return;
    }
    // The sizes come from the ds_grid builtins, the only readers of them.
    if (Builtin_NumberOf("ds_grid_width", dsGrid, -1) != grid->m_hcells ||
        Builtin_NumberOf("ds_grid_height", dsGrid, -1) != grid->m_vcells) {
        Error_ReportRuntime("Error, grid sizes do not match (mp_grid_to_ds_grid) ", false);
        return;
    }
    RValue value{};
    for (int32_t h = 0; h < grid->m_hcells; ++h) {
        for (int32_t v = 0; v < grid->m_vcells; ++v) {
            // The destination receives -1 or 0 for each cell, in the same column and row. One
            // value is reused for the whole copy.
            RValue_SetReal(&value, grid->Cell(h, v) < 0 ? -1 : 0);
            DsGrid_Set(dsGrid, h, v, &value);
        }
    }
}

int32_t MotionGrid_Count() {
    int32_t used = 0;
    for (int32_t i = 0; i < g_gridSlots; ++i)
        if (g_grids[i]) ++used;
    return used;
}

int MPGrid_CountUsed() { return MotionGrid_Count(); }

// Empty entries need no test, since deleting null does nothing. Resetting the pointer and the
// count together makes old numbers invalid and lets the next grid start again at 0.
void MPGrid_FreeAll() {
    for (int32_t i = 0; i < g_gridSlots; ++i) delete g_grids[i];
    ZV_FREE(g_grids);
    g_grids = nullptr;
    g_gridSlots = 0;
}
