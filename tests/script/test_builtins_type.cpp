// The type-test, conversion and array builtins, called by name through the
// builtin table: kind tests on every kind, "typeof", the quiet NaN and
// infinity tests, the conversions, and the array builtins with their checks,
// out-of-range reports, shared-record writes and copies.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "error_capture.h"
#include "math_family_call.h"
#include "script/array.h"
#include "script/coercion.h"
#include "script/function_table.h"
#include "script/math_epsilon.h"
#include "script/runtime_error.h"
#include "script/script.h"
#include "script/value.h"

namespace {

// NaN also serves the helpers below as the answer for "no real here". It equals nothing, not even
// itself, so an EXPECT_EQ on a result of the wrong kind fails, where a default of 0 could pass by
// luck.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

RValue Num(double d) {
    RValue v;
    RValue_SetReal(&v, d);
    return v;
}
RValue Str(const char* text) {
    RValue v;
    // flags is set by hand first, so that the word has a definite value whatever RValue_InitString
    // writes.
    v.flags = 0;
    RValue_InitString(&v, text);
    return v;
}
RValue I32(int32_t n) {
    RValue v;
    RValue_SetInt32(&v, n);
    return v;
}
RValue Undef() {
    RValue v;
    RValue_SetUndefined(&v);
    return v;
}
// The kind word is stored whole, high bits included, over a zero payload. A string or array kind
// made this way therefore has a null record, which suits tests that look at the kind alone or want
// an array without a record.
RValue Kind(uint32_t kindWord) {
    RValue v;
    v.i64 = 0;
    v.flags = 0;
    v.kind = kindWord;
    return v;
}
// Another reference to the same value (strings and arrays shared).
RValue Share(const RValue& v) {
    RValue copy;
    // The copy holds its own reference, to be handed to a Val or to an argument list. Call uses up
    // the arguments it is given: ArrayCreate passes Share(text.v) and afterwards counts 3
    // references, one in text and two in the elements, with none left over from the argument.
    RValue_Copy(&copy, &v);
    return copy;
}

// A value that releases itself.
struct Val {
    RValue v;
    Val() { RValue_SetUndefined(&v); }
    // Takes over the reference that the value already holds without adding one, so the same value
    // must not also be released elsewhere.
    explicit Val(RValue from) : v(from) {}
    ~Val() { RValue_Free(&v); }
    // A copied Val would release the same reference a second time in its destructor, so copying is
    // ruled out and Share is the way to get another reference.
    Val(const Val&) = delete;
    Val& operator=(const Val&) = delete;
};

// The real result of a call; NaN when the result is not a real.
double Real(const char* name, std::vector<RValue> args) {
    Val r(Call(name, std::move(args)));
    // The kind is tested before the payload is read, since the real field means nothing for a
    // string or an array. The number is copied out before r releases the result.
    return RValue_Kind(&r.v) == VALUE_REAL ? r.v.real : kNaN;
}

// An array of reals made through "array_create" and "array_set".
RValue MakeArray(std::vector<double> values) {
    RValue a = Call("array_create", {Num(0)});
    // The array starts with no rows and grows by one element per pass, so an empty list yields a
    // record whose rowCount is 0. Each temporary Val releases the result of its call at the end of
    // the statement.
    for (size_t i = 0; i < values.size(); ++i)
        Val(Call("array_set", {Share(a), Num(static_cast<double>(i)), Num(values[i])}));
    // The caller gets the array's one reference and must wrap it in a Val or pass it on as an
    // argument.
    return a;
}

// The element as a real (NaN when missing or not a real).
double At(RValue* array, int32_t index) {
    // The index is flat, with 32000 columns to a row: index 32002 is row 1, column 2. A missing
    // element comes back as null and turns into NaN, so it cannot be mistaken for a stored 0.
    RValue* e = Array_GetElement(array, index);
    return e && RValue_Kind(e) == VALUE_REAL ? e->real : kNaN;
}
std::vector<double> Row0(RValue* array) {
    std::vector<double> out;
    // A non-array, a null record and an array without rows give the same empty list as an empty
    // row 0. A test that must tell these apart has to look at the kind and rowCount itself.
    if (RValue_Kind(array) != VALUE_ARRAY || !array->arr || array->arr->rowCount < 1) return out;
    for (int32_t i = 0; i < array->arr->rows[0].length; ++i) out.push_back(At(array, i));
    return out;
}

class TypeBuiltins : public ::testing::Test {
protected:
    void SetUp() override {
        HandlerOf("typeof");
        // The error list outlives a single test, and many tests expect exactly one report, so
        // leftovers would break their counts. Both clears follow the lookup above, which keeps
        // anything it reported out of the test as well.
        CapturedErrors().clear();
        ArrayIndexError_Clear();
    }
    // Returns the shared list itself, not a copy, so a test can clear it between its cases.
    std::vector<std::string>& Errors() { return CapturedErrors(); }
};

// ---------------------------------------------------------------- type tests

TEST_F(TypeBuiltins, KindTestsOnEveryKind) {
    const char* tests[] = {"is_real", "is_string", "is_array", "is_ptr",   "is_vec3", "is_undefined",
                           "is_int32", "is_vec4",  "is_matrix", "is_int64", "is_bool"};
    struct Case {
        // trueFor names the single test that must answer 1, so a row checks ten refusals along
        // with one match. Null means that all eleven tests must answer 0.
        const char* label;
        uint32_t kindWord;
        const char* trueFor;  // the one test answering 1, or null
    } cases[] = {
        {"real", VALUE_REAL, "is_real"},
        {"string", VALUE_STRING, "is_string"},
        {"array", VALUE_ARRAY, "is_array"},
        {"ptr", VALUE_PTR, "is_ptr"},
        {"vec3", VALUE_VEC3, "is_vec3"},
        {"undefined", VALUE_UNDEFINED, "is_undefined"},
        {"object", VALUE_OBJECT, nullptr},
        {"int32", VALUE_INT32, "is_int32"},
        {"vec4", VALUE_VEC4, "is_vec4"},
        {"matrix", VALUE_VEC44, "is_matrix"},
        {"int64", VALUE_INT64, "is_int64"},
        {"accessor", VALUE_ACCESSOR, nullptr},
        {"null", VALUE_NULL, nullptr},
        {"bool", VALUE_BOOL, "is_bool"},
        {"iterator", VALUE_ITERATOR, nullptr},
        {"unset", VALUE_UNSET, nullptr},
        {"real with high bits in the kind word", VALUE_REAL | 0x01000000u, nullptr},
        {"array with high bits in the kind word", VALUE_ARRAY | 0x80000000u, nullptr},
    };
    // The last two rows carry extra high bits and expect 0 even from "is_real" and "is_array". The
    // builtins must therefore compare the whole kind word; masking the high bits off first would
    // make these rows fail.
    for (const Case& c : cases) {
        for (const char* test : tests) {
            // Raw kinds without payloads: nothing is released.
            RValue arg = Kind(c.kindWord);
            RValue result;
            // Starting from undefined exposes a handler that writes no result, because the check
            // for VALUE_REAL below then fails.
            RValue_SetUndefined(&result);
            // The handler is called directly here instead of through Call, so the current builtin
            // name has to be set by hand.
            CurrentBuiltinName = test;
            HandlerOf(test)(&result, nullptr, nullptr, 1, &arg);
            bool expected = c.trueFor && strcmp(c.trueFor, test) == 0;
            EXPECT_EQ(RValue_Kind(&result), VALUE_REAL) << c.label << " " << test;
            EXPECT_EQ(result.real, expected ? 1.0 : 0.0) << c.label << " " << test;
        }
    }
    EXPECT_TRUE(Errors().empty());
}

TEST_F(TypeBuiltins, TypeofNamesEveryKind) {
    // Strings and arrays are left out of the table because Kind would give them null records; they
    // are tested below with real payloads. 0x77 stands for a kind number with no name, which must
    // give the same "unknown" as unset.
    struct Case {
        uint32_t kindWord;
        const char* name;
    } cases[] = {
        {VALUE_REAL, "number"},  {VALUE_PTR, "ptr"},      {VALUE_VEC3, "vec3"},      {VALUE_UNDEFINED, "undefined"},
        {VALUE_INT32, "int32"},  {VALUE_VEC4, "vec4"},    {VALUE_VEC44, "vec44"},    {VALUE_INT64, "int64"},
        {VALUE_ACCESSOR, "accessor"}, {VALUE_NULL, "null"}, {VALUE_BOOL, "bool"}, {VALUE_ITERATOR, "iterator"},
        {VALUE_UNSET, "unknown"}, {0x77u, "unknown"},
    };
    for (const Case& c : cases) {
        Val r(Call("typeof", {Kind(c.kindWord)}));
        // This has to be an ASSERT, since the next line reads the text through str, which is valid
        // only for a string result.
        ASSERT_EQ(RValue_Kind(&r.v), VALUE_STRING) << c.name;
        EXPECT_STREQ(r.v.str->text, c.name);
    }
    Val s(Call("typeof", {Str("x")}));
    EXPECT_STREQ(s.v.str->text, "string");
    Val a(Call("typeof", {MakeArray({1})}));
    EXPECT_STREQ(a.v.str->text, "array");
}

TEST_F(TypeBuiltins, NanAndInfinityConvertQuietly) {
    struct Case {
        const char* label;
        // A maker function is stored instead of a value because each row makes two calls, and each
        // call uses up its argument.
        RValue (*make)();
        double isNan;
        double isInfinity;
    } cases[] = {
        {"NaN", [] { return Num(kNaN); }, 1, 0},
        {"+infinity", [] { return Num(kInf); }, 0, 1},
        {"-infinity is -1, a true value", [] { return Num(-kInf); }, 0, -1},
        {"a plain number", [] { return Num(3); }, 0, 0},
        {"an int32", [] { return I32(5); }, 0, 0},
        {"a text of letters counts as 0", [] { return Str("abc"); }, 0, 0},
        {"undefined counts as 0", [] { return Undef(); }, 0, 0},
    };
    // Both starting states are needed. A builtin that simply cleared Error_Occurred at the end
    // would pass with false, and only the round starting from true shows that the old value is put
    // back.
    for (bool occurredBefore : {false, true}) {
        for (const Case& c : cases) {
            Error_Occurred = occurredBefore;
            Error_Silent = false;
            EXPECT_EQ(Real("is_nan", {c.make()}), c.isNan) << c.label;
            EXPECT_EQ(Real("is_infinity", {c.make()}), c.isInfinity) << c.label;
            // Both flags are as they were before the call.
            EXPECT_FALSE(Error_Silent) << c.label;
            EXPECT_EQ(Error_Occurred, occurredBefore) << c.label;
        }
    }
    // The last round leaves the flag true, and it is global, so it must be reset before other
    // tests run.
    Error_Occurred = false;
}

// --------------------------------------------------------------- conversions

TEST_F(TypeBuiltins, ConversionsGiveTheirKinds) {
    struct Case {
        const char* label;
        const char* name;
        RValue (*make)();
        uint32_t kind;
        int64_t payload;  // bool 0/1, int64 value, ptr address
        // An error does not change the kind of the result: "int64" of undefined still gives an
        // int64, holding 0, next to its report. A failed parse need not report at all, as "ptr" of
        // "zz" gives 0 silently.
        const char* error;  // the report, or null
    } cases[] = {
        {"bool of 0.6", "bool", [] { return Num(0.6); }, VALUE_BOOL, 1, nullptr},
        {"bool of 0.5", "bool", [] { return Num(0.5); }, VALUE_BOOL, 0, nullptr},
        {"bool of the word TRUE", "bool", [] { return Str("TRUE"); }, VALUE_BOOL, 1, nullptr},
        {"bool of undefined", "bool", [] { return Undef(); }, VALUE_BOOL, 0, nullptr},
        {"bool of an unconvertible text", "bool", [] { return Str("maybe"); }, VALUE_BOOL, 0,
         "unable to convert string \"maybe\" to bool"},
        {"bool of a ptr", "bool", [] { return Kind(VALUE_PTR); }, VALUE_BOOL, 0, "bool argument is ptr"},
        {"int64 truncates 3.9", "int64", [] { return Num(3.9); }, VALUE_INT64, 3, nullptr},
        {"int64 truncates -3.9", "int64", [] { return Num(-3.9); }, VALUE_INT64, -3, nullptr},
        {"int64 of a text", "int64", [] { return Str("-42"); }, VALUE_INT64, -42, nullptr},
        {"int64 of undefined", "int64", [] { return Undef(); }, VALUE_INT64, 0, "I64 argument is undefined"},
        {"ptr of a number", "ptr", [] { return Num(4096.7); }, VALUE_PTR, 4096, nullptr},
        {"ptr of a hex text", "ptr", [] { return Str("ff"); }, VALUE_PTR, 255, nullptr},
        {"ptr of an unparsable text is 0", "ptr", [] { return Str("zz"); }, VALUE_PTR, 0, nullptr},
        {"ptr of an int32", "ptr", [] { return I32(-1); }, VALUE_PTR, -1, nullptr},
        {"ptr of undefined", "ptr", [] { return Undef(); }, VALUE_PTR, 0, "PTR argument is undefined"},
    };
    for (const Case& c : cases) {
        Errors().clear();
        Val r(Call(c.name, {c.make()}));
        EXPECT_EQ(r.v.kind, c.kind) << c.label;
        // A bool keeps its value in the real field, while int64 and ptr use i64. For 0.6 the real
        // is 1.0 and is cast to 1; reading i64 there would give the bit pattern of the double
        // instead.
        int64_t payload = c.kind == VALUE_BOOL ? static_cast<int64_t>(r.v.real) : r.v.i64;
        EXPECT_EQ(payload, c.payload) << c.label;
        if (c.error) {
            ASSERT_EQ(Errors().size(), 1u) << c.label;
            EXPECT_EQ(Errors()[0], c.error) << c.label;
        } else {
            EXPECT_TRUE(Errors().empty()) << c.label;
        }
    }
}

// ------------------------------------------------------------------- lengths

TEST_F(TypeBuiltins, LengthsAndHeight) {
    Val grid(Call("array_create", {Num(3)}));
    // Row 0 has 3 elements from the creation. Writing at row 2, column 4 adds rows 1 and 2: row 1
    // stays empty and row 2 gets columns 0 to 4. The lengths are then 3, 0 and 5, and the height
    // is 3.
    Val(Call("array_set_2D", {Share(grid.v), Num(2), Num(4), Num(1)}));
    struct Case {
        const char* label;
        const char* name;
        std::vector<RValue> args;
        double expected;
    };
    std::vector<Case> cases;
    cases.push_back({"1d of row 0", "array_length_1d", {Share(grid.v)}, 3});
    cases.push_back({"2d of row 2", "array_length_2d", {Share(grid.v), Num(2)}, 5});
    cases.push_back({"2d of the empty row 1", "array_length_2d", {Share(grid.v), Num(1)}, 0});
    // Length queries are quiet: a row outside the array, a non-array or a wrong argument count
    // gives 0, and the check at the end of the test requires that nothing was reported.
    cases.push_back({"2d of a negative row", "array_length_2d", {Share(grid.v), Num(-1)}, 0});
    cases.push_back({"2d past the last row", "array_length_2d", {Share(grid.v), Num(3)}, 0});
    cases.push_back({"height", "array_height_2d", {Share(grid.v)}, 3});
    cases.push_back({"height wants exactly one argument", "array_height_2d", {Share(grid.v), Num(0)}, 0});
    cases.push_back({"1d of a number", "array_length_1d", {Num(5)}, 0});
    cases.push_back({"1d of a string", "array_length_1d", {Str("abc")}, 0});
    cases.push_back({"height of undefined", "array_height_2d", {Undef()}, 0});
    cases.push_back({"1d of an empty array", "array_length_1d", {Call("array_create", {Num(0)})}, 0});
    // Moving the arguments out leaves the case empty, so a case can be run only once.
    for (Case& c : cases) EXPECT_EQ(Real(c.name, std::move(c.args)), c.expected) << c.label;
    EXPECT_TRUE(Errors().empty());
}

// ------------------------------------------------------------ element access

TEST_F(TypeBuiltins, SetWritesTheSharedRecordAndGrows) {
    Val a(MakeArray({1, 2}));
    Val b(Share(a.v));  // a second variable holding the same array
    // The record has two holders at this point, yet the write goes straight into it. A copy made
    // on writing would leave a's element 0 at 1 and split the two variables.
    Val(Call("array_set", {Share(b.v), Num(0), Num(9)}));
    EXPECT_EQ(a.v.arr, b.v.arr);
    EXPECT_EQ(At(&a.v, 0), 9);

    // Index 10 on a two-element row is no error for "array_set". The row grows to 11 elements, and
    // indices 2 to 9 are filled with 0.
    Val(Call("array_set", {Share(a.v), Num(10), Num(7)}));
    std::vector<double> expected = {9, 2, 0, 0, 0, 0, 0, 0, 0, 0, 7};
    EXPECT_EQ(Row0(&b.v), expected);

    // The pre form returns the value just written, and the post form further down returns the one
    // it replaced: element 0 holds 9 from the write through b, so the call storing 5 answers 9.
    Val pre(Call("array_set_pre", {Share(a.v), Num(1), Str("new")}));
    ASSERT_EQ(RValue_Kind(&pre.v), VALUE_STRING);
    EXPECT_STREQ(pre.v.str->text, "new");
    EXPECT_EQ(Array_GetElement(&a.v, 1)->str, pre.v.str);  // shared, not duplicated

    Val post(Call("array_set_post", {Share(a.v), Num(0), Num(5)}));
    EXPECT_EQ(post.v.real, 9);
    EXPECT_EQ(At(&a.v, 0), 5);

    Val got(Call("array_get", {Share(a.v), Num(10)}));
    EXPECT_EQ(got.v.real, 7);
    EXPECT_TRUE(Errors().empty());
}

TEST_F(TypeBuiltins, AccessErrorsAndOutOfRangeReports) {
    Val a(MakeArray({1, 2, 3}));
    // An array kind with a null record. "array_get" answers it with the argument-count message,
    // not the one for a non-array.
    Val noRecord(Kind(VALUE_ARRAY));
    struct Case {
        const char* label;
        const char* name;
        std::vector<RValue> args;
        const char* error;
    };
    std::vector<Case> cases;
    cases.push_back({"get at -1", "array_get", {Share(a.v), Num(-1)}, "array_get :: Index [0,-1] out of range [1,3]"});
    cases.push_back({"get past the end", "array_get", {Share(a.v), Num(3)},
                     "array_get :: Index [0,3] out of range [1,3]"});
    // A flat index is reported as row and column: 64000 is 2 * 32000 + 0, hence [2,0]. The range
    // shows the row count and the length of that row, with -1 for a row that does not exist.
    cases.push_back({"get in a missing row", "array_get", {Share(a.v), Num(64000)},
                     "array_get :: Index [2,0] out of range [1,-1]"});
    // The split truncates toward zero: -2147483648 / 32000 gives row -67108, and the remainder is
    // -27648. For the same reason index -1 above appears as [0,-1] and is checked against row 0.
    cases.push_back({"get at the no-index value", "array_get", {Share(a.v), I32(INT32_MIN)},
                     "array_get :: Index [-67108,-27648] out of range [1,-1]"});
    cases.push_back({"get of a number", "array_get", {Num(1), Num(0)}, "array_get :: argument 0 is not an array"});
    cases.push_back({"get without a record", "array_get", {Share(noRecord.v), Num(0)},
                     "array_get :: takes 2 arguments"});
    cases.push_back({"get with three arguments", "array_get", {Share(a.v), Num(0), Num(0)},
                     "array_get :: takes 2 arguments"});
    cases.push_back({"set at -1", "array_set", {Share(a.v), Num(-1), Num(0)},
                     "array_set :: variable Index [0,-1] out of range [1,3]"});
    cases.push_back({"set with two arguments", "array_set", {Share(a.v), Num(0)}, "array_set :: takes 3 arguments"});
    cases.push_back({"set of a string", "array_set", {Str("s"), Num(0), Num(0)},
                     "array_set :: argument 0 is not an array"});
    cases.push_back({"set_pre at -5", "array_set_pre", {Share(a.v), Num(-5), Num(0)},
                     "array_set_pre :: variable Index [0,-5] out of range [1,3]"});
    // The messages are compared exactly, and their prefixes vary. Given a non-array,
    // "array_set_pre" reports under the name array_set, although its range report uses its own
    // name.
    cases.push_back({"set_pre of a number", "array_set_pre", {Num(0), Num(0), Num(0)},
                     "array_set :: argument 0 is not an array"});
    cases.push_back({"set_post of a number", "array_set_post", {Num(0), Num(0), Num(0)},
                     "trying to index a variable which is not an array"});
    for (Case& c : cases) {
        Errors().clear();
        Val r(Call(c.name, std::move(c.args)));
        ASSERT_EQ(Errors().size(), 1u) << c.label;
        EXPECT_EQ(Errors()[0], c.error) << c.label;
        // A failed read must still give a usable value, the real 0, and not undefined.
        if (strcmp(c.name, "array_get") == 0) {
            EXPECT_EQ(RValue_Kind(&r.v), VALUE_REAL) << c.label;
            EXPECT_EQ(r.v.real, 0) << c.label;
        }
    }
    // None of the failed writes changed the array.
    EXPECT_EQ(Row0(&a.v), (std::vector<double>{1, 2, 3}));
}

TEST_F(TypeBuiltins, SetPostBeyondTheEndReportsBeforeWriting) {
    Val a(MakeArray({1}));
    // Unlike "array_set", which grows the row silently, the post form has to read the old element
    // first, and index 3 does not exist in a row of one. So it reports and returns 0.
    Val r(Call("array_set_post", {Share(a.v), Num(3), Num(8)}));
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0], "array_set_post :: variable Index [0,3] out of range [1,1]");
    EXPECT_EQ(r.v.real, 0);
    // With the error caught the write goes on and grows the array.
    EXPECT_EQ(Row0(&a.v), (std::vector<double>{1, 0, 0, 8}));

    // A non-array is left as it was.
    Errors().clear();
    Val text(Str("keep"));
    Val r2(Call("array_set_post", {Share(text.v), Num(0), Num(1)}));
    EXPECT_EQ(RValue_Kind(&text.v), VALUE_STRING);
    EXPECT_STREQ(text.v.str->text, "keep");
}

TEST_F(TypeBuiltins, TwoDimensionalAccessNeverAliasesAnotherRow) {
    Val a(Call("array_create", {Num(2)}));
    Val(Call("array_set_2D", {Share(a.v), Num(1), Num(0), Num(10)}));
    // Column 2 is written while row 1 has a single element, so column 1 is filled with 0 and the
    // length becomes 3.
    Val(Call("array_set_2D", {Share(a.v), Num(1), Num(2), Num(12)}));
    EXPECT_TRUE(Errors().empty());
    EXPECT_EQ(Real("array_get_2D", {Share(a.v), Num(1), Num(2)}), 12);
    EXPECT_EQ(Real("array_get_2D", {Share(a.v), Num(1), Num(1)}), 0);
    EXPECT_EQ(Real("array_length_2d", {Share(a.v), Num(1)}), 3);

    Val pre(Call("array_set_2D_pre", {Share(a.v), Num(0), Num(1), Num(5)}));
    EXPECT_EQ(pre.v.real, 5);
    // Row 0 is now {0, 6}. The range texts in the table below depend on this state: [2,2] for row
    // 0 and [2,3] for row 1.
    Val post(Call("array_set_2D_post", {Share(a.v), Num(0), Num(1), Num(6)}));
    EXPECT_EQ(post.v.real, 5);
    EXPECT_EQ(Real("array_get_2D", {Share(a.v), Num(0), Num(1)}), 6);
    EXPECT_TRUE(Errors().empty());

    struct Case {
        const char* label;
        const char* name;
        std::vector<RValue> args;
        const char* error;
    };
    std::vector<Case> cases;
    // Row 0, column 32000 would be the flat index of row 1, column 0.
    cases.push_back({"get at column 32000", "array_get_2D", {Share(a.v), Num(0), Num(32000)},
                     "array_get_2d :: variable Index [0,32000] out of range [2,2]"});
    cases.push_back({"get at a negative column", "array_get_2D", {Share(a.v), Num(1), Num(-1)},
                     "array_get_2d :: variable Index [1,-1] out of range [2,3]"});
    cases.push_back({"get at a row past the end", "array_get_2D", {Share(a.v), Num(5), Num(0)},
                     "array_get_2d :: variable Index [5,0] out of range [2,-1]"});
    // 70000 * 32000 is 2240000000, more than an int32 can hold, so a flat index computed before
    // the range check would wrap round. The report must show the row as it was given.
    cases.push_back({"get at a row whose index overflows", "array_get_2D", {Share(a.v), Num(70000), Num(0)},
                     "array_get_2d :: variable Index [70000,0] out of range [2,-1]"});
    cases.push_back({"set at column 32000", "array_set_2D", {Share(a.v), Num(0), Num(32000), Num(99)},
                     "array_set_2d :: variable Index [0,32000] out of range [2,2]"});
    cases.push_back({"set at a negative row", "array_set_2D", {Share(a.v), Num(-1), Num(0), Num(99)},
                     "array_set_2d :: variable Index [-1,0] out of range [2,-1]"});
    cases.push_back({"set_pre at column 40000", "array_set_2D_pre", {Share(a.v), Num(1), Num(40000), Num(99)},
                     "array_set_2d_pre :: variable Index [1,40000] out of range [2,3]"});
    cases.push_back({"set_post at column 32000", "array_set_2D_post", {Share(a.v), Num(0), Num(32000), Num(99)},
                     "array_set_2d_post :: variable Index [0,32000] out of range [2,2]"});
    // This post write is reported and then carried out, so row 0 grows to four elements. Cases
    // expecting the range [2,2] for row 0 must come before it.
    cases.push_back({"set_post past the end", "array_set_2D_post", {Share(a.v), Num(0), Num(3), Num(4)},
                     "array_set_2d_post :: variable Index [0,3] out of range [2,2]"});
    cases.push_back({"get of a number", "array_get_2D", {Num(0), Num(0), Num(0)},
                     "array_get_2D :: argument 0 is not an array"});
    cases.push_back({"get with two arguments", "array_get_2D", {Share(a.v), Num(0)},
                     "array_get_2D :: takes 3 arguments"});
    cases.push_back({"set of a number", "array_set_2D", {Num(0), Num(0), Num(0), Num(0)},
                     "array_set_2d :: argument 0 is not an array"});
    cases.push_back({"set_pre with three arguments", "array_set_2D_pre", {Share(a.v), Num(0), Num(0)},
                     "array_set_2d :: takes 4 arguments"});
    for (Case& c : cases) {
        Errors().clear();
        Val r(Call(c.name, std::move(c.args)));
        ASSERT_EQ(Errors().size(), 1u) << c.label;
        EXPECT_EQ(Errors()[0], c.error) << c.label;
    }
    // Row 1 column 0 was neither read nor overwritten through row 0; the
    // refused writes stored nothing; only the in-range post write grew row 0.
    EXPECT_EQ(Real("array_get_2D", {Share(a.v), Num(1), Num(0)}), 10);
    EXPECT_EQ(a.v.arr->rowCount, 2);
    EXPECT_EQ(a.v.arr->rows[1].length, 3);
    EXPECT_EQ(Row0(&a.v), (std::vector<double>{0, 6, 0, 4}));
}

// --------------------------------------------------- comparison and creation

TEST_F(TypeBuiltins, ArrayEquals) {
    struct Case {
        const char* label;
        std::vector<double> a, b;
        bool equal;
    } cases[] = {
        {"equal", {1, 2, 3}, {1, 2, 3}, true},
        {"within the tolerance", {1, 2, 3}, {1, 2.000001, 3}, true},
        {"beyond the tolerance", {1, 2, 3}, {1, 2.001, 3}, false},
        {"different lengths", {1, 2}, {1, 2, 0}, false},
        {"both empty", {}, {}, true},
    };
    for (const Case& c : cases) {
        Val r(Call("array_equals", {MakeArray(c.a), MakeArray(c.b)}));
        EXPECT_EQ(r.v.kind, VALUE_BOOL) << c.label;
        EXPECT_EQ(r.v.real, c.equal ? 1.0 : 0.0) << c.label;
    }
    // A tighter tolerance makes the near pair differ.
    const double original = MathEpsilon;
    MathEpsilon = 1e-9;
    Val near(Call("array_equals", {MakeArray({2}), MakeArray({2.000001})}));
    EXPECT_EQ(near.v.real, 0.0);
    MathEpsilon = original;

    // Different row counts.
    Val tall(Call("array_create", {Num(1)}));
    // tall now has the rows {0} and {0}, and the other array has just {0}. Row 0 is equal in both,
    // so only the row count can make the answer 0.
    Val(Call("array_set_2D", {Share(tall.v), Num(1), Num(0), Num(0)}));
    Val rows(Call("array_equals", {MakeArray({0}), Share(tall.v)}));
    EXPECT_EQ(rows.v.real, 0.0);
    // Strings compare by their bytes.
    Val s1(Call("array_create", {Num(2), Str("x")}));
    Val s2(Call("array_create", {Num(2), Str("x")}));
    Val strings(Call("array_equals", {Share(s1.v), Share(s2.v)}));
    EXPECT_EQ(strings.v.real, 1.0);
    EXPECT_TRUE(Errors().empty());

    struct ErrorCase {
        const char* label;
        std::vector<RValue> args;
        const char* error;
    };
    std::vector<ErrorCase> errors;
    errors.push_back({"one argument", {MakeArray({1})}, "array_equals :: takes 2 arguments"});
    errors.push_back({"first not an array", {Num(1), MakeArray({1})}, "array_equals :: argument 0 is not an array"});
    errors.push_back({"second not an array", {MakeArray({1}), Str("1")}, "array_equals :: argument 1 is not an array"});
    for (ErrorCase& c : errors) {
        Errors().clear();
        Val r(Call("array_equals", std::move(c.args)));
        // Bad arguments still produce a bool, set to false, along with the report.
        EXPECT_EQ(r.v.kind, VALUE_BOOL) << c.label;
        EXPECT_EQ(r.v.real, 0.0) << c.label;
        ASSERT_EQ(Errors().size(), 1u) << c.label;
        EXPECT_EQ(Errors()[0], c.error) << c.label;
    }
}

TEST_F(TypeBuiltins, ArrayCreate) {
    Val zeros(Call("array_create", {Num(3)}));
    ASSERT_EQ(RValue_Kind(&zeros.v), VALUE_ARRAY);
    EXPECT_EQ(Row0(&zeros.v), (std::vector<double>{0, 0, 0}));

    for (double n : {0.0, -4.0}) {
        Val empty(Call("array_create", {Num(n)}));
        ASSERT_EQ(RValue_Kind(&empty.v), VALUE_ARRAY) << n;
        ASSERT_NE(empty.v.arr, nullptr) << n;
        // The record must exist but have no rows, for a negative size just as for 0. Row0 could
        // not show this, as it gives an empty list for a null record too.
        EXPECT_EQ(empty.v.arr->rowCount, 0) << n;
    }

    // A filled array shares a string value between its elements.
    Val text(Str("shared"));
    Val filled(Call("array_create", {Num(2), Share(text.v)}));
    ASSERT_EQ(filled.v.arr->rows[0].length, 2);
    EXPECT_EQ(Array_GetElement(&filled.v, 0)->str, text.v.str);
    EXPECT_EQ(Array_GetElement(&filled.v, 1)->str, text.v.str);
    EXPECT_EQ(text.v.str->refCount.load(), 3);

    // Past one row: flat indices 0 to n-1 over two rows.
    Val big(Call("array_create", {Num(32003)}));
    // 32003 elements are 32000 in row 0 and 3 in row 1, so the last flat index, 32002, is row 1,
    // column 2. At would give NaN there if the element were missing.
    ASSERT_EQ(big.v.arr->rowCount, 2);
    EXPECT_EQ(big.v.arr->rows[0].length, 32000);
    EXPECT_EQ(big.v.arr->rows[1].length, 3);
    EXPECT_EQ(At(&big.v, 32002), 0);
    Val bigFilled(Call("array_create", {Num(32001), Num(7)}));
    EXPECT_EQ(At(&bigFilled.v, 0), 7);
    // Indices 31999 and 32000 lie on either side of the row boundary, so the fill value must carry
    // over into row 1.
    EXPECT_EQ(At(&bigFilled.v, 31999), 7);
    EXPECT_EQ(At(&bigFilled.v, 32000), 7);
    EXPECT_TRUE(Errors().empty());
}

TEST_F(TypeBuiltins, ArrayCopy) {
    struct Case {
        const char* label;
        std::vector<double> dest;
        int32_t destIndex;
        std::vector<double> src;  // empty: copy within dest
        int32_t srcIndex;
        int32_t length;
        std::vector<double> expected;
    } cases[] = {
        {"length 0 changes nothing", {1, 2, 3}, 0, {9, 9}, 0, 0, {1, 2, 3}},
        {"a negative length changes nothing", {1, 2, 3}, 0, {9, 9}, 0, -2, {1, 2, 3}},
        {"copy between arrays", {1, 2, 3}, 1, {7, 8}, 0, 2, {1, 7, 8}},
        {"copy grows the destination", {1}, 2, {7, 8}, 0, 2, {1, 0, 7, 8}},
        {"missing source elements are skipped", {1, 2, 3, 4}, 0, {7, 8}, 1, 3, {8, 2, 3, 4}},
        {"negative source positions are skipped", {1, 2, 3}, 0, {7, 8}, -1, 3, {1, 7, 8}},
        {"within one array upwards", {10, 11, 12, 13}, 1, {}, 0, 3, {10, 10, 11, 12}},
        {"within one array downwards", {10, 11, 12, 13}, 0, {}, 1, 3, {11, 12, 13, 13}},
        {"within one array onto itself", {10, 11, 12}, 0, {}, 0, 3, {10, 11, 12}},
        {"within one array past its end", {10, 11}, 1, {}, 0, 5, {10, 10, 11}},
    };
    for (const Case& c : cases) {
        Val dest(MakeArray(c.dest));
        // An empty source list makes src a second reference to dest's record, which is what puts
        // the builtin on its overlapping case.
        Val src(c.src.empty() ? Share(dest.v) : MakeArray(c.src));
        Val(Call("array_copy", {Share(dest.v), Num(c.destIndex), Share(src.v), Num(c.srcIndex), Num(c.length)}));
        // Overlap must behave as if the source were read first. Copying {10,11,12,13} from 0 to 1
        // gives {10,10,11,12}, where a plain forward loop would repeat 10. Copying past the end
        // must not read back the elements it has just added.
        EXPECT_EQ(Row0(&dest.v), c.expected) << c.label;
    }
    EXPECT_TRUE(Errors().empty());

    // Strings are shared with the source, and a copy within one array keeps
    // every reference count right.
    Val strings(Call("array_create", {Num(3), Str("s")}));
    // A borrowed pointer that adds no reference, so the count checked below comes from the array's
    // elements alone: three before the copy and four after it has grown the row.
    RefString* record = Array_GetElement(&strings.v, 0)->str;
    Val(Call("array_copy", {Share(strings.v), Num(1), Share(strings.v), Num(0), Num(3)}));
    EXPECT_EQ(strings.v.arr->rows[0].length, 4);
    EXPECT_EQ(record->refCount.load(), 4);

    struct ErrorCase {
        const char* label;
        std::vector<RValue> args;
        const char* error;
    };
    std::vector<ErrorCase> errors;
    errors.push_back({"four arguments", {MakeArray({1}), Num(0), MakeArray({1}), Num(0)},
                      "array_copy :: takes 5 arguments"});
    errors.push_back({"destination not an array", {Num(0), Num(0), MakeArray({1}), Num(0), Num(1)},
                      "array_copy :: argument 0 is not an array"});
    errors.push_back({"source not an array", {MakeArray({1}), Num(0), Str("x"), Num(0), Num(1)},
                      "array_copy :: argument 2 is not an array"});
    for (ErrorCase& c : errors) {
        Errors().clear();
        Val(Call("array_copy", std::move(c.args)));
        ASSERT_EQ(Errors().size(), 1u) << c.label;
        EXPECT_EQ(Errors()[0], c.error) << c.label;
    }
}

}  // namespace
