// The tables that give variables their numbers and turn numbers back into
// names: global names, instance names (which are also the slot numbers of
// every script object's properties), the name hash, the shared name list of
// older and compiled code, and each code's local names. Filled while the data
// file loads; main thread only.
//
// Variable ids: 0 to 9999 a built-in variable (its registry index); 100000
// and above a script variable whose slot is id - 100000.
#pragma once
#include <cstddef>
#include <cstdint>

#include "foundation/containers.h"
#include "foundation/hash_map.h"

class ZVObjectBase;

constexpr int32_t VARIABLE_ID_BASE = 100000;

// Scope kinds passed beside an id.
constexpr int32_t VARIABLE_KIND_INSTANCE = -1;
constexpr int32_t VARIABLE_KIND_GLOBAL = -5;
constexpr int32_t VARIABLE_KIND_LOOKUP = -6;
constexpr int32_t VARIABLE_KIND_LOCAL = -7;
constexpr int32_t VARIABLE_KIND_OBJECT = -9;
constexpr int32_t VARIABLE_KIND_GLOBAL_CHAIN = -11;
constexpr int32_t VARIABLE_KIND_LOCAL_CHAIN = -12;

// One code's local variable names.
struct VariableLocalNames {
    char* codeName;  // null when the file gave none
    int32_t count;
    char** names;    // count texts, each possibly null
};

// The tables. Every text in them is a private copy owned by the table.
extern cARRAY_CLASS<char> Variable_GlobalNames;    // index i names global id 100000 + i
extern cARRAY_CLASS<char> Variable_InstanceNames;  // index i names instance slot i
extern CHashMap<const char*, int32_t>* Variable_NameHash;  // name -> slot
extern char** Variable_SharedNames;                // id = 100000 + position
extern int32_t Variable_SharedCount;
extern VariableLocalNames* Variable_LocalNames;
extern int32_t Variable_LocalNameCount;
// The counts given to the last Variable_InitTables.
extern int32_t Variable_GlobalCount;
extern int32_t Variable_InstanceCount;
// The number of instance variables of the game (at least 2).
int32_t Variable_InstanceSlotCount();

// Empties both name arrays, sizes them for the counts (each only when not 0)
// and starts a new, empty name hash of 128 buckets.
void Variable_InitTables(int32_t globalCount, int32_t instanceCount);
// Records a name of the data file (see the kinds above); returns its id.
int32_t Variable_SetName(const char* name, int32_t kind, int32_t id);
// The slot of a property name on an object, -1 when none: the name hash,
// except for the global object while garbage collection is off, whose
// globals are named by the global-name array.
int32_t Variable_FindSlot(ZVObjectBase* object, const char* name);
// As Variable_FindSlot, adding a name that is absent.
int32_t Variable_FindOrAddSlot(ZVObjectBase* object, const char* name);
// The slot the name hash gives, or -1.
int32_t Variable_Instance_FindSlot(const char* name);
// For the debugger: a built-in index, else by scope (0 global, 1 instance,
// 2 local to the running code, 3 any: instance, global, then local).
int32_t Variable_Find(const char* name, int32_t scope);
// The built-in index of a built-in variable, else the shared-list id.
int32_t Variable_Global_FindOrAdd(const char* name);
int32_t Variable_Shared_FindOrAdd(const char* name);
int32_t Variable_Shared_Find(const char* name);
// The name of an id; "<unknown built-in variable>" or "<unknown variable>"
// when it has none. The text belongs to the tables.
const char* Variable_GetName(const char* codeName, int32_t kind, int32_t id);
// Builds the local-name table from the locals section of the function chunk:
// u32 entry count, then per entry u32 local count n, u32 string offset of the
// code name and n pairs of u32 whose second word is the string offset of a
// local's name. String offsets are into base (baseSize bytes), 0 for none.
// False, with a message, when the section or an offset does not fit.
bool Variable_LoadLocalNames(const uint8_t* section, size_t sectionSize, const uint8_t* base, size_t baseSize);
// The shutdown step: the tables live until the process ends.
void Variable_Free();
