// The conversion instruction: pops the top item by its source type and
// pushes it converted to the target type. Conversions to a boolean decide
// what game code counts as true (a real only above 0.5); conversions to text
// use "%g" for reals.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "foundation/memory_manager.h"
#include "script/coercion.h"
#include "script/number_parse.h"
#include "script/runtime_error.h"
#include "script/script.h"
#include "script/text_form.h"
#include "script/vm.h"
#include "script/vm_internal.h"

using namespace vmi;

namespace {

// Working type for a source type code above VMT_STRING. It matches no case in DoConv's conversion
// switch, so such an instruction ends in the execution error instead of a conversion.
constexpr uint32_t W_NONE = 16;

// The popped item, copied off the stack before anything is written. work says which one of d, f,
// i, l and s holds the number or text. v is filled only for a variable source and is kept after
// resolving, because the final release goes through it.
struct Source {
    uint32_t work;  // working source type (an item type, or VMT_VAR after an error)
    double d;
    float f;
    int32_t i;
    int64_t l;
    RefString* s;
    RValue v;
};

// A null reference or a null text reads as the empty string, so the parsers below get a valid
// pointer.
inline const char* StringText(const RefString* s) { return s && s->text ? s->text : ""; }

// Declared apart from its definition because GCC takes a trailing attribute only on a declaration;
// it makes the compiler check the arguments against the format.
RefString* TextString(const char* format, ...) __attribute__((format(printf, 1, 2)));
RefString* TextString(const char* format, ...) {
    // Room enough for the formats used here: the longest 64-bit integer takes 20 characters and
    // "%g" fewer. vsnprintf would cut anything longer.
    char text[64];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return RefString_Create(text);
}

// Accepts any text that starts with a number and ignores the rest: "12abc" gives 12. Only when
// strtod consumes nothing, as with "abc" or an empty text, is the error raised.
double StringToReal(const char* text) {
    char* end = nullptr;
    double value = strtod(text, &end);
    if (end == text) ZVError("unable to convert string \"%s\" to float", text);
    return value;
}

// Parses decimal digits only, without going through a double, so large integers keep all their
// digits. "12.7" gives 12, since parsing stops at the point.
int64_t StringToInt64(const char* text) {
    char* end = nullptr;
    long long value = strtoll(text, &end, 10);
    if (end == text) ZVError("unable to convert string \"%s\" to int64", text);
    return value;
}

// The numeric reading comes first and uses the same 0.5 threshold as reals: "0.5" is false, "0.6"
// is true. Only text with no leading number is compared with the two words, in any letter case.
int32_t StringToBool(const char* text) {
    char* end = nullptr;
    double value = strtod(text, &end);
    if (end != text) return value > 0.5 ? 1 : 0;
    if (strcasecmp(text, "true") == 0) return 1;
    if (strcasecmp(text, "false") == 0) return 0;
    ZVError("unable to convert string \"%s\" to bool", text);
    return 0;
}

// Resolves a variable source; false when the handler must stop at once (an
// unset variable: nothing is popped).
bool ResolveSource(VMExec* exec, uint32_t target, Source* s) {
    switch (s->v.kind) {
        case VALUE_REAL:
        case VALUE_BOOL:
            // A boolean held in a variable is treated as a real from here on, so true becomes the
            // text "1", whereas a typed boolean item becomes "true".
            s->work = VMT_DOUBLE;
            s->d = s->v.real;
            return true;
        case VALUE_STRING:
            s->work = VMT_STRING;
            s->s = s->v.str;
            return true;
        case VALUE_INT32:
            s->work = VMT_INT;
            s->i = s->v.i32;
            return true;
        case VALUE_INT64:
            s->work = VMT_LONG;
            s->l = s->v.i64;
            return true;
        case VALUE_UNDEFINED:
        case VALUE_NULL:
            // A boolean is the one target allowed for undefined and null: the raw 64-bit payload
            // is tested against zero and no error is reported.
            if (target == VMT_BOOL) {
                s->work = VMT_BOOL;
                s->i = s->v.i64 != 0 ? 1 : 0;
                return true;
            }
            // After this report, and those for arrays, pointers and malformed kinds, work is still
            // VMT_VAR, so DoConv goes on to ConvertFromUnresolved.
            VM_RuntimeError(exec, "DoConv :1: illegal undefined/null use");
            return true;
        case VALUE_ARRAY:
            VM_RuntimeError(exec, "DoConv :1: illegal array use");
            return true;
        case VALUE_PTR:
            VM_RuntimeError(exec, "DoConv :1: illegal pointer use");
            return true;
        case VALUE_UNSET:
            VM_RuntimeError(exec, "DoConv :1: Could not find variable");
            return false;
        default:
            VM_RuntimeError(exec, "DoConv :1: Malformed variable");
            return true;
    }
}

// Conversion for the modes with either of the low two bits set, which follows JavaScript rules
// through the host functions. The target type in the word is not consulted: bit 0 gives a 4-byte
// boolean, otherwise the result is a real in a variable.
uint8_t* ConvertAlt(uint32_t word, uint8_t* sp, uint32_t mode) {
    const uint32_t type = VM_FirstType(word);
    RValue x = ReadTemporary(sp, type);
    // The stack grows downwards, so adding the item's size pops it; every return below is measured
    // from here.
    uint8_t* const base = sp + kItemBytes[type];
    if (type == VMT_VAR && x.kind == VALUE_UNSET) {
        Script_Host.JS_ThrowReferenceError("could not find lhs variable on conv");
        return base;
    }
    if (mode & 1) {
        const bool truth = Script_Host.JS_ToBoolean(&x);
        Release(&x);
        Store<int32_t>(base - 4, truth ? 1 : 0);
        return base - 4;
    }
    RValue n;
    RValue_SetUndefined(&n);
    const int rc = F_JS_ToNumber(&n, &x);
    // Released before the result code is looked at, so the failure path gives up the source as
    // well.
    Release(&x);
    if (rc != 0) {
        // Only code 1 raises the type error here; with any other nonzero code the item is popped
        // and nothing is pushed.
        if (rc == 1) Script_Host.JS_ThrowTypeError("DoConv - could not convert expr to a number");
        return base;
    }
    RValue result;
    RValue_SetReal(&result, n.real);
    return PushValue(base, result);
}

// The conversions of DoConv by the source's working type, one helper each:
// the converted item is written to slot; false for a target type that has
// no conversion.
bool ConvertFromDouble(uint32_t target, uint8_t* slot, double d) {
    RValue value;
    switch (target) {
        case VMT_DOUBLE: Store<double>(slot, d); return true;
        case VMT_FLOAT: Store<float>(slot, static_cast<float>(d)); return true;
        case VMT_INT: Store<int32_t>(slot, ZV_TruncToInt32(d)); return true;
        case VMT_LONG: Store<int64_t>(slot, ZV_TruncToInt64(d)); return true;
        case VMT_BOOL: Store<int32_t>(slot, d > 0.5 ? 1 : 0); return true;
        case VMT_VAR: RValue_SetReal(&value, d); StoreValue(slot, value); return true;
        // "%g" keeps six significant digits: the real 1234567 becomes "1.23457e+06", while the
        // same value as an integer item becomes "1234567".
        case VMT_STRING: Store<RefString*>(slot, TextString("%g", d)); return true;
        default: return false;
    }
}

bool ConvertFromFloat(uint32_t target, uint8_t* slot, float f) {
    RValue value;
    switch (target) {
        // Intended: a float converted to a double is truncated to an integer first.
        case VMT_DOUBLE: Store<double>(slot, static_cast<double>(ZV_TruncToInt32(f))); return true;
        case VMT_FLOAT: Store<float>(slot, f); return true;
        case VMT_INT: Store<int32_t>(slot, ZV_TruncToInt32(f)); return true;
        case VMT_LONG: Store<int64_t>(slot, ZV_TruncToInt64(f)); return true;
        case VMT_BOOL: Store<int32_t>(slot, f > 0.5f ? 1 : 0); return true;
        case VMT_VAR: RValue_SetReal(&value, f); StoreValue(slot, value); return true;
        case VMT_STRING: Store<RefString*>(slot, TextString("%g", static_cast<double>(f))); return true;
        default: return false;
    }
}

bool ConvertFromInt(uint32_t target, uint8_t* slot, int32_t i) {
    RValue value;
    switch (target) {
        case VMT_DOUBLE: Store<double>(slot, i); return true;
        case VMT_FLOAT: Store<float>(slot, static_cast<float>(i)); return true;
        case VMT_INT: Store<int32_t>(slot, i); return true;
        case VMT_LONG: Store<int64_t>(slot, i); return true;
        // Negative integers count as false, in line with the real rule: -1 gives 0.
        case VMT_BOOL: Store<int32_t>(slot, i > 0 ? 1 : 0); return true;
        // A 32-bit integer becomes a real in a variable, and a double holds each such value
        // exactly. A 64-bit source instead stays an integer, see ConvertFromLong.
        case VMT_VAR: RValue_SetReal(&value, i); StoreValue(slot, value); return true;
        case VMT_STRING: Store<RefString*>(slot, TextString("%d", i)); return true;
        default: return false;
    }
}

bool ConvertFromLong(uint32_t target, uint8_t* slot, int64_t l) {
    RValue value;
    switch (target) {
        // Above 2^53 neighbouring integers share a double: 9007199254740993 becomes
        // 9007199254740992.
        case VMT_DOUBLE: Store<double>(slot, static_cast<double>(l)); return true;
        case VMT_FLOAT: Store<float>(slot, static_cast<float>(l)); return true;
        case VMT_INT:
            // Keeps the low 32 bits, so 4294967301 (2^32 + 5) becomes 5. The unsigned steps make
            // the cut explicit.
            Store<int32_t>(slot, static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(l))));
            return true;
        case VMT_LONG: Store<int64_t>(slot, l); return true;
        case VMT_BOOL: Store<int32_t>(slot, l > 0 ? 1 : 0); return true;
        case VMT_VAR: RValue_SetInt64(&value, l); StoreValue(slot, value); return true;
        case VMT_STRING: Store<RefString*>(slot, TextString("%lld", static_cast<long long>(l))); return true;
        default: return false;
    }
}

bool ConvertFromBool(uint32_t target, uint8_t* slot, bool b) {
    RValue value;
    switch (target) {
        case VMT_DOUBLE: Store<double>(slot, b ? 1.0 : 0.0); return true;
        case VMT_FLOAT: Store<float>(slot, b ? 1.0f : 0.0f); return true;
        case VMT_INT:
        case VMT_BOOL: Store<int32_t>(slot, b ? 1 : 0); return true;
        case VMT_LONG: Store<int64_t>(slot, b ? 1 : 0); return true;
        case VMT_VAR: RValue_SetBool(&value, b); StoreValue(slot, value); return true;
        case VMT_STRING: Store<RefString*>(slot, RefString_Create(b ? "true" : "false")); return true;
        default: return false;
    }
}

// A string source: *moved is set when the reference itself went into the
// target (the source then keeps no count of its own to release).
bool ConvertFromString(uint32_t target, uint8_t* slot, RefString* str, bool* moved) {
    const char* text = StringText(str);
    RValue value;
    switch (target) {
        case VMT_DOUBLE: Store<double>(slot, StringToReal(text)); return true;
        case VMT_FLOAT: Store<float>(slot, static_cast<float>(StringToReal(text))); return true;
        case VMT_INT:
            // Parsed as 64 bits and then cut to the low 32, so "4294967297" gives 1.
            Store<int32_t>(slot, static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(StringToInt64(text)))));
            return true;
        case VMT_LONG: Store<int64_t>(slot, StringToInt64(text)); return true;
        case VMT_BOOL: Store<int32_t>(slot, StringToBool(text)); return true;
        case VMT_VAR:
            // Built by hand around the existing reference, so no second string is created. Setting
            // *moved then stops DoConv from releasing the reference that the new item now holds.
            value.str = str;
            value.flags = 0;
            value.kind = VALUE_STRING;
            StoreValue(slot, value);
            *moved = true;
            return true;
        case VMT_STRING:
            Store<RefString*>(slot, str);
            *moved = true;
            return true;
        default: return false;
    }
}

// A variable that could not be resolved to a working type: the argument
// readers decide.
bool ConvertFromUnresolved(uint32_t target, uint8_t* slot, RValue v) {
    switch (target) {
        case VMT_DOUBLE: Store<double>(slot, ZVGetReal(&v, 0)); return true;
        case VMT_FLOAT: Store<float>(slot, ZVGetFloat(&v, 0)); return true;
        case VMT_INT: Store<int32_t>(slot, ZVGetInt32(&v, 0)); return true;
        case VMT_LONG: Store<int64_t>(slot, ZVGetInt64(&v, 0)); return true;
        case VMT_BOOL: Store<int32_t>(slot, ZVGetBool(&v, 0) ? 1 : 0); return true;
        case VMT_STRING: {
            int32_t capacity = 16;
            char* start = static_cast<char*>(MemoryManager::Alloc(16, "Files/Code/VM_Exec", __LINE__, true));
            char* position = start;
            // The buffer, write position and capacity are passed by address so that the call can
            // replace them. Hence start, not the pointer first allocated, is read and freed
            // afterwards, and capacity must begin equal to the allocated 16 bytes.
            RValue_ToString(&position, &start, &capacity, &v);
            Store<RefString*>(slot, RefString_Create(start ? start : ""));
            MemoryManager::Free(start);
            return true;
        }
        default: return false;
    }
}

}  // namespace

// Direct form of the integer-to-variable case, with the same result as DoConv: a real. The integer
// is loaded before sp moves, because the 16-byte variable covers its 4 bytes; hence the step of
// 12.
uint8_t* DoConvIntToVar(uint32_t, uint8_t* sp, const uint8_t*, VMExec*) {
    RValue v;
    RValue_SetReal(&v, static_cast<double>(Load<int32_t>(sp)));
    sp -= 12;
    StoreValue(sp, v);
    return sp;
}

// Copies the source into s, picks a helper by working type, lets it write the target, then
// releases what the source owned. The target type is chosen inside the helper.
uint8_t* DoConv(uint32_t word, uint8_t* sp, const uint8_t*, VMExec* exec) {
    const uint32_t mode = (word >> 8) & 0xf;
    if (mode & 1) return ConvertAlt(word, sp, mode);
    // With the test above, this sends any mode with a nonzero low bit pair to ConvertAlt; only
    // modes with both bits clear go on.
    if ((mode & 3) == 2) return ConvertAlt(word, sp, mode);

    // Step 1: read the source item; a variable is resolved to the working
    // type of its value.
    const uint32_t sourceType = VM_FirstType(word);
    const uint32_t target = VM_SecondType(word);
    Source s;
    memset(&s, 0, sizeof s);
    RValue_SetUndefined(&s.v);
    s.work = sourceType <= VMT_STRING ? sourceType : W_NONE;
    switch (sourceType) {
        case VMT_DOUBLE: s.d = Load<double>(sp); break;
        case VMT_FLOAT: s.f = Load<float>(sp); break;
        case VMT_INT:
        case VMT_BOOL: s.i = Load<int32_t>(sp); break;
        case VMT_LONG: s.l = Load<int64_t>(sp); break;
        case VMT_STRING: s.s = Load<RefString*>(sp); break;
        case VMT_VAR:
            s.v = LoadValue(sp);
            // An unset variable leaves the stack as it was: sp is returned unchanged.
            if (!ResolveSource(exec, target, &s)) return sp;
            break;
        default: break;
    }
    // Step 2: the target item takes the source's place on the stack.
    uint8_t* const base = sp + kItemBytes[sourceType];
    // An unknown target takes no bytes, so slot equals base: the source is popped, nothing is
    // pushed, and the helper's false leads to the error.
    const int32_t targetBytes = target <= VMT_STRING ? (target == VMT_VAR ? 16 : VM_StackSize[target]) : 0;
    // Source and target share their upper end, so the slot overlaps the old item. A variable at
    // 1000 has its base at 1016, and an integer target lands at 1012. This is why the value had to
    // be copied out first.
    uint8_t* const slot = base - targetBytes;
    bool moved = false;  // a string reference went into the target

    // Step 3: convert by the working type.
    bool ok = false;
    switch (s.work) {
        case VMT_DOUBLE: ok = ConvertFromDouble(target, slot, s.d); break;
        case VMT_FLOAT: ok = ConvertFromFloat(target, slot, s.f); break;
        case VMT_INT: ok = ConvertFromInt(target, slot, s.i); break;
        case VMT_LONG: ok = ConvertFromLong(target, slot, s.l); break;
        // Any nonzero value is true here, even -1, unlike an integer source, which must be above
        // zero.
        case VMT_BOOL: ok = ConvertFromBool(target, slot, s.i != 0); break;
        case VMT_STRING: ok = ConvertFromString(target, slot, s.s, &moved); break;
        case VMT_VAR: ok = ConvertFromUnresolved(target, slot, s.v); break;
        default: break;
    }
    // Step 4: report, and release what the source held.
    if (!ok) VM_RuntimeError(exec, "DoConv :: Execution Error");
    // Releasing waits until now because the helpers read the source's text. The choice goes by
    // sourceType, not work: a string that came from a variable is released once, through the
    // variable.
    if (!moved) {
        if (sourceType == VMT_STRING) ReleaseString(s.s);
        if (sourceType == VMT_VAR) Release(&s.v);
    }
    return slot;
}
