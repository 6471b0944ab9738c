// The recognisers: a fresh touch (unknown) becomes a tap or a drag; taps
// count and turn into double taps; a drag reports its start, its moves, its
// end and a flick; pinches and rotates follow two touches.
#include <cmath>
#include <cstdint>

#include "data/data.h"
#include "draw/draw.h"
#include "input/gestures.h"
#include "input/input_state.h"
#include "rooms/rooms.h"

namespace {

// Runs one small state machine per gesture, stepped once a frame through Update: m_state starts at
// 0 and -1 marks the recogniser as finished. Single-finger recognisers refresh their position with
// TrackTouch first and then decide from held time and movement; two-finger ones read the sample
// history of two touches found by id. A recogniser passes its finger on by adding its successor
// with Gesture_Add and then finishing. Events are built as data-structure maps and queued with
// Post, which copies the instance list, so the list must be collected before the event is posted.
constexpr double kDegreesPerRadian = 57.295776;
constexpr double kMicrosecondsPerSecond = 1000000.0;

// A window point in the room: through the gesture's view when it has one,
// else through the view under the point.
void ToRoom(int32_t view, int32_t x, int32_t y, int32_t* roomX, int32_t* roomY) {
    *roomX = x;
    *roomY = y;
    // A gesture keeps -1 here until a view has been found under it. The outputs already hold the
    // window point, so they are defined whatever the conversion writes.
    if (view >= 0) {
        GR_Window_WindowToView(view, x, y, roomX, roomY);
    } else {
        GR_Window_WindowToRoom(x, y, roomX, roomY);
    }
}

// Doubles, because the event maps store reals; room positions arrive as whole numbers and GUI
// positions as floats.
struct Point {
    double roomX, roomY, guiX, guiY;
};

Point Map(int32_t view, int32_t x, int32_t y) {
    int32_t rx, ry;
    ToRoom(view, x, y, &rx, &ry);
    float gx, gy;
    GUI_TransformPoint(static_cast<float>(x), static_cast<float>(y), &gx, &gy);
    return {static_cast<double>(rx), static_cast<double>(ry), gx, gy};
}

// Each axis is converted to inches on its own before the two are combined, so a display with
// different horizontal and vertical DPI still gives a true length.
float DistanceInches(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    const float dx = Gesture_InchesX(static_cast<float>(x2 - x1));
    const float dy = Gesture_InchesY(static_cast<float>(y2 - y1));
    return std::sqrt(dx * dx + dy * dy);
}

}  // namespace

// ---------------------------------------------------------------- single finger

CSingleFingerGesture::CSingleFingerGesture(int32_t kind, int32_t device, int64_t now, int32_t x, int32_t y)
    : CGesture(kind, now), m_device(device), m_x(x), m_y(y), m_startX(x), m_startY(y) {}

// Reads the button live, so within one Update it agrees with what TrackTouch saw.
bool CSingleFingerGesture::Held() const { return IO_Button_Down(1, m_device); }

// The length of the latest tracked step, not the distance from the start. The drag tests that use
// it therefore react to a quick move between two updates; a slow drag is caught by the time limit
// instead.
float CSingleFingerGesture::MoveInches() const { return DistanceInches(0, 0, m_moveX, m_moveY); }

// On release this returns before touching anything, so position, previous position and last
// movement stay as they were in the last held update. The release events and the flick speed
// depend on that.
void CSingleFingerGesture::TrackTouch(int64_t) {
    if (!Held()) return;
    m_prevX = m_x;
    m_prevY = m_y;
    m_x = Gesture_RawX(m_device);
    m_y = Gesture_RawY(m_device);
    m_moveX = m_x - m_prevX;
    m_moveY = m_y - m_prevY;
    // Looked up until a view is found and then kept, so a finger that wanders into another view is
    // still reported in the coordinates of the first one.
    if (m_view == -1) m_view = GR_Window_FindViewAt(m_x, m_y);
}

// All three points go through the same view, which keeps the room differences meaningful. A step
// from raw x 100 to 130 gives rawdiffX 30, while diffX is the difference of the two converted
// positions. The new map belongs to the caller until Post hands it to an event.
int32_t CSingleFingerGesture::MakeEventMap(int32_t x, int32_t y, int32_t prevX, int32_t prevY, int64_t) {
    const Point cur = Map(m_view, x, y);
    const Point prev = Map(m_view, prevX, prevY);
    const Point start = Map(m_view, m_startX, m_startY);
    const int32_t map = CreateDsMap(0);
    const struct {
        const char* key;
        double value;
    } entries[] = {
        {"gesture", static_cast<double>(m_id)},
        {"touch", static_cast<double>(m_device)},
        {"posX", cur.roomX},
        {"posY", cur.roomY},
        {"rawposX", static_cast<double>(x)},
        {"rawposY", static_cast<double>(y)},
        {"guiposX", cur.guiX},
        {"guiposY", cur.guiY},
        {"diffX", cur.roomX - prev.roomX},
        {"diffY", cur.roomY - prev.roomY},
        {"rawdiffX", static_cast<double>(x - prevX)},
        {"rawdiffY", static_cast<double>(y - prevY)},
        {"guidiffX", cur.guiX - prev.guiX},
        {"guidiffY", cur.guiY - prev.guiY},
        {"rawstartposX", static_cast<double>(m_startX)},
        {"rawstartposY", static_cast<double>(m_startY)},
        {"guistartposX", start.guiX},
        {"guistartposY", start.guiY},
        {"viewstartposX", start.roomX},
        {"viewstartposY", start.roomY},
    };
    for (const auto& e : entries) DsMapIndexAddReal(map, e.key, e.value);
    return map;
}

// Replaces the instance list with what lies under the point now, unlike a drag, which keeps the
// list from its start. A null key adds no extra entry.
void CSingleFingerGesture::PostAt(int32_t subtype, int32_t x, int32_t y, int32_t prevX, int32_t prevY, int64_t now,
                                  const char* key, double value) {
    Gesture_FindInstances(x, y, subtype, &m_instances, false);
    const int32_t map = MakeEventMap(x, y, prevX, prevY, now);
    if (key) DsMapIndexAddReal(map, key, value);
    Post(subtype, map);
}

// Decides between tap and drag. With the default settings a finger still down after more than
// 160000 microseconds, or moving over 0.1 inch in one update, becomes a drag. The successor is
// added before this one finishes, so the device stays claimed and no second recogniser is started
// for it.
void CGestureUnknown::Update(int64_t now) {
    TrackTouch(now);
    if (!Held()) {
        // A short touch.
        Gesture_Add(new CGestureTap(m_device, now, m_x, m_y));
        m_state = -1;
        return;
    }
    const GestureSettings& s = Gesture_Settings;
    if (now - m_startTime > s.dragTime || MoveInches() > s.dragDistance) {
        // The drag is given the original touch point, so its start event reports where the finger
        // landed and not where the threshold was passed.
        Gesture_Add(new CGestureDrag(m_device, now, m_startX, m_startY));
        m_state = -1;
    }
}

// The tap is created at release, so m_startTime is the moment the finger went up and the start
// position is the point where it left.
void CGestureTap::Update(int64_t now) {
    TrackTouch(now);
    const GestureSettings& s = Gesture_Settings;
    if (s.tapCount) {
        UpdateCounting(now);
        return;
    }
    // Without tap counting a tap waits out the double-tap time first.
    if (now - m_startTime <= s.doubleTapTime) {
        // Still inside the waiting time with the finger up: nothing is decided yet. By default
        // that lasts up to 100000 microseconds, and the first update after it posts the tap.
        if (!Held()) return;
        if (DistanceInches(m_x, m_y, m_startX, m_startY) < s.doubleTapDistance) {
            Gesture_Add(new CGestureDoubleTap(m_device, now, m_x, m_y));
        } else {
            // A second press too far away ends the wait as a plain tap. Once this recogniser is
            // removed, the finger that is still down is picked up as a fresh touch in the same
            // frame.
            PostAt(GESTURE_TAP, m_x, m_y, m_prevX, m_prevY, now, "tapcount", 1.0);
        }
        m_state = -1;
        return;
    }
    PostAt(GESTURE_TAP, m_x, m_y, m_prevX, m_prevY, now, "tapcount", 1.0);
    m_state = -1;
}

// State 0 reports the first tap at once, state 1 waits for another press and state 2 waits for its
// release. m_startTime is reset at each change, so it times the current phase and not the whole
// run. Three quick taps post tapcount 1, 2 and 3.
void CGestureTap::UpdateCounting(int64_t now) {
    const GestureSettings& s = Gesture_Settings;
    switch (m_state) {
        case 0:
            m_tapCount = 1;
            PostAt(GESTURE_TAP, m_x, m_y, m_prevX, m_prevY, now, "tapcount", 1.0);
            m_startTime = now;
            m_state = 1;
            break;
        case 1:
            // Tested before the button, so a press that arrives after the time limit ends the run
            // and is then treated as a new touch with its own count.
            if (now - m_startTime > s.doubleTapTime) {
                m_state = -1;
            } else if (Held()) {
                // The start position is not moved between taps, so every further press is measured
                // from the first tap and a run cannot creep across the screen.
                if (DistanceInches(m_x, m_y, m_startX, m_startY) < s.doubleTapDistance) {
                    m_startTime = now;
                    m_state = 2;
                    // Added for the second press alone, so a third tap raises the count without
                    // another double tap. Both recognisers then follow this finger; this one comes
                    // earlier in the list, so on release the tap with tapcount 2 is posted before
                    // the double tap.
                    if (m_tapCount == 1) Gesture_Add(new CGestureDoubleTap(m_device, now, m_x, m_y));
                } else {
                    m_state = -1;
                }
            }
            break;
        case 2:
            if (Held()) {
                // The repeated press turned into a drag, judged by the same limits a fresh touch
                // has. The count ends here without a tap for this press.
                if (now - m_startTime > s.dragTime || MoveInches() > s.dragDistance) {
                    Gesture_Add(new CGestureDrag(m_device, now, m_startX, m_startY));
                    m_state = -1;
                }
            } else {
                ++m_tapCount;
                PostAt(GESTURE_TAP, m_x, m_y, m_prevX, m_prevY, now, "tapcount", static_cast<double>(m_tapCount));
                m_startTime = now;
                m_state = 1;
            }
            break;
        default:
            break;
    }
}

// Created when the second press begins, but the event waits for the release, since the finger may
// still turn out to be dragging.
void CGestureDoubleTap::Update(int64_t now) {
    TrackTouch(now);
    const GestureSettings& s = Gesture_Settings;
    if (!Held()) {
        PostAt(GESTURE_DOUBLE_TAP, m_x, m_y, m_prevX, m_prevY, now, nullptr, 0.0);
        m_state = -1;
        return;
    }
    if (now - m_startTime <= s.dragTime && MoveInches() <= s.dragDistance) return;
    // With tap counting on, the counting tap watches the same finger under the same limits and
    // adds the drag itself, so adding one here as well would report it twice.
    if (!s.tapCount) {
        // The first tap was held back waiting for a second one: it is a
        // tap after all, and the finger now drags.
        Gesture_Add(new CGestureDrag(m_device, now, m_startX, m_startY));
        PostAt(GESTURE_TAP, m_startX, m_startY, m_prevX, m_prevY, now, "tapcount", 1.0);
    }
    m_state = -1;
}

// State 0 announces the drag, state 1 follows the finger until release. The start event is posted
// even if the finger is already up, so an end is preceded by a start.
void CGestureDrag::Update(int64_t now) {
    TrackTouch(now);
    if (m_state == 0) {
        // Gathers the instances for the whole drag at its start point, one subtype after another
        // without duplicates. Later events reuse this list even when the finger has left those
        // instances; delivery skips the ones whose object lacks the event in question.
        Gesture_FindInstances(m_startX, m_startY, GESTURE_DRAG_START, &m_instances, false);
        Gesture_FindInstances(m_startX, m_startY, GESTURE_DRAGGING, &m_instances, true);
        Gesture_FindInstances(m_startX, m_startY, GESTURE_DRAG_END, &m_instances, true);
        Gesture_FindInstances(m_startX, m_startY, GESTURE_FLICK, &m_instances, true);
        // The same point is passed as current and previous, so every difference in the start event
        // is zero.
        Post(GESTURE_DRAG_START, MakeEventMap(m_startX, m_startY, m_startX, m_startY, now));
        m_state = 1;
        return;
    }
    if (Held()) {
        if (m_x != m_prevX || m_y != m_prevY) Post(GESTURE_DRAGGING, MakeEventMap(m_x, m_y, m_prevX, m_prevY, now));
        return;
    }
    // Released: the speed of the last movement decides whether it was a flick.
    const int64_t dt = now - m_lastUpdateTime;
    double vx = 0.0, vy = 0.0;
    // With no time elapsed the speed stays 0 and no flick is reported, which also avoids dividing
    // by zero. Otherwise a last movement of 30 pixels over 15625 microseconds gives 1920 pixels
    // per second, cut to a whole number before the conversion to inches.
    if (dt != 0) {
        const double seconds = static_cast<double>(dt) / kMicrosecondsPerSecond;
        vx = std::trunc(m_moveX / seconds);
        vy = std::trunc(m_moveY / seconds);
    }
    const double ix = Gesture_InchesX(static_cast<float>(vx));
    const double iy = Gesture_InchesY(static_cast<float>(vy));
    const bool flick = std::sqrt(ix * ix + iy * iy) > Gesture_Settings.flickSpeed;
    const int32_t map = MakeEventMap(m_x, m_y, m_prevX, m_prevY, now);
    // Lets a drag end handler know that a flick event follows it in the queue.
    DsMapIndexAddReal(map, "isflick", flick ? 1.0 : 0.0);
    Post(GESTURE_DRAG_END, map);
    if (flick) {
        // Extends the list with instances under the release point, so a flick reaches those at
        // both ends. The drag end event has already taken its own copy and is not affected.
        Gesture_FindInstances(m_x, m_y, GESTURE_FLICK, &m_instances, true);
        Post(GESTURE_FLICK, MakeEventMap(m_x, m_y, m_prevX, m_prevY, now));
    }
    m_state = -1;
}

// ---------------------------------------------------------------- two fingers

CTwoFingerGesture::CTwoFingerGesture(int32_t kind, int64_t now, int32_t touch1, int32_t touch2)
    : CGesture(kind, now), m_touch1(touch1), m_touch2(touch2) {}

// Goes through the touch ids, so the device counts as used just as long as its touch can still be
// found. This keeps a fresh single-finger recogniser from starting on a finger of a pinch or
// rotate.
bool CTwoFingerGesture::UsesDevice(int32_t device) const {
    const TouchPoint* a = Touch_Find(m_touch1);
    const TouchPoint* b = Touch_Find(m_touch2);
    return (a && a->device == device) || (b && b->device == device);
}

// Must cope with touches that have gone, since end events are built too: a missing touch gives
// device -1, and one without samples gives zero positions. The last two values are the relative
// and absolute angle or scale, already in the units game code reads.
int32_t CTwoFingerGesture::MakeEventMap(bool pinch, double value1, double value2) {
    const TouchPoint* touches[2] = {Touch_Find(m_touch1), Touch_Find(m_touch2)};
    const int32_t map = CreateDsMap(0);
    DsMapIndexAddReal(map, "gesture", m_id);
    DsMapIndexAddReal(map, "touch1", touches[0] ? touches[0]->device : -1);
    DsMapIndexAddReal(map, "touch2", touches[1] ? touches[1]->device : -1);
    static const char* const kKeys[2][6] = {{"posX1", "posY1", "rawposX1", "rawposY1", "guiposX1", "guiposY1"},
                                            {"posX2", "posY2", "rawposX2", "rawposY2", "guiposX2", "guiposY2"}};
    for (int k = 0; k < 2; ++k) {
        const TouchSample* s = touches[k] ? touches[k]->Newest() : nullptr;
        const char* const* key = kKeys[k];
        if (!s) {
            for (int e = 0; e < 6; ++e) DsMapIndexAddReal(map, key[e], 0.0);
            continue;
        }
        const Point p = Map(m_view, s->x, s->y);
        DsMapIndexAddReal(map, key[0], p.roomX);
        DsMapIndexAddReal(map, key[1], p.roomY);
        DsMapIndexAddReal(map, key[2], s->x);
        DsMapIndexAddReal(map, key[3], s->y);
        DsMapIndexAddReal(map, key[4], p.guiX);
        DsMapIndexAddReal(map, key[5], p.guiY);
    }
    static const char* const kCentre[2][8] = {
        {"pivotX", "pivotY", "rawpivotX", "rawpivotY", "guipivotX", "guipivotY", "relativeangle", "absoluteangle"},
        {"midpointX", "midpointY", "rawmidpointX", "rawmidpointY", "guimidpointX", "guimidpointY", "relativescale",
         "absolutescale"}};
    const char* const* key = kCentre[pinch ? 1 : 0];
    // The centre is fixed when the gesture starts and may lie on a half pixel. Fingers at x 101
    // and 200 give 150.5: the room conversion uses 150, while the raw and GUI values keep the
    // fraction.
    const int32_t cx = static_cast<int32_t>(m_centreX), cy = static_cast<int32_t>(m_centreY);
    int32_t rx, ry;
    ToRoom(m_view, cx, cy, &rx, &ry);
    float gx, gy;
    GUI_TransformPoint(m_centreX, m_centreY, &gx, &gy);
    DsMapIndexAddReal(map, key[0], rx);
    DsMapIndexAddReal(map, key[1], ry);
    DsMapIndexAddReal(map, key[2], m_centreX);
    DsMapIndexAddReal(map, key[3], m_centreY);
    DsMapIndexAddReal(map, key[4], gx);
    DsMapIndexAddReal(map, key[5], gy);
    DsMapIndexAddReal(map, key[6], value1);
    DsMapIndexAddReal(map, key[7], value2);
    return map;
}

namespace {

// The two touches of a two-finger gesture; false when either is gone or
// released (the gesture has ended).
bool Touches(int32_t id1, int32_t id2, const TouchPoint** a, const TouchPoint** b) {
    *a = Touch_Find(id1);
    *b = Touch_Find(id2);
    // Both pointers are filled in even when the answer is false, and either may be null. The start
    // state checks them itself.
    return *a && *b && !(*a)->released && !(*b)->released && !(*a)->Empty() && !(*b)->Empty();
}

// Compares the last two samples on record, whichever frame they came from; a touch with a single
// sample has not moved.
bool Moved(const TouchPoint* t) {
    const TouchSample* prev = t->Previous();
    const TouchSample* cur = t->Newest();
    return prev && (prev->x != cur->x || prev->y != cur->y);
}

float DistanceBetween(const TouchSample* a, const TouchSample* b) {
    const float dx = b->xInch - a->xInch, dy = b->yInch - a->yInch;
    return std::sqrt(dx * dx + dy * dy);
}

}  // namespace

// State 0 sets up the centre, instances and starting distance and posts the start; state 1
// compares distances until a touch ends.
void CGesturePinch::Update(int64_t) {
    const TouchPoint *a, *b;
    const bool live = Touches(m_touch1, m_touch2, &a, &b);
    if (m_state == 0) {
        // Both touches were held when the gesture began in the last frame, so
        // they are still listed; a release is seen from the next update on.
        if (!a || !b || a->Empty() || b->Empty()) {
            m_state = -1;
            return;
        }
        const TouchSample* sa = a->Newest();
        const TouchSample* sb = b->Newest();
        m_centreX = (static_cast<float>(sa->x) + static_cast<float>(sb->x)) * 0.5f;
        m_centreY = (static_cast<float>(sa->y) + static_cast<float>(sb->y)) * 0.5f;
        const int32_t cx = static_cast<int32_t>(m_centreX), cy = static_cast<int32_t>(m_centreY);
        // One list serves the whole pinch: instances under the centre with any of the four
        // subtypes, taken once and not refreshed as the fingers move.
        Gesture_FindInstances(cx, cy, GESTURE_PINCH_IN, &m_instances, false);
        Gesture_FindInstances(cx, cy, GESTURE_PINCH_OUT, &m_instances, true);
        Gesture_FindInstances(cx, cy, GESTURE_PINCH_START, &m_instances, true);
        Gesture_FindInstances(cx, cy, GESTURE_PINCH_END, &m_instances, true);
        m_start = m_previous = DistanceBetween(sa, sb);
        // Must be set before the map is built, because the map converts its points through this
        // view.
        m_view = GR_Window_FindViewAt(cx, cy);
        Post(GESTURE_PINCH_START, MakeEventMap(true, 1.0, 1.0));
        m_state = 1;
        return;
    }
    if (!live) {
        Post(GESTURE_PINCH_END, MakeEventMap(true, 1.0, 1.0));
        m_state = -1;
        return;
    }
    if (!Moved(a) && !Moved(b)) return;
    const float d = DistanceBetween(a->Newest(), b->Newest());
    const float absolute = m_start > 0.0f ? d / m_start : 1.0f;
    if (!(m_previous > 0.0f)) return;
    // Relative compares with the last measured distance, absolute with the first. Starting 2
    // inches apart, going to 3 and then 4.5, the last step gives relative 1.5 and absolute 2.25
    // and posts a pinch out. An unchanged distance gives exactly 1 and posts nothing.
    const float relative = d / m_previous;
    m_previous = d;
    if (relative > 1.0f) {
        Post(GESTURE_PINCH_OUT, MakeEventMap(true, relative, absolute));
    } else if (relative < 1.0f) {
        Post(GESTURE_PINCH_IN, MakeEventMap(true, relative, absolute));
    }
}

// Built like the pinch, but follows the direction of the line from the first touch to the second.
// Angles are kept in radians and turned into degrees as they enter a map.
void CGestureRotate::Update(int64_t) {
    const TouchPoint *a, *b;
    const bool live = Touches(m_touch1, m_touch2, &a, &b);
    if (m_state == 0) {
        // Both touches were held when the gesture began in the last frame, so
        // they are still listed; a release is seen from the next update on.
        if (!a || !b || a->Empty() || b->Empty()) {
            m_state = -1;
            return;
        }
        const TouchSample* sa = a->Newest();
        const TouchSample* sb = b->Newest();
        m_centreX = (static_cast<float>(sa->x) + static_cast<float>(sb->x)) * 0.5f;
        m_centreY = (static_cast<float>(sa->y) + static_cast<float>(sb->y)) * 0.5f;
        const int32_t cx = static_cast<int32_t>(m_centreX), cy = static_cast<int32_t>(m_centreY);
        Gesture_FindInstances(cx, cy, GESTURE_ROTATING, &m_instances, false);
        Gesture_FindInstances(cx, cy, GESTURE_ROTATE_START, &m_instances, true);
        Gesture_FindInstances(cx, cy, GESTURE_ROTATE_END, &m_instances, true);
        float angle;
        if (Gesture_Angle(sa->xInch, sa->yInch, sb->xInch, sb->yInch, &angle)) m_start = m_previous = angle;
        m_view = GR_Window_FindViewAt(cx, cy);
        Post(GESTURE_ROTATE_START, MakeEventMap(false, 0.0, 0.0));
        m_state = 1;
        return;
    }
    if (!live) {
        // The end event still carries the whole turn, so a handler can read the final angle
        // without having followed the rotating events.
        Post(GESTURE_ROTATE_END, MakeEventMap(false, 0.0, m_total * kDegreesPerRadian));
        m_state = -1;
        return;
    }
    const TouchSample* sa = a->Newest();
    const TouchSample* sb = b->Newest();
    float angle;
    // Fingers on the same spot have no direction; that frame is skipped and the next usable angle
    // is compared with the last good one.
    if (!Gesture_Angle(sa->xInch, sa->yInch, sb->xInch, sb->yInch, &angle) || angle == m_previous) return;
    // Wrapping keeps a step across the 0 mark small: from 6.2 to 0.1 radians is -6.1, which wraps
    // to about 0.183, or 10.5 degrees. Because the total adds up wrapped steps, it can pass a full
    // turn, reaching 720 after two.
    const float difference = Gesture_WrapAngle(angle - m_previous);
    m_total += difference;
    m_previous = angle;
    Post(GESTURE_ROTATING, MakeEventMap(false, difference * kDegreesPerRadian, m_total * kDegreesPerRadian));
}
