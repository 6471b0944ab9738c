// The generational collector on the main thread: the write barrier's
// remembered sets, what a collection keeps and frees, promotion and
// compaction, the generation each frame picks, the two-phase dispose and the
// full collection of a game's end.
#include "script/collector.h"

#include <gtest/gtest.h>

#include <vector>

#include "objects/instance.h"
#include "script/script.h"
#include "script/script_object.h"
#include "script/value.h"
#include "script/variable_names.h"
#include "runtime/runtime.h"

// A "dispose" member is a function object whose native routine records the
// object it was called on.
namespace {
std::vector<ZVObjectBase*> g_disposed;
void RecordDispose(RValue*, CInstance* self, CInstance*, int, RValue*) {
    g_disposed.push_back(Instance_AsObject(self));
}
ZVObjectBase* DisposeFunction() {
    CScriptRef* f = static_cast<CScriptRef*>(CScriptRef_New(0, VALUE_UNSET));
    f->m_nativeFunction = RecordDispose;
    return f;
}
}  // namespace

namespace {

void ResetObjects() {
    GC_TakeBackFromWorker();
    CInstance_DeleteAll();
    ZVObjectTable& table = ZVObject_Table;
    for (int32_t i = 0; i < table.capacity; ++i) {
        ZVObjectBase* object = table.entries[i];
        if (!object) continue;
        if (object->m_objectKind == OBJECT_KIND_INSTANCE) {
            delete object;
        } else {
            ZVObjectBase_Free(object, false);
        }
    }
    ZVObjectBase_ClearFreeList();
    ZVObjectTable_Free();
}

class CollectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        Game_CollectorOn = false;
        Global_Object = nullptr;
        ResetObjects();
        Game_CollectorOn = true;
        GC_Reset();
        GC_WorkerThreadRequested = false;
        GC_WorkerThreadCurrent = false;
        Run_CurrentRoomIndex = -1;
        Variable_InitTables(0, 4);
        g_disposed.clear();
    }
    void TearDown() override {
        GC_WorkerThreadRequested = false;
        GC_TakeBackFromWorker();
        ResetObjects();
        GC_Reset();
        Game_CollectorOn = false;
        Variable_Free();
    }

    // An object with a slot array of n values.
    static ZVObjectBase* Obj(int n = 2) { return ZVObjectBase_Alloc(static_cast<uint32_t>(n), VALUE_UNDEFINED, true); }
    // Stores b into a's slot the way game code does: a is the container on
    // top of the stack while the value is copied.
    static void Link(ZVObjectBase* a, int slot, ZVObjectBase* b) {
        RValue v;
        if (b) {
            RValue_SetObject(&v, b);
        } else {
            RValue_SetUndefined(&v);
        }
        GC_PushRoot(a);
        RValue_Assign(&a->m_slots[slot], &v);
        GC_PopRoot();
    }
    // A holder in the oldest generation, as the global object is.
    static ZVObjectBase* Oldest(int slots) {
        ZVObjectBase* holder = Obj(slots);
        GC_EnterOldestGeneration(holder);
        return holder;
    }
    static bool InTable(ZVObjectBase* object) {
        return object->m_tableIndex >= 0 && ZVObject_Table.entries[object->m_tableIndex] == object;
    }
};

TEST_F(CollectorTest, WriteBarrierRecordsOlderToYoungerReferencesOnly) {
    struct Case {
        int container, object;
        bool objectIn[4], containerIn[4];
    };
    const Case cases[] = {
        {3, 0, {true, false, false, false}, {false, true, true, false}},
        {2, 0, {true, false, false, false}, {false, true, false, false}},
        {3, 1, {false, true, false, false}, {false, false, true, false}},
        {0, 2, {false, false, false, false}, {false, false, false, false}},
        {1, 1, {false, false, false, false}, {false, false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "container " << c.container << ", object " << c.object);
        GC_Reset();
        ZVObjectBase* container = Obj();
        ZVObjectBase* object = Obj();
        container->m_generation = c.container;
        object->m_generation = c.object;
        Link(container, 0, object);
        for (int g = 0; g < 4; ++g) {
            EXPECT_EQ(GC_Generations[g].Remembers(object), c.objectIn[g]) << "generation " << g;
            EXPECT_EQ(GC_Generations[g].Remembers(container), c.containerIn[g]) << "generation " << g;
        }
    }
    // Off, the barrier records nothing and the container stack stays empty.
    GC_Reset();
    Game_CollectorOn = false;
    ZVObjectBase* old = Obj();
    old->m_generation = 3;
    ZVObjectBase* young = Obj();
    GC_PushRoot(old);
    EXPECT_EQ(GC_TopRoot(), nullptr);
    Link(old, 0, young);
    for (int g = 0; g < 4; ++g) EXPECT_EQ(GC_Generations[g].RememberedCount(), 0);
}

// A young object that only an old one refers to survives the collection of
// its generation through the remembered set; once the reference is gone it
// is freed, and a freed object leaves every set.
TEST_F(CollectorTest, CollectionKeepsWhatOldObjectsReferToAndFreesTheRest) {
    ZVObjectBase* holder = Oldest(2);
    ZVObjectBase* kept = Obj();
    ZVObjectBase* child = Obj();
    ZVObjectBase* garbage = Obj();
    Link(holder, 0, kept);
    Link(kept, 0, child);  // same generation: no barrier needed, reached by marking
    GC_Collect(0, 0, false);
    EXPECT_TRUE(InTable(kept));
    EXPECT_TRUE(InTable(child));
    EXPECT_FALSE(InTable(garbage));
    EXPECT_EQ(GC_Generations[0].freed, 1);
    EXPECT_EQ(GC_Generations[0].visited, 2);  // kept and child; the holder is older

    Link(holder, 0, nullptr);
    GC_Generations[0].Forget(kept);  // what a later gen-2 collection's shift would drop
    GC_Collect(0, 1, false);
    EXPECT_FALSE(InTable(kept));
    EXPECT_FALSE(InTable(child));
    EXPECT_TRUE(InTable(holder)) << "older generations are not swept";

    // A directly freed object leaves the sets it was in.
    ZVObjectBase* young = Obj();
    Link(holder, 1, young);
    ASSERT_TRUE(GC_Generations[0].Remembers(young));
    ZVObjectBase_Free(young, false);
    EXPECT_FALSE(GC_Generations[0].Remembers(young));
}

TEST_F(CollectorTest, OlderCollectionsShiftTheSetsPromoteAndCompact) {
    struct Case {
        int generation;
        int promotedFrom0;  // the generation an object of generation 0 ends in
        int promotedFrom1;
        int promotedFrom2;
        bool shifted;  // set 0 moved into set 1 (and set 1 into 2 for generation 3)
    };
    const Case cases[] = {
        {1, 0, 1, 2, false},
        {2, 1, 1, 2, true},
        {3, 1, 2, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "collecting generation " << c.generation);
        ResetObjects();
        GC_Reset();
        ZVObjectBase* holder = Oldest(64);
        // 60 objects, every third kept by the holder, the rest garbage;
        // each kept one is of generation 0, 1 or 2 in turn.
        std::vector<ZVObjectBase*> kept;
        for (int i = 0; i < 60; ++i) {
            ZVObjectBase* object = Obj();
            if (i % 3 != 0) continue;
            object->m_generation = static_cast<int>(kept.size() % 3);
            GC_Generations[object->m_generation].WidenRange(object->m_tableIndex);
            Link(holder, static_cast<int>(kept.size()), object);
            kept.push_back(object);
        }
        const int inSet0 = GC_Generations[0].RememberedCount();
        const int inSet1 = GC_Generations[1].RememberedCount();
        ASSERT_GT(inSet0, 0);

        GC_Collect(c.generation, 0, false);
        for (size_t k = 0; k < kept.size(); ++k) {
            ASSERT_TRUE(InTable(kept[k]));
            const int expected[] = {c.promotedFrom0, c.promotedFrom1, c.promotedFrom2};
            EXPECT_EQ(kept[k]->m_generation, expected[k % 3]) << "object " << k;
        }
        EXPECT_EQ(holder->m_generation, 3) << "only the global object is of generation 3";
        if (c.shifted) {
            EXPECT_EQ(GC_Generations[0].RememberedCount(), 0);
            for (size_t k = 0; k < kept.size(); k += 3) EXPECT_TRUE(GC_Generations[1].Remembers(kept[k]));
            if (c.generation == 3) {
                EXPECT_EQ(GC_Generations[1].RememberedCount(), inSet0);
                EXPECT_TRUE(GC_Generations[2].Remembers(holder));
            }
            // No hole below the last object; every index is its position.
            const ZVObjectTable& table = ZVObject_Table;
            for (int32_t i = 0; i < table.count; ++i) {
                ASSERT_NE(table.entries[i], nullptr) << "hole at " << i;
                EXPECT_EQ(table.entries[i]->m_tableIndex, i);
            }
            for (int32_t i = table.count; i < table.capacity; ++i) EXPECT_EQ(table.entries[i], nullptr);
            // The ranges were rebuilt from the compacted table.
            EXPECT_LE(GC_Generations[1].highestSlot, table.count - 1);
        } else {
            EXPECT_EQ(GC_Generations[0].RememberedCount(), inSet0);
            EXPECT_EQ(GC_Generations[1].RememberedCount(), inSet1);
        }
        // The objects stay reachable and correct after moving.
        for (size_t k = 0; k < kept.size(); ++k) EXPECT_EQ(holder->m_slots[k].obj, kept[k]);
    }
}

// Marking uses its own stack: a chain far deeper than the native stack
// could follow by recursion is kept whole, and a cycle ends.
TEST_F(CollectorTest, DeepAndCyclicGraphsAreMarked) {
    constexpr int kDepth = 300000;
    ZVObjectBase* holder = Oldest(1);
    ZVObjectBase* first = Obj(1);
    Link(holder, 0, first);
    ZVObjectBase* last = first;
    for (int i = 1; i < kDepth; ++i) {
        ZVObjectBase* next = Obj(1);
        Link(last, 0, next);
        last = next;
    }
    Link(last, 0, first);  // a cycle back to the start
    ZVObjectBase* garbage = Obj(1);
    GC_Collect(0, 0, false);
    EXPECT_EQ(GC_Generations[0].visited, kDepth);
    EXPECT_TRUE(InTable(last));
    EXPECT_FALSE(InTable(garbage));
}

// The generation each frame collects next, from the statistics of the one it
// collected.
TEST_F(CollectorTest, EachFramePicksTheNextGenerationFromItsStatistics) {
    // Off: nothing runs, the frame counter stays.
    Game_CollectorOn = false;
    GC_Step();
    EXPECT_EQ(GC_FrameCounter, 0);
    Game_CollectorOn = true;

    ZVObjectBase* holder = Oldest(1);
    ZVObjectBase* live = Obj(1000);
    Link(holder, 0, live);
    auto fill = [&](int count) {
        for (int i = 0; i < count; ++i) Link(live, i, Obj(1));
    };
    std::vector<int> collected;
    auto frames = [&](int n) {
        for (int i = 0; i < n; ++i) {
            collected.push_back(GC_NextGeneration);
            GC_Step();
        }
    };

    // Up to 200 visited objects: generation 0 every frame.
    fill(150);
    frames(3);
    EXPECT_EQ(collected, (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(GC_FrameCounter, 3);

    // A first large collection against the default baselines steps through
    // every generation once, then back to 0 with generation 3's baseline set.
    collected.clear();
    ResetObjects();
    GC_Reset();
    holder = Oldest(1);
    live = Obj(1000);
    Link(holder, 0, live);
    fill(400);
    frames(5);
    EXPECT_EQ(collected, (std::vector<int>{0, 1, 2, 3, 0}));
    EXPECT_EQ(GC_Generations[3].baselineVisited, GC_Generations[3].visited);

}

// The rules after a collection of generation 0 whose baselines are already
// set (it was collected in the previous frame, so they stay as they are).
TEST_F(CollectorTest, PolicyRulesPickTheStep) {
    struct Case {
        const char* name;
        int live;              // objects a remembered object holds (visited = live + 1)
        int garbage;
        int32_t baselineVisited;
        float baselineFreeRatio;
        int age;               // of the remembered object, in collections
        int32_t nextGeneration, baselineAge;
        int expected;
    };
    const Case cases[] = {
        {"200 visited or fewer", 150, 0, 50, 0, 1, 0, 0, 0},
        {"no baseline", 400, 0, 0, 0, 1, 0, 0, 0},
        {"more than twice the baseline", 700, 0, 300, 0, 1, 0, 0, 1},
        {"less than twice the baseline", 500, 0, 300, 0, 1, 0, 0, 0},
        {"free ratio fell below half of its baseline", 400, 0, 300, 1.0f, 1, 0, 0, 1},
        {"free ratio as before", 400, 40, 300, 0.1f, 1, 0, 0, 0},
        {"remembered objects grew old", 400, 0, 300, 0, 31, 0, 0, 1},
        {"old, and older than at the last renewal", 400, 0, 300, 0, 31, 1, 10, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetObjects();
        GC_Reset();
        ZVObjectBase* holder = Oldest(1);
        ZVObjectBase* live = Obj(c.live);
        Link(holder, 0, live);
        for (int i = 0; i < c.live; ++i) Link(live, i, Obj(1));
        for (int i = 0; i < c.garbage; ++i) Obj(1);
        live->m_creationStamp = GC_CollectionStamp + 1 - static_cast<uint32_t>(c.age);
        GC_FrameCounter = 10;
        GC_NextGeneration = 0;
        GCGeneration& gen = GC_Generations[0];
        gen.lastFrame = 9;
        gen.baselineVisited = c.baselineVisited;
        gen.baselineFreeRatio = c.baselineFreeRatio;
        gen.nextGeneration = c.nextGeneration;
        gen.baselineAge = c.baselineAge;
        GC_Step();
        EXPECT_EQ(gen.visited, c.live + 1);
        EXPECT_EQ(gen.freed, c.garbage);
        EXPECT_EQ(GC_NextGeneration, c.expected);
        EXPECT_EQ(GC_FrameCounter, 11);
        if (c.baselineFreeRatio > 0 && c.baselineVisited > 0 && c.live >= 200) {
            EXPECT_FLOAT_EQ(gen.baselineFreeRatio, c.baselineFreeRatio * 1.1f) << "the ratio's baseline grows";
        }
    }
}

// Dispose runs in two phases with the worker: an unreachable object with a
// callable "dispose" member is disposed and kept by the first collection
// that sweeps it, and handed to the worker by the next one. Reaching it again
// between the two lets its dispose run again later. Without the worker it is
// freed at once, its dispose run by the retirement.
TEST_F(CollectorTest, DisposeRunsOnceBeforeTheObjectIsHandedOver) {
    GC_StartThread();
    ASSERT_TRUE(GC_WorkerRunning());
    GC_WorkerThreadRequested = true;

    auto disposable = [] {
        ZVObjectBase* object = ZVObjectBase_Alloc(0, VALUE_UNSET, false);
        object->AddObject("dispose", DisposeFunction(), 7);
        return object;
    };
    ZVObjectBase* holder = Oldest(1);
    ZVObjectBase* object = disposable();
    GC_Collect(0, 0, false);
    ASSERT_EQ(g_disposed, std::vector<ZVObjectBase*>{object});
    EXPECT_TRUE(InTable(object));
    EXPECT_TRUE(object->m_flags & OBJECT_FLAG_DISPOSED);

    // Reachable again: marking clears the flag.
    Link(holder, 0, object);
    GC_Collect(0, 1, false);
    EXPECT_FALSE(object->m_flags & OBJECT_FLAG_DISPOSED);
    Link(holder, 0, nullptr);
    GC_Generations[0].Forget(object);

    GC_Collect(0, 2, false);  // disposed again, kept
    EXPECT_EQ(g_disposed.size(), 2u);
    EXPECT_TRUE(InTable(object));
    const int32_t before = ZVObject_FreeListLength();
    GC_Collect(0, 3, false);  // handed over
    EXPECT_FALSE(InTable(object));
    EXPECT_EQ(g_disposed.size(), 2u);
    GC_TakeBackFromWorker();
    EXPECT_EQ(ZVObject_FreeListLength(), before + 1);

    // "MultithreadGCOff" takes effect at the next collection.
    GC_WorkerThreadRequested = false;
    g_disposed.clear();
    ZVObjectBase* direct = disposable();
    GC_Collect(0, 4, false);
    EXPECT_EQ(g_disposed, std::vector<ZVObjectBase*>{direct});
    EXPECT_FALSE(InTable(direct));
    EXPECT_FALSE(GC_WorkerThreadCurrent);
    GC_StopThread();
}

TEST_F(CollectorTest, FullCollectionAtGameEndFreesEverythingUnreachable) {
    Global_Object = Oldest(2);
    ZVObjectBase* kept = Obj();
    ZVObjectBase* old = Obj();
    old->m_generation = 2;  // not reachable, of an older generation
    ZVObjectBase* instanceHeld = Obj();
    Link(Global_Object, 0, kept);
    // An instance is never retired by the collector; the room flow owns it.
    CInstance* instance = new CInstance(100001, -1, false, 0, 0);

    EXPECT_TRUE(GC_MarkAndSweep(old)) << "unmarked";
    EXPECT_FALSE(GC_MarkAndSweep(kept));
    EXPECT_TRUE(InTable(old)) << "the asking form frees nothing";

    GC_MarkAndSweep(nullptr);
    EXPECT_TRUE(InTable(Global_Object));
    EXPECT_TRUE(InTable(kept));
    EXPECT_FALSE(InTable(old));
    EXPECT_FALSE(InTable(instanceHeld));
    EXPECT_TRUE(InTable(Instance_AsObject(instance)));
    delete instance;

    // Shutdown retires every object, the global one included.
    GC_FreeAll();
    EXPECT_EQ(ZVObject_Table.count, 0);
    EXPECT_EQ(Global_Object, nullptr);
}

}  // namespace
