// The 32-bit in-memory image: construction from images, colours and
// streams, background removal, edge fixing, smoothing, resizing and the
// conversions back to `TBitmap`.
#include "gfx/bitmap32.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/memory_manager.h"
#include "foundation/stream.h"
#include "gfx/bitmap.h"

namespace {

constexpr uint32_t kColourMask = 0x00FFFFFFu;
constexpr uint32_t kOpaque = 0xFF000000u;

// Anything above the colour mask has an alpha of at least 1, so "opaque" here means not fully
// transparent: 0x01000000 passes and 0x00FFFFFF does not.
bool IsOpaque(uint32_t pixel) { return pixel > kColourMask; }

// A script colour (0xBBGGRR) as an opaque pixel word in R, G, B byte order.
uint32_t PixelOf(uint32_t colour) { return kOpaque | (colour & kColourMask); }

// round(c2 t + c1 (1 - t)) per channel, in double precision.
uint32_t Mix(uint32_t c1, uint32_t c2, double t) {
    // Each pass blends one of the three colour bytes. Halfway between 0 and 255 is 127.5, which
    // lround takes to 128. The clamp keeps a channel within its byte so that it cannot spill into
    // the next one, and the inputs' top bytes are ignored in favour of full alpha.
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const double a = static_cast<double>((c1 >> shift) & 0xFF);
        const double b = static_cast<double>((c2 >> shift) & 0xFF);
        const long v = std::lround(b * t + a * (1.0 - t));
        out |= static_cast<uint32_t>(std::clamp(v, 0L, 255L)) << shift;
    }
    return kOpaque | out;
}

}  // namespace

CBitmap32::~CBitmap32() { Clear(); }

void CBitmap32::Clear() {
    ZV_FREE(m_pixels);
    m_pixels = nullptr;
    m_byteLength = 0;
    m_valid = false;
    m_width = m_height = 0;
}

// The old pixels go first, so a failure leaves an empty, invalid 0 x 0 image. Without `clear` the
// new pixels are undefined and the caller must write all of them. The pixel count is taken in 64
// bits so that large sides cannot wrap past the limit.
bool CBitmap32::Allocate(int32_t width, int32_t height, bool clear) {
    Clear();
    if (width <= 0 || height <= 0) return false;
    const int64_t count = static_cast<int64_t>(width) * height;
    if (count > kBitmap32MaxPixels) return false;
    m_pixels = static_cast<uint32_t*>(ZV_ALLOC(static_cast<uint64_t>(count) * 4, clear));
    if (m_pixels == nullptr) return false;
    m_width = width;
    m_height = height;
    m_byteLength = static_cast<int32_t>(count * 4);
    m_valid = true;
    return true;
}

// Moves the pixels instead of copying them. The source's pointer is set to null so that its
// destructor does not free what this image now owns. The source must be a different object, since
// this image is cleared first.
void CBitmap32::TakeOver(CBitmap32* other) {
    Clear();
    m_valid = other->m_valid;
    m_width = other->m_width;
    m_height = other->m_height;
    m_byteLength = other->m_byteLength;
    m_pixels = other->m_pixels;
    other->m_pixels = nullptr;
    other->m_byteLength = 0;
    other->m_valid = false;
}

// --- Constructors

void CBitmap32::CopyFrom(const CBitmap32* other) {
    Clear();
    if (other == nullptr || other == this) return;
    // An image without pixels passes on its size but stays invalid.
    if (!other->m_valid) {
        m_width = other->m_width;
        m_height = other->m_height;
        return;
    }
    if (!Allocate(other->m_width, other->m_height, false)) return;
    memcpy(m_pixels, other->m_pixels, static_cast<size_t>(m_byteLength));
}

void CBitmap32::CreateFilled(int32_t width, int32_t height, uint32_t colour) {
    // Sides below 1 are raised to 1, so a size of 0 or less still gives a one-pixel side.
    if (!Allocate(std::max(width, 1), std::max(height, 1), false)) return;
    std::fill(m_pixels, m_pixels + static_cast<size_t>(m_width) * m_height, PixelOf(colour));
}

// The region must lie wholly inside the source; it is refused, not clipped, and this image is then
// left empty. The sums are in 64 bits so that a large x + w cannot wrap. A width or height of 0 or
// less gets past those tests but is turned down by Allocate. The source must be another image,
// because this one is cleared first.
void CBitmap32::CreateRegion(const CBitmap32* source, int32_t x, int32_t y, int32_t w, int32_t h) {
    Clear();
    if (source == nullptr || !source->m_valid || x < 0 || y < 0) return;
    if (static_cast<int64_t>(x) + w > source->m_width || static_cast<int64_t>(y) + h > source->m_height) return;
    if (!Allocate(w, h, false)) return;
    for (int32_t row = 0; row < h; ++row) {
        memcpy(m_pixels + static_cast<size_t>(row) * w,
               source->m_pixels + static_cast<size_t>(y + row) * source->m_width + x, static_cast<size_t>(w) * 4);
    }
}

void CBitmap32::CreateGradient(int32_t width, int32_t height, uint32_t colour1, uint32_t colour2, int32_t kind) {
    if (!Allocate(std::max(width, 1), std::max(height, 1), false)) return;
    const int32_t w = m_width, h = m_height;
    const uint32_t first = PixelOf(colour1);
    // The first colour goes everywhere beforehand because kind 3 leaves the corners outside its
    // ellipses untouched and an unknown kind draws nothing.
    std::fill(m_pixels, m_pixels + static_cast<size_t>(w) * h, first);
    auto at = [&](int32_t x, int32_t y) -> uint32_t& { return m_pixels[static_cast<size_t>(y) * w + x]; };
    switch (kind) {
        case 0:
            for (int32_t x = 0; x < w; ++x) {
                // Left to right. The divisor is w, not w - 1, so the second colour is approached
                // but not reached: a width of 4 gives t = 0, 0.25, 0.5 and 0.75.
                const uint32_t c = Mix(colour1, colour2, static_cast<double>(x) / w);
                for (int32_t y = 0; y < h; ++y) at(x, y) = c;
            }
            break;
        case 1:
            for (int32_t y = 0; y < h; ++y) {
                const uint32_t c = Mix(colour1, colour2, static_cast<double>(y) / h);
                for (int32_t x = 0; x < w; ++x) at(x, y) = c;
            }
            break;
        case 2: {
            // Nested rectangles: t grows with the distance to the nearest edge. In a 4 x 4 image
            // half is 2, so the outer ring has t = 0 and the inner four pixels 1 / 2 = 0.5.
            const double half = std::min(w, h) * 0.5;
            for (int32_t y = 0; y < h; ++y) {
                for (int32_t x = 0; x < w; ++x) {
                    const int32_t m = std::min({x, w - 1 - x, y, h - 1 - y});
                    at(x, y) = Mix(colour1, colour2, m / half);
                }
            }
            break;
        }
        case 3: {
            // Nested ellipses painted from the outside in, each over the middle of the one before,
            // so the order of m matters. Since m stays below half the shorter side, both radii are
            // above 0 and the divisions are defined.
            const double g = std::min(w, h) * 0.5;
            for (int32_t m = 0; m < g; ++m) {
                if (!(m < h - m && m < w - m)) continue;
                const uint32_t c = Mix(colour1, colour2, m / g);
                const double rx = (w - 2.0 * m) / 2.0, ry = (h - 2.0 * m) / 2.0;
                for (int32_t y = m; y <= h - 1 - m; ++y) {
                    for (int32_t x = m; x <= w - 1 - m; ++x) {
                        const double dx = (x - w / 2) / rx, dy = (y - h / 2) / ry;
                        if (dx * dx + dy * dy <= 1.0) at(x, y) = c;
                    }
                }
            }
            break;
        }
        case 4:
            for (int32_t x = 0; x < w; ++x) {
                // The second colour peaks in the middle column and falls off to both sides: a
                // width of 4 gives distances 0, 1, 1, 0 and so t = 0, 0.5, 0.5, 0. Kind 5 does the
                // same from top to bottom.
                const uint32_t c = Mix(colour1, colour2, std::min(x, w - 1 - x) / (w * 0.5));
                for (int32_t y = 0; y < h; ++y) at(x, y) = c;
            }
            break;
        case 5:
            for (int32_t y = 0; y < h; ++y) {
                const uint32_t c = Mix(colour1, colour2, std::min(y, h - 1 - y) / (h * 0.5));
                for (int32_t x = 0; x < w; ++x) at(x, y) = c;
            }
            break;
        default:
            break;  // an unknown kind keeps the first colour all over
    }
}

// Accepts only 24-bit and 32-bit images and leaves this one empty for other formats. The source's
// own alpha is dropped: every pixel starts with full alpha, and only RemoveBack can then make some
// transparent.
void CBitmap32::CreateOpaque(IBitmap* image, bool removeBack, bool smooth) {
    Clear();
    if (image == nullptr) return;
    const int format = image->GetFormat();
    if (format != kBitmapFormat24 && format != kBitmapFormat32) return;
    const int32_t w = image->GetWidth(), h = image->GetHeight();
    if (!Allocate(w, h, false)) return;
    const int step = format == kBitmapFormat24 ? 3 : 4;
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = nullptr;
        int pitch = 0;
        image->Lock(y, &row, &pitch);
        // A missing row or one too short for w pixels abandons the whole image, so no half-filled
        // pixels are left behind.
        if (row == nullptr || pitch < w * step) {
            image->Unlock();
            Clear();
            return;
        }
        uint32_t* out = m_pixels + static_cast<size_t>(y) * w;
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t* p = row + static_cast<size_t>(x) * step;
            out[x] = kOpaque | p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
        }
    }
    image->Unlock();
    if (removeBack) RemoveBack();
    // Smoothing works outwards from transparent pixels, and without background removal there are
    // none here.
    if (removeBack && smooth) Smooth();
}

void CBitmap32::CreateFromTBitmap(IBitmap* image, bool removeBack, bool smooth) {
    Clear();
    if (image == nullptr) return;
    const int format = image->GetFormat();
    if (format == kBitmapFormat24 || format == kBitmapFormat32) {
        CreateOpaque(image, removeBack, smooth);
        return;
    }
    // Other formats are passed on through a temporary TBitmap, so the caller's image is not
    // altered. Assign may replace the format set just before it with that of the copied block, and
    // CreateOpaque checks the format again.
    TBitmap* copy = TBitmap_Create();
    copy->SetFormat(kBitmapFormat32);
    copy->Assign(image);
    CreateOpaque(copy, removeBack, smooth);
    delete copy;
}

// Unlike CreateOpaque this copies whole pixel words, so the source's alpha survives. Only a 32-bit
// image is accepted; another format leaves this image empty.
void CBitmap32::CreateFrom32(IBitmap* image, bool removeBack, bool smooth) {
    Clear();
    if (image == nullptr || image->GetFormat() != kBitmapFormat32) return;
    const int32_t w = image->GetWidth(), h = image->GetHeight();
    if (!Allocate(w, h, false)) return;
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = nullptr;
        int pitch = 0;
        image->Lock(y, &row, &pitch);
        if (row == nullptr || pitch < w * 4) {
            image->Unlock();
            Clear();
            return;
        }
        memcpy(m_pixels + static_cast<size_t>(y) * w, row, static_cast<size_t>(w) * 4);
    }
    image->Unlock();
    if (removeBack) RemoveBack();
    if (removeBack && smooth) Smooth();
}

void CBitmap32::CreateFromImage(IBitmap* image, bool removeBack, bool smooth, bool keepAlpha) {
    // The image is built in a temporary, and this one keeps its old pixels until the result is
    // taken over. A failed build is taken over too and leaves this image without pixels.
    CBitmap32 made;
    if (keepAlpha) {
        made.CreateFrom32(image, removeBack, smooth);
    } else {
        made.CreateFromTBitmap(image, removeBack, smooth);
    }
    TakeOver(&made);
}

// Reads the layout SaveToStream writes, and an older raw layout that states its byte length and
// holds the pixels uncompressed. An unknown version leaves the image empty with only the version
// number read.
void CBitmap32::LoadFromStream(CStream* stream) {
    Clear();
    if (stream == nullptr) return;
    const int32_t version = stream->ReadInteger();
    if (version == kBitmap32StreamVersion) {
        // A false flag means an image saved without pixels, and nothing follows it.
        if (!stream->ReadBoolean()) return;
        const int32_t w = stream->ReadInteger(), h = stream->ReadInteger();
        if (!Allocate(w, h, true)) return;
        CStream* pixels = stream->ZDecompressStream();
        // A block that cannot be inflated leaves the cleared pixels.
        if (pixels != nullptr) {
            pixels->ReadBytes(m_pixels, m_byteLength);
            delete pixels;
        }
        return;
    }
    if (version == kBitmap32StreamVersionRaw) {
        const int32_t w = stream->ReadInteger(), h = stream->ReadInteger();
        const int32_t length = stream->ReadInteger();
        if (!Allocate(w, h, true)) return;
        const int64_t start = stream->GetPosition();
        // No more is read than the image can hold, but the position then moves on by the stated
        // length so that the next item is read from the right place. For a 2 x 2 image with a
        // length of 20, 16 bytes are read and 4 skipped.
        stream->ReadBytes(m_pixels, std::min<int64_t>(length, m_byteLength));
        stream->SetPosition(start + std::max(length, 0));
    }
}

// --- Operations

void CBitmap32::Assign(const CBitmap32* other) {
    // Assigning an image to itself has to be caught here, because CopyFrom clears this image
    // before it looks at the source.
    if (other == nullptr || other == this) return;
    CopyFrom(other);
}

void CBitmap32::RemoveBack() {
    if (!m_valid || m_width <= 0 || m_height <= 0) return;
    // The bottom-left pixel names the background colour. Alpha is left out of the comparison, and
    // every match in the image becomes transparent, not just the area connected to that corner.
    const uint32_t key = m_pixels[static_cast<size_t>(m_height - 1) * m_width] & kColourMask;
    for (size_t i = 0, n = static_cast<size_t>(m_width) * m_height; i < n; ++i) {
        if ((m_pixels[i] & kColourMask) == key) m_pixels[i] = key;
    }
    FixEdges();
}

// Gives each transparent pixel the colour of its first non-transparent neighbour, tried left,
// right, above, then below, while its alpha stays 0. The background colour then does not bleed
// into the edges when the image is drawn with filtering. Because a recoloured pixel still counts
// as transparent, it is never a source for later ones, and the work can be done in place.
void CBitmap32::FixEdges() {
    if (!m_valid || m_width <= 0 || m_height <= 0) return;
    const int32_t w = m_width, h = m_height;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            uint32_t& p = m_pixels[static_cast<size_t>(y) * w + x];
            if (IsOpaque(p)) continue;
            const int32_t nx[4] = {x - 1, x + 1, x, x};
            const int32_t ny[4] = {y, y, y - 1, y + 1};
            for (int k = 0; k < 4; ++k) {
                if (nx[k] < 0 || nx[k] >= w || ny[k] < 0 || ny[k] >= h) continue;
                const uint32_t q = m_pixels[static_cast<size_t>(ny[k]) * w + nx[k]];
                if (IsOpaque(q)) {
                    p = (p & ~kColourMask) | (q & kColourMask);
                    break;
                }
            }
        }
    }
}

// Softens edges: each transparent pixel takes 32 off the alpha of the pixels in the 3 x 3 square
// around it. A pixel of alpha 255 with three transparent neighbours ends at 255 - 96 = 159.
void CBitmap32::Smooth() {
    if (!m_valid || m_width <= 0 || m_height <= 0) return;
    const int32_t w = m_width, h = m_height;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            if (IsOpaque(m_pixels[static_cast<size_t>(y) * w + x])) continue;
            for (int32_t j = std::max(y - 1, 0); j <= std::min(y + 1, h - 1); ++j) {
                for (int32_t i = std::max(x - 1, 0); i <= std::min(x + 1, w - 1); ++i) {
                    uint32_t& q = m_pixels[static_cast<size_t>(j) * w + i];
                    // The test stops the subtraction from borrowing below 0. Starting from 255,
                    // seven steps leave 31 and an eighth changes nothing, so such a pixel never
                    // vanishes entirely.
                    if ((q >> 24) >= 32) q -= 0x20000000u;
                }
            }
        }
    }
}

void CBitmap32::SetAlpha(uint32_t alpha) {
    if (!m_valid) return;
    // Only the low eight bits count, so 256 acts as 0.
    const uint32_t a = (alpha & 0xFF) << 24;
    for (size_t i = 0, n = static_cast<size_t>(m_width) * m_height; i < n; ++i) {
        m_pixels[i] = (m_pixels[i] & kColourMask) | a;
    }
}

// Works on the overlap of the two images from the top left; pixels beyond it keep their alpha. The
// alpha can only go down: a pure red mask pixel has brightness 255 / 3 = 85, which lowers an alpha
// of 255 to 85 but leaves one of 40 alone.
void CBitmap32::AlphaFromBrightness(const CBitmap32* other) {
    if (other == nullptr || !m_valid || !other->m_valid) return;
    const int32_t w = std::min(m_width, other->m_width), h = std::min(m_height, other->m_height);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            uint32_t& p = m_pixels[static_cast<size_t>(y) * m_width + x];
            const uint32_t q = other->m_pixels[static_cast<size_t>(y) * other->m_width + x];
            const uint32_t brightness = ((q & 0xFF) + ((q >> 8) & 0xFF) + ((q >> 16) & 0xFF)) / 3;
            const uint32_t alpha = std::min(p >> 24, brightness);
            p = (p & kColourMask) | (alpha << 24);
        }
    }
}

// Picks the nearest source pixel by rounding down, without blending. Going from 2 columns to 4
// reads columns 0, 0, 1, 1, and from 4 to 2 reads 0 and 2. The index stays below the old side
// because i is below the new one. A refused size or a failed allocation leaves the image as it
// was.
void CBitmap32::Resize(int32_t width, int32_t height) {
    if (!m_valid || (width == m_width && height == m_height)) return;
    if (width <= 0 || height <= 0 || static_cast<int64_t>(width) * height > kBitmap32MaxPixels) return;
    uint32_t* resized = static_cast<uint32_t*>(ZV_ALLOC(static_cast<uint64_t>(width) * height * 4, false));
    if (resized == nullptr) return;
    for (int32_t j = 0; j < height; ++j) {
        const int64_t sy = static_cast<int64_t>(j) * m_height / height;
        for (int32_t i = 0; i < width; ++i) {
            const int64_t sx = static_cast<int64_t>(i) * m_width / width;
            resized[static_cast<size_t>(j) * width + i] = m_pixels[sy * m_width + sx];
        }
    }
    // The old pixels are the source of the loop above and can only be freed once it is done.
    ZV_FREE(m_pixels);
    m_pixels = resized;
    m_width = width;
    m_height = height;
    m_byteLength = width * height * 4;
}

// Returns left, top, right and bottom, all inclusive, in a new 16-byte block that the caller must
// free through the memory manager. An invalid image gives four zeros, and a failed allocation
// gives null.
int32_t* CBitmap32::OpaqueBounds() const {
    int32_t* bounds = static_cast<int32_t*>(ZV_ALLOC(16, true));
    if (bounds == nullptr || !m_valid || m_width <= 0 || m_height <= 0) return bounds;
    // The bounds start inside out so that the first pixel found sets all four. If none is found
    // they stay that way: a 5 x 4 image that is fully transparent gives 4, 3, 0, 0.
    int32_t left = m_width - 1, top = m_height - 1, right = 0, bottom = 0;
    for (int32_t y = 0; y < m_height; ++y) {
        const uint32_t* row = m_pixels + static_cast<size_t>(y) * m_width;
        for (int32_t x = 0; x < m_width; ++x) {
            if (!IsOpaque(row[x])) continue;
            left = std::min(left, x);
            top = std::min(top, y);
            right = std::max(right, x);
            bottom = std::max(bottom, y);
        }
    }
    bounds[0] = left;
    bounds[1] = top;
    bounds[2] = right;
    bounds[3] = bottom;
    return bounds;
}

namespace {

TBitmap* ToTBitmap(const uint32_t* pixels, int32_t w, int32_t h, int format) {
    TBitmap* image = TBitmap_Create();
    // Format and size are set before the first Lock, which makes the block from them.
    image->SetFormat(format);
    image->SetWidth(w);
    image->SetHeight(h);
    const int step = format == kBitmapFormat24 ? 3 : 4;
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = nullptr;
        int pitch = 0;
        image->Lock(y, &row, &pitch);
        if (row == nullptr) {
            delete image;
            return nullptr;
        }
        const uint32_t* in = pixels + static_cast<size_t>(y) * w;
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = row + static_cast<size_t>(x) * step;
            // The lowest byte goes first, giving R, G, B and, with four bytes a pixel, alpha. The
            // 24-bit form drops the alpha.
            for (int b = 0; b < step; ++b) p[b] = static_cast<uint8_t>(in[x] >> (8 * b));
        }
    }
    image->Unlock();
    return image;
}

}  // namespace

// The new image belongs to the caller. Null means that this image has no pixels or that a row
// could not be locked.
TBitmap* CBitmap32::ToTBitmap24() const {
    return m_valid ? ToTBitmap(m_pixels, m_width, m_height, kBitmapFormat24) : nullptr;
}

TBitmap* CBitmap32::ToTBitmap32() const {
    return m_valid ? ToTBitmap(m_pixels, m_width, m_height, kBitmapFormat32) : nullptr;
}

bool CBitmap32::SaveToStream(CStream* stream) const {
    if (stream == nullptr) return false;
    stream->WriteInteger(kBitmap32StreamVersion);
    stream->WriteBoolean(m_valid);
    // An image without pixels is saved as just the version and a false flag, which still counts as
    // success and loads back as an empty image.
    if (!m_valid) return true;
    stream->WriteInteger(m_width);
    stream->WriteInteger(m_height);
    // The pixels go through a temporary stream so that they can be written as one compressed
    // block, which LoadFromStream inflates after reading the size.
    CStream pixels;
    pixels.WriteBytes(m_pixels, m_byteLength);
    stream->WriteCompressedStream(&pixels);
    return true;
}
