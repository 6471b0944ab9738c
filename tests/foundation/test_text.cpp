/*
 * Checks UTF-8 reading, writing, comparing and searching, integer formatting and the rewriting of
 * legacy newlines against exact bytes and results. Decoding, encoding and newline rewriting run as
 * parameterized suites with one named test for each table row, while the other tests loop over
 * local arrays or call the function directly. Many rows hold malformed UTF-8, because the decoder
 * gives a value for such bytes instead of refusing them, and callers see that value. The newline
 * tests depend on the global Game_LayerEra, so they set it before they call the converter.
 */
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/text.h"

#include "runtime/runtime.h"

namespace {

// The bytes of a text plus its terminator in a block of exactly that size, so
// that the sanitizer sees any read past the terminator.
std::unique_ptr<char[]> ExactText(const std::string& bytes) {
    std::unique_ptr<char[]> block(new char[bytes.size() + 1]);
    memcpy(block.get(), bytes.data(), bytes.size());
    block[bytes.size()] = '\0';
    return block;
}

// One decoder input with the code point it must give and the number of bytes the cursor must move.
// For a cut form the advance is smaller than the length the lead byte announces.
struct DecodeCase {
    const char* name;
    std::string bytes;
    uint32_t codePoint;
    int advance;
};

// Continuation bytes are masked, not checked: C3 29 gives 3 << 6 | 0x29 = 0xE9. A lead of F8 or
// above falls into the three-byte form, so F8 81 81 gives 8 << 12 | 1 << 6 | 1 = 0x8041. When the
// terminator cuts a form, the missing bits stay zero and the cursor stops on the terminator: E2 82
// gives 2 << 12 | 2 << 6 = 0x2080 after two bytes.
const DecodeCase kDecode[] = {
    {"ascii", "A", 0x41, 1},
    {"two_byte", "\xC3\xA9", 0xE9, 2},
    {"three_byte_euro", "\xE2\x82\xAC", 0x20AC, 3},
    {"four_byte", "\xF0\x9F\x98\x80", 0x1F600, 4},
    {"four_byte_top_of_21_bits", "\xF7\xBF\xBF\xBF", 0x1FFFFF, 4},
    {"overlong_two_byte_not_rejected", "\xC1\x81", 0x41, 2},
    {"lead_F8_reads_as_three_byte", "\xF8\x81\x81", 0x8041, 3},
    {"lead_FF_reads_as_three_byte", "\xFF\xBF\xBF", 0xFFFF, 3},
    {"stray_continuation_bit5_clear_is_two_byte", "\x80\x41", 0x01, 2},
    {"stray_continuation_bit5_set_is_three_byte", "\xA0\x41\x41", 0x41, 3},
    {"following_byte_gives_low_six_bits_only", "\xC3\x29", 0xE9, 2},
    {"three_byte_cut_by_terminator", "\xE2\x82", 0x2080, 2},
    {"lead_alone_before_terminator", "\xC3", 0xC0, 1},
    {"four_byte_cut_after_lead", "\xF0", 0, 1},
    {"terminator", "", 0, 1},
};

class Utf8Decode : public testing::TestWithParam<DecodeCase> {};

TEST_P(Utf8Decode, Table) {
    const DecodeCase& c = GetParam();
    auto text = ExactText(c.bytes);
    const char* cursor = text.get();
    EXPECT_EQ(UTF8_DecodeChar(&cursor), c.codePoint);
    EXPECT_EQ(cursor - text.get(), c.advance);
}

// The row name becomes part of the test name, so it must be unique in the table and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Text, Utf8Decode, testing::ValuesIn(kDecode),
                         [](const testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

struct EncodeCase {
    const char* name;
    uint32_t codePoint;
    std::string bytes;
};

// The rows stand on both sides of each change of length: 0x7F and 0x80, 0x7FF and 0x800, 0xFFFF
// and 0x10000. The nul row builds its string from a count and a character, since a plain literal
// would end at the zero byte and give no bytes. In the last row bit 21 is lost, so 0x3FFFFF is
// written like 0x1FFFFF.
const EncodeCase kEncode[] = {
    {"ascii", 0x41, "A"},
    {"nul", 0, std::string(1, '\0')},
    {"last_one_byte", 0x7F, "\x7F"},
    {"first_two_byte", 0x80, "\xC2\x80"},
    {"last_two_byte", 0x7FF, "\xDF\xBF"},
    {"first_three_byte", 0x800, "\xE0\xA0\x80"},
    {"euro", 0x20AC, "\xE2\x82\xAC"},
    {"last_three_byte", 0xFFFF, "\xEF\xBF\xBF"},
    {"first_four_byte", 0x10000, "\xF0\x90\x80\x80"},
    {"top_of_21_bits", 0x1FFFFF, "\xF7\xBF\xBF\xBF"},
    {"bits_above_20_dropped", 0x3FFFFF, "\xF7\xBF\xBF\xBF"},
};

class Utf8Encode : public testing::TestWithParam<EncodeCase> {};

TEST_P(Utf8Encode, Table) {
    const EncodeCase& c = GetParam();
    char buffer[8];
    // The filler makes an untouched byte recognizable. The longest form takes four of the eight
    // bytes, so the byte after it can still be checked.
    memset(buffer, 0x55, sizeof buffer);
    char* cursor = buffer;
    UTF8_EncodeChar(&cursor, c.codePoint);
    ASSERT_EQ(cursor - buffer, static_cast<long>(c.bytes.size()));
    EXPECT_EQ(std::string(buffer, c.bytes.size()), c.bytes);
    EXPECT_EQ(buffer[c.bytes.size()], 0x55);  // no terminator written
}

INSTANTIATE_TEST_SUITE_P(Text, Utf8Encode, testing::ValuesIn(kEncode),
                         [](const testing::TestParamInfo<EncodeCase>& info) { return std::string(info.param.name); });

// The range has no gap for the surrogates 0xD800 to 0xDFFF: they must survive the round trip like
// other values.
TEST(Text, EncodeThenDecodeRoundTripsEvery21BitCodePoint) {
    for (uint32_t cp = 1; cp <= 0x1FFFFF; ++cp) {
        // Four bytes for the longest form and one for the terminator.
        char buffer[5];
        char* end = buffer;
        UTF8_EncodeChar(&end, cp);
        *end = '\0';
        const char* cursor = buffer;
        uint32_t back = UTF8_DecodeChar(&cursor);
        // The cursor must also land where the encoder stopped. The loop ends at the first
        // mismatch, or a broken encoder would report up to two million failures.
        if (back != cp || cursor != end) {
            ADD_FAILURE() << "code point 0x" << std::hex << cp;
            break;
        }
    }
}

// The length is the number of decoding steps, not of well-formed characters. The cut form after
// "ab" counts as one, giving 3, and 0x80 takes the 'a' with it, so "\x80" "ab" gives 2.
TEST(Text, LengthCountsCodePointsAndStopsAtTheTerminator) {
    struct {
        const char* name;
        std::string bytes;
        int length;
    } cases[] = {
        {"empty", "", 0},
        {"a_e_acute_euro", "a\xC3\xA9\xE2\x82\xAC", 3},
        {"emoji", "\xF0\x9F\x98\x80!", 2},
        {"cut_form_at_end", "ab\xE2\x82", 3},
        {"stray_continuation_swallows_next_byte", "\x80" "ab", 2},
    };
    for (const auto& c : cases) {
        auto text = ExactText(c.bytes);
        EXPECT_EQ(UTF8_Length(text.get()), c.length) << c.name;
    }
}

// A text of more than 2^31 characters without holding 2 GiB: one 1 MiB block
// of 'a' mapped over and over into one reserved range, then one more page
// whose first byte ends the text. Counting it must not overflow.
TEST(Text, LengthOfATextPastTwoToThe31CharactersIsCountedIn64Bits) {
    const size_t block = size_t{1} << 20;
    // 2^31 / 2^20 + 1 = 2049 blocks.
    const size_t blocks = (size_t{1} << 31) / block + 1;  // 2^31 + 2^20 characters
    const long page = sysconf(_SC_PAGESIZE);
    const int fd = memfd_create("long_text", 0);
    if (fd < 0) GTEST_SKIP() << "memfd_create is not available here";
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(block)), 0);
    void* filled = mmap(nullptr, block, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ASSERT_NE(filled, MAP_FAILED);
    memset(filled, 'a', block);
    munmap(filled, block);
    const size_t total = blocks * block + static_cast<size_t>(page);
    // Reserving the whole range first keeps the pieces contiguous, and the MAP_FIXED calls below
    // then replace only pages that belong to this reservation.
    char* base = static_cast<char*>(mmap(nullptr, total, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0));
    ASSERT_NE(base, static_cast<char*>(MAP_FAILED));
    bool mapped = true;
    for (size_t i = 0; i < blocks && mapped; ++i)
        mapped = mmap(base + i * block, block, PROT_READ, MAP_SHARED | MAP_FIXED, fd, 0) != MAP_FAILED;
    char* end = base + blocks * block;
    // The end needs a private page of its own: a zero written into the shared block would show up
    // in every copy of it and end the text early.
    mapped = mapped && mmap(end, static_cast<size_t>(page), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED;
    // The mappings keep the memory file alive after its descriptor is closed.
    close(fd);
    ASSERT_TRUE(mapped);
    end[0] = '\0';
    const int64_t length = UTF8_Length(base);
    munmap(base, total);
    EXPECT_EQ(length, static_cast<int64_t>(blocks * block));
    EXPECT_GT(length, int64_t{INT32_MAX});
}

// The result is the difference of the first two code points that differ, with 0 standing for a
// text that has ended: "ab" against "abc" gives 0 - 'c' = -99. The limit n counts characters, not
// bytes, so n = 1 covers the whole three-byte euro sign.
TEST(Text, CompareN) {
    struct {
        const char* name;
        const char* a;
        const char* b;
        int n;
        int expected;
    } cases[] = {
        {"equal_prefix", "hello", "help", 3, 0},
        {"difference_is_code_point_delta", "hello", "help", 4, 'l' - 'p'},
        {"both_end_together", "ab", "ab", 10, 0},
        {"a_ended_counts_zero", "ab", "abc", 3, -'c'},
        {"b_ended_counts_zero", "abc", "ab", 5, 'c'},
        {"multibyte_delta", "\xE2\x82\xAC", "\xC3\xA9", 1, 0x20AC - 0xE9},
        {"zero_count", "x", "y", 0, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(UTF8_CompareN(c.a, c.b, c.n), c.expected) << c.name;
}

// Only zero or nonzero is checked, not the sign. The accented letter is the same on both sides, so
// it shows that multibyte text compares equal to itself, not that its case is folded.
TEST(Text, CompareNoCase) {
    EXPECT_EQ(UTF8_CompareNoCase("Hello World", "hELLO wORLD"), 0);
    EXPECT_EQ(UTF8_CompareNoCase("caf\xC3\xA9", "CAF\xC3\xA9"), 0);
    EXPECT_NE(UTF8_CompareNoCase("abc", "abd"), 0);
    EXPECT_NE(UTF8_CompareNoCase("abc", "ab"), 0);
    EXPECT_NE(UTF8_CompareNoCase("ab", "abc"), 0);
    EXPECT_EQ(UTF8_CompareNoCase("", ""), 0);
}

TEST(Text, FindSubstring) {
    // The literal is split because a hex escape takes in every hex digit that follows, and 'a',
    // 'b' and 'c' are hex digits. Offsets count bytes: x is at 0, the euro sign at 1 to 3 and the
    // first "abc" at 4.
    const char* text = "x\xE2\x82\xAC" "abcabc";
    struct {
        const char* name;
        const char* haystack;
        const char* pattern;
        int offset;  // -1: not found
    } cases[] = {
        {"first_match", text, "abc", 4},
        {"multibyte_pattern", text, "\xE2\x82\xAC" "a", 1},
        {"match_at_end", text, "cabc", 6},
        {"longer_than_rest", text, "abcabcd", -1},
        {"absent", text, "zz", -1},
        {"empty_pattern_matches_start", text, "", 0},
        {"empty_text_gives_null", "", "", -1},
        {"empty_text_with_pattern", "", "a", -1},
    };
    for (const auto& c : cases) {
        const char* found = UTF8_FindSubstring(c.haystack, c.pattern);
        if (c.offset < 0) EXPECT_EQ(found, nullptr) << c.name;
        else EXPECT_EQ(found, c.haystack + c.offset) << c.name;
    }
}

// Either of the two characters may match and the later position wins; passing the same one twice
// searches for it alone. The accented letter fills bytes 5 and 6, which puts the dot at 7.
TEST(Text, FindLastOf) {
    const char* path = "a/b\\c\xC3\xA9.d";
    EXPECT_EQ(UTF8_FindLastOf(path, '/', '\\'), path + 3);
    EXPECT_EQ(UTF8_FindLastOf(path, '/', '/'), path + 1);
    EXPECT_EQ(UTF8_FindLastOf(path, '.', '.'), path + 7);
    EXPECT_EQ(UTF8_FindLastOf(path, 'z', 'y'), nullptr);
    EXPECT_EQ(UTF8_FindLastOf(path, 0, 'z'), path + strlen(path));  // 0 matches the terminator
    EXPECT_EQ(UTF8_FindLastOf(path, 0xC3, 0xA9), nullptr);  // only 0-127 can match
    EXPECT_EQ(UTF8_FindLastOf("", '/', '\\'), nullptr);
}

// INT32_MIN has no positive counterpart in 32 bits, so its digits cannot come from a plain
// negation. In base 2 it is also the longest result: a sign, 32 digits and the terminator make 34
// bytes, which the buffer size must cover.
TEST(Text, IntToStringBase) {
    struct {
        int32_t value;
        int base;
        const char* expected;
    } cases[] = {
        {255, 16, "ff"},
        {-10, 2, "-1010"},
        {0, 10, "0"},
        {-1, 10, "-1"},
        {INT32_MAX, 36, "zik0zj"},
        {-35, 36, "-z"},
        {INT32_MIN, 10, "-2147483648"},
        {INT32_MIN, 2, "-10000000000000000000000000000000"},
        {INT32_MIN, 16, "-80000000"},
        {12345, 37, ""},
        {12345, 1, ""},
        {12345, 0, ""},
        {12345, -2, ""},
    };
    for (const auto& c : cases) {
        char buffer[IntToStringBase_BufferSize];
        // With the buffer full of 'X', a missing terminator shows up in the string comparison.
        memset(buffer, 'X', sizeof buffer);
        EXPECT_EQ(IntToStringBase(c.value, buffer, c.base), buffer);
        EXPECT_STREQ(buffer, c.expected) << c.value << " base " << c.base;
    }
}

// The count is the number of characters in the result, not of bytes: "a#b" gives 3, and a two-byte
// letter counts as one.
struct NewlineCase {
    const char* name;
    std::string in;
    std::string out;
    int count;
};

// A backslash matters only right before a hash. In two backslashes and a hash the first is copied
// and the second joins the hash into a literal one, so two characters remain. The rewrite must fit
// in the text's own block: C1 81 shrinks to 'A', but the cut form E2 82 decodes to 0x2080, which
// would need three bytes, so its two bytes are kept as they are.
const NewlineCase kNewlines[] = {
    {"hash_becomes_newline", "a#b", "a\nb", 3},
    {"backslash_hash_is_one_hash", "\\#", "#", 1},
    {"backslash_two_hashes", "\\##", "#\n", 2},
    {"two_backslashes_then_hash", "\\\\#", "\\#", 2},
    {"multibyte_kept", "\xC3\xA9#\xE2\x82\xAC", "\xC3\xA9\n\xE2\x82\xAC", 3},
    {"overlong_form_reencoded", "\xC1\x81#", "A\n", 2},
    {"cut_form_kept_without_growing", "a#\xE2\x82", "a\n\xE2\x82", 3},
    {"empty", "", "", 0},
    {"no_hash", "plain text", "plain text", 10},
};

class LegacyNewlines : public testing::TestWithParam<NewlineCase> {};

TEST_P(LegacyNewlines, RewrittenInPlaceBeforeTheLayerEra) {
    const NewlineCase& c = GetParam();
    Game_LayerEra = false;
    auto text = ExactText(c.in);
    EXPECT_EQ(ConvertLegacyNewlines(text.get()), c.count);
    EXPECT_EQ(std::string(text.get()), c.out);
}

INSTANTIATE_TEST_SUITE_P(Text, LegacyNewlines, testing::ValuesIn(kNewlines),
                         [](const testing::TestParamInfo<NewlineCase>& info) { return std::string(info.param.name); });

// The count of 5 takes in the backslash and both hashes. A rewrite would have joined the backslash
// and the second hash and given 4.
TEST(Text, LegacyNewlinesOnlyCountedInTheLayerEra) {
    Game_LayerEra = true;
    char text[] = "a#\\#\xC3\xA9";
    EXPECT_EQ(ConvertLegacyNewlines(text), 5);
    EXPECT_STREQ(text, "a#\\#\xC3\xA9");
    // Sets the flag back to false so that later tests do not start in the layer era.
    Game_LayerEra = false;
    EXPECT_EQ(ConvertLegacyNewlines(nullptr), 0);
}

}  // namespace
