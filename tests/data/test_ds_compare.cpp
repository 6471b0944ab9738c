// The comparison behind every find, sort and extreme of the data structures,
// and the cell arithmetic of set, add and multiply.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "data/data.h"
#include "data/ds_value.h"
#include "ds_test_support.h"
#include "foundation/colour.h"
#include "script/runtime_error.h"

namespace {

// Pairs two values with the exact result DS_Compare must give for them in that order: -1, 0 or 1.
// The comparison is not symmetric for all kinds, so a row says nothing about its operands swapped,
// and both directions are listed where that matters.
struct CompareCase {
    const char* name;
    Value a;
    Value b;
    int expected;
};

class Compare : public DsTest {};

// Runs a table of operand pairs. A mismatch between kinds is still given a result, so finds and
// sorts can meet any mix of values.
TEST_F(Compare, OrdersEveryPairOfKinds) {
    const double inf = std::numeric_limits<double>::infinity();
    RValue lowPtr, highPtr;
    // Made-up addresses that point at no object; the comparison must use them as numbers and not
    // follow them. The rows below show the reversed order, with the lower address coming out
    // greater.
    RValue_SetPtr(&lowPtr, reinterpret_cast<void*>(0x1000));
    RValue_SetPtr(&highPtr, reinterpret_cast<void*>(0x2000));
    // Used for both operands of one row, because arrays match by identity: two separate arrays
    // with equal contents compare as 1.
    Value array = Value::Array({Value::Real(1)});
    // The conversion depends on the pair of kinds. A number against an int32 is compared as float,
    // where 16777217 rounds to 16777216 and the two are equal. Against an int64 the number is cut
    // to an integer, so 1.9 equals 1. Against text there is no tolerance, so 1.0 is below
    // "1.000000001" although two numbers that close are equal. Text that is no number gives 1 on
    // either side, so "abc" and 5 are each greater than the other.
    const CompareCase cases[] = {
        {"within_precision", Value::Real(1.0), Value::Real(1.000000001), 0},
        {"beyond_precision", Value::Real(1.0), Value::Real(1.001), -1},
        {"greater", Value::Real(2.0), Value::Real(1.0), 1},
        {"bool_against_number", Value::Bool(true), Value::Real(1.0), 0},
        {"both_infinite", Value::Real(inf), Value::Real(inf), 0},
        {"nan_difference_is_greater", Value::Real(NAN), Value::Real(1.0), 1},
        {"number_int32_in_float", Value::Real(16777217.0), Value::Int32(16777216), 0},
        {"int32_number_in_float", Value::Int32(3), Value::Real(2.5), 1},
        {"int64_truncates_number", Value::Int64(1), Value::Real(1.000000001), 0},
        {"number_truncated_against_int64", Value::Real(1.9), Value::Int64(1), 0},
        {"int32_against_int64", Value::Int32(-5), Value::Int64(3), -1},
        {"int32_against_bool", Value::Int32(1), Value::Bool(true), 0},
        {"bool_against_int64", Value::Bool(false), Value::Int64(1), -1},
        {"number_against_text_is_exact", Value::Real(1.0), Value::String("1.000000001"), -1},
        {"text_against_number", Value::String("2.5xyz"), Value::Real(2.5), 0},
        {"text_not_a_number_is_greater", Value::String("abc"), Value::Real(5), 1},
        {"number_against_bad_text_is_greater", Value::Real(5), Value::String("abc"), 1},
        {"text_against_int32", Value::String("12"), Value::Int32(13), -1},
        {"int32_against_text", Value::Int32(13), Value::String("12"), 1},
        {"text_against_int64", Value::String("9000000000"), Value::Int64(9000000000LL), 0},
        {"text_true_against_bool", Value::String("TRUE"), Value::Bool(true), 0},
        {"text_number_as_bool", Value::String("0.4"), Value::Bool(true), -1},
        {"bool_against_text", Value::Bool(true), Value::String("false"), 1},
        {"text_neither_bool", Value::String("maybe"), Value::Bool(true), 1},
        {"strings_bytewise", Value::String("abc"), Value::String("abd"), -1},
        {"strings_equal", Value::String("x"), Value::String("x"), 0},
        {"same_array", array, array, 0},
        {"different_arrays", Value::Array({Value::Real(1)}), Value::Array({Value::Real(1)}), 1},
        {"lower_address_orders_after", Value::Adopt(lowPtr), Value::Adopt(highPtr), 1},
        {"higher_address_orders_before", Value::Adopt(highPtr), Value::Adopt(lowPtr), -1},
        {"undefined_pair", Value::Undefined(), Value::Undefined(), 0},
        {"number_against_other_kind", Value::Real(1), Value::Undefined(), -1},
        {"other_kind_against_number", Value::Undefined(), Value::Real(1), 1},
        {"text_against_undefined", Value::String("a"), Value::Undefined(), 1},
    };
    for (const CompareCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DS_Compare(c.a.raw(), c.b.raw()), c.expected);
    }
}

// A string value without a text object can still reach the comparison, so a null str must be
// handled on either side.
TEST_F(Compare, MissingTextsAreEqualToEmptyAndAboveAnythingElse) {
    Value missing = Value::String("");
    // Releases the text before the pointer is overwritten, which would otherwise lose the
    // reference. The kind is set after the release, so the value is a string with a null str
    // whatever the release left behind.
    DS_ReleaseValue(missing.raw());
    missing.raw()->kind = VALUE_STRING;
    missing.raw()->str = nullptr;
    EXPECT_EQ(DS_Compare(missing.raw(), missing.raw()), 0);
    EXPECT_EQ(DS_Compare(missing.raw(), Value::String("").raw()), 0);
    EXPECT_EQ(DS_Compare(missing.raw(), Value::String("a").raw()), 1);
    EXPECT_EQ(DS_Compare(Value::String("a").raw(), missing.raw()), 1);
    // Turns the hand-built value into undefined before it goes out of scope, so its destructor
    // does not meet a string with a null str.
    missing.raw()->kind = VALUE_UNDEFINED;
}

TEST_F(Compare, PrecisionIsTheGlobalOne) {
    SetDSPrecision(-0.5);
    EXPECT_EQ(DS_Precision, 0.5);
    // The values are 0.4 apart, inside the tolerance of 0.5. The number and text pair below stays
    // 1, as that path takes no tolerance.
    EXPECT_EQ(DS_Compare(Value::Real(1.4).raw(), Value::Real(1.0).raw()), 0);
    // Exact rows ignore it.
    EXPECT_EQ(DS_Compare(Value::Real(1.4).raw(), Value::String("1").raw()), 1);
}

// The third argument decides whether text that is no number raises an error; the comparison result
// is 1 in both cases.
TEST_F(Compare, ReportingConversionFailuresIsFatal) {
    Error_Silent = true;
    EXPECT_EQ(DS_CompareValues(Value::Real(1).raw(), Value::String("zz").raw(), true, 1e-8), 1);
    EXPECT_TRUE(Error_Occurred);
    // Cleared so that the last check sees only what the second call does.
    Error_Occurred = false;
    EXPECT_EQ(DS_CompareValues(Value::Real(1).raw(), Value::String("zz").raw(), false, 1e-8), 1);
    EXPECT_FALSE(Error_Occurred);
}

// DS_ApplyOp changes its first value in place, so each row gives the target before and after.
// Adding text and a number does not convert: the operand replaces the target. Multiplying with
// text on either side, or an unknown operation, leaves the target as it was.
TEST_F(Compare, CellArithmetic) {
    struct OpCase {
        const char* name;
        int op;
        Value target;
        Value operand;
        Value expected;
    } cases[] = {
        {"set_takes_a_copy", DS_OP_SET, Value::Real(3), Value::String("s"), Value::String("s")},
        {"add_numbers", DS_OP_ADD, Value::Real(3), Value::Real(4), Value::Real(7)},
        {"add_int32_and_bool", DS_OP_ADD, Value::Int32(3), Value::Bool(true), Value::Real(4)},
        {"add_string_to_number_takes_the_string", DS_OP_ADD, Value::Real(3), Value::String("ab"),
         Value::String("ab")},
        {"add_number_to_string_takes_the_number", DS_OP_ADD, Value::String("ab"), Value::Real(2), Value::Real(2)},
        {"add_strings_concatenates", DS_OP_ADD, Value::String("ab"), Value::String("cd"), Value::String("abcd")},
        {"multiply_numbers", DS_OP_MULTIPLY, Value::Real(3), Value::Real(4), Value::Real(12)},
        {"multiply_string_changes_nothing", DS_OP_MULTIPLY, Value::String("ab"), Value::Real(2),
         Value::String("ab")},
        {"multiply_by_string_changes_nothing", DS_OP_MULTIPLY, Value::Real(5), Value::String("2"), Value::Real(5)},
        {"unknown_operation", 9, Value::Real(5), Value::Real(2), Value::Real(5)},
    };
    // Bound by non-const reference because the operation writes into the row's target.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        DS_ApplyOp(c.op, c.target.raw(), c.operand.raw());
        // The kind is checked separately, since DS_Compare also calls an int32 4 and a real 4
        // equal. Int32 3 plus true must give a real.
        EXPECT_EQ(c.target.kind(), c.expected.kind());
        EXPECT_EQ(DS_Compare(c.target.raw(), c.expected.raw()), 0);
    }

    // Concatenation stops at 1023 bytes; a value added to itself doubles.
    Value longText = Value::String(std::string(1000, 'a').c_str());
    // The joined text would be 1100 bytes; 1023 - 1000 leaves room for 23 of the 100 added.
    DS_ApplyOp(DS_OP_ADD, longText.raw(), Value::String(std::string(100, 'b').c_str()).raw());
    EXPECT_EQ(longText.text(), std::string(1000, 'a') + std::string(23, 'b'));
    Value self = Value::String("xy");
    // Target and operand are the same object, so the operand's text must be read in full before
    // the target's is replaced.
    DS_ApplyOp(DS_OP_ADD, self.raw(), self.raw());
    EXPECT_EQ(self.text(), "xyxy");
}

}  // namespace
