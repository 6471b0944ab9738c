// Number conversions shared by the argument readers and the script object
// library: the script-language text-to-number rule and truncations that
// behave like the processor's conversions (out of range gives the most
// negative integer) without undefined behaviour.
#pragma once
#include <cstdint>

#include "script/value.h"

// NaN with every bit set but the sign: what a text that is not a number gives.
constexpr uint64_t ZV_NAN_BITS = 0x7fffffffffffffffull;
double ZV_TextNaN();
bool ZV_IsTextNaN(double d);

// Truncation toward zero; NaN and values outside the range give INT64_MIN
// (INT32_MIN for the 32-bit form).
int64_t ZV_TruncToInt64(double d);
int32_t ZV_TruncToInt32(double d);

// A text as a number: white space trimmed (script-language white space and
// line breaks, UTF-8), then the empty text 0, a decimal number with optional
// sign and exponent, "0x"/"0X" hexadecimal, or [+-]"Infinity"; anything else
// gives the NaN above. A null text gives 0.
double ZV_TextToNumber(const char* text);

// The script object library's text-to-number rule: Unicode white space
// trimmed, then the empty text +0, "0x" with 32-bit hexadecimal digits (read
// as signed), [+-]"Infinity", or a decimal (or signed hexadecimal) number
// read in the C locale; anything else, or anything left over, is NaN.
double JS_TextToNumber(const char* text);

// out becomes a number (kind 0): numbers and bools by value, int32 and int64
// converted, undefined NaN, null 0, strings by JS_TextToNumber, objects
// through their primitive value. Returns 0 on success, 1 when an object has no
// primitive value (out is then the text NaN), 2 when a script exception was
// raised during the conversion. Kinds without a number give 1 and NaN.
int F_JS_ToNumber(RValue* out, const RValue* in);
