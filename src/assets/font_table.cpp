// The font table: every font of the running game by slot index, the FONT
// chunk reader, the fonts added at run time, and the constructors of sprite
// fonts and the two built-in fonts. Slots are never removed: a deleted font
// leaves an empty slot so that indices held by game code stay valid.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "assets/assets.h"
#include "assets/font.h"
#include "assets/font_internal.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "foundation/text.h"
#include "gfx/gfx.h"
#include "gfx/texture_page_entry.h"
#include "runtime/runtime.h"

// Keeps the fonts and their names in two parallel arrays that share one index, count and capacity.
// Font_Load replaces the table from the chunk, while run-time fonts pass through Append, which
// takes ownership of the object; replacing a font swaps the object under an unchanged index. The
// constructors at the end build glyph lists for the lookup in CFontQX, which needs the codes in
// rising order. At shutdown textures are released first, then the fonts are deleted, and the
// rasteriser is stopped last.
int32_t Font_DynamicTextureSize = 1024;
bool Font_AddAntialias = false;

namespace {

int32_t g_count = 0;
// Slots from g_count up to g_capacity are allocated but unused. Both arrays have room for at least
// g_capacity entries.
int32_t g_capacity = 0;
CFontQX** g_fonts = nullptr;
char** g_names = nullptr;

// The text must not be null. The caller owns the copy, and null is returned when there is no
// memory.
char* CopyText(const char* text) {
    const size_t length = std::strlen(text) + 1;
    char* copy = static_cast<char*>(ZV_ALLOC(length, false));
    if (copy != nullptr) std::memcpy(copy, text, length);
    return copy;
}

// Deletes fonts and names together; empty slots hold null, which delete accepts. Resetting the
// pointers and counts makes a repeated call harmless.
void FreeTable() {
    for (int32_t i = 0; i < g_count; ++i) {
        delete g_fonts[i];
        if (g_names[i] != nullptr) ZV_FREE(g_names[i]);
    }
    if (g_fonts != nullptr) ZV_FREE(g_fonts);
    if (g_names != nullptr) ZV_FREE(g_names);
    g_fonts = nullptr;
    g_names = nullptr;
    g_count = 0;
    g_capacity = 0;
}

// Appends a slot for the font, named after its index; -1 without memory
// (the font is then deleted).
int32_t Append(CFontQX* font) {
    // Grows by five slots at a time: the first font makes the capacity 5, the sixth makes it 10.
    // Each array pointer is updated as soon as its own reallocation succeeds, since the old block
    // may have moved. If just one of them grows, g_capacity stays at the smaller size that both
    // can hold.
    if (g_count == g_capacity) {
        const size_t capacity = size_t(g_capacity) + 5;
        CFontQX** fonts = static_cast<CFontQX**>(ZV_REALLOC(g_fonts, sizeof(CFontQX*) * capacity));
        if (fonts != nullptr) g_fonts = fonts;
        char** names = static_cast<char**>(ZV_REALLOC(g_names, sizeof(char*) * capacity));
        if (names != nullptr) g_names = names;
        if (fonts == nullptr || names == nullptr) {
            delete font;
            return -1;
        }
        // Reallocation doesn't clear the added part, and an empty slot must read as null.
        for (size_t i = size_t(g_capacity); i < capacity; ++i) {
            g_fonts[i] = nullptr;
            g_names[i] = nullptr;
        }
        g_capacity = int32_t(capacity);
    }
    const int32_t index = g_count++;
    char name[256];
    std::snprintf(name, sizeof(name), "__newfont%d", index);
    g_fonts[index] = font;
    g_names[index] = CopyText(name);
    return index;
}

// The characters first, first + 1, ... one per frame of the sprite, as text.
std::vector<char> CharactersFrom(int32_t sprite, int32_t first) {
    const CSprite* s = Sprite_Data(sprite);
    const int32_t frames = s != nullptr ? std::max(s->m_numFrames, 0) : 0;
    // A UTF-8 character takes up to four bytes, and one more is kept for the terminator. First 48
    // with ten frames gives the text 0123456789. The frame count was held at 0 or more, so a
    // negative one can't turn into a huge size.
    std::vector<char> text(size_t(frames) * 4 + 1, '\0');
    char* cursor = text.data();
    for (int32_t i = 0; i < frames; ++i) UTF8_EncodeChar(&cursor, uint32_t(first + i));
    *cursor = '\0';
    return text;
}

}  // namespace

// --- The table

void Font_Init() {
    Font_StartRasteriser();
    FreeTable();
}

// Starts again with an empty table and leaves the rasteriser running, so fonts can be added right
// afterwards.
void Font_FreeAll() { Font_Init(); }

bool Font_Load(uint8_t* body, uint32_t length, uint8_t* base) {
    FreeTable();
    if (length < 4) {
        MainConsole->Output("FONT: the chunk is too short for its count\n");
        return false;
    }
    const uint32_t n = GameFile_U32(body);
    // The length was checked to be at least 4, so length - 4 can't wrap, and the product is formed
    // in 64 bits. A chunk of 12 bytes has room for two entries.
    if (uint64_t(n) * 4 > length - 4 || n > 0x7FFFFFFFu) {
        MainConsole->Output("FONT: the chunk is too short for its %u entries\n", n);
        return false;
    }
    if (n > 0) {
        g_fonts = static_cast<CFontQX**>(ZV_ALLOC(sizeof(CFontQX*) * n, true));
        g_names = static_cast<char**>(ZV_ALLOC(sizeof(char*) * n, true));
        // One of the arrays may have been allocated. FreeTable releases whichever exists, and
        // because g_count is still 0 it doesn't index the missing one.
        if (g_fonts == nullptr || g_names == nullptr) {
            FreeTable();
            return false;
        }
    }
    // Set before the loop so that the table owns each font once it is stored. If a later entry
    // fails, the earlier fonts stay in the table until the next FreeTable.
    g_count = g_capacity = int32_t(n);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t offset = GameFile_U32(body + 4 + 4 * i);
        // A zero offset leaves an empty slot, so the fonts after it keep their indices.
        if (offset == 0) continue;
        CFontQX* font = new CFontQX();
        const char* name = nullptr;
        // The order matters: LoadFromChunk checks that the entry lies in the file, and only then
        // is the name offset in its first word read.
        if (!font->LoadFromChunk(base, offset) || !GameFile_String(GameFile_U32(base + offset), &name)) {
            MainConsole->Output("FONT: font %u could not be read\n", i);
            delete font;
            return false;
        }
        g_fonts[i] = font;
        if (g_names[i] != nullptr) ZV_FREE(g_names[i]);
        g_names[i] = CopyText(name != nullptr ? name : "");
    }
    return true;
}

int32_t Font_Count() { return g_count; }

bool Font_Exists(int32_t index) { return index >= 0 && index < g_count && g_fonts[index] != nullptr; }

CFontQX* Font_Data(int32_t index) { return index >= 0 && index < g_count ? g_fonts[index] : nullptr; }

// The result is not null, even for an empty slot. The name belongs to the table, so the pointer is
// valid only until the slot or the table is freed.
const char* Font_GetName(int32_t index) {
    if (!Font_Exists(index) || g_names[index] == nullptr) return "<undefined>";
    return g_names[index];
}

// Compares with case and returns the lowest matching index. Slots of deleted fonts are passed
// over.
int Font_Find(const char* name) {
    if (name == nullptr) return -1;
    for (int32_t i = 0; i < g_count; ++i) {
        if (g_fonts[i] != nullptr && g_names[i] != nullptr && std::strcmp(g_names[i], name) == 0) return i;
    }
    return -1;
}

// Counts occupied slots, whereas Font_Count includes the empty ones: after deleting two of five
// fonts this gives 3 and Font_Count still 5.
int32_t Font_CountLoaded() {
    int32_t used = 0;
    for (int32_t i = 0; i < g_count; ++i) used += g_fonts[i] != nullptr;
    return used;
}

int Font_CountUsed() { return Font_CountLoaded(); }

int32_t Font_AddTrueType(const char* fileName, bool bold, bool italic, int32_t first, int32_t last, float size) {
    return Append(new CFontQX(fileName, bold, italic, first, last, size));
}

int32_t Font_AddSprite(int32_t sprite, int32_t first, bool proportional, int32_t separation) {
    const std::vector<char> text = CharactersFrom(sprite, first);
    return Append(new CFontQX(sprite, text.data(), proportional, separation));
}

int32_t Font_AddSpriteExt(int32_t sprite, const char* characters, bool proportional, int32_t separation) {
    return Append(new CFontQX(sprite, characters, proportional, separation));
}

bool Font_ReplaceSpriteExt(int32_t index, int32_t sprite, const char* characters, bool proportional,
                           int32_t separation) {
    if (index < 0 || index >= g_count) return false;
    // The replacement is built before the old font goes. The slot keeps its name, and it may have
    // been empty, but pointers earlier obtained from Font_Data for this index become invalid.
    CFontQX* font = new CFontQX(sprite, characters, proportional, separation);
    delete g_fonts[index];
    g_fonts[index] = font;
    return true;
}

bool Font_ReplaceSprite(int32_t index, int32_t sprite, int32_t first, bool proportional, int32_t separation) {
    if (index < 0 || index >= g_count) return false;
    const std::vector<char> text = CharactersFrom(sprite, first);
    return Font_ReplaceSpriteExt(index, sprite, text.data(), proportional, separation);
}

bool Font_Delete(int32_t index) {
    if (!Font_Exists(index)) return false;
    delete g_fonts[index];
    g_fonts[index] = nullptr;
    if (g_names[index] != nullptr) ZV_FREE(g_names[index]);
    g_names[index] = nullptr;
    return true;
}

void Font_Shutdown() {
    for (int32_t i = 0; i < g_count; ++i) {
        if (g_fonts[i] != nullptr) g_fonts[i]->ReleaseTexture();
    }
    FreeTable();
    // Every face is closed now; the library object goes with the game.
    Font_StopRasteriser();
}

int32_t Font_GetTexturePageSize() { return Font_DynamicTextureSize; }
void Font_SetTexturePageSize(int32_t size) { Font_DynamicTextureSize = size; }

// --- Sprite fonts

CFontQX::CFontQX(int32_t sprite, const char* characters, bool proportional, int32_t separation) : CFontQX() {
    CSprite* s = Sprite_Data(sprite);
    if (s == nullptr || s->m_pageEntries == nullptr || s->m_numFrames < 1 || s->m_pageEntries[0] == nullptr) return;
    m_spriteIndex = sprite;
    std::vector<int32_t> codes;
    bool hasSpace = false;
    if (characters != nullptr) {
        // The reading is lenient: malformed forms decode to some code point
        // and never run past the terminator.
        const int32_t n = UTF8_Length(characters);
        const char* cursor = characters;
        for (int32_t i = 0; i < n && *cursor != '\0'; ++i) {
            const int32_t code = int32_t(UTF8_DecodeChar(&cursor));
            codes.push_back(code);
            hasSpace = hasSpace || code == 32;
        }
    }
    // A character needs a frame of its own: with five characters and three frames only three are
    // kept, and surplus frames go unused. A space is then added if the text had none.
    int32_t count = std::min<int32_t>(int32_t(codes.size()), s->m_numFrames);
    const bool appendSpace = !hasSpace;
    if (appendSpace) ++count;
    // One block: the pointers, then the records.
    uint8_t* block = static_cast<uint8_t*>(ZV_ALLOC((sizeof(FontGlyph*) + sizeof(FontGlyph)) * size_t(count), true));
    if (block == nullptr) return;
    m_glyphs = reinterpret_cast<FontGlyph**>(block);
    m_glyphsOwned = true;
    FontGlyph* records = reinterpret_cast<FontGlyph*>(block + sizeof(FontGlyph*) * size_t(count));
    int32_t widest = -999;
    for (int32_t j = 0; j < count; ++j) {
        FontGlyph& g = records[j];
        g.code = uint16_t(appendSpace && j == count - 1 ? 32 : codes[size_t(j)]);
        // Stores the frame number in the width field, which the drawing code passes on as the
        // image. It has to be kept in the record because sorting separates a glyph's position from
        // its frame.
        g.width = int16_t(j);
        g.height = int16_t(s->m_height);
        g.kerningCount = 0;
        if (proportional) {
            int32_t left = 0, right = s->m_width;
            // The added space can have an index one past the last frame; it then keeps the full
            // sprite width here and gets its final shift after the loop.
            if (j < s->m_numFrames) {
                const TexturePageEntry* e = s->m_pageEntries[j];
                if (e != nullptr && s->m_kind != SPRITE_KIND_VECTOR) {
                    left = e->xOffset;
                    right = e->xOffset + e->cropWidth;
                } else {
                    // Vector sprites and frames without a page entry are measured by their bounds.
                    // The array is freed here, and if there is none the full width stands.
                    int32_t* bounds = s->GetFrameBounds(j);
                    if (bounds != nullptr) {
                        left = bounds[0];
                        right = bounds[2];
                        ZV_FREE(bounds);
                    }
                }
            }
            // The advance covers the visible part plus the separation, and the offset cancels the
            // empty margin on the left. An xOffset of 3, a cropWidth of 10 and a separation of 2
            // give a shift of 12 and an offset of -3.
            g.shift = int16_t(right + separation - left);
            g.offset = int16_t(-left);
        } else {
            g.shift = int16_t(s->m_width + separation);
            g.offset = 0;
        }
        if (g.code != 32 && g.shift > widest) widest = g.shift;
        m_glyphs[j] = &g;
    }
    // The added space advances as far as the widest other glyph. A space that was among the
    // characters keeps the shift of its own frame.
    if (appendSpace) records[count - 1].shift = int16_t(widest);
    m_glyphCount = count;
    m_lineHeight = s->m_height;
    // The characters may come in any order, but Search needs rising codes. Only the pointers move;
    // the records stay where they are.
    SortGlyphs();
    m_first = count > 0 ? m_glyphs[0]->code : 0;
    m_last = m_first + count;
}

// Glyphs with equal codes keep their given order, though the binary search may return any one of
// them.
void CFontQX::SortGlyphs() {
    std::stable_sort(m_glyphs, m_glyphs + m_glyphCount,
                     [](const FontGlyph* a, const FontGlyph* b) { return a->code < b->code; });
}

// --- Built-in fonts

CFontQX::CFontQX(const BuiltinFontRecord& record) : CFontQX() {
    // The texture record reads the image in place at its first use; the
    // record's image is constant data of the program, so no copy is needed.
    const int32_t texture = Texture_AddImageDataFullSize(record.image, uint32_t(record.imageLength));
    const TexturePage* page = Texture_GetEntry(texture);
    const int16_t w = page != nullptr ? int16_t(page->width) : 0, h = page != nullptr ? int16_t(page->height) : 0;
    // The entry is made to cover the whole image, so the glyph coordinates can be used as they
    // are. It also carries the texture index, while m_textureId stays -1.
    m_pageEntry = static_cast<TexturePageEntry*>(ZV_ALLOC(sizeof(TexturePageEntry), true));
    if (m_pageEntry != nullptr) {
        *m_pageEntry = TexturePageEntry{0, 0, w, h, 0, 0, w, h, w, h, int16_t(texture)};
        m_pageEntryOwned = true;
    }
    m_size = float(record.size);
    m_bold = record.bold != 0;
    m_italic = record.italic != 0;
    SetRange(record.rangeWord);
    m_last = record.last;
    m_bitmapWidth = w;
    m_bitmapHeight = h;
    m_xScale = record.xScale;
    m_yScale = record.yScale;
    // The 24 bytes have to cover one pointer and one FontGlyph, the sizes by which the block is
    // divided below. Kerning takes 4 bytes a pair, so 95 glyphs with 10 pairs need 2280 + 40 =
    // 2320. kerningTotal must be no less than the sum of the glyphs' own counts, or the copying
    // would run past the block.
    const size_t bytes = size_t(record.glyphCount) * 24 + size_t(record.kerningTotal) * 4;
    uint8_t* block = static_cast<uint8_t*>(ZV_ALLOC(bytes > 0 ? bytes : 1, true));
    if (block == nullptr) return;
    m_glyphs = reinterpret_cast<FontGlyph**>(block);
    m_glyphsOwned = true;
    uint8_t* at = block + sizeof(FontGlyph*) * size_t(record.glyphCount);
    for (int32_t i = 0; i < record.glyphCount; ++i) {
        const BuiltinFontGlyph& src = record.glyphs[i];
        FontGlyph* g = reinterpret_cast<FontGlyph*>(at);
        *g = FontGlyph{src.code, src.x, src.y, src.width, src.height, src.shift, src.offset, src.kerningCount};
        at += sizeof(FontGlyph);
        // The pairs follow directly after their record, as they do in the game file. Records are
        // therefore unevenly spaced and must be reached through m_glyphs.
        for (int32_t k = 0; k < src.kerningCount; ++k) {
            std::memcpy(at, &src.kerning[2 * k], 4);
            at += 4;
        }
        // The glyphs are stored in the order given and not sorted, so record.glyphs must already
        // have rising codes.
        m_glyphs[i] = g;
        if (g->height > m_lineHeight) m_lineHeight = g->height;
    }
    m_glyphCount = record.glyphCount;
    m_faceName = CopyText(record.faceName);
}

CFontQX::CFontQX(const uint8_t* metrics, int32_t first, int32_t last, int32_t textureIndex) : CFontQX() {
    m_faceName = CopyText("debug");
    m_size = 10.0f;
    m_antialias = 3;
    m_first = first;
    m_last = last;
    m_edgePadding = 0.5f;
    // Both ends are included, so 32 to 127 makes 96 glyphs. The metrics must hold four bytes for
    // each of them.
    const int32_t count = last - first + 1;
    if (count <= 0) return;
    uint8_t* block = static_cast<uint8_t*>(ZV_ALLOC((sizeof(FontGlyph*) + sizeof(FontGlyph)) * size_t(count), true));
    if (block == nullptr) return;
    m_glyphs = reinterpret_cast<FontGlyph**>(block);
    m_glyphsOwned = true;
    FontGlyph* records = reinterpret_cast<FontGlyph*>(block + sizeof(FontGlyph*) * size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* b = metrics + 4 * i;
        // The four bytes are x, y, width and height; the width also serves as the advance. Codes
        // rise by one from first, so the list needs no sorting.
        records[i] = FontGlyph{uint16_t(first + i), int16_t(b[0]), int16_t(b[1]), int16_t(b[2]), int16_t(b[3]),
                               int16_t(b[2]), 0, 0};
        m_glyphs[i] = &records[i];
        if (b[3] > m_lineHeight) m_lineHeight = b[3];
    }
    m_glyphCount = count;
    m_pageEntry = static_cast<TexturePageEntry*>(ZV_ALLOC(sizeof(TexturePageEntry), true));
    if (m_pageEntry != nullptr) {
        *m_pageEntry = TexturePageEntry{0, 0, 256, 128, 0, 0, 256, 128, 256, 128, int16_t(textureIndex)};
        m_pageEntryOwned = true;
    }
}
