// Bounding boxes, collision masks and the pixel tests that the instance
// collision code runs once two boxes overlap. Masks are bytes so that a
// pixel test is one load; packed masks of the game data are expanded only
// when a test first needs them, and every test stops at its first hit.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "assets/sprite.h"
#include "assets/vector_data.h"
#include "foundation/memory_manager.h"
#include "gfx/bitmap32.h"
#include "gfx/texture_page_entry.h"

namespace {

constexpr float kPi = 3.1415927f;
// In degrees. The point, rectangle and ellipse tests treat an angle closer to zero than this as no
// rotation.
constexpr float kAngleEpsilon = 0.0001f;

struct Rotation {
    float s, c;
};

// The angle is negated because image and world rows grow downward, so a positive angle turns the
// sprite counter-clockwise on screen. At 90 degrees s is -1 and c is about 0, and a world pixel 5
// above the position then reads the image pixel 5 to the right of the origin.
Rotation RotationFor(float angleDegrees) {
    const float a = -angleDegrees * kPi / 180.0f;
    return {std::sin(a), std::cos(a)};
}

// Edges are inclusive: columns 0..4 and 4..9 share column 4 and count as overlapping. The result
// in out is written even when the answer is false, and is then an inverted box that callers must
// not use.
bool Overlap(const SpriteBox& a, const SpriteBox& b, SpriteBox* out) {
    out->left = std::max(a.left, b.left);
    out->right = std::min(a.right, b.right);
    out->top = std::max(a.top, b.top);
    out->bottom = std::min(a.bottom, b.bottom);
    return out->left <= out->right && out->top <= out->bottom;
}

}  // namespace

// --- Boxes

void CSprite::ComputeBoundingBox() {
    // This comes before the mode checks so that the radius is refreshed for a manual box too.
    ComputeBoundingRadius();
    if (m_bboxMode == 2) return;
    // Right and bottom are the last pixels inside, so a width of 32 gives 0..31. In mode 0 this is
    // a fallback for a sprite without transparency: the scan further down replaces it when frame
    // images are available.
    if (m_bboxMode == 1 || !m_transparent) {
        m_bboxLeft = m_bboxTop = 0;
        m_bboxRight = m_width - 1;
        m_bboxBottom = m_height - 1;
    }
    // Without frames the size may be zero as well, and width - 1 would give -1 as the right edge.
    if (m_numFrames == 0) m_bboxLeft = m_bboxTop = m_bboxRight = m_bboxBottom = 0;
    // A vector sprite's box is the bounds of its whole timeline.
    if (m_kind == SPRITE_KIND_VECTOR && m_vectorTimeline != nullptr) {
        m_bboxLeft = VectorPixels(m_vectorTimeline->minX);
        m_bboxTop = VectorPixels(m_vectorTimeline->minY);
        m_bboxRight = VectorPixels(m_vectorTimeline->maxX);
        m_bboxBottom = VectorPixels(m_vectorTimeline->maxY);
        return;
    }
    // A full-image box is final.
    if (m_kind != SPRITE_KIND_BITMAP || m_bboxMode == 1 || m_numFrames == 0) return;
    // Automatic: the opaque pixels of every frame image. A sprite of the game
    // data reads its frames back from the pages first; when that is not
    // possible it keeps the box it has.
    if (m_frameImageCount == 0) ReadBackFrames();
    if (m_frameImageCount == 0) return;
    // Each edge starts at the opposite end of the image, so the first frame with bounds replaces
    // all four and later frames can only widen the box.
    int32_t left = m_width - 1, top = m_height - 1, right = 0, bottom = 0;
    for (int32_t f = 0; f < m_frameImageCount; ++f) {
        // The four values are left, top, right and bottom, in an array that this loop owns and has
        // to free. A frame that returns null adds nothing to the box.
        int32_t* b = m_frameImages[f]->OpaqueBounds();
        if (b == nullptr) continue;
        left = std::min(left, b[0]);
        top = std::min(top, b[1]);
        right = std::max(right, b[2]);
        bottom = std::max(bottom, b[3]);
        ZV_FREE(b);
    }
    m_bboxLeft = left;
    m_bboxTop = top;
    m_bboxRight = right;
    m_bboxBottom = bottom;
}

// Mode 0 is automatic, 1 the full image and 2 manual; other values are ignored. Switching to 2
// keeps the current box until SetBoundingBox changes it. Masks are not rebuilt here.
void CSprite::SetBoundingBoxMode(int32_t mode) {
    if (mode < 0 || mode > 2 || mode == m_bboxMode) return;
    m_bboxMode = mode;
    ComputeBoundingBox();
}

// Mode 2 has to be set first, otherwise the call does nothing, because a computed box would be
// overwritten at the next ComputeBoundingBox. The edges are stored unclamped; FillMask limits them
// to the image itself.
void CSprite::SetBoundingBox(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (m_bboxMode != 2) return;
    m_bboxLeft = left;
    m_bboxTop = top;
    m_bboxRight = right;
    m_bboxBottom = bottom;
}

// For a sprite with its own frame images, switching precision off drops the masks, and the point,
// rectangle, ellipse and line tests then accept whatever passed the caller's box check.
void CSprite::SetPrecise(bool precise) {
    if (precise == m_precise) return;
    m_precise = precise;
    // A game-data sprite's masks come back from its packed masks on the next
    // test (CreateMasks only frees them).
    if (m_kind == SPRITE_KIND_BITMAP) CreateMasks();
}

// --- Masks

void CSprite::FreeMasks() {
    // m_maskCount covers just the entries whose data was allocated, so a set that was cut short by
    // lack of memory is released correctly. Clearing m_masksPresent is what allows UnpackMasks to
    // run again.
    if (!m_masksPresent) return;
    for (int32_t i = 0; i < m_maskCount; ++i) ZV_FREE(m_masks[i].data);
    ZV_FREE(m_masks);
    m_masks = nullptr;
    m_maskCount = 0;
    m_masksPresent = false;
}

// Expands the packed masks, one bit per pixel, into one byte per pixel. The tests call it first
// each time; once masks are present, from here or from the builders, it returns at once.
void CSprite::UnpackMasks() {
    if (m_masksPresent || m_packedMaskCount <= 0 || m_packedMasks == nullptr) return;
    if (m_width <= 0 || m_height <= 0) return;
    const size_t size = static_cast<size_t>(m_width) * static_cast<size_t>(m_height);
    // Rows are padded to whole bytes: a width of 10 takes (10 + 7) / 8 = 2 bytes, with the last 6
    // bits unused.
    const size_t rowBytes = (static_cast<size_t>(m_width) + 7) / 8;
    m_masks = static_cast<SpriteMask*>(ZV_ALLOC(sizeof(SpriteMask) * static_cast<size_t>(m_packedMaskCount), true));
    if (!m_masks) return;
    const uint8_t* packed = m_packedMasks;
    for (int32_t m = 0; m < m_packedMaskCount; ++m) {
        uint8_t* mask = static_cast<uint8_t*>(ZV_ALLOC(size, true));
        // The masks finished so far stay in use, and MaskForFrame wraps later frames onto them.
        if (!mask) break;
        for (int32_t y = 0; y < m_height; ++y) {
            const uint8_t* row = packed + rowBytes * static_cast<size_t>(y);
            uint8_t* out = mask + static_cast<size_t>(y) * static_cast<size_t>(m_width);
            // The leftmost pixel is the highest bit. Pixel x = 10 is in byte 1, shifted right by 7
            // - 2 = 5.
            for (int32_t x = 0; x < m_width; ++x) out[x] = (row[x >> 3] >> (7 - (x & 7))) & 1;
        }
        packed += rowBytes * static_cast<size_t>(m_height);
        m_masks[m].size = static_cast<int32_t>(size);
        m_masks[m].data = mask;
        m_maskCount = m + 1;
    }
    // Set even if no mask could be allocated, so that FreeMasks releases the array and the tests
    // do not retry the allocation on every call.
    m_masksPresent = true;
}

namespace {

// width x height zeroed mask bytes; null for an empty size or no memory.
uint8_t* NewMask(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return nullptr;
    return static_cast<uint8_t*>(ZV_ALLOC(static_cast<size_t>(width) * static_cast<size_t>(height), true));
}

}  // namespace

// Builds one mask per frame from the frame images. The old masks go first, so each early return
// leaves the sprite without masks; for game data that lets UnpackMasks fill them again.
void CSprite::CreateMasks() {
    FreeMasks();
    if (!m_precise || !m_transparent || m_numFrames == 0 || m_kind != SPRITE_KIND_BITMAP || FromGameData()) return;
    // The loop reads a frame image for every frame, so a sprite with fewer images than frames gets
    // no masks.
    if (m_frameImageCount < m_numFrames || m_width <= 0 || m_height <= 0) return;
    m_masks = static_cast<SpriteMask*>(ZV_ALLOC(sizeof(SpriteMask) * static_cast<size_t>(m_numFrames), true));
    if (m_masks == nullptr) return;
    // Set before the loop so that FreeMasks also cleans up a partly built set.
    m_masksPresent = true;
    for (int32_t f = 0; f < m_numFrames; ++f) {
        uint8_t* mask = NewMask(m_width, m_height);
        if (mask == nullptr) break;
        const CBitmap32* image = m_frameImages[f];
        // An image may differ in size from the sprite. The shared part is copied, and mask pixels
        // beyond the image stay zero from NewMask.
        const int32_t w = std::min(m_width, image->GetWidth()), h = std::min(m_height, image->GetHeight());
        for (int32_t y = 0; y < h; ++y) {
            const uint32_t* row = image->GetData() + static_cast<size_t>(y) * image->GetWidth();
            uint8_t* out = mask + static_cast<size_t>(y) * m_width;
            // Alpha is the top byte, so this asks for an alpha of at least 1: 0x01000000 is solid,
            // while 0x00FFFFFF, white with no alpha, is not.
            for (int32_t x = 0; x < w; ++x) out[x] = row[x] > 0x00FFFFFFu ? 1 : 0;
        }
        m_masks[f].size = m_width * m_height;
        m_masks[f].data = mask;
        m_maskCount = f + 1;
    }
}

// Fills one mask by shape: kind 0 takes the image's alpha, 1 the whole box, 2 an ellipse and 3 a
// diamond inside the box. Kinds 1 to 3 read the sprite's box, so it must be settled before the
// call. Any other kind, or kind 0 without an image, adds no pixels of its own.
void CSprite::FillMask(uint8_t* mask, const CBitmap32* image, int32_t kind, uint32_t tolerance,
                       const uint8_t* previous) const {
    const size_t size = static_cast<size_t>(m_width) * static_cast<size_t>(m_height);
    memset(mask, 0, size);
    // The box may reach outside the image, since SetBoundingBox stores what it is given; unclamped
    // loops would write outside the mask.
    const int32_t l = std::max(m_bboxLeft, 0), t = std::max(m_bboxTop, 0);
    const int32_t r = std::min(m_bboxRight, m_width - 1), b = std::min(m_bboxBottom, m_height - 1);
    if (kind == 0) {
        // The tolerance is compared by its top byte, like a pixel's alpha: 0x80000000 gives 128,
        // and pixels are solid from alpha 129 up.
        const uint32_t minimum = tolerance >> 24;
        const int32_t w = image ? std::min(m_width, image->GetWidth()) : 0;
        const int32_t h = image ? std::min(m_height, image->GetHeight()) : 0;
        for (int32_t y = 0; y < h; ++y) {
            const uint32_t* row = image->GetData() + static_cast<size_t>(y) * image->GetWidth();
            for (int32_t x = 0; x < w; ++x) mask[static_cast<size_t>(y) * m_width + x] = (row[x] >> 24) > minimum;
        }
    } else if (kind == 1) {
        for (int32_t y = t; y <= b; ++y)
            for (int32_t x = l; x <= r; ++x) mask[static_cast<size_t>(y) * m_width + x] = 1;
    } else if (kind == 2 || kind == 3) {
        const int32_t cx = (m_bboxLeft + m_bboxRight) / 2, cy = (m_bboxTop + m_bboxBottom) / 2;
        // The extra half pixel keeps the edge pixels under the strict limit of 1 and avoids
        // dividing by zero for a one-pixel box. For a box of 0..10 the centre is 5 and the radius
        // 5.5, so x = 0 gives 5 / 5.5 = 0.91 and is inside on the centre row.
        const float rx = static_cast<float>(cx - m_bboxLeft) + 0.5f, ry = static_cast<float>(cy - m_bboxTop) + 0.5f;
        // An inverted box gives a negative radius and leaves the shape empty.
        if (rx > 0.0f && ry > 0.0f) {
            for (int32_t y = t; y <= b; ++y) {
                for (int32_t x = l; x <= r; ++x) {
                    const float dx = static_cast<float>(x - cx) / rx, dy = static_cast<float>(y - cy) / ry;
                    // With a box of 0..10 both ways, pixel (8, 8) has dx = dy = 0.545. The squares
                    // add up to 0.60, inside the ellipse; the plain sum is 1.09, outside the
                    // diamond.
                    const bool inside = kind == 2 ? dx * dx + dy * dy < 1.0f : std::fabs(dx) + std::fabs(dy) < 1.0f;
                    if (inside) mask[static_cast<size_t>(y) * m_width + x] = 1;
                }
            }
        }
    }
    // Both masks hold 0 or 1, so the merged bytes do too; the pixel tests compare with exactly 1.
    if (previous != nullptr) {
        for (size_t i = 0; i < size; ++i) mask[i] |= previous[i];
    }
}

// Replaces the box and the masks using a mode and shape given for this call. As m_bboxMode is not
// changed, a later ComputeBoundingBox works by the sprite's own mode again. A game-data sprite
// merely loses its expanded masks here and gets them back from the packed ones at the next test.
void CSprite::BuildCollisionMask(bool separate, int32_t bboxMode, int32_t left, int32_t top, int32_t right,
                                 int32_t bottom, int32_t kind, uint32_t tolerance) {
    if (m_kind != SPRITE_KIND_BITMAP) return;
    FreeMasks();
    if (FromGameData()) return;
    if (m_numFrames <= 0 || m_width <= 0 || m_height <= 0) return;
    const uint32_t minimum = tolerance >> 24;
    // Null for a frame with no usable image: it is skipped in the box scan, and FillMask accepts
    // null.
    auto image = [this](int32_t f) -> const CBitmap32* {
        return f < m_frameImageCount && m_frameImages[f]->IsValid() ? m_frameImages[f] : nullptr;
    };
    // The box by the given mode; the sprite's own mode stays as it is.
    if (bboxMode == 0) {
        // Two sets of bounds are gathered in one pass: bl to bb over all frames for pixels above
        // the tolerance, and x0 to y1 per frame for pixels with any alpha at all.
        int32_t bl = 2147483647, bt = 2147483647, br = -2147483647 - 1, bb = -2147483647 - 1;
        for (int32_t f = 0; f < m_numFrames; ++f) {
            const CBitmap32* img = image(f);
            if (img == nullptr) continue;
            int32_t x0 = 2147483647, y0 = 2147483647, x1 = -1, y1 = -1;
            for (int32_t y = 0; y < img->GetHeight(); ++y) {
                const uint32_t* row = img->GetData() + static_cast<size_t>(y) * img->GetWidth();
                for (int32_t x = 0; x < img->GetWidth(); ++x) {
                    const uint32_t alpha = row[x] >> 24;
                    if (alpha > minimum) {
                        bl = std::min(bl, x);
                        bt = std::min(bt, y);
                        br = std::max(br, x);
                        bb = std::max(bb, y);
                    }
                    // Separate from the tolerance check because a faint pixel that does not
                    // collide is still drawn, so the page entry must keep it.
                    if (alpha > 0) {
                        x0 = std::min(x0, x);
                        y0 = std::min(y0, y);
                        x1 = std::max(x1, x);
                        y1 = std::max(y1, y);
                    }
                }
            }
            // The sprite's own entries are trimmed to the visible pixels.
            if (m_pageEntriesOwned && m_pageEntries && f < m_ownedPageEntryCount && m_pageEntries[f]) {
                auto* e = const_cast<TexturePageEntry*>(m_pageEntries[f]);
                // x1 still at -1 means that no pixel is visible; the entry shrinks to one pixel
                // instead of getting a size of zero or less.
                if (x1 < 0) {
                    e->xOffset = e->yOffset = 0;
                    e->cropWidth = e->cropHeight = e->width = e->height = 1;
                } else {
                    // The old offset is taken out before the new one is added, so repeating the
                    // call does not shift the entry again. With x = 100, offset 0 and x0 = 3 the
                    // entry moves to 103; next time 103 + 3 - 3 is 103 again. The position must
                    // therefore be updated before the offsets.
                    e->x = static_cast<int16_t>(e->x + x0 - e->xOffset);
                    e->y = static_cast<int16_t>(e->y + y0 - e->yOffset);
                    e->xOffset = static_cast<int16_t>(x0);
                    e->yOffset = static_cast<int16_t>(y0);
                    e->cropWidth = e->width = static_cast<int16_t>(x1 - x0 + 1);
                    e->cropHeight = e->height = static_cast<int16_t>(y1 - y0 + 1);
                }
            }
        }
        // No pixel passed the tolerance, and the extreme start values must not end up in the box.
        if (br < bl) bl = bt = br = bb = 0;
        m_bboxLeft = bl;
        m_bboxTop = bt;
        m_bboxRight = br;
        m_bboxBottom = bb;
    } else if (bboxMode == 1) {
        m_bboxLeft = m_bboxTop = 0;
        m_bboxRight = m_width - 1;
        m_bboxBottom = m_height - 1;
    } else if (bboxMode == 2) {
        // Limits an edge to a valid pixel: for a width of 32, 40 becomes 31 and -5 becomes 0.
        auto clampTo = [](int32_t v, int32_t size) { return v < 0 ? 0 : (v >= size ? size - 1 : v); };
        m_bboxLeft = clampTo(left, m_width);
        m_bboxTop = clampTo(top, m_height);
        m_bboxRight = clampTo(right, m_width);
        m_bboxBottom = clampTo(bottom, m_height);
    }
    m_masks = static_cast<SpriteMask*>(ZV_ALLOC(sizeof(SpriteMask) * static_cast<size_t>(m_numFrames), true));
    if (m_masks == nullptr) return;
    m_masksPresent = true;
    for (int32_t f = 0; f < m_numFrames; ++f) {
        uint8_t* mask = NewMask(m_width, m_height);
        if (mask == nullptr) break;
        const uint8_t* previous = (!separate && f > 0) ? m_masks[0].data : nullptr;
        FillMask(mask, image(f), kind, tolerance, previous);
        m_masks[f].size = m_width * m_height;
        m_masks[f].data = mask;
        m_maskCount = f + 1;
    }
}

// Frame numbers wrap round in both directions: with 4 masks, frame 5 uses mask 1 and frame -1 uses
// mask 3. The null answer means there are no masks; Placed reads that as solid, and the other
// tests return before asking.
const uint8_t* CSprite::MaskForFrame(int32_t frame) const {
    if (m_maskCount <= 0 || m_masks == nullptr) return nullptr;
    int32_t i = frame % m_maskCount;
    if (i < 0) i += m_maskCount;
    return m_masks[i].data;
}

// Pixels outside the image are not solid. The range checks come first because they protect the
// index.
bool CSprite::MaskSolid(const uint8_t* mask, int32_t u, int32_t v) const {
    return u >= 0 && v >= 0 && u < m_width && v < m_height &&
           mask[static_cast<size_t>(v) * static_cast<size_t>(m_width) + static_cast<size_t>(u)] == 1;
}

// Maps a world point back into the image by undoing the placement: subtract the position, rotate
// back, divide by the scale and add the origin.
bool CSprite::SolidAt(const uint8_t* mask, int32_t x, int32_t y, float xScale, float yScale, float s, float c,
                      float px, float py) const {
    // Measuring from half a pixel before the position samples pixel centres. Unscaled, px = x
    // gives 0.5 and floors to the origin column; at scale 2, x and x + 1 give 0.25 and 0.75, the
    // same column, and x + 2 gives 1.25, the next.
    const float dx = px - (static_cast<float>(x) - 0.5f);
    const float dy = py - (static_cast<float>(y) - 0.5f);
    // A cast alone would truncate -0.3 to 0 and count a point just outside as the first column;
    // floor gives -1.
    const float u = std::floor(static_cast<float>(m_xOrigin) + (s * dy + c * dx) / xScale);
    const float v = std::floor(static_cast<float>(m_yOrigin) + (c * dy - s * dx) / yScale);
    // Checked as floats before the cast, since a zero scale gives infinity or NaN, which cannot be
    // converted to an integer. The negated form also rejects NaN, for which every comparison is
    // false.
    if (!(u >= 0.0f && v >= 0.0f && u < static_cast<float>(m_width) && v < static_cast<float>(m_height))) return false;
    return MaskSolid(mask, static_cast<int32_t>(u), static_cast<int32_t>(v));
}

// --- Tests

bool CSprite::PointInMask(int32_t frame, const SpriteBox&, int32_t x, int32_t y, int32_t px, int32_t py,
                          float xScale, float yScale, float angle) {
    UnpackMasks();
    // Without masks the box check made by the caller is the whole answer.
    if (m_maskCount == 0) return true;
    if (m_numFrames == 0) return false;
    const Rotation r = std::fabs(angle) < kAngleEpsilon ? Rotation{0.0f, 1.0f} : RotationFor(angle);
    return SolidAt(MaskForFrame(frame), x, y, xScale, yScale, r.s, r.c, static_cast<float>(px),
                   static_cast<float>(py));
}

bool CSprite::RectangleInMask(int32_t frame, const SpriteBox& box, int32_t x, int32_t y, const SpriteBox& rect,
                              float xScale, float yScale, float angle) {
    UnpackMasks();
    if (m_maskCount == 0) return true;
    if (m_numFrames == 0) return false;
    SpriteBox area;
    // Pixels outside the sprite's box are not examined, so box has to be the sprite's box in world
    // coordinates for this same placement.
    if (!Overlap(box, rect, &area)) return false;
    const uint8_t* mask = MaskForFrame(frame);
    const bool plain = xScale == 1.0f && yScale == 1.0f && std::fabs(angle) < kAngleEpsilon;
    const Rotation r = RotationFor(angle);
    for (int32_t X = area.left; X <= area.right; ++X) {
        for (int32_t Y = area.top; Y <= area.bottom; ++Y) {
            if (plain) {
                const int32_t u = static_cast<int32_t>(static_cast<float>(m_xOrigin + X - x) + 0.5f);
                const int32_t v = static_cast<int32_t>(static_cast<float>(Y - y) + 0.5f + static_cast<float>(m_yOrigin));
                if (MaskSolid(mask, u, v)) return true;
            } else if (SolidAt(mask, x, y, xScale, yScale, r.s, r.c, static_cast<float>(X), static_cast<float>(Y))) {
                return true;
            }
        }
    }
    return false;
}

bool CSprite::EllipseInMask(int32_t frame, const SpriteBox& box, int32_t x, int32_t y, const SpriteBox& ellipse,
                            float xScale, float yScale, float angle) {
    UnpackMasks();
    if (m_maskCount == 0) return true;
    if (m_numFrames == 0) return false;
    // Whole-number centre and half sizes: an ellipse box of 0..10 by 0..4 has its centre at (5, 2)
    // and half sizes 5 and 2.
    const int32_t cx = (ellipse.left + ellipse.right) / 2, cy = (ellipse.top + ellipse.bottom) / 2;
    const int32_t ax = (ellipse.right - ellipse.left) / 2, ay = (ellipse.bottom - ellipse.top) / 2;
    SpriteBox area;
    if (!Overlap(box, ellipse, &area)) return false;
    // A zero half size is a flat ellipse: only its centre line is inside,
    // rather than no pixel at all through a division by zero.
    auto term = [](int32_t d, int32_t a) -> float {
        if (a == 0) return d == 0 ? 0.0f : 2.0f;
        const float t = static_cast<float>(d) / static_cast<float>(a);
        return t * t;
    };
    const uint8_t* mask = MaskForFrame(frame);
    const bool plain = xScale == 1.0f && yScale == 1.0f && std::fabs(angle) < kAngleEpsilon;
    const Rotation r = RotationFor(angle);
    for (int32_t X = area.left; X <= area.right; ++X) {
        for (int32_t Y = area.top; Y <= area.bottom; ++Y) {
            // The outline itself counts as inside. With half sizes 5 and 2 around (5, 2), pixel
            // (9, 2) gives 0.64 and is tested, while (9, 4) gives 0.64 + 1 and is skipped before
            // the mask is read.
            if (term(X - cx, ax) + term(Y - cy, ay) > 1.0f) continue;
            if (plain) {
                if (MaskSolid(mask, m_xOrigin + X - x, m_yOrigin + Y - y)) return true;
            } else if (SolidAt(mask, x, y, xScale, yScale, r.s, r.c, static_cast<float>(X), static_cast<float>(Y))) {
                return true;
            }
        }
    }
    return false;
}

bool CSprite::LineInMask(int32_t frame, const SpriteBox& box, int32_t x, int32_t y, int32_t x1, int32_t y1,
                         int32_t x2, int32_t y2, float xScale, float yScale, float angle) {
    // A horizontal or vertical line, or a single point, is a rectangle one pixel thick. Handling
    // it here also guarantees that neither difference is zero in the divisions below.
    if (x1 == x2 || y1 == y2) {
        const SpriteBox rect{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
        return RectangleInMask(frame, box, x, y, rect, xScale, yScale, angle);
    }
    UnpackMasks();
    if (m_maskCount == 0) return true;
    if (m_numFrames == 0) return false;
    const uint8_t* mask = MaskForFrame(frame);
    const Rotation r = RotationFor(angle);
    // Stepping along the longer axis leaves no gaps: a line from (0, 0) to (3, 10) is sampled on
    // 11 rows, where stepping by column would give 4 samples.
    if (std::abs(x2 - x1) < std::abs(y2 - y1)) {
        // The ends are swapped as pairs, which keeps the same line but lets the loop count upward.
        if (y1 > y2) {
            std::swap(x1, x2);
            std::swap(y1, y2);
        }
        // Clipped to the box along the stepping axis; the other coordinate is left to the range
        // check in SolidAt.
        for (int32_t Y = std::max(y1, box.top); Y <= std::min(y2, box.bottom); ++Y) {
            // For the line from (0, 0) to (3, 10), row 5 gives 5 * 3 / 10 = 1.5. The fraction is
            // kept and passed on to SolidAt.
            const float X = static_cast<float>(Y - y1) * static_cast<float>(x2 - x1) / static_cast<float>(y2 - y1) +
                            static_cast<float>(x1);
            if (SolidAt(mask, x, y, xScale, yScale, r.s, r.c, X, static_cast<float>(Y))) return true;
        }
    } else {
        if (x1 > x2) {
            std::swap(x1, x2);
            std::swap(y1, y2);
        }
        // Same walk by columns, also used for exact diagonals.
        for (int32_t X = std::max(x1, box.left); X <= std::min(x2, box.right); ++X) {
            const float Y = static_cast<float>(X - x1) * static_cast<float>(y2 - y1) / static_cast<float>(x2 - x1) +
                            static_cast<float>(y1);
            if (SolidAt(mask, x, y, xScale, yScale, r.s, r.c, static_cast<float>(X), Y)) return true;
        }
    }
    return false;
}

namespace {

// Whether world pixel (X, Y) is solid for one sprite of a sprite-sprite test.
struct Placed {
    CSprite* sprite;
    const uint8_t* mask;  // null: solid everywhere inside the image
    int32_t x, y;
    float xScale, yScale;
    Rotation r;

    // Compares before the conversion to integers, so that -0.5 is rejected instead of being
    // truncated to column 0.
    bool Inside(float u, float v) const {
        return u >= 0.0f && v >= 0.0f && u < static_cast<float>(sprite->m_width) &&
               v < static_cast<float>(sprite->m_height);
    }
    // Does no range check of its own: callers must have confirmed that the pixel is inside the
    // image.
    bool Solid(int32_t u, int32_t v) const {
        return mask == nullptr ||
               mask[static_cast<size_t>(v) * static_cast<size_t>(sprite->m_width) + static_cast<size_t>(u)] == 1;
    }
    // A mirrored sprite extends the other way from its position, so the far edge of the pixel is
    // measured. At scale -1 with x = 10, X = 9 gives 0 and reads the origin column, and X = 10
    // gives 1 and reads the column before it.
    float Dx(int32_t X) const { return static_cast<float>(X - x) + (xScale < 0.0f ? 1.0f : 0.0f); }
    float Dy(int32_t Y) const { return static_cast<float>(Y - y) + (yScale < 0.0f ? 1.0f : 0.0f); }

    // The inverse mapping with rotation and scale together, so it also serves a sprite whose own
    // angle is zero.
    bool Rotated(int32_t X, int32_t Y) const {
        const float dx = Dx(X), dy = Dy(Y);
        const float u = (r.s * dy + r.c * dx) / xScale + static_cast<float>(sprite->m_xOrigin);
        const float v = (r.c * dy - r.s * dx) / yScale + static_cast<float>(sprite->m_yOrigin);
        return Inside(u, v) && Solid(static_cast<int32_t>(u), static_cast<int32_t>(v));
    }
    bool Scaled(int32_t X, int32_t Y) const {
        const int32_t u = static_cast<int32_t>(static_cast<float>(sprite->m_xOrigin) + Dx(X) / xScale);
        const int32_t v = static_cast<int32_t>(static_cast<float>(sprite->m_yOrigin) + Dy(Y) / yScale);
        return u >= 0 && v >= 0 && u < sprite->m_width && v < sprite->m_height && Solid(u, v);
    }
    bool Plain(int32_t X, int32_t Y) const {
        const int32_t u = X - x + sprite->m_xOrigin, v = Y - y + sprite->m_yOrigin;
        return u >= 0 && v >= 0 && u < sprite->m_width && v < sprite->m_height && Solid(u, v);
    }
};

}  // namespace

// Two sprites collide when one world pixel in the overlap of their boxes is solid in both. A
// sprite without masks counts as solid across its image.
bool CSprite::CollideSprite(CSprite* a, int32_t frameA, const SpriteBox& boxA, int32_t xA, int32_t yA, CSprite* b,
                            float xScaleA, float yScaleA, float angleA, float xScaleB, float yScaleB, float angleB,
                            int32_t frameB, const SpriteBox& boxB, int32_t xB, int32_t yB) {
    if (a == nullptr || b == nullptr || a->m_numFrames < 1 || b->m_numFrames < 1) return false;
    // The pixel mapping divides by each scale.
    if (xScaleA == 0.0f || yScaleA == 0.0f || xScaleB == 0.0f || yScaleB == 0.0f) return false;
    // Both must be unpacked before MaskForFrame is called, because the pointers it returns are
    // kept for the whole scan.
    a->UnpackMasks();
    b->UnpackMasks();
    SpriteBox area;
    if (!Overlap(boxA, boxB, &area)) return false;
    const Placed pa{a, a->MaskForFrame(frameA), xA, yA, xScaleA, yScaleA, RotationFor(angleA)};
    const Placed pb{b, b->MaskForFrame(frameB), xB, yB, xScaleB, yScaleB, RotationFor(angleB)};
    // One mapping is chosen for both sprites, the simplest that fits the pair: if either is
    // rotated both use Rotated, otherwise if either is scaled both use Scaled.
    const bool rotated = angleA != 0.0f || angleB != 0.0f;
    const bool scaled = xScaleA != 1.0f || yScaleA != 1.0f || xScaleB != 1.0f || yScaleB != 1.0f;
    for (int32_t X = area.left; X <= area.right; ++X) {
        for (int32_t Y = area.top; Y <= area.bottom; ++Y) {
            if (rotated) {
                if (pa.Rotated(X, Y) && pb.Rotated(X, Y)) return true;
            } else if (scaled) {
                if (pa.Scaled(X, Y) && pb.Scaled(X, Y)) return true;
            } else if (pa.Plain(X, Y) && pb.Plain(X, Y)) {
                return true;
            }
        }
    }
    return false;
}
