// Motion planning: numbered grids of free and blocked cells with a
// breadth-first path search, and the straight-line and potential-field
// planners that step an instance toward a goal. Main thread only: one shared
// search queue serves every grid.
#pragma once
#include <cstdint>

#include "objects/path.h"

class CInstance;

// Points gathered by a search or a planner and handed to the path in one
// step, so a long path is not recomputed once per point.
struct MotionPointList {
    PathPoint* items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};
// Appends a point at speed 100; false without memory.
bool MotionPointList_Add(MotionPointList* list, float x, float y);
// The path becomes straight and open with exactly these points.
void MotionPointList_Store(const MotionPointList* list, CPath* path);
void MotionPointList_Free(MotionPointList* list);

// ---- grids. A number outside the table or naming an empty slot does
// nothing (GetCell answers -1, Path false).
// A count or cell size below 1, or more than kMotionGridMaxCells cells,
// makes no grid and answers -1.
constexpr int64_t kMotionGridMaxCells = int64_t{1} << 25;
int32_t MotionGrid_Create(int32_t left, int32_t top, int32_t hcells, int32_t vcells, int32_t cellWidth,
                          int32_t cellHeight);
void MotionGrid_Destroy(int32_t grid);
void MotionGrid_ClearAll(int32_t grid);
void MotionGrid_ClearCell(int32_t grid, int32_t h, int32_t v);
void MotionGrid_AddCell(int32_t grid, int32_t h, int32_t v);
int32_t MotionGrid_GetCell(int32_t grid, int32_t h, int32_t v);
void MotionGrid_ClearRectangle(int32_t grid, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void MotionGrid_AddRectangle(int32_t grid, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// Blocks the cells the instance covers (precise: those its shape meets).
void MotionGrid_AddInstance(int32_t grid, CInstance* instance, bool precise);
// The search; on success the path holds start, the centres of the cells
// between, and goal. Otherwise the path is untouched.
bool MotionGrid_Path(int32_t grid, CPath* path, int32_t xstart, int32_t ystart, int32_t xgoal, int32_t ygoal,
                     bool allowDiagonal);
void MotionGrid_Draw(int32_t grid);
// Copies the cells (0 or -1) into a ds_grid of the same size; a missing grid
// or a size mismatch is reported and copies nothing.
void MotionGrid_ToDsGrid(int32_t grid, int32_t dsGrid);
int32_t MotionGrid_Count();

// ---- planners. object -3 with checkAll tests against every instance, -3
// without against solid ones; any other designator against that object.
// A NaN goal, step size or factor answers false and moves nothing.
bool MotionPlan_LinearStep(CInstance* self, int32_t object, bool checkAll, float xgoal, float ygoal, float stepSize);
bool MotionPlan_LinearPath(CInstance* self, CPath* path, int32_t object, bool checkAll, float xgoal, float ygoal,
                           float stepSize);
void MotionPlan_PotentialSettings(float maxRotation, float rotationStep, float aheadFactor, bool rotateOnSpot);
bool MotionPlan_PotentialStep(CInstance* self, int32_t object, bool checkAll, float xgoal, float ygoal,
                              float stepSize);
bool MotionPlan_PotentialPath(CInstance* self, CPath* path, int32_t object, bool checkAll, float xgoal, float ygoal,
                              float stepSize, float factor);
// Path builders give up with false after this many steps.
constexpr int32_t kMotionPlanMaxSteps = 100000;
