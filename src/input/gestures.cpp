// The once-a-frame gesture step: touches, the recogniser list, the two-finger
// detectors and the delivery of the events the recognisers post.
#include "input/gestures.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "data/data.h"
#include "draw/draw.h"
#include "foundation/timing.h"
#include "input/input.h"
#include "objects/events.h"
#include "objects/instance.h"
#include "objects/object.h"
#include "objects/objects.h"
#include "runtime/runtime.h"
#include "script/script.h"

// Drives gesture handling from Gesture_Process, which runs in a fixed order: free the last step's
// events, update the touches, update the recognisers, deliver what they posted, drop the finished
// ones and then look for new gestures. Recognisers and events live in two lists that own them,
// g_gestures and g_pending. Recognisers found by the detectors at the end of a step get their
// first Update in the next one, while those added during the walk are updated at once.
GestureSettings Gesture_Settings;

namespace {

std::vector<CGesture*> g_gestures;
// Events stay here after delivery until the next step begins, so their maps can still be read in
// between.
std::vector<GestureEvent*> g_pending;
int32_t g_nextGestureId = 0;

constexpr float kPi = 3.14159265358979f;
constexpr float kRadiansPerDegree = 0.017453292f;

// Deleting an event also destroys its map, through the event's destructor.
void FreePendingEvents() {
    for (GestureEvent* e : g_pending) delete e;
    g_pending.clear();
}

struct Vec {
    float x, y;
};

float Length(Vec v) { return std::sqrt(v.x * v.x + v.y * v.y); }

// A touch's movement since its first sample, in inches.
Vec MovementSinceStart(const TouchPoint* t) {
    const TouchSample* s = t->Newest();
    if (!s) return {0.0f, 0.0f};
    // The start sample is stored apart from the ring, so a long touch that has pushed out its
    // oldest samples is still measured from where it began.
    return {s->xInch - t->start.xInch, s->yInch - t->start.yInch};
}

// Whether the pair may start a two-finger gesture of that kind: not when one
// of that kind already follows both, nor when any two-finger gesture follows
// exactly one of them.
bool PairFree(const TouchPoint* p, const TouchPoint* q, int32_t kind) {
    // With a pinch on touches 1 and 2, a rotate on 1 and 2 is allowed, a second pinch on them is
    // not, and 1 with 3 is refused for both kinds. Single-finger gestures do not count, so a
    // dragging finger can also join a pinch.
    for (const CGesture* g : g_gestures) {
        if (g->TouchCount() != 2) continue;
        const bool usesP = g->UsesTouch(p->id), usesQ = g->UsesTouch(q->id);
        if (usesP != usesQ) return false;
        if (usesP && usesQ && g->m_kind == kind) return false;
    }
    return true;
}

template <typename Visit>
void ForEachFreePair(int32_t kind, Visit visit) {
    std::vector<TouchPoint*>& touches = Touch_List();
    for (size_t i = 0; i < touches.size(); ++i) {
        for (size_t j = i + 1; j < touches.size(); ++j) {
            TouchPoint* p = touches[i];
            TouchPoint* q = touches[j];
            // Checked afresh for each pair, so a gesture the visitor has just added blocks
            // overlapping pairs later in the same pass.
            if (p->released || q->released || !PairFree(p, q, kind)) continue;
            visit(p, q);
        }
    }
}

void Gesture_StartSingle(int64_t now) {
    for (int32_t device = 0; device < IO_MaxDevices; ++device) {
        if (!IO_Button_Down(1, device)) continue;
        bool used = false;
        // Any recogniser counts, including a two-finger one, so a held device gets a new
        // single-finger recogniser just when nothing follows it.
        for (const CGesture* g : g_gestures) used = used || g->UsesDevice(device);
        if (!used) Gesture_Add(new CGestureUnknown(device, now, Gesture_RawX(device), Gesture_RawY(device)));
    }
}

// Directions are compared through cosines instead of angles: the default 45 degrees becomes about
// 0.707, and a larger dot product means a smaller angle.
void Gesture_DetectPinch(int64_t now) {
    const GestureSettings& s = Gesture_Settings;
    const float towards = std::cos(s.pinchAngleTowards * kRadiansPerDegree);
    const float away = std::cos(s.pinchAngleAway * kRadiansPerDegree);
    const float opposite = std::cos(s.oppositeAngle * kRadiansPerDegree);
    ForEachFreePair(GESTURE_KIND_PINCH, [&](TouchPoint* p, TouchPoint* q) {
        const Vec mp = MovementSinceStart(p), mq = MovementSinceStart(q);
        const float lp = Length(mp), lq = Length(mq);
        // One finger moving far enough is sufficient; the pair is passed over while both are
        // within the limit.
        if (lp <= s.pinchDistance && lq <= s.pinchDistance) return;
        const TouchSample* sp = p->Newest();
        const TouchSample* sq = q->Newest();
        Vec n = {sq->xInch - sp->xInch, sq->yInch - sp->yInch};
        const float ln = Length(n);
        n = ln > 0.0f ? Vec{n.x / ln, n.y / ln} : Vec{0.0f, 0.0f};
        const Vec up = lp > 0.0f ? Vec{mp.x / lp, mp.y / lp} : Vec{0.0f, 0.0f};
        const Vec uq = lq > 0.0f ? Vec{mq.x / lq, mq.y / lq} : Vec{0.0f, 0.0f};
        // Positive a means p moves towards q. The sign of b is flipped so that positive likewise
        // means q moves towards p; negative values mean moving apart.
        const float a = up.x * n.x + up.y * n.y;
        const float b = -(uq.x * n.x + uq.y * n.y);
        bool starts;
        if (lp < 0.001f || lq < 0.001f) {
            // One finger stays put: the other must move along the line between them.
            const float c = lq < 0.001f ? a : b;
            starts = c < -away || c > towards;
        } else {
            // Both fingers moved, so they must go in roughly opposite directions, by default more
            // than 135 degrees apart. With p on the left moving right and q moving left, the dot
            // product is -1 and a and b are both 1, so a pinch starts.
            if (up.x * uq.x + up.y * uq.y >= -opposite) return;
            starts = b > towards || b < -away || a > towards || a < -away;
        }
        if (starts) Gesture_Add(new CGesturePinch(now, p->id, q->id));
    });
}

void Gesture_DetectRotate(int64_t now) {
    const float minimum = Gesture_Settings.rotateAngle * kRadiansPerDegree;
    const int64_t window = Gesture_Settings.rotateTime;
    ForEachFreePair(GESTURE_KIND_ROTATE, [&](TouchPoint* p, TouchPoint* q) {
        if (p->Empty() || q->Empty()) return;
        // Walk both histories back together over the time window, adding up
        // how far the line between the fingers turned; a change of direction
        // ends the walk.
        int32_t i = (p->write + TOUCH_RING_SIZE - 1) % TOUCH_RING_SIZE;
        // The newest sample sits just before write; adding the ring size first keeps the index
        // from going negative, so a write of 0 gives 63.
        int32_t j = (q->write + TOUCH_RING_SIZE - 1) % TOUCH_RING_SIZE;
        float total = 0.0f, previous = 0.0f;
        bool havePrevious = false;
        int64_t reached = now;
        for (;;) {
            const TouchSample& a = p->samples[i];
            const TouchSample& b = q->samples[j];
            if (a.time < now - window && b.time < now - window) break;
            reached = a.time < b.time ? a.time : b.time;
            float angle;
            if (Gesture_Angle(a.xInch, a.yInch, b.xInch, b.yInch, &angle)) {
                if (havePrevious) {
                    const float next = total + Gesture_WrapAngle(angle - previous);
                    // A total of 0.05 that would become -0.01 stops the walk with 0.05 kept, so
                    // wobbling back and forth does not add up to a rotate.
                    if ((total > 0.0f && next < 0.0f) || (total < 0.0f && next > 0.0f)) break;
                    total = next;
                }
                previous = angle;
                havePrevious = true;
            }
            // Steps back whichever finger has the later sample, or both when the times are equal,
            // so the samples compared stay close in time although the two rings fill
            // independently.
            const bool stepP = a.time >= b.time, stepQ = b.time >= a.time;
            // Read marks the oldest sample, so stepping past it would pick up stale slots.
            if ((stepP && i == p->read) || (stepQ && j == q->read)) break;
            if (stepP) i = (i + TOUCH_RING_SIZE - 1) % TOUCH_RING_SIZE;
            if (stepQ) j = (j + TOUCH_RING_SIZE - 1) % TOUCH_RING_SIZE;
        }
        // The walk must have compared a sample at least as old as the window, so a touch that has
        // just begun cannot start a rotate. The sign is dropped because either direction counts;
        // the default minimum is 5 degrees.
        if (reached <= now - window && std::fabs(total) > minimum) {
            Gesture_Add(new CGestureRotate(now, p->id, q->id));
        }
    });
}

}  // namespace

// The cosine alone cannot tell left from right, so a negative x mirrors the result: (0, 1) gives
// 0, (1, 0) gives pi/2 and (-1, 0) gives 3pi/2. On false the output is left untouched.
bool Gesture_Angle(float ax, float ay, float bx, float by, float* angle) {
    const float wx = bx - ax, wy = by - ay;
    const float length = std::sqrt(wx * wx + wy * wy);
    if (!(length > 0.0f)) return false;
    float c = wy / length;
    // Rounding can push the quotient slightly past 1, where acos would return NaN.
    c = c > 1.0f ? 1.0f : (c < -1.0f ? -1.0f : c);
    *angle = std::acos(c);
    if (wx < 0.0f) *angle = 2.0f * kPi - *angle;
    return true;
}

// A difference of 3.5 becomes about -2.78, the shorter way round; the loops also bring back
// differences of several turns.
float Gesture_WrapAngle(float difference) {
    while (difference > kPi) difference -= 2.0f * kPi;
    while (difference <= -kPi) difference += 2.0f * kPi;
    return difference;
}

CGesture::CGesture(int32_t kind, int64_t now)
    : m_id(Gesture_NextId()), m_kind(kind), m_startTime(now), m_lastUpdateTime(now) {}

// The event takes over the map, so a map is to be posted once and not destroyed by the caller. The
// instance list is copied, so later changes to it leave this event alone.
void CGesture::Post(int32_t subtype, int32_t map) {
    GestureEvent* e = new GestureEvent();
    e->subtype = subtype;
    e->map = map;
    e->instances = m_instances;
    g_pending.push_back(e);
}

GestureEvent::~GestureEvent() {
    if (map != -1) DsMap_Destroy(map);  // takes "DsMutex" itself
}

int32_t Gesture_NextId() { return g_nextGestureId++; }

// The list takes ownership; the recogniser must come from new, as it is deleted when finished.
void Gesture_Add(CGesture* gesture) { g_gestures.push_back(gesture); }

const std::vector<GestureEvent*>& Gesture_PendingEvents() { return g_pending; }

void Gesture_FindInstances(int32_t x, int32_t y, int32_t subtype, std::vector<int32_t>* list, bool append) {
    if (!append) list->clear();
    const size_t before = list->size();
    int32_t roomX = x, roomY = y;
    GR_Window_WindowToRoom(x, y, &roomX, &roomY);
    const float px = static_cast<float>(roomX), py = static_cast<float>(roomY);
    Event_WalkEligible(EVENT_GESTURE, subtype, Event_TakeStamp(), [&](CInstance* instance) {
        if (!instance->CollisionPoint(true, px, py)) return;
        // Looks for duplicates just among the entries from before this call, counting on the walk
        // to visit an instance once.
        for (size_t k = 0; k < before; ++k) {
            if ((*list)[k] == instance->i_id) return;
        }
        list->push_back(instance->i_id);
    });
}

void Gesture_DeliverEvents() {
    for (size_t n = 0; n < g_pending.size(); ++n) {
        const GestureEvent* e = g_pending[n];
        const int64_t stamp = Event_TakeStamp();
        Event_SetCurrentData(e->map);
        // Ids are looked up again at delivery because an earlier handler may have destroyed or
        // deactivated the instance; the stamp leaves out instances created after this event's
        // delivery began.
        for (int32_t id : e->instances) {
            CInstance* instance = Instance_Find(id);
            if (!instance || (instance->i_flags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED))) continue;
            if (instance->i_creationStamp > stamp) continue;
            if (!instance->i_object || !instance->i_object->HasEvent(EVENT_GESTURE, e->subtype)) continue;
            Perform_Event_Instance(instance, instance, EVENT_GESTURE, e->subtype);
        }
        // A tap, 0, is also sent as 64 and a rotate end, 12, as 76, after the instances under the
        // gesture had their turn.
        const int32_t global = e->subtype + GESTURE_GLOBAL;
        Event_WalkEligible(EVENT_GESTURE, global, stamp, [global](CInstance* instance) {
            Perform_Event_Instance(instance, instance, EVENT_GESTURE, global);
        });
        Event_SetCurrentData(-1);
    }
}

void Gesture_Process() {
    if (!Game_LayerEra) return;
    FreePendingEvents();
    const int64_t now = Timing_Time();
    Touch_Update(now);
    // Recognisers started during the walk are updated in this frame too.
    for (size_t i = 0; i < g_gestures.size(); ++i) {
        // The pointer is copied out because an Update may add a recogniser and make the vector
        // reallocate; the loop rereads the size for the same reason.
        CGesture* g = g_gestures[i];
        g->Update(now);
        g->m_lastUpdateTime = now;
    }
    Gesture_DeliverEvents();
    // Compacts in place and keeps the order, which decides the order in which events are posted.
    size_t kept = 0;
    for (CGesture* g : g_gestures) {
        if (g->m_state == -1) {
            delete g;
            continue;
        }
        g_gestures[kept++] = g;
    }
    g_gestures.resize(kept);
    // Runs after the removal, so a device whose recogniser just finished can get a new one in this
    // same frame.
    Gesture_StartSingle(now);
    Gesture_DetectPinch(now);
    Gesture_DetectRotate(now);
}

// Both lists are left empty, so a second call finds nothing to delete twice.
void Gesture_FreeAll() {
    for (CGesture* g : g_gestures) delete g;
    g_gestures.clear();
    FreePendingEvents();
    // The touches go too, so that nothing outlives the runner.
    Touch_FreeAll();
}
