// The collector's roots held by the data structures: every object that a
// value in a map, list, stack, queue, grid or priority queue refers to.
#include "data/data.h"
#include "data/ds_grid.h"
#include "data/ds_list.h"
#include "data/ds_map.h"
#include "data/ds_priority.h"
#include "data/ds_stack_queue.h"
#include "data/ds_tables.h"
#include "script/script.h"

namespace {

struct RootWalk {
    GCRootVisitor visit;
    void* context;
};

// Markers above the 24-bit kind (nested structures) never hide an object:
// only the kind itself is tested.
void VisitValue(RValue* value, void* state) {
    const uint32_t kind = RValue_Kind(value);
    if ((kind == VALUE_OBJECT || kind == VALUE_ACCESSOR) && value->obj) {
        RootWalk* walk = static_cast<RootWalk*>(state);
        walk->visit(value->obj, walk->context);
    }
}

template <typename T>
void VisitTable(DsTable<T>& table, RootWalk* walk) {
    for (int32_t i = 0; i < table.count; ++i) {
        if (T* structure = table.slots[i]) structure->VisitValues(VisitValue, walk);
    }
}

}  // namespace

void DS_VisitCollectorRoots(GCRootVisitor visit, void* context) {
    if (!visit) return;
    RootWalk walk{visit, context};
    DsMutexHold hold;
    VisitTable(DS_MapTable(), &walk);
    VisitTable(DS_ListTable(), &walk);
    VisitTable(DS_StackTable(), &walk);
    VisitTable(DS_QueueTable(), &walk);
    VisitTable(DS_GridTable(), &walk);
    VisitTable(DS_PriorityTable(), &walk);
}
