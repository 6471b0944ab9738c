// What the interpreter needs of the script object library: the
// ECMAScript-style conversions and comparisons of the operators' alternative
// modes, property access on objects, and the throw of script exceptions.
//
// The library itself is built later and will own these. Until then
// js_library_interim.cpp provides the least the interpreter needs: plain
// objects with their property hash and prototype links, error objects that
// carry a message, and try entries kept on the interpreter's call records.
//
// Conversions return 0 on success, 1 when the value cannot be converted and
// 2 when a script exception was raised meanwhile (VM_PendingException set).
#pragma once
#include <cstdint>

#include "script/value.h"

class ZVObjectBase;

// F_JS_ToNumber is in number_parse.h and F_JS_ToPrimitive in value_services.h.
int F_JS_ToString(RValue* out, const RValue* in);
int F_JS_ToInt32(RValue* out, const RValue* in);
int F_JS_ToUint32(RValue* out, const RValue* in);
int F_JS_ToObject(RValue* out, const RValue* in);
// Numbers are true when not zero and not NaN, strings when not empty,
// objects true, undefined and null false; other kinds report through ZVError.
bool JS_ToBoolean(const RValue* value);

// x < y: out is undefined (a NaN took part) or the number 1 or 0.
int JS_RelationalCompare(RValue* out, const RValue* x, const RValue* y, bool leftFirst);
// x == y: out's payload is 1 or 0.
int JS_LooseEquals(RValue* out, const RValue* x, const RValue* y);
bool JS_StrictEquals(const RValue* x, const RValue* y);

// Properties by name: get through the prototypes (result unset when none),
// put, and whether a put is allowed.
void JS_GetNamedProperty(ZVObjectBase* object, RValue* result, const char* name);
void JS_PutNamedProperty(ZVObjectBase* object, const RValue* value, const char* name, int flags);
bool JS_CanPut(ZVObjectBase* object, const char* name);
// Element read of an "Array" object.
void JS_ArrayGetElement(ZVObjectBase* array, int32_t key, RValue* result);
// The property cell of a slot id on the object itself (no cell is made), or
// along its prototype chain.
RValue* JS_OwnPropertyCell(ZVObjectBase* object, int32_t slotId);
RValue* JS_PropertyCell(ZVObjectBase* object, int32_t slotId);
// The arguments object of a call.
int JS_MakeArgumentsObject(RValue* result, ZVObjectBase* function, int argCount, RValue* args, int flags);

// Exceptions: an error object of that class holding the message is thrown.
void JS_ThrowTypeError(const char* message);
void JS_ThrowReferenceError(const char* message);
// Finds the nearest try entry (returning from script calls on the way) and
// sets VM_PendingException for it; without one, clears the flag and reports
// "Unable to find a handler for exception %s\n%s\n".
void JS_Throw(const RValue* value);
// Try entries of the current call record.
void JS_TryPush(int32_t catchOffset, int32_t finallyOffset);
void JS_TryPop();
