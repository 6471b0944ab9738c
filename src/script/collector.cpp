#include "script/collector.h"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>

#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "foundation/threads.h"
#include "foundation/timing.h"
#include "script/array.h"
#include "script/script.h"
#include "script/script_object.h"
#include "runtime/runtime.h"

bool Game_CollectorOn = false;
uint32_t GC_CollectionStamp = 0;
bool GC_DisposeOnFree = true;
bool GC_WorkerThreadRequested = true;
bool GC_WorkerThreadCurrent = true;
int32_t GC_NextGeneration = 0;
int32_t GC_FrameCounter = 0;
int32_t GC_VisitedCount = 0;
int32_t GC_MarkLimit = 4;
bool GC_ForceMark = false;

namespace {

const char kTag[] = "Files/Code/GC";
constexpr int kRememberedBuckets = 16;
constexpr float kDefaultBaselineRatio = 4096.0f;

// Policy constants of the per-frame step.
constexpr int32_t kMinimumVisited = 200;
constexpr float kGrowthRatio = 2.0f;
constexpr float kFreeRatioCeiling = 4.0f;
constexpr float kFreeRatioFraction = 0.5f;
constexpr float kBaselineRatioGrowth = 1.1f;
constexpr float kDurationRatio = 2.0f;
constexpr int32_t kAgeThreshold = 30;
// Retired instance records that a collection found unmarked but could not
// delete (its mark was not complete): from this many on, the next step
// collects generation 3, whose mark is, so that a game that keeps making and
// destroying instances does not pile their records up until it ends.
constexpr int32_t kRetiredWaitingLimit = 256;
int32_t g_retiredWaiting = 0;

// A growable array of object pointers from the memory manager (capacity
// doubles, 1 when 0).
struct ObjectList {
    ZVObjectBase** items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;

    bool Push(ZVObjectBase* object) {
        if (count >= capacity) {
            int32_t grown = capacity > 0 ? capacity * 2 : 1;
            void* block = MemoryManager::ReAlloc(items, static_cast<uint64_t>(grown) * sizeof(ZVObjectBase*), kTag,
                                                 __LINE__);
            if (!block) return false;
            items = static_cast<ZVObjectBase**>(block);
            capacity = grown;
        }
        items[count++] = object;
        return true;
    }
    ZVObjectBase* Pop() { return count > 0 ? items[--count] : nullptr; }
};

// The container stack of the write barrier.
ObjectList g_containers;

// The mark bitset of generational collections, kept between them.
uint32_t* g_markBits = nullptr;
int32_t g_markWords = 0;

// The pending objects of a mark: each is checked against the limit and the
// stamp when it is taken, so that deep and cyclic graphs need no recursion.
ObjectList g_markStack;

// Dead script references are deleted only after the sweep: a dispose member
// that the sweep runs (through the retirement of the object holding it) is
// usually one of them.
ObjectList g_deadReferences;

void DeleteDeadReferences() {
    for (int32_t i = 0; i < g_deadReferences.count; ++i) ZVObjectBase_Free(g_deadReferences.items[i], false);
    g_deadReferences.count = 0;
}

// ---------------------------------------------------------------- the worker

// Hand-off between the main thread and the worker. The main thread fills the
// hand-over list and then raises `requested`; the worker takes the list only
// after seeing requested above done, and raises done once it is finished;
// the main thread touches the list and the freed lists again only after
// seeing done catch up. Both sides block on the condition variables instead
// of spinning, so an idle game leaves the core alone.
struct Worker {
    Thread* thread = nullptr;
    ObjectList handOver;
    uint32_t requested = 0;
    uint32_t done = 0;
    ZVObjectBase* freedHead = nullptr;
    ZVObjectBase* freedTail = nullptr;
    RValue* cellHead = nullptr;
    RValue* cellTail = nullptr;
};
Worker g_worker;
// Made once and never destroyed: the worker may still wait on them while
// the process's static destructors run.
std::mutex* g_workerLock = new std::mutex;
std::condition_variable* g_workReady = new std::condition_variable;
std::condition_variable* g_batchDone = new std::condition_variable;

void WorkerMain(Thread* thread) {
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(*g_workerLock);
            g_workReady->wait(lock, [thread] {
                return g_worker.done != g_worker.requested || Thread_StopRequested(thread);
            });
            if (g_worker.done == g_worker.requested) return;  // stop asked, nothing pending
        }
        // The list belongs to this thread until done is raised.
        for (int32_t i = 0; i < g_worker.handOver.count; ++i) {
            ZVObjectBase* object = g_worker.handOver.items[i];
            object->m_className = nullptr;
            object->FreeValues(false, &g_worker.cellHead, &g_worker.cellTail);
            object->m_next = g_worker.freedHead;
            if (!g_worker.freedTail) g_worker.freedTail = object;
            g_worker.freedHead = object;
            object->m_outerScope = nullptr;
        }
        {
            std::lock_guard<std::mutex> lock(*g_workerLock);
            ++g_worker.done;
        }
        g_batchDone->notify_all();
    }
}

void WorkerEntry(Thread* thread) { WorkerMain(thread); }

// Waits for every batch handed over, then splices the freed objects and
// cells into the free lists and empties the hand-over list.
void TakeBack() {
    if (!g_worker.thread) return;
    {
        std::unique_lock<std::mutex> lock(*g_workerLock);
        g_batchDone->wait(lock, [] { return g_worker.done == g_worker.requested; });
    }
    if (g_worker.freedHead && g_worker.freedTail) ZVObject_SpliceFreeList(g_worker.freedHead, g_worker.freedTail);
    if (g_worker.cellHead && g_worker.cellTail) ZVObject_SpliceRecycledCells(g_worker.cellHead, g_worker.cellTail);
    g_worker.freedHead = g_worker.freedTail = nullptr;
    g_worker.cellHead = g_worker.cellTail = nullptr;
    g_worker.handOver.count = 0;
}

bool WorkerInUse() { return GC_WorkerThreadCurrent && g_worker.thread; }

void HandOver() {
    {
        std::lock_guard<std::mutex> lock(*g_workerLock);
        ++g_worker.requested;
    }
    g_workReady->notify_one();
}

// ---------------------------------------------------------------- marking

inline bool HoldsObject(const RValue* value) {
    const uint32_t kind = RValue_Kind(value);
    return (kind == VALUE_OBJECT || kind == VALUE_ACCESSOR) && value->obj;
}

// Arrays are followed too: an object (a retired instance's record above all)
// that only an array refers to is still referred to. An array has no mark of
// its own, so the arrays one mark has queued are remembered in a set that
// each collection empties; an array met again (shared, or holding itself) is
// scanned once.
ObjectList g_arrayStack;  // RefArray pointers, kept as object pointers
GCPointerSet* g_scannedArrays = nullptr;
uint32_t g_scannedStamp = 0;

inline void PushArray(RefArray* array) {
    if (!g_scannedArrays || g_scannedStamp != GC_CollectionStamp) {
        if (!g_scannedArrays) {
            void* block = MemoryManager::Alloc(sizeof(GCPointerSet), kTag, __LINE__, false);
            if (!block) return;
            g_scannedArrays = new (block) GCPointerSet(kRememberedBuckets);
        } else if (g_scannedArrays->Used() > 0) {
            const int size = g_scannedArrays->Size();
            g_scannedArrays->~GCPointerSet();
            new (g_scannedArrays) GCPointerSet(size);
        }
        g_scannedStamp = GC_CollectionStamp;
    }
    ZVObjectBase* key = reinterpret_cast<ZVObjectBase*>(array);
    if (g_scannedArrays->Find(key)) return;
    g_scannedArrays->Insert(key, key);
    g_arrayStack.Push(key);
}

inline void PushValue(const RValue* value) {
    if (HoldsObject(value)) {
        g_markStack.Push(value->obj);
    } else if (RValue_Kind(value) == VALUE_ARRAY && value->arr) {
        PushArray(value->arr);
    }
}

// Queues what the elements of a queued array refer to.
void ScanArray(const RefArray* array) {
    if (!array->rows) return;
    for (int32_t r = 0; r < array->rowCount; ++r) {
        const RefArrayRow& row = array->rows[r];
        if (!row.elements) continue;
        for (int32_t i = 0; i < row.length; ++i) PushValue(&row.elements[i]);
    }
}

// Marks one object and queues what it refers to; false when the object is
// skipped (above the limit, or already marked in this collection).
void MarkOne(ZVObjectBase* object, bool force, uint32_t* bitset, int32_t bitCount) {
    if (!force && object->m_generation > GC_MarkLimit) return;
    if (static_cast<int32_t>(object->m_markStamp - GC_CollectionStamp) >= 0) return;
    object->m_markStamp = GC_CollectionStamp;
    ++GC_VisitedCount;
    // A reachable object may have its dispose member run again later.
    object->m_flags &= ~OBJECT_FLAG_DISPOSED;
    if (object->m_objectKind == OBJECT_KIND_SCRIPTREF) {
        CScriptRef* ref = static_cast<CScriptRef*>(object);
        PushValue(&ref->m_scope);
        PushValue(&ref->m_boundSelf);
    }
    const int32_t index = object->m_tableIndex;
    if (bitset && index >= 0 && index < bitCount) bitset[index >> 5] |= 1u << (index & 31);
    if (object->m_prototype) g_markStack.Push(object->m_prototype);
    if (ZVPropertyHash* hash = object->m_propertyHash) {
        for (int i = 0; i < hash->Size(); ++i) {
            ZVPropertyHash::Element* element = hash->SlotAt(i);
            if (element && element->value) PushValue(element->value);
        }
    }
    if (object->m_slots) {
        for (int32_t i = 0; i < object->m_slotCount; ++i) PushValue(&object->m_slots[i]);
    }
}

void MarkFrom(ZVObjectBase* root, uint32_t* bitset, int32_t bitCount) {
    if (!root) return;
    const bool force = GC_ForceMark;
    GC_ForceMark = false;
    const int32_t base = g_markStack.count;
    const int32_t arrayBase = g_arrayStack.count;
    MarkOne(root, force, bitset, bitCount);
    for (;;) {
        if (g_markStack.count > base) {
            MarkOne(g_markStack.Pop(), false, bitset, bitCount);
        } else if (g_arrayStack.count > arrayBase) {
            ScanArray(reinterpret_cast<const RefArray*>(g_arrayStack.Pop()));
        } else {
            break;
        }
    }
}

inline bool BitSet(const uint32_t* bitset, int32_t bitCount, int32_t index) {
    return index < bitCount && (bitset[index >> 5] & (1u << (index & 31))) != 0;
}

// Sizes the kept bitset for the table's capacity and clears it.
void PrepareMarkBits() {
    const int32_t words = (ZVObject_Table.capacity + 31) / 32;
    if (words != g_markWords) {
        MemoryManager::Free(g_markBits);
        g_markBits = words > 0 ? static_cast<uint32_t*>(
                                     MemoryManager::Alloc(static_cast<uint64_t>(words) * 4, kTag, __LINE__, true))
                               : nullptr;
        g_markWords = g_markBits ? words : 0;
    } else if (g_markBits) {
        memset(g_markBits, 0, static_cast<size_t>(words) * 4);
    }
}

// The root walkers of the other subsystems, gathered into a root list or
// marked at once.
void AddRootVisitor(ZVObjectBase* object, void* context) {
    if (object) static_cast<GCGeneration*>(context)->AddRoot(object);
}

struct FullMark {
    uint32_t* bits;
    int32_t bitCount;
};
void MarkRootVisitor(ZVObjectBase* object, void* context) {
    FullMark* mark = static_cast<FullMark*>(context);
    MarkFrom(object, mark->bits, mark->bitCount);
}

void VisitAllRoots(GCRootVisitor visit, void* context) {
    Script_Host.Room_VisitCollectorRoots(visit, context);
    Script_Host.Instance_VisitCollectorRoots(visit, context);
    Script_Host.ScriptObjects_VisitCollectorRoots(visit, context);
    Script_Host.DS_VisitCollectorRoots(visit, context);
}

// Instances live and die with the room flow, which owns them: the collector
// marks through them but never retires a live one. The record of an instance
// whose life is over stays while values may refer to it, and is the
// collector's to delete once none does. Objects that came into being during
// this collection (a dispose member's code may make some) are not judged by a
// mark they could not have received.
inline bool Sweepable(const ZVObjectBase* object) {
    return (object->m_objectKind != OBJECT_KIND_INSTANCE || ZVObject_IsFreedInstance(object)) &&
           object->m_creationStamp != GC_CollectionStamp;
}

void ForgetUpTo(ZVObjectBase* object, int32_t generation) {
    for (int32_t g = 0; g <= generation && g < 4; ++g) GC_Generations[g].Forget(object);
}

// Deletes an unreachable retired instance record on this thread: its
// variables were released when it was retired, so the worker has nothing to
// do for it. The deletion takes it out of the table.
void DeleteFreedInstance(ZVObjectBase* object, int32_t generation) {
    ForgetUpTo(object, generation);
    delete object;
}

// Takes the object out of the table, as the worker's objects must be.
void LeaveTable(ZVObjectBase* object) {
    ZVObjectTable_Leave(object);
    object->m_tableIndex = -1;
}

// Promotion and compaction after a collection of generation 2 or 3: every
// object moves down to the lowest empty entry below it, so the table has no
// hole below its last object, and the slot ranges are rebuilt.
void PromoteAndCompact(int32_t generation) {
    for (GCGeneration& g : GC_Generations) {
        g.lowestSlot = 0x7fffffff;
        g.highestSlot = -1;
    }
    ZVObjectTable& table = ZVObject_Table;
    int32_t target = 0;
    for (int32_t i = 0; i < table.capacity; ++i) {
        ZVObjectBase* object = table.entries[i];
        if (!object) continue;
        if (object->m_generation < generation - 1) ++object->m_generation;
        if (target != i) {
            table.entries[target] = object;
            table.entries[i] = nullptr;
            object->m_tableIndex = target;
        }
        const int32_t g = object->m_generation;
        if (g >= 0 && g < 4) GC_Generations[g].WidenRange(target);
        ++target;
    }
    // Every entry from here up is empty: the next search starts at the first.
    table.lowestFree = target < table.capacity ? target : 0;
}

void UpdateStatistics(GCGeneration& gen, int32_t frame, int32_t maximumAge, int64_t start) {
    const int32_t visited = GC_VisitedCount;
    const int32_t last = gen.lastFrame;
    if (last == -1) {
        gen.baselineVisited = visited;
        gen.nextGeneration = gen.index;
    } else if (last + 1 < frame) {
        gen.nextGeneration = gen.index;
        for (int32_t j = gen.index + 1; j < 4; ++j) {
            if (GC_Generations[j].lastFrame <= last) continue;
            gen.baselineVisited = visited;
            gen.baselineFreeRatio =
                visited > 0 ? static_cast<float>(gen.freed) / static_cast<float>(visited) : kDefaultBaselineRatio;
            gen.baselineAge = gen.maximumAge;
            gen.nextGeneration = j;
        }
    }
    gen.maximumAge = maximumAge;
    gen.lastFrame = frame;
    gen.visited = visited;
    gen.duration = Timing_Time() - start;
}

}  // namespace

GCGeneration GC_Generations[4] = {
    {nullptr, nullptr, 0, 0, 0, 0x7fffffff, -1, -1, 0, 0, 0, kDefaultBaselineRatio, 0, 0, 0, 0},
    {nullptr, nullptr, 0, 0, 1, 0x7fffffff, -1, -1, 0, 0, 0, kDefaultBaselineRatio, 0, 0, 0, 0},
    {nullptr, nullptr, 0, 0, 2, 0x7fffffff, -1, -1, 0, 0, 0, kDefaultBaselineRatio, 0, 0, 0, 0},
    {nullptr, nullptr, 0, 0, 3, 0x7fffffff, -1, -1, 0, 0, 0, kDefaultBaselineRatio, 0, 0, 0, 0},
};

// ---------------------------------------------------------------- generation records

void GCGeneration::Remember(ZVObjectBase* object) {
    if (!object) return;
    if (!remembered) {
        void* block = MemoryManager::Alloc(sizeof(GCPointerSet), kTag, __LINE__, false);
        if (!block) return;
        remembered = new (block) GCPointerSet(kRememberedBuckets);
    }
    remembered->Insert(object, object);
}

void GCGeneration::Forget(ZVObjectBase* object) {
    if (object && remembered && remembered->Used() > 0) remembered->Delete(object);
}

bool GCGeneration::Remembers(ZVObjectBase* object) const {
    return object && remembered && remembered->Find(object) != nullptr;
}

int32_t GCGeneration::RememberedCount() const { return remembered ? remembered->Used() : 0; }

void GCGeneration::ClearRemembered() {
    if (!remembered || remembered->Used() == 0) return;
    const int size = remembered->Size();
    remembered->~GCPointerSet();
    new (remembered) GCPointerSet(size);
}

void GCGeneration::AddRoot(ZVObjectBase* object) {
    if (rootCount >= rootCapacity) {
        int32_t grown = rootCapacity > 0 ? rootCapacity * 2 : 1;
        void* block =
            MemoryManager::ReAlloc(roots, static_cast<uint64_t>(grown) * sizeof(ZVObjectBase*), kTag, __LINE__);
        if (!block) return;
        roots = static_cast<ZVObjectBase**>(block);
        rootCapacity = grown;
    }
    roots[rootCount++] = object;
}

void GCGeneration::WidenRange(int32_t tableIndex) {
    if (tableIndex < lowestSlot) lowestSlot = tableIndex;
    if (tableIndex > highestSlot) highestSlot = tableIndex;
}

void GC_InitGeneration(GCGeneration* generation, int32_t index) {
    GC_ResetGeneration(generation);
    generation->index = index;
}

void GC_ResetGeneration(GCGeneration* generation) {
    generation->ClearRemembered();
    generation->rootCount = 0;
    generation->lowestSlot = 0x7fffffff;
    generation->highestSlot = -1;
    generation->lastFrame = -1;
    generation->baselineVisited = 0;
    generation->visited = 0;
    generation->freed = 0;
    generation->baselineFreeRatio = kDefaultBaselineRatio;
    generation->baselineAge = 0;
    generation->maximumAge = 0;
    generation->nextGeneration = 0;
    generation->duration = 0;
}

// ---------------------------------------------------------------- the container stack and the barrier

void GC_PushRoot(ZVObjectBase* object) {
    if (Game_CollectorOn) g_containers.Push(object);
}

void GC_PopRoot() {
    if (g_containers.count > 0) --g_containers.count;
}

ZVObjectBase* GC_TopRoot() { return g_containers.count > 0 ? g_containers.items[g_containers.count - 1] : nullptr; }

void GC_WriteBarrier(ZVObjectBase* container, ZVObjectBase* object) {
    if (!Game_CollectorOn || !container || !object) return;
    const int32_t young = object->m_generation;
    const int32_t old = container->m_generation;
    if (young >= old || young < 0 || old > 3) return;
    GC_Generations[young].Remember(object);
    for (int32_t g = young + 1; g < old; ++g) GC_Generations[g].Remember(container);
}

void GC_ForgetObject(ZVObjectBase* object) {
    if (object) ForgetUpTo(object, object->m_generation);
}

void GC_EnterOldestGeneration(ZVObjectBase* object) {
    if (!object) return;
    object->m_generation = 3;
    if (!Game_CollectorOn) return;
    GC_Generations[3].Remember(object);
    if (object->m_tableIndex >= 0) GC_Generations[3].WidenRange(object->m_tableIndex);
}

// ---------------------------------------------------------------- marking

void GC_MarkObject(ZVObjectBase* object, uint32_t* bitset, int32_t bitCount) { MarkFrom(object, bitset, bitCount); }

void GC_MarkObjectRValue(const RValue* value, uint32_t* bitset, int32_t bitCount) {
    if (value && HoldsObject(value)) MarkFrom(value->obj, bitset, bitCount);
}

void GC_CollectObjectRValue(const RValue* value, GCGeneration* generation) {
    if (value && generation && HoldsObject(value)) generation->AddRoot(value->obj);
}

// ---------------------------------------------------------------- collections

void GC_Collect(int32_t generation, int32_t frame, bool withRoots) {
    if (generation < 0 || generation > 3 || !Game_CollectorOn) return;
    ++GC_CollectionStamp;
    if (WorkerInUse()) TakeBack();
    GC_WorkerThreadCurrent = GC_WorkerThreadRequested;
    const bool worker = WorkerInUse();

    const int64_t start = Timing_Time();
    PrepareMarkBits();
    const int32_t bitCount = g_markWords * 32;
    GCGeneration& gen = GC_Generations[generation];
    gen.rootCount = 0;

    if (withRoots && Run_CurrentRoomIndex >= 0) VisitAllRoots(AddRootVisitor, &gen);

    // Roots: the remembered set (objects older ones refer to), then the list.
    GC_VisitedCount = 0;
    GC_MarkLimit = generation;
    int32_t maximumAge = 0;
    if (gen.remembered) {
        for (int i = 0; i < gen.remembered->Size(); ++i) {
            GCPointerSet::Element* element = gen.remembered->SlotAt(i);
            if (!element) continue;
            ZVObjectBase* object = element->key;
            if (object->m_generation == generation) {
                const int32_t age = static_cast<int32_t>(GC_CollectionStamp - object->m_creationStamp);
                if (age > maximumAge) maximumAge = age;
            }
            GC_ForceMark = true;
            MarkFrom(object, g_markBits, bitCount);
        }
    }
    for (int32_t i = 0; i < gen.rootCount; ++i) {
        if (!gen.roots[i]) continue;
        GC_ForceMark = true;
        MarkFrom(gen.roots[i], g_markBits, bitCount);
    }
    GC_MarkLimit = 4;

    // Sweep the window of generations 0 to G.
    int32_t low = 0x7fffffff, high = -1;
    for (int32_t g = 0; g <= generation; ++g) {
        if (GC_Generations[g].lowestSlot < low) low = GC_Generations[g].lowestSlot;
        if (GC_Generations[g].highestSlot > high) high = GC_Generations[g].highestSlot;
    }
    gen.freed = 0;
    // With the worker, a dead object with a callable dispose member is
    // disposed first and kept for this collection: it is marked, with what
    // it refers to, before anything is swept, so that nothing it may still
    // use is released under it.
    if (worker && high >= 0) {
        const int32_t visited = GC_VisitedCount;
        for (int32_t i = low; i <= high && i < ZVObject_Table.capacity; ++i) {
            ZVObjectBase* object = ZVObject_Table.entries[i];
            if (!object || BitSet(g_markBits, bitCount, i) || object->m_generation > generation ||
                !Sweepable(object) || object->m_objectKind == OBJECT_KIND_SCRIPTREF || ZVObject_IsFreedInstance(object) ||
                (object->m_flags & OBJECT_FLAG_DISPOSED))
                continue;
            RValue dispose = object->GetDispose();
            if (RValue_Kind(&dispose) != VALUE_OBJECT) continue;
            Script_Host.JS_Call(object, nullptr, &dispose, 0, nullptr);
            GC_ForceMark = true;
            MarkFrom(object, g_markBits, bitCount);
            object->m_flags |= OBJECT_FLAG_DISPOSED;
            ++gen.freed;
        }
        GC_VisitedCount = visited;
    }
    // A retired instance's record is deleted only by a mark that reached
    // everything: a younger generation's mark stops at older objects, and
    // what they refer to through arrays is not remembered for it.
    const bool completeMark = generation == 3 && withRoots && Run_CurrentRoomIndex >= 0;
    g_retiredWaiting = 0;
    const int32_t occupied = ZVObject_Table.count;
    int32_t passed = 0;
    if (high >= 0) {
        for (int32_t i = low & ~31; i <= high && i < ZVObject_Table.capacity && passed < occupied;) {
            if ((i & 31) == 0 && (i >> 5) < g_markWords && g_markBits[i >> 5] == 0xffffffffu) {
                passed += 32;
                i += 32;
                continue;
            }
            ZVObjectBase* object = ZVObject_Table.entries[i];
            if (object) ++passed;
            if (object && !BitSet(g_markBits, bitCount, i) && object->m_generation <= generation &&
                Sweepable(object)) {
                if (object->m_tableIndex != i) {
                    MainConsole->Output("Entry in wrong slot - entry = %d, actual = %d\n", i, object->m_tableIndex);
                }
                if (ZVObject_IsFreedInstance(object)) {
                    if (completeMark) {
                        DeleteFreedInstance(object, generation);
                        ++gen.freed;
                    } else {
                        ++g_retiredWaiting;
                    }
                    ++i;
                    continue;
                }
                ForgetUpTo(object, generation);
                if (object->m_objectKind == OBJECT_KIND_SCRIPTREF) {
                    g_deadReferences.Push(object);
                } else if (!worker) {
                    ZVObjectBase_Free(object, false);
                } else {
                    LeaveTable(object);
                    g_worker.handOver.Push(object);
                }
                ++gen.freed;
            }
            ++i;
        }
    }
    DeleteDeadReferences();
    if (worker) HandOver();

    // Shift the remembered sets of the younger generations up by one.
    for (int32_t g = generation - 2; g >= 0; --g) {
        GCGeneration& from = GC_Generations[g];
        if (!from.remembered) continue;
        for (int i = 0; i < from.remembered->Size(); ++i) {
            if (GCPointerSet::Element* element = from.remembered->SlotAt(i))
                GC_Generations[g + 1].Remember(element->key);
        }
        from.ClearRemembered();
    }
    if (generation >= 2) PromoteAndCompact(generation);

    UpdateStatistics(gen, frame, maximumAge, start);
}

void GC_Step() {
    if (!Game_CollectorOn) return;
    const int32_t g = GC_NextGeneration;
    GC_Collect(g, GC_FrameCounter, true);
    GCGeneration& gen = GC_Generations[g];
    if (gen.baselineVisited == 0 || gen.visited <= kMinimumVisited) {
        GC_NextGeneration = 0;
    } else {
        int32_t step = 0;
        if (static_cast<float>(gen.visited) / static_cast<float>(gen.baselineVisited) > kGrowthRatio) {
            step = 1;
        } else if (gen.visited > 0 && gen.baselineFreeRatio > 0) {
            const float ratio = static_cast<float>(gen.freed) / static_cast<float>(gen.visited);
            const float before = gen.baselineFreeRatio;
            gen.baselineFreeRatio *= kBaselineRatioGrowth;
            step = (ratio < kFreeRatioCeiling && ratio / before < kFreeRatioFraction) ? 1 : 0;
        }
        if (step == 0 && g == 1 && GC_Generations[0].duration > 0 &&
            static_cast<double>(gen.duration) / static_cast<double>(GC_Generations[0].duration) > kDurationRatio) {
            step = 1;
        }
        if (g <= 1 && gen.maximumAge > kAgeThreshold) {
            step = (gen.nextGeneration > g && gen.maximumAge >= gen.baselineAge) ? 2 : 1;
        }
        if (step == 0) {
            GC_NextGeneration = 0;
        } else {
            GC_NextGeneration = g + step;
            if (GC_NextGeneration >= 4) {
                GC_NextGeneration = 0;
                GC_Generations[3].baselineVisited = GC_Generations[3].visited;
            }
        }
    }
    if (g_retiredWaiting >= kRetiredWaitingLimit) GC_NextGeneration = 3;
    ++GC_FrameCounter;
}

bool GC_MarkAndSweep(ZVObjectBase* object) {
    if (!Game_CollectorOn) return false;
    ++GC_CollectionStamp;
    const int32_t words = (ZVObject_Table.capacity + 31) / 32;
    uint32_t* bits =
        words > 0 ? static_cast<uint32_t*>(MemoryManager::Alloc(static_cast<uint64_t>(words) * 4, kTag, __LINE__, true))
                  : nullptr;
    FullMark mark{bits, bits ? words * 32 : 0};
    GC_MarkLimit = 4;
    GC_VisitedCount = 0;
    MarkFrom(Global_Object, mark.bits, mark.bitCount);
    VisitAllRoots(MarkRootVisitor, &mark);

    bool unmarked = false;
    if (object) {
        unmarked = static_cast<int32_t>(object->m_markStamp - GC_CollectionStamp) < 0;
    } else if (bits) {
        for (int32_t i = 0; i < ZVObject_Table.capacity && i < mark.bitCount; ++i) {
            ZVObjectBase* entry = ZVObject_Table.entries[i];
            if (!entry || BitSet(bits, mark.bitCount, i) || !Sweepable(entry)) continue;
            if (ZVObject_IsFreedInstance(entry)) {
                DeleteFreedInstance(entry, entry->m_generation);
                continue;
            }
            ForgetUpTo(entry, entry->m_generation);
            if (entry->m_objectKind == OBJECT_KIND_SCRIPTREF) {
                g_deadReferences.Push(entry);
            } else {
                ZVObjectBase_Free(entry, false);
            }
        }
        DeleteDeadReferences();
    }
    MemoryManager::Free(bits);
    return unmarked;
}

// ---------------------------------------------------------------- the worker thread

void GC_StartThread() {
    if (g_worker.thread) return;
    g_worker.thread = Thread_Create(WorkerEntry, nullptr, "GC Thread", 0);
}

void GC_StopThread() {
    Thread* thread = g_worker.thread;
    if (!thread) return;
    TakeBack();
    {
        MutexLock hold(thread->stopLock);
        thread->stopRequested = true;
    }
    {
        std::lock_guard<std::mutex> lock(*g_workerLock);
    }
    g_workReady->notify_all();
    Thread::Join(thread);
    delete thread->stopLock;
    delete thread;
    g_worker.thread = nullptr;
}

void GC_TakeBackFromWorker() { TakeBack(); }

bool GC_WorkerRunning() { return g_worker.thread != nullptr; }

uint32_t GC_WorkerRequested() {
    std::lock_guard<std::mutex> lock(*g_workerLock);
    return g_worker.requested;
}

uint32_t GC_WorkerDone() {
    std::lock_guard<std::mutex> lock(*g_workerLock);
    return g_worker.done;
}

// ---------------------------------------------------------------- shutdown

void GC_FreeAll() {
    TakeBack();
    GC_DisposeOnFree = false;
    // Retiring an object can retire others with it (a script reference's
    // deletion), so the walk repeats until only live instances, which the
    // room flow deletes, are left.
    for (bool retired = true; retired;) {
        retired = false;
        for (int32_t i = 0; i < ZVObject_Table.capacity; ++i) {
            ZVObjectBase* object = ZVObject_Table.entries[i];
            if (!object || (object->m_objectKind == OBJECT_KIND_INSTANCE && !ZVObject_IsFreedInstance(object))) continue;
            if (ZVObject_IsFreedInstance(object)) {
                DeleteFreedInstance(object, object->m_generation);
                retired = true;
                continue;
            }
            ForgetUpTo(object, object->m_generation);
            ZVObjectBase_Free(object, false);
            // An entry whose object names another index is not left by the
            // retirement: clear it here, or the walk would never end.
            if (ZVObject_Table.entries[i] == object) {
                ZVObject_Table.entries[i] = nullptr;
                --ZVObject_Table.count;
            }
            retired = true;
        }
    }
    Global_Object = nullptr;
    Script_Host.ScriptObjects_ForgetRoots();
    GC_DisposeOnFree = true;
}

void GC_Reset() {
    TakeBack();
    g_retiredWaiting = 0;
    if (g_scannedArrays) {
        g_scannedArrays->~GCPointerSet();
        MemoryManager::Free(g_scannedArrays);
        g_scannedArrays = nullptr;
    }
    GC_NextGeneration = 0;
    GC_FrameCounter = 0;
    for (int32_t g = 0; g < 4; ++g) GC_ResetGeneration(&GC_Generations[g]);
}
