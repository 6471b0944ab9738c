// The game builtins built so far: motion and paths of the caller, finding,
// counting, creating, copying, changing and destroying instances,
// activation, room requests, ending or restarting the game, and the
// geometry tests. Collision queries and moves (builtins_collision.cpp),
// motion planning (builtins_motion_planning.cpp) and saving the game join
// them in their own files.
//
// Handlers read only the arguments they were passed: a missing argument
// reads as 0, false or an empty list.
#include <cmath>
#include <cstdint>

#include "assets/assets.h"
#include "foundation/memory_manager.h"
#include "foundation/timing.h"
#include "objects/builtins_collision.h"
#include "objects/builtins_motion_planning.h"
#include "objects/events.h"
#include "objects/instance.h"
#include "objects/object.h"
#include "objects/objects.h"
#include "runtime/runtime.h"
#include "script/array.h"
#include "script/code.h"
#include "script/coercion.h"
#include "script/function_table.h"
#include "script/runtime_error.h"
#include "script/script.h"
#include "script/value.h"

// F_GameEnd asks this before it requests an end, so that a call made while one is already running
// does not start another.
bool Command_GameEndRunning();

namespace {

// The id value that stands for no instance. instance_find, instance_create_layer and instance_copy
// give it on failure, while instance_create and instance_create_depth give -1.
constexpr int32_t kNoone = -4;

// An instance counts as live when it is neither destroyed nor deactivated. Null is accepted and is
// not live, so callers can pass self or other unchecked. Both flags can be set while the instance
// still stands in a room list, which is why the loops below test it even after walking a list.
bool Live(const CInstance* instance) {
    return instance && !(instance->i_flags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED));
}

// Argument readers that give a default for an argument that was not passed.

// An instance as a script value: its id, or in instance-reference mode the
// instance itself (null when there is none).
void SetInstanceResult(RValue* result, CInstance* instance, double none) {
    // In this mode `none` is ignored: a failed lookup gives a null object whatever number the
    // handler passed.
    if (Game_CollectorOn) {
        RValue_SetObject(result, instance);
        return;
    }
    RValue_SetReal(result, instance ? instance->i_id : none);
}

}  // namespace

// ---------------------------------------------------------------- destroying

void Instance_Destroy(CInstance* self, CInstance* other, int32_t designator, bool perf) {
    // The walk steps on before it acts on an instance, because the events run here can destroy or
    // change that instance. The Live test then comes after the step, so instances that an earlier
    // event in the same walk destroyed or deactivated are passed over.
    InstanceIterator it;
    InstanceIterator::Start(&it, designator, self, other, 0);
    for (CInstance* instance = InstanceIterator::Current(&it); instance; instance = InstanceIterator::Current(&it)) {
        InstanceIterator::Next(&it);
        if (!Live(instance)) continue;
        // With perf the whole job goes to Command_InstanceDestroy. Without it, only the clean-up
        // event runs here, then the instance is flagged and counted.
        if (perf) {
            Command_InstanceDestroy(instance);
        } else {
            // The clean-up event runs before the flag is set, so its code still sees the instance
            // as live.
            Perform_Event_Instance(instance, instance, EVENT_CLEANUP, 0);
            // The instance is only marked and counted here, not freed, so pointers held by the
            // iterator or a caller stay usable after this loop.
            instance->i_flags |= INSTANCE_DESTROYED;
            ++Run_DestroyedCount;
        }
    }
}

// ---------------------------------------------------------------- typed entry points

void Instance_MotionSet(CInstance* instance, float direction, float speed) {
    // Direction is set first and speed second; a null instance makes the call do nothing.
    if (!instance) return;
    instance->SetDirection(direction);
    instance->SetSpeed(speed);
}

// Stops at the first live match. Deactivated instances do not count, so an object whose instances
// are all deactivated reads as not existing.
bool Instance_Exists(CInstance* self, CInstance* other, int32_t designator) {
    InstanceIterator it;
    InstanceIterator::Start(&it, designator, self, other, 0);
    for (CInstance* at = InstanceIterator::Current(&it); at; at = InstanceIterator::Current(&it)) {
        InstanceIterator::Next(&it);
        if (Live(at)) return true;
    }
    return false;
}

// Designators -1 (self) and -2 (other) name one instance, so the answer is 1 or 0 straight from
// Live. Any other value, an object index for example, is counted by Command_InstanceNumber.
int32_t Instance_Number(CInstance* self, CInstance* other, int32_t designator) {
    if (designator == -2) return Live(other) ? 1 : 0;
    if (designator == -1) return Live(self) ? 1 : 0;
    return Command_InstanceNumber(designator);
}

// Counts from 0 over live instances only. If the walk meets A, B and C and B is deactivated, n = 0
// gives A, n = 1 gives C and n = 2 gives null. A negative n never equals the counter, so it gives
// null after a full walk. Self and other are passed as null, since the search has no caller.
CInstance* Instance_FindNth(int32_t designator, int32_t n) {
    InstanceIterator it;
    InstanceIterator::Start(&it, designator, nullptr, nullptr, 0);
    int32_t seen = 0;
    for (CInstance* at = InstanceIterator::Current(&it); at; at = InstanceIterator::Current(&it)) {
        InstanceIterator::Next(&it);
        if (!Live(at)) continue;
        if (seen++ == n) return at;
    }
    return nullptr;
}

// For callers that want a plain number: -1 means that no instance was created, whatever the
// collector mode.
int32_t Instance_CreateId(int32_t objectIndex, float x, float y) {
    CInstance* instance = Command_InstanceCreate(objectIndex, x, y);
    return instance ? instance->i_id : -1;
}

// Reuses the loop of Instance_Destroy for one instance: it is passed as self, and designator -1
// means self. It is also passed as other. Null, destroyed or deactivated instances are left alone.
void Instance_DestroyOne(CInstance* instance, bool perf) {
    if (!Live(instance)) return;
    Instance_Destroy(instance, instance, -1, perf);
}

// Needs a source instance and a current room, and gives null without them. The copy is built at
// the source's position, filled from it, filed in the room and only then sent its events, so event
// code finds it already in the room.
CInstance* Instance_Copy(CInstance* self, bool perf) {
    if (!self || !Room_Current()) return nullptr;
    const int32_t id = Objects_Host.Room_NextInstanceId();
    CInstance* copy = new CInstance(id, self->i_objectIndex, false, self->i_x, self->i_y);
    if (!copy) return nullptr;
    copy->CopyFrom(self, true);
    // Set again after CopyFrom, so that the copy ends with the new id and not the source's.
    copy->i_id = id;
    // Neither on a layer nor in the collision index yet: the room files it.
    copy->i_flags &= ~(INSTANCE_ON_LAYER | INSTANCE_IN_COLLISION_TREE);
    Objects_Host.Room_InsertInstance(copy);
    // The pre-create event comes before the create event, and INSTANCE_CREATED is set once both
    // have run. Without perf the copy gets neither event, and this function leaves that flag as it
    // came.
    if (perf) {
        Perform_Event_Instance(copy, copy, EVENT_PRECREATE, 0);
        Perform_Event_Instance(copy, copy, EVENT_CREATE, 0);
        copy->i_flags |= INSTANCE_CREATED;
    }
    return copy;
}

// Looks only at instances whose activation changed and which now count as live, that is, those
// waiting in the pending list after being switched on. An instance matches by its own object or
// through an ancestor, so asking for a parent object also finds its children.
bool Instance_AnyPendingActive(int32_t objectIndex) {
    for (int32_t i = 0; i < Run_ActivationChangedList.count; ++i) {
        CInstance* at = Run_ActivationChangedList.items[i];
        if (!Live(at)) continue;
        if (at->i_objectIndex == objectIndex || (at->i_object && at->i_object->HasAncestor(objectIndex))) return true;
    }
    return false;
}

// ---------------------------------------------------------------- activation

namespace {

// A snapshot of instances, rebuilt at every request so that it always shows
// the lists as they stand.
struct Snapshot {
    // Storage is kept between requests and only grows; `count` says how many of the `capacity`
    // slots hold entries. The pointers are borrowed, so freeing the block does not touch the
    // instances.
    CInstance** items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;

    // Forgets the entries but keeps the block, so the next request can refill it without
    // allocating.
    void Clear() { count = 0; }
    void Append(CInstance* instance) {
        if (count >= capacity) {
            // Capacity goes 32, 64, 128 and so on, so the 33rd append is the first that has to
            // move to a larger block.
            const int32_t grown = capacity > 0 ? capacity * 2 : 32;
            void* block = ZV_REALLOC(items, static_cast<uint64_t>(grown) * sizeof(CInstance*));
            if (!block) return;
            items = static_cast<CInstance**>(block);
            capacity = grown;
        }
        items[count++] = instance;
    }
};

// One shared buffer for each direction. A reference returned by ActiveSnapshot or InactiveSnapshot
// shows new contents after the next call of the same function, so use it up before asking again.
Snapshot g_activeSnapshot;
Snapshot g_inactiveSnapshot;

// Not simply the opposite of Live: a destroyed instance is neither live nor deactivated, so
// activation requests cannot bring it back. Unlike Live, this one needs a non-null pointer.
bool Deactivated(const CInstance* at) {
    return (at->i_flags & INSTANCE_DEACTIVATED) && !(at->i_flags & INSTANCE_DESTROYED);
}

// Collects the instances that count as active by their flags. Working from a copy lets the callers
// change flags and the pending list without disturbing the walk over the room's linked lists.
Snapshot& ActiveSnapshot() {
    Snapshot& s = g_activeSnapshot;
    s.Clear();
    RoomInstanceList* active = Objects_Host.Room_CurrentActiveList();
    for (CInstance* at = active ? active->head : nullptr; at; at = at->i_next)
        if (Live(at)) s.Append(at);
    // A request changes the flag at once, but the instance can still stand in its former list.
    // While changes are pending, the inactive list may therefore hold instances already switched
    // on. For example, one activated and then covered by instance_deactivate_all in the same event
    // is found here and switched off again.
    if (Run_ActivationChangedList.count > 0) {
        RoomInstanceList* inactive = Objects_Host.Room_CurrentInactiveList();
        for (CInstance* at = inactive ? inactive->head : nullptr; at; at = at->i_next)
            if (Live(at)) s.Append(at);
    }
    // Slot 0 belongs to the active snapshot and slot 1 to the inactive one. Each is cleared when
    // its snapshot has just been rebuilt.
    Instance_ActiveSetChanged[0] = false;
    return s;
}

// The mirror of ActiveSnapshot: the inactive list is always read, and the active list only while
// changes are pending, to catch instances switched off but not yet moved.
Snapshot& InactiveSnapshot() {
    Snapshot& s = g_inactiveSnapshot;
    s.Clear();
    if (Run_ActivationChangedList.count > 0) {
        RoomInstanceList* active = Objects_Host.Room_CurrentActiveList();
        for (CInstance* at = active ? active->head : nullptr; at; at = at->i_next)
            if (Deactivated(at)) s.Append(at);
    }
    RoomInstanceList* inactive = Objects_Host.Room_CurrentInactiveList();
    for (CInstance* at = inactive ? inactive->head : nullptr; at; at = at->i_next)
        if (Deactivated(at)) s.Append(at);
    Instance_ActiveSetChanged[1] = false;
    return s;
}

// The one step shared by most requests below: note the instance as changed and set its flag. The
// pending list takes an instance once, so switching it off and on again leaves one entry, and its
// flag holds the last state asked for.
void SetActivation(CInstance* instance, bool deactivated) {
    PendingList_AddOnce(&Run_ActivationChangedList, instance);
    instance->SetDeactivated(deactivated);
}

// Edges are stored as room coordinates, not as a size. `inside` picks which side of the edges a
// request acts on: true for instances that touch the region, false for those wholly outside it.
struct Region {
    float left, top, right, bottom;
    bool inside;
};

// The box is brought up to date first: a sprite or position change since the
// last collision pass leaves it stale (all zero for a new instance).
bool BoxOutside(const Region& r, CInstance* at) {
    if (at->i_flags & INSTANCE_BBOX_DIRTY) at->ComputeBoundingBox(true);
    // The comparisons are strict, so a box that only touches an edge is not outside. With r.left =
    // 100, a box whose right edge is 100 still counts as touching, and one ending at 99 is
    // outside.
    return r.left > at->i_bboxRight || r.top > at->i_bboxBottom || at->i_bboxTop > r.bottom ||
           at->i_bboxLeft > r.right;
}

// Comparing with != covers both modes. With inside true, a touching box gives false != true, so it
// is chosen; with inside false, a box beyond the edges gives true != false, so that one is chosen
// instead.
bool DeactivateTest(const Region& r, CInstance* at) { return BoxOutside(r, at) != r.inside; }

// Same choice as DeactivateTest, but an instance with neither a valid sprite nor a valid mask has
// no shape to give it a box, so its position is tested as a point. The edges again count as
// inside.
bool ActivateTest(const Region& r, CInstance* at) {
    bool outside;
    if (Sprite_Exists(at->i_spriteIndex) || Sprite_Exists(at->i_maskIndex)) {
        outside = BoxOutside(r, at);
    } else {
        outside = r.left > at->i_x || r.top > at->i_y || at->i_x > r.right || at->i_y > r.bottom;
    }
    return outside != r.inside;
}

// The script passes left, top, width and height. Arguments 10, 20, 100, 50 become the edges 10,
// 20, 110 and 70. The fifth argument is the inside flag.
Region ReadRegion(int argc, RValue* args) {
    Region r;
    r.left = ZVArgFloat(argc, args, 0);
    r.top = ZVArgFloat(argc, args, 1);
    r.right = r.left + ZVArgFloat(argc, args, 2);
    r.bottom = r.top + ZVArgFloat(argc, args, 3);
    r.inside = ZVArgBool(argc, args, 4);
    return r;
}

// Called after a region pass has finished: the caller may have been switched off like any other
// instance and is switched back on here. It acts only if the caller is now deactivated and not
// destroyed, so an active caller is not queued for nothing.
void KeepCallerActive(CInstance* self, bool notme) {
    if (self && notme && (self->i_flags & INSTANCE_DEACTIVATED) && !(self->i_flags & INSTANCE_DESTROYED))
        SetActivation(self, false);
}

// The first row of an array argument (empty for any other value or a
// missing argument).
const RefArrayRow* FirstRow(int argc, RValue* args, int i) {
    // Null stands for an empty list, and ListMatches takes it as matching nothing. The pointer
    // reaches into the script's own array, so it is only for use during the call.
    if (i >= argc || RValue_Kind(&args[i]) != VALUE_ARRAY || !args[i].arr) return nullptr;
    const RefArray* array = args[i].arr;
    return array->rowCount > 0 && array->rows ? &array->rows[0] : nullptr;
}

// An entry may be an object index, an instance id or the index of an ancestor object; one hit is
// enough. Entries that are not numbers, such as strings, are skipped and do not end the search.
bool ListMatches(const RefArrayRow* row, const CInstance* at) {
    if (!row || !row->elements) return false;
    for (int32_t i = 0; i < row->length; ++i) {
        const RValue* element = &row->elements[i];
        const uint32_t kind = RValue_Kind(element);
        if (kind != VALUE_REAL && kind != VALUE_INT32 && kind != VALUE_INT64 && kind != VALUE_BOOL) continue;
        const double v = RValue_AsReal(element);
        if (v == at->i_objectIndex || v == at->i_id) return true;
        const int32_t index = static_cast<int32_t>(v);
        if (Object_Exists(index) && at->i_object && at->i_object->HasAncestor(index)) return true;
    }
    return false;
}

void F_InstanceDeactivateAll(RValue*, CInstance* self, CInstance*, int argc, RValue* args) {
    const bool notme = ZVArgBool(argc, args, 0);
    Snapshot& s = ActiveSnapshot();
    for (int32_t i = 0; i < s.count; ++i) SetActivation(s.items[i], true);
    // The snapshot includes the caller, so it is switched off with the rest and then on again when
    // notme is set. It ends active, with a single entry in the pending list.
    if (self && notme && !(self->i_flags & INSTANCE_DESTROYED)) SetActivation(self, false);
}

void F_InstanceDeactivateObject(RValue*, CInstance* self, CInstance* other, int argc, RValue* args) {
    // Uses a snapshot of its own and not the shared one, as the instances come from a designator.
    // All matches are gathered before any flag changes, so the iterator never walks over instances
    // that this request has already altered. There is no notme here: a designator that covers the
    // caller switches it off too.
    Snapshot collected;
    InstanceIterator it;
    InstanceIterator::Start(&it, ZVArgInt32(argc, args, 0), self, other, 0);
    for (CInstance* at = InstanceIterator::Current(&it); at; at = InstanceIterator::Current(&it)) {
        InstanceIterator::Next(&it);
        if (Live(at)) collected.Append(at);
    }
    for (int32_t i = 0; i < collected.count; ++i) collected.items[i]->SetDeactivated(true);
    for (int32_t i = 0; i < collected.count; ++i) PendingList_AddOnce(&Run_ActivationChangedList, collected.items[i]);
    // The local block has no destructor to release it, so it is freed here; the instances
    // themselves are not owned.
    ZV_FREE(collected.items);
}

void F_InstanceDeactivateRegion(RValue*, CInstance* self, CInstance*, int argc, RValue* args) {
    const Region r = ReadRegion(argc, args);
    Snapshot& s = ActiveSnapshot();
    for (int32_t i = 0; i < s.count; ++i)
        if (DeactivateTest(r, s.items[i])) SetActivation(s.items[i], true);
    KeepCallerActive(self, ZVArgBool(argc, args, 5));
}

void F_InstanceActivateAll(RValue*, CInstance*, CInstance*, int, RValue*) {
    Snapshot& s = InactiveSnapshot();
    // The flag is tested again because SetActivation changes it as the loop runs; an instance
    // already switched on is passed over.
    for (int32_t i = 0; i < s.count; ++i)
        if (Deactivated(s.items[i])) SetActivation(s.items[i], false);
}

void F_InstanceActivateObject(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    // The number decides the route: -3 means all, -2 other, -1 self, values from INSTANCE_ID_BASE
    // up one instance by id, and anything else an object index, which also covers instances of its
    // descendants.
    const int32_t id = ZVArgInt32(argc, args, 0);
    if (id == -3) {
        F_InstanceActivateAll(result, self, other, argc, args);
    } else if (id == -2 || id == -1) {
        CInstance* target = id == -2 ? other : self;
        // Self and other are queued even if they are already active; only null and destroyed ones
        // are left out. The id and object routes below require the deactivated state.
        if (target && !(target->i_flags & INSTANCE_DESTROYED)) SetActivation(target, false);
    } else if (id >= INSTANCE_ID_BASE) {
        CInstance* target = Instance_IdMap.Find(id);
        if (target && Deactivated(target)) SetActivation(target, false);
    } else {
        Snapshot& s = InactiveSnapshot();
        for (int32_t i = 0; i < s.count; ++i) {
            CInstance* at = s.items[i];
            if (!Deactivated(at)) continue;
            if (at->i_objectIndex == id || (at->i_object && at->i_object->HasAncestor(id))) SetActivation(at, false);
        }
    }
}

void F_InstanceActivateRegion(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const Region r = ReadRegion(argc, args);
    Snapshot& s = InactiveSnapshot();
    for (int32_t i = 0; i < s.count; ++i)
        if (Deactivated(s.items[i]) && ActivateTest(r, s.items[i])) SetActivation(s.items[i], false);
}

// Registered with 5 arguments but reads 8: the lists and notme of a shorter
// call read as empty and false.
void F_InstanceDeactivateRegionSpecial(RValue*, CInstance* self, CInstance*, int argc, RValue* args) {
    // Arguments 0 to 4 give the region, 5 is notme, 6 the list to keep and 7 the list to force
    // off.
    const Region r = ReadRegion(argc, args);
    const RefArrayRow* keep = FirstRow(argc, args, 6);
    const RefArrayRow* force = FirstRow(argc, args, 7);
    Snapshot& s = ActiveSnapshot();
    for (int32_t i = 0; i < s.count; ++i) {
        CInstance* at = s.items[i];
        // The order of tests sets the priority. An instance in the force list goes off wherever it
        // stands, even if it is also in the keep list; one only in the keep list stays as it is;
        // the region decides for the others. KeepCallerActive runs last, so with notme the caller
        // stays active even when forced.
        if (ListMatches(force, at)) SetActivation(at, true);
        else if (ListMatches(keep, at)) continue;
        else if (DeactivateTest(r, at)) SetActivation(at, true);
    }
    KeepCallerActive(self, ZVArgBool(argc, args, 5));
}

// ---------------------------------------------------------------- motion and paths

void F_MotionSet(RValue*, CInstance* self, CInstance*, int argc, RValue* args) {
    Instance_MotionSet(self, ZVArgFloat(argc, args, 0), ZVArgFloat(argc, args, 1));
}

void F_MotionAdd(RValue*, CInstance* self, CInstance*, int argc, RValue* args) {
    // Adds to the caller's present motion, where motion_set replaces direction and speed.
    if (self) self->AddMotion(ZVArgFloat(argc, args, 0), ZVArgFloat(argc, args, 1));
}

void F_DistanceToPoint(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    // Without a caller the result is left untouched.
    if (!self) return;
    if (self->i_flags & INSTANCE_BBOX_DIRTY) self->ComputeBoundingBox(true);
    const double x = argc > 0 ? ZVGetReal(args, 0) : 0.0;
    const double y = argc > 1 ? ZVGetReal(args, 1) : 0.0;
    // Distance to the nearest point of the bounding box, not to the instance's position. On each
    // axis the gap is 0 while the point lies between the edges. With a box from 10 to 20 on both
    // axes, the point (23, 24) gives gaps 3 and 4 and so 5; (23, 15) gives 3; a point inside gives
    // 0.
    const double dx = x < self->i_bboxLeft ? x - self->i_bboxLeft : x > self->i_bboxRight ? x - self->i_bboxRight : 0.0;
    const double dy = y < self->i_bboxTop ? y - self->i_bboxTop : y > self->i_bboxBottom ? y - self->i_bboxBottom : 0.0;
    RValue_SetReal(result, std::sqrt(dx * dx + dy * dy));
}

void F_PathStart(RValue*, CInstance* self, CInstance*, int argc, RValue* args) {
    if (!self) return;
    // The script's order is path, speed, end action, absolute. The last is passed on reversed, so
    // leaving it out hands StartPath true.
    self->StartPath(ZVArgInt32(argc, args, 0), !ZVArgBool(argc, args, 3), ZVArgInt32(argc, args, 2), ZVArgFloat(argc, args, 1),
                    1.0f, 0.0f);
}

void F_PathEnd(RValue*, CInstance* self, CInstance*, int, RValue*) {
    // Path index -1 with zero speed stands for no path.
    if (self) self->StartPath(-1, false, 0, 0.0f, 1.0f, 0.0f);
}

// ---------------------------------------------------------------- instances

void F_InstanceFind(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetInstanceResult(result, Instance_FindNth(ZVArgInt32(argc, args, 0), ZVArgInt32(argc, args, 1)), kNoone);
}

void F_InstanceExists(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    RValue_SetReal(result, Instance_Exists(self, other, ZVArgInt32(argc, args, 0)) ? 1 : 0);
}

void F_InstanceNumber(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    RValue_SetReal(result, Instance_Number(self, other, ZVArgInt32(argc, args, 0)));
}

void F_InstanceCreate(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // The script gives x, y, object, while the command wants the object first.
    SetInstanceResult(result, Command_InstanceCreate(ZVArgInt32(argc, args, 2), ZVArgFloat(argc, args, 0), ZVArgFloat(argc, args, 1)),
                      -1);
}

void F_InstanceCreateDepth(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // The script gives x, y, depth, object; the command takes them as object, depth, x, y.
    SetInstanceResult(result,
                      Command_InstanceCreateDepth(ZVArgInt32(argc, args, 3), ZVArgInt32(argc, args, 2), ZVArgFloat(argc, args, 0),
                                                  ZVArgFloat(argc, args, 1)),
                      -1);
}

// A string names the layer; anything else is a layer id.
void F_InstanceCreateLayer(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const int32_t objectIndex = ZVArgInt32(argc, args, 3);
    const float x = ZVArgFloat(argc, args, 0), y = ZVArgFloat(argc, args, 1);
    CInstance* instance = nullptr;
    // Only the low 24 bits of the kind are compared, so bits set above them do not hide a string.
    // If the layer argument is missing, the call falls through to the id form with layer 0.
    if (argc > 2 && (args[2].kind & 0xFFFFFF) == VALUE_STRING)
        instance = Command_InstanceCreateLayerNamed(objectIndex, ZVGetString(args, 2), x, y);
    else
        instance = Command_InstanceCreateLayer(objectIndex, ZVArgInt32(argc, args, 2), x, y);
    SetInstanceResult(result, instance, kNoone);
}

void F_InstanceCopy(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    CInstance* copy = Instance_Copy(self, ZVArgBool(argc, args, 0));
    RValue_SetReal(result, copy ? copy->i_id : kNoone);
}

void F_InstanceChange(RValue*, CInstance* self, CInstance*, int argc, RValue* args) {
    Command_InstanceChange(self, ZVArgInt32(argc, args, 0), ZVArgBool(argc, args, 1));
}

void F_InstanceDestroy(RValue*, CInstance* self, CInstance* other, int argc, RValue* args) {
    // With no arguments the caller is destroyed with its full events. One argument picks the
    // target, and only an explicit false as the second leads to the clean-up-only route in
    // Instance_Destroy.
    const int32_t designator = argc >= 1 ? ZVGetInt32(args, 0) : -1;
    const bool perf = argc >= 2 ? ZVGetBool(args, 1) : true;
    Instance_Destroy(self, other, designator, perf);
}

void F_InstanceIdGet(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_SetReal(result, Instance_IdAt(ZVArgInt32(argc, args, 0)));
}

// ---------------------------------------------------------------- rooms and game control

void F_RoomGoto(RValue*, CInstance*, CInstance*, int argc, RValue* args) { Command_RoomGoto(ZVArgInt32(argc, args, 0)); }
void F_RoomGotoPrevious(RValue*, CInstance*, CInstance*, int, RValue*) { Command_RoomGotoPrevious(); }
void F_RoomGotoNext(RValue*, CInstance*, CInstance*, int, RValue*) { Command_RoomGotoNext(); }

void F_RoomPrevious(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const int32_t room = ZVArgInt32(argc, args, 0);
    // A room that does not exist and the first room both give -1. These are checked first, so
    // Room_Previous is asked only about an existing room that is not the first.
    RValue_SetReal(result, !Objects_Host.Room_Exists(room) || room == Objects_Host.Room_First()
                               ? -1
                               : Objects_Host.Room_Previous(room));
}

void F_RoomNext(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const int32_t room = ZVArgInt32(argc, args, 0);
    // Same rule at the other end: the last room has no next one and gives -1.
    RValue_SetReal(result, !Objects_Host.Room_Exists(room) || room == Objects_Host.Room_Last()
                               ? -1
                               : Objects_Host.Room_Next(room));
}

void F_RoomRestart(RValue*, CInstance*, CInstance*, int, RValue*) { Command_RoomRestart(); }
void F_GameEndBuiltin(RValue*, CInstance*, CInstance*, int argc, RValue* args) { F_GameEnd(argc, args); }
void F_GameRestart(RValue*, CInstance*, CInstance*, int, RValue*) { Command_GameRestart(); }
// The saves and loads report their own failures; none sets a result.
void F_GameLoad(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    // Without an argument the host is handed a null name and not an empty string; game_save does
    // the same.
    Objects_Host.LoadGame_FromFile(argc >= 1 ? ZVGetString(args, 0) : nullptr);
}
void F_GameSave(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    Objects_Host.SaveGame_ToFile(argc >= 1 ? ZVGetString(args, 0) : nullptr);
}
void F_GameSaveBuffer(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    Objects_Host.SaveGame_ToBuffer(ZVArgInt32(argc, args, 0));
}
void F_GameLoadBuffer(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    Objects_Host.LoadGame_FromBuffer(ZVArgInt32(argc, args, 0));
}
void F_TransitionStub(RValue* result, CInstance*, CInstance*, int, RValue*) { RValue_SetReal(result, -1); }

// A negative duration sleeps not at all.
void F_Sleep(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const int32_t ms = ZVArgInt32(argc, args, 0);
    // The script counts in milliseconds and the sleep takes a unit a thousand times finer: 250
    // becomes 250000. Widening to 64 bits comes before the multiplication, since 3000000 ms would
    // already overflow 32 bits.
    if (ms > 0) Timing_Sleep(static_cast<int64_t>(ms) * 1000);
}

// ---------------------------------------------------------------- geometry

void F_PointInRectangle(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // The geometry handlers share one shape: copy a fixed number of arguments into floats, then
    // call the matching test. Coordinates are thereby cut to float precision, and missing ones are
    // 0.
    float a[6];
    for (int i = 0; i < 6; ++i) a[i] = ZVArgFloat(argc, args, i);
    RValue_SetReal(result, Geom_PointInRectangle(a[0], a[1], a[2], a[3], a[4], a[5]) ? 1 : 0);
}

void F_PointInTriangle(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    float a[8];
    for (int i = 0; i < 8; ++i) a[i] = ZVArgFloat(argc, args, i);
    RValue_SetReal(result, Geom_PointInTriangle(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]) ? 1 : 0);
}

void F_PointInCircle(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    float a[5];
    for (int i = 0; i < 5; ++i) a[i] = ZVArgFloat(argc, args, i);
    RValue_SetReal(result, Geom_PointInCircle(a[0], a[1], a[2], a[3], a[4]) ? 1 : 0);
}

void F_RectangleInRectangle(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    float a[8];
    for (int i = 0; i < 8; ++i) a[i] = ZVArgFloat(argc, args, i);
    // Passed on as the number the test gives, not turned into 0 or 1 as the point tests are. The
    // two rectangle handlers after this one do the same.
    RValue_SetReal(result, Geom_RectangleInRectangle(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]));
}

void F_RectangleInTriangle(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    float a[10];
    for (int i = 0; i < 10; ++i) a[i] = ZVArgFloat(argc, args, i);
    RValue_SetReal(result, Geom_RectangleInTriangle(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9]));
}

void F_RectangleInCircle(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    float a[7];
    for (int i = 0; i < 7; ++i) a[i] = ZVArgFloat(argc, args, i);
    RValue_SetReal(result, Geom_RectangleInCircle(a[0], a[1], a[2], a[3], a[4], a[5], a[6]));
}

}  // namespace

// The exit code is stored before the check for a running end, so a second call cannot start
// another end but can still change the code. Without an argument, Run_ExitCode keeps its value.
void F_GameEnd(int argc, RValue* args) {
    if (argc >= 1 && args) Run_ExitCode = ZVGetInt32(args, 0);
    if (Command_GameEndRunning()) return;
    Command_GameEnd();
}

// The family's names in their registration order. The collision and
// placement handlers live in builtins_collision.cpp, the motion-planning
// ones in builtins_motion_planning.cpp.
void Game_RegisterFunctions() {
    // The last parameter is the argument count under which the name is registered. Keep it in step
    // with what the handler reads when changing either, and keep the order of the calls, which
    // fixes each name's place.
    Function_Add("move_random", F_MoveRandom, 2);
    Function_Add("place_free", F_PlaceFree, 2);
    Function_Add("place_empty", F_PlaceEmpty, 2);
    Function_Add("place_meeting", F_PlaceMeeting, 3);
    Function_Add("place_snapped", F_PlaceSnapped, 2);
    Function_Add("move_snap", F_MoveSnap, 2);
    Function_Add("move_towards_point", F_MoveTowardsPoint, 3);
    Function_Add("move_contact", F_MoveContact, 1);
    Function_Add("move_contact_solid", F_MoveContactSolid, 2);
    Function_Add("move_contact_all", F_MoveContactAll, 2);
    Function_Add("move_outside_solid", F_MoveOutsideSolid, 2);
    Function_Add("move_outside_all", F_MoveOutsideAll, 2);
    // move_bounce is a second name for move_bounce_solid: both use the same handler.
    Function_Add("move_bounce", F_MoveBounceSolid, 1);
    Function_Add("move_bounce_solid", F_MoveBounceSolid, 1);
    Function_Add("move_bounce_all", F_MoveBounceAll, 1);
    Function_Add("move_wrap", F_MoveWrap, 3);
    Function_Add("motion_set", F_MotionSet, 2);
    Function_Add("motion_add", F_MotionAdd, 2);
    Function_Add("distance_to_point", F_DistanceToPoint, 2);
    Function_Add("distance_to_object", F_DistanceToObject, 1);
    Function_Add("path_start", F_PathStart, 4);
    Function_Add("path_end", F_PathEnd, 0);
    Function_Add("mp_linear_step", F_MpLinearStep, 4);
    Function_Add("mp_linear_path", F_MpLinearPath, 5);
    Function_Add("mp_linear_step_object", F_MpLinearStepObject, 4);
    Function_Add("mp_linear_path_object", F_MpLinearPathObject, 5);
    Function_Add("mp_potential_settings", F_MpPotentialSettings, 4);
    Function_Add("mp_potential_step", F_MpPotentialStep, 4);
    Function_Add("mp_potential_path", F_MpPotentialPath, 6);
    Function_Add("mp_potential_step_object", F_MpPotentialStepObject, 4);
    Function_Add("mp_potential_path_object", F_MpPotentialPathObject, 6);
    Function_Add("mp_grid_create", F_MpGridCreate, 6);
    Function_Add("mp_grid_destroy", F_MpGridDestroy, 1);
    Function_Add("mp_grid_clear_all", F_MpGridClearAll, 1);
    Function_Add("mp_grid_clear_cell", F_MpGridClearCell, 3);
    Function_Add("mp_grid_clear_rectangle", F_MpGridClearRectangle, 5);
    Function_Add("mp_grid_add_cell", F_MpGridAddCell, 3);
    Function_Add("mp_grid_get_cell", F_MpGridGetCell, 3);
    Function_Add("mp_grid_add_rectangle", F_MpGridAddRectangle, 5);
    Function_Add("mp_grid_add_instances", F_MpGridAddInstances, 3);
    Function_Add("mp_grid_path", F_MpGridPath, 7);
    Function_Add("mp_grid_draw", F_MpGridDraw, 1);
    Function_Add("mp_grid_to_ds_grid", F_MpGridToDsGrid, 1);
    Function_Add("collision_point", F_CollisionPoint, 5);
    Function_Add("collision_point_list", F_CollisionPointList, 7);
    Function_Add("collision_rectangle", F_CollisionRectangle, 7);
    Function_Add("collision_rectangle_list", F_CollisionRectangleList, 9);
    Function_Add("collision_circle", F_CollisionCircle, 6);
    Function_Add("collision_circle_list", F_CollisionCircleList, 8);
    Function_Add("collision_ellipse", F_CollisionEllipse, 7);
    Function_Add("collision_ellipse_list", F_CollisionEllipseList, 9);
    Function_Add("collision_line", F_CollisionLine, 7);
    Function_Add("collision_line_list", F_CollisionLineList, 9);
    Function_Add("instance_find", F_InstanceFind, 2);
    Function_Add("instance_exists", F_InstanceExists, 1);
    Function_Add("instance_number", F_InstanceNumber, 1);
    Function_Add("instance_position", F_InstancePosition, 3);
    Function_Add("instance_position_list", F_InstancePositionList, 4);
    Function_Add("instance_nearest", F_InstanceNearest, 3);
    Function_Add("instance_furthest", F_InstanceFurthest, 3);
    Function_Add("instance_place", F_InstancePlace, 3);
    Function_Add("instance_place_list", F_InstancePlaceList, 5);
    Function_Add("instance_create", F_InstanceCreate, 3);
    Function_Add("instance_create_depth", F_InstanceCreateDepth, 4);
    Function_Add("instance_create_layer", F_InstanceCreateLayer, 4);
    Function_Add("instance_copy", F_InstanceCopy, 1);
    Function_Add("instance_change", F_InstanceChange, 2);
    // A count of -1 is used for the builtins that take a varying number of arguments. The handler
    // looks at argc itself, here for none, one or two; game_end does so for its optional exit
    // code.
    Function_Add("instance_destroy", F_InstanceDestroy, -1);
    Function_Add("position_empty", F_PositionEmpty, 2);
    Function_Add("position_meeting", F_PositionMeeting, 3);
    Function_Add("position_destroy", F_PositionDestroy, 2);
    Function_Add("position_change", F_PositionChange, 4);
    Function_Add("instance_id_get", F_InstanceIdGet, 1);
    Function_Add("instance_deactivate_all", F_InstanceDeactivateAll, 1);
    Function_Add("instance_deactivate_object", F_InstanceDeactivateObject, 1);
    Function_Add("instance_deactivate_region", F_InstanceDeactivateRegion, 6);
    Function_Add("instance_activate_all", F_InstanceActivateAll, 0);
    Function_Add("instance_activate_object", F_InstanceActivateObject, 1);
    Function_Add("instance_activate_region", F_InstanceActivateRegion, 5);
    Function_Add("instance_deactivate_region_special", F_InstanceDeactivateRegionSpecial, 5);
    Function_Add("room_goto", F_RoomGoto, 1);
    Function_Add("room_goto_previous", F_RoomGotoPrevious, 0);
    Function_Add("room_goto_next", F_RoomGotoNext, 0);
    Function_Add("room_previous", F_RoomPrevious, 1);
    Function_Add("room_next", F_RoomNext, 1);
    Function_Add("room_restart", F_RoomRestart, 0);
    Function_Add("game_end", F_GameEndBuiltin, -1);
    Function_Add("game_restart", F_GameRestart, 0);
    Function_Add("game_load", F_GameLoad, 1);
    Function_Add("game_save", F_GameSave, 1);
    Function_Add("game_save_buffer", F_GameSaveBuffer, 1);
    Function_Add("game_load_buffer", F_GameLoadBuffer, 1);
    Function_Add("transition_define", F_TransitionStub, 2);
    Function_Add("transition_exists", F_TransitionStub, 1);
    Function_Add("sleep", F_Sleep, 1);
    Function_Add("point_in_rectangle", F_PointInRectangle, 6);
    Function_Add("point_in_triangle", F_PointInTriangle, 8);
    Function_Add("point_in_circle", F_PointInCircle, 5);
    Function_Add("rectangle_in_rectangle", F_RectangleInRectangle, 8);
    Function_Add("rectangle_in_triangle", F_RectangleInTriangle, 10);
    Function_Add("rectangle_in_circle", F_RectangleInCircle, 7);
}
