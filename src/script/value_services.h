// What values, arrays and their text forms need from script objects, the
// collector, the variable tables and the script object library. Those layers
// provide these; until they exist, value_services_pending.cpp holds them as
// empty steps.
#pragma once
#include <cstdint>

#include "script/value.h"

// Script objects.
// The object kind: 0 plain object, 1 game instance, 2 accessor pair, 3 script reference.
int32_t ZVObject_Kind(const ZVObjectBase* object);
// The text visit stamp (cycle guard of the value-to-text conversion).
int32_t ZVObject_TextStamp(const ZVObjectBase* object);
void ZVObject_SetTextStamp(ZVObjectBase* object, int32_t stamp);
// A ready object entered in the global object table and in generation 0.
ZVObjectBase* ZVObjectBase_Alloc(uint32_t slotCount, int32_t slotKind, bool withSlots);
// A new script reference made by `CScriptRef::CScriptRef(slotCount, slotKind)`.
ZVObjectBase* CScriptRef_New(uint32_t slotCount, int32_t slotKind);

// Variable tables: the number of instance variables of the game (at least 2).
int32_t Variable_InstanceSlotCount();

// Collector.
void GC_WriteBarrier(ZVObjectBase* container, ZVObjectBase* object);
ZVObjectBase* GC_TopRoot();

// Script object library.
// 0 with a primitive copy in out; 1 when there is none; 2 when a script
// exception was raised. hint: 0 number, 1 string.
int F_JS_ToPrimitive(RValue* out, const RValue* in, int hint);
// Looks a property up through the object and its prototypes; result stays
// unset when none gives a value.
void JS_GetProperty(ZVObjectBase* object, RValue* result, const char* name);
bool JS_IsCallable(const RValue* value);
// Calls a callable value with object as self; result may be null. 1 without
// calling when the value is not callable.
int JS_Call(ZVObjectBase* self, RValue* result, RValue* function, int argc, RValue* args);
