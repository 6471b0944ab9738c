// The event passes of the frame step: step events, alarms, timelines, the
// outside-room and boundary events, the asynchronous pass; the per-instance
// work at the start of the step and the instance parts of the deferred pass.
#include "core/event_passes.h"

#include <algorithm>
#include <cmath>

#include "assets/assets.h"
#include "core/game_file.h"
#include "core/runner_state.h"
#include "core/timeline.h"
#include "foundation/memory_manager.h"
#include "foundation/timing.h"
#include "data/async_requests.h"
#include "io/io.h"
#include "io/net.h"
#include "objects/events.h"
#include "objects/instance.h"
#include "objects/object.h"
#include "objects/objects.h"
#include "rooms/room.h"
#include "rooms/rooms.h"
#include "script/script.h"

namespace {

constexpr int32_t kOtherOutsideRoom = 0;
constexpr int32_t kOtherIntersectBoundary = 1;
constexpr int32_t kOtherAnimationEnd = 7;


// A mask alone is enough: an instance without a sprite of its own can still have a box.
bool HasShape(const CInstance* instance) {
    return Sprite_Exists(instance->i_spriteIndex) || Sprite_Exists(instance->i_maskIndex);
}

// A box read by the room and view events is brought up to date first: a
// move in this step marks it out of date without recomputing it.
void FreshBox(CInstance* instance) {
    if (instance->i_flags & INSTANCE_BBOX_DIRTY) instance->ComputeBoundingBox(true);
}

// With a shape, its box is read (and brought up to date first).
bool HasFreshShape(CInstance* instance) {
    if (!HasShape(instance)) return false;
    FreshBox(instance);
    return true;
}

// Moves the image index on by one frame, wraps it at either end of the animation and then performs
// Animation End. Without a sprite the index still advances by the image speed, but nothing wraps
// and no event is performed.
void AdvanceImage(CInstance* instance) {
    // Only a skeleton instance's index needs the out-of-line read.
    const float index = instance->i_skeleton ? instance->GetImageIndex() : instance->i_imageIndex;
    const CSprite* sprite = Sprite_Data(instance->i_spriteIndex);
    float i = index;
    if (Game_LayerEra && sprite) {
        // Layer-era sprites carry their own playback speed: frames per game
        // frame (kind 1), else frames per second of the game's frame rate.
        const float s = instance->i_imageSpeed, p = sprite->m_playbackSpeed;
        // At a playback speed of 15 frames a second, a game rate of 60 and an image speed of 1,
        // the index moves by 15 / 60 = 0.25 a frame. With kind 1 the same 15 would be 15 images a
        // frame.
        if (sprite->m_speedType == 1) {
            i = index + s * p;
        } else {
            const float f = static_cast<float>(Game_FrameTimer.GetFPS());
            // A frame rate of 0 leaves the index where it is instead of dividing by it.
            if (f != 0.0f) i = index + (p / f) * s;
        }
    } else {
        i = index + instance->i_imageSpeed;
    }
    // A plain sprite's frame count is read here; a skeleton's needs its state.
    const float n = !sprite ? 0.0f
                    : sprite->m_kind == SPRITE_KIND_SKELETON ? instance->GetImageNumber()
                                                             : static_cast<float>(sprite->m_numFrames);
    bool ended = false;
    // Without images there is no animation to end.
    if (n > 0.0f) {
        // The fraction survives the wrap: with 10 images, 9.5 plus 1 gives 10.5 and becomes 0.5.
        // Running backwards, -0.25 becomes 9.75.
        if (i >= n) {
            i -= n;
            ended = true;
        } else if (i < 0.0f) {
            i += n;
            ended = true;
        }
    }
    // Stored before the event is performed, so the event sees the wrapped index and a value it
    // sets is not overwritten here.
    instance->i_imageIndex = i;
    // The event table lists every object whose events include Animation End
    // (inherited ones too): with none listed there is nothing to look up.
    if (ended && Object_EventLists[EVENT_OTHER][kOtherAnimationEnd].count > 0)
        Perform_Event_Instance(instance, instance, EVENT_OTHER, kOtherAnimationEnd);
}

}  // namespace

// Records the position and path position each instance starts the step with, and advances its
// image. The two results tell the caller whether any instance has a running timeline or a path.
// Both are false when there is no active list.
void Instance_StepPrevious(bool* anyTimeline, bool* anyPath) {
    *anyTimeline = false;
    *anyPath = false;
    RoomInstanceList* list = Room_CurrentActiveList();
    if (!list) return;
    CInstance* next = nullptr;
    for (CInstance* instance = list->head; instance; instance = next) {
        // The next instance is read first, because the Animation End event performed in
        // AdvanceImage may take this one out of the list.
        next = instance->i_next;
        instance->i_xprevious = instance->i_x;
        instance->i_yprevious = instance->i_y;
        if (instance->i_motion) {
            instance->i_motion->path_positionprevious = instance->i_motion->path_position;
            if (instance->i_motion->path_index >= 0) *anyPath = true;
        }
        AdvanceImage(instance);
        // Read after the image has advanced, so a timeline started by the Animation End event is
        // counted too.
        if (instance->i_flags & INSTANCE_TIMELINE_RUNNING) *anyTimeline = true;
    }
}

void Perform_Step_Events(int stage) {
    const int64_t stamp = Event_TakeStamp();
    // One record serves the whole walk and is passed by pointer, so what one instance's call
    // leaves in it is there for the next.
    EventFound found;
    Event_WalkEligibleWithObject(EVENT_STEP, stage, stamp, [stage, &found](CInstance* instance, CObject* object) {
        Perform_Event_OwnObjectFound(instance, object, EVENT_STEP, stage, &found);
    });
}

// Goes alarm by alarm, not instance by instance: alarm 0 of every eligible instance is handled
// before any alarm 1. A single stamp, taken before the first, applies to all of them.
void Perform_Alarms() {
    const int64_t stamp = Event_TakeStamp();
    for (int32_t alarm = 0; alarm < INSTANCE_ALARM_COUNT; ++alarm) {
        Event_WalkEligibleWithObject(EVENT_ALARM, alarm, stamp, [alarm](CInstance* instance, CObject* object) {
            // A count of 1 drops to 0 and performs the event. On the next pass 0 drops to -1,
            // which performs nothing and stays there. An alarm therefore fires once, unless it is
            // set again.
            if (instance->i_alarms[alarm] >= 0) --instance->i_alarms[alarm];
            if (instance->i_alarms[alarm] == 0) Perform_Event_OwnObject(instance, object, EVENT_ALARM, alarm);
        });
    }
}

// Performs the moments each running timeline passes in this step, then moves its position on. The
// moments run script that may change the instance, so the state is read again after them.
void Perform_Timelines() {
    const int64_t stamp = Event_TakeStamp();
    RoomInstanceList* list = Room_CurrentActiveList();
    if (!list) return;
    CInstance* next = nullptr;
    for (CInstance* instance = list->head; instance; instance = next) {
        next = instance->i_next;
        if (instance->i_flags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED)) continue;
        if (!(instance->i_flags & INSTANCE_TIMELINE_RUNNING)) continue;
        // An instance created after the pass began waits for the next one.
        if (instance->i_creationStamp > stamp) continue;
        CInstanceMotion* m = instance->i_motion;
        if (!m || m->timeline_index < 0) continue;
        const int32_t index = m->timeline_index;
        CTimeLine* timeline = TimeLine_Data(index);
        if (!timeline || timeline->MomentCount() <= 0) continue;

        const float p = m->timeline_position;
        const float q = m->timeline_positionprevious;
        const float v = m->timeline_speed;
        const float moved = p + v;
        // Forwards, the moments from p up to but not including p + v are performed. With p = 4 and
        // v = 1 a moment at 5 is not yet due; the next step covers 5 up to 6 and performs it once.
        if (v >= 0.0f) {
            // At speed 0 the range runs from the previous position to the current one, so moments
            // are still performed when script moves the position by hand. Afterwards both are
            // equal and the range is empty.
            const int32_t first = timeline->FirstMomentAtOrAfter(v == 0.0f ? q : p);
            const int32_t end = timeline->FirstMomentAtOrAfter(moved);
            for (int32_t k = first; k < end; ++k) TimeLine_PerformMoment(instance, instance, index, k);
        } else {
            // Backwards the range is turned round: the moment at p itself is included and the one
            // at p + v is left for the next step.
            const int32_t first = timeline->LastMomentAtOrBefore(p);
            const int32_t end = timeline->LastMomentAtOrBefore(moved);
            for (int32_t k = first; k > end; --k) TimeLine_PerformMoment(instance, instance, index, k);
        }
        // A moment may have ended the instance's record or moved the position.
        m = instance->i_motion;
        if (!m) continue;
        // The position moves on only if no moment changed it, so a jump made by script is kept.
        if (m->timeline_position == p) m->timeline_position = moved;
        m->timeline_positionprevious = p;
        if (instance->i_flags & INSTANCE_TIMELINE_LOOPS) {
            const float last = static_cast<float>(timeline->MomentTime(timeline->MomentCount() - 1));
            if (v >= 0.0f) {
                // Only a position beyond the last moment wraps. Landing exactly on it must not,
                // because that moment is due in the next step.
                if (m->timeline_position > last) m->timeline_position = 0.0f;
            } else if (m->timeline_position < 0.0f) {
                m->timeline_position = last;
            }
        }
    }
}

namespace {

// The area of a view for the view events: four corners, the integer box
// around them, and whether the view is rotated.
struct ViewArea {
    // False for a view that is missing or not visible. The other fields are not filled in then and
    // must not be read.
    bool present;
    bool rotated;
    // Used only when rotated is set. An upright view leaves the corners unfilled and is described
    // by the integer box alone.
    float cx[4], cy[4];
    int32_t left, top, right, bottom;
};

// Fills the area from the camera in the layer era and from the view's own rectangle otherwise. A
// rotated area gets both its corners and the upright box around them, which serves as a quick
// first test.
void ComputeViewArea(const RoomView* view, ViewArea* area) {
    area->present = true;
    area->rotated = false;
    if (Game_LayerEra) {
        // Views of layer rooms look through their cameras; no camera gives
        // an empty area.
        if (!Camera_GetViewCorners(view->cameraId, area->cx, area->cy)) {
            area->left = area->top = area->right = area->bottom = 0;
            return;
        }
        float minX = area->cx[0], maxX = area->cx[0], minY = area->cy[0], maxY = area->cy[0];
        for (int k = 1; k < 4; ++k) {
            minX = std::min(minX, area->cx[k]);
            maxX = std::max(maxX, area->cx[k]);
            minY = std::min(minY, area->cy[k]);
            maxY = std::max(maxY, area->cy[k]);
        }
        area->left = static_cast<int32_t>(minX);
        area->right = static_cast<int32_t>(maxX);
        area->top = static_cast<int32_t>(minY);
        area->bottom = static_cast<int32_t>(maxY);
        // Camera views take the edge tests even when they stand straight, since their area comes
        // as four corners.
        area->rotated = true;
        return;
    }
    const float a = view->angle;
    // With next to no angle the rectangle itself is the area. Its edges are rounded to the nearest
    // integer, whereas the box around a rotated view is cut towards zero.
    if (a <= 0.0001f) {
        area->left = static_cast<int32_t>(std::nearbyint(view->viewX));
        area->top = static_cast<int32_t>(std::nearbyint(view->viewY));
        area->right = static_cast<int32_t>(std::nearbyint(view->viewX + view->viewW));
        area->bottom = static_cast<int32_t>(std::nearbyint(view->viewY + view->viewH));
        return;
    }
    // Degrees to radians with the sign turned: an angle of 90 gives about -1.5708.
    const float r = -a * 0.017453292f;
    const float sn = std::sin(r), cs = std::cos(r);
    const float hw = view->viewW * 0.5f, hh = view->viewH * 0.5f;
    const float mx = view->viewX + hw, my = view->viewY + hh;
    // The corners go round the view in order. At an angle near 0 they are bottom left, bottom
    // right, top right and top left. EdgeValue takes its sign from this order, so reversing it
    // would swap inside and outside.
    area->cx[0] = mx - cs * hw + sn * hh;
    area->cy[0] = my + sn * hw + cs * hh;
    area->cx[1] = mx + cs * hw + sn * hh;
    area->cy[1] = my - sn * hw + cs * hh;
    area->cx[2] = mx + cs * hw - sn * hh;
    area->cy[2] = my - sn * hw - cs * hh;
    area->cx[3] = mx - cs * hw - sn * hh;
    area->cy[3] = my + sn * hw - cs * hh;
    float minX = area->cx[0], maxX = area->cx[0], minY = area->cy[0], maxY = area->cy[0];
    for (int k = 1; k < 4; ++k) {
        minX = std::min(minX, area->cx[k]);
        maxX = std::max(maxX, area->cx[k]);
        minY = std::min(minY, area->cy[k]);
        maxY = std::max(maxY, area->cy[k]);
    }
    area->left = static_cast<int32_t>(minX);
    area->right = static_cast<int32_t>(maxX);
    area->top = static_cast<int32_t>(minY);
    area->bottom = static_cast<int32_t>(maxY);
    area->rotated = true;
}

// Negative puts the point on the inner side of edge k.
float EdgeValue(const ViewArea& area, int k, float px, float py) {
    // The edge after corner 3 leads back to corner 0.
    const int n = (k + 1) % 4;
    // The cross product of the edge and the line from its start to the point. For a view 100 by 50
    // around the origin, edge 0 runs from (-50, 25) to (50, 25), and the centre gives 100 * (0 -
    // 25) = -2500, which is inside.
    return (area.cx[n] - area.cx[k]) * (py - area.cy[k]) - (area.cy[n] - area.cy[k]) * (px - area.cx[k]);
}

// Some edge has all four corners of the box on its outer side (or on it).
bool BoxOutsideAnEdge(const ViewArea& area, const CInstance* i) {
    // Finds boxes that overlap the upright box around a rotated view but lie past one of its
    // slanted edges, which BoxMissesArea cannot see.
    const float xs[4] = {float(i->i_bboxLeft), float(i->i_bboxRight), float(i->i_bboxRight), float(i->i_bboxLeft)};
    const float ys[4] = {float(i->i_bboxTop), float(i->i_bboxTop), float(i->i_bboxBottom), float(i->i_bboxBottom)};
    for (int k = 0; k < 4; ++k) {
        bool all = true;
        for (int c = 0; c < 4 && all; ++c) all = EdgeValue(area, k, xs[c], ys[c]) >= 0;
        if (all) return true;
    }
    return false;
}

// A corner lying exactly on an edge still counts as inside here, while BoxOutsideAnEdge counts it
// as outside.
bool BoxInsideEveryEdge(const ViewArea& area, const CInstance* i) {
    const float xs[4] = {float(i->i_bboxLeft), float(i->i_bboxRight), float(i->i_bboxRight), float(i->i_bboxLeft)};
    const float ys[4] = {float(i->i_bboxTop), float(i->i_bboxTop), float(i->i_bboxBottom), float(i->i_bboxBottom)};
    for (int k = 0; k < 4; ++k)
        for (int c = 0; c < 4; ++c)
            if (EdgeValue(area, k, xs[c], ys[c]) > 0) return false;
    return true;
}

// The comparisons are strict, so a box that only touches the area does not miss it.
bool BoxMissesArea(const ViewArea& area, const CInstance* i) {
    return i->i_bboxRight < area.left || i->i_bboxLeft > area.right || i->i_bboxBottom < area.top ||
           i->i_bboxTop > area.bottom;
}

bool EventListEmpty(int32_t kind, int32_t number) { return Object_EventLists[kind][number].count == 0; }

void PerformViewEvents(CRoom* room) {
    if (!room->m_viewsEnabled) return;
    // All areas are worked out before the first event is performed. An event that moves or hides a
    // view does not change the areas used in this pass.
    ViewArea areas[ROOM_VIEW_COUNT];
    for (int v = 0; v < ROOM_VIEW_COUNT; ++v) {
        areas[v].present = false;
        const RoomView* view = room->m_views[v];
        if (view && view->visible) ComputeViewArea(view, &areas[v]);
    }
    for (int v = 0; v < ROOM_VIEW_COUNT; ++v) {
        const ViewArea& area = areas[v];
        // Other events 40 and up are the outside events of the views, one number for each view.
        // All of these come before the first boundary event.
        const int32_t number = 40 + v;
        if (!area.present || EventListEmpty(EVENT_OTHER, number)) continue;
        Event_WalkEligible(EVENT_OTHER, number, Event_TakeStamp(), [&](CInstance* instance) {
            bool outside;
            if (HasFreshShape(instance)) {
                // The cheap box test decides most upright cases. The edge test is added only for a
                // rotated area, whose corners are filled in.
                outside = BoxMissesArea(area, instance) || (area.rotated && BoxOutsideAnEdge(area, instance));
            } else {
                const float x = instance->i_x, y = instance->i_y;
                outside = x < area.left || x > area.right || y < area.top || y > area.bottom;
                if (!outside && area.rotated) {
                    // Without a shape the instance's position stands in for the box. It must lie
                    // on the inner side of all four edges, and a point on an edge is outside.
                    for (int k = 0; k < 4 && !outside; ++k) outside = EdgeValue(area, k, x, y) >= 0;
                }
            }
            if (outside) Perform_Event_Instance(instance, instance, EVENT_OTHER, number);
        });
    }
    for (int v = 0; v < ROOM_VIEW_COUNT; ++v) {
        const ViewArea& area = areas[v];
        const int32_t number = 50 + v;
        if (!area.present || EventListEmpty(EVENT_OTHER, number)) continue;
        Event_WalkEligible(EVENT_OTHER, number, Event_TakeStamp(), [&](CInstance* instance) {
            // The boundary events need a box that reaches the view. Instances without a shape and
            // those wholly outside get none.
            if (!HasFreshShape(instance) || BoxMissesArea(area, instance)) return;
            bool perform;
            if (!area.rotated) {
                // Touching counts: with the right side of the view at 640, a box whose right side
                // is at 640 performs the event.
                perform = instance->i_bboxRight >= area.right || instance->i_bboxLeft <= area.left ||
                          instance->i_bboxBottom >= area.bottom || instance->i_bboxTop <= area.top;
            } else {
                // A box crosses the boundary of a rotated view when it is neither past one edge as
                // a whole nor inside all of them.
                perform = !BoxOutsideAnEdge(area, instance) && !BoxInsideEveryEdge(area, instance);
            }
            if (perform) Perform_Event_Instance(instance, instance, EVENT_OTHER, number);
        });
    }
}

}  // namespace

void Perform_Outside_And_View_Events() {
    CRoom* room = Run_CurrentRoom;
    if (!room) return;
    // Width and height are copied once, so an event that resizes the room does not affect the
    // tests of the room events in this pass.
    const float w = static_cast<float>(room->m_width);
    const float h = static_cast<float>(room->m_height);
    // Stands in for the box when an instance has no shape. Points on the border count as in the
    // room.
    auto pointIn = [w, h](const CInstance* i) { return i->i_x >= 0 && i->i_x <= w && i->i_y >= 0 && i->i_y <= h; };

    Event_WalkEligible(EVENT_OTHER, kOtherOutsideRoom, Event_TakeStamp(), [&](CInstance* instance) {
        bool touching;
        if (HasFreshShape(instance)) {
            touching = instance->i_bboxRight >= 0 && instance->i_bboxLeft <= w && instance->i_bboxBottom >= 0 &&
                       instance->i_bboxTop <= h;
        } else {
            touching = pointIn(instance);
        }
        if (touching) {
            // Coming back clears the mark, so leaving again performs the event again.
            instance->i_flags &= ~INSTANCE_OUTSIDE_ROOM;
            return;
        }
        // The mark makes this an event for the moment of leaving: it is performed once and not on
        // every step spent outside.
        if (!(instance->i_flags & INSTANCE_OUTSIDE_ROOM))
            Perform_Event_Instance(instance, instance, EVENT_OTHER, kOtherOutsideRoom);
        instance->i_flags |= INSTANCE_OUTSIDE_ROOM;
    });

    // No mark is kept here. The event is performed on each pass in which the instance is not
    // wholly inside the room, including when it is entirely outside.
    Event_WalkEligible(EVENT_OTHER, kOtherIntersectBoundary, Event_TakeStamp(), [&](CInstance* instance) {
        bool inside;
        if (HasFreshShape(instance)) {
            inside = instance->i_bboxLeft >= 0 && instance->i_bboxRight <= w && instance->i_bboxTop >= 0 &&
                     instance->i_bboxBottom <= h;
        } else {
            inside = pointIn(instance);
        }
        if (!inside) Perform_Event_Instance(instance, instance, EVENT_OTHER, kOtherIntersectBoundary);
    });

    PerformViewEvents(room);
}

void Perform_Async_Pass() { Async_ProcessRequests(); }

void Async_PerformEvent(int32_t number) {
    // Numbers outside 60 to 75, and 65 and 68 within it, are ignored. Event 68 has its own route
    // in Core_PerformNetworkingEvent.
    if (number < 60 || number > 75 || number == 65 || number == 68) return;
    Event_WalkEligible(EVENT_OTHER, number, Event_TakeStamp(), [number](CInstance* instance) {
        PerformEvent(instance, instance, instance->i_objectIndex, EVENT_OTHER, number);
    });
}

// Networking events run at once inside the network poll, on every instance
// of every object that has Other event 68, destroyed ones passed over.
void Core_PerformNetworkingEvent() {
    constexpr int32_t kNetworking = 68;
    const ObjectEventList& list = Object_EventLists[EVENT_OTHER][kNetworking];
    for (int32_t i = 0; i < list.count; ++i) {
        CObject* object = Object_Lookup(list.objects[i]);
        if (!object) continue;
        CObjectInstanceNode* next = nullptr;
        for (CObjectInstanceNode* node = object->m_instances.head; node; node = next) {
            // Read before the event is performed, because the event may remove this node from the
            // object's list.
            next = node->next;
            CInstance* instance = node->instance;
            // A node without an instance ends the walk for this object only, and the next object
            // in the event list is still handled.
            if (!instance) break;
            if (instance->i_flags & INSTANCE_DESTROYED) continue;
            PerformEvent(instance, instance, instance->i_objectIndex, EVENT_OTHER, kNetworking);
        }
    }
}

void Instance_RelinkPending() {
    // The count is read again on each turn, so entries added while relinking are handled too. The
    // list is not emptied here.
    for (int32_t i = 0; i < Run_ObjectChangedList.count; ++i) Run_ObjectChangedList.items[i]->RelinkInRoom();
}

// Applies the depth changes collected in Run_DepthChangedList to the order of the room's active
// instances. Without a current room nothing is done.
void Instance_ApplyDepthChanges() {
    CRoom* room = Run_CurrentRoom;
    if (!room) return;
    RoomInstanceList* list = &room->m_active;
    const InstancePendingList& changed = Run_DepthChangedList;
    // Layer-era rooms order by layers: the instance moves to its depth's layer.
    if (Game_LayerEra) {
        for (int32_t i = 0; i < changed.count; ++i) Room_UpdateInstanceLayerDepth(changed.items[i]);
        return;
    }
    // Which listed instances were taken out; kept between frames so the
    // pass does not allocate once it has grown.
    static uint8_t* taken = nullptr;
    static int32_t takenCapacity = 0;
    if (changed.count > takenCapacity) {
        void* grown = ZV_REALLOC(taken, static_cast<uint64_t>(changed.count));
        // If the block cannot grow, nothing has been unlinked yet, so the active list stays whole
        // and only keeps its old order.
        if (!grown) return;
        taken = static_cast<uint8_t*>(grown);
        takenCapacity = changed.count;
    }
    // Take every listed active instance out first, then put each back by its
    // new depth in list order.
    for (int32_t i = 0; i < changed.count; ++i) {
        CInstance* instance = changed.items[i];
        // The block is kept between frames and still holds earlier marks, so each entry is reset
        // before it can be skipped below.
        taken[i] = 0;
        if (instance->i_flags & INSTANCE_DEACTIVATED) continue;
        // Only an instance that is in the list may be unlinked: it has a predecessor or is the
        // head. One with neither is left out of both steps.
        if (!(instance->i_prev != nullptr || list->head == instance)) continue;
        RoomInstanceList_Unlink(list, instance);
        taken[i] = 1;
    }
    // This has to wait until all are out. An instance still linked at its old place but already
    // carrying its new depth would break the order that the insertion goes by.
    for (int32_t i = 0; i < changed.count; ++i)
        if (taken[i]) room->LinkActiveByDepth(changed.items[i]);
}
