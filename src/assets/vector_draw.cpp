// Drawing vector data: one shape with a transform and a colour transform,
// one display object of a frame, whole frames with clip layers kept in the
// stencil buffer, and the shape builtins' backends (draw_shape with its clip
// stack, collision_shape). Geometry goes straight into the vertex batch in
// requests sized to its limit; positions are transformed through two fixed
// scratch arrays, so drawing allocates nothing.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "assets/assets.h"
#include "assets/sprite.h"
#include "assets/vector_data.h"
#include "foundation/console.h"
#include "gfx/device.h"
#include "gfx/gfx.h"
#include "gfx/matrices.h"
#include "gfx/render_state.h"
#include "gfx/shaders.h"
#include "gfx/texture_page_entry.h"
#include "gfx/textures.h"
#include "gfx/vertex_batch.h"

// Read at draw time by DrawVectorFrame, DrawShape and FringeWidth, so a change affects the next
// shape drawn. The second value is the wanted fringe width in target pixels, not in twips.
SpriteVectorAntiAlias Sprite_VectorAA = {false, 1.0f};

namespace {

// Mesh indices are 16 bits, so 65536 vertices is as far as an index can reach. With scratch arrays
// of this size, no triangle or edge index can run past their end.
constexpr int32_t kScratch = 65536;
// Rounded down to whole edges so that the two triangles of an edge stay in one request: 2730 * 6 =
// 16380 vertices, just under the limit. The triangle constant does the same, with 5461 * 3 =
// 16383.
constexpr int kEdgesPerRequest = 16384 / 6;      // 2730: six vertices an edge
constexpr int kTrianglesPerRequest = 16384 / 3;  // 5461
constexpr int kClipStackSize = 256;

// Render-state values of the stencil and write switches.
constexpr uint32_t kCompareEqual = 3;
constexpr uint32_t kCompareAlways = 8;
constexpr uint32_t kStencilKeep = 1;
constexpr uint32_t kStencilIncrement = 7;
constexpr uint32_t kStencilDecrement = 8;

// Transformed x, y pairs, shared by shape drawing and by CollideShape. The contents hold until the
// next TransformInto, so a mesh must be emitted before another one is transformed.
float g_positions[kScratch * 2];
float g_fringePositions[kScratch * 2];

// A point is a row vector with z = 0 and w = 1, which puts the translation in m[12] and m[13]. No
// perspective divide happens here.
void Transform(const Matrix44& m, float x, float y, float* out) {
    out[0] = x * m.m[0] + y * m.m[4] + m.m[12];
    out[1] = x * m.m[1] + y * m.m[5] + m.m[13];
}

// The left factor applies to a point first, so a chain of these calls reads in the order in which
// the steps happen.
Matrix44 Multiply(const Matrix44& a, const Matrix44& b) {
    Matrix44 out;
    Matrix_Multiply(&out, &a, &b);
    return out;
}

Matrix44 Scale(float x, float y) {
    Matrix44 m;
    Matrix_Identity(&m);
    m.m[0] = x;
    m.m[5] = y;
    return m;
}

Matrix44 Translate(float x, float y) {
    Matrix44 m;
    Matrix_Identity(&m);
    m.m[12] = x;
    m.m[13] = y;
    return m;
}

Matrix44 Rotate(float degrees) {
    Matrix44 m;
    Matrix_BuildRotationZ(&m, degrees);
    return m;
}

// The gradient square of 32768 twips onto 0..1.
Matrix44 GradientMapping() { return Multiply(Scale(1.0f / 32768.0f, 1.0f / 32768.0f), Translate(0.5f, 0.5f)); }

// An alpha of 0..1 as a byte (truncated; NaN gives 0).
int32_t AlphaByte(float alpha) {
    // Half opacity gives 0.5 * 255 = 127.5, truncated to 127. The range is tested before the cast
    // because casting an out-of-range float to an integer is undefined.
    const float a = alpha * 255.0f;
    return a > 0.0f ? (a < 255.0f ? static_cast<int32_t>(a) : 255) : 0;
}

// Channels are clamped before they are narrowed, so a sum out of range saturates instead of
// spilling into its neighbour: {300, -5, 16, 255} becomes 0xFF1000FF. Index 0 is red, in the
// lowest byte.
uint32_t Pack(const int64_t c[4]) {
    uint32_t out = 0;
    for (int i = 0; i < 4; ++i) out |= uint32_t(std::clamp<int64_t>(c[i], 0, 255)) << (8 * i);
    return out;
}

// Fills of gradients and bitmaps have no colour of their own.
uint32_t PlainColour(const int32_t multiplier[4], const int32_t second[4], const int32_t addend[4]) {
    int64_t c[4];
    // 256 counts as one: a multiplier of 128 with a second of 256 gives 128 * 256 / 256 = 128,
    // plus the addend. The product is taken in 64 bits because two int32 factors can overflow 32.
    for (int i = 0; i < 4; ++i) c[i] = int64_t(second[i]) * multiplier[i] / 256 + addend[i];
    return Pack(c);
}

// How the vertices of one fill or outline are coloured and mapped.
struct Paint {
    // Colour at the real edge and at the pushed-out vertices. Interpolating between the two across
    // the fringe is what makes the soft edge.
    uint32_t inner, fringe;
    GLTexture* texture;  // null: the untextured layout
    // u = (x m0 + y m4 + m12) su + ou, likewise v, from untransformed positions.
    bool mapped;
    // Takes positions in the shape's own twips to gradient or bitmap coordinates. su, sv, ou and
    // ov then place those on the texture page.
    Matrix44 uv;
    float su, sv, ou, ov;
    float u, v;  // the constant UV when not mapped
};

// Borrowed pointers into a subshape, so that one Emit serves both fills and outlines. The vertices
// and offsets here are used for texture coordinates; positions on the target come from the scratch
// arrays, which must already hold this same mesh.
struct Mesh {
    const float* vertices;
    const float* offsets;
    const uint16_t* triangles;
    const uint16_t* fringeEdges;
    int32_t triangleCount, fringeEdgeCount;
};

inline void UvOf(const Paint& p, float x, float y, float* u, float* v) {
    // Solid fills and outlines keep one fixed texel for the whole mesh, so a bound texture does
    // not vary across them.
    if (!p.mapped) {
        *u = p.u;
        *v = p.v;
        return;
    }
    float t[2];
    Transform(p.uv, x, y, t);
    *u = t[0] * p.su + p.ou;
    *v = t[1] * p.sv + p.ov;
}

// One vertex: inner vertex k, or its fringe vertex.
inline uint8_t* PutVertex(uint8_t* out, const Paint& p, const Mesh& m, float fringeWidth, int k, bool outer,
                          float z) {
    const float* xy = outer ? &g_fringePositions[2 * k] : &g_positions[2 * k];
    const uint32_t colour = outer ? p.fringe : p.inner;
    // This choice must match the layout Emit requested, since the returned pointer advances by the
    // size of the vertex type written.
    if (p.texture == nullptr) {
        VertexColour* v = reinterpret_cast<VertexColour*>(out);
        v->x = xy[0];
        v->y = xy[1];
        v->z = z;
        v->colour = colour;
        return out + sizeof(VertexColour);
    }
    float x = m.vertices[2 * k], y = m.vertices[2 * k + 1];
    // The same displacement TransformInto applied to the fringe position, repeated here in
    // untransformed space so that the gradient or bitmap continues into the fringe without a jump.
    if (outer) {
        x += m.offsets[2 * k] * fringeWidth;
        y += m.offsets[2 * k + 1] * fringeWidth;
    }
    VertexTextured* v = reinterpret_cast<VertexTextured*>(out);
    UvOf(p, x, y, &v->u, &v->v);
    v->colour = colour;
    v->x = xy[0];
    v->y = xy[1];
    v->z = z;
    return out + sizeof(VertexTextured);
}

// The fringe (two triangles an edge) and then the triangles; the number of
// triangles sent.
int32_t Emit(const Paint& p, const Mesh& m, bool antiAlias, float fringeWidth) {
    // One depth is read for the whole mesh, so its fringe and triangles lie in the same plane.
    const float z = Graphics_GetDepth();
    const uint32_t layout = p.texture ? kLayoutTextured : kLayoutColour;
    int32_t drawn = 0;
    if (antiAlias) {
        // A long fringe is split over several requests: 6000 edges go out as 2730, 2730 and 540.
        for (int32_t start = 0; start < m.fringeEdgeCount; start += kEdgesPerRequest) {
            const int n = std::min<int32_t>(kEdgesPerRequest, m.fringeEdgeCount - start);
            uint8_t* out = static_cast<uint8_t*>(Graphics_AllocVerts(4, p.texture, layout, n * 6));
            // When the batch gives no room the rest of the mesh is dropped, and the count covers
            // just the requests that were filled.
            if (out == nullptr) return drawn;
            for (int e = 0; e < n; ++e) {
                const int a = m.fringeEdges[2 * (start + e)], b = m.fringeEdges[2 * (start + e) + 1];
                // The edge a-b and its outer copy a'-b' form a quad, sent as the triangles a, b,
                // a' and a', b, b'.
                out = PutVertex(out, p, m, fringeWidth, a, false, z);
                out = PutVertex(out, p, m, fringeWidth, b, false, z);
                out = PutVertex(out, p, m, fringeWidth, a, true, z);
                out = PutVertex(out, p, m, fringeWidth, a, true, z);
                out = PutVertex(out, p, m, fringeWidth, b, false, z);
                out = PutVertex(out, p, m, fringeWidth, b, true, z);
            }
            drawn += 2 * n;
        }
    }
    // The body of the mesh, split in the same way: 12000 triangles go out as 5461, 5461 and 1078.
    // The vertices are the inner ones, so fringeWidth has no effect here.
    for (int32_t start = 0; start < m.triangleCount; start += kTrianglesPerRequest) {
        const int n = std::min<int32_t>(kTrianglesPerRequest, m.triangleCount - start);
        uint8_t* out = static_cast<uint8_t*>(Graphics_AllocVerts(4, p.texture, layout, n * 3));
        if (out == nullptr) return drawn;
        for (int i = 0; i < n * 3; ++i) out = PutVertex(out, p, m, fringeWidth, m.triangles[3 * start + i], false, z);
        drawn += n;
    }
    return drawn;
}

// With null offsets the vertices are transformed as they are; otherwise each is first moved by its
// offset times width, in twips, so the push scales and rotates with the shape. The count must not
// exceed kScratch, which callers check or clamp.
void TransformInto(float* out, const Matrix44& m, const float* vertices, const float* offsets, float width,
                   int32_t count) {
    for (int32_t k = 0; k < count; ++k) {
        float x = vertices[2 * k], y = vertices[2 * k + 1];
        if (offsets) {
            x += offsets[2 * k] * width;
            y += offsets[2 * k + 1] * width;
        }
        Transform(m, x, y, &out[2 * k]);
    }
}

const TexturePageEntry* PageEntry(const CSprite* sprite, int32_t index) {
    // Page entry indices come from the data, so an index outside the sprite's table gives null,
    // and callers have to handle that.
    if (index < 0 || index >= sprite->m_vectorPageCount || sprite->m_pageEntries == nullptr) return nullptr;
    return sprite->m_pageEntries[index];
}

// The fringe width that makes the fringe `level` pixels wide on the target.
float FringeWidth(const Matrix44& matrix) {
    Matrix44 world, view, projection;
    Graphics_GetMatrix(MATRIX_WORLD, &world);
    Graphics_GetMatrix(MATRIX_VIEW, &view);
    Graphics_GetMatrix(MATRIX_PROJECTION, &projection);
    // The full path from the shape's twips to clip space, including whatever world, view and
    // projection are current. The result therefore holds for the matrices set at the time of the
    // call.
    const Matrix44 all = Multiply(Multiply(Multiply(matrix, world), view), projection);
    const float z = Graphics_GetDepth();
    const float w = static_cast<float>(g_GraphicsDevice.viewportW), h = static_cast<float>(g_GraphicsDevice.viewportH);
    float screen[3][2];
    // The origin and one unit step along either axis. How far apart they land on the target tells
    // how large a twip is there.
    const float points[3][2] = {{0, 0}, {1, 0}, {0, 1}};
    for (int i = 0; i < 3; ++i) {
        const float* m = all.m;
        const float x = points[i][0], y = points[i][1];
        const float px = x * m[0] + y * m[4] + z * m[8] + m[12];
        const float py = x * m[1] + y * m[5] + z * m[9] + m[13];
        float pw = x * m[3] + y * m[7] + z * m[11] + m[15];
        // Avoids a division by zero for a point whose projected w vanishes.
        if (pw == 0.0f) pw = 1.0f;
        screen[i][0] = px / pw * w;
        screen[i][1] = py / pw * h;
    }
    auto distance = [&](int a, int b) {
        return std::hypot(screen[a][0] - screen[b][0], screen[a][1] - screen[b][1]);
    };
    // Clip space is 2 units wide, so multiplying by the viewport size gives twice the pixel
    // distance, and the 0.5 takes that back. The longer axis decides, so under uneven scaling the
    // fringe is narrower along the other one.
    const float d = 0.5f * std::max(distance(0, 1), distance(0, 2));
    const float level = Sprite_VectorAA.level;
    // At one pixel per 20 twips d is 0.05, so a level of 1 gives a width of 1 / 0.05 = 20 twips. A
    // collapsed or non-finite scale falls back to the level itself rather than dividing by it.
    return d == 0.0f || !std::isfinite(d) ? level : level / d;
}

// The texture of the sprite's first page entry, for shaders that sample
// while solids draw.
struct SolidTexture {
    // -1 means there is no usable page; callers test for it before turning on textured solids.
    int32_t texture = -1;
    float u = 0.0f, v = 0.0f;
};

SolidTexture FirstPageTexture(const CSprite* sprite) {
    SolidTexture out;
    const TexturePageEntry* e = PageEntry(sprite, 0);
    const TexturePage* page = e ? Texture_GetEntry(e->textureIndex) : nullptr;
    if (page == nullptr) return out;
    out.texture = e->textureIndex;
    // The top left corner of the entry in page coordinates, used as the constant UV of solid fills
    // and outlines.
    out.u = e->x * page->inverseWidth;
    out.v = e->y * page->inverseHeight;
    return out;
}

// The item of the first shape with the id; -1 when none.
int32_t FindItem(const CSprite* sprite, int32_t id) {
    // A linear search in item order, so when ids repeat the first item wins.
    for (int32_t i = 0; i < sprite->m_vectorItemCount; ++i) {
        if (sprite->m_vectorItems[i].id == id) return i;
    }
    return -1;
}

void SetStencil(uint32_t func, uint32_t pass) {
    RenderState_Set(RS_STENCILFUNC, func);
    RenderState_Set(RS_STENCILPASS, pass);
}

// The six states a clip sequence changes, in the order reference, enable,
// function, pass operation, colour write mask, depth write.
constexpr int kSavedStates[6] = {RS_STENCILREF, RS_STENCILENABLE, RS_STENCILFUNC,
                                 RS_STENCILPASS, RS_COLORWRITEENABLE, RS_ZWRITEENABLE};

// The positions in values follow kSavedStates. RestoreWrites relies on the colour and depth write
// states being at 4 and 5, so reordering that table means changing it too.
struct SavedStates {
    uint32_t values[6];
    void Save() {
        for (int i = 0; i < 6; ++i) values[i] = RenderState_Get(kSavedStates[i]);
    }
    void Restore() const {
        for (int i = 0; i < 6; ++i) RenderState_Set(kSavedStates[i], values[i]);
    }
    // Turns visible drawing back on after a clip shape while leaving the stencil test of the open
    // layers in place, which a full Restore would undo.
    void RestoreWrites() const {
        RenderState_Set(RS_COLORWRITEENABLE, values[4]);
        RenderState_Set(RS_ZWRITEENABLE, values[5]);
    }
};

// Clip shapes must mark the stencil buffer without showing up in the picture or blocking later
// drawing through the depth buffer.
void WritesOff() {
    RenderState_Set(RS_COLORWRITEENABLE, 0);
    RenderState_Set(RS_ZWRITEENABLE, 0);
}

// --- draw_shape's clip stack. An entry finds its sprite again by index, so
// a sprite deleted inside a sequence is skipped instead of reached.
struct ClipEntry {
    int32_t spriteIndex;
    int32_t itemIndex;
    int32_t depth, clipDepth;
    // Everything needed to redraw the clip is copied by value, because the layer is taken out
    // again in a later DrawShape call, when the original arguments are gone.
    Matrix44 matrix, gradient;
    int32_t m1[4], m3[4], m2[4], a1[4], a2[4];
    int32_t texture;
    bool texturedSolids;
    float u, v;
};

// One stack shared by all sprites, kept between DrawShape calls, so layers opened through one
// sprite also clip shapes drawn through another.
ClipEntry g_clips[kClipStackSize];
int32_t g_clipCount = 0;
SavedStates g_shapeSaved;
bool g_shapeSavedValid = false;

// Draws the clip again with its stored transform so that, under the decrement state set by the
// caller, the pixels it once raised go down by the same amount. Anti-aliasing stays off, as it was
// when the clip was pushed.
void RedrawClip(const ClipEntry& c) {
    CSprite* sprite = Sprite_Data(c.spriteIndex);
    // The item index is checked again because it was found in an earlier call and the sprite's
    // data is looked up anew.
    if (sprite == nullptr || c.itemIndex < 0 || c.itemIndex >= sprite->m_vectorItemCount) return;
    VectorShape_Draw(sprite, &sprite->m_vectorItems[c.itemIndex], false, c.texturedSolids, &c.gradient, c.m1, 1.0f,
                     c.u, c.v, &c.matrix, c.m3, c.m2, c.a1, c.a2, c.texture);
}

}  // namespace

uint32_t VectorShape_Transform(uint32_t colour, const int32_t multiplier[4], const int32_t second[4],
                               const int32_t addend[4]) {
    int64_t c[4];
    for (int i = 0; i < 4; ++i) {
        const int64_t channel = (colour >> (8 * i)) & 0xFF;
        // Multipliers are in 256ths: a channel of 200 with a multiplier of 128 gives 100, a second
        // of 256 keeps 100, and an addend of 10 makes 110. A factor of 255 is slightly below one,
        // turning 255 into 254. 64 bits hold the products for any int32 factors.
        c[i] = (((channel * multiplier[i]) >> 8) * second[i] >> 8) + addend[i];
    }
    return Pack(c);
}

int32_t VectorShape_Draw(CSprite* sprite, const VectorItem* item, bool antiAlias, bool texturedSolids,
                         const Matrix44* gradientMapping, const int32_t m1[4], float fringeWidth, float uOffset,
                         float vOffset, const Matrix44* transform, const int32_t m3[4], const int32_t m2[4],
                         const int32_t a1[4], const int32_t a2[4], int32_t texture) {
    if (sprite == nullptr || item == nullptr || item->kind != VECTOR_ITEM_SHAPE || item->groupCount <= 0) return 0;
    // A null page here selects the untextured layout for solid fills and outlines; gradients and
    // bitmaps find their own textures below.
    const TexturePage* solidPage = texturedSolids ? Texture_GetEntry(texture) : nullptr;
    int32_t drawn = 0;
    for (int32_t g = 0; g < item->groupCount; ++g) {
        const VectorStyleGroup& group = item->groups[g];
        bool groupEnded = false;
        for (int32_t si = 0; si < group.subshapeCount && !groupEnded; ++si) {
            const VectorSubshape& s = group.subshapes[si];
            if (s.fillStyle >= 0 && s.triangleCount != 0) {
                // Too large a fill skips the whole subshape, its outline included, and drawing
                // goes on with the next one.
                if (s.vertexCount > kScratch) {
                    MainConsole->Output("SWF subshape has too many verts!!\n");
                    continue;
                }
                if (antiAlias && s.fringeOffsetCount > kScratch) {
                    MainConsole->Output("SWF subshape has too many aa verts!!\n");
                    continue;
                }
                TransformInto(g_positions, *transform, s.vertices, nullptr, 0.0f, s.vertexCount);
                if (antiAlias) {
                    // Each offset is paired with the vertex of the same index, so the vertex array
                    // must be at least as long as the offset count.
                    TransformInto(g_fringePositions, *transform, s.vertices, s.fringeOffsets, fringeWidth,
                                  s.fringeOffsetCount);
                }
                const VectorFillStyle& fill = group.fills[s.fillStyle];
                // Zeroed, so a field that a branch leaves alone means no texture, no mapping and
                // no offset.
                Paint p = {};
                bool draw = true;
                if (fill.kind == VECTOR_FILL_SOLID) {
                    // The inner and fringe colours share the second multiplier but differ in their
                    // first multiplier and addend. Callers in these sources pass an m3 equal to m1
                    // with alpha 0, which fades the fringe out.
                    p.inner = VectorShape_Transform(fill.colour, m1, m2, a1);
                    p.fringe = VectorShape_Transform(fill.colour, m3, m2, a2);
                    p.texture = solidPage ? solidPage->texture : nullptr;
                    p.u = uOffset;
                    p.v = vOffset;
                } else if (fill.kind == VECTOR_FILL_GRADIENT) {
                    const TexturePage* page = nullptr;
                    p.mapped = true;
                    // First from shape twips into the gradient square, then from the square onto
                    // 0..1. With the usual mapping -16384 becomes 0, the centre 0.5 and 16384
                    // becomes 1.
                    p.uv = Multiply(fill.matrix, *gradientMapping);
                    p.su = p.sv = 1.0f;
                    if (fill.pageEntry >= 0) {
                        const TexturePageEntry* e = PageEntry(sprite, fill.pageEntry);
                        page = e ? Texture_GetEntry(e->textureIndex) : nullptr;
                        if (page == nullptr) {
                            // Without its page the fill ends the group: this subshape's outline
                            // and the group's later subshapes are not drawn, but the next group
                            // is.
                            groupEnded = true;
                            break;
                        }
                        // One less than the width, so that position 1 stays on the gradient's last
                        // column: an entry 256 wide at x = 10 ends at column 265 and not at 266,
                        // which belongs to its neighbour.
                        p.su = (e->width - 1) * page->inverseWidth;
                        p.sv = (e->height - 1) * page->inverseHeight;
                        p.ou = e->x * page->inverseWidth;
                        p.ov = e->y * page->inverseHeight;
                    } else {
                        page = Texture_GetEntry(fill.texture);
                    }
                    // Unlike a missing page entry, a missing texture of its own drops just this
                    // fill; the outline below is still drawn.
                    draw = page != nullptr;
                    p.texture = page ? page->texture : nullptr;
                    // Clamped, so positions outside 0..1 repeat the end colours. The modes stay
                    // set after the draw; DrawVectorFrame puts back those it found.
                    RenderState_SetSampler(0, SS_ADDRESSU, 1);
                    RenderState_SetSampler(0, SS_ADDRESSV, 1);
                } else if (fill.kind == VECTOR_FILL_BITMAP) {
                    const VectorItem* bitmap =
                        fill.itemIndex >= 0 && fill.itemIndex < sprite->m_vectorItemCount
                            ? &sprite->m_vectorItems[fill.itemIndex]
                            : nullptr;
                    const TexturePage* page = nullptr;
                    p.mapped = true;
                    p.uv = fill.matrix;
                    if (bitmap != nullptr && bitmap->kind == VECTOR_ITEM_BITMAP && bitmap->pageEntry >= 0) {
                        const TexturePageEntry* e = PageEntry(sprite, bitmap->pageEntry);
                        page = e ? Texture_GetEntry(e->textureIndex) : nullptr;
                        if (page == nullptr) {
                            groupEnded = true;
                            break;
                        }
                        // The matrix yields coordinates in the uncropped bitmap, while the page
                        // holds the entry at its own width. With a width of 100 and an uncropped
                        // width of 200 the ratio is 0.5, so coordinate 200 lands 100 texels right
                        // of the entry's x. A zero size counts as no scaling.
                        const float uw = e->uncroppedWidth != 0 ? float(e->width) / e->uncroppedWidth : 1.0f;
                        const float uh = e->uncroppedHeight != 0 ? float(e->height) / e->uncroppedHeight : 1.0f;
                        p.su = uw * page->inverseWidth;
                        p.sv = uh * page->inverseHeight;
                        p.ou = e->x * page->inverseWidth;
                        p.ov = e->y * page->inverseHeight;
                    } else if (bitmap != nullptr && bitmap->kind == VECTOR_ITEM_BITMAP) {
                        page = Texture_GetEntry(bitmap->texture);
                        if (page) {
                            // The texture holds nothing but this bitmap, so dividing by its size
                            // is enough and the offsets stay 0.
                            p.su = page->inverseWidth;
                            p.sv = page->inverseHeight;
                        }
                    }
                    draw = page != nullptr;
                    p.texture = page ? page->texture : nullptr;
                    // Flags 0 and 2 give 0, while 1 and 3 give 1, because bit 1 is masked out
                    // before the test.
                    const uint32_t clamp = (fill.flags & ~2) != 0 ? 1 : 0;
                    RenderState_SetSampler(0, SS_ADDRESSU, clamp);
                    RenderState_SetSampler(0, SS_ADDRESSV, clamp);
                } else {
                    draw = false;  // an empty fill slot
                }
                if (draw && fill.kind != VECTOR_FILL_SOLID) {
                    // The texture supplies the colours, so the vertices carry just the tint and
                    // opacity.
                    p.inner = PlainColour(m1, m2, a1);
                    p.fringe = PlainColour(m3, m2, a2);
                }
                if (draw) {
                    const Mesh mesh = {s.vertices, s.fringeOffsets, s.triangles, s.fringeEdges, s.triangleCount,
                                       s.fringeEdgeCount};
                    drawn += Emit(p, mesh, antiAlias, fringeWidth);
                }
            }
            if (s.lineStyle >= 0 && s.lineTriangleCount != 0) {
                // Outlines use their first 65536 vertices; indices never
                // reach past that (they are held in 16 bits).
                TransformInto(g_positions, *transform, s.lineVertices, nullptr, 0.0f,
                              std::min(s.lineVertexCount, kScratch));
                // The outline reuses the scratch arrays of the fill. That works because Emit has
                // already written the fill's vertices to the batch, and it also puts the outline
                // on top of the fill.
                if (antiAlias) {
                    TransformInto(g_fringePositions, *transform, s.lineVertices, s.lineFringeOffsets, fringeWidth,
                                  std::min(s.lineFringeOffsetCount, kScratch));
                }
                // An outline is a plain colour, so it is painted like a solid fill, textured page
                // included.
                const uint32_t colour = group.lines[s.lineStyle];
                Paint p = {};
                p.inner = VectorShape_Transform(colour, m1, m2, a1);
                p.fringe = VectorShape_Transform(colour, m3, m2, a2);
                p.texture = solidPage ? solidPage->texture : nullptr;
                p.u = uOffset;
                p.v = vOffset;
                const Mesh mesh = {s.lineVertices, s.lineFringeOffsets, s.lineTriangles, s.lineFringeEdges,
                                   s.lineTriangleCount, s.lineFringeEdgeCount};
                drawn += Emit(p, mesh, antiAlias, fringeWidth);
            }
        }
    }
    return drawn;
}

void VectorShape_DrawDisplayObject(CSprite* sprite, const VectorDisplayObject* object, const Matrix44* world,
                                   const Matrix44* gradientMapping, const int32_t m1[4], const int32_t m3[4],
                                   bool antiAlias) {
    if (sprite == nullptr || object == nullptr) return;
    // The object's placement within the frame applies first, then the sprite's placement in the
    // world.
    const Matrix44 matrix = Multiply(object->matrix, *world);
    const float fringeWidth = antiAlias ? FringeWidth(matrix) : 1.0f;
    const SolidTexture solid = FirstPageTexture(sprite);
    // Solids are textured when a shader is current, since that shader may sample; otherwise the
    // untextured layout is enough.
    const bool texturedSolids = solid.texture >= 0 && Shader_GetCurrent() != nullptr;
    if (object->itemFlag == 0 || object->itemIndex < 0 || object->itemIndex >= sprite->m_vectorItemCount) return;
    // The object's own multiplier is applied after the caller's, to body and fringe alike, while
    // the two have separate addends.
    VectorShape_Draw(sprite, &sprite->m_vectorItems[object->itemIndex], antiAlias, texturedSolids, gradientMapping,
                     m1, fringeWidth, solid.u, solid.v, &matrix, m3, object->multiplier, object->addend,
                     object->fringeAddend, solid.texture);
}

void CSprite::DrawVectorFrame(int32_t frame, uint32_t colour, float xOrigin, float yOrigin, float x, float y,
                              float xScale, float yScale, float angle, float alpha) {
    if (m_vectorItems == nullptr || m_vectorTimeline == nullptr) return;
    const VectorTimeline& t = *m_vectorTimeline;
    if (t.frameCount <= 0 || t.frames == nullptr) return;  // a timeline of no frames draws nothing
    // Gradient and bitmap fills change these modes, so they are read before anything is drawn and
    // restored at the end.
    const uint32_t addressU = RenderState_GetSampler(0, SS_ADDRESSU);
    const uint32_t addressV = RenderState_GetSampler(0, SS_ADDRESSV);
    SavedStates saved;
    saved.Save();

    // Frames wrap in both directions. Of 10 frames, 12 gives 2; -1 leaves a remainder of -1, which
    // the next line turns into 9.
    int32_t f = frame % t.frameCount;
    if (f < 0) f += t.frameCount;
    const int32_t a = AlphaByte(alpha);
    const int32_t m1[4] = {int32_t(colour & 0xFF), int32_t((colour >> 8) & 0xFF), int32_t((colour >> 16) & 0xFF), a};
    // The same tint with zero alpha, so that the fringe ends transparent unless the object's
    // fringe addend raises it.
    const int32_t m3[4] = {m1[0], m1[1], m1[2], 0};
    // The origin is converted to twips and moved to 0, then scaling returns to pixels. A vertex at
    // 400 twips with origin 10, scale 2, no rotation and x = 100 gives (400 - 200) * 2 / 20 + 100
    // = 120.
    const Matrix44 world =
        Multiply(Multiply(Multiply(Translate(-xOrigin * 20.0f, -yOrigin * 20.0f), Scale(xScale / 20.0f, yScale / 20.0f)),
                          Rotate(angle)),
                 Translate(x, y));
    const Matrix44 gradient = GradientMapping();

    const VectorFrame& fr = t.frames[f];
    // Open clip layers, pointing into the frame's own object array. The stencil value of a pixel
    // counts the open layers covering it, which presumes a stencil of 0 at the start.
    const VectorDisplayObject* stack[kClipStackSize];
    int32_t count = 0;
    // Draws the clip once more with the stencil counting down, which cancels the marks made when
    // it was pushed. It leaves the states set for that, so the caller must switch them back before
    // drawing visible objects.
    auto removeClip = [&](const VectorDisplayObject* clip) {
        SetStencil(kCompareAlways, kStencilDecrement);
        WritesOff();
        VectorShape_DrawDisplayObject(this, clip, &world, &gradient, m1, m3, false);
    };
    for (int32_t i = 0; i < fr.objectCount; ++i) {
        const VectorDisplayObject* o = &fr.objects[i];
        for (int32_t k = 0; k < count;) {
            // A layer covers objects up to and including its clipDepth: with a clipDepth of 5 it
            // still clips an object at depth 5 and is taken out before one at depth 6.
            if (stack[k]->clipDepth >= o->depth) {
                ++k;
                continue;
            }
            removeClip(stack[k]);
            // Closes the gap and keeps the order. k is not advanced, because the next layer has
            // moved into its place and still has to be tested.
            std::copy(stack + k + 1, stack + count, stack + k);
            --count;
            // The reference has to follow the number of layers left. With two open, a pixel inside
            // both holds 2 and passes, and one inside a single layer holds 1 and is rejected.
            RenderState_Set(RS_STENCILREF, uint32_t(count));
            SetStencil(kCompareEqual, kStencilKeep);
            saved.RestoreWrites();
        }
        const bool clip = o->clipDepth > 0;
        if (clip) {
            if (count >= kClipStackSize) continue;  // no room: neither pushed nor drawn
            stack[count++] = o;
            RenderState_Set(RS_STENCILENABLE, 1);
            // Every covered pixel is raised whatever the other layers hold, so that taking this
            // layer out later lowers exactly the same pixels.
            SetStencil(kCompareAlways, kStencilIncrement);
            WritesOff();
        }
        if (count == 0) RenderState_Set(RS_STENCILENABLE, 0);
        // Clips go without a fringe because its triangles would be counted in the stencil as well
        // and widen the layer, while removeClip draws without one.
        VectorShape_DrawDisplayObject(this, o, &world, &gradient, m1, m3, Sprite_VectorAA.enabled && !clip);
        if (clip) {
            // The new layer is now part of the count, so later objects must match the higher
            // number.
            RenderState_Set(RS_STENCILREF, uint32_t(count));
            SetStencil(kCompareEqual, kStencilKeep);
            saved.RestoreWrites();
        }
    }
    // Layers still open at the end of the frame are taken out too, returning the stencil to its
    // earlier counts before the states are restored.
    for (int32_t k = 0; k < count; ++k) removeClip(stack[k]);
    saved.Restore();
    RenderState_SetSampler(0, SS_ADDRESSU, addressU);
    RenderState_SetSampler(0, SS_ADDRESSV, addressV);
}

void CSprite::DrawShape(int32_t shapeId, int32_t depth, int32_t clipDepth, uint32_t colour, uint32_t colour2,
                        float x, float y, float xScale, float yScale, float angle, float alpha) {
    if (m_vectorItems == nullptr) return;
    // Shape ids -1 and -2 are commands: -1 begins a sequence by saving the states, -2 ends it by
    // removing the open layers and restoring them. Layers stay open between calls, so a caller
    // that draws clips needs the closing -2.
    if (shapeId == -1) {
        g_shapeSaved.Save();
        g_shapeSavedValid = true;
        return;
    }
    if (shapeId == -2) {
        SetStencil(kCompareAlways, kStencilDecrement);
        WritesOff();
        for (int32_t k = 0; k < g_clipCount; ++k) RedrawClip(g_clips[k]);
        g_clipCount = 0;
        if (g_shapeSavedValid) g_shapeSaved.Restore();
        g_shapeSavedValid = false;
        return;
    }
    // A clip layer drawn outside a begun sequence saves the states it will
    // give back, so the colour writes it turns off come on again.
    if (!g_shapeSavedValid && g_clipCount == 0) g_shapeSaved.Save();
    const uint32_t addressU = RenderState_GetSampler(0, SS_ADDRESSU);
    const uint32_t addressV = RenderState_GetSampler(0, SS_ADDRESSV);

    ClipEntry e = {};
    // Stored as an index and looked up again by RedrawClip, so the entry holds no pointer to a
    // sprite that may be gone by then.
    e.spriteIndex = m_index;
    e.depth = depth;
    e.clipDepth = clipDepth;
    const int32_t a = AlphaByte(alpha);
    const int32_t r = int32_t(colour & 0xFF), g = int32_t((colour >> 8) & 0xFF), b = int32_t((colour >> 16) & 0xFF);
    const int32_t r2 = int32_t(colour2 & 0xFF), g2 = int32_t((colour2 >> 8) & 0xFF),
                  b2 = int32_t((colour2 >> 16) & 0xFF);
    // The fringe tint m3 has alpha 0 and so fades out. The second multiplier of 255 is just under
    // one: a white fill with a white tint goes from 255 to 254 and then to 253.
    const int32_t m1[4] = {r, g, b, a}, m3[4] = {r, g, b, 0}, m2[4] = {255, 255, 255, 255};
    // Alpha weighs once, through the multiplier: the second colour adds to
    // the colour channels only.
    const int32_t add[4] = {r2, g2, b2, 0};
    memcpy(e.m1, m1, sizeof m1);
    memcpy(e.m3, m3, sizeof m3);
    memcpy(e.m2, m2, sizeof m2);
    memcpy(e.a1, add, sizeof add);
    memcpy(e.a2, add, sizeof add);
    // The factor 0.05 turns twips into pixels. There is no origin here, so the shape scales and
    // rotates about its own 0, 0 point, which lands at x, y.
    e.matrix = Multiply(Multiply(Scale(xScale * 0.05f, yScale * 0.05f), Rotate(angle)), Translate(x, y));
    e.gradient = GradientMapping();

    // Ends the layers whose clipDepth lies below this depth, following the same rule as
    // DrawVectorFrame. It runs before the shape id is looked up, so a call with an unknown id
    // still closes them.
    for (int32_t k = 0; k < g_clipCount;) {
        if (g_clips[k].clipDepth >= depth) {
            ++k;
            continue;
        }
        SetStencil(kCompareAlways, kStencilDecrement);
        WritesOff();
        RedrawClip(g_clips[k]);
        std::copy(g_clips + k + 1, g_clips + g_clipCount, g_clips + k);
        --g_clipCount;
        RenderState_Set(RS_STENCILREF, uint32_t(g_clipCount));
        SetStencil(kCompareEqual, kStencilKeep);
        g_shapeSaved.RestoreWrites();
    }
    e.itemIndex = FindItem(this, shapeId);
    const bool clip = clipDepth >= 1;
    // A shape id no item has draws nothing (and is never pushed), nor does
    // a clip layer past the stack's 256 entries.
    if (e.itemIndex < 0 || (clip && g_clipCount >= kClipStackSize)) return;
    const SolidTexture solid = FirstPageTexture(this);
    // Kept in the entry so that a later removal draws the clip with the same texture choice as
    // now, even if the current shader has changed.
    e.texture = solid.texture;
    e.texturedSolids = solid.texture >= 0 && Shader_GetCurrent() != nullptr;
    e.u = solid.u;
    e.v = solid.v;
    if (clip) {
        // Pushed before drawing, so the count used as the reference below already includes this
        // layer.
        g_clips[g_clipCount++] = e;
        RenderState_Set(RS_STENCILENABLE, 1);
        SetStencil(kCompareAlways, kStencilIncrement);
        WritesOff();
    }
    // With no layer open the stencil test must be off, or it would go on comparing against an old
    // reference.
    if (g_clipCount == 0) RenderState_Set(RS_STENCILENABLE, 0);
    const bool antiAlias = !clip && Sprite_VectorAA.enabled;
    const float fringeWidth = antiAlias ? FringeWidth(e.matrix) : 1.0f;
    VectorShape_Draw(this, &m_vectorItems[e.itemIndex], antiAlias, e.texturedSolids, &e.gradient, m1, fringeWidth,
                     e.u, e.v, &e.matrix, m3, m2, e.a1, e.a2, e.texture);
    if (clip) {
        // The layer stays in force after this call: later shapes pass just where the stencil
        // equals the number of open layers, until a deeper shape or the -2 command takes it out.
        RenderState_Set(RS_STENCILREF, uint32_t(g_clipCount));
        SetStencil(kCompareEqual, kStencilKeep);
        g_shapeSaved.RestoreWrites();
    }
    RenderState_SetSampler(0, SS_ADDRESSU, addressU);
    RenderState_SetSampler(0, SS_ADDRESSV, addressV);
}

bool CSprite::CollideShape(int32_t shapeId, float x, float y, float angle, float xScale, float yScale, float px,
                           float py) {
    if (m_vectorItems == nullptr) return false;
    const int32_t index = FindItem(this, shapeId);
    if (index < 0 || m_vectorItems[index].kind != VECTOR_ITEM_SHAPE) return false;
    // The same transform as in DrawShape, so with equal arguments the tested area matches the
    // drawn fill. The point px, py is in the coordinates that result from it.
    const Matrix44 m = Multiply(Multiply(Scale(xScale * 0.05f, yScale * 0.05f), Rotate(angle)), Translate(x, y));
    const VectorItem& item = m_vectorItems[index];
    for (int32_t g = 0; g < item.groupCount; ++g) {
        const VectorStyleGroup& group = item.groups[g];
        for (int32_t si = 0; si < group.subshapeCount; ++si) {
            const VectorSubshape& s = group.subshapes[si];
            // Outlines do not count: a subshape without a filled area can never be hit.
            if (s.fillStyle < 0 || s.triangleCount == 0) continue;
            const int32_t n = std::min(s.vertexCount, kScratch);
            // Overwrites the drawing scratch array, which holds nothing that is needed between
            // calls.
            TransformInto(g_positions, m, s.vertices, nullptr, 0.0f, n);
            for (int32_t t = 0; t < s.triangleCount; ++t) {
                const uint16_t* tri = &s.triangles[3 * t];
                // Triangles that refer to vertices beyond the transformed ones are passed over, as
                // their scratch entries would be left from another mesh.
                if (tri[0] >= n || tri[1] >= n || tri[2] >= n) continue;
                const float* p0 = &g_positions[2 * tri[0]];
                const float* p1 = &g_positions[2 * tri[1]];
                const float* p2 = &g_positions[2 * tri[2]];
                // Inside (or on an edge) when the point is on one side of
                // all three edges, whichever the winding.
                const float area = (p1[0] - p0[0]) * (p2[1] - p0[1]) - (p1[1] - p0[1]) * (p2[0] - p0[0]);
                if (area == 0.0f) continue;  // a degenerate triangle covers nothing
                // The sign of each cross product tells on which side of an edge the point lies.
                // For the triangle 0,0 10,0 0,10 the point 2,2 gives 20, 60 and 20, so it is
                // inside; the point 10,10 gives 100, -100 and 100, so it is outside.
                const float d0 = (p1[0] - p0[0]) * (py - p0[1]) - (p1[1] - p0[1]) * (px - p0[0]);
                const float d1 = (p2[0] - p1[0]) * (py - p1[1]) - (p2[1] - p1[1]) * (px - p1[0]);
                const float d2 = (p0[0] - p2[0]) * (py - p2[1]) - (p0[1] - p2[1]) * (px - p2[0]);
                // A zero sets neither flag, which is what lets a point exactly on an edge count as
                // a hit.
                const bool negative = d0 < 0 || d1 < 0 || d2 < 0, positive = d0 > 0 || d1 > 0 || d2 > 0;
                if (!(negative && positive)) return true;
            }
        }
    }
    return false;
}

void CSprite::DrawShapeString() {}

// The scratch arrays and the clip stack have static storage, so there is no memory of theirs to
// free.
void VectorSprite_Shutdown() {}
