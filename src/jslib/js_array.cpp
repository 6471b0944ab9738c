// Array and Array.prototype: the generic methods work through the property
// core, the others on the element store of an Array.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "jslib/js_library.h"
#include "script/coercion.h"

namespace {

// Implements the script-visible Array methods and hooks them up to the prototype and constructor
// in JS_SetUpArray. There are two routes to an element. Generic methods such as Join, Reverse and
// Splice turn an index into a property name and go through GetElement, PutElement and
// DeleteElement, so they work on objects that merely have a length. Others take the element store
// from StoreOfThis and touch its slots directly, which needs a real Array. Any call back into
// script can resize or replace that store, so the callback methods fetch it again before they
// touch a slot.
struct Name {
    // The largest index, 4294967295, takes ten digits and a terminator, so sixteen bytes hold any
    // uint32_t.
    char text[16];
    explicit Name(uint32_t i) { snprintf(text, sizeof text, "%u", i); }
};

// Reads "length" through the property core and reduces it to 32 bits. A missing, NaN or infinite
// length counts as 0. The fraction is dropped and the rest wraps modulo 2^32, so 2.9 gives 2 and
// 4294967298 gives 2.
uint32_t LengthOf(ZVObjectBase* o) {
    RValue v;
    JS_Get(o, &v, "length");
    if (v.kind == VALUE_UNSET) return 0;
    double d = 0;
    if (JS_IsNumberKind(RValue_Kind(&v)) || RValue_Kind(&v) == VALUE_BOOL) {
        d = JS_NumberOf(&v);
    } else {
        RValue n;
        RValue_SetUndefined(&n);
        if (F_JS_ToNumber(&n, &v) == 0) d = JS_NumberOf(&n);
        JS_Release(&n);
    }
    JS_Release(&v);
    if (!std::isfinite(d)) return 0;
    // The step through int64_t keeps a negative remainder defined: -1 stays -1 there and then
    // becomes 4294967295 as uint32_t.
    return static_cast<uint32_t>(static_cast<int64_t>(std::fmod(std::trunc(d), 4294967296.0)));
}

// An Array keeps an accessor pair under this name, whose setter resizes the store; on other
// objects it is an ordinary property write.
void SetLength(ZVObjectBase* o, double n) {
    RValue v;
    RValue_SetReal(&v, n);
    JS_Put(o, &v, "length", true);
}

// Whether element i exists along the prototype chain; its value in out.
bool GetElement(ZVObjectBase* o, uint32_t i, RValue* out) {
    Name name(i);
    // Presence is asked separately because a hole and an element that holds undefined both come
    // out as undefined. The callers need the difference to decide between moving a value and
    // deleting the target.
    if (!JS_HasProperty(o, name.text)) {
        RValue_SetUndefined(out);
        return false;
    }
    JS_Get(o, out, name.text);
    // out holds a valid value on each path, so callers can release it without looking at the
    // return value.
    if (out->kind == VALUE_UNSET) RValue_SetUndefined(out);
    return true;
}
void PutElement(ZVObjectBase* o, uint32_t i, const RValue* v) { JS_Put(o, v, Name(i).text, true); }
void DeleteElement(ZVObjectBase* o, uint32_t i) { JS_DeleteProperty(o, Name(i).text, true); }

// The this object as an Array with its store, or null after TypeError
// "NoMessage".
ZVObjectBase* StoreOfThis(CInstance* self) {
    ZVObjectBase* o = JS_ThisObject(self);
    ZVObjectBase* store = JS_HasClass(o, "Array") ? JS_ElementStore(o) : nullptr;
    // The exception is already raised when null comes back, so a caller just returns.
    if (!store) JS_ThrowTypeError("NoMessage");
    return store;
}

void Construct(RValue* result, CScriptRef*, CInstance*, int argc, RValue* args) {
    JS_ArrayConstruct(result, argc, args);
}
void Call(RValue* result, CInstance*, CInstance*, int argc, RValue* args) { JS_ArrayConstruct(result, argc, args); }

void IsArray(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const RValue* v = JS_Arg(argc, args, 0);
    JS_ResultBool(result, JS_IsObject(v) && JS_HasClass(v->obj, "Array"));
}

// Builds the text in one pass, with "," unless a separator is given. Undefined and null elements
// add no text of their own but keep their separator.
void Join(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    ZVObjectBase* o = JS_ThisObject(self);
    if (!o) return JS_ThrowTypeError("NoMessage");
    std::string sep = ",";
    if (argc > 0) {
        const int status = JS_TextOfValue(&args[0], &sep);
        // Status 1 is turned into a TypeError here; other non-zero results end the method without
        // raising one.
        if (status == 1) JS_ThrowTypeError("Array.join : toString on seperator caused exception");
        if (status != 0) return;
    }
    const uint32_t len = LengthOf(o);
    std::string text;
    bool afterHole = true;  // nothing before the first element
    for (uint32_t i = 0; i < len; ++i) {
        RValue v;
        const bool present = GetElement(o, i, &v);
        // The separator is written before an element and left out after a hole. The elements 1,
        // hole, 3 give "1,3", while 1, undefined, 3 give "1,,3".
        if (!afterHole) text += sep;
        afterHole = !present;
        if (!present) continue;
        const uint32_t kind = RValue_Kind(&v);
        if (kind != VALUE_UNDEFINED && kind != VALUE_NULL) {
            std::string piece;
            const int status = JS_TextOfValue(&v, &piece);
            JS_Release(&v);
            if (status == 1) JS_ThrowTypeError("Array.join : toString on element caused exception");
            if (status != 0) return;
            text += piece;
        }
        JS_Release(&v);
        if (JS_ExceptionPending()) return;
    }
    JS_ResultText(result, text);
}

// Works like Join with a fixed comma, but the text of an element comes from calling its own
// toLocaleString.
void ToLocaleString(RValue* result, CInstance* self, CInstance*, int, RValue*) {
    ZVObjectBase* o = JS_ThisObject(self);
    if (!o) return JS_ThrowTypeError("NoMessage");
    const uint32_t len = LengthOf(o);
    std::string text;
    bool afterHole = true;
    for (uint32_t i = 0; i < len; ++i) {
        RValue v;
        const bool present = GetElement(o, i, &v);
        if (!afterHole) text += ",";
        afterHole = !present;
        const uint32_t kind = RValue_Kind(&v);
        if (!present || kind == VALUE_UNDEFINED || kind == VALUE_NULL) continue;
        // Primitives have no properties of their own to look up, so the value is first converted
        // to an object, and that object is both searched for the method and passed as its this.
        RValue object;
        RValue_SetUndefined(&object);
        const int status = F_JS_ToObject(&object, &v);
        JS_Release(&v);
        if (status == 1) JS_ThrowTypeError("Array.toLocaleString : toString on element caused exception");
        if (status != 0 || !JS_IsObject(&object)) return;
        RValue method;
        JS_Get(object.obj, &method, "toLocaleString");
        // An element whose toLocaleString is not callable adds nothing, though its separator
        // stays.
        if (JS_IsCallable(&method)) {
            RValue r;
            RValue_SetUndefined(&r);
            if (JS_CallFunctionObject(object.obj, &r, static_cast<CScriptRef*>(method.obj), 0, nullptr) != 0) {
                JS_Release(&r);
                return;
            }
            std::string piece;
            if (JS_TextOfValue(&r, &piece) == 0) text += piece;
            JS_Release(&r);
        }
        JS_Release(&method);
        if (JS_ExceptionPending()) return;
    }
    JS_ResultText(result, text);
}

// Delegates to whatever "join" the object has, so a script that replaces join also changes
// toString. It passes no arguments, which gives the default comma.
void ToString(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    ZVObjectBase* o = JS_ThisObject(self);
    if (!o) return JS_ThrowTypeError("NoMessage");
    RValue join;
    JS_Get(o, &join, "join");
    if (join.kind != VALUE_UNSET && JS_IsCallable(&join)) {
        JS_CallFunctionObject(o, result, static_cast<CScriptRef*>(join.obj), 0, nullptr);
        return;
    }
    JS_Release(&join);
    RValue f;
    JS_Get(JS_ObjectPrototype, &f, "toString");
    // Without a callable join, the native routine of Object.prototype.toString is run directly
    // with the original self and arguments.
    if (JS_IsCallable(&f)) static_cast<CScriptRef*>(f.obj)->m_nativeFunction(result, self, other, argc, args);
}

// Collects the this object and then the arguments into a new array. An Array is unpacked one
// level, so a nested array goes in as a single element; any other item is appended as its text.
void Concat(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    ZVObjectBase* a = JS_NewArray(0);
    if (!a) return;
    // Until it is returned, only this local refers to the new array, and the conversions below can
    // run script or allocate. The root keeps the collector from freeing it.
    GC_PushRoot(a);
    // Position -1 stands for the this object, so it takes the same path as the arguments and comes
    // first.
    for (int k = -1; k < argc && !JS_ExceptionPending(); ++k) {
        RValue item;
        if (k < 0) {
            ZVObjectBase* o = JS_ThisObject(self);
            if (o) RValue_SetObject(&item, o); else RValue_SetUndefined(&item);
        } else {
            item = args[k];
        }
        ZVObjectBase* store = JS_IsObject(&item) && JS_HasClass(item.obj, "Array") ? JS_ElementStore(item.obj) : nullptr;
        if (store) {
            for (int32_t i = 0; i < store->m_slotCount; ++i) {
                // Holes are left out and later elements close up: 1, hole, 3 contributes two
                // elements.
                if (store->m_slots[i].kind == VALUE_UNSET) continue;
                JS_ArrayPushValue(a, &store->m_slots[i]);
                // This leaves only the inner loop; the condition of the outer loop then sees the
                // pending exception and stops too.
                if (JS_ExceptionPending()) break;
            }
            continue;
        }
        std::string text;
        const int status = JS_TextOfValue(&item, &text);
        if (status == 1) JS_ThrowTypeError("Array.concat : toString on element caused exception");
        if (status != 0) break;
        JS_ArrayPushText(a, text.data(), text.size());
    }
    GC_PopRoot();
    if (!JS_ExceptionPending()) JS_ResultObject(result, a);
}

// Reads the last element, deletes it and then shortens the length. The read must come first
// because the delete drops the element. An empty object yields undefined and its length is not
// written.
void Pop(RValue* result, CInstance* self, CInstance*, int, RValue*) {
    ZVObjectBase* o = JS_ThisObject(self);
    if (!o) return JS_ThrowTypeError("NoMessage");
    const uint32_t len = LengthOf(o);
    if (len == 0) {
        JS_Release(result);
        RValue_SetUndefined(result);
        return;
    }
    RValue v;
    GetElement(o, len - 1, &v);
    // The value read above is moved into result, so v must not be released afterwards.
    JS_Release(result);
    *result = v;
    DeleteElement(o, len - 1);
    SetLength(o, len - 1);
}

void Push(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    ZVObjectBase* o = JS_ThisObject(self);
    if (!o) return JS_ThrowTypeError("NoMessage");
    ZVObjectBase* store = JS_HasClass(o, "Array") ? JS_ElementStore(o) : nullptr;
    // One argument on a real Array is written straight behind the last element. JS_StoreSet raises
    // the count itself, so no length write is needed.
    if (argc == 1 && store) {
        if (!JS_StoreSet(store, store->m_slotCount, &args[0], JS_ATTR_WC)) return;
        return JS_ResultNumber(result, store->m_slotCount);
    }
    const double len = LengthOf(o);
    for (int i = 0; i < argc && !JS_ExceptionPending(); ++i) {
        char name[32];
        // The name is made from a double so that it cannot wrap: with length 4294967295 the second
        // argument goes to "4294967296", not back to "0".
        snprintf(name, sizeof name, "%.0f", len + i);
        JS_Put(o, &args[i], name, true);
    }
    if (JS_ExceptionPending()) return;
    SetLength(o, len + argc);
    JS_ResultNumber(result, len + argc);
}

// Swaps pairs from both ends towards the middle, in place, and returns the same object. With
// length 5 it swaps 0 with 4 and 1 with 3 and leaves 2 alone.
void Reverse(RValue* result, CInstance* self, CInstance*, int, RValue*) {
    ZVObjectBase* o = JS_ThisObject(self);
    if (!o) return JS_ThrowTypeError("NoMessage");
    const uint32_t len = LengthOf(o);
    for (uint32_t lower = 0; lower < len / 2 && !JS_ExceptionPending(); ++lower) {
        const uint32_t upper = len - 1 - lower;
        RValue lv, uv;
        // Both values are read before either is written, or the first write would destroy the
        // second value.
        const bool hasLower = GetElement(o, lower, &lv);
        const bool hasUpper = GetElement(o, upper, &uv);
        // If only one side exists, its value moves across and the side it left is deleted, so a
        // hole is mirrored as a hole.
        if (hasUpper) PutElement(o, lower, &uv); else if (hasLower) DeleteElement(o, lower);
        if (hasLower) PutElement(o, upper, &lv); else if (hasUpper) DeleteElement(o, upper);
        JS_Release(&lv);
        JS_Release(&uv);
    }
    JS_ResultObject(result, o);
}

// Takes element 0 as the result, moves the others down by one and drops the last position. Walking
// upwards is needed, since each target has already been read when it is overwritten.
void Shift(RValue* result, CInstance* self, CInstance*, int, RValue*) {
    ZVObjectBase* o = JS_ThisObject(self);
    if (!o) return JS_ThrowTypeError("NoMessage");
    const uint32_t len = LengthOf(o);
    JS_Release(result);
    RValue_SetUndefined(result);
    if (len == 0) return SetLength(o, 0);
    GetElement(o, 0, result);
    for (uint32_t k = 1; k < len && !JS_ExceptionPending(); ++k) {
        RValue v;
        // A hole at k must delete k - 1; otherwise the old value there would show up twice.
        if (GetElement(o, k, &v)) PutElement(o, k - 1, &v); else DeleteElement(o, k - 1);
        JS_Release(&v);
    }
    // The move leaves the old last element in place, so it is deleted before the length shrinks.
    DeleteElement(o, len - 1);
    SetLength(o, len - 1);
}

// Turns a script position into one between 0 and len, counting negative ones from the end. For len
// 5, -2 gives 3, -9 gives 0 and 8 gives 5. A missing argument gives the fallback.
int64_t RelativeIndex(int argc, RValue* args, int i, int64_t len, int64_t fallback) {
    if (argc <= i) return fallback;
    // Widening to 64 bits lets len + v be computed for lengths up to 4294967295 without overflow.
    int64_t v = RValue_AsInt32(&args[i]);
    if (v < 0) return len + v < 0 ? 0 : len + v;
    return v > len ? len : v;
}

// Copies the positions from start up to but not including end into a new array. If start is not
// below end, the loop does not run and the array stays empty.
void Slice(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    ZVObjectBase* o = JS_ThisObject(self);
    if (!o) return JS_ThrowTypeError("NoMessage");
    const int64_t len = LengthOf(o);
    const int64_t start = RelativeIndex(argc, args, 0, len, 0);
    const int64_t end = RelativeIndex(argc, args, 1, len, len);
    ZVObjectBase* a = JS_NewArray(0);
    if (!a) return;
    GC_PushRoot(a);
    for (int64_t k = start; k < end && !JS_ExceptionPending(); ++k) {
        RValue v;
        // Subtracting start makes the copy begin at 0: with start 2, element 2 lands at 0 and
        // element 3 at 1.
        if (GetElement(o, static_cast<uint32_t>(k), &v)) JS_StoreSet(JS_ElementStore(a), k - start, &v, JS_ATTR_ALL);
        JS_Release(&v);
    }
    GC_PopRoot();
    JS_ResultObject(result, a);
}

// Works in four steps whose order matters: save the removed elements in a new array, move the tail
// to its new place, write the new items into the gap, and set the length. The saved elements are
// the result.
void Splice(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    ZVObjectBase* o = JS_ThisObject(self);
    if (!o) return JS_ThrowTypeError("NoMessage");
    const int64_t len = LengthOf(o);
    const int64_t start = RelativeIndex(argc, args, 0, len, 0);
    int64_t deleteCount = argc > 1 ? RValue_AsInt32(&args[1]) : 0;
    if (deleteCount < 0) deleteCount = 0;
    // Clamping to what lies behind start keeps every later index inside the old length: with len 5
    // and start 3, a count of 9 becomes 2.
    if (deleteCount > len - start) deleteCount = len - start;
    ZVObjectBase* a = JS_NewArray(0);
    if (!a) return;
    GC_PushRoot(a);
    for (int64_t k = 0; k < deleteCount; ++k) {
        RValue v;
        if (GetElement(o, static_cast<uint32_t>(start + k), &v)) JS_StoreSet(JS_ElementStore(a), k, &v, JS_ATTR_ALL);
        JS_Release(&v);
    }
    // The first two arguments are the start and the count; the rest are the items to insert.
    const int64_t itemCount = argc > 2 ? argc - 2 : 0;
    if (itemCount < deleteCount) {
        // The tail moves down, so it is walked upwards. With len 5, start 1, two removed and one
        // inserted, 3 goes to 2 and 4 goes to 3.
        for (int64_t k = start; k < len - deleteCount && !JS_ExceptionPending(); ++k) {
            RValue v;
            if (GetElement(o, static_cast<uint32_t>(k + deleteCount), &v))
                PutElement(o, static_cast<uint32_t>(k + itemCount), &v);
            else
                DeleteElement(o, static_cast<uint32_t>(k + itemCount));
            JS_Release(&v);
        }
        // Deletes the positions the shorter tail has left, in that example just 4. The counter is
        // signed, so the loop can end at -1 when nothing remains.
        for (int64_t k = len - 1; k >= len - deleteCount + itemCount; --k) DeleteElement(o, static_cast<uint32_t>(k));
    } else if (itemCount > deleteCount) {
        // The tail moves up, so it is walked downwards. With len 4, start 1, none removed and two
        // inserted, 3 goes to 5, 2 to 4 and 1 to 3; going upwards would overwrite 3 before it was
        // read.
        for (int64_t k = len - deleteCount - 1; k >= start && !JS_ExceptionPending(); --k) {
            RValue v;
            if (GetElement(o, static_cast<uint32_t>(k + deleteCount), &v))
                PutElement(o, static_cast<uint32_t>(k + itemCount), &v);
            else
                DeleteElement(o, static_cast<uint32_t>(k + itemCount));
            JS_Release(&v);
        }
    }
    for (int64_t k = 0; k < itemCount && !JS_ExceptionPending(); ++k)
        PutElement(o, static_cast<uint32_t>(start + k), &args[2 + k]);
    if (!JS_ExceptionPending()) SetLength(o, static_cast<double>(len - deleteCount + itemCount));
    GC_PopRoot();
    JS_ResultObject(result, a);
}

// Inserts the arguments before the first element directly in the store, keeping their order.
// Without arguments it changes nothing and reports the length.
void Unshift(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    ZVObjectBase* store = StoreOfThis(self);
    if (!store) return;
    const int64_t len = store->m_slotCount;
    if (argc > 0) {
        if (len + argc > JS_MAX_STORE_ELEMENTS) return JS_ThrowRangeError("NoMessage");
        // Grow through the last new slot, then move the elements up raw.
        RValue undefined;
        RValue_SetUndefined(&undefined);
        // One write grows both the buffer and the count to the final size. The buffer may move
        // here, so slot addresses must be taken afterwards.
        if (!JS_StoreSet(store, len + argc - 1, &undefined, JS_ATTR_WC)) return;
        // Old and new ranges can overlap, which is why this is memmove. With three elements and
        // two arguments, slots 0 to 2 go to 2 to 4.
        memmove(&store->m_slots[argc], &store->m_slots[0], static_cast<size_t>(len) * sizeof(RValue));
        // The low slots still hold bit copies of values that now belong to higher slots. Marking
        // them unset without a release keeps the writes below from releasing those values.
        for (int i = 0; i < argc; ++i) RValue_SetUnset(&store->m_slots[i]);
        for (int i = 0; i < argc; ++i) JS_StoreSet(store, i, &args[i], JS_ATTR_WC);
    }
    JS_ResultNumber(result, static_cast<double>(len + argc));
}

// ---- sort

struct SortState {
    // Null selects the default order by text.
    CScriptRef* comparator;
    // Set once a comparison or conversion fails; Compare and Sort then stop doing work, so no
    // further script runs.
    bool failed;
    // Points into the private copy made by SortMethod, which is not resized during the sort.
    RValue* elements;
    // The texts of primitive elements for the default order, made once:
    // their conversion has no effects, so one text serves every comparison.
    std::vector<std::string> texts;
    // Non-zero at i means texts[i] is valid; it stays 0 for objects, undefined and holes.
    std::vector<char> cached;
};

// The default order treats holes and undefined alike and puts them last.
bool IsAbsent(const RValue* v) { return v->kind == VALUE_UNSET || RValue_Kind(v) == VALUE_UNDEFINED; }

// Gives the cached text, or converts the element afresh into scratch. out then points at one of
// the two, so scratch must live as long as out is used.
bool TextOf(SortState& s, int32_t i, std::string* scratch, const std::string** out) {
    if (s.cached[static_cast<size_t>(i)]) {
        *out = &s.texts[static_cast<size_t>(i)];
        return true;
    }
    if (JS_TextOfValue(&s.elements[i], scratch) != 0) return false;
    *out = scratch;
    return true;
}

// Only the sign of the comparison counts; the call's number is truncated.
int Compare(SortState& s, int32_t xi, int32_t yi) {
    if (s.failed) return 0;
    RValue* x = &s.elements[xi];
    RValue* y = &s.elements[yi];
    if (s.comparator) {
        // These are borrowed bit copies, so they are not released. A comparator sees a hole as
        // undefined.
        RValue pair[2] = {*x, *y};
        if (pair[0].kind == VALUE_UNSET) RValue_SetUndefined(&pair[0]);
        if (pair[1].kind == VALUE_UNSET) RValue_SetUndefined(&pair[1]);
        RValue r;
        RValue_SetUndefined(&r);
        if (JS_CallFunctionObject(nullptr, &r, s.comparator, 2, pair) != 0) {
            s.failed = true;
            JS_Release(&r);
            return 0;
        }
        // NaN is neither below nor above 0, so a result that cannot be read as a number counts as
        // equal.
        double d = NAN;
        if (JS_IsNumberKind(RValue_Kind(&r)) || RValue_Kind(&r) == VALUE_BOOL) {
            d = JS_NumberOf(&r);
        } else {
            RValue n;
            RValue_SetUndefined(&n);
            if (F_JS_ToNumber(&n, &r) == 0) d = JS_NumberOf(&n);
            JS_Release(&n);
        }
        JS_Release(&r);
        // A comparator result of 0.5 or -0.9 truncates to zero and means equal; -1.5 still means
        // less.
        d = std::trunc(d);
        return d < 0 ? -1 : d > 0 ? 1 : 0;
    }
    // Two absent elements also give 1, which does no harm because Sort only asks whether the
    // result is below 0.
    if (IsAbsent(x)) return 1;
    if (IsAbsent(y)) return -1;
    std::string a, b;
    const std::string *ta = nullptr, *tb = nullptr;
    if (!TextOf(s, xi, &a, &ta) || !TextOf(s, yi, &b, &tb)) {
        s.failed = true;
        // A conversion that ran script may have left its own exception, which must not be
        // replaced.
        if (!JS_ExceptionPending())
            JS_ThrowTypeError("Could not convert array entry to string in call to Array.prototype.sort.");
        return 0;
    }
    // The order is by bytes of the text, so 10 sorts before 9.
    const int c = strcmp(ta->c_str(), tb->c_str());
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Quicksort of positions with the middle element as pivot; it recurses into
// the smaller part only, so the depth stays logarithmic.
void Sort(SortState& s, int32_t* e, int64_t lo, int64_t hi) {
    while (lo < hi && !s.failed) {
        // The pivot is parked at lo for the pass. Equal elements may change their relative order,
        // as the swaps are not stable.
        std::swap(e[lo], e[(lo + hi) / 2]);
        int64_t c = lo;
        for (int64_t j = lo + 1; j <= hi && !s.failed; ++j) {
            // Positions lo + 1 to c hold elements below the pivot. c rises at most once per j and
            // so never passes it, which keeps the indices in range even when a comparator
            // contradicts itself.
            if (Compare(s, e[j], e[lo]) < 0) std::swap(e[++c], e[j]);
        }
        // Puts the pivot between the two parts; it is final there and neither part includes it, so
        // every pass shrinks the range.
        std::swap(e[lo], e[c]);
        if (c - lo < hi - c) {
            Sort(s, e, lo, c - 1);
            lo = c + 1;
        } else {
            Sort(s, e, c + 1, hi);
            hi = c - 1;
        }
    }
}

// Sorts a list of positions over a private copy of the elements and writes the result back at the
// end. If anything fails before that, the array is left as the callbacks left it.
void SortMethod(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    SortState s{nullptr, false, nullptr, {}, {}};
    if (argc > 0) {
        if (!JS_IsCallable(&args[0])) return JS_ThrowTypeError("Could not call comparison function from Array.prototype.sort");
        s.comparator = static_cast<CScriptRef*>(args[0].obj);
    }
    ZVObjectBase* store = StoreOfThis(self);
    if (!store) return;
    ZVObjectBase* o = JS_ThisObject(self);
    const int32_t n = store->m_slotCount;
    // A private copy: a comparator that resizes the array cannot move the
    // elements under the sort.
    ZVObjectBase* copy = JS_NewElementStore(n);
    if (!copy) return JS_ThrowRangeError("NoMessage");
    GC_PushRoot(copy);
    for (int32_t i = 0; i < n; ++i) {
        if (store->m_slots[i].kind != VALUE_UNSET)
            JS_StoreCell(copy, &copy->m_slots[i], &store->m_slots[i], store->m_slots[i].flags);
    }
    // A new store starts with count 0 and the cells above were filled directly, so the count has
    // to be set by hand.
    copy->m_slotCount = n;
    s.elements = copy->m_slots;
    if (!s.comparator) {
        s.texts.resize(static_cast<size_t>(n));
        s.cached.assign(static_cast<size_t>(n), 0);
        for (int32_t i = 0; i < n; ++i) {
            const uint32_t kind = RValue_Kind(&s.elements[i]);
            // Converting an object can run script, so it is left to the comparison; undefined and
            // holes are ordered without any text.
            if (s.elements[i].kind == VALUE_UNSET || kind == VALUE_UNDEFINED || kind == VALUE_OBJECT) continue;
            if (JS_TextOfValue(&s.elements[i], &s.texts[static_cast<size_t>(i)]) == 0) s.cached[static_cast<size_t>(i)] = 1;
            if (JS_ExceptionPending()) {
                s.failed = true;
                break;
            }
        }
    }
    std::vector<int32_t> order(static_cast<size_t>(n));
    // Only these positions are swapped, so the cells and the cached texts keep matching indices.
    for (int32_t i = 0; i < n; ++i) order[static_cast<size_t>(i)] = i;
    if (!s.failed) Sort(s, order.data(), 0, static_cast<int64_t>(n) - 1);
    if (!s.failed) {
        // The comparator may have changed the array, so its store is fetched again. Elements it
        // added beyond the first n are not touched.
        store = JS_ElementStore(o);
        for (int32_t i = 0; store && i < n; ++i) {
            RValue* from = &copy->m_slots[order[static_cast<size_t>(i)]];
            // A sorted hole must empty its target, or an old element would remain there. Past the
            // current count there is nothing to clear.
            if (from->kind == VALUE_UNSET) {
                if (i < store->m_slotCount) {
                    JS_Release(&store->m_slots[i]);
                    RValue_SetUnset(&store->m_slots[i]);
                }
                continue;
            }
            if (!JS_StoreSet(store, i, from, from->flags)) break;
        }
    }
    GC_PopRoot();
    if (!JS_ExceptionPending()) JS_ResultObject(result, o);
}

// Scans the store upwards with strict equality and returns -1 if nothing matches. Holes never
// match, not even a search for undefined.
void IndexOf(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    ZVObjectBase* store = StoreOfThis(self);
    if (!store) return;
    RValue undefined;
    RValue_SetUndefined(&undefined);
    const RValue* v = argc > 0 ? &args[0] : &undefined;
    const int64_t len = store->m_slotCount;
    int64_t start = argc > 1 ? RValue_AsInt32(&args[1]) : 0;
    // A negative start counts from the end: with length 5, -2 starts at 3 and -9 at 0.
    if (start < 0) start = len + start < 0 ? 0 : len + start;
    for (int64_t i = start; i < len; ++i) {
        if (store->m_slots[i].kind != VALUE_UNSET && JS_StrictEquals(&store->m_slots[i], v))
            return JS_ResultNumber(result, static_cast<double>(i));
    }
    JS_ResultNumber(result, -1);
}

// Scans downwards from the start position. In an empty array the start becomes -1, the loop does
// not run and the answer is -1.
void LastIndexOf(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    ZVObjectBase* store = StoreOfThis(self);
    if (!store) return;
    RValue undefined;
    RValue_SetUndefined(&undefined);
    const RValue* v = argc > 0 ? &args[0] : &undefined;
    const int64_t len = store->m_slotCount;
    int64_t start = argc > 1 ? RValue_AsInt32(&args[1]) : len - 1;
    if (start > len - 1) start = len - 1;
    for (int64_t i = start; i >= 0; --i) {
        if (store->m_slots[i].kind != VALUE_UNSET && JS_StrictEquals(&store->m_slots[i], v))
            return JS_ResultNumber(result, static_cast<double>(i));
    }
    JS_ResultNumber(result, -1);
}

// The values index kIterNames, so both lists must keep the same order.
enum IterKind { EVERY, SOME, FOR_EACH, MAP, FILTER };
const char* const kIterNames[] = {"every", "some", "forEach", "map", "filter"};

// Shared loop of the five callback methods; kind decides what is done with the callback's answer.
// The length is fixed at the start, so elements the callback appends are not visited.
void Iterate(IterKind kind, RValue* result, CInstance* self, int argc, RValue* args) {
    char message[128];
    if (argc < 1 || !JS_IsCallable(&args[0])) {
        snprintf(message, sizeof message, "Could not call comparison function from Array.prototype.%s", kIterNames[kind]);
        return JS_ThrowTypeError(message);
    }
    ZVObjectBase* o = JS_ThisObject(self);
    ZVObjectBase* store = StoreOfThis(self);
    if (!store) return;
    CScriptRef* f = static_cast<CScriptRef*>(args[0].obj);
    // A second argument that is not an object is ignored and the callback gets a null this.
    ZVObjectBase* thisArg = argc > 1 && JS_IsObject(&args[1]) ? args[1].obj : nullptr;
    const int32_t len = store->m_slotCount;
    ZVObjectBase* out = kind == MAP || kind == FILTER ? JS_NewArray(kind == MAP ? len : 0) : nullptr;
    if ((kind == MAP || kind == FILTER) && !out) return;
    if (out) GC_PushRoot(out);
    // Giving the mapped array its full length up front leaves holes where the source has holes.
    if (kind == MAP) JS_ElementStore(out)->m_slotCount = len;
    // With no elements to test, every answers true and some answers false.
    bool answer = kind == EVERY;
    for (int32_t i = 0; i < len; ++i) {
        // The previous callback may have shortened the array or replaced its store, so store and
        // bounds are checked again for each element.
        store = JS_ElementStore(o);
        if (!store || i >= store->m_slotCount || store->m_slots[i].kind == VALUE_UNSET) continue;
        RValue call[3];
        // The value is copied because the callback may overwrite or free the slot it came from. It
        // is the only entry of call that is released.
        RValue_Copy(&call[0], &store->m_slots[i]);
        RValue_SetReal(&call[1], i);
        RValue_SetObject(&call[2], o);
        RValue r;
        RValue_SetUndefined(&r);
        const int status = JS_CallFunctionObject(thisArg, &r, f, 3, call);
        JS_Release(&call[0]);
        if (status != 0) {
            JS_Release(&r);
            // An exception raised by the callback is kept; the general message is used only when
            // none is pending.
            if (!JS_ExceptionPending()) {
                snprintf(message, sizeof message, "Type error occurred in function called by Array.prototype.%s",
                         kIterNames[kind]);
                JS_ThrowTypeError(message);
            }
            break;
        }
        const bool truthy = kind == FOR_EACH || kind == MAP ? false : JS_ToBoolean(&r);
        if (kind == MAP) JS_StoreSet(JS_ElementStore(out), i, &r, JS_ATTR_ALL);
        JS_Release(&r);
        if (kind == EVERY && !truthy) { answer = false; break; }
        if (kind == SOME && truthy) { answer = true; break; }
        if (kind == FILTER && truthy) {
            // The element is read after the callback, so a value the callback changed goes in as
            // changed, and one it cut off is left out.
            store = JS_ElementStore(o);
            if (store && i < store->m_slotCount) {
                RValue e = store->m_slots[i];
                if (e.kind == VALUE_UNSET) RValue_SetUndefined(&e);
                JS_ArrayPushValue(out, &e);
            }
        }
    }
    if (out) GC_PopRoot();
    if (JS_ExceptionPending()) return;
    if (kind == EVERY || kind == SOME) return JS_ResultBool(result, answer);
    if (kind == FOR_EACH) {
        JS_Release(result);
        RValue_SetUndefined(result);
        return;
    }
    JS_ResultObject(result, out);
}

void Every(RValue* r, CInstance* s, CInstance*, int c, RValue* a) { Iterate(EVERY, r, s, c, a); }
void Some(RValue* r, CInstance* s, CInstance*, int c, RValue* a) { Iterate(SOME, r, s, c, a); }
void ForEach(RValue* r, CInstance* s, CInstance*, int c, RValue* a) { Iterate(FOR_EACH, r, s, c, a); }
void Map(RValue* r, CInstance* s, CInstance*, int c, RValue* a) { Iterate(MAP, r, s, c, a); }
void Filter(RValue* r, CInstance* s, CInstance*, int c, RValue* a) { Iterate(FILTER, r, s, c, a); }

// Folds the elements into one value, upwards or downwards. Adding up 1, 2, 3 without an initial
// value starts with acc 1 at index 1 and goes through 3 to 6.
void Reduce(bool right, RValue* result, CInstance* self, int argc, RValue* args) {
    const char* name = right ? "reduceRight" : "reduce";
    char message[128];
    if (argc < 1 || !JS_IsCallable(&args[0])) {
        snprintf(message, sizeof message, "Could not call comparison function from Array.prototype.%s", name);
        return JS_ThrowTypeError(message);
    }
    ZVObjectBase* o = JS_ThisObject(self);
    ZVObjectBase* store = StoreOfThis(self);
    if (!store) return;
    CScriptRef* f = static_cast<CScriptRef*>(args[0].obj);
    const int64_t len = store->m_slotCount;
    // The index is signed so that the downward walk can end at -1; an empty array starts outside
    // the range in either direction.
    int64_t i = right ? len - 1 : 0;
    const int64_t step = right ? -1 : 1;
    RValue acc;
    RValue_SetUndefined(&acc);
    if (argc >= 2) {
        RValue_Copy(&acc, &args[1]);
    } else {
        while (i >= 0 && i < len && store->m_slots[i].kind == VALUE_UNSET) i += step;
        // Without an initial value there must be an element to start from.
        if (i < 0 || i >= len) return JS_ThrowTypeError("NoMessage");
        RValue_Copy(&acc, &store->m_slots[i]);
        i += step;
    }
    for (; i >= 0 && i < len; i += step) {
        store = JS_ElementStore(o);
        if (!store || i >= store->m_slotCount || store->m_slots[i].kind == VALUE_UNSET) continue;
        RValue call[3];
        call[0] = acc;
        RValue_Copy(&call[1], &store->m_slots[i]);
        RValue_SetReal(&call[2], static_cast<double>(i));
        RValue r;
        RValue_SetUndefined(&r);
        const int status = JS_CallFunctionObject(nullptr, &r, f, 3, call);
        JS_Release(&call[1]);
        // The call has finished with the old accumulator, so it is released and the return value
        // takes its place without a copy.
        JS_Release(&acc);
        acc = r;
        if (status != 0) {
            if (!JS_ExceptionPending()) {
                snprintf(message, sizeof message, "Type error occurred in function called by Array.prototype.%s", name);
                JS_ThrowTypeError(message);
            }
            JS_Release(&acc);
            return;
        }
    }
    JS_Release(result);
    *result = acc;
}
void ReduceLeft(RValue* r, CInstance* s, CInstance*, int c, RValue* a) { Reduce(false, r, s, c, a); }
void ReduceRight(RValue* r, CInstance* s, CInstance*, int c, RValue* a) { Reduce(true, r, s, c, a); }

}  // namespace

// Needs JS_ObjectPrototype to exist and must run before the first array is made, because
// JS_NewArray takes JS_ArrayPrototype as it then stands.
void JS_SetUpArray() {
    // The class differs from "Array", so methods that go through StoreOfThis raise a TypeError
    // when called on the prototype itself.
    ZVObjectBase* prototype = JS_NewPlainObject(JS_ObjectPrototype, "[[Array]]");
    if (!prototype) return;
    JS_ArrayPrototype = prototype;
    struct Member {
        const char* name;
        int length;
        BuiltinHandler routine;
    };
    static const Member kMembers[] = {
        {"toString", 0, ToString}, {"toLocaleString", 0, ToLocaleString}, {"concat", 1, Concat},
        {"join", 0, Join},         {"pop", 0, Pop},                       {"push", 1, Push},
        {"reverse", 0, Reverse},   {"shift", 0, Shift},                   {"slice", 2, Slice},
        {"sort", 1, SortMethod},   {"splice", 2, Splice},                 {"unshift", 1, Unshift},
        {"indexOf", 1, IndexOf},   {"lastIndexOf", 1, LastIndexOf},       {"every", 1, Every},
        {"some", 1, Some},         {"forEach", 1, ForEach},               {"map", 1, Map},
        {"filter", 1, Filter},     {"reduce", 1, ReduceLeft},             {"reduceRight", 1, ReduceRight},
    };
    for (const Member& m : kMembers) JS_AddMethod(prototype, m.name, m.routine, m.length, JS_ATTR_WC);
    CScriptRef* constructor = JS_MakeConstructor("Array", Call, Construct, 0, prototype);
    // Attached to the constructor, not the prototype, so scripts call it as Array.isArray.
    if (constructor) JS_AddMethod(constructor, "isArray", IsArray, 0, 0);
}
