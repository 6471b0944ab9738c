// The two image classes that carry pixels between subsystems: `TBitmap`, an
// image with a pixel format, and `BitmapLoader`, a holder that hands out a
// decoded image as `TBitmap` objects.
//
// Both keep their pixels in a block laid out as a BMP file without its "BM"
// signature: u32 file size (not set), u32 reserved, u32 pixel offset, the
// 40-byte information header {size 40, width, height, planes 1, bits per
// pixel, compression 0, the rest 0}, then the pixels at the pixel offset.
// Blocks made here hold their pixels top row first at offset 52, rows
// without padding.
#pragma once
#include <cstdint>

class CStream;

// Pixel formats: bits per pixel 1, 4, 8, 15, 16, 24 and 32 (RGBA).
enum : int {
    kBitmapFormat1 = 1,
    kBitmapFormat4 = 2,
    kBitmapFormat8 = 3,
    kBitmapFormat15 = 4,
    kBitmapFormat16 = 5,
    kBitmapFormat24 = 6,
    kBitmapFormat32 = 7,
};

// Offset of the pixels in blocks made here, and the byte length of the
// headers before them.
constexpr int kBitmapPixelOffset = 52;

class IBitmap {
public:
    virtual ~IBitmap() = default;
    // A Windows BMP image (signature "BM") from the stream's position on.
    virtual bool LoadFromStream(CStream* stream) = 0;
    virtual void SetWidth(int width) = 0;
    virtual int GetWidth() const = 0;
    virtual void SetHeight(int height) = 0;
    virtual int GetHeight() const = 0;
    virtual void SetFormat(int format) = 0;
    virtual int GetFormat() const = 0;
    // The pixels (made when there are none); *rowPointer is the start of the
    // row (null for a row outside the image) and *pitch the bytes a row.
    virtual uint8_t* Lock(int row, uint8_t** rowPointer, int* pitch) = 0;
    virtual void Unlock() = 0;
    // Becomes a copy of another image.
    virtual void Assign(const IBitmap* other) = 0;
    virtual void FreePixels() = 0;
    // The source an image would be read from later; never one here.
    virtual void* GetDeferredSource() const = 0;
    // Takes over a 32-bit block of `length` bytes made by the memory manager.
    virtual bool Attach(uint8_t* block, int64_t length) = 0;
};

class TBitmap : public IBitmap {
public:
    TBitmap() = default;
    ~TBitmap() override;
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    bool LoadFromStream(CStream* stream) override;
    void SetWidth(int width) override;
    int GetWidth() const override { return m_width; }
    void SetHeight(int height) override;
    int GetHeight() const override { return m_height; }
    void SetFormat(int format) override;
    int GetFormat() const override { return m_format; }
    uint8_t* Lock(int row, uint8_t** rowPointer, int* pitch) override;
    void Unlock() override {}
    void Assign(const IBitmap* other) override;
    void FreePixels() override;
    void* GetDeferredSource() const override { return nullptr; }
    bool Attach(uint8_t* block, int64_t length) override;

    int GetPitch() const { return m_pitch; }
    const uint8_t* GetBlock() const { return m_block; }
    int64_t GetBlockLength() const { return m_blockLength; }
    uint8_t* GetPixels() const { return m_pixels; }
    int GetChangeCount() const { return m_changes; }

private:
    void UpdatePitch();
    // Takes a validated block: its header gives format, size and pitch.
    void TakeBlock(uint8_t* block, int64_t length, int pixelOffset, int format, int width, int height);

    uint8_t* m_block = nullptr;
    [[maybe_unused]] void* m_unused = nullptr;  // a second pointer that stays empty
    uint8_t* m_pixels = nullptr;
    int64_t m_blockLength = 0;
    int m_format = kBitmapFormat32;
    int m_width = 0;
    int m_height = 0;
    int m_pitch = 0;
    int m_changes = -1;
};

class IBitmapLoader {
public:
    virtual ~IBitmapLoader() = default;
    virtual int Query() const = 0;
    virtual int GetImageCount() const = 0;
    // A new image the caller owns, or null.
    virtual TBitmap* GetImage(int n) const = 0;
};

class BitmapLoader : public IBitmapLoader {
public:
    BitmapLoader() = default;
    ~BitmapLoader() override;
    BitmapLoader(const BitmapLoader&) = delete;
    BitmapLoader& operator=(const BitmapLoader&) = delete;

    int Query() const override { return 0; }
    int GetImageCount() const override { return m_count; }
    TBitmap* GetImage(int n) const override;

private:
    friend BitmapLoader* BitmapLoader_CreateFromRGBA(const uint8_t* pixels, int width, int height);
    uint8_t* m_block = nullptr;
    int64_t m_blockLength = 0;
    int m_count = 0;
};

// The bytes a row of `width` pixels takes in a format (no padding); 0 for a
// format outside 1-7.
int Bitmap_Pitch(int format, int width);
// A new memory-manager block with the headers of a 32-bit image of
// width x height and room for its pixels (not cleared); null when the size
// is not positive or too large.
uint8_t* Bitmap_AllocBlock32(int width, int height, int64_t* length);

// A loader holding one 32-bit image, a copy of width x height RGBA pixels.
// With no pixels or a size that is not positive it holds no image.
BitmapLoader* BitmapLoader_CreateFromRGBA(const uint8_t* pixels, int width, int height);
// An empty image: no pixels, format 7, 0 x 0.
TBitmap* TBitmap_Create();
