// The comparison instruction: pops two items and pushes a 4-byte boolean.
// Numbers compare with the tolerance MathEpsilon (integers too), strings by
// bytes, arrays, pointers and objects by identity; values of kinds that do
// not meet (undefined against a number, a boolean against an int64) are
// simply unequal. Kinds 7 to 15 are the ECMAScript comparisons.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "script/math_epsilon.h"
#include "script/number_parse.h"
#include "script/runtime_error.h"
#include "script/script.h"
#include "script/script_object.h"
#include "script/vm.h"
#include "script/vm_internal.h"

using namespace vmi;

namespace {

// Working types: the item types, plus u (undefined) and none.
enum Work : uint32_t { W_D = 0, W_F = 1, W_I = 2, W_L = 3, W_B = 4, W_V = 5, W_S = 6, W_U = 7, W_NONE = 8 };

// One operand after decoding. work picks the case in Ordinary and also says which of d, f, n, low
// or text holds the value; the others stay zero from the memset in ReadItem.
struct Item {
    uint32_t declared;
    uint32_t work;
    double d;
    float f;
    int64_t n;     // i, b and l items, and references
    uint32_t low;  // low 32 bits of an undefined value's payload
    // Borrowed: points into the string held by v, or at a literal "", so it is usable only until v
    // is released.
    const char* text;
    RValue v;      // a variable or string item, released afterwards
};

// Decodes the stack item at p by its declared type, and for a variable by the kind found inside
// it. right only selects the wording of the error. The item's reference moves into item->v without
// being counted again, so the caller must release v exactly once.
void ReadItem(VMExec* exec, const uint8_t* p, uint32_t type, Item* item, bool right) {
    memset(item, 0, sizeof *item);
    item->declared = type;
    // Typed numbers never assign v, yet Ordinary releases it for every operand, so it has to start
    // as a valid value that owns nothing.
    RValue_SetUndefined(&item->v);
    switch (type) {
        case VMT_DOUBLE:
            item->work = W_D;
            item->d = Load<double>(p);
            return;
        case VMT_FLOAT:
            item->work = W_F;
            item->f = Load<float>(p);
            return;
        case VMT_INT:
            item->work = W_I;
            item->n = Load<int32_t>(p);
            return;
        case VMT_BOOL:
            item->work = W_B;
            item->n = Load<int32_t>(p);
            return;
        case VMT_LONG:
            item->work = W_L;
            item->n = Load<int64_t>(p);
            return;
        case VMT_STRING: {
            RefString* s = Load<RefString*>(p);
            item->v.str = s;
            item->v.flags = 0;
            item->v.kind = VALUE_STRING;
            item->work = W_S;
            // A null string, or one with null text, reads as "", so it compares equal to an empty
            // string and strcmp and the parsers never get null.
            item->text = s && s->text ? s->text : "";
            return;
        }
        case VMT_VAR:
            break;
        case VMT_IMM:
            // low stays 0 here, so this item equals an undefined variable whose low payload bits
            // are 0.
            item->work = W_U;
            return;
        default:
            item->work = W_NONE;
            return;
    }
    item->v = LoadValue(p);
    const RValue& v = item->v;
    switch (v.kind) {
        // A boolean inside a variable works as a real, unlike a VMT_BOOL item. It can therefore be
        // compared with an int64, and its difference from a real is not truncated.
        case VALUE_REAL:
        case VALUE_BOOL:
            item->work = W_D;
            item->d = v.real;
            return;
        case VALUE_STRING:
            item->work = W_S;
            item->text = v.str && v.str->text ? v.str->text : "";
            return;
        case VALUE_INT32:
            item->work = W_I;
            item->n = v.i32;
            return;
        // References share the int64 path: equal payloads give a difference of 0, which is what
        // makes the comparison one of identity.
        case VALUE_ARRAY:
        case VALUE_PTR:
        case VALUE_OBJECT:
        case VALUE_INT64:
            item->work = W_L;
            item->n = v.i64;
            return;
        case VALUE_UNDEFINED:
            item->work = W_U;
            item->low = static_cast<uint32_t>(static_cast<uint64_t>(v.i64));
            return;
        default:
            VM_RuntimeError(exec, right ? "DoSet :1: Malformed variable" : "DoSet :2: Malformed variable");
            // No case in Ordinary names W_V, so such an operand ends up as not comparable.
            item->work = W_V;
            return;
    }
}

// Parses of a string operand against a number; false when nothing converts.
bool ParseReal(const char* text, double* out) {
    char* end = nullptr;
    *out = strtod(text, &end);
    // Only a missing number counts as failure. Trailing text is ignored, so "12abc" gives 12,
    // while "" and "abc" fail and leave 0 in out.
    return end != text;
}

// Same rule as ParseReal but in base 10: "3.7" gives 3 and "0x10" gives 0, both as successes.
// Values out of range are clamped by strtoll to the int64 limits.
bool ParseInteger(const char* text, int64_t* out) {
    char* end = nullptr;
    *out = strtoll(text, &end, 10);
    return end != text;
}

// Tries a number first, with 0.5 itself counting as false, and then the whole words true and false
// in any letter case. Any other text returns false with 0 in out.
bool ParseBool(const char* text, int64_t* out) {
    double d;
    if (ParseReal(text, &d)) {
        *out = d > 0.5 ? 1 : 0;
        return true;
    }
    *out = 0;
    if (strcasecmp(text, "true") == 0) {
        *out = 1;
        return true;
    }
    return strcasecmp(text, "false") == 0;
}

// Subtracts as unsigned because overflow of a signed subtraction is undefined in C++, whereas
// unsigned arithmetic wraps.
inline int64_t Sub64(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b)); }

// How Ordinary reaches its answer: from the numeric difference, from the strcmp order, or, for the
// last two, without looking at any value.
enum class Outcome { Difference, Strings, NotComparable, Unequal };

inline bool Test(uint32_t kind, double d) { return RealTest(kind, d); }

// Handles kinds below 7 when DoSet's shortcut does not apply. The right operand lies at sp and the
// left one above it; both are decoded, reduced to a difference of left minus right, and tested
// against zero.
uint8_t* Ordinary(uint32_t word, uint8_t* sp, VMExec* exec) {
    const uint32_t kind = (word >> 8) & 0xf;
    const uint32_t rt = VM_FirstType(word);
    const uint32_t lt = VM_SecondType(word);
    Item R, L;
    ReadItem(exec, sp, rt, &R, true);
    ReadItem(exec, sp + kItemBytes[rt], lt, &L, false);
    uint8_t* const base = sp + kItemBytes[rt] + kItemBytes[lt];

    // A string that does not convert: equality tests see unequal values, the
    // ordering tests report it and go on with the parser's 0.
    const bool equality = kind == 3 || kind == 4;
    bool failed = false;
    auto real = [&](const char* text) {
        double d;
        if (!ParseReal(text, &d)) {
            failed = true;
            if (!equality) ZVError("unable to convert string \"%s\" to float", text);
        }
        return d;
    };
    auto integer = [&](const char* text) {
        int64_t n;
        if (!ParseInteger(text, &n)) {
            failed = true;
            if (!equality) ZVError("unable to convert string \"%s\" to int64", text);
        }
        return n;
    };
    auto boolean = [&](const char* text) {
        int64_t n;
        if (!ParseBool(text, &n)) {
            failed = true;
            if (!equality) ZVError("unable to convert string \"%s\" to bool", text);
        }
        return n;
    };

    double d = 0;
    int order = 0;
    Outcome outcome = Outcome::Difference;
// Packs both work codes into one case label, left operand in the high bits. PAIR(W_S, W_D) is 96
// and PAIR(W_D, W_S) is 6, so operand order matters. Codes must stay below 16.
#define PAIR(a, b) (((a) << 4) | (b))
    switch (PAIR(L.work, R.work)) {
        case PAIR(W_D, W_D): d = RealDifference(L.d, R.d); break;
        case PAIR(W_D, W_I):
        case PAIR(W_D, W_L): d = L.d - static_cast<double>(R.n); break;
        case PAIR(W_D, W_S): d = RealDifference(L.d, real(R.text)); break;
        // Intended: against a typed boolean the difference is truncated to an integer.
        case PAIR(W_D, W_B): d = ZV_TruncToInt32(L.d - static_cast<double>(R.n)); break;
        case PAIR(W_I, W_D):
        case PAIR(W_L, W_D): d = static_cast<double>(L.n) - R.d; break;
        case PAIR(W_I, W_I):
        case PAIR(W_I, W_B):
        case PAIR(W_B, W_I):
        case PAIR(W_B, W_B):
        case PAIR(W_I, W_L):
        case PAIR(W_L, W_I):
        // Subtracting before converting keeps large values apart: 9007199254740993 and
        // 9007199254740992 differ by 1 here, but would become the same double if converted first.
        case PAIR(W_L, W_L): d = static_cast<double>(Sub64(L.n, R.n)); break;
        case PAIR(W_I, W_S):
        case PAIR(W_L, W_S): d = static_cast<double>(Sub64(L.n, integer(R.text))); break;
        // Mirror of the real against boolean case: true against 0.3 gives 0.7, which truncates to
        // 0, so the two count as equal.
        case PAIR(W_B, W_D): d = ZV_TruncToInt32(static_cast<double>(L.n) - R.d); break;
        case PAIR(W_B, W_S): d = static_cast<double>(Sub64(L.n, boolean(R.text))); break;
        case PAIR(W_S, W_D): d = RealDifference(real(L.text), R.d); break;
        case PAIR(W_S, W_F): d = real(L.text) - static_cast<double>(R.f); break;
        case PAIR(W_F, W_S): d = static_cast<double>(L.f) - real(R.text); break;
        case PAIR(W_S, W_I):
        case PAIR(W_S, W_L): d = static_cast<double>(Sub64(integer(L.text), R.n)); break;
        case PAIR(W_S, W_B): d = static_cast<double>(Sub64(boolean(L.text), R.n)); break;
        case PAIR(W_S, W_S): {
            order = strcmp(L.text, R.text);
            outcome = Outcome::Strings;
            break;
        }
        // Widened to int64 first, so payloads 0 and 1 give -1 instead of wrapping to 4294967295.
        case PAIR(W_U, W_U): d = static_cast<double>(static_cast<int64_t>(L.low) - static_cast<int64_t>(R.low)); break;
        // Pairs without a case, such as W_B with W_L, land here; only kind 4, the inequality test,
        // then answers true.
        default: outcome = Outcome::NotComparable; break;
    }
#undef PAIR
    // Without this, "abc" == 0 would hold, because the failed parse left 0. Ordering tests keep
    // the computed difference: "abc" against 5 is tested as -5.
    if (failed && equality) outcome = Outcome::Unequal;

    bool answer;
    switch (outcome) {
        case Outcome::Strings: answer = OrderTest(kind, order); break;
        case Outcome::NotComparable:
        case Outcome::Unequal: answer = kind == 4; break;
        default: answer = Test(kind, d); break;
    }
    // Released only now because text points into these values and the comparison above still
    // needed it.
    Release(&R.v);
    Release(&L.v);
    // The stack grows downwards, so the result takes the last 4 bytes of the popped area and its
    // address becomes the new stack pointer.
    uint8_t* slot = base - 4;
    Store<int32_t>(slot, answer ? 1 : 0);
    return slot;
}

// Handles kinds 7 to 15 through the Script_Host callbacks. ok stays false when a branch raises an
// error or a callback reports failure.
uint8_t* Script(uint32_t word, uint8_t* sp) {
    const uint32_t kind = (word >> 8) & 0xf;
    const uint32_t rt = VM_FirstType(word);
    const uint32_t lt = VM_SecondType(word);
    RValue R = ReadTemporary(sp, rt);
    RValue L = ReadTemporary(sp + kItemBytes[rt], lt);
    uint8_t* const base = sp + kItemBytes[rt] + kItemBytes[lt];
    const bool leftMissing = lt == VMT_VAR && L.kind == VALUE_UNSET;
    bool answer = false;
    bool ok = false;
    RValue result;
    RValue_SetUndefined(&result);
    if (kind >= 7 && kind <= 10) {
        if (L.kind == VALUE_UNSET || R.kind == VALUE_UNSET) {
            Script_Host.JS_ThrowReferenceError("could not find lhs variable on assignment");
        } else {
            // One less-than primitive serves four operators. Kind 7 is L < R and kind 8 is R < L;
            // kind 9 negates R < L and kind 10 negates L < R. For 5 <= 5, kind 9 asks 5 < 5, gets
            // 0, and answers true.
            const bool straight = kind == 7 || kind == 10;
            const int rc = straight ? Script_Host.JS_RelationalCompare(&result, &L, &R, true)
                                    : Script_Host.JS_RelationalCompare(&result, &R, &L, false);
            if (rc == 0) {
                ok = true;
                // An undefined result, as with NaN, must answer false for the negated kinds too,
                // so it is checked before the value.
                const bool defined = RValue_Kind(&result) != VALUE_UNDEFINED;
                answer = defined && (kind <= 8 ? result.real != 0 : result.real != 1);
            }
        }
    } else if (kind == 11) {
        if (leftMissing) {
            Script_Host.JS_ThrowReferenceError("could not find variable before 'in'");
        } else if (R.kind == VALUE_UNSET) {
            Script_Host.JS_ThrowReferenceError("could not find variable after 'in'");
        } else if (RValue_Kind(&R) != VALUE_OBJECT) {
            Script_Host.JS_ThrowTypeError("right-hand side of in operator must be an object");
        } else {
            RValue name;
            const int rc = Script_Host.F_JS_ToString(&name, &L);
            if (rc == 1) Script_Host.JS_ThrowTypeError("could not convert left-hand side of in operator to a string");
            if (rc == 0) {
                RValue found;
                Script_Host.JS_GetProperty(R.obj, &found, name.str && name.str->text ? name.str->text : "");
                // Only VALUE_UNSET means absent; a property found holding undefined still answers
                // true.
                answer = found.kind != VALUE_UNSET;
                Release(&found);
                ok = true;
            }
            Release(&name);
        }
    } else if (kind == 12 || kind == 13) {
        if (leftMissing) {
            Script_Host.JS_ThrowReferenceError("could not find variable before comparison");
        } else if (R.kind == VALUE_UNSET) {
            Script_Host.JS_ThrowReferenceError("could not find variable after comparison");
        } else if (Script_Host.JS_LooseEquals(&result, &L, &R) == 0) {
            ok = true;
            // Comparing with the kind test negates for 13: equal operands give true for 12 and
            // false for 13.
            answer = (result.real != 0) == (kind == 12);
        }
    } else {
        if (leftMissing) {
            Script_Host.JS_ThrowReferenceError(kind == 14 ? "could not find variable before '==='"
                                                          : "could not find variable before '!=='");
        } else if (R.kind == VALUE_UNSET) {
            Script_Host.JS_ThrowReferenceError(kind == 14 ? "could not find variable after '==='"
                                                          : "could not find variable after '!=='");
        } else {
            ok = true;
            answer = Script_Host.JS_StrictEquals(&L, &R) == (kind == 14);
        }
    }
    Release(&result);
    Release(&L);
    Release(&R);
    // On failure both operands are popped and no boolean is pushed, so the returned pointer is 4
    // bytes higher than after a success.
    if (!ok) return base;
    Store<int32_t>(base - 4, answer ? 1 : 0);
    return base - 4;
}

}  // namespace

uint8_t* DoSet(uint32_t word, uint8_t* sp, const uint8_t*, VMExec* exec) {
    const uint32_t kind = (word >> 8) & 0xf;
    if (kind >= 7) return Script(word, sp);
    const uint32_t rt = VM_FirstType(word);
    const uint32_t lt = VM_SecondType(word);
    double r, l;
    // Shortcut for two items that read as reals. Nothing is released on this path, so RealItem may
    // accept only items that own no reference. If either is refused, Ordinary decodes both again
    // from the same sp.
    if (RealItem(sp, rt, &r) && RealItem(sp + kItemBytes[rt], lt, &l)) {
        uint8_t* slot = sp + kItemBytes[rt] + kItemBytes[lt] - 4;
        Store<int32_t>(slot, Test(kind, RealDifference(l, r)) ? 1 : 0);
        return slot;
    }
    return Ordinary(word, sp, exec);
}
