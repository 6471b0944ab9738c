// Textured quads of page entries and whole textures, written straight into
// the vertex batch. Every quad is two triangles in the order top-left,
// top-right, bottom-right, bottom-right, bottom-left, top-left (corners of
// the unrotated quad); texture coordinates are texels times the page's
// inverse size, so a page rounded up to a power of two still maps right.
#include "gfx/page_entry_draw.h"

#include <cmath>
#include <cstdint>

#include "gfx/batch_needs.h"
#include "gfx/device.h"
#include "gfx/gfx.h"
#include "gfx/texture_page_entry.h"
#include "gfx/textures.h"
#include "gfx/vertex_batch.h"
#include "runtime/runtime.h"

namespace {

// A quad takes six vertices as a list and four as a fan. Only Texture_DrawTiled uses the fan.
constexpr int kTriangleList = 4;
constexpr int kTriangleFan = 6;

// Index 0 is top-left, 1 top-right, 2 bottom-right and 3 bottom-left. The texture coordinates and
// colours in WriteQuad rely on this same order.
struct Corners {
    float x[4];
    float y[4];
};

// The quad's local corners relative to the pivot, placed unrotated or turned
// by the angle (counter-clockwise on screen, since y grows downwards).
Corners Place(float px, float py, const float lx[4], const float ly[4], float angle, float threshold) {
    Corners c;
    // Below the threshold the corners skip the trigonometry and stay exact. Callers that never
    // rotate pass angle 0 with threshold 1 to take this path.
    if (std::fabs(angle) < threshold) {
        for (int i = 0; i < 4; ++i) {
            c.x[i] = px + lx[i];
            c.y[i] = py + ly[i];
        }
        return c;
    }
    // The angle is in radians. At a quarter turn a corner at (10, 0) lands at (px, py - 10), which
    // is up the screen.
    const float s = std::sin(angle), co = std::cos(angle);
    for (int i = 0; i < 4; ++i) {
        c.x[i] = px + lx[i] * co + ly[i] * s;
        c.y[i] = py - lx[i] * s + ly[i] * co;
    }
    return c;
}

void Put(VertexTextured& v, float x, float y, float z, float u, float vv, uint32_t colour) {
    v.u = u;
    v.v = vv;
    v.colour = colour;
    v.x = x;
    v.y = y;
    v.z = z;
}

// Needs room for six vertices at v. Corners 0 and 2 are written twice, as both triangles share
// that diagonal, and the depth is read once so the quad stays flat.
void WriteQuad(VertexTextured* v, const Corners& c, float u0, float v0, float u1, float v1,
               const uint32_t colours[4]) {
    const float z = Graphics_GetDepth();
    const float us[4] = {u0, u1, u1, u0};
    const float vs[4] = {v0, v0, v1, v1};
    static const int kOrder[6] = {0, 1, 2, 2, 3, 0};
    for (int i = 0; i < 6; ++i) {
        const int k = kOrder[i];
        Put(v[i], c.x[k], c.y[k], z, us[k], vs[k], colours[k]);
    }
}

void EmitQuad(GLTexture* t, const Corners& c, float u0, float v0, float u1, float v1, const uint32_t colours[4]) {
    auto* v = static_cast<VertexTextured*>(Graphics_AllocVerts(kTriangleList, t, kLayoutTextured, 6));
    // When the batch gives no room the quad is dropped silently; the callers still report success.
    if (v != nullptr) WriteQuad(v, c, u0, v0, u1, v1, colours);
}

// The entry's page, or null when its texture field names no texture.
const TexturePage* PageOf(const TexturePageEntry* e) { return e != nullptr ? Texture_GetEntry(e->textureIndex) : nullptr; }

// A crop of 0 would make the entry invisible or divide by zero; it is
// repaired in the entry itself.
void RepairCrop(TexturePageEntry* e) {
    if (e->cropWidth == 0) e->cropWidth = 1;
    if (e->cropHeight == 0) e->cropHeight = 1;
}

// Drops the fraction, so alpha 0.5 gives 127, where AlphaByteRounded gives 128. The draws differ
// in which one they use, so swapping them changes the output by one step.
uint32_t AlphaByteTruncated(float alpha) {
    int a = int(alpha * 255.0f);
    return uint32_t(a < 0 ? 0 : a > 255 ? 255 : a);
}

uint32_t AlphaByteRounded(float alpha) {
    float a = alpha * 255.0f;
    if (a < 0.0f) a = 0.0f;
    if (a > 255.0f) a = 255.0f;
    return uint32_t(std::lround(a));
}

// Four given corner colours with one alpha byte; corner ids while that mode
// is on (top-right: red's low bit, bottom-right: blue's, bottom-left: both).
void CornerColours(uint32_t out[4], const uint32_t in[4], uint32_t alphaByte) {
    // The alpha byte of the given colour is discarded and replaced, not multiplied.
    for (int i = 0; i < 4; ++i) out[i] = (in[i] & 0xFFFFFFu) | alphaByte << 24;
    if (!CornerIdMode) return;
    static const uint32_t kIds[4] = {0, 1, 0x10000, 0x10001};
    // Clears the low bits of red and blue before putting the id in, so that the colour's own bits
    // can't be mistaken for one. White with full alpha becomes 0xFFFEFFFE at the top-left and
    // 0xFFFFFFFE at the bottom-right.
    for (int i = 0; i < 4; ++i) out[i] = (out[i] & 0xFFFEFFFEu) | kIds[i];
}

void Fill(uint32_t out[4], uint32_t colour) {
    for (int i = 0; i < 4; ++i) out[i] = colour;
}

// Entry source rectangle in texture coordinates.
void SourceRect(const TexturePageEntry* e, const TexturePage* p, float* u0, float* v0, float* u1, float* v1) {
    *u0 = float(e->x) * p->inverseWidth;
    *v0 = float(e->y) * p->inverseHeight;
    *u1 = float(e->x + e->width) * p->inverseWidth;
    *v1 = float(e->y + e->height) * p->inverseHeight;
}

// Shared by DrawPart and DrawGeneral: the part's start inside the crop and
// the pivot moved past the trimmed-away rows and columns.
struct PartStart {
    // x and y are the pivot on screen. The other fields are in unscaled image pixels, with sx and
    // sy counted from the crop's own top-left corner.
    float x, y, width, height, sx, sy;
};
// The part is given in coordinates of the untrimmed image, while the page stores only the crop,
// which begins at xOffset, yOffset. With xOffset 5, scale 2 and no angle, a part starting at 0
// loses 5 columns and its pivot moves right by 10; a part starting at 8 keeps its pivot and gets
// sx = 3. Only the left and top are cut here, so the callers limit the other two sides, and the
// size may come out negative.
PartStart ClipPart(const TexturePageEntry* e, float left, float top, float width, float height, float x, float y,
                   float xScale, float yScale, float angle) {
    const float s = std::sin(angle), c = std::cos(angle);
    PartStart p{x, y, width, height, 0.0f, 0.0f};
    if (left < e->xOffset) {
        const float d = e->xOffset - left;
        // The shift follows the quad's turned x axis, (cos, -sin) on screen as in Place, and is
        // cut to whole pixels towards zero.
        p.x += float(int(c * d * xScale));
        p.y -= float(int(s * d * yScale));
        p.width -= d;
    } else {
        p.sx = left - e->xOffset;
    }
    if (top < e->yOffset) {
        const float d = e->yOffset - top;
        p.x += float(int(s * d * xScale));
        p.y += float(int(c * d * yScale));
        p.height -= d;
    } else {
        p.sy = top - e->yOffset;
    }
    return p;
}

// The pivot is the box's top-left corner, so any turn is about that corner.
Corners Box(float px, float py, float w, float h, float angle, float threshold) {
    const float lx[4] = {0.0f, w, w, 0.0f};
    const float ly[4] = {0.0f, 0.0f, h, h};
    return Place(px, py, lx, ly, angle, threshold);
}

}  // namespace

// The corners are taken as they come, clockwise from the top-left, and u and v must already be
// texture coordinates, not texels.
void Graphics_DrawTexturedQuad(GLTexture* texture, const uint32_t colours[4], const float xs[4], const float ys[4],
                               float u0, float v0, float u1, float v1) {
    Corners c;
    for (int i = 0; i < 4; ++i) {
        c.x[i] = xs[i];
        c.y[i] = ys[i];
    }
    EmitQuad(texture, c, u0, v0, u1, v1, colours);
}

// --- Page entries

bool TexturePageEntry_Draw(TexturePageEntry* e, float x, float y) {
    const TexturePage* p = PageOf(e);
    // False means that there is no page to draw from. The other page entry draws follow the same
    // rule.
    if (p == nullptr) return false;
    RepairCrop(e);
    // Moves the crop to where it sat in the untrimmed image, so trimming doesn't shift the
    // picture.
    const float left = x + e->xOffset, top = y + e->yOffset;
    const Corners c = Box(left, top, e->cropWidth, e->cropHeight, 0.0f, 1.0f);
    float u0, v0, u1, v1;
    SourceRect(e, p, &u0, &v0, &u1, &v1);
    EmitQuad(p->texture, c, u0, v0, u1, v1, Graphics_QuadColours(0xFFFFFFu, Graphics_GetDrawAlpha()));
    return true;
}

bool TexturePageEntry_DrawExt(TexturePageEntry* e, uint32_t colour, float xOrigin, float yOrigin, float x, float y,
                              float xScale, float yScale, float angle, float alpha) {
    const TexturePage* p = PageOf(e);
    if (p == nullptr) return false;
    RepairCrop(e);
    // Distance from the crop's left and top edges to the origin, which is given in the untrimmed
    // image. With origin 16, xOffset 4, crop width 20 and scale 2, left is 24 and right is 40 - 24
    // = 16. A negative scale flips the signs and so mirrors the quad about the origin.
    const float left = (xOrigin - e->xOffset) * xScale, top = (yOrigin - e->yOffset) * yScale;
    const float right = e->cropWidth * xScale - left, bottom = e->cropHeight * yScale - top;
    const float lx[4] = {-left, right, right, -left};
    const float ly[4] = {-top, -top, bottom, bottom};
    const Corners c = Place(x, y, lx, ly, angle, 0.001f);
    float u0, v0, u1, v1;
    SourceRect(e, p, &u0, &v0, &u1, &v1);
    EmitQuad(p->texture, c, u0, v0, u1, v1, Graphics_QuadColours(colour, alpha));
    return true;
}

bool TexturePageEntry_DrawPart(TexturePageEntry* e, uint32_t colour, float left, float top, float width,
                               float height, float x, float y, float xScale, float yScale, float angle,
                               float alpha) {
    const TexturePage* p = PageOf(e);
    if (p == nullptr) return false;
    RepairCrop(e);
    const PartStart s = ClipPart(e, left, top, width, height, x, y, xScale, yScale, angle);
    // Cuts the part at the crop's far edge. With a crop 20 wide and sx = 3, a width of 30 becomes
    // 17.
    const float w = e->cropWidth < s.width + s.sx ? e->cropWidth - s.sx : s.width;
    const float h = e->cropHeight < s.height + s.sy ? e->cropHeight - s.sy : s.height;
    // A part that lies wholly in the trimmed border has nothing to show, which counts as drawn.
    if (w <= 0.0f || h <= 0.0f) return true;
    const Corners c = Box(s.x, s.y, w * xScale, h * yScale, angle, 0.001f);
    // Source texels per drawn pixel (the page may hold the image scaled).
    const float kx = float(e->width) / float(e->cropWidth), ky = float(e->height) / float(e->cropHeight);
    // The start and size are turned into page texels here. If a 20 pixel crop is stored 10 texels
    // wide, kx is 0.5 and sx = 3 begins 1.5 texels into the entry.
    const float tu0 = e->x + s.sx * kx, tv0 = e->y + s.sy * ky;
    EmitQuad(p->texture, c, tu0 * p->inverseWidth, tv0 * p->inverseHeight, (tu0 + w * kx) * p->inverseWidth,
             (tv0 + h * ky) * p->inverseHeight, Graphics_QuadColours(colour, alpha));
    return true;
}

bool TexturePageEntry_DrawGeneral(TexturePageEntry* e, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                                  float left, float top, float width, float height, float x, float y,
                                  float xScale, float yScale, float angle, float alpha) {
    const TexturePage* p = PageOf(e);
    if (p == nullptr) return false;
    RepairCrop(e);
    const PartStart s = ClipPart(e, left, top, width, height, x, y, xScale, yScale, angle);
    const float w = e->cropWidth < s.width ? float(e->cropWidth) : s.width;
    const float h = e->cropHeight < s.height ? float(e->cropHeight) : s.height;
    if (w <= 0.0f || h <= 0.0f) return true;
    const Corners c = Box(s.x, s.y, w * xScale, h * yScale, angle, 0.0001f);
    // The colours go clockwise from the top-left, matching Corners, and their own alpha bytes give
    // way to the alpha argument.
    const uint32_t given[4] = {c1, c2, c3, c4};
    uint32_t colours[4];
    CornerColours(colours, given, AlphaByteRounded(alpha));
    const float tu0 = e->x + s.sx, tv0 = e->y + s.sy;
    EmitQuad(p->texture, c, tu0 * p->inverseWidth, tv0 * p->inverseHeight, (tu0 + w) * p->inverseWidth,
             (tv0 + h) * p->inverseHeight, colours);
    return true;
}

bool TexturePageEntry_DrawPos(TexturePageEntry* e, uint32_t colour, float x1, float y1, float x2, float y2,
                              float x3, float y3, float x4, float y4, float alpha) {
    const TexturePage* p = PageOf(e);
    if (p == nullptr) return false;
    // The caller's four points replace position, scale and offsets, so the stored rectangle is
    // stretched over them. The crop size isn't used, hence no RepairCrop.
    const Corners c = {{x1, x2, x3, x4}, {y1, y2, y3, y4}};
    float u0, v0, u1, v1;
    SourceRect(e, p, &u0, &v0, &u1, &v1);
    EmitQuad(p->texture, c, u0, v0, u1, v1, Graphics_QuadColours(colour, alpha));
    return true;
}

bool TexturePageEntry_DrawTiled(TexturePageEntry* e, bool tileX, bool tileY, uint32_t colour, float xOrigin,
                                float yOrigin, float x, float y, float xScale, float yScale, float alpha) {
    // Negative scales are refused too, because the tile size is used below as a divisor and as a
    // step.
    if (e == nullptr || xScale < 0.0001f || yScale < 0.0001f) return false;
    const TexturePage* p = PageOf(e);
    if (p == nullptr) return false;
    RepairCrop(e);
    // With Game_LayerEra set and an active camera that isn't 2D, both directions stop tiling and a
    // single copy is drawn.
    if (Game_LayerEra && !Gfx_Host.Camera_ActiveIs2D()) tileX = tileY = false;
    if (!tileX && !tileY) {
        return TexturePageEntry_DrawExt(e, colour, xOrigin, yOrigin, x, y, xScale, yScale, 0.0f, alpha);
    }
    // Tiles are spaced by the untrimmed size, while each quad covers only the crop, so trimmed
    // borders remain as gaps.
    const float tw = e->uncroppedWidth * xScale, th = e->uncroppedHeight * yScale;
    if (tw <= 0.0f || th <= 0.0f) return true;
    // Has to run before the bounds are read, as the tile range is worked out from them.
    Graphics_UpdateWorldBounds();
    const GraphicsDevice& d = g_GraphicsDevice;
    const float L = float(d.worldLeft), T = float(d.worldTop), R = float(d.worldRight), B = float(d.worldBottom);
    float W = tw, H = th;
    if (tileX) {
        // Enough width to cover the view plus spare tiles for the early start. A view 640 wide
        // with tiles of 64 gives (63 + 640) / 64 + 2 = 12.98 tiles, which is cut to 12 columns
        // below.
        W = ((tw - 1.0f + (R - L)) / tw + 2.0f) * tw;
        // The remainder keeps the sign of x - L, so the start falls less than two tiles before the
        // view's left edge. With x = 100, L = 0 and tiles of 64 it is 36 - 64 = -28.
        x = std::fmod(x - L, tw) + L - tw;
    }
    if (tileY) {
        H = ((th - 1.0f + (B - T)) / th + 2.0f) * th;
        y = std::fmod(y - T, th) + T - th;
    }
    // In a direction that doesn't tile, W or H is still one tile, which gives a count of 1.
    const double wide = std::trunc(double(W) / tw), high = std::trunc(double(H) / th);
    // Written as a negated comparison so that NaN is turned away as well.
    if (!(wide > 0.0) || !(high > 0.0)) return true;
    // The cap comes before the conversion, since turning an out-of-range double into an int is
    // undefined.
    const int columns = wide < 1e9 ? int(wide) : 1000000000, rows = high < 1e9 ? int(high) : 1000000000;
    const uint32_t* colours = Graphics_QuadColours(colour, alpha);
    // Copied so that the loop doesn't depend on storage that this function doesn't own.
    uint32_t fixed[4] = {colours[0], colours[1], colours[2], colours[3]};
    float u0, v0, u1, v1;
    SourceRect(e, p, &u0, &v0, &u1, &v1);
    const float qw = e->cropWidth * xScale, qh = e->cropHeight * yScale;
    // Vertices are asked for in chunks the batch can hold, a whole number of quads each.
    const int maxChunk = (Graphics_GetMaxBatchVerts() / 6) * 6;
    // 64 bits are needed: with both counts at their cap the total is 6e18, which still fits.
    int64_t remaining = int64_t(rows) * columns * 6;
    VertexTextured* v = nullptr;
    int left = 0;
    for (int row = 0; row < rows; ++row) {
        const float top = y + e->yOffset * yScale + row * th;
        for (int col = 0; col < columns; ++col) {
            // Both the remaining total and the chunk limit are multiples of 6, so a chunk always
            // ends between two quads. With a limit of 1000 vertices, 300 tiles take one chunk of
            // 996 and one of 804.
            if (left == 0) {
                const int chunk = int(remaining < maxChunk ? remaining : maxChunk);
                v = static_cast<VertexTextured*>(Graphics_AllocVerts(kTriangleList, p->texture, kLayoutTextured, chunk));
                // Ends the draw early; the tiles written in earlier chunks stay in the batch.
                if (v == nullptr) return true;
                left = chunk;
                remaining -= chunk;
            }
            const Corners c = Box(x + e->xOffset * xScale + col * tw, top, qw, qh, 0.0f, 1.0f);
            WriteQuad(v, c, u0, v0, u1, v1, fixed);
            v += 6;
            left -= 6;
        }
    }
    return true;
}

// --- Whole textures

bool Texture_Draw(int index, float x, float y) {
    const TexturePage* p = Texture_GetEntry(index);
    if (p == nullptr) return false;
    const Corners c = Box(x, y, p->width, p->height, 0.0f, 1.0f);
    // The far coordinates stay below 1 when the page is larger than the image: 300 texels on a 512
    // page end at about 0.586.
    EmitQuad(p->texture, c, 0.0f, 0.0f, p->width * p->inverseWidth, p->height * p->inverseHeight,
             Graphics_QuadColours(0xFFFFFFu, Graphics_GetDrawAlpha()));
    return true;
}

bool Texture_DrawExt(int index, uint32_t colour, float xOrigin, float yOrigin, float x, float y, float xScale,
                     float yScale, float angle, float alpha) {
    TexturePage* p = Texture_GetEntry(index);
    if (p == nullptr) return false;
    // A page with no size yet gets 8 x 8, with 0.125 = 1 / 8 to match. This is written into the
    // page itself, so later draws see it too.
    if (p->width == 0 || p->height == 0) {
        p->width = p->height = 8;
        p->inverseWidth = p->inverseHeight = 0.125f;
    }
    const float left = xOrigin * xScale, top = yOrigin * yScale;
    const float right = p->width * xScale - left, bottom = p->height * yScale - top;
    const float lx[4] = {-left, right, right, -left};
    const float ly[4] = {-top, -top, bottom, bottom};
    const Corners c = Place(x, y, lx, ly, angle, 0.001f);
    uint32_t colours[4];
    // One colour goes to all four corners, so corner ids are not added here.
    Fill(colours, AlphaByteTruncated(alpha) << 24 | (colour & 0xFFFFFFu));
    EmitQuad(p->texture, c, 0.0f, 0.0f, p->width * p->inverseWidth, p->height * p->inverseHeight, colours);
    return true;
}

bool Texture_DrawPart(int index, uint32_t colour, float left, float top, float width, float height, float x,
                      float y, float xScale, float yScale, float angle, float alpha) {
    const TexturePage* p = Texture_GetEntry(index);
    if (p == nullptr) return false;
    // The part is used as given. A whole texture has no trimmed border, so there is no counterpart
    // to ClipPart, and nothing limits the rectangle to the page.
    const Corners c = Box(x, y, width * xScale, height * yScale, angle, 0.001f);
    uint32_t colours[4];
    Fill(colours, AlphaByteTruncated(alpha) << 24 | (colour & 0xFFFFFFu));
    EmitQuad(p->texture, c, left * p->inverseWidth, top * p->inverseHeight, (left + width) * p->inverseWidth,
             (top + height) * p->inverseHeight, colours);
    return true;
}

bool Texture_DrawGeneral(int index, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float left, float top,
                         float width, float height, float x, float y, float xScale, float yScale, float angle,
                         float alpha) {
    const TexturePage* p = Texture_GetEntry(index);
    if (p == nullptr) return false;
    const Corners c = Box(x, y, width * xScale, height * yScale, angle, 0.0001f);
    const uint32_t a = AlphaByteTruncated(alpha) << 24;
    // Clockwise from the top-left, each with its alpha byte replaced. Unlike CornerColours, this
    // adds no corner ids.
    const uint32_t colours[4] = {a | (c1 & 0xFFFFFFu), a | (c2 & 0xFFFFFFu), a | (c3 & 0xFFFFFFu),
                                 a | (c4 & 0xFFFFFFu)};
    EmitQuad(p->texture, c, left * p->inverseWidth, top * p->inverseHeight, (left + width) * p->inverseWidth,
             (top + height) * p->inverseHeight, colours);
    return true;
}

namespace {

// The first tile position at or before the view's start, as the tiled
// whole-texture draw walks it.
int FirstTile(int start, int step, float viewStart) {
    // step must be positive. The remainder is brought into the range above -step up to 0, then
    // moved forward to the view and back by one tile. With start 100, step 64 and a view at 200:
    // 36, then -28, then four steps to 228, and 164 is returned, the tile that crosses the view's
    // edge.
    int64_t r = start % step;
    if (r > 0) r -= step;
    // Whole steps up to the view's start, without walking there one by one.
    if (float(r) < viewStart) r += int64_t(std::ceil((double(viewStart) - double(r)) / step)) * step;
    return int(r - step);
}

}  // namespace

bool Texture_DrawTiled(int index, bool tileX, bool tileY, uint32_t colour, float xOrigin, float yOrigin, float x,
                       float y, float xScale, float yScale, float viewLeft, float viewTop, float viewWidth,
                       float viewHeight, float alpha) {
    const TexturePage* p = Texture_GetEntry(index);
    if (p == nullptr) return false;
    // The step is a whole number of pixels, while the quads below keep their unrounded size: 10
    // texels at scale 1.25 step by 12 but are drawn 12.5 wide.
    const int tw = int(p->width * xScale), th = int(p->height * yScale);
    // A step of 0 would divide by zero in FirstTile and keep the loops from advancing.
    if (tw <= 0 || th <= 0) return false;
    uint32_t colours[4];
    Fill(colours, AlphaByteRounded(alpha) << 24 | (colour & 0xFFFFFFu));
    const int sx = int(std::lround(x)), sy = int(std::lround(y));
    // A direction that doesn't tile starts at the rounded position, and its loop is left after one
    // pass.
    const int firstCol = tileX ? FirstTile(sx, tw, viewLeft) : sx;
    const int firstRow = tileY ? FirstTile(sy, th, viewTop) : sy;
    const float xEnd = viewLeft + viewWidth, yEnd = viewTop + viewHeight;
    const float u1 = p->width * p->inverseWidth, v1 = p->height * p->inverseHeight;
    const float dx = xOrigin * xScale, dy = yOrigin * yScale;
    // Tiles are drawn until one would start at or past the view's end. The test also covers the
    // single pass, so a lone row that starts beyond the view draws nothing.
    for (int row = firstRow; yEnd > float(row); row += th) {
        for (int col = firstCol; xEnd > float(col); col += tw) {
            // The scaled origin is subtracted after the grid position is chosen, so it shifts the
            // whole grid.
            const float l = col - dx, r = col + p->width * xScale - dx;
            const float t = row - dy, b = row + p->height * yScale - dy;
            // Each tile asks for its own four vertices, written in corner order with no repeats,
            // as a fan needs. A null result ends the draw but keeps the earlier tiles.
            auto* v = static_cast<VertexTextured*>(Graphics_AllocVerts(kTriangleFan, p->texture, kLayoutTextured, 4));
            if (v == nullptr) return true;
            const float z = Graphics_GetDepth();
            Put(v[0], l, t, z, 0.0f, 0.0f, colours[0]);
            Put(v[1], r, t, z, u1, 0.0f, colours[1]);
            Put(v[2], r, b, z, u1, v1, colours[2]);
            Put(v[3], l, b, z, 0.0f, v1, colours[3]);
            if (!tileX) break;
        }
        if (!tileY) break;
    }
    return true;
}
