// Packed colours and their conversions. A packed colour holds red in bits 0-7,
// green in bits 8-15 and blue in bits 16-23; the top byte carries no colour.
#pragma once
#include <cstdint>

// a << 16 | (b & 0xFF) << 8 | (c & 0xFF); a is not masked.
uint32_t Colour_Pack(int32_t a, int32_t b, int32_t c);
// a << 16 | b << 8 | c.
uint32_t Colour_PackBytes(uint8_t a, uint8_t b, uint8_t c);
// Clamps each of the three to [0, 255].
void Colour_Clamp255(float* h, float* s, float* v);
// Hue, saturation and value of a colour, each in [0, 255] (hue 255 is a full turn).
void Colour_ToHSV(uint32_t colour, float* h, float* s, float* v);
// The colour of hue, saturation and value on 0-255 scales.
uint32_t Colour_FromHSV(float h, float s, float v);
// The colour amount of the way from a to b, channel by channel (amount is not
// clamped); the top byte of the result is 0.
uint32_t Colour_Merge(uint32_t a, uint32_t b, float amount);

// The tolerance within which the data structures' search and sort treat two
// numbers as equal; initially 1e-8.
extern double DS_Precision;
// Stores |x| as the data-structure precision and returns it ("ds_set_precision").
double SetDSPrecision(double x);

// The 16-bit float bits of a 32-bit float given by its bits.
uint16_t FloatToHalf(uint32_t bits);
