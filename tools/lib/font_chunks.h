// Fonts of a test data file ("FONT"): bitmap fonts whose glyph rectangles lie
// on a page entry of the "TPAG" chunk, in the layout of the header's format
// version (above 16: a float size word and an ascender offset). Entries and
// glyph records are written as given, so a test can write faults on purpose.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/chunk_builder.h"

namespace zvtools {

class DataFileWriter;
class PageEntryChunk;

struct GlyphDef {
    uint16_t code = 32;
    int16_t x = 0, y = 0, width = 0, height = 0, shift = 0, offset = 0;
    std::vector<std::pair<uint16_t, int16_t>> kerning;
    // Written as the kerning count instead of the pairs' number.
    std::optional<int16_t> kerningCount;
};

struct FontDef {
    std::optional<std::string> name;
    std::optional<std::string> faceName = std::string("Arial");
    // Newer layout: a whole size of 0 or more is written as an integer,
    // anything else as the bits of the negative float; older layout: the
    // integer part. sizeWord, when set, is written instead.
    float size = 12.0f;
    std::optional<uint32_t> sizeWord;
    bool bold = false, italic = false;
    // Offset 20: first | charset << 16 | (antialias + 1) << 24, each part
    // written only when set.
    uint16_t first = 32;
    std::optional<uint8_t> charset;
    std::optional<int32_t> antialias;
    int32_t last = 127;
    int32_t pageEntry = -1;  // index into the TPAG chunk, -1 for none
    float xScale = 1.0f, yScale = 1.0f;
    int32_t ascenderOffset = 0;  // newer layout only
    std::vector<GlyphDef> glyphs;
    // Glyph i's offset word replaced by this value (0, or one past the file).
    std::vector<std::pair<size_t, uint32_t>> glyphOffsetOverrides;
};

class FontChunk : public ChunkContent {
public:
    static constexpr const char* kTag = "FONT";
    std::vector<std::optional<FontDef>> fonts;  // nullopt: empty slot
    const PageEntryChunk* pages = nullptr;

    std::string Tag() const override { return kTag; }
    bool HasContent(const BuildContext&) const override { return !fonts.empty(); }
    bool Build(BuildContext& ctx, ChunkBuilder& body, std::string* error) override;
};

int AddFont(DataFileWriter& writer, FontDef font);
int AddAbsentFont(DataFileWriter& writer);

// A glyph page: an RGBA image of width x height, transparent, holding the
// glyphs drawn from rows of '#' (opaque white) and '.' at given places, added
// as a texture with a whole-image page entry. Returns the page entry index.
struct GlyphImage {
    int x = 0, y = 0;
    std::vector<std::string> rows;
};
int AddGlyphPage(DataFileWriter& writer, int width, int height, const std::vector<GlyphImage>& glyphs);

}  // namespace zvtools
