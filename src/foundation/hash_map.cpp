/*
 * Supplies the hash and the equality test that text-keyed tables use together: texts that compare
 * equal also hash equal. The reverse does not hold, so a matching hash still needs the comparison.
 */
#include "foundation/hash_map.h"

#include <cstring>

namespace {
// r must stay within 1 to 31, since a shift by 32 is undefined.
inline uint32_t RotL32(uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }
}  // namespace

uint32_t MurmurHash3_x86_32(const void* data, int length, uint32_t seed) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    const int blocks = length / 4;
    const uint32_t c1 = 0xcc9e2d51u;
    const uint32_t c2 = 0x1b873593u;
    uint32_t h = seed;

    for (int i = 0; i < blocks; ++i) {
        uint32_t k;
        std::memcpy(&k, bytes + i * 4, 4);  // little-endian host; no alignment assumed
        k *= c1;
        k = RotL32(k, 15);
        k *= c2;
        h ^= k;
        h = RotL32(h, 13);
        h = h * 5 + 0xe6546b64u;
    }

    const uint8_t* tail = bytes + blocks * 4;
    uint32_t k = 0;
    // The one to three bytes left after the four-byte blocks: a length of 11 leaves 3, and each
    // case falls through so that case 1 mixes them all.
    switch (length & 3) {
        case 3:
            k ^= static_cast<uint32_t>(tail[2]) << 16;
            [[fallthrough]];
        case 2:
            k ^= static_cast<uint32_t>(tail[1]) << 8;
            [[fallthrough]];
        case 1:
            k ^= tail[0];
            k *= c1;
            k = RotL32(k, 15);
            k *= c2;
            h ^= k;
    }

    // Without the length, a single zero byte would hash like no bytes.
    h ^= static_cast<uint32_t>(length);
    h ^= h >> 16;
    h *= 0x85ebca6bu;
    h ^= h >> 13;
    h *= 0xc2b2ae35u;
    h ^= h >> 16;
    return h;
}

uint32_t Hash_String(const char* text) {
    if (text == nullptr) text = "";
    return MurmurHash3_x86_32(text, static_cast<int>(std::strlen(text)), 0);
}

bool Hash_StringEqual(const char* a, const char* b) {
    if (a == b) return true;
    if (a == nullptr || b == nullptr) return false;
    return std::strcmp(a, b) == 0;
}
