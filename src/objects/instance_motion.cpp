// Instance motion: the two coupled forms of the velocity (direction and speed,
// hspeed and vspeed), friction and gravity, the position setter, and path
// following with its four end actions.
//
// Angles are degrees, counter-clockwise on screen with y growing downwards
// (direction 90 moves up). The arithmetic is single precision with pi as the
// float 3.1415927, and results within 0.0001 of an integer snap to it.
#include <cmath>

#include "assets/assets.h"
#include "foundation/memory_manager.h"
#include "objects/objects.h"
#include "objects/path.h"
#include "objects/instance.h"

namespace {

constexpr float kPi = 3.1415927f;

// Trigonometry on rounded radians leaves residue: the cosine of 90 degrees times a speed of 4 is a
// tiny non-zero value, which becomes 0 here, so comparisons with 0 work. 2.99995 becomes 3, while
// 2.999 stays.
float Snap(float v) {
    const float nearest = std::round(v);
    return std::fabs(v - nearest) < 0.0001f ? nearest : v;
}

// A NaN fails both comparisons and is returned unchanged.
float Clamp01(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }

}  // namespace

// Treats hspeed and vspeed as the source and derives the other pair. Speed comes from a square
// root, so a negative speed does not survive: direction 0 with speed -3 turns into direction 180
// with speed 3.
void CInstance::ComputeSpeedDirection() {
    float a;
    // A NaN hspeed counts as not 0.
    if (i_hspeed != 0.0f) {
        a = atan2f(i_vspeed, i_hspeed) * 180.0f / kPi;
        // With y growing downwards atan2f is negative for upward motion, hence the flip.
        // Components (1, -1) give -45 and so 45; (1, 1) give 45 and so 315.
        a = a <= 0.0f ? -a : 360.0f - a;
    } else {
        // With both components 0 the direction becomes 0; the former heading is not kept.
        a = i_vspeed > 0.0f ? 270.0f : i_vspeed < 0.0f ? 90.0f : 0.0f;
    }
    // Snap can lift 359.99995 to 360, which fmod brings back to 0.
    i_direction = static_cast<float>(std::fmod(static_cast<double>(Snap(a)), 360.0));
    i_speed = Snap(sqrtf(i_hspeed * i_hspeed + i_vspeed * i_vspeed));
    MarkDirty();
}

// The inverse of ComputeSpeedDirection: direction and speed are the source and stay as they are,
// sign included. Direction 90 with speed 4 gives hspeed 0 and vspeed -4.
void CInstance::ComputeSpeedComponents() {
    i_hspeed = Snap(cosf(i_direction * kPi / 180.0f) * i_speed);
    i_vspeed = Snap(-(sinf(kPi * i_direction / 180.0f) * i_speed));
    MarkDirty();
}

void CInstance::SetDirection(double value) {
    // fmod keeps the sign: a negative direction stays negative.
    i_direction = static_cast<float>(std::fmod(static_cast<double>(value), 360.0));
    ComputeSpeedComponents();
}

// Keeps the direction, even at speed 0, so a stopped instance can resume its heading. A negative
// value moves it backwards.
void CInstance::SetSpeed(float value) {
    if (value == i_speed) return;
    i_speed = value;
    ComputeSpeedComponents();
}

// The other component is kept, so both speed and direction may change.
void CInstance::SetHSpeed(float value) {
    if (value == i_hspeed) return;
    i_hspeed = value;
    ComputeSpeedDirection();
}

void CInstance::SetVSpeed(float value) {
    if (value == i_vspeed) return;
    i_vspeed = value;
    ComputeSpeedDirection();
}

// Adds a vector to the current velocity. With hspeed 3 and vspeed 0, adding direction 90 and speed
// 4 gives (3, -4): speed 5, direction about 53.13.
void CInstance::AddMotion(float direction, float speed) {
    const float r = direction * kPi / 180.0f;
    i_hspeed = i_hspeed + cosf(r) * speed;
    i_vspeed = i_vspeed - sinf(r) * speed;
    ComputeSpeedDirection();
}

// Friction goes first and rewrites the components when it changes the speed, because gravity then
// adds to those components.
void CInstance::ApplyFrictionAndGravity() {
    if (i_friction != 0.0f) {
        // Friction never starts a motion; a negative friction speeds a moving
        // instance up.
        const float before = i_speed;
        const float n = i_speed > 0.0f ? i_speed - i_friction : i_speed + i_friction;
        // A changed sign means friction overshot, so the instance stops instead of turning round:
        // speed 0.3 with friction 0.5 would give -0.2 and becomes 0.
        if ((i_speed > 0.0f && n < 0.0f) || (i_speed < 0.0f && n > 0.0f)) {
            i_speed = 0.0f;
        } else if (i_speed != 0.0f && n != i_speed) {
            i_speed = n;
        }
        if (i_speed != before) ComputeSpeedComponents();
    }
    if (i_gravity != 0.0f) {
        const float r = i_gravityDirection * kPi / 180.0f;
        i_hspeed = i_hspeed + cosf(r) * i_gravity;
        i_vspeed = i_vspeed - sinf(r) * i_gravity;
        ComputeSpeedDirection();
    }
}

void CInstance::SetPosition(float x, float y) {
    GetSkeletonAnimation();
    // A skeleton's pose can change its box even when it does not move.
    if (!i_skeleton && x == i_x && y == i_y) return;
    i_x = x;
    i_y = y;
    MarkDirty();
}

// Creates the motion record on first use; returns null if the allocation fails, which callers must
// check.
CInstanceMotion* CInstance::GetMotion() {
    if (!i_motion) {
        i_motion = static_cast<CInstanceMotion*>(ZV_ALLOC(sizeof(CInstanceMotion), true));
        if (!i_motion) return nullptr;
        // StartPath accepts 0 as a path index, so having no path must be -1.
        i_motion->path_index = -1;
        i_motion->timeline_index = -1;
        i_motion->timeline_speed = 1.0f;
    }
    return i_motion;
}

// Only stores the position; the instance itself moves at the next AdvancePath, which starts from
// this value.
void CInstance::SetPathPosition(float value) {
    if (CInstanceMotion* motion = GetMotion()) motion->path_position = Clamp01(value);
}

void CInstance::SetPathPositionPrevious(float value) {
    if (CInstanceMotion* motion = GetMotion()) motion->path_positionprevious = Clamp01(value);
}

void CInstance::StartPath(int32_t pathIndex, bool relative, int32_t endAction, float speed, float scale,
                          float orientation) {
    CInstanceMotion* motion = GetMotion();
    if (!motion) return;
    motion->path_index = pathIndex;
    if (pathIndex < 0) return;
    CPath* path = Path_Data(pathIndex);
    // AdvancePath divides by the length. The negated comparison turns away NaN as well as 0.
    if (!path || !(path->GetLength() > 0.0f)) {
        motion->path_index = -1;
        return;
    }
    motion->path_speed = speed;
    // A negative speed runs the path backwards, so it begins at the far end.
    motion->path_position = speed >= 0.0f ? 0.0f : 1.0f;
    motion->path_positionprevious = Clamp01(motion->path_position);
    motion->path_scale = scale;
    if (scale < 0.0f) {
        motion->path_index = -1;
        return;
    }
    motion->path_orientation = orientation;
    motion->path_endaction = endAction;
    if (relative) {
        motion->path_xorigin = i_x;
        motion->path_yorigin = i_y;
    } else {
        float x, y;
        // The instance goes to the end it starts from, but the origin is the path's first point in
        // either case, since AdvancePath measures offsets from there. On a path from (100, 100) to
        // (300, 100) at speed -4, the instance starts at (300, 100) with origin (100, 100).
        path->GetPosition(speed < 0.0f ? 1.0f : 0.0f, &x, &y, nullptr);
        SetPosition(x, y);
        path->GetPosition(0.0f, &motion->path_xorigin, &motion->path_yorigin, nullptr);
    }
}

// Moves the instance one step along its path. Returns true when the step finishes at position 0 or
// 1 with a non-zero path speed, and false without a usable path.
bool CInstance::AdvancePath() {
    CInstanceMotion* motion = i_motion;
    if (!motion) return false;
    CPath* path = Path_Data(motion->path_index);
    if (!path || !(path->GetLength() > 0.0f)) return false;
    const float length = path->GetLength();
    const float a = motion->path_orientation * kPi / 180.0f;
    const float sa = sinf(a);
    const float ca = cosf(a);
    const float pointSpeed = path->GetSpeed(motion->path_position);

    // Position is a fraction of the length and point speed a percentage. Point speed 100, scale 1,
    // path speed 4 and length 200 advance it by 0.02; scale 2 halves that, as the path is then
    // twice as large.
    const float p = Clamp01(motion->path_position +
                            (pointSpeed / (motion->path_scale * 100.0f)) * motion->path_speed / length);
    motion->path_position = p;

    bool ended = false;
    // Exact comparison works because Clamp01 returns exactly 0 or 1 for anything beyond the ends.
    if (p == 0.0f || p == 1.0f) {
        ended = motion->path_speed != 0.0f;
        const bool pastStart = p == 0.0f && motion->path_speed < 0.0f;
        const bool pastEnd = p == 1.0f && motion->path_speed > 0.0f;
        switch (motion->path_endaction) {
        case PATH_END_STOP:
            if (pastStart || pastEnd) {
                motion->path_position = pastStart ? 0.0f : 1.0f;
                // The local path pointer remains in use below, so the instance still lands on the
                // final point.
                motion->path_index = -1;
            }
            break;
        case PATH_END_RESTART:
            if (pastStart) motion->path_position = p + 1.0f;
            else if (pastEnd) motion->path_position = p - 1.0f;
            break;
        case PATH_END_CONTINUE: {
            float x0, y0, x1, y1;
            path->GetPosition(0.0f, &x0, &y0, nullptr);
            path->GetPosition(1.0f, &x1, &y1, nullptr);
            const float dx = x1 - x0;
            const float dy = y1 - y0;
            // Moves the origin by the turned and scaled vector from first to last point, so the
            // next lap begins where this one ended. For a path from (0, 0) to (100, 0), unscaled
            // and unturned, the origin moves 100 right while the position returns to 0: no jump.
            const float ox = (sa * dy + ca * dx) * motion->path_scale;
            const float oy = (ca * dy - sa * dx) * motion->path_scale;
            if (pastStart) {
                motion->path_xorigin -= ox;
                motion->path_yorigin -= oy;
                motion->path_position = p + 1.0f;
            } else if (pastEnd) {
                motion->path_xorigin += ox;
                motion->path_yorigin += oy;
                motion->path_position = p - 1.0f;
            }
            break;
        }
        case PATH_END_REVERSE:
            if (pastStart) {
                motion->path_position = -p;
                motion->path_speed = std::fabs(motion->path_speed);
            } else if (pastEnd) {
                // p is exactly 1 here, so the position stays 1 and only the speed's sign changes.
                motion->path_position = 2.0f - p;
                motion->path_speed = -std::fabs(motion->path_speed);
            }
            break;
        default:
            motion->path_position = 1.0f;
            motion->path_index = -1;
            break;
        }
    }

    // The target: the path point, turned by the orientation and scaled about
    // the path's first point, placed at the origin.
    float px, py, x0, y0;
    path->GetPosition(motion->path_position, &px, &py, nullptr);
    path->GetPosition(0.0f, &x0, &y0, nullptr);
    const float dx = px - x0;
    const float dy = py - y0;
    const float tx = motion->path_xorigin + (sa * dy + ca * dx) * motion->path_scale;
    const float ty = motion->path_yorigin + (ca * dy - sa * dx) * motion->path_scale;

    // The instance moves by its path, not its speed: speed ends at 0 and the
    // direction follows the path.
    if (i_hspeed != tx - i_x) {
        i_hspeed = tx - i_x;
        ComputeSpeedDirection();
    }
    if (i_vspeed != ty - i_y) {
        i_vspeed = ty - i_y;
        ComputeSpeedDirection();
    }
    if (i_speed != 0.0f) {
        // Recomputing from speed 0 clears both components but keeps the direction. A later step
        // that goes nowhere then finds them equal to its zero differences and leaves the heading
        // alone.
        i_speed = 0.0f;
        ComputeSpeedComponents();
    }
    SetPosition(tx, ty);
    return ended;
}
