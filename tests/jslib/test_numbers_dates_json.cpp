// Math, Number and Boolean; Date's arithmetic, parse and ISO text; JSON
// parse and stringify, and the JSON object of a script object.
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "data/data.h"
#include "data/json_codec.h"
#include "foundation/memory_manager.h"
#include "jslib/js_library.h"
#include "library_harness.h"

using namespace jstest;

namespace {
// Copies the bytes of the double into an integer, which avoids reading it through a pointer of
// another type. Comparing bits tells NaN patterns apart and, unlike ==, can match one NaN with
// another.
uint64_t Bits(double d) {
    uint64_t b;
    memcpy(&b, &d, sizeof b);
    return b;
}
}  // namespace

TEST_F(LibraryTest, MathTable) {
    struct Case {
        const char* what;
        double got;
        double want;
    };
    // The calls run while the table is being built; the loop only compares. Halves round to the
    // even neighbour: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2. Rounding NaN is expected to give
    // -2^63, the lowest signed 64-bit integer. With no arguments, max and min return the infinity
    // that any number would replace.
    const Case cases[] = {
        {"max()", N(G("Math", "max")), -INFINITY},
        {"min()", N(G("Math", "min")), INFINITY},
        {"max(1, 3)", N(G("Math", "max", {Num(1), Num(3)})), 3},
        {"round(2.5)", N(G("Math", "round", {Num(2.5)})), 2},
        {"round(3.5)", N(G("Math", "round", {Num(3.5)})), 4},
        {"round(-2.5)", N(G("Math", "round", {Num(-2.5)})), -2},
        {"round(NaN)", N(G("Math", "round", {Num(NAN)})), -9223372036854775808.0},
        {"pow(NaN, 0)", N(G("Math", "pow", {Num(NAN), Num(0)})), 1},
        {"pow(-Infinity, 3)", N(G("Math", "pow", {Num(-INFINITY), Num(3)})), -INFINITY},
        {"pow(2, 10)", N(G("Math", "pow", {Num(2), Num(10)})), 1024},
        {"floor(-1.5)", N(G("Math", "floor", {Num(-1.5)})), -2},
        {"sqrt of a text", N(G("Math", "sqrt", {Str("16")})), 4},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
    struct NaNCase {
        const char* what;
        double got;
    };
    // pow(1, Infinity) must be NaN here although the C library's pow returns 1, so the call cannot
    // simply be passed on. A negative base with a fractional exponent and missing arguments give
    // NaN too.
    const NaNCase nans[] = {
        {"abs()", N(G("Math", "abs"))},
        {"sqrt()", N(G("Math", "sqrt"))},
        {"max(1, NaN, 3)", N(G("Math", "max", {Num(1), Num(NAN), Num(3)}))},
        {"pow(1, Infinity)", N(G("Math", "pow", {Num(1), Num(INFINITY)}))},
        {"pow(-8, 1/3)", N(G("Math", "pow", {Num(-8), Num(1.0 / 3)}))},
        {"atan2(1)", N(G("Math", "atan2", {Num(1)}))},
    };
    // This demands one exact pattern, sign bit clear and all other bits set, so a NaN with
    // different bits fails.
    for (const NaNCase& c : nans) EXPECT_EQ(Bits(c.got), 0x7FFFFFFFFFFFFFFFULL) << c.what;
    RValue pi;
    JS_Get(Global("Math"), &pi, "PI");
    // Compares PI to the last bit, so a rounded constant would be noticed.
    EXPECT_EQ(Bits(N(pi)), 0x400921FB54442D18ULL);
    for (int i = 0; i < 1000; ++i) {
        const double r = N(G("Math", "random"));
        // The range is half open: 0 may occur, 1 may not.
        ASSERT_TRUE(r >= 0 && r < 1) << r;
    }
}

TEST_F(LibraryTest, NumberAndBooleanTable) {
    struct Case {
        const char* what;
        std::string got;
        std::string want;
    };
    // In radix 2 the half of 255.5 is the single digit .1. The double nearest to 1.005 lies
    // slightly below it, so two digits give 1.00 and not 1.01. At 1e21 toFixed returns the
    // ordinary number text. Exponents are padded to two digits, and toPrecision(3) pads 5 to 5.00
    // but leaves 0.5 as it is.
    const Case cases[] = {
        {"255 in radix 16", Text(M(Num(255), "toString", {Num(16)})), "ff"},
        {"-255.5 in radix 2", Text(M(Num(-255.5), "toString", {Num(2)})), "-11111111.1"},
        {"toString(undefined)", Text(M(Num(255), "toString", {Undefined()})), "255"},
        {"toFixed(2) of 1.005", Text(M(Num(1.005), "toFixed", {Num(2)})), "1.00"},
        {"toFixed() of 0", Text(M(Num(0), "toFixed")), "0"},
        {"toFixed(2) of 1e21", Text(M(Num(1e21), "toFixed", {Num(2)})), "1e+21"},
        {"toExponential()", Text(M(Num(123.456), "toExponential")), "1.23456e+02"},
        {"toExponential(2)", Text(M(Num(123.456), "toExponential", {Num(2)})), "1.23e+02"},
        {"toPrecision(3) of 5", Text(M(Num(5), "toPrecision", {Num(3)})), "5.00"},
        {"toPrecision(3) of 0.5", Text(M(Num(0.5), "toPrecision", {Num(3)})), "0.5"},
        {"Number of a text", Text(CallGlobal("Number", {Str(" 12 ")})), "12"},
        {"Boolean of an empty text", Text(CallGlobal("Boolean", {Str("")})), "false"},
        {"Boolean's toString", Text(M(New("Boolean", {Num(1)}), "toString")), "true"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
    // One check covers the whole table: no row may have left an exception behind.
    EXPECT_EQ(Thrown(), "");
    // A fraction that never ends in the radix stops.
    EXPECT_LE(Text(M(Num(0.1), "toString", {Num(3)})).size(), 1200u);
    struct Error {
        const char* what;
        std::function<void()> run;
        const char* thrown;
    };
    // The calls are wrapped in lambdas so that each one throws inside the loop, directly before
    // its own check. Run while the table was being built, they would all have thrown before the
    // first comparison.
    const Error errors[] = {
        {"radix 1", [&] { M(Num(1), "toString", {Num(1)}); },
         "RangeError: Number.prototype.toString radix must be between 2 and 36 inclusive."},
        {"toFixed(21)", [&] { M(Num(1), "toFixed", {Num(21)}); },
         "RangeError: Number.prototype.toFixed fraction digits should be >= 1 and <= 20"},
        {"toPrecision(0)", [&] { M(Num(1), "toPrecision", {Num(0)}); },
         "RangeError: Number.prototype.toPrecision fraction digits should be > 1 and <= 20"},
        {"toFixed on a plain object", [&] { Call(JS_NumberPrototype, "toFixed", Plain(), {Num(1)}); },
         "TypeError: NoMessage"},
        {"Boolean's toString on a String",
         [&] { Call(JS_BooleanPrototype, "toString", New("String", {Str("a")}).obj); },
         "TypeError: Boolean.toString : object is not a Boolean"},
        {"Number's toString on a plain object", [&] { Call(JS_NumberPrototype, "toString", Plain()); },
         "TypeError: Cannot use Number.prototype.toString on an object which is not of type Number."},
    };
    for (const Error& e : errors) {
        e.run();
        EXPECT_EQ(Thrown(), e.thrown) << e.what;
    }
}

TEST_F(LibraryTest, DateTable) {
    auto utc = [&](std::vector<RValue> args) { return N(G("Date", "UTC", args)); };
    auto parse = [&](const char* text) { return N(G("Date", "parse", {Str(text)})); };
    // Goes through a Date object, so this checks the constructor's handling of one number as well
    // as the formatting.
    auto iso = [&](double t) { return Text(M(New("Date", {Num(t)}), "toISOString")); };
    EXPECT_EQ(utc({Num(2000), Num(0), Num(1)}), 946684800000.0);
    // A two-digit year counts from 1900, so 99 means 1999.
    EXPECT_EQ(utc({Num(99), Num(11), Num(31)}), utc({Num(1999), Num(11), Num(31)}));
    // Months start at 0, so month 12 is one past December and carries over into January of the
    // next year.
    EXPECT_EQ(utc({Num(2000), Num(12), Num(1)}), utc({Num(2001), Num(0), Num(1)}));
    EXPECT_EQ(iso(utc({Num(2001), Num(10), Num(30)})), "2001-11-30T00:00:00.000Z");
    EXPECT_TRUE(std::isnan(utc({Num(2000), Num(NAN)})));
    // Times reach 8.64e15 milliseconds either side of 1970, which ends in the year 275760; the
    // year 300000 is beyond that and gives NaN.
    EXPECT_TRUE(std::isnan(utc({Num(300000), Num(0)})));
    EXPECT_EQ(parse("2020-02-29T12:34:56.789Z"), utc({Num(2020), Num(1), Num(29), Num(12), Num(34), Num(56), Num(789)}));
    // Midnight at one hour ahead of UTC is 23:00 UTC on the day before, so the offset is
    // subtracted: 3600000 milliseconds less.
    EXPECT_EQ(parse("2020-01-01T00:00:00.000+01:00"), utc({Num(2020), Num(0), Num(1)}) - 3600000);
    // Parts missing from the text default to the first month and the first day.
    EXPECT_EQ(parse("2020"), utc({Num(2020), Num(0), Num(1)}));
    EXPECT_EQ(parse("2020-03"), utc({Num(2020), Num(2), Num(1)}));
    // Text that is no date gives 0 here, not NaN, so a caller cannot tell it from the start of
    // 1970.
    EXPECT_EQ(parse("hello"), 0);
    EXPECT_EQ(iso(0), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(iso(1e12), "2001-09-09T01:46:40.000Z");
    // Times before 1970 must be split by rounding down: -1 is the last millisecond of the previous
    // day, not a negative millisecond of the first.
    EXPECT_EQ(iso(-1), "1969-12-31T23:59:59.999Z");
    // 2000 is a leap year because it divides by 400, despite being a century.
    EXPECT_EQ(iso(utc({Num(2000), Num(1), Num(29)})), "2000-02-29T00:00:00.000Z");
    // The current time is expected in whole seconds, expressed as milliseconds.
    EXPECT_EQ(std::fmod(N(G("Date", "now")), 1000), 0);
    EXPECT_EQ(Thrown(), "");
    struct Error {
        const char* what;
        std::function<void()> run;
        const char* thrown;
    };
    // 8.64e15 is the last valid time. One more millisecond is still below 2^53 and so is held
    // exactly by a double, which makes this row test the limit itself.
    const Error errors[] = {
        {"getTime", [&] { M(New("Date", {Num(2020), Num(0)}), "getTime"); }, "ReferenceError: unimplemented function"},
        {"Date() as a function", [&] { CallGlobal("Date"); }, "ReferenceError: unimplemented function"},
        {"toISOString of NaN", [&] { M(New("Date", {Num(NAN)}), "toISOString"); }, "RangeError: NoMessage"},
        {"one number past the range", [&] { M(New("Date", {Num(8.64e15 + 1)}), "toISOString"); }, "RangeError: NoMessage"},
        {"toISOString of a plain object", [&] { Call(JS_DatePrototype, "toISOString", Plain()); },
         "TypeError: NoMessage"},
    };
    for (const Error& e : errors) {
        e.run();
        EXPECT_EQ(Thrown(), e.thrown) << e.what;
    }
}

// The members of a printed JSON object, sorted: the order in which an
// object's property hash stores its entries is the implementation's, so
// tests compare the members, not their order.
static std::string SortedMembers(const std::string& text) {
    // Anything not printed as an object, such as "null", comes back unchanged. The minimum of 4
    // keeps the opening and closing pairs from sharing a space: "{ }" has only 3 characters and is
    // returned as it stands.
    if (text.size() < 4 || text.compare(0, 2, "{ ") != 0 || text.compare(text.size() - 2, 2, " }") != 0) return text;
    std::vector<std::string> members;
    std::string current;
    // Counts open braces and brackets so that only separators between the outermost members split
    // the text.
    int depth = 0;
    const std::string inner = text.substr(2, text.size() - 4);
    for (size_t i = 0; i < inner.size(); ++i) {
        const char c = inner[i];
        if (c == '{' || c == '[') ++depth;
        if (c == '}' || c == ']') --depth;
        if (depth == 0 && c == ',' && i + 1 < inner.size() && inner[i + 1] == ' ') {
            members.push_back(current);
            current.clear();
            // Steps over the space after the comma; together with the loop's own increment, the
            // next member starts at its first character.
            ++i;
            continue;
        }
        current += c;
    }
    // The last member has no separator after it and is still in current.
    members.push_back(current);
    std::sort(members.begin(), members.end());
    std::string joined = "{ ";
    // Only the outer members are put in order; a nested object stays inside its member's text as
    // printed.
    for (size_t i = 0; i < members.size(); ++i) joined += (i ? ", " : "") + members[i];
    return joined + " }";
}

TEST_F(LibraryTest, JsonTable) {
    RValue three = G("JSON", "parse", {Str("[1, 2, 3]")});
    EXPECT_EQ(Elements(three), "1|2|3");
    // A parsed true becomes the number 1, so its text is "1" and not "true".
    EXPECT_EQ(Text(G("JSON", "parse", {Str("true")})), "1");
    // The cast to a const reference allows the address of the returned temporary to be taken; it
    // lives until the whole expression has been evaluated.
    EXPECT_EQ(RValue_Kind(&(const RValue&)G("JSON", "parse", {Str("null")})), static_cast<uint32_t>(VALUE_UNDEFINED));
    EXPECT_EQ(Text(G("JSON", "parse", {Str("12")})), "12");
    RValue object = G("JSON", "parse", {Str("{\"a\": 1, \"a\": 2, \"b\": {\"c\": \"x\"}}")});
    ASSERT_TRUE(JS_IsObject(&object));
    RValue a;
    JS_Get(object.obj, &a, "a");
    EXPECT_EQ(N(a), 2) << "the last of a repeated key";
    struct Case {
        const char* what;
        std::string got;
        std::string want;
    };
    RValue pushed = List({});
    // The element is added by push and not by the list's construction, and the table expects
    // stringify to leave it out.
    M(pushed, "push", {Num(1)});
    ZVObjectBase* withToJson = Plain();
    JS_SetOwnReal(withToJson, "a", 1, JS_ATTR_ALL);
    // The function is kept as an ordinary property: stringify prints it as an empty object and
    // does not call it.
    JS_SetOwnObject(withToJson, "toJSON", JS_NewNativeFunction(JS_Unimplemented, 0, false), JS_ATTR_ALL);
    ZVObjectBase* self = Plain();
    // The object contains itself, so stringify has to notice the repeat; it writes null there
    // instead of descending without end.
    JS_SetOwnObject(self, "me", self, JS_ATTR_ALL);
    const Case cases[] = {
        {"an array literal is an object", Text(G("JSON", "stringify", {List({Num(1), Str("x")})})),
         "{ \"0\": 1.000000, \"1\": \"x\" }"},
        {"pushed elements are left out", Text(G("JSON", "stringify", {pushed})), "{ }"},
        {"toJSON is ignored; functions are objects",
         Text(G("JSON", "stringify", {Obj(withToJson)})), "{ \"a\": 1.000000, \"toJSON\": { } }"},
        {"a self-containing object", Text(G("JSON", "stringify", {Obj(self)})), "{ \"me\": null }"},
        {"undefined", Text(G("JSON", "stringify", {Undefined()})), "null"},
        {"parse then stringify", Text(G("JSON", "stringify", {object})),
         "{ \"a\": 2.000000, \"b\": { \"c\": \"x\" } }"},
    };
    // Both sides go through the same sorting, so the order chosen by the property hash cannot fail
    // a row.
    for (const Case& c : cases) EXPECT_EQ(SortedMembers(c.got), SortedMembers(c.want)) << c.what;
    EXPECT_EQ(Thrown(), "");
    struct Error {
        const char* text;
        const char* thrown;
    };
    // Text left over after a complete value is reported with its position, counted from 0: in "[1]
    // x" the x is at 4. Unfinished and empty input share the general message, without a position.
    const Error errors[] = {
        {"[1] x", "SyntaxError: JSON.parse - unexpected non-whitespace character at pos 4 of input"},
        {"[1,", "SyntaxError: JSON.parse - error parsing input data"},
        {"", "SyntaxError: JSON.parse - error parsing input data"},
    };
    for (const Error& e : errors) {
        G("JSON", "parse", {Str(e.text)});
        EXPECT_EQ(Thrown(), e.thrown) << e.text;
    }
    // 300 arrays are opened and none is closed. The parser must return from this depth with its
    // usual error.
    std::string deep(300, '[');
    G("JSON", "parse", {Str(deep.c_str())});
    EXPECT_EQ(Thrown(), "SyntaxError: JSON.parse - error parsing input data");
}

// The map codec of the JSON builtins: what a decoded text becomes, read back
// through the encoder (a repeated key keeps json-c's answer, the last value).
TEST_F(LibraryTest, JsonDecodeTable) {
    // A null member of an object is dropped, while a null inside a list keeps its place so that
    // later elements do not move. Booleans come back as 1 or 0. 9007199254740993 is 2^53 + 1,
    // which a double cannot hold, so it returns as 2^53.
    struct Case {
        const char* text;
        const char* reencoded;
    } cases[] = {
        {"{\"a\": 1, \"a\": 2}", "{ \"a\": 2.000000 }"},
        {"{\"n\": null, \"k\": 1}", "{ \"k\": 1.000000 }"},
        {"{\"l\": [1, null, true]}", "{ \"l\": [ 1.000000, null, 1.000000 ] }"},
        {"{\"i\": 3}", "{ \"i\": 3.000000 }"},
        {"{\"d\": 0.5}", "{ \"d\": 0.500000 }"},
        {"{\"b\": false}", "{ \"b\": 0.000000 }"},
        {"{\"big\": 9007199254740993}", "{ \"big\": 9007199254740992.000000 }"},
    };
    for (const Case& c : cases) {
        // Each row starts with no data structures left from the one before; the call after the
        // loop removes the last row's map.
        DS_DestroyAll();
        const int32_t map = JSON_DecodeToMap(c.text, -1);
        // A negative id means decoding failed, and there would be no map to encode.
        ASSERT_GE(map, 0) << c.text;
        char* text = nullptr;
        JSON_EncodeMap(map, &text);
        EXPECT_EQ(std::string(text ? text : "<none>"), c.reencoded) << c.text;
        // The encoder's buffer belongs to the caller and goes back through MemoryManager, not
        // through free or delete.
        MemoryManager::Free(text);
    }
    DS_DestroyAll();
}
