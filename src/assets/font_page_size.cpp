// The glyph texture page size of the font cache, which "font_texture_page_size"
// reads and writes. Until the font cache is built it is only remembered.
#include <cstdint>

#include "assets/assets.h"
#include "foundation/stand_in.h"

namespace {
int32_t g_pageSize = 1024;
}

ZV_PENDING int32_t Font_GetTexturePageSize() { return g_pageSize; }
ZV_PENDING void Font_SetTexturePageSize(int32_t size) { g_pageSize = size; }
