/*
 * Holds one slot table for each kind of data structure, with the code that looks structures up,
 * creates them and destroys them by number. Creation takes a slot from Alloc, which leaves it
 * null, and then stores the pointer. Destruction empties the slot, and clearing a map or list can
 * come back through DS_DestroyNested for the structures it owns. Map functions take DsMutex
 * themselves and also run under a caller that already holds it, as in DS_DestroyAll, so that mutex
 * has to be re-entrant.
 */
#include "data/ds_tables.h"

#include <cstdarg>

#include "data/async_requests.h"
#include "data/builtins_ds.h"
#include "data/ds_grid.h"
#include "data/ds_list.h"
#include "data/ds_map.h"
#include "data/ds_priority.h"
#include "data/ds_stack_queue.h"
#include "foundation/threads.h"
#include "script/coercion.h"

const char* const DS_MissingIndexMessage = "Data structure with index does not exist.";

namespace {

DsTable<CDS_Map> g_maps;
DsTable<CDS_List> g_lists;
DsTable<CDS_Stack> g_stacks;
DsTable<CDS_Queue> g_queues;
DsTable<CDS_Grid> g_grids;
DsTable<CDS_Priority> g_priorities;

// Made on first use (a function-local static is made exactly once even when
// two threads race to it) and never destroyed.
Mutex* DsMutex() {
    static Mutex* mutex = new Mutex("DsMutex");
    return mutex;
}

}  // namespace

DsTable<CDS_Map>& DS_MapTable() { return g_maps; }
DsTable<CDS_List>& DS_ListTable() { return g_lists; }
DsTable<CDS_Stack>& DS_StackTable() { return g_stacks; }
DsTable<CDS_Queue>& DS_QueueTable() { return g_queues; }
DsTable<CDS_Grid>& DS_GridTable() { return g_grids; }
DsTable<CDS_Priority>& DS_PriorityTable() { return g_priorities; }

void DsMutex_Lock() { DsMutex()->Lock(); }
void DsMutex_Unlock() { DsMutex()->Unlock(); }

void DS_ReportMissing() { DS_ReportError(DS_MissingIndexMessage); }

// ---------------------------------------------------------------- table access

CDS_Map* GetDsMap(int32_t index) {
    // The lock covers only the lookup. A caller that needs the map to stay alive while using it
    // must hold DsMutex itself. A miss is silent here, unlike in GetDsList.
    DsMutexHold hold;
    if (index < 0 || index >= g_maps.capacity) return nullptr;
    return g_maps.slots[index];
}

CDS_List* GetDsList(int32_t index) {
    CDS_List* list = g_lists.At(index);
    if (!list) DS_ReportMissing();
    return list;
}

// The pools expose the raw array with its high-water mark, so entries may be null. The pointer
// goes stale once an Alloc grows the table.
CDS_Stack** DS_GetStackPool(int* count) {
    *count = g_stacks.count;
    return g_stacks.slots;
}
CDS_Queue** DS_GetQueuePool(int* count) {
    *count = g_queues.count;
    return g_queues.slots;
}
CDS_Priority** DS_GetPriorityPool(int* count) {
    *count = g_priorities.count;
    return g_priorities.slots;
}
CDS_Grid** DS_GetGridPool(int* count) {
    *count = g_grids.count;
    return g_grids.slots;
}

int32_t DS_CountStacks() { return g_stacks.CountUsed(); }
int32_t DS_CountQueues() { return g_queues.CountUsed(); }
int32_t DS_CountLists() { return g_lists.CountUsed(); }
int32_t DS_CountMaps() {
    DsMutexHold hold;
    return g_maps.CountUsed();
}
int32_t DS_CountPriorities() { return g_priorities.CountUsed(); }
int32_t DS_CountGrids() { return g_grids.CountUsed(); }

// The slot is still null on return, so a second Alloc before the map is stored gives the same
// index again. Hold DsMutex across both steps if another thread may allocate.
int32_t DS_AllocMapSlot() {
    DsMutexHold hold;
    return g_maps.Alloc();
}

int32_t DS_AllocListSlot() { return g_lists.Alloc(); }

int32_t DS_CreateStack() {
    int32_t index = g_stacks.Alloc();
    if (index >= 0) g_stacks.slots[index] = new CDS_Stack();
    return index;
}

int32_t DS_CreateGrid(int32_t width, int32_t height) {
    int32_t index = g_grids.Alloc();
    if (index >= 0) g_grids.slots[index] = new CDS_Grid(width, height);
    return index;
}

// ---------------------------------------------------------------- destruction

void DS_DestroyMapSlot(int32_t index) {
    DsMutexHold hold;
    CDS_Map* map = g_maps.At(index);
    if (!map) return;
    g_maps.slots[index] = nullptr;  // emptied first: a cycle back to it finds nothing
    delete map;
}

void DS_DestroyListSlot(int32_t index) {
    CDS_List* list = g_lists.At(index);
    if (!list) return;
    g_lists.slots[index] = nullptr;
    delete list;
}

void DS_DestroyNested(const RValue* value) {
    const uint32_t kind = value->kind;
    // An unmarked number is plain data, even if it happens to equal the index of a live structure.
    if (!(kind & (DS_NESTED_MAP | DS_NESTED_LIST))) return;
    int32_t index = RValue_AsInt32(value);
    if (kind & DS_NESTED_MAP) {
        CDS_Map* map = g_maps.At(index);
        // A map cleared in place keeps its slot, so an empty slot alone would not stop a cycle;
        // IsClearing does.
        if (map && !map->IsClearing()) DS_DestroyMapSlot(index);
    } else {
        CDS_List* list = g_lists.At(index);
        if (list && !list->IsClearing()) DS_DestroyListSlot(index);
    }
}

// The map of the networking event being delivered (-1: none). It lives here
// because the destroy-all must forget it: a game launched by another would
// otherwise have its own map in that slot cleared and handed out.
int32_t Network_CurrentMapIndex = -1;

void DS_DestroyAll() {
    DsMutexHold hold;
    // Destroying a map can also empty later map slots and list slots it owns. The destroy
    // functions ignore empty slots, so nothing is deleted twice.
    for (int32_t i = 0; i < g_maps.count; ++i) DS_DestroyMapSlot(i);
    for (int32_t i = 0; i < g_lists.count; ++i) DS_DestroyListSlot(i);
    for (int32_t i = 0; i < g_stacks.count; ++i) {
        delete g_stacks.slots[i];
        g_stacks.slots[i] = nullptr;
    }
    for (int32_t i = 0; i < g_queues.count; ++i) {
        delete g_queues.slots[i];
        g_queues.slots[i] = nullptr;
    }
    for (int32_t i = 0; i < g_grids.count; ++i) {
        // FreeCells needs a real grid, whereas the plain deletes in the other loops accept null.
        if (!g_grids.slots[i]) continue;
        g_grids.slots[i]->FreeCells();
        delete g_grids.slots[i];
        g_grids.slots[i] = nullptr;
    }
    for (int32_t i = 0; i < g_priorities.count; ++i) {
        delete g_priorities.slots[i];
        g_priorities.slots[i] = nullptr;
    }
    Async_LoadMap = -1;
    Network_CurrentMapIndex = -1;
}

// ---------------------------------------------------------------- maps for other subsystems

int32_t CreateDsMap(int count, ...) {
    CDS_Map* map = new CDS_Map();
    va_list args;
    va_start(args, count);
    // The arguments come in threes: key, number, text. The number must be passed as a double,
    // because an int such as 0 would be fetched wrongly by va_arg.
    for (int i = 0; i < count; ++i) {
        const char* key = va_arg(args, const char*);
        double real = va_arg(args, double);
        const char* text = va_arg(args, const char*);
        map->AddCString(key, text, real);
    }
    va_end(args);
    // Filled before it is published: no other thread can reach it until now.
    DsMutexHold hold;
    int32_t index = g_maps.Alloc();
    if (index < 0) {
        delete map;
        return -1;
    }
    // Stored under the same lock as the Alloc, so no other thread can be given this slot in
    // between.
    g_maps.slots[index] = map;
    return index;
}
