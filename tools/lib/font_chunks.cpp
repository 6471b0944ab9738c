/*
 * Turns font definitions into the FONT chunk's body and paints glyph pages for those fonts to use.
 * AddGlyphPage draws glyph rows into an image, stores it as a texture and returns the index of a
 * page entry covering it; that index goes into a FontDef, which AddFont queues on the chunk. Build
 * writes the records later, counting the page entries of the linked TPAG chunk at that moment, so
 * entries may still be added after the font.
 */
#include "lib/font_chunks.h"

#include <cmath>
#include <cstring>

#include "lib/build_context.h"
#include "lib/data_file_writer.h"
#include "lib/graphic_chunks.h"

namespace zvtools {

namespace {

uint32_t SizeWord(const FontDef& f, bool newer) {
    if (f.sizeWord) return *f.sizeWord;
    if (!newer || (f.size >= 0.0f && std::floor(f.size) == f.size)) return static_cast<uint32_t>(int32_t(f.size));
    const float negative = -std::fabs(f.size);
    uint32_t bits;
    std::memcpy(&bits, &negative, 4);
    return bits;
}

}  // namespace

bool FontChunk::Build(BuildContext& ctx, ChunkBuilder& body, std::string* error) {
    const bool newer = ctx.Version() > 16;
    const size_t pageCount = pages ? pages->entries.size() : 0;
    body.U32(static_cast<uint32_t>(fonts.size()));
    std::vector<size_t> slots;
    for (size_t i = 0; i < fonts.size(); ++i) slots.push_back(body.Reserve32());
    for (size_t i = 0; i < fonts.size(); ++i) {
        if (!fonts[i]) continue;
        const FontDef& f = *fonts[i];
        body.OffsetAt(slots[i], body.Size());
        body.StringRef(f.name);
        body.StringRef(f.faceName);
        body.U32(SizeWord(f, newer));
        body.U32(f.bold ? 1 : 0);
        body.U32(f.italic ? 1 : 0);
        uint32_t range = f.first;
        // First 32, charset 1 and antialias 3 give 0x04010020; the + 1 keeps an antialias of 0
        // distinct from an unset one.
        if (f.charset) range |= uint32_t(*f.charset) << 16;
        if (f.antialias) range |= uint32_t(*f.antialias + 1) << 24;
        body.U32(range);
        body.I32(f.last);
        if (f.pageEntry < 0) {
            body.U32(0);
        } else if (static_cast<size_t>(f.pageEntry) >= pageCount) {
            if (error) *error = "a font names a page entry that does not exist";
            return false;
        } else {
            body.OffsetInChunk(PageEntryChunk::kTag, PageEntryChunk::EntryPosition(f.pageEntry, pageCount));
        }
        body.F32(f.xScale);
        body.F32(f.yScale);
        if (newer) body.I32(f.ascenderOffset);
        body.U32(static_cast<uint32_t>(f.glyphs.size()));
        std::vector<size_t> glyphSlots, glyphAt;
        for (size_t g = 0; g < f.glyphs.size(); ++g) glyphSlots.push_back(body.Reserve32());
        for (const GlyphDef& d : f.glyphs) {
            glyphAt.push_back(body.Size());
            body.U16(d.code);
            for (int16_t v : {d.x, d.y, d.width, d.height, d.shift, d.offset}) body.U16(static_cast<uint16_t>(v));
            body.U16(static_cast<uint16_t>(d.kerningCount ? *d.kerningCount : int16_t(d.kerning.size())));
            for (const auto& k : d.kerning) {
                body.U16(k.first);
                body.U16(static_cast<uint16_t>(k.second));
            }
        }
        for (size_t g = 0; g < f.glyphs.size(); ++g) {
            bool overridden = false;
            // Without a break, the last override for a glyph wins. Its value is stored as it
            // stands, and the glyph's record is still in the body.
            for (const auto& o : f.glyphOffsetOverrides) {
                if (o.first != g) continue;
                body.PutU32(glyphSlots[g], o.second);
                overridden = true;
            }
            if (!overridden) body.OffsetAt(glyphSlots[g], glyphAt[g]);
        }
        body.Align4();
    }
    return true;
}

int AddFont(DataFileWriter& writer, FontDef font) {
    FontChunk& chunk = writer.Chunk<FontChunk>();
    // Without this link Build counts no page entries and refuses a font whose pageEntry is 0 or
    // more.
    chunk.pages = &writer.Chunk<PageEntryChunk>();
    chunk.fonts.push_back(std::move(font));
    return static_cast<int>(chunk.fonts.size()) - 1;
}

int AddAbsentFont(DataFileWriter& writer) {
    FontChunk& chunk = writer.Chunk<FontChunk>();
    chunk.fonts.push_back(std::nullopt);
    return static_cast<int>(chunk.fonts.size()) - 1;
}

int AddGlyphPage(DataFileWriter& writer, int width, int height, const std::vector<GlyphImage>& glyphs) {
    std::vector<uint8_t> pixels(size_t(width) * height * 4, 0);
    for (size_t i = 0; i < pixels.size(); i += 4) pixels[i] = pixels[i + 1] = pixels[i + 2] = 255;
    for (const GlyphImage& g : glyphs) {
        for (size_t r = 0; r < g.rows.size(); ++r) {
            for (size_t c = 0; c < g.rows[r].size(); ++c) {
                const int x = g.x + int(c), y = g.y + int(r);
                if (x < 0 || y < 0 || x >= width || y >= height) continue;
                // Pixel (3, 2) on a page 8 wide has its alpha at byte (2 * 8 + 3) * 4 + 3 = 79.
                // Characters other than '#' write 0, so a later glyph clears what it overlaps.
                pixels[(size_t(y) * width + x) * 4 + 3] = g.rows[r][c] == '#' ? 255 : 0;
            }
        }
    }
    TextureDef texture;
    texture.image = EncodeRgbaPng(width, height, pixels);
    const int t = AddTexture(writer, texture);
    PageEntryDef entry;
    entry.width = entry.cropWidth = entry.uncroppedWidth = int16_t(width);
    entry.height = entry.cropHeight = entry.uncroppedHeight = int16_t(height);
    entry.texture = int16_t(t);
    return AddPageEntry(writer, entry);
}

}  // namespace zvtools
