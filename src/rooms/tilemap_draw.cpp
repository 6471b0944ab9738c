// Tile drawing: which picture of a tileset a tile word shows, and how its
// mirror, flip and rotate bits place it in its cell. Tilesets whose image is
// a whole texture or an uncropped, unoffset page entry are written straight
// into the vertex batch (six vertices a cell, reserved in blocks, only the
// visible cells); any other goes through the general part drawing.
#include <cmath>
#include <utility>

#include "assets/assets.h"
#include "gfx/gfx.h"
#include "gfx/texture_page_entry.h"
#include "gfx/vertex_batch.h"
#include "rooms/layer.h"
#include "rooms/room.h"

bool Tilemap_ForceGeneral = false;

namespace {

struct TileTexture {
    GLTexture* texture;
    float baseU, baseV;  // the entry's position on its page, in texels
    float scaleX, scaleY;  // texels per image pixel
    float invWidth, invHeight;
    bool direct;
};

// Nothing usable: no image, no texture.
bool Tilemap_GetTextureInfo(const CBackground* tileset, TileTexture* out) {
    if (tileset->m_pageEntry) {
        const TexturePageEntry* e = tileset->m_pageEntry;
        TexturePage* page = Texture_GetEntry(e->textureIndex);
        if (!page || !page->texture) return false;
        out->texture = page->texture;
        out->baseU = e->x;
        out->baseV = e->y;
        // Stored size over drawn size: 1 unless the page holds the image scaled.
        out->scaleX = e->cropWidth > 0 ? static_cast<float>(e->width) / static_cast<float>(e->cropWidth) : 1.0f;
        out->scaleY = e->cropHeight > 0 ? static_cast<float>(e->height) / static_cast<float>(e->cropHeight) : 1.0f;
        out->invWidth = page->inverseWidth;
        out->invHeight = page->inverseHeight;
        out->direct = e->xOffset == 0 && e->yOffset == 0 && e->cropWidth == e->uncroppedWidth &&
                      e->cropHeight == e->uncroppedHeight;
    } else {
        TexturePage* page = tileset->m_textureId >= 0 ? Texture_GetEntry(tileset->m_textureId) : nullptr;
        if (!page || !page->texture) return false;
        out->texture = page->texture;
        out->baseU = out->baseV = 0;
        out->scaleX = out->scaleY = 1;
        out->invWidth = page->inverseWidth;
        out->invHeight = page->inverseHeight;
        out->direct = true;
    }
    if (Tilemap_ForceGeneral) out->direct = false;
    return true;
}

// The source rectangle of the picture a (masked) word shows at the frame;
// false when it shows nothing.
struct TileSource {
    float left, top;
    bool mirror, flip, rotate;
};

bool TileSourceOf(const CBackground* ts, uint32_t word, int32_t frame, TileSource* out) {
    const int32_t index = static_cast<int32_t>(word & 0x7FFFF);
    if (index == 0 || index >= ts->m_tileCount || ts->m_framesPerTile <= 0 || ts->m_tileColumns <= 0 ||
        ts->m_tileWidth <= 0 || ts->m_tileHeight <= 0)
        return false;
    int32_t f = frame % ts->m_framesPerTile;
    if (f < 0) f += ts->m_framesPerTile;
    const uint32_t shown = ts->TileId(index, f);
    if (shown == 0) return false;
    const uint32_t columns = static_cast<uint32_t>(ts->m_tileColumns);
    const uint32_t column = shown % columns, row = shown / columns;
    out->left = static_cast<float>(ts->m_borderX) +
                static_cast<float>(column) * static_cast<float>(ts->m_tileWidth + 2 * ts->m_borderX);
    out->top = static_cast<float>(ts->m_borderY) +
               static_cast<float>(row) * static_cast<float>(ts->m_tileHeight + 2 * ts->m_borderY);
    out->mirror = (word & 0x10000000u) != 0;
    out->flip = (word & 0x20000000u) != 0;
    out->rotate = (word & 0x40000000u) != 0;
    return true;
}

// Six vertices of one cell: (top-left, top-right, bottom-left) and
// (bottom-left, top-right, bottom-right).
void WriteQuad(VertexTextured* v, const TileTexture& tex, const CBackground* ts, const TileSource& s, float x, float y,
               float z) {
    float L = (tex.baseU + s.left * tex.scaleX) * tex.invWidth;
    float R = (tex.baseU + (s.left + static_cast<float>(ts->m_tileWidth)) * tex.scaleX) * tex.invWidth;
    float T = (tex.baseV + s.top * tex.scaleY) * tex.invHeight;
    float B = (tex.baseV + (s.top + static_cast<float>(ts->m_tileHeight)) * tex.scaleY) * tex.invHeight;
    if (s.mirror) std::swap(L, R);
    if (s.flip) std::swap(T, B);
    float tl[2], tr[2], bl[2], br[2];
    if (!s.rotate) {
        tl[0] = L, tl[1] = T, tr[0] = R, tr[1] = T, bl[0] = L, bl[1] = B, br[0] = R, br[1] = B;
    } else {
        tl[0] = L, tl[1] = B, tr[0] = L, tr[1] = T, bl[0] = R, bl[1] = B, br[0] = R, br[1] = T;
    }
    const float x2 = x + static_cast<float>(ts->m_tileWidth), y2 = y + static_cast<float>(ts->m_tileHeight);
    const uint32_t white = 0xFFFFFFFFu;
    v[0] = {tl[0], tl[1], white, x, y, z};
    v[1] = {tr[0], tr[1], white, x2, y, z};
    v[2] = {bl[0], bl[1], white, x, y2, z};
    v[3] = {bl[0], bl[1], white, x, y2, z};
    v[4] = {tr[0], tr[1], white, x2, y, z};
    v[5] = {br[0], br[1], white, x2, y2, z};
}

void DrawGeneralTile(CBackground* ts, const TileTexture& tex, const TileSource& s, float x, float y) {
    const float tw = static_cast<float>(ts->m_tileWidth), th = static_cast<float>(ts->m_tileHeight);
    float dx, dy, angle = 0;
    float xs = 1.0f / tex.scaleX, ys = 1.0f / tex.scaleY;
    if (!s.rotate) {
        dx = s.mirror ? tw : 0;
        dy = s.flip ? th : 0;
    } else {
        // The turned picture is stretched over the cell, as the direct way
        // draws it: for tiles that are not square both ways must agree.
        dx = s.flip ? 0 : tw;
        dy = s.mirror ? th : 0;
        xs *= th / tw;
        ys *= tw / th;
        angle = -90;
    }
    if (s.mirror) xs = -xs;
    if (s.flip) ys = -ys;
    ts->DrawGeneral(s.left * tex.scaleX, s.top * tex.scaleY, tw * tex.scaleX, th * tex.scaleY, x + dx, y + dy, xs, ys,
                    angle, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1.0f);
}

int32_t FrameOf(float frame) {
    return frame > -2147483648.0f && frame < 2147483648.0f ? static_cast<int32_t>(frame) : 0;
}

// The cells [c0, c1) x [r0, r1) of a grid at (ox, oy) that can show in the
// view, clamped to the grid: from the cell under the view's left (top) edge
// to the one under its right (bottom) edge, and one more there for a cell
// that is only partly covered. Worked out in double precision, so a
// fractional, huge, infinite or undefined origin gives a range inside the
// grid (or none) rather than an integer overflow.
struct CellRange {
    int64_t c0, c1, r0, r1;
};

bool Span(double low, double high, double origin, double size, int64_t count, int64_t* first, int64_t* end) {
    double a = std::floor((low - origin) / size);
    double b = std::floor((high - origin) / size) + 1.0;
    if (!(a == a) || !(b == b)) return false;  // not a number
    if (a < 0) a = 0;
    if (b > static_cast<double>(count)) b = static_cast<double>(count);
    if (!(b > a)) return false;
    *first = static_cast<int64_t>(a);
    *end = static_cast<int64_t>(b);
    return true;
}

bool VisibleCells(const LayerViewRect& view, float ox, float oy, int32_t tw, int32_t th, const CLayerTilemapElement* t,
                  CellRange* out) {
    return Span(view.left, view.right, ox, tw, t->m_width, &out->c0, &out->c1) &&
           Span(view.top, view.bottom, oy, th, t->m_height, &out->r0, &out->r1);
}

void DrawGeneralCells(const CBackground* tileset, const TileTexture& tex, CLayerTilemapElement* t, float ox, float oy,
                      const CellRange& range) {
    const uint32_t mask = t->m_mask & Layer_GlobalTileMask;
    const int32_t frame = FrameOf(t->m_frame);
    const float tw = static_cast<float>(tileset->m_tileWidth), th = static_cast<float>(tileset->m_tileHeight);
    for (int64_t cy = range.r0; cy < range.r1; ++cy) {
        for (int64_t cx = range.c0; cx < range.c1; ++cx) {
            TileSource s;
            const uint32_t word = Tilemap_Cell(t, cy * t->m_width + cx) & mask;
            if (!TileSourceOf(tileset, word, frame, &s)) continue;
            DrawGeneralTile(const_cast<CBackground*>(tileset), tex, s, ox + static_cast<float>(cx) * tw,
                            oy + static_cast<float>(cy) * th);
        }
    }
}

}  // namespace

void Tile_Draw(const CBackground* tileset, uint32_t word, int32_t frame, float x, float y, float depth) {
    TileTexture tex;
    TileSource s;
    if (!tileset || !Tilemap_GetTextureInfo(tileset, &tex) || !TileSourceOf(tileset, word, frame, &s)) return;
    if (tex.direct) {
        auto* v = static_cast<VertexTextured*>(Graphics_AllocVerts(4, tex.texture, kLayoutTextured, 6));
        if (v) WriteQuad(v, tex, tileset, s, x, y, depth);
    } else {
        DrawGeneralTile(const_cast<CBackground*>(tileset), tex, s, x, y);
    }
}

void Tilemap_DrawGeneral(const CBackground* tileset, CLayerTilemapElement* t, float ox, float oy, float) {
    TileTexture tex;
    if (!tileset || !Tilemap_GetTextureInfo(tileset, &tex)) return;
    DrawGeneralCells(tileset, tex, t, ox, oy, CellRange{0, t->m_width, 0, t->m_height});
}

void Tilemap_Draw(float x, float y, float depth, const LayerViewRect& view, CLayer* layer, CLayerTilemapElement* t) {
    const CBackground* tileset = Background_Data(t->m_tileset);
    TileTexture tex;
    if (!tileset || !Tilemap_GetTextureInfo(tileset, &tex)) return;
    if (!t->m_cells || t->m_width <= 0 || t->m_height <= 0) return;
    const int32_t tw = tileset->m_tileWidth, th = tileset->m_tileHeight;
    if (tw <= 0 || th <= 0) return;
    const float ox = layer ? layer->m_xOffset + t->m_x : x;
    const float oy = layer ? layer->m_yOffset + t->m_y : y;
    CellRange range;
    if (!VisibleCells(view, ox, oy, tw, th, t, &range)) return;
    if (!tex.direct) {
        DrawGeneralCells(tileset, tex, t, ox, oy, range);
        return;
    }
    const int64_t c0 = range.c0, c1 = range.c1, r0 = range.r0, r1 = range.r1;
    const uint32_t mask = t->m_mask & Layer_GlobalTileMask;
    const int32_t frame = FrameOf(t->m_frame);
    int64_t remaining = (c1 - c0) * (r1 - r0);
    int64_t maxQuads = Graphics_GetMaxBatchVerts() / 6;
    if (maxQuads < 1) maxQuads = 1;
    VertexTextured* v = nullptr;
    int64_t left = 0;  // quads reserved and not yet written
    for (int64_t cy = r0; cy < r1; ++cy) {
        const int64_t row = cy * t->m_width;
        for (int64_t cx = c0; cx < c1; ++cx, --remaining) {
            TileSource s;
            if (!TileSourceOf(tileset, Tilemap_Cell(t, row + cx) & mask, frame, &s)) continue;
            if (left == 0) {
                left = remaining < maxQuads ? remaining : maxQuads;
                v = static_cast<VertexTextured*>(
                    Graphics_AllocVerts(4, tex.texture, kLayoutTextured, static_cast<int>(left * 6)));
                if (!v) return;
            }
            WriteQuad(v, tex, tileset, s, ox + static_cast<float>(cx * tw), oy + static_cast<float>(cy * th), depth);
            v += 6;
            --left;
        }
    }
    if (left > 0) Graphics_ReturnVerts(static_cast<int>(left * 6));
}
