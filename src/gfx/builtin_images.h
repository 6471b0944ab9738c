// The table of built-in images compiled into the runner (drawn at build time
// by tools/builtin_images): u32 count, then count pairs {u32 length, u32
// offset from the start of the table}, then the images.
//   0       64 x 64 "RAW " (32-bit), plain white
//   1-14    64 x 64 "RAW ": the particle shapes 0-13, white, shape in alpha
//   15      256 x 128 "RAW ": the legacy debug font
//   16      64 x 64 PNG with alpha: the mouse pointer
//   17      1920 x 1080 PNG
#pragma once
#include <cstdint>

struct GLTexture;

constexpr int kBuiltinImageCount = 18;
constexpr int kBuiltinImageDebugFont = 15;
constexpr int kBuiltinImagePointer = 16;

// The byte length of the table (Graphics_BuiltinImages, gfx.h).
extern const uint32_t BuiltinImages_TableLength;
// The debug font's glyph records, {x, y, width, height} in texels of image
// 15 for each code 32 to 136, looked up by code - 32; the width is also the
// advance.
extern const uint8_t BuiltinImages_DebugFontGlyphs[105 * 4];

// Remembers the table and the total length of its images. A table whose
// entries do not lie inside it is refused (nothing is remembered), with a
// console line.
void BuiltinImages_Init(const unsigned char* table);
// The number of images of the remembered table (0 before BuiltinImages_Init).
int BuiltinImages_Count();
// Image n's bytes and length; false when n is not below the count.
bool BuiltinImages_Get(int n, const uint8_t** data, int* length);
// A texture over built-in image n (format 0, scalable); null when n is not
// below the count.
GLTexture* BuiltinImages_CreateTexture(int n);
