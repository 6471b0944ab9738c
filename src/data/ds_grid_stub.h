// Stand-in for the data-structure grid until the data-structure subsystem
// exists: the grid table, making a grid, reaching it through the pool and
// clearing it, with the same names and shapes the subsystem will provide.
// Cells hold a real or a text; a new grid's cells hold the real 0.
// Main thread only, like the grid builtins.
#pragma once
#include <cstdint>
#include <cstring>
#include <new>

#include "foundation/memory_manager.h"

struct DsGridCell {
    bool isText = false;
    double real = 0.0;
    char* text = nullptr;  // memory-manager block while isText
};

class CDS_Grid {
public:
    CDS_Grid(int width, int height) : m_width(width < 0 ? 0 : width), m_height(height < 0 ? 0 : height) {
        int64_t count = static_cast<int64_t>(m_width) * m_height;
        if (count > 0) {
            m_cells = static_cast<DsGridCell*>(ZV_ALLOC(static_cast<uint64_t>(count) * sizeof(DsGridCell), true));
            if (!m_cells) m_width = m_height = 0;
        }
    }
    ~CDS_Grid() {
        Clear();
        ZV_FREE(m_cells);
    }
    CDS_Grid(const CDS_Grid&) = delete;
    CDS_Grid& operator=(const CDS_Grid&) = delete;

    int Width() const { return m_width; }
    int Height() const { return m_height; }

    // Null outside the grid.
    const DsGridCell* Cell(int x, int y) const {
        if (x < 0 || y < 0 || x >= m_width || y >= m_height) return nullptr;
        return &m_cells[static_cast<int64_t>(y) * m_width + x];
    }

    // Stores a copy of the text in cell (x, y); false outside the grid or when
    // the copy cannot be made (the cell keeps its value then).
    bool SetString(int x, int y, const char* text) {
        DsGridCell* cell = const_cast<DsGridCell*>(Cell(x, y));
        if (!cell) return false;
        size_t n = text ? strlen(text) : 0;
        char* copy = static_cast<char*>(ZV_ALLOC(n + 1, false));
        if (!copy) return false;
        if (n) memcpy(copy, text, n);
        copy[n] = '\0';
        Release(cell);
        cell->isText = true;
        cell->text = copy;
        return true;
    }

    // Releases every cell's value (back to the real 0).
    void Clear() {
        int64_t count = static_cast<int64_t>(m_width) * m_height;
        for (int64_t i = 0; i < count; ++i) Release(&m_cells[i]);
    }

private:
    static void Release(DsGridCell* cell) {
        if (cell->isText) ZV_FREE(cell->text);
        *cell = DsGridCell{};
    }

    int m_width;
    int m_height;
    DsGridCell* m_cells = nullptr;  // width x height, row after row
};

// The grid table: slots hold a grid or null.
inline CDS_Grid** DsGrid_Pool = nullptr;
inline int DsGrid_PoolCount = 0;

// The grid table and its number of slots.
inline CDS_Grid** DS_GetGridPool(int* count) {
    if (count) *count = DsGrid_PoolCount;
    return DsGrid_Pool;
}

// Index of a new grid in the first free slot (the table grows when full); -1
// when memory runs out.
inline int DsGrid_Create(int width, int height) {
    int slot = 0;
    while (slot < DsGrid_PoolCount && DsGrid_Pool[slot]) ++slot;
    if (slot == DsGrid_PoolCount) {
        int grown = DsGrid_PoolCount ? DsGrid_PoolCount * 2 : 8;
        auto* pool = static_cast<CDS_Grid**>(ZV_REALLOC(DsGrid_Pool, sizeof(CDS_Grid*) * static_cast<uint64_t>(grown)));
        if (!pool) return -1;
        for (int i = DsGrid_PoolCount; i < grown; ++i) pool[i] = nullptr;
        DsGrid_Pool = pool;
        DsGrid_PoolCount = grown;
    }
    CDS_Grid* grid = new (std::nothrow) CDS_Grid(width, height);
    if (!grid) return -1;
    DsGrid_Pool[slot] = grid;
    return slot;
}

// Releases every cell's value; the caller then deletes the grid and empties its slot.
inline void DsGrid_Clear(CDS_Grid* grid) {
    if (grid) grid->Clear();
}

// The number of non-empty slots of the grid table.
inline int DsGrid_CountUsed() {
    int used = 0;
    for (int i = 0; i < DsGrid_PoolCount; ++i) used += DsGrid_Pool[i] ? 1 : 0;
    return used;
}
