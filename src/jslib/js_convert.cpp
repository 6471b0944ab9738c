// Conversions of the script object library (text, number, 32-bit integers,
// boolean, primitive, object), the primitive wrappers, the comparisons and
// the handlers of "@@typeof@@", "@@instanceof@@", "@@new@@" and "@@delete@@".
#include <charconv>
#include <cmath>
#include <cstdio>
#include <climits>
#include <cstring>

#include "foundation/memory_manager.h"
#include "jslib/js_internal.h"
#include "jslib/jslib.h"
#include "script/number_parse.h"

namespace {

// Label that C_UTF16String passes to MemoryManager::Alloc with each of its allocations: the object
// itself, its unit array and the temporary text in Substring.
const char kTag[] = "Files/Javascript/jsString";

// Coarse type used by the comparisons and by DefaultValue. The three numeric kinds fall together
// as Number, so an int32 and a real count as the same type; a kind without its own case in TypeOf,
// such as VALUE_PTR, becomes Other.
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

// Tells whether a conversion has reached a value that needs no further call into script. Other is
// excluded along with Object, so an internal pointer cell is not accepted as the result of valueOf
// or toString.
bool IsPrimitive(const RValue* v) {
    JsType t = TypeOf(v);
    return t != JsType::Object && t != JsType::Other;
}

// Makes a string value with its flags cleared, so no property attributes or ownership bits from an
// earlier use of the cell stay behind. A caller that reuses a live cell releases it first, as
// JS_Typeof does.
void SetText(RValue* out, const char* text) {
    RValue_InitString(out, text);
    out->flags = 0;
}

}  // namespace

// Upper limit tested by JS_TextTooLong. It starts at INT32_MAX because unit counts and positions
// are held in int32_t; raising it would let the narrowing in the C_UTF16String constructor lose
// bits.
int64_t JS_MaxTextBytes = INT32_MAX;

// ---------------------------------------------------------------- UTF-16 strings

uint32_t JS_DecodeUtf8(const unsigned char*& p) {
    uint32_t c = *p;
    if (c == 0) return 0;
    ++p;
    if (c < 0x80) return c;
    int extra;
    // The four-byte test has to come first: a lead byte such as 0xF0 also has bit 0x20 set and
    // would otherwise be taken for a three-byte lead.
    if ((c & 0xf8) == 0xf0) {
        extra = 3;
        c &= 0x07;
    } else if (c & 0x20) {
        extra = 2;
        c &= 0x0f;
    } else {
        extra = 1;
        c &= 0x1f;
    }
    // Each continuation byte adds six bits: E2 82 AC starts as 2, becomes 0x82 and then 0x20AC.
    // The test of *p stops a sequence that is cut off at the end of the text before the terminator
    // is consumed.
    for (; extra > 0 && *p; --extra) c = (c << 6) | (*p++ & 0x3f);
    return c;
}

// Writes one to four bytes and returns how many; no terminator is added, so the caller needs room
// for four bytes and closes the text itself. Surrogate values are encoded like other three-byte
// code points, which Substring relies on for single halves.
int JS_EncodeUtf8(uint32_t cp, char* out) {
    if (cp <= 0x7f) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp <= 0x7ff) {
        out[0] = static_cast<char>(0xc0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3f));
        return 2;
    }
    if (cp <= 0xffff) {
        out[0] = static_cast<char>(0xe0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        out[2] = static_cast<char>(0x80 | (cp & 0x3f));
        return 3;
    }
    out[0] = static_cast<char>(0xf0 | ((cp >> 18) & 7));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out[3] = static_cast<char>(0x80 | (cp & 0x3f));
    return 4;
}

// Reports the error itself and returns true when the size exceeds the limit, so the caller just
// has to give up. The limit is inclusive. The C_UTF16String constructor passes a count of units
// here, not of bytes.
bool JS_TextTooLong(uint64_t bytes) {
    if (bytes <= static_cast<uint64_t>(JS_MaxTextBytes)) return false;
    ZVError("string too long");
    return true;
}

// Works in two passes over the UTF-8 text: the first counts units so that the array is allocated
// once at its exact size, the second fills it. A null text is treated as empty. For empty text,
// text over the limit or a failed allocation the object stays valid with units null and count 0.
C_UTF16String::C_UTF16String(const char* text) : units(nullptr), count(0) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : "");
    // Counted in 64 bits: a text of 2^31 bytes or more has more units than
    // a position can hold, and is refused rather than cut short.
    int64_t n = 0;
    for (const unsigned char* q = p;;) {
        uint32_t cp = JS_DecodeUtf8(q);
        if (!cp) break;
        n += cp > 0xffff ? 2 : 1;
    }
    if (n == 0 || JS_TextTooLong(static_cast<uint64_t>(n))) return;
    units = static_cast<uint16_t*>(MemoryManager::Alloc(static_cast<uint64_t>(n) * 2, kTag, __LINE__, true));
    if (!units) return;
    // Set after the allocation has succeeded, so a nonzero count implies that units points to an
    // array of that many entries.
    count = static_cast<int32_t>(n);
    int32_t i = 0;
    for (const unsigned char* q = p; i < count;) {
        uint32_t cp = JS_DecodeUtf8(q);
        if (!cp) break;
        if (cp > 0xffff) {
            // Code points above 0xFFFF take two units. For 0x1F600, subtracting 0x10000 leaves
            // 0xF600; its upper bits give 0xD83D and the low ten bits give 0xDE00. The first pass
            // counted 2 for the same code point, which keeps both passes in step.
            units[i++] = static_cast<uint16_t>(0xd800 | ((cp - 0x10000) >> 10));
            if (i < count) units[i++] = static_cast<uint16_t>(0xdc00 | (cp & 0x3ff));
        } else {
            units[i++] = static_cast<uint16_t>(cp);
        }
    }
}

C_UTF16String::~C_UTF16String() { MemoryManager::Free(units); }

// Declared noexcept, so a failed allocation makes the new expression yield null and skips the
// constructor. JS_NewStringWrapper depends on this when it tests the pointer.
void* C_UTF16String::operator new(size_t size) noexcept { return MemoryManager::Alloc(size, kTag, __LINE__, false); }
void C_UTF16String::operator delete(void* block) { MemoryManager::Free(block); }

// Converts a range of units back to UTF-8 and stores it in out as a new string. Positions are
// UTF-16 units, not bytes or code points, so a range may begin or end inside a surrogate pair. If
// the temporary buffer cannot be allocated, out becomes the empty string.
void C_UTF16String::Substring(RValue* out, int32_t start, int32_t n) const {
    if (start < 0) start = 0;
    if (n < 0 || start >= count) n = 0;
    if (start + n > count) n = count - start;
    // At most 3 bytes per unit (a pair gives 4 for 2 units).
    char* text = static_cast<char*>(MemoryManager::Alloc(static_cast<uint64_t>(n) * 3 + 1, kTag, __LINE__, false));
    if (!text) {
        SetText(out, "");
        return;
    }
    int32_t length = 0;
    for (int32_t i = start; i < start + n; ++i) {
        uint32_t unit = units[i];
        // The result is a zero-terminated text, so a zero unit ends the copy early.
        if (unit == 0) break;
        uint32_t cp = unit;
        if (unit >= 0xd800 && unit <= 0xdbff) {
            // A high half that is the last unit of the range skips this test and is encoded by
            // itself in three bytes. That is what a one-unit request for the first half of a pair
            // returns.
            if (i + 1 < start + n) {
                uint32_t low = units[i + 1];
                if (low >= 0xdc00 && low <= 0xdfff) {
                    // Reverses the split made in the constructor: 0xD83D and 0xDE00 give (0x3D <<
                    // 10) + 0x200 + 0x10000 = 0x1F600. The extra step of i then skips the low
                    // half, which has been used up.
                    cp = ((unit - 0xd800) << 10) + (low - 0xdc00) + 0x10000;
                    ++i;
                } else {
                    continue;  // a high half followed by something else is dropped
                }
            }
        }
        length += JS_EncodeUtf8(cp, text + length);
    }
    text[length] = '\0';
    SetText(out, text);
    MemoryManager::Free(text);
}

// The index hook of String objects: named properties first, then the
// characters of canonical non-negative indices.
void JS_StringGetOwnProperty(ZVObjectBase* object, RValue* out, const char* name) {
    JS_DefaultGetOwnProperty(object, out, name);
    // A named property that holds a real value wins. One that is unset or undefined falls through
    // to the index test, and out is reset to unset so that a name which is no index reports "not
    // found".
    if (out->kind != VALUE_UNSET && RValue_Kind(out) != VALUE_UNDEFINED) return;
    RValue_SetUnset(out);
    if (!name || !*name) return;
    for (const char* p = name; *p; ++p) {
        if (*p < '0' || *p > '9') return;
    }
    if (name[0] == '0' && name[1]) return;  // "01" is no index
    // Ten digits are enough for any int32_t position and still fit in a long long, so strtoll
    // cannot overflow here.
    if (strlen(name) > 10) return;
    const long long index = strtoll(name, nullptr, 10);
    RValue* units = JS_OwnCellForWrite(object, "[[PrimitiveValue_UTF16]]");
    if (!units || RValue_Kind(units) != VALUE_PTR || !units->ptr) return;
    // The cast goes through COwnedObject because JS_NewStringWrapper stored the pointer as that
    // base; casting the raw pointer straight to C_UTF16String would be wrong if the two addresses
    // differed.
    const C_UTF16String* s = static_cast<const C_UTF16String*>(static_cast<COwnedObject*>(units->ptr));
    // Compared while index is still 64 bits wide. Narrowed first, an index of 4294967296 would
    // turn into 0 and find the first character.
    if (index < s->count) {
        // The hook's answers are shallow: the character lives in a small ring
        // of recent answers, long enough for the caller to copy it.
        static RValue ring[8];
        static unsigned next = 0;
        // The mask cycles through the eight entries, so the ninth character lookup reuses the
        // entry of the first and frees its string. A caller that holds an answer across further
        // lookups must have made its own copy by then.
        RValue& kept = ring[next++ & 7];
        // Substring overwrites its target without releasing it, so the old string has to be freed
        // here or it would leak.
        if (RValue_KindNeedsRelease(kept.kind)) RValue_Free(&kept);
        s->Substring(&kept, static_cast<int32_t>(index), 1);
        *out = kept;
        // The attribute goes on the shallow copy; the entry in the ring keeps its cleared flags.
        out->flags = JS_ATTR_E;
    } else {
        // An index past the end answers undefined rather than unset, unlike a name that is not an
        // index.
        RValue_SetUndefined(out);
    }
}

// Gives the property iterator the number of index names to list. The installed hook is what
// identifies a String wrapper: other objects, and null, give -1, while a wrapper without a unit
// array gives 0.
int32_t JS_StringIndexCount(ZVObjectBase* object) {
    if (!object || object->m_getOwnProperty != JS_StringGetOwnProperty) return -1;
    const int32_t slot = JS_FindSlot(object, "[[PrimitiveValue_UTF16]]");
    const RValue* units = JS_OwnCell(object, slot);
    if (!units || RValue_Kind(units) != VALUE_PTR || !units->ptr) return 0;
    return static_cast<const C_UTF16String*>(static_cast<COwnedObject*>(units->ptr))->count;
}

// ---------------------------------------------------------------- wrappers

void JS_NewNumberWrapper(RValue* out, double value) {
    ZVObjectBase* o = JS_NewPlainObject(JS_NumberPrototype, "Number");
    if (!o) {
        RValue_SetUndefined(out);
        return;
    }
    JS_SetOwnReal(o, "[[PrimitiveValue]]", value, 0);
    RValue_SetObject(out, o);
}

void JS_NewBooleanWrapper(RValue* out, bool value) {
    ZVObjectBase* o = JS_NewPlainObject(JS_BooleanPrototype, "Boolean");
    if (!o) {
        RValue_SetUndefined(out);
        return;
    }
    // The wrapper is not yet reachable from any script value, and the calls below allocate, so it
    // is rooted until it is finished. Each path from here has to reach the matching GC_PopRoot.
    GC_PushRoot(o);
    RValue v;
    RValue_SetBool(&v, value);
    JS_SetOwn(o, "[[PrimitiveValue]]", &v, 0);
    // Every Boolean wrapper gets its own object in slot 0, whose "constructor" refers back to the
    // wrapper, so the two form a cycle. If this second object cannot be made, the wrapper is still
    // returned without it.
    if (ZVObjectBase* back = JS_NewPlainObject(JS_ObjectPrototype, "Object")) {
        JS_SetOwnObject(back, "constructor", o, JS_ATTR_WC);
        RValue_SetObject(&v, back);
        JS_StoreCell(o, JS_SlotCell(o, 0, true), &v, JS_ATTR_WC);
    }
    GC_PopRoot();
    RValue_SetObject(out, o);
}

// Builds a String object holding both the original text and its UTF-16 form, the latter for
// lookups by index and for "length". Returns 0 on success, or 1 with out undefined if the object
// cannot be created. Without the unit array the wrapper is still returned, with length 0.
int JS_NewStringWrapper(RValue* out, const RValue* text) {
    ZVObjectBase* o = JS_NewPlainObject(JS_StringPrototype, "String");
    if (!o) {
        RValue_SetUndefined(out);
        return 1;
    }
    GC_PushRoot(o);
    o->m_getOwnProperty = JS_StringGetOwnProperty;
    JS_SetOwn(o, "[[PrimitiveValue]]", text, 0);
    C_UTF16String* units = new C_UTF16String(JS_TextOf(text));
    int32_t count = units ? units->count : 0;
    if (units) {
        RValue* cell = JS_OwnCellForWrite(o, "[[PrimitiveValue_UTF16]]");
        if (cell) {
            // The cell takes ownership of units: its old content is released first, then pointer,
            // owned flag and kind are set by hand. If there is no cell, nobody else would free the
            // object, hence the delete in the other branch.
            JS_Release(cell);
            cell->ptr = static_cast<COwnedObject*>(units);
            cell->flags = RVALUE_FLAG_OWNED;
            cell->kind = VALUE_PTR;
        } else {
            delete units;
        }
    }
    // The index properties "0".."count-1" are not stored: the index hook
    // answers them and the property iterator lists them (JS_StringIndexCount),
    // so that wrapping a long text costs no name per unit.
    JS_SetOwnReal(o, "length", count, 0);
    GC_PopRoot();
    RValue_SetObject(out, o);
    return 0;
}

void JS_NewNumberObject(RValue* out, CScriptRef*, CInstance*, int argc, RValue* args) {
    double value = 0;
    if (argc > 0) {
        RValue n;
        if (F_JS_ToNumber(&n, &args[0]) == 0) value = n.real;
    }
    JS_NewNumberWrapper(out, value);
}

void JS_NewBooleanObject(RValue* out, CScriptRef*, CInstance*, int argc, RValue* args) {
    JS_NewBooleanWrapper(out, argc > 0 && JS_ToBoolean(&args[0]));
}

void JS_NewStringObject(RValue* out, CScriptRef*, CInstance*, int argc, RValue* args) {
    RValue text;
    if (argc > 0) {
        const int rc = F_JS_ToString(&text, &args[0]);
        // Code 2 means that an exception is already pending, so nothing is thrown on top of it and
        // out is left as it was. Code 1 means that the conversion failed without one, and the
        // TypeError is raised here.
        if (rc == 2) return;
        if (rc == 1) {
            JS_ThrowTypeError("Could not convert argument to a string in new String");
            return;
        }
    } else {
        SetText(&text, "");
    }
    JS_NewStringWrapper(out, &text);
    JS_Release(&text);
}

// ---------------------------------------------------------------- conversions

bool JS_IsNotFinite(double d) {
    uint64_t bits;
    memcpy(&bits, &d, 8);
    return ((bits >> 52) & 0x7ff) == 0x7ff;
}

// Splits the number into its significant digits and a decimal exponent, then lays the digits out
// as plain or exponent notation. NaN, the infinities and zero leave early because they have no
// such form; the zero test also matches -0, which prints as "0".
void JS_NumberToText(double d, char* out, unsigned long size) {
    if (std::isnan(d)) {
        snprintf(out, size, "NaN");
        return;
    }
    if (std::isinf(d)) {
        snprintf(out, size, d < 0 ? "-Infinity" : "Infinity");
        return;
    }
    if (d == 0) {
        snprintf(out, size, "0");
        return;
    }
    // The shortest round-trip digits in scientific form: D[.DDD]e[+-]X.
    char sci[64];
    auto r = std::to_chars(sci, sci + sizeof sci - 1, std::fabs(d), std::chars_format::scientific);
    *r.ptr = '\0';
    char digits[32];
    int n = 0;
    const char* p = sci;
    for (; *p && *p != 'e'; ++p) {
        if (*p != '.' && n < 30) digits[n++] = *p;
    }
    while (n > 1 && digits[n - 1] == '0') --n;
    digits[n] = '\0';
    // The scientific form has one digit before the point, so the exponent is one higher when the
    // point stands before all digits. 1234.5 arrives as 1.2345e+03 and gives digits "12345" with
    // dexp 4.
    const int dexp = atoi(p + 1) + 1;  // value = 0.digits x 10^dexp
    char buffer[256];
    int k = 0;
    auto put = [&](char c) {
        if (k < static_cast<int>(sizeof buffer) - 1) buffer[k++] = c;
    };
    if (d < 0) put('-');
    if (dexp < -5 || dexp > n + 20) {
        put(digits[0]);
        if (n > 1) {
            put('.');
            for (int i = 1; i < n; ++i) put(digits[i]);
        }
        put('e');
        char e[16];
        // Undoes the shift by one, since this form again has a digit before the point: 1e-7 has
        // dexp -6 and prints "e-7".
        snprintf(e, sizeof e, "%c%d", dexp > 0 ? '+' : '-', dexp > 0 ? dexp - 1 : 1 - dexp);
        for (const char* q = e; *q; ++q) put(*q);
    } else if (dexp <= 0) {
        // Small values get -dexp zeros after the point. For 0.000001 dexp is -5, so five zeros and
        // the digit 1 follow "0.".
        put('0');
        put('.');
        for (int i = 0; i < -dexp; ++i) put('0');
        for (int i = 0; i < n; ++i) put(digits[i]);
    } else {
        // The point goes in front of digit number dexp, so "12345" with dexp 4 becomes "1234.5".
        // If the digits run out first, zeros fill up the integer: 1500 has digits "15" and dexp 4
        // and gets two zeros.
        for (int i = 0; i < n; ++i) {
            if (i == dexp) put('.');
            put(digits[i]);
        }
        for (int i = n; i < dexp; ++i) put('0');
    }
    buffer[k] = '\0';
    snprintf(out, size, "%s", buffer);
}

// Returns 0 with a string in out, or passes on the code of F_JS_ToPrimitive with out undefined: 1
// if the object gave no primitive, 2 if an exception is pending. Callers throw their own TypeError
// for 1 and must not do so for 2.
int F_JS_ToString(RValue* out, const RValue* in) {
    char text[256];
    switch (RValue_Kind(in)) {
        case VALUE_STRING:
            RValue_Copy(out, in);
            return 0;
        case VALUE_REAL:
            JS_NumberToText(in->real, text, sizeof text);
            break;
        case VALUE_INT32:
            JS_NumberToText(in->i32, text, sizeof text);
            break;
        case VALUE_INT64:
            JS_NumberToText(static_cast<double>(in->i64), text, sizeof text);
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
            RValue_SetUndefined(&primitive);
            // Hint 1 asks for toString before valueOf. The result is a primitive, so the recursive
            // call below goes one level deep, and the temporary is released whatever that call
            // returns.
            int rc = F_JS_ToPrimitive(&primitive, in, 1);
            if (rc != 0) {
                RValue_SetUndefined(out);
                return rc;
            }
            rc = F_JS_ToString(out, &primitive);
            JS_Release(&primitive);
            return rc;
        }
        default:
            snprintf(text, sizeof text, "[[unknown]]");
            break;
    }
    SetText(out, text);
    return 0;
}

namespace {
// Shared front end of the integer conversions: runs F_JS_ToNumber and hands back a plain double
// whatever numeric kind it produced. On failure d is left untouched and the code is passed
// through.
int ToNumberReal(const RValue* in, double* d) {
    RValue n;
    RValue_SetUndefined(&n);
    int rc = F_JS_ToNumber(&n, in);
    if (rc != 0) return rc;
    *d = RValue_Kind(&n) == VALUE_REAL ? n.real : JS_NumberOf(&n);
    return 0;
}
}  // namespace

// Wraps modulo 2^32 into the signed range and stores the result as a real, not as an int32 value.
// NaN and the infinities give 0.
int F_JS_ToInt32(RValue* out, const RValue* in) {
    double d = 0;
    int rc = ToNumberReal(in, &d);
    if (rc != 0) {
        RValue_SetUndefined(out);
        return rc;
    }
    double result = 0;
    if (std::isfinite(d) && d != 0) {
        // Truncates before taking the remainder, so fractions drop towards zero. fmod keeps the
        // sign, hence the two corrections: 3000000000 becomes -1294967296, and -1 becomes
        // 4294967295 and then -1 again.
        double m = std::fmod(std::trunc(d), 4294967296.0);
        if (m < 0) m += 4294967296.0;
        if (m >= 2147483648.0) m -= 4294967296.0;
        result = m;
    }
    RValue_SetReal(out, result);
    return 0;
}

int F_JS_ToUint32(RValue* out, const RValue* in) {
    double d = 0;
    int rc = ToNumberReal(in, &d);
    if (rc != 0) {
        RValue_SetUndefined(out);
        return rc;
    }
    double result = 0;
    // The bound on the magnitude is needed because converting a double outside the int64_t range
    // is undefined in C++. Within it, the casts through 64 bits wrap negative numbers, so -1 gives
    // 4294967295.
    if (std::isfinite(d) && d != 0 && std::fabs(d) < 9223372036854775808.0)
        result = static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(std::trunc(d))));
    RValue_SetReal(out, result);
    return 0;
}

// Drops the fraction towards zero: 2.7 gives 2 and -2.7 gives -2. Infinities and signed zero pass
// through unchanged, so a caller must limit the result before casting it to an integer. A failed
// conversion also gives 0, without telling the caller.
double JS_ToInteger(const RValue* value) {
    double d = 0;
    if (ToNumberReal(value, &d) != 0 || std::isnan(d)) return 0;
    if (d == 0 || std::isinf(d)) return d;
    return d < 0 ? -std::floor(-d) : std::floor(d);
}

// Decides truth without running script, so it cannot raise a script exception from valueOf. A
// string is true unless it is empty, which makes "0" and "false" true; NaN is false, and an object
// is true whatever it wraps.
bool JS_ToBoolean(const RValue* value) {
    switch (RValue_Kind(value)) {
        case VALUE_REAL:
        case VALUE_BOOL:
            return value->real != 0 && !std::isnan(value->real);
        case VALUE_INT32:
            return value->i32 != 0;
        case VALUE_INT64:
            return value->i64 != 0;
        case VALUE_STRING:
            return value->str && value->str->text && value->str->text[0];
        case VALUE_OBJECT:
            return true;
        case VALUE_UNDEFINED:
        case VALUE_NULL:
            return false;
        default:
            ZVError("unhandled type (%d) for JS_ToBoolean", static_cast<int>(value->kind & KIND_MASK));
            return false;
    }
}

// Asks the object for a primitive by calling its valueOf and toString in the order set by hint.
// Returns 0 with the primitive in out, 1 if neither method gave one, or 2 if an exception is
// pending; in the last two cases out is not written.
int JS_Object_DefaultValue(ZVObjectBase* object, RValue* out, int hint) {
    if (hint != 0 && hint != 1 && hint != 7 && hint != 10)
        hint = object->m_className && strcmp(object->m_className, "Date") == 0 ? 1 : 0;
    const bool text = hint == 1;
    const char* order[2] = {text ? "toString" : "valueOf", text ? "valueOf" : "toString"};
    for (int step = 0; step < 2; ++step) {
        RValue member;
        JS_Get(object, &member, order[step]);
        // Reading the property may itself raise an exception, so this is tested before the member
        // is looked at, and the second method is not tried.
        if (VM_PendingException.pending && JS_Unwinding()) {
            JS_Release(&member);
            return 2;
        }
        const JsType t = TypeOf(&member);
        if (t == JsType::Other && member.kind != VALUE_UNSET) {
            ZVError("unhandled type for JS_IsCallable %d", static_cast<int>(RValue_Kind(&member)));
            JS_Release(&member);
            if (step == 1) return 1;
            continue;
        }
        if (t == JsType::Object && JS_IsFunctionObject(member.obj)) {
            RValue result;
            RValue_SetUndefined(&result);
            // The object is passed as the first argument and the method gets no script arguments.
            // The member is released right after the call, as it is no longer needed on any path
            // below.
            const int rc = JS_CallFunctionObject(object, &result, static_cast<CScriptRef*>(member.obj), 0, nullptr);
            JS_Release(&member);
            if (rc == 2) {
                JS_Release(&result);
                return 2;
            }
            if (IsPrimitive(&result)) {
                *out = result;
                return 0;
            }
            JS_Release(&result);
            if (step == 1) return 1;
            continue;
        }
        const bool primitiveMember = IsPrimitive(&member);
        JS_Release(&member);
        if (step == 1 && (primitiveMember || t == JsType::Object)) return 1;
    }
    return 1;
}

int F_JS_ToPrimitive(RValue* out, const RValue* in, int hint) {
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
        case VALUE_OBJECT:
            if (!in->obj) {
                // An object value with a null pointer is treated as null, so F_JS_ToString yields
                // "null" for it.
                RValue_SetNull(out);
                return 0;
            }
            return JS_Object_DefaultValue(in->obj, out, hint);
        default:
            ZVError("unhandled type for F_JS_ToPrimitive (%d)", static_cast<int>(RValue_Kind(in)));
            RValue_SetUndefined(out);
            return 1;
    }
}

// Wraps a primitive in its object form and copies an object as it is. Returns 1 for undefined and
// null, which have no wrapper, and for a wrapper that could not be created; unlike the other
// conversions it has no code 2 of its own.
int F_JS_ToObject(RValue* out, const RValue* in) {
    switch (RValue_Kind(in)) {
        case VALUE_REAL:
        case VALUE_INT32:
        case VALUE_INT64:
            JS_NewNumberWrapper(out, JS_NumberOf(in));
            // JS_NewNumberWrapper has no return value; it sets out to undefined on failure, so the
            // kind of out is what tells success. The Boolean case works the same way.
            return out->kind == VALUE_OBJECT ? 0 : 1;
        case VALUE_STRING:
            return JS_NewStringWrapper(out, in) == 0 ? 0 : 1;
        case VALUE_BOOL:
            JS_NewBooleanWrapper(out, in->real != 0);
            return out->kind == VALUE_OBJECT ? 0 : 1;
        case VALUE_OBJECT:
            RValue_Copy(out, in);
            return in->obj ? 0 : 1;
        case VALUE_UNDEFINED:
        case VALUE_NULL:
            RValue_SetUndefined(out);
            return 1;
        default:
            ZVError("unhandled type (%d) for F_JS_ToObject", static_cast<int>(RValue_Kind(in)));
            RValue_SetUndefined(out);
            return 1;
    }
}

// ---------------------------------------------------------------- comparisons

int JS_Compare(RValue* out, const RValue* x, const RValue* y, bool leftFirst) {
    RValue_SetReal(out, 0.0);
    RValue px, py;
    RValue_SetUndefined(&px);
    RValue_SetUndefined(&py);
    int rc;
    // Converting an object can run script with side effects, so the order is visible to the
    // program. leftFirst lets a caller swap the operands and still evaluate them in source order.
    // A failure on the first side skips the second.
    if (leftFirst) {
        rc = F_JS_ToPrimitive(&px, x, 0);
        if (rc == 0) rc = F_JS_ToPrimitive(&py, y, 0);
    } else {
        rc = F_JS_ToPrimitive(&py, y, 0);
        if (rc == 0) rc = F_JS_ToPrimitive(&px, x, 0);
    }
    if (rc != 0) {
        JS_Release(&px);
        JS_Release(&py);
        if (rc == 1) JS_ThrowTypeError("Comparison failed to convert left argument to primitive value.");
        return rc == 1 ? 1 : 2;
    }
    bool less = false;
    // Two strings are compared as text by code point; if just one side is a string, both are
    // compared as numbers. So "10" is less than "9", while "10" against 9 is not.
    if (TypeOf(&px) == JsType::String && TypeOf(&py) == JsType::String) {
        const unsigned char* a = reinterpret_cast<const unsigned char*>(JS_TextOf(&px));
        const unsigned char* b = reinterpret_cast<const unsigned char*>(JS_TextOf(&py));
        for (;;) {
            // The end of b is tested before the end of a, so equal texts give false; a proper
            // prefix, such as "ab" against "abc", gives true.
            if (!*b) {
                less = false;
                break;
            }
            if (!*a) {
                less = true;
                break;
            }
            uint32_t ca = JS_DecodeUtf8(a), cb = JS_DecodeUtf8(b);
            if (ca != cb) {
                less = ca < cb;
                break;
            }
        }
    } else {
        double nx = 0, ny = 0;
        ToNumberReal(&px, &nx);
        ToNumberReal(&py, &ny);
        if (std::isnan(nx) || std::isnan(ny)) {
            JS_Release(&px);
            JS_Release(&py);
            // Undefined is kept apart from 0 so that a caller deriving >= from a negated < can
            // tell NaN from a plain "not less".
            RValue_SetUndefined(out);
            return 0;
        }
        less = nx < ny;
    }
    JS_Release(&px);
    JS_Release(&py);
    RValue_SetReal(out, less ? 1.0 : 0.0);
    return 0;
}

int JS_RelationalCompare(RValue* out, const RValue* x, const RValue* y, bool leftFirst) {
    return JS_Compare(out, x, y, leftFirst);
}

// Compares without converting objects or strings and without running script. Numbers and booleans
// are treated as one group here, so true equals 1.
bool JS_StrictEquals(const RValue* x, const RValue* y) {
    JsType tx = TypeOf(x), ty = TypeOf(y);
    bool xn = tx == JsType::Number || tx == JsType::Bool;
    bool yn = ty == JsType::Number || ty == JsType::Bool;
    if (xn && yn) {
        // Two 64-bit integers are compared exactly, since as doubles 9007199254740993 and
        // 9007199254740992 would look equal.
        if (RValue_Kind(x) == VALUE_INT64 && RValue_Kind(y) == VALUE_INT64) return x->i64 == y->i64;
        return JS_NumberOf(x) == JS_NumberOf(y);
    }
    if (tx != ty) return false;
    switch (tx) {
        case JsType::Undefined:
        case JsType::Null:
            return true;
        case JsType::String:
            return strcmp(JS_TextOf(x), JS_TextOf(y)) == 0;
        case JsType::Object:
            return x->obj == y->obj;
        default:
            return false;
    }
}

// Values of the same type are compared directly; otherwise one side is converted and the function
// calls itself with the result. out receives 1 or 0 and the return value is 0, or a failure code
// from the conversion. Each step moves towards two primitives of the same type, which ends the
// recursion.
int JS_Equals(RValue* out, const RValue* x, const RValue* y) {
    JsType tx = TypeOf(x), ty = TypeOf(y);
    RValue_SetReal(out, 0.0);
    if (tx == ty) {
        bool equal = false;
        switch (tx) {
            case JsType::Number:
                equal = JS_NumberOf(x) == JS_NumberOf(y);
                break;
            case JsType::String:
                equal = strcmp(JS_TextOf(x), JS_TextOf(y)) == 0;
                break;
            case JsType::Undefined:
            case JsType::Null:
                equal = true;
                break;
            case JsType::Object:
                equal = x->obj == y->obj;
                break;
            case JsType::Bool:
                equal = (x->real != 0) == (y->real != 0);
                break;
            default:
                equal = false;
                break;
        }
        RValue_SetReal(out, equal ? 1.0 : 0.0);
        return 0;
    }
    if ((tx == JsType::Undefined && ty == JsType::Null) || (tx == JsType::Null && ty == JsType::Undefined)) {
        RValue_SetReal(out, 1.0);
        return 0;
    }
    RValue converted;
    RValue_SetUndefined(&converted);
    int rc;
    if (tx == JsType::Number && ty == JsType::String) {
        rc = F_JS_ToNumber(&converted, y);
        // The converted value is a number and the other side is one already, so this call ends in
        // the direct comparison, and there is no string to release afterwards.
        if (rc == 0) return JS_Equals(out, x, &converted);
        if (rc == 1) JS_ThrowTypeError("Failed to convert right-hand-side of == to a number.");
        return rc;
    }
    if (tx == JsType::String && ty == JsType::Number) {
        rc = F_JS_ToNumber(&converted, x);
        if (rc == 0) return JS_Equals(out, &converted, y);
        if (rc == 1) JS_ThrowTypeError("Failed to convert left-hand-side of == to a number.");
        return rc;
    }
    // Booleans become 1 or 0 before objects and strings are considered. For true == "1" the first
    // call turns true into 1, the second turns "1" into 1, and the third finds them equal.
    if (tx == JsType::Bool) {
        RValue_SetReal(&converted, x->real != 0 ? 1.0 : 0.0);
        return JS_Equals(out, &converted, y);
    }
    if (ty == JsType::Bool) {
        RValue_SetReal(&converted, y->real != 0 ? 1.0 : 0.0);
        return JS_Equals(out, x, &converted);
    }
    if ((tx == JsType::Number || tx == JsType::String) && ty == JsType::Object) {
        rc = F_JS_ToPrimitive(&converted, y, 0);
        if (rc == 0) {
            // The primitive may be a string, so it is released after the nested comparison. It may
            // also be null or undefined, in which case that comparison falls through to 0.
            rc = JS_Equals(out, x, &converted);
            JS_Release(&converted);
            return rc;
        }
        if (rc == 1) JS_ThrowTypeError("Failed to convert right-hand-side of == to a primitive.");
        return rc;
    }
    if (tx == JsType::Object && (ty == JsType::Number || ty == JsType::String)) {
        rc = F_JS_ToPrimitive(&converted, x, 0);
        if (rc == 1) rc = F_JS_ToPrimitive(&converted, x, 0);
        if (rc == 0) {
            rc = JS_Equals(out, &converted, y);
            JS_Release(&converted);
            return rc;
        }
        if (rc == 1) JS_ThrowTypeError("Failed to convert left-hand-side of == to a primitive.");
        return rc;
    }
    // Pairs without a conversion rule end here, such as null against 0; out still holds the 0 set
    // at the start.
    return 0;
}

int JS_LooseEquals(RValue* out, const RValue* x, const RValue* y) { return JS_Equals(out, x, y); }

// ---------------------------------------------------------------- operator builtins

void JS_Typeof(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const RValue* v = JS_Arg(argc, args, 0);
    const char* text;
    if (v->kind == VALUE_UNSET) {
        text = "undefined";
    } else {
        switch (RValue_Kind(v)) {
            case VALUE_REAL:
            case VALUE_INT32:
            case VALUE_INT64:
                text = "number";
                break;
            case VALUE_STRING:
                text = "string";
                break;
            case VALUE_UNDEFINED:
                text = "undefined";
                break;
            case VALUE_OBJECT:
                text = v->obj && JS_IsFunctionObject(v->obj) ? "function" : "object";
                break;
            case VALUE_NULL:
                text = "object";
                break;
            case VALUE_BOOL:
                text = "boolean";
                break;
            default:
                text = "[[unknown]]";
                break;
        }
    }
    JS_Release(result);
    SetText(result, text);
}

// The operands arrive in reverse: args[0] is the constructor from the right-hand side and args[1]
// the value being tested. Operands that do not exist are refused before result is touched; the
// later errors leave it false.
void JS_InstanceOf(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const RValue* constructor = JS_Arg(argc, args, 0);
    const RValue* value = JS_Arg(argc, args, 1);
    if (argc > 1 && value->kind == VALUE_UNSET) {
        JS_ThrowReferenceError("lhs of instanceof does not exist");
        return;
    }
    if (argc > 0 && constructor->kind == VALUE_UNSET) {
        JS_ThrowReferenceError("rhs of instanceof does not exist");
        return;
    }
    JS_Release(result);
    RValue_SetBool(result, false);
    if (!JS_IsObject(constructor)) {
        JS_ThrowTypeError("Trying to look for instances of something which isn't an object");
        return;
    }
    if (!JS_IsFunctionObject(constructor->obj)) {
        JS_ThrowTypeError("Trying to find instances of something which isn't a function (2)");
        return;
    }
    CScriptRef* f = static_cast<CScriptRef*>(constructor->obj);
    if (!f->m_hasInstance) {
        JS_ThrowTypeError("Trying to find instances of something which isn't a function (1)");
        return;
    }
    // The function's own hook decides: 1 is a match, 2 says that the value is not an object and
    // becomes a TypeError, and other answers count as false.
    const int answer = f->m_hasInstance(f, value);
    if (answer == 2) {
        JS_ThrowTypeError("Left-hand side of instanceof is not an object");
        return;
    }
    RValue_SetBool(result, answer == 1);
}

void JS_New(RValue* result, CInstance*, CInstance* other, int argc, RValue* args) {
    const RValue* constructor = JS_Arg(argc, args, 0);
    if (argc < 1 || constructor->kind == VALUE_UNSET) {
        JS_ThrowReferenceError("Trying to find a constructor which does not exist");
        return;
    }
    if (!JS_IsObject(constructor)) {
        JS_ThrowTypeError("Trying to construct something which isn't an object");
        return;
    }
    if (!JS_IsFunctionObject(constructor->obj)) {
        JS_ThrowTypeError("Trying to construct something that isn't a function");
        return;
    }
    CScriptRef* f = static_cast<CScriptRef*>(constructor->obj);
    if (!f->m_construct) {
        JS_ThrowTypeError("Trying to construct something that does not have a constructor");
        return;
    }
    // The constructor may run script that drops the last reference to f, so f is rooted for the
    // duration of the call.
    GC_PushRoot(f);
    // args[0] is the constructor itself, so the arguments passed on start one later and their
    // count is one less. The argc test above keeps that count from going below zero.
    f->m_construct(result, f, other, argc - 1, args + 1);
    GC_PopRoot();
}

void JS_DeleteValue(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // Releases the value in the caller's own argument slot, not in a copy, whereas the other
    // operator handlers just read their arguments.
    if (argc > 0) JS_Release(&args[0]);
    JS_Release(result);
}
