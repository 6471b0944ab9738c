// TrueType fonts: the font file read whole and opened as a face at the point
// size, one glyph record per character of the face's Unicode map in the
// basic multilingual plane, and the glyph cache, one texture of equal cells
// into which glyphs are rendered the first time they are looked up, the
// glyph loaded longest ago giving way when every cell is taken.
#include <algorithm>
#include <cmath>
#include <cstring>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "assets/font.h"
#include "assets/font_internal.h"
#include "foundation/console.h"
#include "foundation/file_utils.h"
#include "foundation/memory_manager.h"
#include "gfx/gfx.h"
#include "gfx/textures.h"
#include "gfx/vertex_batch.h"

namespace {

FT_Library g_library = nullptr;

// The side used when no device has reported its maximum texture size.
constexpr int64_t kFallbackMaxTexture = 16384;

int16_t Clamp16(FT_Pos value) {
    if (value > 32767) return 32767;
    if (value < -32768) return -32768;
    return int16_t(value);
}

int64_t MaxTextureSide() {
    const int max = Texture_GetMaxSize();
    return max > 0 ? max : kFallbackMaxTexture;
}

// White, fully transparent texels over a rectangle of the kept block.
void ClearTexels(GLTexture* t, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (t == nullptr || t->pixels == nullptr) return;
    for (int32_t row = y; row < y + height && row < t->height; ++row) {
        if (row < 0) continue;
        uint8_t* p = t->pixels + (size_t(row) * size_t(t->width) + size_t(std::max(x, 0))) * 4;
        for (int32_t col = std::max(x, 0); col < x + width && col < t->width; ++col, p += 4) {
            p[0] = p[1] = p[2] = 0xFF;
            p[3] = 0;
        }
    }
}

// The alpha of pixel i of a bitmap row, by the bitmap's pixel mode; false for
// a mode that has no alpha to give.
bool PixelAlpha(const FT_Bitmap& bitmap, const uint8_t* row, unsigned i, uint8_t* alpha) {
    switch (bitmap.pixel_mode) {
        case FT_PIXEL_MODE_MONO:
            *alpha = (row[i >> 3] & (0x80 >> (i & 7))) ? 255 : 0;
            return true;
        case FT_PIXEL_MODE_GRAY:
        case FT_PIXEL_MODE_LCD:
        case FT_PIXEL_MODE_LCD_V:
            *alpha = row[i];
            return true;
        case FT_PIXEL_MODE_GRAY2:
            // Four levels, the top one fully opaque.
            *alpha = uint8_t(((row[i >> 2] >> (6 - 2 * (i & 3))) & 3) * 85);
            return true;
        case FT_PIXEL_MODE_GRAY4:
            *alpha = uint8_t(((row[i >> 1] >> (4 - 4 * (i & 1))) & 15) * 17);
            return true;
        default:
            return false;
    }
}

// The glyph cells of a face: max_advance by the line height, the glyphs
// placed under the ascender. A face's stated metrics come from its file; one
// that states them far beyond its em (no real glyph is that large) has them
// held to kMaxCellEms ems, so that its cells, and what clearing and loading
// them costs, stay those of a normal font. Glyph images are cut to their
// cells either way.
constexpr int64_t kMaxCellEms = 4;

int64_t CellLimit(const FT_FaceRec_* face) {
    const FT_Size_Metrics& m = face->size->metrics;
    return kMaxCellEms * std::max<int64_t>(1, std::max<int64_t>(m.x_ppem, m.y_ppem));
}
int64_t CellWidth(const FT_FaceRec_* face) {
    return std::min<int64_t>((int64_t(face->size->metrics.max_advance) + 63) >> 6, CellLimit(face));
}
int64_t CellHeight(const FT_FaceRec_* face) {
    return std::min<int64_t>((int64_t(face->size->metrics.height) + 63) >> 6, CellLimit(face));
}
// The ascender in 26.6 pixels.
FT_Pos CellAscender(const FT_FaceRec_* face) {
    return FT_Pos(std::min<int64_t>(face->size->metrics.ascender, CellLimit(face) * 64));
}

}  // namespace

// --- The rasteriser

bool Font_StartRasteriser() {
    if (g_library != nullptr) return true;
    const FT_Error e = FT_Init_FreeType(&g_library);
    if (e != 0) {
        MainConsole->Output("Error while initialising FreeType %d\n", e);
        g_library = nullptr;
        return false;
    }
    return true;
}

FT_LibraryRec_* Font_Rasteriser() {
    Font_StartRasteriser();
    return g_library;
}

void Font_StopRasteriser() {
    if (g_library != nullptr) FT_Done_FreeType(g_library);
    g_library = nullptr;
}

// --- The font

CFontQX::CFontQX(const char* fileName, bool bold, bool italic, int32_t first, int32_t last, float size) : CFontQX() {
    if (fileName != nullptr) {
        const size_t length = std::strlen(fileName) + 1;
        m_faceName = static_cast<char*>(ZV_ALLOC(length, false));
        if (m_faceName != nullptr) std::memcpy(m_faceName, fileName, length);
    }
    m_size = size;
    m_bold = bold;
    m_italic = italic;
    m_first = std::max(first, 0);
    m_last = std::min(last, 255);
    m_charset = 0;
    m_antialias = Font_AddAntialias ? 3 : 0;
    LoadTrueType();
}

void CFontQX::LoadTrueType() {
    const char* name = m_faceName != nullptr ? m_faceName : "";
    int length = 0;
    uint8_t* file = nullptr;
    if (LoadSave_SaveFileExists(name)) {
        file = LoadSave_ReadSaveFile(name, &length);
    } else if (LoadSave_BundleFileExists(name)) {
        file = LoadSave_ReadBundleFile(name, &length);
    }
    if (file == nullptr) {
        MainConsole->Output("FreeType :: unable to find font file %s\n", name);
        return;
    }
    FT_Library library = Font_Rasteriser();
    FT_Face face = nullptr;
    FT_Error e = library != nullptr ? FT_New_Memory_Face(library, file, length, 0, &face) : FT_Err_Invalid_Library_Handle;
    if (e != 0) {
        MainConsole->Output("FreeType :: error = %08x(%d) :: Unable to open font file %s\n", e, e, name);
        ZV_FREE(file);
        return;
    }
    auto stop = [&]() {
        FT_Done_Face(face);
        ZV_FREE(file);
    };

    // A size must be a positive finite number whose cells fit the glyph
    // record's 16-bit fields and a texture the device can make.
    const int64_t maxSide = MaxTextureSide();
    const bool sizeUsable = std::isfinite(m_size) && m_size > 0.0f && double(m_size) * 64.0 <= 0x7FFFFFFF;
    e = sizeUsable ? FT_Set_Char_Size(face, 0, FT_F26Dot6(m_size * 64.0), 96, 96) : FT_Err_Invalid_Pixel_Size;
    if (e == 0) {
        const int64_t cellWidth = CellWidth(face);
        const int64_t cellHeight = CellHeight(face);
        const int64_t ascender = (int64_t(CellAscender(face)) + 63) >> 6;
        if (cellWidth > 32767 || cellHeight > 32767 || ascender > 32767 || cellWidth < 0 || cellHeight < 0 ||
            std::max(cellWidth, cellHeight) + 6 > maxSide) {
            e = FT_Err_Invalid_Pixel_Size;
        }
    }
    if (e != 0) {
        MainConsole->Output("FreeType :: error = %08x(%d) :: Unable to set font pixel size\n", e, e);
        stop();
        return;
    }
    e = FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    if (e != 0) {
        MainConsole->Output("FreeType :: error = %08x(%d) :: Unable to select unicode font character map\n", e, e);
        stop();
        return;
    }
    const FT_Pos A = CellAscender(face);
    const int64_t glyphWidthLimit = CellWidth(face), glyphHeightLimit = CellHeight(face);

    FT_UInt index = 0;
    int32_t n = 1;
    for (FT_ULong code = FT_Get_First_Char(face, &index); index != 0; code = FT_Get_Next_Char(face, code, &index)) {
        if (code < 0x10000) ++n;
    }
    FontGlyph** glyphs = static_cast<FontGlyph**>(ZV_ALLOC(sizeof(FontGlyph*) * size_t(n), true));
    if (glyphs == nullptr) {
        stop();
        return;
    }
    int32_t made = 0;
    auto append = [&](uint16_t code, int16_t x, int16_t y, int16_t w, int16_t h, int16_t shift, int16_t offset) {
        FontGlyph* g = static_cast<FontGlyph*>(ZV_ALLOC(sizeof(FontGlyph), true));
        if (g == nullptr) return false;
        *g = FontGlyph{code, x, y, w, h, shift, offset, 0};
        glyphs[made++] = g;
        return true;
    };
    // The space always exists, even in a face without a space glyph.
    FT_Load_Glyph(face, FT_Get_Char_Index(face, 32), FT_LOAD_DEFAULT);
    bool ok = append(32, 0, 0, 0, 0, Clamp16((face->glyph->metrics.horiAdvance + 63) >> 6), 0);
    for (FT_ULong code = FT_Get_First_Char(face, &index); ok && index != 0 && made < n;
         code = FT_Get_Next_Char(face, code, &index)) {
        if (code > 0xFFFF) continue;
        FT_Glyph_Metrics metrics = {};
        if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) == 0) metrics = face->glyph->metrics;
        const int16_t width = Clamp16(std::min<FT_Pos>((metrics.width + 63) >> 6, glyphWidthLimit));
        const int16_t height = Clamp16(std::min<FT_Pos>((metrics.height + A + 63 - metrics.horiBearingY) >> 6, glyphHeightLimit));
        const int16_t shift = Clamp16((metrics.horiAdvance + 63) >> 6);
        const int16_t offset = Clamp16((metrics.horiBearingX + 63) >> 6);
        if (code == 33) {
            MainConsole->Output("Font character (%04x) glyph=%d width=%d, shift=%d, offset=%d\n", unsigned(code),
                                int(index), width, shift, offset);
        }
        ok = append(uint16_t(code), -1, -1, width, height, shift, offset);
    }
    if (!ok) {
        for (int32_t i = 0; i < made; ++i) ZV_FREE(glyphs[i]);
        ZV_FREE(glyphs);
        stop();
        return;
    }
    std::stable_sort(glyphs, glyphs + made, [](const FontGlyph* a, const FontGlyph* b) { return a->code < b->code; });

    m_fontFile = file;
    m_fontFileLength = length;
    m_glyphs = glyphs;
    m_glyphCount = made;
    m_glyphRecordsEach = true;
    m_lineHeight = int32_t((face->size->metrics.height + 63) >> 6);

    // The cache texture: halved from the dynamic size until it holds about
    // four times the cells wanted, never below one cell nor above what the
    // device can make. Products are 64-bit: a side may be very large.
    const int64_t cellWidth = CellWidth(face);
    const int64_t cellHeight = CellHeight(face);
    const int64_t a = cellWidth + 4;
    const int64_t b = cellHeight + 4;
    const int32_t range = m_last - m_first > 0 ? m_last - m_first : made;
    const int64_t wanted = std::min<int64_t>(made, int64_t(range) + 1);
    const int64_t minSide = std::max<int64_t>(cellWidth, cellHeight) + 6;
    int64_t side = std::clamp<int64_t>(Font_DynamicTextureSize, minSide, maxSide);
    while (side * side / (a * b) > 4 * wanted && side / 2 >= minSide) side /= 2;

    m_cache.Init(int32_t(side), int32_t(side), face, int32_t(wanted));
    m_cells = static_cast<GlyphCacheCell**>(ZV_ALLOC(sizeof(GlyphCacheCell*) * size_t(made), true));
    m_textureId = m_cache.textureId;
    m_edgePadding = 0.0f;
}

// --- The glyph cache

void GlyphCache::Init(int32_t width, int32_t height, FT_FaceRec_* f, int32_t wanted) {
    face = f;
    gutterX = 2;
    gutterY = 2;
    cellWidth = int32_t(CellWidth(face));
    cellHeight = int32_t(CellHeight(face));
    textureWidth = width;
    textureHeight = height;
    int64_t count = int64_t((width - 4) / (cellWidth + 2)) * int64_t((height - 4) / (cellHeight + 2));
    if (count > wanted) count = wanted;
    if (count < 1) count = 1;

    textureId = Texture_CreateSized(width, height, false, 0);
    texture = Texture_GetGL(textureId);
    if (texture != nullptr) ClearTexels(texture, 0, 0, texture->width, texture->height);

    // Cells already made (a font cleared and loaded again) are reused first.
    GlyphCacheCell* previous = nullptr;
    GlyphCacheCell* cell = head;
    int32_t x = 2, y = 2;
    for (int64_t i = 0; i < count; ++i) {
        if (cell == nullptr) {
            cell = static_cast<GlyphCacheCell*>(ZV_ALLOC(sizeof(GlyphCacheCell), true));
            if (cell == nullptr) break;
            cell->next = nullptr;
            if (previous != nullptr) previous->next = cell;
        }
        if (previous == nullptr) head = cell;
        cell->previous = previous;
        cell->glyph = nullptr;
        cell->x = x;
        cell->y = y;
        cell->stamp = 0;
        previous = cell;
        cell = cell->next;
        x += cellWidth + 2;
        // A cell keeps a gutter on its right as well: a glyph drawn with its
        // one-texel border must not reach the texture's edge, where the
        // clamped sampler would repeat its last column.
        if (x + cellWidth + 2 > width) {
            x = 2;
            y += cellHeight + 2;
        }
    }
    // Cells beyond the count (from an earlier, larger layout) are dropped.
    while (cell != nullptr) {
        GlyphCacheCell* next = cell->next;
        ZV_FREE(cell);
        cell = next;
    }
    tail = previous;
    if (tail != nullptr) tail->next = nullptr;
    cellCount = 0;
    for (GlyphCacheCell* c = head; c != nullptr; c = c->next) ++cellCount;
}

GlyphCacheCell* GlyphCache::Use(FontGlyph* glyph, int32_t frame, bool antialiased) {
    GlyphCacheCell* cell = tail;
    if (cell == nullptr || glyph == nullptr) return nullptr;
    if (cell != head) {
        tail = cell->previous;
        tail->next = nullptr;
        cell->previous = nullptr;
        cell->next = head;
        head->previous = cell;
        head = cell;
    }
    if (cell->glyph != nullptr) {
        // Quads batched in this frame still sample the old image.
        if (cell->stamp == frame) Graphics_FlushBatch();
        cell->glyph->x = -1;
        cell->glyph->y = -1;
    }
    cell->glyph = glyph;
    glyph->x = int16_t(cell->x);
    glyph->y = int16_t(cell->y);

    texture = Texture_GetGL(textureId);
    if (texture == nullptr || texture->pixels == nullptr) return cell;
    ClearTexels(texture, cell->x, cell->y, cellWidth, cellHeight);

    const FT_UInt index = FT_Get_Char_Index(face, glyph->code);
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) == 0 &&
        FT_Render_Glyph(face->glyph, antialiased ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) == 0) {
        const FT_Bitmap& bitmap = face->glyph->bitmap;
        const int64_t A = CellAscender(face);
        const int64_t rowOffset = std::max<int64_t>(0, (A + 63 - face->glyph->metrics.horiBearingY) >> 6);
        // The image is cut to its cell: nothing is written outside it.
        const int64_t rows = std::min<int64_t>(bitmap.rows, int64_t(cellHeight) - rowOffset);
        const int64_t columns = std::min<int64_t>(bitmap.width, cellWidth);
        const uint8_t* source = bitmap.buffer;
        if (bitmap.pitch < 0 && source != nullptr) source -= int64_t(bitmap.pitch) * (int64_t(bitmap.rows) - 1);
        for (int64_t r = 0; source != nullptr && r < rows; ++r) {
            const uint8_t* row = source + int64_t(bitmap.pitch) * r;
            const int64_t ty = cell->y + rowOffset + r;
            if (ty < 0 || ty >= texture->height) break;
            uint8_t* out = texture->pixels + (size_t(ty) * size_t(texture->width) + size_t(cell->x)) * 4;
            for (int64_t i = 0; i < columns && cell->x + i < texture->width; ++i) {
                uint8_t alpha;
                if (!PixelAlpha(bitmap, row, unsigned(i), &alpha)) break;
                out[i * 4 + 0] = out[i * 4 + 1] = out[i * 4 + 2] = 0xFF;
                out[i * 4 + 3] = alpha;
            }
        }
    }
    Texture_UpdateRegion(texture, cell->x, cell->y, cellWidth, cellHeight);
    return cell;
}
