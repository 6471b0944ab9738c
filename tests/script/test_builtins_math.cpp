// The math and random builtins, called by name through the builtin table:
// rounding, the float trigonometry and its snap rule, argument lists,
// geometry, the tolerance pair, the seeded random builtins, and the
// registration order of the whole family.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/command_line.h"
#include "error_capture.h"
#include "math_family_call.h"
#include "foundation/random.h"
#include "foundation/timing.h"
#include "script/builtins/builtins_math.h"
#include "script/coercion.h"
#include "script/function_table.h"
#include "script/math_epsilon.h"
#include "script/runtime_error.h"
#include "script/script.h"
#include "script/value.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
// Single-precision pi lies about 8.7e-8 above the double M_PI. Conversions that use it are
// compared exactly, so M_PI in its place would fail the degtorad and radtodeg cases.
const double kPiF = 3.1415927410125732;  // pi in single precision, widened

RValue Num(double d) {
    RValue v;
    RValue_SetReal(&v, d);
    return v;
}
// flags is cleared by hand before the string is attached; the numeric helpers leave all setup to
// their setters.
RValue Str(const char* text) {
    RValue v;
    v.flags = 0;
    RValue_InitString(&v, text);
    return v;
}
RValue I32(int32_t n) {
    RValue v;
    RValue_SetInt32(&v, n);
    return v;
}

void EnsureRegistered() { EnsureMathFamilyRegistered(); }

// The numeric result of a call; NaN marks a result that is not a real.
double Real(const char* name, std::vector<double> args) {
    std::vector<RValue> values;
    for (double d : args) values.push_back(Num(d));
    RValue result = Call(name, values);
    // The number is read before the value is released. Because the kind is tested too, a case
    // expecting 2.0 fails on an int32 2, which comes back as NaN.
    double d = RValue_Kind(&result) == VALUE_REAL ? result.real : kNaN;
    RValue_Free(&result);
    return d;
}

// Equal as doubles, NaN equal to NaN.
bool SameReal(double a, double b) {
    // IEEE comparison makes NaN unequal even to itself, so it needs its own branch: two NaNs
    // match, one NaN against a number does not.
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return a == b;
}
// The same, and a zero must carry the same sign.
bool SameSignedReal(double a, double b) { return SameReal(a, b) && std::signbit(a) == std::signbit(b); }

// One row of a table test: the builtin is looked up by name, and expected is compared exactly,
// with no tolerance.
struct RealCase {
    const char* label;
    const char* name;
    std::vector<double> args;
    double expected;
};

// Uses EXPECT rather than ASSERT, so one failing row does not hide the rest. SameReal takes -0 and
// 0 as equal; a rule about the sign of a zero has to be checked separately with SameSignedReal.
void CheckReals(const std::vector<RealCase>& cases) {
    for (const RealCase& c : cases) {
        double got = Real(c.name, c.args);
        EXPECT_TRUE(SameReal(got, c.expected)) << c.label << ": got " << got << ", expected " << c.expected;
    }
}

// Non-fatal reports go through the real report routine, headless so that no
// dialog opens; the last shown text tells what was reported.
void ClearReports() {
    Run_Headless = true;
    // Only the flags are reset here. The last text stays, so LastReport says something about the
    // current call only once Error_WasShown has turned true again.
    Error_WasShown = false;
    Error_FatalShown = false;
}
// With no record or no text this gives an empty string, so a failed search for a message reports a
// mismatch instead of following a null pointer.
std::string LastReport() { return Error_LastText && Error_LastText->text ? Error_LastText->text : ""; }

// Before each test the fixture makes sure the builtins are registered and empties both error
// channels: the captured errors and the flags of the non-fatal reports. A test can therefore
// assert that nothing was raised without seeing leftovers from the one before.
class MathBuiltins : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureRegistered();
        CapturedErrors().clear();
        ClearReports();
    }
};

// ------------------------------------------------------------------ registry

TEST(MathBuiltinRegistry, AllNamesAndCountsInOrder) {
    // A count of -1 marks a builtin that takes a varying number of arguments: min, for example, is
    // called below with none, two, three and four.
    struct Entry {
        const char* name;
        int32_t count;
    };
    // Rows are matched by index, so a builtin registered in a new place shifts every row after it.
    // Aliases such as randomise take a row of their own.
    const Entry expected[] = {
        // type tests and arrays
        {"is_bool", 1}, {"is_real", 1}, {"is_string", 1}, {"is_array", 1}, {"is_undefined", 1}, {"is_int32", 1},
        {"is_int64", 1}, {"is_ptr", 1}, {"is_vec3", 1}, {"is_vec4", 1}, {"is_matrix", 1}, {"is_nan", 1},
        {"is_infinity", 1}, {"typeof", 1}, {"array_length_1d", 1}, {"array_length_2d", 2}, {"array_height_2d", 1},
        {"array_get", 2}, {"array_set", 3}, {"array_set_pre", 3}, {"array_set_post", 3}, {"array_get_2D", 3},
        {"array_set_2D", 4}, {"array_set_2D_pre", 4}, {"array_set_2D_post", 4}, {"array_equals", 2},
        {"array_create", -1}, {"array_copy", 5},
        // random
        {"random", 1}, {"random_range", 2}, {"irandom", 1}, {"irandom_range", 2}, {"random_use_old_version", 1},
        {"random_set_seed", 1}, {"random_get_seed", 0}, {"randomize", 0}, {"randomise", 0},
        // one-argument functions, power, logn
        {"abs", 1}, {"round", 1}, {"floor", 1}, {"ceil", 1}, {"sign", 1}, {"frac", 1}, {"sqrt", 1}, {"sqr", 1},
        {"exp", 1}, {"ln", 1}, {"log2", 1}, {"log10", 1}, {"sin", 1}, {"cos", 1}, {"tan", 1}, {"arcsin", 1},
        {"arccos", 1}, {"arctan", 1}, {"arctan2", 2}, {"dsin", 1}, {"dcos", 1}, {"dtan", 1}, {"darcsin", 1},
        {"darccos", 1}, {"darctan", 1}, {"darctan2", 2}, {"degtorad", 1}, {"radtodeg", 1}, {"power", 2},
        {"logn", 2},
        // argument lists, clamp, lerp
        {"min", -1}, {"max", -1}, {"min3", 3}, {"max3", 3}, {"mean", -1}, {"median", -1}, {"choose", -1},
        {"clamp", 3}, {"lerp", 3},
        // conversions and strings
        {"real", 1}, {"string", 1}, {"bool", 1}, {"int64", 1}, {"ptr", 1}, {"string_format", 3}, {"chr", 1},
        {"ansi_char", 1}, {"ord", 1}, {"string_length", 1}, {"string_pos", 2}, {"string_copy", 3},
        {"string_char_at", 2}, {"string_ord_at", 2}, {"string_byte_length", 1}, {"string_byte_at", 2},
        {"string_set_byte_at", 3}, {"string_delete", 3}, {"string_insert", 3}, {"string_lower", 1},
        {"string_upper", 1}, {"string_repeat", 2}, {"string_letters", 1}, {"string_digits", 1},
        {"string_lettersdigits", 1}, {"string_replace", 3}, {"string_replace_all", 3}, {"string_count", 2},
        {"string_hash_to_newline", 1},
        // geometry, epsilon, angle difference
        {"point_distance", 4}, {"point_direction", 4}, {"lengthdir_x", 2}, {"lengthdir_y", 2},
        {"point_distance_3d", 6}, {"dot_product", 4}, {"dot_product_normalised", 4},
        {"dot_product_normalized", 4}, {"dot_product_3d", 6}, {"dot_product_3d_normalised", 6},
        {"dot_product_3d_normalized", 6}, {"math_set_epsilon", 1}, {"math_get_epsilon", 0},
        {"angle_difference", 2},
    };
    const int32_t n = static_cast<int32_t>(sizeof expected / sizeof expected[0]);
    ASSERT_EQ(n, 119);

    // Starting from an emptied table puts the first math builtin at index 0. Entries registered
    // earlier would otherwise be counted as well and shift the comparison.
    Function_Free();
    Function_Math_Init();
    EXPECT_EQ(Function_Count, n);
    // The count check above does not stop the test, so the loop is bounded by both sizes and a
    // short table is not read past its end.
    for (int32_t i = 0; i < n && i < Function_Count; ++i) {
        EXPECT_STREQ(Function_Table[i].name, expected[i].name) << "entry " << i;
        EXPECT_EQ(Function_Table[i].argumentCount, expected[i].count) << expected[i].name;
        EXPECT_NE(Function_Table[i].handler, nullptr) << expected[i].name;
    }
}

// min3 and max3 differ from min and max only in their table entry, a fixed count of 3 instead of
// -1; the code that runs is the same.
TEST(MathBuiltinRegistry, AliasesShareTheirHandler) {
    const char* pairs[][2] = {
        {"randomise", "randomize"},
        {"min3", "min"},
        {"max3", "max"},
        {"dot_product_normalized", "dot_product_normalised"},
        {"dot_product_3d_normalized", "dot_product_3d_normalised"},
    };
    for (auto& pair : pairs) EXPECT_EQ(HandlerOf(pair[0]), HandlerOf(pair[1])) << pair[0];
}

// ---------------------------------------------------------------- rounding

TEST_F(MathBuiltins, RoundingAndOneArgumentFunctions) {
    // Ties go to the even neighbour, so 2.5 gives 2 while 3.5 gives 4; rounding halves away from
    // zero would give 3 for the first. 1e300 does not fit a 64-bit integer and must come back
    // unchanged. NaN is neither positive nor zero, and sign answers it with -1.
    CheckReals({
        {"round 0.5 to even 0", "round", {0.5}, 0.0},
        {"round 1.5 to even 2", "round", {1.5}, 2.0},
        {"round 2.5 to even 2", "round", {2.5}, 2.0},
        {"round 3.5 to even 4", "round", {3.5}, 4.0},
        {"round -2.5 to even -2", "round", {-2.5}, -2.0},
        {"round -0.5 gives a positive zero", "round", {-0.5}, 0.0},
        {"round 2.4", "round", {2.4}, 2.0},
        {"round -2.6", "round", {-2.6}, -3.0},
        {"round beyond 64 bits keeps the value", "round", {1e300}, 1e300},
        {"round NaN stays NaN", "round", {kNaN}, kNaN},
        {"floor -1.5", "floor", {-1.5}, -2.0},
        {"ceil -1.5", "ceil", {-1.5}, -1.0},
        {"abs clears the sign of -0", "abs", {-0.0}, 0.0},
        {"abs -3", "abs", {-3.0}, 3.0},
        {"sign positive", "sign", {0.1}, 1.0},
        {"sign -0 is 0", "sign", {-0.0}, 0.0},
        {"sign negative", "sign", {-7.0}, -1.0},
        {"sign NaN is -1", "sign", {kNaN}, -1.0},
        {"frac keeps the sign", "frac", {-1.25}, -0.25},
        {"frac 2.75", "frac", {2.75}, 0.75},
        {"sqr", "sqr", {-3.0}, 9.0},
        {"exp 0", "exp", {0.0}, 1.0},
        {"ln 0 is -infinity", "ln", {0.0}, -kInf},
        {"ln -1 is NaN", "ln", {-1.0}, kNaN},
        {"log2 8", "log2", {8.0}, 3.0},
        {"log10 1000", "log10", {1000.0}, 3.0},
        {"power 2^10", "power", {2.0, 10.0}, 1024.0},
        {"logn takes the base first", "logn", {2.0, 8.0}, 3.0},
        {"degtorad uses the float pi", "degtorad", {180.0}, kPiF},
        {"radtodeg uses the float pi", "radtodeg", {kPiF}, 180.0},
    });
    // The C++ helper is called directly here. The comparison is exact, so the order of operations
    // counts: multiplying by pi first and dividing by 180 last can round differently from scaling
    // by a precomputed quotient.
    EXPECT_EQ(Math_DegToRad(90.0), 90.0 * kPiF / 180.0);
    // Zeros whose sign is part of the rule.
    EXPECT_TRUE(SameSignedReal(Real("round", {-0.5}), 0.0));
    // The C library's rounding functions keep the sign and turn -0.4 into -0; the builtin must
    // give a plain positive zero.
    EXPECT_TRUE(SameSignedReal(Real("round", {-0.4}), 0.0));
    EXPECT_TRUE(SameSignedReal(Real("abs", {-0.0}), 0.0));
    EXPECT_TRUE(CapturedErrors().empty());
    EXPECT_FALSE(Error_WasShown);
}

TEST_F(MathBuiltins, SqrtOfANegativeNumberIsReportedAndGivesZero) {
    EXPECT_TRUE(SameReal(Real("sqrt", {6.25}), 2.5));
    EXPECT_TRUE(SameSignedReal(Real("sqrt", {-0.0}), -0.0));  // -0 passes the test
    EXPECT_FALSE(Error_WasShown);

    // NaN fails every comparison with zero, so it is handled like a negative number: the call
    // reports and returns 0 rather than passing NaN on. The report must stay non-fatal.
    for (double bad : {-1.0, kNaN}) {
        ClearReports();
        EXPECT_TRUE(SameReal(Real("sqrt", {bad}), 0.0)) << bad;
        EXPECT_TRUE(Error_WasShown) << bad;
        EXPECT_NE(LastReport().find("Cannot apply sqrt to negative number."), std::string::npos) << LastReport();
        EXPECT_FALSE(Error_FatalShown);
    }
}

// ------------------------------------------------------------- trigonometry

TEST_F(MathBuiltins, FloatTrigonometryAndTheSnapRule) {
    // Rounds a double to single precision and widens it again, the form in which the trigonometric
    // builtins return their results. In float the sine of pi comes out near -8.7e-8, not 0, which
    // is why results close to a whole number are snapped. An arcsin of about 0.000001 is still
    // close enough to become 0.
    auto f = [](double d) { return static_cast<double>(static_cast<float>(d)); };
    CheckReals({
        {"sin(pi) snaps to 0", "sin", {M_PI}, 0.0},
        {"cos(pi/2) snaps to 0", "cos", {M_PI / 2}, 0.0},
        {"dsin(180) snaps to 0", "dsin", {180.0}, 0.0},
        {"dcos(90) snaps to 0", "dcos", {90.0}, 0.0},
        {"dtan(180) snaps to 0", "dtan", {180.0}, 0.0},
        {"dcos(0) is 1", "dcos", {0.0}, 1.0},
        {"arctan2 takes y first", "arctan2", {1.0, 0.0}, f(M_PI / 2)},
        {"darctan2(1, 1) is 45", "darctan2", {1.0, 1.0}, 45.0},
        {"darctan2(-1, 0) is -90", "darctan2", {-1.0, 0.0}, -90.0},
        {"darctan(1) is 45", "darctan", {1.0}, 45.0},
        {"darcsin(1) is 90", "darcsin", {1.0}, 90.0},
        {"darccos(-1) is 180", "darccos", {-1.0}, 180.0},
        {"arccos(1) is 0", "arccos", {1.0}, 0.0},
        {"arcsin(tiny) snaps to 0", "arcsin", {0.000001}, 0.0},
    });
    // Results are float values widened, not double-precision ones.
    double d30 = Real("dsin", {30.0});
    // A value that survives the trip through float unchanged holds no extra double-precision
    // digits. The exact result for 30 degrees depends on float rounding, hence the tolerance on
    // the next line.
    EXPECT_EQ(d30, f(d30));
    EXPECT_NEAR(d30, 0.5, 1e-7);
    double s1 = Real("sin", {1.0});
    EXPECT_EQ(s1, static_cast<double>(sinf(1.0f)));
    // Guards against a switch to the double-precision sine, which would give a slightly different
    // number for the same input.
    EXPECT_NE(s1, std::sin(1.0));
    EXPECT_FALSE(Error_WasShown);
}

TEST_F(MathBuiltins, InverseFunctionsOutsideTheirDomainReportAndGiveZero) {
    // The degree versions report under the radian name: darcsin(2) is expected to mention
    // arcsin(). NaN counts as outside the domain for both functions.
    struct Case {
        const char* name;
        double x;
        const char* message;
    } cases[] = {
        {"arcsin", 1.5, "Error in function arcsin()."},   {"darcsin", 2.0, "Error in function arcsin()."},
        {"arccos", -1.01, "Error in function arccos()."}, {"darccos", kNaN, "Error in function arccos()."},
        {"arcsin", kNaN, "Error in function arcsin()."},
    };
    for (const Case& c : cases) {
        // Cleared for each row, so a report from the previous row cannot satisfy the check for
        // this one.
        ClearReports();
        EXPECT_TRUE(SameReal(Real(c.name, {c.x}), 0.0)) << c.name << " " << c.x;
        EXPECT_TRUE(Error_WasShown) << c.name;
        EXPECT_NE(LastReport().find(c.message), std::string::npos) << c.name << ": " << LastReport();
    }
}

// ------------------------------------------------------------ argument lists

TEST_F(MathBuiltins, MinAndMaxReturnTheChosenArgumentItself) {
    // A numeric string stays the very same string value.
    RValue text = Str("3");
    // Remembers the string record so that the result can be compared by pointer. "3" is compared
    // with 5 as a number, but what comes back must be the original string, neither converted to a
    // real nor copied into a new record.
    RefString* record = text.str;
    RValue r = Call("min", {text, Num(5)});
    ASSERT_EQ(RValue_Kind(&r), VALUE_STRING);
    EXPECT_EQ(r.str, record);
    RValue_Free(&r);

    // Ties keep the earlier argument: the int32 2 wins over the real 2.
    r = Call("max", {I32(2), Num(2)});
    EXPECT_EQ(RValue_Kind(&r), VALUE_INT32);
    // The same tie the other way round: the real 2 comes first and wins over the int32 2, so
    // position decides and not kind.
    r = Call("min3", {Num(2), I32(2), Num(4)});
    EXPECT_EQ(RValue_Kind(&r), VALUE_REAL);
    r = Call("max", {Num(1), I32(7), Num(3)});
    EXPECT_EQ(RValue_Kind(&r), VALUE_INT32);
    EXPECT_EQ(r.i32, 7);

    // Both NaN rows follow from a scan that replaces its pick only when a comparison is true. For
    // min(1, NaN, 0.5), NaN < 1 is false and 0.5 < 1 is true, giving 0.5. For max(NaN, 1, 2),
    // neither 1 nor 2 compares greater than NaN, so NaN stays.
    CheckReals({
        {"min() is 0", "min", {}, 0.0},
        {"max() is 0", "max", {}, 0.0},
        {"min of several", "min", {4, -2, 9, -1}, -2.0},
        {"max of several", "max", {4, -2, 9, -1}, 9.0},
        {"a later NaN is never chosen", "min", {1, kNaN, 0.5}, 0.5},
        {"a first NaN is never replaced", "max", {kNaN, 1, 2}, kNaN},
    });
    EXPECT_TRUE(CapturedErrors().empty());
}

TEST_F(MathBuiltins, MeanMedianClampLerp) {
    // The median is the sorted element at index count / 2: 5 1 4 2 sorts to 1 2 4 5, and index 2
    // holds 4, with no averaging of the two middle values. Clamp applies the low bound before the
    // high one, so clamp(5, 10, 0) goes to 10 and then to 0. Lerp does not limit its factor: a
    // factor of 2 from 0 to 10 gives 20.
    CheckReals({
        {"mean() is 0", "mean", {}, 0.0},
        {"mean", "mean", {1, 2, 3, 4}, 2.5},
        {"median() is 0", "median", {}, 0.0},
        {"median of an odd count", "median", {9, 1, 5}, 5.0},
        {"median 5 1 4 2 is the upper middle 4", "median", {5, 1, 4, 2}, 4.0},
        {"median 1 2 3 4 is 3", "median", {1, 2, 3, 4}, 3.0},
        {"median of one", "median", {-7}, -7.0},
        {"clamp inside", "clamp", {5, 0, 10}, 5.0},
        {"clamp below", "clamp", {-1, 0, 10}, 0.0},
        {"clamp above", "clamp", {11, 0, 10}, 10.0},
        {"clamp with low above high gives high", "clamp", {5, 10, 0}, 0.0},
        {"clamp NaN stays NaN", "clamp", {kNaN, 0, 10}, kNaN},
        {"lerp", "lerp", {10, 20, 0.25}, 12.5},
        {"lerp beyond 1", "lerp", {0, 10, 2}, 20.0},
    });
    // NaN among the values must not upset the sort; the answer is one of them.
    double m = Real("median", {3, kNaN, 1, kNaN, 2, 8, kNaN});
    // NaN breaks the consistent ordering a sort relies on, so the element that lands in the middle
    // is left open. Only a value that was not passed in counts as a failure.
    EXPECT_TRUE(std::isnan(m) || m == 1 || m == 2 || m == 3 || m == 8);
}

TEST_F(MathBuiltins, ChooseReturnsOneOfItsArgumentsWithItsKind) {
    // With no arguments there is nothing to index and a modulo by the count would divide by zero;
    // the answer is a real 0.
    EXPECT_TRUE(SameReal(Real("choose", {}), 0.0));
    Random_SetSeed(123);
    bool seen[3] = {false, false, false};
    // The fixed seed makes the 200 draws repeat from run to run, and with three choices that is
    // ample for each to turn up.
    for (int i = 0; i < 200; ++i) {
        RValue r = Call("choose", {Str("a"), I32(1), Num(2.5)});
        switch (RValue_Kind(&r)) {
        case VALUE_STRING: seen[0] = strcmp(r.str->text, "a") == 0; break;
        case VALUE_INT32: seen[1] = r.i32 == 1; break;
        case VALUE_REAL: seen[2] = r.real == 2.5; break;
        default: ADD_FAILURE() << "unexpected kind " << r.kind;
        }
        RValue_Free(&r);
    }
    EXPECT_TRUE(seen[0] && seen[1] && seen[2]);

    // The index is the generator's next output modulo the count.
    Random_SetSeed(99);
    uint32_t next = WELL512_Next();
    // Peeking at the next output used it up, so the generator is seeded again for choose to draw
    // the same one. An output of 7, for instance, would give index 7 % 5 = 2 and the value 12.
    Random_SetSeed(99);
    EXPECT_EQ(Real("choose", {10, 11, 12, 13, 14}), 10.0 + next % 5);
}

// ----------------------------------------------------------------- geometry

TEST_F(MathBuiltins, Geometry) {
    // Screen coordinates apply: y grows downwards while angles run counter-clockwise, so going up
    // is 90 degrees and lengthdir_y(10, 90) is -10. The snap is one-sided, taking 3.00001 to 3 but
    // leaving 2.99999 alone. Angle differences are wrapped into -180 up to but not including 180:
    // 10 - 350 = -340 becomes 20, 720 - 90 = 630 becomes -90, and 180 itself becomes -180.
    CheckReals({
        {"point_distance 3-4-5", "point_distance", {1, 1, 4, 5}, 5.0},
        {"point_distance_3d 2-3-6", "point_distance_3d", {0, 0, 0, 2, 3, 6}, 7.0},
        {"dot_product", "dot_product", {1, 2, 3, 4}, 11.0},
        {"dot_product in double", "dot_product", {0.1, 0, 0.1, 0}, 0.1 * 0.1},
        {"dot_product_3d", "dot_product_3d", {1, 2, 3, 4, 5, 6}, 32.0},
        {"normalised perpendicular", "dot_product_normalised", {1, 0, 0, 5}, 0.0},
        {"normalised parallel", "dot_product_normalised", {2, 0, 7, 0}, 1.0},
        {"normalised opposite 3d", "dot_product_3d_normalised", {0, 0, 3, 0, 0, -2}, -1.0},
        {"normalised zero vector", "dot_product_normalised", {0, 0, 1, 0}, kNaN},
        {"point_direction down is 270", "point_direction", {0, 0, 0, 10}, 270.0},
        {"point_direction up is 90", "point_direction", {0, 0, 0, -10}, 90.0},
        {"point_direction right is 0", "point_direction", {0, 0, 10, 0}, 0.0},
        {"point_direction left is 180", "point_direction", {0, 0, -10, 0}, 180.0},
        {"point_direction up-right is 45", "point_direction", {0, 0, 10, -10}, 45.0},
        {"point_direction down-right is 315", "point_direction", {0, 0, 10, 10}, 315.0},
        {"point_direction same point is 0", "point_direction", {3, 3, 3, 3}, 0.0},
        {"lengthdir_x(10, 90) snaps to 0", "lengthdir_x", {10, 90}, 0.0},
        {"lengthdir_y(10, 90) is -10", "lengthdir_y", {10, 90}, -10.0},
        {"lengthdir_x(10, 180) is -10", "lengthdir_x", {10, 180}, -10.0},
        {"lengthdir_y(10, 270) is 10", "lengthdir_y", {10, 270}, 10.0},
        {"lengthdir just above a whole number snaps", "lengthdir_x", {3.00001, 0}, 3.0},
        {"lengthdir just below a whole number stays", "lengthdir_x", {2.99999, 0},
         static_cast<double>(2.99999f)},
        {"angle_difference 10 350", "angle_difference", {10, 350}, 20.0},
        {"angle_difference 350 10", "angle_difference", {350, 10}, -20.0},
        {"angle_difference 180 0 is -180", "angle_difference", {180, 0}, -180.0},
        {"angle_difference 720 90", "angle_difference", {720, 90}, -90.0},
    });
    // Normalising the zero vector is a quiet NaN, not a reported error, unlike the square root of
    // a negative number.
    EXPECT_FALSE(Error_WasShown);
}

// ------------------------------------------------------------------ epsilon

TEST_F(MathBuiltins, EpsilonSetAndGet) {
    // The tolerance is a global shared with the rest of the process, so it is saved here and put
    // back at the end.
    const double original = MathEpsilon;
    EXPECT_EQ(Real("math_get_epsilon", {}), MathEpsilon);
    // The rows run in order and build on each other: those marked as ignored expect the 1e-11 left
    // behind by the row that sets 0. Zero itself is replaced by that small value, so the tolerance
    // does not become exactly 0.
    struct Case {
        const char* label;
        double set;
        double expected;  // the tolerance afterwards
    } cases[] = {
        {"0.5 is taken", 0.5, 0.5},
        {"0 stores 1e-11", 0.0, 0.00000000001},
        {"1 is ignored", 1.0, 0.00000000001},
        {"a negative value is ignored", -0.25, 0.00000000001},
        {"NaN is ignored", kNaN, 0.00000000001},
        {"0.001 is taken", 0.001, 0.001},
    };
    for (const Case& c : cases) {
        // The setter returns 0 whether or not it took the value; only reading the tolerance back
        // shows the difference.
        EXPECT_EQ(Real("math_set_epsilon", {c.set}), 0.0) << c.label;
        EXPECT_EQ(Real("math_get_epsilon", {}), c.expected) << c.label;
    }
    EXPECT_FALSE(Error_WasShown);
    MathEpsilon = original;
}

// ------------------------------------------------------------------- random

TEST_F(MathBuiltins, RandomWithAFixedSeedRepeatsAndDrawsInOrder) {
    // Each call advances the one shared generator, so the order of these lines is part of the
    // expected result. The bounds in (5, 2) are reversed on purpose: the builtins must accept them
    // either way round.
    auto run = [] {
        std::vector<double> out;
        Real("random_set_seed", {7});
        out.push_back(Real("random", {10}));
        out.push_back(Real("random_range", {5, 2}));
        out.push_back(Real("irandom", {6}));
        out.push_back(Real("irandom", {-3}));
        out.push_back(Real("irandom_range", {5, 2}));
        out.push_back(Real("choose", {1, 2, 3}));
        return out;
    };
    std::vector<double> first = run();
    EXPECT_EQ(run(), first);
    // The seed reads back as it was set, even though the draws have moved the generator on since.
    EXPECT_EQ(Real("random_get_seed", {}), 7.0);

    // The draws, from the generator itself: random is one output times 2^-32;
    // an integer draw takes two outputs, the first as the low 32 bits.
    Random_SetSeed(7);
    uint32_t o1 = WELL512_Next();
    double u2 = WELL512_Next() / 4294967296.0;
    // Declarators in one declaration are initialised from left to right, so lo surely gets the
    // earlier output. Both calls inside a single expression could run in either order.
    uint32_t lo = WELL512_Next(), hi = WELL512_Next();
    // Dropping the top bit of the high word leaves a 63-bit value that is not negative when taken
    // as signed, so the remainder below cannot be negative either.
    uint64_t r63 = (static_cast<uint64_t>(hi & 0x7fffffffu) << 32) | lo;
    EXPECT_EQ(first[0], o1 / 4294967296.0 * 10);
    // For the bounds 5 and 2 the lower one is the base and the width is 3, hence u2 * 3 + 2.
    EXPECT_EQ(first[1], u2 * 3 + 2);
    // irandom(6) includes 6 itself, which makes seven outcomes and a remainder by 7.
    EXPECT_EQ(first[2], static_cast<double>(r63 % 7));

    // Ranges over many draws.
    Random_SetSeed(1);
    // The real draws exclude their upper end, while the integer draws include both ends.
    // irandom(-3) runs from -3 to 0, and irandom(0) has 0 as its single outcome.
    for (int i = 0; i < 500; ++i) {
        double r = Real("random", {4});
        EXPECT_TRUE(r >= 0 && r < 4) << r;
        r = Real("random_range", {3, -1});
        EXPECT_TRUE(r >= -1 && r < 3) << r;
        r = Real("irandom", {-3});
        EXPECT_TRUE(r >= -3 && r <= 0 && r == std::floor(r)) << r;
        r = Real("irandom_range", {5, 2});
        EXPECT_TRUE(r >= 2 && r <= 5 && r == std::floor(r)) << r;
        EXPECT_EQ(Real("irandom", {0}), 0.0);
    }
    // The extremes of the 64-bit range neither overflow nor escape the range.
    RValue big;
    // An inclusive range up to INT64_MAX has one more value than a signed 64-bit integer can
    // count, and INT64_MIN cannot be negated in that type.
    RValue_SetInt64(&big, INT64_MAX);
    RValue r = Call("irandom", {big});
    EXPECT_GE(r.real, 0.0);
    RValue_SetInt64(&big, INT64_MIN);
    r = Call("irandom", {big});
    EXPECT_LE(r.real, 0.0);
    RValue lowest, highest;
    RValue_SetInt64(&lowest, INT64_MIN);
    RValue_SetInt64(&highest, INT64_MAX);
    // This range holds 2^64 values, a count that wraps to 0 in 64 bits and would be a division by
    // zero as a modulus. Any real is acceptable as the answer; the point is that the call
    // completes without an error.
    r = Call("irandom_range", {lowest, highest});
    EXPECT_EQ(RValue_Kind(&r), VALUE_REAL);
    EXPECT_TRUE(CapturedErrors().empty());
}

TEST_F(MathBuiltins, SeedIsUnsigned) {
    Real("random_set_seed", {4294967295.0});
    EXPECT_EQ(Real("random_get_seed", {}), 4294967295.0);
    // -1 wraps modulo 2^32 to 4294967295, the same seed as above, and reads back as that unsigned
    // value.
    Real("random_set_seed", {-1.0});
    EXPECT_EQ(Real("random_get_seed", {}), 4294967295.0);
    // The two tempering masks differ only in bit 2, which (a << 5) never
    // has: the switch is taken and answered with 0 but draws stay the same.
    EXPECT_EQ(Real("random_use_old_version", {1}), 0.0);
    EXPECT_EQ(Real("random_use_old_version", {0}), 0.0);
}

// The clock hook is a plain function without captures, so the time it reports has to live in a
// global that the test can move.
int64_t g_clock = 0;
int64_t FixedClock() { return g_clock; }

TEST_F(MathBuiltins, RandomizeSeedsFromTheClock) {
    Timing_SetClock(FixedClock);
    g_clock = 0x0000000512345678LL;  // the monotonic clock, whatever the origin
    Timing_Init();                   // origin = the clock now
    uint32_t lo = 0x12345678u, hi = 0x5u;
    // The expected seed swaps the halves of the low clock word and mixes in the sum of both words.
    // Here 0x56781234 ^ 0x1234567d gives 0x444c4449.
    uint32_t seed = ((lo >> 16) | (lo << 16)) ^ (hi + lo);
    EXPECT_EQ(Real("randomize", {}), static_cast<double>(seed));
    EXPECT_EQ(Real("random_get_seed", {}), static_cast<double>(seed));
    g_clock += 0x10000;  // the origin does not enter the seed
    // The step changes the low word to 0x12355678 without a carry, so hi stays 5. Were the seed
    // taken from the time since the origin, the low word would be just 0x10000 and the check would
    // fail.
    lo += 0x10000;
    seed = ((lo >> 16) | (lo << 16)) ^ (hi + lo);
    EXPECT_EQ(Real("randomise", {}), static_cast<double>(seed));
    // The fake clock is removed and timing initialised once more, so later tests do not go on with
    // a frozen time or an origin taken from it.
    Timing_SetClock(nullptr);
    Timing_Init();
}

}  // namespace
