/*
 * Turns simple shapes into coloured vertices and writes them into the shared vertex batch. Plain
 * draws use the current draw colour, colour variants put the draw alpha on each colour passed in,
 * and z is the current depth. Round shapes read one cosine and sine table, filled at start-up and
 * rebuilt by Graphics_SetCirclePrecision. The user primitive is gathered first: begin empties a
 * fixed store, the vertex calls fill it and end copies it to the batch, so they must run in that
 * order. When the batch hands back no room, the piece being written is skipped.
 */
#include "gfx/primitives.h"

#include <algorithm>
#include <cmath>

#include "gfx/batch_needs.h"
#include "gfx/device.h"
#include "gfx/gfx.h"
#include "gfx/textures.h"
#include "gfx/vertex_batch.h"
#include "script/runtime_error.h"

namespace {

// Added to every x and y where a shape says "offset", so that a line on a
// whole coordinate lights the pixel to its lower right.
constexpr float kOffset = 0.01f;

// Segments in a full circle. Graphics_SetCirclePrecision keeps it a multiple of four from 4 to 64,
// because RoundRect gives each corner a quarter of them.
int g_circlePrecision = 24;
// One entry more than the highest precision: entry n points the same way as entry 0, so a loop can
// read k + 1 or run up to n and close the circle without wrapping its index.
float g_cos[65];
float g_sin[65];
// The table holds the start precision before the start-up builds it again.
const bool g_circleTableBuilt = (Graphics_SetCirclePrecision(24), true);

// Vertices gathered between begin and end. count is both the number stored and the next free
// index, and texture stays -1 when none is in use.
struct UserPrimitive {
    int kind = 0;
    int texture = -1;
    int count = 0;
    VertexTextured vertices[1001];
};
// There is a single store, so a second begin drops vertices that were not yet ended.
UserPrimitive g_primitive;

GLTexture* White() { return g_GraphicsDevice.whiteTexture; }
// The top byte already holds the draw alpha, so plain draws use this value without WithAlpha.
uint32_t DrawColour() { return Graphics_GetDrawColour(); }
uint32_t DrawAlphaByte() { return Graphics_GetDrawColour() >> 24; }
uint32_t WithAlpha(uint32_t colour) { return Graphics_ColourWithAlpha(colour, DrawAlphaByte()); }

// The layout constant and the type cast to must describe the same vertex, which is why each pair
// is tied together in a helper. The kinds used here are 1 points, 2 separate lines, 3 a line
// strip, 4 separate triangles and 6 a triangle fan around the first vertex. Check the result for
// null before writing.
VertexColour* Colour(int kind, int n) {
    return static_cast<VertexColour*>(Graphics_AllocVerts(kind, White(), kLayoutColour, n));
}
VertexTextured* Textured(int kind, int n) {
    return static_cast<VertexTextured*>(Graphics_AllocVerts(kind, White(), kLayoutTextured, n));
}

void Put(VertexColour& v, float x, float y, float z, uint32_t colour) {
    v.x = x;
    v.y = y;
    v.z = z;
    v.colour = colour;
}
void Put(VertexTextured& v, float x, float y, float z, uint32_t colour) {
    v.u = 0.0f;
    v.v = 0.0f;
    v.colour = colour;
    v.x = x;
    v.y = y;
    v.z = z;
}

// A maximum on a whole number grows by 0.01 so that the far edge's pixel is
// covered.
float GrowWhole(float v) { return v == std::floor(v) ? v + 0.01f : v; }

// The corners may come in either order, since the centre is their mean and the radii use absolute
// differences. Colours must already carry their alpha.
void Ellipse(uint32_t centre, uint32_t edge, bool outline, float x1, float y1, float x2, float y2) {
    int n = g_circlePrecision;
    float cx = (x1 + x2) / 2.0f, cy = (y1 + y2) / 2.0f;
    float rx = std::fabs(x1 - x2) / 2.0f, ry = std::fabs(y1 - y2) / 2.0f;
    float z = Graphics_GetDepth();
    if (outline) {
        // n segments need n + 1 points, the last one landing on the first to close the line strip.
        VertexColour* v = Colour(3, n + 1);
        if (v == nullptr) return;
        for (int k = 0; k <= n; ++k) Put(v[k], cx + g_cos[k] * rx, cy + g_sin[k] * ry, z, edge);
        return;
    }
    // Separate triangles, each with its own copy of the centre: 24 segments take 72 vertices. A
    // centre colour unlike the edge colour gives a radial gradient.
    VertexColour* v = Colour(4, 3 * n);
    if (v == nullptr) return;
    for (int k = 0; k < n; ++k) {
        Put(v[3 * k], cx, cy, z, centre);
        Put(v[3 * k + 1], cx + g_cos[k] * rx, cy + g_sin[k] * ry, z, edge);
        Put(v[3 * k + 2], cx + g_cos[k + 1] * rx, cy + g_sin[k + 1] * ry, z, edge);
    }
}

// Walks the four corner arcs in order of angle; the strip or fan joins the end of one arc to the
// start of the next, which makes the straight sides. rx and ry are full widths of the corner
// ellipses, so they are halved where the points are placed.
void RoundRect(uint32_t centre, uint32_t edge, bool outline, float x1, float y1, float x2, float y2, float rx,
               float ry) {
    float xmin = std::min(x1, x2), xmax = GrowWhole(std::max(x1, x2));
    float ymin = std::min(y1, y2), ymax = GrowWhole(std::max(y1, y2));
    float w = std::fabs(xmax - xmin), h = std::fabs(ymax - ymin);
    // A corner ellipse wider or higher than the box would push the arc centres past each other.
    rx = std::min(rx, w);
    ry = std::min(ry, h);
    float cx = (xmin + xmax) / 2.0f, cy = (ymin + ymax) / 2.0f;
    // Arc centres lie half a corner width inside the edges. For x from 0 to 100 and rx 20, xmax is
    // 100.01, w is 100.01 and right is 90.01, so the arc ends at 90.01 + 10 = 100.01, just on the
    // edge.
    float right = cx + (w - rx) / 2.0f, left = cx - (w - rx) / 2.0f;
    float bottom = cy + (h - ry) / 2.0f, top = cy - (h - ry) / 2.0f;
    int n = g_circlePrecision, q = n / 4;
    float z = Graphics_GetDepth();
    // Slot 0, four arcs of q + 1 points and one closing point make n + 6 when n is a multiple of
    // four: 1 + 28 + 1 = 30 at 24 segments.
    VertexTextured* v = Textured(outline ? 3 : 6, n + 6);
    if (v == nullptr) return;
    int i = 1;
    // Must match the table's quarters: the first has positive cosine and sine, which is right and
    // bottom as y grows downwards.
    const float corners[4][2] = {{right, bottom}, {left, bottom}, {left, top}, {right, top}};
    for (int c = 0; c < 4; ++c) {
        for (int k = c * q; k <= (c + 1) * q; ++k) {
            Put(v[i++], corners[c][0] + g_cos[k] * rx / 2.0f, corners[c][1] + g_sin[k] * ry / 2.0f, z, edge);
        }
    }
    v[i] = v[1];
    if (outline) {
        // A strip has no centre, so slot 0 repeats the first arc point and adds only a segment of
        // no length.
        v[0] = v[1];
    } else {
        Put(v[0], cx, cy, z, centre);
    }
}

// A filled box over the rectangle with its far edges one pixel further.
void HealthBox(uint32_t colour, float x1, float y1, float x2, float y2) {
    // For x1 = 0 and x2 = 99 the far edge becomes 100 and then 100.01, so pixel 99 is covered.
    float xmin = std::min(x1, x2 + 1.0f), xmax = GrowWhole(std::max(x1, x2 + 1.0f));
    float ymin = std::min(y1, y2 + 1.0f), ymax = GrowWhole(std::max(y1, y2 + 1.0f));
    float z = Graphics_GetDepth();
    VertexTextured* v = Textured(6, 5);
    if (v == nullptr) return;
    Put(v[0], xmin, ymin, z, colour);
    Put(v[1], xmax, ymin, z, colour);
    Put(v[2], xmax, ymax, z, colour);
    Put(v[3], xmin, ymax, z, colour);
    Put(v[4], xmin, ymin, z, colour);
}

void HealthBorder(float x1, float y1, float x2, float y2) {
    x1 += kOffset;
    y1 += kOffset;
    x2 += kOffset;
    y2 += kOffset;
    float xmin = std::min(x1, x2), xmax = GrowWhole(std::max(x1, x2));
    float ymin = std::min(y1, y2), ymax = GrowWhole(std::max(y1, y2));
    // Black still follows the draw alpha, so the border fades together with the bar.
    uint32_t black = WithAlpha(0);
    float z = Graphics_GetDepth();
    VertexTextured* v = Textured(3, 5);
    if (v == nullptr) return;
    Put(v[0], xmin, ymin, z, black);
    Put(v[1], xmax, ymin, z, black);
    Put(v[2], xmax, ymax, z, black);
    Put(v[3], xmin, ymax, z, black);
    Put(v[4], xmin, ymin, z, black);
}

void AddPrimitiveVertex(float x, float y, float u, float v, uint32_t colour) {
    UserPrimitive& p = g_primitive;
    // The store holds 1001 vertices; later ones are dropped silently and the primitive is drawn
    // from those that fitted.
    if (p.count > 1000) return;
    VertexTextured& out = p.vertices[p.count++];
    out.u = u;
    out.v = v;
    out.colour = colour;
    out.x = x;
    out.y = y;
    // Depth is taken when the vertex is added, so a depth change before the end call affects only
    // later vertices.
    out.z = Graphics_GetDepth();
}

}  // namespace

// --- Points and lines.

void Graphics_DrawPoint(float x, float y) { Graphics_DrawPointColour(DrawColour(), x, y); }

void Graphics_DrawPointColour(uint32_t colour, float x, float y) {
    // The plain variant passes the draw colour, whose alpha is the draw alpha.
    VertexColour* v = Colour(1, 1);
    if (v == nullptr) return;
    Put(v[0], x + kOffset, y + kOffset, Graphics_GetDepth(), WithAlpha(colour));
}

void Graphics_DrawLine(float x1, float y1, float x2, float y2) {
    uint32_t c = DrawColour();
    Graphics_DrawLineColour(c, c, x1, y1, x2, y2);
}

void Graphics_DrawLineColour(uint32_t c1, uint32_t c2, float x1, float y1, float x2, float y2) {
    VertexColour* v = Colour(2, 2);
    if (v == nullptr) return;
    float z = Graphics_GetDepth();
    Put(v[0], x1 + kOffset, y1 + kOffset, z, WithAlpha(c1));
    Put(v[1], x2 + kOffset, y2 + kOffset, z, WithAlpha(c2));
}

void Graphics_DrawLineWidth(float x1, float y1, float x2, float y2, float width) {
    uint32_t c = DrawColour();
    Graphics_DrawLineWidthColour(c, c, x1, y1, x2, y2, width);
}

void Graphics_DrawLineWidthColour(uint32_t c1, uint32_t c2, float x1, float y1, float x2, float y2,
                                  float width) {
    float dx = x2 - x1, dy = y2 - y1;
    float length = std::sqrt(dx * dx + dy * dy);
    // A line without length has no direction to widen along: nothing is drawn.
    if (length == 0.0f) return;
    float h = width / 2.0f;
    // (-px, py) is the line's direction turned by a right angle and scaled to half the width. For
    // (0,0) to (10,0) and width 4, px is 0 and py is 2, so the long sides lie at y = 2.01 and
    // -1.99.
    float px = dy * h / length, py = dx * h / length;
    VertexColour* v = Colour(6, 4);
    if (v == nullptr) return;
    float z = Graphics_GetDepth();
    uint32_t a = WithAlpha(c1), b = WithAlpha(c2);
    // The corners run round the quad, as a fan needs; each end of the line keeps its own colour on
    // both of its corners.
    Put(v[0], x1 - px + kOffset, y1 + py + kOffset, z, a);
    Put(v[1], x2 - px + kOffset, y2 + py + kOffset, z, b);
    Put(v[2], x2 + px + kOffset, y2 - py + kOffset, z, b);
    Put(v[3], x1 + px + kOffset, y1 - py + kOffset, z, a);
}

// --- Triangles and rectangles.

void Graphics_DrawTriangle(bool outline, float x1, float y1, float x2, float y2, float x3, float y3) {
    uint32_t c = DrawColour();
    Graphics_DrawTriangleColour(c, c, c, outline, x1, y1, x2, y2, x3, y3);
}

void Graphics_DrawTriangleColour(uint32_t c1, uint32_t c2, uint32_t c3, bool outline, float x1, float y1,
                                 float x2, float y2, float x3, float y3) {
    // The outline repeats the first corner as a fourth vertex to close the strip.
    VertexTextured* v = Textured(outline ? 3 : 4, outline ? 4 : 3);
    if (v == nullptr) return;
    float z = Graphics_GetDepth();
    uint32_t a = WithAlpha(c1);
    Put(v[0], x1 + kOffset, y1 + kOffset, z, a);
    Put(v[1], x2 + kOffset, y2 + kOffset, z, WithAlpha(c2));
    Put(v[2], x3 + kOffset, y3 + kOffset, z, WithAlpha(c3));
    if (outline) Put(v[3], x1 + kOffset, y1 + kOffset, z, a);
}

void Graphics_DrawRectangle(bool outline, float x1, float y1, float x2, float y2) {
    // Sorting comes before the extra pixel is added below, so the filled form grows on its right
    // and bottom whichever corners were given.
    float xmin = std::min(x1, x2), xmax = std::max(x1, x2);
    float ymin = std::min(y1, y2), ymax = std::max(y1, y2);
    uint32_t c = DrawColour();
    float z = Graphics_GetDepth();
    if (outline) {
        const float corners[5][2] = {{xmin, ymin}, {xmax, ymin}, {xmax, ymax}, {xmin, ymax}, {xmin, ymin}};
        VertexTextured* v = Textured(3, 5);
        if (v == nullptr) return;
        for (int i = 0; i < 5; ++i) Put(v[i], corners[i][0] + kOffset, corners[i][1] + kOffset, z, c);
        // Line rasterisation may leave a corner out; points always light it.
        v = Textured(1, 4);
        if (v == nullptr) return;
        for (int i = 0; i < 4; ++i) Put(v[i], corners[i][0] + kOffset, corners[i][1] + kOffset, z, c);
        return;
    }
    VertexTextured* v = Textured(4, 6);
    if (v == nullptr) return;
    // Both corner pixels are included: (2,3) to (5,7) fills x from 2 to 6 and y from 3 to 8, which
    // is 4 by 5 pixels.
    Put(v[0], xmin, ymin, z, c);
    Put(v[1], xmax + 1.0f, ymin, z, c);
    Put(v[2], xmax + 1.0f, ymax + 1.0f, z, c);
    Put(v[3], xmax + 1.0f, ymax + 1.0f, z, c);
    Put(v[4], xmin, ymax + 1.0f, z, c);
    Put(v[5], xmin, ymin, z, c);
}

void Graphics_DrawRectangleColour(uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, bool outline, float x1,
                                  float y1, float x2, float y2) {
    if (outline) {
        x1 += kOffset;
        y1 += kOffset;
        x2 += kOffset;
        y2 += kOffset;
    } else {
        x2 += 1.0f;
        y2 += 1.0f;
    }
    float xmin = std::min(x1, x2), xmax = GrowWhole(std::max(x1, x2));
    float ymin = std::min(y1, y2), ymax = GrowWhole(std::max(y1, y2));
    // Five vertices serve both kinds: the repeated first corner closes the strip, and in the fan
    // it adds only a triangle without area.
    VertexTextured* v = Textured(outline ? 3 : 6, 5);
    if (v == nullptr) return;
    float z = Graphics_GetDepth();
    uint32_t a = WithAlpha(c1);
    Put(v[0], xmin, ymin, z, a);
    Put(v[1], xmax, ymin, z, WithAlpha(c2));
    Put(v[2], xmax, ymax, z, WithAlpha(c3));
    Put(v[3], xmin, ymax, z, WithAlpha(c4));
    Put(v[4], xmin, ymin, z, a);
}

// --- Circles, ellipses, rounded rectangles.

void Graphics_DrawCircle(bool outline, float x, float y, float r) {
    uint32_t c = DrawColour();
    Ellipse(c, c, outline, x - r, y - r, x + r, y + r);
}

void Graphics_DrawCircleColour(uint32_t centre, uint32_t edge, bool outline, float x, float y, float r) {
    Ellipse(WithAlpha(centre), WithAlpha(edge), outline, x - r, y - r, x + r, y + r);
}

void Graphics_DrawEllipse(bool outline, float x1, float y1, float x2, float y2) {
    uint32_t c = DrawColour();
    Ellipse(c, c, outline, x1, y1, x2, y2);
}

void Graphics_DrawEllipseColour(uint32_t centre, uint32_t edge, bool outline, float x1, float y1, float x2,
                                float y2) {
    Ellipse(WithAlpha(centre), WithAlpha(edge), outline, x1, y1, x2, y2);
}

void Graphics_DrawRoundRect(bool outline, float x1, float y1, float x2, float y2, float rx, float ry) {
    uint32_t c = DrawColour();
    RoundRect(c, c, outline, x1, y1, x2, y2, rx, ry);
}

void Graphics_DrawRoundRectColour(uint32_t centre, uint32_t edge, bool outline, float x1, float y1, float x2,
                                  float y2, float rx, float ry) {
    RoundRect(WithAlpha(centre), WithAlpha(edge), outline, x1, y1, x2, y2, rx, ry);
}

// --- Arrow, button, health bar.

void Graphics_DrawArrow(float x1, float y1, float x2, float y2, float size) {
    float dx = x2 - x1, dy = y2 - y1;
    float length = std::sqrt(dx * dx + dy * dy);
    if (length == 0.0f) return;
    Graphics_DrawLine(x1, y1, x2, y2);
    // The head is never longer than the line. From (0,0) to (30,0) with size 12, a is 12 and b is
    // 0, so the tip is at x = 30 and the base corners at (18,4) and (18,-4), before the offset: a
    // third of the length to each side.
    float s = std::min(size, length);
    float a = dx * s / length, b = dy * s / length;
    uint32_t c = DrawColour();
    float z = Graphics_GetDepth();
    VertexTextured* v = Textured(4, 3);
    if (v == nullptr) return;
    Put(v[0], x2 - a - b / 3.0f + kOffset, y2 - b + a / 3.0f + kOffset, z, c);
    Put(v[1], x2 + kOffset, y2 + kOffset, z, c);
    Put(v[2], x2 - a + b / 3.0f + kOffset, y2 - b - a / 3.0f + kOffset, z, c);
}

void Graphics_DrawButton(bool up, float x1, float y1, float x2, float y2) {
    uint32_t light = WithAlpha(0xFFFFFF), dark = WithAlpha(0x808080);
    uint32_t upperLeft = up ? light : dark, lowerRight = up ? dark : light;
    float z = Graphics_GetDepth();
    VertexTextured* v = Textured(4, 6);
    if (v == nullptr) return;
    // One triangle for the upper left half and one for the lower right; swapping their shades
    // makes the button look raised or pressed.
    Put(v[0], x1 + kOffset, y1 + kOffset, z, upperLeft);
    Put(v[1], x2 + kOffset, y1 + kOffset, z, upperLeft);
    Put(v[2], x1 + kOffset, y2 + kOffset, z, upperLeft);
    Put(v[3], x1 + kOffset, y2 + kOffset, z, lowerRight);
    Put(v[4], x2 + kOffset, y1 + kOffset, z, lowerRight);
    Put(v[5], x2 + kOffset, y2 + kOffset, z, lowerRight);

    // The face goes over the middle in the draw colour and leaves a rim of the two shades. With x
    // from 0 to 20 it spans 2 to 19.
    float ax = x1 + 2.0f, ay = y1 + 2.0f, bx = x2 - 2.0f, by = y2 - 2.0f;
    float xmin = std::min(ax, bx), xmax = std::max(ax, bx);
    float ymin = std::min(ay, by), ymax = std::max(ay, by);
    uint32_t c = DrawColour();
    v = Textured(4, 6);
    if (v == nullptr) return;
    Put(v[0], xmin, ymin, z, c);
    Put(v[1], xmax + 1.0f, ymin, z, c);
    Put(v[2], xmax + 1.0f, ymax + 1.0f, z, c);
    Put(v[3], xmax + 1.0f, ymax + 1.0f, z, c);
    Put(v[4], xmin, ymax + 1.0f, z, c);
    Put(v[5], xmin, ymin, z, c);
}

void Graphics_DrawHealthbar(uint32_t back, uint32_t low, uint32_t middle, uint32_t high, int direction,
                            bool showBack, float x1, float y1, float x2, float y2, float amount,
                            bool showBorder) {
    // Drawn before the amount is tested, so an empty bar still shows its background and border.
    if (showBack) {
        HealthBox(WithAlpha(back), x1, y1, x2, y2);
        if (showBorder) HealthBorder(x1, y1, x2, y2);
    }
    amount = std::max(0.0f, std::min(100.0f, amount));
    if (amount == 0.0f) return;
    float f = amount / 100.0f;
    // Moves one edge so that the bar grows from the opposite side. With x from 0 to 100 and amount
    // 25, direction 1 gives 75 to 100 and the default 0 to 25.
    switch (direction) {
        case 1: x1 = x2 - (x2 - x1) * f; break;
        case 2: y2 = y1 + (y2 - y1) * f; break;
        case 3: y1 = y2 - (y2 - y1) * f; break;
        default: x2 = x1 + (x2 - x1) * f; break;
    }
    // Two blends meet at 50: amount 75 asks for middle and high at 0.5, amount 25 for low and
    // middle at 0.5.
    uint32_t colour = amount > 50.0f ? Graphics_MergeColour(middle, high, (amount - 50.0f) / 50.0f)
                                     : Graphics_MergeColour(low, middle, amount / 50.0f);
    HealthBox(WithAlpha(colour), x1, y1, x2, y2);
    if (showBorder) HealthBorder(x1, y1, x2, y2);
}

// --- Circle table.

void Graphics_SetCirclePrecision(int n) {
    if (n < 4) {
        n = 4;
    } else if (n > 64) {
        n = 64;
    } else {
        // Rounds down to a multiple of four, so 27 becomes 24; RoundRect would otherwise miss part
        // of the circle and its vertex count would not fit.
        n &= ~3;
    }
    g_circlePrecision = n;
    // The whole table is rebuilt at once; shapes already written to the batch keep their points.
    for (int k = 0; k <= n; ++k) {
        double angle = k * 2.0 * 3.1415927 / n;
        g_cos[k] = float(std::cos(angle));
        g_sin[k] = float(std::sin(angle));
    }
}

int Graphics_GetCirclePrecision() { return g_circlePrecision; }

void Graphics_BuildCircleTable() { Graphics_SetCirclePrecision(24); }

// --- User primitive.

void Graphics_PrimitiveBegin(int kind, int texture) {
    UserPrimitive& p = g_primitive;
    p.count = 0;
    p.kind = kind;
    // Stays -1 unless the check below accepts the texture, so no index from an earlier primitive
    // is carried over.
    p.texture = -1;
    if (Texture_Exists(texture)) {
        p.texture = texture;
    } else if (texture != -1) {
        // Page-entry references are not accepted here: they are never raw
        // addresses, and a value that names no texture is refused.
        Error_ReportRuntime("Illegal texture supplied.", true);
    }
}

void Graphics_PrimitiveVertex(float x, float y) { AddPrimitiveVertex(x, y, 0.0f, 0.0f, DrawColour()); }

void Graphics_PrimitiveVertexColour(float x, float y, uint32_t colour, float alpha) {
    // Here the alpha comes from the argument and not from the draw alpha.
    AddPrimitiveVertex(x, y, 0.0f, 0.0f, Graphics_ColourWithAlpha(colour, Graphics_AlphaToByte(alpha)));
}

void Graphics_PrimitiveVertexTexture(float x, float y, float u, float v) {
    AddPrimitiveVertex(x, y, u, v, DrawColour());
}

void Graphics_PrimitiveVertexTextureColour(float x, float y, float u, float v, uint32_t colour, float alpha) {
    AddPrimitiveVertex(x, y, u, v, Graphics_ColourWithAlpha(colour, Graphics_AlphaToByte(alpha)));
}

void Graphics_PrimitiveEnd() {
    UserPrimitive& p = g_primitive;
    // Number of whole points, lines or triangles the vertices make. Too few vertices or an unknown
    // kind gives zero or less, and nothing is submitted: a fan with two vertices gives 0.
    int primitives;
    switch (p.kind) {
        case 1: primitives = p.count; break;
        case 2: primitives = p.count / 2; break;
        case 3: primitives = p.count - 1; break;
        case 4: primitives = p.count / 3; break;
        case 5:
        case 6: primitives = p.count - 2; break;
        default: primitives = 0; break;
    }
    if (primitives <= 0) return;
    // Checked again because the texture may have gone since begin; the batch then gets a null
    // texture.
    GLTexture* texture = Texture_Exists(p.texture) ? Texture_GetGL(p.texture) : nullptr;
    void* v = Graphics_AllocVerts(p.kind, texture, kLayoutTextured, p.count);
    if (v == nullptr) return;
    std::copy(p.vertices, p.vertices + p.count, static_cast<VertexTextured*>(v));
}
