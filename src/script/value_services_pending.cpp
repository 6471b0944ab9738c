// Empty steps for the services of value_services.h whose owners are not built
// yet. Each owner replaces its entries in place and deletes them here.
#include "script/value_services.h"

int32_t ZVObject_Kind(const ZVObjectBase*) { return 0; }
int32_t ZVObject_TextStamp(const ZVObjectBase*) { return 0; }
void ZVObject_SetTextStamp(ZVObjectBase*, int32_t) {}
ZVObjectBase* ZVObjectBase_Alloc(uint32_t, int32_t, bool) { return nullptr; }
ZVObjectBase* CScriptRef_New(uint32_t, int32_t) { return nullptr; }

int32_t Variable_InstanceSlotCount() { return 2; }

void GC_WriteBarrier(ZVObjectBase*, ZVObjectBase*) {}
ZVObjectBase* GC_TopRoot() { return nullptr; }

int F_JS_ToPrimitive(RValue* out, const RValue*, int) {
    RValue_SetUndefined(out);
    return 1;
}
void JS_GetProperty(ZVObjectBase*, RValue* result, const char*) { RValue_SetUnset(result); }
bool JS_IsCallable(const RValue*) { return false; }
int JS_Call(ZVObjectBase*, RValue*, RValue*, int, RValue*) { return 1; }
