// Instance bounding boxes and the collision tests every collision question
// ends in: the integer box first, then the rotated box for rotated-rectangle
// shapes, then the mask sprite's per-pixel test.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "assets/assets.h"
#include "objects/collision_shapes.h"
#include "objects/instance.h"
#include "objects/objects.h"
#include "runtime/runtime.h"

namespace {

constexpr float kPi = 3.1415927f;

// Huge scales and positions give boxes at the ends of the integer range and
// NaN gives 0, rather than an undefined conversion.
int32_t Saturate(float v) {
    // NaN is the one value unequal to itself. It has to be caught first, because both range checks
    // below are false for it and it would reach the cast.
    if (!(v == v)) return 0;
    // 2147483520 is the largest float below 2^31, so that value and anything above it become
    // INT32_MAX. The lower limit, -2^31, is exact as a float.
    if (v >= 2147483520.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// One less without wrapping at the bottom of the range.
int32_t Before(int32_t v) { return v == INT32_MIN ? v : v - 1; }

// Positions are truncated toward zero when the collision-tree option is on
// and keep-rounding is off; otherwise rounded to the nearest, ties to even.
int32_t Q(float v) {
    // With truncation 2.7 gives 2 and -2.7 gives -2; with rounding they give 3 and -3, and 2.5
    // gives 2.
    if (Option_Bit26 && !Option_Bit27) return Saturate(std::trunc(v));
    return Saturate(std::nearbyint(v));
}

// Round to the nearest, ties to even.
int32_t N(float v) { return Saturate(std::nearbyint(v)); }

// The float just past an inclusive integer bound.
float After(int32_t v) { return static_cast<float>(static_cast<int64_t>(v) + 1); }

// Returns the unit normal of an edge: (3, 4) has length 5 and gives (-0.8, 0.6). A zero-length
// edge gives a zero axis, on which everything projects to 0; the strict comparisons in Overlaps
// then count the shapes as separate.
CollisionAxis AxisOf(double dx, double dy) {
    const float fx = static_cast<float>(dx), fy = static_cast<float>(dy);
    const double len = std::sqrt(static_cast<double>(fx * fx + fy * fy));
    if (len == 0.0) return {0.0, 0.0};
    return {-fy / len, fx / len};
}

// The dot product is formed in double and narrowed to float, so the interval tests compare in
// single precision.
float Project(double px, double py, const CollisionAxis& a) { return static_cast<float>(px * a.x + py * a.y); }

// Gives the interval the box covers on the axis, as the smallest and largest projection of its
// four corners.
void ProjectBox(const OrientedBox& box, const CollisionAxis& a, float* lo, float* hi) {
    *lo = *hi = Project(box.corners[0][0], box.corners[0][1], a);
    for (int i = 1; i < 4; ++i) {
        const float p = Project(box.corners[i][0], box.corners[i][1], a);
        *lo = std::min(*lo, p);
        *hi = std::max(*hi, p);
    }
}

// A mask index of 0 or more wins even when it yields no sprite; there is no second try with the
// sprite index.
CSprite* MaskSprite(const CInstance* instance) {
    return Sprite_Data(instance->i_maskIndex >= 0 ? instance->i_maskIndex : instance->i_spriteIndex);
}

// A sprite without frames still gives a bounding box, but the collision tests that check this
// report no hit for it.
bool Usable(const CSprite* sprite) { return sprite != nullptr && sprite->m_numFrames > 0; }

// Copies the fields as they stand and does not look at the dirty flag, so for a current box call
// it after the box has been refreshed. The box functions call it earlier on purpose, to keep the
// old bounds.
SpriteBox BoxOf(const CInstance* i) { return {i->i_bboxLeft, i->i_bboxTop, i->i_bboxRight, i->i_bboxBottom}; }

}  // namespace

// --- Oriented boxes

void OrientedBox::GetAxes(CollisionAxis axes[2]) const {
    // Opposite sides are parallel, so the normals of two neighbouring sides are enough. This
    // relies on the corners being stored in order around the outline.
    axes[0] = AxisOf(corners[1][0] - corners[0][0], corners[1][1] - corners[0][1]);
    axes[1] = AxisOf(corners[2][0] - corners[1][0], corners[2][1] - corners[1][1]);
}

// Separating-axis test: two convex shapes are apart exactly when their intervals are apart on the
// normal of one of their sides, so the first gap settles it.
bool OrientedBox::Overlaps(const OrientedBox& other) const {
    CollisionAxis axes[4];
    GetAxes(axes);
    other.GetAxes(axes + 2);
    for (const CollisionAxis& a : axes) {
        float lo, hi, olo, ohi;
        ProjectBox(*this, a, &lo, &hi);
        ProjectBox(other, a, &olo, &ohi);
        // Strict comparisons make touching count as apart: intervals 0..10 and 10..20 fail 10 <
        // 10.
        if (!(olo < hi) || !(lo < ohi)) return false;
    }
    return true;
}

bool OrientedBox::ContainsPoint(double x, double y) const {
    CollisionAxis axes[2];
    GetAxes(axes);
    for (const CollisionAxis& a : axes) {
        float lo, hi;
        ProjectBox(*this, a, &lo, &hi);
        const float p = Project(x, y, a);
        // Points exactly on the border are outside.
        if (!(p > lo && p < hi)) return false;
    }
    return true;
}

// Rewrites the box's own corners, so the box is of no use for room coordinates afterwards; pass a
// temporary one. rx must not be zero, which CollisionEllipse ensures by sending flat ellipses to
// the rectangle test.
bool OrientedBox::OverlapsEllipse(double cx, double cy, double rx, double ry) {
    // Squeezing x turns the ellipse into a circle of radius |ry|.
    const double k = std::fabs(ry / rx);
    // With rx 4 and ry 2, k is 0.5: a corner at x 30 moves to 15, a centre at x 10 moves to 5, and
    // the ellipse becomes a circle of radius 2.
    for (auto& c : corners) c[0] *= k;
    cx *= k;
    const float r = static_cast<float>(std::fabs(ry));
    CollisionAxis axes[2];
    // The axes are taken after the squeeze because scaling x changes the direction of slanted
    // sides.
    GetAxes(axes);
    for (const CollisionAxis& a : axes) {
        float lo, hi;
        ProjectBox(*this, a, &lo, &hi);
        const float p = Project(cx, cy, a);
        // The axes have unit length, so the circle covers its projected centre plus and minus r on
        // them.
        if (!(p - r < hi) || !(lo < p + r)) return false;
    }
    return true;
}

bool OrientedBox::OverlapsSegment(double x1, double y1, double x2, double y2) const {
    CollisionAxis axes[3];
    GetAxes(axes);
    // The segment's own normal is the third axis. The segment shrinks to about one point on it,
    // which exposes a box lying wholly to one side of a slanted line.
    axes[2] = AxisOf(x2 - x1, y2 - y1);
    for (const CollisionAxis& a : axes) {
        float lo, hi;
        ProjectBox(*this, a, &lo, &hi);
        const float p1 = Project(x1, y1, a), p2 = Project(x2, y2, a);
        if (!(std::min(p1, p2) < hi) || !(lo < std::max(p1, p2))) return false;
    }
    return true;
}

// --- Boxes of instances

void CInstance::ComputeBoundingBox(bool update) {
    // The old bounds are saved before the fields are overwritten, because the collision index
    // update at the end is given them.
    const SpriteBox before = BoxOf(this);
    CSprite* sprite = MaskSprite(this);
    if (sprite == nullptr) {
        // Without a mask sprite the box is the single pixel at the truncated position, whatever
        // the rounding options say: (12.9, -3.9) gives 12, -3.
        i_bboxLeft = i_bboxRight = Saturate(std::trunc(i_x));
        i_bboxTop = i_bboxBottom = Saturate(std::trunc(i_y));
        i_flags &= ~(INSTANCE_PRECISE_SHAPE | INSTANCE_BBOX_DIRTY);
        return;
    }
    // The sprite's right and bottom bounds are inclusive, hence the + 1 wherever a width or height
    // is formed below.
    const float L = static_cast<float>(sprite->m_bboxLeft), T = static_cast<float>(sprite->m_bboxTop);
    const float R = static_cast<float>(sprite->m_bboxRight), B = static_cast<float>(sprite->m_bboxBottom);
    const float ox = static_cast<float>(sprite->m_xOrigin), oy = static_cast<float>(sprite->m_yOrigin);
    const float sx = i_imageXScale, sy = i_imageYScale;
    if (i_imageAngle == 0.0f) {
        // At x 10.4, with mask columns 0..15, origin 8 and scale 1, left is Q(2.4) = 2.
        int32_t left = Q(i_x + (L - ox) * sx);
        // The far edge is measured from the already rounded left, not from i_x: 2 + 16 = 18,
        // stored as 17 once made inclusive.
        int32_t right = Q(static_cast<float>(left) + (R + 1.0f - L) * sx);
        // A negative scale puts the far edge first. With scale -1 the example gives 18 and then 2,
        // and the swap restores 2..17.
        if (left > right) std::swap(left, right);
        int32_t top = Q(i_y + (T - oy) * sy);
        int32_t bottom = Q(static_cast<float>(top) + (B + 1.0f - T) * sy);
        if (top > bottom) std::swap(top, bottom);
        i_bboxLeft = left;
        // Turns the exclusive edge into an inclusive one. At scale 0 both edges coincide, so the
        // stored right is one less than left.
        i_bboxRight = Before(right);
        i_bboxTop = top;
        i_bboxBottom = Before(bottom);
    } else {
        // Extents of the scaled mask relative to the origin. A negative scale may leave xmin above
        // xmax, which the min and max calls below absorb.
        const float xmin = (std::min(L, R) - ox) * sx, xmax = (std::max(L, R) + 1.0f - ox) * sx;
        const float ymin = (std::min(T, B) - oy) * sy, ymax = (std::max(T, B) + 1.0f - oy) * sy;
        const float c = std::cos(i_imageAngle * kPi / 180.0f), s = std::sin(i_imageAngle * kPi / 180.0f);
        // A rotated corner is (x * c + y * s, y * c - x * s). The two terms vary independently, so
        // the smallest sum is the sum of the smallest terms and four corners need not be built. A
        // 32 by 16 mask with its origin at its top left, placed at (100, 100) and turned 90
        // degrees, gets columns 100..115 and rows 68..99.
        i_bboxLeft = Q(i_x + std::min(xmin * c, xmax * c) + std::min(ymin * s, ymax * s));
        i_bboxRight = Before(Q(i_x + std::max(xmin * c, xmax * c) + std::max(ymin * s, ymax * s)));
        // The x term is subtracted here, so its maximum gives the top and its minimum the bottom.
        i_bboxTop = Q(i_y + std::min(ymin * c, ymax * c) - std::max(xmin * s, xmax * s));
        i_bboxBottom = Before(Q(i_y + std::max(ymin * c, ymax * c) - std::min(xmin * s, xmax * s)));
    }
    // The rectangle, ellipse and line tests read this flag instead of the sprite, so it must be
    // refreshed together with the box.
    if (sprite->m_precise) i_flags |= INSTANCE_PRECISE_SHAPE;
    else i_flags &= ~INSTANCE_PRECISE_SHAPE;
    i_flags &= ~INSTANCE_BBOX_DIRTY;
    if (update) Collision_UpdateTreeEntry(this, before.left, before.top, before.right, before.bottom);
}

// Gives the corners unrounded. Without a mask sprite the box is left unset, so callers check the
// sprite first.
void CInstance::GetOrientedBox(OrientedBox* box) {
    const CSprite* sprite = MaskSprite(this);
    if (sprite == nullptr) return;
    const float L = static_cast<float>(sprite->m_bboxLeft), T = static_cast<float>(sprite->m_bboxTop);
    const float R = static_cast<float>(sprite->m_bboxRight), B = static_cast<float>(sprite->m_bboxBottom);
    const float ox = static_cast<float>(sprite->m_xOrigin), oy = static_cast<float>(sprite->m_yOrigin);
    const float xmin = (std::min(L, R) - ox) * i_imageXScale, xmax = (std::max(L, R) + 1.0f - ox) * i_imageXScale;
    const float ymin = (std::min(T, B) - oy) * i_imageYScale, ymax = (std::max(T, B) + 1.0f - oy) * i_imageYScale;
    // The angle is negated so that the usual rotation formula below turns the same way as
    // ComputeBoundingBox does with y growing downward.
    const float c = std::cos(i_imageAngle * -kPi / 180.0f), s = std::sin(-kPi * i_imageAngle / 180.0f);
    // Half a pixel up and left: an unrotated mask 10 wide starting at 100 spans 99.5..109.5, so
    // the whole coordinates 100..109 fall strictly inside and pass the strict comparisons.
    const float px = i_x - 0.5f, py = i_y - 0.5f;
    // The order runs around the outline, as GetAxes needs.
    const float local[4][2] = {{xmin, ymin}, {xmax, ymin}, {xmax, ymax}, {xmin, ymax}};
    for (int i = 0; i < 4; ++i) {
        const float lx = local[i][0], ly = local[i][1];
        box->corners[i][0] = px + lx * c - ly * s;
        box->corners[i][1] = py + lx * s + ly * c;
    }
}

// --- Skeletons: the box of a skeleton instance is its pose's bounds.

bool CInstance::TakeSkeletonBox(bool update) {
    // This runs in each test whatever the dirty flag says, so the box follows the current pose.
    CSkeletonInstance* state = GetSkeletonAnimation();
    if (state == nullptr) return false;
    const SpriteBox before = BoxOf(this);
    // Event code run by the pose sees this instance as the one being tested.
    CInstance* saved = Draw_CurrentInstance;
    Draw_CurrentInstance = this;
    int32_t r[4];
    const bool ok = state->GetBounds(r, GetImageIndex(), i_x, i_y, i_imageXScale, i_imageYScale, i_imageAngle);
    // Restored before the result is checked, so the failure path also leaves the drawing state as
    // it was.
    Draw_CurrentInstance = saved;
    // The box and the dirty flag are still untouched here, so the caller's dirty check can fall
    // back to the sprite's box.
    if (!ok) return false;
    i_bboxLeft = r[0];
    i_bboxTop = r[1];
    i_bboxRight = r[2];
    i_bboxBottom = r[3];
    // Set whatever the sprite's own precise setting is, so the rectangle, ellipse and line tests
    // go on to the skeleton's shape when asked to be precise.
    i_flags |= INSTANCE_PRECISE_SHAPE;
    i_flags &= ~INSTANCE_BBOX_DIRTY;
    if (update) Collision_UpdateTreeEntry(this, before.left, before.top, before.right, before.bottom);
    return true;
}

// Does not check for destroyed instances; CollisionInstance does that before it calls here.
bool CInstance::CollisionSkeleton(CInstance* other, bool precise) {
    // Called for its effect: it makes the other's skeleton state if needed, which is then read
    // from i_skeleton below.
    other->GetSkeletonAnimation();
    CSkeletonInstance* mine = GetSkeletonAnimation();
    if (mine == nullptr) return false;
    TakeSkeletonBox(true);
    CSkeletonInstance* theirs = other->i_skeleton;
    if (theirs != nullptr) other->TakeSkeletonBox(true);
    // Covers a plain sprite instance and a skeleton that had no bounds to give.
    if (other->i_flags & INSTANCE_BBOX_DIRTY) other->ComputeBoundingBox(true);
    if (i_flags & INSTANCE_BBOX_DIRTY) ComputeBoundingBox(true);
    // Both ends are inclusive, so 0..9 meets 9..20 but not 10..20.
    if (!(other->i_bboxLeft <= i_bboxRight && other->i_bboxRight >= i_bboxLeft && other->i_bboxTop <= i_bboxBottom &&
          other->i_bboxBottom >= i_bboxTop)) {
        return false;
    }
    CSprite* otherMask = MaskSprite(other);
    if (!Usable(otherMask)) return false;
    if (!precise) return true;
    CSprite* own = Sprite_Data(i_spriteIndex);
    // When neither sprite is precise, the overlap of the boxes is the answer.
    if ((own == nullptr || !own->m_precise) && !otherMask->m_precise) return true;
    // The other's polygons are used whenever it has a skeleton, even if it also has a mask of its
    // own.
    if (theirs != nullptr) {
        return mine->CollideSkeleton(theirs, GetImageIndex(), i_x, i_y, i_imageXScale, i_imageYScale, i_imageAngle,
                                     other->GetImageIndex(), other->i_x, other->i_y, other->i_imageXScale,
                                     other->i_imageYScale, other->i_imageAngle);
    }
    const int32_t box[4] = {other->i_bboxLeft, other->i_bboxTop, other->i_bboxRight, other->i_bboxBottom};
    return mine->CollideSprite(otherMask, box, static_cast<int32_t>(other->GetImageIndex()), GetImageIndex(), i_x, i_y,
                               i_imageXScale, i_imageYScale, i_imageAngle, other->i_x, other->i_y,
                               other->i_imageXScale, other->i_imageYScale, other->i_imageAngle);
}

// --- Tests

bool CInstance::CollisionPoint(bool precise, float px, float py) {
    // The skeleton box comes first because success clears the dirty flag, which keeps the next
    // line from replacing it with the sprite's box. The rectangle, ellipse and line tests depend
    // on the same order.
    const bool skeleton = TakeSkeletonBox(true);
    if (i_flags & INSTANCE_BBOX_DIRTY) ComputeBoundingBox(true);
    // The inclusive box is tested as a half-open range: columns 10..19 accept 19.9 but not 20.
    if (px >= After(i_bboxRight) || px < static_cast<float>(i_bboxLeft) ||
        py >= After(i_bboxBottom) || py < static_cast<float>(i_bboxTop) ||
        (i_flags & INSTANCE_DESTROYED)) {
        return false;
    }
    CSprite* sprite = MaskSprite(this);
    if (!Usable(sprite)) return false;
    // The integer box around a turned rectangle has empty corners, so the turned box is tested as
    // well.
    if (sprite->m_rotatedRect) {
        OrientedBox box;
        GetOrientedBox(&box);
        if (!box.ContainsPoint(px, py)) return false;
    }
    if (!precise || !sprite->m_precise) return true;
    if (skeleton) return i_skeleton->CollidePoint(GetImageIndex(), i_x, i_y, i_imageXScale, i_imageYScale, i_imageAngle, px, py);
    // The mask test takes whole pixels, and its positions are rounded to the nearest here even
    // when the box itself was truncated.
    return sprite->PointInMask(static_cast<int32_t>(GetImageIndex()), BoxOf(this), N(i_x), N(i_y), N(px), N(py),
                               i_imageXScale, i_imageYScale, i_imageAngle);
}

bool CInstance::CollisionRectangle(bool precise, float x1, float y1, float x2, float y2) {
    const bool skeleton = TakeSkeletonBox(true);
    if (i_flags & INSTANCE_BBOX_DIRTY) ComputeBoundingBox(true);
    if (RejectsRectangle(x1, y1, x2, y2)) return false;
    CSprite* sprite = MaskSprite(this);
    if (!Usable(sprite)) return false;
    if (sprite->m_rotatedRect) {
        // The rectangle becomes an oriented box with its corners in outline order. Its coordinates
        // may come in reversed, since the projections take minimum and maximum.
        OrientedBox box, rect{{{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}}};
        GetOrientedBox(&box);
        if (!box.Overlaps(rect)) return false;
    }
    if (!precise || !(i_flags & INSTANCE_PRECISE_SHAPE)) return true;
    // Sorted and rounded only for the last stage; the earlier rejections use the exact
    // coordinates.
    const SpriteBox r{N(std::min(x1, x2)), N(std::min(y1, y2)), N(std::max(x1, x2)), N(std::max(y1, y2))};
    if (skeleton) {
        return i_skeleton->CollideRectangle(GetImageIndex(), i_x, i_y, i_imageXScale, i_imageYScale, i_imageAngle,
                                            static_cast<float>(r.left), static_cast<float>(r.top),
                                            static_cast<float>(r.right), static_cast<float>(r.bottom));
    }
    return sprite->RectangleInMask(static_cast<int32_t>(GetImageIndex()), BoxOf(this), N(i_x), N(i_y), r,
                                   i_imageXScale, i_imageYScale, i_imageAngle);
}

// Reads the box as it is and cannot refresh it, so callers bring it up to date first. With columns
// 10..19, a rectangle starting at 19.5 or ending at 10 is kept, while one starting at 20 or ending
// at 9.9 is rejected.
bool CInstance::RejectsRectangle(float x1, float y1, float x2, float y2) const {
    return std::min(x1, x2) >= After(i_bboxRight) ||
           static_cast<float>(i_bboxLeft) > std::max(x1, x2) ||
           std::min(y1, y2) >= After(i_bboxBottom) ||
           static_cast<float>(i_bboxTop) > std::max(y1, y2) || (i_flags & INSTANCE_DESTROYED);
}

bool CInstance::CollisionEllipse(bool precise, float x1, float y1, float x2, float y2) {
    const bool skeleton = TakeSkeletonBox(true);
    if (i_flags & INSTANCE_BBOX_DIRTY) ComputeBoundingBox(true);
    if (RejectsRectangle(x1, y1, x2, y2)) return false;
    // An ellipse that rounds to no width or height is tested as a rectangle. Past this line both
    // radii are above zero, as OverlapsEllipse needs for its division.
    if (N(x1) == N(x2) || N(y1) == N(y2)) return CollisionRectangle(precise, x1, y1, x2, y2);
    const SpriteBox r{N(std::min(x1, x2)), N(std::min(y1, y2)), N(std::max(x1, x2)), N(std::max(y1, y2))};
    const float cx = (x1 + x2) * 0.5f, cy = (y1 + y2) * 0.5f;
    const bool outsideX = cx < static_cast<float>(i_bboxLeft) || cx > static_cast<float>(i_bboxRight);
    const bool outsideY = cy < static_cast<float>(i_bboxTop) || cy > static_cast<float>(i_bboxBottom);
    // If the centre lies within the box's span on one axis, the nearest part of the box is a side,
    // and the rectangle rejection has settled that. Only a centre outside on both axes can have a
    // box corner in its rectangle yet clear of the curve.
    if (outsideX && outsideY) {
        const int32_t gx = (r.right + r.left) / 2, hx = (r.right - r.left) / 2;
        const int32_t gy = (r.bottom + r.top) / 2, hy = (r.bottom - r.top) / 2;
        // For a rectangle 0..20 by 0..10 the centre is (10, 5) and the radii 10 and 5: corner (16,
        // 8) gives 0.36 + 0.36 and is inside, (18, 9) gives 0.64 + 0.64 and is outside.
        auto inside = [&](int32_t u, int32_t v) {
            const double a = static_cast<double>(u - gx) / hx, b = static_cast<double>(v - gy) / hy;
            return a * a + b * b <= 1.0;
        };
        if (!inside(i_bboxLeft, i_bboxTop) && !inside(i_bboxLeft, i_bboxBottom) && !inside(i_bboxRight, i_bboxTop) &&
            !inside(i_bboxRight, i_bboxBottom)) {
            return false;
        }
    }
    CSprite* sprite = MaskSprite(this);
    if (!Usable(sprite)) return false;
    if (sprite->m_rotatedRect) {
        OrientedBox box;
        GetOrientedBox(&box);
        if (!box.OverlapsEllipse(cx, cy, std::fabs(x1 - x2) * 0.5f, std::fabs(y2 - y1) * 0.5f)) return false;
    }
    if (!precise || !(i_flags & INSTANCE_PRECISE_SHAPE)) return true;
    if (skeleton) {
        const int32_t rect[4] = {r.left, r.top, r.right, r.bottom};
        return i_skeleton->CollideEllipse(rect, GetImageIndex(), i_x, i_y, i_imageXScale, i_imageYScale, i_imageAngle);
    }
    return sprite->EllipseInMask(static_cast<int32_t>(GetImageIndex()), BoxOf(this), N(i_x), N(i_y), r,
                                 i_imageXScale, i_imageYScale, i_imageAngle);
}

bool CInstance::CollisionLine(bool precise, float x1, float y1, float x2, float y2) {
    const bool skeleton = TakeSkeletonBox(true);
    if (i_flags & INSTANCE_BBOX_DIRTY) ComputeBoundingBox(true);
    if (RejectsRectangle(x1, y1, x2, y2)) return false;
    float xl = x1, yl = y1, xr = x2, yr = y2;
    // The ends are ordered by x, each keeping its y, so that the left end can be clipped to the
    // left edge and the right end to the right edge.
    if (x1 > x2) {
        xl = x2, yl = y2, xr = x1, yr = y1;
    }
    const float left = static_cast<float>(i_bboxLeft), right1 = After(i_bboxRight);
    if (left > xl) {
        // y is moved along the slope before xl changes, because the formula needs the old xl. The
        // + 1 keeps the divisor at 1 or more for a vertical line. Clipping (0, 0)-(9, 9) at left 4
        // gives y 0 + 4 * 10 / 10 = 4.
        yl = yl + (left - xl) * (yr - yl + 1.0f) / (xr - xl + 1.0f);
        xl = left;
    }
    if (xr > right1) {
        yr = yr + (right1 - xr) * (yr - yl + 1.0f) / (xr - xl + 1.0f);
        xr = right1;
    }
    const float top = static_cast<float>(i_bboxTop), bottom1 = After(i_bboxBottom);
    // Both ends now lie within the box's columns, so the line misses only if both are above the
    // top or both are past the bottom. This rejects diagonals whose enclosing rectangle overlaps
    // the box but which pass beside it.
    if ((top > yl && top > yr) || (yl >= bottom1 && yr >= bottom1)) return false;
    CSprite* sprite = MaskSprite(this);
    if (!Usable(sprite)) return false;
    if (sprite->m_rotatedRect) {
        OrientedBox box;
        GetOrientedBox(&box);
        // The clipped segment is what this test and the later stages receive.
        if (!box.OverlapsSegment(xl, yl, xr, yr)) return false;
    }
    if (!precise || !(i_flags & INSTANCE_PRECISE_SHAPE)) return true;
    if (skeleton)
        return i_skeleton->CollideLine(GetImageIndex(), i_x, i_y, i_imageXScale, i_imageYScale, i_imageAngle, xl, yl, xr, yr);
    return sprite->LineInMask(static_cast<int32_t>(GetImageIndex()), BoxOf(this), N(i_x), N(i_y), N(xl), N(yl),
                              N(xr), N(yr), i_imageXScale, i_imageYScale, i_imageAngle);
}

bool CInstance::CollisionInstance(CInstance* other, bool precise) {
    if (other == this || other == nullptr) return false;
    if ((i_flags & INSTANCE_DESTROYED) || (other->i_flags & INSTANCE_DESTROYED)) return false;
    // A skeleton without a mask of its own collides by its bounding polygons.
    GetSkeletonAnimation();
    other->GetSkeletonAnimation();
    // CollisionSkeleton works from the skeleton's side, so if only the other instance qualifies
    // the roles are swapped. A skeleton with a mask of its own can go on to the sprite tests
    // below.
    if (i_skeleton != nullptr && i_maskIndex < 0) return CollisionSkeleton(other, precise);
    if (other->i_skeleton != nullptr && other->i_maskIndex < 0) return other->CollisionSkeleton(this, precise);
    if (other->i_flags & INSTANCE_BBOX_DIRTY) other->ComputeBoundingBox(true);
    if (i_flags & INSTANCE_BBOX_DIRTY) ComputeBoundingBox(true);
    if (!(other->i_bboxLeft <= i_bboxRight && other->i_bboxRight >= i_bboxLeft && other->i_bboxTop <= i_bboxBottom &&
          other->i_bboxBottom >= i_bboxTop)) {
        return false;
    }
    CSprite* mine = MaskSprite(this);
    CSprite* theirs = MaskSprite(other);
    if (!Usable(mine) || !Usable(theirs)) return false;
    const bool anyPrecise = mine->m_precise || theirs->m_precise;
    // For two unrotated shapes with no pixel test to run, the integer overlap is already the
    // answer. Other pairs must also pass the oriented-box test, which takes the image angle into
    // account.
    if (!mine->m_rotatedRect && !theirs->m_rotatedRect && (!precise || !anyPrecise)) return true;
    OrientedBox a, b;
    GetOrientedBox(&a);
    other->GetOrientedBox(&b);
    if (!a.Overlaps(b)) return false;
    if (!precise || !anyPrecise) return true;
    // Positions are converted with Q, as in ComputeBoundingBox, so that they agree with the boxes
    // passed along: under truncation 10.7 becomes 10 here, where N would give 11.
    auto pos = [](float v) { return Q(v); };
    return CSprite::CollideSprite(mine, static_cast<int32_t>(GetImageIndex()), BoxOf(this), pos(i_x), pos(i_y),
                                  theirs, i_imageXScale, i_imageYScale, i_imageAngle, other->i_imageXScale,
                                  other->i_imageYScale, other->i_imageAngle,
                                  static_cast<int32_t>(other->GetImageIndex()), BoxOf(other), pos(other->i_x),
                                  pos(other->i_y));
}
