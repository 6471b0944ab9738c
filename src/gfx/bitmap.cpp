// `TBitmap` and `BitmapLoader`: images in BMP-style pixel blocks.
#include "gfx/bitmap.h"

#include <cstdint>
#include <cstring>

#include "foundation/memory_manager.h"
#include "foundation/stream.h"
#include "gfx/image_decoders.h"

namespace {

// Offsets in a block (a BMP file less its two signature bytes).
constexpr int kPixelOffsetField = 8;
constexpr int kInfoSizeField = 12;
constexpr int kWidthField = 16;
constexpr int kHeightField = 20;
constexpr int kPlanesField = 24;
constexpr int kBitsField = 26;
constexpr int kCompressionField = 28;
constexpr int kInfoHeaderSize = 40;

// Putting the value together byte by byte reads little-endian fields on any host and at any
// alignment. The casts come before the shifts so that a high p[3] is not shifted into the sign bit
// of an int.
uint32_t ReadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void WriteU32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}
void WriteU16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// The table is indexed by the format number, and its entry 0 is only a filler because formats
// start at 1. A number outside 1-7 counts as 32 bits.
int FormatBits(int format) {
    static const int kBits[8] = {0, 1, 4, 8, 15, 16, 24, 32};
    return format >= 1 && format <= 7 ? kBits[format] : 32;
}

// The inverse of FormatBits for the seven known depths. Any other depth becomes the 32-bit format,
// so a caller that must refuse odd depths has to check them first, as LoadFromStream does.
int FormatFromBits(int bits) {
    switch (bits) {
        case 1: return kBitmapFormat1;
        case 4: return kBitmapFormat4;
        case 8: return kBitmapFormat8;
        case 15: return kBitmapFormat15;
        case 16: return kBitmapFormat16;
        case 24: return kBitmapFormat24;
        default: return kBitmapFormat32;
    }
}

// Writes the headers of a block made here.
void WriteHeaders(uint8_t* block, int width, int height, int bits) {
    // Clearing all 52 bytes first leaves the file size, the reserved field, the compression and
    // the rest of the information header at 0, so only the fields that differ from 0 are written
    // below.
    std::memset(block, 0, kBitmapPixelOffset);
    WriteU32(block + kPixelOffsetField, kBitmapPixelOffset);
    WriteU32(block + kInfoSizeField, kInfoHeaderSize);
    WriteU32(block + kWidthField, static_cast<uint32_t>(width));
    WriteU32(block + kHeightField, static_cast<uint32_t>(height));
    WriteU16(block + kPlanesField, 1);
    WriteU16(block + kBitsField, static_cast<uint16_t>(bits));
}

// Both sides are limited before the product is, and the product is taken in 64 bits, so an image
// with two permitted sides but too many pixels is still refused without overflow.
bool SizeAllowed(int width, int height) {
    return width > 0 && height > 0 && width <= kImageMaxSide && height <= kImageMaxSide &&
           static_cast<int64_t>(width) * height <= kImageMaxPixels;
}

// The copy belongs to the caller, who must free it through the memory manager or hand it to a
// TBitmap. It is null when the allocation fails.
uint8_t* CopyBlock(const uint8_t* block, int64_t length) {
    auto* copy = static_cast<uint8_t*>(ZV_ALLOC(static_cast<uint64_t>(length), false));
    if (copy != nullptr) std::memcpy(copy, block, static_cast<size_t>(length));
    return copy;
}

}  // namespace

// Rows hold whole bytes: a partly used last byte still belongs to the row.
int Bitmap_Pitch(int format, int width) {
    if (width <= 0) return 0;
    switch (format) {
        // Rounds up to whole bytes: 9 pixels at 1 bit give (9 + 7) / 8 = 2 bytes, and 3 pixels at
        // 4 bits give (3 + 1) / 2 = 2.
        case kBitmapFormat1: return (width + 7) / 8;
        case kBitmapFormat4: return (width + 1) / 2;
        case kBitmapFormat8: return width;
        case kBitmapFormat15:
        case kBitmapFormat16: return width * 2;
        case kBitmapFormat24: return width * 3;
        case kBitmapFormat32: return width * 4;
        default: return 0;
    }
}

// On success *length receives the size of headers and pixels together: a 2 x 3 image takes 52 + 2
// * 3 * 4 = 76 bytes. On failure *length is left as it was, so callers must test the returned
// pointer first.
uint8_t* Bitmap_AllocBlock32(int width, int height, int64_t* length) {
    if (!SizeAllowed(width, height)) return nullptr;
    const int64_t bytes = kBitmapPixelOffset + static_cast<int64_t>(width) * height * 4;
    auto* block = static_cast<uint8_t*>(ZV_ALLOC(static_cast<uint64_t>(bytes), false));
    if (block == nullptr) return nullptr;
    WriteHeaders(block, width, height, 32);
    *length = bytes;
    return block;
}

TBitmap::~TBitmap() {
    MemoryManager::Free(m_block);
    m_block = nullptr;
    ++m_changes;
}

void TBitmap::UpdatePitch() { m_pitch = Bitmap_Pitch(m_format, m_width); }

// Sizes stay within what a decoder could have made, so pitches and block
// lengths cannot overflow.
static int ClampSide(int side) { return side < 0 ? 0 : (side > kImageMaxSide ? kImageMaxSide : side); }

void TBitmap::SetWidth(int width) {
    m_width = ClampSide(width);
    UpdatePitch();
    ++m_changes;
}

void TBitmap::SetHeight(int height) {
    m_height = ClampSide(height);
    UpdatePitch();
    ++m_changes;
}

void TBitmap::SetFormat(int format) {
    // An unknown format is ignored and does not count as a change, which keeps m_format within 1-7
    // here.
    if (format < kBitmapFormat1 || format > kBitmapFormat32) return;
    m_format = format;
    UpdatePitch();
    ++m_changes;
}

// Takes ownership of the block and frees the one held before, so the new block must not be the
// current one. The pitch is worked out last because it depends on the format and width just
// stored. The change count starts at -1, so the first change brings it to 0.
void TBitmap::TakeBlock(uint8_t* block, int64_t length, int pixelOffset, int format, int width, int height) {
    MemoryManager::Free(m_block);
    m_block = block;
    m_blockLength = length;
    m_pixels = block + pixelOffset;
    m_format = format;
    m_width = width;
    m_height = height;
    UpdatePitch();
    ++m_changes;
}

// The block is made on first lock, and made again when a change of size or
// format left the one there too small for the rows it now has to hold.
uint8_t* TBitmap::Lock(int row, uint8_t** rowPointer, int* pitch) {
    // A replacement block always has its pixels at the standard offset, whereas the test below
    // uses the current block's own offset, which may be larger for an attached block. An image of
    // 0 x 0 still gets a block, consisting of the headers alone.
    const int64_t needed = kBitmapPixelOffset + static_cast<int64_t>(m_height) * m_pitch;
    if (m_block == nullptr || (m_pixels - m_block) + static_cast<int64_t>(m_height) * m_pitch > m_blockLength) {
        auto* block = static_cast<uint8_t*>(ZV_ALLOC(static_cast<uint64_t>(needed), false));
        // The old block is kept when no new one can be had; the caller sees null for both the
        // pixels and the row.
        if (block == nullptr) {
            if (rowPointer != nullptr) *rowPointer = nullptr;
            if (pitch != nullptr) *pitch = m_pitch;
            return nullptr;
        }
        WriteHeaders(block, m_width, m_height, FormatBits(m_format));
        MemoryManager::Free(m_block);
        m_block = block;
        m_blockLength = needed;
        m_pixels = block + kBitmapPixelOffset;
        ++m_changes;
    }
    if (rowPointer != nullptr) {
        *rowPointer = row >= 0 && row < m_height ? m_pixels + static_cast<int64_t>(row) * m_pitch : nullptr;
    }
    if (pitch != nullptr) *pitch = m_pitch;
    return m_pixels;
}

// A TBitmap that has pixels is copied block and all. Another kind of image, a TBitmap without
// pixels or a failed copy passes on only its size, and this image then keeps its own format.
void TBitmap::Assign(const IBitmap* other) {
    if (other == nullptr || other == this) return;
    const auto* source = dynamic_cast<const TBitmap*>(other);
    if (source != nullptr && source->m_block != nullptr) {
        uint8_t* copy = CopyBlock(source->m_block, source->m_blockLength);
        if (copy != nullptr) {
            // Format and size are read from the copied headers, not from the source's fields, so
            // that they describe the pixels in the block. The pixel offset carries over unchanged
            // because the whole block was copied.
            TakeBlock(copy, source->m_blockLength, static_cast<int>(source->m_pixels - source->m_block),
                      FormatFromBits(ReadU16(copy + kBitsField)), static_cast<int>(ReadU32(copy + kWidthField)),
                      static_cast<int>(ReadU32(copy + kHeightField)));
            return;
        }
    }
    // Nothing to copy: the size alone, without pixels of an earlier image.
    MemoryManager::Free(m_block);
    m_block = nullptr;
    m_pixels = nullptr;
    m_blockLength = 0;
    m_width = other->GetWidth();
    m_height = other->GetHeight();
    UpdatePitch();
    ++m_changes;
}

void TBitmap::FreePixels() {
    MemoryManager::Free(m_block);
    m_block = nullptr;
    m_pixels = nullptr;
    m_blockLength = 0;
    ++m_changes;
}

// Ownership passes only on success. When this returns false the block still belongs to the caller,
// who has to free it.
bool TBitmap::Attach(uint8_t* block, int64_t length) {
    if (block == nullptr || length < kBitmapPixelOffset) return false;
    const uint32_t offset = ReadU32(block + kPixelOffsetField);
    const int width = static_cast<int>(ReadU32(block + kWidthField));
    const int height = static_cast<int>(ReadU32(block + kHeightField));
    if (offset < kBitmapPixelOffset || !SizeAllowed(width, height)) return false;
    // The sum is taken in 64 bits, so a huge offset from the header cannot wrap around and pass.
    // Once it holds, the offset lies within the block.
    if (static_cast<int64_t>(offset) + static_cast<int64_t>(width) * height * 4 > length) return false;
    TakeBlock(block, length, static_cast<int>(offset), kBitmapFormat32, width, height);
    return true;
}

// A BMP file's rows are padded to four bytes and stored bottom row first
// unless the height is negative; the block made here holds them unpadded,
// top row first. Compressed images other than bit fields are refused.
bool TBitmap::LoadFromStream(CStream* stream) {
    if (stream == nullptr) return false;
    const int64_t start = stream->GetPosition();
    const int64_t size = stream->GetSize();
    // The stream must still hold the signature and a full set of headers, 2 + 52 = 54 bytes,
    // before any field is read. The fields are read straight from the stream's data, so a refused
    // image leaves the stream's position where it was.
    if (start < 0 || start >= size || size - start < 2 + kBitmapPixelOffset) return false;
    const uint8_t* file = stream->GetData() + start;
    if (ReadU16(file) != 19778) return false;  // "BM"
    const uint8_t* rest = file + 2;
    const int64_t restLength = size - start - 2;

    const uint32_t offset = ReadU32(rest + kPixelOffsetField);
    const uint32_t infoSize = ReadU32(rest + kInfoSizeField);
    const int width = static_cast<int>(ReadU32(rest + kWidthField));
    const int storedHeight = static_cast<int>(ReadU32(rest + kHeightField));
    const int bits = ReadU16(rest + kBitsField);
    const uint32_t compression = ReadU32(rest + kCompressionField);
    // INT32_MIN is refused because its negation below would overflow an int.
    if (infoSize < kInfoHeaderSize || storedHeight == INT32_MIN) return false;
    const bool bottomUp = storedHeight > 0;
    const int height = bottomUp ? storedHeight : -storedHeight;
    if (!SizeAllowed(width, height)) return false;
    if (compression != 0 && !(compression == 3 && (bits == 16 || bits == 32))) return false;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 15 && bits != 16 && bits != 24 && bits != 32) return false;

    const int format = FormatFromBits(bits);
    const int pitch = Bitmap_Pitch(format, width);
    // Rows in the file are rounded up to 32-bit units: 3 pixels at 24 bits are 72 bits, and (72 +
    // 31) / 32 * 4 = 12 bytes, against an unpadded pitch of 9. The check that follows asks for
    // full strides for all rows but the last, which needs only its pitch, so a file that lacks the
    // final padding is accepted.
    const int64_t fileStride = (static_cast<int64_t>(width) * bits + 31) / 32 * 4;
    // The pixel offset counts from the "BM" signature.
    if (offset < 2 + kBitmapPixelOffset || static_cast<int64_t>(offset) - 2 + fileStride * (height - 1) + pitch >
                                               restLength) {
        return false;
    }
    const int64_t length = kBitmapPixelOffset + static_cast<int64_t>(pitch) * height;
    auto* block = static_cast<uint8_t*>(ZV_ALLOC(static_cast<uint64_t>(length), false));
    if (block == nullptr) return false;
    WriteHeaders(block, width, height, bits);
    // The offset counts from the signature but rest begins after it, hence the 2 taken off.
    const uint8_t* pixels = rest + (offset - 2);
    for (int y = 0; y < height; ++y) {
        // In a bottom-up file of 3 rows, output row 0 comes from file row 2 and output row 2 from
        // file row 0.
        const int fileRow = bottomUp ? height - 1 - y : y;
        std::memcpy(block + kBitmapPixelOffset + static_cast<int64_t>(y) * pitch, pixels + fileRow * fileStride,
                    static_cast<size_t>(pitch));
    }
    TakeBlock(block, length, kBitmapPixelOffset, format, width, height);
    // A loaded image uses up the stream: the position moves to its end, whatever follows the
    // pixels.
    stream->SetPosition(size);
    return true;
}

BitmapLoader::~BitmapLoader() { MemoryManager::Free(m_block); }

// Every call copies the block, so the images handed out share no pixels with each other or with
// the loader and may outlive it.
TBitmap* BitmapLoader::GetImage(int n) const {
    if (n < 0 || n >= m_count || m_block == nullptr) return nullptr;
    uint8_t* copy = CopyBlock(m_block, m_blockLength);
    if (copy == nullptr) return nullptr;
    auto* image = new TBitmap();
    // Attach did not take the copy when it fails, so it is freed here separately from the image.
    if (!image->Attach(copy, m_blockLength)) {
        MemoryManager::Free(copy);
        delete image;
        return nullptr;
    }
    return image;
}

// The loader itself is always returned. Missing pixels, a refused size or a failed allocation show
// up only as an image count of 0, for which GetImage gives null.
BitmapLoader* BitmapLoader_CreateFromRGBA(const uint8_t* pixels, int width, int height) {
    auto* loader = new BitmapLoader();
    if (pixels == nullptr) return loader;
    int64_t length = 0;
    uint8_t* block = Bitmap_AllocBlock32(width, height, &length);
    if (block == nullptr) return loader;
    // The length less the headers is exactly width * height * 4, the number of bytes the caller's
    // pixels must hold.
    std::memcpy(block + kBitmapPixelOffset, pixels, static_cast<size_t>(length - kBitmapPixelOffset));
    loader->m_block = block;
    loader->m_blockLength = length;
    loader->m_count = 1;
    return loader;
}

TBitmap* TBitmap_Create() { return new TBitmap(); }
