#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "foundation/random.h"

namespace {

// Reference outputs of WELL512a for three seeds, computed with an independent
// Python transcription of the published recurrence and the seeding rule
// (signed 32-bit LCG x*214013+2531011, arithmetic >> 16, & 0x7fffffff):
//   seed 0     state[0..3] = 0x26 0xa2 0x237 0x762
//   seed 12345 state[0..3] = 0x7fff9da0 0x3ee6 0x7fffcd8c 0x7fffdb64
//   (the arithmetic shift shows in the 0x7fff.... words)
struct SeedCase {
    const char* name;
    int32_t seed;
    std::vector<uint32_t> outputs;
};

const SeedCase kSeedCases[] = {
    {"seed_0", 0, {0xcdc05dcf, 0xf6780aef, 0x41457df1, 0xa5bc7f31, 0xe07406e7, 0x89d19ea2, 0x3125810e, 0x693cbb3d}},
    {"seed_12345", 12345, {0x6645f496, 0x2034eb28, 0x82082b01, 0x7a69ecf3, 0x6ce1a31e, 0x0ab9b14f, 0xa65886a8, 0xc419f280}},
    {"seed_minus_1", -1, {0x9720e69d, 0x97b8085d, 0xeda9cde8, 0xcb5884db, 0x08a972ef, 0x06a0185c, 0xbac593e3, 0x6fb4a34d}},
};

class Well512Reference : public testing::TestWithParam<SeedCase> {};

TEST_P(Well512Reference, FirstOutputsMatchIndependentImplementation) {
    const SeedCase& c = GetParam();
    EXPECT_EQ(Random_SetSeed(c.seed), c.seed);
    EXPECT_EQ(Random_GetSeed(), c.seed);
    for (size_t i = 0; i < c.outputs.size(); ++i) EXPECT_EQ(WELL512_Next(), c.outputs[i]) << "output " << i;
}

INSTANTIATE_TEST_SUITE_P(Random, Well512Reference, testing::ValuesIn(kSeedCases),
                         [](const testing::TestParamInfo<SeedCase>& info) { return std::string(info.param.name); });

TEST(Random, SameSeedSameSequenceAfterReseed) {
    Random_SetSeed(77);
    std::vector<uint32_t> first;
    for (int i = 0; i < 40; ++i) first.push_back(WELL512_Next());  // wraps the 16-word index twice
    Random_SetSeed(77);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(WELL512_Next(), first[i]) << i;
}

TEST(Random, OldVersionMaskDiffersOnlyInABitTheShiftNeverSets) {
    // The two masks differ in bit 2 alone and (a << 5) has bits 0-4 clear, so
    // the flag leaves the sequence as it is.
    Random_SetSeed(0);
    Random_SetUseOldVersion(true);
    for (uint32_t expected : kSeedCases[0].outputs) EXPECT_EQ(WELL512_Next(), expected);
    Random_SetUseOldVersion(false);
}

TEST(Random, RealScalesOutputAndStaysBelowBound) {
    Random_SetSeed(0);
    EXPECT_DOUBLE_EQ(Random_Real(10.0), 0xcdc05dcfu / 4294967296.0 * 10.0);
    Random_SetSeed(0);
    for (int i = 0; i < 10000; ++i) {
        double r = Random_Real(1.0);
        ASSERT_GE(r, 0.0);
        ASSERT_LT(r, 1.0);
    }
}

TEST(Random, IntIsUnsignedRemainderOfAbsoluteBound) {
    Random_SetSeed(0);
    EXPECT_EQ(Random_Int(6), static_cast<int32_t>(0xcdc05dcfu % 6u));
    Random_SetSeed(5);
    std::vector<int32_t> positive;
    for (int i = 0; i < 50; ++i) positive.push_back(Random_Int(6));
    Random_SetSeed(5);
    for (int i = 0; i < 50; ++i) {
        int32_t r = Random_Int(-6);
        EXPECT_EQ(r, positive[i]);
        EXPECT_GE(r, 0);
        EXPECT_LT(r, 6);
    }
}

TEST(Random, IntEdgeBounds) {
    Random_SetSeed(0);
    EXPECT_EQ(Random_Int(0), 0);  // no remainder by zero
    Random_SetSeed(0);
    EXPECT_EQ(Random_Int(INT32_MIN), static_cast<int32_t>(0xcdc05dcfu % 0x80000000u));
}

}  // namespace
