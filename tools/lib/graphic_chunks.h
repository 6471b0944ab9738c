// Graphic assets of a test data file: texture page entries ("TPAG") and
// sprites ("SPRT") whose frames name those entries and whose collision
// masks are packed one bit a pixel.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/chunk_builder.h"

namespace zvtools {

class DataFileWriter;

struct PageEntryDef {
    int16_t x = 0, y = 0, width = 1, height = 1;
    int16_t xOffset = 0, yOffset = 0, cropWidth = 1, cropHeight = 1;
    int16_t uncroppedWidth = 1, uncroppedHeight = 1;
    int16_t texture = 0;
};

class PageEntryChunk : public ChunkContent {
public:
    static constexpr const char* kTag = "TPAG";
    std::vector<PageEntryDef> entries;

    std::string Tag() const override { return kTag; }
    bool HasContent(const BuildContext&) const override { return !entries.empty(); }
    bool Build(BuildContext& ctx, ChunkBuilder& body, std::string* error) override;
    // Position of entry i in the chunk body (for offsets from other chunks).
    static size_t EntryPosition(size_t index, size_t count);
};

struct SpriteDef {
    std::optional<std::string> name;
    int32_t width = 1, height = 1;
    int32_t bboxLeft = 0, bboxTop = 0, bboxRight = 0, bboxBottom = 0;
    bool transparent = true, smooth = false, preload = true;
    int32_t bboxMode = 0;
    int32_t collisionKind = 1;  // 0 box, 1 precise, 2 rotated rectangle
    int32_t xOrigin = 0, yOrigin = 0;
    // Frames: page entry indices into the TPAG chunk, -1 for none.
    std::vector<int32_t> frames;
    // Each mask: height rows of ceil(width / 8) bytes, most significant bit
    // first. Written as given (a test may write too few bytes on purpose).
    std::vector<std::vector<uint8_t>> masks;
    // Typed record (word 14 = -1) of this kind; nullopt: the old layout.
    std::optional<int32_t> typedKind;
    float playbackSpeed = 30.0f;
    int32_t speedType = 0;
    // Writes the frame count word again after the header (new-format data
    // with a frame count of 0 in the old layout, or a typed bitmap record).
    bool frameCountWord = false;
    // --- Vector record (typed kind 1): its version, from version 8 the page
    // entries (indices into the TPAG chunk) of its bitmaps and gradients,
    // then the vector data (EncodeVectorData, lib/vector_data.h).
    int32_t vectorVersion = 8;
    std::vector<int32_t> vectorPages;
    std::vector<uint8_t> vectorData;
    // --- Skeleton record (typed kind 2): the bytes after the speed words
    // (EncodeSkeletonRecord, lib/skeleton_data.h).
    std::vector<uint8_t> skeletonRecord;
};

class SpriteChunk : public ChunkContent {
public:
    static constexpr const char* kTag = "SPRT";
    std::vector<std::optional<SpriteDef>> sprites;  // nullopt: empty slot

    std::string Tag() const override { return kTag; }
    bool HasContent(const BuildContext&) const override { return !sprites.empty(); }
    // The speed words of typed records are written for new-format data
    // (header major version above 1).
    bool Build(BuildContext& ctx, ChunkBuilder& body, std::string* error) override;
    // The page entries the frames name (set by AddSprite).
    const PageEntryChunk* pages = nullptr;
};

struct BackgroundDef {
    std::optional<std::string> name;
    bool transparent = false, smooth = false, preload = true;
    int32_t pageEntry = -1;  // index into the TPAG chunk, -1 for none
    // Tileset fields, written for new-format data (header major version
    // above 1) with the tileset version.
    int32_t tilesetVersion = 2;
    int32_t tileWidth = 0, tileHeight = 0, borderX = 0, borderY = 0, columns = 0;
    int32_t framesPerTile = 0, tileCount = 0;
    int64_t frameTime = 0;
    std::vector<uint32_t> tileIds;  // written as given
};

class BackgroundChunk : public ChunkContent {
public:
    static constexpr const char* kTag = "BGND";
    std::vector<std::optional<BackgroundDef>> backgrounds;  // nullopt: empty slot
    const PageEntryChunk* pages = nullptr;

    std::string Tag() const override { return kTag; }
    bool HasContent(const BuildContext&) const override { return !backgrounds.empty(); }
    bool Build(BuildContext& ctx, ChunkBuilder& body, std::string* error) override;
};

// "TXTR": one entry per texture, {flags, data offset}, or {flags, mip level
// count, data offset} in new-format data (header major version above 1),
// each followed by its image bytes.
struct TextureDef {
    uint32_t flags = 1;      // bit 0: may be scaled down by the global texture scale
    uint32_t mipLevels = 0;  // written in new-format data only
    std::vector<uint8_t> image;
    bool noImage = false;    // data offset 0
};

class TextureChunk : public ChunkContent {
public:
    static constexpr const char* kTag = "TXTR";
    std::vector<TextureDef> textures;

    std::string Tag() const override { return kTag; }
    bool HasContent(const BuildContext&) const override { return !textures.empty(); }
    bool Build(BuildContext& ctx, ChunkBuilder& body, std::string* error) override;
};

// "EMBI": version, count, then {name, page entry} pairs.
struct EmbeddedImageDef {
    std::optional<std::string> name;
    int32_t pageEntry = -1;  // index into the TPAG chunk, -1 for none
};

class EmbeddedImageChunk : public ChunkContent {
public:
    static constexpr const char* kTag = "EMBI";
    uint32_t version = 1;
    std::vector<EmbeddedImageDef> images;
    const PageEntryChunk* pages = nullptr;

    std::string Tag() const override { return kTag; }
    bool HasContent(const BuildContext&) const override { return !images.empty(); }
    bool Build(BuildContext& ctx, ChunkBuilder& body, std::string* error) override;
};

// "TGIN": version, count, offsets of group records {name, textures,
// sprites, skeleton sprites, fonts, tilesets}; each list {n, n indices}.
struct TextureGroupDef {
    std::optional<std::string> name;
    std::vector<int32_t> textures;  // "TXTR" entry numbers
    std::vector<int32_t> sprites, skeletons, fonts, tilesets;
};

class TextureGroupChunk : public ChunkContent {
public:
    static constexpr const char* kTag = "TGIN";
    uint32_t version = 1;
    std::vector<TextureGroupDef> groups;

    std::string Tag() const override { return kTag; }
    bool HasContent(const BuildContext&) const override { return !groups.empty(); }
    bool Build(BuildContext& ctx, ChunkBuilder& body, std::string* error) override;
};

// An 8-bit RGBA PNG of width x height pixels (rows top first, R, G, B, A).
std::vector<uint8_t> EncodeRgbaPng(int width, int height, const std::vector<uint8_t>& pixels);
// A "RAW " image: {tag, width, height, kind} and the texels as given.
std::vector<uint8_t> EncodeRawImage(uint32_t width, uint32_t height, uint32_t kind,
                                    const std::vector<uint8_t>& texels);

int AddTexture(DataFileWriter& writer, TextureDef texture);
int AddEmbeddedImage(DataFileWriter& writer, EmbeddedImageDef image);
int AddTextureGroup(DataFileWriter& writer, TextureGroupDef group);

// Packs rows of '#' (solid) and '.' into one mask of the given width.
std::vector<uint8_t> PackMask(const std::vector<std::string>& rows, int32_t width);

int AddPageEntry(DataFileWriter& writer, PageEntryDef entry);
int AddSprite(DataFileWriter& writer, SpriteDef sprite);
int AddAbsentSprite(DataFileWriter& writer);
int AddBackground(DataFileWriter& writer, BackgroundDef background);
int AddAbsentBackground(DataFileWriter& writer);

}  // namespace zvtools
