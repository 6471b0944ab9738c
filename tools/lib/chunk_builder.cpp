/*
 * Stores each string once and assembles chunk bodies as little-endian bytes. Values that depend on
 * the final layout are recorded as fixups beside the bytes, each naming a position to fill and
 * what it refers to. The position-taking methods expect a word that is already in the body,
 * usually from Reserve32.
 */
#include "lib/chunk_builder.h"

#include <cstring>

namespace zvtools {

// Indices are dense and never change, so a fixup can hold one while the pool still grows.
uint32_t StringPool::Intern(const std::string& text) {
    auto it = index_.find(text);
    if (it != index_.end()) return it->second;
    uint32_t index = static_cast<uint32_t>(texts_.size());
    texts_.push_back(text);
    index_.emplace(text, index);
    return index;
}

int32_t StringPool::Find(const std::string& text) const {
    auto it = index_.find(text);
    return it == index_.end() ? -1 : static_cast<int32_t>(it->second);
}

void ChunkBuilder::U16(uint16_t v) {
    U8(static_cast<uint8_t>(v));
    U8(static_cast<uint8_t>(v >> 8));
}

void ChunkBuilder::U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) U8(static_cast<uint8_t>(v >> (8 * i)));
}

void ChunkBuilder::U64(uint64_t v) {
    U32(static_cast<uint32_t>(v));
    U32(static_cast<uint32_t>(v >> 32));
}

void ChunkBuilder::F32(float v) {
    uint32_t bits;
    memcpy(&bits, &v, 4);
    U32(bits);
}

void ChunkBuilder::Bytes(const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + size);
}

// Overwrites four existing bytes and never extends the body.
void ChunkBuilder::PutU32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t ChunkBuilder::GetU32(size_t at) const {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(bytes_[at + static_cast<size_t>(i)]) << (8 * i);
    return v;
}

void ChunkBuilder::StringRef(const std::optional<std::string>& text) {
    size_t at = Reserve32();
    StringRefAt(at, text);
}

void ChunkBuilder::StringRefAt(size_t at, const std::optional<std::string>& text) {
    // Clearing first makes a missing string read as 0, since no fixup follows.
    PutU32(at, 0);
    if (!text) return;
    Fixup f;
    f.at = at;
    f.kind = Fixup::Kind::StringText;
    f.index = pool_->Intern(*text);
    fixups_.push_back(f);
}

// Takes an index already in the pool and interns nothing.
void ChunkBuilder::StringEntryAt(size_t at, uint32_t index) {
    Fixup f;
    f.at = at;
    f.kind = Fixup::Kind::StringEntry;
    f.index = index;
    fixups_.push_back(f);
}

void ChunkBuilder::OffsetOf(size_t target) {
    size_t at = Reserve32();
    OffsetAt(at, target);
}

// The empty tag means this same body.
void ChunkBuilder::OffsetAt(size_t at, size_t target) { OffsetInChunkAt(at, "", target); }

void ChunkBuilder::OffsetInChunk(const std::string& tag, size_t target) {
    size_t at = Reserve32();
    OffsetInChunkAt(at, tag, target);
}

void ChunkBuilder::OffsetInChunkAt(size_t at, const std::string& tag, size_t target) {
    Fixup f;
    f.at = at;
    f.kind = Fixup::Kind::ChunkOffset;
    f.chunk = tag;
    f.offset = static_cast<uint32_t>(target);
    fixups_.push_back(f);
}

}  // namespace zvtools
