// The instances of a running room: the depth-ordered active list, the
// inactive list of deactivated instances, building instances from the
// room's entries, the destroyed sweep and the activation moves.
#include <cstring>

#include "objects/events.h"
#include "foundation/memory_manager.h"
#include "objects/objects.h"
#include "objects/object.h"
#include "rooms/layer.h"
#include "rooms/room.h"
#include "rooms/rooms.h"
#include "script/code.h"
#include "objects/instance.h"
#include "runtime/runtime.h"


namespace {

// From this many destroyed instances on the collision tree is dropped and
// built once after the sweep instead of being edited per instance.
constexpr int32_t kSweepRebuildThreshold = 250;

// Adds at the tail without regard to depth, as the inactive list is not depth-ordered. Both links
// are overwritten, so the instance must already be out of its former list.
void ListAppend(RoomInstanceList* list, CInstance* instance) {
    instance->i_next = nullptr;
    instance->i_prev = list->tail;
    if (list->tail) list->tail->i_next = instance;
    else list->head = instance;
    list->tail = instance;
    ++list->count;
}

// An object that has neither collision-interest flag takes 0x20 from an
// ancestor that has either.
void InheritCollisionInterest(CInstance* instance) {
    CObject* object = instance->i_object;
    if (!object) return;
    const int32_t interest = OBJECT_COLLISION_PARTICIPANT | OBJECT_IN_COLLISION_TREE;
    // Either flag on the object itself settles the matter, and the ancestors are not consulted.
    if (object->m_flags & interest) return;
    for (CObject* a = object->m_parentObject; a; a = a->m_parentObject) {
        if (a->m_flags & interest) {
            // The flag goes on the object, not the instance, so later instances of the same object
            // stop at the test above.
            object->m_flags |= OBJECT_IN_COLLISION_TREE;
            return;
        }
    }
}

// Grows the list by one id at a time. On failure the old block and count stay valid and false is
// returned.
bool AppendCreatedId(CRoom* room, int32_t id) {
    int32_t* grown = static_cast<int32_t*>(
        ZV_REALLOC(room->m_createdIds, static_cast<uint64_t>(room->m_createdCount + 1) * sizeof(int32_t)));
    if (!grown) return false;
    room->m_createdIds = grown;
    room->m_createdIds[room->m_createdCount++] = id;
    return true;
}

}  // namespace

// The instance must be in the list given: the head, tail and count are changed without a check.
// Its own links are cleared, so a loop that unlinks has to fetch the next instance first. The id
// map and layers are left alone.
void RoomInstanceList_Unlink(RoomInstanceList* list, CInstance* instance) {
    if (instance->i_prev) instance->i_prev->i_next = instance->i_next;
    else list->head = instance->i_next;
    if (instance->i_next) instance->i_next->i_prev = instance->i_prev;
    else list->tail = instance->i_prev;
    instance->i_next = instance->i_prev = nullptr;
    --list->count;
}

void InstanceIdMap_Remove(CInstance* instance) {
    if (!instance) return;
    const int32_t id = instance->i_id;
    // Ids may repeat (a room entry and a new instance can share one): take
    // out this instance's node, never another instance's, and put the nodes
    // of other instances with the same id back.
    CInstance* others[16];
    int32_t kept = 0;
    // Ends at this instance's node or when the id has none left. If A and B share an id and B is
    // being removed, A may be found first: it is taken out and remembered, B is then dropped, and
    // A goes back in. An instance that is not in the map leaves the others in place.
    while (CInstance* found = Instance_IdMap.Find(id)) {
        Instance_IdMap.Delete(id);
        if (found == instance) break;
        if (kept < 16) others[kept++] = found;
    }
    for (int32_t i = 0; i < kept; ++i) Instance_IdMap.Insert(id, others[i]);
}

// Keeps the active list in ascending i_depthKey order. The instance must not be linked in a list
// when this is called, since its links are simply reset.
void CRoom::LinkActiveByDepth(CInstance* instance) {
    RoomInstanceList* list = &m_active;
    ++list->count;
    instance->i_next = instance->i_prev = nullptr;
    if (!list->head) {
        list->head = list->tail = instance;
    } else {
        // Searches back from the tail past larger keys. With keys 0, 100 and 300, a new depth of
        // 100 stops at the existing 100 and goes right after it, so equal depths keep their order
        // of arrival. Running off the front means the new instance becomes the head.
        CInstance* after = list->tail;
        while (after && after->i_depthKey > instance->i_depth) after = after->i_prev;
        if (after) {
            instance->i_prev = after;
            instance->i_next = after->i_next;
            if (after->i_next) after->i_next->i_prev = instance;
            else list->tail = instance;
            after->i_next = instance;
        } else {
            instance->i_next = list->head;
            list->head->i_prev = instance;
            list->head = instance;
        }
    }
    // The list is ordered by this stored key. i_depth may change while the instance is linked, and
    // the key goes on describing its present position until it is linked again.
    instance->i_depthKey = instance->i_depth;
}

// Makes a finished instance part of the room: list, id map, layer, collision. Depth and layer id
// have to be set beforehand, because the list position and the layer placement are taken from
// them. No Create event is run here.
void CRoom::InsertInstance(CInstance* instance) {
    if (!instance) return;
    LinkActiveByDepth(instance);
    Instance_IdMap.Insert(instance->i_id, instance);
    Room_PlaceInstanceOnLayer(this, instance);
    InheritCollisionInterest(instance);
    Collision_MarkDirty(instance);
}

CInstance* CRoom::AddInstance(int32_t objectIndex, float x, float y) {
    // The id is one above the last one handed out, so 100010 is followed by 100011. It is recorded
    // before the constructor runs, so an instance made in the meantime gets a different id.
    const int32_t id = Room_GetLastInstanceId() + 1;
    Room_SetLastInstanceId(id);
    CInstance* instance = new CInstance(id, objectIndex, true, x, y);
    if (!instance) return nullptr;
    instance->CreatePhysicsFixture(this);
    InsertInstance(instance);
    return instance;
}

CInstance* CRoom::AddInstanceAtDepth(int32_t depth, int32_t objectIndex, float x, float y) {
    const int32_t id = Room_GetLastInstanceId() + 1;
    Room_SetLastInstanceId(id);
    CInstance* instance = new CInstance(id, objectIndex, true, x, y);
    if (!instance) return nullptr;
    // Has to precede InsertInstance, which reads the depth to find the place in the active list.
    instance->i_depth = static_cast<float>(depth);
    instance->CreatePhysicsFixture(this);
    InsertInstance(instance);
    return instance;
}

// Turns the 12-word entries into instances under the ids stored in them, without advancing the
// last instance id. Creation events are left to PerformCreation, once the whole room is in place.
void CRoom::CreateInstancesFromEntries(const CRoom* source) {
    if (!source || !source->m_instanceEntries) return;
    const RoomEntryArray* entries = source->m_instanceEntries;
    for (int32_t i = 0; i < entries->count; ++i) {
        const uint8_t* e = entries->Items()[i];
        if (!e) continue;
        const int32_t objectIndex = Room_EntryWord(e, 2);
        // An entry with a negative object index makes no instance.
        if (objectIndex < 0) continue;
        const float x = static_cast<float>(Room_EntryWord(e, 0));
        const float y = static_cast<float>(Room_EntryWord(e, 1));
        CInstance* instance = new CInstance(Room_EntryWord(e, 3), objectIndex, true, x, y);
        if (!instance) continue;
        // The code is only attached here; PerformCreation runs it, word 11's before the Create
        // event and word 4's after it.
        instance->i_creationCode = Code_GetCode(Room_EntryWord(e, 4));
        instance->i_preCreateCode = Code_GetCode(Room_EntryWord(e, 11));
        instance->SetImageXScale(Room_EntryFloat(e, 5));
        instance->SetImageYScale(Room_EntryFloat(e, 6));
        instance->i_imageSpeed = Room_EntryFloat(e, 7);
        instance->i_imageIndex = static_cast<float>(Room_EntryWord(e, 8));
        // The top byte is alpha and the low 24 bits are the blend colour: 0x80FF0000 gives blend
        // 0xFF0000 and alpha 128/255, about 0.5. The unsigned type makes the shift bring in zeros,
        // so a word of -1 gives alpha 1 rather than a negative value.
        const uint32_t colour = static_cast<uint32_t>(Room_EntryWord(e, 9));
        instance->i_imageBlend = colour & 0xFFFFFF;
        instance->i_imageAlpha = static_cast<float>(colour >> 24) / 255.0f;
        instance->SetImageAngle(Room_EntryFloat(e, 10));
        instance->UpdateUntransformedFlag();
        Event_CurrentObject = objectIndex;
        instance->CreatePhysicsFixture(this);
        Room_PlaceInstanceOnItsElement(this, instance);
        InsertInstance(instance);
        // Recorded in entry order, which is therefore the order of the creation events, whatever
        // the depths are.
        AppendCreatedId(this, instance->i_id);
    }
}

// Duplicates the source's instances under the same ids, so the id map can hold two instances for
// one id while both rooms exist. A room is not copied onto itself, as the walk would keep meeting
// its own additions.
void CRoom::CopyLiveInstances(const CRoom* source) {
    if (!source || source == this) return;
    for (const CInstance* from = source->m_active.head; from; from = from->i_next) {
        CInstance* copy = new CInstance(from->i_id, from->i_objectIndex, false, from->i_x, from->i_y);
        if (!copy) continue;
        copy->CopyFrom(from, false);
        // The copy's place follows its current depth, not its position in the source list.
        LinkActiveByDepth(copy);
        Instance_IdMap.Insert(copy->i_id, copy);
    }
    for (const CInstance* from = source->m_inactive.head; from; from = from->i_next) {
        CInstance* copy = new CInstance(from->i_id, from->i_objectIndex, false, from->i_x, from->i_y);
        if (!copy) continue;
        copy->CopyFrom(from, false);
        // Inactive copies keep the source's order. They go into the id map as well, so deactivated
        // instances can still be found by id.
        ListAppend(&m_inactive, copy);
        Instance_IdMap.Insert(copy->i_id, copy);
    }
}

// The map and list steps read the instance's id and links, so both come before the deletion.
void CRoom::DeleteInstance(CInstance* instance) {
    if (!instance) return;
    InstanceIdMap_Remove(instance);
    UnlinkInstance(instance);
    Instance_Delete(instance);
}

// Does nothing for an instance that is in neither list: once unlinked its links are null, so it is
// the head of its own chain and matches no list head. A second call for the same instance is
// therefore harmless.
void CRoom::UnlinkInstance(CInstance* instance) {
    if (!instance) return;
    // The deactivated flag may change before the instance moves, so the
    // list it stands in is found from the head of its chain.
    CInstance* head = instance;
    while (head->i_prev) head = head->i_prev;
    if (head == m_active.head && m_active.head) RoomInstanceList_Unlink(&m_active, instance);
    else if (head == m_inactive.head && m_inactive.head) RoomInstanceList_Unlink(&m_inactive, instance);
}

void CRoom::ClearActiveInstances() {
    // Reads the head afresh each time instead of holding a next pointer, because deleting one
    // instance may change the list. Unlinking first makes sure the loop advances.
    while (CInstance* instance = m_active.head) {
        RoomInstanceList_Unlink(&m_active, instance);
        InstanceIdMap_Remove(instance);
        Instance_Delete(instance);
    }
    m_active = {nullptr, nullptr, 0};
}

// Same scheme as for the active list. Inactive instances are in the id map too and have to leave
// it before they are deleted.
void CRoom::ClearInactiveInstances() {
    while (CInstance* instance = m_inactive.head) {
        RoomInstanceList_Unlink(&m_inactive, instance);
        InstanceIdMap_Remove(instance);
        Instance_Delete(instance);
    }
    m_inactive = {nullptr, nullptr, 0};
}

// Removes flagged instances from the active list. Run_DestroyedCount decides whether the list is
// walked at all, so code that sets the destroyed flag must raise the count as well.
void CRoom::RemoveDestroyedInstances() {
    const int32_t n = Run_DestroyedCount;
    // Many removals: the index goes first and is built again afterwards.
    if (n > kSweepRebuildThreshold) Collision_DestroyTree();
    if (n > 0) {
        CInstance* next = nullptr;
        for (CInstance* instance = m_active.head; instance; instance = next) {
            // Fetched before the instance goes, since unlinking clears its links and deletion ends
            // its life.
            next = instance->i_next;
            if (!(instance->i_flags & INSTANCE_DESTROYED)) continue;
            // The depth-change list holds plain pointers, and one left there would outlive the
            // instance.
            PendingList_Remove(&Run_DepthChangedList, instance);
            InstanceIdMap_Remove(instance);
            RoomInstanceList_Unlink(&m_active, instance);
            Instance_Delete(instance);
        }
        // Uses the same count as the test at the top, so a dropped tree is built again: 250
        // removals keep the tree, 251 drop and rebuild it.
        if (n > kSweepRebuildThreshold) Collision_RebuildTree(false);
    }
    Run_DestroyedCount = 0;
}

// The deactivated flag says where an instance should be and the lists say where it is; this brings
// the two into line. The id map is not touched, so deactivated instances keep their entries.
void CRoom::MoveReactivatedInstances() {
    CInstance* next = nullptr;
    for (CInstance* instance = m_inactive.head; instance; instance = next) {
        next = instance->i_next;
        if (instance->i_flags & INSTANCE_DEACTIVATED) continue;
        RoomInstanceList_Unlink(&m_inactive, instance);
        // Rejoins by its depth now, behind active instances of equal depth, so its former place
        // among them is not restored.
        LinkActiveByDepth(instance);
        if (instance->i_object) instance->i_object->AddInstance(instance);
        Room_UpdateInstanceActivation(this, instance);
    }
    // Instances brought over by the first loop have the flag clear and are passed over here, so
    // none of them moves straight back.
    for (CInstance* instance = m_active.head; instance; instance = next) {
        next = instance->i_next;
        if (!(instance->i_flags & INSTANCE_DEACTIVATED)) continue;
        RoomInstanceList_Unlink(&m_active, instance);
        ListAppend(&m_inactive, instance);
        if (instance->i_object) instance->i_object->RemoveInstance(instance);
        Room_UpdateInstanceActivation(this, instance);
    }
}

// Called from Room_End when the game ends, just after a sweep. The next pointer is read before the
// event runs.
void CRoom::CleanUpPersistentInstances() {
    CInstance* next = nullptr;
    for (CInstance* instance = m_active.head; instance; instance = next) {
        next = instance->i_next;
        if (instance->i_flags & INSTANCE_PERSISTENT) Perform_Event_Instance(instance, instance, EVENT_CLEANUP, 0);
    }
}

// The room's own instances clean up as it goes: persistent ones are on their
// way to the next room and clean up when the game ends instead.
void Room_PerformCleanUp(CRoom* room) {
    if (!room) return;
    CInstance* next = nullptr;
    for (CInstance* instance = room->m_active.head; instance; instance = next) {
        next = instance->i_next;
        // Destroyed instances are left to the sweep, and a deactivated one may still be in this
        // list until it is moved.
        if (instance->i_flags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED | INSTANCE_PERSISTENT)) continue;
        Perform_Event_Instance(instance, instance, EVENT_CLEANUP, 0);
    }
}

// Adds an entry, not a running instance; CreateInstancesFromEntries later builds one from it.
// Returns the new id, or -1 without a room or memory. The position is cut to whole numbers, so x =
// 12.9 is stored as 12.
int32_t CRoom::AddInstanceEntry(CRoom* room, float x, float y, int32_t objectIndex) {
    if (!room) return -1;
    const int32_t count = room->m_instanceEntries ? room->m_instanceEntries->count : 0;
    // One block holds an 8-byte head with the count, then the pointers, then the records. Going
    // from 2 entries to 3 with 8-byte pointers, the records start at byte 8 + 24 = 32.
    const uint64_t pointers = 8 + static_cast<uint64_t>(count + 1) * sizeof(uint8_t*);
    const uint64_t bytes = pointers + static_cast<uint64_t>(count + 1) * ROOM_RECORD_ENTRY_SIZE;
    uint8_t* block = static_cast<uint8_t*>(ZV_ALLOC(bytes, true));
    if (!block) return -1;
    RoomEntryArray* array = reinterpret_cast<RoomEntryArray*>(block);
    array->count = count + 1;
    uint8_t* data = block + pointers;
    for (int32_t i = 0; i < count; ++i) {
        memcpy(data + i * ROOM_RECORD_ENTRY_SIZE, room->m_instanceEntries->Items()[i], ROOM_RECORD_ENTRY_SIZE);
        // Pointers are set to the new block rather than copied, because the old block may be freed
        // below.
        array->Items()[i] = data + i * ROOM_RECORD_ENTRY_SIZE;
    }
    // Taken after the allocation has succeeded, so a failed call uses up no id.
    const int32_t id = Room_GetLastInstanceId() + 1;
    Room_SetLastInstanceId(id);
    const float one = 1.0f, zero = 0.0f;
    // Words 4 and 11 name the creation and pre-create code: -1, none (code
    // slot 0 is a real code object).
    int32_t words[12] = {static_cast<int32_t>(x), static_cast<int32_t>(y), objectIndex, id, -1, 0, 0, 0, 0,
                         static_cast<int32_t>(0xFFFFFFFFu), 0, -1};
    // The words are integers, so float values go in as raw bits, the form Room_EntryFloat reads
    // back; assigning 1.0f would store the integer 1. Scales and image speed become 1, the angle
    // 0.
    memcpy(&words[5], &one, 4);
    memcpy(&words[6], &one, 4);
    memcpy(&words[7], &one, 4);
    memcpy(&words[10], &zero, 4);
    uint8_t* entry = data + count * ROOM_RECORD_ENTRY_SIZE;
    // Writes 48 bytes, so ROOM_RECORD_ENTRY_SIZE must be at least that.
    memcpy(entry, words, sizeof words);
    array->Items()[count] = entry;
    // Entries the room does not own belong to someone else and are left alone. The old block has
    // to last until here because the copy loop reads from it; from now on the room owns its
    // entries.
    if (room->m_ownsInstanceEntries) ZV_FREE(room->m_instanceEntries);
    room->m_instanceEntries = array;
    room->m_ownsInstanceEntries = true;
    return id;
}

// ---------------------------------------------------------------- services

void Room_RemovePendingEntries(CInstance* instance) {
    // An instance being deleted never stays linked in the room's lists, nor
    // on a layer.
    Room_DetachDeletedInstance(instance);
    // Looks in the current room alone, which is why Room_EndGame makes each stored room current
    // before deleting it. An instance its caller has already unlinked passes through unchanged.
    if (Run_CurrentRoom && instance) Run_CurrentRoom->UnlinkInstance(instance);
}

// Between rooms there is no current room, and the destroyed count then stays as it is.
void Room_RemoveDestroyedInstances() {
    if (Run_CurrentRoom) Run_CurrentRoom->RemoveDestroyedInstances();
}

// Applies flag changes to the lists in one go, so code that walks the active list can set the
// deactivated flag without moving instances under its own loop.
void Room_MoveReactivatedInstances() {
    if (Run_CurrentRoom) Run_CurrentRoom->MoveReactivatedInstances();
}
