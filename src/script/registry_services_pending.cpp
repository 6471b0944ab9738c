// Empty steps for the services of registry_services.h whose owners are not
// built yet. Each owner replaces its entries in place and deletes them here.
// The functions are weak so that a test may stand in for a neighbour.
#include "script/registry_services.h"

#define ZV_PENDING __attribute__((weak))

bool Game_CollectorOn = false;
bool Game_NewCodeFormat = true;
bool Code_CompiledMode = false;
int64_t Instance_PassStamp = 0;


ZV_PENDING const char* Code_RunningName() { return nullptr; }
ZV_PENDING CInstance* Code_RunningSelf() { return nullptr; }

ZV_PENDING int Extension_FindFunction(const char*) { return -1; }
ZV_PENDING int Extension_GetArgCount(int) { return -100; }

ZV_PENDING bool Object_Exists(int32_t) { return false; }
ZV_PENDING const char* Object_Name(int32_t) { return "<undefined>"; }
ZV_PENDING void RegisterInstanceBuiltinVariables() {}
ZV_PENDING void RegisterGlobalBuiltinVariables() {}

// No room or object instance lists exist yet: every walk is empty.
ZV_PENDING void InstanceIterator::Start(InstanceIterator* iterator, int32_t, CInstance*, CInstance*, int) {
    for (void*& w : iterator->walk) w = nullptr;
}
ZV_PENDING CInstance* InstanceIterator::Current(InstanceIterator*) { return nullptr; }
ZV_PENDING void InstanceIterator::Next(InstanceIterator*) {}

ZV_PENDING void JS_Accessor_Get(ZVObjectBase*, RValue* result, RValue*) { RValue_SetUnset(result); }
ZV_PENDING void JS_Accessor_Set(ZVObjectBase*, const RValue*, RValue*) {}
ZV_PENDING void JS_RegExpFree(void*) {}
