/*
 * Holds three global lists of instances awaiting deferred work, and the operations on them. Adding
 * scans the list first, so an instance appears once however often it changes. Clearing keeps the
 * array for the next round, while freeing also releases it and leaves a list that can be filled
 * again.
 */
#include "objects/objects.h"

#include "foundation/memory_manager.h"

InstancePendingList Run_ObjectChangedList = {nullptr, 0, 0};
InstancePendingList Run_DepthChangedList = {nullptr, 0, 0};
InstancePendingList Run_ActivationChangedList = {nullptr, 0, 0};

bool PendingList_AddOnce(InstancePendingList* list, CInstance* instance) {
    for (int32_t i = 0; i < list->count; ++i) {
        if (list->items[i] == instance) return true;
    }
    if (list->count >= list->capacity) {
        int32_t capacity = list->capacity > 0 ? list->capacity * 2 : 32;
        void* grown = ZV_REALLOC(list->items, static_cast<uint64_t>(capacity) * sizeof(CInstance*));
        if (!grown) return false;
        list->items = static_cast<CInstance**>(grown);
        list->capacity = capacity;
    }
    list->items[list->count++] = instance;
    return true;
}

// Compacts in place: kept never passes i, so no unread entry is overwritten. An absent instance
// changes nothing.
void PendingList_Remove(InstancePendingList* list, CInstance* instance) {
    int32_t kept = 0;
    for (int32_t i = 0; i < list->count; ++i) {
        if (list->items[i] != instance) list->items[kept++] = list->items[i];
    }
    list->count = kept;
}

void PendingList_Clear(InstancePendingList* list) { list->count = 0; }

void PendingList_Free(InstancePendingList* list) {
    ZV_FREE(list->items);
    list->items = nullptr;
    list->count = 0;
    list->capacity = 0;
}

void Run_RemoveFromPendingLists(CInstance* instance) {
    PendingList_Remove(&Run_ObjectChangedList, instance);
    PendingList_Remove(&Run_DepthChangedList, instance);
    PendingList_Remove(&Run_ActivationChangedList, instance);
    // The room keeps its own pending entries, reached through the host table.
    Objects_Host.Room_RemovePendingEntries(instance);
}
