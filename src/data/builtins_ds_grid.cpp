// The grid builtins, the release-mode swap of the cell accessors and the
// C-level cell calls. No grid handler takes "DsMutex": grids belong to the
// main thread. Every argument is read before the index is tested.
#include "data/builtins_ds.h"
#include "data/ds_grid.h"
#include "foundation/console.h"
#include "script/coercion.h"
#include "script/function_table.h"

namespace {

// Set while the checked accessors are installed (release mode off).
bool g_guarded = true;

// Gives the missing-structure report itself, so a handler need only leave on null. The copy
// handler, the fast forms and the C-level calls ask the table with At instead, because they decide
// for themselves whether and how often to report.
CDS_Grid* Grid(int32_t index) { return DS_Lookup(DS_GridTable(), index); }

// Needs a live grid, since the size goes into the text: a write to [4,0] in grid 2 of 4 by 3 cells
// prints "Grid 2, index out of bounds writing [4,0] - size is [4,3]".
void ReportWrite(int32_t index, int32_t x, int32_t y, const CDS_Grid* grid) {
    DebugConsole->Output("Grid %d, index out of bounds writing [%d,%d] - size is [%d,%d]\n", index, x, y,
                         grid->Width(), grid->Height());
}

// Shared by the checked ds_grid_get and DsGrid_Get, so script and C-level reads give the same
// line.
void ReportRead(int32_t index, int32_t x, int32_t y, const CDS_Grid* grid) {
    DebugConsole->Output("Grid %d, index out of bounds reading [%d,%d] - size is [%d,%d]\n", index, x, y,
                         grid->Width(), grid->Height());
}

void F_DsGridCreate(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    int32_t width = ZVGetInt32(args, 0);
    int32_t height = ZVGetInt32(args, 1);
    int32_t index = DS_CreateGrid(width, height);
    // A negative index means no grid was made. The result then stays as the caller set it, and no
    // bad index is handed out as if it were a grid.
    if (index >= 0) DS_ResultReal(result, index);
}

void F_DsGridDestroy(RValue*, CInstance*, CInstance*, int, RValue* args) {
    int32_t index = ZVGetInt32(args, 0);
    CDS_Grid* grid = Grid(index);
    if (!grid) return;
    grid->FreeCells();
    // The index is in range here, because Grid found a live grid under it. Emptying the slot makes
    // later lookups of this index fail; without it At would go on giving out the deleted object.
    DS_GridTable().slots[index] = nullptr;
    delete grid;
}

void F_DsGridResize(RValue*, CInstance*, CInstance*, int, RValue* args) {
    int32_t index = ZVGetInt32(args, 0);
    int32_t width = ZVGetInt32(args, 1);
    int32_t height = ZVGetInt32(args, 2);
    if (CDS_Grid* grid = Grid(index)) grid->Resize(width, height);
}

void F_DsGridCopy(RValue*, CInstance*, CInstance*, int, RValue* args) {
    // At is used instead of Grid so that two missing grids give one report, not two. Nothing is
    // copied unless both exist.
    CDS_Grid* to = DS_GridTable().At(ZVGetInt32(args, 0));
    CDS_Grid* from = DS_GridTable().At(ZVGetInt32(args, 1));
    if (!to || !from) {
        DS_ReportMissing();
        return;
    }
    to->Copy(from);
}

void F_DsGridWidth(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    // Zero goes in first so that a missing grid yields 0 and not whatever the result held before;
    // a live grid then overwrites it.
    DS_ResultReal(result, 0.0);
    if (CDS_Grid* grid = Grid(ZVGetInt32(args, 0))) DS_ResultReal(result, grid->Width());
}

void F_DsGridHeight(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    DS_ResultReal(result, 0.0);
    if (CDS_Grid* grid = Grid(ZVGetInt32(args, 0))) DS_ResultReal(result, grid->Height());
}

void F_DsGridClear(RValue*, CInstance*, CInstance*, int, RValue* args) {
    // The fill value is handed on as a whole RValue, not converted to a number, so a string can
    // fill the cells as well.
    if (CDS_Grid* grid = Grid(ZVGetInt32(args, 0))) grid->Clear(&args[1]);
}

// ---- the two forms of ds_grid_set and ds_grid_get

// The cell that args (grid, x, y) name for a write; null, with the missing-grid
// or outside-the-grid report, when there is none.
RValue* WritableCell(RValue* args) {
    // Serves ds_grid_set and its pre and post forms. The pointer returned leads into the grid's
    // own storage, so it must be used at once, before anything resizes or destroys the grid.
    int32_t index = ZVGetInt32(args, 0);
    int32_t x = ZVGetInt32(args, 1);
    int32_t y = ZVGetInt32(args, 2);
    CDS_Grid* grid = Grid(index);
    // Grid has already reported by now; only a cell outside a live grid still needs its own
    // message.
    if (!grid) return nullptr;
    RValue* cell = grid->Cell(x, y);
    if (!cell) ReportWrite(index, x, y, grid);
    return cell;
}

void F_DsGridSet(RValue*, CInstance*, CInstance*, int, RValue* args) {
    if (RValue* cell = WritableCell(args)) RValue_Assign(cell, &args[3]);
}

void F_DsGridGet(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    int32_t index = ZVGetInt32(args, 0);
    int32_t x = ZVGetInt32(args, 1);
    int32_t y = ZVGetInt32(args, 2);
    CDS_Grid* grid = Grid(index);
    // A missing grid leaves the result untouched, while a cell outside a live grid sets it to
    // undefined below.
    if (!grid) return;
    const RValue* cell = grid->Cell(x, y);
    if (!cell) {
        ReportRead(index, x, y, grid);
        DS_ResultUndefined(result);
        return;
    }
    RValue_Assign(result, cell);
}

// The fast forms report nothing. They still refuse a dead grid or a cell
// outside it (silently: nothing stored, undefined read) so that no memory
// beyond the grid's cells is ever touched.
void F_DsGridSetFast(RValue*, CInstance*, CInstance*, int, RValue* args) {
    CDS_Grid* grid = DS_GridTable().At(ZVGetInt32(args, 0));
    if (!grid) return;
    // Here x and y are converted only once the grid is known to exist, whereas the checked form
    // reads all its numbers first.
    if (RValue* cell = grid->Cell(ZVGetInt32(args, 1), ZVGetInt32(args, 2))) RValue_Assign(cell, &args[3]);
}

void F_DsGridGetFast(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    CDS_Grid* grid = DS_GridTable().At(ZVGetInt32(args, 0));
    // Both failures end as a null cell, so a missing grid gives undefined here, where the checked
    // form leaves the result alone.
    const RValue* cell = grid ? grid->Cell(ZVGetInt32(args, 1), ZVGetInt32(args, 2)) : nullptr;
    if (cell) {
        RValue_Assign(result, cell);
    } else {
        DS_ResultUndefined(result);
    }
}

// The result is the new value: with 5 in the cell and 8 as the argument, the cell becomes 8 and
// the result is 8. Without a cell the result stays as it was.
void F_DsGridSetPre(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    RValue* cell = WritableCell(args);
    if (!cell) return;
    RValue_Assign(cell, &args[3]);
    RValue_Assign(result, &args[3]);
}

void F_DsGridSetPost(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    RValue* cell = WritableCell(args);
    if (!cell) return;
    // The old value has to be taken before the cell is overwritten. With 5 in the cell and 8 as
    // the argument, the result is 5 and the cell ends as 8; with the two lines swapped both would
    // be 8.
    RValue_Assign(result, cell);
    RValue_Assign(cell, &args[3]);
}

void CellOp(RValue* args, int operation) {
    int32_t index = ZVGetInt32(args, 0);
    int32_t x = ZVGetInt32(args, 1);
    int32_t y = ZVGetInt32(args, 2);
    // x and y go through untested, so refusing a cell outside the grid is up to the grid's own
    // method. That method also takes the index, which the region and disk operations do without.
    if (CDS_Grid* grid = Grid(index)) grid->CellOp(index, operation, x, y, &args[3]);
}

void F_DsGridAdd(RValue*, CInstance*, CInstance*, int, RValue* args) { CellOp(args, DS_OP_ADD); }
void F_DsGridMultiply(RValue*, CInstance*, CInstance*, int, RValue* args) { CellOp(args, DS_OP_MULTIPLY); }

// ---- regions, disks and grid regions

void RegionOp(RValue* args, int operation) {
    // The order is grid, x1, y1, x2, y2, value, which puts the operand at args[5]. The corners are
    // passed on as given, neither sorted nor clipped here.
    int32_t index = ZVGetInt32(args, 0);
    int32_t x1 = ZVGetInt32(args, 1), y1 = ZVGetInt32(args, 2);
    int32_t x2 = ZVGetInt32(args, 3), y2 = ZVGetInt32(args, 4);
    if (CDS_Grid* grid = Grid(index)) grid->RegionOp(operation, x1, y1, x2, y2, &args[5]);
}

void F_DsGridSetRegion(RValue*, CInstance*, CInstance*, int, RValue* args) { RegionOp(args, DS_OP_SET); }
void F_DsGridAddRegion(RValue*, CInstance*, CInstance*, int, RValue* args) { RegionOp(args, DS_OP_ADD); }
void F_DsGridMultiplyRegion(RValue*, CInstance*, CInstance*, int, RValue* args) { RegionOp(args, DS_OP_MULTIPLY); }

void DiskOp(RValue* args, int operation) {
    int32_t index = ZVGetInt32(args, 0);
    // These are read as reals, so an xm of 2.5 or an r of 1.5 keeps its fraction, where the region
    // forms take whole numbers. The operand follows at args[4].
    double xm = ZVGetReal(args, 1), ym = ZVGetReal(args, 2), r = ZVGetReal(args, 3);
    if (CDS_Grid* grid = Grid(index)) grid->DiskOp(operation, &args[4], xm, ym, r);
}

void F_DsGridSetDisk(RValue*, CInstance*, CInstance*, int, RValue* args) { DiskOp(args, DS_OP_SET); }
void F_DsGridAddDisk(RValue*, CInstance*, CInstance*, int, RValue* args) { DiskOp(args, DS_OP_ADD); }
void F_DsGridMultiplyDisk(RValue*, CInstance*, CInstance*, int, RValue* args) { DiskOp(args, DS_OP_MULTIPLY); }

void GridRegionOp(RValue* args, int operation) {
    int32_t index = ZVGetInt32(args, 0);
    int32_t source = ZVGetInt32(args, 1);
    int32_t x1 = ZVGetInt32(args, 2), y1 = ZVGetInt32(args, 3);
    int32_t x2 = ZVGetInt32(args, 4), y2 = ZVGetInt32(args, 5);
    int32_t dx = ZVGetInt32(args, 6), dy = ZVGetInt32(args, 7);
    // The grid written to is looked up first. If both are missing, only that one is reported, and
    // nothing is changed unless both exist.
    CDS_Grid* grid = Grid(index);
    if (!grid) return;
    CDS_Grid* from = Grid(source);
    if (!from) return;
    // Nothing here refuses the same index for both, so grid and from can be one object; a change
    // to the grid method has to allow for that.
    grid->GridRegionOp(operation, from, x1, y1, x2, y2, dx, dy);
}

void F_DsGridSetGridRegion(RValue*, CInstance*, CInstance*, int, RValue* args) { GridRegionOp(args, DS_OP_SET); }
void F_DsGridAddGridRegion(RValue*, CInstance*, CInstance*, int, RValue* args) { GridRegionOp(args, DS_OP_ADD); }
void F_DsGridMultiplyGridRegion(RValue*, CInstance*, CInstance*, int, RValue* args) {
    GridRegionOp(args, DS_OP_MULTIPLY);
}

// ---- statistics and searches

using RegionStat = void (CDS_Grid::*)(RValue*, int32_t, int32_t, int32_t, int32_t);
using DiskStat = void (CDS_Grid::*)(RValue*, double, double, double);
using RegionSearch = void (CDS_Grid::*)(RValue*, int32_t, int32_t, int32_t, int32_t, const RValue*);
using DiskSearch = void (CDS_Grid::*)(RValue*, const RValue*, double, double, double);

// Calls one of the region statistics through a member pointer. The method writes the result
// itself, so with a missing grid the result stays as it was.
void Stat(RValue* result, RValue* args, RegionStat stat) {
    int32_t index = ZVGetInt32(args, 0);
    int32_t x1 = ZVGetInt32(args, 1), y1 = ZVGetInt32(args, 2);
    int32_t x2 = ZVGetInt32(args, 3), y2 = ZVGetInt32(args, 4);
    if (CDS_Grid* grid = Grid(index)) (grid->*stat)(result, x1, y1, x2, y2);
}

// Chosen over the region form by the type of the member pointer alone: three doubles after the
// result instead of four int32_t.
void Stat(RValue* result, RValue* args, DiskStat stat) {
    int32_t index = ZVGetInt32(args, 0);
    double xm = ZVGetReal(args, 1), ym = ZVGetReal(args, 2), r = ZVGetReal(args, 3);
    if (CDS_Grid* grid = Grid(index)) (grid->*stat)(result, xm, ym, r);
}

void Search(RValue* result, RValue* args, RegionSearch search) {
    int32_t index = ZVGetInt32(args, 0);
    int32_t x1 = ZVGetInt32(args, 1), y1 = ZVGetInt32(args, 2);
    int32_t x2 = ZVGetInt32(args, 3), y2 = ZVGetInt32(args, 4);
    // The sought value comes last in a region search but directly after the result in a disk
    // search. The two pointer types keep these orders apart.
    if (CDS_Grid* grid = Grid(index)) (grid->*search)(result, x1, y1, x2, y2, &args[5]);
}

void Search(RValue* result, RValue* args, DiskSearch search) {
    int32_t index = ZVGetInt32(args, 0);
    double xm = ZVGetReal(args, 1), ym = ZVGetReal(args, 2), r = ZVGetReal(args, 3);
    if (CDS_Grid* grid = Grid(index)) (grid->*search)(result, &args[4], xm, ym, r);
}

// The member's signature picks the overload of kind, as these pointer types do not convert into
// one another: Stat with GetSum compiles to the region form, Stat with GetDiskSum to the disk
// form. A member with another signature fails to compile.
#define DS_GRID_HANDLER(name, kind, member) \
    void name(RValue* result, CInstance*, CInstance*, int, RValue* args) { kind(result, args, &CDS_Grid::member); }

// Each line expands to a complete handler. A new statistic or search needs a line here and a
// matching Function_Add with the right argument count.
DS_GRID_HANDLER(F_DsGridGetSum, Stat, GetSum)
DS_GRID_HANDLER(F_DsGridGetMax, Stat, GetMax)
DS_GRID_HANDLER(F_DsGridGetMin, Stat, GetMin)
DS_GRID_HANDLER(F_DsGridGetMean, Stat, GetMean)
DS_GRID_HANDLER(F_DsGridGetDiskSum, Stat, GetDiskSum)
DS_GRID_HANDLER(F_DsGridGetDiskMax, Stat, GetDiskMax)
DS_GRID_HANDLER(F_DsGridGetDiskMin, Stat, GetDiskMin)
DS_GRID_HANDLER(F_DsGridGetDiskMean, Stat, GetDiskMean)
DS_GRID_HANDLER(F_DsGridValueExists, Search, ValueExists)
DS_GRID_HANDLER(F_DsGridValueX, Search, ValueX)
DS_GRID_HANDLER(F_DsGridValueY, Search, ValueY)
DS_GRID_HANDLER(F_DsGridValueDiskExists, Search, ValueDiskExists)
DS_GRID_HANDLER(F_DsGridValueDiskX, Search, ValueDiskX)
DS_GRID_HANDLER(F_DsGridValueDiskY, Search, ValueDiskY)

#undef DS_GRID_HANDLER

// ---- reordering and the text form

void F_DsGridShuffle(RValue*, CInstance*, CInstance*, int, RValue* args) {
    if (CDS_Grid* grid = Grid(ZVGetInt32(args, 0))) grid->Shuffle();
}

void F_DsGridWrite(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    CDS_Grid* grid = Grid(ZVGetInt32(args, 0));
    if (!grid) return;
    char* text = nullptr;
    // The writer supplies the buffer through text. DS_ResultText makes the result string from it
    // and frees it, so it must not be freed or used again here.
    grid->WriteText(&text);
    DS_ResultText(result, text);
}

void F_DsGridRead(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    int32_t index = ZVGetInt32(args, 0);
    const char* text = ZVGetString(args, 1);
    bool legacy = argc == 3 && ZVGetInt32(args, 2) > 0;
    if (CDS_Grid* grid = Grid(index)) grid->ReadText(text, legacy);
}

void F_DsGridSort(RValue*, CInstance*, CInstance*, int, RValue* args) {
    int32_t index = ZVGetInt32(args, 0);
    int32_t column = ZVGetInt32(args, 1);
    bool ascending = ZVGetBool(args, 2);
    // Sort takes the direction as a sign: true becomes 1 and false becomes -1.
    if (CDS_Grid* grid = Grid(index)) grid->Sort(column, ascending ? 1 : -1);
}

}  // namespace

bool DsGrid_Guarded() { return g_guarded; }

// ds_grid_set and ds_grid_get are the two builtins with a fast form; the pre, post, add and
// multiply ones stay as registered in release mode. The swap goes by name, so the names must match
// those in DS_RegisterGridBuiltins, which has to run first.
void Grid_SelectSetGetHandlers(bool guarded) {
    Function_Replace("ds_grid_set", guarded ? F_DsGridSet : F_DsGridSetFast);
    Function_Replace("ds_grid_get", guarded ? F_DsGridGet : F_DsGridGetFast);
}

void DS_SetReleaseMode(bool on) {
    // Flag and handlers must change together. Release mode on clears g_guarded and installs the
    // fast forms; the flag also silences DsGrid_Set and DsGrid_Get, which the swap does not reach.
    // Calling Grid_SelectSetGetHandlers alone would leave the flag behind.
    g_guarded = !on;
    Grid_SelectSetGetHandlers(g_guarded);
}

// Covers both forms of ds_grid_set for C++ callers: g_guarded decides whether a failure is
// reported, but the store is refused either way.
void DsGrid_Set(int32_t index, int32_t x, int32_t y, const RValue* value) {
    CDS_Grid* grid = DS_GridTable().At(index);
    if (!grid) {
        if (g_guarded) DS_ReportMissing();
        return;
    }
    RValue* cell = grid->Cell(x, y);
    if (!cell) {
        if (g_guarded) ReportWrite(index, x, y, grid);
        return;
    }
    RValue_Assign(cell, value);
}

// The result must already be a valid RValue, because the failure path releases what it held. The
// same pointer comes back on success and failure, so the call can stand inside an expression.
RValue* DsGrid_Get(RValue* result, int32_t index, int32_t x, int32_t y) {
    CDS_Grid* grid = DS_GridTable().At(index);
    // Null covers a missing grid as well as a cell outside it; the guarded branch tells them apart
    // again to pick the message.
    const RValue* cell = grid ? grid->Cell(x, y) : nullptr;
    if (!cell) {
        if (g_guarded) {
            if (!grid) {
                DS_ReportMissing();
            } else {
                ReportRead(index, x, y, grid);
            }
        }
        DS_ResultUndefined(result);
        return result;
    }
    RValue_Assign(result, cell);
    return result;
}

void DS_RegisterGridBuiltins() {
    // The last number is the argument count. Apart from ds_grid_read the handlers index args
    // without looking at argc, so it has to cover the highest slot read: ds_grid_set_grid_region
    // reads args[7] and is registered with 8.
    Function_Add("ds_grid_create", F_DsGridCreate, 2);
    Function_Add("ds_grid_destroy", F_DsGridDestroy, 1);
    Function_Add("ds_grid_resize", F_DsGridResize, 3);
    Function_Add("ds_grid_copy", F_DsGridCopy, 2);
    Function_Add("ds_grid_width", F_DsGridWidth, 1);
    Function_Add("ds_grid_height", F_DsGridHeight, 1);
    Function_Add("ds_grid_clear", F_DsGridClear, 2);
    // The checked forms first; release mode swaps them by name.
    Function_Add("ds_grid_set", F_DsGridSet, 4);
    Function_Add("ds_grid_get", F_DsGridGet, 3);
    Function_Add("ds_grid_set_pre", F_DsGridSetPre, 4);
    Function_Add("ds_grid_set_post", F_DsGridSetPost, 4);
    Function_Add("ds_grid_add", F_DsGridAdd, 4);
    Function_Add("ds_grid_multiply", F_DsGridMultiply, 4);
    Function_Add("ds_grid_set_region", F_DsGridSetRegion, 6);
    Function_Add("ds_grid_add_region", F_DsGridAddRegion, 6);
    Function_Add("ds_grid_multiply_region", F_DsGridMultiplyRegion, 6);
    Function_Add("ds_grid_set_disk", F_DsGridSetDisk, 5);
    Function_Add("ds_grid_add_disk", F_DsGridAddDisk, 5);
    Function_Add("ds_grid_multiply_disk", F_DsGridMultiplyDisk, 5);
    Function_Add("ds_grid_set_grid_region", F_DsGridSetGridRegion, 8);
    Function_Add("ds_grid_add_grid_region", F_DsGridAddGridRegion, 8);
    Function_Add("ds_grid_multiply_grid_region", F_DsGridMultiplyGridRegion, 8);
    // A region statistic takes the grid and four corner numbers, hence 5, and a disk one the grid
    // and three reals, hence 4. The searches below add the sought value, giving 6 and 5.
    Function_Add("ds_grid_get_sum", F_DsGridGetSum, 5);
    Function_Add("ds_grid_get_max", F_DsGridGetMax, 5);
    Function_Add("ds_grid_get_min", F_DsGridGetMin, 5);
    Function_Add("ds_grid_get_mean", F_DsGridGetMean, 5);
    Function_Add("ds_grid_get_disk_sum", F_DsGridGetDiskSum, 4);
    Function_Add("ds_grid_get_disk_max", F_DsGridGetDiskMax, 4);
    Function_Add("ds_grid_get_disk_min", F_DsGridGetDiskMin, 4);
    Function_Add("ds_grid_get_disk_mean", F_DsGridGetDiskMean, 4);
    Function_Add("ds_grid_value_exists", F_DsGridValueExists, 6);
    Function_Add("ds_grid_value_x", F_DsGridValueX, 6);
    Function_Add("ds_grid_value_y", F_DsGridValueY, 6);
    Function_Add("ds_grid_value_disk_exists", F_DsGridValueDiskExists, 5);
    Function_Add("ds_grid_value_disk_x", F_DsGridValueDiskX, 5);
    Function_Add("ds_grid_value_disk_y", F_DsGridValueDiskY, 5);
    Function_Add("ds_grid_shuffle", F_DsGridShuffle, 1);
    Function_Add("ds_grid_write", F_DsGridWrite, 1);
    Function_Add("ds_grid_read", F_DsGridRead, 2);
    Function_Add("ds_grid_sort", F_DsGridSort, 3);
}
