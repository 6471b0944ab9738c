// The element store behind Array and Arguments objects, Array creation with
// its index hooks and shared "length" accessor, the element read by key, the
// Array constructor's routine and the two array-building runtime builtins.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "foundation/memory_manager.h"
#include "jslib/js_internal.h"
#include "script/array.h"
#include "script/coercion.h"
#include "script/number_parse.h"

namespace {

// Keeps the elements of an Array in a separate store object, held in slot 1 of the array, and
// offers the creation, read and write functions the array methods build on. A store has a capacity
// and a count; the count is the script's length, and an unset slot below it is a hole. Writes go
// through JS_StoreSet, which grows the buffer and raises the count. Index names reach the store
// through the two own-property hooks, while "length" goes through one accessor pair shared by the
// arrays.
const char kTag[] = "Files/Javascript/jsArray";

// The "length" pair every Array shares (made on first use, held as a root).
ZVObjectBase* g_lengthPair = nullptr;

// Decides whether a property name is an element index. "7" and "007" give 7, while "-1", "1.5" and
// "4294967296" are ordinary names. An empty name passes the digit test and gives 0.
bool ParseIndex(const char* name, int64_t* index) {
    if (!JS_IsDigits(name)) return false;
    if (!*name) {
        *index = 0;
        return true;
    }
    // Leading zeros are allowed; anything past 32 bits is no index.
    while (*name == '0' && name[1]) ++name;
    // Ten digits fit easily in a long long, so strtoll cannot overflow and the 32-bit test below
    // sees the true value.
    if (strlen(name) > 10) return false;
    const long long value = strtoll(name, nullptr, 10);
    if (value > 0xffffffffLL) return false;
    *index = value;
    return true;
}

// Objects of another class read as 0, which covers objects that inherit the pair without being
// arrays.
void LengthGetter(RValue* result, CInstance* self, CInstance*, int, RValue*) {
    ZVObjectBase* object = Instance_AsObject(self);
    ZVObjectBase* store = object && object->m_className && strcmp(object->m_className, "Array") == 0
                              ? JS_ElementStore(object)
                              : nullptr;
    RValue_SetReal(result, store ? store->m_slotCount : 0);
}

// Resizes the store so that capacity and count both equal the new length. Shrinking from 5 to 2
// releases elements 2 to 4.
void LengthSetter(RValue*, CInstance* self, CInstance*, int argc, RValue* args) {
    ZVObjectBase* object = Instance_AsObject(self);
    ZVObjectBase* store = JS_ElementStore(object);
    if (!store) return;
    const RValue* value = JS_Arg(argc, args, 0);
    // Only the low 32 bits count, so -1 becomes 4294967295 before it meets the limit below.
    const int64_t n = static_cast<uint32_t>(RValue_AsInt64(value));
    if (n > JS_MAX_STORE_ELEMENTS) {
        JS_ThrowRangeError("NoMessage");
        return;
    }
    // The elements cut off must be released before the buffer shrinks, since their slots are gone
    // afterwards. Slots past the count hold nothing to release.
    for (int64_t i = n; i < store->m_slotCapacity; ++i) {
        if (i < store->m_slotCount) JS_Release(&store->m_slots[i]);
        RValue_SetUnset(&store->m_slots[i]);
    }
    if (n != store->m_slotCapacity) {
        if (n == 0) {
            // A store of capacity 0 has no buffer; JS_ElementStore accepts a null slot pointer
            // only in that case.
            MemoryManager::Free(store->m_slots);
            store->m_slots = nullptr;
        } else {
            void* grown = MemoryManager::ReAlloc(store->m_slots, static_cast<uint64_t>(n) * sizeof(RValue), kTag,
                                                 __LINE__);
            if (!grown) {
                JS_ThrowRangeError("NoMessage");
                return;
            }
            store->m_slots = static_cast<RValue*>(grown);
            // Slots beyond the old capacity start as undefined, so they are elements and not
            // holes.
            for (int64_t i = store->m_slotCapacity; i < n; ++i) RValue_SetUndefined(&store->m_slots[i]);
        }
        store->m_slotCapacity = static_cast<int32_t>(n);
    }
    store->m_slotCount = static_cast<int32_t>(n);
}

// The pair is made when the first array needs it; it may be null if that fails, and JS_NewArray
// checks for this.
ZVObjectBase* LengthPair() {
    if (!g_lengthPair) g_lengthPair = JS_NewNativeAccessorPair(LengthGetter, LengthSetter);
    return g_lengthPair;
}

}  // namespace

// Drops the pointer without freeing the pair; the next array created makes a new one.
void JS_ForgetArrayRoots() { g_lengthPair = nullptr; }
// Does not create the pair, so it returns null until an array has been made.
ZVObjectBase* JS_ArrayLengthPair() { return g_lengthPair; }

// True for an empty string, false for null. A sign, a point or a space makes it false.
bool JS_IsDigits(const char* name) {
    if (!name) return false;
    for (const char* p = name; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
    }
    return true;
}

// Returns null without raising an exception when the capacity is out of range or memory runs out;
// the callers raise the RangeError.
ZVObjectBase* JS_NewElementStore(int64_t capacity) {
    if (capacity < 0 || capacity > JS_MAX_STORE_ELEMENTS) return nullptr;
    ZVObjectBase* store = ZVObjectBase_Alloc(static_cast<uint32_t>(capacity), VALUE_UNSET, true);
    if (!store) return nullptr;
    // The object can exist although its slot buffer could not be had; it is then freed, not
    // returned half made.
    if (capacity > 0 && !store->m_slots) {
        ZVObjectBase_Free(store, false);
        return nullptr;
    }
    store->m_flags = OBJECT_FLAG_EXTENSIBLE;
    store->m_objectKind = OBJECT_KIND_PLAIN;
    store->m_prototype = nullptr;
    store->m_className = nullptr;
    store->m_getOwnProperty = nullptr;
    store->m_deleteProperty = nullptr;
    store->m_defineOwnProperty = nullptr;
    for (int64_t i = 0; i < capacity; ++i) RValue_SetUnset(&store->m_slots[i]);
    store->m_slotCapacity = static_cast<int32_t>(capacity);
    // Capacity alone gives no elements: the length stays 0 until JS_StoreSet or the caller raises
    // the count.
    store->m_slotCount = 0;
    return store;
}

ZVObjectBase* JS_ElementStore(ZVObjectBase* object) {
    RValue* cell = JS_OwnCell(object, 1);
    if (!cell || !JS_IsObject(cell)) return nullptr;
    ZVObjectBase* store = cell->obj;
    // Missing slots are fine only for an empty capacity; otherwise the store counts as unusable
    // and callers get null.
    return store->m_slots || store->m_slotCapacity == 0 ? store : nullptr;
}

// Writes one element, growing the buffer and the count as needed. A null store or negative index
// fails silently; an index at the limit or a failed allocation also raises a RangeError.
bool JS_StoreSet(ZVObjectBase* store, int64_t index, const RValue* value, uint32_t attributes) {
    if (!store || index < 0) return false;
    if (index >= JS_MAX_STORE_ELEMENTS) {
        JS_ThrowRangeError("NoMessage");
        return false;
    }
    // Each return below this point has to pop the root again.
    GC_PushRoot(store);
    if (index >= store->m_slotCapacity) {
        // Growing by half keeps repeated pushes cheap. Writing index 8 at capacity 8 gives 12;
        // writing index 100 gives 101, as half more would not reach it.
        int64_t capacity = static_cast<int64_t>(store->m_slotCapacity) * 3 / 2;
        if (capacity < index + 1) capacity = index + 1;
        if (capacity > JS_MAX_STORE_ELEMENTS) capacity = JS_MAX_STORE_ELEMENTS;
        void* grown = MemoryManager::ReAlloc(store->m_slots, static_cast<uint64_t>(capacity) * sizeof(RValue), kTag,
                                             __LINE__);
        if (!grown) {
            GC_PopRoot();
            JS_ThrowRangeError("NoMessage");
            return false;
        }
        store->m_slots = static_cast<RValue*>(grown);
        for (int64_t i = store->m_slotCapacity; i < capacity; ++i) RValue_SetUnset(&store->m_slots[i]);
        store->m_slotCapacity = static_cast<int32_t>(capacity);
    }
    if (index >= store->m_slotCount) {
        // Skipped positions become undefined, not holes: with count 3, writing index 6 fills 3 to
        // 5 and makes the count 7.
        for (int64_t i = store->m_slotCount; i < index; ++i) {
            if (store->m_slots[i].kind == VALUE_UNSET) RValue_SetUndefined(&store->m_slots[i]);
        }
        store->m_slotCount = static_cast<int32_t>(index + 1);
    }
    JS_StoreCell(store, &store->m_slots[index], value, attributes);
    GC_PopRoot();
    return true;
}

void JS_ArrayGetOwnProperty(ZVObjectBase* object, RValue* out, const char* name) {
    RValue_SetUnset(out);
    int64_t index;
    if (ParseIndex(name, &index)) {
        ZVObjectBase* store = JS_ElementStore(object);
        // At or past the length there is no element: "in" and
        // hasOwnProperty answer false.
        if (store && index < store->m_slotCount) *out = store->m_slots[index];
        return;
    }
    JS_DefaultGetOwnProperty(object, out, name);
}

// Index names go to the store and others, "length" included, to the default routine. It returns 1
// when stored; without a store, 2 if throwFlag is set and otherwise 0.
int JS_ArrayDefineOwnProperty(ZVObjectBase* object, const char* name, RValue* descriptor, bool throwFlag) {
    int64_t index;
    if (ParseIndex(name, &index) && index <= 0xffffffffLL) {
        ZVObjectBase* store = JS_ElementStore(object);
        if (!store) return throwFlag ? 2 : 0;
        // A descriptor without attribute flags gets the default ones.
        return JS_StoreSet(store, index, descriptor, descriptor->flags ? descriptor->flags : JS_ATTR_WC) ? 1 : 0;
    }
    return JS_DefaultDefineOwnProperty(object, name, descriptor, throwFlag);
}

// Builds an array with its length pair, a back object in slot 0 and an empty store in slot 1. The
// array is rooted only while this runs, so a caller that allocates before handing it on must root
// it again.
ZVObjectBase* JS_NewArray(int64_t capacity) {
    if (capacity > JS_MAX_STORE_ELEMENTS) {
        JS_ThrowRangeError("NoMessage");
        return nullptr;
    }
    ZVObjectBase* array = JS_NewPlainObject(JS_ArrayPrototype, "Array");
    if (!array) {
        JS_ThrowRangeError("NoMessage");
        return nullptr;
    }
    GC_PushRoot(array);
    array->m_getOwnProperty = JS_ArrayGetOwnProperty;
    array->m_defineOwnProperty = JS_ArrayDefineOwnProperty;
    RValue v;
    if (ZVObjectBase* pair = LengthPair()) {
        RValue_SetObject(&v, pair);
        JS_SetOwn(array, "length", &v, JS_ATTR_WC);
    }
    ZVObjectBase* back = JS_NewPlainObject(JS_ObjectPrototype, "Object");
    if (back) {
        JS_SetOwnObject(back, "constructor", array, JS_ATTR_WC);
        RValue_SetObject(&v, back);
        JS_StoreCell(array, JS_SlotCell(array, 0, true), &v, 0);
    }
    ZVObjectBase* store = JS_NewElementStore(capacity);
    // A negative capacity passes the first check and is caught here.
    if (!store) {
        GC_PopRoot();
        JS_ThrowRangeError("NoMessage");
        return nullptr;
    }
    RValue_SetObject(&v, store);
    JS_StoreCell(array, JS_SlotCell(array, 1, true), &v, 0);
    GC_PopRoot();
    return array;
}

// A single number is a length and anything else is a list of elements: 3 gives three holes, while
// the text "3" gives one element.
void JS_ArrayConstruct(RValue* result, int argc, RValue* args) {
    if (argc == 1 && JS_IsNumberKind(RValue_Kind(&args[0]))) {
        const double n = JS_NumberOf(&args[0]);
        // Written as a negated condition so that NaN fails too. Negative numbers and fractions
        // such as 2.5 are also rejected.
        if (!(n >= 0 && n <= 4294967295.0 && n == std::floor(n)) || n > static_cast<double>(JS_MAX_STORE_ELEMENTS)) {
            JS_ThrowRangeError("NoMessage");
            return;
        }
        ZVObjectBase* array = JS_NewArray(static_cast<int64_t>(n));
        if (!array) return;
        JS_ElementStore(array)->m_slotCount = static_cast<int32_t>(n);  // all holes
        RValue_SetObject(result, array);
        return;
    }
    ZVObjectBase* array = JS_NewArray(argc);
    if (!array) return;
    ZVObjectBase* store = JS_ElementStore(array);
    for (int i = 0; i < argc; ++i) JS_StoreSet(store, i, &args[i], JS_ATTR_WC);
    RValue_SetObject(result, array);
}

// Returns whether the read was handled. For an Array that is true even out of range, with out set
// to undefined; for other objects, false means there is no such property and out is untouched.
bool JS_ArrayGetByKey(const RValue* container, const RValue* key, RValue* out) {
    if (!JS_IsObject(container)) return false;
    ZVObjectBase* object = container->obj;
    if (object->m_className && strcmp(object->m_className, "Array") == 0) {
        RValue_SetUndefined(out);
        if (RValue_Kind(key) == VALUE_UNDEFINED) return true;
        // A numeric key loses its fraction, so 2.7 reads element 2.
        const int32_t index = JS_IsNumberKind(RValue_Kind(key)) ? ZV_TruncToInt32(JS_NumberOf(key))
                                                                : RValue_AsInt32(key);
        ZVObjectBase* store = JS_ElementStore(object);
        if (store && index >= 0 && index < store->m_slotCount) {
            RValue_Copy(out, &store->m_slots[index]);
            if (out->kind == VALUE_UNSET) RValue_SetUndefined(out);
        }
        return true;
    }
    // Other objects are searched by name, so the key is converted to text first.
    RValue name;
    if (F_JS_ToString(&name, key) != 0) return false;
    RValue found;
    JS_GetProperty(object, &found, JS_TextOf(&name));
    JS_Release(&name);
    if (found.kind == VALUE_UNSET) return false;
    RValue_Copy(out, &found);
    return true;
}

// Holes and positions outside the array both read as undefined, so the caller cannot tell them
// apart.
void JS_ArrayGetElement(ZVObjectBase* array, int32_t key, RValue* result) {
    RValue_SetUndefined(result);
    ZVObjectBase* store = JS_ElementStore(array);
    if (store && key >= 0 && key < store->m_slotCount) {
        RValue_Copy(result, &store->m_slots[key]);
        if (result->kind == VALUE_UNSET) RValue_SetUndefined(result);
    }
}

void JS_NewArrayBuiltin(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // At least eight slots are reserved so that small arrays can grow without a new buffer; the
    // length is still argc, so three arguments give length 3.
    ZVObjectBase* array = JS_NewArray(argc > 8 ? argc : 8);
    if (!array) return;
    ZVObjectBase* store = JS_ElementStore(array);
    for (int i = 0; i < argc; ++i) JS_StoreSet(store, i, &args[i], JS_ATTR_ALL);
    RValue_SetObject(result, array);
}

void JS_NewQXLArray(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    JS_Release(result);
    result->arr = RefArray_Create(result);
    result->flags = 0;
    result->kind = VALUE_ARRAY;
    // Going down from the last index means the first write names the highest position, and the
    // later ones fall below it.
    for (int i = argc - 1; i >= 0; --i) Array_SetValue(result, &args[i], i);
}
