// The position-taking text builtins on one string value held across many
// calls, as a scan loop holds it: every answer must equal a fresh walk of the
// text from its start, whatever order the positions come in, for texts of
// single-byte characters, of longer characters, of malformed forms, and for
// a string freed and made again at the same place with other characters.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/text.h"
#include "script/builtins/builtins_string.h"
#include "script/function_table.h"
#include "script/value.h"

namespace {

BuiltinHandler Handler(const char* name) {
    static bool registered = false;
    if (!registered) {
        String_RegisterConversions();
        String_RegisterFunctions();
        registered = true;
    }
    int32_t number = -1;
    BuiltinHandler handler = nullptr;
    if (Code_Function_Find(name, &number)) Function_GetEntry(number, nullptr, &handler, nullptr);
    return handler;
}

// Calls a builtin on the held text and up to two numbers.
struct Caller {
    RValue args[3];
    explicit Caller(const std::string& text) {
        RValue_SetUndefined(&args[0]);
        ZVCreateString(&args[0], text.c_str());
    }
    ~Caller() { RValue_Free(&args[0]); }
    RValue Call(const char* name, double a = 0, double b = 0) {
        RValue_SetReal(&args[1], a);
        RValue_SetReal(&args[2], b);
        RValue result;
        RValue_SetReal(&result, 0);
        Handler(name)(&result, nullptr, nullptr, 3, args);
        return result;
    }
    std::string Text(const char* name, double a, double b = 0) {
        RValue r = Call(name, a, b);
        std::string s = r.kind == VALUE_STRING && r.str && r.str->text ? r.str->text : "<not text>";
        RValue_Free(&r);
        return s;
    }
    double Number(const char* name, double a = 0) { return Call(name, a).real; }
};

// The characters of a text as the decoder steps over them, each with its
// code point: the reference every answer is checked against.
struct Walked {
    std::vector<std::string> forms;
    std::vector<double> codes;
};
Walked Walk(const std::string& text) {
    Walked w;
    for (const char* p = text.c_str(); *p;) {
        const char* start = p;
        w.codes.push_back(UTF8_DecodeChar(&p));
        w.forms.emplace_back(start, p);
    }
    return w;
}

std::string Encoded(double code) {
    char out[5] = {};
    char* cursor = out;
    UTF8_EncodeChar(&cursor, static_cast<uint32_t>(code));
    return out;
}

struct Text {
    const char* name;
    std::string bytes;
};

const Text kTexts[] = {
    {"empty", ""},
    {"single-byte", "The quick brown fox, 0123456789!"},
    {"two-byte", "\xC3\xA9t\xC3\xA9 \xC3\xA0 la plage"},
    {"three and four bytes", "\xE2\x82\xAC" "a" "\xF0\x9F\x98\x80" "b" "\xE6\x97\xA5\xE6\x9C\xAC"},
    {"malformed forms", "a\x80" "b\xC3" "c\xFF\xFE" "d\xE2\x82"},
    {"cut short at the end", "xyz\xF0\x9F"},
};

// Positions in the order a loop asks them: forward, backward, jumping, and
// beyond both ends.
std::vector<int> Orders(int n) {
    std::vector<int> order;
    for (int i = 1; i <= n + 1; ++i) order.push_back(i);
    for (int i = n + 1; i >= -1; --i) order.push_back(i);
    for (int i = 0; i < 3 * n + 3; ++i) order.push_back((i * 7) % (n + 3) - 1);
    return order;
}

TEST(StringPositions, EveryAnswerMatchesAFreshWalkInAnyOrder) {
    for (const Text& t : kTexts) {
        SCOPED_TRACE(t.name);
        const Walked w = Walk(t.bytes);
        const int n = static_cast<int>(w.codes.size());
        Caller held(t.bytes);
        EXPECT_EQ(held.Number("string_length"), n);
        EXPECT_EQ(held.Number("string_byte_length"), static_cast<double>(t.bytes.size()));
        for (int index : Orders(n)) {
            SCOPED_TRACE(index);
            const int k = index < 1 ? 0 : index - 1;  // below 1 reads as 1
            const bool inside = k < n;
            EXPECT_EQ(held.Text("string_char_at", index), inside ? Encoded(w.codes[k]) : "");
            EXPECT_EQ(held.Number("string_ord_at", index), inside ? w.codes[k] : -1.0);
            const int64_t bytes = static_cast<int64_t>(t.bytes.size());
            const int64_t at = bytes == 0 ? -1 : (k < bytes ? k : bytes - 1);
            EXPECT_EQ(held.Number("string_byte_at", index),
                      at < 0 ? 0.0 : static_cast<double>(static_cast<unsigned char>(t.bytes[at])));
            std::string copy;
            for (int c = k; c < k + 3 && c < n; ++c) copy += w.forms[c];
            EXPECT_EQ(held.Text("string_copy", index, 3), copy);
            EXPECT_EQ(held.Number("string_length"), n);
        }
    }
}

// A record freed while its last position is remembered, then texts of the
// same byte length made over and over (so the same addresses come back):
// nothing learned about the old text may answer for the new one.
TEST(StringPositions, AStringMadeWhereAnotherWasFreedStartsAfresh) {
    const std::string texts[] = {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", "abcdefgh", "\xE2\x82\xAC" "ab\xE2\x82\xAC" "cd"};
    for (int round = 0; round < 60; ++round) {
        const std::string& text = texts[round % 3];
        const Walked w = Walk(text);
        Caller held(text);
        const int last = static_cast<int>(w.codes.size());
        SCOPED_TRACE(round);
        EXPECT_EQ(held.Number("string_length"), last);
        EXPECT_EQ(held.Number("string_ord_at", last), w.codes[last - 1]);
        EXPECT_EQ(held.Text("string_char_at", 2), w.forms[1]);
    }
}

// A number argument is read through its text form; nothing is remembered
// for it and the answers are those of the text.
TEST(StringPositions, NumbersAreReadThroughTheirText) {
    RValue args[2];
    RValue_SetReal(&args[0], 12345);
    RValue_SetReal(&args[1], 3);
    RValue result;
    RValue_SetReal(&result, 0);
    Handler("string_char_at")(&result, nullptr, nullptr, 2, args);
    ASSERT_EQ(RValue_Kind(&result), VALUE_STRING);
    EXPECT_STREQ(result.str->text, "3");
    RValue_Free(&result);
    RValue_SetReal(&result, 0);
    Handler("string_length")(&result, nullptr, nullptr, 1, args);
    EXPECT_EQ(result.real, 5);
}

}  // namespace
