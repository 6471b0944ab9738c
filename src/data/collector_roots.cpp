// The collector's roots held by the data structures: every object that a
// value in a map, list, stack, queue, grid or priority queue refers to.
#include <unordered_set>
#include <vector>

#include "data/data.h"
#include "data/ds_grid.h"
#include "data/ds_list.h"
#include "data/ds_map.h"
#include "data/ds_priority.h"
#include "data/ds_stack_queue.h"
#include "data/ds_tables.h"
#include "script/array.h"
#include "script/script.h"

namespace {

struct RootWalk {
    GCRootVisitor visit;
    void* context;
    // Arrays already walked (shared ones, or one holding itself, once).
    std::unordered_set<const RefArray*> arrays;
    std::vector<const RefArray*> pending;
};

void VisitOne(const RValue* value, RootWalk* walk) {
    const uint32_t kind = RValue_Kind(value);
    if ((kind == VALUE_OBJECT || kind == VALUE_ACCESSOR) && value->obj) {
        walk->visit(value->obj, walk->context);
    } else if (kind == VALUE_ARRAY && value->arr && walk->arrays.insert(value->arr).second) {
        walk->pending.push_back(value->arr);
    }
}

// Markers above the 24-bit kind (nested structures) never hide an object:
// only the kind itself is tested. The objects that arrays held in a
// structure refer to, at any depth, are roots as well.
void VisitValue(RValue* value, void* state) {
    RootWalk* walk = static_cast<RootWalk*>(state);
    VisitOne(value, walk);
    while (!walk->pending.empty()) {
        const RefArray* array = walk->pending.back();
        walk->pending.pop_back();
        for (int32_t r = 0; array->rows && r < array->rowCount; ++r) {
            const RefArrayRow& row = array->rows[r];
            for (int32_t i = 0; row.elements && i < row.length; ++i) VisitOne(&row.elements[i], walk);
        }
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
    RootWalk walk{visit, context, {}, {}};
    DsMutexHold hold;
    VisitTable(DS_MapTable(), &walk);
    VisitTable(DS_ListTable(), &walk);
    VisitTable(DS_StackTable(), &walk);
    VisitTable(DS_QueueTable(), &walk);
    VisitTable(DS_GridTable(), &walk);
    VisitTable(DS_PriorityTable(), &walk);
}
