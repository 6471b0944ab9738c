// The built-in font of new-format games: 96 glyphs (codes 32 to 127) of a
// bold monospaced face at 11 points, each a 9 x 17 rectangle advancing 9
// pixels, white on a transparent 256 x 128 PNG. The face is our own: its
// glyphs are drawn at build time by tools/builtin_font/make_builtin_font.cpp,
// which writes the glyph table and the image included below.
#include <cstdint>

#include "assets/font.h"

namespace {

// kGlyphs[96] and kImage[].
#include "builtin_font_data.inc"

}  // namespace

const BuiltinFontRecord Font_BuiltinRecord = {
    "builtin",     "Roboto Mono", 11, 1, 0, 32u | 1u << 16 | (2u + 1u) << 24, 127, 1.0f, 1.0f, 96, kGlyphs, 0,
    int32_t(sizeof(kImage)), kImage};
