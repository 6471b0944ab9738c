/*
 * Computes CRC-32, SHA-1 and MD5 digests and converts bytes to and from base64. The CRC functions
 * finish in one call and share one lookup table, the only mutable global state here. SHA-1 and MD5
 * keep their progress in a context owned by the caller, so a message may arrive in pieces: reset
 * or init first, then any number of inputs, then the result or final call. Both gather input into
 * 64-byte blocks, mix each block into the running state, and finish by padding with the bit
 * length. Base64 works directly between buffers that the caller supplies.
 */
#include "foundation/digests.h"

#include <cstring>

// ---------------------------------------------------------------------------
// CRC-32
// ---------------------------------------------------------------------------

namespace {

// Wrapping the array in a struct lets the table be returned by value and assigned as a whole.
struct CrcTable {
    uint32_t entry[256];
};

constexpr CrcTable MakeCrcTable() {
    CrcTable t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        // Each step divides out one bit, lowest first. For i = 128, seven plain shifts bring the 1
        // down to bit 0 and the eighth step leaves 0xEDB88320.
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
        t.entry[i] = c;
    }
    return t;
}

// Filled at compile time so that hashing during static initialisation, before
// the runner's initialisation builds the table, already gives the right values.
CrcTable g_crcTable = MakeCrcTable();

}  // namespace

// Writes the same values the table already starts with, so running it again changes no checksum.
void CRC32_BuildTable() { g_crcTable = MakeCrcTable(); }

uint32_t CRC32_Bytes(const void* bytes, int length) {
    uint32_t crc = 0xFFFFFFFFu;
    if (!bytes || length <= 0) return crc;
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    // The low byte of the running value, mixed with the input byte, picks the entry, and the other
    // three bytes move down. A single zero byte picks entry 255 and gives 0x2DFD1072.
    for (int i = 0; i < length; ++i) crc = (crc >> 8) ^ g_crcTable.entry[(crc ^ p[i]) & 0xFF];
    // No final inversion: callers and stored hashes rely on this form.
    return crc;
}

// Gives the same value as CRC32_Bytes over the characters before the terminator, without measuring
// the text first.
uint32_t CRC32_String(const char* text) {
    uint32_t crc = 0xFFFFFFFFu;
    if (!text) return crc;
    for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text); *p; ++p)
        crc = (crc >> 8) ^ g_crcTable.entry[(crc ^ *p) & 0xFF];
    return crc;
}

// ---------------------------------------------------------------------------
// SHA-1
// ---------------------------------------------------------------------------

namespace {

// The count must stay within 1 to 31, because shifting a 32-bit value by 32 is undefined. Callers
// here pass 1, 5, 30 or an entry of the MD5 shift table.
inline uint32_t Rotl(uint32_t v, int bits) { return (v << bits) | (v >> (32 - bits)); }

// Mixes one full 64-byte block into the five hash words. The block index returns to 0 at the end,
// which both the input loop and the padding rely on to start filling again.
void SHA1_ProcessBlock(SHA1Context* c) {
    static const uint32_t K[4] = {0x5A827999u, 0x6ED9EBA1u, 0x8F1BBCDCu, 0xCA62C1D6u};
    uint32_t W[80];
    for (int t = 0; t < 16; ++t) {
        // Words are read high byte first whatever the machine's byte order, as SHA-1 defines them.
        W[t] = (uint32_t(c->Message_Block[t * 4]) << 24) | (uint32_t(c->Message_Block[t * 4 + 1]) << 16) |
               (uint32_t(c->Message_Block[t * 4 + 2]) << 8) | uint32_t(c->Message_Block[t * 4 + 3]);
    }
    for (int t = 16; t < 80; ++t) W[t] = Rotl(W[t - 3] ^ W[t - 8] ^ W[t - 14] ^ W[t - 16], 1);

    // The rounds run on copies because the old hash words are still needed for the additions at
    // the end.
    uint32_t A = c->Intermediate_Hash[0], B = c->Intermediate_Hash[1], C = c->Intermediate_Hash[2],
             D = c->Intermediate_Hash[3], E = c->Intermediate_Hash[4];
    for (int t = 0; t < 80; ++t) {
        uint32_t f;
        if (t < 20)
            f = (B & C) | (~B & D);
        else if (t < 40)
            f = B ^ C ^ D;
        else if (t < 60)
            f = (B & C) | (B & D) | (C & D);
        else
            f = B ^ C ^ D;
        // Each constant serves 20 rounds, so t = 45 uses K[2]. The sum is taken before the shuffle
        // below overwrites E and A.
        uint32_t temp = Rotl(A, 5) + f + E + W[t] + K[t / 20];
        E = D;
        D = C;
        C = Rotl(B, 30);
        B = A;
        A = temp;
    }
    c->Intermediate_Hash[0] += A;
    c->Intermediate_Hash[1] += B;
    c->Intermediate_Hash[2] += C;
    c->Intermediate_Hash[3] += D;
    c->Intermediate_Hash[4] += E;
    c->Message_Block_Index = 0;
}

// An index of 55 still fits one block: 0x80 takes byte 55 and the length takes 56 to 63. At 56 a
// second block is needed.
void SHA1_PadMessage(SHA1Context* c) {
    // One 0x80 byte, zeros, then the 64-bit big-endian bit length; a second
    // block is needed when the length no longer fits after the 0x80 byte.
    if (c->Message_Block_Index > 55) {
        c->Message_Block[c->Message_Block_Index++] = 0x80;
        while (c->Message_Block_Index < 64) c->Message_Block[c->Message_Block_Index++] = 0;
        // Sets the index back to 0, so the next loop zeroes bytes 0 to 55 of the second block.
        SHA1_ProcessBlock(c);
        while (c->Message_Block_Index < 56) c->Message_Block[c->Message_Block_Index++] = 0;
    } else {
        c->Message_Block[c->Message_Block_Index++] = 0x80;
        while (c->Message_Block_Index < 56) c->Message_Block[c->Message_Block_Index++] = 0;
    }
    c->Message_Block[56] = uint8_t(c->Length_High >> 24);
    c->Message_Block[57] = uint8_t(c->Length_High >> 16);
    c->Message_Block[58] = uint8_t(c->Length_High >> 8);
    c->Message_Block[59] = uint8_t(c->Length_High);
    c->Message_Block[60] = uint8_t(c->Length_Low >> 24);
    c->Message_Block[61] = uint8_t(c->Length_Low >> 16);
    c->Message_Block[62] = uint8_t(c->Length_Low >> 8);
    c->Message_Block[63] = uint8_t(c->Length_Low);
    SHA1_ProcessBlock(c);
}

}  // namespace

// Must run before the first input, and again before a context is reused, since it is what clears
// the computed and corrupted flags.
void SHA1_Reset(SHA1Context* c) {
    if (!c) return;
    c->Length_Low = 0;
    c->Length_High = 0;
    c->Message_Block_Index = 0;
    c->Intermediate_Hash[0] = 0x67452301u;
    c->Intermediate_Hash[1] = 0xEFCDAB89u;
    c->Intermediate_Hash[2] = 0x98BADCFEu;
    c->Intermediate_Hash[3] = 0x10325476u;
    c->Intermediate_Hash[4] = 0xC3D2E1F0u;
    c->Computed = 0;
    c->Corrupted = 0;
}

void SHA1_Input(SHA1Context* c, const void* bytes, size_t length) {
    if (!c || length == 0 || !bytes) return;
    if (c->Computed) {
        c->Corrupted = 1;
        return;
    }
    if (c->Corrupted) return;
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    while (length-- && !c->Corrupted) {
        c->Message_Block[c->Message_Block_Index++] = *p++;
        // The length counts bits, so the low word wraps to 0 after 536,870,912 bytes and carries
        // into the high word.
        c->Length_Low += 8;
        if (c->Length_Low == 0) {
            c->Length_High++;
            if (c->Length_High == 0) c->Corrupted = 1;  // more than 2^64 bits
        }
        // Processing a block as soon as it is full keeps the index between 0 and 63 from one call
        // to the next, so padding has room for its 0x80 byte.
        if (c->Message_Block_Index == 64) SHA1_ProcessBlock(c);
    }
}

bool SHA1_Result(SHA1Context* c) {
    if (!c || c->Corrupted) return false;
    if (!c->Computed) {
        // Padding mixes in the length, so the length words may be cleared only after it. The
        // computed flag keeps a second call from padding again.
        SHA1_PadMessage(c);
        memset(c->Message_Block, 0, sizeof c->Message_Block);  // the message is not kept
        c->Length_Low = 0;
        c->Length_High = 0;
        c->Computed = 1;
    }
    return true;
}

// ---------------------------------------------------------------------------
// MD5
// ---------------------------------------------------------------------------

namespace {

// F takes bits of y where x is set and bits of z elsewhere. G does the same with z choosing
// between x and y.
inline uint32_t Md5F(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); }
inline uint32_t Md5G(uint32_t x, uint32_t y, uint32_t z) { return (x & z) | (y & ~z); }
inline uint32_t Md5H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t Md5I(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

// Mixes one 64-byte block into the state. The block is read byte by byte, so it may point straight
// into the caller's data at any alignment.
void MD5_Transform(uint32_t state[4], const uint8_t block[64]) {
    static const uint32_t T[64] = {
        0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
        0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
        0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
        0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
        0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
        0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
        0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
        0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
    static const int S[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                              5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                              4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                              6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) {
        // Low byte first, the opposite of SHA-1.
        x[i] = uint32_t(block[i * 4]) | (uint32_t(block[i * 4 + 1]) << 8) | (uint32_t(block[i * 4 + 2]) << 16) |
               (uint32_t(block[i * 4 + 3]) << 24);
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        if (i < 16) {
            f = Md5F(b, c, d);
            g = i;
        } else if (i < 32) {
            f = Md5G(b, c, d);
            // The mask acts as modulo 16, so each round visits all 16 words in its own order. Step
            // 20 gives 101 & 15, which is word 5.
            g = (5 * i + 1) & 15;
        } else if (i < 48) {
            f = Md5H(b, c, d);
            g = (3 * i + 5) & 15;
        } else {
            f = Md5I(b, c, d);
            g = (7 * i) & 15;
        }
        // The sum must be taken before a is overwritten, and b is updated last because c takes its
        // old value.
        uint32_t sum = a + f + T[i] + x[g];
        a = d;
        d = c;
        c = b;
        b = b + Rotl(sum, S[i]);
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

}  // namespace

// Needed before each new message, because MD5_Final leaves the bit count and state as the finished
// message left them.
void MD5_Init(MD5Context* c) {
    if (!c) return;
    c->count[0] = c->count[1] = 0;
    c->state[0] = 0x67452301u;
    c->state[1] = 0xefcdab89u;
    c->state[2] = 0x98badcfeu;
    c->state[3] = 0x10325476u;
    memset(c->buffer, 0, sizeof c->buffer);
    memset(c->digest, 0, sizeof c->digest);
}

void MD5_Update(MD5Context* c, const void* bytes, size_t length) {
    if (!c || !bytes || length == 0) return;
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    // Bytes already waiting in the buffer, taken from the bit count before it grows. After 70
    // bytes the count is 560 and the index 6.
    size_t index = (c->count[0] >> 3) & 0x3F;
    uint64_t bits = (uint64_t(c->count[1]) << 32 | c->count[0]) + (uint64_t(length) << 3);
    c->count[0] = uint32_t(bits);
    c->count[1] = uint32_t(bits >> 32);

    size_t partLen = 64 - index;
    size_t i = 0;
    // With 6 bytes waiting and 130 arriving, 58 complete the buffered block, the next 64 are
    // hashed in place and the last 8 are kept. Shorter input is only appended.
    if (length >= partLen) {
        memcpy(&c->buffer[index], p, partLen);
        MD5_Transform(c->state, c->buffer);
        for (i = partLen; i + 63 < length; i += 64) MD5_Transform(c->state, p + i);
        index = 0;
    }
    memcpy(&c->buffer[index], p + i, length - i);
}

void MD5_Final(MD5Context* c) {
    if (!c) return;
    uint8_t bits[8];
    // The bit length is saved first, low byte first, because the padding below goes through
    // MD5_Update and raises the count.
    for (int i = 0; i < 4; ++i) {
        bits[i] = uint8_t(c->count[0] >> (8 * i));
        bits[i + 4] = uint8_t(c->count[1] >> (8 * i));
    }
    static const uint8_t padding[64] = {0x80};
    size_t index = (c->count[0] >> 3) & 0x3F;
    // Pads to 56 bytes modulo 64, leaving exactly 8 for the length, whose arrival triggers the
    // last transform. An index of 3 needs 53 bytes; 56 needs 64, the most the padding array must
    // supply.
    size_t padLen = (index < 56) ? (56 - index) : (120 - index);
    MD5_Update(c, padding, padLen);
    MD5_Update(c, bits, 8);
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k) c->digest[i * 4 + k] = uint8_t(c->state[i] >> (8 * k));
    memset(c->buffer, 0, sizeof c->buffer);
}

// ---------------------------------------------------------------------------
// Base64
// ---------------------------------------------------------------------------

namespace {

const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The 6-bit value of an alphabet character, or -1 for anything else ('=' and
// the terminator included).
inline int Base64Value(char ch) {
    if (ch >= 'A' && ch <= 'Z') return ch - 'A';
    if (ch >= 'a' && ch <= 'z') return ch - 'a' + 26;
    if (ch >= '0' && ch <= '9') return ch - '0' + 52;
    if (ch == '+') return 62;
    if (ch == '/') return 63;
    return -1;
}

}  // namespace

void Base64_Encode(const void* bytes, int length, char* output) {
    if (!output) return;
    char* out = output;
    if (bytes && length > 0) {
        const uint8_t* p = static_cast<const uint8_t*>(bytes);
        int i = 0;
        // Three bytes become four 6-bit indexes into the alphabet: "Man" gives 19, 22, 5 and 46,
        // written as "TWFu".
        for (; i + 2 < length; i += 3) {
            uint32_t v = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8) | p[i + 2];
            *out++ = kBase64Alphabet[(v >> 18) & 63];
            *out++ = kBase64Alphabet[(v >> 12) & 63];
            *out++ = kBase64Alphabet[(v >> 6) & 63];
            *out++ = kBase64Alphabet[v & 63];
        }
        // One or two bytes left over still make four characters, filled with '=': "M" becomes
        // "TQ==" and "Ma" becomes "TWE=".
        int rest = length - i;
        if (rest > 0) {
            uint32_t v = uint32_t(p[i]) << 16;
            if (rest == 2) v |= uint32_t(p[i + 1]) << 8;
            *out++ = kBase64Alphabet[(v >> 18) & 63];
            *out++ = kBase64Alphabet[(v >> 12) & 63];
            *out++ = rest == 2 ? kBase64Alphabet[(v >> 6) & 63] : '=';
            *out++ = '=';
        }
    }
    *out = '\0';
}

int Base64_Decode(const char* text, int capacity, void* output, bool terminate) {
    uint8_t* out = static_cast<uint8_t*>(output);
    // Without room for a single byte nothing is written, not even the terminator.
    if (!out || capacity <= 0) return 0;
    int pos = 0;
    if (text) {
        int group[4];
        int n = 0;
        // Stops at the first non-alphabet character, so the terminator of the
        // text is never passed.
        for (const char* p = text; (group[n] = Base64Value(*p)) >= 0; ++p) {
            if (++n < 4) continue;
            n = 0;
            uint32_t v = (uint32_t(group[0]) << 18) | (uint32_t(group[1]) << 12) | (uint32_t(group[2]) << 6) |
                         uint32_t(group[3]);
            // Whole groups may use the last output byte, so "TWFu" with a capacity of 3 fills the
            // buffer and gets no terminator. Bytes past the capacity are dropped.
            for (int k = 0; k < 3; ++k)
                if (pos < capacity) out[pos++] = uint8_t(v >> (16 - 8 * k));
        }
        // A partial group of n characters holds n - 1 whole bytes, so "TWE=" stops with n = 3 and
        // yields two. A lone character carries only 6 bits and is ignored.
        if (n >= 2) {
            uint32_t v = (uint32_t(group[0]) << 18) | (uint32_t(group[1]) << 12);
            if (n == 3) v |= uint32_t(group[2]) << 6;
            // With a terminator to come, the last output byte is kept for it.
            int limit = terminate ? capacity - 1 : capacity;
            for (int k = 0; k < n - 1; ++k)
                if (pos < limit) out[pos++] = uint8_t(v >> (16 - 8 * k));
        }
    }
    if (terminate && pos < capacity) out[pos] = 0;
    return pos;
}

int Base64_DecodedLength(const char* text) {
    if (!text) return 0;
    size_t length = strlen(text);
    if (length == 0) return 0;
    // Groups before the last count as three bytes each without being checked, so a text that
    // breaks off early gets a larger number than is decoded.
    size_t start = (length - 1) & ~size_t(3);  // start of the last group of four
    int count = int(start / 4 * 3);
    // Each valid character after the group's first adds a byte: "TWE=" gives 2 and "TQ==" gives 1.
    for (size_t i = start + 1; i < length && Base64Value(text[i]) >= 0; ++i) ++count;
    return count;
}
