// The pure geometry tests of the game builtins, in 32-bit floats.
#include <algorithm>
#include <cmath>

#include "objects/objects.h"

// The bounds are inclusive and the corners are not sorted: with x1 = 10 and x2 = 0 no px can pass,
// so the answer is false for every point.
bool Geom_PointInRectangle(float px, float py, float x1, float y1, float x2, float y2) {
    return x1 <= px && px <= x2 && y1 <= py && py <= y2;
}

bool Geom_PointInCircle(float px, float py, float cx, float cy, float r) {
    const float dx = px - cx, dy = py - cy;
    // Comparing the distance itself, not its square, means a negative radius contains no point.
    // The rim counts: offset (3, 4) gives 5, which is inside for r = 5.
    return r >= std::sqrt(dx * dx + dy * dy);
}

// Barycentric test: points on the edges from the first vertex count as
// inside, the edge between the second and third vertex does not.
bool Geom_PointInTriangle(float px, float py, float x1, float y1, float x2, float y2, float x3, float y3) {
    // For the triangle (0,0), (4,0), (0,4) and the point (1,1), d33 = d22 = 16, d32 = 0 and d3q =
    // d2q = 4, so u = w = 64 / 256 = 0.25 and the point is inside. The point (2,2) gives 0.5 + 0.5
    // = 1 and is outside. Either winding order gives the same answer.
    const float e3x = x3 - x1, e3y = y3 - y1;
    const float e2x = x2 - x1, e2y = y2 - y1;
    const float qx = px - x1, qy = py - y1;
    const float d33 = e3x * e3x + e3y * e3y;
    const float d32 = e3x * e2x + e3y * e2y;
    const float d3q = e3x * qx + e3y * qy;
    const float d22 = e2x * e2x + e2y * e2y;
    const float d2q = e2x * qx + e2y * qy;
    // Vertices on one line can make the divisor 0; u and w are then infinite or NaN, and the final
    // test fails.
    const float inv = 1.0f / (d33 * d22 - d32 * d32);
    const float u = (d22 * d3q - d32 * d2q) * inv;
    const float w = (d33 * d2q - d32 * d3q) * inv;
    return u >= 0.0f && w >= 0.0f && u + w < 1.0f;
}

namespace {

bool Within(float v, float lo, float hi) { return lo <= v && v <= hi; }

}  // namespace

// Returns 1 when the s rectangle lies wholly in the d rectangle, 2 when they only overlap or
// touch, and 0 when they are apart.
int Geom_RectangleInRectangle(float sx1, float sy1, float sx2, float sy2, float dx1, float dy1, float dx2, float dy2) {
    const float sl = std::min(sx1, sx2), sr = std::max(sx1, sx2), st = std::min(sy1, sy2), sb = std::max(sy1, sy2);
    const float dl = std::min(dx1, dx2), dr = std::max(dx1, dx2), dt = std::min(dy1, dy2), db = std::max(dy1, dy2);
    const float sxs[2] = {sl, sr}, sys[2] = {st, sb}, dxs[2] = {dl, dr}, dys[2] = {dt, db};
    int inside = 0;
    for (float x : sxs)
        for (float y : sys) inside += Within(x, dl, dr) && Within(y, dt, db) ? 1 : 0;
    if (inside == 4) return 1;
    if (inside > 0) return 2;
    // No s corner is in d here, but d may still lie inside s, or poke a corner into it.
    for (float x : dxs)
        for (float y : dys)
            if (Within(x, sl, sr) && Within(y, st, sb)) return 2;
    // Crossing bars hold none of each other's corners. With s spanning x 0..10, y 4..6 and d
    // spanning x 4..6, y 0..10, the crossing point (4, 4) is found here; the next loop handles the
    // opposite arrangement.
    for (float x : dxs)
        for (float y : sys)
            if (Within(x, sl, sr) && Within(y, dt, db)) return 2;
    for (float x : sxs)
        for (float y : dys)
            if (Within(x, dl, dr) && Within(y, st, sb)) return 2;
    return 0;
}

// The first point seeds both extremes, so n must be at least 1. The axis is not normalised, so
// extents compare only with others taken on the same axis.
void Geom_ProjectOntoAxis(const float* xy, int n, float ax, float ay, float* minimum, float* maximum) {
    float lo = xy[0] * ax + xy[1] * ay, hi = lo;
    for (int i = 1; i < n; ++i) {
        const float d = xy[2 * i] * ax + xy[2 * i + 1] * ay;
        lo = std::min(lo, d);
        hi = std::max(hi, d);
    }
    *minimum = lo;
    *maximum = hi;
}

void Geom_EdgeNormal(float ax, float ay, float bx, float by, float* nx, float* ny) {
    *nx = -(by - ay);
    *ny = bx - ax;
}

int Geom_RectangleInTriangle(float sx1, float sy1, float sx2, float sy2, float x1, float y1, float x2, float y2,
                             float x3, float y3) {
    const float corners[8] = {sx1, sy1, sx2, sy1, sx2, sy2, sx1, sy2};
    int inside = 0;
    for (int i = 0; i < 4; ++i)
        inside += Geom_PointInTriangle(corners[2 * i], corners[2 * i + 1], x1, y1, x2, y2, x3, y3) ? 1 : 0;
    if (inside == 4) return 1;
    if (inside > 0) return 2;
    const float triangle[6] = {x1, y1, x2, y2, x3, y3};
    float axes[10] = {0.0f, 1.0f, 1.0f, 0.0f};
    Geom_EdgeNormal(x1, y1, x2, y2, &axes[4], &axes[5]);
    Geom_EdgeNormal(x2, y2, x3, y3, &axes[6], &axes[7]);
    Geom_EdgeNormal(x3, y3, x1, y1, &axes[8], &axes[9]);
    for (int a = 0; a < 5; ++a) {
        float rmin, rmax, tmin, tmax;
        Geom_ProjectOntoAxis(corners, 4, axes[2 * a], axes[2 * a + 1], &rmin, &rmax);
        Geom_ProjectOntoAxis(triangle, 3, axes[2 * a], axes[2 * a + 1], &tmin, &tmax);
        // One axis with a gap proves the shapes apart. Extents that merely meet count as a gap.
        if (rmin >= tmax || tmin >= rmax) return 0;
    }
    return 2;
}

int Geom_RectangleInCircle(float sx1, float sy1, float sx2, float sy2, float cx, float cy, float r) {
    // Clamping the centre to the rectangle gives its nearest point, which needs sx1 <= sx2 and sy1
    // <= sy2. For x 0..10 and cx = 13, nx is 10.
    const float nx = std::min(sx2, std::max(sx1, cx));
    const float ny = std::min(sy2, std::max(sy1, cy));
    const float rr = r * r;
    if (rr < (nx - cx) * (nx - cx) + (ny - cy) * (ny - cy)) return 0;
    // A circle is convex, so four corners inside it mean the whole rectangle is inside.
    const float xs[4] = {sx1, sx2, sx2, sx1}, ys[4] = {sy1, sy1, sy2, sy2};
    for (int i = 0; i < 4; ++i)
        if (rr < (xs[i] - cx) * (xs[i] - cx) + (ys[i] - cy) * (ys[i] - cy)) return 2;
    return 1;
}

int Geom_RectangleInCircleBySides(float sx1, float sy1, float sx2, float sy2, float cx, float cy, float r) {
    if (r < std::fabs(cx - sx1) && r < std::fabs(cx - sx2) && r < std::fabs(cy - sy1) && r < std::fabs(cy - sy2))
        return 1;
    const float nx = std::min(sx2, std::max(sx1, cx));
    const float ny = std::min(sy2, std::max(sy1, cy));
    return r * r >= (nx - cx) * (nx - cx) + (ny - cy) * (ny - cy) ? 2 : 0;
}
