/*
 * Checks CStream through its public calls: typed reads and writes, seeking, wrapping, copying, hex
 * text, zlib blocks, unscrambling and files. The tests lean on one distinction: the position marks
 * how far data has been written, while GetSize gives the capacity, which can be larger. A stream
 * must therefore be rewound before its written data can be read back. Short or damaged input sits
 * in heap blocks of exact size, so a sanitizer build reports reads beyond the end. Text from the
 * stream is released through MemoryManager, and streams it returns are deleted by the caller.
 */
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "foundation/memory_manager.h"
#include "foundation/stream.h"
#include "io/io.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The bytes before the position: what a writer hands on.
Bytes Written(const CStream& s) { return Bytes(s.GetData(), s.GetData() + s.GetPosition()); }

// A heap block of exactly the given bytes, so the sanitizer reports any access
// outside it; the stream wraps it and must never free it.
struct ExactBlock {
    // malloc(0) may return null, so an empty block asks for one byte and the wrapped pointer is
    // non-null even when size is 0.
    explicit ExactBlock(const Bytes& bytes) : size(bytes.size()), data(static_cast<uint8_t*>(malloc(size ? size : 1))) {
        // An empty vector may give a null data(), which memcpy must not receive even for a length
        // of 0.
        if (size) memcpy(data, bytes.data(), size);
    }
    ~ExactBlock() { free(data); }
    // Must stay declared before data: members are initialised in declaration order, and the
    // initialiser of data reads size.
    size_t size;
    uint8_t* data;
};

// Runs fn with stdout redirected and returns what it printed. The flush pushes text still held in
// the C buffer into the capture before it is collected. googletest allows one stdout capture at a
// time, so fn must not start another.
template <typename Fn>
std::string CaptureStdout(Fn fn) {
    testing::internal::CaptureStdout();
    fn();
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// Returns text to MemoryManager, since it does not come from new. unique_ptr skips the deleter for
// a null pointer, so a Text can also hold the null that ReadString and ToHex give when there is
// nothing to return.
struct Freer {
    void operator()(void* p) const { MemoryManager::Free(p); }
};
using Text = std::unique_ptr<char, Freer>;

// ---------------------------------------------------------------------------
// Typed writes and reads

TEST(StreamWrite, GrowthAndLittleEndianLayout) {
    CStream s;
    s.WriteInteger(1);
    EXPECT_EQ(s.GetSize(), 4);
    EXPECT_EQ(Written(s), (Bytes{1, 0, 0, 0}));
    s.WriteDouble(1.0);
    EXPECT_EQ(s.GetSize(), 12);  // position + width beats twice the size
    s.WriteInteger(-2);
    EXPECT_EQ(s.GetSize(), 24);  // twice the size beats position + width
    EXPECT_EQ(s.GetPosition(), 16);
    // 1.0 is 0x3FF0000000000000, so its low six bytes come first as zeros and F0 3F close it; -2
    // is 0xFFFFFFFE, so FE leads.
    EXPECT_EQ(Written(s), (Bytes{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0xFE, 0xFF, 0xFF, 0xFF}));
    // The capacity past the written bytes is zero-filled and reads as zeros.
    s.SetPosition(16);
    // Eight bytes from position 16 reach exactly the capacity of 24, so this read covers the whole
    // unused tail.
    EXPECT_EQ(s.ReadInt64(), 0);

    CStream t;
    t.WriteString("abc");
    t.WriteBoolean(true);
    t.WriteInt64(0x0102030405060708LL);
    t.WriteString(nullptr);
    // A string is a four-byte length and its characters with no terminator, a boolean takes four
    // bytes, and a null string is just a zero length: 4 + 3 + 4 + 8 + 4 = 23 bytes.
    EXPECT_EQ(Written(t), (Bytes{3, 0, 0, 0, 'a', 'b', 'c', 1, 0, 0, 0, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 0, 0}));
}

TEST(StreamRead, EveryTypedWriteReadsBack) {
    const double doubles[] = {0.0, -0.0, 1.5, -1e308, 4.9406564584124654e-324, std::numeric_limits<double>::infinity()};
    const int32_t ints[] = {0, 1, -1, INT32_MIN, INT32_MAX};
    const int64_t longs[] = {0, -1, INT64_MIN, INT64_MAX, 0x123456789ALL};
    const char* texts[] = {"x", "hello world", "caf\xC3\xA9"};

    CStream s;
    for (int32_t v : ints) s.WriteInteger(v);
    for (int64_t v : longs) s.WriteInt64(v);
    for (double v : doubles) s.WriteDouble(v);
    // NaN compares unequal to itself, so it is kept out of the array, whose values are checked
    // with EXPECT_EQ, and gets its own isnan check.
    s.WriteDouble(std::nan(""));
    s.WriteBoolean(true);
    s.WriteBoolean(false);
    for (const char* t : texts) s.WriteString(t);
    s.WriteString("");
    // Matching this at the end shows that the reads consumed exactly as many bytes as the writes
    // produced.
    int64_t end = s.GetPosition();

    s.SetPosition(0);
    for (int32_t v : ints) EXPECT_EQ(s.ReadInteger(), v);
    for (int64_t v : longs) EXPECT_EQ(s.ReadInt64(), v);
    for (double v : doubles) {
        double got = s.ReadDouble();
        EXPECT_EQ(got, v);
        // 0.0 == -0.0 holds, so the equality check alone would miss a lost sign on negative zero.
        EXPECT_EQ(std::signbit(got), std::signbit(v));
    }
    EXPECT_TRUE(std::isnan(s.ReadDouble()));
    EXPECT_TRUE(s.ReadBoolean());
    EXPECT_FALSE(s.ReadBoolean());
    for (const char* t : texts) {
        Text got(s.ReadString());
        ASSERT_NE(got, nullptr);
        EXPECT_STREQ(got.get(), t);
    }
    // Starts as a non-null dummy, so that finding null afterwards proves ReadString stored it.
    char* empty = reinterpret_cast<char*>(1);
    s.ReadString(&empty);  // length 0 reads back as null
    EXPECT_EQ(empty, nullptr);
    EXPECT_EQ(s.GetPosition(), end);
}

TEST(StreamRead, BooleanIsTrueForAnyNonZeroByte) {
    // The set byte moves through all four places. A reader that looked only at the first byte
    // would fail from i = 1 on, and one that tested for a value above zero would fail at i = 3,
    // where the word is INT32_MIN.
    for (int i = 0; i < 4; ++i) {
        Bytes b(4, 0);
        b[i] = 0x80;
        ExactBlock block(b);
        CStream s;
        s.Wrap(block.data, 4);
        EXPECT_TRUE(s.ReadBoolean()) << "non-zero byte " << i;
    }
}

// The expected position follows one rule. A read that starts inside the data but needs more than
// is left moves to the end: size 10, position 7 gives 10. A read that starts at or past the end,
// or before the start, leaves the position alone: 20 stays 20 and -3 stays -3.
struct ShortReadCase {
    const char* name;
    size_t size;         // bytes in the stream
    int64_t position;    // where the read starts
    int64_t afterward;   // position after the failed read
};

class StreamShortRead : public testing::TestWithParam<ShortReadCase> {};

// Every typed read over bytes that are not all there fails with a zero value.
// The stream wraps a heap block of exactly its size, so reading one byte too
// many is a sanitizer failure; the bytes are 0xFF, so a partial read would not
// come back as zero.
TEST_P(StreamShortRead, EveryTypedReadFailsCleanly) {
    const ShortReadCase& c = GetParam();
    ExactBlock block(Bytes(c.size, 0xFF));
    CStream s;
    // A failed read can move the position, so the block is wrapped and positioned afresh before
    // each check; otherwise a later read would start from where the last one stopped.
    auto reset = [&] {
        s.Wrap(block.data, int64_t(c.size));
        s.SetPosition(c.position);
    };
    reset();
    EXPECT_EQ(s.ReadInt64(), 0);
    EXPECT_EQ(s.GetPosition(), c.afterward) << "ReadInt64";
    reset();
    EXPECT_EQ(s.ReadDouble(), 0.0);
    EXPECT_EQ(s.GetPosition(), c.afterward) << "ReadDouble";
    // The eight-byte reads above are short in all the cases, but four-byte reads are not: size 7
    // at position 0 still holds a whole integer, so that case stops here. A negative position
    // needs its own test, because 8 - (-3) = 11 would look like enough data.
    if (c.position < 0 || int64_t(c.size) - c.position < 4) {
        reset();
        EXPECT_EQ(s.ReadInteger(), 0);
        EXPECT_EQ(s.GetPosition(), c.afterward) << "ReadInteger";
        reset();
        EXPECT_FALSE(s.ReadBoolean());
        EXPECT_EQ(s.GetPosition(), c.afterward) << "ReadBoolean";
        reset();
        EXPECT_EQ(s.ReadString(), nullptr);
        EXPECT_EQ(s.GetPosition(), c.afterward) << "ReadString";
        reset();
        s.SkipBlock();
        EXPECT_EQ(s.GetPosition(), c.afterward) << "SkipBlock";
        reset();
        // Unlike ReadString, ReadStream reports failure with an empty stream rather than null, and
        // the caller owns it either way.
        std::unique_ptr<CStream> nested(s.ReadStream());
        ASSERT_NE(nested, nullptr);
        EXPECT_EQ(nested->GetSize(), 0);
        EXPECT_EQ(s.GetPosition(), c.afterward) << "ReadStream";
    }
}

INSTANTIATE_TEST_SUITE_P(Stream, StreamShortRead,
                         testing::Values(ShortReadCase{"AtTheEnd", 8, 8, 8}, ShortReadCase{"PastTheEnd", 8, 20, 20},
                                         ShortReadCase{"BeforeTheStart", 8, -3, -3},
                                         ShortReadCase{"EmptyStream", 0, 0, 0},
                                         ShortReadCase{"StraddlesByOne", 7, 0, 7},
                                         ShortReadCase{"StraddlesFromInside", 10, 7, 10}),
                         [](const testing::TestParamInfo<ShortReadCase>& info) { return info.param.name; });

TEST(StreamRead, ReadAtTheEndOfAWrittenStreamAfterRewindingBehavesAsDocumented) {
    CStream s;
    s.WriteInteger(7);
    EXPECT_EQ(s.ReadInteger(), 0);  // at the end: zero, position stays
    EXPECT_EQ(s.GetPosition(), 4);
    s.SetPosition(0);
    EXPECT_EQ(s.ReadInteger(), 7);
}

// The length word is only a claim about the data. A length of 0x7FFFFFFF with three bytes left is
// cut to those three, and a length of 5 with none left gives an empty, non-null text. Null is kept
// for a zero or negative length, or a missing length word. The negative length also moves the
// position to the end, 5 here, while a zero length stops right after its word at 4.
TEST(StreamRead, StringLengthIsNotTrusted) {
    struct Row {
        const char* name;
        Bytes bytes;
        const char* expected;  // null: the read gives null
        int64_t position;
    } rows[] = {
        {"LengthBeyondDataGivesWhatRemains", {0xFF, 0xFF, 0xFF, 0x7F, 'a', 'b', 'c'}, "abc", 7},
        {"LengthWithNoBytesLeftGivesEmptyText", {5, 0, 0, 0}, "", 4},
        {"NegativeLengthFails", {0xFE, 0xFF, 0xFF, 0xFF, 'a'}, nullptr, 5},
        {"ZeroLengthIsNull", {0, 0, 0, 0, 'a'}, nullptr, 4},
        {"ExactLength", {2, 0, 0, 0, 'h', 'i', 'x'}, "hi", 6},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ExactBlock block(row.bytes);
        CStream s;
        s.Wrap(block.data, int64_t(block.size));
        Text got(s.ReadString());
        if (row.expected) {
            ASSERT_NE(got, nullptr);
            EXPECT_STREQ(got.get(), row.expected);
        } else {
            EXPECT_EQ(got, nullptr);
        }
        EXPECT_EQ(s.GetPosition(), row.position);
    }
}

TEST(StreamRead, ReadBytesCopiesWhatRemains) {
    ExactBlock block(Bytes{1, 2, 3, 4, 5});
    CStream s;
    s.Wrap(block.data, 5);
    uint8_t out[8] = {};
    EXPECT_EQ(s.ReadBytes(out, 2), 2);
    EXPECT_EQ(s.ReadBytes(out, 8), 3);
    // The second read wrote from the start of out again, so 3, 4, 5 replaced the 1, 2 of the first
    // read.
    EXPECT_EQ(Bytes(out, out + 3), (Bytes{3, 4, 5}));
    EXPECT_EQ(s.ReadBytes(out, 8), 0);
    EXPECT_EQ(s.ReadBytes(nullptr, 8), 0);
    s.SetPosition(-1);
    EXPECT_EQ(s.ReadBytes(out, 1), 0);
}

TEST(StreamRead, NestedStreamsAndSkippedBlocks) {
    CStream inner;
    inner.WriteInteger(42);
    inner.WriteString("in");
    CStream outer;
    outer.WriteInteger(int32_t(inner.GetPosition()));
    // A nested stream is stored as a length word and then its bytes. The length comes from the
    // position, not the size, because the inner capacity may include unused bytes past the text.
    outer.WriteBytes(inner.GetData(), inner.GetPosition());
    outer.WriteInteger(3);  // a block to skip
    outer.WriteBytes("xyz", 3);
    outer.WriteInteger(0);  // an empty block
    outer.WriteInteger(99);
    int64_t end = outer.GetPosition();

    outer.SetPosition(0);
    std::unique_ptr<CStream> nested(outer.ReadStream());
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(nested->GetPosition(), 0);
    EXPECT_EQ(nested->GetSize(), inner.GetPosition());
    EXPECT_EQ(nested->ReadInteger(), 42);
    Text text(nested->ReadString());
    EXPECT_STREQ(text.get(), "in");
    outer.SkipBlock();
    // A zero-length block uses up only its length word, so the next read lands on 99.
    std::unique_ptr<CStream> empty(outer.ReadStream());
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetSize(), 0);
    EXPECT_EQ(outer.ReadInteger(), 99);
    EXPECT_EQ(outer.GetPosition(), end);
}

TEST(StreamRead, BlockLengthsBeyondTheDataStopAtTheEnd) {
    // Both lengths must leave the position at 6. Adding -4 to the position after the length word
    // would give 4 - 4 = 0, the start of the same block, and a caller walking over blocks would
    // never get further.
    for (int32_t length : {100, -4}) {
        SCOPED_TRACE(length);
        Bytes bytes{0, 0, 0, 0, 'a', 'b'};
        memcpy(bytes.data(), &length, 4);
        ExactBlock block(bytes);
        CStream s;
        s.Wrap(block.data, 6);
        s.SkipBlock();
        EXPECT_EQ(s.GetPosition(), 6);

        s.SetPosition(0);
        std::unique_ptr<CStream> nested(s.ReadStream());
        ASSERT_NE(nested, nullptr);
        EXPECT_EQ(s.GetPosition(), 6);
        // A too-long block gives the bytes that are there; a negative one nothing.
        EXPECT_EQ(nested->GetSize(), length > 0 ? 2 : 0);
    }
}

// Origin 0 counts from the start, 1 from the current position and 2 from the end: from 5 in a
// stream of 10, offset 2 gives 7 with origin 1, and -4 gives 6 with origin 2. With another origin,
// such as 3 or 7, the offset is ignored and the position stays at 5.
TEST(Stream, SeekOrigins) {
    struct Row {
        int64_t offset;
        int origin;
        int64_t expected;
    } rows[] = {{3, 0, 3}, {2, 1, 7}, {-4, 2, 6}, {0, 2, 10}, {9, 3, 5}, {-1, 7, 5}};
    for (const Row& row : rows) {
        CStream s(10);
        s.SetPosition(5);
        EXPECT_EQ(s.Seek(row.offset, row.origin), row.expected) << "offset " << row.offset << " origin " << row.origin;
        EXPECT_EQ(s.GetPosition(), row.expected);
    }
}

// With a position before the data, a write is dropped whole: it reports 0 bytes, and neither the
// position nor the capacity changes. The part that would reach index 0 and beyond is not stored
// either.
TEST(StreamWrite, WriteAtANegativePositionStoresNothing) {
    CStream s(8);
    s.SetPosition(-2);
    EXPECT_EQ(s.WriteBytes("ab", 2), 0);
    s.WriteInteger(5);
    EXPECT_EQ(s.GetPosition(), -2);
    EXPECT_EQ(s.GetSize(), 8);
    EXPECT_EQ(s.Reserve(4), 0);
}

TEST(StreamWrite, WritePastTheEndZeroFillsTheGap) {
    CStream s;
    s.SetPosition(6);
    s.WriteBytes("\xAA\xBB", 2);
    // The write needs 6 + 2 = 8 bytes of capacity. The six bytes it skipped must be zeros rather
    // than whatever the heap held.
    EXPECT_EQ(s.GetSize(), 8);
    EXPECT_EQ(Written(s), (Bytes{0, 0, 0, 0, 0, 0, 0xAA, 0xBB}));
}

TEST(StreamWrite, ReserveGrowsWithoutMoving) {
    CStream s;
    s.WriteInteger(1);
    // The result is the count asked for, not the new capacity. Room is measured from the position,
    // so the size must reach at least 4 + 100 = 104.
    EXPECT_EQ(s.Reserve(100), 100);
    EXPECT_EQ(s.GetPosition(), 4);
    EXPECT_GE(s.GetSize(), 104);
    EXPECT_EQ(s.Reserve(0), 0);
    EXPECT_EQ(s.Reserve(-5), 0);
}

// ---------------------------------------------------------------------------
// Wrapping and copying

TEST(StreamWrap, NeverFreesOrGrowsOutsideBytes) {
    ExactBlock block(Bytes{1, 2, 3, 4});
    {
        CStream s(16);  // owns a block, which Wrap must release
        s.Wrap(block.data, 4);
        EXPECT_TRUE(s.IsExternal());
        s.SetPosition(2);
        // Position 2 plus 4 bytes is 6, beyond the 4 wrapped. The stream has to copy the old bytes
        // before writing, as growing the outside block in place would free or move memory it does
        // not own.
        s.WriteInteger(0x0A0B0C0D);  // does not fit: the stream moves to its own copy
        EXPECT_FALSE(s.IsExternal());
        EXPECT_NE(s.GetData(), block.data);
        EXPECT_EQ(Written(s), (Bytes{1, 2, 0x0D, 0x0C, 0x0B, 0x0A}));
    }  // destruction frees only the stream's own copy
    EXPECT_EQ(Bytes(block.data, block.data + 4), (Bytes{1, 2, 3, 4}));

    CStream t;
    t.Wrap(block.data, 4);
    t.WriteBytes("\x09", 1);  // fits: writes through to the outside bytes
    EXPECT_EQ(block.data[0], 9);
    // Only lets go of the wrapped block. The destructor of ExactBlock still frees it, so a free
    // here would be a double free.
    t.FreeData();
    EXPECT_EQ(t.GetSize(), 0);
}

TEST(StreamCopy, WrapViewsTheSourceWithoutCopying) {
    CStream source;
    for (int i = 0; i < 5; ++i) source.WriteInteger(i);  // 20 bytes
    source.SetPosition(4);

    CStream view(8);
    // The view points into the source's own buffer, so the source must outlive it and must not
    // reallocate while it is in use. Both positions move by the 8 bytes taken, which is why the
    // view is rewound before it is read.
    EXPECT_EQ(view.CopyFrom(&source, 8, true), 8);
    EXPECT_TRUE(view.IsExternal());
    EXPECT_EQ(view.GetData(), source.GetData() + 4);
    EXPECT_EQ(view.GetPosition(), 8);
    EXPECT_EQ(view.GetSize(), 8);
    EXPECT_EQ(source.GetPosition(), 12);
    view.SetPosition(0);
    EXPECT_EQ(view.ReadInteger(), 1);
    EXPECT_EQ(view.ReadInteger(), 2);

    // A count beyond the source's data views only what is there.
    CStream tail;
    // What counts as the source's data is its capacity. Five integers grow it through 4, 8, 16 and
    // 32 bytes, so from position 12 the tail sees 20 bytes, the last 12 of them zero-filled and
    // never written.
    EXPECT_EQ(tail.CopyFrom(&source, 100, true), source.GetSize() - 12);
    EXPECT_EQ(tail.GetSize(), source.GetSize() - 12);
    EXPECT_EQ(source.GetPosition(), source.GetSize());
    EXPECT_EQ(tail.CopyFrom(&source, 4, true), 0);  // nothing left: the view stays
    EXPECT_EQ(tail.GetData(), source.GetData() + 12);
}

TEST(StreamCopy, CopiesOwnTheirBytes) {
    CStream source;
    source.WriteBytes("abcdefgh", 8);
    source.SetPosition(2);

    CStream all;
    all.WriteBytes("<", 1);
    // Count 0 ignores the source's position of 2 and copies from the first byte, leaving the
    // source at its end. A non-zero count, as below, starts at the current position and is cut to
    // what is left: 10 asked at position 5 of 8 gives 3.
    EXPECT_EQ(all.CopyFrom(&source, 0, false), 8);  // count 0: the whole source
    EXPECT_EQ(source.GetPosition(), 8);
    EXPECT_EQ(Written(all), (Bytes{'<', 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}));

    source.SetPosition(5);
    CStream some;
    EXPECT_EQ(some.CopyFrom(&source, 10, false), 3);
    EXPECT_EQ(Written(some), (Bytes{'f', 'g', 'h'}));
    EXPECT_EQ(source.GetPosition(), 8);
    EXPECT_EQ(some.CopyFrom(&source, 10, false), 0);

    // A stream that viewed outside bytes keeps them as its own copy.
    ExactBlock block(Bytes{1, 2});
    CStream was;
    was.Wrap(block.data, 2);
    was.SetPosition(2);
    source.SetPosition(0);
    // Appending one byte at position 2 needs three, more than the wrapped block holds, so the
    // stream takes over the two old bytes and adds the new one.
    EXPECT_EQ(was.CopyFrom(&source, 1, false), 1);
    EXPECT_FALSE(was.IsExternal());
    EXPECT_EQ(Written(was), (Bytes{1, 2, 'a'}));
}

// ---------------------------------------------------------------------------
// Hex text

TEST(StreamHex, ToHexCoversTheBytesBeforeThePosition) {
    CStream s;
    s.WriteBytes("\x0A\xFF", 2);
    Text hex(s.ToHex());
    EXPECT_STREQ(hex.get(), "0AFF");
    s.SetPosition(0);
    EXPECT_EQ(s.ToHex(), nullptr);
    // The position may lie beyond the capacity of 2, so ToHex has to stop at the smaller of the
    // two.
    s.SetPosition(50);  // only bytes that exist
    Text clipped(s.ToHex());
    EXPECT_STREQ(clipped.get(), "0AFF");
}

// Decoding takes two digits at a time and stops at the first pair that is not hex, so "0aFFzz"
// gives two bytes and "zz00" none, although 00 would be valid. A single digit at the end is
// dropped: "0aF" gives only 0A. The result replaces the old contents, rewinds to 0 and has a size
// equal to the number of decoded pairs.
TEST(StreamHex, FromHexKeepsTheValidLeadingPairs) {
    struct Row {
        const char* text;
        Bytes expected;
    } rows[] = {
        {"0aFFzz", {0x0A, 0xFF}}, {"0aF", {0x0A}}, {"00ff7F80", {0x00, 0xFF, 0x7F, 0x80}},
        {"zz00", {}},             {"a", {}},       {"0g", {}},
    };
    for (const Row& row : rows) {
        CStream s;
        // Leaves the position at 17 with old bytes in place, so a decode that appended or forgot
        // to rewind would show.
        s.WriteBytes("previous contents", 17);
        size_t n = strlen(row.text);
        std::unique_ptr<char, decltype(&free)> text(static_cast<char*>(malloc(n + 1)), &free);
        memcpy(text.get(), row.text, n + 1);  // exact copy: no read past the terminator goes unseen
        s.FromHex(text.get());
        EXPECT_EQ(s.GetPosition(), 0) << row.text;
        EXPECT_EQ(s.GetSize(), int64_t(row.expected.size())) << row.text;
        EXPECT_EQ(Bytes(s.GetData(), s.GetData() + s.GetSize()), row.expected) << row.text;
    }
}

TEST(StreamHex, EmptyTextChangesNothingAndRoundTripOfEveryByte) {
    CStream s;
    for (int i = 0; i < 256; ++i) {
        uint8_t b = uint8_t(i);
        s.WriteBytes(&b, 1);
    }
    s.FromHex("");
    // Null and empty text are ignored, unlike text whose first pair is invalid, which empties the
    // stream. The position of 256 and the bytes must survive for the round trip below.
    s.FromHex(nullptr);
    EXPECT_EQ(s.GetPosition(), 256);
    Text hex(s.ToHex());
    ASSERT_NE(hex, nullptr);
    EXPECT_EQ(strlen(hex.get()), 512u);

    CStream back;
    back.FromHex(hex.get());
    ASSERT_EQ(back.GetSize(), 256);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(back.GetData()[i], i);
    // A decoded stream that is written on grows from its decoded size.
    back.SetPosition(256);
    // The decoded size is exactly 256, so this write has to grow the buffer from there.
    back.WriteInteger(-1);
    back.SetPosition(256);
    EXPECT_EQ(back.ReadInteger(), -1);
}

// ---------------------------------------------------------------------------
// Compression

Bytes PseudoRandomBytes(size_t n, uint32_t seed) {
    // The standard fixes the output of mt19937 for a given seed, so a failing case can be repeated
    // on another machine. The low eight bits of each number are kept.
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = uint8_t(rng());
    return b;
}

struct ZlibCase {
    const char* name;
    Bytes data;
};

class StreamZlibRoundTrip : public testing::TestWithParam<ZlibCase> {};

TEST_P(StreamZlibRoundTrip, BlockReadsBackToExactlyTheCompressedBytes) {
    const Bytes& data = GetParam().data;
    CStream source(int64_t(data.size()));
    if (!data.empty()) memcpy(source.GetData(), data.data(), data.size());
    // A non-zero start shows that the whole source is compressed, not just the bytes from the
    // position on, and that the position is put back afterwards.
    source.SetPosition(3 < data.size() ? 3 : 0);
    int64_t sourcePosition = source.GetPosition();

    CStream packed;
    packed.WriteInteger(77);  // the block need not be at the start
    packed.WriteCompressedStream(&source);
    packed.WriteInteger(88);
    EXPECT_EQ(source.GetPosition(), sourcePosition);  // restored

    packed.SetPosition(0);
    EXPECT_EQ(packed.ReadInteger(), 77);
    std::unique_ptr<CStream> out;
    // ZDecompressStream prints progress to stdout, so the call runs inside the capture and the
    // result is carried out through the captured pointer.
    std::string log = CaptureStdout([&] { out.reset(packed.ZDecompressStream()); });
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->GetPosition(), 0);
    ASSERT_EQ(out->GetSize(), int64_t(data.size()));
    EXPECT_TRUE(data.empty() || memcmp(out->GetData(), data.data(), data.size()) == 0);
    EXPECT_EQ(packed.ReadInteger(), 88);  // the whole padded block was consumed
    // The trailing space matters: the closing line has a newline after the name, so it cannot
    // satisfy this search and the opening line must be present too.
    EXPECT_NE(log.find("ZDecompressStream "), std::string::npos);
    EXPECT_NE(log.find("Done ZDecompressStream\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Stream, StreamZlibRoundTrip,
                         testing::Values(ZlibCase{"Empty", {}}, ZlibCase{"Small", {'h', 'e', 'l', 'l', 'o'}},
                                         ZlibCase{"ExactlyOneStep", Bytes(16384, 'z')},
                                         ZlibCase{"ManyStepsCompressible", Bytes(200000, 7)},
                                         ZlibCase{"ManyStepsIncompressible", PseudoRandomBytes(70001, 1)}),
                         [](const testing::TestParamInfo<ZlibCase>& info) { return info.param.name; });

// A compressed block of the given bytes, as raw stream bytes.
Bytes CompressedBlock(const Bytes& data) {
    CStream source(int64_t(data.size()));
    memcpy(source.GetData(), data.data(), data.size());
    CStream packed;
    packed.WriteCompressedStream(&source);
    return Written(packed);
}

// A block of the given zlib bytes with an exact length word.
Bytes Block(const Bytes& zlibBytes) {
    // The length word is correct for the bytes given, so when such a block is refused, the cause
    // lies in the zlib data and not in the length.
    Bytes b(4 + zlibBytes.size());
    uint32_t n = uint32_t(zlibBytes.size());
    memcpy(b.data(), &n, 4);
    if (n) memcpy(b.data() + 4, zlibBytes.data(), n);
    return b;
}

TEST(StreamZlib, GarbageAndDamagedBlocksGiveNull) {
    Bytes good = CompressedBlock(PseudoRandomBytes(40000, 2));
    Bytes corrupted = good;
    // XOR with a non-zero value changes the byte whatever it was, so the damage is certain.
    corrupted[good.size() / 2] ^= 0x55;
    Bytes truncatedZlib(good.begin() + 4, good.begin() + 4 + 100);

    // A zlib stream that asks for a preset dictionary.
    Bytes withDictionary(64);
    {
        z_stream zs{};
        deflateInit(&zs, Z_DEFAULT_COMPRESSION);
        // Has to come after deflateInit and before the first deflate. It marks the zlib header as
        // needing a dictionary, so inflate stops with Z_NEED_DICT instead of producing data.
        deflateSetDictionary(&zs, reinterpret_cast<const Bytef*>("dict"), 4);
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>("dictdict"));
        zs.avail_in = 8;
        zs.next_out = withDictionary.data();
        zs.avail_out = uInt(withDictionary.size());
        deflate(&zs, Z_FINISH);
        // avail_out is the room left over, so this trims the buffer to the bytes deflate really
        // wrote.
        withDictionary.resize(withDictionary.size() - zs.avail_out);
        deflateEnd(&zs);
    }

    // The rows fail at different stages: a missing, zero or negative length word, a length that
    // claims ten bytes more than are there, and zlib data that is random, altered, cut off or in
    // need of a dictionary. Each must give null without the closing log line and leave the
    // position inside the stream.
    struct Row {
        const char* name;
        Bytes bytes;
    } rows[] = {
        {"RandomBytes", Block(PseudoRandomBytes(5000, 3))},
        {"CorruptedMiddle", corrupted},
        {"EndsBeforeZlibEnd", Block(truncatedZlib)},
        {"LengthBeyondData", Bytes(good.begin(), good.end() - 10)},
        {"ZeroLength", {0, 0, 0, 0, 0x78, 0x9C}},
        {"NegativeLength", {0xF0, 0xFF, 0xFF, 0xFF, 0x78, 0x9C}},
        {"NoLengthWord", {0x10, 0x00}},
        {"Empty", {}},
        {"NeedsDictionary", Block(withDictionary)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ExactBlock block(row.bytes);
        CStream s;
        s.Wrap(block.data, int64_t(block.size));
        CStream* out = nullptr;
        std::string log = CaptureStdout([&] { out = s.ZDecompressStream(); });
        EXPECT_EQ(out, nullptr);
        // Does nothing for the expected null, but avoids a leak on top of the failure if a stream
        // did come back.
        delete out;
        EXPECT_EQ(log.find("Done"), std::string::npos);
        EXPECT_GE(s.GetPosition(), 0);
        EXPECT_LE(s.GetPosition(), s.GetSize());
    }
}

TEST(StreamZlib, BlockLengthIsThePackedCapacityWithZeroPadding) {
    Bytes data(1000, 'q');
    Bytes block = CompressedBlock(data);
    uint32_t length;
    memcpy(&length, block.data(), 4);
    ASSERT_EQ(block.size(), 4 + size_t(length));
    uLongf plainLength = uLongf(data.size());
    Bytes plain(data.size());
    // The block holds a complete zlib stream, then only zeros.
    z_stream zs{};
    inflateInit(&zs);
    zs.next_in = block.data() + 4;
    zs.avail_in = length;
    zs.next_out = plain.data();
    zs.avail_out = uInt(plainLength);
    // The output has exactly the 1000 bytes of the original, so Z_STREAM_END shows that the data
    // fits and that the stream is complete with a valid checksum.
    ASSERT_EQ(inflate(&zs, Z_FINISH), Z_STREAM_END);
    // inflate stops at the end of the zlib stream and leaves the rest in avail_in, so the
    // difference is its true length. The padding then starts at 4 + used, after the length word.
    size_t used = length - zs.avail_in;
    inflateEnd(&zs);
    for (size_t i = 4 + used; i < block.size(); ++i) EXPECT_EQ(block[i], 0) << "padding byte " << i;
}

// ---------------------------------------------------------------------------
// Unscramble

TEST(StreamUnscramble, IsAPermutationLimitedToItsRange) {
    // The buffer starts with each byte equal to its index. If no value turns up twice among 256
    // results, each of the 256 values occurs once, so the change can be undone. The moved count
    // rules out a call that changed nothing, which would also pass the duplicate check.
    CStream s(256);
    for (int i = 0; i < 256; ++i) s.GetData()[i] = uint8_t(i);
    s.Unscramble(12345, 0, 0);  // count 0: to the end
    bool seen[256] = {};
    int moved = 0;
    for (int i = 0; i < 256; ++i) {
        uint8_t v = s.GetData()[i];
        EXPECT_FALSE(seen[v]) << "value " << int(v) << " twice";
        seen[v] = true;
        moved += v != i;
    }
    EXPECT_GT(moved, 0);

    CStream other(256);
    for (int i = 0; i < 256; ++i) other.GetData()[i] = uint8_t(i);
    other.Unscramble(54321, 0, 256);
    EXPECT_NE(memcmp(s.GetData(), other.GetData(), 256), 0) << "the seed must matter";

    // Only [start, start + count) changes; ranges past the end are clipped.
    ExactBlock block(Bytes(8, 0x41));
    CStream r;
    r.Wrap(block.data, 8);
    r.Unscramble(12345, 2, 3);
    // s started with value 0x41 at index 0x41, so this is what 0x41 becomes under seed 12345.
    // Finding the same result at indexes 2, 3, 4 and 7 shows that here the outcome depends on the
    // value and the seed, not on the place in the buffer.
    uint8_t expected = s.GetData()[0x41];
    EXPECT_EQ(Bytes(block.data, block.data + 8), (Bytes{0x41, 0x41, expected, expected, expected, 0x41, 0x41, 0x41}));
    r.Unscramble(12345, 6, 100);
    EXPECT_EQ(block.data[7], expected);
    r.Unscramble(12345, 8, 1);  // at the end: nothing
    // Count 0 means up to the end, but the start already lies 42 bytes past it, so that length
    // must not be taken as a negative or huge one.
    r.Unscramble(12345, 50, 0);
}

// ---------------------------------------------------------------------------
// Files

class StreamFiles : public testing::Test {
protected:
    // The tests use relative paths, so each runs in its own freshly emptied folder, with the
    // assets subfolder that LoadFromFile reads from. The old directory is stored first because the
    // working directory belongs to the whole process and TearDown has to restore it.
    void SetUp() override {
        ASSERT_NE(getcwd(m_oldDir, sizeof m_oldDir), nullptr);
        // ctest runs every test as its own process in parallel: one folder per test.
        std::string dir = std::string(ZV_TEST_TMP) + "/stream_files_" +
                          testing::UnitTest::GetInstance()->current_test_info()->name();
        std::string cmd = "rm -rf '" + dir + "' && mkdir -p '" + dir + "/assets'";
        ASSERT_EQ(system(cmd.c_str()), 0);
        ASSERT_EQ(chdir(dir.c_str()), 0);
    }
    void TearDown() override { ASSERT_EQ(chdir(m_oldDir), 0); }

    // A failed ASSERT returns only from this helper, not from the test that called it; the test
    // goes on, already marked as failed.
    static void WriteFile(const std::string& path, const std::string& bytes) {
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr) << path;
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
    static std::string ReadFile(const std::string& path) {
        std::string out;
        FILE* f = fopen(path.c_str(), "rb");
        // A marker instead of a failure lets a test check that no file was made, and tells that
        // apart from an empty file.
        if (!f) return "<missing>";
        char buf[256];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
        fclose(f);
        return out;
    }

private:
    char m_oldDir[4096];
};

TEST_F(StreamFiles, SaveWritesTheBytesBeforeThePosition) {
    CStream s;
    s.WriteBytes("hello", 5);  // capacity 5, position 5
    s.WriteBytes("!", 1);      // capacity 10, position 6
    s.SaveToFile("out.bin");
    EXPECT_EQ(ReadFile("out.bin"), "hello!");

    CStream empty;
    empty.SaveToFile("none.bin");  // no data: no file
    EXPECT_EQ(ReadFile("none.bin"), "<missing>");
}

TEST_F(StreamFiles, LoadSkipsLeadingBytesAndPrefersTheSaveArea) {
    WriteFile("assets/data.bin", "HEADbody");
    CStream s;
    s.WriteInteger(5);  // the old contents are replaced; the position is kept
    // Skips "HEAD" and keeps the other four bytes. The position stays at 4 from the earlier write,
    // so reading from the start would need a rewind.
    s.LoadFromFile("data.bin", 4);
    EXPECT_EQ(s.GetSize(), 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(s.GetData()), 4), "body");
    EXPECT_EQ(s.GetPosition(), 4);

    s.LoadFromFile("data.bin", 0);
    EXPECT_EQ(s.GetSize(), 8);
    s.LoadFromFile("data.bin", 8);  // nothing after the skip
    EXPECT_EQ(s.GetSize(), 0);
    s.LoadFromFile("data.bin", 100);
    EXPECT_EQ(s.GetSize(), 0);
    s.LoadFromFile("missing.bin", 0);
    EXPECT_EQ(s.GetSize(), 0);
    EXPECT_EQ(s.GetData(), nullptr);

    char* savePath = LoadSave_SavePath("data.bin");
    ASSERT_NE(savePath, nullptr);
    std::string saved = savePath;
    // The path is allocated by MemoryManager, so it is copied into a string and released at once.
    MemoryManager::Free(savePath);
    WriteFile(saved, "SAVEDcopy");
    // The skip tells the two files apart: five bytes into "SAVEDcopy" leaves "copy", while the
    // file in assets would leave "ody".
    s.LoadFromFile("data.bin", 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(s.GetData()), size_t(s.GetSize())), "copy");
    // SetUp clears only the test's own folder. A saved copy left elsewhere would be preferred on
    // the next run and break the earlier loads, which expect the file in assets.
    remove(saved.c_str());
}

}  // namespace
