#include "foundation/stream.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "foundation/file_utils.h"

namespace {

constexpr int kZlibStep = 16384;
constexpr int64_t kMaxBlockLength = 0x7FFFFFFF;  // lengths are stored in 4 bytes

// zlib's working memory comes from the memory manager.
voidpf ZAlloc(voidpf, uInt items, uInt size) {
    uint64_t bytes = uint64_t(items) * uint64_t(size);
    return MemoryManager::Alloc(bytes, __FILE__, __LINE__, false);
}
void ZFree(voidpf, voidpf block) { MemoryManager::Free(block); }

void PutLE(uint8_t* out, uint64_t value, int width) {
    for (int i = 0; i < width; ++i) out[i] = uint8_t(value >> (8 * i));
}
uint64_t GetLE(const uint8_t* in, int width) {
    uint64_t v = 0;
    for (int i = 0; i < width; ++i) v |= uint64_t(in[i]) << (8 * i);
    return v;
}

int HexValue(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    return -1;
}

}  // namespace

CStream::CStream(int64_t initialSize) : m_external(false), m_size(0), m_position(0), m_data(nullptr) {
    if (initialSize > 0) {
        m_data = static_cast<uint8_t*>(MemoryManager::Alloc(uint64_t(initialSize), __FILE__, __LINE__, true));
        if (m_data) m_size = initialSize;
    }
}

CStream::~CStream() {
    if (!m_external) MemoryManager::Free(m_data);
}

void CStream::FreeData() {
    if (!m_external) MemoryManager::Free(m_data);
    m_data = nullptr;
    m_size = 0;
}

void CStream::Wrap(void* data, int64_t length) {
    // A stream that owned its bytes would otherwise leak them now and later
    // free the outside bytes as if they were its own.
    if (!m_external) MemoryManager::Free(m_data);
    m_external = true;
    m_data = static_cast<uint8_t*>(data);
    m_size = (data && length > 0) ? length : 0;
    m_position = 0;
}

int64_t CStream::Seek(int64_t offset, int origin) {
    switch (origin) {
        case 0: m_position = offset; break;
        case 1: m_position += offset; break;
        case 2: m_position = m_size + offset; break;
        default: break;
    }
    return m_position;
}

bool CStream::TakeOwnership() {
    if (!m_external) return true;
    uint8_t* own = nullptr;
    if (m_data && m_size > 0) {
        own = static_cast<uint8_t*>(MemoryManager::Alloc(uint64_t(m_size), __FILE__, __LINE__, false));
        if (!own) return false;
        memcpy(own, m_data, size_t(m_size));
    } else {
        m_size = 0;
    }
    m_data = own;
    m_external = false;
    return true;
}

bool CStream::Grow(int64_t n) {
    if (n <= 0) return true;
    if (m_position < 0) return false;  // nowhere to put the bytes
    if (m_size - m_position >= n) return true;
    if (n > INT64_MAX / 2 - m_position) return false;
    // Outside bytes cannot be grown in place; the stream moves to a copy of its own.
    if (!TakeOwnership()) return false;
    int64_t newSize = m_size * 2;
    if (newSize < m_position + n) newSize = m_position + n;
    void* grown = MemoryManager::ReAlloc(m_data, uint64_t(newSize), __FILE__, __LINE__);
    if (!grown) return false;
    m_data = static_cast<uint8_t*>(grown);
    // The block may be larger than the size we tracked (after FromHex or a
    // decompression), so zero the new range ourselves rather than trust it.
    memset(m_data + m_size, 0, size_t(newSize - m_size));
    m_size = newSize;
    return true;
}

bool CStream::CanRead(int64_t width) {
    if (!m_data || m_position < 0 || m_position >= m_size) return false;
    if (m_size - m_position < width) {
        m_position = m_size;
        return false;
    }
    return true;
}

int32_t CStream::ReadInteger() {
    if (!CanRead(4)) return 0;
    uint32_t v = uint32_t(GetLE(m_data + m_position, 4));
    m_position += 4;
    return int32_t(v);
}

int64_t CStream::ReadInt64() {
    if (!CanRead(8)) return 0;
    uint64_t v = GetLE(m_data + m_position, 8);
    m_position += 8;
    return int64_t(v);
}

double CStream::ReadDouble() {
    if (!CanRead(8)) return 0.0;
    uint64_t bits = GetLE(m_data + m_position, 8);
    m_position += 8;
    double d;
    memcpy(&d, &bits, sizeof d);
    return d;
}

bool CStream::ReadBoolean() {
    if (!CanRead(4)) return false;
    const uint8_t* p = m_data + m_position;
    m_position += 4;
    return (p[0] | p[1] | p[2] | p[3]) != 0;
}

char* CStream::ReadString() {
    if (!CanRead(4)) return nullptr;
    int32_t length = ReadInteger();
    if (length == 0) return nullptr;
    if (length < 0) {  // damaged length: nothing sensible follows
        m_position = m_size;
        return nullptr;
    }
    // The stored length is not trusted: only the bytes that exist are taken,
    // and only they are allocated for.
    int64_t n = m_size - m_position;
    if (n > length) n = length;
    char* text = static_cast<char*>(MemoryManager::Alloc(uint64_t(n) + 1, __FILE__, __LINE__, true));
    if (text) memcpy(text, m_data + m_position, size_t(n));
    m_position += n;
    return text;
}

void CStream::ReadString(char** out) {
    if (out) *out = ReadString();
}

int64_t CStream::ReadBytes(void* destination, int64_t n) {
    if (!destination || !m_data || m_position < 0) return 0;
    int64_t count = m_size - m_position;
    if (count > n) count = n;
    if (count <= 0) return 0;
    memcpy(destination, m_data + m_position, size_t(count));
    m_position += count;
    return count;
}

CStream* CStream::ReadStream() {
    CStream* stream = new (std::nothrow) CStream(0);
    if (!stream) return nullptr;
    if (!CanRead(4)) return stream;
    int32_t length = ReadInteger();
    if (length < 0) {
        m_position = m_size;
        return stream;
    }
    if (length > 0) stream->CopyFrom(this, length, false);
    stream->m_position = 0;
    return stream;
}

void CStream::SkipBlock() {
    if (!CanRead(4)) return;
    int32_t length = ReadInteger();
    if (length < 0 || length > m_size - m_position)
        m_position = m_size;
    else
        m_position += length;
}

int64_t CStream::WriteBytes(const void* source, int64_t n) {
    if (!source || n <= 0) return 0;
    if (!Grow(n)) return 0;
    memcpy(m_data + m_position, source, size_t(n));
    m_position += n;
    return n;
}

void CStream::WriteInteger(int32_t value) {
    uint8_t b[4];
    PutLE(b, uint32_t(value), 4);
    WriteBytes(b, 4);
}

void CStream::WriteInt64(int64_t value) {
    uint8_t b[8];
    PutLE(b, uint64_t(value), 8);
    WriteBytes(b, 8);
}

void CStream::WriteDouble(double value) {
    uint64_t bits;
    memcpy(&bits, &value, sizeof bits);
    uint8_t b[8];
    PutLE(b, bits, 8);
    WriteBytes(b, 8);
}

void CStream::WriteBoolean(bool value) {
    uint8_t b[4] = {uint8_t(value ? 1 : 0), 0, 0, 0};
    WriteBytes(b, 4);
}

void CStream::WriteString(const char* text) {
    size_t length = text ? strlen(text) : 0;
    if (length > size_t(kMaxBlockLength)) return;  // cannot be described by its length word
    // Room for the length and the bytes first, so a failed growth leaves no
    // length without its text.
    if (!Grow(4 + int64_t(length))) return;
    WriteInteger(int32_t(length));
    WriteBytes(text, int64_t(length));
}

int64_t CStream::Reserve(int64_t n) {
    if (n <= 0) return 0;
    return Grow(n) ? n : 0;
}

int64_t CStream::CopyFrom(CStream* source, int64_t count, bool wrap) {
    if (!source || source == this || count < 0) return 0;

    if (count == 0) {
        // The bytes are copied, so the stream owns what it holds from now on.
        if (!TakeOwnership()) return 0;
        int64_t n = source->m_data ? source->m_size : 0;
        if (n > 0) {
            if (!Grow(n)) return 0;
            memcpy(m_data + m_position, source->m_data, size_t(n));
            m_position += n;
        }
        source->m_position = source->m_size;
        return n > 0 ? n : 0;
    }

    // The view or copy never reaches past the source's data.
    int64_t available = (source->m_data && source->m_position >= 0) ? source->m_size - source->m_position : 0;
    int64_t n = count < available ? count : available;

    if (wrap) {
        if (n <= 0) return 0;
        if (!m_external) MemoryManager::Free(m_data);
        m_external = true;
        m_data = source->m_data + source->m_position;
        m_size = n;
        m_position = n;
        source->m_position += n;
        return n;
    }

    if (!TakeOwnership()) return 0;
    if (n <= 0) return 0;
    if (!Grow(n)) return 0;
    memcpy(m_data + m_position, source->m_data + source->m_position, size_t(n));
    m_position += n;
    source->m_position += n;
    return n;
}

void CStream::LoadFromFile(const char* path, int64_t skip) {
    FreeData();
    m_external = false;  // whatever is loaded is the stream's own
    if (!path) return;
    int length = 0;
    unsigned char* file = LoadSave_SaveFileExists(path) ? LoadSave_ReadSaveFile(path, &length)
                                                        : LoadSave_ReadBundleFile(path, &length);
    if (!file) return;
    if (skip < 0) skip = 0;
    if (skip >= length) {  // nothing left after the skipped bytes
        MemoryManager::Free(file);
        return;
    }
    if (skip == 0) {  // the file block is already a memory-manager block of our own
        m_data = file;
        m_size = length;
        return;
    }
    int64_t size = length - skip;
    m_data = static_cast<uint8_t*>(MemoryManager::Alloc(uint64_t(size), __FILE__, __LINE__, true));
    if (m_data) {
        memcpy(m_data, file + skip, size_t(size));
        m_size = size;
    }
    MemoryManager::Free(file);
}

void CStream::SaveToFile(const char* path) {
    if (!m_data || !path) return;
    int64_t n = m_position;
    if (n > m_size) n = m_size;
    if (n < 0) n = 0;
    FILE* f = fopen(path, "wb");
    if (!f) return;
    if (n > 0) fwrite(m_data, 1, size_t(n), f);
    fclose(f);
}

char* CStream::ToHex() {
    static const char kDigits[] = "0123456789ABCDEF";
    int64_t n = m_position;
    if (n > m_size) n = m_size;  // only bytes that exist
    if (n < 1 || !m_data) return nullptr;
    char* text = static_cast<char*>(MemoryManager::Alloc(uint64_t(n) * 2 + 1, __FILE__, __LINE__, false));
    if (!text) return nullptr;
    for (int64_t i = 0; i < n; ++i) {
        text[i * 2] = kDigits[m_data[i] >> 4];
        text[i * 2 + 1] = kDigits[m_data[i] & 0x0F];
    }
    text[n * 2] = '\0';
    return text;
}

void CStream::FromHex(const char* text) {
    if (!text || !*text) return;
    // The text decides the size: only its leading run of valid pairs counts.
    // The second character is looked at only when the first is a digit, so the
    // scan never passes the terminator.
    int64_t digits = 0;
    while (HexValue(text[digits]) >= 0 && HexValue(text[digits + 1]) >= 0) digits += 2;
    int64_t bytes = digits / 2;

    if (m_external) {  // the decoded bytes replace the view; the outside bytes stay untouched
        m_data = nullptr;
        m_size = 0;
        m_external = false;
    }
    if (bytes > m_size || !m_data) {
        void* grown = MemoryManager::ReAlloc(m_data, uint64_t(bytes > 0 ? bytes : 1), __FILE__, __LINE__);
        if (!grown) return;
        m_data = static_cast<uint8_t*>(grown);
    }
    m_size = bytes;
    m_position = 0;
    for (int64_t i = 0; i < bytes; ++i)
        m_data[i] = uint8_t((HexValue(text[i * 2]) << 4) | HexValue(text[i * 2 + 1]));
}

void CStream::WriteCompressedStream(CStream* source) {
    if (!source || source == this) return;
    int64_t savedPosition = source->m_position;
    source->m_position = 0;

    z_stream zs;
    memset(&zs, 0, sizeof zs);
    zs.zalloc = ZAlloc;
    zs.zfree = ZFree;
    if (deflateInit(&zs, Z_DEFAULT_COMPRESSION) != Z_OK) {
        source->m_position = savedPosition;
        return;
    }

    CStream packed(0);
    uint8_t out[kZlibStep];
    int64_t total = source->m_data ? source->m_size : 0;
    int64_t at = 0;
    bool ok = true;
    int flush;
    do {
        int64_t piece = total - at;
        if (piece > kZlibStep) piece = kZlibStep;
        zs.next_in = source->m_data ? source->m_data + at : nullptr;
        zs.avail_in = uInt(piece);
        at += piece;
        flush = at >= total ? Z_FINISH : Z_NO_FLUSH;
        do {
            zs.next_out = out;
            zs.avail_out = kZlibStep;
            if (deflate(&zs, flush) == Z_STREAM_ERROR) {
                ok = false;
                break;
            }
            int64_t have = kZlibStep - zs.avail_out;
            if (have > 0 && packed.WriteBytes(out, have) != have) ok = false;
        } while (ok && zs.avail_out == 0);
    } while (ok && flush != Z_FINISH);
    deflateEnd(&zs);

    // The block length is the packed stream's capacity, not the compressed
    // length: the zero excess is part of the stored form. Room is made for the
    // whole block first so that a failure stores nothing.
    int64_t length = packed.m_size;
    if (ok && length <= kMaxBlockLength && Reserve(4 + length) == 4 + length) {
        WriteInteger(int32_t(length));
        if (length > 0) WriteBytes(packed.m_data, length);
    }
    source->m_position = savedPosition;
}

CStream* CStream::ZDecompressStream() {
    int32_t length = CanRead(4) ? ReadInteger() : 0;
    MainConsole->Output("ZDecompressStream %d\n", length);
    if (length <= 0) {
        if (length < 0) m_position = m_size;
        return nullptr;
    }
    if (length > m_size - m_position) {  // the block claims more bytes than there are
        m_position = m_size;
        return nullptr;
    }
    CStream input(0);
    input.Wrap(m_data + m_position, length);
    m_position += length;

    z_stream zs;
    memset(&zs, 0, sizeof zs);
    zs.zalloc = ZAlloc;
    zs.zfree = ZFree;
    if (inflateInit(&zs) != Z_OK) return nullptr;

    CStream* output = new (std::nothrow) CStream(0);
    bool ok = output != nullptr;
    uint8_t out[kZlibStep];
    int ret = Z_OK;
    while (ok && ret != Z_STREAM_END) {
        int64_t piece = input.m_size - input.m_position;
        if (piece > kZlibStep) piece = kZlibStep;
        if (piece <= 0) {  // the input ended before the zlib stream did
            ok = false;
            break;
        }
        zs.next_in = input.m_data + input.m_position;
        zs.avail_in = uInt(piece);
        input.m_position += piece;
        do {
            zs.next_out = out;
            zs.avail_out = kZlibStep;
            ret = inflate(&zs, Z_NO_FLUSH);
            if (ret == Z_NEED_DICT || ret == Z_DATA_ERROR || ret == Z_MEM_ERROR || ret == Z_STREAM_ERROR) {
                ok = false;
                break;
            }
            int64_t have = kZlibStep - zs.avail_out;
            if (have > 0 && output->WriteBytes(out, have) != have) ok = false;
        } while (ok && zs.avail_out == 0 && ret != Z_STREAM_END);
    }
    inflateEnd(&zs);

    if (!ok) {
        delete output;
        return nullptr;
    }
    // The size is what was inflated, not the capacity the growth left behind:
    // once rewound, the caller has no other way to know the length.
    output->m_size = output->m_position;
    output->m_position = 0;
    MainConsole->Output("Done ZDecompressStream\n");
    return output;
}

void CStream::Unscramble(uint32_t seed, int64_t start, int64_t count) {
    if (!m_data) return;
    if (start < 0) start = 0;
    if (start >= m_size) return;
    int64_t end = (count <= 0 || count > m_size - start) ? m_size : start + count;

    // Identity, then seed-driven exchanges of neighbouring entries; the stored
    // bytes went through this table, so its inverse restores them.
    constexpr int kExchanges = 1024;
    uint8_t table[256];
    for (int i = 0; i < 256; ++i) table[i] = uint8_t(i);
    uint32_t state = seed;
    for (int i = 0; i < kExchanges; ++i) {
        state = state * 1664525u + 1013904223u;
        int j = int(state >> 24);
        uint8_t t = table[j];
        table[j] = table[(j + 1) & 0xFF];
        table[(j + 1) & 0xFF] = t;
    }
    uint8_t inverse[256];
    for (int i = 0; i < 256; ++i) inverse[table[i]] = uint8_t(i);

    for (int64_t i = start; i < end; ++i) m_data[i] = inverse[m_data[i]];
}
