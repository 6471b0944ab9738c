// The built-in variable registry, the builtin function table and the variable
// accessors that go through them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "error_capture.h"
#include "foundation/console.h"
#include "script/array.h"
#include "script/builtin_variables.h"
#include "script/function_table.h"
#include "objects/instance.h"
#include "script/script.h"
#include "script/code.h"
#include "script/script_object.h"
#include "script/script_table.h"
#include "script/variable_names.h"
#include "script/vm.h"

// Neighbours this test stands in for, through the script runtime's service
// table: extension look-ups, object names and the instance walk.
static std::map<std::string, int> g_extensions;
static std::map<int32_t, std::vector<CInstance*>> g_walks;  // scope -> instances it walks
static int g_accessorReads = 0;

// A name that is not in the map gives -1, which lets the name look-up go on to the builtin table.
int FakeExtensionFindFunction(const char* name) {
    auto found = g_extensions.find(name);
    return found == g_extensions.end() ? -1 : found->second;
}
// Only id 4 has an argument count. The -100 for other ids is also what Function_GetArgCount is
// expected to give for numbers it cannot resolve.
int FakeExtensionGetArgCount(int id) { return id == 4 ? 3 : -100; }
bool FakeObjectExists(int32_t index) { return index == 3; }
const char* FakeObjectName(int32_t index) { return index == 3 ? "obj_wall" : "<undefined>"; }

// Starts a walk over the list stored for this id: walk[0] holds the address of the vector and
// walk[1] the position. An id without a list gets an empty one from operator[], so its walk ends
// at once. Map elements do not move when others are added, so the address stays good during the
// walk.
void FakeWalkStart(InstanceIterator* iterator, int32_t id, CInstance*, CInstance*, int) {
    iterator->walk[0] = &g_walks[id];
    iterator->walk[1] = nullptr;  // position, counted in the pointer
}
CInstance* FakeWalkCurrent(InstanceIterator* iterator) {
    auto* list = static_cast<std::vector<CInstance*>*>(iterator->walk[0]);
    size_t at = reinterpret_cast<size_t>(iterator->walk[1]);
    return at < list->size() ? (*list)[at] : nullptr;
}
void FakeWalkNext(InstanceIterator* iterator) {
    iterator->walk[1] = reinterpret_cast<void*>(reinterpret_cast<size_t>(iterator->walk[1]) + 1);
}

// The script table holds these names at these indices (the entries are
// stand-ins: the look-up only asks that a slot is filled).
static std::vector<std::string> g_scriptNames;
static std::vector<char*> g_scriptNamePointers;
static std::vector<CScript*> g_scriptSlots;
// Rebuilds the script tables from names and their indices. The arrays reach up to the highest
// index, so {walk: 7, both: 2} gives eight slots with only 2 and 7 filled and null in the others.
// An empty map gives a count of 0 and null tables, which is how the fixture clears the scripts.
void UseScripts(const std::map<std::string, int>& scripts) {
    int32_t count = 0;
    for (const auto& entry : scripts) count = std::max(count, entry.second + 1);
    g_scriptNames.assign(static_cast<size_t>(count), std::string());
    g_scriptNamePointers.assign(static_cast<size_t>(count), nullptr);
    g_scriptSlots.assign(static_cast<size_t>(count), nullptr);
    for (const auto& entry : scripts) g_scriptNames[static_cast<size_t>(entry.second)] = entry.first;
    for (int32_t i = 0; i < count; ++i) {
        if (g_scriptNames[static_cast<size_t>(i)].empty()) continue;
        // The pointer leads into the string's own storage, so g_scriptNames must be complete
        // before this loop and stay unchanged until the next call rebuilds both.
        g_scriptNamePointers[static_cast<size_t>(i)] = &g_scriptNames[static_cast<size_t>(i)][0];
        g_scriptSlots[static_cast<size_t>(i)] = reinterpret_cast<CScript*>(&g_scriptSlots);
    }
    Script_Array = count > 0 ? g_scriptSlots.data() : nullptr;
    Script_Names = count > 0 ? g_scriptNamePointers.data() : nullptr;
    Script_Number = count;
}

// The test's accessor getter answers 42, unless its pair is marked to stay
// silent (the result is then left unset).
ZVObjectBase* g_silentPair = nullptr;
// Counts the call even when it stays silent, so a test can tell a getter that ran without an
// answer from one that was never run. The mark is read from g_silentPair, not from the object
// being read, and works only while bit 0x100 is set there.
void CountedGetter(RValue* result, CInstance*, CInstance*, int, RValue*) {
    ++g_accessorReads;
    if (!(g_silentPair && (g_silentPair->m_flags & 0x100))) RValue_SetReal(result, 42.0);
}

// An accessor pair (object kind 2) whose getter is CountedGetter.
ZVObjectBase* CountedAccessorPair() {
    // The pair is an ordinary object with its kind changed, and slot 0 holds the getter. The slot
    // is marked VALUE_ACCESSOR rather than as an object, and its fields are filled by hand.
    ZVObjectBase* pair = ZVObjectBase_Alloc(2, VALUE_UNSET, false);
    pair->m_objectKind = OBJECT_KIND_ACCESSOR;
    CScriptRef* getter = static_cast<CScriptRef*>(CScriptRef_New(2, VALUE_UNSET));
    getter->m_nativeFunction = CountedGetter;
    RValue* slot = pair->FindOrAllocSlot(0);
    slot->obj = getter;
    slot->flags = 0;
    slot->kind = VALUE_ACCESSOR;
    return pair;
}

namespace {

std::vector<std::string> g_shownMessages;
void CaptureMessage(const char* text) { g_shownMessages.push_back(text); }

// Built-in variables of the test: "x" readable and writable, "fps" read-only.
CInstance* g_lastGetterInstance = reinterpret_cast<CInstance*>(1);
// The instance is recorded before the null check, so a test can see that the getter was run with
// none. The false answer then makes the whole read fail.
bool GetX(CInstance* instance, int32_t, RValue* result) {
    g_lastGetterInstance = instance;
    if (!instance) return false;
    RValue_SetReal(result, instance->i_x);
    return true;
}
// Takes only a real and an existing instance. The value is narrowed to float, so tests compare
// with numbers that float holds exactly, such as 5 and 8.
bool SetX(CInstance* instance, int32_t, const RValue* value) {
    if (!instance || RValue_Kind(value) != VALUE_REAL) return false;
    instance->i_x = static_cast<float>(value->real);
    return true;
}
bool GetFps(CInstance*, int32_t, RValue* result) {
    RValue_SetReal(result, 60.0);
    return true;
}

// The handlers do nothing; the table tests only compare their addresses.
void HandlerA(RValue*, CInstance*, CInstance*, int, RValue*) {}
void HandlerB(RValue*, CInstance*, CInstance*, int, RValue*) {}
void HandlerC(RValue*, CInstance*, CInstance*, int, RValue*) {}

RValue Real(double d) {
    RValue v;
    RValue_SetReal(&v, d);
    return v;
}

class RegistryTest : public ::testing::Test {
protected:
    // Every test starts from empty tables, with the fakes in place of the neighbours and just two
    // built-in variables. The order counts: the entries are saved before they are replaced, and
    // the registry is emptied before the two variables are added.
    void SetUp() override {
        Game_CollectorOn = false;
        Game_NewCodeFormat = true;
        Code_CompiledMode = false;
        UseScripts({});
        g_extensions.clear();
        g_walks.clear();
        // Read before the Fill calls below, or TearDown would put the fakes back instead of the
        // real entries.
        m_real = {Script_Host.Extension_FindFunction.Get(), Script_Host.Extension_GetArgCount.Get(),
                  Script_Host.Object_Exists.Get(),          Script_Host.Object_Name.Get(),
                  Script_Host.InstanceIterator_Start.Get(), Script_Host.InstanceIterator_Current.Get(),
                  Script_Host.InstanceIterator_Next.Get()};
        Script_Host.Extension_FindFunction.Fill(&FakeExtensionFindFunction);
        Script_Host.Extension_GetArgCount.Fill(&FakeExtensionGetArgCount);
        Script_Host.Object_Exists.Fill(&FakeObjectExists);
        Script_Host.Object_Name.Fill(&FakeObjectName);
        Script_Host.InstanceIterator_Start.Fill(&FakeWalkStart);
        Script_Host.InstanceIterator_Current.Fill(&FakeWalkCurrent);
        Script_Host.InstanceIterator_Next.Fill(&FakeWalkNext);
        g_accessorReads = 0;
        g_shownMessages.clear();
        g_ShowMessageHook = CaptureMessage;
        CapturedErrors().clear();
        ArrayIndexError_Clear();
        Function_Free();
        Variable_BuiltIn_Free();  // start from an empty registry: the real one registers the instance variables
        // On an empty registry x gets id 0 and fps id 1. The tests use these numbers directly, so
        // a variable added before them would shift their meaning.
        Variable_BuiltIn_Add("x", GetX, SetX, false);
        Variable_BuiltIn_Add("fps", GetFps, nullptr, true);
        Variable_InitTables(8, 8);
    }
    void TearDown() override {
        // One test points this at a VMExec on its own stack, which no longer exists here.
        VM_CurrentExec = nullptr;
        UseScripts({});
        Script_Host.Extension_FindFunction.Fill(m_real.extensionFind);
        Script_Host.Extension_GetArgCount.Fill(m_real.extensionArgCount);
        Script_Host.Object_Exists.Fill(m_real.objectExists);
        Script_Host.Object_Name.Fill(m_real.objectName);
        Script_Host.InstanceIterator_Start.Fill(m_real.walkStart);
        Script_Host.InstanceIterator_Current.Fill(m_real.walkCurrent);
        Script_Host.InstanceIterator_Next.Fill(m_real.walkNext);
        CInstance_DeleteAll();
        // Only objects entered in m_objects are freed here. Instances go through
        // CInstance_DeleteAll and the global object has its own line below, so none of them may
        // also be entered in m_objects, or it would be freed twice.
        for (ZVObjectBase* object : m_objects) ZVObjectBase_Free(object, false);
        if (Global_Object) ZVObjectBase_Free(Global_Object, false);
        Global_Object = nullptr;
        g_ShowMessageHook = nullptr;
        Variable_BuiltIn_Free();
        Variable_Free();
        Function_Free();
    }

    // A room instance entered in the id map.
    CInstance* Instance(int32_t id, uint32_t flags = 0) {
        // The new instance has x = 10, which the built-in getter reads back. The entry in the id
        // map is what lets a scope given as an instance id find it.
        CInstance* instance = new CInstance(id, 3, false, 10.0f, 20.0f);
        instance->i_flags = flags;
        Instance_IdMap.Insert(id, instance);
        return instance;
    }
    // The fixture keeps and frees the object, so a test must not free it. Objects that tests
    // allocate themselves are pushed to m_objects for the same reason.
    ZVObjectBase* Object() {
        m_objects.push_back(ZVObjectBase_Alloc(8, VALUE_UNSET, false));
        return m_objects.back();
    }
    // Goes through Variable_GetBySlot, so a small id runs a built-in getter, while an id from
    // 100000 on reads a slot of the object.
    double ReadReal(ZVObjectBase* object, int32_t id) {
        RValue result;
        EXPECT_TRUE(Variable_GetBySlot(object, id, ARRAY_NO_INDEX, &result));
        return result.real;
    }

    std::vector<ZVObjectBase*> m_objects;
    // The service table's entries before the fakes, put back afterwards.
    struct RealEntries {
        int (*extensionFind)(const char*);
        int (*extensionArgCount)(int);
        bool (*objectExists)(int32_t);
        const char* (*objectName)(int32_t);
        void (*walkStart)(InstanceIterator*, int32_t, CInstance*, CInstance*, int);
        CInstance* (*walkCurrent)(InstanceIterator*);
        void (*walkNext)(InstanceIterator*);
    } m_real{};
};

// ---------------------------------------------------------------- built-in variable registry

TEST_F(RegistryTest, The501stBuiltInVariableIsRefusedWithItsMessage) {
    char name[16];
    // The registry already holds x and fps, so the loop starts at 2 and fills ids 2 to 499. Each
    // name then carries its own id, which is why var499 must be found at 499.
    for (int i = Variable_BuiltInCount; i < 500; ++i) {
        snprintf(name, sizeof name, "var%d", i);
        Variable_BuiltIn_Add(name, GetFps, nullptr, false);
    }
    EXPECT_TRUE(g_shownMessages.empty());
    EXPECT_EQ(Variable_BuiltIn_Find("var499"), 499);
    // The table is full at 500 entries. The addition is dropped, the message goes through the
    // hook, and the count and the entries stay as they were.
    Variable_BuiltIn_Add("one_too_many", GetFps, nullptr, false);
    ASSERT_EQ(g_shownMessages.size(), 1u);
    EXPECT_EQ(g_shownMessages[0], "INTERNAL ERROR: Adding too many variables");
    EXPECT_EQ(Variable_BuiltInCount, 500);
    EXPECT_EQ(Variable_BuiltIn_Find("one_too_many"), -1);
}

TEST_F(RegistryTest, BuiltInNamesAndLookups) {
    EXPECT_EQ(Variable_BuiltIn_Find("x"), 0);
    EXPECT_EQ(Variable_BuiltIn_Find("fps"), 1);
    EXPECT_EQ(Variable_BuiltIn_Find("y"), -1);
    EXPECT_STREQ(Variable_BuiltIn_Name(1), "fps");
    // 2 is the first free id, 500 lies just past a full table and -1 below it. Each gives the
    // placeholder name instead of a read outside the entries.
    for (int32_t index : {2, 500, -1}) {
        EXPECT_STREQ(Variable_BuiltIn_Name(index), "<unknown built-in variable>") << index;
    }
    // x was added with the flag false and fps with true, while only x has a setter.
    EXPECT_TRUE(Variable_BuiltIns[0].canSet);
    EXPECT_FALSE(Variable_BuiltIns[1].canSet) << "can-set follows the setter, not the flag";
    Variable_BuiltIn_Free();
    EXPECT_EQ(Variable_BuiltIn_Find("x"), -1);
    EXPECT_EQ(Variable_BuiltInCount, 0);
}

// ---------------------------------------------------------------- access by object

TEST_F(RegistryTest, BuiltInVariablesGoThroughGetterAndSetter) {
    CInstance* instance = Instance(100001);
    RValue result;
    EXPECT_TRUE(Variable_GetBySlot(instance, 0, ARRAY_NO_INDEX, &result));
    EXPECT_EQ(g_lastGetterInstance, instance);
    EXPECT_EQ(result.real, 10.0);

    RValue five = Real(5.0);
    // The value passes through SetX into the instance's float field, not into a slot.
    EXPECT_TRUE(Variable_SetBySlot(instance, 0, ARRAY_NO_INDEX, &five));
    EXPECT_EQ(instance->i_x, 5.0f);

    // Read-only: refused, nothing stored.
    EXPECT_FALSE(Variable_SetBySlot(instance, 1, ARRAY_NO_INDEX, &five));
    EXPECT_EQ(ReadReal(instance, 1), 60.0);

    // Unregistered ids answer false in both directions.
    EXPECT_FALSE(Variable_GetBySlot(instance, 7, ARRAY_NO_INDEX, &result));
    // The result held 10 from the read above; a failed read must reset it to unset rather than
    // leave the old value.
    EXPECT_EQ(result.kind, static_cast<uint32_t>(VALUE_UNSET));
    EXPECT_FALSE(Variable_SetBySlot(instance, 7, ARRAY_NO_INDEX, &five));

    // A plain object is no instance: its getter sees none.
    EXPECT_FALSE(Variable_GetBySlot(Object(), 0, ARRAY_NO_INDEX, &result));
    // The variable start value is not null, so a null here comes from a getter call made with no
    // instance.
    EXPECT_EQ(g_lastGetterInstance, nullptr);
}

TEST_F(RegistryTest, ScriptVariablesAreTheObjectsSlots) {
    // Script variable ids start at 100000 and the rest is the slot number, so 100004 is slot 4.
    CInstance* instance = Instance(100001);
    RValue result;
    EXPECT_FALSE(Variable_GetBySlot(instance, 100004, ARRAY_NO_INDEX, &result));
    EXPECT_EQ(instance->m_propertyHash->Used(), 0) << "a read creates no property";

    RValue seven = Real(7.0);
    EXPECT_TRUE(Variable_SetBySlot(instance, 100004, ARRAY_NO_INDEX, &seven));
    EXPECT_EQ(ReadReal(instance, 100004), 7.0);
    EXPECT_NE(instance->FindSlot(4), nullptr);

    // Ids between the ranges name no slot: the write stores nothing.
    EXPECT_TRUE(Variable_SetBySlot(instance, 50000, ARRAY_NO_INDEX, &seven));
    EXPECT_FALSE(Variable_GetBySlot(instance, 50000, ARRAY_NO_INDEX, &result));
    // Still one property, the one made by 100004: neither the write nor the read of 50000 added
    // another.
    EXPECT_EQ(instance->m_propertyHash->Used(), 1);

    // With a slot array the element is used directly, and only in range.
    ZVObjectBase* slotted = ZVObjectBase_Alloc(2, VALUE_UNSET, true);
    m_objects.push_back(slotted);
    // The object was allocated with room for two slots, 0 and 1. Id 100001 is slot 1 and is
    // stored. Id 100002 is one past the end: the write answers true but stores nothing, and the
    // read fails. The property hash must stay null, since an object with a slot array does not
    // fall back to it.
    EXPECT_TRUE(Variable_SetBySlot(slotted, 100001, ARRAY_NO_INDEX, &seven));
    EXPECT_EQ(slotted->m_slots[1].real, 7.0);
    EXPECT_TRUE(Variable_SetBySlot(slotted, 100002, ARRAY_NO_INDEX, &seven));
    EXPECT_FALSE(Variable_GetBySlot(slotted, 100002, ARRAY_NO_INDEX, &result));
    EXPECT_EQ(slotted->m_propertyHash, nullptr);
}

// ---------------------------------------------------------------- globals

TEST_F(RegistryTest, GlobalSlotGetsFullAttributesWhenFirstWrittenOnly) {
    Global_Object = ZVObjectBase_Alloc(8, VALUE_UNSET, false);
    RValue value = Real(3.0);
    Variable_Global_SetBySlot(100002, ARRAY_NO_INDEX, &value);
    RValue* slot = Global_Object->FindSlot(2);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->flags, 7u);
    // Changed by hand to show that the second write replaces the value but leaves the attributes
    // of an existing slot alone.
    slot->flags = 1;
    value = Real(4.0);
    Variable_Global_SetBySlot(100002, ARRAY_NO_INDEX, &value);
    EXPECT_EQ(slot->flags, 1u);
    EXPECT_EQ(slot->real, 4.0);
    RValue result;
    EXPECT_TRUE(Variable_Global_GetBySlot(100002, ARRAY_NO_INDEX, &result));
    EXPECT_EQ(result.real, 4.0);
}

TEST_F(RegistryTest, UnsetGlobalNamedLikeABuiltinReadsAsItsReference) {
    // This entry takes number 0 and puts draw_thing at 1, so a look-up that settled on the first
    // entry would return HandlerA and fail.
    Function_Add("first_builtin", HandlerA, 0);
    Function_Add("draw_thing", HandlerB, 2);
    // Ties global slot 1 to the builtin's name. The global itself is never written, so the read
    // finds no value and turns to the name. The name of slot 2 belongs to no builtin, so that slot
    // stays unset.
    Variable_SetName("draw_thing", VARIABLE_KIND_GLOBAL, 1);
    Variable_SetName("plain_global", VARIABLE_KIND_GLOBAL, 2);
    Global_Object = ZVObjectBase_Alloc(8, VALUE_UNSET, false);

    RValue result;
    ASSERT_TRUE(Variable_Global_GetBySlot(100001, ARRAY_NO_INDEX, &result));
    ASSERT_EQ(RValue_Kind(&result), static_cast<uint32_t>(VALUE_OBJECT));
    ASSERT_EQ(result.obj->m_objectKind, OBJECT_KIND_SCRIPTREF);
    EXPECT_EQ(static_cast<CScriptRef*>(result.obj)->m_nativeFunction, HandlerB);
    EXPECT_STREQ(RValue_KindName(&result), "method");
    // The reference returned by the read is the caller's to free.
    ZVObjectBase_Free(result.obj, false);

    EXPECT_FALSE(Variable_Global_GetBySlot(100002, ARRAY_NO_INDEX, &result));
    EXPECT_EQ(result.kind, static_cast<uint32_t>(VALUE_UNSET));

    // A script of that name is not a builtin: no reference.
    UseScripts({{"draw_thing", 0}});
    // Scripts are searched before builtins, so the name now resolves to 100000, the number of
    // script 0, and no longer to a number in the builtin table.
    EXPECT_FALSE(Variable_Global_GetBySlot(100001, ARRAY_NO_INDEX, &result));
    EXPECT_EQ(result.kind, static_cast<uint32_t>(VALUE_UNSET));
}

TEST_F(RegistryTest, GlobalMarks) {
    Variable_Global_AllocMarks(16);
    // The index of a mark is the variable id minus 100000, so this marks 100003. Id 3 is in the
    // built-in range and must not be taken for mark 3, and 100016 is the first id past the 16
    // marks.
    Variable_GlobalMarks[3] = 1;
    struct Case {
        int32_t id;
        bool expected;
    };
    for (Case c : {Case{100003, true}, Case{100004, false}, Case{3, false}, Case{100016, false}}) {
        EXPECT_EQ(Variable_IsGlobalVar(c.id), c.expected) << c.id;
    }
    // Once the registry is freed, an id that was marked before must answer false.
    Variable_BuiltIn_Free();
    EXPECT_FALSE(Variable_IsGlobalVar(100003));
}

// ---------------------------------------------------------------- the global scope chain

TEST_F(RegistryTest, ScopeChainReadsWritesAndDeletesTheFirstHolder) {
    Global_Object = ZVObjectBase_Alloc(8, VALUE_UNSET, false);
    ZVObjectBase* outer = Object();
    // The search starts at the global object and follows m_outerScope, so outer is the second
    // place looked at.
    Global_Object->m_outerScope = outer;

    RValue value = Real(1.0);
    // The slot is filled by hand so that its flags can be 0, because a slot written through the
    // global setters gets 7. The kind has to be set along with the number for the slot to count as
    // a real.
    outer->FindOrAllocSlot(5)->real = 9.0;
    outer->FindSlot(5)->kind = VALUE_REAL;
    outer->FindSlot(5)->flags = 0;  // not configurable

    RValue result;
    EXPECT_TRUE(Variable_GlobalChain_Get(100005, ARRAY_NO_INDEX, &result));
    EXPECT_EQ(result.real, 9.0);

    // The holder further down the chain is written, not the global object.
    Variable_GlobalChain_Set(100005, ARRAY_NO_INDEX, &value);
    EXPECT_EQ(outer->FindSlot(5)->real, 1.0);
    EXPECT_EQ(Global_Object->FindSlot(5), nullptr);

    // A name nobody holds is created on the global object.
    Variable_GlobalChain_Set(100006, ARRAY_NO_INDEX, &value);
    // Neither object has slot 6, so the write falls back to the global object and gives the new
    // slot the full attributes.
    ASSERT_NE(Global_Object->FindSlot(6), nullptr);
    EXPECT_EQ(Global_Object->FindSlot(6)->flags, 7u);

    EXPECT_FALSE(Variable_GlobalChain_Delete(100005, ARRAY_NO_INDEX)) << "not configurable";
    EXPECT_TRUE(Variable_GlobalChain_Delete(100006, ARRAY_NO_INDEX));
    // Deleting keeps the slot and marks it unset, so FindSlot still returns it. A name that nobody
    // holds also counts as deleted, which is why only the slot with flags 0 answers false.
    EXPECT_EQ(Global_Object->FindSlot(6)->kind, static_cast<uint32_t>(VALUE_UNSET));
    EXPECT_TRUE(Variable_GlobalChain_Delete(100007, ARRAY_NO_INDEX)) << "absent";
    EXPECT_FALSE(Variable_GlobalChain_Get(100007, ARRAY_NO_INDEX, &result));
    EXPECT_EQ(result.kind, static_cast<uint32_t>(VALUE_UNSET));
}

TEST_F(RegistryTest, ScopeChainRunsAccessorsAndSkipsSilentOnes) {
    Global_Object = ZVObjectBase_Alloc(8, VALUE_UNSET, false);
    ZVObjectBase* middle = Object();
    ZVObjectBase* outer = Object();
    Global_Object->m_outerScope = middle;
    middle->m_outerScope = outer;
    // The chain is global object, middle, outer. Slot 2 of middle holds the accessor pair and slot
    // 2 of outer holds 5. While the pair is silent, its getter runs once and leaves the result
    // unset, so the search goes on to outer. With the mark cleared, the same read stops at middle
    // with 42.
    ZVObjectBase* silent = CountedAccessorPair();
    g_silentPair = silent;
    silent->m_flags |= 0x100;
    RValue_SetObject(middle->FindOrAllocSlot(2), silent);
    RValue_SetReal(outer->FindOrAllocSlot(2), 5.0);

    RValue result;
    EXPECT_TRUE(Variable_GlobalChain_Get(100002, ARRAY_NO_INDEX, &result));
    EXPECT_EQ(g_accessorReads, 1);
    EXPECT_EQ(result.real, 5.0) << "a silent accessor passes the search on";

    silent->m_flags &= ~0x100u;
    EXPECT_TRUE(Variable_GlobalChain_Get(100002, ARRAY_NO_INDEX, &result));
    EXPECT_EQ(result.real, 42.0);
}

// ---------------------------------------------------------------- scopes

TEST_F(RegistryTest, ScopeReadsTakeTheFirstPresentInstance) {
    CInstance* destroyed = Instance(100001, INSTANCE_DESTROYED);
    CInstance* deactivated = Instance(100002, INSTANCE_DEACTIVATED);
    CInstance* live = Instance(100003);
    destroyed->i_x = 1.0f;
    deactivated->i_x = 2.0f;
    live->i_x = 3.0f;
    // Destroyed and deactivated instances stand before the live one, so a walk that simply took
    // the first would give 1 or 2 instead of 3. Object 4 has only such instances and counts as
    // having none. A look-up by instance id is less strict: it refuses the destroyed instance but
    // accepts the deactivated one.
    g_walks[3] = {destroyed, deactivated, live};
    g_walks[VARIABLE_SCOPE_ALL] = {deactivated, live};
    g_walks[4] = {destroyed, deactivated};

    struct Case {
        const char* name;
        int32_t scope;
        bool found;
        double x;
    };
    const Case cases[] = {
        {"object index", 3, true, 3.0},
        {"all instances", VARIABLE_SCOPE_ALL, true, 3.0},
        {"object whose instances are all gone", 4, false, 0},
        {"instance id", 100003, true, 3.0},
        {"deactivated instance id still counts", 100002, true, 2.0},
        {"destroyed instance id", 100001, false, 0},
        {"unknown instance id", 100009, false, 0},
    };
    for (const Case& c : cases) {
        RValue result;
        Variable_NoInstance = !c.found;
        EXPECT_EQ(Variable_GetFromScope(c.scope, 0, ARRAY_NO_INDEX, &result), c.found) << c.name;
        EXPECT_EQ(Variable_NoInstance, !c.found) << c.name;
        if (c.found) {
            EXPECT_EQ(result.real, c.x) << c.name;
        }
    }
    RValue result;
    EXPECT_FALSE(Variable_GetFromScope(-1, 0, ARRAY_NO_INDEX, &result));
    // The last case left the flag true, so the failed read of scope -1 must also clear it.
    EXPECT_FALSE(Variable_NoInstance) << "self is resolved by the caller";
}

TEST_F(RegistryTest, ScopeWritesReachEveryPresentInstance) {
    CInstance* a = Instance(100001);
    CInstance* gone = Instance(100002, INSTANCE_DESTROYED);
    CInstance* b = Instance(100003);
    // The destroyed instance stands in the middle, so the write has to skip it and still go on to
    // b.
    g_walks[3] = {a, gone, b};
    RValue value = Real(8.0);
    EXPECT_TRUE(Variable_SetInScope(3, 100001, ARRAY_NO_INDEX, &value));
    EXPECT_EQ(ReadReal(a, 100001), 8.0);
    EXPECT_EQ(ReadReal(b, 100001), 8.0);
    // No property hash was made, so the skipped instance was not touched at all.
    EXPECT_EQ(gone->m_propertyHash, nullptr);

    // Id 0 is the built-in x, so the value goes through SetX for each present instance. Id 1 has
    // no setter and the same scope then answers false.
    EXPECT_TRUE(Variable_SetInScope(3, 0, ARRAY_NO_INDEX, &value));
    EXPECT_EQ(a->i_x, 8.0f);
    EXPECT_EQ(b->i_x, 8.0f);
    EXPECT_FALSE(Variable_SetInScope(3, 1, ARRAY_NO_INDEX, &value)) << "read-only";
    // The two numbers come from different ranges: the scope 100003 is the instance id of b, the
    // variable id 100002 is slot 2.
    EXPECT_TRUE(Variable_SetInScope(100003, 100002, ARRAY_NO_INDEX, &value));
    EXPECT_FALSE(Variable_SetInScope(-1, 100002, ARRAY_NO_INDEX, &value));
    EXPECT_TRUE(CapturedErrors().empty());
}

TEST_F(RegistryTest, ScopeWritesWithoutInstancesReport) {
    // The id is in the map but the instance is destroyed, so it must be reported just like 100009,
    // which was never entered.
    Instance(100002, INSTANCE_DESTROYED);
    struct Case {
        int32_t scope;
        const char* message;
    };
    // No walk lists are set, so the scope for all instances and the object scopes find nobody. An
    // object index adds the object's name to the message: 3 exists and gives obj_wall, 7 does not
    // and gives (null). The scope for all and the instance ids give the number alone.
    const Case cases[] = {
        {VARIABLE_SCOPE_ALL, "Unable to find any instance for object index '-3'"},
        {3, "Unable to find any instance for object index '3' name 'obj_wall'"},
        {7, "Unable to find any instance for object index '7' name '(null)'"},
        {100002, "Unable to find any instance for object index '100002'"},
        {100009, "Unable to find any instance for object index '100009'"},
    };
    RValue value = Real(1.0);
    for (const Case& c : cases) {
        CapturedErrors().clear();
        EXPECT_FALSE(Variable_SetInScope(c.scope, 100001, ARRAY_NO_INDEX, &value)) << c.scope;
        ASSERT_EQ(CapturedErrors().size(), 1u) << c.scope;
        EXPECT_EQ(CapturedErrors()[0], c.message);
    }
}

TEST_F(RegistryTest, ScopeObjectNames) {
    CInstance* live = Instance(100003);
    // Both the scope for all and the instance id 100003 get their name through this index: the
    // first from the first instance of the walk, the second from the id map. Scopes 3 and 5 are
    // object indices and are named directly, and 5 gives the name that the fake returns for
    // unknown objects.
    live->i_objectIndex = 3;
    g_walks[VARIABLE_SCOPE_ALL] = {live};
    EXPECT_STREQ(Variable_ScopeObjectName(VARIABLE_SCOPE_ALL), "obj_wall");
    EXPECT_STREQ(Variable_ScopeObjectName(3), "obj_wall");
    EXPECT_STREQ(Variable_ScopeObjectName(5), "<undefined>");
    EXPECT_STREQ(Variable_ScopeObjectName(100003), "obj_wall");
    EXPECT_STREQ(Variable_ScopeObjectName(100004), "<unknown_object>");
    EXPECT_STREQ(Variable_ScopeObjectName(-7), "<unknown_object>");
    g_walks[VARIABLE_SCOPE_ALL].clear();
    // Cleared first, so that the last check proves that the empty walk sets it.
    Variable_NoInstance = false;
    EXPECT_STREQ(Variable_ScopeObjectName(VARIABLE_SCOPE_ALL), "<unknown_object>");
    EXPECT_TRUE(Variable_NoInstance);
}

TEST_F(RegistryTest, FailedCompiledReadsReportWhy) {
    CInstance* instance = Instance(100010);
    RValue element = Real(1.0);
    // Slot 3 gets an array with one row of length 1. Index 5 is then row 0, column 5, which the
    // message shows as [0,5] against the sizes [1,1].
    RValue_AssignIndexed(instance->FindOrAllocSlot(3), &element, 0);  // a one-element array
    // Self is the instance the running code's execution records.
    VMExec running{};
    // Scope -1 is reported with the id of this instance, 100077, while other special scopes such
    // as -2 appear as their own number.
    running.self = Instance(100077);
    VM_CurrentExec = &running;

    struct Case {
        const char* name;
        int32_t scope, id, index;
        const char* message;
    };
    // A read that finds no instance adds a name to its message even for an instance id, where a
    // failed write gives the number alone.
    const Case cases[] = {
        {"index out of range", 100010, 100003, 5,
         "Variable Index [0,5] out of range [1,1] - 100010.100003(100003,5)"},
        {"no instance", 100011, 100003, ARRAY_NO_INDEX,
         "Unable to find any instance for object index '100011' name '<undefined>'"},
        {"self shows its id", -1, 100003, 0, "Variable Get 100077 (100003, 0)"},
        {"other scopes show themselves", -2, 100003, 0, "Variable Get -2 (100003, 0)"},
    };
    for (const Case& c : cases) {
        CapturedErrors().clear();
        RValue result;
        EXPECT_FALSE(Variable_GetValue(c.scope, c.id, c.index, &result)) << c.name;
        ASSERT_EQ(CapturedErrors().size(), 1u) << c.name;
        EXPECT_EQ(CapturedErrors()[0], c.message) << c.name;
    }
    CapturedErrors().clear();
    RValue result;
    EXPECT_TRUE(Variable_GetValue(100010, 100003, 0, &result));
    EXPECT_EQ(result.real, 1.0);
    EXPECT_TRUE(CapturedErrors().empty());
}

// ---------------------------------------------------------------- builtin function table

TEST_F(RegistryTest, FunctionNamesResolveScriptsThenExtensionsThenBuiltins) {
    // Entries are numbered in the order they are added: abs 0, walk 1, ext_fn 2, script_execute 3
    // and the second abs 4.
    Function_Add("abs", HandlerA, 1);
    Function_Add("walk", HandlerA, 0);
    Function_Add("ext_fn", HandlerA, 0);
    Function_Add("script_execute", HandlerB, -1);
    Function_Add("abs", HandlerC, 2);  // a duplicate: kept, never found by name
    UseScripts({{"walk", 7}, {"both", 2}});
    g_extensions = {{"ext_fn", 4}, {"both", 9}};

    struct Case {
        const char* name;
        bool compiled;
        bool found;
        int32_t number;
    };
    // A script gives 100000 plus its index, an extension function 500000 plus its id and a builtin
    // its table number. So walk is 100007 although a builtin has the same name, ext_fn is 500004,
    // and both is 100002 because script 2 comes before extension 9. script_execute gives 499999,
    // but its plain table number 3 in compiled mode.
    const Case cases[] = {
        {"abs", false, true, 0},
        {"walk", false, true, 100007},
        {"ext_fn", false, true, 500004},
        {"both", false, true, 100002},
        {"script_execute", false, true, 499999},
        {"script_execute", true, true, 3},
        {"missing", false, false, -1},
        {"", false, false, -1},
    };
    for (const Case& c : cases) {
        Code_CompiledMode = c.compiled;
        // No case expects this value, so a look-up that leaves the number untouched is noticed. A
        // miss must write -1.
        int32_t number = 12345;
        EXPECT_EQ(Code_Function_Find(c.name, &number), c.found) << c.name;
        EXPECT_EQ(number, c.number) << c.name;
    }
    int32_t number = 12345;
    EXPECT_FALSE(Code_Function_Find(nullptr, &number));
    EXPECT_EQ(number, -1);

    EXPECT_EQ(Function_Count, 5);
    // Only the first entry of that name changes, the one a look-up finds; the duplicate at 4 keeps
    // its handler. A name that is not in the table is ignored.
    Function_Replace("abs", HandlerB);
    EXPECT_EQ(Function_Table[0].handler, HandlerB);
    EXPECT_EQ(Function_Table[4].handler, HandlerC);
    Function_Replace("nothing", HandlerB);
}

TEST_F(RegistryTest, ArgumentCountsAndEntries) {
    Function_Add("one", HandlerA, 1);
    Function_Add("any", HandlerB, -1);
    struct Case {
        int32_t number;
        int32_t expected;
    };
    // 0 and 1 are table entries, and 2 is the first number past them. 100005 is in the script
    // range and 499999 is the number of script_execute; both give -1, like the builtin added with
    // -1. 500004 asks the extension for id 4 and gets 3, while 500005 passes on its -100.
    const Case cases[] = {{0, 1}, {1, -1}, {2, -100}, {-1, -100}, {100005, -1}, {499999, -1}, {500004, 3}, {500005, -100}};
    for (Case c : cases) EXPECT_EQ(Function_GetArgCount(c.number), c.expected) << c.number;

    BuiltinFunction* entry = nullptr;
    BuiltinHandler handler = nullptr;
    int32_t count = 99;
    Function_GetEntry(1, &entry, &handler, &count);
    EXPECT_EQ(entry, &Function_Table[1]);
    EXPECT_EQ(handler, HandlerB);
    EXPECT_EQ(count, -1);
    EXPECT_EQ(entry->reserved, -1);
    // Only a marker to compare with, never followed. The numbers 2, -1 and 100000 name no table
    // entry, so all three outputs must keep the values they had before the call.
    BuiltinFunction* untouched = reinterpret_cast<BuiltinFunction*>(8);
    handler = HandlerC;
    count = 99;
    for (int32_t number : {2, -1, 100000}) {
        Function_GetEntry(number, &untouched, &handler, &count);
        EXPECT_EQ(untouched, reinterpret_cast<BuiltinFunction*>(8)) << number;
        EXPECT_EQ(handler, HandlerC) << number;
        EXPECT_EQ(count, 99) << number;
    }
}

TEST_F(RegistryTest, SixtyFourCharacterNameIsStoredAndFoundWhole) {
    const std::string name64(64, 'n');
    const std::string name63(63, 'n');
    const std::string name65(65, 'n');
    Function_Add("before", HandlerA, 0);
    Function_Add(name64.c_str(), HandlerB, 4);
    Function_Add(name65.c_str(), HandlerC, 5);  // too long: refused
    Function_Add("after", HandlerA, 0);
    // The name of 65 characters was refused without using up a number, so the entry after it is
    // number 2.
    ASSERT_EQ(Function_Count, 3);
    // The name is read as a C string, so this holds only if the terminator fits behind all 64
    // characters. The next entry's name shows that it did not spill over.
    EXPECT_EQ(std::string(Function_Table[1].name), name64);
    EXPECT_STREQ(Function_Table[2].name, "after") << "the neighbour is intact";

    int32_t number = -5;
    EXPECT_TRUE(Code_Function_Find(name64.c_str(), &number));
    EXPECT_EQ(number, 1);
    // Comparing only a fixed number of characters would accept a shorter or longer name here, so
    // both neighbours in length must fail.
    EXPECT_FALSE(Code_Function_Find(name63.c_str(), &number)) << "no match on a prefix";
    EXPECT_FALSE(Code_Function_Find(name65.c_str(), &number));
    EXPECT_FALSE(Code_Function_Find((name64 + "x").c_str(), &number));
    Function_Replace(name64.c_str(), HandlerC);
    EXPECT_EQ(Function_Table[1].handler, HandlerC);
}

TEST_F(RegistryTest, TableGrowsBy500AndKeepsEveryEntry) {
    char name[16];
    // The table grows by 500 whenever an entry no longer fits: the first entry makes it 500, the
    // 501st 1000 and the 1001st 1500. Each entry gets its own index as argument count, so the
    // later checks can tell whether it came through the moves intact.
    for (int i = 0; i < 1001; ++i) {
        snprintf(name, sizeof name, "f%d", i);
        Function_Add(name, (i % 2) ? HandlerA : HandlerB, i);
        if (i == 0) {
            EXPECT_EQ(Function_Capacity, 500);
        } else if (i == 500) {
            EXPECT_EQ(Function_Capacity, 1000);
        }
    }
    EXPECT_EQ(Function_Capacity, 1500);
    // Steps of 100 include 0, 500 and 1000, the first entry of each block of 500.
    for (int i = 0; i < 1001; i += 100) {
        snprintf(name, sizeof name, "f%d", i);
        int32_t number = -1;
        EXPECT_TRUE(Code_Function_Find(name, &number)) << name;
        EXPECT_EQ(number, i);
        EXPECT_EQ(Function_GetArgCount(i), i);
    }
    // Freeing must reset the pointer along with both counts. TearDown calls it again on the empty
    // table.
    Function_Free();
    EXPECT_EQ(Function_Count, 0);
    EXPECT_EQ(Function_Capacity, 0);
    EXPECT_EQ(Function_Table, nullptr);
}

}  // namespace
