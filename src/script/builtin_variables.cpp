/*
 * Keeps a table of engine variables, each with a getter and an optional setter, and routes script
 * reads and writes to them or to plain object slots. One numeric id decides the path: ids 0 to
 * 9999 index the table, and other ids become slot numbers once VARIABLE_ID_BASE is subtracted.
 * Access by object, by global, along the outer-scope chain and by instance scope all end in the
 * same few slot helpers. Variable_BuiltIn_Init empties the table, so it has to run before
 * variables are added. A scope read leaves its reason for failing in Variable_NoInstance, which
 * Variable_GetValue turns into a message.
 */
#include "script/builtin_variables.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "foundation/console.h"
#include "foundation/hash_map.h"
#include "foundation/memory_manager.h"
#include "script/coercion.h"
#include "script/array.h"
#include "script/collector.h"
#include "script/function_table.h"
#include "script/code.h"
#include "script/script.h"
#include "script/script_object.h"
#include "script/variable_names.h"

// An entry's position is the variable's id, so the order of registration fixes the ids and entries
// must not be moved once added.
BuiltinVariable Variable_BuiltIns[BUILTIN_VARIABLE_MAX];
int32_t Variable_BuiltInCount = 0;
// Cleared at the start of Variable_GetFromScope and not touched by Variable_SetInScope, so it is
// meaningful only right after a read.
bool Variable_NoInstance = false;
uint8_t* Variable_GlobalMarks = nullptr;
int32_t Variable_GlobalMarkCount = 0;

namespace {

const char kRegistryTag[] = "Files/Variable/Variable_BuiltIn";
const char kUnknownBuiltin[] = "<unknown built-in variable>";
constexpr int kNameHashSize = 128;
// Well above the table's 500 entries: an id such as 700 still counts as built-in and fails, rather
// than being taken for a slot.
constexpr int32_t kBuiltinIdLimit = 10000;
constexpr uint32_t kSlotCreatedFlags = RVALUE_FLAG_ENUMERABLE | RVALUE_FLAG_CONFIGURABLE | RVALUE_FLAG_WRITABLE;

typedef CHashMap<const char*, int32_t> NameHash;

// Name -> entry index; keyed by the entries' own name copies.
NameHash* g_nameHash = nullptr;

bool g_argumentRelative = false;

void DeleteNameHash() {
    if (!g_nameHash) return;
    // The object was built with placement new inside a block from MemoryManager, so its destructor
    // has to be run by hand before the block is given back.
    g_nameHash->~NameHash();
    MemoryManager::Free(g_nameHash);
    g_nameHash = nullptr;
}

void NewNameHash() {
    DeleteNameHash();
    void* block = MemoryManager::Alloc(sizeof(NameHash), kRegistryTag, __LINE__, false);
    // If the allocation fails the pointer stays null, name lookups then answer -1, and the next
    // Variable_BuiltIn_Add tries again.
    if (block) g_nameHash = new (block) NameHash(kNameHashSize);
}

void FreeEntries() {
    for (BuiltinVariable& entry : Variable_BuiltIns) {
        ZVFree(entry.name);
        entry = BuiltinVariable{nullptr, nullptr, nullptr, false};
    }
    Variable_BuiltInCount = 0;
}

// The registry entry of a built-in id, null when none is registered there.
const BuiltinVariable* EntryOf(int32_t id) {
    // Bounded by the number registered, not by the array size: with 3 entries, ids 0 to 2 give an
    // entry and 3 gives null.
    return (id >= 0 && id < Variable_BuiltInCount) ? &Variable_BuiltIns[id] : nullptr;
}

// Getters and setters see game instances only.
CInstance* AsInstance(ZVObjectBase* object) {
    // The record of a retired instance is none.
    return (object && object->m_objectKind == OBJECT_KIND_INSTANCE && !ZVObject_IsFreedInstance(object))
               ? ZVObject_AsInstance(object)
               : nullptr;
}

// The value cell of a slot for reading: the slot array element or an
// existing property cell; null when the object holds none.
RValue* SlotForRead(ZVObjectBase* object, int32_t slot) {
    if (!object || slot < 0) return nullptr;
    // An object with a slot array is served from that array alone; a slot past its end gives null
    // and FindSlot is not tried.
    if (object->m_slots) return slot < object->m_slotCount ? &object->m_slots[slot] : nullptr;
    return object->FindSlot(slot);
}

// The value cell of a slot for writing, made when absent.
RValue* SlotForWrite(ZVObjectBase* object, int32_t slot) {
    if (!object || slot < 0) return nullptr;
    // The array is not grown here, so a slot past its end gives null and the callers drop the
    // write. Only an object without an array gets a new cell.
    if (object->m_slots) return slot < object->m_slotCount ? &object->m_slots[slot] : nullptr;
    return object->FindOrAllocSlot(slot);
}

bool IsSet(const RValue* value) { return value->kind != VALUE_UNSET; }

// Assigns into a slot keeping its attributes; a slot that was unset becomes
// enumerable, configurable and writable. The owner is the write barrier's
// container meanwhile.
void AssignKeepingFlags(ZVObjectBase* owner, RValue* slot, const RValue* value, int32_t index) {
    GC_PushRoot(owner);
    // Flags and kind are taken before the assignment, because the kind decides afterwards whether
    // the slot counts as newly created.
    const uint32_t flags = slot->flags;
    const uint32_t kind = slot->kind;
    RValue_AssignIndexed(slot, value, index);
    slot->flags = kind == VALUE_UNSET ? kSlotCreatedFlags : flags;
    GC_PopRoot();
}

// The instance a scope reads from, null when there is none.
CInstance* FirstInstanceOfScope(int32_t scope) {
    // A number in this range names one instance, and a destroyed one counts as none. The active
    // test applies only to the walk further down.
    if (scope >= INSTANCE_ID_BASE) {
        CInstance* instance = Instance_Find(scope);
        return (instance && !Instance_IsDestroyed(instance)) ? instance : nullptr;
    }
    if (scope != VARIABLE_SCOPE_ALL && scope < 0) return nullptr;
    InstanceIterator walk;
    InstanceIterator::Start(&walk, scope, nullptr, nullptr, 0);
    for (CInstance* instance; (instance = InstanceIterator::Current(&walk)) != nullptr; InstanceIterator::Next(&walk)) {
        if (Instance_IsActive(instance)) return instance;
    }
    return nullptr;
}

// Reads a variable of one object: a built-in through its getter, else a slot.
bool ReadVariable(ZVObjectBase* object, int32_t id, int32_t index, RValue* result) {
    // Unset first, so a read that finds no slot or no getter hands back an unset value along with
    // false.
    RValue_SetUnset(result);
    if (id >= 0 && id < kBuiltinIdLimit) {
        const BuiltinVariable* entry = EntryOf(id);
        return entry && entry->getter ? entry->getter(AsInstance(object), index, result) : false;
    }
    // A negative id, or one between the built-in limit and the slot base, gives a negative slot
    // here, which SlotForRead refuses.
    RValue* slot = SlotForRead(object, id - VARIABLE_ID_BASE);
    return slot ? RValue_GetIndexed(result, slot, index) : false;
}

// Writes a variable of one object: a slot (made when absent), or a built-in
// through its setter when it has one.
bool WriteVariable(ZVObjectBase* object, int32_t id, int32_t index, const RValue* value) {
    if (id >= kBuiltinIdLimit || id < 0) {
        // Slot writes answer true whether or not a cell was available; false is kept for built-ins
        // that have no setter or whose setter refuses.
        if (RValue* slot = SlotForWrite(object, id - VARIABLE_ID_BASE)) RValue_AssignIndexed(slot, value, index);
        return true;
    }
    const BuiltinVariable* entry = EntryOf(id);
    if (!entry || !entry->canSet || !entry->setter) return false;
    return entry->setter(AsInstance(object), index, value);
}

}  // namespace

bool ArgumentRelative_Get() { return g_argumentRelative; }
// Only 1 turns the flag on; 2 or -1 turns it off just as 0 does.
void ArgumentRelative_Set(int n) { g_argumentRelative = n == 1; }

// ---------------------------------------------------------------- registry

void Variable_BuiltIn_Init() {
    NewNameHash();
    FreeEntries();
    // Ids are handed out in order of arrival, so the order of these two calls decides the
    // numbering of what they add.
    Script_Host.RegisterInstanceBuiltinVariables();
    Script_Host.RegisterGlobalBuiltinVariables();
}

void Variable_BuiltIn_Add(const char* name, BuiltinGetter getter, BuiltinSetter setter, bool) {
    if (Variable_BuiltInCount >= BUILTIN_VARIABLE_MAX) {
        ShowMessage("INTERNAL ERROR: Adding too many variables");
        return;
    }
    BuiltinVariable& entry = Variable_BuiltIns[Variable_BuiltInCount];
    ZVFree(entry.name);
    entry.name = ZVStrDup(name);
    entry.getter = getter;
    entry.setter = setter;
    entry.canSet = setter != nullptr;
    if (!g_nameHash) NewNameHash();
    // The value stored is the index before the count goes up. Without a hash or a name copy the
    // entry is still added and works by id, but cannot be found by name.
    if (g_nameHash && entry.name) g_nameHash->Insert(entry.name, Variable_BuiltInCount);
    ++Variable_BuiltInCount;
}

int32_t Variable_BuiltIn_Find(const char* name) {
    // Also the answer before the registry is set up and after it has been freed.
    if (!g_nameHash || !name) return -1;
    NameHash::Element* element = g_nameHash->Find(name);
    return element ? element->value : -1;
}

const char* Variable_BuiltIn_Name(int32_t index) {
    const BuiltinVariable* entry = EntryOf(index);
    return entry && entry->name ? entry->name : kUnknownBuiltin;
}

void Variable_BuiltIn_DumpNames() {
    FILE* file = fopen("vnames.txt", "w");
    if (!file) return;
    for (int32_t i = 0; i < Variable_BuiltInCount; ++i) {
        const BuiltinVariable& entry = Variable_BuiltIns[i];
        // Names are written in id order, so the first line of the file belongs to id 0.
        fprintf(file, entry.canSet ? "%s\n" : "%s*\n", entry.name ? entry.name : "");
    }
    fclose(file);
}

void Variable_BuiltIn_Free() {
    FreeEntries();
    DeleteNameHash();
    ZVFree(Variable_GlobalMarks);
    Variable_GlobalMarks = nullptr;
    Variable_GlobalMarkCount = 0;
}

// Replaces the marks without carrying old ones over. A count of 0 or less, or a failed allocation,
// leaves no marks, and Variable_IsGlobalVar then answers false for every id.
void Variable_Global_AllocMarks(int count) {
    ZVFree(Variable_GlobalMarks);
    Variable_GlobalMarks = nullptr;
    Variable_GlobalMarkCount = 0;
    if (count <= 0) return;
    Variable_GlobalMarks =
        static_cast<uint8_t*>(MemoryManager::Alloc(static_cast<uint64_t>(count), kRegistryTag, __LINE__, true));
    if (Variable_GlobalMarks) Variable_GlobalMarkCount = count;
}

// ---------------------------------------------------------------- access by object

bool Variable_GetBySlot(ZVObjectBase* object, int32_t id, int32_t index, RValue* result) {
    return ReadVariable(object, id, index, result);
}

bool Variable_SetBySlot(ZVObjectBase* object, int32_t id, int32_t index, const RValue* value) {
    return WriteVariable(object, id, index, value);
}

// ---------------------------------------------------------------- globals

bool Variable_Global_GetBySlot(int32_t id, int32_t index, RValue* result) {
    // The result is left untouched here, unlike in the failures below, which leave it unset.
    if (!Global_Object) return false;
    RValue_SetUnset(result);
    RValue* slot = SlotForRead(Global_Object, id - VARIABLE_ID_BASE);
    bool answer = slot ? RValue_GetIndexed(result, slot, index) : false;
    // A missing cell and an unset one are treated alike: both go on to the function lookup. A
    // global that holds a value therefore hides a function of the same name.
    if (IsSet(result)) return answer;
    // A function name read as a variable gives a reference to the builtin.
    int32_t number = -1;
    if (Code_Function_Find(Variable_GetName(nullptr, VARIABLE_KIND_GLOBAL, id), &number) && number >= 0 &&
        number < Function_Count) {
        RValue_NewScriptRef(result);
        // Only the result receives the reference. Nothing is stored in the global's slot, so the
        // next read looks the name up again.
        if (result->obj) static_cast<CScriptRef*>(result->obj)->m_nativeFunction = Function_Table[number].handler;
        return true;
    }
    return answer;
}

// A write made before the global object exists, or to a slot it cannot provide, is dropped without
// a report.
void Variable_Global_SetBySlot(int32_t id, int32_t index, const RValue* value) {
    if (!Global_Object) return;
    if (RValue* slot = SlotForWrite(Global_Object, id - VARIABLE_ID_BASE)) {
        AssignKeepingFlags(Global_Object, slot, value, index);
    }
}

// Built-in ids are never global variables. With a slot base of 100000, id 100003 looks at mark 3,
// and a slot past the marks counts as unmarked.
bool Variable_IsGlobalVar(int32_t id) {
    if (id < VARIABLE_ID_BASE) return false;
    int32_t slot = id - VARIABLE_ID_BASE;
    if (slot >= Variable_GlobalMarkCount || !Variable_GlobalMarks) return false;
    return Variable_GlobalMarks[slot] != 0;
}

// ---------------------------------------------------------------- the global scope chain

bool Variable_GlobalChain_Get(int32_t id, int32_t index, RValue* result) {
    RValue_SetUnset(result);
    const int32_t slotId = id - VARIABLE_ID_BASE;
    bool answer = false;
    // The search starts at the global object and moves outwards; the first set value wins, and an
    // unset cell does not stop it.
    for (ZVObjectBase* object = Global_Object; object; object = object->m_outerScope) {
        RValue* slot = SlotForRead(object, slotId);
        if (!slot) continue;
        answer = RValue_GetIndexed(result, slot, index);
        if (!IsSet(result)) continue;
        if (RValue_Kind(result) == VALUE_OBJECT && result->obj && result->obj->m_objectKind == OBJECT_KIND_ACCESSOR) {
            // The accessor is copied out first because the result both holds it and must receive
            // the value its getter produces.
            RValue accessor = *result;
            RValue_SetUnset(result);
            Script_Host.JS_Accessor_Get(object, result, &accessor);
            // A getter that produces nothing is treated like an unset cell, so the search goes on
            // to the outer scopes.
            if (!IsSet(result)) continue;
        }
        return true;
    }
    // The result is unset here. The answer is that of the last indexed read, or false when no
    // object had a cell.
    return answer;
}

void Variable_GlobalChain_Set(int32_t id, int32_t index, const RValue* value) {
    const int32_t slotId = id - VARIABLE_ID_BASE;
    ZVObjectBase* owner = nullptr;
    RValue* slot = nullptr;
    for (ZVObjectBase* object = Global_Object; object && !slot; object = object->m_outerScope) {
        RValue* held = SlotForRead(object, slotId);
        if (held && IsSet(held)) {
            owner = object;
            slot = held;
        }
    }
    // A name that no object in the chain holds is created on the global object, while one found
    // only in an outer scope is written there.
    if (!slot) {
        owner = Global_Object;
        slot = SlotForWrite(owner, slotId);
        if (!slot) return;
    }
    // An accessor is not overwritten: its setter gets the value, and the index plays no part.
    if (RValue_Kind(slot) == VALUE_OBJECT && slot->obj && slot->obj->m_objectKind == OBJECT_KIND_ACCESSOR) {
        Script_Host.JS_Accessor_Set(owner, value, slot);
        return;
    }
    AssignKeepingFlags(owner, slot, value, index);
}

bool Variable_GlobalChain_Delete(int32_t id, int32_t index) {
    const int32_t slotId = id - VARIABLE_ID_BASE;
    for (ZVObjectBase* object = Global_Object; object; object = object->m_outerScope) {
        RValue* slot = SlotForRead(object, slotId);
        if (!slot || !IsSet(slot)) continue;
        // Refusal by the nearest holder ends the search, even if an outer scope holds the same
        // name with a deletable slot.
        if (!(slot->flags & RVALUE_FLAG_CONFIGURABLE)) return false;
        RValue unset;
        RValue_SetUnset(&unset);
        GC_PushRoot(object);
        // The cell itself stays. Once it is unset, the next write through AssignKeepingFlags gives
        // it the default attributes.
        RValue_AssignIndexed(slot, &unset, index);
        GC_PopRoot();
        // Only the nearest holder is cleared, so a variable of the same name further out becomes
        // visible again.
        return true;
    }
    // Deleting a name that nothing holds counts as success, as with delete in JavaScript.
    return true;
}

// ---------------------------------------------------------------- scopes

bool Variable_GetFromScope(int32_t scope, int32_t id, int32_t index, RValue* result) {
    Variable_NoInstance = false;
    // Self, other and the other negative scopes are resolved by the callers.
    if (scope < 0 && scope != VARIABLE_SCOPE_ALL) return false;
    CInstance* instance = FirstInstanceOfScope(scope);
    if (!instance) {
        Variable_NoInstance = true;
        return false;
    }
    return ReadVariable(Instance_AsObject(instance), id, index, result);
}

// Writes to the one instance an id names, or to each active instance of an object or of all
// objects. Finding none is reported here, whereas Variable_GetFromScope leaves the report to its
// caller.
bool Variable_SetInScope(int32_t scope, int32_t id, int32_t index, const RValue* value) {
    if (scope >= INSTANCE_ID_BASE) {
        CInstance* instance = FirstInstanceOfScope(scope);
        if (!instance) {
            ZVError("Unable to find any instance for object index '%d'", scope);
            return false;
        }
        return WriteVariable(Instance_AsObject(instance), id, index, value);
    }
    if (scope != VARIABLE_SCOPE_ALL && scope < 0) return false;
    bool answer = true;
    bool found = false;
    InstanceIterator walk;
    InstanceIterator::Start(&walk, scope, nullptr, nullptr, 0);
    for (CInstance* instance; (instance = InstanceIterator::Current(&walk)) != nullptr; InstanceIterator::Next(&walk)) {
        if (!Instance_IsActive(instance)) continue;
        found = true;
        bool written = WriteVariable(Instance_AsObject(instance), id, index, value);
        // For a built-in the last instance written decides the answer: if the setter accepts for
        // two instances and refuses for the third, the result is false. Slot writes keep it true.
        if (id >= 0 && id < kBuiltinIdLimit) answer = written;
    }
    if (found) return answer;
    if (scope == VARIABLE_SCOPE_ALL) {
        ZVError("Unable to find any instance for object index '%d'", scope);
    } else {
        // The name is asked for only when the object exists, since the scope can be any number
        // below the instance ids.
        ZVError("Unable to find any instance for object index '%d' name '%s'", scope,
                Script_Host.Object_Exists(scope) ? Script_Host.Object_Name(scope) : "(null)");
    }
    return false;
}

const char* Variable_ScopeObjectName(int32_t scope) {
    if (scope == VARIABLE_SCOPE_ALL) {
        CInstance* instance = FirstInstanceOfScope(scope);
        if (!instance) {
            Variable_NoInstance = true;
            return "<unknown_object>";
        }
        return Script_Host.Object_Name(Instance_ObjectIndex(instance));
    }
    if (scope >= 0 && scope < INSTANCE_ID_BASE) return Script_Host.Object_Name(scope);
    if (scope >= INSTANCE_ID_BASE) {
        // Uses Instance_Find directly, without the destroyed test, so a message can still name the
        // object of a destroyed instance that is found.
        CInstance* instance = Instance_Find(scope);
        return instance ? Script_Host.Object_Name(Instance_ObjectIndex(instance)) : "<unknown_object>";
    }
    return "<unknown_object>";
}

bool Variable_GetValue(int32_t scope, int32_t id, int32_t index, RValue* result) {
    // The report is about this read only.
    ArrayIndexError_Clear();
    if (Variable_GetFromScope(scope, id, index, result)) return true;
    // An index error is checked first, because it means that a variable was reached and only the
    // element was missing.
    if (ArrayIndexError.raised) {
        ZVError("Variable Index [%d,%d] out of range [%d,%d] - %d.%d(%d,%d)", ArrayIndexError.row,
                ArrayIndexError.column, ArrayIndexError.rowCount, ArrayIndexError.rowLength, scope, id, id, index);
    } else if (Variable_NoInstance) {
        ZVError("Unable to find any instance for object index '%d' name '%s'", scope, Script_Host.Object_Name(scope));
    } else {
        int32_t shown = scope;
        // Scope -1 always ends up in this branch, as Variable_GetFromScope refuses it at once. The
        // running instance's id says more in the message than -1.
        if (scope == -1) {
            CInstance* self = Code_RunningSelf();
            shown = self ? Instance_Id(self) : scope;
        }
        ZVError("Variable Get %d (%d, %d)", shown, id, index);
    }
    return false;
}

double BuiltinVar_Real(const RValue* value) {
    return RValue_Kind(value) == VALUE_REAL ? value->real : RValue_AsReal(value);
}

double BuiltinVar_Rounded(const RValue* value) { return std::nearbyint(BuiltinVar_Real(value)); }

// The limits are tested before the cast because converting an out-of-range double to an integer is
// undefined in C++. NaN goes first, since it would fail both comparisons and reach the cast. For
// example, 3000000000 gives INT32_MAX and 2.5 gives 2.
int32_t BuiltinVar_RoundedInt(const RValue* value) {
    const double v = BuiltinVar_Rounded(value);
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Rounding comes before the test, so 0.5 is false (it rounds to 0) and 0.6 is true. Negative
// values and NaN are false.
bool BuiltinVar_Flag(const RValue* value) { return BuiltinVar_Rounded(value) > 0.0; }
