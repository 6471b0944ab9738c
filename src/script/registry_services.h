// What the variable tables, the builtin registries, script objects and the
// instance record need from the runner core, scripts, the interpreter, the
// instance lists, extensions and the script object library. Those layers
// provide these; until they exist, registry_services_pending.cpp holds them
// as empty steps.
#pragma once
#include <cstdint>

#include "script/value.h"

class CInstance;

// Header state of the game data file.
// Garbage collection of script objects and the script object library are active.
extern bool Game_CollectorOn;
// The code is in the newer format (bytecode version above 14); older code
// names its variables from the shared name list.
extern bool Game_NewCodeFormat;
// The executable carries compiled game code (fixed when the runner is built).
extern bool Code_CompiledMode;

// The pass stamp: each per-frame instance pass takes the next value; a new
// instance records the current one.
extern int64_t Instance_PassStamp;

// Scripts: the index of the script of that name (searching from the last), -1 when none.
int Script_Find(const char* name);
// The name of the script file that holds the named function, null when none.
const char* Script_FindOwnerName(const char* name);

// The code running now (interpreter or compiled code): its name and its self
// instance; null when none runs.
const char* Code_RunningName();
CInstance* Code_RunningSelf();

// Extension functions: the id of a function of that name (-1 when none) and
// its argument count (-100 when there is none).
int Extension_FindFunction(const char* name);
int Extension_GetArgCount(int id);

// Objects.
bool Object_Exists(int32_t index);
// The object's name, "<undefined>" when there is no such object.
const char* Object_Name(int32_t index);
// The registrars of the instance and the global built-in variables.
void RegisterInstanceBuiltinVariables();
void RegisterGlobalBuiltinVariables();

// The walk over the instances that an id addresses: -1 self, -2 other, -3
// every active instance of the room, 100000 or more one instance id, any other
// value an object index with its descendants (its own instance list, then two
// further instance lists).
struct InstanceIterator {
    void* walk[6];  // walk state, kept by the instance lists' owner
    static void Start(InstanceIterator* iterator, int32_t id, CInstance* self, CInstance* other, int flags);
    // The current instance, null when the walk is over.
    static CInstance* Current(InstanceIterator* iterator);
    static void Next(InstanceIterator* iterator);
};

// Script object library: run the getter (with object as this) or the setter
// of an accessor pair; free a compiled regular expression or its study data.
void JS_Accessor_Get(ZVObjectBase* object, RValue* result, RValue* accessor);
void JS_Accessor_Set(ZVObjectBase* object, const RValue* value, RValue* accessor);
void JS_RegExpFree(void* pattern);
