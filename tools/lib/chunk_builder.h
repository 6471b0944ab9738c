// Building blocks of the data file writer: the string pool, a chunk body under
// construction with its late-bound file offsets, and the interface every chunk
// kind implements.
//
// Every chunk body is built first with placeholders for file offsets (string
// references, offsets of records in its own or another chunk). Once every body
// is built the chunks are laid out one after another, and the placeholders are
// filled from the final positions: the writer's second pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace zvtools {

// The texts of the "STRG" chunk, each stored once, in the order first asked for.
class StringPool {
public:
    uint32_t Intern(const std::string& text);
    // Index of text, or -1 when it was never interned.
    int32_t Find(const std::string& text) const;
    size_t Count() const { return texts_.size(); }
    const std::string& Text(uint32_t index) const { return texts_[index]; }

private:
    std::vector<std::string> texts_;
    std::unordered_map<std::string, uint32_t> index_;
};

// A u32 in a body whose value is a file offset known only after layout.
struct Fixup {
    enum class Kind {
        StringText,   // the text of string `index` (after its length word)
        StringEntry,  // the length word of string `index`
        ChunkOffset   // position `offset` in the body of chunk `chunk` ("" = this chunk)
    };
    size_t at = 0;
    Kind kind = Kind::ChunkOffset;
    uint32_t index = 0;
    std::string chunk;
    uint32_t offset = 0;
};

class ChunkBuilder {
public:
    explicit ChunkBuilder(StringPool* pool) : pool_(pool) {}

    size_t Size() const { return bytes_.size(); }
    void U8(uint8_t v) { bytes_.push_back(v); }
    void U16(uint16_t v);
    void U32(uint32_t v);
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void U64(uint64_t v);
    void F32(float v);
    void Bytes(const void* data, size_t size);
    void Zeros(size_t count) { bytes_.insert(bytes_.end(), count, 0); }
    void Align4() { Zeros((4 - bytes_.size() % 4) % 4); }

    void PutU32(size_t at, uint32_t v);
    uint32_t GetU32(size_t at) const;
    // Writes a zero u32 to be filled later; returns its position.
    size_t Reserve32() {
        U32(0);
        return bytes_.size() - 4;
    }

    // u32 file offset of a string's text; 0 when there is no string.
    void StringRef(const std::optional<std::string>& text);
    void StringRefAt(size_t at, const std::optional<std::string>& text);
    // u32 file offset of a string's length word (the form of the "STRG" offset list).
    void StringEntryAt(size_t at, uint32_t index);
    // u32 file offset of position `target` of this body (it may lie beyond the current end).
    void OffsetOf(size_t target);
    void OffsetAt(size_t at, size_t target);
    // u32 file offset of position `target` in the body of the first chunk tagged `tag`.
    void OffsetInChunk(const std::string& tag, size_t target);
    void OffsetInChunkAt(size_t at, const std::string& tag, size_t target);

    StringPool& Strings() { return *pool_; }
    std::vector<uint8_t>& Data() { return bytes_; }
    const std::vector<uint8_t>& Data() const { return bytes_; }
    const std::vector<Fixup>& Fixups() const { return fixups_; }

private:
    StringPool* pool_;
    std::vector<uint8_t> bytes_;
    std::vector<Fixup> fixups_;
};

class BuildContext;

// One kind of chunk. A new kind derives from this class, gives itself a
// `static constexpr const char* kTag`, and is reached through
// DataFileWriter::Chunk<T>(), which creates it on first use.
class ChunkContent {
public:
    virtual ~ChunkContent() = default;
    virtual std::string Tag() const = 0;
    // Bodies are built in stage order: 0 for the code (the references into it
    // are known only once it is built), 1 for most chunks, 2 for the string
    // table, which must hold every string the others asked for.
    virtual int BuildStage() const { return 1; }
    // Whether the chunk is written when nobody asked for it explicitly.
    virtual bool HasContent(const BuildContext& ctx) const = 0;
    // Writes the body; false with *error set on failure.
    virtual bool Build(BuildContext& ctx, ChunkBuilder& body, std::string* error) = 0;
};

}  // namespace zvtools
