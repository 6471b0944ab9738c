// The collector's thread releasing dead objects while the main thread goes
// on: each frame the main thread makes objects holding shared strings and
// arrays, copies their values out (raising the counts without the lock) and
// drops the objects; the next collection hands them to "GC Thread", which
// releases their values (lowering the counts under the lock) while the main
// thread keeps copying. Every count must come back exactly, and the
// ThreadSanitizer build checks the hand-off for races.
#include <gtest/gtest.h>

#include <vector>

#include "objects/instance.h"
#include "script/array.h"
#include "script/collector.h"
#include "script/script.h"
#include "script/script_object.h"
#include "script/value.h"

namespace {

TEST(CollectorThreads, WorkerReleasesValuesWhileTheMainThreadCopiesThem) {
    constexpr int kFrames = 300;
    constexpr int kObjectsPerFrame = 40;
    Game_CollectorOn = true;
    GC_Reset();
    GC_WorkerThreadRequested = true;
    GC_StartThread();
    ASSERT_TRUE(GC_WorkerRunning());

    RValue text, array;
    RValue_SetUndefined(&text);
    RValue_SetUndefined(&array);
    ZVCreateString(&text, "shared by every object");
    RValue number;
    RValue_SetReal(&number, 1);
    RValue_AssignIndexed(&array, &number, 0);
    RValue_AssignIndexed(&array, &text, 1);

    ZVObjectBase* holder = ZVObjectBase_Alloc(1, VALUE_UNDEFINED, true);
    GC_EnterOldestGeneration(holder);

    std::vector<RValue> copies;
    copies.reserve(static_cast<size_t>(kObjectsPerFrame) * 4);
    for (int frame = 0; frame < kFrames; ++frame) {
        for (int i = 0; i < kObjectsPerFrame; ++i) {
            // Slots and property cells both: the worker releases either.
            ZVObjectBase* object = ZVObjectBase_Alloc(2, VALUE_UNDEFINED, true);
            RValue_Assign(&object->m_slots[0], &text);
            RValue_Assign(&object->m_slots[1], &array);
            RValue* cell = object->FindOrAllocSlot(7);
            ASSERT_NE(cell, nullptr);
            RValue_Copy(cell, &text);
            RValue fresh;
            RValue_SetUndefined(&fresh);
            ZVCreateString(&fresh, "own text");
            RValue_Assign(object->FindOrAllocSlot(8), &fresh);
            RValue_Free(&fresh);
            // The main thread copies while the worker releases the last batch.
            for (int s = 0; s < 2; ++s) {
                RValue copy;
                RValue_Copy(&copy, &object->m_slots[s]);
                copies.push_back(copy);
            }
        }
        // Every other frame keeps one object alive for a frame through the holder.
        if (frame % 2 == 0) {
            RValue keep;
            RValue_SetObject(&keep, ZVObject_Table.entries[ZVObject_Table.lowestFree]);
            GC_PushRoot(holder);
            RValue_Assign(&holder->m_slots[0], &keep);
            GC_PopRoot();
        }
        for (RValue& copy : copies) RValue_Free(&copy);
        copies.clear();
        GC_Collect(0, frame, false);
    }
    RValue undefined;
    RValue_SetUndefined(&undefined);
    RValue_Assign(&holder->m_slots[0], &undefined);
    GC_Generations[0].ClearRemembered();
    GC_Collect(0, kFrames, false);
    GC_TakeBackFromWorker();
    EXPECT_GT(ZVObject_FreeListLength(), 0);

    // Only our own two references are left.
    EXPECT_EQ(text.str->refCount.load(), 2) << "ours and the array element's";
    EXPECT_EQ(array.arr->refCount.load(), 1);

    RValue_Free(&array);
    EXPECT_EQ(text.str->refCount.load(), 1);
    RValue_Free(&text);
    ZVObjectBase_Free(holder, false);
    GC_StopThread();
    ZVObjectBase_ClearFreeList();
    GC_Reset();
    Game_CollectorOn = false;
}

}  // namespace
