// The collector's hooks that script objects call. The generational collector
// itself comes later: until then the hooks keep their names and do nothing,
// and the collector never frees anything.
#pragma once
#include <cstdint>

class ZVObjectBase;

// Increased at the start of every collection; new objects take it as their
// mark and creation stamps.
extern uint32_t GC_CollectionStamp;

// Retiring a plain object runs its callable "dispose" member while this is on
// (it is switched off only while everything is freed at shutdown).
extern bool GC_DisposeOnFree;

// One generation's bookkeeping (0 youngest, 3 oldest).
struct GCGeneration {
    // Widens the generation's range of table indices to include tableIndex.
    void WidenRange(int32_t tableIndex);
};
extern GCGeneration GC_Generations[4];

// The container stack and the write barrier: script/script.h.
