// What the library objects (Array, String, RegExp, Math, Boolean, Number,
// Date, JSON) share: their set-up steps and small helpers for native members.
// Not a public header.
#pragma once
#include <cstdint>
#include <string>

#include "jslib/js_internal.h"

// Set-up steps, in the global set-up's order.
void JS_SetUpArray();
void JS_SetUpString();
void JS_SetUpMath();
void JS_SetUpBoolean();
void JS_SetUpNumber();
void JS_SetUpDate();
void JS_SetUpRegExp();
void JS_SetUpJSON();

// A script object's JSON object (the data subsystem's JSON encoder asks for
// it through its service table); null when it has no JSON form.
struct json_object;
json_object* JSON_FromObject(ZVObjectBase* object);

// The prototypes these steps make beyond those of js_internal.h.
extern ZVObjectBase* JS_RegExpPrototype;
extern ZVObjectBase* JS_DatePrototype;

inline bool JS_ExceptionPending() { return VM_PendingException.pending; }
inline ZVObjectBase* JS_ThisObject(CInstance* self) { return Instance_AsObject(self); }
inline bool JS_HasClass(const ZVObjectBase* o, const char* name) {
    return o && o->m_className && std::string(o->m_className) == name;
}
inline void JS_ThrowTypeError(const char* message) { JS_ThrowError(JS_TYPE_ERROR, message); }

// A value's text through the library's conversion: 0 done, 1 failed without
// an exception, 2 an exception is pending.
int JS_TextOfValue(const RValue* value, std::string* out);
// The text of the this object (a String object's own value, else the
// conversion of the object); false after TypeError "NoMessage" or with an
// exception pending.
bool JS_ThisText(CInstance* self, std::string* out);
// Sets a result to a new string / a number / a boolean / an object (the old
// result released).
void JS_ResultText(RValue* result, const std::string& text);
void JS_ResultNumber(RValue* result, double d);
void JS_ResultBool(RValue* result, bool b);
void JS_ResultObject(RValue* result, ZVObjectBase* object);
// ToInteger then held as a signed 32-bit position: infinities and values
// outside the range become INT32_MIN.
int32_t JS_PositionOf(const RValue* value);
// The runtime's text form of a value (what adding it to a string gives).
std::string JS_ValueTextForm(const RValue* value);
// Appends a string element at the Array's current length.
void JS_ArrayPushText(ZVObjectBase* array, const char* text, size_t length);
void JS_ArrayPushValue(ZVObjectBase* array, const RValue* value);
// Makes a constructor with its prototype in place and puts it on the global
// object (attributes 0).
CScriptRef* JS_MakeConstructor(const char* name, BuiltinHandler call, JSConstructHook construct, int length,
                               ZVObjectBase* prototype);
// Whether a value is a RegExp object, and the String methods that take one.
bool JS_IsRegExp(const RValue* value);
void JS_StringMatch(RValue* result, const std::string& subject, int argc, RValue* args);
void JS_StringSearch(RValue* result, const std::string& subject, int argc, RValue* args);
void JS_StringReplaceRegExp(RValue* result, const std::string& subject, ZVObjectBase* regexp, const RValue* with);
void JS_StringSplitRegExp(ZVObjectBase* array, const std::string& subject, ZVObjectBase* regexp, int32_t limit);
double JS_DateParseText(const char* text);
