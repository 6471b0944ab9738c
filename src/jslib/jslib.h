// Services of the script object library that the runner core, the instances
// and the platform registrar call. What the interpreter asks of the library
// is declared in script/script.h (its section "Provided by jslib").
#pragma once
#include <cstdint>

#include "script/builtin_variables.h"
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
