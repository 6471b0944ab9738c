// Touch tracking and gesture recognition. While button 1 of a pointer device
// (0-9) is held, the device is a finger on the screen; once a frame the
// gesture step follows those touches, runs the recognisers over them and
// performs the gesture events (kind 13) they post, each with a map that game
// code reads through "event_data". Subtypes 0-12 go to the instances under
// the gesture, subtype + 64 to every instance whose object has it.
//
// Times are microseconds of Timing_Time; positions are window pixels, and
// distances and speeds are measured in inches through the display's DPI.
#pragma once
#include <cstdint>
#include <vector>

#include "input/input_state.h"

constexpr int32_t EVENT_GESTURE = 13;
constexpr int32_t GESTURE_GLOBAL = 64;  // added to a subtype for its global event

enum GestureSubtype : int32_t {
    GESTURE_TAP = 0,
    GESTURE_DOUBLE_TAP = 1,
    GESTURE_DRAG_START = 2,
    GESTURE_DRAGGING = 3,
    GESTURE_DRAG_END = 4,
    GESTURE_FLICK = 5,
    GESTURE_PINCH_START = 6,
    GESTURE_PINCH_IN = 7,
    GESTURE_PINCH_OUT = 8,
    GESTURE_PINCH_END = 9,
    GESTURE_ROTATE_START = 10,
    GESTURE_ROTATING = 11,
    GESTURE_ROTATE_END = 12,
};

// The thresholds the gesture builtins set and read.
struct GestureSettings {
    int64_t dragTime = 160000;
    float dragDistance = 0.1f;
    float flickSpeed = 2.0f;
    int64_t doubleTapTime = 100000;
    float doubleTapDistance = 0.1f;
    float pinchDistance = 0.1f;
    float pinchAngleTowards = 45.0f;
    float pinchAngleAway = 45.0f;
    float oppositeAngle = 45.0f;  // fixed
    int64_t rotateTime = 160000;
    float rotateAngle = 5.0f;
    bool tapCount = true;
};
extern GestureSettings Gesture_Settings;

// ---- touches
struct TouchSample {
    int64_t time;
    int32_t x, y;           // window pixels
    float xInch, yInch;     // the same in inches
    float velocityX, velocityY;  // inches per second
};

constexpr int TOUCH_RING_SIZE = 64;

struct TouchPoint {
    int32_t device = 0;
    int32_t id = 0;
    TouchSample start{};
    TouchSample samples[TOUCH_RING_SIZE]{};
    // Empty when equal; the newest sample sits just before write.
    int32_t write = 0, read = 0;
    bool released = false;
    int64_t releaseTime = -1;

    // Appends a sample, dropping the oldest when the ring is full.
    void AddSample(int64_t now, int32_t x, int32_t y);
    bool Empty() const { return write == read; }
    // Null when the ring is empty.
    const TouchSample* Newest() const;
    // The sample before the newest one, null when there is none.
    const TouchSample* Previous() const;
};

// Samples new positions of the held touches, marks released ones (freed in
// the next frame) and starts a touch for each newly held device.
void Touch_Update(int64_t now);
// The touch with that id, null when it is gone.
TouchPoint* Touch_Find(int32_t id);
std::vector<TouchPoint*>& Touch_List();
void Touch_FreeAll();

// The raw window position of a pointer device (0 outside 0-10), and a window
// length in inches.
int32_t Gesture_RawX(int32_t device);
int32_t Gesture_RawY(int32_t device);
float Gesture_InchesX(float pixels);
float Gesture_InchesY(float pixels);

// ---- recognisers
enum GestureKind : int32_t { GESTURE_KIND_UNKNOWN, GESTURE_KIND_TAP, GESTURE_KIND_DOUBLE_TAP, GESTURE_KIND_DRAG,
                             GESTURE_KIND_PINCH, GESTURE_KIND_ROTATE };

class CGesture {
public:
    CGesture(int32_t kind, int64_t now);
    virtual ~CGesture() = default;
    CGesture(const CGesture&) = delete;
    CGesture& operator=(const CGesture&) = delete;

    virtual void Update(int64_t now) = 0;
    virtual bool UsesDevice(int32_t) const { return false; }
    virtual bool UsesTouch(int32_t) const { return false; }
    virtual int32_t TouchCount() const { return 0; }

    // Queues a gesture event with this gesture's instance list as it is now.
    void Post(int32_t subtype, int32_t map);

    int32_t m_id;
    int32_t m_kind;
    std::vector<int32_t> m_instances;
    int32_t m_state = 0;  // -1: finished, removed at the end of the update walk
    int64_t m_startTime;
    int64_t m_lastUpdateTime;
};

class CSingleFingerGesture : public CGesture {
public:
    // Current and start position (x, y); the previous position starts at (0, 0).
    CSingleFingerGesture(int32_t kind, int32_t device, int64_t now, int32_t x, int32_t y);
    bool UsesDevice(int32_t device) const override { return device == m_device; }
    int32_t TouchCount() const override { return 1; }
    // Follows the device while its button 1 is held.
    virtual void TrackTouch(int64_t now);
    // The single-finger event map of a point and the point before it.
    virtual int32_t MakeEventMap(int32_t x, int32_t y, int32_t prevX, int32_t prevY, int64_t now);

protected:
    bool Held() const;
    float MoveInches() const;
    // A tap-family event: instances collected afresh at (x, y) for the subtype.
    void PostAt(int32_t subtype, int32_t x, int32_t y, int32_t prevX, int32_t prevY, int64_t now, const char* key,
                double value);

    int32_t m_device;
    int32_t m_view = -1;
    int32_t m_x, m_y;
    int32_t m_prevX = 0, m_prevY = 0;
    int32_t m_startX, m_startY;
    int32_t m_moveX = 0, m_moveY = 0;
    int32_t m_tapCount = 0;
};

class CGestureUnknown : public CSingleFingerGesture {
public:
    CGestureUnknown(int32_t device, int64_t now, int32_t x, int32_t y)
        : CSingleFingerGesture(GESTURE_KIND_UNKNOWN, device, now, x, y) {}
    void Update(int64_t now) override;
};

class CGestureTap : public CSingleFingerGesture {
public:
    CGestureTap(int32_t device, int64_t now, int32_t x, int32_t y, int32_t kind = GESTURE_KIND_TAP)
        : CSingleFingerGesture(kind, device, now, x, y) {}
    void Update(int64_t now) override;

private:
    void UpdateCounting(int64_t now);
};

class CGestureDoubleTap : public CGestureTap {
public:
    CGestureDoubleTap(int32_t device, int64_t now, int32_t x, int32_t y)
        : CGestureTap(device, now, x, y, GESTURE_KIND_DOUBLE_TAP) {}
    void Update(int64_t now) override;
};

class CGestureDrag : public CSingleFingerGesture {
public:
    CGestureDrag(int32_t device, int64_t now, int32_t x, int32_t y)
        : CSingleFingerGesture(GESTURE_KIND_DRAG, device, now, x, y) {}
    void Update(int64_t now) override;
};

// Pinch and rotate: two touches, followed by id.
class CTwoFingerGesture : public CGesture {
public:
    CTwoFingerGesture(int32_t kind, int64_t now, int32_t touch1, int32_t touch2);
    bool UsesDevice(int32_t device) const override;
    bool UsesTouch(int32_t touch) const override { return touch == m_touch1 || touch == m_touch2; }
    int32_t TouchCount() const override { return 2; }

protected:
    // The two-finger map; a pinch names its centre "midpoint", a rotate "pivot".
    int32_t MakeEventMap(bool pinch, double value1, double value2);

    int32_t m_touch1, m_touch2;
    float m_centreX = 0, m_centreY = 0;
    float m_start = 0, m_previous = 0;  // pinch: distances in inches; rotate: angles in radians
    float m_total = 0;                  // rotate: the angle turned so far
    int32_t m_view = -1;
};

class CGesturePinch : public CTwoFingerGesture {
public:
    CGesturePinch(int64_t now, int32_t touch1, int32_t touch2)
        : CTwoFingerGesture(GESTURE_KIND_PINCH, now, touch1, touch2) {}
    void Update(int64_t now) override;
};

class CGestureRotate : public CTwoFingerGesture {
public:
    CGestureRotate(int64_t now, int32_t touch1, int32_t touch2)
        : CTwoFingerGesture(GESTURE_KIND_ROTATE, now, touch1, touch2) {}
    void Update(int64_t now) override;
};

// The angle of the vector from a to b, in radians from the y axis, 0-2pi;
// false when the vector has no length.
bool Gesture_Angle(float ax, float ay, float bx, float by, float* angle);
// An angle difference wrapped into (-pi, pi].
float Gesture_WrapAngle(float difference);

// Appends a recogniser to the gesture list (it is updated in this frame when
// the update walk is running).
void Gesture_Add(CGesture* gesture);
int32_t Gesture_NextId();
// Collects the instances under window point (x, y) whose objects have the
// gesture event subtype; with append, the list is extended by those not in
// it yet.
void Gesture_FindInstances(int32_t x, int32_t y, int32_t subtype, std::vector<int32_t>* list, bool append);

// ---- events
struct GestureEvent {
    int32_t subtype;
    int32_t map;  // -1 when none
    std::vector<int32_t> instances;
    ~GestureEvent();
};
// The events posted in the current frame (freed at the start of the next).
const std::vector<GestureEvent*>& Gesture_PendingEvents();
// Performs the pending events in order, each with "event_data" set to its map.
void Gesture_DeliverEvents();
