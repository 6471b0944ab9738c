#include "lib/graphic_chunks.h"

#include "lib/build_context.h"
#include "lib/data_file_writer.h"

namespace zvtools {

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
        for (int32_t v : {s.width, s.height, s.bboxLeft, s.bboxRight, s.bboxBottom, s.bboxTop}) body.I32(v);
        body.U32(s.transparent ? 1 : 0);
        body.U32(s.smooth ? 1 : 0);
        body.U32(s.preload ? 1 : 0);
        body.I32(s.bboxMode);
        body.I32(s.collisionKind);
        body.I32(s.xOrigin);
        body.I32(s.yOrigin);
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
        if (s.typedKind && *s.typedKind != 0) continue;
        if (s.frameCountWord || (s.typedKind && newFormat)) body.I32(static_cast<int32_t>(s.frames.size()));
        for (int32_t frame : s.frames) {
            if (frame < 0) {
                body.U32(0);
                continue;
            }
            if (static_cast<size_t>(frame) >= pageCount) {
                if (error) *error = "a sprite frame names a page entry that does not exist";
                return false;
            }
            body.OffsetInChunk(PageEntryChunk::kTag, PageEntryChunk::EntryPosition(frame, pageCount));
        }
        body.U32(static_cast<uint32_t>(s.masks.size()));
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
        if (!newFormat) continue;
        body.I32(b.tilesetVersion);
        for (int32_t v : {b.tileWidth, b.tileHeight, b.borderX, b.borderY, b.columns, b.framesPerTile, b.tileCount, 0}) {
            body.I32(v);
        }
        body.U64(static_cast<uint64_t>(b.frameTime));
        for (uint32_t id : b.tileIds) body.U32(id);
    }
    return true;
}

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

int AddPageEntry(DataFileWriter& writer, PageEntryDef entry) {
    auto& entries = writer.Chunk<PageEntryChunk>().entries;
    entries.push_back(entry);
    return static_cast<int>(entries.size()) - 1;
}

int AddSprite(DataFileWriter& writer, SpriteDef sprite) {
    SpriteChunk& chunk = writer.Chunk<SpriteChunk>();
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
