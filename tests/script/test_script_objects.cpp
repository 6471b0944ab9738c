/*
 * Exercises the life of a script object: allocation into the global table, storing values,
 * retirement, and reuse of the record, its table entry and its value cells. An object keeps values
 * either in a slot array made with it or in a property hash made on the first look-up, and the
 * tests pin down which of the two a name reaches. String reference counts serve as the measure of
 * whether a write, copy or retirement took and dropped references in balance. Table, free list and
 * name tables are process-wide, so the fixture empties them before and after the tests.
 */
#include "script/script_object.h"

#include <gtest/gtest.h>

#include <vector>

#include "objects/instance.h"
#include "script/script.h"
#include "script/value.h"
#include "script/variable_names.h"

namespace {

// Retires every object, empties the free list and frees the table, so that
// each test starts from a fresh 128-entry table.
void ResetObjects() {
    // Instances go first, through their own path, which also empties the id map. The loop then
    // deals with what is still in the table.
    CInstance_DeleteAll();
    ZVObjectTable& table = ZVObject_Table;
    // The scan runs to the capacity, not the count: retired entries leave null holes, so live
    // objects can sit at indices beyond the count.
    for (int32_t i = 0; i < table.capacity; ++i) {
        ZVObjectBase* object = table.entries[i];
        if (!object) continue;
        if (object->m_objectKind == OBJECT_KIND_INSTANCE) {
            delete object;
        } else {
            ZVObjectBase_Free(object, false);
        }
    }
    // This must follow the loop, since retiring a plain object puts its record on the free list.
    // The table goes last because the loop reads its entries.
    ZVObjectBase_ClearFreeList();
    ZVObjectTable_Free();
}

// Gives each test an empty object table, the collector off, no globals object and name tables for
// 4 instance slots. Tests that need another slot count call Variable_InitTables again themselves.
class ScriptObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both globals outlive a test. Global_Object is dropped before the reset, so it can't be
        // left pointing at an object that the reset retires.
        Game_CollectorOn = false;
        Global_Object = nullptr;
        ResetObjects();
        Variable_InitTables(0, 4);
    }
    void TearDown() override {
        ResetObjects();
        Variable_Free();
    }

    // The last argument is false, so the object gets no slot array and its values go to the
    // property hash. New cells there start with the kind given here, VALUE_UNSET.
    static ZVObjectBase* Plain() { return ZVObjectBase_Alloc(4, VALUE_UNSET, false); }
};

// Reads the string member without looking at the kind, so the value must hold a string.
int32_t RefCount(const RValue& v) { return v.str->refCount.load(); }

// Growth adds half of the present capacity: 128 + 64 = 192, then 192 + 96 = 288. It happens when
// an object is added to a full table, not when the last entry is filled.
TEST_F(ScriptObjectTest, TableGrowsByHalfWhenFull) {
    std::vector<ZVObjectBase*> objects;
    for (int i = 0; i < 128; ++i) {
        objects.push_back(Plain());
        ASSERT_EQ(objects.back()->m_tableIndex, i);
    }
    EXPECT_EQ(ZVObject_Table.capacity, 128);
    EXPECT_EQ(ZVObject_Table.count, 128);
    // The 129th object finds no free entry, so the table grows first and the object takes index
    // 128, the first new one.
    ZVObjectBase* next = Plain();
    EXPECT_EQ(ZVObject_Table.capacity, 192);
    EXPECT_EQ(next->m_tableIndex, 128);
    // These 64 objects bring the total to 193, one more than 192 entries can hold, which forces
    // the second growth.
    for (int i = 129; i < 193; ++i) Plain();
    EXPECT_EQ(ZVObject_Table.capacity, 288);
    EXPECT_EQ(ZVObject_Table.count, 193);
    for (int i = 0; i < 128; ++i) EXPECT_EQ(ZVObject_Table.entries[i], objects[i]) << "entries kept when the table moves";
}

// Two things are recycled separately: the record, from the free list, and the table index, from
// the hole it left. Here both come back together, so the new object has the old address and the
// old index 5.
TEST_F(ScriptObjectTest, RetiredEntryAndRecordAreReused) {
    std::vector<ZVObjectBase*> objects;
    for (int i = 0; i < 10; ++i) objects.push_back(Plain());
    ZVObjectBase* fifth = objects[5];
    ZVObjectBase_Free(fifth, false);
    EXPECT_EQ(ZVObject_Table.entries[5], nullptr);
    EXPECT_EQ(ZVObject_Table.count, 9);
    // A retired record carries index -1, which marks it as being outside the table.
    EXPECT_EQ(fifth->m_tableIndex, -1);

    ZVObjectBase* again = Plain();
    EXPECT_EQ(again, fifth);
    EXPECT_EQ(again->m_tableIndex, 5);
    EXPECT_EQ(ZVObject_Table.count, 10);
    EXPECT_EQ(Plain()->m_tableIndex, 10) << "the search goes on from the hint";
}

// Reuse is not a full reset. Links, class name, slot count and slot kind are set anew, but extra
// flag bits and the hook stay from the former life, so code that takes an object can't assume they
// are clear.
TEST_F(ScriptObjectTest, ReusedObjectKeepsItsFlagsAndHooks) {
    auto hook = [](ZVObjectBase*, RValue*, const char*) {};
    ZVObjectBase* object = Plain();
    ZVObjectBase* linked = Plain();
    object->m_flags |= OBJECT_FLAG_DISPOSED;
    object->m_getOwnProperty = hook;
    object->m_className = "Object";
    object->m_prototype = linked;
    object->m_outerScope = linked;
    ZVObjectBase_Free(object, false);

    ZVObjectBase* reused = ZVObjectBase_Alloc(6, VALUE_UNDEFINED, false);
    ASSERT_EQ(reused, object);
    EXPECT_EQ(reused->m_flags, OBJECT_FLAG_EXTENSIBLE | OBJECT_FLAG_DISPOSED);
    EXPECT_EQ(reused->m_getOwnProperty, hook);
    EXPECT_EQ(reused->m_className, nullptr);
    EXPECT_EQ(reused->m_prototype, nullptr);
    EXPECT_EQ(reused->m_outerScope, nullptr);
    EXPECT_EQ(reused->m_slotCount, 6);
    EXPECT_EQ(reused->m_slotKind, static_cast<int32_t>(VALUE_UNDEFINED));
    EXPECT_EQ(reused->m_objectKind, OBJECT_KIND_PLAIN);

    // The free list is empty again after the reuse above, so this record is newly made and shows
    // the true starting state: one flag, no hook, generation 0.
    ZVObjectBase* fresh = Plain();
    EXPECT_EQ(fresh->m_flags, OBJECT_FLAG_EXTENSIBLE);
    EXPECT_EQ(fresh->m_getOwnProperty, nullptr);
    EXPECT_EQ(fresh->m_generation, 0);
}

TEST_F(ScriptObjectTest, SlotArraysTakeTheSlotKind) {
    ZVObjectBase* unset = ZVObjectBase_Alloc(3, VALUE_UNSET, true);
    ASSERT_NE(unset->m_slots, nullptr);
    EXPECT_EQ(unset->m_slotCapacity, 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(unset->m_slots[i].kind, static_cast<uint32_t>(VALUE_UNSET)) << i;
    // The undefined kind is not written: the cleared values stay as they are.
    ZVObjectBase* undefinedKind = ZVObjectBase_Alloc(2, VALUE_UNDEFINED, true);
    EXPECT_EQ(undefinedKind->m_slots[1].kind, 0u);
    // A reused record gets a slot array of the new size.
    ZVObjectBase_Free(unset, false);
    ZVObjectBase* reused = ZVObjectBase_Alloc(5, VALUE_UNSET, true);
    ASSERT_EQ(reused, unset);
    ASSERT_NE(reused->m_slots, nullptr);
    EXPECT_EQ(reused->m_slotCapacity, 5);
    // Index 4 lies beyond the old array of 3, so this also shows that the fill covers the whole
    // new length.
    EXPECT_EQ(reused->m_slots[4].kind, static_cast<uint32_t>(VALUE_UNSET));
}

// Integers are stored as reals, and a bool keeps its own kind but has its payload in the real
// member. The eight attribute values are all different, so attributes written to the wrong
// property would show.
TEST_F(ScriptObjectTest, TypedWritersStorePayloadKindAndAttributes) {
    ZVObjectBase* object = Plain();
    ZVObjectBase* other = Plain();
    int target = 0;
    object->AddInt("i", 7, 0);
    object->AddBool("b", true, 5);
    object->AddReal("r", 2.5, 1);
    // The value needs more than 32 bits, so a narrowing store would lose it.
    object->AddInt64("l", int64_t{1} << 40, 2);
    object->AddString("s", "text", 7);
    object->AddPointer("p", &target, 4);
    object->AddNull("n", 3);
    object->AddObject("o", other, 6);

    struct Case {
        const char* name;
        uint32_t kind;
        uint32_t flags;
    };
    const Case cases[] = {
        {"i", VALUE_REAL, 0}, {"b", VALUE_BOOL, 5}, {"r", VALUE_REAL, 1}, {"l", VALUE_INT64, 2},
        {"s", VALUE_STRING, 7}, {"p", VALUE_PTR, 4}, {"n", VALUE_NULL, 3}, {"o", VALUE_OBJECT, 6},
    };
    for (const Case& c : cases) {
        RValue* value = object->FindValue(c.name);
        ASSERT_NE(value, nullptr) << c.name;
        EXPECT_EQ(value->kind, c.kind) << c.name;
        EXPECT_EQ(value->flags, c.flags) << c.name;
        EXPECT_TRUE(object->HasOwnValue(c.name)) << c.name;
    }
    EXPECT_EQ(object->FindValue("i")->real, 7.0);
    EXPECT_EQ(object->FindValue("b")->real, 1.0);
    EXPECT_EQ(object->FindValue("r")->real, 2.5);
    EXPECT_EQ(object->FindValue("l")->i64, int64_t{1} << 40);
    EXPECT_STREQ(object->FindValue("s")->str->text, "text");
    EXPECT_EQ(object->FindValue("p")->ptr, &target);
    EXPECT_EQ(object->FindValue("n")->i64, 0);
    EXPECT_EQ(object->FindValue("o")->obj, other);
}

// Follows one string's count: 1 for the local, 2 once stored, still 2 after the self-store, and 1
// when a number replaces it.
TEST_F(ScriptObjectTest, WritersReleaseTheOldValueAndRespectExtensibility) {
    ZVObjectBase* object = Plain();
    RValue text;
    RValue_InitString(&text, "shared");
    object->AddRValue("v", &text, 1);
    EXPECT_EQ(RefCount(text), 2);
    // Source and destination are the same cell here. The writer has to survive releasing the old
    // value while the new one is that same value, yet still apply the new attributes.
    object->AddRValue("v", object->FindValue("v"), 3);  // storing a property into itself
    EXPECT_EQ(RefCount(text), 2);
    EXPECT_EQ(object->FindValue("v")->flags, 3u);
    object->AddInt("v", 1, 0);
    EXPECT_EQ(RefCount(text), 1) << "the old string was released";

    // Without this flag the writers ignore updates as well as additions: the existing "v" keeps
    // its 1.0, and the string's count shows that no reference was taken.
    object->m_flags &= ~OBJECT_FLAG_EXTENSIBLE;
    object->AddRValue("v", &text, 1);
    object->AddReal("w", 1.0, 0);
    EXPECT_EQ(object->FindValue("v")->real, 1.0);
    EXPECT_EQ(RefCount(text), 1);
    // HasOwnValue is used because FindValue on an object without a slot array would create the
    // cell being asked about.
    EXPECT_FALSE(object->HasOwnValue("w"));
    RValue_Free(&text);
}

// With a slot array, a name resolves through the name tables to an index, here "hp" to 2, and the
// answer is the address inside the array. No hash is made, and an unregistered name gives null.
TEST_F(ScriptObjectTest, FindValueWithASlotArrayUsesTheArray) {
    Variable_SetName("hp", VARIABLE_KIND_INSTANCE, 2);
    ZVObjectBase* object = ZVObjectBase_Alloc(4, VALUE_UNSET, true);
    EXPECT_EQ(object->FindValue("hp"), &object->m_slots[2]);
    EXPECT_EQ(object->m_propertyHash, nullptr);
    EXPECT_EQ(object->FindValue("no_such_name"), nullptr);
    object->AddReal("hp", 3.0, 0);
    EXPECT_EQ(object->m_slots[2].real, 3.0);
    EXPECT_FALSE(object->HasOwnValue("hp")) << "own values are those of the hash";
}

// Ids need not be below the slot count: this object has 4 slots but takes ids up to 199 * 7 =
// 1393. The 200 entries also force the hash to grow well past its first size of 8, and the second
// loop checks that growth lost nothing.
TEST_F(ScriptObjectTest, PropertyHashReadsAndWrites) {
    ZVObjectBase* object = Plain();
    EXPECT_EQ(object->FindSlot(3), nullptr);
    ASSERT_NE(object->m_propertyHash, nullptr) << "an empty hash is made by the look-up";
    EXPECT_EQ(object->m_propertyHash->Size(), 8);

    for (int32_t id = 0; id < 200; ++id) {
        RValue* cell = object->FindOrAllocSlot(id * 7);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->kind, static_cast<uint32_t>(VALUE_UNSET)) << "new cells take the slot kind";
        RValue_SetReal(cell, id);
    }
    EXPECT_EQ(object->m_propertyHash->Used(), 200);
    for (int32_t id = 0; id < 200; ++id) {
        RValue* cell = object->FindSlot(id * 7);
        ASSERT_NE(cell, nullptr) << id;
        EXPECT_EQ(cell->real, id);
        EXPECT_EQ(object->FindOrAllocSlot(id * 7), cell);
    }
    // Id 1 is no multiple of 7, so it was never stored.
    EXPECT_EQ(object->FindSlot(1), nullptr);
    EXPECT_EQ(object->m_propertyHash->Used(), 200) << "misses of FindSlot add nothing";

    // FindValue adds an unset cell for a known name, while FindSlot adds nothing. HasOwnValue
    // therefore has to look at the kind too: a cell that is still unset doesn't count as owned.
    Variable_SetName("seen", VARIABLE_KIND_INSTANCE, 1);
    EXPECT_FALSE(object->HasOwnValue("seen"));
    object->FindValue("seen");  // creates the cell, still unset
    EXPECT_FALSE(object->HasOwnValue("seen"));
    RValue_SetReal(object->FindValue("seen"), 1.0);
    EXPECT_TRUE(object->HasOwnValue("seen"));
}

// Three entries fit the first hash size of 8, so that hash is emptied and stays with the retired
// record. Ten entries made the other one grow, and a grown hash is given up at retirement.
TEST_F(ScriptObjectTest, RetirementKeepsOnlyASmallHash) {
    ZVObjectBase* small = Plain();
    for (int32_t id = 0; id < 3; ++id) RValue_SetReal(small->FindOrAllocSlot(id), 1.0);
    ZVObjectBase* large = Plain();
    for (int32_t id = 0; id < 10; ++id) RValue_SetReal(large->FindOrAllocSlot(id), 1.0);
    ASSERT_GT(large->m_propertyHash->Size(), 8);

    ZVObjectBase_Free(small, true);
    ASSERT_NE(small->m_propertyHash, nullptr);
    EXPECT_EQ(small->m_propertyHash->Size(), 8);
    EXPECT_EQ(small->m_propertyHash->Used(), 0);
    ZVObjectBase_Free(large, true);
    EXPECT_EQ(large->m_propertyHash, nullptr);
}

// The cell's string reference is dropped at retirement, and the cell itself goes to the next
// object that needs one, even under another id. It must come back unset and with no attributes, or
// the new owner would see the old property's state.
TEST_F(ScriptObjectTest, RetirementReleasesValuesAndRecyclesCells) {
    ZVObjectBase* object = Plain();
    RValue text;
    RValue_InitString(&text, "held");
    RValue* cell = object->FindOrAllocSlot(2);
    RValue_Copy(cell, &text);
    EXPECT_EQ(RefCount(text), 2);
    ZVObjectBase_Free(object, false);
    EXPECT_EQ(RefCount(text), 1);

    ZVObjectBase* other = Plain();
    EXPECT_EQ(other->FindOrAllocSlot(9), cell) << "a recycled cell is taken before the pool";
    EXPECT_EQ(cell->kind, static_cast<uint32_t>(VALUE_UNSET));
    EXPECT_EQ(cell->flags, 0u);
    RValue_Free(&text);
}

// Cells are linked through their ptr member, which overwrites the payload, so values must be
// released before the linking. The walk relies on the last cell having a null link.
TEST_F(ScriptObjectTest, FreeValuesCanHandCellsToAList) {
    ZVObjectBase* object = Plain();
    for (int32_t id = 0; id < 3; ++id) RValue_SetReal(object->FindOrAllocSlot(id), 1.0);
    RValue* head = nullptr;
    RValue* tail = nullptr;
    object->FreeValues(false, &head, &tail);
    ASSERT_NE(head, nullptr);
    int chained = 0;
    RValue* last = nullptr;
    for (RValue* cell = head; cell; cell = static_cast<RValue*>(cell->ptr)) {
        last = cell;
        ++chained;
    }
    EXPECT_EQ(chained, 3);
    EXPECT_EQ(last, tail);
    EXPECT_EQ(object->m_propertyHash, nullptr);
    ZVObjectBase_Free(object, false);
}

// The count of 3 is the local, the source's cell and the target's cell. The copy drops the
// target's old reference and takes a new one, so it stays 3; a missed release would give 4.
TEST_F(ScriptObjectTest, CopyPropertiesSharesStringsAndReplacesTheTargetsOwn) {
    ZVObjectBase* source = Plain();
    ZVObjectBase* target = Plain();
    RValue text;
    RValue_InitString(&text, "copied");
    RValue_Copy(source->FindOrAllocSlot(1), &text);
    source->FindSlot(1)->flags = 5;
    RValue_SetReal(source->FindOrAllocSlot(3), 4.0);
    RValue_Copy(target->FindOrAllocSlot(1), &text);  // replaced by the copy
    EXPECT_EQ(RefCount(text), 3);

    ZVObjectBase_CopyProperties(target, source);
    EXPECT_EQ(RefCount(text), 3) << "the target's old reference went, the copy took one";
    ASSERT_EQ(target->m_propertyHash->Used(), 2);
    EXPECT_NE(target->FindSlot(1), source->FindSlot(1)) << "cells are not shared";
    EXPECT_EQ(target->FindSlot(1)->str, text.str);
    EXPECT_EQ(target->FindSlot(1)->flags, 5u);
    EXPECT_EQ(target->FindSlot(3)->real, 4.0);

    ZVObjectBase* empty = Plain();
    ZVObjectBase_CopyProperties(target, empty);
    EXPECT_EQ(target->m_propertyHash->Used(), 2) << "a source without a hash changes nothing";
    ZVObjectBase_Free(target, false);
    ZVObjectBase_Free(source, false);
    EXPECT_EQ(RefCount(text), 1);
    RValue_Free(&text);
}

TEST_F(ScriptObjectTest, ScriptReferencesAreDeletedNotReused) {
    ZVObjectBase* reference = CScriptRef_New(4, VALUE_UNSET);
    ASSERT_NE(reference, nullptr);
    EXPECT_EQ(ZVObject_Kind(reference), OBJECT_KIND_SCRIPTREF);
    EXPECT_EQ(ZVObject_Table.entries[reference->m_tableIndex], reference);
    CScriptRef* ref = static_cast<CScriptRef*>(reference);
    EXPECT_EQ(ref->m_nativeFunction, nullptr);
    EXPECT_EQ(ref->m_scope.kind, static_cast<uint32_t>(VALUE_UNSET));
    EXPECT_EQ(ref->m_boundSelf.kind, static_cast<uint32_t>(VALUE_UNSET));
    // Saved beforehand, because freeing a script reference deletes the record and it can't be read
    // afterwards.
    int32_t index = reference->m_tableIndex;
    ZVObjectBase_Free(reference, false);
    EXPECT_EQ(ZVObject_Table.entries[index], nullptr);
    EXPECT_EQ(ZVObject_Table.count, 0);
    ZVObjectBase* plain = Plain();
    EXPECT_EQ(plain->m_objectKind, OBJECT_KIND_PLAIN);
    EXPECT_EQ(plain->m_tableIndex, index) << "its entry is free again";
}

// The constructor enters the instance in the object table, but the id map entry is added by hand
// here. The slot count follows the second number given to Variable_InitTables.
TEST_F(ScriptObjectTest, InstancesAreScriptObjectsInTheTable) {
    Variable_InitTables(0, 6);
    Instance_PassStamp = 41;
    CInstance* instance = new CInstance(100005, -1, false, 3.0f, 4.0f);
    Instance_IdMap.Insert(100005, instance);
    EXPECT_EQ(instance->m_objectKind, OBJECT_KIND_INSTANCE);
    EXPECT_EQ(ZVObject_Table.entries[instance->m_tableIndex], instance);
    EXPECT_EQ(instance->m_slotCount, 6);
    EXPECT_EQ(instance->m_slots, nullptr) << "script variables live in the property hash";
    EXPECT_EQ(instance->m_flags, OBJECT_FLAG_EXTENSIBLE);
    EXPECT_EQ(instance->i_creationStamp, 41);
    EXPECT_EQ(instance->i_objectIndex, 0) << "-1 is stored as 0";
    EXPECT_EQ(instance->i_xprevious, 3.0f);
    EXPECT_EQ(instance->i_ystart, 4.0f);
    EXPECT_EQ(instance->i_gravityDirection, 270.0f);
    EXPECT_EQ(instance->i_layerId, -1);
    // An empty node is linked to itself rather than to null.
    EXPECT_EQ(instance->i_withNode.next, &instance->i_withNode);
    EXPECT_EQ(instance->i_withNode.owner, nullptr);
    Instance_PassStamp = 0;

    struct Case {
        int32_t i;
        bool stored;
    };
    // Alarm indices 0 to 11 are valid. Outside that range a write is dropped and a read gives -1,
    // the same answer as for an alarm that was never set.
    for (Case c : {Case{-1, false}, Case{0, true}, Case{11, true}, Case{12, false}, Case{INT32_MIN, false}}) {
        EXPECT_EQ(instance->GetAlarm(c.i), -1) << c.i;
        instance->SetAlarm(c.i, 30);
        EXPECT_EQ(instance->GetAlarm(c.i), c.stored ? 30 : -1) << c.i;
    }

    // Puts a value in the hash, so that the deletion below has a cell to give back as well.
    RValue_SetReal(instance->FindOrAllocSlot(2), 1.0);
    int32_t index = instance->m_tableIndex;
    CInstance_DeleteAll();
    EXPECT_EQ(Instance_IdMap.Count(), 0);
    EXPECT_EQ(ZVObject_Table.entries[index], nullptr);
    EXPECT_EQ(ZVObject_Table.count, 0);
}

}  // namespace
