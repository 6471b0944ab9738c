// The straight-line and potential-field planners. The step forms move the
// instance; the path forms simulate steps from where it stands, record them
// and put it back. Single precision throughout, as the instance fields are.
#include <cmath>

#include "objects/instance.h"
#include "objects/instance_queries.h"
#include "objects/motion_planning.h"
#include "objects/path.h"

namespace {

constexpr float kPi = 3.1415927f;
constexpr int32_t kAll = -3;

// Angles are in degrees. One copy serves every instance, so values set through
// MotionPlan_PotentialSettings stay in force for later steps until the next call.
struct PotentialSettings {
    float maxRotation = 30.0f;
    float rotationStep = 10.0f;
    float aheadFactor = 3.0f;
    bool rotateOnSpot = true;
};
PotentialSettings g_settings;

bool FreeAt(CInstance* self, int32_t object, bool checkAll, float x, float y) {
    if (object == kAll) return checkAll ? Command_PlaceEmpty(self, kAll, x, y) : Command_PlaceFree(self, x, y);
    return !Command_PlaceMeeting(self, object, x, y);
}

// Degrees counter-clockwise with y pointing down.
float DirectionTo(const CInstance* self, float x, float y) {
    const float dx = x - self->i_x, dy = y - self->i_y;
    if (dx != 0.0f) {
        // With y pointing down atan2 grows clockwise, so the sign is flipped. An offset of (1,
        // -1), up and to the right, gives -45 and returns 45; (1, 1) gives 45 and returns 315.
        const float a = std::atan2(dy, dx) * 180.0f / kPi;
        return a <= 0.0f ? -a : 360.0f - a;
    }
    return dy > 0.0f ? 270.0f : dy < 0.0f ? 90.0f : 0.0f;
}

float Reduce(float degrees) {
    degrees = std::fmod(degrees, 360.0f);
    if (degrees < 0.0f) degrees += 360.0f;
    return degrees;
}

// Tries one heading and moves only if the turn is small enough and two places are free: one step
// away and aheadFactor steps away. With a step of 4 and a factor of 3 the probes lie 4 and 12
// units out, and nothing between them is tested. On false neither position nor direction has been
// set.
bool TryDirection(CInstance* self, int32_t object, bool checkAll, float candidate, float step) {
    float c = Reduce(candidate);
    const float current = Reduce(self->i_direction);
    float turn = std::fabs(c - current);
    // Takes the shorter way round: 350 against 10 differs by 340, which is a turn of 20.
    if (turn > 180.0f) turn = 360.0f - turn;
    if (turn > g_settings.maxRotation) return false;
    const float radians = candidate * kPi / 180.0f;
    const float cx = std::cos(radians), sy = std::sin(radians);
    const float ahead = g_settings.aheadFactor * step;
    if (!FreeAt(self, object, checkAll, self->i_x + cx * ahead, self->i_y - sy * ahead)) return false;
    const float x = self->i_x + cx * step, y = self->i_y - sy * step;
    if (!FreeAt(self, object, checkAll, x, y)) return false;
    self->SetDirection(candidate);
    self->SetPosition(x, y);
    return true;
}

bool AnyNaN(float a, float b, float c) { return std::isnan(a) || std::isnan(b) || std::isnan(c); }

// Where a path operation found the instance, to put it back afterwards.
struct SavedPlace {
    explicit SavedPlace(CInstance* i) : instance(i), x(i->i_x), y(i->i_y), direction(i->i_direction) {}
    // Runs at the end of the enclosing block, whichever break left the loop, so the simulated
    // moves are undone before the path is stored.
    ~SavedPlace() {
        instance->SetPosition(x, y);
        instance->SetDirection(direction);
    }
    CInstance* instance;
    float x, y, direction;
};

}  // namespace

bool MotionPlan_LinearStep(CInstance* self, int32_t object, bool checkAll, float xgoal, float ygoal, float stepSize) {
    if (!self || AnyNaN(xgoal, ygoal, stepSize)) return false;
    if (self->i_x == xgoal && self->i_y == ygoal) return true;
    const float dx = xgoal - self->i_x, dy = ygoal - self->i_y;
    const float d = std::sqrt(dx * dx + dy * dy);
    // From (0, 0) toward (30, 40) with a step of 10, d is 50 and the instance goes to (6, 8).
    // Within one step the goal itself is used, so rounding cannot leave the instance just short of
    // it.
    const bool reached = d <= stepSize;
    const float x = reached ? xgoal : self->i_x + stepSize * dx / d;
    const float y = reached ? ygoal : self->i_y + stepSize * dy / d;
    // A blocked goal within one step still counts as reached.
    if (!FreeAt(self, object, checkAll, x, y)) return reached;
    // The direction is measured from the old position, so it has to be set before the move;
    // afterwards both offsets would be zero and the answer 0.
    self->SetDirection(DirectionTo(self, x, y));
    self->SetPosition(x, y);
    return reached;
}

bool MotionPlan_LinearPath(CInstance* self, CPath* path, int32_t object, bool checkAll, float xgoal, float ygoal,
                           float stepSize) {
    if (!self || !path || !(stepSize > 0.0f) || AnyNaN(xgoal, ygoal, stepSize)) return false;
    bool result = false;
    MotionPointList points;
    {
        SavedPlace saved(self);
        MotionPointList_Add(&points, self->i_x, self->i_y);
        for (int32_t n = 0; n < kMotionPlanMaxSteps; ++n) {
            const float x = self->i_x, y = self->i_y;
            if (MotionPlan_LinearStep(self, object, checkAll, xgoal, ygoal, stepSize)) {
                MotionPointList_Add(&points, xgoal, ygoal);
                result = true;
                break;
            }
            // A step that neither reached the goal nor moved was blocked, and repeating it would
            // not help. The points up to here are still stored, though the result is false.
            if (self->i_x == x && self->i_y == y) break;
            if (!MotionPointList_Add(&points, self->i_x, self->i_y)) break;
        }
    }
    MotionPointList_Store(&points, path);
    MotionPointList_Free(&points);
    return result;
}

// Each number is raised to at least 1. For rotationStep this also keeps the search in
// MotionPlan_PotentialStep finite, as its offset then grows by at least one degree a round.
void MotionPlan_PotentialSettings(float maxRotation, float rotationStep, float aheadFactor, bool rotateOnSpot) {
    // A NaN stores as 1 too: it is not above the lower bound.
    g_settings.maxRotation = maxRotation > 1.0f ? maxRotation : 1.0f;
    g_settings.rotationStep = rotationStep > 1.0f ? rotationStep : 1.0f;
    g_settings.aheadFactor = aheadFactor > 1.0f ? aheadFactor : 1.0f;
    g_settings.rotateOnSpot = rotateOnSpot;
}

bool MotionPlan_PotentialStep(CInstance* self, int32_t object, bool checkAll, float xgoal, float ygoal,
                              float stepSize) {
    if (!self || AnyNaN(xgoal, ygoal, stepSize)) return false;
    if (self->i_x == xgoal && self->i_y == ygoal) return true;
    const float dx = xgoal - self->i_x, dy = ygoal - self->i_y;
    if (std::sqrt(dx * dx + dy * dy) <= stepSize) {
        if (!FreeAt(self, object, checkAll, xgoal, ygoal)) return true;
        self->SetDirection(DirectionTo(self, xgoal, ygoal));
        self->SetPosition(xgoal, ygoal);
        return true;
    }
    const float goal = DirectionTo(self, xgoal, ygoal);
    // Headings fan out from the goal direction, the clockwise side first. With a rotationStep of
    // 30 the offsets are 0, 30, 60, 90, 120 and 150. The first heading that passes wins, and false
    // after a move only means that the goal is not reached yet.
    for (int32_t k = 0;; ++k) {
        const float offset = static_cast<float>(k) * g_settings.rotationStep;
        if (!(offset < 180.0f)) break;
        if (TryDirection(self, object, checkAll, goal - offset, stepSize)) return false;
        if (TryDirection(self, object, checkAll, goal + offset, stepSize)) return false;
    }
    // Turning in place brings other headings within maxRotation, so a later call may find a way
    // out.
    if (g_settings.rotateOnSpot) self->SetDirection(self->i_direction + g_settings.maxRotation);
    return false;
}

bool MotionPlan_PotentialPath(CInstance* self, CPath* path, int32_t object, bool checkAll, float xgoal, float ygoal,
                              float stepSize, float factor) {
    if (!self || !path || !(stepSize > 0.0f) || !(factor >= 1.0f) || AnyNaN(xgoal, ygoal, stepSize)) return false;
    const float gx = xgoal - self->i_x, gy = ygoal - self->i_y;
    // The budget is fixed at the start: a goal 100 units away with a factor of 4 allows 400 units
    // of travel.
    const float limit = std::sqrt(gx * gx + gy * gy) * factor;
    bool result = false;
    MotionPointList points;
    {
        SavedPlace saved(self);
        MotionPointList_Add(&points, self->i_x, self->i_y);
        // The length of the straight path through the points so far, summed
        // as the path itself sums it.
        float length = 0.0f, previous = 0.0f;
        int32_t stalled = 0;
        for (int32_t n = 0; n < kMotionPlanMaxSteps; ++n) {
            if (MotionPlan_PotentialStep(self, object, checkAll, xgoal, ygoal, stepSize)) {
                MotionPointList_Add(&points, xgoal, ygoal);
                result = true;
                break;
            }
            const PathPoint& last = points.items[points.count - 1];
            const float dx = self->i_x - last.x, dy = self->i_y - last.y;
            if (!MotionPointList_Add(&points, self->i_x, self->i_y)) break;
            length += std::sqrt(dx * dx + dy * dy);
            if (length > limit) break;
            // An unchanged length means the instance only turned or stood still. A hundred such
            // steps in a row are tolerated and the next one ends the path; progress starts the
            // count again.
            if (length == previous) {
                if (stalled == 100) break;
                ++stalled;
            } else {
                stalled = 0;
            }
            previous = length;
        }
    }
    MotionPointList_Store(&points, path);
    MotionPointList_Free(&points);
    return result;
}
