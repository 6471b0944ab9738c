// The generational collector of script objects: four generations over the
// global object table (0 youngest, 3 oldest, which only the global object
// reaches), a write barrier that records references from older objects to
// younger ones in per-generation remembered sets, one collection of one
// generation per frame with a policy that picks the next, a full collection
// at the game's end, and a worker thread ("GC Thread") that releases the
// values of dead objects off the main thread. Everything here runs on the
// main thread except the worker's release of the objects handed to it.
// The public services are declared in script/script.h.
#pragma once
#include <cstdint>

#include "foundation/hash_map.h"
#include "script/script.h"

class ZVObjectBase;
struct RValue;

// Increased at the start of every collection; new objects take it as their
// mark and creation stamps.
extern uint32_t GC_CollectionStamp;

// Retiring a plain object runs its callable "dispose" member while this is on
// (it is switched off only while everything is freed at shutdown).
extern bool GC_DisposeOnFree;

// A remembered set: object to itself.
typedef CHashMap<ZVObjectBase*, ZVObjectBase*> GCPointerSet;

// One generation's bookkeeping.
struct GCGeneration {
    GCPointerSet* remembered;  // made on first use (16 buckets)
    ZVObjectBase** roots;      // gathered for one collection
    int32_t rootCount;
    int32_t rootCapacity;
    int32_t index;
    int32_t lowestSlot;   // 0x7fffffff when none
    int32_t highestSlot;  // -1 when none
    int32_t lastFrame;    // collector frame of the last collection; -1 never
    int32_t baselineVisited;
    int32_t visited;
    int32_t freed;
    float baselineFreeRatio;
    int32_t baselineAge;
    int32_t maximumAge;
    int32_t nextGeneration;
    int64_t duration;  // microseconds of the last collection

    // Inserts / removes a non-null object in the remembered set.
    void Remember(ZVObjectBase* object);
    void Forget(ZVObjectBase* object);
    bool Remembers(ZVObjectBase* object) const;
    int32_t RememberedCount() const;
    // Empties the remembered set, keeping its bucket count.
    void ClearRemembered();
    void AddRoot(ZVObjectBase* object);
    // Widens the generation's range of table indices to include tableIndex.
    void WidenRange(int32_t tableIndex);
};
extern GCGeneration GC_Generations[4];

// The empty record (remembered set of 16 buckets made lazily); the reset
// record of a game that starts again (set emptied, same bucket count).
void GC_InitGeneration(GCGeneration* generation, int32_t index);
void GC_ResetGeneration(GCGeneration* generation);

// Collector state.
extern int32_t GC_NextGeneration;  // collected by the next GC_Step
extern int32_t GC_FrameCounter;    // GC_Step calls while the collector is on
extern int32_t GC_VisitedCount;    // objects marked in the current collection
// While a generational collection marks, marking does not descend into
// objects of a generation above the limit (4: no limit). The force flag lets
// the next mark call pass it once.
extern int32_t GC_MarkLimit;
extern bool GC_ForceMark;
// Whether dead objects are handed to the worker (taken over from
// GC_WorkerThreadRequested at the start of each generational collection).
extern bool GC_WorkerThreadCurrent;

// One generational collection of generation G in collector frame F; with
// roots, the current room's instances and the data structures' objects (and
// the other subsystems' root walkers) are roots too.
void GC_Collect(int32_t generation, int32_t frame, bool withRoots);

// Marking (an explicit stack: object graphs of any depth are safe).
void GC_MarkObject(ZVObjectBase* object, uint32_t* bitset, int32_t bitCount);
void GC_MarkObjectRValue(const RValue* value, uint32_t* bitset, int32_t bitCount);
// Appends the object a value holds (object or accessor, non-null) to the
// generation's root list.
void GC_CollectObjectRValue(const RValue* value, GCGeneration* generation);

// Waits until the worker has finished every batch handed to it and takes its
// freed objects and cells back into the free lists. Nothing when the worker
// is not running.
void GC_TakeBackFromWorker();
// Whether the worker thread runs.
bool GC_WorkerRunning();
// Batches handed over and batches finished so far.
uint32_t GC_WorkerRequested();
uint32_t GC_WorkerDone();
// Stops the worker and frees its record; nothing in the runner calls it (the
// worker lives as long as the process), a later GC_StartThread starts anew.
void GC_StopThread();
