// The registry of built-in variables (x, speed, room, score, ...) and the
// accessors through which all game code reads and writes variables: by
// object, on the globals, along the global scope chain and on the instances a
// scope number names. Main thread only.
#pragma once
#include <cstdint>

#include "script/script.h"
#include "script/value.h"

class CInstance;
class ZVObjectBase;

// Getters and setters of built-in variables. The instance is null when the
// variable is read or written on an object that is no game instance.
typedef bool (*BuiltinGetter)(CInstance* instance, int32_t index, RValue* result);
typedef bool (*BuiltinSetter)(CInstance* instance, int32_t index, const RValue* value);

struct BuiltinVariable {
    char* name;             // private copy
    BuiltinGetter getter;
    BuiltinSetter setter;   // null for a read-only variable
    bool canSet;            // exactly when a setter was given
};

constexpr int32_t BUILTIN_VARIABLE_MAX = 500;

// Scopes that name instances.
constexpr int32_t VARIABLE_SCOPE_ALL = -3;

extern BuiltinVariable Variable_BuiltIns[BUILTIN_VARIABLE_MAX];
extern int32_t Variable_BuiltInCount;

// Raised when an access finds no instance for its scope.
extern bool Variable_NoInstance;

// One byte per global slot, set for variables declared global by a saved game.
extern uint8_t* Variable_GlobalMarks;
extern int32_t Variable_GlobalMarkCount;

// The actions' relative flag ("argument_relative").
bool ArgumentRelative_Get();
void ArgumentRelative_Set(int n);

// Registry.
// Adds a variable; at 500 entries shows "INTERNAL ERROR: Adding too many
// variables" and adds nothing. The fourth argument is not used.
void Variable_BuiltIn_Add(const char* name, BuiltinGetter getter, BuiltinSetter setter, bool flag);
// The registry index of a name, -1 when absent.
int32_t Variable_BuiltIn_Find(const char* name);
// The name of an index, "<unknown built-in variable>" when out of range.
const char* Variable_BuiltIn_Name(int32_t index);
// Debugging aid: writes "vnames.txt", one name a line, "*" after read-only ones.
void Variable_BuiltIn_DumpNames();

// Access by object (a game instance or any script object). Ids 0 to 9999 go
// through the registry; others are slot id - 100000 of the object.
bool Variable_GetBySlot(ZVObjectBase* object, int32_t id, int32_t index, RValue* result);
bool Variable_SetBySlot(ZVObjectBase* object, int32_t id, int32_t index, const RValue* value);

// Globals: slots of the global object. An unset global named like a builtin
// reads as a reference to that builtin.
bool Variable_Global_GetBySlot(int32_t id, int32_t index, RValue* result);
// A slot first created by this write becomes enumerable, configurable and
// writable; later writes keep the slot's attributes.
void Variable_Global_SetBySlot(int32_t id, int32_t index, const RValue* value);
bool Variable_IsGlobalVar(int32_t id);

// The global scope chain: the global object, then each object's outer scope.
bool Variable_GlobalChain_Get(int32_t id, int32_t index, RValue* result);
void Variable_GlobalChain_Set(int32_t id, int32_t index, const RValue* value);
bool Variable_GlobalChain_Delete(int32_t id, int32_t index);

// Scopes: -3 all instances, 0 to 99999 an object index, 100000 and above an
// instance id. Reads take the first instance found; writes go to all.
bool Variable_GetFromScope(int32_t scope, int32_t id, int32_t index, RValue* result);
bool Variable_SetInScope(int32_t scope, int32_t id, int32_t index, const RValue* value);
// The object name of a scope for messages, "<unknown_object>" when none.
const char* Variable_ScopeObjectName(int32_t scope);
// The read of compiled game code: Variable_GetFromScope, reporting a failure.
bool Variable_GetValue(int32_t scope, int32_t id, int32_t index, RValue* result);

// What a built-in variable's setter reads of the assigned value: the value as
// a real; rounded to the nearest whole number, ties to even; that rounded and
// clamped to the int32 range (NaN reads 0); and as a flag (true when the
// rounded value is above 0).
double BuiltinVar_Real(const RValue* value);
double BuiltinVar_Rounded(const RValue* value);
int32_t BuiltinVar_RoundedInt(const RValue* value);
bool BuiltinVar_Flag(const RValue* value);
