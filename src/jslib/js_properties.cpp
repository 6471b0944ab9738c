// The property core of script objects: the three hooks (inherited along the
// prototype chain), get and put with accessors, definition by descriptor,
// deletion, descriptors, and the accessor pairs of built-in variables.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "jslib/js_internal.h"
#include "jslib/jslib.h"
#include "script/builtin_variables.h"
#include "script/script.h"
#include "script/variable_names.h"

namespace {

// Prototype chains are walked at most this far: a chain that loops back on
// itself ends the walk instead of hanging it.
constexpr int kMaxPrototypeDepth = 10000;

// The nearest hook wins, starting with the object itself; one set up by JS_InitObject has all
// three, so the walk ends at once. Callers pass the hook the object they asked about and not the
// one it was found on. The answer is never null, so it can be called directly.
ZVGetOwnPropertyHook GetHookOf(ZVObjectBase* object) {
    int depth = 0;
    for (ZVObjectBase* o = object; o && depth < kMaxPrototypeDepth; o = o->m_prototype, ++depth) {
        if (o->m_getOwnProperty) return o->m_getOwnProperty;
    }
    // Objects the library did not make (instances, the interpreter's own
    // objects) read their hash as the default hook does.
    return JS_DefaultGetOwnProperty;
}

// Each of the three hooks is searched for separately, so an object may bring its own define hook
// and still inherit the other two from further up the chain.
ZVDefineOwnPropertyHook DefineHookOf(ZVObjectBase* object) {
    int depth = 0;
    for (ZVObjectBase* o = object; o && depth < kMaxPrototypeDepth; o = o->m_prototype, ++depth) {
        if (o->m_defineOwnProperty) return o->m_defineOwnProperty;
    }
    return JS_DefaultDefineOwnProperty;
}

ZVDeletePropertyHook DeleteHookOf(ZVObjectBase* object) {
    int depth = 0;
    for (ZVObjectBase* o = object; o && depth < kMaxPrototypeDepth; o = o->m_prototype, ++depth) {
        if (o->m_deleteProperty) return o->m_deleteProperty;
    }
    return JS_DefaultDeleteProperty;
}

inline bool IsSetValue(const RValue* v) { return v->kind != VALUE_UNSET; }
// Wider than the negation of IsSetValue: a cell that exists but holds undefined also counts as
// absent. The define rule relies on this to treat such a cell as free to be created anew.
inline bool IsAbsentValue(const RValue* v) {
    return v->kind == VALUE_UNSET || RValue_Kind(v) == VALUE_UNDEFINED;
}

// Equal for the define rule: numbers by value (never NaN), strings by text,
// undefined and null always, objects by identity; other kinds never.
bool DefineEqual(const RValue* a, const RValue* b) {
    const uint32_t ka = RValue_Kind(a), kb = RValue_Kind(b);
    // Number kinds may be mixed here, so int32 3 equals real 3.0. JS_DefaultDefineOwnProperty
    // compares the raw kinds in addition, and there the two are still different.
    if (JS_IsNumberKind(ka) && JS_IsNumberKind(kb)) {
        const double x = JS_NumberOf(a), y = JS_NumberOf(b);
        return !std::isnan(x) && !std::isnan(y) && x == y;
    }
    if (ka != kb) return false;
    switch (ka) {
        case VALUE_STRING:
            return strcmp(JS_TextOf(a), JS_TextOf(b)) == 0;
        case VALUE_UNDEFINED:
        case VALUE_NULL:
            return true;
        case VALUE_OBJECT:
            return a->obj == b->obj;
        case VALUE_BOOL:
            return a->real == b->real;
        default:
            return false;
    }
}

// Calls a getter or setter function value held in an accessor slot.
void CallAccessorFunction(ZVObjectBase* self, RValue* result, const RValue* slot, int argc, RValue* args) {
    if (!slot || RValue_Kind(slot) != VALUE_ACCESSOR || !slot->obj) return;
    JS_CallFunctionObject(self, result, static_cast<CScriptRef*>(slot->obj), argc, args);
}

}  // namespace

// ---------------------------------------------------------------- helpers

double JS_NumberOf(const RValue* v) {
    // Meant for number kinds and bools, whose value is kept in real. The default branch does not
    // check the kind, so a string or object must not be passed. An int64 beyond 2^53 is rounded:
    // 9007199254740993 comes back as 9007199254740992.
    switch (RValue_Kind(v)) {
        case VALUE_INT32:
            return v->i32;
        case VALUE_INT64:
            return static_cast<double>(v->i64);
        default:
            return v->real;
    }
}

// Leaves undefined and not unset, so a cell released this way still counts as present. A cell that
// should vanish has to be set to unset, as JS_DefaultDeleteProperty does.
void JS_Release(RValue* v) {
    if (RValue_KindNeedsRelease(v->kind)) RValue_Free(v);
    RValue_SetUndefined(v);
}

const RValue* JS_Arg(int argc, RValue* args, int i) {
    static RValue undefinedValue = {{0}, 0, VALUE_UNDEFINED};
    // The one static value is shared by all calls, so it is written afresh each time in case a
    // caller changed it. Treat the answer as read-only: two missing arguments yield the same
    // address.
    undefinedValue.i64 = 0;
    undefinedValue.flags = 0;
    undefinedValue.kind = VALUE_UNDEFINED;
    return (args && i < argc && i >= 0) ? &args[i] : &undefinedValue;
}

// The common way to write a cell: it takes its own copy of the value, frees the old content, sets
// the attributes and tells the collector. A null cell is ignored, so callers can pass on a failed
// lookup. It checks neither the writable flag nor extensibility; that is left to the define rule.
void JS_StoreCell(ZVObjectBase* container, RValue* cell, const RValue* value, uint32_t attributes) {
    if (!cell) return;
    RValue copy;
    // Accessor and unset values are taken over bit by bit, without RValue_Copy.
    if (RValue_Kind(value) == VALUE_ACCESSOR || value->kind == VALUE_UNSET) {
        copy = *value;
    } else {
        RValue_Copy(&copy, value);
    }
    // The old content is freed only after the copy is made. Restrict, for one, writes back a value
    // that is a bitwise copy of this very cell, and freeing first would leave it pointing at
    // released data.
    if (RValue_KindNeedsRelease(cell->kind)) RValue_Free(cell);
    *cell = copy;
    // The attributes come from the parameter; flags carried by value are overwritten.
    cell->flags = attributes;
    const uint32_t kind = RValue_Kind(&copy);
    // Only an object or accessor value with a real pointer creates a reference the collector has
    // to know about.
    if ((kind == VALUE_OBJECT || kind == VALUE_ACCESSOR) && copy.obj && container)
        GC_WriteBarrier(container, copy.obj);
}

// An accessor property is stored as an ordinary object value whose object is of the accessor kind.
// Slot 0 of that pair holds the getter and slot 1 the setter.
bool JS_IsAccessorPair(const RValue* v) {
    return RValue_Kind(v) == VALUE_OBJECT && v->obj && v->obj->m_objectKind == OBJECT_KIND_ACCESSOR;
}

// ---------------------------------------------------------------- objects

void JS_InitObject(ZVObjectBase* object, ZVObjectBase* prototype, const char* className) {
    // Resets the prototype, class name and hooks but touches no properties, which is why
    // JS_SetUpObject can call it after the methods were added. Other flags are kept, since the
    // extensible bit is only added.
    if (!object) return;
    object->m_prototype = prototype;
    object->m_className = className;
    object->m_getOwnProperty = JS_DefaultGetOwnProperty;
    object->m_deleteProperty = JS_DefaultDeleteProperty;
    object->m_defineOwnProperty = JS_DefaultDefineOwnProperty;
    object->m_flags |= OBJECT_FLAG_EXTENSIBLE;
    object->m_outerScope = nullptr;
    if (prototype) GC_WriteBarrier(object, prototype);
}

ZVObjectBase* JS_NewPlainObject(ZVObjectBase* prototype, const char* className) {
    ZVObjectBase* object =
        ZVObjectBase_Alloc(static_cast<uint32_t>(Variable_InstanceSlotCount()), VALUE_UNSET, false);
    if (!object) return nullptr;
    // Assigned and not or-ed, so the flags start from a known state. The new object is not rooted;
    // a caller that allocates again before storing it must push it as a root, as Create does.
    object->m_flags = OBJECT_FLAG_EXTENSIBLE;
    object->m_objectKind = OBJECT_KIND_PLAIN;
    JS_InitObject(object, prototype, className);
    return object;
}

ZVObjectBase* JS_NewAccessorPair() {
    // Two slots are enough: 0 for the getter, 1 for the setter, both unset at first. The pair has
    // no prototype and no hooks, and its halves are read straight through JS_OwnCell.
    ZVObjectBase* pair = ZVObjectBase_Alloc(2, VALUE_UNSET, false);
    if (!pair) return nullptr;
    pair->m_flags = OBJECT_FLAG_EXTENSIBLE;
    pair->m_objectKind = OBJECT_KIND_ACCESSOR;
    pair->m_prototype = nullptr;
    pair->m_className = nullptr;
    pair->m_getOwnProperty = nullptr;
    pair->m_deleteProperty = nullptr;
    pair->m_defineOwnProperty = nullptr;
    pair->m_outerScope = nullptr;
    return pair;
}

// Only while the collector is off: with it on, the globals object and "qx"
// take their slots from the name hash like every other object, which is how
// the game's own global records are linked then.
bool JS_UsesGlobalNames(const ZVObjectBase* object) {
    return object && !Game_CollectorOn && (object == Global_Object || object == JS_QxObject);
}

namespace {
int32_t FindGlobalName(const char* name) {
    for (int i = 0; i < Variable_GlobalNames.Length(); ++i) {
        const char* entry = Variable_GlobalNames.Get(i);
        // The table can contain empty entries, which are skipped. The search is linear, so its
        // cost grows with the number of names.
        if (entry && strcmp(entry, name) == 0) return i;
    }
    return -1;
}
}  // namespace

// With the collector off the global object and "qx" name their slots by the
// global-variable table, as the interpreter's global reads do; names the
// game does not declare get ids past the game's own. Every other object, and
// every object of a collector game, uses the instance-name table.
int32_t JS_SlotOf(ZVObjectBase* object, const char* name) {
    // A null name is taken as the empty name here, while JS_FindSlot answers -1 for it. This
    // function may add the name to the table, so use JS_FindSlot for a question that should leave
    // the table alone.
    if (!name) name = "";
    if (!JS_UsesGlobalNames(object)) return Variable_FindOrAddSlot(object, name);
    // Looking first keeps a name from getting a second slot, which would split one property into
    // two cells.
    int32_t slot = FindGlobalName(name);
    if (slot >= 0) return slot;
    char* copy = ZVStrDup(name);
    if (!copy) return -1;
    slot = Variable_GlobalNames.AddToFreeSlot(copy);
    // The table keeps the copy once it has accepted it, so it is freed here only when no slot was
    // given.
    if (slot < 0) ZVFree(copy);
    return slot;
}

int32_t JS_FindSlot(ZVObjectBase* object, const char* name) {
    if (!name) return -1;
    return JS_UsesGlobalNames(object) ? FindGlobalName(name) : Variable_FindSlot(object, name);
}

// The reverse of JS_FindSlot. Slots count from 0 while the name lookup takes variable ids, hence
// VARIABLE_ID_BASE is added.
const char* JS_SlotName(ZVObjectBase* object, int32_t slot) {
    return Variable_GetName(nullptr, JS_UsesGlobalNames(object) ? VARIABLE_KIND_GLOBAL : VARIABLE_KIND_INSTANCE,
                            slot + VARIABLE_ID_BASE);
}

// An object keeps its cells either in a flat array or in a hash, and the hash is not consulted
// when the array exists. A negative slot gives null, so the answer of a failed name lookup can be
// passed in directly. A cell that is returned may still be unset, which callers have to test.
RValue* JS_OwnCell(ZVObjectBase* object, int32_t slot) {
    if (!object || slot < 0) return nullptr;
    if (object->m_slots) return slot < object->m_slotCapacity ? &object->m_slots[slot] : nullptr;
    if (!object->m_propertyHash) return nullptr;
    ZVPropertyHash::Element* element = object->m_propertyHash->Find(slot);
    return element ? element->value : nullptr;
}

// Creation works only in the hash; a flat array is not grown, so a slot at or past its capacity
// gives null. With create set, slot must not be negative, which JS_OwnCellForWrite makes sure of.
RValue* JS_SlotCell(ZVObjectBase* object, int32_t slot, bool create) {
    if (!object) return nullptr;
    if (!create) return JS_OwnCell(object, slot);
    if (object->m_slots) return slot < object->m_slotCapacity ? &object->m_slots[slot] : nullptr;
    return object->FindOrAllocSlot(slot);
}

RValue* JS_OwnCellForWrite(ZVObjectBase* object, const char* name) {
    const int32_t slot = JS_SlotOf(object, name);
    if (slot < 0) return nullptr;
    return JS_SlotCell(object, slot, true);
}

// Writes directly to the object, past hooks, setters, the writable flag and the extensible flag.
// If no cell can be had the value is dropped silently, because JS_StoreCell ignores a null cell.
void JS_SetOwn(ZVObjectBase* object, const char* name, const RValue* value, uint32_t attributes) {
    JS_StoreCell(object, JS_OwnCellForWrite(object, name), value, attributes);
}

void JS_SetOwnObject(ZVObjectBase* object, const char* name, ZVObjectBase* value, uint32_t attributes) {
    RValue v;
    if (value) {
        RValue_SetObject(&v, value);
    } else {
        RValue_SetNull(&v);
    }
    JS_SetOwn(object, name, &v, attributes);
}

void JS_SetOwnReal(ZVObjectBase* object, const char* name, double value, uint32_t attributes) {
    RValue v;
    RValue_SetReal(&v, value);
    JS_SetOwn(object, name, &v, attributes);
}

void JS_SetOwnString(ZVObjectBase* object, const char* name, const char* text, uint32_t attributes) {
    RValue v;
    RValue_InitString(&v, text ? text : "");
    JS_SetOwn(object, name, &v, attributes);
    // JS_StoreCell has made its own copy, so the local string is given up here.
    JS_Release(&v);
}

// ---------------------------------------------------------------- hooks

void JS_DefaultGetOwnProperty(ZVObjectBase* object, RValue* out, const char* name) {
    RValue_SetUnset(out);
    // An object with no storage yet is answered before the name is looked up, so no slot is
    // created for the name.
    if (!object || (!object->m_propertyHash && !object->m_slots)) return;
    // Reading a global declares nothing: a name the global-variable table
    // lacks has no cell, and interning it there would grow the game's own
    // table with every name game code happens to read.
    const int32_t slot = JS_UsesGlobalNames(object) ? JS_FindSlot(object, name) : JS_SlotOf(object, name);
    if (slot < 0) return;
    // A bitwise copy without a new reference. The reader must not release it, and must copy it
    // with RValue_Copy if it is to outlive a change to the cell.
    if (RValue* cell = JS_OwnCell(object, slot)) *out = *cell;
}

void JS_GetOwnProperty(ZVObjectBase* object, RValue* out, const char* name) {
    RValue_SetUnset(out);
    if (object) GetHookOf(object)(object, out, name);
}

namespace {
// The walk of JS_GetProperty: the first set value, and the object it was on.
ZVObjectBase* Lookup(ZVObjectBase* object, RValue* out, const char* name) {
    // Each object on the chain is asked through its own hook. Undefined counts as found: if the
    // object holds x as undefined and its prototype holds 5, the walk stops at undefined.
    RValue_SetUnset(out);
    int depth = 0;
    for (ZVObjectBase* o = object; o && depth < kMaxPrototypeDepth; o = o->m_prototype, ++depth) {
        GetHookOf(o)(o, out, name);
        if (IsSetValue(out)) return o;
    }
    RValue_SetUnset(out);
    return nullptr;
}
}  // namespace

void JS_GetProperty(ZVObjectBase* object, RValue* result, const char* name) { Lookup(object, result, name); }

// Unlike the raw walk, the answer is always the caller's own value: a data
// value is copied (references taken), a getter's result handed over.
void JS_Get(ZVObjectBase* object, RValue* out, const char* name) {
    RValue found;
    Lookup(object, &found, name);
    if (JS_IsAccessorPair(&found)) {
        // The getter is called for the object that was asked, not for the prototype that holds the
        // pair. out is made valid first, in case the getter stores nothing.
        RValue_SetUndefined(out);
        JS_Accessor_Get(object, out, &found);
        // Keeps unset reserved for "no such property"; a getter without an answer counts as
        // undefined. DefineFromProperties depends on this difference.
        if (out->kind == VALUE_UNSET) RValue_SetUndefined(out);
        return;
    }
    if (found.kind == VALUE_UNSET) {
        RValue_SetUnset(out);
        return;
    }
    // found is only borrowed from the cell, so a real copy is made, which the caller must release.
    RValue_Copy(out, &found);
}

bool JS_HasProperty(ZVObjectBase* object, const char* name) {
    RValue v;
    return Lookup(object, &v, name) != nullptr;
}

// Asks whether an assignment may go ahead, without doing it. An own accessor needs a setter, and
// an own data value needs the writable flag. An own undefined is not decided by its flag but falls
// through to the chain below.
bool JS_CanPut(ZVObjectBase* object, const char* name) {
    if (!object) return false;
    RValue own;
    JS_GetOwnProperty(object, &own, name);
    if (IsSetValue(&own)) {
        if (JS_IsAccessorPair(&own)) {
            RValue* setter = JS_OwnCell(own.obj, 1);
            return setter && !IsAbsentValue(setter);
        }
        if (RValue_Kind(&own) != VALUE_UNDEFINED) return (own.flags & JS_ATTR_W) != 0;
    }
    if (!object->m_prototype) return object->IsExtensible();
    RValue found;
    // Lookup starts at the object again, so an own undefined is found first and extensibility
    // decides. Otherwise this is an inherited property: a read-only data value on the prototype
    // blocks the assignment even when the object itself could take a new property.
    if (!Lookup(object, &found, name)) return object->IsExtensible();
    if (RValue_Kind(&found) == VALUE_UNDEFINED || JS_IsAccessorPair(&found)) return object->IsExtensible();
    return (found.flags & JS_ATTR_W) != 0;
}

// The answer is 1 when done, 0 when refused quietly and 2 when refused with throwFlag set. The
// default hook raises nothing itself; the caller turns the code into a TypeError.
int JS_DefineOwnProperty(ZVObjectBase* object, const char* name, RValue* descriptor, bool throwFlag) {
    if (!object) return throwFlag ? 2 : 0;
    return DefineHookOf(object)(object, name, descriptor, throwFlag);
}

void JS_Put(ZVObjectBase* object, const RValue* value, const char* name, bool throwFlag) {
    if (!object) return;
    // The common case, an own writable data property of an object with the
    // default hooks, is the define rule's plain overwrite: done at once.
    if (GetHookOf(object) == JS_DefaultGetOwnProperty && DefineHookOf(object) == JS_DefaultDefineOwnProperty) {
        RValue* cell = JS_OwnCell(object, JS_SlotOf(object, name));
        // Unset, undefined, accessor and read-only cells all take the longer way below, where
        // extensibility, setters and inherited properties are considered.
        if (cell && cell->kind != VALUE_UNSET && RValue_Kind(cell) != VALUE_UNDEFINED && !JS_IsAccessorPair(cell) &&
            (cell->flags & JS_ATTR_W)) {
            // The cell's own flags are passed back in, so an assignment changes the value and
            // never the attributes.
            JS_StoreCell(object, cell, value, cell->flags);
            return;
        }
    }
    if (!JS_CanPut(object, name)) {
        if (throwFlag) JS_ThrowTypeError("NoMessage");
        return;
    }
    RValue own;
    JS_GetOwnProperty(object, &own, name);
    if (IsSetValue(&own) && !JS_IsAccessorPair(&own)) {
        // A bitwise copy that exists only to carry the old attributes with the new value. It owns
        // nothing, so it is not released, and value itself stays unchanged.
        RValue descriptor = *value;
        descriptor.flags = own.flags;
        const char* cls = object->m_className;
        if (cls && strcmp(cls, "Array") == 0) {
            JS_PutArrayElement(object, &descriptor, name);
        } else if (cls && strcmp(cls, "Arguments") == 0) {
            JS_PutArgumentsElement(object, &descriptor, name);
        } else if (JS_DefineOwnProperty(object, name, &descriptor, throwFlag) == 2) {
            JS_ThrowTypeError("NoMessage");
        }
        return;
    }
    RValue found;
    // No own data property exists, so an accessor may come from the object or from its chain. Its
    // setter is run for this object, and no new property is created.
    Lookup(object, &found, name);
    if (JS_IsAccessorPair(&found)) {
        JS_Accessor_Set(object, value, &found);
        return;
    }
    RValue descriptor = *value;
    // A property born by assignment gets all attributes. It is made on the object itself, so an
    // inherited value of the same name is hidden and not changed.
    descriptor.flags = JS_ATTR_ALL;
    if (JS_DefineOwnProperty(object, name, &descriptor, throwFlag) == 2) JS_ThrowTypeError("NoMessage");
}

int JS_DefaultDefineOwnProperty(ZVObjectBase* object, const char* name, RValue* descriptor, bool throwFlag) {
    const int reject = throwFlag ? 2 : 0;
    GC_PushRoot(object);
    struct Unroot {
        // Pops the root on each of the many returns below, so that pushes and pops stay balanced.
        ~Unroot() { GC_PopRoot(); }
    } unroot;
    RValue current;
    RValue_SetUnset(&current);
    GetHookOf(object)(object, &current, name);
    uint32_t attributes = descriptor->flags;
    if (IsAbsentValue(&current)) {
        // An object that is not extensible refuses here, also when the cell exists but holds
        // undefined.
        if (!object->IsExtensible()) return reject;
        // Create (or replace an undefined placeholder).
        RValue* cell = JS_OwnCellForWrite(object, name);
        if (!cell) return reject;
        JS_StoreCell(object, cell, descriptor, attributes);
        return 1;
    }
    // An unset descriptor asks for no change, so an existing property satisfies it.
    if (descriptor->kind == VALUE_UNSET) return 1;
    // Nothing would change, so this succeeds even on a property that is neither configurable nor
    // writable.
    if (current.kind == descriptor->kind && current.flags == descriptor->flags && DefineEqual(&current, descriptor))
        return 1;
    const bool configurable = (current.flags & JS_ATTR_C) != 0;
    // A non-configurable property cannot be made configurable again, nor can it become enumerable.
    // Going the other way is allowed: the enumerable flag may still be dropped.
    if (!configurable && ((descriptor->flags & JS_ATTR_C) ||
                          ((descriptor->flags & JS_ATTR_E) && !(current.flags & JS_ATTR_E))))
        return reject;
    const bool currentData = !JS_IsAccessorPair(&current);
    const bool descriptorData = !JS_IsAccessorPair(descriptor);
    if (currentData != descriptorData) {
        if (!configurable) return reject;
        // When data and accessor change places, enumerable and configurable survive only if both
        // sides have them. With a current property that is only configurable and a descriptor that
        // is enumerable and configurable, the result is only configurable.
        attributes = (descriptor->flags & ~(JS_ATTR_E | JS_ATTR_C)) |
                     (descriptor->flags & current.flags & (JS_ATTR_E | JS_ATTR_C));
    } else if (!currentData) {
        // Accessor over accessor: a non-configurable pair refuses another
        // getter or setter; a configurable one is replaced.
        if (!configurable) return reject;
    } else if (!configurable && !(current.flags & JS_ATTR_W)) {
        // A read-only, non-configurable value accepts only the same kind and value, and no
        // writable flag. Enumerable 3 can so be redefined as non-enumerable 3, but not as 4. While
        // the property is still writable this test is skipped, so its value can change and the
        // flag can be cleared.
        if ((descriptor->flags & JS_ATTR_W) || current.kind != descriptor->kind || !DefineEqual(&current, descriptor))
            return reject;
    }
    RValue* cell = JS_OwnCellForWrite(object, name);
    if (!cell) return reject;
    JS_StoreCell(object, cell, descriptor, attributes);
    return 1;
}

int JS_DefaultDeleteProperty(ZVObjectBase* object, RValue* out, const char* name, bool strict) {
    // The outcome is reported in out, while the return value is 0 on every path. True is the
    // starting answer because deleting something that does not exist counts as success.
    RValue_SetBool(out, true);
    if (!object || !name) return 0;
    const char* cls = object->m_className;
    if (JS_IsDigits(name) && *name && cls && (strcmp(cls, "Array") == 0 || strcmp(cls, "Arguments") == 0)) {
        ZVObjectBase* store = JS_ElementStore(object);
        char* end = nullptr;
        const long long index = strtoll(name, &end, 10);
        // An index outside the store answers false. A digit string too long for strtoll comes back
        // as the largest value and ends up here too.
        if (!store || index < 0 || index >= store->m_slotCount) {
            RValue_SetBool(out, false);
            return 0;
        }
        RValue* element = &store->m_slots[index];
        // The element turns undefined but its place remains, so the others keep their index.
        // Deleting "1" from three elements leaves three, with undefined in the middle.
        JS_Release(element);
        element->flags = JS_ATTR_WC;
        return 0;
    }
    // JS_FindSlot and not JS_SlotOf, since deleting an unknown name should not give it a slot.
    const int32_t slot = JS_FindSlot(object, name);
    RValue* cell = JS_OwnCell(object, slot);
    if (!cell || cell->kind == VALUE_UNSET) return 0;
    if (!(cell->flags & JS_ATTR_C)) {
        RValue_SetBool(out, false);
        if (strict) JS_ThrowTypeError("Trying to delete a non-configurable variable in a strict mode script.");
        return 0;
    }
    if (RValue_KindNeedsRelease(cell->kind)) RValue_Free(cell);
    // The cell stays in its storage and is marked unset. Lookups pass over it, so an inherited
    // property of the same name becomes visible again, and a later write can use the cell once
    // more.
    RValue_SetUnset(cell);
    return 0;
}

bool JS_DeleteProperty(ZVObjectBase* object, const char* name, bool strict) {
    RValue out;
    RValue_SetBool(&out, true);
    if (object) DeleteHookOf(object)(object, &out, name, strict);
    // RValue_SetBool keeps its value in real. A null object runs no hook, so the answer stays
    // true.
    return out.real != 0;
}

void JS_PutArrayElement(ZVObjectBase* object, RValue* descriptor, const char* name) {
    if (!JS_IsDigits(name)) {
        DefineHookOf(object)(object, name, descriptor, false);
        return;
    }
    char* end = nullptr;
    const long long index = strtoll(name, &end, 10);
    ZVObjectBase* store = JS_ElementStore(object);
    // Elements go up to 2147483647, which has ten digits. "2147483648" is therefore defined as an
    // ordinary named property, and so is a digit string of more than ten characters.
    if (store && strlen(name) <= 10 && index >= 0 && index <= 0x7fffffffLL) {
        JS_StoreSet(store, index, descriptor, JS_ATTR_WC);
        return;
    }
    JS_DefaultDefineOwnProperty(object, name, descriptor, false);
}

void JS_PutArgumentsElement(ZVObjectBase* object, RValue* descriptor, const char* name) {
    if (!JS_IsDigits(name)) {
        DefineHookOf(object)(object, name, descriptor, false);
        return;
    }
    char* end = nullptr;
    const long long index = strtoll(name, &end, 10);
    ZVObjectBase* store = JS_ElementStore(object);
    // Unlike an array, the arguments store takes only indices it already has. With two arguments,
    // "1" writes the element while "5" becomes a named property.
    if (store && strlen(name) <= 10 && index >= 0 && index < store->m_slotCount) {
        // The store is passed as the container, as it and not the arguments object holds the cell
        // that the write barrier is about.
        JS_StoreCell(store, &store->m_slots[index], descriptor, descriptor->flags);
        return;
    }
    JS_DefaultDefineOwnProperty(object, name, descriptor, false);
}

// ---------------------------------------------------------------- descriptors

int JS_ToPropertyDescriptor(RValue* out, const RValue* value) {
    RValue_SetUnset(out);
    if (!JS_IsObject(value)) return 1;
    ZVObjectBase* o = value->obj;
    RValue_SetUndefined(out);
    out->flags = 0;
    uint32_t flags = 0;
    bool data = false;
    RValue field;
    if (JS_HasProperty(o, "value")) {
        JS_GetProperty(o, &field, "value");
        // field is only borrowed from the descriptor object, so out needs its own copy.
        RValue_Copy(out, &field);
        data = true;
    }
    if (JS_HasProperty(o, "enumerable")) {
        JS_GetProperty(o, &field, "enumerable");
        if (JS_ToBoolean(&field)) flags |= JS_ATTR_E;
    }
    if (JS_HasProperty(o, "configurable")) {
        JS_GetProperty(o, &field, "configurable");
        if (JS_ToBoolean(&field)) flags |= JS_ATTR_C;
    }
    if (JS_HasProperty(o, "writable")) {
        // Naming writable at all makes this a data descriptor, even when it is false. Together
        // with a getter it is then refused below.
        data = true;
        JS_GetProperty(o, &field, "writable");
        if (JS_ToBoolean(&field)) flags |= JS_ATTR_W;
    }
    // The order matters: the index into this list is also the slot in the accessor pair, 0 for the
    // getter and 1 for the setter.
    const char* const names[2] = {"get", "set"};
    for (int which = 0; which < 2; ++which) {
        if (!JS_HasProperty(o, names[which])) continue;
        JS_GetProperty(o, &field, names[which]);
        const bool undefinedField = RValue_Kind(&field) == VALUE_UNDEFINED;
        if (data || (!undefinedField && !JS_IsCallable(&field))) {
            // Gives back a value or pair already gathered, then marks out unset, so the caller has
            // nothing to release after this failure.
            JS_Release(out);
            RValue_SetUnset(out);
            return 1;
        }
        // The pair is made for the first of the two and reused for the second, so a getter and a
        // setter share one property.
        if (!JS_IsAccessorPair(out)) {
            ZVObjectBase* pair = JS_NewAccessorPair();
            if (!pair) return 1;
            JS_Release(out);
            RValue_SetObject(out, pair);
        }
        RValue slotValue;
        slotValue.i64 = 0;
        slotValue.obj = undefinedField ? nullptr : field.obj;
        slotValue.flags = 0;
        slotValue.kind = VALUE_ACCESSOR;
        JS_StoreCell(out->obj, out->obj->FindOrAllocSlot(which), &slotValue, 0);
    }
    // Written last, because filling out with a value or a pair replaces its flags.
    out->flags = flags;
    return 0;
}

// The way back from JS_ToPropertyDescriptor, used by getOwnPropertyDescriptor. A writable 5
// without the other attributes becomes an object with value 5, writable true, enumerable false and
// configurable false. An accessor gets get and set in place of value and writable.
void JS_FromPropertyDescriptor(RValue* out, const RValue* descriptor) {
    if (IsAbsentValue(descriptor)) {
        RValue_SetUndefined(out);
        return;
    }
    ZVObjectBase* o = JS_NewPlainObject(JS_ObjectPrototype, "Object");
    if (!o) {
        RValue_SetUndefined(out);
        return;
    }
    // The definitions below allocate while only this local refers to o. The root is popped before
    // returning, so the caller has to store the object before it allocates again.
    GC_PushRoot(o);
    RValue v;
    if (JS_IsAccessorPair(descriptor)) {
        for (int which = 0; which < 2; ++which) {
            RValue* slot = JS_OwnCell(descriptor->obj, which);
            ZVObjectBase* f = slot && RValue_Kind(slot) == VALUE_ACCESSOR ? slot->obj : nullptr;
            if (f) {
                RValue_SetObject(&v, f);
            } else {
                RValue_SetObject(&v, nullptr);
            }
            v.flags = JS_ATTR_ALL;
            JS_DefineOwnProperty(o, which == 0 ? "get" : "set", &v, false);
        }
    } else {
        // v borrows the value and is reused for the flags without a release; each definition
        // stores its own copy.
        v = *descriptor;
        v.flags = JS_ATTR_ALL;
        JS_DefineOwnProperty(o, "value", &v, false);
        RValue_SetBool(&v, (descriptor->flags & JS_ATTR_W) != 0);
        v.flags = JS_ATTR_ALL;
        JS_DefineOwnProperty(o, "writable", &v, false);
    }
    RValue_SetBool(&v, (descriptor->flags & JS_ATTR_E) != 0);
    v.flags = JS_ATTR_ALL;
    JS_DefineOwnProperty(o, "enumerable", &v, false);
    RValue_SetBool(&v, (descriptor->flags & JS_ATTR_C) != 0);
    v.flags = JS_ATTR_ALL;
    JS_DefineOwnProperty(o, "configurable", &v, false);
    GC_PopRoot();
    RValue_SetObject(out, o);
}

// These three tests divide all descriptors between them: unset is generic, an accessor pair is an
// accessor, and the rest is data.
bool JS_IsDataDescriptor(const RValue* d) { return d->kind != VALUE_UNSET && !JS_IsAccessorPair(d); }
bool JS_IsAccessorDescriptor(const RValue* d) { return JS_IsAccessorPair(d); }
bool JS_IsGenericDescriptor(const RValue* d) { return d->kind == VALUE_UNSET; }

bool JS_SameValue(const RValue* a, const RValue* b) {
    const uint32_t ka = RValue_Kind(a), kb = RValue_Kind(b);
    // Stricter than DefineEqual, which compares mixed number kinds by value: here int32 3 and real
    // 3.0 are different.
    if (ka != kb) return false;
    switch (ka) {
        case VALUE_REAL:
        case VALUE_INT32:
        case VALUE_INT64:
        case VALUE_BOOL:
            return JS_NumberOf(a) == JS_NumberOf(b);
        case VALUE_STRING:
            return strcmp(JS_TextOf(a), JS_TextOf(b)) == 0;
        case VALUE_UNDEFINED:
        case VALUE_NULL:
            return true;
        case VALUE_OBJECT:
            return a->obj == b->obj;
        default:
            return false;
    }
}

void JS_Unimplemented(RValue*, CInstance*, CInstance*, int, RValue*) {
    JS_ThrowReferenceError("unimplemented function");
}

// ---------------------------------------------------------------- built-in variable accessors

namespace {
// Wraps a native routine in a function object, with the pointer kept in a property that has no
// attributes. Prototype and hooks are cleared, so properties of this function are read by the
// default hook and nothing is inherited.
ZVObjectBase* BuiltinRoutineFunction(void* routine, int length) {
    CScriptRef* f = JS_NewFunctionObject();
    if (!f) return nullptr;
    f->m_prototype = nullptr;
    f->m_className = nullptr;
    f->m_getOwnProperty = nullptr;
    f->m_deleteProperty = nullptr;
    f->m_defineOwnProperty = nullptr;
    f->m_hasInstance = JS_HasInstance;
    f->m_construct = JS_DefaultConstruct;
    RValue p;
    RValue_SetPtr(&p, routine);
    JS_SetOwn(f, "[[Call_Cpp_Builtin]]", &p, 0);
    JS_SetOwnReal(f, "length", length, 0);
    return f;
}
}  // namespace

ZVObjectBase* JS_NewBuiltinVariableAccessor(BuiltinGetter getter, BuiltinSetter setter) {
    ZVObjectBase* pair = JS_NewAccessorPair();
    if (!pair) return nullptr;
    GC_PushRoot(pair);
    void* routines[2] = {reinterpret_cast<void*>(getter), reinterpret_cast<void*>(setter)};
    for (int which = 0; which < 2; ++which) {
        // A missing routine leaves its slot unset. Without a setter JS_CanPut answers false, which
        // makes the variable read-only for scripts.
        if (!routines[which]) continue;
        // which also serves as the length: a getter takes 0 arguments and a setter 1.
        ZVObjectBase* f = BuiltinRoutineFunction(routines[which], which);
        if (!f) continue;
        RValue slotValue;
        slotValue.i64 = 0;
        slotValue.obj = f;
        slotValue.flags = 0;
        slotValue.kind = VALUE_ACCESSOR;
        JS_StoreCell(pair, pair->FindOrAllocSlot(which), &slotValue, 0);
    }
    GC_PopRoot();
    return pair;
}

// ---------------------------------------------------------------- the interpreter's names

RValue* JS_OwnPropertyCell(ZVObjectBase* object, int32_t slotId) { return JS_OwnCell(object, slotId); }

// Walks the chain by slot and does not ask the hooks. The answer is the live cell, so when it was
// found on a prototype, writing through it changes the property for every object that inherits it.
RValue* JS_PropertyCell(ZVObjectBase* object, int32_t slotId) {
    int depth = 0;
    for (ZVObjectBase* o = object; o && depth < kMaxPrototypeDepth; o = o->m_prototype, ++depth) {
        RValue* cell = JS_OwnCell(o, slotId);
        if (cell && cell->kind != VALUE_UNSET) return cell;
    }
    return nullptr;
}

// The value in result belongs to the caller, who must release it, since JS_Get copies.
void JS_GetNamedProperty(ZVObjectBase* object, RValue* result, const char* name) { JS_Get(object, result, name); }

void JS_PutNamedProperty(ZVObjectBase* object, const RValue* value, const char* name, int) {
    // The throw flag is false, so a write that the object refuses is dropped without an error.
    JS_Put(object, value, name, false);
}
