// The six slot tables of numbered data structures. A structure's number is
// its slot; the lowest free slot is always handed out first and a table
// never shrinks. The map table is guarded by "DsMutex"; the others belong to
// the main thread.
#pragma once
#include <cstdint>

#include "data/data.h"
#include "foundation/memory_manager.h"

template <typename T>
struct DsTable {
    T** slots = nullptr;   // null = free
    int32_t count = 0;     // slots handed out so far (the high-water mark)
    int32_t capacity = 0;  // slots allocated

    // The lowest free slot below count, else count (the array growing by 16
    // when full). The slot is left empty for the caller. -1 without memory.
    int32_t Alloc() {
        for (int32_t i = 0; i < count; ++i) {
            if (!slots[i]) return i;
        }
        if (count >= capacity) {
            if (capacity > INT32_MAX - 16) return -1;
            void* grown = ZV_REALLOC(slots, static_cast<uint64_t>(capacity + 16) * sizeof(T*));
            if (!grown) return -1;
            slots = static_cast<T**>(grown);
            capacity += 16;
        }
        return count++;
    }

    // The structure in slot index; null for a free slot or an index outside
    // the slots handed out.
    T* At(int64_t index) const { return index >= 0 && index < count ? slots[index] : nullptr; }

    int32_t CountUsed() const {
        int32_t used = 0;
        for (int32_t i = 0; i < count; ++i) used += slots[i] ? 1 : 0;
        return used;
    }
};

DsTable<CDS_Map>& DS_MapTable();
DsTable<CDS_List>& DS_ListTable();
DsTable<CDS_Stack>& DS_StackTable();
DsTable<CDS_Queue>& DS_QueueTable();
DsTable<CDS_Grid>& DS_GridTable();
DsTable<CDS_Priority>& DS_PriorityTable();

// Empties the slot, then clears (destroying what it marks) and deletes the
// structure. Nothing for a free slot or an index outside the table.
void DS_DestroyMapSlot(int32_t index);
void DS_DestroyListSlot(int32_t index);

// The ownership step of a list or map clear for one held value: a value
// marked as a nested map (bit 31) or else a nested list (bit 30) has its
// structure destroyed, unless the slot is free, outside the table, or holds
// a structure that is being cleared right now (a cycle of nesting).
// The caller holds "DsMutex".
void DS_DestroyNested(const RValue* value);

// The message every data-structure builtin reports for a bad index.
extern const char* const DS_MissingIndexMessage;
// Reports "Data structure with index does not exist." as a non-fatal runtime error.
void DS_ReportMissing();
