// The grid: width x height script values, cell (x, y) at x + y * width.
// Regions are given by two corners in any order and clamped to the grid; a
// disk covers the cells within its radius of its centre. Every walk goes
// column by column, each column top to bottom: that order decides which cell
// a search reports and which of equal extremes wins. Main thread only.
#pragma once
#include <cstdint>

#include "data/data.h"
#include "data/ds_value.h"
#include "script/value.h"

class CDS_Grid {
public:
    // Every cell the number 0; a negative size counts as 0.
    CDS_Grid(int32_t width, int32_t height);
    ~CDS_Grid() { FreeCells(); }
    CDS_Grid(const CDS_Grid&) = delete;
    CDS_Grid& operator=(const CDS_Grid&) = delete;

    int32_t Width() const { return m_grid.width; }
    int32_t Height() const { return m_grid.height; }
    bool InBounds(int64_t x, int64_t y) const { return x >= 0 && y >= 0 && x < m_grid.width && y < m_grid.height; }
    // The cell, or null outside the grid.
    RValue* Cell(int64_t x, int64_t y) {
        return InBounds(x, y) ? &m_grid.cells[x + y * static_cast<int64_t>(m_grid.width)] : nullptr;
    }
    const RValue* Cell(int64_t x, int64_t y) const {
        return InBounds(x, y) ? &m_grid.cells[x + y * static_cast<int64_t>(m_grid.width)] : nullptr;
    }
    // The cell with no bounds test: the caller has checked.
    RValue* CellUnchecked(int32_t x, int32_t y) {
        return &m_grid.cells[x + static_cast<int64_t>(y) * m_grid.width];
    }
    RValue* Cells() { return m_grid.cells; }

    // Releases every cell and makes a fresh grid of the new size.
    void SetSize(int32_t width, int32_t height);
    // Keeps the cells that lie in both sizes; the rest are the number 0.
    void Resize(int32_t width, int32_t height);
    void Copy(const CDS_Grid* source);
    // Every cell becomes a copy of the value.
    void Clear(const RValue* value);
    // Stores a new string of the text in cell (x, y); false outside the grid.
    bool SetString(int32_t x, int32_t y, const char* text);

    // Cell operation at (x, y); outside the grid the debug console gets the
    // out-of-bounds line naming gridIndex, and nothing changes.
    void CellOp(int32_t gridIndex, int operation, int32_t x, int32_t y, const RValue* value);
    void RegionOp(int operation, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value);
    void DiskOp(int operation, const RValue* value, double xm, double ym, double r);
    // Applies each cell of the source rectangle to the cell at the same
    // offset from (dx, dy); a region copied within one grid reads every
    // source cell before it is overwritten.
    void GridRegionOp(int operation, CDS_Grid* source, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t dx,
                      int32_t dy);

    // Statistics; out is left as it was when nothing is covered (max, min).
    void GetSum(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void GetMax(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void GetMin(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void GetMean(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void GetDiskSum(RValue* out, double xm, double ym, double r);
    void GetDiskMax(RValue* out, double xm, double ym, double r);
    void GetDiskMin(RValue* out, double xm, double ym, double r);
    void GetDiskMean(RValue* out, double xm, double ym, double r);

    // Searches: out is the number 1 or 0, or the found x or y (-1 when none).
    void ValueExists(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value);
    void ValueX(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value);
    void ValueY(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value);
    void ValueDiskExists(RValue* out, const RValue* value, double xm, double ym, double r);
    void ValueDiskX(RValue* out, const RValue* value, double xm, double ym, double r);
    void ValueDiskY(RValue* out, const RValue* value, double xm, double ym, double r);

    void Shuffle();
    // Reorders whole rows by the cells of one column; direction +1 ascending,
    // -1 descending. Nothing for a column outside the grid.
    void Sort(int32_t column, int direction);

    void WriteText(char** out) const;
    // False, with the grid unchanged, for a text of another kind or a
    // malformed one.
    bool ReadText(const char* text, bool legacy);

    // Releases every cell and frees the array (the grid is then 0 x 0).
    void FreeCells();
    // Every cell, row by row.
    void VisitValues(DsValueVisitor visit, void* state);

private:
    // The covered range of a region or disk: columns x0..x1, rows y0..y1
    // (empty when a start passes its end).
    struct Range {
        int64_t x0, x1, y0, y1;
    };
    Range RegionRange(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
    Range DiskRange(double xm, double ym, double r) const;
    static bool InDisk(int64_t x, int64_t y, double xm, double ym, double r);
    // Finds the first cell equal to value: true with its position.
    bool SearchRegion(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value, int64_t* fx, int64_t* fy);
    bool SearchDisk(const RValue* value, double xm, double ym, double r, int64_t* fx, int64_t* fy);
    // want 1 for the maximum, -1 for the minimum; null when nothing is covered.
    RValue* Extreme(const Range& range, bool disk, double xm, double ym, double r, int want, bool* mixed);
    void ReportExtreme(RValue* out, RValue* best, bool mixed, const char* name);
    // A fresh array of width x height cells, each the number 0 (null for none).
    static RValue* NewCells(int32_t* width, int32_t* height);

    ZVValueGrid m_grid;  // cells, width, height
};

// A new grid of that size in the grid table: its index, -1 without memory.
inline int32_t DsGrid_Create(int32_t width, int32_t height) { return DS_CreateGrid(width, height); }
// Releases every cell of the grid; the caller then deletes it and empties its slot.
inline void DsGrid_Clear(CDS_Grid* grid) {
    if (grid) grid->FreeCells();
}

// True while the checked builtins are installed (release mode off).
bool DsGrid_Guarded();
// Replaces the handlers of "ds_grid_set" and "ds_grid_get": the checked forms
// when guarded, the fast ones otherwise.
void Grid_SelectSetGetHandlers(bool guarded);
