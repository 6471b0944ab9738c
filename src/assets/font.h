// Fonts: one class for every kind of font. A font is a set of glyph records
// sorted by code point, each a rectangle of a texture with its advance and
// offset. The glyph images of a bitmap font of the game data lie on a texture
// page entry, those of a sprite font are the sprite's frames, those of a
// TrueType font are rendered on demand into cells of a cache texture the font
// owns, and the built-in fonts have a texture of their own.
//
// The font table (indices, names, adding and deleting) is below the class;
// line splitting, alignment and the current font belong to the text drawing.
#pragma once
#include <cstdint>

struct TexturePageEntry;
struct GLTexture;
struct FT_FaceRec_;

// The glyph record: sixteen bytes of little-endian 16-bit fields followed by
// kerning pairs {u16 other code point, i16 amount}. The records of a bitmap
// font are used where they lie in the loaded game data, so the record is
// packed (nothing guarantees alignment there). Kerning pairs are part of the
// format only: nothing measures or draws with them.
struct __attribute__((packed)) FontGlyph {
    uint16_t code;          // basic multilingual plane only
    int16_t x;              // -1 with y -1: not in the glyph cache (TrueType)
    int16_t y;
    int16_t width;          // sprite fonts: the frame that draws the glyph
    int16_t height;
    int16_t shift;          // advance of the pen in pixels
    int16_t offset;         // from the pen to the left of the image
    int16_t kerningCount;
};
static_assert(sizeof(FontGlyph) == 16, "a glyph record is 16 bytes");

// One cell of a glyph cache texture. The cell list runs from the cell loaded
// most recently (head) to the one loaded longest ago (tail), which is the
// next to be reused; hits do not move a cell.
struct GlyphCacheCell {
    GlyphCacheCell* next;      // toward the tail
    GlyphCacheCell* previous;  // toward the head
    FontGlyph* glyph;          // the glyph whose image the cell holds
    int32_t x;                 // in the cache texture
    int32_t y;
    int32_t stamp;             // frame counter of the frame it last served
};

struct GlyphCache {
    GlyphCacheCell* head;
    GlyphCacheCell* tail;
    GLTexture* texture;  // its kept pixel block is written directly
    int32_t textureId;
    int32_t cellCount;
    FT_FaceRec_* face;
    int32_t cellWidth;
    int32_t cellHeight;
    int32_t textureWidth;
    int32_t textureHeight;
    int32_t gutterX;
    int32_t gutterY;

    // Lays out the cells of a W x H texture and makes the texture.
    void Init(int32_t width, int32_t height, FT_FaceRec_* face, int32_t wanted);
    // Loads a glyph's image into the tail cell, which becomes the head.
    GlyphCacheCell* Use(FontGlyph* glyph, int32_t frame, bool antialiased);
};

// The built-in font compiled into the program (new-format games' default
// font), read like a font of the game data.
struct BuiltinFontGlyph {
    uint16_t code;
    int16_t x, y, width, height, shift, offset, kerningCount;
    const uint16_t* kerning;  // kerningCount pairs, two values each
};
struct BuiltinFontRecord {
    const char* kind;  // "builtin"
    const char* faceName;
    int32_t size;
    int32_t bold;
    int32_t italic;
    uint32_t rangeWord;  // first, charset and antialias + 1, as in a FONT entry
    int32_t last;
    float xScale;
    float yScale;
    int32_t glyphCount;
    const BuiltinFontGlyph* glyphs;
    int32_t kerningTotal;
    int32_t imageLength;
    const uint8_t* image;  // PNG
};
extern const BuiltinFontRecord Font_BuiltinRecord;

class CFontQX {
public:
    // The defaults (the font table's starting point for a FONT entry).
    CFontQX();
    // TrueType: opens the file at the point size; a file that cannot be
    // loaded leaves a font without glyphs.
    CFontQX(const char* fileName, bool bold, bool italic, int32_t first, int32_t last, float size);
    // Sprite font: one glyph per character, drawn from the sprite's frames.
    CFontQX(int32_t sprite, const char* characters, bool proportional, int32_t separation);
    // The built-in font of new-format games.
    explicit CFontQX(const BuiltinFontRecord& record);
    // The legacy "debug" font: four metric bytes {x, y, width, height} per
    // code from first to last on a 256 x 128 texture the font does not own.
    CFontQX(const uint8_t* metrics, int32_t first, int32_t last, int32_t textureIndex);
    virtual ~CFontQX();
    CFontQX(const CFontQX&) = delete;
    CFontQX& operator=(const CFontQX&) = delete;

    // Frees what the font owns (its cache cells stay for the destructor) and
    // restores the defaults.
    void Clear();
    // Fills the font from a FONT entry at `entry` (an offset into the loaded
    // file `base`) in the layout the format version selects. False, after a
    // console line naming the fault, when the entry, its page entry or a
    // glyph record lies outside the file or the records are out of order.
    bool LoadFromChunk(uint8_t* base, uint32_t entry);
    void LoadTrueType();

    // The glyph of a code point, else that of U+25AF, else null. A TrueType
    // glyph not in the cache is rendered into it.
    FontGlyph* FindGlyph(int32_t code);
    int32_t GetShift(int32_t code);
    // The advance of one code point without the font's scale.
    int32_t GlyphAdvance(int32_t code) { return GetShift(code); }
    int32_t TextWidth(const int32_t* codes);
    int32_t LineHeight() const;

    void DrawText(const int32_t* codes, uint32_t colour, float x, float y, float alpha);
    void DrawTextTransformed(const int32_t* codes, uint32_t colour, float x, float y, float xScale, float yScale,
                             float angle, float alpha);
    void DrawTextColour(const int32_t* codes, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float x, float y,
                        float alpha);
    void DrawTextTransformedColour(const int32_t* codes, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                                   float x, float y, float xScale, float yScale, float angle, float alpha);
    // The names the text drawing uses for the same four operations.
    void Draw(const int32_t* codes, uint32_t colour, float x, float y, float alpha) {
        DrawText(codes, colour, x, y, alpha);
    }
    void DrawTransformed(const int32_t* codes, uint32_t colour, float x, float y, float xScale, float yScale,
                         float angle, float alpha) {
        DrawTextTransformed(codes, colour, x, y, xScale, yScale, angle, alpha);
    }
    void DrawColour(const int32_t* codes, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float x, float y,
                    float alpha) {
        DrawTextColour(codes, c1, c2, c3, c4, x, y, alpha);
    }
    void DrawTransformedColour(const int32_t* codes, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float x,
                               float y, float xScale, float yScale, float angle, float alpha) {
        DrawTextTransformedColour(codes, c1, c2, c3, c4, x, y, xScale, yScale, angle, alpha);
    }

    const char* GetFontName() const { return m_faceName; }
    float GetSize() const { return m_size; }
    bool GetBold() const { return m_bold; }
    bool GetItalic() const { return m_italic; }
    int32_t GetFirst() const { return m_first; }
    int32_t GetLast() const { return m_last; }
    // The page entry when the font has one, else the texture id.
    intptr_t GetTexture() const;
    void ReleaseTexture();

    char* m_faceName;
    float m_size;
    int32_t m_ascenderOffset;
    bool m_bold;
    bool m_italic;
    int32_t m_charset;
    int32_t m_antialias;
    int32_t m_first;
    int32_t m_last;
    int32_t m_spriteIndex;
    int32_t m_bitmapWidth;
    int32_t m_bitmapHeight;
    int32_t m_lineHeight;
    int32_t m_textureId;
    TexturePageEntry* m_pageEntry;
    bool m_pageEntryOwned;  // the whole-texture entry of a built-in font
    int32_t m_glyphCount;
    FontGlyph** m_glyphs;
    bool m_glyphsOwned;       // one block with the records (sprite and built-in fonts)
    bool m_glyphRecordsEach;  // each record its own block (TrueType)
    float m_xScale;
    float m_yScale;
    float m_edgePadding;
    uint8_t* m_fontFile;
    int32_t m_fontFileLength;
    GlyphCache m_cache;
    GlyphCacheCell** m_cells;

private:
    void SetDefaults();
    void SetRange(uint32_t word);
    void SortGlyphs();
    // The position of the record of a code, -1 when none.
    int32_t Search(uint32_t code) const;
    // The texture the glyph quads sample and its page entry offset.
    bool QuadTexture(GLTexture** texture, float* inverseWidth, float* inverseHeight) const;
    bool GlyphQuad(GLTexture* texture, float iw, float ih, const FontGlyph* g, const float xs[4], const float ys[4],
                   uint32_t colour);
};

// The number of code points before the terminating zero.
int32_t CodePointStrLen(const int32_t* codes);

// --- The font table.
// Starts the rasteriser when it is not running yet ("Error while
// initialising FreeType %d\n" on failure), then empties the table.
void Font_Init();
int32_t Font_Count();
bool Font_Exists(int32_t index);
CFontQX* Font_Data(int32_t index);
// "<undefined>" for an index out of range or an empty slot.
const char* Font_GetName(int32_t index);
int Font_Find(const char* name);
int32_t Font_CountLoaded();
int32_t Font_AddTrueType(const char* fileName, bool bold, bool italic, int32_t first, int32_t last, float size);
int32_t Font_AddSprite(int32_t sprite, int32_t first, bool proportional, int32_t separation);
int32_t Font_AddSpriteExt(int32_t sprite, const char* characters, bool proportional, int32_t separation);
bool Font_ReplaceSprite(int32_t index, int32_t sprite, int32_t first, bool proportional, int32_t separation);
bool Font_ReplaceSpriteExt(int32_t index, int32_t sprite, const char* characters, bool proportional,
                           int32_t separation);
bool Font_Delete(int32_t index);

// Settings of the font builtins: the starting side of a TrueType glyph cache
// ("font_set_dynamic_texture_size", also "font_texture_page_size") and whether
// new TrueType fonts render with grey levels ("font_add_enable_aa").
extern int32_t Font_DynamicTextureSize;
extern bool Font_AddAntialias;

// Registers the "font_" resource builtins.
void Font_RegisterFunctions();

// The frame counter (advanced at every frame end by the debug overlay's
// end-of-frame step); cache cells are stamped with it.
extern int32_t debugFrameCounter;
