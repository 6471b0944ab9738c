/*
 * Implements the date builtins on dates held as a double: days since 30 December 1899 in UTC, with
 * the time of day as the fraction. A date is turned into Unix seconds, then into a struct tm,
 * where its fields are read or changed, and back the same way. The creating, field-reading and
 * text builtins interpret those fields as local time or UTC according to one shared switch, while
 * increments stay in UTC. Spans, comparisons and the date and time parts work directly on the day
 * numbers. Date_RegisterFunctions makes the builtins known to the script function table.
 */
#include "core/builtins/builtins_date.h"

#include <climits>
#include <clocale>
#include <cmath>
#include <cstring>
#include <locale.h>

#include "script/coercion.h"
#include "script/function_table.h"
#include "script/script.h"
#include "script/value.h"

// True selects local time, false UTC. It changes how fields are read and built, not the value of a
// date already made.
bool Date_TimeZoneLocal = true;

namespace {

// Second 0 of Unix time therefore falls on day 25569.
constexpr double kUnixEpochDay = 25569.0;  // 1 January 1970 in days since 30 December 1899
constexpr double kSecondsPerDay = 86400.0;
// Beyond this a second count no longer fits 64 bits (and no calendar reaches it).
constexpr double kSecondsLimit = 9.2e18;

// February has its common-year length here; DaysInMonth adds the leap day.
const int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// 2024 and 2000 are leap years, 1900 is not: a century year must divide by 400.
bool IsLeapYear(int64_t year) { return year % 4 == 0 && (year % 400 == 0 || year % 100 != 0); }

// month0 counts from 0 for January, like tm_mon. A month outside 0 to 11 has 0 days.
int DaysInMonth(int month0, int64_t year) {
    if (month0 < 0 || month0 > 11) return 0;
    return month0 == 1 && IsLeapYear(year) ? 29 : kMonthDays[month0];
}

// The calendar year of a broken-down record (64 bits: the record's year
// field may be close to the int limit).
int64_t YearOf(const struct tm& fields) { return static_cast<int64_t>(fields.tm_year) + 1900; }

// Releases what the result slot held before storing the number. The value arrives as a plain
// double, so it has already been computed when the release happens.
void SetReal(RValue* result, double value) {
    RValue_Free(result);
    RValue_SetReal(result, value);
}

// Stores value into *field when it fits an int.
bool FitField(int64_t value, int* field) {
    // On failure the field keeps its old value, and the caller must act on the false answer.
    if (value < INT_MIN || value > INT_MAX) return false;
    *field = static_cast<int>(value);
    return true;
}

// Fails when the year of the instant does not fit the int in struct tm; fields must not be read
// then.
bool BreakDownSeconds(int64_t seconds, bool local, struct tm* fields) {
    const time_t t = static_cast<time_t>(seconds);
    return (local ? localtime_r(&t, fields) : gmtime_r(&t, fields)) != nullptr;
}

// Fails either when the date has no second count or when that count has no calendar fields.
bool BreakDownDate(double date, bool local, struct tm* fields) {
    int64_t seconds = 0;
    return Date_ToSeconds(date, &seconds) && BreakDownSeconds(seconds, local, fields);
}

// Turns fields into seconds, normalising them. A conversion answers -1 both
// for a failure and for the valid instant one second before 1970; the
// day-of-year field tells them apart, since it is written only on success.
bool BuildSeconds(struct tm* fields, bool local, int64_t* seconds) {
    // No successful conversion leaves -1 here, as real days of the year start at 0.
    fields->tm_yday = -1;
    const time_t t = local ? mktime(fields) : timegm(fields);
    *seconds = static_cast<int64_t>(t);
    // For 23:59:59 UTC on 31 December 1969 the conversion gives -1 but sets the day of the year to
    // 364, so it counts as a success.
    return !(t == static_cast<time_t>(-1) && fields->tm_yday == -1);
}

// The date of a record filled by one of the create builtins. Fields that fit
// no int or no calendar are a conversion failure: reported, and answered as
// the conversion's -1.
void CreateFromFields(RValue* result, struct tm* fields, bool fieldsFit) {
    // A negative value lets mktime work out for itself whether daylight saving applies at that
    // local time.
    fields->tm_isdst = -1;
    int64_t seconds = -1;
    if (!fieldsFit || !BuildSeconds(fields, Date_TimeZoneLocal, &seconds)) {
        // BuildSeconds may not have run at all when the fields did not fit, so both kinds of
        // failure are brought to the same value here.
        seconds = -1;
        ZVError("invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect");
    }
    SetReal(result, Date_FromSeconds(seconds));
}

// Years before 1970 are refused although the conversions can handle them. 29 February passes for
// 2024 and fails for 2023.
bool ValidDate(int32_t year, int32_t month, int32_t day) {
    return year >= 1970 && month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(month - 1, year);
}

// A leap second, 60, is refused.
bool ValidTime(int32_t hour, int32_t minute, int32_t second) {
    return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
}

// Which field the increment builtins move.
enum class Field { Year, Month, Week, Day, Hour, Minute, Second };

// Arithmetic always works on UTC fields, whatever the switch says, so that
// an increment is never bent by a daylight-saving change.
void Increment(RValue* result, RValue* args, Field which) {
    const double date = ZVGetReal(args, 0);
    // Widened to 64 bits so that neither 7 * n nor the sums below can overflow before FitField
    // tests them.
    const int64_t n = ZVGetInt32(args, 1);
    struct tm fields;
    int64_t seconds = 0;
    if (!Date_ToSeconds(date, &seconds) || !BreakDownSeconds(seconds, false, &fields)) {
        SetReal(result, -1.0);
        return;
    }
    bool fits = false;
    // Only one field moves, and BuildSeconds then carries any excess into the others. 31 January
    // plus one month becomes 31 February, which normalises to 3 March, or to 2 March in a leap
    // year.
    switch (which) {
    case Field::Year: fits = FitField(fields.tm_year + n, &fields.tm_year); break;
    case Field::Month: fits = FitField(fields.tm_mon + n, &fields.tm_mon); break;
    case Field::Week: fits = FitField(fields.tm_mday + 7 * n, &fields.tm_mday); break;
    case Field::Day: fits = FitField(fields.tm_mday + n, &fields.tm_mday); break;
    case Field::Hour: fits = FitField(fields.tm_hour + n, &fields.tm_hour); break;
    case Field::Minute: fits = FitField(fields.tm_min + n, &fields.tm_min); break;
    case Field::Second: fits = FitField(fields.tm_sec + n, &fields.tm_sec); break;
    }
    // A sum beyond the calendar answers like a failed breakdown rather than
    // as the instant the failed conversion's -1 would name.
    if (!fits || !BuildSeconds(&fields, false, &seconds)) {
        // The slot gets a plain -1 here, unlike the create builtins, which return the date one
        // second before 1970.
        SetReal(result, -1.0);
        return;
    }
    // The seconds were rounded down on the way in, so a fraction of a second in the date is not
    // kept, even when n is 0.
    SetReal(result, Date_FromSeconds(seconds));
}

// D: the day of the year counting 1 January as 1, from the month table.
int32_t DayOfYear(const struct tm& fields) {
    // The year decides the length of February: 1 March is day 31 + 28 + 1 = 60, or 61 in a leap
    // year.
    const int64_t year = YearOf(fields);
    int32_t day = 0;
    for (int month = 0; month < fields.tm_mon && month < 12; ++month) day += DaysInMonth(month, year);
    return day + fields.tm_mday;
}

int32_t SecondOfYear(const struct tm& fields) {
    // Counts from 0 at midnight on 1 January, hence the day less one. The largest ordinary value,
    // 31622399 at the end of a leap year, fits 32 bits easily.
    return (DayOfYear(fields) - 1) * 86400 + fields.tm_hour * 3600 + fields.tm_min * 60 + fields.tm_sec;
}

// The field builtins: each breaks the date down by the switch; a failed
// breakdown answers the builtin's own failure value.
typedef double (*FieldReader)(const struct tm& fields);

// The reader runs only on a successful breakdown, so it can rely on the fields being filled.
void GetField(RValue* result, RValue* args, FieldReader reader, double onFailure) {
    struct tm fields;
    if (!BreakDownDate(ZVGetReal(args, 0), Date_TimeZoneLocal, &fields)) {
        SetReal(result, onFailure);
        return;
    }
    SetReal(result, reader(fields));
}

// The rows counted within the year give 0 for a year before 0.
double YearCounted(const struct tm& fields, double value) { return YearOf(fields) < 0 ? 0.0 : value; }

// The distance in days times the units per day. The order of the two dates does not matter, and
// fractions are kept: 1.5 days with a factor of 24 gives 36.
void Span(RValue* result, RValue* args, double factor) {
    SetReal(result, std::fabs(ZVGetReal(args, 0) - ZVGetReal(args, 1)) * factor);
}

// 0 when equal, 1 when a is greater, -1 otherwise (NaN included).
double Compare(double a, double b) {
    // An exact comparison without tolerance, so dates a fraction of a second apart differ.
    if (a == b) return 0.0;
    return a > b ? 1.0 : -1.0;
}

// Cuts toward zero, so -2.75 gives -2 and TimeOfDay gives -0.75.
double WholeDays(double date) { return std::trunc(date); }
// The fraction carries the sign of the date.
double TimeOfDay(double date) { return date - std::trunc(date); }

// Text forms in the user's locale. The locale is used for this call only:
// the process-wide locale, which number formatting elsewhere relies on, is
// never changed.
void DateText(RValue* result, RValue* args, const char* format) {
    char text[1024];
    struct tm fields;
    if (!BreakDownDate(ZVGetReal(args, 0), Date_TimeZoneLocal, &fields)) {
        ZVCreateString(result, "invalid time");
        return;
    }
    // An empty locale name selects the user's settings from the environment. If they cannot be
    // loaded the "C" locale is tried, and plain strftime is the last resort.
    locale_t userLocale = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(0));
    if (!userLocale) userLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    size_t length = userLocale ? strftime_l(text, sizeof text, format, &fields, userLocale)
                               : strftime(text, sizeof text, format, &fields);
    // Each call makes its own locale object, which has to be freed once the text is formatted.
    if (userLocale) freelocale(userLocale);
    // strftime answers 0 when the text does not fit and leaves the buffer undefined; ending it at
    // index 0 then gives an empty string.
    text[length < sizeof text ? length : 0] = '\0';
    ZVCreateString(result, text);
}

}  // namespace

// The half second puts the date in the middle of its second, so the small rounding error of the
// day fraction cannot push it into the second before. Second 86400 becomes 86400.5 / 86400 +
// 25569, about 25570.0000058.
double Date_FromSeconds(int64_t seconds) {
    return (static_cast<double>(seconds) + 0.5) / kSecondsPerDay + kUnixEpochDay;
}

bool Date_ToSeconds(double date, int64_t* seconds) {
    // Rounding down (not toward zero) keeps the half second of
    // Date_FromSeconds inside the second it was added to, before 1970 too.
    const double exact = std::floor((date - kUnixEpochDay) * kSecondsPerDay);
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
    // Without it the cast below would be undefined for such values.
    if (!(exact >= -kSecondsLimit && exact <= kSecondsLimit)) return false;
    *seconds = static_cast<int64_t>(exact);
    return true;
}

struct tm Date_CurrentTm() {
    struct tm fields;
    // If the breakdown fails, the caller gets all-zero fields rather than uninitialised ones.
    std::memset(&fields, 0, sizeof fields);
    BreakDownSeconds(static_cast<int64_t>(time(nullptr)), Date_TimeZoneLocal, &fields);
    return fields;
}

// ---------------------------------------------------------------- current date

// All three give the full current date and time, whatever the switch.
void F_DateCurrentDatetime(RValue* result, CInstance*, CInstance*, int, RValue*) {
    // The time zone switch plays no part, because a date counts UTC days.
    SetReal(result, Date_FromSeconds(static_cast<int64_t>(time(nullptr))));
}
void F_DateCurrentDate(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    F_DateCurrentDatetime(result, self, other, argc, args);
}
void F_DateCurrentTime(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    F_DateCurrentDatetime(result, self, other, argc, args);
}

// ---------------------------------------------------------------- building dates

void F_DateCreateDatetime(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    // Held in 64 bits so that subtracting 1900 or 1 cannot overflow before FitField checks the
    // result.
    const int64_t year = ZVGetInt32(args, 0);
    const int64_t month = ZVGetInt32(args, 1);
    struct tm fields;
    std::memset(&fields, 0, sizeof fields);
    // A year before 1900 is taken as 1900 here, while F_DateCreateDate keeps it. Months count from
    // 0 in struct tm.
    bool fit = FitField(year < 1900 ? 0 : year - 1900, &fields.tm_year) && FitField(month - 1, &fields.tm_mon);
    // Values outside the usual range are carried over by the conversion: month 13 of 2023 gives
    // January 2024.
    fields.tm_mday = ZVGetInt32(args, 2);
    fields.tm_hour = ZVGetInt32(args, 3);
    fields.tm_min = ZVGetInt32(args, 4);
    fields.tm_sec = ZVGetInt32(args, 5);
    CreateFromFields(result, &fields, fit);
}

void F_DateCreateDate(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    const int64_t year = ZVGetInt32(args, 0);
    const int64_t month = ZVGetInt32(args, 1);
    struct tm fields;
    // The zeroed time fields stand for midnight, in local time or UTC as the switch says.
    std::memset(&fields, 0, sizeof fields);
    bool fit = FitField(year - 1900, &fields.tm_year) && FitField(month - 1, &fields.tm_mon);
    fields.tm_mday = ZVGetInt32(args, 2);
    CreateFromFields(result, &fields, fit);
}

// The date fields stay 0, which the conversion reads as 31 December 1899.
void F_DateCreateTime(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    struct tm fields;
    std::memset(&fields, 0, sizeof fields);
    // Under UTC, 31 December 1899 is day 1, so 6 o'clock gives about 1.25. An hour of 24 or more
    // runs on into the next day.
    fields.tm_hour = ZVGetInt32(args, 0);
    fields.tm_min = ZVGetInt32(args, 1);
    fields.tm_sec = ZVGetInt32(args, 2);
    CreateFromFields(result, &fields, true);
}

// ---------------------------------------------------------------- validity

void F_DateValidDatetime(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    // The values are tested as given and not normalised, so month 13 is invalid here although the
    // create builtins accept it.
    const int32_t year = ZVGetInt32(args, 0), month = ZVGetInt32(args, 1), day = ZVGetInt32(args, 2);
    const int32_t hour = ZVGetInt32(args, 3), minute = ZVGetInt32(args, 4), second = ZVGetInt32(args, 5);
    SetReal(result, ValidDate(year, month, day) && ValidTime(hour, minute, second) ? 1.0 : 0.0);
}

void F_DateValidDate(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    const int32_t year = ZVGetInt32(args, 0), month = ZVGetInt32(args, 1), day = ZVGetInt32(args, 2);
    SetReal(result, ValidDate(year, month, day) ? 1.0 : 0.0);
}

void F_DateValidTime(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    const int32_t hour = ZVGetInt32(args, 0), minute = ZVGetInt32(args, 1), second = ZVGetInt32(args, 2);
    SetReal(result, ValidTime(hour, minute, second) ? 1.0 : 0.0);
}

// ---------------------------------------------------------------- arithmetic

void F_DateIncYear(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    // 29 February plus one year lands on 1 March when the target year has no leap day.
    Increment(result, args, Field::Year);
}
void F_DateIncMonth(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    Increment(result, args, Field::Month);
}
void F_DateIncWeek(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    Increment(result, args, Field::Week);
}
void F_DateIncDay(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    Increment(result, args, Field::Day);
}
// Adds exactly 3600 seconds for each hour, since the fields are in UTC.
void F_DateIncHour(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    Increment(result, args, Field::Hour);
}
void F_DateIncMinute(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    Increment(result, args, Field::Minute);
}
void F_DateIncSecond(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    Increment(result, args, Field::Second);
}

// ---------------------------------------------------------------- fields

void F_DateGetYear(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    GetField(result, args, [](const struct tm& f) { return static_cast<double>(YearOf(f)); }, -1.0);
}
void F_DateGetMonth(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    // tm_mon counts from 0, so one is added to answer 1 to 12.
    GetField(result, args, [](const struct tm& f) { return f.tm_mon + 1.0; }, -1.0);
}
// floor(D / 7): 1 to 6 January are week 0.
void F_DateGetWeek(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    // An integer division, so the week is whole before it becomes a double: 7 January is 7 / 7 =
    // week 1.
    GetField(result, args, [](const struct tm& f) { return YearCounted(f, DayOfYear(f) / 7); }, -1.0);
}
void F_DateGetDay(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    GetField(result, args, [](const struct tm& f) { return static_cast<double>(f.tm_mday); }, -1.0);
}
void F_DateGetHour(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    GetField(result, args, [](const struct tm& f) { return static_cast<double>(f.tm_hour); }, -1.0);
}
void F_DateGetMinute(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    GetField(result, args, [](const struct tm& f) { return static_cast<double>(f.tm_min); }, -1.0);
}
void F_DateGetSecond(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    GetField(result, args, [](const struct tm& f) { return static_cast<double>(f.tm_sec); }, -1.0);
}
void F_DateGetWeekday(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    // Counts from 0 for Sunday to 6 for Saturday.
    GetField(result, args, [](const struct tm& f) { return static_cast<double>(f.tm_wday); }, -1.0);
}
void F_DateGetDayOfYear(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    // Failure is 0 here, which cannot be mistaken for a day of a counted year, as those start at
    // 1.
    GetField(result, args, [](const struct tm& f) { return YearCounted(f, DayOfYear(f)); }, 0.0);
}
void F_DateGetHourOfYear(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    // Whole hours passed since the year began: 13:30 on 1 January gives 48600 / 3600 = 13.
    GetField(result, args, [](const struct tm& f) { return YearCounted(f, SecondOfYear(f) / 3600); }, 0.0);
}
void F_DateGetMinuteOfYear(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    GetField(result, args, [](const struct tm& f) { return YearCounted(f, SecondOfYear(f) / 60); }, 0.0);
}
void F_DateGetSecondOfYear(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    GetField(result, args, [](const struct tm& f) { return YearCounted(f, SecondOfYear(f)); }, 0.0);
}

// ---------------------------------------------------------------- spans

void F_DateYearSpan(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    // Measures in average years, not calendar ones: 365 days give about 0.9993, not 1.
    Span(result, args, 0.0027378507871321013);  // 1 / 365.25
}
void F_DateMonthSpan(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    // An average month is about 30.44 days, so 31 days give about 1.018.
    Span(result, args, 0.03285420944558522);  // 12 / 365.25
}
void F_DateWeekSpan(RValue* result, CInstance*, CInstance*, int, RValue* args) { Span(result, args, 1.0 / 7.0); }
void F_DateDaySpan(RValue* result, CInstance*, CInstance*, int, RValue* args) { Span(result, args, 1.0); }
void F_DateHourSpan(RValue* result, CInstance*, CInstance*, int, RValue* args) { Span(result, args, 24.0); }
void F_DateMinuteSpan(RValue* result, CInstance*, CInstance*, int, RValue* args) { Span(result, args, 1440.0); }
void F_DateSecondSpan(RValue* result, CInstance*, CInstance*, int, RValue* args) { Span(result, args, 86400.0); }

// ---------------------------------------------------------------- comparisons and parts

void F_DateCompareDatetime(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, Compare(ZVGetReal(args, 0), ZVGetReal(args, 1)));
}
void F_DateCompareDate(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    // Compares the whole day numbers, so days change at UTC midnight whatever the switch says.
    SetReal(result, Compare(WholeDays(ZVGetReal(args, 0)), WholeDays(ZVGetReal(args, 1))));
}
void F_DateCompareTime(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, Compare(TimeOfDay(ZVGetReal(args, 0)), TimeOfDay(ZVGetReal(args, 1))));
}
void F_DateDateOf(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    // This part and the one from F_DateTimeOf add up to the original date.
    SetReal(result, WholeDays(ZVGetReal(args, 0)));
}
void F_DateTimeOf(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, TimeOfDay(ZVGetReal(args, 0)));
}

// ---------------------------------------------------------------- text

void F_DateDatetimeString(RValue* result, CInstance*, CInstance*, int, RValue* args) { DateText(result, args, "%c"); }
// "%x" is the locale's own date form, and "%X" below its time form.
void F_DateDateString(RValue* result, CInstance*, CInstance*, int, RValue* args) { DateText(result, args, "%x"); }
void F_DateTimeString(RValue* result, CInstance*, CInstance*, int, RValue* args) { DateText(result, args, "%X"); }

// ---------------------------------------------------------------- calendar facts

void F_DateDaysInMonth(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    // A date that cannot be broken down has 0 days in its month, while F_DateDaysInYear falls back
    // to 365.
    GetField(result, args, [](const struct tm& f) { return static_cast<double>(DaysInMonth(f.tm_mon, YearOf(f))); },
             0.0);
}
void F_DateDaysInYear(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    GetField(result, args, [](const struct tm& f) { return IsLeapYear(YearOf(f)) ? 366.0 : 365.0; }, 365.0);
}
void F_DateLeapYear(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    GetField(result, args, [](const struct tm& f) { return IsLeapYear(YearOf(f)) ? 1.0 : 0.0; }, 0.0);
}
// Both dates are broken down by the same switch, so "today" is the local day or the UTC day. In a
// zone two hours ahead, 23:30 UTC already belongs to the next local day.
void F_DateIsToday(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    struct tm date;
    if (!BreakDownDate(ZVGetReal(args, 0), Date_TimeZoneLocal, &date)) {
        // A date without calendar fields is simply not today.
        SetReal(result, 0.0);
        return;
    }
    const struct tm now = Date_CurrentTm();
    const bool today = date.tm_year == now.tm_year && date.tm_mon == now.tm_mon && date.tm_yday == now.tm_yday;
    SetReal(result, today ? 1.0 : 0.0);
}

// ---------------------------------------------------------------- time zone

// 0 ("timezone_local") selects local time, anything else UTC.
void F_DateSetTimezone(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    // Takes effect for later calls; dates already stored keep their numbers and only show
    // different fields.
    Date_TimeZoneLocal = ZVGetInt32(args, 0) == 0;
    SetReal(result, 0.0);
}
void F_DateGetTimezone(RValue* result, CInstance*, CInstance*, int, RValue*) {
    // Uses the numbering F_DateSetTimezone takes. A setting other than 0 or 1 reads back as 1.
    SetReal(result, Date_TimeZoneLocal ? 0.0 : 1.0);
}

// ---------------------------------------------------------------- registration

void Date_RegisterFunctions() {
    // The last value is the number of arguments. The handlers index args without looking at argc,
    // so it must cover the highest index they read: F_DateCreateDatetime reads 0 to 5 and needs 6.
    Function_Add("date_current_datetime", F_DateCurrentDatetime, 0);
    Function_Add("date_current_date", F_DateCurrentDate, 0);
    Function_Add("date_current_time", F_DateCurrentTime, 0);
    Function_Add("date_create_datetime", F_DateCreateDatetime, 6);
    Function_Add("date_create_date", F_DateCreateDate, 3);
    Function_Add("date_create_time", F_DateCreateTime, 3);
    Function_Add("date_valid_datetime", F_DateValidDatetime, 6);
    Function_Add("date_valid_date", F_DateValidDate, 3);
    Function_Add("date_valid_time", F_DateValidTime, 3);
    Function_Add("date_inc_year", F_DateIncYear, 2);
    Function_Add("date_inc_month", F_DateIncMonth, 2);
    Function_Add("date_inc_week", F_DateIncWeek, 2);
    Function_Add("date_inc_day", F_DateIncDay, 2);
    Function_Add("date_inc_hour", F_DateIncHour, 2);
    Function_Add("date_inc_minute", F_DateIncMinute, 2);
    Function_Add("date_inc_second", F_DateIncSecond, 2);
    Function_Add("date_get_year", F_DateGetYear, 1);
    Function_Add("date_get_month", F_DateGetMonth, 1);
    Function_Add("date_get_week", F_DateGetWeek, 1);
    Function_Add("date_get_day", F_DateGetDay, 1);
    Function_Add("date_get_hour", F_DateGetHour, 1);
    Function_Add("date_get_minute", F_DateGetMinute, 1);
    Function_Add("date_get_second", F_DateGetSecond, 1);
    Function_Add("date_get_weekday", F_DateGetWeekday, 1);
    Function_Add("date_get_day_of_year", F_DateGetDayOfYear, 1);
    Function_Add("date_get_hour_of_year", F_DateGetHourOfYear, 1);
    Function_Add("date_get_minute_of_year", F_DateGetMinuteOfYear, 1);
    Function_Add("date_get_second_of_year", F_DateGetSecondOfYear, 1);
    Function_Add("date_year_span", F_DateYearSpan, 2);
    Function_Add("date_month_span", F_DateMonthSpan, 2);
    Function_Add("date_week_span", F_DateWeekSpan, 2);
    Function_Add("date_day_span", F_DateDaySpan, 2);
    Function_Add("date_hour_span", F_DateHourSpan, 2);
    Function_Add("date_minute_span", F_DateMinuteSpan, 2);
    Function_Add("date_second_span", F_DateSecondSpan, 2);
    Function_Add("date_compare_datetime", F_DateCompareDatetime, 2);
    Function_Add("date_compare_date", F_DateCompareDate, 2);
    Function_Add("date_compare_time", F_DateCompareTime, 2);
    Function_Add("date_date_of", F_DateDateOf, 1);
    Function_Add("date_time_of", F_DateTimeOf, 1);
    Function_Add("date_datetime_string", F_DateDatetimeString, 1);
    Function_Add("date_date_string", F_DateDateString, 1);
    Function_Add("date_time_string", F_DateTimeString, 1);
    Function_Add("date_days_in_month", F_DateDaysInMonth, 1);
    Function_Add("date_days_in_year", F_DateDaysInYear, 1);
    Function_Add("date_leap_year", F_DateLeapYear, 1);
    Function_Add("date_is_today", F_DateIsToday, 1);
    Function_Add("date_set_timezone", F_DateSetTimezone, 1);
    Function_Add("date_get_timezone", F_DateGetTimezone, 0);
}
