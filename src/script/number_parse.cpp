/*
 * Turns text and script values into doubles, and doubles into integers with a defined result for
 * any input. There are two text readers: one checks the whole grammar itself before it calls
 * strtod, the other lets the C library consume what it can and then judges what is left over. Both
 * give 0 for null or blank text and one fixed NaN bit pattern for text they reject. Script values
 * are dispatched by kind: strings go to the second reader, and objects are first reduced to a
 * primitive, which is then converted by the same function.
 */
#include "script/number_parse.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include <locale.h>
#include <utf8proc.h>

#include "script/script.h"

// The bits are copied rather than computed, so the exact NaN payload is kept and ZV_IsTextNaN can
// recognise it later.
double ZV_TextNaN() {
    uint64_t bits = ZV_NAN_BITS;
    double d;
    memcpy(&d, &bits, sizeof d);
    return d;
}

// Compares bits, because a NaN is unequal even to itself under ==. A NaN with a different payload
// answers false.
bool ZV_IsTextNaN(double d) {
    uint64_t bits;
    memcpy(&bits, &d, sizeof bits);
    return bits == ZV_NAN_BITS;
}

// Casting an out-of-range double is undefined behaviour, so the range is tested first. NaN fails
// both comparisons and so takes the INT64_MIN path.
int64_t ZV_TruncToInt64(double d) {
    // -2^63 is exact; 2^63 is the first value past the range.
    if (d >= -9223372036854775808.0 && d < 9223372036854775808.0) return static_cast<int64_t>(d);
    return INT64_MIN;
}

int32_t ZV_TruncToInt32(double d) {
    // Both bounds are exclusive and lie one past the range, since truncation pulls fractions
    // inward: -2147483648.9 passes and becomes -2147483648.
    if (d > -2147483649.0 && d < 2147483648.0) return static_cast<int32_t>(d);
    return INT32_MIN;
}

namespace {

// Length of the white-space character at p (0 when p is not white space).
int WhiteSpaceLength(const unsigned char* p) {
    // The && chains read a later byte only after the earlier one matched, so a sequence cut short
    // by the NUL is not read past it.
    switch (p[0]) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
        return 1;
    case 0xC2:
        return p[1] == 0xA0 ? 2 : 0;  // no-break space
    case 0xE1:
        return (p[1] == 0x9A && p[2] == 0x80) ? 3 : 0;  // ogham space mark
    case 0xE2:
        if (p[1] == 0x80 && ((p[2] >= 0x80 && p[2] <= 0x8A) || p[2] == 0xA8 || p[2] == 0xA9 || p[2] == 0xAF))
            return 3;  // en quad .. hair space, line and paragraph separators, narrow no-break space
        if (p[1] == 0x81 && p[2] == 0x9F) return 3;  // medium mathematical space
        return 0;
    case 0xE3:
        return (p[1] == 0x80 && p[2] == 0x80) ? 3 : 0;  // ideographic space
    case 0xEF:
        return (p[1] == 0xBB && p[2] == 0xBF) ? 3 : 0;  // byte order mark
    default:
        return 0;
    }
}

int HexDigit(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

}  // namespace

double ZV_TextToNumber(const char* text) {
    if (!text) return 0.0;
    const unsigned char* begin = reinterpret_cast<const unsigned char*>(text);
    // Ends at the NUL at the latest, because a NUL has length 0.
    for (int n; (n = WhiteSpaceLength(begin)) != 0;) begin += n;
    const unsigned char* end = begin + strlen(reinterpret_cast<const char*>(begin));
    // Trim from the end: step back over any trailing white-space characters.
    for (;;) {
        bool trimmed = false;
        for (int n = 1; n <= 3 && end - n >= begin; ++n) {
            // The length must equal the step back, so the character ends exactly at end. For "5"
            // followed by C2 A0, n = 1 sees a lone A0 and fails, then n = 2 sees the whole
            // no-break space and trims it.
            if (WhiteSpaceLength(end - n) == n) {
                end -= n;
                trimmed = true;
                break;
            }
        }
        if (!trimmed) break;
    }
    if (begin == end) return 0.0;

    // Hexadecimal: "0x" or "0X" and at least one digit, no sign.
    if (end - begin > 2 && begin[0] == '0' && (begin[1] == 'x' || begin[1] == 'X')) {
        double value = 0.0;
        for (const unsigned char* p = begin + 2; p < end; ++p) {
            int digit = HexDigit(*p);
            if (digit < 0) return ZV_TextNaN();
            // Accumulates in a double, so long inputs lose precision instead of wrapping: "0x1F"
            // gives 1 * 16 + 15 = 31.
            value = value * 16.0 + digit;
        }
        return value;
    }

    const unsigned char* p = begin;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    static const char kInfinity[] = "Infinity";
    // Needs exactly these eight bytes, case included. Anything longer goes on to the decimal check
    // and fails there for lack of digits.
    if (end - p == 8 && memcmp(p, kInfinity, 8) == 0) return negative ? -HUGE_VAL : HUGE_VAL;

    // Decimal: digits [. digits] [e [sign] digits], or . digits [exponent].
    const unsigned char* q = p;
    // Digits on both sides of the point share one count, so "5." and ".5" pass while "." alone is
    // rejected.
    int mantissaDigits = 0;
    while (q < end && IsDigit(*q)) { ++q; ++mantissaDigits; }
    if (q < end && *q == '.') {
        ++q;
        while (q < end && IsDigit(*q)) { ++q; ++mantissaDigits; }
    }
    if (mantissaDigits == 0) return ZV_TextNaN();
    if (q < end && (*q == 'e' || *q == 'E')) {
        ++q;
        if (q < end && (*q == '+' || *q == '-')) ++q;
        int exponentDigits = 0;
        while (q < end && IsDigit(*q)) { ++q; ++exponentDigits; }
        if (exponentDigits == 0) return ZV_TextNaN();
    }
    // Leftover characters reject the whole text: "12px" is NaN, not 12.
    if (q != end) return ZV_TextNaN();

    // The checked form is a valid strtod input; copy it out so strtod cannot
    // read past the trimmed end (or take hex and inf forms of its own).
    size_t length = static_cast<size_t>(end - begin);
    char small[64];
    char* buffer = length < sizeof small ? small : static_cast<char*>(malloc(length + 1));
    if (!buffer) return ZV_TextNaN();
    memcpy(buffer, begin, length);
    buffer[length] = '\0';
    double value = strtod(buffer, nullptr);
    if (buffer != small) free(buffer);
    return value;
}

namespace {

// One code point of UTF-8 (lead bytes by their high bits; nothing checked;
// the text ends at NUL).
uint32_t NextCodePoint(const unsigned char*& p) {
    // At the NUL it returns 0 without advancing, so a caller can't step past the end.
    uint32_t c = *p;
    if (c == 0) return 0;
    ++p;
    if (c < 0x80) return c;
    int extra;
    // Tested before the 0x20 bit, which four-byte lead bytes also have set.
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
    // Also stops at a NUL inside a truncated sequence. E2 80 A8 builds 2, then 0x80, then 0x2028.
    for (; extra > 0 && *p; --extra) c = (c << 6) | (*p++ & 0x3f);
    return c;
}

bool IsScriptSpace(uint32_t c) {
    if ((c >= 9 && c <= 13) || c == 32 || c == 160 || c == 0x2028) return true;
    // Four-byte input can decode to values above the last Unicode code point, so these are refused
    // before the category lookup.
    if (c <= 160 || c > 0x10ffff) return false;
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
        case UTF8PROC_CATEGORY_MC:
        case UTF8PROC_CATEGORY_ZS:
        case UTF8PROC_CATEGORY_ZL:
        case UTF8PROC_CATEGORY_ZP:
        case UTF8PROC_CATEGORY_CC:
        case UTF8PROC_CATEGORY_CF:
        case UTF8PROC_CATEGORY_CS:
        case UTF8PROC_CATEGORY_CO:
            return true;
        default:
            return false;
    }
}

const unsigned char* SkipScriptSpace(const unsigned char* p) {
    for (;;) {
        // Decodes with a trial pointer; p moves only once the character proved to be a space.
        const unsigned char* q = p;
        uint32_t c = NextCodePoint(q);
        if (!c || !IsScriptSpace(c)) return p;
        p = q;
    }
}

int HexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Number text is read the same whatever locale the game set.
locale_t CLocale() {
    // Created once on first use and kept for the life of the process. It is null if newlocale
    // fails, and the caller then uses plain strtod.
    static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return locale;
}

}  // namespace

double JS_TextToNumber(const char* text) {
    if (!text) return 0.0;
    const unsigned char* p = SkipScriptSpace(reinterpret_cast<const unsigned char*>(text));
    if (!*p) return 0.0;
    double value = 0.0;
    const unsigned char* after = p;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        const unsigned char* q = p + 2;
        uint32_t bits = 0;
        int digits = 0;
        // Higher digits are shifted out of the 32 bits: "0xFFFFFFFF" becomes -1 and "0x100000001"
        // becomes 1. The NUL is no hex digit, so it ends the loop.
        for (int d; (d = HexValue(*q)) >= 0; ++q, ++digits) bits = (bits << 4) | static_cast<uint32_t>(d);
        if (digits == 0) return ZV_TextNaN();
        value = static_cast<int32_t>(bits);
        after = q;
    } else if (strncmp(reinterpret_cast<const char*>(p), "+Infinity", 9) == 0) {
        value = HUGE_VAL;
        after = p + 9;
    } else if (strncmp(reinterpret_cast<const char*>(p), "-Infinity", 9) == 0) {
        value = -HUGE_VAL;
        after = p + 9;
    } else if (strncmp(reinterpret_cast<const char*>(p), "Infinity", 8) == 0) {
        value = HUGE_VAL;
        after = p + 8;
    } else if (*p == '+' || *p == '-' || *p == '.' || (*p >= '0' && *p <= '9')) {
        // The branch needs a sign, point or digit first, so a bare "nan" doesn't reach strtod.
        // Signed hexadecimal does: "-0x10" gives -16.
        char* end = nullptr;
        locale_t locale = CLocale();
        value = locale ? strtod_l(reinterpret_cast<const char*>(p), &end, locale)
                       : strtod(reinterpret_cast<const char*>(p), &end);
        after = reinterpret_cast<const unsigned char*>(end);
    }
    // Nothing was consumed: either no form matched, or strtod found no number, as for a lone "-".
    if (after == p) return ZV_TextNaN();
    after = SkipScriptSpace(after);
    if (*after) return ZV_TextNaN();
    return value;
}

int F_JS_ToNumber(RValue* out, const RValue* in) {
    switch (RValue_Kind(in)) {
    case VALUE_REAL:
    case VALUE_BOOL:
        RValue_SetReal(out, in->real);
        return 0;
    case VALUE_INT32:
        RValue_SetReal(out, static_cast<double>(in->i32));
        return 0;
    case VALUE_INT64:
        // Magnitudes above 2^53 may be rounded, since a double can't hold every such integer.
        RValue_SetReal(out, static_cast<double>(in->i64));
        return 0;
    case VALUE_UNDEFINED:
        RValue_SetReal(out, std::nan(""));
        return 0;
    case VALUE_NULL:
        RValue_SetReal(out, 0.0);
        return 0;
    case VALUE_STRING:
        RValue_SetReal(out, JS_TextToNumber(in->str ? in->str->text : nullptr));
        return 0;
    case VALUE_OBJECT: {
        if (!in->obj) break;
        RValue primitive;
        RValue_SetUndefined(&primitive);
        int result = Script_Host.F_JS_ToPrimitive(&primitive, in, 0);
        // A result that is still an object is refused, so the call below recurses one level at
        // most.
        if (result != 0 || RValue_Kind(&primitive) == VALUE_OBJECT) {
            RValue_Free(&primitive);
            RValue_SetReal(out, ZV_TextNaN());
            // Code 2 is passed on so that the caller learns of the raised exception; any other
            // failure becomes 1.
            return result == 2 ? 2 : 1;
        }
        result = F_JS_ToNumber(out, &primitive);
        RValue_Free(&primitive);
        return result;
    }
    default:
        break;
    }
    RValue_SetReal(out, ZV_TextNaN());
    return 1;
}
