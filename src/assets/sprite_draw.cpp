// Sprite drawing: frame selection, culling against the visible world area,
// and the hand-over to the page-entry drawers (or, for a sprite without
// page entries, their whole-texture twins). Also the other run-time image
// operations that are not about collisions: merging and alpha from another
// sprite.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "assets/assets.h"
#include "assets/sprite.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "gfx/bitmap32.h"
#include "gfx/device.h"
#include "gfx/gfx.h"
#include "gfx/render_state.h"
#include "gfx/texture_page_entry.h"
#include "runtime/runtime.h"
#include "script/runtime_error.h"

namespace {

// Draws turn a requested frame number into a valid index, then branch on the sprite's kind:
// skeletons and vectors go to their own drawers or are skipped, and bitmaps go to a page-entry
// function, or to a texture function when the sprite has no page entries. That last call returns a
// success flag, and a false one ends in a console line. The sprite's frame count, page entries and
// textures are the state shared by all of this, so Merge and SetAlphaFromSprite rebuild them after
// changing the frame images. Angles arrive in degrees; the page-entry and texture drawers are
// given radians, the vector and skeleton drawers degrees.
constexpr float kDegreesToRadians = 3.1415927f / 180.0f;

// Culling of the extended draws is also off in 3D mode.
bool CullingOff(const CSprite* sprite, bool ext) {
    // Skeleton sprites are never culled. D3D_Mode3D counts only when ext is true, which DrawExt
    // and DrawInstance pass; the other callers pass false and still cull in that mode.
    return Graphics_IsOrtho || sprite->m_kind == SPRITE_KIND_SKELETON || (ext && D3D_Mode3D);
}

}  // namespace

// Floor rather than truncation keeps negative values in range while the fraction survives: with
// count 4, 7.5 gives 0.875 * 4 = 3.5, and -1 gives 0.75 * 4 = 3. The count test also prevents a
// division by zero.
float Sprite_WrapFrame(float value, float count) {
    if (count <= 0.0f) return value;
    const float q = value / count;
    return (q - std::floor(q)) * count;
}

// The remainder in C++ takes the sign of the dividend, so a negative one is lifted by one count:
// with 4 frames, -5 leaves -1 and becomes 3. The 0 returned for a sprite without frames is no
// usable index, so callers must test m_numFrames before indexing with it.
int32_t CSprite::WrapFrame(int32_t frame) const {
    if (m_numFrames <= 0) return 0;
    int32_t i = frame % m_numFrames;
    if (i < 0) i += m_numFrames;
    return i;
}

// Wraps the frame itself, so callers may pass a raw or an already wrapped number; wrapping twice
// changes nothing. The const is cast away because the drawers are handed a non-const pointer,
// though the entry may lie inside the loaded game data.
TexturePageEntry* CSprite::PageEntryOf(int32_t frame) const {
    if (m_pageEntries == nullptr || m_numFrames <= 0) return nullptr;
    return const_cast<TexturePageEntry*>(m_pageEntries[WrapFrame(frame)]);
}

bool CSprite::Culled(float cx, float cy, float extent) const {
    GraphicsDevice& d = g_GraphicsDevice;
    // The world bounds are computed lazily, so they must be refreshed before the comparisons
    // below, or a moved view would be tested against its old area.
    if (d.worldDirty) Graphics_UpdateWorldBounds();
    // Tests a square of half-size extent around the centre. With the left bound at 0 and cx at
    // -20, an extent of 16 is less than 20 and lies outside, while an extent of 20 just touches
    // the edge and still counts as visible.
    const bool outside = extent < static_cast<float>(d.worldTop) - cy || extent < cy - static_cast<float>(d.worldBottom) ||
                         extent < static_cast<float>(d.worldLeft) - cx || extent < cx - static_cast<float>(d.worldRight);
    if (!outside) return false;
    // A perspective camera sees more than the flat world area: draw anyway.
    return !(Game_LayerEra && !Assets_Host.Camera_ActiveIs2D());
}

void CSprite::ReportDrawError() const {
    // The name can be null, which must not reach the %s conversion.
    MainConsole->Output("Error attempting to draw sprite %s\n", m_name ? m_name : "");
}

// --- The draws

void CSprite::DrawExt(float frame, float x, float y, float xScale, float yScale, float angle, uint32_t colour,
                      float alpha) {
    if (m_numFrames <= 0) return;
    // Floor sends a fraction below zero to the last frame: -0.5 becomes -1, which is frame 3 of 4.
    const int32_t f = WrapFrame(static_cast<int32_t>(std::floor(frame)));
    if (!CullingOff(this, true)) {
        // The radius is scaled by the larger axis so the extent covers both, and the absolute
        // values keep mirrored sprites from getting a negative extent: radius 20 with scales -3
        // and 2 gives 60.
        const float e = std::max(std::fabs(m_boundingRadius * xScale), std::fabs(m_boundingRadius * yScale));
        if (Culled(x, y, e)) return;
    }
    if (m_kind == SPRITE_KIND_SKELETON) {
        // The skeleton drawer receives the wrapped frame with its fraction, not the whole index f.
        DrawSkeletonFrame(colour, Sprite_WrapFrame(frame, static_cast<float>(m_numFrames)), x, y, xScale, yScale,
                          angle, alpha);
        return;
    }
    // Vector sprites must leave before the page entries are looked at: those of a vector record
    // are images for its bitmaps and gradients, not one per frame.
    if (m_kind == SPRITE_KIND_VECTOR) {
        DrawVectorFrame(f, colour, static_cast<float>(m_xOrigin), static_cast<float>(m_yOrigin), x, y, xScale,
                        yScale, angle, alpha);
        return;
    }
    bool ok;
    if (m_pageEntries != nullptr) {
        ok = TexturePageEntry_DrawExt(PageEntryOf(f), colour, static_cast<float>(m_xOrigin),
                                      static_cast<float>(m_yOrigin), x, y, xScale, yScale, angle * kDegreesToRadians,
                                      alpha);
    } else {
        // There may be fewer textures than frames, so the index is checked first; -1 stands for no
        // texture.
        ok = Texture_DrawExt(f < m_textureCount ? m_textures[f] : -1, colour, static_cast<float>(m_xOrigin),
                             static_cast<float>(m_yOrigin), x, y, xScale, yScale, angle * kDegreesToRadians, alpha);
    }
    if (!ok) ReportDrawError();
}

void CSprite::DrawInstance(const SpriteInstanceDraw& in) {
    if (m_numFrames <= 0) return;
    // The cast truncates towards zero, unlike the floor in DrawExt: an image index of -0.5 selects
    // frame 0 here, but the last frame there. From -1 downwards whole numbers wrap the same way in
    // both.
    const int32_t f = WrapFrame(static_cast<int32_t>(in.imageIndex));
    if (!CullingOff(this, true)) {
        const float e = std::max(std::fabs(m_boundingRadius * in.xScale), std::fabs(m_boundingRadius * in.yScale));
        if (Culled(in.x, in.y, e)) return;
    }
    if (m_kind == SPRITE_KIND_SKELETON) {
        DrawSkeletonFrame(in.colour, Sprite_WrapFrame(in.imageIndex, static_cast<float>(m_numFrames)), in.x, in.y,
                          in.xScale, in.yScale, in.angle, in.alpha);
        return;
    }
    if (m_kind == SPRITE_KIND_VECTOR) {
        DrawVectorFrame(f, in.colour, static_cast<float>(m_xOrigin), static_cast<float>(m_yOrigin), in.x, in.y,
                        in.xScale, in.yScale, in.angle, in.alpha);
        return;
    }
    bool ok;
    if (m_pageEntries != nullptr) {
        ok = TexturePageEntry_DrawExt(PageEntryOf(f), in.colour, static_cast<float>(m_xOrigin),
                                      static_cast<float>(m_yOrigin), in.x, in.y, in.xScale, in.yScale,
                                      in.angle * kDegreesToRadians, in.alpha);
    } else {
        ok = Texture_DrawExt(f < m_textureCount ? m_textures[f] : -1, in.colour, static_cast<float>(m_xOrigin),
                             static_cast<float>(m_yOrigin), in.x, in.y, in.xScale, in.yScale,
                             in.angle * kDegreesToRadians, in.alpha);
    }
    if (!ok) ReportDrawError();
}

void CSprite::Draw(int32_t frame, float x, float y) {
    if (m_numFrames <= 0) return;
    const int32_t f = WrapFrame(frame);
    // The draw is unscaled, so the bounding radius serves directly as the extent.
    if (!CullingOff(this, false) && Culled(x, y, static_cast<float>(m_boundingRadius))) return;
    if (m_kind == SPRITE_KIND_SKELETON) {
        // The frame is an integer here, so the skeleton gets a whole frame number, in contrast to
        // the instance draws.
        DrawSkeletonFrame(0xFFFFFFFFu, static_cast<float>(f), x, y, 1.0f, 1.0f, 0.0f, 1.0f);
        return;
    }
    if (m_kind == SPRITE_KIND_VECTOR) {
        DrawVectorFrame(f, 0xFFFFFFFFu, static_cast<float>(m_xOrigin), static_cast<float>(m_yOrigin), x, y, 1.0f, 1.0f,
                        0.0f, 1.0f);
        return;
    }
    // The plain drawers take no origin argument, so it is subtracted here to get the image's
    // top-left corner: x 100 with an origin of 16 draws at 84.
    const float px = x - static_cast<float>(m_xOrigin), py = y - static_cast<float>(m_yOrigin);
    const bool ok = m_pageEntries != nullptr ? TexturePageEntry_Draw(PageEntryOf(f), px, py)
                                             : Texture_Draw(f < m_textureCount ? m_textures[f] : -1, px, py);
    if (!ok) ReportDrawError();
}

// Uses only the image index and position of the instance; its scales, angle, colour and alpha are
// ignored in favour of unit scale, no rotation, white and full alpha.
void CSprite::DrawInstanceSimple(const SpriteInstanceDraw& in) {
    if (m_numFrames <= 0) return;
    const int32_t f = WrapFrame(static_cast<int32_t>(in.imageIndex));
    if (!CullingOff(this, false) && Culled(in.x, in.y, static_cast<float>(m_boundingRadius))) return;
    if (m_kind == SPRITE_KIND_SKELETON) {
        DrawSkeletonFrame(0xFFFFFFFFu, Sprite_WrapFrame(in.imageIndex, static_cast<float>(m_numFrames)), in.x, in.y,
                          1.0f, 1.0f, 0.0f, 1.0f);
        return;
    }
    if (m_kind == SPRITE_KIND_VECTOR) {
        DrawVectorFrame(f, 0xFFFFFFFFu, static_cast<float>(m_xOrigin), static_cast<float>(m_yOrigin), in.x, in.y,
                        1.0f, 1.0f, 0.0f, 1.0f);
        return;
    }
    const float px = in.x - static_cast<float>(m_xOrigin), py = in.y - static_cast<float>(m_yOrigin);
    const bool ok = m_pageEntries != nullptr ? TexturePageEntry_Draw(PageEntryOf(f), px, py)
                                             : Texture_Draw(f < m_textureCount ? m_textures[f] : -1, px, py);
    if (!ok) ReportDrawError();
}

void CSprite::DrawStretched(int32_t frame, uint32_t colour, float x, float y, float width, float height,
                            float alpha) {
    if (m_numFrames <= 0) return;
    // A skeleton sprite has neither page entries nor textures to stretch.
    if (m_kind == SPRITE_KIND_SKELETON) return;
    // Nothing to stretch into (a zero or negative size, or a sprite of no size).
    if (width <= 0.0f || height <= 0.0f || m_width <= 0 || m_height <= 0) return;
    const int32_t f = WrapFrame(frame);
    // The scales map the sprite's size onto the requested one: a 32 pixel wide sprite stretched to
    // 96 gets 3. The origin is passed as zero below, so (x, y) is the top-left corner of the
    // result. The size test above keeps these divisions from meeting a zero.
    const float sx = width / static_cast<float>(m_width), sy = height / static_cast<float>(m_height);
    if (m_kind == SPRITE_KIND_VECTOR) {
        DrawVectorFrame(f, colour, 0.0f, 0.0f, x, y, sx, sy, 0.0f, alpha);
        return;
    }
    const bool ok = m_pageEntries != nullptr
                        ? TexturePageEntry_DrawExt(PageEntryOf(f), colour, 0.0f, 0.0f, x, y, sx, sy, 0.0f, alpha)
                        : Texture_DrawExt(f < m_textureCount ? m_textures[f] : -1, colour, 0.0f, 0.0f, x, y, sx, sy,
                                          0.0f, alpha);
    if (!ok) ReportDrawError();
}

void CSprite::DrawPart(int32_t frame, uint32_t colour, float left, float top, float width, float height, float x,
                       float y, float xScale, float yScale, float alpha) {
    // Only bitmap sprites have a pixel area to cut a part from. The sprite's origin is not
    // applied, and there is no culling.
    if (m_numFrames <= 0 || m_kind != SPRITE_KIND_BITMAP) return;
    const int32_t f = WrapFrame(frame);
    const bool ok = m_pageEntries != nullptr
                        ? TexturePageEntry_DrawPart(PageEntryOf(f), colour, left, top, width, height, x, y, xScale,
                                                    yScale, 0.0f, alpha)
                        : Texture_DrawPart(f < m_textureCount ? m_textures[f] : -1, colour, left, top, width, height,
                                           x, y, xScale, yScale, 0.0f, alpha);
    if (!ok) ReportDrawError();
}

void CSprite::DrawGeneral(int32_t frame, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float left, float top,
                          float width, float height, float x, float y, float xScale, float yScale, float angle,
                          float alpha) {
    if (m_numFrames <= 0 || m_kind != SPRITE_KIND_BITMAP) return;
    const int32_t f = WrapFrame(frame);
    const float t = angle * kDegreesToRadians;
    if (!CullingOff(this, false)) {
        // The centre of the turned part, and half its diagonal. The extent
        // is a distance: a mirroring (negative) scale must not shrink it.
        const float s = std::max(xScale, yScale);
        // Unrotated, a 30 by 40 part at scale 1 has its centre at (x + 15, y + 20) and an extent
        // of 50 / 2 = 25. The signs follow a counter-clockwise turn with y pointing down: at 90
        // degrees the centre moves to (x + 20, y - 15).
        const float cx = x + s * (std::cos(t) * width + std::sin(t) * height) / 2.0f;
        const float cy = y - s * (std::sin(t) * width - std::cos(t) * height) / 2.0f;
        const float e = std::fabs(s * std::sqrt(width * width + height * height) / 2.0f);
        if (Culled(cx, cy, e)) return;
    }
    const bool ok = m_pageEntries != nullptr
                        ? TexturePageEntry_DrawGeneral(PageEntryOf(f), c1, c2, c3, c4, left, top, width, height, x, y,
                                                       xScale, yScale, t, alpha)
                        : Texture_DrawGeneral(f < m_textureCount ? m_textures[f] : -1, c1, c2, c3, c4, left, top,
                                              width, height, x, y, xScale, yScale, t, alpha);
    if (!ok) ReportDrawError();
}

void CSprite::DrawTiled(int32_t frame, bool tileX, bool tileY, uint32_t colour, float x, float y, float xScale,
                        float yScale, float areaLeft, float areaTop, float areaWidth, float areaHeight, float alpha) {
    if (m_numFrames <= 0 || m_kind == SPRITE_KIND_SKELETON) return;
    const int32_t f = WrapFrame(frame);
    if (m_kind == SPRITE_KIND_VECTOR) {
        // A zero scale would make the tile size zero, leaving nothing to repeat.
        if (xScale == 0.0f || yScale == 0.0f) return;
        const float tw = std::fabs(xScale) * static_cast<float>(m_width);
        const float th = std::fabs(yScale) * static_cast<float>(m_height);
        // ox and oy are the distances from a tile's left and top edges to its origin. Mirroring
        // puts the origin on the other side: width 32, origin 8 and scale -1 give -8 + 32 = 24.
        float ox = static_cast<float>(m_xOrigin) * xScale, oy = static_cast<float>(m_yOrigin) * yScale;
        if (ox < 0.0f) ox += tw;
        if (oy < 0.0f) oy += th;
        // Finds where the first tile's edge lies relative to the area, in the range above -tile up
        // to 0, so that the area's near edge is covered. With pos 100, area 0, origin 8 and tile
        // 32, 92 wraps to 28 and becomes -4; later tiles then start at 28, 60 and 92, in step with
        // the one placed at 100.
        auto start = [](float pos, float area, float origin, float tile) {
            float u = pos - area - origin;
            if (tile > 0.0f) u = Sprite_WrapFrame(u, tile);
            if (u > 0.0f) u -= tile;
            return u;
        };
        const float u = start(x, areaLeft, ox, tw), v = start(y, areaTop, oy, th);
        // The extra tile makes up for the part of the first one that lies before the area: width
        // 100 with tiles of 32 needs 4 + 1 = 5. An axis that is not tiled gets a single copy at
        // the given position.
        const int32_t nx = tileX && tw > 0.0f ? static_cast<int32_t>(std::ceil(areaWidth / tw)) + 1 : 1;
        const int32_t ny = tileY && th > 0.0f ? static_cast<int32_t>(std::ceil(areaHeight / th)) + 1 : 1;
        for (int32_t i = 0; i < nx; ++i) {
            const float px = tileX ? areaLeft + ox + u + static_cast<float>(i) * tw : x;
            for (int32_t j = 0; j < ny; ++j) {
                const float py = tileY ? areaTop + oy + v + static_cast<float>(j) * th : y;
                DrawVectorFrame(f, colour, static_cast<float>(m_xOrigin), static_cast<float>(m_yOrigin), px, py,
                                xScale, yScale, 0.0f, alpha);
            }
        }
        return;
    }
    const bool ok = m_pageEntries != nullptr
                        ? TexturePageEntry_DrawTiled(PageEntryOf(f), tileX, tileY, colour,
                                                     static_cast<float>(m_xOrigin), static_cast<float>(m_yOrigin), x,
                                                     y, xScale, yScale, alpha)
                        : Texture_DrawTiled(f < m_textureCount ? m_textures[f] : -1, tileX, tileY, colour,
                                            static_cast<float>(m_xOrigin), static_cast<float>(m_yOrigin), x, y,
                                            xScale, yScale, areaLeft, areaTop, areaWidth, areaHeight, alpha);
    if (!ok) ReportDrawError();
}

void CSprite::DrawPos(int32_t frame, uint32_t colour, float x1, float y1, float x2, float y2, float x3, float y3,
                      float x4, float y4, float alpha) {
    // There is no texture fallback for this draw, so a sprite without page entries draws nothing
    // and reports nothing. The frame goes in unwrapped because PageEntryOf wraps it.
    if (m_numFrames <= 0 || m_kind != SPRITE_KIND_BITMAP || m_pageEntries == nullptr) return;
    if (!TexturePageEntry_DrawPos(PageEntryOf(frame), colour, x1, y1, x2, y2, x3, y3, x4, y4, alpha)) {
        ReportDrawError();
    }
}

// --- Textures and run-time image operations

int64_t CSprite::GetTexture(int32_t frame) const {
    if (m_kind == SPRITE_KIND_VECTOR || m_numFrames <= 0) return -1;
    const int32_t f = WrapFrame(frame);
    // The value is the address of the page entry, not an index, so it holds only as long as that
    // entry exists; Merge, for one, frees the sprite's entries.
    if (m_pageEntries != nullptr) return static_cast<int64_t>(reinterpret_cast<intptr_t>(m_pageEntries[f]));
    return f < m_textureCount ? m_textures[f] : -1;
}

void CSprite::Merge(const CSprite* source) {
    // Merging a sprite with itself is refused because the loop below runs up to the source's image
    // count, which would grow with each appended frame.
    if (source == nullptr || source == this) return;
    // A sprite without frames has no size of its own to resize to, so it takes the source's.
    if (m_numFrames == 0) {
        m_width = source->m_width;
        m_height = source->m_height;
    }
    // An empty destination passes, since 0 images match 0 frames. Game-data sprites are refused
    // even when their frames have been read back into images.
    if (m_frameImageCount != m_numFrames || FromGameData()) {
        Error_ReportRuntime("sprite_merge() requires the destination sprite to have been duplicated", false);
        return;
    }
    if (source->m_frameImageCount == 0 || source->m_frameImageCount != source->m_numFrames) {
        Error_ReportRuntime("sprite_merge() requires the source sprite to have been duplicated", false);
        return;
    }
    for (int32_t i = 0; i < source->m_frameImageCount; ++i) {
        CBitmap32* copy = new CBitmap32();
        copy->CopyFrom(source->m_frameImages[i]);
        // Frames of one sprite share its size, so a source frame of another size is scaled to fit.
        // The copy leaves the source's image untouched.
        copy->Resize(m_width, m_height);
        // Once appended, the image belongs to this sprite; a refused one is still owned here and
        // must be deleted. Frames appended before the failure are kept, and the steps below run
        // for them.
        if (!AppendFrameImage(copy)) {
            delete copy;
            break;
        }
    }
    // The old page entries cover only the old frames. They go before the count grows, as
    // PageEntryOf wraps by m_numFrames and would index past the end of the old array: 2 frames
    // merged with 3 make 5.
    FreePageEntries();
    m_numFrames = m_frameImageCount;
    FinishImages();
}

void CSprite::SetAlphaFromSprite(const CSprite* source) {
    if (source == nullptr || source->m_numFrames <= 0) return;
    if (FromGameData() || m_frameImageCount == 0) {
        Error_ReportRuntime("sprite_set_alpha_from_sprite() requires the destination sprite to have been duplicated", false);
        return;
    }
    if (source->FromGameData() || source->m_frameImageCount == 0) {
        Error_ReportRuntime("sprite_set_alpha_from_sprite() requires the source sprite to have been duplicated", false);
        return;
    }
    for (int32_t i = 0; i < m_frameImageCount; ++i) {
        // The source's frames repeat when it has fewer: 5 frames with a source of 2 use its images
        // 0, 1, 0, 1, 0. The check above that the source has images keeps the remainder from
        // dividing by zero.
        m_frameImages[i]->AlphaFromBrightness(source->m_frameImages[i % source->m_frameImageCount]);
    }
    // The drawers read textures, not frame images, so the new alpha shows only after these are
    // rebuilt.
    CreateTextures();
    CreatePageEntries();
}
