// Services of the script object library that the runner core, the instances
// and the platform registrar call, and what the interpreter asks of the
// library through its service table (ScriptHost, script/script.h).
#pragma once
#include <cstdint>

#include "script/builtin_variables.h"
#include "script/script.h"
#include "script/value.h"

class ZVObjectBase;

// Builds the library's objects on the game's global object (collector on,
// once the data file's chunks are read and its code linked). ScriptObjects_Init
// (while the header is read) only forgets what an earlier game left.
void JS_SetUpGlobals();
void ScriptObjects_Init();
// The library objects of set-up steps 4-7 (from 4) and 9-12 (from 9).
void JS_SetUpLibraryObjects(int firstStep);

// Registers the 26 runtime builtins of the language constructs; the platform
// registrar calls it last, whether or not the collector is on.
void RegisterJSRuntimeBuiltins();

// Whether a built-in variable is global (an accessor on the "qx" object)
// rather than per instance.
bool JS_IsGlobalBuiltinVariableName(const char* name);
// An accessor pair whose getter and setter call the built-in variable's
// routines on the object they are read from.
ZVObjectBase* JS_NewBuiltinVariableAccessor(BuiltinGetter getter, BuiltinSetter setter);

// The "resource" object on the global object (null without one), and one
// asset name's index on it (a later name replaces an earlier one).
ZVObjectBase* JS_NewResourceObject();
void JS_ResourceObject_Add(ZVObjectBase* resource, const char* name, int32_t index);

// parseInt and parseFloat of a text (radix may be null).
double JS_ParseIntText(const char* text, const RValue* radix);
double JS_ParseFloatText(const char* text);
// The text of a number as the library writes it ("1e+21", "0.000001").
void JS_NumberToText(double d, char* out, unsigned long size);

// Fills the entries of the lower subsystems' service tables that this
// subsystem serves (called once at start-up, by Core_InstallServices).
void Jslib_InstallServices();

// --- Served to the script runtime (ScriptHost, script/script.h)
// The ECMAScript-style conversions and comparisons of the operators'
// alternative modes, property access on objects, calls of callable values,
// and the throw of script exceptions. Conversions return 0 on success, 1 when
// the value cannot be converted and 2 when a script exception was raised
// meanwhile (VM_PendingException set). hint: 0 number, 1 string.
int F_JS_ToPrimitive(RValue* out, const RValue* in, int hint);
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
// Looks a property up through the object and its prototypes; result stays
// unset when none gives a value.
void JS_GetProperty(ZVObjectBase* object, RValue* result, const char* name);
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
bool JS_IsCallable(const RValue* value);
// Calls a callable value with object as self; result may be null. 1 without
// calling when the value is not callable.
int JS_Call(ZVObjectBase* self, RValue* result, RValue* function, int argc, RValue* args);
// Runs the getter (with object as this) or the setter of an accessor pair.
void JS_Accessor_Get(ZVObjectBase* object, RValue* result, RValue* accessor);
void JS_Accessor_Set(ZVObjectBase* object, const RValue* value, RValue* accessor);
// Frees a compiled regular expression or its study data.
void JS_RegExpFree(void* pattern);
// Collector roots the library holds (its prototypes and constructors), and
// their release at shutdown (the Object and Function prototypes and the
// cached slot id of "length" are forgotten).
void ScriptObjects_VisitCollectorRoots(GCRootVisitor visit, void* context);
void ScriptObjects_ForgetRoots();
// Exceptions: an error object of that class holding the message is thrown.
void JS_ThrowTypeError(const char* message);
void JS_ThrowReferenceError(const char* message);
