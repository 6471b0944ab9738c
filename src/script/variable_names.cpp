#include "script/variable_names.h"

#include <climits>
#include <cstring>
#include <new>

#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "script/builtin_variables.h"
#include "script/script.h"
#include "script/scripts.h"
#include "script/code.h"
#include "script/script_object.h"
#include "script/value.h"

cARRAY_CLASS<char> Variable_GlobalNames(8);
cARRAY_CLASS<char> Variable_InstanceNames(8);
CHashMap<const char*, int32_t>* Variable_NameHash = nullptr;
char** Variable_SharedNames = nullptr;
int32_t Variable_SharedCount = 0;
VariableLocalNames* Variable_LocalNames = nullptr;
int32_t Variable_LocalNameCount = 0;
int32_t Variable_GlobalCount = 0;
int32_t Variable_InstanceCount = 2;

namespace {

const char kNamesTag[] = "Files/Variable/Variable_Main";
const char kUnknownVariable[] = "<unknown variable>";
constexpr int kNameHashSize = 128;
// A game may declare far more variables than it names; the name arrays take
// their declared capacity as a bound and grow to it as names arrive.
constexpr int32_t kEagerNames = 1024;

// The declared capacities of the name arrays.
int32_t g_globalCapacity = 0;
int32_t g_instanceCapacity = 0;

// Instance slots the data file named beyond the instance array's capacity:
// only the name hash knows them, so the adding form must not hand them out.
struct HashOnlySlot {
    int32_t slot;
    char* name;
};
HashOnlySlot* g_hashOnly = nullptr;
int32_t g_hashOnlyCount = 0;

void FreeHashOnly() {
    for (int32_t i = 0; i < g_hashOnlyCount; ++i) ZVFree(g_hashOnly[i].name);
    ZVFree(g_hashOnly);
    g_hashOnly = nullptr;
    g_hashOnlyCount = 0;
}

void AddHashOnly(const char* name, int32_t slot) {
    for (int32_t i = 0; i < g_hashOnlyCount; ++i) {
        if (g_hashOnly[i].slot == slot) return;
    }
    void* grown = MemoryManager::ReAlloc(g_hashOnly, static_cast<uint64_t>(g_hashOnlyCount + 1) * sizeof(HashOnlySlot),
                                         kNamesTag, __LINE__);
    if (!grown) return;
    g_hashOnly = static_cast<HashOnlySlot*>(grown);
    g_hashOnly[g_hashOnlyCount].slot = slot;
    g_hashOnly[g_hashOnlyCount].name = ZVStrDup(name);
    ++g_hashOnlyCount;
}

// When slot is one the hash alone names, the array takes that name there
// (the hash already answers it) and true is returned: the slot is taken.
bool TakeHashOnly(cARRAY_CLASS<char>& array, int32_t slot) {
    for (int32_t i = 0; i < g_hashOnlyCount; ++i) {
        if (g_hashOnly[i].slot != slot) continue;
        array.Set(slot, g_hashOnly[i].name);
        g_hashOnly[i] = g_hashOnly[--g_hashOnlyCount];
        return true;
    }
    return false;
}

typedef CHashMap<const char*, int32_t> NameHash;

// Frees every text of a name array, then its item block.
void FreeNameArray(cARRAY_CLASS<char>& array) {
    for (int i = 0; i < array.Length(); ++i) ZVFree(array.Get(i));
    array.Free();
}

// The hash owns its key texts.
void DeleteNameHash(NameHash* hash) {
    if (!hash) return;
    for (int i = 0; i < hash->Size(); ++i) {
        if (NameHash::Element* element = hash->SlotAt(i)) ZVFree(const_cast<char*>(element->key));
    }
    hash->~NameHash();
    MemoryManager::Free(hash);
}

NameHash* NewNameHash() {
    void* block = MemoryManager::Alloc(sizeof(NameHash), kNamesTag, __LINE__, false);
    return block ? new (block) NameHash(kNameHashSize) : nullptr;
}

NameHash* NameHashForWrite() {
    if (!Variable_NameHash) Variable_NameHash = NewNameHash();
    return Variable_NameHash;
}

// Enters a name with its slot; a name already present only takes the new slot.
void NameHash_Insert(const char* name, int32_t slot) {
    NameHash* hash = NameHashForWrite();
    if (!hash || !name) return;
    if (NameHash::Element* element = hash->Find(name)) {
        element->value = slot;
        return;
    }
    char* copy = ZVStrDup(name);
    if (!copy) return;
    if (!hash->Insert(copy, slot)) ZVFree(copy);
}

// The slot the name hash gives, or -1.
int32_t NameHash_Find(const char* name) {
    if (!Variable_NameHash || !name) return -1;
    NameHash::Element* element = Variable_NameHash->Find(name);
    return element ? element->value : -1;
}

// The name the hash holds for a slot, or null.
const char* NameHash_NameOfSlot(int32_t slot) {
    if (!Variable_NameHash) return nullptr;
    for (int i = 0; i < Variable_NameHash->Size(); ++i) {
        NameHash::Element* element = Variable_NameHash->SlotAt(i);
        if (element && element->value == slot) return element->key;
    }
    return nullptr;
}

// The index of the first entry equal to name, or -1.
int32_t FindInArray(const cARRAY_CLASS<char>& array, const char* name) {
    if (!name) return -1;
    for (int i = 0; i < array.Count(); ++i) {
        const char* entry = array.Get(i);
        if (entry && strcmp(entry, name) == 0) return i;
    }
    return -1;
}

// Stores a copy of name at index when it lies below the array's declared
// capacity, growing the array to it; false when it does not.
bool StoreInArray(cARRAY_CLASS<char>& array, int32_t capacity, const char* name, int32_t index) {
    if (index < 0 || index >= capacity) return false;
    if (index >= array.Length()) {
        int64_t length = static_cast<int64_t>(array.Length()) * 2;
        if (length < index + 1) length = index + 1;
        if (length > capacity) length = capacity;
        if (!array.SetLength(static_cast<int>(length))) return true;  // no memory: the hash still names it
    }
    char* copy = ZVStrDup(name);
    ZVFree(array.Get(index));
    array.Set(index, copy);
    return true;
}

// The adding form of the instance-name array, past the slots only the hash
// names.
int32_t AddInstanceName(char* copy) {
    for (;;) {
        const int32_t slot = Variable_InstanceNames.AddToFreeSlot(copy);
        if (slot < 0 || !TakeHashOnly(Variable_InstanceNames, slot)) return slot;
        // Taken: the array now names it; try the next free one.
    }
}

const VariableLocalNames* FindLocalEntry(const char* codeName) {
    if (!codeName) return nullptr;
    for (int32_t i = 0; i < Variable_LocalNameCount; ++i) {
        const VariableLocalNames& entry = Variable_LocalNames[i];
        if (entry.codeName && strcmp(entry.codeName, codeName) == 0) return &entry;
    }
    return nullptr;
}

int32_t FindLocalIndex(const VariableLocalNames* entry, const char* name) {
    if (!entry || !name) return -1;
    for (int32_t i = 0; i < entry->count; ++i) {
        if (entry->names[i] && strcmp(entry->names[i], name) == 0) return i;
    }
    return -1;
}

const char* OrUnknown(const char* name) { return name ? name : kUnknownVariable; }

void FreeLocalNames() {
    for (int32_t i = 0; i < Variable_LocalNameCount; ++i) {
        VariableLocalNames& entry = Variable_LocalNames[i];
        ZVFree(entry.codeName);
        if (entry.names) {
            for (int32_t n = 0; n < entry.count; ++n) ZVFree(entry.names[n]);
            ZVFree(entry.names);
        }
    }
    ZVFree(Variable_LocalNames);
    Variable_LocalNames = nullptr;
    Variable_LocalNameCount = 0;
}

}  // namespace

void Variable_InitTables(int32_t globalCount, int32_t instanceCount) {
    FreeNameArray(Variable_GlobalNames);
    FreeNameArray(Variable_InstanceNames);
    FreeHashOnly();
    g_globalCapacity = globalCount > 0 ? globalCount : 0;
    g_instanceCapacity = instanceCount > 0 ? instanceCount : 0;
    if (globalCount > 0) Variable_GlobalNames.SetLength(globalCount < kEagerNames ? globalCount : kEagerNames);
    if (instanceCount > 0) Variable_InstanceNames.SetLength(instanceCount < kEagerNames ? instanceCount : kEagerNames);
    Variable_GlobalCount = globalCount;
    if (instanceCount > 0) Variable_InstanceCount = instanceCount;
    DeleteNameHash(Variable_NameHash);
    Variable_NameHash = NewNameHash();
}

int32_t Variable_InstanceSlotCount() { return Variable_InstanceCount < 2 ? 2 : Variable_InstanceCount; }

int32_t Variable_SetName(const char* name, int32_t kind, int32_t id) {
    // An id comes from the data file; one that no variable id can hold names
    // nothing, which the caller reports as an unknown variable.
    if (kind != VARIABLE_KIND_LOOKUP && id > INT32_MAX - VARIABLE_ID_BASE) return -1;
    switch (kind) {
    case VARIABLE_KIND_INSTANCE:
        if (!StoreInArray(Variable_InstanceNames, g_instanceCapacity, name, id) && id >= 0) AddHashOnly(name, id);
        NameHash_Insert(name, id);
        return id + VARIABLE_ID_BASE;
    case VARIABLE_KIND_GLOBAL:
        StoreInArray(Variable_GlobalNames, g_globalCapacity, name, id);
        return id + VARIABLE_ID_BASE;
    case VARIABLE_KIND_LOOKUP: {
        int32_t index = FindInArray(Variable_GlobalNames, name);
        if (index >= 0) return VARIABLE_ID_BASE + index;
        int32_t slot = NameHash_Find(name);
        if (slot >= 0) return VARIABLE_ID_BASE + slot;
        return Variable_BuiltIn_Find(name);
    }
    default:
        return id + VARIABLE_ID_BASE;
    }
}

int32_t Variable_Instance_FindSlot(const char* name) { return NameHash_Find(name); }

int32_t Variable_FindSlot(ZVObjectBase* object, const char* name) {
    if (object != Global_Object || Game_CollectorOn) return NameHash_Find(name);
    return FindInArray(Variable_GlobalNames, name);
}

int32_t Variable_FindOrAddSlot(ZVObjectBase* object, const char* name) {
    if (!name) return -1;
    if (object != Global_Object || Game_CollectorOn) {
        int32_t slot = NameHash_Find(name);
        if (slot >= 0) return slot;
        char* copy = ZVStrDup(name);
        if (!copy) return -1;
        slot = AddInstanceName(copy);
        if (slot < 0) {
            ZVFree(copy);
            return -1;
        }
        NameHash_Insert(name, slot);
        return slot;
    }
    int32_t index = FindInArray(Variable_GlobalNames, name);
    if (index >= 0) return index;
    char* copy = ZVStrDup(name);
    if (!copy) return -1;
    index = Variable_GlobalNames.AddToFreeSlot(copy);
    if (index < 0) ZVFree(copy);
    return index;
}

int32_t Variable_Find(const char* name, int32_t scope) {
    if (!name) return -1;
    int32_t builtin = Variable_BuiltIn_Find(name);
    if (builtin >= 0 && builtin < 10000) return builtin;
    if (scope == 1 || scope == 3) {
        int32_t slot = NameHash_Find(name);
        if (slot >= 0) return VARIABLE_ID_BASE + slot;
    }
    if (scope == 0 || scope == 3) {
        // With the collector on, globals are slots of the name hash.
        int32_t index = Game_CollectorOn ? NameHash_Find(name) : FindInArray(Variable_GlobalNames, name);
        if (index >= 0) return VARIABLE_ID_BASE + index;
    }
    if (scope == 2 || scope == 3) {
        int32_t index = FindLocalIndex(FindLocalEntry(Code_RunningName()), name);
        if (index >= 0) return VARIABLE_ID_BASE + index;
    }
    return -1;
}

int32_t Variable_Global_FindOrAdd(const char* name) {
    int32_t builtin = Variable_BuiltIn_Find(name);
    if (builtin >= 0) return builtin;
    return Variable_Shared_FindOrAdd(name);
}

int32_t Variable_Shared_Find(const char* name) {
    if (!name) return -1;
    for (int32_t i = 0; i < Variable_SharedCount; ++i) {
        if (Variable_SharedNames[i] && strcmp(Variable_SharedNames[i], name) == 0) return VARIABLE_ID_BASE + i;
    }
    return -1;
}

int32_t Variable_Shared_FindOrAdd(const char* name) {
    int32_t id = Variable_Shared_Find(name);
    if (id >= 0 || !name) return id;
    void* grown = MemoryManager::ReAlloc(Variable_SharedNames,
                                         static_cast<uint64_t>(Variable_SharedCount + 1) * sizeof(char*), kNamesTag,
                                         __LINE__);
    if (!grown) return -1;
    Variable_SharedNames = static_cast<char**>(grown);
    Variable_SharedNames[Variable_SharedCount] = ZVStrDup(name);
    return VARIABLE_ID_BASE + Variable_SharedCount++;
}

const char* Variable_GetName(const char* codeName, int32_t kind, int32_t id) {
    if (id < VARIABLE_ID_BASE) return Variable_BuiltIn_Name(id);
    const int32_t index = id - VARIABLE_ID_BASE;
    if (!Game_NewCodeFormat) {
        return index < Variable_SharedCount ? OrUnknown(Variable_SharedNames[index]) : kUnknownVariable;
    }
    // With the collector on, the globals object names its slots like every
    // other object.
    if (kind == VARIABLE_KIND_GLOBAL && !Game_CollectorOn) return OrUnknown(Variable_GlobalNames.Get(index));
    if (kind == VARIABLE_KIND_GLOBAL ||
        kind == VARIABLE_KIND_INSTANCE || kind == VARIABLE_KIND_OBJECT || kind == VARIABLE_KIND_GLOBAL_CHAIN ||
        kind > VARIABLE_ID_BASE) {
        if (index < Variable_InstanceNames.Count()) return OrUnknown(Variable_InstanceNames.Get(index));
        return OrUnknown(NameHash_NameOfSlot(index));
    }
    if (kind == VARIABLE_KIND_LOCAL || kind == VARIABLE_KIND_LOCAL_CHAIN) {
        const VariableLocalNames* entry = FindLocalEntry(codeName);
        if (!entry && Game_CollectorOn && codeName) {
            // A function declared inside a script file keeps its locals under the file's entry.
            if (const char* owner = Script_FindOwnerName(codeName)) {
                char* fileEntry = ZVStrConcat("qxl_Script_", owner);
                entry = FindLocalEntry(fileEntry);
                ZVFree(fileEntry);
            }
        }
        if (entry && index < entry->count) return OrUnknown(entry->names[index]);
        return kUnknownVariable;
    }
    return kUnknownVariable;
}

bool Variable_LoadLocalNames(const uint8_t* section, size_t sectionSize, const uint8_t* base, size_t baseSize) {
    FreeLocalNames();
    auto readU32 = [&](size_t at) {
        uint32_t word;
        memcpy(&word, section + at, 4);
        return word;
    };
    // A text of the file: null for offset 0, false when it runs past the file.
    auto textAt = [&](uint32_t offset, char** out) {
        *out = nullptr;
        if (offset == 0) return true;
        if (!base || offset >= baseSize) return false;
        const char* start = reinterpret_cast<const char*>(base) + offset;
        size_t length = ZVStrNLen(start, baseSize - offset);
        if (length == baseSize - offset) return false;
        *out = ZVStrDup(start);
        return true;
    };
    auto fail = [&](const char* what) {
        MainConsole->Output("Variable_LoadLocalNames: %s\n", what);
        FreeLocalNames();
        return false;
    };

    if (!section || sectionSize < 4) return fail("section too short for its entry count");
    uint32_t entries = readU32(0);
    // Each entry needs at least 8 bytes, which bounds the count before allocating.
    if (entries > (sectionSize - 4) / 8) return fail("entry count exceeds the section");
    if (entries == 0) return true;
    Variable_LocalNames = static_cast<VariableLocalNames*>(
        MemoryManager::Alloc(static_cast<uint64_t>(entries) * sizeof(VariableLocalNames), kNamesTag, __LINE__, true));
    if (!Variable_LocalNames) return fail("no memory for the table");
    Variable_LocalNameCount = static_cast<int32_t>(entries);

    size_t at = 4;
    for (uint32_t e = 0; e < entries; ++e) {
        if (sectionSize - at < 8) return fail("entry runs past the section");
        uint32_t count = readU32(at);
        uint32_t nameOffset = readU32(at + 4);
        at += 8;
        VariableLocalNames& entry = Variable_LocalNames[e];
        if (!textAt(nameOffset, &entry.codeName)) return fail("code name offset outside the file");
        if (count > (sectionSize - at) / 8) return fail("local count exceeds the section");
        if (count > 0) {
            entry.names = static_cast<char**>(
                MemoryManager::Alloc(static_cast<uint64_t>(count) * sizeof(char*), kNamesTag, __LINE__, true));
            if (!entry.names) return fail("no memory for local names");
        }
        entry.count = static_cast<int32_t>(count);
        for (uint32_t n = 0; n < count; ++n) {
            if (!textAt(readU32(at + 4), &entry.names[n])) return fail("local name offset outside the file");
            at += 8;
        }
    }
    return true;
}

void Variable_Free() {
    FreeNameArray(Variable_GlobalNames);
    FreeNameArray(Variable_InstanceNames);
    FreeHashOnly();
    DeleteNameHash(Variable_NameHash);
    Variable_NameHash = nullptr;
    FreeLocalNames();
}
