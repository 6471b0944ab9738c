// The debugger's element views and edits of the numbered data structures:
// one order per kind, so a view page and an edit name the same element.
#include "data/data.h"
#include "data/ds_grid.h"
#include "data/ds_list.h"
#include "data/ds_map.h"
#include "data/ds_priority.h"
#include "data/ds_stack_queue.h"
#include "data/ds_tables.h"

namespace {

// The state carried between calls of VisitMapSlot while a map walks its slots. at counts slots,
// not entries, and each entry takes two; first and last are entry numbers.
struct MapWalk {
    int32_t first;
    int32_t last;  // one past
    int32_t at = 0;
    const RValue* key = nullptr;
    DsDebugVisitor visit = nullptr;
    void* context = nullptr;
    int32_t visited = 0;
};

// Map entries come as key, then value.
void VisitMapSlot(RValue* slot, void* state) {
    MapWalk* w = static_cast<MapWalk*>(state);
    const bool isKey = (w->at & 1) == 0;
    // Slots 6 and 7 are the key and the value of entry 3.
    const int32_t entry = w->at >> 1;
    ++w->at;
    // The walk has no early stop, so slots outside the wanted range are counted and then ignored.
    if (entry < w->first || entry >= w->last) return;
    if (isKey) {
        // Kept until the next call, which brings the value that belongs to this key.
        w->key = slot;
        return;
    }
    w->visit(slot, w->key, w->context);
    ++w->visited;
}

}  // namespace

// The sides are written for a grid alone; for the other kinds, or a bad index, *width and *height
// keep what the caller put there.
int32_t DS_DebugSize(int32_t kind, int32_t index, int32_t* width, int32_t* height) {
    switch (kind) {
        case 0: {
            CDS_List* l = DS_ListTable().At(index);
            return l ? l->Size() : -1;
        }
        case 1: {
            DsMutexHold hold;
            CDS_Map* m = DS_MapTable().At(index);
            return m ? m->Size() : -1;
        }
        case 2: {
            CDS_Stack* s = DS_StackTable().At(index);
            return s ? s->Size() : -1;
        }
        case 3: {
            CDS_Queue* q = DS_QueueTable().At(index);
            return q ? q->Size() : -1;
        }
        case 4: {
            CDS_Priority* p = DS_PriorityTable().At(index);
            return p ? p->Size() : -1;
        }
        case 5: {
            CDS_Grid* g = DS_GridTable().At(index);
            if (!g) return -1;
            if (width) *width = g->Width();
            if (height) *height = g->Height();
            // Multiplied in 64 bits and capped: a 65536 x 65536 grid has 4294967296 cells and
            // answers 2147483647, while the sides stay exact.
            const int64_t cells = static_cast<int64_t>(g->Width()) * g->Height();
            return cells > INT32_MAX ? INT32_MAX : static_cast<int32_t>(cells);
        }
        default: return -1;
    }
}

int32_t DS_DebugVisit(int32_t kind, int32_t index, int32_t first, int32_t count, DsDebugVisitor visit,
                      void* context) {
    // A negative first visits nothing; it is not moved up to 0.
    if (first < 0 || count <= 0) return 0;
    // In 64 bits, because first + count can pass INT32_MAX when a caller asks for everything from
    // some element on.
    const int64_t end = static_cast<int64_t>(first) + count;
    int32_t visited = 0;
    switch (kind) {
        case 0: {
            CDS_List* l = DS_ListTable().At(index);
            for (int64_t i = first; l && i < end && i < l->Size(); ++i, ++visited)
                visit(l->GetItem(static_cast<int32_t>(i)), nullptr, context);
            break;
        }
        case 1: {
            DsMutexHold hold;
            CDS_Map* m = DS_MapTable().At(index);
            if (!m) break;
            // MapWalk holds 32-bit limits, so the end is capped before it is narrowed.
            MapWalk w{first, static_cast<int32_t>(end > INT32_MAX ? INT32_MAX : end)};
            w.visit = visit;
            w.context = context;
            m->VisitValues(VisitMapSlot, &w);
            visited = w.visited;
            break;
        }
        case 2: {
            CDS_Stack* s = DS_StackTable().At(index);
            // Element 0 is the top, which is stored last: in a stack of 5, element 0 is At(4) and
            // element 4 is At(0).
            for (int64_t i = first; s && i < end && i < s->Size(); ++i, ++visited)
                visit(s->At(s->Size() - 1 - static_cast<int32_t>(i)), nullptr, context);
            break;
        }
        case 3: {
            CDS_Queue* q = DS_QueueTable().At(index);
            for (int64_t i = first; q && i < end && i < q->Size(); ++i, ++visited)
                visit(q->At(static_cast<int32_t>(i)), nullptr, context);
            break;
        }
        case 4: {
            CDS_Priority* p = DS_PriorityTable().At(index);
            for (int64_t i = first; p && i < end && i < p->Size(); ++i, ++visited)
                visit(p->ValueAt(static_cast<int32_t>(i)), p->PriorityAt(static_cast<int32_t>(i)), context);
            break;
        }
        case 5: {
            CDS_Grid* g = DS_GridTable().At(index);
            if (!g || g->Height() <= 0) break;
            const int64_t cells = static_cast<int64_t>(g->Width()) * g->Height();
            // The inverse of x * height + y: with height 4, element 9 is column 9 / 4 = 2, row 9 %
            // 4 = 1.
            for (int64_t i = first; i < end && i < cells; ++i, ++visited)
                visit(g->Cell(i / g->Height(), i % g->Height()), nullptr, context);
            break;
        }
        default: break;
    }
    return visited;
}
