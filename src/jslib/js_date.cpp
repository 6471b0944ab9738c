// Date: the constructor, Date.now, Date.UTC, Date.parse and toISOString on
// the day arithmetic of UTC time values; every other member is the
// unimplemented-function stub. There is no local time anywhere.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "jslib/js_library.h"
#include "script/coercion.h"

// NewDate gives this object to the dates it makes, so JS_SetUpDate has to run before the first
// date is wanted. A date's whole state is one number, milliseconds since the start of 1970 in UTC,
// with NaN standing for no date.
ZVObjectBase* JS_DatePrototype = nullptr;

namespace {

constexpr double kMsPerDay = 8.64e7;
// A hundred million days on either side of 1970. The limit itself still counts as a valid time.
constexpr double kMaxTime = 8.64e15;

double NaNValue() {
    // All exponent bits set and a non-zero fraction make this a NaN; memcpy moves the bits over
    // without a numeric conversion.
    const uint64_t bits = 0x7FFFFFFFFFFFFFFFULL;
    double d;
    memcpy(&d, &bits, sizeof d);
    return d;
}

// Rounds down rather than towards zero, so t = -1 falls on day -1, the last day of 1969.
double Day(double t) { return std::floor(t / kMsPerDay); }
// Counts the days from 1 January 1970 to 1 January of y as 365 a year plus the leap days between.
// For 2000 that is 365 * 30 + 7 - 0 + 0 = 10957.
double DayFromYear(double y) {
    return 365 * (y - 1970) + std::floor((y - 1969) / 4) - std::floor((y - 1901) / 100) + std::floor((y - 1601) / 400);
}
double TimeFromYear(double y) { return kMsPerDay * DayFromYear(y); }
int InLeapYear(double y) {
    const double a = std::fmod(y, 4), b = std::fmod(y, 100), c = std::fmod(y, 400);
    return (a == 0 && b != 0) || c == 0 ? 1 : 0;
}
double YearFromTime(double t) {
    // The average year length gives a first guess, which the loops correct. The last millisecond
    // of 1972 lies just under day 1096, which divides to about 3.0007 and guesses 1973; the first
    // loop then steps back to 1972.
    double y = std::floor(t / (kMsPerDay * 365.2425)) + 1970;
    while (TimeFromYear(y) > t) --y;
    while (TimeFromYear(y + 1) <= t) ++y;
    return y;
}
// fmod takes the sign of a, so a negative remainder is lifted by b into the range from 0 up to b:
// Modulo(-1, 12) is 11. Months and clock fields before 1970 depend on this.
double Modulo(double a, double b) {
    const double r = std::fmod(a, b);
    return r < 0 ? r + b : r;
}
// Day of the year on which a month starts in a common year. Users add the leap day themselves from
// index 2, March, onwards.
const int kMonthStarts[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

void MonthAndDate(double t, int* month, int* date) {
    const double y = YearFromTime(t);
    const int leap = InLeapYear(y);
    const int d = static_cast<int>(Day(t) - DayFromYear(y));
    // December has no following month to compare with, so it is what remains when the loop finds
    // nothing.
    int m = 11;
    for (int i = 1; i < 12; ++i) {
        // Here i is the month after the candidate. 29 February 2000 has d = 59: not below 31, but
        // below 59 + 1, so m = 1 and the date is 59 - 31 + 1 = 29.
        if (d < kMonthStarts[i] + (i >= 2 ? leap : 0)) {
            m = i - 1;
            break;
        }
    }
    *month = m;
    *date = d - kMonthStarts[m] - (m >= 2 ? leap : 0) + 1;
}

// Fields are not held to their usual ranges, so an excess carries over: 1 hour and 90 minutes give
// 9000000. One field that is not finite makes the result NaN.
double MakeTime(double h, double m, double s, double ms) {
    if (!std::isfinite(h) || !std::isfinite(m) || !std::isfinite(s) || !std::isfinite(ms)) return NaNValue();
    return std::floor(h) * 3600000 + std::floor(m) * 60000 + std::floor(s) * 1000 + std::floor(ms);
}
double MakeDay(double y, double m, double d) {
    if (!std::isfinite(y) || !std::isfinite(m) || !std::isfinite(d)) return NaNValue();
    // m counts from 0 and may lie outside 0 to 11; the surplus moves the year. Month 14 of 2020
    // becomes month 2 of 2021, and month -1 becomes month 11 of the year before.
    const double year = std::floor(y) + std::floor(std::floor(m) / 12);
    const int month = static_cast<int>(Modulo(std::floor(m), 12));
    if (std::fabs(year) > 1e9) return NaNValue();
    return DayFromYear(year) + kMonthStarts[month] + (month >= 2 ? InLeapYear(year) : 0) + std::floor(d) - 1;
}
double MakeDate(double day, double time) {
    if (!std::isfinite(day) || !std::isfinite(time)) return NaNValue();
    return day * kMsPerDay + time;
}
double TimeClip(double t) {
    if (!std::isfinite(t) || std::fabs(t) > kMaxTime) return NaNValue();
    return std::floor(t);
}

double Now() { return static_cast<double>(time(nullptr)) * 1000.0; }

double FromComponents(int argc, RValue* args) {
    // The day defaults to 1 because days count from 1, while months and clock fields count from 0.
    double v[7] = {0, 0, 1, 0, 0, 0, 0};
    for (int i = 0; i < argc && i < 7; ++i) v[i] = RValue_AsReal(&args[i]);
    // Whole years from 0 to 99 mean the 1900s, so 99 becomes 1999 while 100 stays as it is.
    if (!std::isnan(v[0]) && v[0] >= 0 && v[0] <= 99 && v[0] == std::floor(v[0])) v[0] += 1900;
    return TimeClip(MakeDate(MakeDay(v[0], v[1], v[2]), MakeTime(v[3], v[4], v[5], v[6])));
}

// Reads n decimal digits at p; false when any is missing.
bool Digits(const char*& p, int n, double* out) {
    // Both p and out change only when all n digits were there, so a caller can carry on from the
    // same place after a failure. The terminating null is no digit and stops the loop.
    double v = 0;
    for (int i = 0; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9') return false;
        v = v * 10 + (p[i] - '0');
    }
    p += n;
    *out = v;
    return true;
}

double ParseText(const char* text) {
    const char* p = text;
    double year = 1970, month = 1, day = 1, hours = 0, minutes = 0, seconds = 0, ms = 0, offset = 0;
    if (Digits(p, 4, &year)) {
        const char* q = p;
        double v;
        // Tries one field at q and moves p past it only when the lead character and all digits
        // match. After a failure p still stands at the end of the last complete field.
        auto part = [&](char lead, int n, double* out) {
            q = p;
            if (*q != lead) return false;
            ++q;
            if (!Digits(q, n, &v)) return false;
            *out = v;
            p = q;
            return true;
        };
        // The chain stops at the first missing field and later ones keep their defaults, so an
        // offset may follow a shortened time. In "2020-05-01T10:00+02:00" the seconds are missing,
        // p rests on '+', and the result is 08:00 UTC.
        if (part('-', 2, &month) && part('-', 2, &day) && part('T', 2, &hours) && part(':', 2, &minutes) &&
            part(':', 2, &seconds) && part('.', 3, &ms)) {
        }
        if (*p == '+' || *p == '-') {
            const double sign = *p == '-' ? -1 : 1;
            q = p + 1;
            double oh, om = 0;
            if (Digits(q, 2, &oh)) {
                if (*q == ':') {
                    const char* r = q + 1;
                    if (Digits(r, 2, &om)) q = r;
                }
                // The sign covers hours and minutes alike: -03:30 gives -12600000.
                offset = sign * (oh * 3600000 + om * 60000);
            }
        }
    }
    // The text counts months from 1 and MakeDay from 0. Subtracting the offset turns the written
    // time into UTC.
    return MakeDate(MakeDay(year, month - 1, day), MakeTime(hours, minutes, seconds, ms)) - offset;
}

double ParseValue(const RValue* v) {
    if (RValue_Kind(v) == VALUE_STRING) return ParseText(JS_TextOf(v));
    std::string text;
    if (JS_TextOfValue(v, &text) != 0) return NaNValue();
    return ParseText(text.c_str());
}

ZVObjectBase* NewDate(double t) {
    ZVObjectBase* date = JS_NewPlainObject(JS_DatePrototype, "Date");
    // ToISOString reads the time back from this property, so both places must use the same name.
    if (date) JS_SetOwnReal(date, "[[PrimitiveValue]]", t, 0);
    return date;
}

double TimeOfArguments(int argc, RValue* args) {
    if (argc == 0) return Now();
    // A single argument is a text to parse or a time value in milliseconds; a year is expected
    // only when there are two or more.
    if (argc == 1) {
        if (RValue_Kind(&args[0]) == VALUE_STRING) return ParseValue(&args[0]);
        const double t = RValue_AsReal(&args[0]);
        // A single number outside the time range is no date.
        return std::fabs(t) > kMaxTime ? NaNValue() : t;
    }
    const double t = FromComponents(argc, args);
    // Converting the arguments can raise a script exception; the time is then a plain 0 instead of
    // a half-converted value.
    return JS_ExceptionPending() ? 0 : t;
}

void Construct(RValue* result, CScriptRef*, CInstance*, int argc, RValue* args) {
    const double t = TimeOfArguments(argc, args);
    ZVObjectBase* date = NewDate(t);
    if (date) JS_ResultObject(result, date);
}

void Call(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    ZVObjectBase* date = NewDate(TimeOfArguments(argc, args));
    if (!date) return;
    RValue v;
    RValue_SetObject(&v, date);
    std::string text;
    // Only this local pointer holds the new date, so it stays rooted while its text is made.
    GC_PushRoot(date);
    const int status = JS_TextOfValue(&v, &text);
    GC_PopRoot();
    if (status == 1) JS_ThrowTypeError("NoMessage");
    if (status == 0) JS_ResultText(result, text);
}

void NowMember(RValue* result, CInstance*, CInstance*, int, RValue*) { JS_ResultNumber(result, Now()); }
void UTC(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    JS_ResultNumber(result, FromComponents(argc, args));
}
void Parse(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    JS_ResultNumber(result, ParseValue(JS_Arg(argc, args, 0)));
}

void ToISOString(RValue* result, CInstance* self, CInstance*, int, RValue*) {
    ZVObjectBase* o = JS_ThisObject(self);
    RValue v;
    // Starting from unset lets a missing object and a missing property end in the same TypeError
    // below.
    RValue_SetUnset(&v);
    if (o) JS_GetOwnProperty(o, &v, "[[PrimitiveValue]]");
    if (v.kind == VALUE_UNSET || !JS_IsNumberKind(RValue_Kind(&v))) return JS_ThrowTypeError("NoMessage");
    const double t = JS_NumberOf(&v);
    // A time with no year has no text.
    if (!std::isfinite(t) || std::fabs(t) > kMaxTime) return JS_ThrowRangeError("NoMessage");
    int month, date;
    MonthAndDate(t, &month, &date);
    char text[1024];
    // Modulo keeps the clock fields positive before 1970: t = -1 prints as
    // 1969-12-31T23:59:59.999Z.
    snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", static_cast<int>(YearFromTime(t)), month + 1,
             date, static_cast<int>(Modulo(std::floor(t / 3600000), 24)),
             static_cast<int>(Modulo(std::floor(t / 60000), 60)), static_cast<int>(Modulo(std::floor(t / 1000), 60)),
             static_cast<int>(Modulo(t, 1000)));
    JS_ResultText(result, text);
}

}  // namespace

double JS_DateParseText(const char* text) { return ParseText(text ? text : ""); }

void JS_SetUpDate() {
    ZVObjectBase* prototype = JS_NewPlainObject(JS_ObjectPrototype, "Date");
    if (!prototype) return;
    JS_DatePrototype = prototype;
    static const char* const kStubs[] = {
        "toString", "toDateString", "toTimeString", "toLocaleString", "toLocaleDateString", "toLocaleTimeString",
        "valueOf", "getTime", "getFullYear", "getUTCFullYear", "getMonth", "getUTCMonth", "getDate", "getUTCDate",
        "getDay", "getUTCDay", "getHours", "getUTCHours", "getMinutes", "getUTCMinutes", "getSeconds",
        "getUTCSeconds", "getMilliseconds", "getUTCMilliseconds", "getTimezoneOffset", "setTime",
        "setMilliseconds", "setUTCMilliseconds", "setSeconds", "setUTCSeconds", "setMinutes", "setUTCMinutes",
        "setHours", "setUTCHours", "setDate", "setUTCDate", "setMonth", "setUTCMonth", "setFullYear",
        "setUTCFullYear", "toUTCString", "toISOString", "toJSON",
    };
    for (const char* name : kStubs) {
        // toISOString stands in the list with the others and is picked out by name to get its real
        // routine.
        JS_AddMethod(prototype, name, strcmp(name, "toISOString") == 0 ? ToISOString : JS_Unimplemented, 0,
                     JS_ATTR_WC);
    }
    // Call and Construct are handed over separately because a plain call returns the date's text,
    // while "new" returns the object.
    CScriptRef* constructor = JS_MakeConstructor("Date", Call, Construct, 7, prototype);
    if (!constructor) return;
    JS_AddMethod(constructor, "now", NowMember, 0, 0);
    JS_AddMethod(constructor, "UTC", UTC, 7, 0);
    JS_AddMethod(constructor, "parse", Parse, 0, 0);
}
