#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/digests.h"

namespace {

std::string Sha1Hex(const SHA1Context& c) {
    char text[41];
    for (int i = 0; i < 5; ++i) snprintf(text + i * 8, 9, "%08x", c.Intermediate_Hash[i]);
    return text;
}

std::string Md5Hex(const MD5Context& c) {
    char text[33];
    for (int i = 0; i < 16; ++i) snprintf(text + i * 2, 3, "%02x", c.digest[i]);
    return text;
}

std::string Repeat(const std::string& piece, int times) {
    std::string s;
    for (int i = 0; i < times; ++i) s += piece;
    return s;
}

// A heap copy of exactly strlen + 1 bytes, so the sanitizer sees any read past
// the terminator.
std::unique_ptr<char, decltype(&free)> ExactCopy(const std::string& text) {
    char* p = static_cast<char*>(malloc(text.size() + 1));
    memcpy(p, text.c_str(), text.size() + 1);
    return {p, &free};
}

struct DigestCase {
    const char* name;
    std::string message;
    const char* sha1;  // null: no published SHA-1 vector used for this message
    const char* md5;
};

// SHA-1 vectors from RFC 3174 (and the empty message), MD5 vectors from the
// RFC 1321 test suite.
const std::vector<DigestCase>& DigestCases() {
    static const std::vector<DigestCase> cases = {
        {"Empty", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709", "d41d8cd98f00b204e9800998ecf8427e"},
        {"A", "a", nullptr, "0cc175b9c0f1b6a831c399e269772661"},
        {"Abc", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d", "900150983cd24fb0d6963f7d28e17f72"},
        {"MessageDigest", "message digest", nullptr, "f96b697d7cb7938d525a2f31aaf161d0"},
        {"Alphabet", "abcdefghijklmnopqrstuvwxyz", nullptr, "c3fcd3d76192e4007dfb496cca67e13b"},
        {"AlphaNumeric", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", nullptr,
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"EightyDigits", Repeat("1234567890", 8), nullptr, "57edf4a22be3c955ac49da2e2107b67a"},
        {"Rfc3174Test2", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1", nullptr},
        {"Rfc3174Test3MillionA", std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f", nullptr},
        {"Rfc3174Test4", Repeat("0123456701234567012345670123456701234567012345670123456701234567", 10),
         "dea356a2cddd90c7a7ecedc5ebb563934f460452", nullptr},
    };
    return cases;
}

class DigestVectors : public testing::TestWithParam<DigestCase> {};

// Each message is fed whole and then in pieces of awkward sizes, so block
// boundaries fall everywhere; all feeds must give the published digest.
TEST_P(DigestVectors, Sha1AndMd5MatchPublishedVectorsWholeAndInPieces) {
    const DigestCase& c = GetParam();
    for (size_t piece : {size_t(0), size_t(1), size_t(7), size_t(55), size_t(63), size_t(64), size_t(65)}) {
        SCOPED_TRACE(testing::Message() << "piece size " << piece << " (0 = whole)");
        size_t step = piece ? piece : c.message.size() + 1;
        if (c.sha1) {
            SHA1Context sha;
            SHA1_Reset(&sha);
            for (size_t at = 0; at < c.message.size(); at += step)
                SHA1_Input(&sha, c.message.data() + at, std::min(step, c.message.size() - at));
            ASSERT_TRUE(SHA1_Result(&sha));
            EXPECT_EQ(Sha1Hex(sha), c.sha1);
        }
        if (c.md5) {
            MD5Context md5;
            MD5_Init(&md5);
            for (size_t at = 0; at < c.message.size(); at += step)
                MD5_Update(&md5, c.message.data() + at, std::min(step, c.message.size() - at));
            MD5_Final(&md5);
            EXPECT_EQ(Md5Hex(md5), c.md5);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Digests, DigestVectors, testing::ValuesIn(DigestCases()),
                         [](const testing::TestParamInfo<DigestCase>& info) { return info.param.name; });

TEST(Sha1, ResultIsFinalAndLaterInputCorruptsTheContext) {
    SHA1Context sha;
    SHA1_Reset(&sha);
    SHA1_Input(&sha, "abc", 3);
    ASSERT_TRUE(SHA1_Result(&sha));
    ASSERT_TRUE(SHA1_Result(&sha));  // a second call changes nothing
    EXPECT_EQ(Sha1Hex(sha), "a9993e364706816aba3e25717850c26c9cd0d89d");

    SHA1_Input(&sha, "x", 0);  // a length of 0 does nothing, even now
    EXPECT_TRUE(SHA1_Result(&sha));
    SHA1_Input(&sha, "x", 1);
    EXPECT_FALSE(SHA1_Result(&sha));

    SHA1_Reset(&sha);  // a reset makes it usable again
    EXPECT_TRUE(SHA1_Result(&sha));
    EXPECT_EQ(Sha1Hex(sha), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

TEST(Sha1, MessageLengthPastTwoToThe64BitsCorrupts) {
    SHA1Context sha;
    SHA1_Reset(&sha);
    sha.Length_High = 0xFFFFFFFFu;  // the message is 8 bytes short of the limit
    sha.Length_Low = 0xFFFFFFC0u;
    SHA1_Input(&sha, "1234567", 7);
    EXPECT_EQ(sha.Corrupted, 0);
    SHA1_Input(&sha, "8", 1);
    EXPECT_NE(sha.Corrupted, 0);
    EXPECT_FALSE(SHA1_Result(&sha));
}

TEST(Crc32, JamcrcCheckValuesAndEmptyInputs) {
    CRC32_BuildTable();
    EXPECT_EQ(CRC32_String("123456789"), 0x340BC6D9u);
    EXPECT_EQ(CRC32_Bytes("123456789", 9), 0x340BC6D9u);
    EXPECT_EQ(CRC32_String("abc"), 0xCADBBE3Du);
    EXPECT_EQ(CRC32_Bytes("abc", 3), 0xCADBBE3Du);
    // Bytes after an embedded zero count for CRC32_Bytes, not for CRC32_String.
    EXPECT_EQ(CRC32_Bytes("ab\0c", 4), 0xC2C99F29u);
    EXPECT_EQ(CRC32_String("ab\0c"), CRC32_String("ab"));
    EXPECT_EQ(CRC32_String(nullptr), 0xFFFFFFFFu);
    EXPECT_EQ(CRC32_String(""), 0xFFFFFFFFu);
    EXPECT_EQ(CRC32_Bytes("abc", 0), 0xFFFFFFFFu);
    EXPECT_EQ(CRC32_Bytes("abc", -3), 0xFFFFFFFFu);
}

struct EncodeCase {
    const char* name;
    std::string bytes;
    const char* text;
};

class Base64EncodeVectors : public testing::TestWithParam<EncodeCase> {};

// RFC 4648 section 10 vectors, one zero byte, and a byte of every bit pattern
// that reaches '+' and '/'.
TEST_P(Base64EncodeVectors, EncodesAndDecodesBack) {
    const EncodeCase& c = GetParam();
    int len = int(c.bytes.size());
    std::vector<char> out(4 * ((len + 2) / 3) + 1, '#');  // exactly the documented size
    Base64_Encode(c.bytes.data(), len, out.data());
    EXPECT_STREQ(out.data(), c.text);

    auto text = ExactCopy(c.text);
    EXPECT_EQ(Base64_DecodedLength(text.get()), len);
    std::vector<uint8_t> back(len + 1, 0xEE);
    EXPECT_EQ(Base64_Decode(text.get(), len + 1, back.data(), true), len);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back.data()), len), c.bytes);
    EXPECT_EQ(back[len], 0);  // terminated: the capacity left room for it
}

INSTANTIATE_TEST_SUITE_P(Base64, Base64EncodeVectors,
                         testing::Values(EncodeCase{"Empty", "", ""}, EncodeCase{"F", "f", "Zg=="},
                                         EncodeCase{"Fo", "fo", "Zm8="}, EncodeCase{"Foo", "foo", "Zm9v"},
                                         EncodeCase{"Foob", "foob", "Zm9vYg=="},
                                         EncodeCase{"Fooba", "fooba", "Zm9vYmE="},
                                         EncodeCase{"Foobar", "foobar", "Zm9vYmFy"},
                                         EncodeCase{"Abc", "abc", "YWJj"},
                                         EncodeCase{"ZeroByte", std::string(1, '\0'), "AA=="},
                                         EncodeCase{"HighBits", "\xFB\xEF\xBE\xFF", "++++/w=="}),
                         [](const testing::TestParamInfo<EncodeCase>& info) { return info.param.name; });

struct DecodeCase {
    const char* name;
    std::string text;
    int capacity;
    bool terminate;
    std::string expected;  // the bytes written, terminator included when one is written
    int result;
};

class Base64DecodeCases : public testing::TestWithParam<DecodeCase> {};

// The output is a heap block of exactly the capacity and the text an exact heap
// copy, so a read or write outside either is a sanitizer failure; without the
// sanitizer, bytes past what was written must still hold their fill value.
TEST_P(Base64DecodeCases, DecodesWithinTextAndCapacity) {
    const DecodeCase& c = GetParam();
    auto text = ExactCopy(c.text);
    std::vector<uint8_t> out(c.capacity, 0xEE);
    int got = Base64_Decode(text.get(), c.capacity, c.capacity ? out.data() : nullptr, c.terminate);
    EXPECT_EQ(got, c.result);
    std::string written(reinterpret_cast<char*>(out.data()), c.expected.size());
    EXPECT_EQ(written, c.expected);
    for (size_t i = c.expected.size(); i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE) << "byte " << i << " touched";
}

INSTANTIATE_TEST_SUITE_P(
    Base64, Base64DecodeCases,
    testing::Values(
        DecodeCase{"Full", "YWJj", 8, false, "abc", 3}, DecodeCase{"PaddedTwo", "YWI=", 8, false, "ab", 2},
        DecodeCase{"UnpaddedOne", "YW", 8, false, "a", 1},
        DecodeCase{"SingleLeftOverGivesNothing", "YWJjZ", 8, false, "abc", 3},
        DecodeCase{"StopsAtNonAlphabet", "YW*jZA", 8, false, "a", 1},
        DecodeCase{"StopsAtPaddingInTheMiddle", "YQ==YWJj", 8, false, "a", 1},
        DecodeCase{"StopsAtHighByte", std::string("YWJj\xC3\xA9YWJj"), 8, false, "abc", 3},
        DecodeCase{"EmptyText", "", 4, false, "", 0}, DecodeCase{"EmptyTextTerminated", "", 4, true, std::string(1, '\0'), 0},
        DecodeCase{"OnlyPadding", "====", 4, true, std::string(1, '\0'), 0},
        DecodeCase{"ZeroCapacity", "YWJj", 0, true, "", 0},
        DecodeCase{"FullGroupsStopAtCapacity", "YWJjZGVm", 4, false, "abcd", 4},
        DecodeCase{"FullGroupFillsCapacityNoRoomForTerminator", "YWJj", 3, true, "abc", 3},
        DecodeCase{"TerminatorInLastByte", "YWJj", 4, true, std::string("abc\0", 4), 3},
        DecodeCase{"PartialGroupKeepsLastByteForTerminator", "YWI", 2, true, std::string("a\0", 2), 1},
        DecodeCase{"PartialGroupWithoutTerminateFillsCapacity", "YWI", 2, false, "ab", 2}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return info.param.name; });

TEST(Base64, DecodeOfNullTextWritesOnlyTheTerminator) {
    uint8_t out[2] = {0xEE, 0xEE};
    EXPECT_EQ(Base64_Decode(nullptr, 2, out, true), 0);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0xEE);
}

TEST(Base64, DecodedLengthTable) {
    struct Row {
        const char* text;
        int expected;
    } rows[] = {
        {"YWJj", 3}, {"YWJjZA==", 4}, {"YQ==", 1}, {"YW", 1}, {"Y", 0}, {"", 0}, {"=", 0}, {"YWJjZ", 3},
        {"YWJjZGU", 5},
    };
    for (const Row& row : rows) {
        auto text = ExactCopy(row.text);
        EXPECT_EQ(Base64_DecodedLength(text.get()), row.expected) << "text \"" << row.text << "\"";
    }
    EXPECT_EQ(Base64_DecodedLength(nullptr), 0);
}

// The length is used to size decode buffers, so it must never be below what the
// decoder writes, however the text is damaged.
TEST(Base64, DecodedLengthNeverUnderestimatesTheDecoder) {
    const char alphabet[] = "AQ=*";
    char text[7];
    for (int len = 0; len <= 6; ++len) {
        int combos = 1;
        for (int i = 0; i < len; ++i) combos *= 4;
        for (int n = 0; n < combos; ++n) {
            int v = n;
            for (int i = 0; i < len; ++i, v /= 4) text[i] = alphabet[v % 4];
            text[len] = '\0';
            uint8_t out[16];
            int decoded = Base64_Decode(text, sizeof out, out, false);
            ASSERT_GE(Base64_DecodedLength(text), decoded) << "text \"" << text << "\"";
        }
    }
}

}  // namespace
