// The frame step's pending lists: instances whose object changed, whose depth
// changed, or whose activation changed during the current event stage. The
// deferred pass after each stage works them off and empties them; until then
// the instance iterator reads the object-change and activation-change lists
// so that such instances are found at once.
#pragma once
#include <cstdint>

class CInstance;

// A growable array of instance pointers (32 slots at first, doubled when
// full); an instance is entered at most once.
struct InstancePendingList {
    CInstance** items;
    int32_t count;
    int32_t capacity;
};

extern InstancePendingList Run_ObjectChangedList;
extern InstancePendingList Run_DepthChangedList;
extern InstancePendingList Run_ActivationChangedList;

// Appends the instance unless it is there already; false only without memory.
bool PendingList_AddOnce(InstancePendingList* list, CInstance* instance);
// Removes every entry of the instance, keeping the order of the rest.
void PendingList_Remove(InstancePendingList* list, CInstance* instance);
// Count 0; the storage stays for reuse.
void PendingList_Clear(InstancePendingList* list);
// Count 0 and the storage freed.
void PendingList_Free(InstancePendingList* list);

// Drops the instance from the three lists and from the current room's
// pending entries (an instance being destroyed).
void Run_RemoveFromPendingLists(CInstance* instance);
