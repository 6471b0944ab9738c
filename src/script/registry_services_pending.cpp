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

ZV_PENDING void RegisterGlobalBuiltinVariables() {}

ZV_PENDING void JS_Accessor_Get(ZVObjectBase*, RValue* result, RValue*) { RValue_SetUnset(result); }
ZV_PENDING void JS_Accessor_Set(ZVObjectBase*, const RValue*, RValue*) {}
ZV_PENDING void JS_RegExpFree(void*) {}
