// The gesture builtins: eleven setters of the recognisers' thresholds (no
// result) and eleven getters (a real). Times are given in seconds and kept
// in whole microseconds.
#include <cstdint>

#include "input/gestures.h"
#include "input/input.h"
#include "script/coercion.h"
#include "script/function_table.h"
#include "script/script.h"
#include "script/value.h"

namespace {

// Setters multiply by this and getters divide by it, so a time set in seconds reads back in
// seconds.
constexpr double kMicrosecondsPerSecond = 1000000.0;

// Shared by the getters. The result slot may still hold a value of a kind that needs releasing, so
// that is released before the real overwrites it.
void SetReal(RValue* result, double value) {
    if (RValue_KindNeedsRelease(result->kind)) RValue_Free(result);
    RValue_SetReal(result, value);
}

int64_t Microseconds(const RValue* args) {
    return static_cast<int64_t>(ZVGetReal(args, 0) * kMicrosecondsPerSecond);
}
// The inverse of Microseconds, except for the fraction lost there: a stored 1 comes back as
// 0.000001.
double Seconds(int64_t microseconds) { return static_cast<double>(microseconds) / kMicrosecondsPerSecond; }

// Returns a reference, so the setters below assign straight into the shared Gesture_Settings and a
// getter sees the new value at once.
GestureSettings& S() { return Gesture_Settings; }

// One line makes both halves of a pair on the same field, which keeps the two unit conversions
// matched. The setter never touches its result slot.
#define TIME_SETTING(Setter, Getter, field)                                                                   \
    void Setter(RValue*, CInstance*, CInstance*, int, RValue* args) { S().field = Microseconds(args); }      \
    void Getter(RValue* result, CInstance*, CInstance*, int, RValue*) { SetReal(result, Seconds(S().field)); }
// The same pairing for values without a unit conversion. No range is enforced here, so a negative
// distance is stored as given.
#define FLOAT_SETTING(Setter, Getter, field)                                                            \
    void Setter(RValue*, CInstance*, CInstance*, int, RValue* args) { S().field = ZVGetFloat(args, 0); } \
    void Getter(RValue* result, CInstance*, CInstance*, int, RValue*) { SetReal(result, S().field); }

// Only fields kept in microseconds may use TIME_SETTING; a distance passed through it would be
// scaled by a million. Each pair made here also needs its two Function_Add lines below.
TIME_SETTING(F_GestureDragTime, F_GestureGetDragTime, dragTime)
FLOAT_SETTING(F_GestureDragDistance, F_GestureGetDragDistance, dragDistance)
FLOAT_SETTING(F_GestureFlickSpeed, F_GestureGetFlickSpeed, flickSpeed)
TIME_SETTING(F_GestureDoubleTapTime, F_GestureGetDoubleTapTime, doubleTapTime)
FLOAT_SETTING(F_GestureDoubleTapDistance, F_GestureGetDoubleTapDistance, doubleTapDistance)
FLOAT_SETTING(F_GesturePinchDistance, F_GestureGetPinchDistance, pinchDistance)
FLOAT_SETTING(F_GesturePinchAngleTowards, F_GestureGetPinchAngleTowards, pinchAngleTowards)
FLOAT_SETTING(F_GesturePinchAngleAway, F_GestureGetPinchAngleAway, pinchAngleAway)
TIME_SETTING(F_GestureRotateTime, F_GestureGetRotateTime, rotateTime)
FLOAT_SETTING(F_GestureRotateAngle, F_GestureGetRotateAngle, rotateAngle)

#undef TIME_SETTING
#undef FLOAT_SETTING

void F_GestureTapCount(RValue*, CInstance*, CInstance*, int, RValue* args) { S().tapCount = ZVGetBool(args, 0); }
// The setting is held as a truth value, so a script reads back 1 or 0 and not the number it
// passed.
void F_GestureGetTapCount(RValue* result, CInstance*, CInstance*, int, RValue*) {
    SetReal(result, S().tapCount ? 1.0 : 0.0);
}

}  // namespace

// Setters read args[0] without looking at the argument count, so they are registered with 1;
// getters read no argument and are registered with 0.
void Gesture_RegisterFunctions() {
    Function_Add("gesture_drag_time", F_GestureDragTime, 1);
    Function_Add("gesture_drag_distance", F_GestureDragDistance, 1);
    Function_Add("gesture_flick_speed", F_GestureFlickSpeed, 1);
    Function_Add("gesture_double_tap_time", F_GestureDoubleTapTime, 1);
    Function_Add("gesture_double_tap_distance", F_GestureDoubleTapDistance, 1);
    Function_Add("gesture_pinch_distance", F_GesturePinchDistance, 1);
    Function_Add("gesture_pinch_angle_towards", F_GesturePinchAngleTowards, 1);
    Function_Add("gesture_pinch_angle_away", F_GesturePinchAngleAway, 1);
    Function_Add("gesture_rotate_time", F_GestureRotateTime, 1);
    Function_Add("gesture_rotate_angle", F_GestureRotateAngle, 1);
    Function_Add("gesture_tap_count", F_GestureTapCount, 1);
    Function_Add("gesture_get_drag_time", F_GestureGetDragTime, 0);
    Function_Add("gesture_get_drag_distance", F_GestureGetDragDistance, 0);
    Function_Add("gesture_get_flick_speed", F_GestureGetFlickSpeed, 0);
    Function_Add("gesture_get_double_tap_time", F_GestureGetDoubleTapTime, 0);
    Function_Add("gesture_get_double_tap_distance", F_GestureGetDoubleTapDistance, 0);
    Function_Add("gesture_get_pinch_distance", F_GestureGetPinchDistance, 0);
    Function_Add("gesture_get_pinch_angle_towards", F_GestureGetPinchAngleTowards, 0);
    Function_Add("gesture_get_pinch_angle_away", F_GestureGetPinchAngleAway, 0);
    Function_Add("gesture_get_rotate_time", F_GestureGetRotateTime, 0);
    Function_Add("gesture_get_rotate_angle", F_GestureGetRotateAngle, 0);
    Function_Add("gesture_get_tap_count", F_GestureGetTapCount, 0);
}
