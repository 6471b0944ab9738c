/*
 * Converts packed colours to and from hue, saturation and value, blends them, and narrows a 32-bit
 * float to 16 bits by integer work on its bits. Colour_ToHSV hands out fractions, and rounding
 * happens only on the way back, in ChannelByte. Apart from the global DS_Precision the functions
 * share no state, so they can be called in any order.
 */
#include "foundation/colour.h"

#include <cmath>

double DS_Precision = 1e-8;

namespace {

inline float Clamp255(float x) { return x < 0.0f ? 0.0f : (x > 255.0f ? 255.0f : x); }

// (int)(x * 255 + 0.5) clamped to [0, 255]; the clamp comes first so that no
// out-of-range real is ever converted to an integer.
inline uint32_t ChannelByte(float x) {
    float y = x * 255.0f + 0.5f;
    // Written as a negated test so that a NaN, which fails every comparison, also gives 0.
    if (!(y >= 0.0f)) return 0;
    if (y >= 255.0f) return 255;
    return static_cast<uint32_t>(static_cast<int>(y));
}

}  // namespace

uint32_t Colour_Pack(int32_t a, int32_t b, int32_t c) {
    return (static_cast<uint32_t>(a) << 16) | ((static_cast<uint32_t>(b) & 0xFF) << 8) | (static_cast<uint32_t>(c) & 0xFF);
}

uint32_t Colour_PackBytes(uint8_t a, uint8_t b, uint8_t c) {
    return (static_cast<uint32_t>(a) << 16) | (static_cast<uint32_t>(b) << 8) | c;
}

void Colour_Clamp255(float* h, float* s, float* v) {
    *h = Clamp255(*h);
    *s = Clamp255(*s);
    *v = Clamp255(*v);
}

void Colour_ToHSV(uint32_t colour, float* h, float* s, float* v) {
    float r = static_cast<float>(colour & 0xFF) / 255.0f;
    float g = static_cast<float>((colour >> 8) & 0xFF) / 255.0f;
    float b = static_cast<float>((colour >> 16) & 0xFF) / 255.0f;
    float max = r > g ? r : g;
    if (b > max) max = b;
    float min = r < g ? r : g;
    if (b < min) min = b;
    float delta = max - min;

    // Black has max 0 and would divide by zero. Greys have delta 0 and so sat 0, which keeps them
    // out of the hue divisions below.
    float sat = max != 0.0f ? delta / max : 0.0f;
    float hue;
    if (sat == 0.0f) hue = 0.0f;
    else if (r == max) hue = (g - b) * 60.0f / delta;
    else if (g == max) hue = (b - r) * 60.0f / delta + 120.0f;
    else hue = (r - g) * 60.0f / delta + 240.0f;
    // Negative when red leads and blue exceeds green: magenta (1, 0, 1) gives -60, which becomes
    // 300.
    if (hue < 0.0f) hue += 360.0f;

    // No rounding: callers see the scaled reals.
    *h = Clamp255(hue * 255.0f / 360.0f);
    *s = Clamp255(sat * 255.0f);
    *v = Clamp255(max * 255.0f);
}

uint32_t Colour_FromHSV(float h, float s, float v) {
    float sp = s / 255.0f;
    float vp = v / 255.0f;
    float r, g, b;
    if (sp == 0.0f) {
        r = g = b = vp;
    } else {
        float hue = h * 360.0f / 255.0f;
        // Hue 255 scales to 360 and wraps to red. Otherwise hue becomes a sector number plus a
        // fraction: 85 gives 120, then 2.0, so sector 2 with f 0, which is green.
        if (hue == 360.0f) hue = 0.0f;
        else hue /= 60.0f;
        // Hues outside a turn fall to the last sector, as do non-numbers.
        int i = (hue >= 0.0f && hue < 7.0f) ? static_cast<int>(hue) : 6;
        float f = hue - static_cast<float>(i);
        float p = (1.0f - sp) * vp;
        float q = (1.0f - sp * f) * vp;
        float t = (1.0f - sp * (1.0f - f)) * vp;
        switch (i) {
            case 0: r = vp; g = t; b = p; break;
            case 1: r = q; g = vp; b = p; break;
            case 2: r = p; g = vp; b = t; break;
            case 3: r = p; g = q; b = vp; break;
            case 4: r = t; g = p; b = vp; break;
            default: r = vp; g = p; b = q; break;
        }
    }
    return ChannelByte(r) | (ChannelByte(g) << 8) | (ChannelByte(b) << 16);
}

uint32_t Colour_Merge(uint32_t a, uint32_t b, float amount) {
    uint32_t result = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        float ca = static_cast<float>((a >> shift) & 0xFF);
        float cb = static_cast<float>((b >> shift) & 0xFF);
        // Current rounding mode: halves go to the even neighbour by default.
        long channel = lrintf(cb * amount + ca * (1.0f - amount));
        // The mask keeps a channel pushed past 255 or below 0 by amount from spilling into its
        // neighbours.
        result |= (static_cast<uint32_t>(channel) & 0xFF) << shift;
    }
    return result;
}

double SetDSPrecision(double x) {
    DS_Precision = std::fabs(x);
    return DS_Precision;
}

uint16_t FloatToHalf(uint32_t bits) {
    uint32_t sign = (bits >> 16) & 0x8000;
    uint32_t exponent = (bits >> 23) & 0xFF;
    uint32_t mantissa = bits & 0x7FFFFF;

    if (exponent == 0xFF) {
        if (mantissa & 0x400000) return static_cast<uint16_t>(sign | 0x7E00);  // quiet NaN
        return static_cast<uint16_t>(sign | 0x7C00);  // infinity, signalling NaN
    }
    // Moves the exponent from bias 127 to bias 15: 1.0f has 127, so e is 15 and the result 0x3C00.
    int e = static_cast<int>(exponent) - 127 + 15;
    if (e <= 0) {
        // Subnormal half (or zero): shift the full mantissa into place, adding
        // half of the last kept bit first. A carry makes the smallest normal.
        if (e < -10) return static_cast<uint16_t>(sign);
        uint32_t full = mantissa | 0x800000;
        // At e = -10 the shift is 24, so 2^-25 rounds up to 1, the smallest subnormal.
        int shift = 14 - e;
        full += 1u << (shift - 1);
        return static_cast<uint16_t>(sign | (full >> shift));
    }
    // Adds half of the last kept bit, as 13 bits are dropped; ties move away from zero. A carry
    // out of the mantissa raises the exponent, so 65520 reaches e = 31 and becomes infinity.
    mantissa += 0x1000;
    if (mantissa & 0x800000) {
        mantissa = 0;
        ++e;
    }
    if (e >= 31) return static_cast<uint16_t>(sign | 0x7C00);
    return static_cast<uint16_t>(sign | (static_cast<uint32_t>(e) << 10) | (mantissa >> 13));
}
