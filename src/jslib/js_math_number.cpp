// Math, Boolean and Number: the Math constants and functions, the Boolean
// and Number constructors called as functions, their prototypes' methods and
// the Number constants. Number texts are written in the C locale whatever
// locale the game set.
#include <locale.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "foundation/random.h"
#include "jslib/js_library.h"
#include "script/coercion.h"

namespace {

// Copies the bytes because reading an integer through a double pointer would break the aliasing
// rules. It makes exact values possible without going through decimal text.
double FromBits(uint64_t bits) {
    double d;
    memcpy(&d, &bits, sizeof d);
    return d;
}
const double kNaN = FromBits(0x7FFFFFFFFFFFFFFFULL);

// A number argument through the library's conversion; false with an
// exception pending (TypeError "NoMessage" when it failed without one).
bool NumberArg(const RValue* v, double* out) {
    RValue n;
    RValue_SetUndefined(&n);
    const int status = F_JS_ToNumber(&n, v);
    // out is written only on success. The released value is not needed after that, and the
    // exception test comes next so that an error thrown by the argument's own valueOf is kept and
    // not replaced by the TypeError below.
    if (status == 0) *out = RValue_AsReal(&n);
    JS_Release(&n);
    if (JS_ExceptionPending()) return false;
    if (status != 0) {
        JS_ThrowTypeError("NoMessage");
        return false;
    }
    return true;
}

// Makes a script function out of a C function of one double, with one instance for each entry in
// the Math table. No argument gives NaN and extra arguments are not looked at. When the conversion
// fails the result is left alone, because an exception is pending.
template <double (*F)(double)>
void Unary(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1) return JS_ResultNumber(result, kNaN);
    double x;
    if (NumberArg(&args[0], &x)) JS_ResultNumber(result, F(x));
}

double Round(double x) {
    if (!std::isfinite(x) || std::fabs(x) >= 9.2233720368547758e18) return -9223372036854775808.0;
    return static_cast<double>(std::lrint(x));
}

void Atan2(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    double v[2] = {0, 0};
    // Converts all arguments, even those past the second, because a conversion can run script code
    // or throw. A single argument is therefore still converted before the result becomes NaN.
    for (int i = 0; i < argc; ++i) {
        double d;
        if (!NumberArg(&args[i], &d)) return;
        if (i < 2) v[i] = d;
    }
    JS_ResultNumber(result, argc < 2 ? kNaN : std::atan2(v[0], v[1]));
}

// Shared by Max and Min. Starting from the opposite infinity lets the first number replace it, and
// it is also the answer for no arguments: -Infinity for the maximum. A NaN is only noted, so later
// arguments are still converted: 1, NaN, 3 ends with acc = 3 but returns NaN.
void Fold(bool max, RValue* result, int argc, RValue* args) {
    double acc = max ? -INFINITY : INFINITY;
    bool nan = false;
    for (int i = 0; i < argc; ++i) {
        double d;
        if (!NumberArg(&args[i], &d)) return;
        if (std::isnan(d)) nan = true;
        else if (max ? d > acc : d < acc) acc = d;
    }
    JS_ResultNumber(result, nan ? kNaN : acc);
}
void Max(RValue* r, CInstance*, CInstance*, int c, RValue* a) { Fold(true, r, c, a); }
void Min(RValue* r, CInstance*, CInstance*, int c, RValue* a) { Fold(false, r, c, a); }

// Decides the sign for powers of negative infinity and negative zero. 3 and -3 leave a remainder
// of 1, while 2.5 leaves 0.5 and is refused. Doubles of 2^53 and above are even, so they give
// false.
bool IsOddInteger(double y) { return std::isfinite(y) && std::fmod(std::fabs(y), 2.0) == 1.0; }

// Settles the special cases before std::pow sees them, since C and the script language differ: C
// returns 1 for a base of 1 with a NaN exponent and for a base of 1 or -1 with an infinite one,
// where this returns NaN. The order counts too: y == 0 is tested before a NaN x, so NaN to the
// power 0 is 1.
double Power(double x, double y) {
    if (std::isnan(y)) return kNaN;
    if (y == 0) return 1;
    if (std::isnan(x)) return kNaN;
    const double ax = std::fabs(x);
    if (std::isinf(y)) {
        if (ax == 1) return kNaN;
        // For an infinite y only the size of x matters: 2 grows to Infinity and 0.5 shrinks to 0,
        // and a negative y swaps the two.
        if (ax > 1) return y > 0 ? INFINITY : 0.0;
        return y > 0 ? 0.0 : INFINITY;
    }
    if (x == INFINITY) return y > 0 ? INFINITY : 0.0;
    if (x == -INFINITY) {
        // The sign survives only for odd whole exponents: -Infinity to the power 3 is -Infinity,
        // to the power 2 Infinity, and to the power -3 negative zero.
        if (y > 0) return IsOddInteger(y) ? -INFINITY : INFINITY;
        return IsOddInteger(y) ? -0.0 : 0.0;
    }
    if (x == 0) {
        // signbit is needed because -0.0 == 0 is true and a comparison cannot tell the two zeros
        // apart. -0 to the power -1 gives -Infinity, and 0 to the power -1 gives Infinity.
        if (std::signbit(x)) {
            if (y > 0) return IsOddInteger(y) ? -0.0 : 0.0;
            return IsOddInteger(y) ? -INFINITY : INFINITY;
        }
        return y > 0 ? 0.0 : INFINITY;
    }
    // A negative base has no real result for a fractional exponent, such as -8 to the power 0.5.
    if (x < 0 && y != std::floor(y)) return kNaN;
    return std::pow(x, y);
}

void Pow(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    double x = 0, y = 0;
    // y is converted before x.
    if (argc >= 2 && !NumberArg(&args[1], &y)) return;
    if (argc >= 1 && !NumberArg(&args[0], &x)) return;
    JS_ResultNumber(result, argc < 2 ? kNaN : Power(x, y));
}

void RandomMember(RValue* result, CInstance*, CInstance*, int, RValue*) {
    double r = Random_Real(1);
    // Keeps the result below 1. Written as a negated comparison, the test catches NaN as well as 1
    // itself.
    if (!(r < 1)) r = 0;
    JS_ResultNumber(result, r);
}

// ---- Boolean

void BooleanCall(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    JS_ResultBool(result, argc > 0 && JS_ToBoolean(&args[0]));
}

void BooleanToString(RValue* result, CInstance* self, CInstance*, int, RValue*) {
    ZVObjectBase* o = JS_ThisObject(self);
    // The method can be called on any object, so the class is checked before the hidden value is
    // read.
    if (!JS_HasClass(o, "Boolean")) return JS_ThrowTypeError("Boolean.toString : object is not a Boolean");
    RValue v;
    JS_GetOwnProperty(o, &v, "[[PrimitiveValue]]");
    if (v.kind == VALUE_UNSET) return JS_ResultText(result, "unknown-bool");
    JS_ResultText(result, JS_NumberOf(&v) != 0 ? "true" : "false");
}

void BooleanValueOf(RValue* result, CInstance* self, CInstance*, int, RValue*) {
    ZVObjectBase* o = JS_ThisObject(self);
    if (!JS_HasClass(o, "Boolean")) return JS_ThrowTypeError("Boolean.valueOf : object is not a Boolean");
    RValue v;
    JS_GetOwnProperty(o, &v, "[[PrimitiveValue]]");
    // Differs from BooleanToString when the primitive value is missing: this one answers false,
    // the other the text "unknown-bool".
    JS_ResultBool(result, v.kind != VALUE_UNSET && JS_NumberOf(&v) != 0);
}

// ---- Number

void NumberCall(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // A call without arguments gives 0, whereas an explicit undefined goes through the conversion.
    if (argc < 1) return JS_ResultNumber(result, 0);
    RValue n;
    RValue_SetUndefined(&n);
    const int status = F_JS_ToNumber(&n, &args[0]);
    const double d = RValue_AsReal(&n);
    JS_Release(&n);
    // Tested before status so that an exception thrown by the argument's own conversion is not
    // replaced by the TypeError.
    if (JS_ExceptionPending()) return;
    if (status != 0) return JS_ThrowTypeError("Could not convert to a number");
    JS_ResultNumber(result, d);
}

// The primitive value of a Number this; false after TypeError message.
bool ThisNumber(CInstance* self, double* out, const char* message, bool checkClass) {
    ZVObjectBase* o = JS_ThisObject(self);
    // With checkClass false an object of another class passes, provided it has a usable primitive
    // value of its own. toFixed, toExponential and toPrecision use it that way; the other methods
    // insist on the class.
    if (!o || (checkClass && !JS_HasClass(o, "Number"))) {
        JS_ThrowTypeError(message);
        return false;
    }
    RValue v;
    JS_GetOwnProperty(o, &v, "[[PrimitiveValue]]");
    // A boolean primitive is accepted as well as the number kinds, and JS_NumberOf then turns it
    // into a number.
    if (v.kind == VALUE_UNSET || !(JS_IsNumberKind(RValue_Kind(&v)) || RValue_Kind(&v) == VALUE_BOOL)) {
        JS_ThrowTypeError("NoMessage");
        return false;
    }
    *out = JS_NumberOf(&v);
    return true;
}

void NumberText(RValue* result, double d) {
    char text[64];
    JS_NumberToText(d, text, sizeof text);
    JS_ResultText(result, text);
}

std::string Format(const char* format, int precision, double x) {
    // Created at the first call and kept for the rest of the run. uselocale switches the calling
    // thread only, so other threads keep their locale. Without the switch a game locale with a
    // decimal comma would write 1.5 as "1,5". The format has to take one int for the precision and
    // one double, in that order.
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    locale_t old = cLocale ? uselocale(cLocale) : static_cast<locale_t>(0);
    char text[256];
    snprintf(text, sizeof text, format, precision, x);
    if (cLocale) uselocale(old);
    return text;
}

// The fraction digits of a radix form stop here (a fraction such as 0.5 in
// radix 3 never ends).
constexpr int kMaxFractionDigits = 1100;

// Expects a finite value and a radix from 2 to 36, which NumberToString checks. For 255.5 in radix
// 16 the whole part gives the digits f and f, and the fraction 0.5 * 16 = 8 gives "ff.8".
std::string RadixText(double value, int radix) {
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string out;
    if (value < 0) {
        out += '-';
        value = -value;
    }
    double integer;
    double fraction = std::modf(value, &integer);
    std::string digits;
    if (integer == 0) digits = "0";
    // Digits come out lowest first and are reversed when appended. The loop ends only for finite
    // values, since dividing infinity leaves infinity.
    while (integer > 0) {
        digits += kDigits[static_cast<int>(std::fmod(integer, radix))];
        integer = std::floor(integer / radix);
    }
    out.append(digits.rbegin(), digits.rend());
    if (fraction != 0) {
        out += '.';
        // Multiplying by the radix moves the next digit in front of the point, and modf splits it
        // off. The limit stops fractions that never reach 0 and still leaves room for the longest
        // binary fraction of a double, which has 1074 digits.
        for (int n = 0; fraction != 0 && n < kMaxFractionDigits; ++n) {
            fraction *= radix;
            double digit;
            fraction = std::modf(fraction, &digit);
            out += kDigits[static_cast<int>(digit)];
        }
    }
    return out;
}

void NumberToString(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    double x;
    if (!ThisNumber(self, &x, "Cannot use Number.prototype.toString on an object which is not of type Number.", true))
        return;
    // The radix counts only when it is the sole argument; with two or more the plain decimal text
    // is returned.
    if (argc != 1 || RValue_Kind(&args[0]) == VALUE_UNDEFINED) return NumberText(result, x);
    const double radix = JS_ToInteger(&args[0]);
    if (JS_ExceptionPending()) return;
    if (radix == 10) return NumberText(result, x);
    if (radix < 2 || radix > 36)
        return JS_ThrowRangeError("Number.prototype.toString radix must be between 2 and 36 inclusive.");
    // NaN and the infinities have to leave before RadixText, whose digit loop would not end for an
    // infinite value.
    if (std::isnan(x)) return JS_ResultText(result, "NaN");
    if (std::isinf(x)) return NumberText(result, x);
    JS_ResultText(result, RadixText(x, static_cast<int>(radix)));
}

void NumberToLocaleString(RValue* result, CInstance* self, CInstance*, int, RValue*) {
    double x;
    if (ThisNumber(self, &x, "NoMessage", true)) NumberText(result, x);
}

void NumberValueOf(RValue* result, CInstance* self, CInstance*, int, RValue*) {
    double x;
    if (ThisNumber(self, &x, "NoMessage", true)) JS_ResultNumber(result, x);
}

void ToFixed(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    // The digit count is converted and checked before the receiver is, so a bad count is the error
    // reported when both are wrong. A missing argument counts as 0 digits.
    const double f = argc > 0 ? JS_ToInteger(&args[0]) : 0;
    if (JS_ExceptionPending()) return;
    if (f < 0 || f > 20) return JS_ThrowRangeError("Number.prototype.toFixed fraction digits should be >= 1 and <= 20");
    double x;
    if (!ThisNumber(self, &x, "NoMessage", false)) return;
    if (std::isnan(x)) return JS_ResultText(result, "NaN");
    // Numbers from 1e21 on take the ordinary number text, which also covers the infinities.
    if (std::fabs(x) >= 1e21) return NumberText(result, x);
    JS_ResultText(result, Format("%.*f", static_cast<int>(f), x));
}

void ToExponential(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    // A missing or undefined argument means five fraction digits, so 0 has to be passed explicitly
    // to get none.
    const double f = argc < 1 || RValue_Kind(&args[0]) == VALUE_UNDEFINED ? 5 : JS_ToInteger(&args[0]);
    if (JS_ExceptionPending()) return;
    if (f < 0 || f > 20)
        return JS_ThrowRangeError("Number.prototype.toExponential fraction digits should be >= 1 and <= 20");
    double x;
    if (!ThisNumber(self, &x, "NoMessage", false)) return;
    if (std::isnan(x)) return JS_ResultText(result, "NaN");
    JS_ResultText(result, Format("%.*e", static_cast<int>(f), x));
}

void ToPrecision(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    double x;
    if (argc < 1 || RValue_Kind(&args[0]) == VALUE_UNDEFINED) {
        if (ThisNumber(self, &x, "NoMessage", false)) NumberText(result, x);
        return;
    }
    RValue n;
    RValue_SetUndefined(&n);
    const int status = F_JS_ToNumber(&n, &args[0]);
    // A failed conversion without an exception becomes NaN here and so ends in the same RangeError
    // as an argument that really is NaN.
    double p = status == 0 ? RValue_AsReal(&n) : NAN;
    JS_Release(&n);
    if (JS_ExceptionPending()) return;
    const char* kRange = "Number.prototype.toPrecision fraction digits should be > 1 and <= 20";
    if (std::isnan(p)) return JS_ThrowRangeError(kRange);
    p = std::trunc(p);
    if (p < 1 || p > 20) return JS_ThrowRangeError(kRange);
    if (!ThisNumber(self, &x, "NoMessage", false)) return;
    if (std::isnan(x)) return JS_ResultText(result, "NaN");
    const int precision = static_cast<int>(p);
    std::string text = Format("%.*g", precision, x);
    // %g drops trailing zeros, so a short whole number is printed again with the missing digits as
    // decimals. 5 with precision 3 first gives "5", one character long, and then "%.2f" gives
    // "5.00".
    if (static_cast<int>(text.size()) < precision && text.find('.') == std::string::npos)
        text = Format("%.*f", precision - static_cast<int>(text.size()), x);
    JS_ResultText(result, text);
}

// One row of the method tables below: the property name, the length value given to JS_AddMethod
// and the handler that runs.
struct Member {
    const char* name;
    int length;
    BuiltinHandler routine;
};

}  // namespace

// Needs JS_ObjectPrototype and Global_Object to be set up already. If the object cannot be
// created, the script gets no Math at all.
void JS_SetUpMath() {
    ZVObjectBase* math = JS_NewPlainObject(JS_ObjectPrototype, "Math");
    if (!math) return;
    JS_SetOwnObject(Global_Object, "Math", math, 0);
    static const struct {
        const char* name;
        uint64_t bits;
    } kConstants[] = {
        {"E", 0x4005BF0A8B145769ULL},     {"LN10", 0x40026BB1BBB55516ULL}, {"LN2", 0x3FE62E42FEFA39EFULL},
        {"LOG2E", 0x3FF71547652B82FEULL}, {"LOG10E", 0x3FDBCB7B1526E50EULL}, {"PI", 0x400921FB54442D18ULL},
        {"SQRT1_2", 0x3FE6A09E667F3BCDULL}, {"SQRT2", 0x3FF6A09E667F3BCDULL},
    };
    // The constants come from bit patterns, so they do not depend on how a decimal literal is
    // rounded. They and the Math functions are added with attributes 0, unlike the Number methods,
    // which get JS_ATTR_WC.
    for (const auto& c : kConstants) JS_SetOwnReal(math, c.name, FromBits(c.bits), 0);
    static const Member kMembers[] = {
        {"abs", 0, Unary<std::fabs>},   {"acos", 0, Unary<std::acos>}, {"asin", 0, Unary<std::asin>},
        {"atan", 0, Unary<std::atan>},  {"atan2", 0, Atan2},           {"ceil", 0, Unary<std::ceil>},
        {"cos", 0, Unary<std::cos>},    {"exp", 0, Unary<std::exp>},   {"floor", 0, Unary<std::floor>},
        {"log", 0, Unary<std::log>},    {"max", 0, Max},               {"min", 0, Min},
        {"pow", 0, Pow},                {"random", 0, RandomMember},   {"round", 0, Unary<Round>},
        {"sin", 0, Unary<std::sin>},    {"sqrt", 0, Unary<std::sqrt>}, {"tan", 0, Unary<std::tan>},
    };
    for (const Member& m : kMembers) JS_AddMethod(math, m.name, m.routine, m.length, 0);
}

void JS_SetUpBoolean() {
    ZVObjectBase* prototype = JS_NewPlainObject(JS_ObjectPrototype, "Boolean");
    if (!prototype) return;
    JS_BooleanPrototype = prototype;
    RValue v;
    RValue_SetBool(&v, false);
    // The prototype gets a primitive value of its own, so toString and valueOf also work when
    // called on the prototype itself.
    JS_SetOwn(prototype, "[[PrimitiveValue]]", &v, 0);
    JS_AddMethod(prototype, "toString", BooleanToString, 0, 0);
    JS_AddMethod(prototype, "valueOf", BooleanValueOf, 0, 0);
    // Passes two routines: BooleanCall for the plain call, which returns a primitive, and
    // JS_NewBooleanObject beside it. The prototype must be complete by now, as it is handed over
    // here.
    JS_MakeConstructor("Boolean", BooleanCall, JS_NewBooleanObject, 0, prototype);
}

void JS_SetUpNumber() {
    ZVObjectBase* prototype = JS_NewPlainObject(JS_ObjectPrototype, "Number");
    if (!prototype) return;
    JS_NumberPrototype = prototype;
    // Makes the prototype itself a Number with the value 0, which ThisNumber accepts as a
    // receiver.
    JS_SetOwnReal(prototype, "[[PrimitiveValue]]", 0, 0);
    static const Member kMembers[] = {
        {"toString", 0, NumberToString}, {"toLocaleString", 0, NumberToLocaleString}, {"valueOf", 0, NumberValueOf},
        {"toFixed", 1, ToFixed},         {"toExponential", 1, ToExponential},         {"toPrecision", 1, ToPrecision},
    };
    for (const Member& m : kMembers) JS_AddMethod(prototype, m.name, m.routine, m.length, JS_ATTR_WC);
    CScriptRef* constructor = JS_MakeConstructor("Number", NumberCall, JS_NewNumberObject, 0, prototype);
    // Without a constructor there is nothing to hang the constants on. The prototype and its
    // methods stay in place, as JS_NumberPrototype already points to them.
    if (!constructor) return;
    JS_SetOwnReal(constructor, "MAX_VALUE", FromBits(0x7FEFFFFFFFFFFFFFULL), 0);
    JS_SetOwnReal(constructor, "MIN_VALUE", FromBits(1), 0);
    JS_SetOwnReal(constructor, "NaN", kNaN, 0);
    JS_SetOwnReal(constructor, "NEGATIVE_INFINITY", FromBits(0xFFF0000000000000ULL), 0);
    JS_SetOwnReal(constructor, "POSITIVE_INFINITY", FromBits(0x7FF0000000000000ULL), 0);
}
