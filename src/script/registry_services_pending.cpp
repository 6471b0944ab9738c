// Empty steps for the services of registry_services.h whose owners are not
// built yet. Each owner replaces its entries in place and deletes them here.
#include "script/registry_services.h"

bool Game_CollectorOn = false;
bool Game_NewCodeFormat = true;
bool Code_CompiledMode = false;
int64_t Instance_PassStamp = 0;

int Script_Find(const char*) { return -1; }
const char* Script_FindOwnerName(const char*) { return nullptr; }

const char* Code_RunningName() { return nullptr; }
CInstance* Code_RunningSelf() { return nullptr; }

int Extension_FindFunction(const char*) { return -1; }
int Extension_GetArgCount(int) { return -100; }

bool Object_Exists(int32_t) { return false; }
const char* Object_Name(int32_t) { return "<undefined>"; }
void RegisterInstanceBuiltinVariables() {}
void RegisterGlobalBuiltinVariables() {}

// No room or object instance lists exist yet: every walk is empty.
void InstanceIterator::Start(InstanceIterator* iterator, int32_t, CInstance*, CInstance*, int) {
    for (void*& w : iterator->walk) w = nullptr;
}
CInstance* InstanceIterator::Current(InstanceIterator*) { return nullptr; }
void InstanceIterator::Next(InstanceIterator*) {}

void JS_Accessor_Get(ZVObjectBase*, RValue* result, RValue*) { RValue_SetUnset(result); }
void JS_Accessor_Set(ZVObjectBase*, const RValue*, RValue*) {}
void JS_RegExpFree(void*) {}
