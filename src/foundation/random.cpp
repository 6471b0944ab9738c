#include "foundation/random.h"

namespace {

uint32_t g_state[16];
uint32_t g_index = 0;
int32_t g_seed = 0;
bool g_oldVersion = false;

// Seeded before main so that a game that never seeds still gets the sequence of seed 0.
const int32_t g_initialSeed = Random_SetSeed(0);

}  // namespace

int32_t Random_SetSeed(int32_t seed) {
    g_seed = seed;
    int32_t x = seed;
    for (uint32_t& word : g_state) {
        // Signed 32-bit arithmetic with wrap-around and an arithmetic shift.
        int32_t product = static_cast<int32_t>(static_cast<uint32_t>(x) * 214013u + 2531011u);
        x = (product >> 16) & 0x7fffffff;
        word = static_cast<uint32_t>(x);
    }
    g_index = 0;
    return seed;
}

int32_t Random_GetSeed() { return g_seed; }

void Random_SetUseOldVersion(bool flag) { g_oldVersion = flag; }

uint32_t WELL512_Next() {
    const uint32_t mask = g_oldVersion ? 0xDA442D20u : 0xDA442D24u;
    uint32_t a = g_state[g_index];
    uint32_t c = g_state[(g_index + 13) & 15];
    uint32_t b = a ^ c ^ (a << 16) ^ (c << 15);
    c = g_state[(g_index + 9) & 15];
    c ^= c >> 11;
    a = g_state[g_index] = b ^ c;
    uint32_t d = a ^ ((a << 5) & mask);
    g_index = (g_index + 15) & 15;
    a = g_state[g_index];
    g_state[g_index] = a ^ b ^ d ^ (a << 2) ^ (b << 18) ^ (c << 28);
    return g_state[g_index];
}

double Random_Real(double x) {
    return static_cast<double>(WELL512_Next()) * (1.0 / 4294967296.0) * x;
}

int32_t Random_Int(int32_t n) {
    uint32_t bound = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
    uint32_t r = WELL512_Next();
    // A bound of 0 has no remainder; callers pass non-zero bounds, 0 is answered safely.
    if (bound == 0) return 0;
    return static_cast<int32_t>(r % bound);
}
