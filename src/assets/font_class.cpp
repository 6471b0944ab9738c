// The font record: defaults, the FONT entry reader, glyph lookup, measuring
// and the four text-drawing operations. Every measuring and drawing operation
// goes through FindGlyph, so measuring with a TrueType font already renders
// its missing glyphs into the cache.
#include <cmath>
#include <cstdio>
#include <cstring>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "assets/assets.h"
#include "assets/font.h"
#include "foundation/colour.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "gfx/device.h"
#include "gfx/gfx.h"
#include "gfx/texture_page_entry.h"
#include "gfx/textures.h"
#include "gfx/vertex_batch.h"
#include "runtime/runtime.h"

// Advanced by the debug overlay's end-of-frame step; the glyph cache stamps
// its cells with it.
int32_t debugFrameCounter = 0;

namespace {

// FindGlyph falls back to this code when a font has no glyph for the character asked for. The font
// must hold this glyph itself; if it doesn't, the lookup gives null and the text operations skip
// the character without advancing.
constexpr uint32_t kMissingGlyph = 0x25AF;  // white vertical rectangle

// Returns a copy the caller must release with ZV_FREE, or null for null input or when there is no
// memory. The face name needs its own copy because Clear frees m_faceName, which therefore must
// not point into the game file.
char* CopyText(const char* text) {
    if (text == nullptr) return nullptr;
    const size_t length = std::strlen(text) + 1;
    char* copy = static_cast<char*>(ZV_ALLOC(length, false));
    if (copy != nullptr) std::memcpy(copy, text, length);
    return copy;
}

// The vertex colour of the one-colour operations.
uint32_t WithAlpha(uint32_t colour, float alpha) {
    // Truncates, then clamps: an alpha of 0.5 gives 127.5 and so 0x7F, while 1.2 gives 306 and is
    // held at 0xFF so that it fits the top byte. The byte is ORed in, so the colour has to arrive
    // with its top eight bits clear for the alpha to come out exact.
    const int32_t a = int32_t(alpha * 255.0f);
    const uint32_t byte = a > 255 ? 0xFFu : a < 0 ? 0u : uint32_t(a);
    return colour | byte << 24;
}

}  // namespace

// Counts the codes in front of the terminating zero, which isn't included. Null counts as an empty
// text.
int32_t CodePointStrLen(const int32_t* codes) {
    int32_t n = 0;
    if (codes == nullptr) return 0;
    while (codes[n] != 0) ++n;
    return n;
}

// --- Life

CFontQX::CFontQX() {
    // SetDefaults leaves the cell list and its count alone, so they are zeroed here. Clear and the
    // destructor can then walk the list even if no cell was ever added.
    std::memset(&m_cache, 0, sizeof(m_cache));
    m_faceName = nullptr;
    m_glyphs = nullptr;
    m_cells = nullptr;
    m_fontFile = nullptr;
    m_pageEntry = nullptr;
    m_pageEntryOwned = false;
    m_glyphsOwned = false;
    m_glyphRecordsEach = false;
    m_glyphCount = 0;
    m_textureId = -1;
    SetDefaults();
}

// Clear empties the font for reuse but keeps the cache cells, so the cells themselves are freed
// here. The link to the next cell is read before its owner is freed.
CFontQX::~CFontQX() {
    Clear();
    for (GlyphCacheCell* cell = m_cache.head; cell != nullptr;) {
        GlyphCacheCell* next = cell->next;
        ZV_FREE(cell);
        cell = next;
    }
    m_cache.head = m_cache.tail = nullptr;
    m_cache.cellCount = 0;
}

// Overwrites the pointers without releasing what they refer to, so it fits only a new object or
// the end of Clear. The list of cache cells is left as it is.
void CFontQX::SetDefaults() {
    m_faceName = nullptr;
    m_size = 12.0f;
    m_ascenderOffset = 0;
    m_bold = false;
    m_italic = false;
    m_charset = 0;
    m_antialias = 0;
    m_first = 32;
    m_last = 128;
    m_spriteIndex = -1;
    m_bitmapWidth = 0;
    m_bitmapHeight = 0;
    m_lineHeight = 0;
    m_textureId = -1;
    m_pageEntry = nullptr;
    m_pageEntryOwned = false;
    m_glyphCount = 0;
    m_glyphs = nullptr;
    m_glyphsOwned = false;
    m_glyphRecordsEach = false;
    m_xScale = 1.0f;
    m_yScale = 1.0f;
    m_edgePadding = 0.0f;
    m_fontFile = nullptr;
    m_fontFileLength = 0;
    m_cells = nullptr;
    m_cache.face = nullptr;
    m_cache.texture = nullptr;
    m_cache.textureId = -1;
}

void CFontQX::Clear() {
    if (m_faceName != nullptr) ZV_FREE(m_faceName);
    // FreeType goes on reading a face opened from memory out of the caller's buffer, so the face
    // must be closed before m_fontFile is freed.
    if (m_cache.face != nullptr) FT_Done_Face(m_cache.face);
    if (m_fontFile != nullptr) ZV_FREE(m_fontFile);
    if (m_glyphs != nullptr) {
        // Glyph records are freed one by one only when each is its own allocation. Otherwise they
        // lie in the same block as the pointers, and go with it, or in the game file, which the
        // font must not free. The loop needs m_glyphCount, which SetDefaults resets later.
        if (m_glyphRecordsEach) {
            for (int32_t i = 0; i < m_glyphCount; ++i) ZV_FREE(m_glyphs[i]);
        }
        ZV_FREE(m_glyphs);
    }
    if (m_cells != nullptr) ZV_FREE(m_cells);
    // The cells stay, but no glyph they name survives.
    for (GlyphCacheCell* cell = m_cache.head; cell != nullptr; cell = cell->next) cell->glyph = nullptr;
    // A page entry read from the FONT chunk points into the game file and is not owned; the
    // built-in font constructors allocate theirs and set the flag.
    if (m_pageEntryOwned && m_pageEntry != nullptr) ZV_FREE(m_pageEntry);
    if (m_textureId >= 0) Texture_Free(m_textureId);
    SetDefaults();
}

// Gives up the texture but keeps the glyphs and the face. Setting m_textureId to -1 keeps a later
// Clear from freeing the same texture again.
void CFontQX::ReleaseTexture() {
    if (m_textureId >= 0) Texture_Free(m_textureId);
    m_textureId = -1;
    m_cache.texture = nullptr;
    m_cache.textureId = -1;
}

// The result has two meanings: the address of the page entry when there is one, otherwise the
// texture index, which is -1 when the font has no texture. A caller has to tell the two apart.
intptr_t CFontQX::GetTexture() const {
    if (m_pageEntry != nullptr) return reinterpret_cast<intptr_t>(m_pageEntry);
    return intptr_t(m_textureId);
}

// Unpacks the first character from the low 16 bits, the charset from the next 8 and the antialias
// level plus one from the top 8. A zero charset or antialias byte means not given and keeps the
// present value. For example 0x02010020 sets m_first to 32, m_charset to 1 and m_antialias to 1.
void CFontQX::SetRange(uint32_t word) {
    m_first = int32_t(word & 0xFFFF);
    if ((word >> 16 & 0xFF) != 0) m_charset = int32_t(word >> 16 & 0xFF);
    if ((word >> 24 & 0xFF) != 0) m_antialias = int32_t(word >> 24 & 0xFF) - 1;
}

// --- The FONT entry

bool CFontQX::LoadFromChunk(uint8_t* base, uint32_t entry) {
    // Anything the font held before is released first. A failure further down may leave some
    // fields filled in; the next Clear or the destructor releases them.
    Clear();
    const bool newer = GameFile_Version > 16;
    // The newer entry has one more word, the ascender offset at 40, which moves the glyph count
    // from 40 to 44. The fixed part includes the count, so this one check covers the fixed reads
    // below.
    const uint32_t fixed = newer ? 48 : 44;
    if (!GameFile_InFile(entry, fixed)) {
        MainConsole->Output("FONT: the entry at %u lies outside the file\n", entry);
        return false;
    }
    const uint8_t* e = base + entry;
    const uint32_t pageOffset = GameFile_U32(e + 28);
    if (pageOffset != 0) {
        if (!GameFile_InFile(pageOffset, sizeof(TexturePageEntry))) {
            MainConsole->Output("FONT: the page entry of the entry at %u lies outside the file\n", entry);
            return false;
        }
        // The entry is used in place, so the game file's memory must outlive the font.
        // m_pageEntryOwned stays false after Clear, which keeps this pointer from being freed.
        m_pageEntry = reinterpret_cast<TexturePageEntry*>(base + pageOffset);
        m_bitmapWidth = m_pageEntry->width;
        m_bitmapHeight = m_pageEntry->height;
    }
    const int32_t sizeWord = GameFile_I32(e + 8);
    // A float's sign bit is also the sign bit of the integer, so a negative word marks the float
    // form. For example 0xC1400000 is -12.0; without the sign bit it is 0x41400000, or 12.0. A
    // plain word of 12 takes the other branch and gives the same size.
    if (newer && sizeWord < 0) {
        // The bit pattern of a negative float whose magnitude is the size.
        uint32_t bits = uint32_t(sizeWord) & 0x7FFFFFFFu;
        float size;
        std::memcpy(&size, &bits, sizeof(size));
        m_size = size;
    } else {
        m_size = float(sizeWord);
    }
    m_ascenderOffset = newer ? GameFile_I32(e + 40) : 0;
    m_bold = GameFile_U32(e + 12) != 0;
    m_italic = GameFile_U32(e + 16) != 0;
    SetRange(GameFile_U32(e + 20));
    m_last = GameFile_I32(e + 24);
    uint32_t scaleBits = GameFile_U32(e + 32);
    std::memcpy(&m_xScale, &scaleBits, sizeof(float));
    scaleBits = GameFile_U32(e + 36);
    std::memcpy(&m_yScale, &scaleBits, sizeof(float));
    m_lineHeight = 0;

    const uint32_t countAt = newer ? 44 : 40;
    const int32_t count = GameFile_I32(e + countAt);
    // The sums are done in 64 bits so that a huge count can't wrap around and pass the check.
    if (count < 0 || !GameFile_InFile(uint64_t(entry) + countAt + 4, uint64_t(uint32_t(count)) * 4)) {
        MainConsole->Output("FONT: the glyph list of the entry at %u lies outside the file\n", entry);
        return false;
    }
    const char* face = nullptr;
    if (!GameFile_String(GameFile_U32(e + 4), &face)) {
        MainConsole->Output("FONT: the face name of the entry at %u lies outside the file\n", entry);
        return false;
    }
    m_faceName = CopyText(face);
    if (count > 0) {
        // Only the array of pointers is allocated; the records stay in the file. Hence
        // m_glyphRecordsEach remains false and Clear frees just this array.
        m_glyphs = static_cast<FontGlyph**>(ZV_ALLOC(sizeof(FontGlyph*) * size_t(count), true));
        if (m_glyphs == nullptr) return false;
    }
    // The count is set before the records are checked, so each failure in the loop puts it back to
    // 0. Search then has nothing to look at and can't reach the pointers that were not filled in.
    m_glyphCount = count;
    // The records are searched in place: each must lie in the file with its
    // kerning pairs, and the codes must rise, or the binary search would
    // read past them or miss glyphs.
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t at = GameFile_U32(e + countAt + 4 + 4 * uint32_t(i));
        if (at == 0 || !GameFile_InFile(at, sizeof(FontGlyph))) {
            MainConsole->Output("FONT: glyph %d of the entry at %u lies outside the file\n", i, entry);
            m_glyphCount = 0;
            return false;
        }
        FontGlyph* g = reinterpret_cast<FontGlyph*>(base + at);
        if (g->kerningCount < 0 || !GameFile_InFile(uint64_t(at) + sizeof(FontGlyph), uint64_t(g->kerningCount) * 4)) {
            MainConsole->Output("FONT: the kerning pairs of glyph %d of the entry at %u lie outside the file\n", i,
                                entry);
            m_glyphCount = 0;
            return false;
        }
        // Equal codes are refused as well as falling ones, so each code in the list is unique.
        if (i > 0 && g->code <= m_glyphs[i - 1]->code) {
            MainConsole->Output("FONT: the glyphs of the entry at %u are not in code order\n", entry);
            m_glyphCount = 0;
            return false;
        }
        m_glyphs[i] = g;
        // The entry holds no line height that is read here, so the tallest glyph decides it.
        if (g->height > m_lineHeight) m_lineHeight = g->height;
    }
    return true;
}

// --- Lookup and measuring

int32_t CFontQX::Search(uint32_t code) const {
    // Works on codes in rising order and returns the index, or -1 when the code is absent. With no
    // glyphs hi starts at -1 and the loop is skipped. For codes 32, 65, 90 and a search for 90,
    // mid is 1, lo becomes 2, and index 2 is returned.
    int32_t lo = 0, hi = m_glyphCount - 1;
    while (lo <= hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        const uint32_t c = m_glyphs[mid]->code;
        if (c == code) return mid;
        if (c > code) {
            hi = mid - 1;
        } else {
            lo = mid + 1;
        }
    }
    return -1;
}

// Looks for the code, then for the missing-glyph code, and gives null if neither is there. The
// returned record belongs to the font and is gone after Clear, so callers must not keep it.
FontGlyph* CFontQX::FindGlyph(int32_t code) {
    if (m_glyphs == nullptr) return nullptr;
    int32_t index = Search(uint32_t(code));
    if (index < 0 && uint32_t(code) != kMissingGlyph) index = Search(kMissingGlyph);
    if (index < 0) return nullptr;
    FontGlyph* g = m_glyphs[index];
    if (m_cells != nullptr) {
        // Coordinates of -1 and -1 mark a glyph that has no place in the cache texture yet, so it
        // is fetched through the cache at this point. Fonts without m_cells skip this and have
        // fixed coordinates.
        if (g->x == -1 && g->y == -1) m_cells[index] = m_cache.Use(g, debugFrameCounter, m_antialias != 0);
        // Stamping on each lookup records the frame in which the cell was last used. The cell may
        // be null, hence the test.
        if (m_cells[index] != nullptr) m_cells[index]->stamp = debugFrameCounter;
    }
    return g;
}

int32_t CFontQX::GetShift(int32_t code) {
    const FontGlyph* g = FindGlyph(code);
    return g != nullptr ? g->shift : 0;
}

int32_t CFontQX::TextWidth(const int32_t* codes) {
    if (codes == nullptr) return 0;
    int32_t w = 0;
    for (const int32_t* c = codes; *c != 0; ++c) {
        const FontGlyph* g = FindGlyph(*c);
        // The running width is cut to a whole number after each glyph, not once at the end. Two
        // glyphs with shift 7 at scale 1.5 give 10, then 20, though the exact sum is 21. Drawing
        // advances in floats, so the pen can end slightly beyond this width.
        if (g != nullptr) w = int32_t(float(w) + float(g->shift) * m_xScale);
    }
    return w;
}

int32_t CFontQX::LineHeight() const { return int32_t(float(m_lineHeight) * m_yScale); }

// --- Glyph quads

bool CFontQX::QuadTexture(GLTexture** texture, float* inverseWidth, float* inverseHeight) const {
    // With a page entry the texture is the page that entry names; without one it is the font's
    // own. False means there is nothing to draw from, and the output values are then left unset.
    const int32_t index = m_pageEntry != nullptr ? int32_t(m_pageEntry->textureIndex) : m_textureId;
    const TexturePage* page = Texture_GetEntry(index);
    if (page == nullptr || page->texture == nullptr) return false;
    *texture = page->texture;
    *inverseWidth = page->inverseWidth;
    *inverseHeight = page->inverseHeight;
    return true;
}

// Adds one glyph as two triangles. The corners in xs and ys run top-left, top-right, bottom-right,
// bottom-left, and must enclose the glyph with its one-pixel border, because the texture area
// taken here is width + 2 by height + 2. False means no vertices were available, and callers stop
// drawing the text.
bool CFontQX::GlyphQuad(GLTexture* texture, float iw, float ih, const FontGlyph* g, const float xs[4],
                        const float ys[4], uint32_t colour) {
    VertexTextured* v = static_cast<VertexTextured*>(Graphics_AllocVerts(4, texture, kLayoutTextured, 6));
    if (v == nullptr) return false;
    float u0, v0, u1, v1;
    if (m_pageEntry != nullptr) {
        const float pad = m_edgePadding;
        // Glyph coordinates are relative to the page entry. With the entry at x 100, a glyph at x
        // 10 of width 8 and a pad of 0.5, left is 109 and the area runs from 108.5 to 119.5 pixels
        // before scaling by iw.
        const float left = float(m_pageEntry->x + g->x - 1), top = float(m_pageEntry->y + g->y - 1);
        u0 = (left - pad) * iw;
        u1 = (left + float(g->width + 2) + pad) * iw;
        v0 = (top - pad) * ih;
        v1 = (top + float(g->height + 2) + pad) * ih;
    } else {
        // Here the glyph coordinates are already those of the texture, so no entry position is
        // added, and no padding is applied either.
        u0 = float(g->x - 1) * iw;
        u1 = float(g->x + g->width + 1) * iw;
        v0 = float(g->y - 1) * ih;
        v1 = float(g->y + g->height + 1) * ih;
    }
    uint32_t c[4] = {colour, colour, colour, colour};
    // Replaces bits 0 and 16 of the colour with the corner's number: top-left has neither,
    // top-right bit 0, bottom-right bit 16 and bottom-left both. The colour changes by at most one
    // step in two of its bytes.
    if (CornerIdMode) {
        const uint32_t base = colour & ~0x10001u;
        c[0] = base;
        c[1] = base | 1u;
        c[2] = base | 0x10000u;
        c[3] = colour | 0x10001u;
    }
    const float z = Graphics_GetDepth();
    const float us[4] = {u0, u1, u1, u0};
    const float vs[4] = {v0, v0, v1, v1};
    // (top-left, top-right, bottom-right), (bottom-right, bottom-left, top-left)
    const int order[6] = {0, 1, 2, 2, 3, 0};
    for (int i = 0; i < 6; ++i) {
        const int k = order[i];
        v[i] = VertexTextured{us[k], vs[k], c[k], xs[k], ys[k], z};
    }
    return true;
}

// --- Drawing

void CFontQX::DrawText(const int32_t* codes, uint32_t colour, float x, float y, float alpha) {
    if (codes == nullptr) return;
    const float hs = m_xScale, vs = m_yScale;
    y -= float(m_ascenderOffset) * vs;
    if (m_spriteIndex >= 0) {
        if (!Sprite_Exists(m_spriteIndex)) return;
        CSprite* sprite = Sprite_Data(m_spriteIndex);
        for (const int32_t* c = codes; *c != 0; ++c) {
            const FontGlyph* g = FindGlyph(*c);
            if (g == nullptr) continue;
            // For a sprite font g->width holds the frame number, not a width, and is passed as the
            // image to draw. A space is not drawn but still advances the pen.
            if (*c != 32) sprite->DrawExt(float(g->width), x + float(g->offset) * hs, y, hs, vs, 0.0f, colour, alpha);
            x += float(g->shift) * hs;
        }
        return;
    }
    GLTexture* texture;
    float iw, ih;
    if (!QuadTexture(&texture, &iw, &ih)) return;
    const uint32_t vertexColour = WithAlpha(colour, alpha);
    const float pad = m_edgePadding;
    for (const int32_t* c = codes; *c != 0; ++c) {
        const FontGlyph* g = FindGlyph(*c);
        if (g == nullptr) continue;
        // The quad starts one pixel before the glyph to match the border in GlyphQuad. With x 100,
        // offset 2, width 8, scale 1 and no pad it runs from 101 to 111. That one pixel isn't
        // scaled here, while the width + 2 is.
        const float left = x + float(g->offset) * hs - 1.0f - pad;
        const float right = x + float(g->offset) * hs - 1.0f + pad + float(g->width + 2) * hs;
        const float top = y - 1.0f - pad;
        const float bottom = y - 1.0f + pad + float(g->height + 2) * vs;
        const float xs[4] = {left, right, right, left};
        const float ys[4] = {top, top, bottom, bottom};
        if (!GlyphQuad(texture, iw, ih, g, xs, ys, vertexColour)) return;
        x += float(g->shift) * hs;
    }
}

// Uses the scales passed in and not m_xScale and m_yScale. The angle is in degrees, and a positive
// one turns the text counterclockwise on a screen where y grows downwards.
void CFontQX::DrawTextTransformed(const int32_t* codes, uint32_t colour, float x, float y, float hs, float vs,
                                  float angle, float alpha) {
    if (codes == nullptr) return;
    CSprite* sprite = nullptr;
    GLTexture* texture = nullptr;
    float iw = 0, ih = 0;
    if (m_spriteIndex >= 0) {
        if (!Sprite_Exists(m_spriteIndex)) return;
        sprite = Sprite_Data(m_spriteIndex);
    } else if (!QuadTexture(&texture, &iw, &ih)) {
        return;
    }
    const uint32_t vertexColour = WithAlpha(colour, alpha);
    const float pad = m_edgePadding;
    const float asc = float(m_ascenderOffset);
    // Almost level text takes a simpler path without sine and cosine, keeping the edges of the
    // quads parallel to the axes.
    if (std::fabs(angle) < 0.001f) {
        y -= asc * vs;
        // Moves up by the scaled border row of a textured glyph; the border column is covered by
        // offset - 1 below. Sprite frames have no such border.
        if (sprite == nullptr) y -= vs;
        for (const int32_t* c = codes; *c != 0; ++c) {
            const FontGlyph* g = FindGlyph(*c);
            if (g == nullptr) continue;
            if (sprite != nullptr) {
                if (*c != 32) sprite->DrawExt(float(g->width), x + float(g->offset) * hs, y, hs, vs, angle, colour, alpha);
            } else {
                const float left = x + float(g->offset - 1) * hs - pad;
                const float right = x + float(g->offset - 1) * hs + float(g->width + 2) * hs + pad;
                const float top = y - pad;
                const float bottom = y + float(g->height + 2) * vs + pad;
                const float xs[4] = {left, right, right, left};
                const float ys[4] = {top, top, bottom, bottom};
                if (!GlyphQuad(texture, iw, ih, g, xs, ys, vertexColour)) return;
            }
            x += float(g->shift) * hs;
        }
        return;
    }
    const float r = angle * 0.017453292f;
    const float s = std::sin(r), co = std::cos(r);
    // Moves the start by the ascender offset at right angles to the text. At 90 degrees the text
    // runs upwards, so the shift is entirely to the left.
    y -= co * vs * asc;
    x -= s * vs * asc;
    for (const int32_t* c = codes; *c != 0; ++c) {
        const FontGlyph* g = FindGlyph(*c);
        if (g == nullptr) continue;
        const float off = float(g->offset);
        if (sprite != nullptr) {
            if (*c != 32) sprite->DrawExt(float(g->width), x + co * hs * off, y - s * hs * off, hs, vs, angle, colour, alpha);
        } else {
            const float W = float(g->width + 2) * hs, H = float(g->height + 2) * vs;
            // p0 to p3 are the top-left, top-right, bottom-right and bottom-left corners. At 90
            // degrees with W 10 and H 14, p1 lies 10 above p0 and p3 lies 14 to its right.
            const float p0x = x + co * hs * off - 1.0f, p0y = y - s * hs * off - 1.0f;
            const float p1x = p0x + co * W, p1y = p0y - s * W;
            const float p3x = p0x + s * H, p3y = p0y + co * H;
            const float p2x = p1x + s * H, p2y = p1y + co * H;
            const float xs[4] = {p0x - pad, p1x - pad, p2x + pad, p3x + pad};
            const float ys[4] = {p0y - pad, p1y - pad, p2y + pad, p3y + pad};
            if (!GlyphQuad(texture, iw, ih, g, xs, ys, vertexColour)) return;
        }
        x += co * hs * float(g->shift);
        y -= s * hs * float(g->shift);
    }
}

void CFontQX::DrawTextColour(const int32_t* codes, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float x,
                             float y, float alpha) {
    if (codes == nullptr) return;
    const float hs = m_xScale, vs = m_yScale;
    // The whole text is measured before drawing, because each glyph's share of the gradient
    // depends on the total width.
    const float total = float(TextWidth(codes));
    float acc = 0.0f;
    y -= float(m_ascenderOffset) * vs;
    CSprite* sprite = nullptr;
    if (m_spriteIndex >= 0) {
        if (!Sprite_Exists(m_spriteIndex)) return;
        sprite = Sprite_Data(m_spriteIndex);
    }
    for (const int32_t* c = codes; *c != 0; ++c) {
        const FontGlyph* g = FindGlyph(*c);
        if (g == nullptr) continue;
        // A text of no width has nowhere to spread the gradient: it keeps
        // its left colours.
        const float t0 = total != 0.0f ? acc / total : 0.0f;
        // t0 and t1 are the glyph's left and right edges as fractions of the text. Shifts of 10
        // and 30 at scale 1 give 0 to 0.25 and 0.25 to 1. c1 to c4 are the text's corners,
        // clockwise from the top left, so the lower edge blends from c4 to c3.
        const float t1 = total != 0.0f ? (acc + float(g->shift) * hs) / total : 0.0f;
        const uint32_t tl = Colour_Merge(c1, c2, t0), tr = Colour_Merge(c1, c2, t1);
        const uint32_t br = Colour_Merge(c4, c3, t1), bl = Colour_Merge(c4, c3, t0);
        if (sprite != nullptr) {
            if (*c != 32) {
                sprite->DrawGeneral(int32_t(g->width), tl, tr, br, bl, 0.0f, 0.0f, float(sprite->m_width),
                                    float(sprite->m_height), x + float(g->offset) * hs, y, hs, vs, 0.0f, alpha);
            }
        } else if (m_pageEntry != nullptr) {
            TexturePageEntry_DrawGeneral(m_pageEntry, tl, tr, br, bl, float(g->x - 1), float(g->y - 1),
                                         float(g->width + 2), float(g->height + 2), x + float(g->offset) * hs - 1.0f,
                                         y - 1.0f, hs, vs, 0.0f, alpha);
        } else {
            Texture_DrawGeneral(m_textureId, tl, tr, br, bl, float(g->x - 1), float(g->y - 1), float(g->width + 2),
                                float(g->height + 2), x + float(g->offset) * hs - 1.0f, y - 1.0f, 1.0f, 1.0f, 0.0f,
                                alpha);
        }
        x += float(g->shift) * hs;
        acc += float(g->shift) * hs;
    }
}

void CFontQX::DrawTextTransformedColour(const int32_t* codes, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                                        float x, float y, float hs, float vs, float angle, float alpha) {
    if (codes == nullptr) return;
    const float total = float(TextWidth(codes));
    const float r = angle * 0.017453292f;
    const float s = std::sin(r), co = std::cos(r);
    y -= co * vs * float(m_ascenderOffset);
    x -= s * vs * float(m_ascenderOffset);
    float acc = 0.0f;
    CSprite* sprite = nullptr;
    if (m_spriteIndex >= 0) {
        if (!Sprite_Exists(m_spriteIndex)) return;
        sprite = Sprite_Data(m_spriteIndex);
    }
    for (const int32_t* c = codes; *c != 0; ++c) {
        const FontGlyph* g = FindGlyph(*c);
        if (g == nullptr) continue;
        const float t0 = total != 0.0f ? acc / total : 0.0f;
        // TextWidth measured with m_xScale, so the fraction must use it too and not hs. The
        // gradient then spreads over the text in the same way whatever scale the caller draws at.
        const float t1 = total != 0.0f ? (acc + float(g->shift) * m_xScale) / total : 0.0f;
        const uint32_t tl = Colour_Merge(c1, c2, t0), tr = Colour_Merge(c1, c2, t1);
        const uint32_t br = Colour_Merge(c4, c3, t1), bl = Colour_Merge(c4, c3, t0);
        const float off = float(g->offset);
        if (sprite != nullptr) {
            if (*c != 32) {
                // The sprite call is given the angle in degrees, whereas the page entry and
                // texture calls below take r, in radians.
                sprite->DrawGeneral(int32_t(g->width), tl, tr, br, bl, 0.0f, 0.0f, float(sprite->m_width),
                                    float(sprite->m_height), x + co * hs * off, y - s * hs * off, hs, vs, angle,
                                    alpha);
            }
        } else {
            const float px = x + co * (off - 1.0f) * hs, py = y - s * (off - 1.0f) * hs;
            if (m_pageEntry != nullptr) {
                TexturePageEntry_DrawGeneral(m_pageEntry, tl, tr, br, bl, float(g->x - 1), float(g->y - 1),
                                             float(g->width + 2), float(g->height + 2), px, py, hs, vs, r, alpha);
            } else {
                Texture_DrawGeneral(m_textureId, tl, tr, br, bl, float(g->x - 1), float(g->y - 1),
                                    float(g->width + 2), float(g->height + 2), px, py, hs, vs, r, alpha);
            }
        }
        // The pen moves along the rotated baseline by the caller's scale, while acc stays in the
        // units of the measured width. Mixing the two would distort the gradient.
        x += co * hs * float(g->shift);
        y -= s * hs * float(g->shift);
        acc += float(g->shift) * m_xScale;
    }
}
