/*
 * Serialises the graphic chunks and supplies the helpers that encode images and queue definitions
 * on a DataFileWriter. Textures hold image data, page entries name a texture by index, and
 * sprites, backgrounds and embedded images name page entries by index. Build turns such an index
 * into an offset inside the TPAG chunk with PageEntryChunk::EntryPosition, which needs only the
 * index and the number of entries. That number must therefore be final before the first chunk that
 * refers to a page entry is built.
 */
#include "lib/graphic_chunks.h"

#include <png.h>

#include "lib/build_context.h"
#include "lib/data_file_writer.h"

namespace zvtools {

// Computes a position without looking at the built body, so other chunks can point here whether or
// not this one has been written. With 3 entries, entry 2 lies at 4 + 12 + 44 = 60: the count,
// three offset words and two records of 11 16-bit fields.
size_t PageEntryChunk::EntryPosition(size_t index, size_t count) { return 4 + 4 * count + 22 * index; }

bool PageEntryChunk::Build(BuildContext&, ChunkBuilder& body, std::string*) {
    body.U32(static_cast<uint32_t>(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) body.OffsetOf(EntryPosition(i, entries.size()));
    for (const PageEntryDef& e : entries) {
        for (int16_t v : {e.x, e.y, e.width, e.height, e.xOffset, e.yOffset, e.cropWidth, e.cropHeight,
                          e.uncroppedWidth, e.uncroppedHeight, e.texture}) {
            body.U16(static_cast<uint16_t>(v));
        }
    }
    // Padding comes only after the last record; between the 22-byte records it would break
    // EntryPosition. A single entry ends at 30 and is padded to 32.
    body.Align4();
    return true;
}

bool SpriteChunk::Build(BuildContext& ctx, ChunkBuilder& body, std::string* error) {
    const bool newFormat = ctx.Header().majorVersion > 1;
    const size_t pageCount = pages ? pages->entries.size() : 0;
    body.U32(static_cast<uint32_t>(sprites.size()));
    std::vector<size_t> slots;
    for (size_t i = 0; i < sprites.size(); ++i) slots.push_back(body.Reserve32());
    for (size_t i = 0; i < sprites.size(); ++i) {
        if (!sprites[i]) continue;
        const SpriteDef& s = *sprites[i];
        body.OffsetAt(slots[i], body.Size());
        body.StringRef(s.name);
        // The box is stored as left, right, bottom, top, so the order of this list is part of the
        // format.
        for (int32_t v : {s.width, s.height, s.bboxLeft, s.bboxRight, s.bboxBottom, s.bboxTop}) body.I32(v);
        body.U32(s.transparent ? 1 : 0);
        body.U32(s.smooth ? 1 : 0);
        body.U32(s.preload ? 1 : 0);
        body.I32(s.bboxMode);
        body.I32(s.collisionKind);
        body.I32(s.xOrigin);
        body.I32(s.yOrigin);
        // This word, 56 bytes into the record, tells the forms apart: -1 starts a typed record,
        // while an untyped one has its frame count here, or 0 when frameCountWord moves the count
        // further down.
        if (s.typedKind) {
            body.I32(-1);
            body.U32(1);  // record version
            body.I32(*s.typedKind);
            if (newFormat) {
                body.F32(s.playbackSpeed);
                body.I32(s.speedType);
            }
        } else {
            body.I32(s.frameCountWord ? 0 : static_cast<int32_t>(s.frames.size()));
        }
        if (s.typedKind && *s.typedKind == 1) {
            body.I32(s.vectorVersion);
            if (s.vectorVersion >= 8) {
                body.U32(static_cast<uint32_t>(s.vectorPages.size()));
                for (int32_t page : s.vectorPages) {
                    // Unlike a sprite frame, a vector page that is out of range becomes offset 0
                    // instead of failing the build.
                    if (page < 0 || static_cast<size_t>(page) >= pageCount) {
                        body.U32(0);
                        continue;
                    }
                    body.OffsetInChunk(PageEntryChunk::kTag, PageEntryChunk::EntryPosition(page, pageCount));
                }
            }
            body.Bytes(s.vectorData.data(), s.vectorData.size());
            body.Align4();
            continue;
        }
        if (s.typedKind && *s.typedKind == 2) {
            body.Bytes(s.skeletonRecord.data(), s.skeletonRecord.size());
            body.Align4();
            continue;
        }
        // A kind other than 0, 1 or 2 ends after the typed header, with neither frames nor masks.
        if (s.typedKind && *s.typedKind != 0) continue;
        // An untyped record without frameCountWord already has its count in the word above, so
        // writing it again would shift the frame offsets.
        if (s.frameCountWord || (s.typedKind && newFormat)) body.I32(static_cast<int32_t>(s.frames.size()));
        for (int32_t frame : s.frames) {
            if (frame < 0) {
                body.U32(0);
                continue;
            }
            // Valid indices run from 0 to pageCount - 1: with 5 page entries, frame 5 stops the
            // build. It also stops here when pages was never linked, as the count is then 0.
            if (static_cast<size_t>(frame) >= pageCount) {
                if (error) *error = "a sprite frame names a page entry that does not exist";
                return false;
            }
            body.OffsetInChunk(PageEntryChunk::kTag, PageEntryChunk::EntryPosition(frame, pageCount));
        }
        body.U32(static_cast<uint32_t>(s.masks.size()));
        // Masks are packed back to back without sizes, and padding follows only the last one.
        // Their bytes are copied as given, so their length has to suit the sprite's dimensions
        // already, as PackMask's result does for its width and rows.
        for (const auto& mask : s.masks) body.Bytes(mask.data(), mask.size());
        body.Align4();
    }
    return true;
}

bool BackgroundChunk::Build(BuildContext& ctx, ChunkBuilder& body, std::string* error) {
    const bool newFormat = ctx.Header().majorVersion > 1;
    const size_t pageCount = pages ? pages->entries.size() : 0;
    body.U32(static_cast<uint32_t>(backgrounds.size()));
    std::vector<size_t> slots;
    for (size_t i = 0; i < backgrounds.size(); ++i) slots.push_back(body.Reserve32());
    for (size_t i = 0; i < backgrounds.size(); ++i) {
        if (!backgrounds[i]) continue;
        const BackgroundDef& b = *backgrounds[i];
        body.OffsetAt(slots[i], body.Size());
        body.StringRef(b.name);
        body.U32(b.transparent ? 1 : 0);
        body.U32(b.smooth ? 1 : 0);
        body.U32(b.preload ? 1 : 0);
        if (b.pageEntry < 0) {
            body.U32(0);
        } else if (static_cast<size_t>(b.pageEntry) >= pageCount) {
            if (error) *error = "a background names a page entry that does not exist";
            return false;
        } else {
            body.OffsetInChunk(PageEntryChunk::kTag, PageEntryChunk::EntryPosition(b.pageEntry, pageCount));
        }
        // The older record ends here at 20 bytes; the tile fields belong to the newer format
        // alone.
        if (!newFormat) continue;
        body.I32(b.tilesetVersion);
        // The closing 0 fills the word between the tile count and the frame time, which puts the
        // 64-bit frame time 56 bytes into the record.
        for (int32_t v : {b.tileWidth, b.tileHeight, b.borderX, b.borderY, b.columns, b.framesPerTile, b.tileCount, 0}) {
            body.I32(v);
        }
        body.U64(static_cast<uint64_t>(b.frameTime));
        // The ids have no count word of their own, so their number has to agree with the tile
        // fields written above.
        for (uint32_t id : b.tileIds) body.U32(id);
    }
    return true;
}

bool TextureChunk::Build(BuildContext& ctx, ChunkBuilder& body, std::string*) {
    const bool newFormat = ctx.Header().majorVersion > 1;
    body.U32(static_cast<uint32_t>(textures.size()));
    // One image slot is stored per texture, even for one with noImage, so that the second pass can
    // use the same index for both lists.
    std::vector<size_t> slots, images;
    for (size_t i = 0; i < textures.size(); ++i) slots.push_back(body.Reserve32());
    for (size_t i = 0; i < textures.size(); ++i) {
        body.OffsetAt(slots[i], body.Size());
        body.U32(textures[i].flags);
        if (newFormat) body.U32(textures[i].mipLevels);
        images.push_back(body.Reserve32());
    }
    // Images wait for a second pass so that the small records stay together behind the offset
    // table. A texture with noImage keeps its record, but its image offset is not filled in.
    for (size_t i = 0; i < textures.size(); ++i) {
        if (textures[i].noImage) continue;
        body.OffsetAt(images[i], body.Size());
        body.Bytes(textures[i].image.data(), textures[i].image.size());
        body.Align4();
    }
    return true;
}

bool EmbeddedImageChunk::Build(BuildContext&, ChunkBuilder& body, std::string* error) {
    const size_t pageCount = pages ? pages->entries.size() : 0;
    body.U32(version);
    body.U32(static_cast<uint32_t>(images.size()));
    // These records have a fixed size of 8 bytes and follow the count directly, with no offset
    // table and no way to leave a slot empty.
    for (const EmbeddedImageDef& e : images) {
        body.StringRef(e.name);
        if (e.pageEntry < 0) {
            body.U32(0);
        } else if (static_cast<size_t>(e.pageEntry) >= pageCount) {
            if (error) *error = "an embedded image names a page entry that does not exist";
            return false;
        } else {
            body.OffsetInChunk(PageEntryChunk::kTag, PageEntryChunk::EntryPosition(e.pageEntry, pageCount));
        }
    }
    return true;
}

bool TextureGroupChunk::Build(BuildContext&, ChunkBuilder& body, std::string*) {
    body.U32(version);
    body.U32(static_cast<uint32_t>(groups.size()));
    std::vector<size_t> slots;
    for (size_t i = 0; i < groups.size(); ++i) slots.push_back(body.Reserve32());
    for (size_t i = 0; i < groups.size(); ++i) {
        const TextureGroupDef& g = groups[i];
        body.OffsetAt(slots[i], body.Size());
        body.StringRef(g.name);
        // The order of these pointers is the order of the five offset words in the file. An empty
        // list still gets an offset, leading to a count of 0. The first list starts 24 bytes into
        // the group, after the name and the five words.
        const std::vector<const std::vector<int32_t>*> lists = {&g.textures, &g.sprites, &g.skeletons, &g.fonts,
                                                                &g.tilesets};
        std::vector<size_t> listSlots;
        for (size_t k = 0; k < lists.size(); ++k) listSlots.push_back(body.Reserve32());
        for (size_t k = 0; k < lists.size(); ++k) {
            body.OffsetAt(listSlots[k], body.Size());
            body.U32(static_cast<uint32_t>(lists[k]->size()));
            for (int32_t v : *lists[k]) body.I32(v);
        }
    }
    return true;
}

namespace {
// The io pointer is the output vector that EncodeRgbaPng registers; libpng calls this repeatedly
// as it produces data.
void AppendPngBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
// Has to exist although it does nothing: given a null flush function, libpng may fall back to its
// default, which treats the io pointer as a FILE.
void NoPngFlush(png_structp) {}
}  // namespace

// Expects 4 bytes per pixel in RGBA order, rows from the top without padding. A size of 0 or less,
// or too few pixels, gives an empty result; surplus bytes are ignored.
std::vector<uint8_t> EncodeRgbaPng(int width, int height, const std::vector<uint8_t>& pixels) {
    std::vector<uint8_t> out;
    if (width <= 0 || height <= 0 || pixels.size() < static_cast<size_t>(width) * height * 4) return out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here, where its structures are released and an empty
    // vector tells the caller that encoding failed.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, AppendPngBytes, NoPngFlush);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> copy(pixels);
    for (int y = 0; y < height; ++y) png_write_row(png, copy.data() + static_cast<size_t>(y) * width * 4);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Builds a 16-byte header, the tag and three words, followed by the texels as given. The shifts
// store the low byte first on any host: a width of 258 becomes 02 01 00 00.
std::vector<uint8_t> EncodeRawImage(uint32_t width, uint32_t height, uint32_t kind,
                                    const std::vector<uint8_t>& texels) {
    std::vector<uint8_t> out = {'R', 'A', 'W', ' '};
    for (uint32_t v : {width, height, kind}) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    out.insert(out.end(), texels.begin(), texels.end());
    return out;
}

// The returned index is what PageEntryDef::texture and a texture group's texture list refer to.
int AddTexture(DataFileWriter& writer, TextureDef texture) {
    auto& textures = writer.Chunk<TextureChunk>().textures;
    textures.push_back(std::move(texture));
    return static_cast<int>(textures.size()) - 1;
}

int AddEmbeddedImage(DataFileWriter& writer, EmbeddedImageDef image) {
    EmbeddedImageChunk& chunk = writer.Chunk<EmbeddedImageChunk>();
    chunk.pages = &writer.Chunk<PageEntryChunk>();
    chunk.images.push_back(std::move(image));
    return static_cast<int>(chunk.images.size()) - 1;
}

int AddTextureGroup(DataFileWriter& writer, TextureGroupDef group) {
    auto& groups = writer.Chunk<TextureGroupChunk>().groups;
    groups.push_back(std::move(group));
    return static_cast<int>(groups.size()) - 1;
}

// Packs rows of text into one bit per pixel, highest bit first, each row starting on a new byte.
// At width 10 a row takes 2 bytes, and a '#' at x = 9 sets 0x40 in the second. Short rows are
// filled with zero bits and characters beyond the width are dropped.
std::vector<uint8_t> PackMask(const std::vector<std::string>& rows, int32_t width) {
    const size_t rowBytes = (static_cast<size_t>(width) + 7) / 8;
    std::vector<uint8_t> packed(rowBytes * rows.size(), 0);
    for (size_t y = 0; y < rows.size(); ++y) {
        for (size_t x = 0; x < rows[y].size() && x < static_cast<size_t>(width); ++x) {
            if (rows[y][x] == '#') packed[y * rowBytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
    }
    return packed;
}

// Each added entry lengthens the offset table by 4 bytes and so moves the records behind it.
// Indices stay valid, because they become positions only during Build.
int AddPageEntry(DataFileWriter& writer, PageEntryDef entry) {
    auto& entries = writer.Chunk<PageEntryChunk>().entries;
    entries.push_back(entry);
    return static_cast<int>(entries.size()) - 1;
}

int AddSprite(DataFileWriter& writer, SpriteDef sprite) {
    SpriteChunk& chunk = writer.Chunk<SpriteChunk>();
    // Build checks frames against this chunk, and without the link it would refuse any frame of 0
    // or more.
    chunk.pages = &writer.Chunk<PageEntryChunk>();
    auto& sprites = chunk.sprites;
    sprites.push_back(std::move(sprite));
    return static_cast<int>(sprites.size()) - 1;
}

int AddBackground(DataFileWriter& writer, BackgroundDef background) {
    BackgroundChunk& chunk = writer.Chunk<BackgroundChunk>();
    chunk.pages = &writer.Chunk<PageEntryChunk>();
    chunk.backgrounds.push_back(std::move(background));
    return static_cast<int>(chunk.backgrounds.size()) - 1;
}

// Takes up an index without a record, so backgrounds added later keep the numbers a test expects.
// No page link is needed, since Build skips the slot before looking at page entries.
int AddAbsentBackground(DataFileWriter& writer) {
    BackgroundChunk& chunk = writer.Chunk<BackgroundChunk>();
    chunk.backgrounds.push_back(std::nullopt);
    return static_cast<int>(chunk.backgrounds.size()) - 1;
}

int AddAbsentSprite(DataFileWriter& writer) {
    auto& sprites = writer.Chunk<SpriteChunk>().sprites;
    sprites.push_back(std::nullopt);
    return static_cast<int>(sprites.size()) - 1;
}

}  // namespace zvtools
