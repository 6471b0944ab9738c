// Starting and ending rooms: the running copies, persistent rooms kept in
// their slots, and persistent instances carried from one room to the next.
#include <cstdlib>

#include "runtime/runtime.h"
#include "objects/events.h"
#include "foundation/memory_manager.h"
#include "objects/objects.h"
#include "objects/object.h"
#include "rooms/layer.h"
#include "rooms/room.h"
#include "rooms/rooms.h"
#include "script/code.h"
#include "objects/instance.h"
#include "script/script.h"
#include "script/script_object.h"
#include "script/value.h"
#include "script/runtime_error.h"


namespace {

// The persistent instances on their way to the next room: copies made when
// the previous room ended.
struct CarryList {
    // Entries in use. Slot i of copies and slot i of layerNames describe the same instance, so the
    // two arrays are filled and cleared together.
    int32_t count;
    // Slots allocated in both arrays. It is raised after both have grown, so it holds for the
    // shorter one too.
    int32_t capacity;
    // Owned by the list: a copy is deleted once it has been placed, or by Room_FreeCarried.
    CInstance** copies;
    // The name of each copy's layer (a private copy), null when none.
    char** layerNames;
};
// Filled near the end of Room_End and emptied by PlaceCarried in the next Room_Start, so it
// outlives the room in between.
CarryList g_carried = {0, 0, nullptr, nullptr};

// Takes ownership of the copy. The layer name is duplicated, because the layer that owns the text
// may go away with its room before the copy is placed.
void CarryAppend(CInstance* copy, const char* layerName) {
    if (g_carried.count == g_carried.capacity) {
        // Capacity runs 0, 10, 20, 40 and so on.
        const int32_t capacity = g_carried.capacity > 0 ? g_carried.capacity * 2 : 10;
        void* grown = ZV_REALLOC(g_carried.copies, static_cast<uint64_t>(capacity) * sizeof(CInstance*));
        void* names = grown ? ZV_REALLOC(g_carried.layerNames, static_cast<uint64_t>(capacity) * sizeof(char*)) : nullptr;
        // Stored at once, even if the names array could not grow, because the old block may
        // already have been released by the reallocation. Capacity then stays as it was and the
        // next append tries to grow again.
        if (grown) g_carried.copies = static_cast<CInstance**>(grown);
        if (!names) {
            delete copy;
            return;
        }
        g_carried.layerNames = static_cast<char**>(names);
        g_carried.capacity = capacity;
    }
    g_carried.layerNames[g_carried.count] = layerName ? MemoryManager_CopyText(layerName) : nullptr;
    g_carried.copies[g_carried.count++] = copy;
}

// The layer a carried copy returns to: its layer of that name, made at the
// copy's depth when the room lacks it; -1 without a name.
int32_t CarriedLayerId(CRoom* room, const CInstance* copy, const char* name) {
    // -1 leaves the instance without a named layer; Room_End passes no name for an instance on a
    // dynamic layer or on none.
    if (!Game_LayerEra || !name) return -1;
    CLayer* layer = Room_GetLayerFromName(room, name);
    if (!layer) {
        // Converting a float outside the int32_t range is undefined, so the depth is tested first.
        // A depth of 300.7 gives layer depth 300, while 1e10 or NaN fails the test and gives 0.
        const float d = copy->i_depth;
        layer = CLayerManager::AddLayer(room, d > -2147483648.0f && d < 2147483648.0f ? static_cast<int32_t>(d) : 0,
                                        name);
    }
    return layer ? layer->m_id : -1;
}

// Walks the active list alone, so a deactivated instance with the same id is not a match. If ids
// repeat, the first in depth order wins.
CInstance* FindActive(CRoom* room, int32_t id) {
    for (CInstance* instance = room->m_active.head; instance; instance = instance->i_next)
        if (instance->i_id == id) return instance;
    return nullptr;
}

void Sweep(CRoom* room) { room->RemoveDestroyedInstances(); }

// Carried instances join the new room: a new instance with the carried
// state, or the room's own instance of the same id takes that state.
void PlaceCarried(CRoom* room) {
    for (int32_t i = 0; i < g_carried.count; ++i) {
        // Slots are cleared as they are used, and a null one is passed over.
        CInstance* copy = g_carried.copies[i];
        if (!copy) continue;
        const int32_t layerId = CarriedLayerId(room, copy, g_carried.layerNames[i]);
        CInstance* instance = FindActive(room, copy->i_id);
        if (!instance) {
            instance = new CInstance(copy->i_id, copy->i_objectIndex, false, copy->i_x, copy->i_y);
            if (instance) {
                instance->CopyFrom(copy, true);
                instance->CreatePhysicsFixture(room);
                instance->i_flags &= ~INSTANCE_ON_LAYER;
                // The layer id must be set before InsertInstance, which places the instance on its
                // layer.
                instance->i_layerId = layerId;
                room->InsertInstance(instance);
            }
        } else {
            // The room's instance leaves its present layer while i_layerId still names it; the
            // carried layer id replaces that value below.
            if (Game_LayerEra) Room_RemoveInstanceFromLayer(room, instance);
            instance->CopyFrom(copy, true);
            instance->CreatePhysicsFixture(room);
            instance->i_flags &= ~INSTANCE_ON_LAYER;
            instance->i_layerId = layerId;
            // This instance is already in the active list and the id map, so it needs a layer but
            // must not go through InsertInstance again.
            Room_PlaceInstanceOnLayer(room, instance);
        }
        if (instance) {
            // Tells PerformCreation to pass over this instance, so a carried one that replaced a
            // room entry does not get its creation events a second time.
            instance->i_flags |= INSTANCE_CARRIED;
            instance->i_flags &= ~INSTANCE_IN_COLLISION_TREE;
        }
        delete copy;
        g_carried.copies[i] = nullptr;
        ZV_FREE(g_carried.layerNames[i]);
        g_carried.layerNames[i] = nullptr;
    }
    // The arrays keep their capacity here; the next Room_End gives them back through
    // Room_FreeCarried.
    g_carried.count = 0;
}

// PreCreate, pre-create code, Create and creation code for every instance
// the room's copy built from its entries; carried instances are skipped.
void PerformCreation(CRoom* room) {
    // Works from recorded ids rather than the active list, because the events run here may create
    // or remove instances. An id that no longer resolves is passed over.
    for (int32_t i = 0; i < room->m_createdCount; ++i) {
        CInstance* instance = Instance_IdMap.Find(room->m_createdIds[i]);
        if (!instance) continue;
        if (instance->i_flags & INSTANCE_CARRIED) {
            // The flag has served its purpose for this start and is taken off again.
            instance->i_flags &= ~INSTANCE_CARRIED;
            continue;
        }
        // An earlier instance's event may have marked this one destroyed; it stays linked until
        // the sweep that follows in Room_Start.
        if (instance->i_flags & INSTANCE_DESTROYED) continue;
        RValue result;
        Perform_Event_Object(instance, instance, instance->i_objectIndex, EVENT_PRECREATE, 0);
        if (instance->i_preCreateCode) {
            RValue_SetUndefined(&result);
            Code_Execute(instance, instance, instance->i_preCreateCode, &result);
            RValue_Free(&result);
        }
        Perform_Event_Object(instance, instance, instance->i_objectIndex, EVENT_CREATE, 0);
        if (instance->i_creationCode) {
            RValue_SetUndefined(&result);
            Code_Execute(instance, instance, instance->i_creationCode, &result);
            RValue_Free(&result);
        }
        // Set after the creation code, so code that runs during the steps above still sees the
        // flag as it was before.
        instance->i_flags |= INSTANCE_CREATED;
    }
    // The ids serve one start. A persistent room that is entered again does not come through here.
    ZV_FREE(room->m_createdIds);
    room->m_createdIds = nullptr;
    room->m_createdCount = 0;
}

// Room creation code belongs to no object's event, so the three event globals are set aside while
// it runs and put back afterwards.
void RunCreationCode(CRoom* room) {
    const int32_t savedObject = Event_CurrentObject;
    const int32_t savedType = Event_CurrentType;
    const int32_t savedNumber = Event_CurrentNumber;
    Event_CurrentObject = -1;
    Event_CurrentType = -2;
    Event_CurrentNumber = -1;
    RValue result;
    RValue_SetUndefined(&result);
    if (Game_CollectorOn && Global_Object) {
        Code_ExecuteOn(Global_Object, Global_Object, room->m_creationCode, &result);
    } else {
        // Without the global object the code still needs an instance to run on. This one is not
        // linked into the room and is deleted right after, so variables set on it do not last.
        CInstance* temporary = new CInstance(0, 0, false, 0.0f, 0.0f);
        Code_Execute(temporary, temporary, room->m_creationCode, &result);
        delete temporary;
    }
    RValue_Free(&result);
    // A headless run is over once the first room's code has run.
    if (Run_Headless) exit(Run_ExitCode);
    Event_CurrentObject = savedObject;
    Event_CurrentType = savedType;
    Event_CurrentNumber = savedNumber;
}

}  // namespace

void Room_Start(int32_t index, bool gameStart) {
    // Cleared before any event runs, so a room change requested by the events or creation code
    // below is still set when this returns.
    New_Room = ROOM_REQUEST_NONE;
    // Every game start, a restart included, begins with empty particle tables.
    if (gameStart) Rooms_Host.Particle_InitTables();
    Rooms_Host.Effect_Clear();
    // A room order may name a room the list does not hold: no room starts.
    if (index < 0 || (!Room_Exists(index) && (index >= Run_RoomCopies.length || !Run_RoomCopies.rooms[index])))
        return;
    // Slots are indexed by room, so room 4 needs a length of 5. The length is tested again
    // afterwards in case the array could not grow.
    if (Run_RoomCopies.length < index + 1) RoomArray_SetLength(&Run_RoomCopies, index + 1);
    if (Run_RoomCopies.length < index + 1) return;
    Run_CurrentRoomIndex = index;
    CRoom* room = Run_RoomCopies.rooms[index];
    // True for a room built now, false for a persistent room still in its slot. It decides whether
    // creation events and room creation code run.
    const bool created = room == nullptr;
    if (room) {
        Run_CurrentRoom = room;
        room->m_detachedLoad = false;
        // Undoes the detaching done in Room_End: the instances stayed linked in the room but had
        // left their objects' lists and the id map.
        for (CInstance* instance = room->m_active.head; instance; instance = instance->i_next) {
            if (instance->i_object) instance->i_object->AddInstance(instance);
            Instance_IdMap.Insert(instance->i_id, instance);
            instance->i_flags &= ~INSTANCE_IN_COLLISION_TREE;
            Collision_MarkDirty(instance);
        }
        for (CInstance* instance = room->m_inactive.head; instance; instance = instance->i_next)
            instance->i_flags &= ~INSTANCE_IN_COLLISION_TREE;
        // Comes after the loops above, which clear the in-tree flag on active and inactive
        // instances alike.
        Collision_RebuildTree(true);
    } else {
        room = new CRoom();
        if (!room) return;
        // The slot and Run_CurrentRoom are set before the copy is filled, so whatever runs during
        // CopyFrom finds this room as the current one.
        Run_RoomCopies.rooms[index] = room;
        Run_CurrentRoom = room;
        room->CopyFrom(Room_Data(index), false, true);
    }
    if (Game_LayerEra) CameraManager_RoomStart();
    CLayerManager::PrepareRoom(room);
    Rooms_Host.ParticleSystem_RoomStart();
    Room_UpdateWindowSize();
    // Must come before PerformCreation: it sets the carried flag tested there, and Create events
    // can then already find the carried instances.
    PlaceCarried(room);
    if (created) PerformCreation(room);
    Sweep(room);
    if (gameStart) {
        // Sent at game start alone, after the Create events and before the room's creation code.
        Perform_Event_All(EVENT_OTHER, 2);
        Sweep(room);
    }
    if (created && room->m_creationCode) RunCreationCode(room);
    // Sent on each start that gets this far, including a return to a persistent room. The order is
    // creation events, number 2 at game start, room creation code, then number 4.
    Perform_Event_All(EVENT_OTHER, 4);
    Sweep(room);
}

void Room_End(bool gameEnding) {
    CRoom* room = Run_CurrentRoom;
    if (!room) return;
    CameraManager_RoomEnd(room);
    Sweep(room);
    // The pending request is hidden from the end events and put back afterwards. If New_Room is 3
    // on entry and an event below asks for room 5, it is 3 again when the events are done.
    const int savedRequest = New_Room;
    New_Room = ROOM_REQUEST_NONE;
    Perform_Event_All(EVENT_OTHER, 5);
    Sweep(room);
    if (gameEnding) {
        // Room_PerformCleanUp leaves persistent instances out, so they get their clean-up event
        // here, before number 3 is sent.
        room->CleanUpPersistentInstances();
        Perform_Event_All(EVENT_OTHER, 3);
        Sweep(room);
    }
    New_Room = savedRequest;

    // Starts from an empty list and releases the arrays left over from the previous change.
    Room_FreeCarried();
    for (CInstance* instance = room->m_active.head; instance; instance = instance->i_next) {
        const uint32_t f = instance->i_flags;
        if (!(f & INSTANCE_PERSISTENT) || (f & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED))) continue;
        // The copy keeps the id, which is how PlaceCarried recognises the room's own instance of
        // the same id.
        CInstance* copy = new CInstance(instance->i_id, instance->i_objectIndex, false, instance->i_x, instance->i_y);
        if (copy) {
            copy->CopyFrom(instance, false);
            copy->i_flags &= ~INSTANCE_ON_LAYER;
            const CLayer* layer = Room_GetLayerFromID(room, instance->i_layerId);
            // A name is carried instead of the layer id, since the next room has layers of its
            // own.
            CarryAppend(copy, layer && !layer->m_dynamic ? layer->m_name : nullptr);
        }
        // The copy lives on and the original goes. The count has to rise with the flag, because
        // the sweep does not look at the list while the count is zero.
        instance->i_flags |= INSTANCE_DESTROYED;
        ++Run_DestroyedCount;
    }
    Sweep(room);
    Instance_ActiveSetChanged[0] = Instance_ActiveSetChanged[1] = true;
    Rooms_Host.ParticleSystem_RoomEnd();

    if (room->m_persistent) {
        // A persistent room keeps its instances linked and allocated but takes them out of the
        // shared tables, so lookups from other rooms do not reach them. Room_Start puts them back.
        for (CInstance* instance = room->m_active.head; instance; instance = instance->i_next) {
            if (instance->i_flags & (INSTANCE_PERSISTENT | INSTANCE_DESTROYED | INSTANCE_DEACTIVATED)) continue;
            if (instance->i_object) instance->i_object->RemoveInstance(instance);
            Collision_RemoveInstance(instance);
            InstanceIdMap_Remove(instance);
            // Held across the removal so the instance still names its layer when the room is
            // entered again.
            const int32_t layerId = instance->i_layerId;
            Room_RemoveInstanceFromLayer(room, instance);
            instance->i_layerId = layerId;
        }
        CLayerManager::ReleaseRoomRuntime(room);
    } else {
        CLayerManager::ReleaseRoomRuntime(room);
        // The slot is cleared before the room is deleted, and only if it still holds this room;
        // otherwise Room_Start would take a dangling pointer for a stored persistent room.
        if (Run_CurrentRoomIndex >= 0 && Run_CurrentRoomIndex < Run_RoomCopies.length &&
            Run_RoomCopies.rooms[Run_CurrentRoomIndex] == room)
            Run_RoomCopies.rooms[Run_CurrentRoomIndex] = nullptr;
        delete room;
    }
    Run_CurrentRoom = nullptr;
    PendingList_Clear(&Run_ActivationChangedList);
}

void Room_EndGame() {
    // Runs the end events first, while the room is still whole. A room that is not persistent is
    // already gone from its slot when the loop starts.
    Room_End(true);
    // Every running copy goes, the persistent rooms left behind included;
    // each is made current while it is destroyed so its instances leave
    // cleanly.
    for (int32_t i = 0; i < Run_RoomCopies.length; ++i) {
        CRoom* room = Run_RoomCopies.rooms[i];
        // Emptied before the delete, so nothing reached from the destructor finds the room through
        // its slot.
        Run_RoomCopies.rooms[i] = nullptr;
        if (!room) continue;
        for (CInstance* instance = room->m_active.head; instance; instance = instance->i_next)
            InstanceIdMap_Remove(instance);
        Run_CurrentRoom = room;
        delete room;
    }
    RoomArray_SetLength(&Run_RoomCopies, 0);
    Run_CurrentRoom = nullptr;
    Run_CurrentRoomIndex = -1;
}

// Frees copies that were not placed along with the arrays. Capacity returns to 0, so the next
// CarryAppend allocates afresh.
void Room_FreeCarried() {
    for (int32_t i = 0; i < g_carried.count; ++i) {
        delete g_carried.copies[i];
        ZV_FREE(g_carried.layerNames[i]);
    }
    ZV_FREE(g_carried.copies);
    ZV_FREE(g_carried.layerNames);
    g_carried = {0, 0, nullptr, nullptr};
}
