// UTF-8 text helpers. All text in the runner is UTF-8 in NUL-terminated byte
// strings; these routines walk it by code point.
//
// The reading is lenient (nothing is validated): the lead byte alone decides the
// form's length, following bytes give their low 6 bits whatever their top bits,
// lead bytes 0xF8-0xFF read as 3-byte forms and stray continuation bytes as 2- or
// 3-byte forms by their bit 5. A form is never read past the terminating zero
// byte: a form cut short by the terminator stops there, its missing bits 0.
#pragma once
#include <cstdint>

// The code point at the cursor; the cursor advances by the form's length.
uint32_t UTF8_DecodeChar(const char** cursor);
inline uint32_t UTF8_DecodeChar(char** cursor) {
    return UTF8_DecodeChar(const_cast<const char**>(cursor));
}

// Writes 1 byte below 0x80, 2 below 0x800, 3 below 0x10000, else 4 (bits above
// bit 20 are dropped) and advances the cursor. No terminator is written.
void UTF8_EncodeChar(char** cursor, uint32_t codePoint);

// Number of code points up to the terminator.
int64_t UTF8_Length(const char* text);

// Compares at most n code points: 0 when n code points were equal or both texts
// ended together, else the code point of a minus that of b at the first
// difference (an ended text counts as 0).
int UTF8_CompareN(const char* a, const char* b, int n);

// 0 when both texts are equal code point by code point after mapping code points
// up to 255 to lower case (default locale); non-zero otherwise.
int UTF8_CompareNoCase(const char* a, const char* b);

// The first position in text where the pattern's code points follow; null when
// none. An empty pattern matches at the start of a non-empty text; an empty text
// gives null.
const char* UTF8_FindSubstring(const char* text, const char* pattern);

// Scanning backwards from the terminator, the last byte equal to a or b. Bytes
// are compared as signed values, so only 0-127 can match; 0 matches the
// terminator itself. Null when none.
const char* UTF8_FindLastOf(const char* text, int a, int b);
inline char* UTF8_FindLastOf(char* text, int a, int b) {
    return const_cast<char*>(UTF8_FindLastOf(static_cast<const char*>(text), a, b));
}

// Room IntToStringBase needs: 32 binary digits, a sign and the terminator.
constexpr int IntToStringBase_BufferSize = 34;

// Writes value in the base (2 to 36, lower-case digits, leading '-' for
// negatives) into buffer (at least IntToStringBase_BufferSize bytes) and returns
// it; any other base writes the empty text.
char* IntToStringBase(int32_t value, char* buffer, int base);

// Rewrites the legacy '#' line breaks of a writable text in place and returns its
// code-point count; null gives 0. Game data of the layer era keeps its text as it
// is (only counted).
int ConvertLegacyNewlines(char* text);
