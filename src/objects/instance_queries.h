// The collision, position and placement questions about the current room's
// instances, and the moves of the calling instance built on them. The
// builtins, the action builtins and motion planning call these.
//
// Designators: -3 every instance of the active list; 100000 and above one
// instance id; any other value an object index (the object and its
// descendants); self, other and noone name no object and find nothing.
// Destroyed and deactivated instances never count. A query reports the
// first match (null when none), or, given a hit list, appends every match
// and reports null. A query whose coordinates hold a NaN finds nothing, and
// a NaN trial position is neither free nor empty.
#pragma once
#include <cstdint>

class CInstance;

// A growable list of instances found by a query (32 slots at first).
struct InstanceHitList {
    CInstance** items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};
void InstanceHitList_Append(InstanceHitList* list, CInstance* instance);
void InstanceHitList_Free(InstanceHitList* list);

CInstance* Command_CollisionPoint(CInstance* self, int32_t designator, bool precise, bool notme,
                                  InstanceHitList* list, float x, float y);
CInstance* Command_CollisionRectangle(CInstance* self, int32_t designator, bool precise, bool notme,
                                      InstanceHitList* list, float x1, float y1, float x2, float y2);
CInstance* Command_CollisionEllipse(CInstance* self, int32_t designator, bool precise, bool notme,
                                    InstanceHitList* list, float x1, float y1, float x2, float y2);
CInstance* Command_CollisionLine(CInstance* self, int32_t designator, bool precise, bool notme,
                                 InstanceHitList* list, float x1, float y1, float x2, float y2);
CInstance* Command_InstancePosition(int32_t designator, InstanceHitList* list, float x, float y);
bool Command_PositionMeeting(int32_t designator, float x, float y);
CInstance* Command_InstanceNearest(int32_t designator, float x, float y);
CInstance* Command_InstanceFurthest(int32_t designator, float x, float y);
CInstance* Command_InstancePlace(CInstance* self, int32_t designator, InstanceHitList* list, float x, float y);
bool Command_PlaceMeeting(CInstance* self, int32_t designator, float x, float y);
bool Command_PlaceEmpty(CInstance* self, int32_t designator, float x, float y);
bool Command_PlaceFree(CInstance* self, float x, float y);

// How a tree-served query searches: -1 nothing to search (no such object,
// or none of its instances), 1 the collision tree (filled for the
// designator first), 2 a walk of the candidates.
int32_t Command_PrepareTreeQuery(int32_t designator);

void Command_MoveSnap(CInstance* self, float hsnap, float vsnap);
void Command_MoveWrap(CInstance* self, bool horizontal, bool vertical);
void Command_MoveTowardsPoint(CInstance* self, float x, float y, float speed);
void Command_MoveContact(CInstance* self, bool all, float direction, float maxdist);
bool Command_MoveOutside(CInstance* self, bool all, float direction, float maxdist);
void Command_MoveBounce(CInstance* self, bool precise, bool all);

void Command_PositionDestroy(float x, float y);
void Command_PositionChange(int32_t objectIndex, bool performEvents, float x, float y);
void Command_SetSprite(CInstance* instance, int32_t sprite);
