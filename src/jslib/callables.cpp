// Calls of script-object values: callable values and accessor pairs. Until
// the library's function objects exist no value is callable, a call does
// nothing and an accessor reads as unset.
#include "foundation/stand_in.h"
#include "script/script.h"

ZV_PENDING bool JS_IsCallable(const RValue*) { return false; }
ZV_PENDING int JS_Call(ZVObjectBase*, RValue*, RValue*, int, RValue*) { return 1; }
ZV_PENDING void JS_Accessor_Get(ZVObjectBase*, RValue* result, RValue*) { RValue_SetUnset(result); }
ZV_PENDING void JS_Accessor_Set(ZVObjectBase*, const RValue*, RValue*) {}
