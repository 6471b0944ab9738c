// The least of the script object library that the interpreter needs (the
// jslib services declared in script/script.h), until the library itself is
// built: it then takes these functions over and this file goes.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/memory_manager.h"
#include "script/number_parse.h"
#include "script/script.h"
#include "script/script_object.h"
#include "script/variable_names.h"
#include "script/vm.h"

namespace {

// Handed to MemoryManager::Alloc together with the line number when JS_TryPush allocates a try
// entry.
const char kTag[] = "Files/Object/ZVObject";

// Folds the storage kinds of a value into the types that the comparison functions tell apart. The
// three numeric kinds become one Number, so an int32 5 and a real 5 count as the same type. Kinds
// without a case in TypeOf end up as Other.
enum class JsType { Undefined, Null, Number, Bool, String, Object, Other };

JsType TypeOf(const RValue* v) {
    switch (RValue_Kind(v)) {
        case VALUE_UNDEFINED:
            return JsType::Undefined;
        case VALUE_NULL:
            return JsType::Null;
        case VALUE_REAL:
        case VALUE_INT32:
        case VALUE_INT64:
            return JsType::Number;
        case VALUE_BOOL:
            return JsType::Bool;
        case VALUE_STRING:
            return JsType::String;
        case VALUE_OBJECT:
            return JsType::Object;
        default:
            return JsType::Other;
    }
}

// Reads a number whatever its storage. The default branch takes the real field, which is right for
// VALUE_REAL and also for VALUE_BOOL, since booleans keep their value there. The caller has to
// check the type first: for a string or an object the field means nothing.
double NumberOf(const RValue* v) {
    switch (RValue_Kind(v)) {
        case VALUE_INT32:
            return v->i32;
        case VALUE_INT64:
            return static_cast<double>(v->i64);
        default:
            return v->real;
    }
}

// Yields an empty text for a missing string or missing characters, so callers can pass the result
// straight to strcmp and snprintf. The pointer belongs to the value and must not be used after
// that value is released.
inline const char* TextOf(const RValue* v) { return v->str && v->str->text ? v->str->text : ""; }

// Sets the value to undefined after freeing it, so that no pointer to the freed data stays behind
// in the cell.
inline void Release(RValue* v) {
    if (RValue_KindNeedsRelease(v->kind)) RValue_Free(v);
    RValue_SetUndefined(v);
}

// The shortest digits that read back as d, in the number-to-text form of
// the script language ("0.1", "1e+21", "1.5e-7", "123").
void FormatNumber(double d, char* out, size_t size) {
    if (std::isnan(d)) {
        snprintf(out, size, "NaN");
        return;
    }
    if (std::isinf(d)) {
        snprintf(out, size, d < 0 ? "-Infinity" : "Infinity");
        return;
    }
    // Negative zero also compares equal to 0 and so prints as "0" without a sign.
    if (d == 0) {
        snprintf(out, size, "0");
        return;
    }
    char scientific[40];
    // Tries one significant digit first and adds digits until the text reads back as exactly d.
    // Seventeen digits are enough for any finite double, so the loop ends with a text that
    // round-trips.
    for (int precision = 1; precision <= 17; ++precision) {
        snprintf(scientific, sizeof scientific, "%.*e", precision - 1, d);
        if (strtod(scientific, nullptr) == d) break;
    }
    // scientific is [-]D[.DDD]e[+-]X: gather the digits and the exponent.
    const char* p = scientific;
    bool negative = *p == '-';
    if (negative) ++p;
    char digits[24];
    int k = 0;
    for (; *p && *p != 'e'; ++p) {
        if (*p != '.') digits[k++] = *p;
    }
    while (k > 1 && digits[k - 1] == '0') --k;
    digits[k] = '\0';
    // The printed exponent counts from the first digit, hence the + 1. 123 prints as "1.23e+02",
    // giving digits "123", k = 3 and n = 3. 0.1 prints as "1e-01", giving digits "1", k = 1 and n
    // = 0.
    int n = atoi(p + 1) + 1;  // the decimal point sits after n digits
    char* o = out;
    // One byte is kept back for the terminator. put drops characters that no longer fit, so a
    // small buffer gives a cut text and not an overrun. size must be at least 1.
    char* end = out + size - 1;
    auto put = [&](char c) {
        if (o < end) *o++ = c;
    };
    if (negative) put('-');
    // The branches place the decimal point by n. With k <= n the number is whole and is padded
    // with zeros: digits "12" and n = 4 give "1200". With 0 < n < k the point falls inside: "125"
    // and n = 2 give "12.5". From n = 0 down to -5 zeros follow "0.": "1" and n = -5 give
    // "0.000001". The rest takes an exponent: 1e21 has n = 22 and gives "1e+21".
    if (k <= n && n <= 21) {
        for (int i = 0; i < k; ++i) put(digits[i]);
        for (int i = k; i < n; ++i) put('0');
    } else if (0 < n && n <= 21) {
        for (int i = 0; i < n; ++i) put(digits[i]);
        put('.');
        for (int i = n; i < k; ++i) put(digits[i]);
    } else if (-6 < n && n <= 0) {
        put('0');
        put('.');
        for (int i = 0; i < -n; ++i) put('0');
        for (int i = 0; i < k; ++i) put(digits[i]);
    } else {
        put(digits[0]);
        if (k > 1) {
            put('.');
            for (int i = 1; i < k; ++i) put(digits[i]);
        }
        char exponent[16];
        snprintf(exponent, sizeof exponent, "e%c%d", n - 1 >= 0 ? '+' : '-', std::abs(n - 1));
        for (const char* e = exponent; *e; ++e) put(*e);
    }
    *o = '\0';
}

// Code points of a UTF-8 text, one at a time.
uint32_t NextCodePoint(const unsigned char*& p) {
    uint32_t c = *p++;
    // The lead byte tells how many continuation bytes follow, and the shifted mask on the next
    // line strips its length bits: 0x1f, 0x0f or 0x07 remain for one, two or three of them. The
    // bytes C3 A9 give 3, then (3 << 6) | 0x29 = 0xE9.
    int extra = c >= 0xf0 ? 3 : c >= 0xe0 ? 2 : c >= 0xc0 ? 1 : 0;
    if (extra) c &= 0x3fu >> extra;
    // Stops early at a byte that is no continuation byte. The terminating zero is such a byte, so
    // a sequence cut short at the end of the text does not carry p past it.
    for (; extra > 0 && (*p & 0xc0) == 0x80; --extra) c = (c << 6) | (*p++ & 0x3f);
    return c;
}

// A named property cell of the object itself, or null.
RValue* OwnNamedCell(ZVObjectBase* object, const char* name) {
    int32_t slot = Variable_FindSlot(object, name);
    return slot < 0 ? nullptr : JS_OwnPropertyCell(object, slot);
}

// Builds the error object that ThrowError throws, or returns null when the allocation fails.
// className is stored as a pointer, so it must outlive the object; the callers here pass literals.
// Both properties are added without the enumerable flag.
ZVObjectBase* MakeError(const char* className, const char* message) {
    ZVObjectBase* error = ZVObjectBase_Alloc(0, VALUE_UNSET, false);
    if (!error) return nullptr;
    error->m_className = className;
    error->AddString("message", message, RVALUE_FLAG_WRITABLE | RVALUE_FLAG_CONFIGURABLE);
    error->AddString("name", className, RVALUE_FLAG_WRITABLE | RVALUE_FLAG_CONFIGURABLE);
    return error;
}

void ThrowError(const char* className, const char* message) {
    RValue value;
    RValue_SetObject(&value, MakeError(className, message));
    // With no error object to throw, the bare message is thrown as a string, so that the script
    // still sees an exception.
    if (!value.obj) RValue_InitString(&value, message);
    // JS_Throw stores its own copy of the value for the handler, which is why the local one is
    // released afterwards.
    JS_Throw(&value);
    Release(&value);
}

// Text of a thrown value for the unhandled-exception report.
void DescribeException(const RValue* value, char* out, size_t size) {
    if (RValue_Kind(value) == VALUE_OBJECT && value->obj) {
        // Looks at the object's own cell only, so no script code runs while the report is put
        // together. An inherited message is not found, and the class name then stands alone.
        RValue* message = OwnNamedCell(value->obj, "message");
        const char* className = value->obj->m_className ? value->obj->m_className : "Object";
        if (message && RValue_Kind(message) == VALUE_STRING) {
            snprintf(out, size, "%s: %s", className, TextOf(message));
        } else {
            snprintf(out, size, "%s", className);
        }
        return;
    }
    RValue text;
    // text needs a release only on success: F_JS_ToString leaves undefined in it when it fails.
    // The name of the value's kind serves as the report in that case.
    if (F_JS_ToString(&text, value) == 0) {
        snprintf(out, size, "%s", TextOf(&text));
        Release(&text);
    } else {
        snprintf(out, size, "%s", RValue_KindName(value));
    }
}

}  // namespace

// ------------------------------------------------------------------ conversions

int F_JS_ToPrimitive(RValue* out, const RValue* in, int hint) {
    // Primitives are copied through unchanged. For an object the result is 0 with a primitive in
    // out, 1 when neither member gives one, or 2 when a called member left an exception pending.
    // In the last two cases out is undefined, and callers rely on the difference: after 2 they
    // must not throw again.
    switch (RValue_Kind(in)) {
        case VALUE_REAL:
        case VALUE_STRING:
        case VALUE_UNDEFINED:
        case VALUE_INT32:
        case VALUE_INT64:
        case VALUE_NULL:
        case VALUE_BOOL:
            RValue_Copy(out, in);
            return 0;
        case VALUE_OBJECT: {
            // The object's default value: its valueOf or toString member.
            const char* order[2] = {hint == 1 ? "toString" : "valueOf", hint == 1 ? "valueOf" : "toString"};
            for (const char* name : order) {
                RValue member;
                RValue_SetUnset(&member);
                // A null object leaves member unset, so that the callable test decides what
                // happens next.
                if (in->obj) JS_GetProperty(in->obj, &member, name);
                if (JS_IsCallable(&member)) {
                    RValue result;
                    RValue_SetUndefined(&result);
                    int rc = JS_Call(in->obj, &result, &member, 0, nullptr);
                    Release(&member);
                    // Checked before rc, because a member that threw has no usable result. Going
                    // on to the second member would run more script code with the exception still
                    // pending.
                    if (VM_PendingException.pending) {
                        Release(&result);
                        RValue_SetUndefined(out);
                        return 2;
                    }
                    if (rc == 0 && TypeOf(&result) != JsType::Object && TypeOf(&result) != JsType::Other) {
                        // Moves the result to out byte by byte. The reference it holds now belongs
                        // to out, so result is deliberately not released here.
                        memcpy(out, &result, sizeof result);
                        return 0;
                    }
                    // The member returned an object or failed, so its result is dropped and the
                    // next name in the order is tried.
                    Release(&result);
                } else {
                    Release(&member);
                }
            }
            RValue_SetUndefined(out);
            return 1;
        }
        default:
            ZVError("unhandled type for F_JS_ToPrimitive (%d)", static_cast<int>(RValue_Kind(in)));
            RValue_SetUndefined(out);
            return 1;
    }
}

int F_JS_ToString(RValue* out, const RValue* in) {
    char text[40];
    switch (RValue_Kind(in)) {
        case VALUE_STRING:
            RValue_Copy(out, in);
            return 0;
        case VALUE_REAL:
            FormatNumber(in->real, text, sizeof text);
            break;
        case VALUE_INT32:
            snprintf(text, sizeof text, "%d", in->i32);
            break;
        case VALUE_INT64:
            snprintf(text, sizeof text, "%lld", static_cast<long long>(in->i64));
            break;
        case VALUE_BOOL:
            snprintf(text, sizeof text, "%s", in->real != 0 ? "true" : "false");
            break;
        case VALUE_UNDEFINED:
            snprintf(text, sizeof text, "undefined");
            break;
        case VALUE_NULL:
            snprintf(text, sizeof text, "null");
            break;
        case VALUE_OBJECT: {
            RValue primitive;
            // Hint 1 asks for toString before valueOf. The recursion goes one level deep, since a
            // successful F_JS_ToPrimitive gives a kind other than an object. Its status is handed
            // on, so callers can still tell a failed conversion (1) from a pending exception (2).
            int rc = F_JS_ToPrimitive(&primitive, in, 1);
            if (rc != 0) {
                RValue_SetUndefined(out);
                return rc;
            }
            rc = F_JS_ToString(out, &primitive);
            Release(&primitive);
            return rc;
        }
        default:
            RValue_SetUndefined(out);
            return 1;
    }
    RValue_InitString(out, text);
    out->flags = 0;
    out->kind = VALUE_STRING;
    return 0;
}

int F_JS_ToInt32(RValue* out, const RValue* in) {
    int rc = F_JS_ToNumber(out, in);
    if (rc != 0) return rc;
    double d = out->real;
    double result = 0;
    if (std::isfinite(d) && d != 0) {
        // Wraps the truncated value into the signed 32-bit range, working in doubles so that no
        // cast can overflow. 4294967295 is at least 2^31 and becomes -1. 3000000000 becomes
        // -1294967296. A value of -1 is first raised to 4294967295 and then lowered to -1 again.
        // NaN and the infinities skip this and give 0.
        double m = std::fmod(std::trunc(d), 4294967296.0);
        if (m < 0) m += 4294967296.0;
        if (m >= 2147483648.0) m -= 4294967296.0;
        result = m;
    }
    RValue_SetReal(out, result);
    return 0;
}

int F_JS_ToUint32(RValue* out, const RValue* in) {
    int rc = F_JS_ToNumber(out, in);
    if (rc != 0) return rc;
    double d = out->real;
    double result = 0;
    // Narrowing the unsigned 64-bit value keeps its low 32 bits, so -1 becomes 4294967295. The
    // result is stored as a real because a signed 32-bit field could not hold the upper half of
    // the range.
    if (std::isfinite(d) && d != 0) result = static_cast<uint32_t>(static_cast<uint64_t>(ZV_TruncToInt64(d)));
    RValue_SetReal(out, result);
    return 0;
}

int F_JS_ToObject(RValue* out, const RValue* in) {
    // Wrapper objects for primitives come with the library.
    if (RValue_Kind(in) == VALUE_OBJECT && in->obj) {
        RValue_Copy(out, in);
        return 0;
    }
    RValue_SetUndefined(out);
    return 1;
}

bool JS_ToBoolean(const RValue* value) {
    switch (RValue_Kind(value)) {
        case VALUE_REAL:
        case VALUE_BOOL:
            // Booleans keep their value in the real field and share this test. NaN needs its own
            // check because NaN != 0 is true in C++.
            return value->real != 0 && !std::isnan(value->real);
        case VALUE_INT32:
            return value->i32 != 0;
        case VALUE_INT64:
            return value->i64 != 0;
        case VALUE_STRING:
            // Tests the length and not the content, so "0" and "false" are true and only an empty
            // or missing string is false.
            return value->str && value->str->length > 0;
        case VALUE_OBJECT:
            return true;
        case VALUE_UNDEFINED:
        case VALUE_NULL:
            return false;
        default:
            ZVError("unhandled type (%d) for JS_ToBoolean", static_cast<int>(RValue_Kind(value)));
            return false;
    }
}

// ------------------------------------------------------------------ comparisons

int JS_RelationalCompare(RValue* out, const RValue* x, const RValue* y, bool leftFirst) {
    RValue px, py;
    // Both start as undefined so that the failure path can release them even when the second
    // conversion never ran.
    RValue_SetUndefined(&px);
    RValue_SetUndefined(&py);
    int rc;
    // The conversions can call script code with side effects, so their order shows. leftFirst lets
    // a caller that swaps its operands still have them evaluated in source order.
    if (leftFirst) {
        rc = F_JS_ToPrimitive(&px, x, 0);
        if (rc == 0) rc = F_JS_ToPrimitive(&py, y, 0);
    } else {
        rc = F_JS_ToPrimitive(&py, y, 0);
        if (rc == 0) rc = F_JS_ToPrimitive(&px, x, 0);
    }
    if (rc != 0) {
        Release(&px);
        Release(&py);
        // A status of 2 means that an exception is already pending, so only a plain failure throws
        // here.
        if (rc == 1) JS_ThrowTypeError("Comparison failed to convert left argument to primitive value.");
        return rc;
    }
    if (TypeOf(&px) == JsType::String && TypeOf(&py) == JsType::String) {
        const unsigned char* a = reinterpret_cast<const unsigned char*>(TextOf(&px));
        const unsigned char* b = reinterpret_cast<const unsigned char*>(TextOf(&py));
        int order = 0;
        // Compares code point by code point up to the first difference or the end of one text. For
        // "a" and "ab" the loop ends with order 0 and b still has a character left, so order
        // becomes -1 and out is 1.
        while (*a && *b && order == 0) {
            uint32_t ca = NextCodePoint(a);
            uint32_t cb = NextCodePoint(b);
            order = ca < cb ? -1 : ca > cb ? 1 : 0;
        }
        if (order == 0) order = *a ? 1 : *b ? -1 : 0;
        RValue_SetReal(out, order < 0 ? 1.0 : 0.0);
    } else {
        RValue nx, ny;
        rc = F_JS_ToNumber(&nx, &px);
        if (rc == 0) rc = F_JS_ToNumber(&ny, &py);
        if (rc != 0) {
            Release(&px);
            Release(&py);
            return rc;
        }
        // Undefined stands for "not comparable". It is kept apart from 0 because a caller that
        // negates the result, as for x >= y, would otherwise turn a NaN comparison into true.
        if (std::isnan(nx.real) || std::isnan(ny.real)) {
            RValue_SetUndefined(out);
        } else {
            RValue_SetReal(out, nx.real < ny.real ? 1.0 : 0.0);
        }
    }
    Release(&px);
    Release(&py);
    return 0;
}

int JS_LooseEquals(RValue* out, const RValue* x, const RValue* y) {
    JsType tx = TypeOf(x);
    JsType ty = TypeOf(y);
    bool equal = false;
    if (tx == ty) {
        switch (tx) {
            case JsType::Undefined:
            case JsType::Null:
                equal = true;
                break;
            case JsType::Number:
                equal = NumberOf(x) == NumberOf(y);
                break;
            case JsType::Bool:
                equal = (x->real != 0) == (y->real != 0);
                break;
            case JsType::String:
                equal = strcmp(TextOf(x), TextOf(y)) == 0;
                break;
            default:
                // Objects are equal only by identity: two objects with the same content differ.
                equal = x->ptr == y->ptr;
                break;
        }
    } else if ((tx == JsType::Undefined && ty == JsType::Null) || (tx == JsType::Null && ty == JsType::Undefined)) {
        equal = true;
    } else if (tx == JsType::Bool || ty == JsType::Bool ||
               (tx == JsType::Number && ty == JsType::String) || (tx == JsType::String && ty == JsType::Number)) {
        // Booleans and strings meet numbers as numbers.
        RValue nx, ny;
        if (F_JS_ToNumber(&nx, x) != 0) {
            JS_ThrowTypeError("Failed to convert left-hand-side of == to a number.");
            return 1;
        }
        if (F_JS_ToNumber(&ny, y) != 0) {
            JS_ThrowTypeError("Failed to convert right-hand-side of == to a number.");
            return 1;
        }
        if (tx == JsType::Bool || ty == JsType::Bool) return JS_LooseEquals(out, &nx, &ny);
        // A text that is not a number converts to NaN, which equals nothing, so 1 == "abc" is
        // false while 1 == "1" is true.
        equal = nx.real == ny.real;
    } else if (tx == JsType::Object && (ty == JsType::Number || ty == JsType::String)) {
        RValue px;
        if (F_JS_ToPrimitive(&px, x, 0) != 0) {
            JS_ThrowTypeError("Failed to convert left-hand-side of == to a primitive.");
            return 1;
        }
        // px is now a primitive, so the recursion cannot come back to this branch. It has to be
        // released after the comparison, as it may hold a string that valueOf or toString
        // returned.
        int rc = JS_LooseEquals(out, &px, y);
        Release(&px);
        return rc;
    } else if (ty == JsType::Object && (tx == JsType::Number || tx == JsType::String)) {
        RValue py;
        if (F_JS_ToPrimitive(&py, y, 0) != 0) {
            JS_ThrowTypeError("Failed to convert right-hand-side of == to a primitive.");
            return 1;
        }
        int rc = JS_LooseEquals(out, x, &py);
        Release(&py);
        return rc;
    }
    // Pairs that match none of the branches, such as null with 0 or undefined with a string,
    // arrive here with equal still false.
    RValue_SetReal(out, equal ? 1.0 : 0.0);
    return 0;
}

bool JS_StrictEquals(const RValue* x, const RValue* y) {
    JsType tx = TypeOf(x);
    JsType ty = TypeOf(y);
    bool xNumeric = tx == JsType::Number || tx == JsType::Bool;
    bool yNumeric = ty == JsType::Number || ty == JsType::Bool;
    if (xNumeric && yNumeric) {
        // Two 64-bit integers are compared as integers because a double is exact only up to 2^53:
        // 9007199254740992 and 9007199254740993 would look equal after conversion.
        if (RValue_Kind(x) == VALUE_INT64 && RValue_Kind(y) == VALUE_INT64) return x->i64 == y->i64;
        return NumberOf(x) == NumberOf(y);
    }
    if (tx != ty) return false;
    switch (tx) {
        case JsType::Undefined:
        case JsType::Null:
            return true;
        case JsType::String:
            return strcmp(TextOf(x), TextOf(y)) == 0;
        default:
            // The kind is compared too, since TypeOf puts several kinds under Other and equal
            // pointers alone would not tell them apart.
            return RValue_Kind(x) == RValue_Kind(y) && x->ptr == y->ptr;
    }
}

// ------------------------------------------------------------------ properties

RValue* JS_OwnPropertyCell(ZVObjectBase* object, int32_t slotId) {
    if (!object || slotId < 0) return nullptr;
    // An object with a slot array is looked up there alone; the hash is consulted only when there
    // is no array. The returned cell is the object's own storage, so writing through it changes
    // the object. It can also be a cell that is still unset, which callers have to test for.
    if (object->m_slots) return slotId < object->m_slotCount ? &object->m_slots[slotId] : nullptr;
    if (!object->m_propertyHash) return nullptr;
    ZVPropertyHash::Element* element = object->m_propertyHash->Find(slotId);
    return element ? element->value : nullptr;
}

// Prototype chains are walked at most this far: a chain that loops back on
// itself ends the walk instead of hanging it.
constexpr int kMaxPrototypeDepth = 10000;

// Returns the first set cell along the chain. That cell may belong to a prototype, in which case
// writing to it would change the property for every object that inherits it.
RValue* JS_PropertyCell(ZVObjectBase* object, int32_t slotId) {
    int depth = 0;
    for (ZVObjectBase* o = object; o && depth < kMaxPrototypeDepth; o = o->m_prototype, ++depth) {
        RValue* cell = JS_OwnPropertyCell(o, slotId);
        if (cell && cell->kind != VALUE_UNSET) return cell;
    }
    return nullptr;
}

void JS_GetProperty(ZVObjectBase* object, RValue* result, const char* name) {
    // Unset is how a missing property is reported, and it differs from a property whose value is
    // undefined. It also serves as the loop's signal to go on to the prototype.
    RValue_SetUnset(result);
    if (!name) return;
    int depth = 0;
    for (ZVObjectBase* o = object; o && depth < kMaxPrototypeDepth; o = o->m_prototype, ++depth) {
        // An object with its own lookup hook is asked through that hook alone, and its cells are
        // not searched. When the hook leaves the result unset, the walk continues with the
        // prototype.
        if (o->m_getOwnProperty) {
            o->m_getOwnProperty(o, result, name);
        } else if (RValue* cell = OwnNamedCell(o, name)) {
            if (cell->kind != VALUE_UNSET) RValue_Copy(result, cell);
        }
        if (result->kind != VALUE_UNSET) return;
    }
}

void JS_GetNamedProperty(ZVObjectBase* object, RValue* result, const char* name) {
    JS_GetProperty(object, result, name);
}

void JS_PutNamedProperty(ZVObjectBase* object, const RValue* value, const char* name, int) {
    if (!object) return;
    RValue* cell = object->FindOrAddValue(name);
    if (!cell) return;
    // Both facts are read before the assignment, which may overwrite the cell's kind and flags. A
    // new property gets the three default flags; an existing one keeps its own, so a write does
    // not change its attributes. The writable flag is not tested here: JS_CanPut answers that.
    const bool created = cell->kind == VALUE_UNSET;
    const uint32_t flags = cell->flags;
    // Keeps the object reachable for the collector while the value is assigned. The pop has to
    // match this push.
    GC_PushRoot(object);
    RValue_Assign(cell, value);
    GC_PopRoot();
    cell->flags = created ? (RVALUE_FLAG_ENUMERABLE | RVALUE_FLAG_CONFIGURABLE | RVALUE_FLAG_WRITABLE) : flags;
}

bool JS_CanPut(ZVObjectBase* object, const char* name) {
    if (!object) return false;
    RValue* cell = OwnNamedCell(object, name);
    // An existing own property decides by its writable flag, even on an object that cannot be
    // extended. Without one, the write would add a property, so extensibility decides.
    if (cell && cell->kind != VALUE_UNSET) return (cell->flags & RVALUE_FLAG_WRITABLE) != 0;
    return object->IsExtensible();
}

void JS_ArrayGetElement(ZVObjectBase*, int32_t, RValue* result) { RValue_SetUndefined(result); }

int JS_MakeArgumentsObject(RValue* result, ZVObjectBase*, int argCount, RValue* args, int) {
    // Slot 1 holds the element object, whose slot i is argument i.
    ZVObjectBase* arguments = ZVObjectBase_Alloc(2, VALUE_UNDEFINED, true);
    ZVObjectBase* elements = ZVObjectBase_Alloc(static_cast<uint32_t>(argCount), VALUE_UNDEFINED, true);
    if (!arguments || !elements || !arguments->m_slots) {
        RValue_SetUndefined(result);
        return 1;
    }
    arguments->m_className = "Arguments";
    // Slot 0 holds the argument count. A call with two arguments gives 2 here, and slots 0 and 1
    // of the element object hold the values.
    RValue_SetReal(&arguments->m_slots[0], argCount);
    RValue_SetObject(&arguments->m_slots[1], elements);
    for (int i = 0; i < argCount && elements->m_slots; ++i) RValue_Assign(&elements->m_slots[i], &args[i]);
    RValue_SetObject(result, arguments);
    return 0;
}

// ------------------------------------------------------------------ exceptions

void JS_ThrowTypeError(const char* message) { ThrowError("TypeError", message); }
void JS_ThrowReferenceError(const char* message) { ThrowError("ReferenceError", message); }

void JS_Throw(const RValue* value) {
    // Looks for a handler from the innermost execution outwards. For each call frame the newest
    // try entry is tested. Without a usable one the frame is left through VM_ReturnFromCall and
    // the same execution is examined again; once its call depth is 0 the search moves to the
    // previous execution.
    for (VMExec* exec = VM_CurrentExec; exec;) {
        VMCallRecord* record = reinterpret_cast<VMCallRecord*>(exec->frameBase);
        if (record && record->tryList) {
            VMTryEntry* entry = record->tryList;
            // The catch block goes first, and the finally block is the target only when there is
            // no catch. A negative offset means that the block is absent.
            int32_t target = entry->catchOffset >= 0 ? entry->catchOffset : entry->finallyOffset;
            // Only an instruction of the code can be a handler.
            if (target >= 0 && target <= exec->size && (target & 3) == 0 && exec->indexMap &&
                (target == 0 || target == exec->size || exec->indexMap[target / 4] != 0)) {
                exec->pc = target;
                exec->index = exec->indexMap[target / 4];
                VM_PendingException.pending = true;
                // Records the frame base, the handling execution and a copy of the value for the
                // interpreter, which resumes at the new pc. The old value is freed first, as the
                // copy overwrites it.
                VM_PendingException.sp = exec->frameBase;
                if (RValue_KindNeedsRelease(VM_PendingException.value.kind)) RValue_Free(&VM_PendingException.value);
                RValue_Copy(&VM_PendingException.value, value);
                VM_PendingException.handler = exec;
                return;
            }
        }
        if (exec->callDepth > 0) {
            VM_ReturnFromCall(exec);
        } else {
            exec = exec->previous;
        }
    }
    // No handler was found and the loop has left all frames, so the exception ends here as an
    // error report and nothing stays pending.
    VM_PendingException.pending = false;
    char text[512];
    DescribeException(value, text, sizeof text);
    const char* callstack = "NO CALLSTACK";
    RValue stack;
    RValue_SetUnset(&stack);
    if (RValue_Kind(value) == VALUE_OBJECT && value->obj) JS_GetProperty(value->obj, &stack, "callstack");
    if (RValue_Kind(&stack) == VALUE_STRING) callstack = TextOf(&stack);
    ZVError("Unable to find a handler for exception %s\n%s\n", text, callstack);
    // Released after the report because callstack can point into this string.
    Release(&stack);
}

void JS_TryPush(int32_t catchOffset, int32_t finallyOffset) {
    VMExec* exec = VM_CurrentExec;
    if (!exec || !exec->frameBase) return;
    VMTryEntry* entry = static_cast<VMTryEntry*>(MemoryManager::Alloc(sizeof(VMTryEntry), kTag, __LINE__, false));
    if (!entry) return;
    VMCallRecord* record = reinterpret_cast<VMCallRecord*>(exec->frameBase);
    entry->catchOffset = catchOffset;
    entry->finallyOffset = finallyOffset;
    // New entries go to the front of the current frame's list, so nested try blocks are found
    // innermost first and JS_TryPop removes the latest one. The list hangs on the call record,
    // which keeps the handlers of one call apart from those of its caller.
    entry->next = record->tryList;
    record->tryList = entry;
}

void JS_TryPop() {
    VMExec* exec = VM_CurrentExec;
    if (!exec || !exec->frameBase) return;
    VMCallRecord* record = reinterpret_cast<VMCallRecord*>(exec->frameBase);
    if (VMTryEntry* entry = record->tryList) {
        record->tryList = entry->next;
        MemoryManager::Free(entry);
    }
}
