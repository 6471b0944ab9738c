/*
 * Checks colour conversion to and from HSV, merging, packing and clamping, a global precision
 * setting, and the conversion of floats to 16-bit halves. Most checks are tables of rows fed to
 * parameterised tests, where the row's name becomes part of the test's name and so may hold just
 * letters, digits and underscores. Colours keep red in the low byte, green in the next and blue in
 * the third. The precision is state shared by the whole process, so its test puts the default
 * back.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "foundation/colour.h"

namespace {

// Serves both directions: colour is the input and h, s, v the expected result in one table, and
// the other way round in the other. All three components run from 0 to 255. For 0x4080C0 the value
// is the largest channel, 192, and the saturation (192 - 64) / 192 * 255 = 170.
struct HsvCase {
    const char* name;
    uint32_t colour;
    float h, s, v;
};

// Hue 360 degrees is 255; expected values worked out by hand from the channel
// bytes (e.g. 0xC08040: red max, hue (128-64)/128*60 = 30 degrees -> 21.25).
const HsvCase kToHsv[] = {
    {"red", 0x0000FF, 0, 255, 255},
    {"green", 0x00FF00, 85, 255, 255},
    {"blue", 0xFF0000, 170, 255, 255},
    {"yellow_red_and_green_tie_red_wins", 0x00FFFF, 42.5f, 255, 255},
    {"cyan", 0xFFFF00, 127.5f, 255, 255},
    {"magenta_negative_hue_wraps", 0xFF00FF, 212.5f, 255, 255},
    {"grey_has_no_hue", 0x808080, 0, 0, 128},
    {"black", 0x000000, 0, 0, 0},
    {"white", 0xFFFFFF, 0, 0, 255},
    {"muted_orange", 0x4080C0, 21.25f, 170, 192},
    {"top_byte_ignored", 0xFF0000FF, 0, 255, 255},
};

class ColourToHsv : public testing::TestWithParam<HsvCase> {};

TEST_P(ColourToHsv, Table) {
    const HsvCase& c = GetParam();
    // Starts outside the valid range, so a component that is never written fails the comparison.
    float h = -1, s = -1, v = -1;
    Colour_ToHSV(c.colour, &h, &s, &v);
    EXPECT_NEAR(h, c.h, 1e-3);
    EXPECT_NEAR(s, c.s, 1e-3);
    EXPECT_NEAR(v, c.v, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Colour, ColourToHsv, testing::ValuesIn(kToHsv),
                         [](const testing::TestParamInfo<HsvCase>& info) { return std::string(info.param.name); });

class ColourFromHsv : public testing::TestWithParam<HsvCase> {};

TEST_P(ColourFromHsv, Table) {
    const HsvCase& c = GetParam();
    // Compared exactly, as the result is made of whole bytes; the other direction yields floats
    // and needs a tolerance.
    EXPECT_EQ(Colour_FromHSV(c.h, c.s, c.v), c.colour) << std::hex << Colour_FromHSV(c.h, c.s, c.v);
}

// The sector is hue / 255 * 6, so 170 gives 4 and 42.5 gives 1. Muted orange lies at 0.5 in sector
// 0 with saturation 2/3: red is 192, green 192 * (1 - 2/3 * 0.5) = 128 and blue 192 * (1 - 2/3) =
// 64, which is 0x4080C0.
const HsvCase kFromHsv[] = {
    {"white", 0xFFFFFF, 0, 0, 255},
    {"green", 0x00FF00, 85, 255, 255},
    {"red", 0x0000FF, 0, 255, 255},
    {"blue_sector_4", 0xFF0000, 170, 255, 255},
    {"yellow_sector_1", 0x00FFFF, 42.5f, 255, 255},
    {"full_turn_is_red", 0x0000FF, 255, 255, 255},
    {"grey_rounds_half_up", 0x808080, 0, 0, 128},
    {"muted_orange_sector_0", 0x4080C0, 21.25f, 170, 192},
    {"magenta_sector_5", 0xFF00FF, 212.5f, 255, 255},
    {"black", 0x000000, 123, 200, 0},
    {"out_of_range_value_clamps", 0xFFFFFF, 0, 0, 1000},
};

INSTANTIATE_TEST_SUITE_P(Colour, ColourFromHsv, testing::ValuesIn(kFromHsv),
                         [](const testing::TestParamInfo<HsvCase>& info) { return std::string(info.param.name); });

TEST(Colour, HsvRoundTripOfEveryGreyAndPrimaryRamp) {
    for (uint32_t i = 0; i < 256; ++i) {
        // The grey of level i, then pure red, green and blue of that level; i = 0x80 gives
        // 0x808080, 0x80, 0x8000 and 0x800000. The floats in between must lose nothing.
        for (uint32_t colour : {i * 0x010101u, i, i << 8, i << 16}) {
            float h, s, v;
            Colour_ToHSV(colour, &h, &s, &v);
            EXPECT_EQ(Colour_FromHSV(h, s, v), colour) << std::hex << colour;
        }
    }
}

struct MergeCase {
    const char* name;
    uint32_t a, b;
    float amount;
    uint32_t expected;
};

// Channels move from a to b by amount and are then rounded. A quarter of the way, red is 255 -
// 63.75 = 191.25, so 0xBF, and blue 63.75, so 0x40. Amounts beyond 1 overshoot: 32 + (16 - 32) * 3
// = -16, whose low byte is 0xF0.
const MergeCase kMerge[] = {
    {"black_white_half_rounds_to_even_128", 0x000000, 0xFFFFFF, 0.5f, 0x808080},
    {"quarter_way", 0x0000FF, 0xFF0000, 0.25f, 0x4000BF},
    {"amount_0_is_a", 0x123456, 0xABCDEF, 0.0f, 0x123456},
    {"amount_1_is_b", 0x123456, 0xABCDEF, 1.0f, 0xABCDEF},
    {"top_bytes_dropped", 0xFF123456, 0xEE123456, 0.5f, 0x123456},
    {"amount_not_clamped", 0x000010, 0x000020, 2.0f, 0x000030},
    {"channel_masked_to_8_bits", 0x000020, 0x000010, 3.0f, 0x0000F0},
};

class ColourMerge : public testing::TestWithParam<MergeCase> {};

TEST_P(ColourMerge, Table) {
    const MergeCase& c = GetParam();
    EXPECT_EQ(Colour_Merge(c.a, c.b, c.amount), c.expected) << std::hex << Colour_Merge(c.a, c.b, c.amount);
}

INSTANTIATE_TEST_SUITE_P(Colour, ColourMerge, testing::ValuesIn(kMerge),
                         [](const testing::TestParamInfo<MergeCase>& info) { return std::string(info.param.name); });

TEST(Colour, PackingAndClamp) {
    // The second and third channels keep their low bytes, 0x34 and 0x78.
    EXPECT_EQ(Colour_Pack(0x12, 0x1234, 0x5678), 0x123478u);
    EXPECT_EQ(Colour_Pack(0x1FF, 0, 0), 0x1FF0000u);  // the first channel is not masked
    EXPECT_EQ(Colour_PackBytes(0xAB, 0xCD, 0xEF), 0xABCDEFu);
    float h = -5, s = 300, v = 128;
    Colour_Clamp255(&h, &s, &v);
    EXPECT_EQ(h, 0.0f);
    EXPECT_EQ(s, 255.0f);
    EXPECT_EQ(v, 128.0f);
}

TEST(Colour, DsPrecisionStoresAbsoluteValue) {
    EXPECT_DOUBLE_EQ(DS_Precision, 1e-8);
    EXPECT_DOUBLE_EQ(SetDSPrecision(-0.001), 0.001);
    EXPECT_DOUBLE_EQ(DS_Precision, 0.001);
    // The first check of this test expects the default, so a repeated run in the same process
    // would fail without this.
    SetDSPrecision(1e-8);
}

// Copies the bytes because reading a float through an integer pointer breaks the aliasing rules.
uint32_t Bits(float f) {
    uint32_t b;
    memcpy(&b, &f, 4);
    return b;
}

// Holds the input as raw bits, so a signalling NaN reaches the function without passing through a
// float, which might quieten it.
struct HalfCase {
    const char* name;
    uint32_t floatBits;
    uint16_t half;
};

// A half has 10 mantissa bits, so 1 + 1/2048 lies midway between 0x3C00 and 0x3C01 and goes up,
// where rounding to even would go down. The signalling NaN has just its lowest bit set, which is
// cut off and leaves the pattern of infinity.
const HalfCase kHalf[] = {
    {"one", Bits(1.0f), 0x3C00},
    {"minus_two", Bits(-2.0f), 0xC000},
    {"zero", Bits(0.0f), 0x0000},
    {"negative_zero", Bits(-0.0f), 0x8000},
    {"largest_half", Bits(65504.0f), 0x7BFF},
    {"rounds_up_into_infinity", Bits(65520.0f), 0x7C00},
    {"too_large", Bits(1e10f), 0x7C00},
    {"tie_rounds_away_from_zero", Bits(1.0f + 1.0f / 2048.0f), 0x3C01},
    {"below_tie_rounds_down", Bits(1.0f + 1.0f / 4096.0f), 0x3C00},
    {"mantissa_carry_raises_exponent", Bits(2.0f - 1.0f / 4096.0f), 0x4000},
    {"smallest_subnormal", Bits(5.9604645e-8f), 0x0001},
    {"half_smallest_subnormal_rounds_away", Bits(2.9802322e-8f), 0x0001},
    {"underflow_to_zero", Bits(1e-10f), 0x0000},
    {"largest_subnormal", Bits(6.0975552e-5f), 0x03FF},
    {"smallest_normal", Bits(6.1035156e-5f), 0x0400},
    {"infinity", 0x7F800000, 0x7C00},
    {"quiet_nan", 0x7FC00000, 0x7E00},
    {"signalling_nan", 0x7F800001, 0x7C00},
};

class FloatToHalfTable : public testing::TestWithParam<HalfCase> {};

TEST_P(FloatToHalfTable, Table) {
    const HalfCase& c = GetParam();
    EXPECT_EQ(FloatToHalf(c.floatBits), c.half) << std::hex << FloatToHalf(c.floatBits);
}

INSTANTIATE_TEST_SUITE_P(Colour, FloatToHalfTable, testing::ValuesIn(kHalf),
                         [](const testing::TestParamInfo<HalfCase>& info) { return std::string(info.param.name); });

}  // namespace
