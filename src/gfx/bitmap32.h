// `CBitmap32`: the runner's in-memory 32-bit image, one word a pixel, rows
// top first without padding. Sprite frames, backgrounds and masks are built
// from it, and it becomes a texture of its own.
//
// A pixel word keeps the three colour bytes of the image it came from in
// place (bytes 0-2) and its alpha in bits 24-31; alpha 0 is transparent, any
// other alpha opaque. Decoded images and textures carry their bytes in R, G,
// B, A order, so the colour constructors (filled, gradient) write that order
// too: a bitmap made from a script colour draws in that colour.
//
// No operation reports an error: an unusable input leaves the bitmap
// invalid, every operation but construction does nothing on an invalid
// bitmap, and callers test IsValid.
#pragma once
#include <cstdint>

class CStream;
class IBitmap;
class TBitmap;

// The record version SaveToStream writes; LoadFromStream also reads 800.
constexpr int32_t kBitmap32StreamVersion = 540;
constexpr int32_t kBitmap32StreamVersionRaw = 800;

class CBitmap32 {
public:
    CBitmap32() = default;
    virtual ~CBitmap32();
    CBitmap32(const CBitmap32&) = delete;
    CBitmap32& operator=(const CBitmap32&) = delete;

    // --- Constructors: each starts from an invalid, empty bitmap.
    // A copy of another bitmap (valid, size and pixels).
    void CopyFrom(const CBitmap32* other);
    // Every pixel the script colour (0xBBGGRR), opaque; sizes below 1 become 1.
    void CreateFilled(int32_t width, int32_t height, uint32_t colour);
    // The w x h rectangle of the source at (x, y); valid only when it lies
    // inside the source.
    void CreateRegion(const CBitmap32* source, int32_t x, int32_t y, int32_t w, int32_t h);
    // Kinds 0 horizontal, 1 vertical, 2 rectangle, 3 ellipse, 4 double
    // horizontal, 5 double vertical; any other kind gives colour1 all over.
    void CreateGradient(int32_t width, int32_t height, uint32_t colour1, uint32_t colour2, int32_t kind);
    // Opaque copy of an image of any format (converted to 32 bits first).
    void CreateFromTBitmap(IBitmap* image, bool removeBack, bool smooth);
    // Opaque copy of a 24- or 32-bit image; other formats leave it invalid.
    void CreateOpaque(IBitmap* image, bool removeBack, bool smooth);
    // Copy of a 32-bit image with its alpha kept.
    void CreateFrom32(IBitmap* image, bool removeBack, bool smooth);
    // CreateFrom32 with keepAlpha, else CreateFromTBitmap.
    void CreateFromImage(IBitmap* image, bool removeBack, bool smooth, bool keepAlpha);
    // Reads a stream record (version 540 or 800); another version leaves the
    // bitmap invalid.
    void LoadFromStream(CStream* stream);

    // --- Operations.
    void Assign(const CBitmap32* other);
    // Keys out the colour of the bottom-left pixel, then fixes the edges.
    void RemoveBack();
    // Transparent pixels take the colour of an opaque neighbour (alpha stays 0).
    void FixEdges();
    // Pixels next to transparent ones lose 32 of alpha per such neighbour.
    void Smooth();
    void SetAlpha(uint32_t alpha);
    // Alpha = min(own alpha, brightness of the other's pixel) where both exist.
    void AlphaFromBrightness(const CBitmap32* other);
    // Nearest-neighbour resize.
    void Resize(int32_t width, int32_t height);
    // A new memory-manager block of four int32: left, top, right, bottom of
    // the opaque pixels (the caller frees it); all 0 for an invalid or empty
    // bitmap, (w - 1, h - 1, 0, 0) when no pixel is opaque.
    int32_t* OpaqueBounds() const;
    // New images the caller owns: format 6 (alpha dropped) and format 7;
    // null when invalid.
    TBitmap* ToTBitmap24() const;
    TBitmap* ToTBitmap32() const;
    bool SaveToStream(CStream* stream) const;
    void Clear();

    bool IsValid() const { return m_valid; }
    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    int32_t GetByteLength() const { return m_byteLength; }
    uint32_t* GetData() const { return m_pixels; }

private:
    // Frees the pixels and makes a cleared block of width x height; false
    // (bitmap invalid, empty) when the size is not positive or too large.
    bool Allocate(int32_t width, int32_t height, bool clear);
    void TakeOver(CBitmap32* other);

    bool m_valid = false;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_byteLength = 0;
    uint32_t* m_pixels = nullptr;
};

// The largest pixel count a bitmap accepts (the decoders' limit).
constexpr int64_t kBitmap32MaxPixels = int64_t(8192) * 8192;

// A texture-table entry holding the bitmap's pixels (its words uploaded as
// RGBA bytes); -1 for none or an invalid bitmap. Defined with the texture
// table.
int Texture_CreateFromBitmap32(const CBitmap32* bitmap);
