// What the parts of the script object library share: the built-in
// prototypes, the property core, conversions, exceptions, function objects
// and the element store. Main thread only. Not a public header: other
// subsystems use jslib/jslib.h.
#pragma once
#include <cstddef>
#include <cstdint>

#include "jslib/jslib.h"
#include "script/script.h"
#include "script/script_object.h"
#include "script/number_parse.h"
#include "script/value.h"
#include "script/variable_names.h"
#include "script/vm.h"

// Property attribute words.
constexpr uint32_t JS_ATTR_E = RVALUE_FLAG_ENUMERABLE;
constexpr uint32_t JS_ATTR_C = RVALUE_FLAG_CONFIGURABLE;
constexpr uint32_t JS_ATTR_W = RVALUE_FLAG_WRITABLE;
constexpr uint32_t JS_ATTR_WC = JS_ATTR_W | JS_ATTR_C;
constexpr uint32_t JS_ATTR_ALL = JS_ATTR_E | JS_ATTR_C | JS_ATTR_W;

// Status codes of conversions and calls: 0 done, 1 cannot convert (the
// caller reports), 2 an exception is pending.
constexpr int JS_OK = 0;
constexpr int JS_FAILED = 1;
constexpr int JS_PENDING = 2;

// The library's objects (null until the set-up made them, and again after
// the collector's shutdown).
extern ZVObjectBase* JS_ObjectPrototype;
extern ZVObjectBase* JS_FunctionPrototype;
extern ZVObjectBase* JS_ArrayPrototype;
extern ZVObjectBase* JS_StringPrototype;
extern ZVObjectBase* JS_NumberPrototype;
extern ZVObjectBase* JS_BooleanPrototype;
extern ZVObjectBase* JS_QxObject;
// The error kinds in their set-up order.
enum JSErrorKind { JS_ERROR, JS_EVAL_ERROR, JS_RANGE_ERROR, JS_REFERENCE_ERROR, JS_SYNTAX_ERROR, JS_TYPE_ERROR,
                   JS_URI_ERROR, JS_ERROR_KIND_COUNT };
extern ZVObjectBase* JS_ErrorPrototypes[JS_ERROR_KIND_COUNT];
extern const char* const JS_ErrorNames[JS_ERROR_KIND_COUNT];

// --- small helpers
inline bool JS_IsObject(const RValue* v) { return RValue_Kind(v) == VALUE_OBJECT && v->obj; }
inline bool JS_IsNumberKind(uint32_t kind) { return kind == VALUE_REAL || kind == VALUE_INT32 || kind == VALUE_INT64; }
double JS_NumberOf(const RValue* v);
inline const char* JS_TextOf(const RValue* v) {
    return RValue_Kind(v) == VALUE_STRING && v->str && v->str->text ? v->str->text : "";
}
// Releases what a value holds; it becomes undefined.
void JS_Release(RValue* v);
// A value of argument i, undefined when there are fewer.
const RValue* JS_Arg(int argc, RValue* args, int i);
// Copies a value into a cell of container (the old value released, references
// taken, the write barrier passed; accessor values keep their payload) and
// sets the attribute word.
void JS_StoreCell(ZVObjectBase* container, RValue* cell, const RValue* value, uint32_t attributes);
// Whether a value refers to an accessor pair / a function object.
bool JS_IsAccessorPair(const RValue* v);
inline bool JS_IsFunctionObject(const ZVObjectBase* o) { return o && o->m_objectKind == OBJECT_KIND_SCRIPTREF; }

// --- objects and the property core
// Gives an object the three default hooks, the class name, the prototype and
// the extensible flag.
void JS_InitObject(ZVObjectBase* object, ZVObjectBase* prototype, const char* className);
// A new plain script object (properties in its hash, never null unless
// memory ran out).
ZVObjectBase* JS_NewPlainObject(ZVObjectBase* prototype, const char* className);
// An accessor pair (object kind 2) with empty getter and setter slots.
ZVObjectBase* JS_NewAccessorPair();
// The slot id of a name (added when absent), -1 without memory; the slot id
// of a name without adding it (-1 when none); the name of a slot id.
int32_t JS_SlotOf(ZVObjectBase* object, const char* name);
int32_t JS_FindSlot(ZVObjectBase* object, const char* name);
const char* JS_SlotName(ZVObjectBase* object, int32_t slot);
bool JS_UsesGlobalNames(const ZVObjectBase* object);
// The own cell of a slot id (no cell is made), or null.
RValue* JS_OwnCell(ZVObjectBase* object, int32_t slot);
// The own cell of a name, made when absent; null without memory.
RValue* JS_OwnCellForWrite(ZVObjectBase* object, const char* name);
// Sets an own property directly (no hooks): value copy and attributes.
void JS_SetOwn(ZVObjectBase* object, const char* name, const RValue* value, uint32_t attributes);
void JS_SetOwnObject(ZVObjectBase* object, const char* name, ZVObjectBase* value, uint32_t attributes);
void JS_SetOwnReal(ZVObjectBase* object, const char* name, double value, uint32_t attributes);
void JS_SetOwnString(ZVObjectBase* object, const char* name, const char* text, uint32_t attributes);
// Slot 0 and slot 1 by number.
RValue* JS_SlotCell(ZVObjectBase* object, int32_t slot, bool create);

void JS_DefaultGetOwnProperty(ZVObjectBase* object, RValue* out, const char* name);
int JS_DefaultDeleteProperty(ZVObjectBase* object, RValue* out, const char* name, bool strict);
int JS_DefaultDefineOwnProperty(ZVObjectBase* object, const char* name, RValue* descriptor, bool throwFlag);
void JS_GetOwnProperty(ZVObjectBase* object, RValue* out, const char* name);
void JS_Get(ZVObjectBase* object, RValue* out, const char* name);
bool JS_HasProperty(ZVObjectBase* object, const char* name);
void JS_Put(ZVObjectBase* object, const RValue* value, const char* name, bool throwFlag);
int JS_DefineOwnProperty(ZVObjectBase* object, const char* name, RValue* descriptor, bool throwFlag);
bool JS_DeleteProperty(ZVObjectBase* object, const char* name, bool strict);
void JS_PutArrayElement(ZVObjectBase* object, RValue* descriptor, const char* name);
void JS_PutArgumentsElement(ZVObjectBase* object, RValue* descriptor, const char* name);
int JS_ToPropertyDescriptor(RValue* out, const RValue* value);
void JS_FromPropertyDescriptor(RValue* out, const RValue* descriptor);
bool JS_IsDataDescriptor(const RValue* d);
bool JS_IsAccessorDescriptor(const RValue* d);
bool JS_IsGenericDescriptor(const RValue* d);
bool JS_SameValue(const RValue* a, const RValue* b);
void JS_Unimplemented(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);

// --- element stores and Arrays
// Stores hold at most this many elements.
constexpr int64_t JS_MAX_STORE_ELEMENTS = int64_t(1) << 26;
// A new element store with capacity c (length 0); null without memory.
ZVObjectBase* JS_NewElementStore(int64_t capacity);
// The element store in slot 1 of an Array or Arguments object, or null.
ZVObjectBase* JS_ElementStore(ZVObjectBase* object);
// Store Set: false (RangeError thrown) when the index is beyond the cap or
// memory ran out.
bool JS_StoreSet(ZVObjectBase* store, int64_t index, const RValue* value, uint32_t attributes);
// A new Array object of capacity c; null (RangeError thrown) when refused.
ZVObjectBase* JS_NewArray(int64_t capacity);
// The Array constructor's routine (called and constructed alike).
void JS_ArrayConstruct(RValue* result, int argc, RValue* args);
void JS_ArrayGetOwnProperty(ZVObjectBase* object, RValue* out, const char* name);
int JS_ArrayDefineOwnProperty(ZVObjectBase* object, const char* name, RValue* descriptor, bool throwFlag);
bool JS_ArrayGetByKey(const RValue* container, const RValue* key, RValue* out);
// Whether a name is only decimal digits (the empty name included).
bool JS_IsDigits(const char* name);

// --- conversions
int JS_Object_DefaultValue(ZVObjectBase* object, RValue* out, int hint);
double JS_ToInteger(const RValue* value);
bool JS_IsNotFinite(double d);
void JS_NumberToText(double d, char* out, unsigned long size);
int JS_Compare(RValue* out, const RValue* x, const RValue* y, bool leftFirst);
int JS_Equals(RValue* out, const RValue* x, const RValue* y);
void JS_NewNumberWrapper(RValue* out, double value);
void JS_NewBooleanWrapper(RValue* out, bool value);
int JS_NewStringWrapper(RValue* out, const RValue* text);
void JS_NewNumberObject(RValue* out, CScriptRef*, CInstance*, int argc, RValue* args);
void JS_NewBooleanObject(RValue* out, CScriptRef*, CInstance*, int argc, RValue* args);
void JS_NewStringObject(RValue* out, CScriptRef*, CInstance*, int argc, RValue* args);
// A text as UTF-16 code units (the positions of String objects). Held by a
// String object as an owned pointer value.
class C_UTF16String : public COwnedObject {
public:
    explicit C_UTF16String(const char* text);
    ~C_UTF16String() override;
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block);
    // Units start .. start+n-1 back to UTF-8, as a new string value.
    void Substring(RValue* out, int32_t start, int32_t n) const;
    uint16_t* units;
    int32_t count;
};
void JS_StringGetOwnProperty(ZVObjectBase* object, RValue* out, const char* name);
// The index properties of a String object ("0" .. count-1, each listed as
// undefined with every attribute, answered by the index hook); -1 for any
// other object.
int32_t JS_StringIndexCount(ZVObjectBase* object);
// The longest text the library makes, in bytes (and UTF-16 units); a
// variable so that tests can lower it.
extern int64_t JS_MaxTextBytes;
// True, after the runtime error "string too long", when a text of so many
// bytes is over JS_MaxTextBytes.
bool JS_TextTooLong(uint64_t bytes);
// UTF-8 helpers of the String forms.
uint32_t JS_DecodeUtf8(const unsigned char*& p);
int JS_EncodeUtf8(uint32_t cp, char* out);

// --- exceptions
extern RValue JS_CurrentException;
extern bool JS_ThrownFlag;
bool JS_Unwinding();
void JS_ThrowValue(const RValue* value);
void JS_ThrowError(JSErrorKind kind, const char* message);
void JS_ThrowSyntaxError(const char* message);
void JS_ThrowRangeError(const char* message);
void JS_Unwind();
// Builds an error object of a kind (message from the first argument).
ZVObjectBase* JS_MakeError(JSErrorKind kind, int argc, RValue* args);
// The error kinds' objects (set-up step 8).
void JS_SetUpErrors();
void JS_ErrorToText(ZVObjectBase* error, char* out, size_t size);

// --- function objects and calls
typedef void (*JSConstructHook)(RValue* result, CScriptRef* constructor, CInstance* other, int argc, RValue* args);
CScriptRef* JS_NewFunctionObject();
CScriptRef* JS_NewNativeFunction(BuiltinHandler routine, int length, bool withConstruct);
ZVObjectBase* JS_NewNativeAccessorPair(BuiltinHandler getter, BuiltinHandler setter);
int JS_CallFunctionObject(ZVObjectBase* self, RValue* result, CScriptRef* function, int argc, RValue* args);
int JS_HasInstance(CScriptRef* function, const RValue* value);
void JS_DefaultConstruct(RValue* result, CScriptRef*, CInstance*, int, RValue*);
void JS_ConstructScriptFunction(RValue* result, CScriptRef* function, CInstance* other, int argc, RValue* args);
void JS_ScriptRef(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
int JS_NewArgumentsObject(RValue* out, ZVObjectBase* function, int argc, RValue* args, bool strict);
void JS_SetUpFunction();
// Adds a native function member (attributes given) to an object.
CScriptRef* JS_AddMethod(ZVObjectBase* object, const char* name, BuiltinHandler routine, int length,
                         uint32_t attributes);
// The cached slot id of "length" (looked up once).
int32_t JS_LengthSlot(ZVObjectBase* any);
void JS_ForgetLengthSlot();

// --- Object and iteration
void JS_SetUpObject();
struct JS_PropertyIterator {
    ZVObjectBase* object;
    int32_t state;
    int32_t position;
    uint32_t mask;
    bool walkPrototypes;
    bool includeInternal;
    ZVObjectBase* startObject;
    JS_PropertyIterator* prototypeIterator;

    static void Init(JS_PropertyIterator* it, ZVObjectBase* object, uint32_t mask);
    static bool Next(JS_PropertyIterator* it, RValue* name);
    static bool Step(JS_PropertyIterator* it, RValue* name, RValue* value);
    // Frees the prototype levels below it.
    static void Clear(JS_PropertyIterator* it);
};
void JS_ForInIterator(RValue* result, CInstance*, CInstance*, int argc, RValue* args);
void JS_ForInIteratorGetNext(RValue* result, CInstance*, CInstance*, int argc, RValue* args);
void JS_ForInIteratorDelete(RValue* result, CInstance*, CInstance*, int argc, RValue* args);

// --- runtime builtins of the operators
void JS_Typeof(RValue* result, CInstance*, CInstance*, int argc, RValue* args);
void JS_InstanceOf(RValue* result, CInstance*, CInstance*, int argc, RValue* args);
void JS_New(RValue* result, CInstance*, CInstance*, int argc, RValue* args);
void JS_DeleteValue(RValue* result, CInstance*, CInstance*, int argc, RValue* args);
void JS_ThrowBuiltin(RValue* result, CInstance*, CInstance*, int argc, RValue* args);
void JS_TryHook(RValue* result, CInstance*, CInstance*, int argc, RValue* args);
void JS_TryUnhook(RValue* result, CInstance*, CInstance*, int argc, RValue* args);
void JS_FinishCatch(RValue* result, CInstance*, CInstance*, int argc, RValue* args);
void JS_FinishFinally(RValue* result, CInstance*, CInstance*, int argc, RValue* args);
void JS_NewArrayBuiltin(RValue* result, CInstance*, CInstance*, int argc, RValue* args);
void JS_NewQXLArray(RValue* result, CInstance*, CInstance*, int argc, RValue* args);
