// TBitmap and BitmapLoader: the pixel block layout, pitches, locking,
// copying, attaching, BMP loading and the loader's images.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "foundation/memory_manager.h"
#include "foundation/stream.h"
#include "gfx/bitmap.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Built byte by byte, so it reads little-endian at any alignment. The top byte is cast before
// shifting because 0x80 << 24 would not fit a signed int.
uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

TEST(TBitmap, NewImageIsEmptyThirtyTwoBit) {
    std::unique_ptr<TBitmap> image(TBitmap_Create());
    EXPECT_EQ(image->GetFormat(), kBitmapFormat32);
    EXPECT_EQ(image->GetWidth(), 0);
    EXPECT_EQ(image->GetHeight(), 0);
    EXPECT_EQ(image->GetBlock(), nullptr);
    EXPECT_EQ(image->GetChangeCount(), -1);
    EXPECT_EQ(image->GetDeferredSource(), nullptr);
}

TEST(TBitmap, PitchFollowsFormatAndWidth) {
    struct Case {
        // Pitch is the row's bits rounded up to whole bytes, with no padding to four bytes as in a
        // BMP file. Ten 1-bit pixels need 2 bytes, and five 4-bit pixels are 20 bits, so 3 bytes.
        int format, width, pitch;
    } cases[] = {
        {kBitmapFormat1, 16, 2}, {kBitmapFormat1, 10, 2}, {kBitmapFormat4, 10, 5}, {kBitmapFormat4, 5, 3},
        {kBitmapFormat8, 10, 10}, {kBitmapFormat15, 10, 20}, {kBitmapFormat16, 10, 20}, {kBitmapFormat24, 10, 30},
        {kBitmapFormat32, 10, 40},
    };
    for (const Case& c : cases) {
        TBitmap image;
        image.SetFormat(c.format);
        image.SetWidth(c.width);
        EXPECT_EQ(image.GetPitch(), c.pitch) << "format " << c.format << " width " << c.width;
    }
    TBitmap image;
    image.SetFormat(9);  // not a format: ignored
    EXPECT_EQ(image.GetFormat(), kBitmapFormat32);
}

TEST(TBitmap, LockMakesABlockWithBmpHeaders) {
    TBitmap image;
    image.SetFormat(kBitmapFormat24);
    image.SetWidth(5);
    image.SetHeight(3);
    uint8_t* row = nullptr;
    int pitch = 0;
    // Row 2 starts two pitches into the pixels: 2 * 15 = 30.
    uint8_t* pixels = image.Lock(2, &row, &pitch);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pitch, 15);
    EXPECT_EQ(row, pixels + 30);
    const uint8_t* block = image.GetBlock();
    // The 40-byte information header starts at byte 12, so pixels begin at 12 + 40 = 52.
    EXPECT_EQ(pixels, block + 52);
    EXPECT_EQ(image.GetBlockLength(), 52 + 3 * 15);
    EXPECT_EQ(U32(block + 8), 52u);   // pixel offset
    EXPECT_EQ(U32(block + 12), 40u);  // information header size
    EXPECT_EQ(U32(block + 16), 5u);
    EXPECT_EQ(U32(block + 20), 3u);
    EXPECT_EQ(U16(block + 24), 1);
    EXPECT_EQ(U16(block + 26), 24);
    EXPECT_EQ(U32(block + 28), 0u);

    // The same block on the next lock; rows outside the image have no pointer.
    EXPECT_EQ(image.Lock(3, &row, &pitch), pixels);
    EXPECT_EQ(row, nullptr);
    EXPECT_EQ(image.Lock(-1, &row, &pitch), pixels);
    EXPECT_EQ(row, nullptr);

    // Grown past its block, the image gets one that holds every row.
    image.SetHeight(50);
    // Fifty rows need 52 + 750 = 802 bytes where the first block had 97. The old pixel pointer
    // must not be used after this lock.
    uint8_t* grown = image.Lock(49, &row, &pitch);
    ASSERT_NE(grown, nullptr);
    EXPECT_GE(image.GetBlockLength(), 52 + 50 * 15);
    // Fills pixel bytes 735 to 749, the very end of the last row, so the block must really reach
    // that far.
    std::memset(row, 0xAB, size_t(pitch));
}

TEST(TBitmap, CopyAttachAndFree) {
    TBitmap source;
    source.SetWidth(2);
    source.SetHeight(2);
    uint8_t* row = nullptr;
    int pitch = 0;
    uint8_t* pixels = source.Lock(0, &row, &pitch);
    for (int i = 0; i < 16; ++i) pixels[i] = uint8_t(i * 3);

    TBitmap copy;
    // Starts in another format so that the 32-bit result below can only come from Assign.
    copy.SetFormat(kBitmapFormat8);
    // Read after SetFormat, so a rise can be put down to Assign alone.
    const int changes = copy.GetChangeCount();
    copy.Assign(&source);
    EXPECT_GT(copy.GetChangeCount(), changes);
    EXPECT_EQ(copy.GetFormat(), kBitmapFormat32);
    EXPECT_EQ(copy.GetWidth(), 2);
    EXPECT_EQ(copy.GetHeight(), 2);
    EXPECT_EQ(copy.GetPitch(), 8);
    ASSERT_NE(copy.GetPixels(), nullptr);
    // Different addresses with equal bytes show a deep copy: writing to one image leaves the other
    // unchanged.
    EXPECT_NE(copy.GetPixels(), source.GetPixels());
    EXPECT_EQ(0, std::memcmp(copy.GetPixels(), source.GetPixels(), 16));

    // A copy of an image without pixels takes only its size.
    TBitmap sizeOnly;
    sizeOnly.SetWidth(7);
    sizeOnly.SetHeight(4);
    // The copy still holds the 2 x 2 pixels here. Assign has to drop them, or a 7 x 4 image would
    // sit on a 16-byte pixel area.
    copy.Assign(&sizeOnly);
    EXPECT_EQ(copy.GetBlock(), nullptr);
    EXPECT_EQ(copy.GetWidth(), 7);
    EXPECT_EQ(copy.GetHeight(), 4);

    // Attach takes over a 32-bit block made elsewhere.
    int64_t length = 0;
    uint8_t* block = Bitmap_AllocBlock32(3, 1, &length);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(length, 52 + 12);
    TBitmap attached;
    attached.SetFormat(kBitmapFormat8);
    // On success the image owns the block, so the test never frees it itself; FreePixels below
    // does, and `block` is dangling after that.
    ASSERT_TRUE(attached.Attach(block, length));
    EXPECT_EQ(attached.GetFormat(), kBitmapFormat32);
    EXPECT_EQ(attached.GetWidth(), 3);
    EXPECT_EQ(attached.GetPitch(), 12);
    EXPECT_EQ(attached.GetPixels(), block + 52);
    attached.FreePixels();
    EXPECT_EQ(attached.GetBlock(), nullptr);

    // A block too short for what its header says is refused (and not taken).
    int64_t shortLength = 0;
    uint8_t* shortBlock = Bitmap_AllocBlock32(4, 4, &shortLength);
    // A 4 x 4 block is 52 + 64 = 116 bytes, so 115 is one short. The 20-byte length below ends
    // just before the height field at byte 20.
    EXPECT_FALSE(attached.Attach(shortBlock, shortLength - 1));
    EXPECT_FALSE(attached.Attach(shortBlock, 20));
    // Ownership moves only when Attach succeeds, so after both refusals the caller still has to
    // free the block.
    MemoryManager::Free(shortBlock);
}

// A BMP file image of width x height at `bits`, rows padded to four bytes,
// bottom row first (or top first for a negative height).
Bytes MakeBmp(int width, int height, int bits, const std::vector<Bytes>& topDownRows) {
    // Rounds the row up to 32-bit units: 2 pixels at 24 bits give (48 + 31) / 32 * 4 = 8 bytes, 6
    // of colour and 2 of zero padding.
    const int stride = (width * bits + 31) / 32 * 4;
    const int rows = height < 0 ? -height : height;
    Bytes file(54 + size_t(stride) * rows, 0);
    // memcpy because fields such as the one at byte 2 are not aligned for a 32-bit write. It
    // stores host byte order, which matches the file format on a little-endian machine.
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&file[at], &v, 4); };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, uint32_t(file.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(width));
    put32(22, uint32_t(height));
    file[26] = 1;
    file[28] = uint8_t(bits);
    for (int y = 0; y < rows; ++y) {
        // With three rows and a positive height, top row 0 lands in file row 2; a negative height
        // keeps the order.
        const int fileRow = height > 0 ? rows - 1 - y : y;
        std::memcpy(&file[54 + size_t(fileRow) * stride], topDownRows[y].data(), topDownRows[y].size());
    }
    return file;
}

TEST(TBitmap, LoadsBmpRowsTopFirstWithoutPadding) {
    const std::vector<Bytes> rows = {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}, {13, 14, 15, 16, 17, 18}};
    for (int sign : {1, -1}) {
        SCOPED_TRACE(sign > 0 ? "bottom-up" : "top-down");
        Bytes file = MakeBmp(2, 3 * sign, 24, rows);
        CStream stream;
        stream.Wrap(file.data(), int64_t(file.size()));
        TBitmap image;
        ASSERT_TRUE(image.LoadFromStream(&stream));
        EXPECT_EQ(image.GetFormat(), kBitmapFormat24);
        EXPECT_EQ(image.GetWidth(), 2);
        EXPECT_EQ(image.GetHeight(), 3);
        EXPECT_EQ(image.GetPitch(), 6);
        for (int y = 0; y < 3; ++y) {
            // Rows are 6 bytes apart in the image but 8 in the file, so loading has to skip the
            // padding.
            EXPECT_EQ(Bytes(image.GetPixels() + y * 6, image.GetPixels() + y * 6 + 6), rows[y]) << "row " << y;
        }
    }

    const Bytes good = MakeBmp(2, 3, 24, rows);
    Bytes notBmp = good;
    notBmp[0] = 'X';
    Bytes compressed = good;
    compressed[30] = 1;
    Bytes hugeWidth = good;
    // Byte 21 is the top byte of the width, making it 0x7F000002. Three bytes per pixel at that
    // width no longer fit in 32 bits.
    hugeWidth[21] = 0x7F;
    struct Case {
        const char* name;
        Bytes data;
    } cases[] = {
        {"empty", {}},
        {"no signature", notBmp},
        {"cut in the pixels", Bytes(good.begin(), good.end() - 3)},
        {"cut in the header", Bytes(good.begin(), good.begin() + 30)},
        {"compressed", compressed},
        {"huge width", hugeWidth},
    };
    // The pixel cut drops 3 of 78 bytes: two of padding and the last colour byte of the top row,
    // which is stored last.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes data = c.data;
        CStream stream;
        // An empty vector may have a null data pointer, so that case loads from a stream that was
        // never wrapped.
        if (!data.empty()) stream.Wrap(data.data(), int64_t(data.size()));
        TBitmap image;
        EXPECT_FALSE(image.LoadFromStream(&stream));
        EXPECT_EQ(image.GetBlock(), nullptr);
    }
}

TEST(BitmapLoader, HandsOutCopiesOfItsOneImage) {
    const Bytes rgba = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    std::unique_ptr<BitmapLoader> loader(BitmapLoader_CreateFromRGBA(rgba.data(), 3, 1));
    ASSERT_NE(loader, nullptr);
    EXPECT_EQ(loader->Query(), 0);
    EXPECT_EQ(loader->GetImageCount(), 1);
    // Each call returns a separate image that the caller must delete.
    std::unique_ptr<TBitmap> first(loader->GetImage(0));
    std::unique_ptr<TBitmap> second(loader->GetImage(0));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first->GetPixels(), second->GetPixels());
    EXPECT_EQ(first->GetFormat(), kBitmapFormat32);
    EXPECT_EQ(first->GetWidth(), 3);
    EXPECT_EQ(first->GetHeight(), 1);
    EXPECT_EQ(first->GetPitch(), 12);
    EXPECT_EQ(Bytes(first->GetPixels(), first->GetPixels() + 12), rgba);
    EXPECT_EQ(loader->GetImage(1), nullptr);
    EXPECT_EQ(loader->GetImage(-1), nullptr);

    // The source holds only 12 bytes, so a width of 100000 has to be refused before any pixel is
    // read. Refusal still yields a loader object, just one with no image.
    for (auto [w, h] : {std::pair{0, 4}, std::pair{4, -1}, std::pair{100000, 1}}) {
        std::unique_ptr<BitmapLoader> empty(BitmapLoader_CreateFromRGBA(rgba.data(), w, h));
        EXPECT_EQ(empty->GetImageCount(), 0);
        EXPECT_EQ(empty->GetImage(0), nullptr);
    }
    // The size is valid here, so the null pixel pointer alone leaves the loader without an image.
    std::unique_ptr<BitmapLoader> none(BitmapLoader_CreateFromRGBA(nullptr, 1, 1));
    EXPECT_EQ(none->GetImageCount(), 0);
}

}  // namespace
