// The legacy 3D layer: the vertex store with its carry-over flush, the
// shapes, the 3D mode and drawing depth, the projections and the world
// transforms.
#include "gfx/d3d.h"

#include <cmath>
#include <cstring>

#include "gfx/device.h"
#include "gfx/gfx.h"
#include "gfx/matrices.h"
#include "gfx/render_state.h"
#include "gfx/texture_page_entry.h"
#include "gfx/textures.h"
#include "runtime/runtime.h"

// Collects vertices in one shared store and hands them over as primitives, to the batch or, while
// CurrentRecorder is set, to that recorder. D3D_PrimitiveBegin sets the kind and texture, the
// vertex calls append through Put, which flushes a full store, and D3D_PrimitiveEnd emits the
// rest. The shapes fill the same store piece by piece, so a shape drawn between begin and end
// discards the open primitive. Transforms read the current world matrix, change it and write it
// back, with a stack for saved copies. The 3D mode, the drawing depth and the projections are set
// here too.
bool D3D_Mode3D = false;
// Written by the projection setters that replace the projection matrix; D3D_SetProjection changes
// the view alone and leaves it.
bool Graphics_IsOrtho = false;
GraphicsRecorder* CurrentRecorder = nullptr;

namespace {

constexpr float kDegToRad = 0.017453292f;
constexpr float kPi = 3.14159265358979323846f;

struct VertexStore {
    VertexLit vertices[kD3DStoreVerts];
    int count = 0;
    int kind = 0;
    int32_t texture = -1;
    const TexturePageEntry* entry = nullptr;
    float pageWidth = 1.0f, pageHeight = 1.0f;
    int capacity = kD3DStoreVerts;
};
VertexStore g_store;
float g_depth = 0.0f;

// Saved world matrices. g_stackTop is the index of the newest one and -1 when there is none, so
// the number saved is g_stackTop + 1.
Matrix44 g_stack[51];
int g_stackTop = -1;

// Kind 4 takes three separate vertices a triangle, and 999 is a multiple of three; at 1000 a flush
// would cut a triangle apart.
int CapacityOf(int kind) { return kind == 4 ? 999 : kD3DStoreVerts; }

// Bit 0 is cleared here and set by ExplicitColour, which tells vertices in the current draw colour
// from those with a colour of their own. White at alpha 0.5 gives 127 for alpha and so 0x7FFFFFFE.
uint32_t DrawColour() {
    float a = Graphics_GetDrawAlpha();
    // The negated test also turns a NaN into 0, which a plain a < 0 would let through to the
    // integer cast.
    if (!(a > 0.0f)) a = 0.0f;
    if (a > 1.0f) a = 1.0f;
    uint32_t alpha = uint32_t(a * 255.0f);
    return ((Graphics_GetDrawColour() & 0xFFFFFFu) | (alpha << 24)) & ~1u;
}

// Colour 0x0000FE at alpha 1 becomes 0xFF0000FF: bit 0 is set, the top byte of the argument is
// dropped and alpha takes its place.
uint32_t ExplicitColour(uint32_t colour, float alpha) {
    if (!(alpha > 0.0f)) alpha = 0.0f;
    if (alpha > 1.0f) alpha = 1.0f;
    return ((colour | 1u) & 0xFFFFFFu) | (uint32_t(alpha * 255.0f) << 24);
}

void SetTexture(int32_t texture, const TexturePageEntry* entry) {
    g_store.texture = texture;
    g_store.entry = entry;
    g_store.pageWidth = g_store.pageHeight = 1.0f;
    if (entry != nullptr) {
        GLTexture* t = Texture_GetGL(texture);
        if (t != nullptr && t->width > 0 && t->height > 0) {
            g_store.pageWidth = float(t->width);
            g_store.pageHeight = float(t->height);
        } else {
            // Without a usable texture size the entry is dropped, so MapUV passes coordinates
            // through unchanged instead of dividing by a zero size.
            g_store.entry = nullptr;
        }
    }
}

// Maps 0..1 across the entry's rectangle on its page. With x 64, cropWidth 32 and a page 256 wide,
// u 0.5 becomes (64 + 16) / 256 = 0.3125.
void MapUV(float* u, float* v) {
    const TexturePageEntry* e = g_store.entry;
    if (e == nullptr) return;
    *u = (float(e->x) + float(e->cropWidth) * *u) / g_store.pageWidth;
    *v = (float(e->y) + float(e->cropHeight) * *v) / g_store.pageHeight;
}

GLTexture* StoreTexture() { return g_store.texture >= 0 ? Texture_GetGL(g_store.texture) : nullptr; }

// Records or draws the stored vertices as one primitive of the store's kind.
void Emit(const VertexLit* vertices, int count) {
    int kind = g_store.kind;
    // An unknown kind is accepted by D3D_PrimitiveBegin and its vertices are collected, but they
    // are dropped here.
    if (kind < 1 || kind > 6 || count <= 0) return;
    // The recorder receives the kind and the vertices but not the store's texture; the coordinates
    // are already mapped to the page.
    if (CurrentRecorder != nullptr) {
        GraphicsRecorder_Record(CurrentRecorder, kind, count, vertices);
        return;
    }
    void* to = Graphics_AllocVerts(kind, StoreTexture(), kLayoutLit, count);
    // When the batch gives no room the primitive is skipped.
    if (to != nullptr) std::memcpy(to, vertices, sizeof(VertexLit) * size_t(count));
}

// Emits a full store and keeps the vertices the next piece needs to join on. Put calls it only at
// capacity, so n is at least 1 and the read at n - 1 stays inside the store.
void StoreFlush() {
    VertexStore& s = g_store;
    const int n = s.count;
    VertexLit first = s.vertices[0], last = s.vertices[n - 1];
    VertexLit secondLast = n >= 2 ? s.vertices[n - 2] : last;
    Emit(s.vertices, n);
    switch (s.kind) {
        case 3:
            // The next piece starts at the last point, which keeps the line unbroken.
            s.vertices[0] = last;
            s.count = 1;
            break;
        case 6:
            // A fan needs its hub and the last rim vertex to build the next triangle.
            s.vertices[0] = first;
            s.vertices[1] = last;
            s.count = 2;
            break;
        case 5:
            // An odd count repeats a vertex so the next triangles keep the
            // strip's winding.
            if (n % 2 == 0) {
                // After 1000 vertices the next piece begins with numbers 998 and 999. Its first
                // triangle starts at an even position, as it would in the unbroken strip, so the
                // winding holds.
                s.vertices[0] = secondLast;
                s.vertices[1] = last;
                s.count = 2;
            } else {
                s.vertices[0] = secondLast;
                s.vertices[1] = secondLast;
                s.vertices[2] = last;
                s.count = 3;
            }
            break;
        default:
            // The other kinds share no vertices between their primitives, so the store starts
            // empty.
            s.count = 0;
            break;
    }
}

void Put(float x, float y, float z, float nx, float ny, float nz, uint32_t colour, float u, float v, bool mapUV) {
    // The flush waits until one more vertex arrives, so exactly 1000 strip vertices go out in one
    // piece. With 1001, the second piece holds two carried vertices and the new one, which is the
    // one missing triangle.
    if (g_store.count >= g_store.capacity) StoreFlush();
    if (mapUV) MapUV(&u, &v);
    g_store.vertices[g_store.count++] = VertexLit{x, y, z, nx, ny, nz, colour, u, v};
}

// --- shapes

struct ShapeScope {
    bool repeat;
    ShapeScope() {
        // Flushing before the repeat setting changes lets vertices batched earlier go out under
        // the old setting.
        Graphics_FlushBatch();
        repeat = Graphics_GetTextureRepeat();
        Graphics_SetTextureRepeat(true);
    }
    ~ShapeScope() {
        // The shape's own vertices must go out while repeat is still on, so this flush comes
        // before the restore.
        Graphics_FlushBatch();
        Graphics_SetTextureRepeat(repeat);
    }
};

void ShapeBegin(int kind, int32_t texture, const TexturePageEntry* entry) {
    g_store.count = 0;
    g_store.kind = kind;
    g_store.capacity = CapacityOf(kind);
    SetTexture(texture, entry);
}

// Shapes write straight into the store (every piece fits in it).
void ShapeVertex(float x, float y, float z, float nx, float ny, float nz, float u, float v) {
    // The largest piece is a strip at 128 steps, 129 columns of two vertices or 258 in all. A
    // larger piece would lose its extra vertices here, since shapes do not flush as Put does.
    if (g_store.count >= kD3DStoreVerts) return;
    MapUV(&u, &v);
    g_store.vertices[g_store.count++] = VertexLit{x, y, z, nx, ny, nz, DrawColour(), u, v};
}

void ShapeEnd() { Emit(g_store.vertices, g_store.count); }

// The upper limit matches the 129-element arrays of the callers, as Angles writes steps + 1
// entries. The lower one also keeps the divisions by steps away from zero.
int ClampSteps(int steps) { return steps < 3 ? 3 : (steps > 128 ? 128 : steps); }

// Fills steps + 1 entries, the last a full turn that closes the ring: 4 steps give 0, 90, 180, 270
// and 360 degrees.
void Angles(int steps, float* cosines, float* sines) {
    for (int i = 0; i <= steps; ++i) {
        float a = float(2 * i) * kPi / float(steps);
        cosines[i] = std::cos(a);
        sines[i] = std::sin(a);
    }
}

void BottomFan(int32_t texture, const TexturePageEntry* entry, int steps, const float* c, const float* s, float cx,
               float cy, float rx, float ry, float z1) {
    ShapeBegin(6, texture, entry);
    ShapeVertex(cx, cy, z1, 0, 0, -1, 0, 0);
    // The negated sine runs the rim the opposite way to the cylinder's top fan, so this cap winds
    // to face down, in line with its normal of -z.
    for (int i = 0; i <= steps; ++i) ShapeVertex(cx + rx * c[i], cy - ry * s[i], z1, 0, 0, -1, 0, 0);
    ShapeEnd();
}

// Writes the world matrix and marks it dirty in one step; the transform and stack functions change
// the world only through here.
void SetWorld(const Matrix44& m) {
    Graphics_SetMatrix(MATRIX_WORLD, &m);
    Graphics_MarkWorldDirty();
}

Matrix44 World() {
    Matrix44 w;
    Graphics_GetMatrix(MATRIX_WORLD, &w);
    return w;
}

// The product goes into a separate matrix, so neither operand is overwritten while it is being
// read. Operand order matters, as rotations and translations do not commute.
void AddWorld(const Matrix44& m) {
    Matrix44 w = World(), out;
    Matrix_Multiply(&out, &w, &m);
    SetWorld(out);
}

// Elements 12 to 14 hold the offset, the ones D3D_TransformVertex adds without multiplying by a
// coordinate.
Matrix44 Translation(float x, float y, float z) {
    Matrix44 m;
    Matrix_Identity(&m);
    m.m[12] = x;
    m.m[13] = y;
    m.m[14] = z;
    return m;
}

Matrix44 Scaling(float x, float y, float z) {
    Matrix44 m;
    Matrix_Identity(&m);
    m.m[0] = x;
    m.m[5] = y;
    m.m[10] = z;
    return m;
}

Matrix44 RotationX(float a) {
    Matrix44 m;
    Matrix_BuildRotationX(&m, a);
    return m;
}
Matrix44 RotationY(float a) {
    Matrix44 m;
    Matrix_BuildRotationY(&m, a);
    return m;
}
Matrix44 RotationZ(float a) {
    Matrix44 m;
    Matrix_BuildRotationZ(&m, a);
    return m;
}
Matrix44 RotationAxis(float x, float y, float z, float a) {
    Matrix44 m;
    float axis[3] = {x, y, z};
    // The angle is negated for this builder only; the X, Y and Z ones receive it unchanged.
    Matrix_BuildRotationAxis(&m, axis, -a);
    return m;
}

// A null matrix leaves the current one in place. The dirty mark is set for view and projection
// changes as well.
void SetViewProjection(const Matrix44* view, const Matrix44* projection) {
    if (view != nullptr) Graphics_SetMatrix(MATRIX_VIEW, view);
    if (projection != nullptr) Graphics_SetMatrix(MATRIX_PROJECTION, projection);
    Graphics_MarkWorldDirty();
}

}  // namespace

// --- primitives

void D3D_PrimitiveBegin(int kind, int32_t texture, const TexturePageEntry* entry) {
    // Any vertices still in the store are discarded, not drawn.
    g_store.count = 0;
    g_store.kind = kind;
    g_store.capacity = CapacityOf(kind);
    SetTexture(texture, entry);
}

// The draw colour and alpha are read at each vertex, so a change between two calls shows within
// one primitive. The texture coordinates stay 0, 0 and are not mapped to a page entry.
void D3D_Vertex(float x, float y, float z) { Put(x, y, z, 0, 0, 0, DrawColour(), 0, 0, false); }
void D3D_VertexColour(uint32_t colour, float x, float y, float z, float alpha) {
    Put(x, y, z, 0, 0, 0, ExplicitColour(colour, alpha), 0, 0, false);
}
void D3D_VertexTexture(float x, float y, float z, float u, float v) { Put(x, y, z, 0, 0, 0, DrawColour(), u, v, true); }
void D3D_VertexTextureColour(uint32_t colour, float x, float y, float z, float u, float v, float alpha) {
    Put(x, y, z, 0, 0, 0, ExplicitColour(colour, alpha), u, v, true);
}
void D3D_VertexNormal(float x, float y, float z, float nx, float ny, float nz) {
    Put(x, y, z, nx, ny, nz, DrawColour(), 0, 0, false);
}
void D3D_VertexNormalColour(uint32_t colour, float x, float y, float z, float nx, float ny, float nz, float alpha) {
    Put(x, y, z, nx, ny, nz, ExplicitColour(colour, alpha), 0, 0, false);
}
void D3D_VertexNormalTexture(float x, float y, float z, float nx, float ny, float nz, float u, float v) {
    Put(x, y, z, nx, ny, nz, DrawColour(), u, v, true);
}
void D3D_VertexNormalTextureColour(uint32_t colour, float x, float y, float z, float nx, float ny, float nz, float u,
                                   float v, float alpha) {
    Put(x, y, z, nx, ny, nz, ExplicitColour(colour, alpha), u, v, true);
}

// The store is not emptied here; a second call without a new begin would emit the same vertices
// again.
void D3D_PrimitiveEnd() { Emit(g_store.vertices, g_store.count); }

// --- shapes

void D3D_DrawBlock(int32_t texture, const TexturePageEntry* entry, float x1, float y1, float z1, float x2, float y2,
                   float z2, float h, float v) {
    ShapeScope scope;
    // Six faces of two triangles each make 36 vertices, emitted as one primitive.
    ShapeBegin(4, texture, entry);
    const float uv[6][2] = {{0, 0}, {0, v}, {h, v}, {h, v}, {h, 0}, {0, 0}};
    // The top face visits its corners in the opposite order to the bottom one, so it needs its own
    // table to keep u along x and v along y.
    const float topUV[6][2] = {{0, 0}, {h, 0}, {h, v}, {h, v}, {0, v}, {0, 0}};
    const float bottom[6][2] = {{x1, y1}, {x1, y2}, {x2, y2}, {x2, y2}, {x2, y1}, {x1, y1}};
    for (int i = 0; i < 6; ++i) ShapeVertex(bottom[i][0], bottom[i][1], z1, 0, 0, -1, uv[i][0], uv[i][1]);
    const float top[6][2] = {{x1, y1}, {x2, y1}, {x2, y2}, {x2, y2}, {x1, y2}, {x1, y1}};
    for (int i = 0; i < 6; ++i) ShapeVertex(top[i][0], top[i][1], z2, 0, 0, 1, topUV[i][0], topUV[i][1]);
    // The four sides walk around the block, from x1 to x2 at y2, then y2 to y1 at x2, and so on.
    // That keeps their winding alike and lets one coordinate table serve them all.
    const float f3[6][2] = {{x1, z1}, {x1, z2}, {x2, z2}, {x2, z2}, {x2, z1}, {x1, z1}};
    for (int i = 0; i < 6; ++i) ShapeVertex(f3[i][0], y2, f3[i][1], 0, 1, 0, uv[i][0], uv[i][1]);
    const float f4[6][2] = {{y2, z1}, {y2, z2}, {y1, z2}, {y1, z2}, {y1, z1}, {y2, z1}};
    for (int i = 0; i < 6; ++i) ShapeVertex(x2, f4[i][0], f4[i][1], 1, 0, 0, uv[i][0], uv[i][1]);
    const float f5[6][2] = {{x2, z1}, {x2, z2}, {x1, z2}, {x1, z2}, {x1, z1}, {x2, z1}};
    for (int i = 0; i < 6; ++i) ShapeVertex(f5[i][0], y1, f5[i][1], 0, -1, 0, uv[i][0], uv[i][1]);
    const float f6[6][2] = {{y1, z1}, {y1, z2}, {y2, z2}, {y2, z2}, {y2, z1}, {y1, z1}};
    for (int i = 0; i < 6; ++i) ShapeVertex(x1, f6[i][0], f6[i][1], -1, 0, 0, uv[i][0], uv[i][1]);
    ShapeEnd();
}

void D3D_DrawCylinder(int32_t texture, const TexturePageEntry* entry, bool closed, int steps, float x1, float y1,
                      float z1, float x2, float y2, float z2, float h, float v) {
    steps = ClampSteps(steps);
    float c[129], s[129];
    Angles(steps, c, s);
    const float cx = (x1 + x2) / 2, cy = (y1 + y2) / 2, rx = (x2 - x1) / 2, ry = (y2 - y1) / 2;
    ShapeScope scope;
    if (closed) {
        ShapeBegin(6, texture, entry);
        ShapeVertex(cx, cy, z2, 0, 0, 1, 0, v);
        for (int i = 0; i <= steps; ++i) ShapeVertex(cx + rx * c[i], cy + ry * s[i], z2, 0, 0, 1, 0, v);
        ShapeEnd();
    }
    ShapeBegin(5, texture, entry);
    // The first column is repeated at the end with u = h instead of 0, so the texture does not run
    // backwards across the seam. With 4 steps and h 1, u is 0, 0.25, 0.5, 0.75 and 1.
    for (int i = 0; i <= steps; ++i) {
        float u = h * float(i) / float(steps);
        ShapeVertex(cx + rx * c[i], cy + ry * s[i], z2, c[i], s[i], 0, u, v);
        ShapeVertex(cx + rx * c[i], cy + ry * s[i], z1, c[i], s[i], 0, u, 0);
    }
    ShapeEnd();
    if (closed) BottomFan(texture, entry, steps, c, s, cx, cy, rx, ry, z1);
}

void D3D_DrawCone(int32_t texture, const TexturePageEntry* entry, bool closed, int steps, float x1, float y1,
                  float z1, float x2, float y2, float z2, float h, float v) {
    steps = ClampSteps(steps);
    float c[129], s[129];
    Angles(steps, c, s);
    const float cx = (x1 + x2) / 2, cy = (y1 + y2) / 2, rx = (x2 - x1) / 2, ry = (y2 - y1) / 2;
    ShapeScope scope;
    ShapeBegin(5, texture, entry);
    for (int i = 0; i <= steps; ++i) {
        float u = h * float(i) / float(steps);
        // The tip is repeated for each column to give it that column's u. Half of the strip's
        // triangles therefore have no area: 3 steps make 8 vertices and 6 triangles, 3 of them
        // visible.
        ShapeVertex(cx, cy, z2, 0, 0, 1, u, v);
        ShapeVertex(cx + rx * c[i], cy + ry * s[i], z1, c[i], s[i], 0, u, 0);
    }
    ShapeEnd();
    if (closed) BottomFan(texture, entry, steps, c, s, cx, cy, rx, ry, z1);
}

void D3D_DrawEllipsoid(int32_t texture, const TexturePageEntry* entry, int steps, float x1, float y1, float z1,
                       float x2, float y2, float z2, float h, float v) {
    steps = ClampSteps(steps);
    float c[129], s[129];
    Angles(steps, c, s);
    const float cx = (x1 + x2) / 2, cy = (y1 + y2) / 2, cz = (z1 + z2) / 2;
    const float rx = (x2 - x1) / 2, ry = (y2 - y1) / 2, rz = (z2 - z1) / 2;
    // Half the steps, rounded up: 24 steps give 12 bands and 3 give 2. Each band is a strip of its
    // own, so the store holds just one at a time.
    const int bands = (steps + 1) / 2;
    ShapeScope scope;
    for (int j = 0; j < bands; ++j) {
        ShapeBegin(5, texture, entry);
        for (int i = 0; i <= steps; ++i) {
            for (int k = j; k <= j + 1; ++k) {
                // The angle runs from the z2 pole at 0 to the z1 pole at pi; with 2 bands the
                // rings lie at 0, pi/2 and pi.
                float p = kPi * float(k) / float(bands);
                float sp = std::sin(p), cp = std::cos(p);
                ShapeVertex(cx + rx * sp * c[i], cy + ry * sp * s[i], cz + rz * cp, sp * c[i], sp * s[i], cp,
                            h * float(i) / float(steps), v * float(k) / float(bands));
            }
        }
        ShapeEnd();
    }
}

void D3D_DrawWall(int32_t texture, const TexturePageEntry* entry, float x1, float y1, float z1, float x2, float y2,
                  float z2, float h, float v) {
    float length = std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
    // Returning before the ShapeScope leaves the batch and the repeat setting untouched, and
    // avoids dividing by zero below.
    if (length == 0.0f) return;
    // The horizontal normal is at right angles to the wall: from (0, 0) to (10, 0) it is (0, -1).
    // Swapping the end points turns it round.
    const float nx = (y2 - y1) / length, ny = (x1 - x2) / length;
    ShapeScope scope;
    ShapeBegin(6, texture, entry);
    ShapeVertex(x1, y1, z1, nx, ny, 0, 0, 0);
    ShapeVertex(x2, y2, z1, nx, ny, 0, h, 0);
    ShapeVertex(x2, y2, z2, nx, ny, 0, h, v);
    ShapeVertex(x1, y1, z2, nx, ny, 0, 0, v);
    ShapeEnd();
}

void D3D_DrawFloor(int32_t texture, const TexturePageEntry* entry, float x1, float y1, float z1, float x2, float y2,
                   float z2, float h, float v) {
    // The floor may slope along x, with z1 at the x1 edge and z2 at the x2 edge, so its length is
    // measured in x and z.
    float length = std::sqrt((x2 - x1) * (x2 - x1) + (z2 - z1) * (z2 - z1));
    if (length == 0.0f) return;
    // A level floor with x2 above x1 gets the normal (0, 0, 1); one rising 10 over 10 gets about
    // (-0.71, 0, 0.71).
    const float nx = (z1 - z2) / length, nz = (x2 - x1) / length;
    ShapeScope scope;
    ShapeBegin(6, texture, entry);
    ShapeVertex(x1, y1, z1, nx, 0, nz, 0, 0);
    ShapeVertex(x1, y2, z1, nx, 0, nz, 0, v);
    ShapeVertex(x2, y2, z2, nx, 0, nz, h, v);
    ShapeVertex(x2, y1, z2, nx, 0, nz, h, 0);
    ShapeEnd();
}

// --- mode and depth

bool D3D_SetMode(bool on) {
    // Asking for the current mode causes no flush and does not reset perspective or hidden.
    if (on == D3D_Mode3D) return true;
    // Vertices batched so far belong to the old mode and must go out before the state changes.
    Graphics_FlushBatch();
    D3D_Mode3D = on;
    D3D_SetPerspective(on);
    D3D_SetHidden(on);
    return true;
}

void Graphics_SetDepth(float depth) {
    if (D3D_Mode3D || Game_LayerEra) {
        // The negated test catches both low values and NaN: -20000 becomes -16000, and NaN becomes
        // 0.
        if (!(depth >= -16000.0f)) depth = std::isnan(depth) ? 0.0f : -16000.0f;
        if (depth > 16000.0f) depth = 16000.0f;
        g_depth = depth;
    } else {
        // Outside 3D mode and the layer era the requested depth is ignored.
        g_depth = 0.0f;
    }
}

float Graphics_GetDepth() { return g_depth; }

// --- projections

void D3D_SetProjection(float xfrom, float yfrom, float zfrom, float xto, float yto, float zto, float xup, float yup,
                       float zup) {
    const float eye[3] = {xfrom, yfrom, zfrom}, at[3] = {xto, yto, zto}, up[3] = {xup, yup, zup};
    Matrix44 view;
    Matrix_BuildLookAt(&view, eye, at, up);
    SetViewProjection(&view, nullptr);
}

void D3D_SetProjectionExt(float xfrom, float yfrom, float zfrom, float xto, float yto, float zto, float xup,
                          float yup, float zup, float angle, float aspect, float znear, float zfar) {
    const float eye[3] = {xfrom, yfrom, zfrom}, at[3] = {xto, yto, zto}, up[3] = {xup, yup, zup};
    const float flip = float(g_TargetSign);
    Matrix44 view, projection;
    Matrix_BuildLookAt(&view, eye, at, up);
    // The sign goes into both angle and aspect. A negative angle turns both axes over, and the
    // negative aspect turns x back, so only y is flipped.
    Matrix_BuildPerspectiveFov(&projection, angle * kDegToRad * flip, aspect * flip, znear, zfar);
    SetViewProjection(&view, &projection);
    Graphics_IsOrtho = false;
}

void D3D_SetProjectionOrtho(float x, float y, float w, float h, float angle) {
    const float b = angle * -kPi / 180.0f;
    const float eye[3] = {x + w / 2, y + h / 2, -16000.0f}, at[3] = {x + w / 2, y + h / 2, 0.0f};
    // Angle 0 gives the up vector (0, 1, 0); 90 gives about (-1, 0, 0).
    const float up[3] = {std::sin(b), std::cos(b), 0.0f};
    Matrix44 view, projection;
    Matrix_BuildLookAt(&view, eye, at, up);
    // With the eye at z -16000, the planes at 1 and 32000 cover z from -15999 to 16000.
    Matrix_BuildOrtho(&projection, w, -(float(g_TargetSign) * h), 1.0f, 32000.0f);
    SetViewProjection(&view, &projection);
    Graphics_IsOrtho = true;
}

void D3D_SetProjectionPerspective(float x, float y, float w, float h, float angle) {
    // A width of 0 has no perspective to give: the matrices stay.
    if (w == 0.0f) return;
    const float b = angle * -kDegToRad;
    const float eye[3] = {x + w / 2, y + h / 2, -w}, at[3] = {x + w / 2, y + h / 2, 0.0f};
    const float up[3] = {std::sin(b), std::cos(b), 0.0f};
    Matrix44 view, projection;
    Matrix_BuildLookAt(&view, eye, at, up);
    // The near plane at distance 1 is 1 by h / w. The eye stands w away from z 0, where the view
    // has grown to w by h: for 640 by 480, 1 by 0.75 becomes the full size.
    Matrix_BuildPerspective(&projection, w / w, float(g_TargetSign) * h / w, 1.0f, 32000.0f);
    SetViewProjection(&view, &projection);
    Graphics_IsOrtho = false;
}

// --- world transforms

void D3D_TransformSetIdentity() {
    Matrix44 m;
    Matrix_Identity(&m);
    SetWorld(m);
}
void D3D_TransformSetTranslation(float x, float y, float z) { SetWorld(Translation(x, y, z)); }
void D3D_TransformSetScaling(float x, float y, float z) { SetWorld(Scaling(x, y, z)); }
void D3D_TransformSetRotationX(float a) { SetWorld(RotationX(a)); }
void D3D_TransformSetRotationY(float a) { SetWorld(RotationY(a)); }
void D3D_TransformSetRotationZ(float a) { SetWorld(RotationZ(a)); }
void D3D_TransformSetRotationAxis(float x, float y, float z, float a) { SetWorld(RotationAxis(x, y, z, a)); }
void D3D_TransformAddTranslation(float x, float y, float z) { AddWorld(Translation(x, y, z)); }
void D3D_TransformAddScaling(float x, float y, float z) { AddWorld(Scaling(x, y, z)); }
void D3D_TransformAddRotationX(float a) { AddWorld(RotationX(a)); }
void D3D_TransformAddRotationY(float a) { AddWorld(RotationY(a)); }
void D3D_TransformAddRotationZ(float a) { AddWorld(RotationZ(a)); }
void D3D_TransformAddRotationAxis(float x, float y, float z, float a) { AddWorld(RotationAxis(x, y, z, a)); }

// Only the saved copies are forgotten; the current world matrix stays.
void D3D_TransformStackClear() { g_stackTop = -1; }
bool D3D_TransformStackEmpty() { return g_stackTop < 0; }
bool D3D_TransformStackPush() {
    // The last of the 51 slots is index 50, so a push beyond it is refused and changes nothing.
    if (g_stackTop >= 50) return false;
    g_stack[++g_stackTop] = World();
    return true;
}
bool D3D_TransformStackPop() {
    if (g_stackTop < 0) return false;
    // Restores the newest matrix and removes it; D3D_TransformStackTop restores without removing,
    // and D3D_TransformStackDiscard removes without restoring.
    SetWorld(g_stack[g_stackTop--]);
    return true;
}
bool D3D_TransformStackTop() {
    if (g_stackTop < 0) return false;
    SetWorld(g_stack[g_stackTop]);
    return true;
}
bool D3D_TransformStackDiscard() {
    if (g_stackTop < 0) return false;
    --g_stackTop;
    return true;
}

// Applies the world matrix to a point as a row vector, without a perspective divide. Under a
// translation of (10, 0, 0), the point (1, 2, 3) becomes (11, 2, 3).
void D3D_TransformVertex(float* x, float* y, float* z) {
    const Matrix44 w = World();
    const float* m = w.m;
    // The inputs are copied first because each result overwrites a coordinate the next lines still
    // need.
    float px = *x, py = *y, pz = *z;
    *x = px * m[0] + py * m[4] + pz * m[8] + m[12];
    *y = px * m[1] + py * m[5] + pz * m[9] + m[13];
    *z = px * m[2] + py * m[6] + pz * m[10] + m[14];
}
