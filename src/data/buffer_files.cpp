// Moving a buffer's bytes to and from the outside: files in the save area and
// the bundle, base64 text, MD5 and SHA-1 digests as hexadecimal text, and zlib
// compression into new blocks.
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "data/buffer.h"
#include "foundation/console.h"
#include "foundation/digests.h"
#include "foundation/memory_manager.h"
#include "data/data.h"
#include "foundation/file_utils.h"

namespace {

bool IsRemoteName(const char* name) {
    return strncmp(name, "http://", 7) == 0 || strncmp(name, "https://", 8) == 0;
}

// The region that save, base64 encode and compress take: clamped to the used size.
void UsedRegion(const IBuffer* buffer, int32_t* offset, int32_t* size) {
    int64_t u = buffer->usedSize;
    if (u <= 0) {
        *offset = 0;
        *size = 0;
        return;
    }
    int64_t o = std::max(*offset, 0);
    if (o >= u) o = u - 1;
    int64_t n = *size < 0 ? u : *size;
    if (o + n > u) n = u - o;
    *offset = static_cast<int32_t>(o);
    *size = static_cast<int32_t>(std::max<int64_t>(n, 0));
}

// Feeds the region the digests take to the consumer, in one piece or, round
// the end of a wrap buffer, in several.
template <typename Feed>
void ForSizeRegion(const IBuffer* buffer, int32_t offset, int32_t count, Feed feed) {
    int64_t s = buffer->size;
    if (s <= 0) return;
    int64_t n = count < 0 ? s : count;
    if (buffer->kind == BUFFER_WRAP) {
        int64_t o = offset % s;
        if (o < 0) o += s;
        while (n > 0) {
            int64_t piece = std::min(n, s - o);
            feed(buffer->data + o, static_cast<size_t>(piece));
            n -= piece;
            o = 0;
        }
        return;
    }
    int64_t o = std::clamp<int64_t>(offset, 0, s - 1);
    n = std::min(n, s - o);
    if (n > 0) feed(buffer->data + o, static_cast<size_t>(n));
}

void SetOwnedText(RValue* out, const char* text) { ZVCreateString(out, text); }

// Reads the file the way Load and the header probe do: the save area first,
// then the bundle; null for a remote name.
unsigned char* ReadGameFile(const char* file, int* length) {
    *length = 0;
    if (!file || IsRemoteName(file)) return nullptr;
    if (LoadSave_SaveFileExists(file)) return LoadSave_ReadSaveFile(file, length);
    if (LoadSave_BundleFileExists(file)) return LoadSave_ReadBundleFile(file, length);
    return nullptr;
}

bool IsBufferHeader(const unsigned char* bytes, int length, unsigned char header[20]) {
    if (!bytes || length < 8 || memcmp(bytes, "BUFF", 4) != 0) return false;
    uint32_t version = bytes[4] | bytes[5] << 8 | bytes[6] << 16 | static_cast<uint32_t>(bytes[7]) << 24;
    if (version != 1) return false;
    if (header) {
        memset(header, 0, 20);
        memcpy(header, bytes, static_cast<size_t>(std::min(length, 20)));
    }
    return true;
}

}  // namespace

bool IBuffer::Save(const char* file, int32_t offset, int32_t count) {
    if (!file) return false;
    UsedRegion(this, &offset, &count);
    unsigned char* region = nullptr;
    if (count > 0) {
        region = static_cast<unsigned char*>(ZV_ALLOC(static_cast<uint64_t>(count), false));
        if (!region) return false;
        memcpy(region, data + offset, static_cast<size_t>(count));
    }
    bool ok = LoadSave_WriteSaveFile(file, region, count);
    ZV_FREE(region);
    return ok;
}

bool IBuffer::Load(const char* file, int32_t sourceOffset, int32_t sourceCount, int32_t destinationOffset) {
    int length = 0;
    unsigned char* bytes = ReadGameFile(file, &length);
    if (!bytes) return false;
    // An empty grow buffer taking the whole file at its start would become
    // exactly the file: it keeps the block the file was read into instead of
    // a copy, so that the file is never held twice.
    const bool wholeFile = sourceOffset <= 0 && (sourceCount < 0 || sourceCount >= length) && destinationOffset <= 0;
    const bool aligned = (reinterpret_cast<uintptr_t>(bytes) & static_cast<uintptr_t>(alignment - 1)) == 0;
    if (wholeFile && length > 0 && kind == BUFFER_GROW && size == 0 && ownsData && userCount == 0 && aligned) {
        ZV_FREE(rawBlock);
        rawBlock = bytes;
        capacity = static_cast<uint32_t>(length) + 1;  // the reader's block has a terminator after the bytes
        data = bytes;
        size = length;
        usedSize = length;
        if (cursor >= size) {
            cursor = 0;
            wrapBase = 0;
        }
        return true;
    }
    Buffer_CopyMemoryToBuffer(this, bytes, length, sourceOffset, sourceCount, destinationOffset,
                              kind == BUFFER_GROW || size == 0, kind == BUFFER_WRAP, false);
    ZV_FREE(bytes);
    return true;
}

void IBuffer::Base64Encode(RValue* out, int32_t offset, int32_t count) {
    UsedRegion(this, &offset, &count);
    uint64_t capacity = static_cast<uint64_t>(count) * 4 / 3 + 4 + 1;
    char* text = static_cast<char*>(ZV_ALLOC(capacity, true));
    if (!text) return;
    Base64_Encode(data + offset, count, text);
    SetOwnedText(out, text);
    ZV_FREE(text);
}

bool IBuffer::Base64Decode(const char* text, int32_t destinationOffset, int32_t count) {
    if (!text) return false;
    int length = Base64_DecodedLength(text);
    if (length <= 0) return false;
    unsigned char* block = static_cast<unsigned char*>(ZV_ALLOC(static_cast<uint64_t>(length), true));
    if (!block) return false;
    Base64_Decode(text, length, block, false);
    Buffer_CopyMemoryToBuffer(this, block, length, 0, count, destinationOffset, kind == BUFFER_GROW || size == 0,
                              kind == BUFFER_WRAP, false);
    ZV_FREE(block);
    return true;
}

void IBuffer::MD5(RValue* out, int32_t offset, int32_t count) {
    if (size <= 0) return;
    MD5Context context;
    MD5_Init(&context);
    ForSizeRegion(this, offset, count, [&](const unsigned char* p, size_t n) { MD5_Update(&context, p, n); });
    MD5_Final(&context);
    char text[33];
    for (int i = 0; i < 16; ++i) snprintf(text + 2 * i, 3, "%02x", context.digest[i]);
    SetOwnedText(out, text);
}

void IBuffer::SHA1(RValue* out, int32_t offset, int32_t count) {
    SHA1Context context;
    SHA1_Reset(&context);
    ForSizeRegion(this, offset, count, [&](const unsigned char* p, size_t n) { SHA1_Input(&context, p, n); });
    SHA1_Result(&context);
    char text[41];
    for (int i = 0; i < 5; ++i) snprintf(text + 8 * i, 9, "%08x", context.Intermediate_Hash[i]);
    SetOwnedText(out, text);
}

unsigned char* IBuffer::Compress(int32_t offset, int32_t count, int32_t* outLength) {
    if (outLength) *outLength = 0;
    UsedRegion(this, &offset, &count);
    if (count <= 0) return nullptr;
    // zlib's own bound: the older size + 1% + 12 is too small for tiny inputs.
    uLong bound = std::max<uLong>(compressBound(static_cast<uLong>(count)),
                                  static_cast<uLong>(count) + static_cast<uLong>(count) / 100 + 12);
    unsigned char* out = static_cast<unsigned char*>(ZV_ALLOC(bound, false));
    if (!out) return nullptr;
    uLongf written = bound;
    if (compress(out, &written, data + offset, static_cast<uLong>(count)) != Z_OK || written > INT_MAX) {
        ZV_FREE(out);
        return nullptr;
    }
    if (outLength) *outLength = static_cast<int32_t>(written);
    return out;
}

unsigned char* IBuffer::Decompress(int32_t* outLength) {
    if (outLength) *outLength = 0;
    if (!data || usedSize <= 0) return nullptr;
    return Buffer_Inflate(data, usedSize, INT32_MAX, outLength);
}

unsigned char* Buffer_Inflate(const unsigned char* stream, int32_t length, int64_t limit, int32_t* outLength) {
    if (outLength) *outLength = 0;
    if (!stream || length <= 0 || limit <= 0 || limit > INT32_MAX) return nullptr;
    z_stream z;
    memset(&z, 0, sizeof z);
    int status = inflateInit_(&z, "1.2.3", static_cast<int>(sizeof(z_stream)));
    if (status != Z_OK) {
        MainConsole->Output("inflateInit failed with error:%d\n", status);
        return nullptr;
    }
    // The output goes first into a block of twice the stream's size. When
    // that is not enough, the output so far against the input it took
    // predicts the whole: the block moves once into one of that size (and an
    // eighth), where the rest is inflated in place. Output past a prediction
    // goes into further pieces, each as large as all before it together,
    // joined at the end. (Growing one block by a fixed step copies all that
    // was written at every step: quadratic time for a large output.)
    struct Piece {
        unsigned char* bytes;
        uint64_t size;
    };
    std::vector<Piece> pieces;
    const uint64_t cap = static_cast<uint64_t>(limit);
    uint64_t capacity = 0;  // the pieces' sizes together, never above the cap
    bool predicted = false;
    unsigned char spill;  // one byte past the cap: the output only reaches it when it is too long
    bool spilling = false;
    const auto addPiece = [&](uint64_t size) {
        size = std::min(size, cap - capacity);
        unsigned char* bytes = static_cast<unsigned char*>(ZV_ALLOC(size, false));
        if (!bytes) return false;
        pieces.push_back({bytes, size});
        capacity += size;
        z.next_out = bytes;
        z.avail_out = static_cast<uInt>(size);
        return true;
    };
    const auto growToPrediction = [&]() {
        predicted = true;
        const uint64_t whole = z.total_out * static_cast<uint64_t>(length) / std::max<uint64_t>(z.total_in, 1);
        const uint64_t size = std::min(std::max(whole + whole / 8, 2 * capacity), cap);
        unsigned char* bytes = static_cast<unsigned char*>(ZV_ALLOC(size, false));
        if (!bytes) return false;
        memcpy(bytes, pieces[0].bytes, static_cast<size_t>(capacity));
        ZV_FREE(pieces[0].bytes);
        pieces[0] = {bytes, size};
        z.next_out = bytes + capacity;
        z.avail_out = static_cast<uInt>(size - capacity);
        capacity = size;
        return true;
    };
    z.next_in = const_cast<unsigned char*>(stream);
    z.avail_in = static_cast<uInt>(length);
    z.avail_out = 0;
    for (;;) {
        if (z.avail_out == 0) {
            bool room;
            if (spilling) {
                room = false;
            } else if (capacity == cap) {
                z.next_out = &spill;
                z.avail_out = 1;
                spilling = room = true;
            } else if (pieces.empty()) {
                room = addPiece(std::max<uint64_t>(2 * static_cast<uint64_t>(length), 8192));
            } else {
                room = (pieces.size() == 1 && !predicted && growToPrediction()) || addPiece(capacity);
            }
            if (!room) {
                status = Z_MEM_ERROR;
                break;
            }
        }
        status = inflate(&z, Z_NO_FLUSH);
        if (status != Z_OK) break;
    }
    // The stream may end just as it writes the byte past the cap.
    if (status == Z_STREAM_END && z.total_out > cap) status = Z_MEM_ERROR;
    const uint64_t total = z.total_out;
    if (status != Z_STREAM_END) {
        MainConsole->Output("inflate failed with error:%d %s\n", status, z.msg ? z.msg : "");
        inflateEnd(&z);
        for (const Piece& piece : pieces) ZV_FREE(piece.bytes);
        return nullptr;
    }
    inflateEnd(&z);
    unsigned char* out = pieces[0].bytes;
    // Pieces are joined into one block, and a prediction that overshot by
    // much is not handed on: the output moves into a block of its own size.
    if (pieces.size() > 1 || (predicted && capacity - total > total / 4)) {
        out = static_cast<unsigned char*>(ZV_ALLOC(total, false));
        uint64_t at = 0;
        for (const Piece& piece : pieces) {
            const uint64_t n = std::min(piece.size, total - at);
            if (out && n > 0) memcpy(out + at, piece.bytes, static_cast<size_t>(n));
            at += n;
            ZV_FREE(piece.bytes);
        }
        if (!out) {
            MainConsole->Output("inflate failed with error:%d \n", Z_MEM_ERROR);
            return nullptr;
        }
    }
    if (outLength) *outLength = static_cast<int32_t>(total);
    return out;
}

bool Buffer_ProbeHeaderFile(const char* file, unsigned char header[20]) {
    int length = 0;
    unsigned char* bytes = ReadGameFile(file, &length);
    bool found = IsBufferHeader(bytes, length, header);
    ZV_FREE(bytes);
    return found;
}

bool Buffer_ProbeHeaderBase64(const char* text, unsigned char header[20]) {
    if (!text) return false;
    int length = Base64_DecodedLength(text);
    if (length <= 0) return false;
    unsigned char* bytes = static_cast<unsigned char*>(ZV_ALLOC(static_cast<uint64_t>(length), true));
    if (!bytes) return false;
    int decoded = Base64_Decode(text, length, bytes, false);
    bool found = IsBufferHeader(bytes, decoded, header);
    ZV_FREE(bytes);
    return found;
}
