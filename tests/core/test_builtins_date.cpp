// The date builtins, called by name through the builtin table, under UTC and
// under fixed local zones.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/builtins/builtins_date.h"
#include "script/coercion.h"
#include "script/function_table.h"
#include "script/runtime_error.h"
#include "script/value.h"

namespace {

// Checks the date builtins by calling their handlers and reading the results back through other
// builtins. A date is a count of days in which 25569 is the start of 1970, and dates made from
// whole seconds carry an extra half second, so a small rounding error cannot slip into the second
// before. The fixture sets up the state the tests share: the TZ variable, the local or UTC switch,
// the error flags and the builtin table. The switch decides how fields are understood both when a
// date is created and when it is read, so its setting at each step matters.
constexpr double kHalfSecond = 0.5 / 86400.0;
// Day 0 is 30 December 1899: the tests below expect 1.0 for 31 December 1899 and 2.0 for 1 January
// 1900.
constexpr double kEpoch = 25569.0;
// One second is about 0.0000116 days, over ten thousand times this tolerance, so a date that is
// off by a second cannot pass.
constexpr double kTolerance = 1e-9;  // well below a millisecond

RValue Real(double d) {
    RValue v;
    RValue_SetReal(&v, d);
    return v;
}

// Calls a builtin by its registered name.
RValue Call(const char* name, std::vector<RValue> args = {}) {
    // Both start at values that mean nothing was found. A missing name is reported without
    // stopping the test, and with no handler the caller gets a real 0.
    int32_t number = -1;
    BuiltinHandler handler = nullptr;
    EXPECT_TRUE(Code_Function_Find(name, &number)) << name;
    Function_GetEntry(number, nullptr, &handler, nullptr);
    RValue result = Real(0.0);
    if (!handler) return result;
    CurrentBuiltinName = name;
    handler(&result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
    return result;
}

// A result of another kind is reported, yet its real member is still returned, so one wrong kind
// may bring a second failure in the caller.
double CallReal(const char* name, std::vector<RValue> args = {}) {
    RValue result = Call(name, std::move(args));
    EXPECT_EQ(RValue_Kind(&result), static_cast<uint32_t>(VALUE_REAL)) << name;
    return result.real;
}

// The text is copied before RValue_Free releases the value, and "?" stands for a result that is
// not a string or has no text.
std::string CallText(const char* name, double date) {
    RValue result = Call(name, {Real(date)});
    std::string text = RValue_Kind(&result) == VALUE_STRING && result.str && result.str->text ? result.str->text : "?";
    RValue_Free(&result);
    return text;
}

std::vector<RValue> Reals(std::initializer_list<double> values) {
    std::vector<RValue> args;
    for (double d : values) args.push_back(Real(d));
    return args;
}

// The fields are taken as local or UTC time by the switch in force at the call, so the same
// arguments can give two different dates.
double Create(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return CallReal("date_create_datetime",
                    Reals({double(y), double(mo), double(d), double(h), double(mi), double(s)}));
}

struct Fields {
    double year, month, day, hour, minute, second;
};

Fields Read(double date) {
    return {CallReal("date_get_year", {Real(date)}),   CallReal("date_get_month", {Real(date)}),
            CallReal("date_get_day", {Real(date)}),    CallReal("date_get_hour", {Real(date)}),
            CallReal("date_get_minute", {Real(date)}), CallReal("date_get_second", {Real(date)})};
}

void ExpectFields(double date, const Fields& expected, const std::string& label) {
    Fields got = Read(date);
    EXPECT_EQ(got.year, expected.year) << label;
    EXPECT_EQ(got.month, expected.month) << label;
    EXPECT_EQ(got.day, expected.day) << label;
    EXPECT_EQ(got.hour, expected.hour) << label;
    EXPECT_EQ(got.minute, expected.minute) << label;
    EXPECT_EQ(got.second, expected.second) << label;
}

class DateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The value is copied because the setenv in UseZone may invalidate the pointer from
        // getenv, and m_hadTz tells an unset variable from an empty one.
        const char* tz = getenv("TZ");
        m_hadTz = tz != nullptr;
        if (tz) m_tz = tz;
        UseZone("UTC");
        // Empties the table first, so that names are looked up among the date builtins registered
        // next.
        Function_Free();
        Date_RegisterFunctions();
        Date_TimeZoneLocal = true;
        Error_Silent = true;  // a conversion failure is recorded, not fatal
        Error_Occurred = false;
    }
    // Puts back process-wide state for the tests that follow. The tzset comes last so that the C
    // library takes up the restored TZ.
    void TearDown() override {
        Error_Silent = false;
        Error_Occurred = false;
        Date_TimeZoneLocal = true;
        Function_Free();
        if (m_hadTz)
            setenv("TZ", m_tz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    // Without the tzset, localtime_r may go on using the zone it read earlier.
    static void UseZone(const char* zone) {
        setenv("TZ", zone, 1);
        tzset();
    }
    static void UseUtcSwitch() { CallReal("date_set_timezone", {Real(1)}); }

    bool m_hadTz = false;
    std::string m_tz;
};

// ---------------------------------------------------------------- the conversions

TEST_F(DateTest, SecondsRoundTripOnBothSidesOf1970) {
    // The values include the starts of 1900, 2000 and 2100, both edges of the last day before
    // 1970, and -1, which the C library's time conversions also use for failure.
    for (int64_t t : {int64_t(-2208988800), int64_t(-86401), int64_t(-86400), int64_t(-2), int64_t(-1), int64_t(0),
                      int64_t(1), int64_t(86399), int64_t(946684800), int64_t(4102444800)}) {
        int64_t back = 12345;
        ASSERT_TRUE(Date_ToSeconds(Date_FromSeconds(t), &back)) << t;
        EXPECT_EQ(back, t) << t;
    }
    // Second t becomes 25569 + (t + 0.5) / 86400, so 0 and -1 lie half a second on either side of
    // the epoch.
    EXPECT_NEAR(Date_FromSeconds(0), kEpoch + kHalfSecond, kTolerance);
    EXPECT_NEAR(Date_FromSeconds(-1), kEpoch - kHalfSecond, kTolerance);
}

TEST_F(DateTest, DatesNamingNoSecondAreRefused) {
    int64_t seconds = 7;
    // 1e300 is finite but its seconds do not fit in 64 bits, so testing for NAN and infinity alone
    // would not be enough. A refusal must leave the output at 7.
    for (double date : {double(NAN), double(INFINITY), double(-INFINITY), 1e300, -1e300}) {
        EXPECT_FALSE(Date_ToSeconds(date, &seconds)) << date;
        EXPECT_EQ(seconds, 7);
    }
}

// ---------------------------------------------------------------- building and reading back

struct CreateCase {
    const char* name;
    int year, month, day, hour, minute, second;
    double expectedDays;  // whole and fractional days without the half second; NAN when not checked
};

// The day numbers follow from the epoch: 1 January 2000 is 10957 days after the start of 1970, and
// 25569 + 10957 = 36526. The 2038 row is second 2147483648, the first that a signed 32-bit count
// cannot hold.
const CreateCase kCreateCases[] = {
    {"y2000", 2000, 1, 1, 0, 0, 0, 36526.0},
    {"epoch", 1970, 1, 1, 0, 0, 0, kEpoch},
    {"last second before 1970", 1969, 12, 31, 23, 59, 59, kEpoch - 1.0 / 86400},
    {"noon before 1970", 1969, 12, 31, 12, 0, 0, kEpoch - 0.5},
    {"1960 afternoon", 1960, 6, 15, 17, 30, 15, NAN},
    {"1900", 1900, 1, 1, 0, 0, 0, 2.0},
    {"leap day 2024", 2024, 2, 29, 23, 59, 59, NAN},
    {"past 2038", 2038, 1, 19, 3, 14, 8, NAN},
    {"far future", 2500, 12, 31, 6, 7, 8, NAN},
};

TEST_F(DateTest, CreatedDatesReadBackTheirFieldsInUtc) {
    UseUtcSwitch();
    for (const CreateCase& c : kCreateCases) {
        double date = Create(c.year, c.month, c.day, c.hour, c.minute, c.second);
        // A comparison with NAN would fail whatever the date, so those rows rely on reading the
        // fields back.
        if (!std::isnan(c.expectedDays)) {
            EXPECT_NEAR(date, c.expectedDays + kHalfSecond, kTolerance) << c.name;
        }
        ExpectFields(date, {double(c.year), double(c.month), double(c.day), double(c.hour), double(c.minute),
                            double(c.second)},
                     c.name);
    }
    EXPECT_FALSE(Error_Occurred) << "no valid date is an error";
}

TEST_F(DateTest, CreatedDatesReadBackTheirFieldsInLocalZones) {
    struct Zone {
        const char* tz;
        double hoursEastOfUtc;
    };
    // POSIX zone strings count hours west of UTC, so IST-5:30 lies to the east and XST8 to the
    // west.
    for (const Zone& zone : {Zone{"IST-5:30", 5.5}, Zone{"XST8", -8.0}}) {
        UseZone(zone.tz);
        for (const CreateCase& c : kCreateCases) {
            std::string label = std::string(zone.tz) + " " + c.name;
            CallReal("date_set_timezone", {Real(1)});
            double utc = Create(c.year, c.month, c.day, c.hour, c.minute, c.second);
            CallReal("date_set_timezone", {Real(0)});
            double local = Create(c.year, c.month, c.day, c.hour, c.minute, c.second);
            // A zone to the east reaches the same clock reading earlier: noon at 5.5 hours east is
            // 06:30 UTC, so the local date is smaller by 5.5 / 24 of a day.
            EXPECT_NEAR(utc - local, zone.hoursEastOfUtc / 24.0, kTolerance) << label;
            ExpectFields(local, {double(c.year), double(c.month), double(c.day), double(c.hour), double(c.minute),
                                 double(c.second)},
                         label);
        }
    }
    EXPECT_FALSE(Error_Occurred);
}

// The conversion answers -1 for the second before 1970 as well as for a
// failure: in every zone, the local fields of that second are a date.
TEST_F(DateTest, TheSecondBefore1970IsADateInEveryZone) {
    for (const char* zone : {"UTC", "IST-5:30", "XST8"}) {
        UseZone(zone);
        for (bool utc : {false, true}) {
            const std::string label = std::string(zone) + (utc ? " utc" : " local");
            CallReal("date_set_timezone", {Real(utc ? 1 : 0)});
            const time_t before1970 = -1;
            struct tm f;
            // The C library supplies the expected fields. In UTC they are 23:59:59 on 31 December
            // 1969, while local time in IST-5:30 is already 05:29:59 on 1 January 1970.
            ASSERT_NE(utc ? gmtime_r(&before1970, &f) : localtime_r(&before1970, &f), nullptr);
            Error_Occurred = false;
            // struct tm counts years from 1900 and months from 0, while the builtin takes both as
            // written on a calendar.
            const double date = Create(f.tm_year + 1900, f.tm_mon + 1, f.tm_mday, f.tm_hour, f.tm_min, f.tm_sec);
            EXPECT_FALSE(Error_Occurred) << label;
            EXPECT_NEAR(date, Date_FromSeconds(-1), kTolerance) << label;
            ExpectFields(date, {double(f.tm_year + 1900), double(f.tm_mon + 1), double(f.tm_mday),
                                double(f.tm_hour), double(f.tm_min), double(f.tm_sec)},
                         label);
        }
    }
}

TEST_F(DateTest, LocalTimeFollowsDaylightSaving) {
    // Daylight saving runs from the second Sunday in March to the first Sunday in November. Noon
    // is therefore 16:00 UTC in July, at four hours behind, and 17:00 UTC in January, at five.
    UseZone("EST5EDT,M3.2.0,M11.1.0");
    double summer = Create(2021, 7, 1, 12, 0, 0);
    double winter = Create(2021, 1, 15, 12, 0, 0);
    UseUtcSwitch();
    EXPECT_EQ(CallReal("date_get_hour", {Real(summer)}), 16.0);
    EXPECT_EQ(CallReal("date_get_hour", {Real(winter)}), 17.0);
}

TEST_F(DateTest, DateAndTimeOnlyForms) {
    UseUtcSwitch();
    EXPECT_NEAR(CallReal("date_create_date", Reals({1969, 12, 31})), kEpoch - 1 + kHalfSecond, kTolerance);
    // The 31 days of January and 28 more lead from 1 January to 29 February 2000, hence the 59.
    EXPECT_NEAR(CallReal("date_create_date", Reals({2000, 3, 0})), 36526.0 + 59 + kHalfSecond, kTolerance)
        << "day 0 is the last day of the previous month";
    EXPECT_NEAR(CallReal("date_create_date", Reals({2020, 13, 1})), Create(2021, 1, 1), kTolerance);
    // Years before 1900 become 1900 in the full form only.
    EXPECT_NEAR(Create(1850, 1, 1), Create(1900, 1, 1), kTolerance);
    EXPECT_EQ(CallReal("date_get_year", {Real(CallReal("date_create_date", Reals({1850, 1, 1})))}), 1850.0);
    // The last year an int holds is still a date.
    EXPECT_EQ(CallReal("date_get_year", {Real(CallReal("date_create_date", Reals({2147483647, 1, 1})))}),
              2147483647.0);
    // The time alone lands on 31 December 1899.
    EXPECT_NEAR(CallReal("date_create_time", Reals({13, 30, 0})), 1.0 + 13.5 / 24 + kHalfSecond, kTolerance);
    EXPECT_FALSE(Error_Occurred);
}

TEST_F(DateTest, FieldsBeyondTheCalendarAreAConversionError) {
    UseUtcSwitch();
    struct Case {
        const char* name;
        const char* builtin;
        std::vector<RValue> args;
    };
    // The first and last rows add some 179 million years' worth of months to the largest int year.
    // In the second, the zero-based month of struct tm would be one below the smallest int.
    const Case cases[] = {
        {"year and months past the last year", "date_create_date", Reals({2147483647, 2147483647, 1})},
        {"month below int", "date_create_date", Reals({2000, -2147483648.0, 1})},
        {"full form past the last year", "date_create_datetime", Reals({2147483647, 2147483647, 1, 0, 0, 0})},
    };
    for (const Case& c : cases) {
        Error_Occurred = false;
        // A failed conversion still yields the date of second -1, so only Error_Occurred tells it
        // from the real last second of 1969.
        EXPECT_NEAR(CallReal(c.builtin, c.args), Date_FromSeconds(-1), kTolerance) << c.name;
        EXPECT_TRUE(Error_Occurred) << c.name;
    }
}

TEST_F(DateTest, ConversionErrorIsFatalWithItsMessage) {
    Error_Silent = false;
    UseUtcSwitch();
    // The statement runs in a child process, so neither the exit nor the redirection touches this
    // one. EXPECT_EXIT matches its pattern against stderr alone, which is why stdout is pointed
    // there.
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);  // the report goes to the main console
            CallReal("date_create_date", Reals({2147483647, 2147483647, 1}));
        },
        ::testing::ExitedWithCode(1), "invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect");
}

// ---------------------------------------------------------------- validity

TEST_F(DateTest, Validity) {
    struct Case {
        const char* builtin;
        std::vector<double> args;
        double expected;
    };
    // Validity starts at 1970, although earlier dates can be created. 2000 is a leap year as a
    // multiple of 400 and 2100 is not; the 1900 row is ruled out on both grounds. Second 60 is
    // refused, so a leap second does not count as valid.
    const Case cases[] = {
        {"date_valid_date", {1969, 12, 31}, 0}, {"date_valid_date", {1970, 1, 1}, 1},
        {"date_valid_date", {2000, 2, 29}, 1},  {"date_valid_date", {1900, 2, 29}, 0},
        {"date_valid_date", {2100, 2, 29}, 0},  {"date_valid_date", {2001, 2, 29}, 0},
        {"date_valid_date", {2024, 4, 31}, 0},  {"date_valid_date", {2024, 0, 10}, 0},
        {"date_valid_date", {2024, 13, 10}, 0}, {"date_valid_date", {2024, 12, 0}, 0},
        {"date_valid_date", {2024, 12, 31}, 1}, {"date_valid_time", {23, 59, 59}, 1},
        {"date_valid_time", {0, 0, 0}, 1},      {"date_valid_time", {24, 0, 0}, 0},
        {"date_valid_time", {-1, 0, 0}, 0},     {"date_valid_time", {0, 60, 0}, 0},
        {"date_valid_time", {0, 0, 60}, 0},     {"date_valid_datetime", {2024, 2, 29, 12, 0, 0}, 1},
        {"date_valid_datetime", {2023, 2, 29, 12, 0, 0}, 0}, {"date_valid_datetime", {2024, 2, 29, 12, 0, 60}, 0},
        {"date_valid_date", {2000.9, 2.9, 29.9}, 1},  // integers truncate toward zero
    };
    for (const Case& c : cases) {
        std::vector<RValue> args;
        for (double d : c.args) args.push_back(Real(d));
        std::string label = c.builtin;
        for (double d : c.args) label += " " + std::to_string(d);
        EXPECT_EQ(CallReal(c.builtin, args), c.expected) << label;
    }
}

// ---------------------------------------------------------------- arithmetic

TEST_F(DateTest, IncrementsWorkOnUtcFieldsAndNormalise) {
    UseZone("EST5EDT,M3.2.0,M11.1.0");  // the switch stays local: arithmetic ignores it
    struct Case {
        const char* name;
        const char* builtin;
        Fields from;
        double n;
        Fields to;  // read in UTC
    };
    // Fields that overflow roll forward: 31 January plus a month is 31 February 2021, which
    // becomes 3 March. The 25-hour row crosses the start of daylight saving on 14 March 2021;
    // adding 25 to the local hour field would end at 12:00 UTC instead of 13:00.
    const Case cases[] = {
        {"31 Jan + 1 month", "date_inc_month", {2021, 1, 31, 0, 0, 0}, 1, {2021, 3, 3, 0, 0, 0}},
        {"leap day + 1 year", "date_inc_year", {2020, 2, 29, 10, 0, 0}, 1, {2021, 3, 1, 10, 0, 0}},
        {"- 1 year", "date_inc_year", {2020, 6, 1, 0, 0, 0}, -1, {2019, 6, 1, 0, 0, 0}},
        {"+ 2 weeks", "date_inc_week", {2021, 12, 25, 8, 0, 0}, 2, {2022, 1, 8, 8, 0, 0}},
        {"epoch - 1 day", "date_inc_day", {1970, 1, 1, 0, 0, 0}, -1, {1969, 12, 31, 0, 0, 0}},
        {"+ 25 hours", "date_inc_hour", {2021, 3, 13, 12, 0, 0}, 25, {2021, 3, 14, 13, 0, 0}},
        {"+ 90 minutes", "date_inc_minute", {1999, 12, 31, 23, 0, 0}, 90, {2000, 1, 1, 0, 30, 0}},
        {"epoch - 1 second", "date_inc_second", {1970, 1, 1, 0, 0, 0}, -1, {1969, 12, 31, 23, 59, 59}},
        {"fraction truncated", "date_inc_day", {2000, 1, 1, 0, 0, 0}, 1.9, {2000, 1, 2, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // The switch is UTC for creating and reading but local for the increment itself, so a
        // builtin that followed the switch would show up in the rows where the local calendar
        // differs.
        CallReal("date_set_timezone", {Real(1)});
        double from = Create(int(c.from.year), int(c.from.month), int(c.from.day), int(c.from.hour),
                             int(c.from.minute), int(c.from.second));
        CallReal("date_set_timezone", {Real(0)});
        double to = CallReal(c.builtin, {Real(from), Real(c.n)});
        CallReal("date_set_timezone", {Real(1)});
        ExpectFields(to, c.to, c.name);
    }
    // From half a second after the epoch, one second back ends half a second before it.
    EXPECT_NEAR(CallReal("date_inc_second", {Real(kEpoch + kHalfSecond), Real(-1)}), Date_FromSeconds(-1), kTolerance);
}

TEST_F(DateTest, IncrementsOfUnreadableDatesOrBeyondTheCalendarGiveMinusOne) {
    const double y2000 = 36526.0 + kHalfSecond;
    EXPECT_EQ(CallReal("date_inc_day", {Real(NAN), Real(1)}), -1.0);
    EXPECT_EQ(CallReal("date_inc_year", {Real(1e300), Real(1)}), -1.0);
    // 2000 + 2147483647 does not fit an int year, and 2147483647 weeks are over 15 billion days.
    // The answer is exactly -1, unlike a failed creation, which gives the date of second -1.
    EXPECT_EQ(CallReal("date_inc_year", {Real(y2000), Real(2147483647)}), -1.0);
    EXPECT_EQ(CallReal("date_inc_week", {Real(y2000), Real(2147483647)}), -1.0);
    // The most negative count still fits the field: some 68 years back.
    const double back = CallReal("date_inc_second", {Real(y2000), Real(-2147483648.0)});
    // 2147483648 seconds are about 24855 days, which leads from 1 January 2000 back into December
    // 1931.
    CallReal("date_set_timezone", {Real(1)});
    EXPECT_EQ(CallReal("date_get_year", {Real(back)}), 1931.0);
}

// ---------------------------------------------------------------- fields

TEST_F(DateTest, FieldsCountedWithinTheYear) {
    UseUtcSwitch();
    struct Case {
        const char* name;
        Fields at;
        double weekday, dayOfYear, hourOfYear, minuteOfYear, secondOfYear, week, daysInMonth, daysInYear, leap;
    };
    // In the first row 15 March is day 31 + 28 + 15 = 74, and the 73 full days before it give 73 *
    // 24 + 13 = 1765 hours. Weekday 0 is Sunday. The week is the day of the year divided by 7 and
    // cut: 6 / 7 gives 0, 7 / 7 gives 1 and 74 / 7 gives 10.
    const Case cases[] = {
        {"mid March", {2021, 3, 15, 13, 45, 30}, 1, 74, 1765, 105945, 6356730, 10, 31, 365, 0},
        {"y2000", {2000, 1, 1, 0, 0, 0}, 6, 1, 0, 0, 0, 0, 31, 366, 1},
        {"6 January", {2021, 1, 6, 23, 59, 59}, 3, 6, 143, 8639, 518399, 0, 31, 365, 0},
        {"7 January", {2021, 1, 7, 0, 0, 0}, 4, 7, 144, 8640, 518400, 1, 31, 365, 0},
        {"leap year end", {2000, 12, 31, 0, 0, 0}, 0, 366, 8760, 525600, 31536000, 52, 31, 366, 1},
        {"February of a leap year", {2024, 2, 10, 0, 0, 0}, 6, 41, 960, 57600, 3456000, 5, 29, 366, 1},
        {"February of 1900", {1900, 2, 10, 0, 0, 0}, 6, 41, 960, 57600, 3456000, 5, 28, 365, 0},
        {"before 1970", {1969, 12, 31, 23, 59, 59}, 3, 365, 8759, 525599, 31535999, 52, 31, 365, 0},
    };
    for (const Case& c : cases) {
        const double d = Create(int(c.at.year), int(c.at.month), int(c.at.day), int(c.at.hour), int(c.at.minute),
                                int(c.at.second));
        EXPECT_EQ(CallReal("date_get_weekday", {Real(d)}), c.weekday) << c.name;
        EXPECT_EQ(CallReal("date_get_day_of_year", {Real(d)}), c.dayOfYear) << c.name;
        EXPECT_EQ(CallReal("date_get_hour_of_year", {Real(d)}), c.hourOfYear) << c.name;
        EXPECT_EQ(CallReal("date_get_minute_of_year", {Real(d)}), c.minuteOfYear) << c.name;
        EXPECT_EQ(CallReal("date_get_second_of_year", {Real(d)}), c.secondOfYear) << c.name;
        EXPECT_EQ(CallReal("date_get_week", {Real(d)}), c.week) << c.name;
        EXPECT_EQ(CallReal("date_days_in_month", {Real(d)}), c.daysInMonth) << c.name;
        EXPECT_EQ(CallReal("date_days_in_year", {Real(d)}), c.daysInYear) << c.name;
        EXPECT_EQ(CallReal("date_leap_year", {Real(d)}), c.leap) << c.name;
    }
}

TEST_F(DateTest, DatesNearThe1970EpochUseThePlainRule) {
    UseUtcSwitch();
    // 25569 +- 0.00005 days is about 4.3 seconds either side of 1970.
    ExpectFields(kEpoch + 0.00005, {1970, 1, 1, 0, 0, 4}, "just after");
    // These inputs carry no extra half second. A point 4.32 seconds before 1970 must round down to
    // 23:59:55; cutting toward zero would give 23:59:56.
    ExpectFields(kEpoch - 0.00005, {1969, 12, 31, 23, 59, 55}, "just before");
    ExpectFields(kEpoch, {1970, 1, 1, 0, 0, 0}, "exactly");
    ExpectFields(kEpoch - 1e-9, {1969, 12, 31, 23, 59, 59}, "a hair before");
}

TEST_F(DateTest, UnreadableDatesGiveEachBuiltinsFailureValue) {
    struct Case {
        const char* builtin;
        double expected;
    };
    // The failure value depends on the builtin: single fields, the weekday and the week give -1,
    // while counts within the year give 0. The days in the year give 365, which a caller cannot
    // tell from the answer for a common year.
    const Case cases[] = {
        {"date_get_year", -1},         {"date_get_month", -1},          {"date_get_day", -1},
        {"date_get_hour", -1},         {"date_get_minute", -1},         {"date_get_second", -1},
        {"date_get_weekday", -1},      {"date_get_week", -1},           {"date_get_day_of_year", 0},
        {"date_get_hour_of_year", 0},  {"date_get_minute_of_year", 0},  {"date_get_second_of_year", 0},
        {"date_days_in_month", 0},     {"date_days_in_year", 365},      {"date_leap_year", 0},
        {"date_is_today", 0},
    };
    for (double date : {double(NAN), 1e300, -1e300}) {
        for (bool utc : {false, true}) {
            CallReal("date_set_timezone", {Real(utc ? 1 : 0)});
            for (const Case& c : cases) {
                EXPECT_EQ(CallReal(c.builtin, {Real(date)}), c.expected) << c.builtin << " of " << date;
            }
            EXPECT_EQ(CallText("date_datetime_string", date), "invalid time");
            EXPECT_EQ(CallText("date_date_string", date), "invalid time");
            EXPECT_EQ(CallText("date_time_string", date), "invalid time");
        }
    }
}

TEST_F(DateTest, YearsBeforeZeroCountNothingWithinTheYear) {
    UseUtcSwitch();
    const double ancient = -750000.0;  // some 2050 years before 1900
    // The zeros expected below apply to negative years, so the test stops here if the date does
    // not have one.
    ASSERT_LT(CallReal("date_get_year", {Real(ancient)}), 0.0);
    for (const char* builtin : {"date_get_day_of_year", "date_get_hour_of_year", "date_get_minute_of_year",
                                "date_get_second_of_year", "date_get_week"}) {
        EXPECT_EQ(CallReal(builtin, {Real(ancient)}), 0.0) << builtin;
    }
    EXPECT_GE(CallReal("date_get_month", {Real(ancient)}), 1.0);
}

// ---------------------------------------------------------------- spans, comparisons, parts

TEST_F(DateTest, SpansComparisonsAndParts) {
    struct Case {
        const char* builtin;
        double a, b, expected;
    };
    // Spans ignore the order of their arguments and use a year of 365.25 days and a month of a
    // twelfth of that, 30.4375. Comparing dates cuts toward zero, so -0.5 and 0.5 count as the
    // same day. Comparing times uses the signed fraction, so -0.25 is below 0.25. A NAN on either
    // side gives -1.
    const Case cases[] = {
        {"date_day_span", 100.0, 101.5, 1.5},
        {"date_day_span", 101.5, 100.0, 1.5},
        {"date_year_span", 1000.0, 1365.25, 1.0},
        {"date_month_span", 0.0, 365.25, 12.0},
        {"date_week_span", 3.0, 17.0, 2.0},
        {"date_hour_span", 1.0, 1.5, 12.0},
        {"date_minute_span", 1.0, 1.25, 360.0},
        {"date_second_span", 2.0, 2.5, 43200.0},
        {"date_compare_datetime", 1.0, 2.0, -1},
        {"date_compare_datetime", 2.0, 1.0, 1},
        {"date_compare_datetime", 2.0, 2.0, 0},
        {"date_compare_datetime", NAN, 1.0, -1},
        {"date_compare_datetime", 1.0, NAN, -1},
        {"date_compare_date", 10.9, 10.1, 0},
        {"date_compare_date", 11.1, 10.9, 1},
        {"date_compare_date", -0.5, 0.5, 0},
        {"date_compare_date", NAN, NAN, -1},
        {"date_compare_time", 10.9, 10.1, 1},
        {"date_compare_time", 10.25, 11.25, 0},
        {"date_compare_time", -0.25, 0.25, -1},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(CallReal(c.builtin, {Real(c.a), Real(c.b)}), c.expected)
            << c.builtin << "(" << c.a << ", " << c.b << ")";
    }
    EXPECT_EQ(CallReal("date_year_span", {Real(0), Real(365.25)}), 1.0) << "exactly";
    EXPECT_EQ(CallReal("date_date_of", {Real(10.9)}), 10.0);
    // The date and time parts keep the sign and add up to the whole again: -1.0 + -0.5 = -1.5.
    EXPECT_EQ(CallReal("date_date_of", {Real(-1.5)}), -1.0);
    EXPECT_DOUBLE_EQ(CallReal("date_time_of", {Real(10.75)}), 0.75);
    EXPECT_DOUBLE_EQ(CallReal("date_time_of", {Real(-1.5)}), -0.5);
}

// ---------------------------------------------------------------- now, today and the switch

TEST_F(DateTest, CurrentDateIsTheFullCurrentInstant) {
    // The values can be compared only if the calls fall within one second, so the clock is read
    // before and after, and a round in which it moved is repeated, up to five rounds in all.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const time_t before = time(nullptr);
        const double datetime = CallReal("date_current_datetime");
        const double date = CallReal("date_current_date");
        const double timeOfDay = CallReal("date_current_time");
        if (time(nullptr) != before) continue;  // a second boundary passed: try again
        EXPECT_EQ(date, datetime);
        EXPECT_EQ(timeOfDay, datetime);
        EXPECT_EQ(datetime, Date_FromSeconds(before));
        return;
    }
    FAIL() << "the clock never stood still for one call";
}

TEST_F(DateTest, IsTodayComparesTheCalendarDayByTheSwitch) {
    // At 5.5 hours east and 11 hours west the local day differs from the UTC day for part of every
    // day, so a mix-up of the two can show at those hours.
    for (const char* zone : {"UTC", "IST-5:30", "XST11"}) {
        UseZone(zone);
        for (bool utc : {false, true}) {
            CallReal("date_set_timezone", {Real(utc ? 1 : 0)});
            const double now = CallReal("date_current_datetime");
            EXPECT_EQ(CallReal("date_is_today", {Real(now)}), 1.0) << zone << utc;
            EXPECT_EQ(CallReal("date_is_today", {Real(now - 1.0)}), 0.0) << zone << utc;
            // With a 29 February in between, 366 days ahead is the same day and month, so the year
            // has to be compared too.
            EXPECT_EQ(CallReal("date_is_today", {Real(now + 366.0)}), 0.0) << zone << utc;
        }
    }
}

TEST_F(DateTest, TimeZoneSwitch) {
    UseZone("IST-5:30");
    EXPECT_EQ(CallReal("date_get_timezone"), 0.0) << "local at start";
    EXPECT_EQ(CallReal("date_set_timezone", {Real(1)}), 0.0);
    EXPECT_EQ(CallReal("date_get_timezone"), 1.0);
    EXPECT_FALSE(Date_TimeZoneLocal);
    const double noonUtc = Create(2021, 6, 1, 12, 0, 0);
    EXPECT_EQ(CallReal("date_get_hour", {Real(noonUtc)}), 12.0);
    EXPECT_EQ(Date_CurrentTm().tm_gmtoff, 0);

    CallReal("date_set_timezone", {Real(0)});
    EXPECT_EQ(CallReal("date_get_timezone"), 0.0);
    // The date value is unchanged; only its reading moves, from 12:00 UTC to 17:30 at 5.5 hours
    // east.
    EXPECT_EQ(CallReal("date_get_hour", {Real(noonUtc)}), 17.0);
    EXPECT_EQ(CallReal("date_get_minute", {Real(noonUtc)}), 30.0);
    EXPECT_EQ(Date_CurrentTm().tm_gmtoff, 5 * 3600 + 1800);

    CallReal("date_set_timezone", {Real(7)});
    EXPECT_EQ(CallReal("date_get_timezone"), 1.0) << "anything but 0 is UTC";
}

// ---------------------------------------------------------------- text

TEST_F(DateTest, TextFormsUseTheEnvironmentLocaleWithoutChangingTheProcessLocale) {
    UseUtcSwitch();
    // The text is copied before setenv can invalidate it; afterwards savedLcAll serves only as a
    // test for null.
    const char* savedLcAll = getenv("LC_ALL");
    std::string saved = savedLcAll ? savedLcAll : "";
    // The process runs in a locale other than "C" when one is installed.
    const char* processLocale = setlocale(LC_ALL, "C.UTF-8");
    if (!processLocale) processLocale = setlocale(LC_ALL, "C");
    // Copied because a later setlocale call may overwrite the string it returned.
    const std::string before = processLocale;

    const double y2000 = Create(2000, 1, 1, 0, 0, 0);
    const double afternoon = Create(2021, 3, 15, 13, 45, 30);
    for (const char* environment : {"C", "no_SUCH.locale"}) {  // an unknown locale falls back to "C"
        setenv("LC_ALL", environment, 1);
        EXPECT_EQ(CallText("date_datetime_string", y2000), "Sat Jan  1 00:00:00 2000") << environment;
        EXPECT_EQ(CallText("date_date_string", y2000), "01/01/00") << environment;
        EXPECT_EQ(CallText("date_time_string", afternoon), "13:45:30") << environment;
        EXPECT_EQ(CallText("date_datetime_string", Create(1969, 7, 20, 20, 17, 40)), "Sun Jul 20 20:17:40 1969");
    }
    // A null locale only asks for the current one, so this shows that the text builtins left the
    // process locale as they found it.
    EXPECT_EQ(std::string(setlocale(LC_ALL, nullptr)), before);

    if (savedLcAll)
        setenv("LC_ALL", saved.c_str(), 1);
    else
        unsetenv("LC_ALL");
    setlocale(LC_ALL, "C");
}

}  // namespace
