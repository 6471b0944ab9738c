// The text builtins, called by name through the builtin table: conversions,
// formatting, characters and codes, the 1-based clamping of positions and
// counts, editing, case mapping, repetition, filters, replacement, counting,
// the '#' line-break convention, and hostile inputs.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "error_capture.h"
#include "core/command_line.h"
#include "foundation/memory_manager.h"
#include "script/array.h"
#include "script/builtins/builtins_string.h"
#include "script/coercion.h"
#include "script/function_table.h"
#include "script/runtime_error.h"
#include "script/script.h"
#include "script/value.h"

namespace {

// ------------------------------------------------------------------ arguments

struct Arg {
    // Unset and Undefined are separate kinds: the first makes string fail, the second prints as
    // "undefined". NullText is a string value whose record pointer is null, which is not the same
    // input as an empty text.
    enum Kind { Number, Text, NullText, Int32, Int64, Bool, Undefined, Unset, Ptr, Array, NullObject };
    Kind kind;
    // Carries the value for Number and also for Bool, as 0 or 1. The Int32, Int64 and Ptr kinds
    // use integer instead, so their values do not pass through a double.
    double number = 0;
    int64_t integer = 0;
    std::string text;

    // The constructors are implicit so that a row can list plain literals, as in {"hello", 2, 3}.
    // A plain int or a character such as 'X' becomes a Number, that is a real; a true integer
    // value has to be asked for with I32 or I64.
    Arg(double d) : kind(Number), number(d) {}
    Arg(int n) : kind(Number), number(n) {}
    Arg(const char* t) : kind(Text), text(t) {}
    Arg(std::string t) : kind(Text), text(std::move(t)) {}
    Arg(Kind k, double d = 0, int64_t i = 0) : kind(k), number(d), integer(i) {}
};
Arg I32(int32_t n) { return Arg(Arg::Int32, 0, n); }
// Goes through the integer field because a double cannot hold each int64: 9007199254740993 is 2^53
// + 1 and would be rounded to a neighbour.
Arg I64(int64_t n) { return Arg(Arg::Int64, 0, n); }
Arg BoolArg(bool b) { return Arg(Arg::Bool, b ? 1 : 0); }
Arg PtrArg(int64_t p) { return Arg(Arg::Ptr, 0, p); }

void Make(const Arg& a, RValue* v) {
    // Gives the value a defined kind before the switch. The Undefined case relies on this and does
    // nothing more, and the Array case starts its first indexed assignment from this state.
    RValue_SetUndefined(v);
    switch (a.kind) {
    case Arg::Number: RValue_SetReal(v, a.number); break;
    // Only a char pointer is handed over, without a length, so an Arg text must not contain a NUL
    // byte: whatever followed it would not reach the builtin.
    case Arg::Text: ZVCreateString(v, a.text.c_str()); break;
    // Set by hand, field by field, to get a string value with no record behind it. A builtin has
    // to treat it as a text without reading through str.
    case Arg::NullText: v->kind = VALUE_STRING; v->str = nullptr; break;
    case Arg::Int32: RValue_SetInt32(v, static_cast<int32_t>(a.integer)); break;
    case Arg::Int64: RValue_SetInt64(v, a.integer); break;
    case Arg::Bool: RValue_SetBool(v, a.number != 0); break;
    case Arg::Undefined: break;
    case Arg::Unset: RValue_SetUnset(v); break;
    case Arg::Ptr: RValue_SetPtr(v, reinterpret_cast<void*>(a.integer)); break;
    // Builds the two-element array 1, 2 by assigning to index 0 and then 1. Its text form is the
    // "{ { 1,2 },  }" that several rows expect, so a change here changes those rows too.
    case Arg::Array: {
        RValue element;
        RValue_SetReal(&element, 1);
        RValue_AssignIndexed(v, &element, 0);
        RValue_SetReal(&element, 2);
        RValue_AssignIndexed(v, &element, 1);
        break;
    }
    case Arg::NullObject: RValue_SetObject(v, nullptr); break;
    }
}

// ------------------------------------------------------------------ results

struct Result {
    // Stays VALUE_UNSET when Call cannot find the builtin. That is neither the string nor the real
    // kind CheckRow asserts, so the row fails there as well.
    uint32_t kind = VALUE_UNSET;
    double number = 0;
    std::string text;
    // Length as stored in the string record, kept apart from the size of text so that the two can
    // be compared. It stays -1 when the result is not a string or has no record.
    int32_t recordLength = -1;
};

// Bytes outside printable ASCII shown as \xNN so a failing row reads well.
std::string Escape(const std::string& s) {
    std::string out;
    char hex[8];
    // The loop variable is unsigned so that bytes from 0x80 up compare and print as 128 to 255; as
    // a signed char, 0xC3 would be negative and print with extra F digits.
    for (unsigned char c : s) {
        // The backslash is escaped too, as \x5C. Without that, a literal backslash followed by
        // "xC3" would look the same as the byte 0xC3, and CheckRow, which compares escaped texts,
        // would take them for equal.
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

// Fills the builtin table on the first Call and is a no-op afterwards. The registry test runs the
// registrars itself without touching this flag, so within one process the same names may be
// registered a second time.
void EnsureRegistered() {
    static bool registered = false;
    if (registered) return;
    String_RegisterConversions();
    String_RegisterFunctions();
    registered = true;
}

// Runs one builtin the way a script call would: finds its number by name, fetches the handler,
// builds the argument values, invokes it and copies the outcome into a Result. The copy owns its
// text, so the caller has nothing to release.
Result Call(const char* name, const std::vector<Arg>& args) {
    EnsureRegistered();
    Result out;
    int32_t number = -1;
    if (!Code_Function_Find(name, &number)) {
        // Marks the test as failed but does not stop it, because a function that returns a value
        // cannot use the fatal assertions. The default Result goes back to the caller.
        ADD_FAILURE() << "no builtin named " << name;
        return out;
    }
    BuiltinHandler handler = nullptr;
    Function_GetEntry(number, nullptr, &handler, nullptr);
    // One element more than needed, so that data() points to a real element even with no
    // arguments. The spare one is neither filled by Make nor freed below, and the handler is told
    // the true count.
    std::vector<RValue> values(args.size() + 1);
    for (size_t i = 0; i < args.size(); ++i) Make(args[i], &values[i]);
    RValue result;
    RValue_SetReal(&result, 0);  // as a call from bytecode prepares it
    CurrentBuiltinName = name;
    handler(&result, nullptr, nullptr, static_cast<int>(args.size()), values.data());
    out.kind = RValue_Kind(&result);
    if (out.kind == VALUE_STRING) {
        if (result.str) {
            // Reads up to the first NUL, while the next line takes the length the record claims. A
            // builtin that shortens a text without updating its record is caught by comparing the
            // two.
            out.text = result.str->text ? result.str->text : "";
            out.recordLength = result.str->length;
        }
    } else {
        // Taken for whichever kind is not a string, so number is meaningful only once the caller
        // has seen that kind is VALUE_REAL.
        out.number = result.real;
    }
    // Must come after the text has been copied into out, since the result's record may go away
    // here. The arguments are released by this function as well, not by the handler, and the
    // scratch memory is reset last.
    RValue_Free(&result);
    for (size_t i = 0; i < args.size(); ++i) RValue_Free(&values[i]);
    ZVScratch_Reset();
    return out;
}

// The expected answer of a row: a string or a real.
struct Expect {
    // Selects which of the two fields below counts; T and N fill the other with a neutral value.
    bool isText;
    std::string text;
    double number;
};
Expect T(std::string s) { return {true, std::move(s), 0}; }
Expect N(double d) { return {false, "", d}; }

struct Row {
    const char* label;
    const char* builtin;
    std::vector<Arg> args;
    Expect expect;
};

// The fatal assertions leave only this function, so CheckRows goes on with the next row after a
// wrong kind. They also guard the checks below them: text or number is not compared unless the
// kind fits.
void CheckRow(const Row& row) {
    SCOPED_TRACE(row.label);
    Result r = Call(row.builtin, row.args);
    if (row.expect.isText) {
        ASSERT_EQ(r.kind, VALUE_STRING) << row.label;
        EXPECT_EQ(Escape(r.text), Escape(row.expect.text)) << row.label;
        // A text can match while its record holds a stale length. Script code that trusts the
        // length would then see other bytes, so it is checked for each string row.
        EXPECT_EQ(r.recordLength, static_cast<int32_t>(r.text.size())) << row.label;
    } else {
        ASSERT_EQ(r.kind, VALUE_REAL) << row.label;
        // NaN compares unequal even to itself, so EXPECT_EQ could not accept it. Other numbers are
        // compared exactly, without a tolerance.
        if (std::isnan(row.expect.number))
            EXPECT_TRUE(std::isnan(r.number)) << row.label;
        else
            EXPECT_EQ(r.number, row.expect.number) << row.label;
    }
}

void CheckRows(const std::vector<Row>& rows) {
    for (const Row& row : rows) CheckRow(row);
}

// Non-fatal reports go through the real report routine, headless so that no
// dialog opens; the last shown text tells what was reported.
void ClearReports() {
    // Leaves Error_LastText alone. LastReport can therefore return the text of an earlier report,
    // and means something only together with Error_WasShown being true.
    Run_Headless = true;
    Error_WasShown = false;
    Error_FatalShown = false;
}
std::string LastReport() { return Error_LastText && Error_LastText->text ? Error_LastText->text : ""; }

class StringBuiltins : public ::testing::Test {
protected:
    void SetUp() override {
        // Captured errors and report flags are global and outlive a test, so both are reset before
        // each one. Tests that loop over failing cases repeat the reset inside the loop.
        CapturedErrors().clear();
        ClearReports();
    }
};

// UTF-8 spelled out: e acute (2 bytes), euro sign (3), grinning face (4).
const std::string kE = "\xC3\xA9";
// The payload bits of the three bytes are 0x2, 0x02 and 0x2C: 0x2000 + 0x80 + 0x2C = 0x20AC, the
// code that the chr and ord rows use. The four bytes of kFace give 0x1F600 in the same way.
const std::string kEuro = "\xE2\x82\xAC";
const std::string kFace = "\xF0\x9F\x98\x80";

// ------------------------------------------------------------------ registry

TEST(StringBuiltinRegistry, NamesAndCountsInOrder) {
    struct Entry {
        const char* name;
        int32_t count;
    };
    const std::vector<Entry> conversions = {{"real", 1}, {"string", 1}};
    const std::vector<Entry> functions = {
        {"string_format", 3},      {"chr", 1},                  {"ansi_char", 1},
        {"ord", 1},                {"string_length", 1},        {"string_pos", 2},
        {"string_copy", 3},        {"string_char_at", 2},       {"string_ord_at", 2},
        {"string_byte_length", 1}, {"string_byte_at", 2},       {"string_set_byte_at", 3},
        {"string_delete", 3},      {"string_insert", 3},        {"string_lower", 1},
        {"string_upper", 1},       {"string_repeat", 2},        {"string_letters", 1},
        {"string_digits", 1},      {"string_lettersdigits", 1}, {"string_replace", 3},
        {"string_replace_all", 3}, {"string_count", 2},         {"string_hash_to_newline", 1},
    };
    // Compares what one registrar appends to the table with the expected list, entry by entry, so
    // the order of registration is part of the check and not only the set of names.
    auto check = [](void (*registrar)(), const std::vector<Entry>& expected) {
        // Counts from the current end of the table, because other tests in the same process may
        // have registered builtins already.
        int32_t first = Function_Count;
        registrar();
        // Fatal so that the loop below cannot index past the entries just added. It leaves only
        // the lambda; the second registrar is still checked.
        ASSERT_EQ(Function_Count - first, static_cast<int32_t>(expected.size()));
        for (size_t i = 0; i < expected.size(); ++i) {
            const BuiltinFunction& entry = Function_Table[first + static_cast<int32_t>(i)];
            EXPECT_STREQ(entry.name, expected[i].name) << "entry " << i;
            EXPECT_EQ(entry.argumentCount, expected[i].count) << expected[i].name;
            EXPECT_NE(entry.handler, nullptr) << expected[i].name;
        }
    };
    check(String_RegisterConversions, conversions);
    check(String_RegisterFunctions, functions);
}

// ------------------------------------------------------------------ conversions

TEST_F(StringBuiltins, StringOfEveryKind) {
    // An integral real prints without decimals only while it fits an int64: 1e20 is integral but
    // above 2^63, about 9.22e18, and so takes the two-decimal form. The int64 row uses 2^53 + 1,
    // which would come out wrong if the value went through a double. The trailing comma and the
    // double space in the array's text are part of the expected format.
    CheckRows({
        {"integral real", "string", {3.0}, T("3")},
        {"negative integral real", "string", {-42.0}, T("-42")},
        {"fraction gets two decimals", "string", {2.5}, T("2.50")},
        {"fraction is rounded", "string", {-0.129}, T("-0.13")},
        {"real beyond int64 prints as a fraction", "string", {1e20}, T("100000000000000000000.00")},
        {"infinity", "string", {INFINITY}, T("inf")},
        {"negative infinity", "string", {-INFINITY}, T("-inf")},
        {"NaN", "string", {NAN}, T("NaN")},
        {"string", "string", {"abc"}, T("abc")},
        {"string without a record", "string", {Arg(Arg::NullText)}, T("")},
        {"bool", "string", {BoolArg(true)}, T("1")},
        {"int32", "string", {I32(-5)}, T("-5")},
        {"int64", "string", {I64(9007199254740993LL)}, T("9007199254740993")},
        {"undefined", "string", {Arg(Arg::Undefined)}, T("undefined")},
        {"array", "string", {Arg(Arg::Array)}, T("{ { 1,2 },  }")},
        {"pointer", "string", {PtrArg(0x10)}, T("0x10")},
        {"null object", "string", {Arg(Arg::NullObject)}, T("null")},
    });
    EXPECT_TRUE(CapturedErrors().empty());
}

TEST_F(StringBuiltins, StringOfUnsetIsFatal) {
    // With errors captured, the handler comes back to the caller, so its result can be looked at
    // too: it must still be a string, and exactly one error must have been raised.
    Result r = Call("string", {Arg(Arg::Unset)});
    EXPECT_EQ(r.kind, VALUE_STRING);
    ASSERT_EQ(CapturedErrors().size(), 1u);
    EXPECT_EQ(CapturedErrors()[0], "STRING argument is unset");
}

TEST_F(StringBuiltins, TextFormIsWhatStringReturns) {
    RValue v;
    RValue_SetReal(&v, 0.5);
    // Returns a buffer that the caller owns and must give back to MemoryManager, not to free or
    // delete.
    char* text = RValue_ToNewText(&v);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "0.50");
    MemoryManager::Free(text);
}

TEST_F(StringBuiltins, RealOfOddTexts) {
    // A string value without a record converts to 0 without an error, whereas the empty text "" is
    // fatal in the next test. The int64 row is 2^40 = 1099511627776, small enough for a double to
    // hold exactly.
    CheckRows({
        {"real passes through", "real", {2.5}, N(2.5)},
        {"NaN passes through", "real", {NAN}, N(NAN)},
        {"leading white space", "real", {" \t\n12"}, N(12)},
        {"parsable prefix suffices", "real", {"12abc"}, N(12)},
        {"sign and exponent", "real", {"-3.5e2"}, N(-350)},
        {"leading point", "real", {".5"}, N(0.5)},
        {"hexadecimal", "real", {"0x1A"}, N(26)},
        {"infinity", "real", {"inf"}, N(INFINITY)},
        {"string without a record", "real", {Arg(Arg::NullText)}, N(0)},
        {"bool", "real", {BoolArg(true)}, N(1)},
        {"int32", "real", {I32(-7)}, N(-7)},
        {"int64", "real", {I64(1LL << 40)}, N(1099511627776.0)},
        {"pointer", "real", {PtrArg(4096)}, N(4096)},
    });
    EXPECT_TRUE(CapturedErrors().empty());
}

TEST_F(StringBuiltins, RealOfUnparsableTextIsFatal) {
    struct Case {
        Arg arg;
        const char* message;
    };
    const Case cases[] = {
        {"abc", "unable to convert string \"abc\" to number"},
        {"", "unable to convert string \"\" to number"},
        {" ", "unable to convert string \" \" to number"},
        {Arg(Arg::Undefined), "REAL argument is undefined"},
        {Arg(Arg::Array), "REAL argument is array"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // The fixture clears the list once per test, but here each case must find exactly one
        // message, its own.
        CapturedErrors().clear();
        Result r = Call("real", {c.arg});
        // Call presets the result to the real 0, so this also holds when the handler stops before
        // writing a result. What it rules out is a result of another kind.
        EXPECT_EQ(r.kind, VALUE_REAL);
        ASSERT_EQ(CapturedErrors().size(), 1u);
        EXPECT_EQ(CapturedErrors()[0], c.message);
    }
}

TEST_F(StringBuiltins, StringFormat) {
    // The second argument is the room before the decimal point, so the field is total + decimals +
    // 1 wide: 5 + 2 + 1 = 8 puts four spaces before "3.14". With no decimals there is no point to
    // count, and 7 with a total of 3 gets two spaces. -2.25 is held exactly by a double, a true
    // tie, and the expected "-2.2" rounds it to the even digit. INT_MAX + 1 + 1 would not fit an
    // int.
    CheckRows({
        {"width total + decimals + 1", "string_format", {3.14159, 5, 2}, T("    3.14")},
        {"negative integer, no width", "string_format", {-2, 0, 0}, T("-2")},
        {"negative with decimals", "string_format", {-2.25, 2, 1}, T("-2.2")},
        {"negative padded", "string_format", {-2.5, 6, 1}, T("    -2.5")},
        {"no decimals: width is total", "string_format", {7, 3, 0}, T("  7")},
        {"rounded to decimals", "string_format", {2.71828, 0, 3}, T("2.718")},
        {"longer number is never cut", "string_format", {12345.678, 2, 1}, T("12345.7")},
        {"negative total and decimals count as 0", "string_format", {7.6, -3, -1}, T("8")},
        {"integer gains zero decimals", "string_format", {5, 1, 2}, T("5.00")},
        {"string passes unchanged", "string_format", {"abc", 10, 2}, T("abc")},
        {"numeric string passes unchanged", "string_format", {"5", 4, 2}, T("5")},
        {"int32 is a number", "string_format", {I32(12), 4, 0}, T("  12")},
        // A width beyond what a string can hold gives the empty string
        // instead of wrapping to a negative (left-aligning) width.
        {"width overflow", "string_format", {1, INT_MAX, 1}, T("")},
        {"width at the limit", "string_format", {1, INT_MAX, 0}, T("")},
        {"precision at the limit", "string_format", {1, 0, INT_MAX}, T("")},
    });
}

// ------------------------------------------------------------------ characters and codes

TEST_F(StringBuiltins, CharactersAndCodes) {
    // Worked codes: -191 is 65 modulo 256, and its low 7 bits are 65, "A"; -128 has no low bits
    // set and gives the empty text. 0x200041 loses bit 21, which leaves 0x41, but is still written
    // in the four-byte form, F0 80 81 81. ansi_char keeps 8 bits instead, so 0x141 becomes 0x41.
    // The mixed text has 1 + 2 + 3 + 4 = 10 bytes in 4 characters.
    CheckRows({
        {"chr ASCII", "chr", {65}, T("A")},
        {"chr 0 is empty", "chr", {0}, T("")},
        {"chr negative keeps the low 7 bits", "chr", {-191}, T("A")},
        {"chr -1", "chr", {-1}, T("\x7F")},
        {"chr -128 is empty", "chr", {-128}, T("")},
        {"chr two bytes", "chr", {0xE9}, T(kE)},
        {"chr 128", "chr", {128}, T("\xC2\x80")},
        {"chr euro", "chr", {0x20AC}, T(kEuro)},
        {"chr four bytes", "chr", {0x1F600}, T(kFace)},
        {"chr beyond Unicode keeps bits 0-20", "chr", {0x110000}, T("\xF4\x90\x80\x80")},
        {"chr drops bit 21", "chr", {0x200041}, T("\xF0\x80\x81\x81")},
        {"ansi_char ASCII", "ansi_char", {65}, T("A")},
        {"ansi_char high byte as is", "ansi_char", {0xE9}, T("\xE9")},
        {"ansi_char low 8 bits", "ansi_char", {0x141}, T("A")},
        {"ansi_char 256 is empty", "ansi_char", {256}, T("")},
        {"ansi_char 0 is empty", "ansi_char", {0}, T("")},
        {"ansi_char -1", "ansi_char", {-1}, T("\xFF")},
        {"ord ASCII", "ord", {"Abc"}, N(65)},
        {"ord euro", "ord", {kEuro + "x"}, N(8364)},
        {"ord four bytes", "ord", {kFace}, N(0x1F600)},
        {"ord empty", "ord", {""}, N(0)},
        {"ord of a number's text", "ord", {7}, N('7')},
        {"length counts characters", "string_length", {"a" + kE + kEuro + kFace}, N(4)},
        {"byte length counts bytes", "string_byte_length", {"a" + kE + kEuro + kFace}, N(10)},
        {"length of empty", "string_length", {""}, N(0)},
        {"length of a number's text", "string_length", {2.5}, N(4)},
    });
}

TEST_F(StringBuiltins, ChrAndOrdRoundTrip) {
    // The codes sit on both sides of each change in UTF-8 length: 0x7F and 0x80, 0x7FF and 0x800,
    // 0xFFFF and 0x10000. The list starts at 1 because chr of 0 is the empty text, whose length is
    // 0 and not 1.
    for (int code : {1, 0x7F, 0x80, 0x7FF, 0x800, 0xFFFF, 0x10000, 0x10FFFF}) {
        Result c = Call("chr", {code});
        Result o = Call("ord", {c.text});
        EXPECT_EQ(o.number, code) << code;
        EXPECT_EQ(Call("string_length", {c.text}).number, 1) << code;
    }
}

// ------------------------------------------------------------------ positions and extraction

TEST_F(StringBuiltins, ExtractionClampsPositions) {
    // By bytes, "a" is 1, e acute 2 and 3, the euro sign 4 to 6 and "b" 7. Position 3 is therefore
    // the euro sign for the character functions but the byte 0xA9 for string_byte_at.
    const std::string mixed = "a" + kE + kEuro + "b";  // 4 characters, 7 bytes
    // An index below 1 is raised to 1 and the count is not shortened for it, so copying 2 from -5
    // gives "he". Past the end the builtins differ: string_copy and string_char_at give the empty
    // text, string_ord_at gives -1, and string_byte_at falls back to the last byte, or 0 for an
    // empty text.
    CheckRows({
        {"copy middle", "string_copy", {"hello", 2, 3}, T("ell")},
        {"copy index 0 counts as 1", "string_copy", {"hello", 0, 2}, T("he")},
        {"copy negative index counts as 1", "string_copy", {"hello", -5, 2}, T("he")},
        {"copy smallest index", "string_copy", {"hello", INT_MIN, 1}, T("h")},
        {"copy beyond the end", "string_copy", {"hello", 9, 1}, T("")},
        {"copy largest index", "string_copy", {"hello", INT_MAX, 1}, T("")},
        {"copy count past the end", "string_copy", {"hello", 4, 99}, T("lo")},
        {"copy largest count", "string_copy", {"hello", 1, INT_MAX}, T("hello")},
        {"copy negative count", "string_copy", {"hello", 2, -1}, T("")},
        {"copy zero count", "string_copy", {"hello", 2, 0}, T("")},
        {"copy characters not bytes", "string_copy", {mixed, 2, 2}, T(kE + kEuro)},
        {"char_at 0 is the first", "string_char_at", {"hello", 0}, T("h")},
        {"char_at negative is the first", "string_char_at", {"hello", -3}, T("h")},
        {"char_at last", "string_char_at", {"hello", 5}, T("o")},
        {"char_at past the end", "string_char_at", {"hello", 6}, T("")},
        {"char_at largest index", "string_char_at", {"hello", INT_MAX}, T("")},
        {"char_at empty text", "string_char_at", {"", 1}, T("")},
        {"char_at multi-byte", "string_char_at", {mixed, 3}, T(kEuro)},
        {"ord_at 0 is the first", "string_ord_at", {"hello", 0}, N('h')},
        {"ord_at past the end", "string_ord_at", {"hello", 6}, N(-1)},
        {"ord_at empty text", "string_ord_at", {"", 1}, N(-1)},
        {"ord_at multi-byte", "string_ord_at", {mixed, 3}, N(0x20AC)},
        {"byte_at 0 is the first", "string_byte_at", {"hello", 0}, N('h')},
        {"byte_at counts bytes", "string_byte_at", {mixed, 3}, N(0xA9)},
        {"byte_at beyond the end is the last byte", "string_byte_at", {"hello", 99}, N('o')},
        {"byte_at largest index", "string_byte_at", {mixed, INT_MAX}, N('b')},
        {"byte_at empty text", "string_byte_at", {"", 1}, N(0)},
        {"byte_at high bytes are unsigned", "string_byte_at", {kEuro, 1}, N(0xE2)},
    });
}

TEST_F(StringBuiltins, Search) {
    // The substring comes first and the text second. Positions are 1-based, which leaves 0 free to
    // mean "not found". Counting moves on by one character after a match, so "aa" is found in
    // "aaaa" at 1, 2 and 3. An empty substring is treated differently by the two: string_pos gives
    // 0, string_count the length of the text.
    CheckRows({
        {"pos found", "string_pos", {"c", "abc"}, N(3)},
        {"pos first occurrence", "string_pos", {"l", "hello"}, N(3)},
        {"pos of several characters", "string_pos", {"llo", "hello"}, N(3)},
        {"pos empty substring", "string_pos", {"", "abc"}, N(0)},
        {"pos in empty text", "string_pos", {"a", ""}, N(0)},
        {"pos missing", "string_pos", {"x", "abc"}, N(0)},
        {"pos longer than text", "string_pos", {"abcd", "abc"}, N(0)},
        {"pos counts characters", "string_pos", {kEuro + "b", "a" + kE + kEuro + "b"}, N(3)},
        {"count overlapping", "string_count", {"aa", "aaaa"}, N(3)},
        {"count overlapping odd", "string_count", {"aba", "ababa"}, N(2)},
        {"count plain", "string_count", {"ab", "abab"}, N(2)},
        {"count missing", "string_count", {"x", "abc"}, N(0)},
        {"count in empty text", "string_count", {"a", ""}, N(0)},
        {"count empty in empty", "string_count", {"", ""}, N(0)},
        {"count empty substring is the length", "string_count", {"", "a" + kEuro + "b"}, N(3)},
        {"count multi-byte", "string_count", {kEuro, kEuro + kEuro + "x" + kEuro}, N(3)},
        {"count overlapping multi-byte", "string_count", {kE + kE, kE + kE + kE}, N(2)},
    });
}

// ------------------------------------------------------------------ editing

TEST_F(StringBuiltins, DeleteAndInsert) {
    const std::string mixed = "a" + kEuro + "b";
    // Deleting does not clamp its index: one below 1 or past the end leaves the text as it was,
    // unlike string_copy, where 0 counts as 1. Only the count is cut to what remains. Inserting
    // clamps on both sides, and the new text goes before the character at the given position: 2 in
    // "abc" gives "aXbc". Its arguments are the inserted text, the target, then the index.
    CheckRows({
        {"delete middle", "string_delete", {"hello", 2, 2}, T("hlo")},
        {"delete count past the end", "string_delete", {"hello", 2, 99}, T("h")},
        {"delete largest count", "string_delete", {"hello", 2, INT_MAX}, T("h")},
        {"delete last", "string_delete", {"hello", 5, 1}, T("hell")},
        {"delete index 0 leaves the text", "string_delete", {"hello", 0, 1}, T("hello")},
        {"delete negative index leaves the text", "string_delete", {"hello", -1, 1}, T("hello")},
        {"delete past the end leaves the text", "string_delete", {"hello", 6, 1}, T("hello")},
        {"delete zero count", "string_delete", {"hello", 1, 0}, T("hello")},
        {"delete negative count", "string_delete", {"hello", 1, -1}, T("hello")},
        {"delete multi-byte", "string_delete", {mixed, 2, 1}, T("ab")},
        {"delete everything", "string_delete", {mixed, 1, 3}, T("")},
        {"insert at 1", "string_insert", {"X", "abc", 1}, T("Xabc")},
        {"insert at 0", "string_insert", {"X", "abc", 0}, T("Xabc")},
        {"insert at a negative index", "string_insert", {"X", "abc", -5}, T("Xabc")},
        {"insert middle", "string_insert", {"X", "abc", 2}, T("aXbc")},
        {"insert just past the end", "string_insert", {"X", "abc", 4}, T("abcX")},
        {"insert far past the end", "string_insert", {"X", "abc", 100}, T("abcX")},
        {"insert largest index", "string_insert", {"X", "abc", INT_MAX}, T("abcX")},
        {"insert into empty", "string_insert", {"X", "", 5}, T("X")},
        {"insert nothing", "string_insert", {"", "abc", 2}, T("abc")},
        {"insert counts characters", "string_insert", {kE, mixed, 3}, T("a" + kEuro + kE + "b")},
    });
}

TEST_F(StringBuiltins, SetByteAt) {
    // Writing a zero byte must also shorten the record: CheckRow wants the stored length to be 1
    // for the result "a". Setting half of a two-byte character is allowed and leaves bytes that
    // are not valid UTF-8. The expected text there is split into two literals because "A" would
    // otherwise be read as part of the hex escape.
    CheckRows({
        {"set a byte", "string_set_byte_at", {"abc", 2, 'X'}, T("aXc")},
        {"set the last byte", "string_set_byte_at", {"abc", 3, 'X'}, T("abX")},
        {"low 8 bits", "string_set_byte_at", {"abc", 1, 0x141}, T("Abc")},
        {"a zero byte ends the result", "string_set_byte_at", {"abc", 2, 0}, T("a")},
        {"counts bytes", "string_set_byte_at", {kE, 2, 'A'}, T("\xC3" "A")},
    });
    // The flag was cleared in SetUp, so this covers all rows above: a write inside the text
    // reports nothing.
    EXPECT_FALSE(Error_WasShown);

    struct Case {
        const char* label;
        // An Arg rather than a plain string, so that the original can be read back as c.text.text
        // and compared with the result.
        Arg text;
        int index;
    };
    const Case outOfRange[] = {
        {"index 0", "abc", 0},
        {"negative index", "abc", -1},
        {"one past the end", "abc", 4},
        {"largest index", "abc", INT_MAX},
        {"empty text", "", 1},
    };
    for (const Case& c : outOfRange) {
        SCOPED_TRACE(c.label);
        ClearReports();
        Result r = Call("string_set_byte_at", {c.text, c.index, 'X'});
        // An index out of range is not clamped here, unlike in string_byte_at: the text comes back
        // unchanged and a non-fatal report is made.
        EXPECT_EQ(r.text, c.text.text);
        EXPECT_TRUE(Error_WasShown);
        // Searches for the message instead of comparing the whole text, so whatever the report
        // routine puts around it does not matter.
        EXPECT_NE(LastReport().find("string_set_byte_at : index beyond end of string"), std::string::npos)
            << LastReport();
        EXPECT_FALSE(Error_FatalShown);
    }
    EXPECT_TRUE(CapturedErrors().empty());
}

TEST_F(StringBuiltins, RepeatAndFilters) {
    // "ab" repeated 2^30 times would take 2^31 = 2147483648 bytes, one more than INT_MAX. The
    // number -2.5 is filtered by its text form "-2.50", hence the digits "250". The filters know
    // ASCII only: the bytes D9 A3 encode a digit of another script and are dropped.
    CheckRows({
        {"repeat", "string_repeat", {"ab", 3}, T("ababab")},
        {"repeat once", "string_repeat", {"ab", 1}, T("ab")},
        {"repeat zero", "string_repeat", {"ab", 0}, T("")},
        {"repeat negative", "string_repeat", {"ab", -1}, T("")},
        {"repeat empty", "string_repeat", {"", 5}, T("")},
        {"repeat multi-byte", "string_repeat", {kEuro, 2}, T(kEuro + kEuro)},
        // The size is checked before anything is allocated: a result beyond
        // what a string can hold gives the empty string.
        {"repeat size overflow", "string_repeat", {"abcd", INT_MAX}, T("")},
        {"repeat just beyond the limit", "string_repeat", {"ab", 1 << 30}, T("")},
        {"letters", "string_letters", {"a1-B2" + kE + "z"}, T("aBz")},
        {"digits", "string_digits", {"a1-B2" + kE + "9"}, T("129")},
        {"letters and digits", "string_lettersdigits", {"a1-B2" + kE + "_"}, T("a1B2")},
        {"digits of a number's text", "string_digits", {-2.5}, T("250")},
        {"letters of empty", "string_letters", {""}, T("")},
        {"non-ASCII digits dropped", "string_digits", {"\xD9\xA3" "3"}, T("3")},
    });
}

TEST_F(StringBuiltins, Replace) {
    // After a match the search resumes behind it, in the original text: "aaa" with "aa" becomes
    // "b" plus the remaining "a". This differs from string_count, which counts overlapping
    // matches. Inserted text is not searched again, so replacing "a" by "aa" ends. An empty
    // substring matches nothing and leaves the text alone.
    CheckRows({
        {"replace_all removes", "string_replace_all", {"a-b-c", "-", ""}, T("abc")},
        {"replace first only", "string_replace", {"a-b-c", "-", ""}, T("ab-c")},
        {"replace first of several", "string_replace", {"hello", "l", "L"}, T("heLlo")},
        {"replace_all left to right, no overlap", "string_replace_all", {"aaa", "aa", "b"}, T("ba")},
        {"replace_all never searches newstr", "string_replace_all", {"aaa", "a", "aa"}, T("aaaaaa")},
        {"replace_all whole text", "string_replace_all", {"abc", "abc", ""}, T("")},
        {"replace_all growing", "string_replace_all", {"x-y", "-", "<-->"}, T("x<-->y")},
        {"replace in empty text", "string_replace", {"", "a", "b"}, T("")},
        {"replace_all empty substring", "string_replace_all", {"abc", "", "x"}, T("abc")},
        {"replace missing", "string_replace", {"abc", "x", "y"}, T("abc")},
        {"replace_all multi-byte", "string_replace_all", {"a" + kEuro + "b" + kEuro, kEuro, kE},
         T("a" + kE + "b" + kE)},
        {"replace_all at the end", "string_replace_all", {"abab", "b", "c"}, T("acac")},
    });
}

TEST_F(StringBuiltins, ReplaceAllOutgrowsItsFirstBlock) {
    // Each of the 1000 characters becomes 10, so the result is ten times the input. A buffer sized
    // from the input would be far too small, and the stored length must follow the growth.
    std::string text(1000, 'a');
    Result r = Call("string_replace_all", {text, "a", "0123456789"});
    EXPECT_EQ(r.text.size(), 10000u);
    EXPECT_EQ(r.text.substr(0, 20), "01234567890123456789");
    EXPECT_EQ(r.recordLength, 10000);
}

TEST_F(StringBuiltins, HashToNewline) {
    // A hash stays when the character directly before it is a backslash, and the backslash stays
    // as well. Two backslashes do not cancel each other: the hash after them is still kept. In \##
    // only the first hash is protected, as the second follows a hash. Values that are not strings
    // are first turned into their text form.
    CheckRows({
        {"hash becomes CR LF", "string_hash_to_newline", {"a#b"}, T("a\r\nb")},
        {"two hashes", "string_hash_to_newline", {"##"}, T("\r\n\r\n")},
        {"backslash keeps the hash and stays", "string_hash_to_newline", {"a\\#b"}, T("a\\#b")},
        {"backslash marks only the next character", "string_hash_to_newline", {"\\a#"}, T("\\a\r\n")},
        {"escaped hash then plain hash", "string_hash_to_newline", {"\\##"}, T("\\#\r\n")},
        {"two backslashes", "string_hash_to_newline", {"\\\\#"}, T("\\\\#")},
        {"after multi-byte", "string_hash_to_newline", {kEuro + "#" + kE}, T(kEuro + "\r\n" + kE)},
        {"empty", "string_hash_to_newline", {""}, T("")},
        {"string without a record", "string_hash_to_newline", {Arg(Arg::NullText)}, T("")},
        {"number's text form", "string_hash_to_newline", {12}, T("12")},
        {"array's text form", "string_hash_to_newline", {Arg(Arg::Array)}, T("{ { 1,2 },  }")},
        {"undefined's text form", "string_hash_to_newline", {Arg(Arg::Undefined)}, T("undefined")},
    });
}

// ------------------------------------------------------------------ case mapping

class StringCaseMapping : public StringBuiltins {
protected:
    // The tests below change LC_ALL for the whole process, so its value is saved here. It is
    // copied into a string because the pointer from getenv may no longer be valid after setenv.
    void SetUp() override {
        StringBuiltins::SetUp();
        const char* old = getenv("LC_ALL");
        hadLcAll_ = old != nullptr;
        if (old) oldLcAll_ = old;
    }
    void TearDown() override {
        // An unset variable and one set to an empty value are different states, so the flag
        // decides whether to restore or to remove it. TearDown also runs when a test has failed.
        if (hadLcAll_) setenv("LC_ALL", oldLcAll_.c_str(), 1);
        else unsetenv("LC_ALL");
    }
    bool hadLcAll_ = false;
    std::string oldLcAll_;
};

TEST_F(StringCaseMapping, UserLocaleMapsBeyondAscii) {
    // Has to precede the calls, as the builtins are expected to follow the user's locale at that
    // time. The next test wants another mapping under another LC_ALL, so a locale remembered from
    // the first call would break one of them when both run in one process.
    setenv("LC_ALL", "C.UTF-8", 1);
    // Mapping is one character to one character, which is why sharp s stays instead of becoming
    // "SS". In the first growing row two characters go from 4 bytes to 6.
    CheckRows({
        {"lower ASCII", "string_lower", {"HeLLo, World 1!"}, T("hello, world 1!")},
        {"upper ASCII", "string_upper", {"HeLLo, World 1!"}, T("HELLO, WORLD 1!")},
        {"lower Latin-1", "string_lower", {"\xC3\x80\xC3\x89\xC3\x8E"}, T("\xC3\xA0\xC3\xA9\xC3\xAE")},
        {"upper Latin-1", "string_upper", {"\xC3\xA0\xC3\xA9\xC3\xAE"}, T("\xC3\x80\xC3\x89\xC3\x8E")},
        {"upper Greek", "string_upper", {"\xCE\xB1\xCE\xB2"}, T("\xCE\x91\xCE\x92")},
        {"sharp s has no single upper case", "string_upper", {"stra\xC3\x9F" "e"}, T("STRA\xC3\x9F" "E")},
        // Mapped characters may need more bytes than the originals: the
        // output is sized from the mapped characters.
        {"lower grows 2 to 3 bytes", "string_lower", {"\xC8\xBA\xC8\xBA"}, T("\xE2\xB1\xA5\xE2\xB1\xA5")},
        {"upper grows 2 to 3 bytes", "string_upper", {"x\xC9\x90"}, T("X\xE2\xB1\xAF")},
        {"symbols stay", "string_upper", {kEuro + kFace}, T(kEuro + kFace)},
        {"empty", "string_lower", {""}, T("")},
        {"number's text form", "string_upper", {2.5}, T("2.50")},
    });
}

TEST_F(StringCaseMapping, UnusableLocaleMapsAsciiOnly) {
    // Names a locale that is not expected to exist. Mapping must then still work for ASCII and
    // pass the bytes of other characters through unchanged, without an error.
    setenv("LC_ALL", "xx_NOWHERE.UTF-8", 1);
    CheckRows({
        {"lower", "string_lower", {"AB\xC3\x89"}, T("ab\xC3\x89")},
        {"upper", "string_upper", {"ab\xC3\xA9"}, T("AB\xC3\xA9")},
    });
}

TEST_F(StringCaseMapping, ProcessLocaleIsNeverChanged) {
    setenv("LC_ALL", "C.UTF-8", 1);
    // A null locale argument only asks for the current setting. The answer is copied because a
    // later setlocale call may overwrite the buffer it points to.
    const std::string before = setlocale(LC_ALL, nullptr);
    // Another thread watches the process locale while the main thread maps.
    std::atomic<bool> done{false};
    // The watcher only counts, and the main thread does the checking after the join. Both
    // variables are atomic because the two threads use them at the same time.
    std::atomic<int> changes{0};
    std::thread watcher([&] {
        while (!done.load()) {
            const char* now = setlocale(LC_ALL, nullptr);
            // The null test comes first because comparing a std::string with a null pointer is
            // undefined. The comparison is by content, not by address.
            if (!now || before != now) changes.fetch_add(1);
        }
    });
    // Repeated 400 calls in all, to give the watcher a fair chance of seeing even a brief switch
    // of the locale. The checks here are non-fatal on purpose: leaving the function before the
    // join would destroy a running thread object and end the process.
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(Call("string_upper", {"\xC3\xA9t\xC3\xA9"}).text, "\xC3\x89T\xC3\x89");
        EXPECT_EQ(Call("string_lower", {"\xC3\x89T\xC3\x89"}).text, "\xC3\xA9t\xC3\xA9");
    }
    done = true;
    // The join must come before the count is read, so that it is final, and before done, changes
    // and before go out of scope, since the watcher holds references to them.
    watcher.join();
    EXPECT_EQ(changes.load(), 0);
    EXPECT_EQ(before, setlocale(LC_ALL, nullptr));
}

// ------------------------------------------------------------------ hostile inputs

// Every text builtin over texts that end inside a multi-byte character or
// hold stray bytes, with extreme positions and counts: nothing may read past
// a text's NUL or write past a buffer (the sanitizer build checks), every
// string result is a proper NUL-terminated text, and no error is reported.
TEST_F(StringBuiltins, HostileInputsStayInBounds) {
    struct Signature {
        const char* name;
        const char* args;  // S a text, I a position or count
    };
    // The letters in args drive both the choice of list and the number of loops below, so a new
    // entry only needs the right signature. real is not listed: on text it cannot parse it raises
    // an error, and the check at the end wants none.
    const Signature builtins[] = {
        {"string", "S"},           {"ord", "S"},
        {"string_length", "S"},    {"string_byte_length", "S"},
        {"string_pos", "SS"},      {"string_copy", "SII"},
        {"string_char_at", "SI"},  {"string_ord_at", "SI"},
        {"string_byte_at", "SI"},  {"string_delete", "SII"},
        {"string_insert", "SSI"},  {"string_lower", "S"},
        {"string_upper", "S"},     {"string_repeat", "SI"},
        {"string_letters", "S"},   {"string_digits", "S"},
        {"string_lettersdigits", "S"}, {"string_replace", "SSS"},
        {"string_replace_all", "SSS"}, {"string_count", "SS"},
        {"string_hash_to_newline", "S"}, {"chr", "I"},
        {"ansi_char", "I"},        {"string_format", "III"},
    };
    // Among these are lead bytes that promise more than follows, such as F0 alone or E2 82,
    // continuation bytes with no lead, bytes that cannot start a character, and lead bytes
    // followed by ASCII. A walk that trusts the lead byte for the length would step over the
    // terminating NUL.
    const std::vector<std::string> texts = {
        "",           "\xF0",          "\xE2\x82",    "a\xC3",       "\x80",      "\xFF\xFE\xFD",
        "\xF7\xBF\xBF", "#\\\xE2",     "a\x80\x80",   "\xF8\x41\x42", "aa" + kFace, "\xC3" "A#",
    };
    const std::vector<int> numbers = {INT_MIN, -1, 0, 1, 2, 3, 5, INT_MAX};
    for (const Signature& b : builtins) {
        const size_t arity = strlen(b.args);
        // Every combination of the lists, counted like an odometer.
        std::vector<size_t> at(arity, 0);
        for (bool more = true; more;) {
            std::vector<Arg> args;
            std::string label = b.name;
            for (size_t k = 0; k < arity; ++k) {
                if (b.args[k] == 'S') {
                    args.emplace_back(texts[at[k]]);
                    label += " \"" + Escape(texts[at[k]]) + "\"";
                } else {
                    // Passed as an int, so it becomes a real argument; a double holds both INT_MIN
                    // and INT_MAX exactly.
                    args.emplace_back(numbers[at[k]]);
                    label += " " + std::to_string(numbers[at[k]]);
                }
            }
            Result r = Call(b.name, args);
            if (r.kind == VALUE_STRING) {
                EXPECT_EQ(r.recordLength, static_cast<int32_t>(r.text.size())) << label;
                EXPECT_EQ(strlen(r.text.c_str()), r.text.size()) << label;
            } else {
                EXPECT_EQ(r.kind, VALUE_REAL) << label;
            }
            // Advances the first index and carries into the next when it wraps. For "SI" there are
            // 12 texts and 8 numbers, 96 calls: (11, 0) is followed by (0, 1), and after (11, 7)
            // both wrap, more stays false and the loop ends. The list chosen for the size must be
            // the one used above to build the argument.
            more = false;
            for (size_t k = 0; k < arity && !more; ++k) {
                const size_t size = b.args[k] == 'S' ? texts.size() : numbers.size();
                if (++at[k] < size) more = true;
                else at[k] = 0;
            }
        }
    }
    // Looked at once, after all combinations. A failure here does not tell which call raised the
    // error; the captured messages have to show that.
    EXPECT_TRUE(CapturedErrors().empty());
}

TEST_F(StringBuiltins, CutShortCharacterEndsTheText) {
    // A lead byte of three bytes followed by only one: the walk stops at the
    // NUL, so the text is one character after "ab".
    const std::string cut = "ab\xE2\x82";
    // The text has four bytes but three characters. Position 4 is therefore past the end for the
    // character functions, while string_byte_at still counts four bytes and answers 10 with the
    // last one, 0x82. Copying the incomplete character must hand on its two bytes unrepaired.
    CheckRows({
        {"length", "string_length", {cut}, N(3)},
        {"past the cut character", "string_char_at", {cut, 4}, T("")},
        {"ord_at past it", "string_ord_at", {cut, 4}, N(-1)},
        {"copy beyond", "string_copy", {cut, 4, 5}, T("")},
        {"copy the cut character keeps its bytes", "string_copy", {cut, 3, 5}, T("\xE2\x82")},
        {"byte_at past the end is the last byte", "string_byte_at", {cut, 10}, N(0x82)},
        {"count", "string_count", {"", cut}, N(3)},
    });
}

}  // namespace
