// Argument readers, older value readers, text forms (plain and debug), the
// scratch area, the text builder, hashing, the operand type error and
// integer addition, and the text-to-number rule.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "error_capture.h"
#include "foundation/console.h"
#include "script/array.h"
#include "script/coercion.h"
#include "script/number_parse.h"
#include "script/text_builder.h"
#include "script/text_form.h"
#include "script/value.h"

namespace {

// ------------------------------------------------------------------ inputs

enum class K { Real, Bool, I32, I64, Str, StrNullRecord, Undef, Unset, Ptr, Arr, NullObj, Null, Vec3 };

// The helpers below fill this by position, in the order kind, d, i, text. A new field belongs at
// the end, or the zeros they pass as placeholders would land in the wrong members.
struct In {
    K kind;
    double d = 0;
    int64_t i = 0;
    const char* text = nullptr;
};
In Real(double d) { return {K::Real, d}; }
// Takes a double, not a bool, because a bool value keeps its payload in the real field and some
// rows need one that holds NaN.
In Bool(double d) { return {K::Bool, d}; }
In I32(int32_t n) { return {K::I32, 0, n}; }
In I64(int64_t n) { return {K::I64, 0, n}; }
// Keeps just the pointer, so the text must stay alive until Make has built the value from it.
In Str(const char* t) { return {K::Str, 0, 0, t}; }
In Ptr(int64_t p) { return {K::Ptr, 0, p}; }
const In kStrNullRecord{K::StrNullRecord};
const In kUndef{K::Undef};
const In kUnset{K::Unset};
const In kArr{K::Arr};
const In kNullObj{K::NullObj};
const In kNull{K::Null};
const In kVec3{K::Vec3};

// Overwrites v without releasing what it held, so v must not own anything when it is passed in.
// The caller releases the value that is built.
void Make(const In& in, RValue* v) {
    switch (in.kind) {
    case K::Real: RValue_SetReal(v, in.d); break;
    // A bool is stored as a real with another kind, so the number is set first and the kind
    // replaced afterwards. In the opposite order RValue_SetReal would turn the kind back into a
    // real.
    case K::Bool: RValue_SetReal(v, in.d); v->kind = VALUE_BOOL; break;
    case K::I32: RValue_SetInt32(v, static_cast<int32_t>(in.i)); break;
    case K::I64: RValue_SetInt64(v, in.i); break;
    case K::Str: RValue_SetUndefined(v); ZVCreateString(v, in.text); break;
    // A string kind with no record behind it, which the readers must tolerate. It differs from the
    // empty string: RValue_AsInt32 gives 0 for it without a report, and its hash is 0 where that
    // of "" is 0xffffffff.
    case K::StrNullRecord: RValue_SetUndefined(v); v->kind = VALUE_STRING; v->str = nullptr; break;
    case K::Undef: RValue_SetUndefined(v); break;
    case K::Unset: RValue_SetUnset(v); break;
    case K::Ptr: RValue_SetInt64(v, in.i); v->kind = VALUE_PTR; break;
    case K::Arr: {
        RValue_SetUndefined(v);
        RValue one;
        RValue_SetReal(&one, 1);
        // Assigning at an index turns the undefined value into an array, here with the single
        // element 1. This is why the type error test expects the text "{ { 1 },  }".
        RValue_AssignIndexed(v, &one, 0);
        break;
    }
    case K::NullObj: RValue_SetObject(v, nullptr); break;
    case K::Null: RValue_SetNull(v); break;
    case K::Vec3: RValue_SetUndefined(v); v->kind = VALUE_VEC3; break;
    }
}

// A value that releases itself.
struct Val {
    RValue v;
    Val() { RValue_SetUndefined(&v); }
    explicit Val(const In& in) { Make(in, &v); }
    ~Val() { RValue_Free(&v); }
    // Copying is ruled out because two Vals with the same record would both release it.
    Val(const Val&) = delete;
    Val& operator=(const Val&) = delete;
};

std::string Real17(double d) {
    // The C library may print a NaN with a sign or extra text, so it gets one fixed spelling. For
    // other values 17 significant digits are enough to tell any two doubles apart.
    if (std::isnan(d)) return "nan";
    char b[40];
    snprintf(b, sizeof b, "%.17g", d);
    return b;
}

std::string TextOf(const RValue* v) {
    int32_t capacity = 0;
    char* start = nullptr;
    char* position = nullptr;
    RValue_ToString(&position, &start, &capacity, v);
    // The length is taken from the distance between the two pointers, not from a terminator. The
    // text is copied into the std::string before the buffer is freed, and a start that is still
    // null counts as an empty text.
    std::string text = start ? std::string(start, static_cast<size_t>(position - start)) : std::string();
    ZVFree(start);
    return text;
}

class CoercionTest : public ::testing::Test {
protected:
    void SetUp() override {
        CapturedErrors().clear();
        // The argument readers put this name at the front of their reports, so the expected
        // messages begin with it.
        CurrentBuiltinName = "test_builtin";
    }
    // Converted texts live in the shared scratch area until it is reset, so a test must not leave
    // its own behind for the next one.
    void TearDown() override { ZVScratch_Reset(); }
};

// ------------------------------------------------------------------ argument readers

enum class R { Real, Float, I32, U32, I64, Bool, PtrOrInt, Pointer, String };

// Turns each reader's answer into text so that one table can hold expectations for results of
// different types.
std::string CallReader(R reader, const RValue* args, int index) {
    char b[64];
    switch (reader) {
    case R::Real: return Real17(ZVGetReal(args, index));
    // Nine significant digits are enough to identify a float, so the rounding shows: 0.1 becomes
    // 0.100000001.
    case R::Float: snprintf(b, sizeof b, "%.9g", ZVGetFloat(args, index)); return b;
    case R::I32: return std::to_string(ZVGetInt32(args, index));
    case R::U32: return std::to_string(ZVGetUint32(args, index));
    case R::I64: return std::to_string(ZVGetInt64(args, index));
    case R::Bool: return ZVGetBool(args, index) ? "true" : "false";
    case R::PtrOrInt: return std::to_string(ZVGetPtrOrInt(args, index));
    case R::Pointer: {
        void* p = ZVGetPointer(args, index);
        // The address is printed in decimal, so 0x1234 appears as 4660 in the table.
        return p ? std::to_string(reinterpret_cast<uintptr_t>(p)) : "null";
    }
    // The returned text may lie in the scratch area or in the argument's own record. Building a
    // std::string here copies it before the table loop releases both.
    case R::String: return ZVGetString(args, index);
    }
    return "?";
}

// The tests read index 1, and the reports count arguments from one, hence "argument 2".
std::string TypeMsg(const char* kind, const char* expecting) {
    return std::string("test_builtin argument 2 incorrect type (") + kind + ") expecting a " + expecting;
}

TEST_F(CoercionTest, ArgumentReadersByKind) {
    const double nan = std::nan("");
    struct Row {
        const char* name;
        R reader;
        // For strings the first character decides. ZVGetReal accepts "12" and "0x1A" but reports "
        // 12", "-12" and ".5" as a wrong type. With a leading digit the whole text must parse:
        // "12abc" gives NaN, and the int32 reader reports that NaN and returns 0.
        In in;
        // Reals beyond 32 bits keep their low bits, so 4294967301.0 gives 5 as uint32. A large
        // negative does not: -5e9 gives 2147483648, the bits of INT32_MIN, where its low bits
        // would be 3589934592. Digits go through a double even for int64, so 9007199254740993
        // comes back as 9007199254740992.
        std::string result;
        std::string error;  // empty: no report
    } rows[] = {
        // ZVGetReal
        {"real of a number", R::Real, Real(2.5), "2.5", ""},
        {"real of a bool", R::Real, Bool(1), "1", ""},
        {"real of an int32", R::Real, I32(-3), "-3", ""},
        {"real of an int64", R::Real, I64(int64_t{1} << 40), "1099511627776", ""},
        {"real of digits", R::Real, Str("12"), "12", ""},
        {"real of hex digits", R::Real, Str("0x1A"), "26", ""},
        {"real of digits with trailing blanks", R::Real, Str("1e3 "), "1000", ""},
        {"real of digits then letters is NaN", R::Real, Str("12abc"), "nan", ""},
        {"real of a blank before digits", R::Real, Str(" 12"), "0", TypeMsg("string", "Number (ZVGR)")},
        {"real of a leading minus", R::Real, Str("-12"), "0", TypeMsg("string", "Number (ZVGR)")},
        {"real of a leading point", R::Real, Str(".5"), "0", TypeMsg("string", "Number (ZVGR)")},
        {"real of the empty text", R::Real, Str(""), "0", TypeMsg("string", "Number (ZVGR)")},
        {"real of a null string record", R::Real, kStrNullRecord, "0", TypeMsg("string", "Number (ZVGR)")},
        {"real of undefined", R::Real, kUndef, "0", TypeMsg("undefined", "Number (ZVGR)")},
        {"real of an array", R::Real, kArr, "0", TypeMsg("array", "Number (ZVGR)")},
        {"real of a ptr", R::Real, Ptr(5), "0", TypeMsg("ptr", "Number (ZVGR)")},
        {"real of unset", R::Real, kUnset, "0", TypeMsg("unknown", "Number (ZVGR)")},
        {"real of a null object", R::Real, kNullObj, "nan", ""},
        // ZVGetFloat
        {"float rounds", R::Float, Real(0.1), "0.100000001", ""},
        {"float of digits", R::Float, Str("3"), "3", ""},
        {"float of a word", R::Float, Str("abc"), "0", TypeMsg("string", "Number (ZVGF)")},
        {"float of null", R::Float, kNull, "0", TypeMsg("null", "Number (ZVGF)")},
        // ZVGetInt32
        {"int32 of 4294967295.0", R::I32, Real(4294967295.0), "-1", ""},
        {"int32 of 2147483648.0", R::I32, Real(2147483648.0), "-2147483648", ""},
        {"int32 of NaN", R::I32, Real(nan), "0", ""},
        {"int32 truncates toward zero", R::I32, Real(-2.7), "-2", ""},
        {"int32 of a real beyond 64 bits", R::I32, Real(1e20), "0", ""},
        {"int32 of a bool", R::I32, Bool(1), "1", ""},
        {"int32 keeps the low bits of an int64", R::I32, I64(0x100000005), "5", ""},
        {"int32 of digits", R::I32, Str("7"), "7", ""},
        {"int32 of a digit then a letter", R::I32, Str("7a"), "0",
         "test_builtin argument 2 unable to convert to integer from provided string (7a), result is nan"},
        {"int32 of a leading minus", R::I32, Str("-7"), "0", TypeMsg("string", "Number (ZVGI32)")},
        {"int32 of a ptr", R::I32, Ptr(1), "0", TypeMsg("ptr", "Number (ZVGI32)")},
        {"int32 of a null object", R::I32, kNullObj, "0",
         "test_builtin argument 2 unable to convert to integer, result is nan"},
        // ZVGetUint32
        {"uint32 of -1.0", R::U32, Real(-1.0), "4294967295", ""},
        {"uint32 of -1.5", R::U32, Real(-1.5), "4294967295", ""},
        {"uint32 of a negative beyond 32 bits", R::U32, Real(-5e9), "2147483648", ""},
        {"uint32 keeps the low bits", R::U32, Real(4294967301.0), "5", ""},
        {"uint32 of NaN", R::U32, Real(nan), "0", ""},
        {"uint32 of a negative int32", R::U32, I32(-2), "4294967294", ""},
        {"uint32 of digits", R::U32, Str("4294967295"), "4294967295", ""},
        {"uint32 of undefined", R::U32, kUndef, "0", TypeMsg("undefined", "Number (ZVGU32)")},
        // ZVGetInt64
        {"int64 truncates toward zero", R::I64, Real(-2.9), "-2", ""},
        {"int64 sign-extends an int32", R::I64, I32(-5), "-5", ""},
        {"int64 of long digits", R::I64, Str("9007199254740993"), "9007199254740992", ""},
        {"int64 of undefined", R::I64, kUndef, "0", TypeMsg("undefined", "Number")},
        // ZVGetBool
        {"bool of 0.5", R::Bool, Real(0.5), "false", ""},
        {"bool of 0.51", R::Bool, Real(0.51), "true", ""},
        {"bool of a NaN number", R::Bool, Real(nan), "false", ""},
        {"bool of a bool holding NaN", R::Bool, Bool(nan), "true", ""},
        {"bool of a false bool", R::Bool, Bool(0), "false", ""},
        {"bool of int32 1", R::Bool, I32(1), "true", ""},
        {"bool of int32 -1", R::Bool, I32(-1), "false", ""},
        {"bool of int64 2", R::Bool, I64(2), "true", ""},
        {"bool of undefined is silent", R::Bool, kUndef, "false", ""},
        {"bool of a string", R::Bool, Str("1"), "false", TypeMsg("string", "Number (ZVGB)")},
        {"bool of an array", R::Bool, kArr, "false", TypeMsg("array", "Number (ZVGB)")},
        // ZVGetPtrOrInt
        {"ptr-or-int of a number", R::PtrOrInt, Real(-3.7), "-3", ""},
        {"ptr-or-int of an int32", R::PtrOrInt, I32(-4), "-4", ""},
        {"ptr-or-int of a ptr", R::PtrOrInt, Ptr(0x1234), "4660", ""},
        {"ptr-or-int of a bool", R::PtrOrInt, Bool(1), "-1", TypeMsg("bool", "Number or Pointer")},
        {"ptr-or-int of a string", R::PtrOrInt, Str("5"), "-1", TypeMsg("string", "Number or Pointer")},
        // ZVGetPointer
        {"pointer of a ptr", R::Pointer, Ptr(0x1234), "4660", ""},
        {"pointer of a number", R::Pointer, Real(5), "null", TypeMsg("number", "Pointer")},
        // ZVGetString
        {"string of 3", R::String, Real(3), "3", ""},
        {"string of 2.5", R::String, Real(2.5), "2.50", ""},
        {"string of a true bool", R::String, Bool(1), "1", ""},
        {"string of an int64", R::String, I64(123456789012), "123456789012", ""},
        {"string of an int32", R::String, I32(-5), "-5", ""},
        {"string of a string", R::String, Str("abc"), "abc", ""},
        {"string of a null record", R::String, kStrNullRecord, "", ""},
        {"string of a null object", R::String, kNullObj, "null", ""},
        {"string of a ptr", R::String, Ptr(1), "", TypeMsg("ptr", "String (ZVGS)")},
        {"string of undefined", R::String, kUndef, "", TypeMsg("undefined", "String (ZVGS)")},
        {"string of an array", R::String, kArr, "", TypeMsg("array", "String (ZVGS)")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CapturedErrors().clear();
        RValue args[2];
        // The neighbouring argument is undefined so that a reader ignoring its index would give
        // the wrong result or report. It owns nothing and needs no release.
        RValue_SetUndefined(&args[0]);
        Make(row.in, &args[1]);
        EXPECT_EQ(CallReader(row.reader, args, 1), row.result);
        std::vector<std::string> expected;
        if (!row.error.empty()) expected.push_back(row.error);
        // Comparing whole lists catches a second report, and an unexpected one in a row that
        // should be silent, as well as a wrong text.
        EXPECT_EQ(CapturedErrors(), expected);
        RValue_Free(&args[1]);
        ZVScratch_Reset();
    }
}

TEST_F(CoercionTest, StringArgumentIsReadInPlace) {
    Val s(Str("in place"));
    // This compares addresses, not characters: a string argument is returned without a copy, so
    // the pointer is good only while the argument lives.
    EXPECT_EQ(ZVGetString(&s.v, 0), s.v.str->text);
}

TEST_F(CoercionTest, ScratchTextsSurviveGrowthUntilReset) {
    // Many converted arguments in one call: every text handed out stays
    // valid while the area grows behind it.
    std::vector<const char*> texts;
    std::vector<std::string> expected;
    for (int i = 0; i < 2000; ++i) {
        RValue n;
        // A number with a fraction has no text of its own, so each call must write a new one into
        // the scratch area. A quarter is exact in binary and prints as two decimals, such as 7.25.
        RValue_SetReal(&n, i + 0.25);
        texts.push_back(ZVGetString(&n, 0));
        char b[32];
        snprintf(b, sizeof b, "%d.25", i);
        expected.push_back(b);
    }
    // The texts are checked only after the whole series has been made. Growing by moving the
    // earlier texts would leave these pointers dangling, and a check inside the first loop could
    // miss that.
    for (size_t i = 0; i < texts.size(); ++i) ASSERT_STREQ(texts[i], expected[i].c_str()) << i;
    char* big = ZVScratch_Reserve(1 << 20);
    ASSERT_NE(big, nullptr);
    // Filling the whole block shows that it is really available and does not overlap the texts
    // handed out before.
    memset(big, 'x', 1 << 20);
    EXPECT_STREQ(texts[0], "0.25");
    // From here on the pointers in texts must not be used. The conversion that follows shows that
    // the area works again after a reset.
    ZVScratch_Reset();
    RValue n;
    RValue_SetReal(&n, 7);
    EXPECT_STREQ(ZVGetString(&n, 0), "7");
}

// ------------------------------------------------------------------ older readers

enum class A { I32, Real, I64, Bool, Pointer };

// These readers take one value and no index, so their reports name neither the builtin nor an
// argument number.
std::string CallOld(A reader, const RValue* v) {
    switch (reader) {
    case A::I32: return std::to_string(RValue_AsInt32(v));
    case A::Real: return Real17(RValue_AsReal(v));
    case A::I64: return std::to_string(RValue_AsInt64(v));
    case A::Bool: return RValue_AsBool(v) ? "true" : "false";
    case A::Pointer: return std::to_string(RValue_AsPointer(v));
    }
    return "?";
}

TEST_F(CoercionTest, OlderValueReaders) {
    struct Row {
        const char* name;
        A reader;
        In in;
        // The older readers accept a numeric prefix, so "42abc" gives 42, and signs and leading
        // blanks are allowed. The parse is wider than the result: "4294967297" is 2^32 + 1 and
        // gives 1. A real out of range does not wrap, and 3e9 gives -2147483648.
        std::string result;
        // Texts must match exactly, including their uneven prefixes: the int64 reader says INT64
        // for an array but I64 for undefined and unset. The number after "incorrect type" is the
        // kind, such as 12 for null.
        std::string error;
    } rows[] = {
        {"i32 truncates", A::I32, Real(3.9), "3", ""},
        {"i32 out of range", A::I32, Real(3e9), "-2147483648", ""},
        {"i32 of digits then letters", A::I32, Str("42abc"), "42", ""},
        {"i32 of a signed text with blanks", A::I32, Str("  -7"), "-7", ""},
        {"i32 keeps the low bits of the parse", A::I32, Str("4294967297"), "1", ""},
        {"i32 of a word", A::I32, Str("abc"), "0", "unable to convert string \"abc\" to integer"},
        {"i32 of a null record", A::I32, kStrNullRecord, "0", ""},
        {"i32 of a ptr", A::I32, Ptr(0x100000002), "2", ""},
        {"i32 of an array", A::I32, kArr, "0", "I32 argument is array"},
        {"i32 of undefined", A::I32, kUndef, "0", "I32 argument is undefined"},
        {"i32 of unset", A::I32, kUnset, "0", "I32 argument is unset"},
        {"i32 of null", A::I32, kNull, "0", "I32 argument incorrect type 12"},
        {"real of a float prefix", A::Real, Str("1.5e2x"), "150", ""},
        {"real of inf", A::Real, Str("inf"), "inf", ""},
        {"real of a word", A::Real, Str("x"), "0", "unable to convert string \"x\" to number"},
        {"real of a ptr", A::Real, Ptr(7), "7", ""},
        {"real of an int32", A::Real, I32(-9), "-9", ""},
        {"real of an array", A::Real, kArr, "0", "REAL argument is array"},
        {"real of undefined", A::Real, kUndef, "0", "REAL argument is undefined"},
        {"real of unset", A::Real, kUnset, "0", "REAL argument is unset"},
        {"real of an object", A::Real, kNullObj, "0", "REAL argument incorrect type 6"},
        {"i64 of a signed text", A::I64, Str("-12"), "-12", ""},
        {"i64 of a word", A::I64, Str("z"), "0", "unable to convert string \"z\" to int64"},
        {"i64 of an array", A::I64, kArr, "0", "INT64 argument is array"},
        {"i64 of undefined", A::I64, kUndef, "0", "I64 argument is undefined"},
        {"i64 of unset", A::I64, kUnset, "0", "I64 argument is unset"},
        {"i64 of vec3", A::I64, kVec3, "0", "I64 argument incorrect type 4"},
        {"bool of 0.6", A::Bool, Real(0.6), "true", ""},
        {"bool of TRUE", A::Bool, Str("TRUE"), "true", ""},
        {"bool of False", A::Bool, Str("False"), "false", ""},
        {"bool of a number text", A::Bool, Str("0.7"), "true", ""},
        {"bool of another word", A::Bool, Str("yes"), "false", "unable to convert string \"yes\" to bool"},
        {"bool of a ptr", A::Bool, Ptr(1), "false", "bool argument is ptr"},
        {"bool of undefined is silent", A::Bool, kUndef, "false", ""},
        {"bool of an array", A::Bool, kArr, "false", "bool argument is array"},
        {"bool of unset", A::Bool, kUnset, "false", "bool argument is unset"},
        {"bool of int32 2", A::Bool, I32(2), "true", ""},
        {"bool of null", A::Bool, kNull, "false", "bool argument incorrect type 12"},
        {"pointer of hex digits", A::Pointer, Str("ff"), "255", ""},
        {"pointer of 0x hex", A::Pointer, Str("0x10"), "16", ""},
        {"pointer of a non-hex word is silent", A::Pointer, Str("zz"), "0", ""},
        {"pointer of a null record", A::Pointer, kStrNullRecord, "0", ""},
        {"pointer of a number", A::Pointer, Real(-2.5), "-2", ""},
        {"pointer of an int32", A::Pointer, I32(-1), "-1", ""},
        {"pointer of an object", A::Pointer, kNullObj, "0", ""},
        {"pointer of an array", A::Pointer, kArr, "0", "PTR argument is array"},
        {"pointer of undefined", A::Pointer, kUndef, "0", "PTR argument is undefined"},
        {"pointer of unset", A::Pointer, kUnset, "0", "PTR argument is unset"},
        {"pointer of null", A::Pointer, kNull, "0", "PTR argument incorrect type 12"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CapturedErrors().clear();
        Val v(row.in);
        EXPECT_EQ(CallOld(row.reader, &v.v), row.result);
        std::vector<std::string> expected;
        if (!row.error.empty()) expected.push_back(row.error);
        EXPECT_EQ(CapturedErrors(), expected);
    }
}

// ------------------------------------------------------------------ text forms

// Builds arrays from a compact description for the text-form table.
void Put(RValue* array, int32_t index, const RValue* value) { RValue_AssignIndexed(array, value, index); }
void PutReal(RValue* array, int32_t index, double d) {
    RValue n;
    // n is a plain number that owns nothing, so it needs no release after the assignment.
    RValue_SetReal(&n, d);
    Put(array, index, &n);
}

TEST_F(CoercionTest, TextFormsOfScalars) {
    const double inf = HUGE_VAL;
    struct Row {
        const char* name;
        In in;
        // A whole real that fits in 64 bits prints without decimals, and other finite ones get
        // two: 2.5 becomes "2.50", while 1e20 is whole but too large and ends in ".00". A bool
        // prints as 1 or 0, and one holding NaN counts as 1.
        const char* text;
    } rows[] = {
        {"whole real", Real(3.0), "3"},
        {"negative zero", Real(-0.0), "0"},
        {"tenth", Real(0.1), "0.10"},
        {"two and a half", Real(2.5), "2.50"},
        {"negative fraction", Real(-2.5), "-2.50"},
        {"NaN", Real(std::nan("")), "NaN"},
        {"infinity", Real(inf), "inf"},
        {"negative infinity", Real(-inf), "-inf"},
        {"beyond 64 bits", Real(1e20), "100000000000000000000.00"},
        {"2^62", Real(4611686018427387904.0), "4611686018427387904"},
        {"int32", I32(-7), "-7"},
        {"int64", I64(-9000000000), "-9000000000"},
        {"true bool", Bool(1), "1"},
        {"false bool", Bool(0), "0"},
        {"bool holding NaN", Bool(std::nan("")), "1"},
        {"undefined", kUndef, "undefined"},
        {"null kind", kNull, ""},
        {"vec3", kVec3, ""},
        {"string", Str("abc"), "abc"},
        {"null string record", kStrNullRecord, ""},
        {"null object", kNullObj, "null"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Val v(row.in);
        EXPECT_EQ(TextOf(&v.v), row.text);
    }
    EXPECT_TRUE(CapturedErrors().empty());

    // Unset is kept out of the table because it alone reports, and the table is required to leave
    // the error list empty.
    Val unset(kUnset);
    EXPECT_EQ(TextOf(&unset.v), "");
    EXPECT_EQ(CapturedErrors(), std::vector<std::string>{"STRING argument is unset"});
}

TEST_F(CoercionTest, TextFormsOfArrays) {
    struct Row {
        const char* name;
        // Index 32000 is row 1, column 0, which is how the "two rows" case gets its second row.
        void (*build)(RValue* a);
        const char* text;
    } rows[] = {
        {"one index", [](RValue* a) { PutReal(a, 0, 1); PutReal(a, 1, 2); PutReal(a, 2, 3); }, "{ { 1,2,3 },  }"},
        {"nested", [](RValue* a) {
             // inner gives up its reference when the builder returns, so the text can still show 7
             // only because the outer array holds a reference of its own.
             Val inner;
             PutReal(&inner.v, 0, 7);
             Put(a, 0, &inner.v);
         }, "{ { { { 7 },  } },  }"},
        {"empty record", [](RValue* a) { a->kind = VALUE_ARRAY; a->arr = RefArray_Create(a); }, "{  }"},
        {"null record", [](RValue* a) { a->kind = VALUE_ARRAY; a->arr = nullptr; }, "{ undefined }"},
        {"two rows", [](RValue* a) { PutReal(a, 0, 1); PutReal(a, 32000, 2); }, "{ { 1 }, { 2 },  }"},
        {"mixed kinds", [](RValue* a) {
             Val s(Str("s"));
             Put(a, 0, &s.v);
             PutReal(a, 1, 0.5);
         }, "{ { s,0.50 },  }"},
        {"contains itself", [](RValue* a) {
             PutReal(a, 0, 1);
             // Storing the array in itself creates a cycle. The conversion must stop at the inner
             // occurrence, which prints as "{ undefined }", or it would never end.
             Put(a, 1, a);
         }, "{ { 1,{ undefined } },  }"},
        {"holds one record twice", [](RValue* a) {
             Val b;
             PutReal(&b.v, 0, 5);
             Put(a, 0, &b.v);
             // There is no cycle here, yet the second occurrence also prints as "{ undefined }". A
             // record is written out once per conversion, not once per nesting level.
             Put(a, 1, &b.v);
         }, "{ { { { 5 },  },{ undefined } },  }"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Val a;
        row.build(&a.v);
        EXPECT_EQ(TextOf(&a.v), row.text);
        // Stamps left by an earlier conversion never block a later one.
        EXPECT_EQ(TextOf(&a.v), row.text);
        if (RValue_Kind(&a.v) == VALUE_ARRAY && a.v.arr) {
            // Break a self-reference so the record can be freed.
            RValue* second = Array_GetElement(&a.v, 1);
            if (second && RValue_Kind(second) == VALUE_ARRAY && second->arr == a.v.arr) {
                // Releasing the element drops the reference that the record holds on itself, while
                // a still keeps its own. The slot is then made undefined so that freeing the array
                // does not release the same reference again.
                RValue_Free(second);
                RValue_SetUndefined(second);
            }
        }
    }
    EXPECT_TRUE(CapturedErrors().empty());
}

TEST_F(CoercionTest, DebugFormQuotesStringsAndNamesEveryKind) {
    struct Row {
        const char* name;
        // v is undefined when a builder gets it, so a builder can set just the kind and the
        // record.
        void (*build)(RValue* v);
        // This form differs from the plain one in several ways: strings are quoted, fractions have
        // six decimals, bools read true or false, a row of 31 elements is cut short with "...",
        // and an array inside itself shows as "{ ... }".
        const char* text;
    } rows[] = {
        {"whole real", [](RValue* v) { RValue_SetReal(v, 3); }, "3"},
        {"fraction", [](RValue* v) { RValue_SetReal(v, 2.5); }, "2.500000"},
        {"string", [](RValue* v) { ZVCreateString(v, "abc"); }, "\"abc\""},
        {"null string record", [](RValue* v) { v->kind = VALUE_STRING; v->str = nullptr; }, "\"\""},
        {"array", [](RValue* v) {
             PutReal(v, 0, 1);
             Val s(Str("x"));
             Put(v, 1, &s.v);
         }, "{ { 1 ,\"x\"},   }"},
        {"empty record", [](RValue* v) { v->kind = VALUE_ARRAY; v->arr = RefArray_Create(v); }, "{  }"},
        {"long row", [](RValue* v) { for (int i = 0; i < 31; ++i) PutReal(v, i, 0); },
         "{ { 0 ,0 ,0 ,0 ,0 ,0 ,0 ,0 ,0 ,0 ,0 ,0 ,0 ,0 ,0 ,0 ,0 ,0 ,0 ,0 ,0 ,0 ,0 ,0 ,0 ,0 ,0 ,0 ,0 ,0 ... },   }"},
        {"contains itself", [](RValue* v) { PutReal(v, 0, 1); Put(v, 1, v); }, "{ { 1 ,{ ... }},   }"},
        {"undefined", [](RValue* v) { RValue_SetUndefined(v); }, "undefined"},
        {"int32", [](RValue* v) { RValue_SetInt32(v, -4); }, "-4"},
        {"int64", [](RValue* v) { RValue_SetInt64(v, 5000000000); }, "5000000000"},
        {"true bool", [](RValue* v) { RValue_SetBool(v, true); }, "true"},
        {"false bool", [](RValue* v) { RValue_SetBool(v, false); }, "false"},
        {"iterator", [](RValue* v) { RValue_SetUndefined(v); v->kind = VALUE_ITERATOR; }, "iterator"},
        {"unset", [](RValue* v) { RValue_SetUnset(v); }, "unset"},
        {"vec3", [](RValue* v) { RValue_SetUndefined(v); v->kind = VALUE_VEC3; }, "UNKNOWN TYPE!!!"},
        {"null kind", [](RValue* v) { RValue_SetNull(v); }, "UNKNOWN TYPE!!!"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Val v;
        row.build(&v.v);
        // A new console for each row, so that its text holds this row's output and nothing from
        // earlier ones.
        TErrStreamConsole console;
        RValue_DebugPrint(&console, &v.v);
        EXPECT_STREQ(console.Text(), row.text);
        if (RValue_Kind(&v.v) == VALUE_ARRAY && v.v.arr) {
            RValue* second = Array_GetElement(&v.v, 1);
            if (second && RValue_Kind(second) == VALUE_ARRAY && second->arr == v.v.arr) {
                // The same release of a self-reference as in the plain text test, so that the
                // cycle does not keep the record alive.
                RValue_Free(second);
                RValue_SetUndefined(second);
            }
        }
    }
}

// ------------------------------------------------------------------ builder, type error, addition, hash

TEST_F(CoercionTest, TextBuilderAppendsValuesAndRefusesUndefined) {
    TextBuilder b;
    // A builder that has had nothing added must still give an empty text, not null.
    EXPECT_STREQ(b.Text(), "");
    // The temporary std::string lives until the end of this statement, which is long enough for
    // the Val to build its value from the pointer.
    Val text(Str(std::string(1000, 'y').c_str()));
    b.AppendValue(&text.v);
    Val n(Real(0.5));
    b.AppendValue(&n.v);
    b.AppendInt(-42);
    EXPECT_EQ(std::string(b.Text()), std::string(1000, 'y') + "0.50-42");
    // 1000 letters, 4 characters for "0.50" and 3 for "-42" make 1007. The capacity must be larger
    // than that, which leaves room for a terminator.
    EXPECT_EQ(b.length, 1007);
    EXPECT_GT(b.capacity, b.length);
    Val undef(kUndef);
    // Plain conversion writes "undefined" for this value, but the builder refuses it: it reports
    // and leaves the length unchanged.
    b.AppendValue(&undef.v);
    EXPECT_EQ(b.length, 1007);
    EXPECT_EQ(CapturedErrors(), std::vector<std::string>{"unable to add undefined to a string"});
    b.Free();
    EXPECT_EQ(b.text, nullptr);
}

TEST_F(CoercionTest, TypeErrorNamesBothOperands) {
    Val left(Real(1.5)), right(kArr);
    RValue_TypeError("+", &left.v, &right.v);
    // Operands appear in their plain text form, followed by the kind number: 0 for a real and 2
    // for an array.
    EXPECT_EQ(CapturedErrors(),
              std::vector<std::string>{"invalid type for + lhs=1.50 (type=0), rhs={ { 1 },  } (type=2)"});
}

TEST_F(CoercionTest, AddIntInPlaceByKind) {
    struct Row {
        const char* name;
        In in;
        uint32_t kind;
        // The int32 sum wraps: 2147483647 + 3 gives -2147483646. For a refused operand the text
        // shows that the value was left as it was.
        std::string text;
        // Undefined gives two reports. Writing the left operand into the message is refused first,
        // which is why nothing follows "lhs=", and then comes the type error itself.
        std::vector<std::string> errors;
    } rows[] = {
        {"int32", I32(7), VALUE_INT32, "10", {}},
        {"real", Real(1.5), VALUE_REAL, "4.50", {}},
        {"bool stays a bool", Bool(1), VALUE_BOOL, "1", {}},
        {"int64", I64(int64_t{1} << 40), VALUE_INT64, "1099511627779", {}},
        {"int32 wraps", I32(INT32_MAX), VALUE_INT32, "-2147483646", {}},
        {"string is fatal", Str("s"), VALUE_STRING, "s", {"unable to add a number to string"}},
        {"undefined", kUndef, VALUE_UNDEFINED, "undefined",
         {"unable to add undefined to a string", "invalid type for += lhs= (type=5), rhs=3 (type=0)"}},
        {"ptr", Ptr(0x10), VALUE_PTR, "0x10", {"invalid type for += lhs=0x10 (type=3), rhs=3 (type=0)"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CapturedErrors().clear();
        Val v(row.in);
        RValue_AddIntInPlace(&v.v, 3);
        EXPECT_EQ(RValue_Kind(&v.v), row.kind);
        EXPECT_EQ(TextOf(&v.v), row.text);
        EXPECT_EQ(CapturedErrors(), row.errors);
    }
    Val bool2(Bool(1));
    RValue_AddIntInPlace(&bool2.v, 1);
    // The text form shows 1 for any true bool, so the table cannot reveal the sum. The payload
    // can: a bool is added to as a number and now holds 2.0, still under the bool kind.
    EXPECT_EQ(bool2.v.real, 2.0);
}

TEST_F(CoercionTest, AddIntLeavesTheSourceAlone) {
    Val source(I32(7));
    RValue destination;
    // The destination is handed over without being set first, so it is purely an output here. The
    // sum is an int32 that owns nothing and needs no release.
    RValue_AddInt(&destination, &source.v, 3);
    EXPECT_EQ(destination.kind, static_cast<uint32_t>(VALUE_INT32));
    EXPECT_EQ(destination.i32, 10);
    EXPECT_EQ(source.v.i32, 7);
}

TEST_F(CoercionTest, HashByKind) {
    Val array(kArr);
    struct Row {
        const char* name;
        In in;
        // Wide payloads are cut to their low 32 bits: 0x1234567800000009 hashes to 9. Reals are
        // truncated to an integer first, so 3.7 gives 3 and -1.0 gives 0xffffffff.
        uint32_t hash;
    } rows[] = {
        {"number truncates", Real(3.7), 3u},
        {"negative number", Real(-1.0), 0xffffffffu},
        {"string", Str("abc"), 0xCADBBE3Du},
        {"empty string", Str(""), 0xffffffffu},
        {"null string record", kStrNullRecord, 0u},
        {"undefined", kUndef, 1u},
        {"int32", I32(-2), 0xfffffffeu},
        {"int64 low bits", I64(0x1234567800000009), 9u},
        {"ptr low bits", Ptr(0x100000042), 0x42u},
        {"null object", kNullObj, 0u},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Val v(row.in);
        EXPECT_EQ(RValue_Hash(&v.v), row.hash);
    }
    // An array hashes by the address of its rows, not by its contents, so two equal arrays with
    // separate rows get different hashes whenever those addresses differ in their low 32 bits. The
    // expected value is known only at run time, which keeps it out of the table.
    EXPECT_EQ(RValue_Hash(&array.v), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(array.v.arr->rows)));
    RValue nullArray;
    nullArray.kind = VALUE_ARRAY;
    nullArray.arr = nullptr;
    EXPECT_EQ(RValue_Hash(&nullArray), 0u);
    EXPECT_TRUE(CapturedErrors().empty());
    Val unset(kUnset);
    // The returned hash is ignored, as this step is about the report for an unset value.
    RValue_Hash(&unset.v);
    EXPECT_EQ(CapturedErrors(), std::vector<std::string>{"HASH argument is unset"});
}

// ------------------------------------------------------------------ text to number

TEST_F(CoercionTest, TextToNumberRule) {
    const double textNaN = ZV_TextNaN();
    struct Row {
        const char* name;
        // The literal with unicode blanks is written in two pieces because a hex escape takes in
        // every hex digit that follows it; joined up, the 1 and 2 would become part of the escape.
        const char* text;
        // This rule differs from the readers above: a sign or a leading point is accepted, unlike
        // in ZVGetReal, and "inf" is refused although RValue_AsReal takes it. Blanks alone count
        // as 0, and leftover characters after the number give NaN.
        double value;  // textNaN: must be the exact NaN bits
    } rows[] = {
        {"digits", "12", 12},
        {"blanks around", "  12\t\n", 12},
        {"unicode blanks", "\xC2\xA0" "12\xE2\x80\xA8\xE3\x80\x80", 12},
        {"empty", "", 0},
        {"only blanks", "  \r ", 0},
        {"hex", "0x1A", 26},
        {"hex capitals", "0X1a", 26},
        {"signed hex", "-0x1A", textNaN},
        {"bare 0x", "0x", textNaN},
        {"Infinity", "Infinity", HUGE_VAL},
        {"negative Infinity", "-Infinity", -HUGE_VAL},
        {"lower-case infinity", "infinity", textNaN},
        {"inf is not a number here", "inf", textNaN},
        {"exponent", "1e3", 1000},
        {"leading point", ".5", 0.5},
        {"trailing point", "5.", 5},
        {"exponent without digits", "1e", textNaN},
        {"digits then letters", "12abc", textNaN},
        {"plus sign", "+7", 7},
        {"inner blank", "1 2", textNaN},
        {"lone sign", "-", textNaN},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        double d = ZV_TextToNumber(row.text);
        // NaN never compares equal, so these rows need a test of their own. ZV_IsTextNaN asks for
        // the particular NaN of this rule and not just any NaN.
        if (ZV_IsTextNaN(row.value))
            EXPECT_TRUE(ZV_IsTextNaN(d)) << d;
        else
            EXPECT_EQ(d, row.value);
    }
}

TEST_F(CoercionTest, ToNumberByKind) {
    struct Row {
        const char* name;
        In in;
        // The return value and the number are separate answers. A word that does not parse still
        // returns 0 with the text NaN, while an array or a null object returns 1 with the same
        // NaN.
        int result;
        double value;
        bool textNaN;
    } rows[] = {
        {"number", Real(2.5), 0, 2.5, false},
        {"bool", Bool(1), 0, 1, false},
        {"int32", I32(-3), 0, -3, false},
        {"int64", I64(1 << 20), 0, 1 << 20, false},
        {"null", kNull, 0, 0, false},
        {"string", Str(" 42 "), 0, 42, false},
        {"word", Str("x"), 0, 0, true},
        {"array", kArr, 1, 0, true},
        {"null object", kNullObj, 1, 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Val v(row.in);
        RValue out;
        EXPECT_EQ(F_JS_ToNumber(&out, &v.v), row.result);
        // The output must be a real even when the call returns 1, so a caller can read out.real
        // either way.
        EXPECT_EQ(out.kind, static_cast<uint32_t>(VALUE_REAL));
        if (row.textNaN)
            EXPECT_TRUE(ZV_IsTextNaN(out.real));
        else
            EXPECT_EQ(out.real, row.value);
    }
    Val undef(kUndef);
    RValue out;
    EXPECT_EQ(F_JS_ToNumber(&out, &undef.v), 0);
    // Undefined is checked apart from the table, with the looser std::isnan, because the rows
    // accept only an ordinary value or the exact text NaN.
    EXPECT_TRUE(std::isnan(out.real));
}

}  // namespace
