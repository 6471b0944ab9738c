// The slot tables: index reuse, growth, destroy-all, ownership of nested
// structures, and the C-level calls other subsystems build maps and lists with.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "data/data.h"
#include "data/ds_list.h"
#include "data/ds_map.h"
#include "data/ds_stack_queue.h"
#include "data/ds_tables.h"
#include "ds_test_support.h"
#include "script/runtime_error.h"

namespace {

// Checks the tables that turn data structures into the index numbers scripts use, and the C-level
// functions that work on those indices. Script builtins, reached through Call, and C-level calls
// are mixed on purpose, because both must see the same slots. Exact index numbers are expected,
// which needs tables that are empty when a test starts. Entries made by the add-map and add-list
// calls are marked as owning the structure they name, and clearing or destroying the holder
// follows those marks. Missing indices are silent in some calls and reported as errors in others,
// so the error state is checked, and reset where a later check needs it.
class Tables : public DsTest {};

TEST_F(Tables, LowestFreeIndexIsReusedFirst) {
    struct KindCase {
        const char* name;
        const char* create;
        const char* destroy;
    } kinds[] = {{"stack", "ds_stack_create", "ds_stack_destroy"},
                 {"queue", "ds_queue_create", "ds_queue_destroy"},
                 {"list", "ds_list_create", "ds_list_destroy"},
                 {"map", "ds_map_create", "ds_map_destroy"},
                 {"priority", "ds_priority_create", "ds_priority_destroy"}};
    for (const KindCase& k : kinds) {
        SCOPED_TRACE(k.name);
        // Each kind has its own table, so the numbering starts at 0 again for each one.
        for (int expected = 0; expected < 3; ++expected) EXPECT_EQ(Call(k.create, {}).real(), expected);
        Call(k.destroy, {Value::Real(1)});
        // With 0, 1 and 2 taken and 1 freed, the next create fills the gap, and the one after it
        // goes on at 3.
        EXPECT_EQ(Call(k.create, {}).real(), 1.0);
        EXPECT_EQ(Call(k.create, {}).real(), 3.0);
    }
    // Grids are handled apart from the loop because their create call needs a width and a height.
    const Value size = Value::Real(2);
    for (int expected = 0; expected < 3; ++expected) EXPECT_EQ(Call("ds_grid_create", {size, size}).real(), expected);
    Call("ds_grid_destroy", {Value::Real(1)});
    EXPECT_EQ(Call("ds_grid_create", {size, size}).real(), 1.0);
    EXPECT_EQ(Call("ds_grid_create", {size, size}).real(), 3.0);
    EXPECT_FALSE(ErrorReported());
    // The loop left stacks 0 to 3 alive, so the C-level call continues at 4 in the table the
    // builtins used.
    EXPECT_EQ(DS_CreateStack(), 4);
    EXPECT_EQ(DS_CountStacks(), 5);
}

TEST_F(Tables, MapTableGrowsBySixteenAndGetDsMapIsSilent) {
    for (int i = 0; i < 17; ++i) EXPECT_EQ(DsMap_Create(), i);
    // The seventeenth map no longer fits into 16 slots, and one step of growth makes 32.
    EXPECT_EQ(DS_MapTable().capacity, 32);
    EXPECT_NE(GetDsMap(16), nullptr);
    EXPECT_EQ(GetDsMap(20), nullptr);  // allocated, never handed out
    EXPECT_EQ(GetDsMap(32), nullptr);
    EXPECT_EQ(GetDsMap(-1), nullptr);
    EXPECT_FALSE(ErrorReported());
    // Unlike GetDsMap, the list lookup reports an error for an index without a list.
    EXPECT_EQ(GetDsList(0), nullptr);
    EXPECT_TRUE(LastErrorHas("Data structure with index does not exist."));
}

TEST_F(Tables, DestroyAllEmptiesEveryTable) {
    DsMap_Create();
    DsList_Create();
    DS_CreateStack();
    DsQueue_Create();
    DS_CreateGrid(3, 3);
    Call("ds_priority_create", {});
    DS_DestroyAll();
    // No count can be negative, so a sum of 0 means that each of the six tables is empty.
    EXPECT_EQ(DS_CountMaps() + DS_CountLists() + DS_CountStacks() + DS_CountQueues() + DS_CountGrids() +
                  DS_CountPriorities(),
              0);
    // Numbering starts again at 0; the indices used before are not held back.
    EXPECT_EQ(DsMap_Create(), 0);
    EXPECT_EQ(DS_CreateGrid(1, 1), 0);
}

TEST_F(Tables, ClearingAnOwnerDestroysWhatItMarks) {
    // list 0 owns map 0, which owns list 1; deleting an element destroys nothing.
    int owner = DsList_Create();
    int map = DsMap_Create();
    int inner = DsList_Create();
    int loose = DsMap_Create();
    DsList_AddMap(owner, map);
    DsMap_AddList(map, "inner", inner);
    DsList_AddMap(owner, loose);
    // Position 1 is the entry for the loose map. Deleting takes away the entry and its mark, and
    // the map itself lives on.
    Call("ds_list_delete", {Value::Real(owner), Value::Real(1)});
    EXPECT_NE(GetDsMap(loose), nullptr);

    // Clearing goes down through the marks: the owner's entry leads to the map, and the map's
    // entry to the inner list. The owner itself stays, now empty.
    Call("ds_list_clear", {Value::Real(owner)});
    EXPECT_EQ(GetDsMap(map), nullptr);
    // The table is asked directly because GetDsList would report an error for the missing list.
    EXPECT_EQ(DS_ListTable().At(inner), nullptr);
    EXPECT_NE(DS_ListTable().At(owner), nullptr);
    // The freed indices are handed out again.
    EXPECT_EQ(DsMap_Create(), map);

    // Destroying a map destroys its nested list; replacing the entry does not.
    int m = DsMap_Create();
    int l = DsList_Create();
    int kept = DsList_Create();
    DsMap_AddList(m, "l", l);
    Call("ds_map_replace_list", {Value::Real(m), Value::String("k"), Value::Real(kept)});
    // The plain 0 takes the place of the marked value, so the map no longer owns the list and
    // destroying the map leaves it alone.
    Call("ds_map_replace", {Value::Real(m), Value::String("k"), Value::Real(0)});
    Call("ds_map_destroy", {Value::Real(m)});
    EXPECT_EQ(DS_ListTable().At(l), nullptr);
    EXPECT_NE(DS_ListTable().At(kept), nullptr);
    EXPECT_EQ(GetDsMap(m), nullptr);
}

TEST_F(Tables, CyclesOfNestingAreClearedOnce) {
    // A map that holds itself, and a list and map that hold each other.
    int self = DsMap_Create();
    // The entry marks the map as its own property, so following marks blindly would come back to
    // the map being cleared and go round without end.
    Call("ds_map_add_map", {Value::Real(self), Value::String("me"), Value::Real(self)});
    Call("ds_map_clear", {Value::Real(self)});
    EXPECT_NE(GetDsMap(self), nullptr);
    EXPECT_EQ(Call("ds_map_size", {Value::Real(self)}).real(), 0.0);
    Call("ds_map_add_map", {Value::Real(self), Value::String("me"), Value::Real(self)});
    // The map must be destroyed once, although its own entry asks for the same thing again.
    Call("ds_map_destroy", {Value::Real(self)});
    EXPECT_EQ(GetDsMap(self), nullptr);

    int list = DsList_Create();
    int map = DsMap_Create();
    DsList_AddMap(list, map);
    DsMap_AddList(map, "back", list);
    // The map is destroyed through the list's mark, and its "back" entry then names the list that
    // is still being cleared.
    Call("ds_list_clear", {Value::Real(list)});
    EXPECT_EQ(GetDsMap(map), nullptr);
    EXPECT_NE(DS_ListTable().At(list), nullptr);  // the list being cleared survives
    // The list is empty again but alive, so the loop is built a second time, now to destroy the
    // list instead of clearing it.
    map = DsMap_Create();
    DsList_AddMap(list, map);
    DsMap_AddList(map, "back", list);
    Call("ds_list_destroy", {Value::Real(list)});
    EXPECT_EQ(GetDsMap(map), nullptr);
    EXPECT_EQ(DS_ListTable().At(list), nullptr);
    DS_DestroyAll();
}

TEST_F(Tables, CreateDsMapFillsBeforePublishing) {
    int empty = CreateDsMap(0);
    EXPECT_EQ(Call("ds_map_size", {Value::Real(empty)}).real(), 0.0);
    // Arguments come in threes: key, number, text. A text wins over the number, and with a null
    // text the number is stored. The repeated "event_type" changes nothing, so two entries remain
    // and the first text stands.
    int index = CreateDsMap(3, "event_type", 0.0, "gamepad discovered", "pad_index", 2.0, (const char*)nullptr,
                           "event_type", 0.0, "again");
    EXPECT_EQ(Call("ds_map_size", {Value::Real(index)}).real(), 2.0);
    EXPECT_EQ(Call("ds_map_find_value", {Value::Real(index), Value::String("event_type")}).text(),
              "gamepad discovered");
    EXPECT_EQ(Call("ds_map_find_value", {Value::Real(index), Value::String("pad_index")}).real(), 2.0);
    // An empty text still counts as a text, so the 3 is ignored.
    int blank = CreateDsMap(1, "k", 3.0, "");
    EXPECT_EQ(Call("ds_map_find_value", {Value::Real(blank), Value::String("k")}).kind(), VALUE_STRING);
}

TEST_F(Tables, MapAddCalls) {
    int m = DsMap_Create();
    EXPECT_TRUE(DsMapAddDouble(m, "d", 1.5));
    EXPECT_FALSE(DsMapAddDouble(m, "d", 2.5));
    EXPECT_TRUE(DsMapAddString(m, "s", "text"));
    // 1LL << 40 doesn't fit into 32 bits, and the kind found below shows that the value stays an
    // int64 instead of becoming a real.
    EXPECT_TRUE(DsMapAddInt64(m, "i", 1LL << 40));
    EXPECT_TRUE(DsMapAddValue(m, "v", Value::String("val").raw()));
    EXPECT_TRUE(DsMapAddNumberKeyDouble(m, 7, 8));
    // The text comes before the number here: 17 is the key and "seven" its value, as the lookup
    // below confirms.
    EXPECT_TRUE(DsMapAddNumberKeyString(m, "seven", 17));
    EXPECT_FALSE(DsMapAddDouble(m + 5, "x", 1));  // no such map: nothing added
    EXPECT_EQ(Call("ds_map_find_value", {Value::Real(m), Value::String("i")}).kind(), VALUE_INT64);
    EXPECT_EQ(Call("ds_map_find_value", {Value::Real(m), Value::Real(17)}).text(), "seven");

    // The result of this family tells whether the call could be carried out, not whether the key
    // was new. A null key or an index without a map gives false, and no error is reported.
    EXPECT_TRUE(DsMapIndexAddReal(m, "r", 1));
    EXPECT_TRUE(DsMapIndexAddReal(m, "r", 2));  // true whether or not the key was new
    EXPECT_FALSE(DsMapIndexAddReal(m, nullptr, 1));
    EXPECT_FALSE(DsMapIndexAddString(-1, "a", "b"));
    EXPECT_FALSE(DsMapIndexAddString(1000, "a", "b"));
    Call("ds_map_destroy", {Value::Real(m)});
    EXPECT_FALSE(DsMapIndexAddString(m, "a", "b"));
    EXPECT_FALSE(ErrorReported());

    // The strict call treats a missing map as an error. Silent mode is on just for this call; what
    // is checked is the flag it sets, and the mode is switched back right after.
    Error_Silent = true;
    EXPECT_FALSE(DsMap_AddStrict(m, Value::String("k").raw(), Value::Real(1).raw()));
    EXPECT_TRUE(Error_Occurred);
    Error_Silent = false;
    int live = DsMap_Create();
    EXPECT_TRUE(DsMap_AddStrict(live, Value::String("k").raw(), Value::Real(1).raw()));

    DsMap_AddInt(live, "int", 3);
    DsMap_AddReal(live, "real", 0.5);
    DsMap_AddInt64(live, "big", 5);
    DsMap_AddString(live, "str", "s");
    DsMap_AddPointer(live, "ptr", &live);
    DsMap_AddValue(live, "val", Value::Bool(true).raw());
    // Seven is the strict "k" plus the six entries added above.
    EXPECT_EQ(Call("ds_map_size", {Value::Real(live)}).real(), 7.0);
    EXPECT_EQ(Call("ds_map_find_value", {Value::Real(live), Value::String("ptr")}).kind(), VALUE_PTR);
    // Clearing keeps the map and its index usable, while the destroy below gives the index up.
    DsMap_Clear(live);
    EXPECT_EQ(Call("ds_map_size", {Value::Real(live)}).real(), 0.0);
    DsMap_Destroy(live);
    EXPECT_EQ(GetDsMap(live), nullptr);
}

TEST_F(Tables, ListStackAndQueueCalls) {
    int l = DsList_Create();
    DsList_AddInt(l, 1);
    DsList_AddReal(l, 2.5);
    DsList_AddInt64(l, 3);
    DsList_AddString(l, "four");
    EXPECT_EQ(DsList_Size(l), 4);
    EXPECT_STREQ(DsList_GetString(l, 3), "four");
    // Element 0 is a number. Asking for its text gives null and no conversion.
    EXPECT_EQ(DsList_GetString(l, 0), nullptr);
    EXPECT_EQ(DsList_GetReal(l, 1), 2.5);
    DsList_Clear(l);
    EXPECT_EQ(DsList_Size(l), 0);
    DsList_Destroy(l);
    EXPECT_FALSE(ErrorReported());
    // The size 0 alone can't be told from an empty list; the reported error makes the difference.
    EXPECT_EQ(DsList_Size(l), 0);
    EXPECT_TRUE(LastErrorHas("Data structure with index does not exist."));
    // Reset so that the next check sees an error raised by DsList_AddInt and not the one just
    // reported.
    ResetErrors();
    DsList_AddInt(l, 1);
    EXPECT_TRUE(ErrorReported());

    ResetErrors();
    int s = DS_CreateStack();
    Value index = Value::Real(s), one = Value::Real(1), two = Value::String("2");
    // The first value is the stack's index and the rest are pushed in order, so the count of 3
    // stands for two pushes, and "2" comes off first.
    RValue* values[] = {index.raw(), one.raw(), two.raw()};
    DsStack_PushValues(3, values);
    EXPECT_STREQ(DsStack_Pop(s)->str->text, "2");
    EXPECT_EQ(DsStack_Pop(s)->real, 1.0);
    // Popping an empty stack is no error: it gives a real 0. Null is kept for a stack that doesn't
    // exist, as s + 1 shows.
    RValue* empty = DsStack_Pop(s);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->kind, VALUE_REAL);
    EXPECT_EQ(empty->real, 0.0);
    EXPECT_FALSE(ErrorReported());
    EXPECT_EQ(DsStack_Pop(s + 1), nullptr);
    EXPECT_TRUE(ErrorReported());
    ResetErrors();
    // A count of 1 covers just the index and leaves no value to push, which is reported as an
    // error.
    DsStack_PushValues(1, values);
    EXPECT_TRUE(ErrorReported());

    int q = DsQueue_Create();
    int marker = 0;
    // The count is in pairs of number and text. As in CreateDsMap, a null text queues the number
    // and any other text is queued itself.
    DsQueue_EnqueuePairs(q, 2, 1.0, (const char*)nullptr, 0.0, "text");
    DsQueue_EnqueuePtrPairs(q, 1, 0.0, static_cast<void*>(&marker));
    // A negative index is ignored, so the size below counts just the two pairs and the pointer.
    DsQueue_EnqueuePairs(-1, 1, 1.0, (const char*)nullptr);
    EXPECT_EQ(DsQueue_Size(q), 3);
    EXPECT_EQ(DsQueue_Size(-1), 0);
    Value out;
    // Values leave in the order they were queued, across both enqueue calls: the number, the text,
    // then the pointer.
    DsQueue_Dequeue(q, out.raw());
    EXPECT_EQ(out.real(), 1.0);
    DsQueue_Dequeue(q, out.raw());
    EXPECT_EQ(out.text(), "text");
    DsQueue_Dequeue(q, out.raw());
    EXPECT_EQ(out.raw()->ptr, &marker);
    // The queue was drained above, so one value goes in to give the clear something to remove.
    DsQueue_EnqueuePairs(q, 1, 5.0, (const char*)nullptr);
    DsQueue_Clear(q);
    EXPECT_EQ(DsQueue_Size(q), 0);
}

}  // namespace
