// The buffer object: typed layout and alignment, the fixed, growing and
// wrapping address rules, seek, peek, poke, fill, copy, resize, blocks, the
// fast buffer, binary16 and the buffer table.
#include <cmath>
#include <limits>

#include "buffer_test_support.h"

namespace {

// Each test builds buffers, mostly straight on the stack, drives them with typed values and
// compares the raw bytes along with the cursor, used size, block size and return code. Values go
// in through Num, and Hex turns the whole block into text, so one string comparison shows both the
// bytes written and the bytes that had to stay untouched. Several tests are tables of cases run in
// a loop on a fresh buffer, where the case name identifies a failure. The last test goes through
// the global buffer table instead and needs it empty at the start, because it expects the first
// index to be 0.
class BufferObject : public BufferTest {};

// The temporary lives until the end of the full expression, so Num(x).raw() is valid for the call
// it is passed to but must not be stored.
Value Num(double d) { return Value::Real(d); }

// Walks size and not usedSize, so bytes after the written part show up in the expected strings as
// well.
std::string Hex(const IBuffer* b) {
    std::string out;
    // Two hex digits and the terminator that snprintf adds.
    char two[3];
    for (int32_t i = 0; i < b->size; ++i) {
        snprintf(two, sizeof two, "%02x", b->data[i]);
        out += two;
    }
    return out;
}

TEST_F(BufferObject, FixedBufferAlignsEachTypedWriteAndRefusesWhatPassesTheEnd) {
    Buffer_Standard b(10, BUFFER_FIXED, 4);
    // The marker bytes would reveal alignment padding being written over them. Poke leaves the
    // cursor at 0, so the first Write still starts there.
    for (int i = 1; i <= 3; ++i) b.Poke(i, BUFFER_U8, Num(0xEE).raw());
    EXPECT_EQ(b.Write(BUFFER_U8, Num(0x11).raw()), BUFFER_OK);
    EXPECT_EQ(b.Write(BUFFER_U32, Num(0x44332211).raw()), BUFFER_OK);
    EXPECT_EQ(Hex(&b), "11eeeeee112233440000") << "the u32 lands at offset 4; bytes 1 to 3 untouched";
    EXPECT_EQ(b.Write(BUFFER_U32, Num(1).raw()), BUFFER_NO_ROOM) << "8 + 4 > 10";
    // A refused write moves neither the cursor nor the used size; both stay where the last good
    // write put them.
    EXPECT_EQ(b.cursor, 8);
    EXPECT_EQ(b.usedSize, 8);
}

TEST_F(BufferObject, GrowBufferDoublesAndAnEmptyOneStartsFromTheValue) {
    Buffer_Standard b(4, BUFFER_GROW, 1);
    b.Poke(0, BUFFER_U32, Num(0x04030201).raw());
    // Poke did not move the cursor, so the seek is what brings the next write to the end of the
    // block.
    b.Seek(BUFFER_SEEK_START, 4);
    EXPECT_EQ(b.Write(BUFFER_U8, Num(9).raw()), BUFFER_OK);
    // Five bytes are needed and 4 doubles to 8, which leaves three spare zero bytes after the 9.
    EXPECT_EQ(b.size, 8);
    EXPECT_EQ(Hex(&b), "0102030409000000") << "old bytes kept, new ones zero";

    Buffer_Standard empty(0, BUFFER_GROW, 1);
    EXPECT_EQ(empty.Write(BUFFER_U32, Num(7).raw()), BUFFER_OK) << "doubling never leaves 0";
    EXPECT_EQ(empty.size, 4);
    EXPECT_EQ(empty.Write(BUFFER_F64, Num(1).raw()), BUFFER_OK);
    // The f64 ends at 4 + 8 = 12, so one doubling to 8 is not enough and the size goes on to 16.
    // The used size stays at the 12 bytes really written.
    EXPECT_EQ(empty.size, 16);
    EXPECT_EQ(empty.usedSize, 12);

    Buffer_Standard string(0, BUFFER_GROW, 1);
    EXPECT_EQ(string.Write(BUFFER_STRING, Value::String("abc").raw()), BUFFER_OK);
    // Three characters and the terminator: an empty buffer takes the full length of the value as
    // its first size.
    EXPECT_EQ(string.size, 4);
    EXPECT_EQ(BufferBytes(&string), std::string("abc\0", 4));
}

TEST_F(BufferObject, WrapBufferStraddlesTheEndAndKeepsTheStreamAligned) {
    Buffer_Standard b(6, BUFFER_WRAP, 4);
    EXPECT_EQ(b.Write(BUFFER_U32, Num(0x44332211).raw()), BUFFER_OK);
    EXPECT_EQ(b.Write(BUFFER_U32, Num(0x88776655).raw()), BUFFER_OK);
    EXPECT_EQ(Hex(&b), "778833445566") << "bytes 4, 5, 0, 1";
    EXPECT_EQ(b.cursor, 2);
    // A lap of 6 bytes is no multiple of 4, and 6 mod 4 = 2 is carried here. Cursor 2 plus base 2
    // is 4, which is aligned, so the next u32 starts at block offset 2. Aligning the cursor alone
    // would move it to offset 4.
    EXPECT_EQ(b.wrapBase, 2);
    EXPECT_EQ(b.usedSize, 6) << "every byte up to the end was written";
    EXPECT_EQ(b.Write(BUFFER_U32, Num(0xDDCCBBAA).raw()), BUFFER_OK);
    EXPECT_EQ(Hex(&b), "7788aabbccdd") << "stream position 8 is block position 2";

    Value out;
    b.Seek(BUFFER_SEEK_START, 4);
    EXPECT_EQ(b.Read(BUFFER_U32, out.raw()), BUFFER_OK);
    // 0x8877ddcc is above the int32 maximum, so a u32 comes back as an int64 and stays positive.
    EXPECT_EQ(out.kind(), VALUE_INT64);
    EXPECT_EQ(out.raw()->i64, 0x8877ddccLL) << "a read straddles the end too";
}

TEST_F(BufferObject, ReadingPastTheEndGivesMinusThreeAndKeepsTheCursor) {
    Buffer_Standard b(10, BUFFER_FIXED, 1);
    b.Seek(BUFFER_SEEK_START, 8);
    Value out;
    // A read needing bytes 8 to 11 of 10 fails with the bad-type code, not the no-room code a
    // write gives. The -3 left in the value could also be real f32 or f64 data, so only the return
    // code tells a failure for certain.
    EXPECT_EQ(b.Read(BUFFER_U32, out.raw()), BUFFER_BAD_TYPE);
    EXPECT_EQ(out.kind(), VALUE_REAL);
    EXPECT_EQ(out.real(), -3.0);
    EXPECT_EQ(b.cursor, 8);
    b.Seek(BUFFER_SEEK_START, 10);
    EXPECT_EQ(b.Read(BUFFER_U8, out.raw()), BUFFER_BAD_TYPE);
    EXPECT_EQ(out.real(), -3.0);
}

TEST_F(BufferObject, AlignmentRequestsRoundUpToAPowerOfTwoUpTo1024) {
    const struct {
        int32_t requested, used;
    } cases[] = {{-5, 1}, {0, 1}, {1, 1}, {2, 2}, {3, 4}, {5, 8}, {16, 16}, {100, 128}, {600, 1024}, {1024, 1024}, {5000, 1024}};
    // Requests below 1 become 1, others go up to the next power of two (5 to 8, 100 to 128), and
    // 5000 is capped at 1024.
    for (const auto& c : cases) EXPECT_EQ(Buffer_AlignmentForSize(c.requested), c.used) << "request " << c.requested;
    Buffer_Standard b(16, BUFFER_GROW, 1024);
    EXPECT_EQ(b.alignment, 1024);
    // The start address of the block is aligned too, even with a block of 16 bytes. Without that,
    // an aligned offset would not give an aligned address.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b.data) % 1024, 0u);
}

TEST_F(BufferObject, HalfFloatEncodings) {
    // In binary16 the step between values just below 65536 is 32, so 65504 (0x7BFF) is the largest
    // finite one and 65520 is the midpoint to 65536: 65519 goes down, 65520 goes up to infinity. 1
    // + 2^-11 is the midpoint between 0x3C00 and 0x3C01; rounding ties to even would give 0x3C00,
    // so this row pins the tie rule.
    const struct {
        const char* name;
        double value;
        uint16_t bits;
    } cases[] = {
        {"one", 1.0, 0x3C00},
        {"largest below the rounding point", 65519, 0x7BFF},
        {"rounds up to infinity", 65520, 0x7C00},
        {"too large", 65536, 0x7C00},
        {"infinity", std::numeric_limits<double>::infinity(), 0x7C00},
        {"too small", 1e-16, 0x0000},
        {"negative zero", -0.0, 0x8000},
        {"NaN", std::nan(""), 0x7E00},
        {"minus two", -2.0, 0xC000},
        {"smallest subnormal", std::ldexp(1.0, -24), 0x0001},
        {"largest subnormal", std::ldexp(1023.0, -24), 0x03FF},
        {"rounds half away from zero", 1.0 + std::ldexp(1.0, -11), 0x3C01},
    };
    for (const auto& c : cases) {
        Buffer_Standard b(2, BUFFER_FIXED, 1);
        EXPECT_EQ(b.Write(BUFFER_F16, Num(c.value).raw()), BUFFER_OK) << c.name;
        // Joining the bytes low first checks the little-endian layout in the block, whatever the
        // byte order of the host.
        EXPECT_EQ(b.data[0] | b.data[1] << 8, c.bits) << c.name;
    }
    const struct {
        uint16_t bits;
        double value;
    } reads[] = {{0x3C00, 1.0}, {0x0001, std::ldexp(1.0, -24)}, {0x7BFF, 65504}, {0xC000, -2.0}, {0x8000, -0.0}};
    for (const auto& r : reads) {
        EXPECT_EQ(Half_ToFloat(r.bits), r.value) << std::hex << r.bits;
        // -0.0 == 0.0 is true, so the comparison above cannot notice a lost sign.
        EXPECT_EQ(std::signbit(Half_ToFloat(r.bits)), std::signbit(r.value)) << std::hex << r.bits;
    }
    EXPECT_TRUE(std::isinf(Half_ToFloat(0x7C00)));
    // A NaN is unequal to everything, itself included, so it cannot be a row in the table above.
    EXPECT_TRUE(std::isnan(Half_ToFloat(0x7E00)));
    // 1 + 1 = 2 is 0x4000, and 2 * -2 = -4 is 0xC400.
    EXPECT_EQ(Half_Add(0x3C00, 0x3C00), 0x4000);
    EXPECT_EQ(Half_Multiply(0x4000, 0xC000), 0xC400);
}

TEST_F(BufferObject, EveryTypeWritesItsBytesAndReadsBackItsKind) {
    // Integers keep their low bits: 300 is 0x12C and leaves 0x2C = 44, 70000 is 0x11170 and leaves
    // 0x1170 = 4464. Fractions are cut toward zero, so -5.9 becomes -5, but a bool of 0.7 becomes
    // 1 and not 0.
    const struct {
        const char* name;
        int32_t type;
        Value in;
        const char* bytes;  // hex
        uint32_t kind;
        double back;  // numbers; texts compared below
    } cases[] = {
        {"u8 keeps the low byte", BUFFER_U8, Num(300), "2c", VALUE_INT32, 44},
        {"s8 sign-extends", BUFFER_S8, Num(-1), "ff", VALUE_INT32, -1},
        {"u16 keeps 16 bits", BUFFER_U16, Num(70000), "7011", VALUE_INT32, 4464},
        {"s16", BUFFER_S16, Num(-2), "feff", VALUE_INT32, -2},
        {"u32 reads as int64", BUFFER_U32, Num(4294967295.0), "ffffffff", VALUE_INT64, 4294967295.0},
        {"s32", BUFFER_S32, Num(-5.9), "fbffffff", VALUE_INT32, -5},
        {"f32", BUFFER_F32, Num(0.5), "0000003f", VALUE_REAL, 0.5},
        {"f64", BUFFER_F64, Num(-1.25), "000000000000f4bf", VALUE_REAL, -1.25},
        {"bool", BUFFER_BOOL, Num(0.7), "01", VALUE_INT32, 1},
        {"u64 from int64", BUFFER_U64, Value::Int64(0x0102030405060708LL), "0807060504030201", VALUE_INT64,
         static_cast<double>(0x0102030405060708LL)},
    };
    for (const auto& c : cases) {
        Buffer_Standard b(0, BUFFER_GROW, 1);
        ASSERT_EQ(b.Write(c.type, c.in.raw()), BUFFER_OK) << c.name;
        // Only the value's own bytes are compared, because a growing buffer may hold zero bytes
        // after them.
        EXPECT_EQ(Hex(&b).substr(0, strlen(c.bytes)), c.bytes) << c.name;
        Value out;
        b.Seek(BUFFER_SEEK_START, 0);
        ASSERT_EQ(b.Read(c.type, out.raw()), BUFFER_OK) << c.name;
        EXPECT_EQ(out.kind(), c.kind) << c.name;
        // The u64 case is above 2^53, so a double cannot hold it exactly. The expected value is
        // rounded by the same conversion, and the exact digits are covered by the byte comparison.
        double got = out.kind() == VALUE_INT32 ? out.raw()->i32 : out.kind() == VALUE_INT64 ? out.raw()->i64 : out.real();
        EXPECT_EQ(got, c.back) << c.name;
    }

    Buffer_Standard b(0, BUFFER_GROW, 1);
    b.Write(BUFFER_STRING, Value::String("h\xC3\xA9").raw());
    b.Write(BUFFER_TEXT, Value::String("xy").raw());
    // Text is written without a terminator, so this zero byte is what ends the "xy" when it is
    // read back. The total is 4 + 2 + 1 = 7 bytes.
    b.Write(BUFFER_U8, Num(0).raw());
    EXPECT_EQ(BufferBytes(&b).substr(0, 7), std::string("h\xC3\xA9\0xy\0", 7));
    b.Seek(BUFFER_SEEK_START, 0);
    Value s;
    b.Read(BUFFER_STRING, s.raw());
    EXPECT_EQ(s.text(), "h\xC3\xA9");
    b.Read(BUFFER_TEXT, s.raw());
    EXPECT_EQ(s.text(), "xy") << "text reads like a string";
    EXPECT_EQ(b.Write(99, Num(1).raw()), BUFFER_BAD_TYPE);
    EXPECT_EQ(b.Read(0, s.raw()), BUFFER_BAD_TYPE);
}

TEST_F(BufferObject, AStringWithoutTerminatorIsReadToTheEnd) {
    Buffer_Standard b(3, BUFFER_FIXED, 1);
    // Copying straight into data leaves the cursor at 0, so the read below needs no seek.
    memcpy(b.data, "abc", 3);
    Value s;
    EXPECT_EQ(b.Read(BUFFER_STRING, s.raw()), BUFFER_OK);
    EXPECT_EQ(s.text(), "abc");
    // The cursor steps over a terminator even when there is none, so it can be larger than the
    // size after a successful read, and size minus cursor can be negative.
    EXPECT_EQ(b.cursor, 4) << "one past the size";
}

TEST_F(BufferObject, FastBufferTakesBytesOnly) {
    // The 64 does not space the bytes out: three writes fill all three bytes of the block.
    Buffer_Fast b(3, BUFFER_FAST, 64);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(b.Write(BUFFER_U8, Num(i + 1).raw()), BUFFER_OK);
    EXPECT_EQ(b.usedSize, 3);
    EXPECT_EQ(b.Write(BUFFER_U8, Num(4).raw()), BUFFER_NO_ROOM);
    // The buffer is still full here, so this result also shows that the type is checked before the
    // room.
    EXPECT_EQ(b.Write(BUFFER_U16, Num(4).raw()), BUFFER_TYPE_NOT_ALLOWED);
    Value out;
    // A fast buffer reports a read past the end as no room and gives 0, where the standard one
    // gives the bad-type code and -3.
    EXPECT_EQ(b.Read(BUFFER_U8, out.raw()), BUFFER_NO_ROOM);
    EXPECT_EQ(out.real(), 0.0);
    b.Seek(BUFFER_SEEK_START, 1);
    EXPECT_EQ(b.Read(BUFFER_U8, out.raw()), BUFFER_OK);
    EXPECT_EQ(out.real(), 2.0);
    // The value held 2 before this call, so a fast peek outside overwrites it, while a standard
    // peek outside leaves it alone.
    b.Peek(7, BUFFER_U8, out.raw());
    EXPECT_EQ(out.kind(), VALUE_REAL);
    EXPECT_EQ(out.real(), 0.0) << "a fast peek outside gives 0";
}

TEST_F(BufferObject, SeekRules) {
    // An end offset counts backwards and is held within the block: 10 - 3 = 7, 10 - 20 gives 0 and
    // 10 + 4 gives 10. In a wrap buffer a relative seek is taken modulo the size: 2 - 5 = -3
    // becomes 7, and 2 + 25 = 27 becomes 7 as well. The huge case adds up to 4294966000 and stops
    // at the int32 maximum.
    const struct {
        const char* name;
        int32_t kind, size, start, base, offset, cursor;
    } cases[] = {
        {"end 3 of 10", BUFFER_FIXED, 10, 0, BUFFER_SEEK_END, 3, 7},
        {"end past the start", BUFFER_FIXED, 10, 0, BUFFER_SEEK_END, 20, 0},
        {"end negative", BUFFER_FIXED, 10, 0, BUFFER_SEEK_END, -4, 10},
        {"start negative", BUFFER_FIXED, 10, 5, BUFFER_SEEK_START, -5, 0},
        {"start past the end is allowed", BUFFER_FIXED, 10, 0, BUFFER_SEEK_START, 50, 50},
        {"relative before the start", BUFFER_GROW, 10, 2, BUFFER_SEEK_RELATIVE, -5, 0},
        {"relative back round a wrap", BUFFER_WRAP, 10, 2, BUFFER_SEEK_RELATIVE, -5, 7},
        {"relative on round a wrap", BUFFER_WRAP, 10, 2, BUFFER_SEEK_RELATIVE, 25, 7},
        {"huge relative does not overflow", BUFFER_FIXED, 10, 2147483000, BUFFER_SEEK_RELATIVE, 2147483000, 2147483647},
        {"unknown base", BUFFER_FIXED, 10, 4, 9, 3, 4},
    };
    for (const auto& c : cases) {
        Buffer_Standard b(c.size, c.kind, 1);
        // Sets the starting cursor; the nonzero starts make a clamp to 0 or an unchanged cursor
        // visible.
        b.Seek(BUFFER_SEEK_START, c.start);
        EXPECT_EQ(b.Seek(c.base, c.offset), c.cursor) << c.name;
    }
    // After a huge seek, typed access fails instead of touching memory.
    Buffer_Standard b(10, BUFFER_FIXED, 8);
    b.Seek(BUFFER_SEEK_START, 2147483647);
    Value out;
    // Rounding 2147483647 up to a multiple of 8 gives 2147483648, one more than an int32 holds, so
    // the range check must not be done on a wrapped negative number.
    EXPECT_EQ(b.Write(BUFFER_F64, Num(1).raw()), BUFFER_NO_ROOM);
    EXPECT_EQ(b.Read(BUFFER_F64, out.raw()), BUFFER_BAD_TYPE);
}

TEST_F(BufferObject, PeekAndPokeIgnoreTheCursorAndStayInside) {
    Buffer_Standard b(4, BUFFER_FIXED, 4);
    b.Poke(1, BUFFER_U16, Num(0xBEEF).raw());
    EXPECT_EQ(Hex(&b), "00efbe00") << "no alignment";
    // The used size reaches the end of the poked value, 1 + 2 = 3, even though the cursor did not
    // move.
    EXPECT_EQ(b.usedSize, 3);
    EXPECT_EQ(b.cursor, 0);
    // Bytes 3 and 4 would be needed and only byte 3 exists; the value is dropped whole, not
    // written in part.
    b.Poke(3, BUFFER_U16, Num(1).raw());
    b.Poke(-1, BUFFER_U8, Num(1).raw());
    EXPECT_EQ(Hex(&b), "00efbe00") << "outside: nothing";

    // A text no integer peek could produce, so an untouched value can be told from one that was
    // set.
    Value out = Value::String("kept");
    b.Peek(3, BUFFER_U16, out.raw());
    EXPECT_EQ(out.text(), "kept") << "a peek outside leaves its value";
    b.Peek(1, BUFFER_U16, out.raw());
    EXPECT_EQ(out.raw()->i32, 0xBEEF);
    b.Peek(0, BUFFER_STRING, out.raw());
    // The value held an int32 before, so the refused string peek did replace it.
    EXPECT_EQ(out.kind(), VALUE_REAL) << "strings are not peeked";

    Buffer_Standard w(4, BUFFER_WRAP, 1);
    // 7 mod 4 = 3, so the low byte 11 lands at offset 3 and the high byte 22 at offset 0.
    w.Poke(7, BUFFER_U16, Num(0x2211).raw());
    EXPECT_EQ(Hex(&w), "22000011") << "offset 7 is 3, then round the end";
    out = Value::String("kept");
    w.Peek(-1, BUFFER_U8, out.raw());
    EXPECT_EQ(out.text(), "kept") << "negative offsets do nothing";
    w.Peek(11, BUFFER_U16, out.raw());
    EXPECT_EQ(out.raw()->i32, 0x2211);
}

TEST_F(BufferObject, FillLaysItemsOnTheAlignmentAndZeroesTheGaps) {
    // A count of -1 runs to the end of the block. Item positions are aligned from the start of the
    // buffer, not from the fill offset: with offset 2 and alignment 4, bytes 2 and 3 are zeroed
    // and the item lands at 4. With 5 bytes and 2-byte items, two items fit and the fifth byte is
    // zeroed.
    const struct {
        const char* name;
        int32_t size, alignment, offset, count, type;
        double value;
        const char* hex;
    } cases[] = {
        {"aligned items, zeroed gaps", 10, 4, 0, -1, BUFFER_U8, 7, "07000000070000000700"},
        {"unaligned start begins with a gap", 10, 4, 2, 6, BUFFER_U8, 7, "eeee000007000000eeee"},
        {"alignment 1 back to back", 6, 1, 1, 4, BUFFER_U16, 0x0201, "ee01020102ee"},
        {"an item that does not fit is zeroed", 6, 1, 0, 5, BUFFER_U16, 0x0201, "0102010200ee"},
        {"offset outside does nothing", 4, 1, 4, 2, BUFFER_U8, 7, "eeeeeeee"},
    };
    for (const auto& c : cases) {
        Buffer_Standard b(c.size, BUFFER_FIXED, c.alignment);
        // A nonzero background separates bytes the fill zeroed from bytes it never reached.
        memset(b.data, 0xEE, static_cast<size_t>(b.size));
        b.Fill(c.offset, c.count, c.type, Num(c.value).raw(), -1, true);
        EXPECT_EQ(Hex(&b), c.hex) << c.name;
        EXPECT_EQ(b.cursor, 0) << c.name;
    }
    Buffer_Standard w(4, BUFFER_WRAP, 1);
    // Three bytes from offset 3 are offsets 3, 0 and 1, so offset 2 keeps its zero.
    w.Fill(3, 3, BUFFER_U8, Num(9).raw(), -1, true);
    EXPECT_EQ(Hex(&w), "09090009") << "a wrap fill continues at 0";
    Buffer_Standard text(4, BUFFER_FIXED, 1);
    // An item of length 0 never advances the position, so filling to the end must still stop.
    text.Fill(0, -1, BUFFER_TEXT, Value::String("").raw(), -1, true);  // an empty item writes nothing
    EXPECT_EQ(Hex(&text), "00000000");
}

TEST_F(BufferObject, CopiesFollowTheDestinationsRules) {
    Buffer_Standard wrap(4, BUFFER_WRAP, 1);
    memcpy(wrap.data, "abcd", 4);
    Buffer_Standard fixed(6, BUFFER_FIXED, 1);
    // Source offsets 3, 0 and 1 give "dab", which lands at 1 to 3 and makes the used size 4.
    wrap.Copy(3, 3, &fixed, 1);
    EXPECT_EQ(BufferBytes(&fixed), std::string("\0dab\0\0", 6)) << "a wrap source is read round its end";
    EXPECT_EQ(fixed.usedSize, 4);

    Buffer_Standard grow(2, BUFFER_GROW, 1);
    wrap.Copy(0, 4, &grow, 3);
    // Offset 3 plus 4 bytes is 7; a typed write would have doubled 2 to 4 and then 8.
    EXPECT_EQ(grow.size, 7) << "grows to exactly what it needs";
    EXPECT_EQ(BufferBytes(&grow), std::string("\0\0\0abcd", 7));

    Buffer_Standard small(3, BUFFER_FIXED, 1);
    wrap.Copy(0, 4, &small, 1);
    EXPECT_EQ(BufferBytes(&small), std::string("\0ab", 3)) << "a fixed one takes what fits";
    EXPECT_EQ(Buffer_CopyMemoryToBuffer(&small, "xy", 2, 0, 2, 3, false, false, false), -1) << "offset at the end";
    EXPECT_EQ(Buffer_CopyMemoryToBuffer(&small, nullptr, 2, 0, 2, 0, false, false, false), -1);

    Buffer_Standard self(4, BUFFER_GROW, 1);
    memcpy(self.data, "wxyz", 4);
    // The source and target ranges overlap and the block has to grow to 6. A plain forward copy
    // would read its own output and give "wxwxwx", and a pointer taken before the growth could
    // point at released memory.
    self.Copy(0, 4, &self, 2);
    EXPECT_EQ(BufferBytes(&self), "wxwxyz") << "a copy into itself that grows reads the old bytes";

    char plain[4] = {0};
    // Length -1 takes the rest of the source from offset 3, "45". The 4 goes to the last byte and
    // the 5 wraps to the first, and the result 1 is the offset just after it.
    EXPECT_EQ(Buffer_CopyMemory(plain, 4, "12345", 5, 3, -1, 3, true, false), 1);
    EXPECT_EQ(std::string(plain, 4), std::string("5\0\0" "4", 4));
}

TEST_F(BufferObject, ResizeKeepsBytesAndIsRefusedWhileHeld) {
    Buffer_Standard b(4, BUFFER_FIXED, 8);
    memcpy(b.data, "abcd", 4);
    b.Seek(BUFFER_SEEK_START, 3);
    // memcpy goes round Write, so the used size has to be set by hand before the cut can be seen
    // to lower it.
    b.usedSize = 4;
    // A fixed buffer still obeys an explicit resize; its kind only keeps writes from growing it.
    EXPECT_TRUE(b.Resize(2));
    EXPECT_EQ(BufferBytes(&b), "ab");
    EXPECT_EQ(b.cursor, 0) << "a cut below the cursor resets it";
    EXPECT_EQ(b.usedSize, 2);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b.data) % 8, 0u);
    EXPECT_FALSE(b.Resize(-1));
    b.userCount = 1;
    EXPECT_FALSE(b.Resize(16)) << "something still reads this memory";
    Buffer_Standard held(2, BUFFER_GROW, 1);
    held.userCount = 1;
    held.Seek(BUFFER_SEEK_START, 2);
    EXPECT_EQ(held.Write(BUFFER_U8, Num(1).raw()), BUFFER_NO_ROOM) << "a held grow buffer cannot grow";
    unsigned char outside[4] = {1, 2, 3, 4};
    // A growing kind is used so that the refusal comes from the ownership flag, the last argument.
    Buffer_Standard view(outside, 4, BUFFER_GROW, 1, false);
    EXPECT_FALSE(view.Resize(8)) << "memory it does not own";
}

TEST_F(BufferObject, BlocksAndRawWrites) {
    Buffer_Standard wrap(4, BUFFER_WRAP, 1);
    wrap.Seek(BUFFER_SEEK_START, 2);
    EXPECT_EQ(wrap.WriteBlock("abc", 3, 1), 3);
    EXPECT_EQ(BufferBytes(&wrap), std::string("c\0ab", 4));
    // (2 + 3) mod 4 = 1.
    EXPECT_EQ(wrap.cursor, 1);
    char out[6] = {0};
    wrap.Seek(BUFFER_SEEK_START, 2);
    // Six bytes from a block of four is more than one lap, so "ab" is read twice.
    EXPECT_EQ(wrap.ReadBlock(out, 6, 1), 6);
    EXPECT_EQ(std::string(out, 6), std::string("abc\0ab", 6)) << "reads round the end";

    Buffer_Standard fixed(4, BUFFER_FIXED, 1);
    fixed.Seek(BUFFER_SEEK_START, 2);
    // A block write stores the part that fits, 4 - 2 = 2 bytes, and returns that count, so callers
    // must compare it with what they asked for.
    EXPECT_EQ(fixed.WriteBlock("xyz", 1, 3), 2) << "clamped to the size";
    EXPECT_EQ(fixed.WriteBlock("xyz", 3, 1), 0) << "cursor at the end";
    fixed.Seek(BUFFER_SEEK_START, 3);
    EXPECT_EQ(fixed.ReadBlock(out, 4, 1), 1);

    Buffer_Standard grow(2, BUFFER_GROW, 1);
    EXPECT_EQ(grow.WriteBlock("12345", 5, 1), 5);
    EXPECT_EQ(grow.size, 5) << "exactly what it needs";

    Buffer_Standard raw(4, BUFFER_FIXED, 1);
    EXPECT_EQ(raw.WriteRaw(BUFFER_U16, "ab", 2), BUFFER_TYPE_NOT_ALLOWED);
    // A raw write is all or nothing and returns a status code, not a byte count. The refused u16
    // run before it left the cursor at 0, or these four bytes would not fit.
    EXPECT_EQ(raw.WriteRaw(BUFFER_U8, "abcd", 4), BUFFER_OK) << "a run that ends exactly at the end fits";
    EXPECT_EQ(raw.WriteRaw(BUFFER_U8, "e", 1), BUFFER_NO_ROOM);
    Buffer_Standard rawGrow(2, BUFFER_GROW, 1);
    EXPECT_EQ(rawGrow.WriteRaw(BUFFER_U8, "abc", 3), BUFFER_OK);
    // A raw write grows by doubling, 2 to 4, where the block write above went to the exact size.
    EXPECT_EQ(rawGrow.size, 4);
}

TEST_F(BufferObject, StringHelpers) {
    Buffer_Standard b(0, BUFFER_GROW, 1);
    EXPECT_EQ(b.WriteString("hi"), BUFFER_OK);
    EXPECT_EQ(b.WriteString(nullptr), BUFFER_OK);
    b.Seek(BUFFER_SEEK_START, 0);
    // The returned text is a separate allocation that the caller releases with
    // MemoryManager::Free, as done at the end.
    char* first = b.ReadString();
    char* second = b.ReadString();
    // Growth can leave spare zero bytes after the second text, and one of those would read as an
    // empty string, so the test moves to the real end first.
    b.Seek(BUFFER_SEEK_END, 0);
    char* third = b.ReadString();
    EXPECT_STREQ(first, "hi");
    EXPECT_STREQ(second, "\x04") << "a missing text is written as code 4";
    EXPECT_EQ(third, nullptr) << "past the end";
    MemoryManager::Free(first);
    MemoryManager::Free(second);
}

TEST_F(BufferObject, TableReusesSlotsAndGuardsHeldBuffers) {
    int32_t a = CreateBuffer(4, BUFFER_FIXED, 1);
    int32_t b = CreateBuffer(4, BUFFER_FAST, 1);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    EXPECT_NE(dynamic_cast<Buffer_Fast*>(GetIBuffer(b)), nullptr);
    // This counts slots, used or not; Buffer_Count counts the live buffers.
    EXPECT_EQ(Buffer_TableCount(), 32);
    EXPECT_TRUE(FreeIBuffer(a));
    EXPECT_EQ(GetIBuffer(a), nullptr);
    EXPECT_EQ(CreateBuffer(1, BUFFER_GROW, 1), 0) << "lowest free slot first";

    EXPECT_EQ(CreateBuffer(4, 7, 1), -1);
    EXPECT_EQ(LastFatal(),
              "Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, buffer_vbuffer");
    EXPECT_EQ(Buffer_Count(), 2) << "the refused kind leaves no slot reserved";
    // Slots 0 and 1 are taken, so getting 2 shows that the failed call did not use up an index.
    EXPECT_EQ(CreateBuffer(1, BUFFER_GROW, 1), 2);

    GetIBuffer(b)->userCount = 1;
    EXPECT_FALSE(FreeIBuffer(b));
    EXPECT_NE(GetIBuffer(b), nullptr);
    EXPECT_EQ(GetIBuffer(-1), nullptr);
    EXPECT_EQ(GetIBuffer(1000), nullptr);

    unsigned char* block = static_cast<unsigned char*>(ZV_ALLOC(3, true));
    int32_t view = CreateBufferFromMemory(block, 3, true);
    // Wrapped memory counts as already written, so the used size starts at the full length.
    EXPECT_EQ(GetIBuffer(view)->usedSize, 3);
    EXPECT_EQ(GetIBuffer(view)->kind, BUFFER_FIXED);
    EXPECT_EQ(Buffer_FindByData(block), GetIBuffer(view));

    // Four buffers are alive at this point, and 40 more make 44, which no longer fits in 32 slots.
    for (int i = 0; i < 40; ++i) CreateBuffer(1, BUFFER_FIXED, 1);
    EXPECT_EQ(Buffer_TableCount(), 64) << "the table doubles";
    // Slot 1 still has a user count of 1, which made FreeIBuffer refuse it above.
    FreeAllBuffers();
    EXPECT_EQ(Buffer_Count(), 0) << "game end frees held buffers too";

    // Index 5 was live a moment ago, so this also checks that freeing everything cleared the
    // slots.
    EXPECT_EQ(Buffer_WriteByIndex(5, BUFFER_U8, Num(1).raw()), -1);
    EXPECT_EQ(LastFatal(), "Illegal Buffer Index 5");
}

}  // namespace
