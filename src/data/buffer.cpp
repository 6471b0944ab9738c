// The buffer object: typed reads and writes at an aligned cursor, the fixed,
// growing and wrapping address rules, seek, peek, poke, fill, copy, resize,
// and the byte-only fast buffer. Positions are worked out in 64 bits so that
// no cursor, offset or count a game passes can overflow them.
#include "data/buffer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "foundation/memory_manager.h"
#include "script/coercion.h"

namespace {

// Held as a 64-bit value so that comparisons with computed positions stay in 64 bits. Results are
// checked or clamped against it before they are narrowed into the 32-bit size and cursor fields.
constexpr int64_t kMaxSize = INT32_MAX;

// The mask works only when alignment is a power of two, which Buffer_AlignmentForSize ensures. The
// pointer moves up by at most alignment - 1 bytes, so allocations ask for alignment extra bytes.
// Address 0x1003 with alignment 16 becomes 0x1010.
unsigned char* AlignUp(unsigned char* block, int32_t alignment) {
    uintptr_t p = reinterpret_cast<uintptr_t>(block);
    uintptr_t a = static_cast<uintptr_t>(alignment);
    return reinterpret_cast<unsigned char*>((p + a - 1) & ~(a - 1));
}

// The C++ remainder takes the sign of the value, so a negative one is lifted into 0 to modulus -
// 1: Mod(-3, 10) is 7. The modulus must be positive, so callers rule out empty buffers first.
int64_t Mod(int64_t value, int64_t modulus) {
    int64_t r = value % modulus;
    return r < 0 ? r + modulus : r;
}

void SetString(RValue* out, const char* text, int32_t length) {
    RValue_Free(out);
    out->str = RefString_Create(text, length);
    out->flags = 0;
    out->kind = VALUE_STRING;
}

// Shifts bytes out one by one, so the stored order does not depend on the host and out needs no
// alignment. Bits above n bytes are dropped: 0x12345 with n = 2 stores 45 23.
void StoreLE(unsigned char* out, uint64_t value, int n) {
    for (int i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(value >> (8 * i));
}

// Zero-extends; Decode restores the sign of the signed types with its casts.
uint64_t LoadLE(const unsigned char* in, int n) {
    uint64_t value = 0;
    for (int i = 0; i < n; ++i) value |= static_cast<uint64_t>(in[i]) << (8 * i);
    return value;
}

// A value encoded for a typed write: small types in the staging area,
// strings straight from their text.
struct Encoded {
    unsigned char staging[8];
    // Points either into this object's own staging array or at the text held by the value. An
    // Encoded therefore must not be copied, and must be used before the value changes.
    const unsigned char* bytes = nullptr;
    int32_t length = 0;
};

// False for a type outside 1 to 13. The fill coerces u16 and u32 through the
// signed 32-bit reader.
bool Encode(int32_t type, const RValue* value, Encoded* e, bool fillForm) {
    e->bytes = e->staging;
    switch (type) {
    case BUFFER_U8:
    case BUFFER_S8:
        // Keeps the low byte, so 300 is stored as 44, and -1 as 255 for both signed and unsigned
        // types.
        e->staging[0] = static_cast<unsigned char>(ZVGetInt32(value, 0));
        e->length = 1;
        return true;
    case BUFFER_U16:
        StoreLE(e->staging, fillForm ? static_cast<uint32_t>(ZVGetInt32(value, 0)) : ZVGetUint32(value, 0), 2);
        e->length = 2;
        return true;
    case BUFFER_S16:
        StoreLE(e->staging, static_cast<uint32_t>(ZVGetInt32(value, 0)), 2);
        e->length = 2;
        return true;
    case BUFFER_U32:
        StoreLE(e->staging, fillForm ? static_cast<uint32_t>(ZVGetInt32(value, 0)) : ZVGetUint32(value, 0), 4);
        e->length = 4;
        return true;
    case BUFFER_S32:
        StoreLE(e->staging, static_cast<uint32_t>(ZVGetInt32(value, 0)), 4);
        e->length = 4;
        return true;
    case BUFFER_F16:
        // The value is narrowed twice, from double to float and then to half.
        StoreLE(e->staging, Half_FromFloat(static_cast<float>(ZVGetReal(value, 0))), 2);
        e->length = 2;
        return true;
    case BUFFER_F32: {
        float f = ZVGetFloat(value, 0);
        uint32_t bits;
        memcpy(&bits, &f, 4);
        StoreLE(e->staging, bits, 4);
        e->length = 4;
        return true;
    }
    case BUFFER_F64: {
        double d = ZVGetReal(value, 0);
        uint64_t bits;
        memcpy(&bits, &d, 8);
        StoreLE(e->staging, bits, 8);
        e->length = 8;
        return true;
    }
    case BUFFER_BOOL:
        e->staging[0] = ZVGetBool(value, 0) ? 1 : 0;
        e->length = 1;
        return true;
    case BUFFER_STRING:
    case BUFFER_TEXT: {
        const char* text = ZVGetString(value, 0);
        if (!text) return false;
        size_t n = strlen(text);
        // Leaves room for the NUL, so that n + 1 still fits the 32-bit length.
        if (n >= static_cast<size_t>(INT32_MAX)) return false;
        e->bytes = reinterpret_cast<const unsigned char*>(text);
        // A string takes its terminating NUL with it.
        e->length = static_cast<int32_t>(n) + (type == BUFFER_STRING ? 1 : 0);
        return true;
    }
    case BUFFER_U64:
        StoreLE(e->staging, static_cast<uint64_t>(RValue_AsInt64(value)), 8);
        e->length = 8;
        return true;
    default:
        return false;
    }
}

// Types 1 to 10 and 12 from their little-endian bytes.
void Decode(int32_t type, const unsigned char* in, RValue* out) {
    // Callers have already put 0.0 into out and gathered the value's bytes, so wrapping is no
    // concern here and in needs no alignment.
    switch (type) {
    case BUFFER_U8: RValue_SetInt32(out, in[0]); break;
    // The cast to a signed byte restores the sign: 0xFF reads as -1, where the u8 case gives 255.
    case BUFFER_S8: RValue_SetInt32(out, static_cast<int8_t>(in[0])); break;
    case BUFFER_U16: RValue_SetInt32(out, static_cast<int32_t>(LoadLE(in, 2))); break;
    case BUFFER_S16: RValue_SetInt32(out, static_cast<int16_t>(LoadLE(in, 2))); break;
    // Goes out as a 64-bit integer, because values above 2147483647 would turn negative in a
    // 32-bit one.
    case BUFFER_U32: RValue_SetInt64(out, static_cast<int64_t>(LoadLE(in, 4))); break;
    case BUFFER_S32: RValue_SetInt32(out, static_cast<int32_t>(static_cast<uint32_t>(LoadLE(in, 4)))); break;
    case BUFFER_F16: RValue_SetReal(out, Half_ToFloat(static_cast<uint16_t>(LoadLE(in, 2)))); break;
    case BUFFER_F32: {
        uint32_t bits = static_cast<uint32_t>(LoadLE(in, 4));
        float f;
        memcpy(&f, &bits, 4);
        RValue_SetReal(out, f);
        break;
    }
    case BUFFER_F64: {
        uint64_t bits = LoadLE(in, 8);
        double d;
        memcpy(&d, &bits, 8);
        RValue_SetReal(out, d);
        break;
    }
    // Gives the byte as stored, so a bool read over other data can be a number other than 0 or 1.
    case BUFFER_BOOL: RValue_SetInt32(out, in[0]); break;
    // The result is a signed 64-bit integer, so a stored value with its top bit set comes back
    // negative.
    case BUFFER_U64: RValue_SetInt64(out, static_cast<int64_t>(LoadLE(in, 8))); break;
    default: RValue_SetReal(out, 0.0); break;
    }
}

// Releases whatever out held before overwriting it. Readers call this first, so that a later early
// return leaves a number behind.
void SetNumber(RValue* out, double d) {
    RValue_Free(out);
    RValue_SetReal(out, d);
}

// Copies count bytes between two blocks in pieces bounded by both ends; each
// side that wraps continues at 0. raise, when given, receives the end of
// every piece. Returns the destination position after the last byte.
int64_t CopyPieces(unsigned char* destination, int64_t destinationLength, int64_t d, const unsigned char* source,
                   int64_t sourceLength, int64_t s, int64_t count, bool destinationWraps, bool sourceWraps,
                   IBuffer* raise) {
    // With no wrapping side, nothing here bounds the copy: the caller must already have cut count
    // to fit both blocks. memmove is used because the blocks may overlap.
    if (!destinationWraps && !sourceWraps) {
        if (count > 0) memmove(destination + d, source + s, static_cast<size_t>(count));
        if (raise) raise->usedSize = static_cast<int32_t>(std::min<int64_t>(raise->size, std::max<int64_t>(raise->usedSize, d + count)));
        return d + count;
    }
    // A wrapping side must start below its length, otherwise the piece would be zero or negative
    // and the loop would not advance. Callers reduce the position by modulo first. With a wrapping
    // destination of length 10, d = 8 and count = 5, the pieces are 2 and 3 bytes and the result
    // is 3.
    while (count > 0) {
        int64_t piece = count;
        if (sourceWraps) piece = std::min(piece, sourceLength - s);
        if (destinationWraps) piece = std::min(piece, destinationLength - d);
        memmove(destination + d, source + s, static_cast<size_t>(piece));
        if (raise) raise->usedSize = static_cast<int32_t>(std::min<int64_t>(raise->size, std::max<int64_t>(raise->usedSize, d + piece)));
        s += piece;
        d += piece;
        count -= piece;
        // Resetting right after each piece keeps the start of the next piece inside the block. A
        // copy that ends exactly at the end of a wrapping destination therefore returns 0, not the
        // length.
        if (sourceWraps && s >= sourceLength) s = 0;
        if (destinationWraps && d >= destinationLength) d = 0;
    }
    return d;
}

// The source side of a copy: a wrapping source takes its offset modulo its
// length, any other clamps offset and count into it.
void ClampSource(int64_t length, int64_t* offset, int64_t* count, bool wraps) {
    // A negative count means the whole length. The length must be at least 1. With length 10,
    // offset 12 and count -1, a wrapping source gives offset 2 and count 10, any other offset 9
    // and count 1.
    if (*count < 0) *count = length;
    if (wraps) {
        *offset = Mod(*offset, length);
    } else {
        *offset = std::clamp<int64_t>(*offset, 0, length - 1);
        *count = std::min(*count, length - *offset);
    }
}

}  // namespace

// ------------------------------------------------------------------ helpers

int32_t Buffer_TypeSize(int32_t type) {
    // Indexed by type. Strings and text have no fixed size, so they give 0 like an unknown type,
    // and callers must handle them before relying on the result.
    static const int32_t kSizes[13] = {0, 1, 1, 2, 2, 4, 4, 2, 4, 8, 1, 0, 8};
    return type >= 1 && type <= 12 ? kSizes[type] : 0;
}

// Rounds up to a power of two, from 1 to 1024, because AlignUp and AlignCursor use the alignment
// as a bit mask. 5 gives 8, and 5000 gives 1024.
int32_t Buffer_AlignmentForSize(int32_t a) {
    if (a < 2) return 1;
    int32_t p = 2;
    while (p < a && p < 1024) p <<= 1;
    return p;
}

// Works on the bits: the sign moves up 16 places, the exponent bias changes from 15 to 127 and the
// mantissa gains 13 low zero bits. 0x3c00 has exponent 15, which becomes 127, so the result is
// 1.0.
float Half_ToFloat(uint16_t half) {
    uint32_t sign = static_cast<uint32_t>(half & 0x8000) << 16;
    uint32_t exponent = (half >> 10) & 0x1f;
    uint32_t mantissa = half & 0x3ff;
    uint32_t bits;
    if (exponent == 0) {
        if (mantissa == 0) {
            bits = sign;
        } else {
            // A subnormal: normalise it, every binary16 subnormal is a normal float.
            int shift = 0;
            // Shifts until the leading one reaches bit 10, where a normal number has its implied
            // one. For the smallest value, 0x0001, that takes 10 shifts and gives exponent 103,
            // which is 2 to the power -24.
            while (!(mantissa & 0x400)) {
                mantissa <<= 1;
                ++shift;
            }
            // The leading one is implied in a normal float, so it must not stay in the stored
            // mantissa.
            mantissa &= 0x3ff;
            bits = sign | static_cast<uint32_t>(127 - 15 - shift + 1) << 23 | mantissa << 13;
        }
    } else if (exponent == 31) {
        bits = sign | 0x7f800000u | mantissa << 13;  // infinities and NaNs keep their mantissa
    } else {
        bits = sign | (exponent + 127 - 15) << 23 | mantissa << 13;
    }
    float f;
    memcpy(&f, &bits, 4);
    return f;
}

// Splits the float into sign, biased exponent and mantissa, then picks a case by exponent: NaN,
// too large, normal, subnormal or zero. The sign survives in every case, also for zero and NaN.
uint16_t Half_FromFloat(float value) {
    uint32_t bits;
    memcpy(&bits, &value, 4);
    uint32_t s = (bits >> 16) & 0x8000;
    uint32_t e = (bits >> 23) & 0xff;
    uint32_t m = bits & 0x7fffff;
    // All NaNs become one quiet NaN; the mantissa bits are not kept.
    if (e == 255 && m != 0) return static_cast<uint16_t>(s | 0x7e00);
    // Rounds half away from zero on the bit below the kept ten.
    uint32_t rounded = (m & 0x1000) ? m + 0x2000 : m;
    // Exponent 143 means 65536 or more, which a half cannot hold. Infinities have exponent 255 and
    // land here too.
    if (e >= 143) return static_cast<uint16_t>(s | 0x7c00);
    if (e >= 113) {
        // Rounding carried out of the mantissa, so the exponent goes up by one and the mantissa is
        // 0. For 65520 the exponent is 142 and the result 0x7c00, infinity; 65504 does not round
        // up and stays the largest finite half, 0x7bff.
        if (rounded & 0x800000) return static_cast<uint16_t>(s | (e - 111) << 10);
        return static_cast<uint16_t>(s | (e - 112) << 10 | rounded >> 13);
    }
    // Below exponent 113 the result is subnormal, so the implied one is made explicit and shifted
    // down with the mantissa. 2 to the power -15 has exponent 112, a shift of 14, and gives
    // 0x0200.
    uint32_t shift = 126 - e;
    // The number has 24 bits, so a shift of 24 or more leaves nothing. Returning here also avoids
    // shifts of 32 and more, which are undefined.
    if (shift >= 24) return static_cast<uint16_t>(s);
    return static_cast<uint16_t>(s | (rounded | 0x800000) >> shift);
}

// Computes in float and rounds back once, so infinities and NaNs follow the float rules: 0x3c00 +
// 0x3c00 gives 0x4000.
uint16_t Half_Add(uint16_t a, uint16_t b) { return Half_FromFloat(Half_ToFloat(a) + Half_ToFloat(b)); }

uint16_t Half_Multiply(uint16_t a, uint16_t b) { return Half_FromFloat(Half_ToFloat(a) * Half_ToFloat(b)); }

// ------------------------------------------------------------------ construction

IBuffer::IBuffer() { RValue_SetReal(&scratch, 0.0); }

IBuffer::IBuffer(int32_t size_, int32_t kind_, int32_t alignment_) {
    RValue_SetReal(&scratch, 0.0);
    alignment = Buffer_AlignmentForSize(alignment_);
    kind = kind_;
    if (size_ < 0) size_ = 0;
    // Added in 64 bits, since the largest size plus the alignment would overflow 32. The extra
    // bytes are the room AlignUp may skip.
    uint64_t cap = static_cast<uint64_t>(size_) + static_cast<uint64_t>(alignment);
    rawBlock = static_cast<unsigned char*>(ZV_ALLOC(cap, true));
    // The size is set only together with a block, so a failed allocation does not leave a size
    // with no memory behind it.
    if (rawBlock) {
        capacity = static_cast<uint32_t>(cap);
        data = AlignUp(rawBlock, alignment);
        size = size_;
    }
}

// Works directly on the given memory. The address is not aligned, only cursor positions are. The
// owns flag decides both whether the destructor frees the memory and whether Resize is allowed at
// all. Null memory or a negative size gives an empty buffer.
IBuffer::IBuffer(void* memory, int32_t size_, int32_t kind_, int32_t alignment_, bool owns) {
    RValue_SetReal(&scratch, 0.0);
    rawBlock = static_cast<unsigned char*>(memory);
    data = rawBlock;
    size = memory && size_ > 0 ? size_ : 0;
    capacity = static_cast<uint32_t>(size);
    kind = kind_;
    alignment = Buffer_AlignmentForSize(alignment_);
    ownsData = owns;
}

IBuffer::~IBuffer() {
    // Frees rawBlock, not data: data may have been moved up for alignment and is then not the
    // address the allocator returned.
    if (ownsData) ZV_FREE(rawBlock);
    RValue_Free(&scratch);
    rawBlock = nullptr;
    data = nullptr;
    size = 0;
    capacity = 0;
    usedSize = 0;
}

Buffer_Fast::~Buffer_Fast() = default;

// ------------------------------------------------------------------ cursor

void IBuffer::AlignCursor() {
    int64_t a = alignment;
    // The alignment applies to the position in an endless stream, where wrapBase is the stream
    // position of byte 0 modulo the alignment. With alignment 4, size 10 and one lap done,
    // wrapBase is 2; cursor 3 is stream position 5, which rounds to 8 and gives cursor 6.
    int64_t c = ((a + wrapBase + static_cast<int64_t>(cursor) - 1) & ~(a - 1)) - wrapBase;
    // Aligning can itself cross the end. With size 10, alignment 8 and cursor 9, c becomes 16; one
    // lap is taken off, leaving cursor 6 and wrapBase 2, and 6 + 2 is still a multiple of 8.
    if (kind == BUFFER_WRAP && size > 0 && c >= size) {
        int64_t laps = c / size;
        wrapBase = static_cast<int32_t>(Mod(wrapBase + laps * size, a));
        c -= laps * size;
    }
    // In a buffer that does not wrap, the cursor may now lie at or past the size, so callers must
    // test it before touching data.
    cursor = static_cast<int32_t>(std::clamp<int64_t>(c, 0, kMaxSize));
}

void IBuffer::RaiseUsed(int64_t end) {
    // Only ever raises the used size, and never beyond the size, so callers may pass an end that
    // lies past the buffer.
    usedSize = static_cast<int32_t>(std::min<int64_t>(size, std::max<int64_t>(usedSize, end)));
}

void IBuffer::WrapCopyIn(const unsigned char* bytes, int32_t n) {
    // Goes byte by byte because a value may straddle the end. The cursor must already be inside a
    // non-empty buffer, which Write checks. A string longer than the buffer overwrites its own
    // first bytes.
    for (int32_t i = 0; i < n; ++i) {
        data[cursor] = bytes[i];
        RaiseUsed(static_cast<int64_t>(cursor) + 1);
        if (++cursor >= size) {
            cursor = 0;
            // Each lap moves the stream base on by the size, so that AlignCursor goes on aligning
            // as if the stream had no end.
            wrapBase = static_cast<int32_t>((static_cast<int64_t>(wrapBase) + size) % alignment);
        }
    }
}

void IBuffer::WrapCopyOut(unsigned char* bytes, int32_t n) {
    // Mirrors WrapCopyIn, including the step of wrapBase, so that reads meet the same alignment
    // gaps that writes left. The used size is not touched.
    for (int32_t i = 0; i < n; ++i) {
        bytes[i] = data[cursor];
        if (++cursor >= size) {
            cursor = 0;
            wrapBase = static_cast<int32_t>((static_cast<int64_t>(wrapBase) + size) % alignment);
        }
    }
}

// ------------------------------------------------------------------ typed access

int IBuffer::Write(int32_t type, const RValue* value) {
    // Aligns before any check, so a write that fails may still have moved the cursor.
    AlignCursor();
    // A growing buffer may start at or past its end, since it is enlarged below.
    if (cursor >= size && kind != BUFFER_GROW) return BUFFER_NO_ROOM;
    if (type < 1 || type > 13) return BUFFER_BAD_TYPE;
    Encoded e;
    if (!Encode(type, value, &e, false)) return BUFFER_BAD_TYPE;
    int64_t end = static_cast<int64_t>(cursor) + e.length;
    // A wrapping buffer does not need room for the whole value; the bytes simply continue at 0.
    if (end > size && kind != BUFFER_WRAP) {
        if (kind != BUFFER_GROW) return BUFFER_NO_ROOM;
        // Doubling never leaves 0, so an empty buffer starts from the value's length.
        int64_t grown = size > 0 ? size : std::max<int32_t>(e.length, 1);
        while (grown < end) grown *= 2;
        // When doubling passes the 32-bit limit, the exact need is tried instead, and only a need
        // beyond the limit is refused. In the usual case, size 16 and end 70 give 128.
        if (grown > kMaxSize) grown = end;
        if (grown > kMaxSize || !Resize(static_cast<int32_t>(grown))) return BUFFER_NO_ROOM;
    }
    if (kind == BUFFER_WRAP) {
        WrapCopyIn(e.bytes, e.length);
    } else {
        if (e.length > 0) memcpy(data + cursor, e.bytes, static_cast<size_t>(e.length));
        cursor += e.length;
        RaiseUsed(cursor);
    }
    return BUFFER_OK;
}

// Takes bytes only and does not align the cursor. A null pointer or a count of 0 or less succeeds
// without doing anything. A block that would cross the end is refused whole unless the buffer
// grows; a wrapping buffer does not wrap here.
int IBuffer::WriteRaw(int32_t type, const void* bytes, int32_t count) {
    if (type != BUFFER_U8) return BUFFER_TYPE_NOT_ALLOWED;
    if (!bytes || count <= 0) return BUFFER_OK;
    int64_t end = static_cast<int64_t>(cursor) + count;
    if (end > size) {
        if (kind != BUFFER_GROW) return BUFFER_NO_ROOM;
        int64_t grown = std::max<int64_t>(2 * static_cast<int64_t>(size), end);
        if (grown > kMaxSize) grown = end;
        if (grown > kMaxSize || !Resize(static_cast<int32_t>(grown))) return BUFFER_NO_ROOM;
    }
    memcpy(data + cursor, bytes, static_cast<size_t>(count));
    cursor += count;
    RaiseUsed(cursor);
    return BUFFER_OK;
}

int IBuffer::Read(int32_t type, RValue* out) {
    // Set before anything can fail, so out holds a number on every failure path.
    SetNumber(out, 0.0);
    AlignCursor();
    if (cursor >= size) {
        // Reading past the end shows twice: as a special number in out and as a failing status.
        SetNumber(out, BUFFER_READ_PAST_END);
        return BUFFER_BAD_TYPE;
    }
    if (type == BUFFER_STRING || type == BUFFER_TEXT) {
        // Up to the first NUL or the end of the size; strings never wrap.
        const unsigned char* start = data + cursor;
        const void* nul = memchr(start, 0, static_cast<size_t>(size - cursor));
        int32_t length = nul ? static_cast<int32_t>(static_cast<const unsigned char*>(nul) - start) : size - cursor;
        SetString(out, reinterpret_cast<const char*>(start), length);
        // Steps over the NUL as well: "ab" at 0 leaves the cursor at 3. Without a NUL the cursor
        // ends one past the size, so in a buffer that does not wrap the next read reports the end.
        cursor = static_cast<int32_t>(std::min<int64_t>(kMaxSize, static_cast<int64_t>(cursor) + length + 1));
        return BUFFER_OK;
    }
    if (type < 1 || type > 13) return BUFFER_BAD_TYPE;
    int32_t n = Buffer_TypeSize(type);
    unsigned char bytes[8];
    if (kind == BUFFER_WRAP) {
        WrapCopyOut(bytes, n);
    } else {
        // A value that fits only in part is not read at all, and the cursor stays at its aligned
        // position.
        if (static_cast<int64_t>(cursor) + n > size) {
            SetNumber(out, BUFFER_READ_PAST_END);
            return BUFFER_BAD_TYPE;
        }
        memcpy(bytes, data + cursor, static_cast<size_t>(n));
        cursor += n;
    }
    Decode(type, bytes, out);
    return BUFFER_OK;
}

// Returns the resulting cursor; an unknown base leaves it as it was. Only the wrapping relative
// seek keeps wrapBase in step; the start and end bases begin a new stream with wrapBase 0.
int32_t IBuffer::Seek(int32_t base, int32_t offset) {
    switch (base) {
    case BUFFER_SEEK_START:
        // Not limited to the size: the typed reads and writes check the cursor themselves.
        cursor = std::max(offset, 0);
        wrapBase = 0;
        break;
    case BUFFER_SEEK_RELATIVE: {
        int64_t p = static_cast<int64_t>(cursor) + offset;
        if (kind == BUFFER_WRAP && size > 0) {
            int64_t a = alignment;
            // The laps are rounded up so that p ends between 0 and size - 1. With size 10,
            // alignment 4, cursor 2 and offset -5, p is -3; one lap makes it 7 and wrapBase 2,
            // which is -10 modulo 4.
            if (p < 0) {
                // Each lap back round the end moves the stream base back by the size.
                int64_t laps = (-p + size - 1) / size;
                wrapBase = static_cast<int32_t>(Mod(wrapBase + laps * (a - size % a), a));
                p += laps * size;
            }
            if (p >= size) {
                int64_t laps = p / size;
                wrapBase = static_cast<int32_t>(Mod(wrapBase + laps * size, a));
                p -= laps * size;
            }
        } else {
            p = std::max<int64_t>(p, 0);
        }
        cursor = static_cast<int32_t>(std::min(p, kMaxSize));
        break;
    }
    case BUFFER_SEEK_END:
        // The offset counts back from the end: size 10 and offset 3 give 7. A negative offset
        // gives the end, one larger than the size gives 0.
        cursor = size - std::min(size, std::max(offset, 0));
        wrapBase = 0;
        break;
    default:
        break;
    }
    return cursor;
}

void IBuffer::Peek(int32_t offset, int32_t type, RValue* out) {
    // Neither uses nor moves the cursor and does not align. An offset that is negative or out of
    // range leaves out untouched, while an unsupported type at a valid offset gives 0.0.
    if (offset < 0) return;
    int32_t n = Buffer_TypeSize(type);
    bool wraps = kind == BUFFER_WRAP;
    if (wraps) {
        if (size < 1) return;
    } else if (static_cast<int64_t>(offset) + n > size || (n == 1 && offset >= size)) {
        return;
    }
    SetNumber(out, 0.0);
    if (type < 1 || type > 12 || type == BUFFER_STRING) return;
    unsigned char bytes[8];
    if (wraps) {
        // The offset may be any number of laps ahead; it is reduced once, and after that only the
        // step past the end needs a check.
        int64_t p = offset % size;
        for (int32_t i = 0; i < n; ++i) {
            bytes[i] = data[p];
            if (++p >= size) p = 0;
        }
    } else {
        memcpy(bytes, data + offset, static_cast<size_t>(n));
    }
    Decode(type, bytes, out);
}

// Writes at a fixed offset without moving the cursor or aligning. Strings are allowed, but the
// buffer does not grow, even one of the growing kind.
void IBuffer::Poke(int32_t offset, int32_t type, const RValue* value) {
    if (offset < 0 || type < 1 || type > 13) return;
    Encoded e;
    if (!Encode(type, value, &e, false)) return;
    if (kind == BUFFER_WRAP) {
        if (size < 1) return;
        // Uses the offset before it is reduced, so a value that crosses the end marks the whole
        // buffer as used.
        RaiseUsed(static_cast<int64_t>(offset) + e.length);
        int64_t p = offset % size;
        for (int32_t i = 0; i < e.length; ++i) {
            data[p] = e.bytes[i];
            if (++p >= size) p = 0;
        }
        return;
    }
    // Checked before the first byte is stored, so a value is written whole or not at all.
    if (static_cast<int64_t>(offset) + e.length > size) return;
    RaiseUsed(static_cast<int64_t>(offset) + e.length);
    if (e.length > 0) memcpy(data + offset, e.bytes, static_cast<size_t>(e.length));
}

// ------------------------------------------------------------------ strings and blocks

int IBuffer::WriteString(const char* text) {
    // A null text is written as a string of one character with code 4, which takes two bytes with
    // its NUL.
    static const char kMissing[] = {4, 0};
    RValue_Free(&scratch);
    RValue_InitString(&scratch, text ? text : kMissing);
    scratch.flags = 0;
    scratch.kind = VALUE_STRING;
    // Goes through the virtual-buffer rules of Write, so alignment, growth and wrapping apply. The
    // scratch value is released before and after, so no string stays referenced between calls.
    int status = Write(BUFFER_STRING, &scratch);
    RValue_Free(&scratch);
    RValue_SetUndefined(&scratch);
    return status;
}

char* IBuffer::ReadString() {
    RValue_Free(&scratch);
    RValue_SetUndefined(&scratch);
    Read(BUFFER_STRING, &scratch);
    char* copy = nullptr;
    // At the end of the buffer Read leaves a number rather than a string, and the result is then
    // null. Otherwise the caller gets its own copy, independent of the scratch value released
    // below.
    if (RValue_Kind(&scratch) == VALUE_STRING && scratch.str && scratch.str->text) copy = ZVStrDup(scratch.str->text);
    RValue_Free(&scratch);
    RValue_SetUndefined(&scratch);
    return copy;
}

int32_t IBuffer::WriteBlock(const void* bytes, int32_t count, int32_t itemSize) {
    // Multiplied in 64 bits, since count times itemSize can overflow 32. The result of the method
    // counts bytes, not items, and the cursor is not aligned.
    int64_t n = static_cast<int64_t>(count) * itemSize;
    if (!bytes || n <= 0 || n > kMaxSize) return 0;
    const unsigned char* source = static_cast<const unsigned char*>(bytes);
    int64_t c = std::max(cursor, 0);
    if (kind == BUFFER_GROW) {
        // Grows to exactly the needed size, without the doubling that Write uses, so many small
        // blocks each cost a reallocation and a copy.
        if (c + n > size && (c + n > kMaxSize || !Resize(static_cast<int32_t>(c + n)))) {
            // Growth refused: take what fits, as a fixed buffer would.
            if (c >= size) return 0;
            n = size - c;
        }
        memcpy(data + c, source, static_cast<size_t>(n));
        cursor = static_cast<int32_t>(c + n);
        RaiseUsed(c + n);
        return static_cast<int32_t>(n);
    }
    if (size < 1) return 0;
    if (kind == BUFFER_WRAP) {
        c = Mod(cursor, size);
        cursor = static_cast<int32_t>(CopyPieces(data, size, c, source, n, 0, n, true, false, this));
        // A block at least as long as the buffer has covered every byte of it.
        if (n >= size) usedSize = size;
        return static_cast<int32_t>(n);
    }
    if (c >= size) return 0;
    // A fixed buffer takes what fits: size 10, cursor 7 and 5 bytes give 3 written, and the caller
    // learns this from the result.
    n = std::min<int64_t>(n, size - c);
    memcpy(data + c, source, static_cast<size_t>(n));
    cursor = static_cast<int32_t>(c + n);
    RaiseUsed(c + n);
    return static_cast<int32_t>(n);
}

int32_t IBuffer::ReadBlock(void* destination, int32_t count, int32_t itemSize) {
    // The limit is the size, not the used size, so bytes that were not written yet can be
    // returned. The result counts bytes.
    int64_t n = static_cast<int64_t>(count) * itemSize;
    if (!destination || n <= 0 || n > kMaxSize || size < 1) return 0;
    unsigned char* out = static_cast<unsigned char*>(destination);
    if (kind == BUFFER_WRAP) {
        int64_t c = Mod(cursor, size);
        int64_t done = 0;
        // A count above the size repeats the contents: 10 bytes from a buffer of 4 starting at 0
        // take two laps and a half and leave the cursor at 2.
        while (done < n) {
            int64_t piece = std::min(n - done, size - c);
            memcpy(out + done, data + c, static_cast<size_t>(piece));
            done += piece;
            c += piece;
            if (c >= size) c = 0;
        }
        cursor = static_cast<int32_t>(c);
        return static_cast<int32_t>(n);
    }
    int64_t c = std::max(cursor, 0);
    if (c >= size) return 0;
    n = std::min<int64_t>(n, size - c);
    memcpy(out, data + c, static_cast<size_t>(n));
    cursor = static_cast<int32_t>(c + n);
    return static_cast<int32_t>(n);
}

// ------------------------------------------------------------------ surfaces

void IBuffer::GetSurface(int32_t surface, int32_t offset, int32_t rowGap) {
    // The surface work belongs to the host; the buffer only hands itself over.
    Data_Host.Buffer_GetSurface(this, surface, offset, rowGap);
}

void IBuffer::SetSurface(int32_t surface, int32_t offset) { Data_Host.Buffer_SetSurface(this, surface, offset); }

// ------------------------------------------------------------------ resize, copy, fill

bool IBuffer::Resize(int32_t newSize) {
    // A successful resize moves the data to a new block, so earlier pointers into it become stale.
    // It is refused for memory the buffer does not own and while userCount is above 0.
    if (newSize < 0 || !ownsData || userCount > 0) return false;
    uint64_t cap = static_cast<uint64_t>(newSize) + static_cast<uint64_t>(alignment);
    unsigned char* block = static_cast<unsigned char*>(ZV_ALLOC(cap, true));
    // The new block is obtained before the old one is freed, so a failure leaves the buffer as it
    // was.
    if (!block) return false;
    unsigned char* aligned = AlignUp(block, alignment);
    int32_t keep = std::min(size, newSize);
    // Copies from the aligned start, because the distance between the raw block and the data can
    // differ between the two allocations.
    if (keep > 0 && data) memcpy(aligned, data, static_cast<size_t>(keep));
    ZV_FREE(rawBlock);
    rawBlock = block;
    capacity = static_cast<uint32_t>(cap);
    data = aligned;
    size = newSize;
    // A cursor that is no longer inside goes back to 0 instead of to the new end: shrinking from
    // 10 to 4 with cursor 6 gives 0.
    if (cursor >= size) {
        cursor = 0;
        wrapBase = 0;
    }
    usedSize = std::min(size, std::max(usedSize, cursor));
    return true;
}

void IBuffer::Copy(int32_t sourceOffset, int32_t count, IBuffer* destination, int32_t destinationOffset) {
    if (!destination) return;
    bool grow = destination->kind == BUFFER_GROW || destination->size == 0;
    if (destination != this) {
        Buffer_CopyMemoryToBuffer(destination, data, size, sourceOffset, count, destinationOffset, grow,
                                  destination->kind == BUFFER_WRAP, kind == BUFFER_WRAP);
        return;
    }
    // Growing this buffer would free the bytes being copied: copy them out first.
    if (size < 1) return;
    unsigned char* copy = static_cast<unsigned char*>(ZV_ALLOC(static_cast<uint64_t>(size), false));
    if (!copy) return;
    // The snapshot also keeps the source bytes unchanged while overlapping or wrapping pieces are
    // written over them.
    memcpy(copy, data, static_cast<size_t>(size));
    Buffer_CopyMemoryToBuffer(this, copy, size, sourceOffset, count, destinationOffset, grow, kind == BUFFER_WRAP,
                              kind == BUFFER_WRAP);
    ZV_FREE(copy);
}

void IBuffer::Fill(int32_t offset, int32_t count, int32_t type, const RValue* value, int32_t stride, bool zeroGaps) {
    if (size < 1 || type < 1 || type > 13) return;
    Encoded e;
    // The value is encoded once and its bytes repeated. After each item comes either the next
    // multiple of stride from the start or, with a stride below 1, the next aligned position.
    if (!Encode(type, value, &e, true)) return;
    int64_t start = offset;
    int64_t total = count < 0 ? size : count;
    bool wraps = kind == BUFFER_WRAP;
    if (wraps) {
        // A wrapping fill may run past the size. Positions below stay unreduced so that the end
        // test works, and only put brings them back into the block.
        start = Mod(start, size);
    } else {
        if (start < 0 || start >= size) return;
        total = std::min<int64_t>(total, size - start);
    }
    // A stride shorter than the value cuts the item to stride bytes, so items do not overlap: a
    // u32 with stride 2 places only its two low bytes.
    int64_t item = (stride > 0 && stride < e.length) ? stride : e.length;
    // An empty text encodes to no bytes, so there is nothing to place.
    if (item <= 0) return;
    int64_t end = start + total;
    int64_t a = alignment;
    auto put = [&](int64_t p, unsigned char byte) { data[wraps ? p % size : p] = byte; };
    int64_t p = start;
    bool first = true;
    bool fits = true;
    // With alignment 4, a u8, stride 0, start 0 and count 10, items land at 0, 4 and 8, and bytes
    // 1 to 3, 5 to 7 and 9 are gaps.
    while (p < end) {
        int64_t itemStart = p;
        int64_t next;
        // Once an item does not fit, none is placed after it. With count 10, alignment 4, stride 0
        // and a u32, items go to 0 and 4, and bytes 8 and 9 are only zeroed, if that is asked for.
        fits = fits && p + item <= end;
        // Only the first position can be unaligned, since later ones are computed aligned. An
        // explicit stride ignores alignment.
        bool placed = fits && (!first || stride >= 1 || start % a == 0);
        if (placed) {
            for (int64_t i = 0; i < item; ++i) put(p + i, e.bytes[i]);
            p += item;
            // Only placed items raise the used size; zeroed gaps do not.
            RaiseUsed(p);
            next = stride >= 1 ? itemStart + stride : ((p + a - 1) / a) * a;
        } else if (!fits) {
            next = end;  // only the zeroing goes on
        } else {
            next = ((p + a - 1) / a) * a;  // an unaligned start begins with a gap
        }
        next = std::min(next, end);
        if (zeroGaps) {
            for (int64_t q = p; q < next; ++q) put(q, 0);
        }
        p = std::max(p, next);
        first = false;
    }
}

// ------------------------------------------------------------------ fast buffers

int Buffer_Fast::Write(int32_t type, const RValue* value) {
    // Bytes only: no alignment, growth or wrapping, just a bounds check.
    if (type != BUFFER_U8) return BUFFER_TYPE_NOT_ALLOWED;
    if (cursor >= size) return BUFFER_NO_ROOM;
    data[cursor++] = static_cast<unsigned char>(ZVGetInt32(value, 0));
    usedSize = std::max(usedSize, cursor);
    return BUFFER_OK;
}

int Buffer_Fast::Read(int32_t type, RValue* out) {
    SetNumber(out, 0.0);
    if (type != BUFFER_U8) return BUFFER_TYPE_NOT_ALLOWED;
    // Unlike the general Read, the end gives 0.0 in out and a no-room status, not the past-the-end
    // number.
    if (cursor >= size) return BUFFER_NO_ROOM;
    RValue_SetReal(out, data[cursor++]);
    return BUFFER_OK;
}

void Buffer_Fast::Peek(int32_t offset, int32_t type, RValue* out) {
    // Differs from the general Peek in that a bad offset gives 0.0 and does not leave out
    // untouched.
    SetNumber(out, 0.0);
    if (type == BUFFER_U8 && offset >= 0 && offset < size) RValue_SetReal(out, data[offset]);
}

void Buffer_Fast::Poke(int32_t offset, int32_t type, const RValue* value) {
    if (type != BUFFER_U8 || offset < 0 || offset >= size) return;
    data[offset] = static_cast<unsigned char>(ZVGetInt32(value, 0));
    usedSize = std::max(usedSize, offset + 1);
}

// ------------------------------------------------------------------ copies

int32_t Buffer_CopyMemoryToBuffer(IBuffer* buffer, const void* source, int32_t sourceLength, int32_t sourceOffset,
                                  int32_t count, int32_t destinationOffset, bool grow, bool destinationWraps,
                                  bool sourceWraps) {
    // Returns the position after the last byte written, or -1 when nothing can be placed. The
    // source must not lie inside a buffer that may grow, because Resize frees the old block;
    // IBuffer::Copy takes a snapshot for this reason.
    if (!buffer || !source || sourceLength <= 0) return -1;
    int64_t s = sourceOffset;
    int64_t n = count;
    ClampSource(sourceLength, &s, &n, sourceWraps);
    int64_t d = std::max(destinationOffset, 0);
    if (grow && buffer->kind == BUFFER_GROW && d + n > buffer->size && d + n <= kMaxSize) {
        buffer->Resize(static_cast<int32_t>(d + n));  // when refused, what fits is copied
    }
    if (buffer->size < 1) return -1;
    if (destinationWraps) {
        d %= buffer->size;
    } else {
        if (d >= buffer->size) return -1;
        // Cuts the copy at the end: size 10, d = 7 and n = 5 copy 3 bytes and return 10.
        n = std::min<int64_t>(n, buffer->size - d);
    }
    return static_cast<int32_t>(CopyPieces(buffer->data, buffer->size, d, static_cast<const unsigned char*>(source),
                                           sourceLength, s, n, destinationWraps, sourceWraps, buffer));
}

bool Buffer_CopyMemoryIntoBuffer(IBuffer* buffer, const void* source, int32_t sourceLength, int32_t sourceOffset,
                                 int32_t count, int32_t destinationOffset) {
    if (!source) return false;
    // The result tells only whether there was a source. A null buffer counts as success, and a
    // copy that placed nothing is not reported.
    if (!buffer) return true;
    Buffer_CopyMemoryToBuffer(buffer, source, sourceLength, sourceOffset, count, destinationOffset,
                              buffer->kind == BUFFER_GROW || buffer->size == 0, buffer->kind == BUFFER_WRAP, false);
    return true;
}

// The same offset and count rules between two plain blocks. Nothing can grow, and with no buffer
// to update the used size is left out.
int32_t Buffer_CopyMemory(void* destination, int32_t destinationLength, const void* source, int32_t sourceLength,
                          int32_t sourceOffset, int32_t count, int32_t destinationOffset, bool destinationWraps,
                          bool sourceWraps) {
    if (!destination || !source || destinationLength <= 0 || sourceLength <= 0) return -1;
    int64_t s = sourceOffset;
    int64_t n = count;
    ClampSource(sourceLength, &s, &n, sourceWraps);
    int64_t d = std::max(destinationOffset, 0);
    if (destinationWraps) {
        d %= destinationLength;
    } else {
        if (d >= destinationLength) return -1;
        n = std::min<int64_t>(n, destinationLength - d);
    }
    return static_cast<int32_t>(CopyPieces(static_cast<unsigned char*>(destination), destinationLength, d,
                                           static_cast<const unsigned char*>(source), sourceLength, s, n,
                                           destinationWraps, sourceWraps, nullptr));
}

bool Buffer_CopyRegionOut(IBuffer* buffer, unsigned char** outBlock, int32_t* outLength, int32_t offset,
                          int32_t count, bool wraps) {
    // The outputs are cleared as soon as they are known to exist. An empty region returns true
    // with a null block, so the caller must check the block or length as well; false means a
    // missing argument or a failed allocation. A returned block belongs to the caller.
    if (!outBlock || !outLength) return false;
    *outBlock = nullptr;
    *outLength = 0;
    if (!buffer) return false;
    int64_t o = offset;
    int64_t n = count;
    if (wraps) {
        if (buffer->size < 1) return true;
        // With wrapping, the region is taken from the whole size, and a count above it repeats the
        // contents.
        o = Mod(o, buffer->size);
        if (n < 0) n = buffer->size;
    } else {
        // Without wrapping, the region is bounded by the used size, so bytes past the last written
        // one are not handed out.
        int64_t u = buffer->usedSize;
        if (u <= 0) return true;
        o = std::max<int64_t>(o, 0);
        // An offset past the end falls back to the last used byte. With 10 bytes used, offset 8
        // and count -1 give 2 bytes, and offset 50 gives 1.
        if (o >= u) o = u - 1;
        if (n < 0) n = u;
        if (o + n > u) n = u - o;
    }
    if (n <= 0 || n > kMaxSize) return true;
    unsigned char* block = static_cast<unsigned char*>(ZV_ALLOC(static_cast<uint64_t>(n), false));
    if (!block) return false;
    CopyPieces(block, n, 0, buffer->data, buffer->size, o, n, false, wraps, nullptr);
    *outBlock = block;
    *outLength = static_cast<int32_t>(n);
    return true;
}
