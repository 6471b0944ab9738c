/*
 * Builds the table of objects from the game file and derives from it what event dispatch and
 * collision checks read. Object_Load parses each entry into a CObject with its own event map, then
 * Object_Link connects parents and shares events down the tree; Object_Prepare and
 * Object_BuildEventLists work on the linked result. Maps share CEvent pointers, and only the
 * object whose index is in m_owner accounts for freeing one. Removal therefore gathers an object's
 * own events first, deletes the object, and frees the events last. Changes to event maps raise
 * Object_EventsChanged.
 */
#include "objects/object.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "objects/events.h"
#include "runtime/runtime.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "foundation/timing.h"
#include "objects/instance.h"

// Null until EnsureTable makes it, and null again after Object_FreeAll.
CChainedHash<CObject>* Object_Table = nullptr;
// One past the highest index handed out, not the number of living objects: empty file slots count,
// and Object_Delete does not lower it. Loops up to it must expect Object_Lookup to return null.
int32_t Object_Count = 0;
bool Object_LoaderMarkFlag = false;
// Indexed by kind, then subtype. Each list holds object indices in ascending order, and rebuilding
// resets count but keeps the storage.
ObjectEventList Object_EventLists[OBJECT_EVENT_KINDS][OBJECT_EVENT_SUBTYPES];
// A change counter that may also rise when nothing changed, as InheritEvents raises it before it
// knows whether there is anything to add.
uint32_t Object_EventsChanged = 0;
// The entries hold raw object pointers, so they must be dropped no later than the objects they
// name.
CollisionPair* Object_CollisionPairs = nullptr;
int32_t Object_CollisionPairCount = 0;

namespace {

constexpr int kObjectBuckets = 512;
constexpr int kEventMapSize = 8;
constexpr int kChildMapSize = 4;
constexpr int kListGrowth = 5;
// The collision-pair mode bit of the header's second feature mask.
constexpr uint64_t kFeaturePairList = 1ull << 57;

int32_t g_pairCapacity = 0;

// Gives null without running the constructor when memory runs out. Objects made here must go
// through DeleteTracked, which runs the destructor and returns the block to the same allocator.
template <typename T, typename... Args>
T* NewTracked(Args... args) {
    void* block = ZV_ALLOC(sizeof(T), false);
    return block ? new (block) T(args...) : nullptr;
}

template <typename T>
void DeleteTracked(T* object) {
    if (!object) return;
    object->~T();
    ZV_FREE(object);
}

// Walks over parent links are bounded by the number of objects, so that a
// cycle of parents (which the data file could describe) cannot hang them.
int32_t AncestorWalkLimit() { return Object_Table ? Object_Table->Count() + 1 : 0; }

// Makes the table on first use (objects added before any load).
bool EnsureTable() {
    if (!Object_Table) Object_Table = NewTracked<CChainedHash<CObject>>(kObjectBuckets);
    return Object_Table != nullptr;
}

// On false the output is left unset, so callers must test the result before using it.
bool ReadU32(uint32_t offset, uint32_t* out) {
    if (!GameFile_InFile(offset, 4)) return false;
    *out = GameFile_U32(GameFile_Data + offset);
    return true;
}

// Does no range check of its own; the caller must have checked the field already. Copying the bits
// avoids reading a float through a pointer of another type.
float FloatAt(uint32_t offset) {
    uint32_t bits = GameFile_U32(GameFile_Data + offset);
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

// Instances keep a pointer to their object: clear it (and a recorded previous
// object) wherever it names an object that is about to go.
void DetachInstances(CObject* object) {
    // Run over both the object's own list and the id map. The list alone would miss instances that
    // only remember the object as their previous one, and meeting an instance twice does no harm.
    auto detach = [object](CInstance* instance) {
        if (instance->i_object == object) instance->i_object = nullptr;
        if (instance->i_previousObject == object) instance->i_previousObject = nullptr;
    };
    for (CObjectInstanceNode* node = object->m_instances.head; node; node = node->next) {
        if (node->instance) detach(node->instance);
    }
    for (auto* node = Instance_IdMap.First(); node; node = Instance_IdMap.Next(node)) {
        if (node->value) detach(node->value);
    }
}

// The events an object defines, gathered while every event is still alive
// and freed once their objects are gone. A propagated collision event
// stands under several keys: each is freed once.
class OwnEvents {
public:
    // Frees only the array of pointers. The events themselves go in FreeAll, which must be called
    // once the objects are deleted.
    ~OwnEvents() { ZV_FREE(m_events); }
    void Collect(const CObject* object) {
        if (!object->m_events) return;
        for (int i = 0; i < object->m_events->Size(); ++i) {
            CEventMap::Element* element = object->m_events->SlotAt(i);
            // Inherited entries are skipped because the ancestor that defines them accounts for
            // them.
            if (!element || !element->value || element->value->m_owner != object->m_index) continue;
            if (m_count >= m_capacity) {
                const int32_t capacity = m_capacity > 0 ? m_capacity * 2 : 64;
                void* grown = ZV_REALLOC(m_events, sizeof(CEvent*) * static_cast<uint64_t>(capacity));
                if (!grown) return;
                m_events = static_cast<CEvent**>(grown);
                m_capacity = capacity;
            }
            m_events[m_count++] = element->value;
        }
    }
    void FreeAll() {
        // Sorting puts equal pointers side by side, which std::unique needs. An event that stands
        // under the keys of two collision targets is collected twice and deleted once.
        std::sort(m_events, m_events + m_count);
        CEvent** end = std::unique(m_events, m_events + m_count);
        for (CEvent** event = m_events; event < end; ++event) delete *event;
        m_count = 0;
    }

private:
    CEvent** m_events = nullptr;
    int32_t m_count = 0;
    int32_t m_capacity = 0;
};

// Collects the keys of a map whose events the predicate selects.
template <typename Predicate>
int CollectKeys(CEventMap* map, int64_t** keys, Predicate select) {
    *keys = nullptr;
    if (!map || map->Used() == 0) return 0;
    // The keys are copied out so that the caller can delete entries without changing the map
    // during the walk over its slots. The caller frees the array, which is null when nothing was
    // collected.
    int64_t* list = static_cast<int64_t*>(ZV_ALLOC(sizeof(int64_t) * static_cast<uint64_t>(map->Used()), false));
    if (!list) return 0;
    int n = 0;
    for (int i = 0; i < map->Size() && n < map->Used(); ++i) {
        CEventMap::Element* element = map->SlotAt(i);
        if (element && select(element->value)) list[n++] = element->key;
    }
    *keys = list;
    return n;
}

// Adds the event under the key unless the map holds the key already.
void InsertIfAbsent(CEventMap* map, int64_t key, CEvent* event) {
    // Whoever inserts first wins, so the callers' order decides which event takes precedence.
    if (!map->Find(key)) map->Insert(key, event);
}

// Propagation into one object's map: each child D of target gets key (4, D)
// with the event, unless the map holds it (then D's subtree is skipped).
void PropagateToChildren(CEventMap* map, CObject* target, CEvent* event) {
    if (!target->m_children) return;
    for (int i = 0; i < target->m_children->Size(); ++i) {
        CObjectChildMap::Element* element = target->m_children->SlotAt(i);
        if (!element || !element->value) continue;
        CObject* child = element->value;
        const int64_t key = Event_Key(EVENT_COLLISION, child->m_index);
        // Skipping the whole subtree lets a more specific event rule below its target. If the map
        // has events for B and for B's child C, then C's child D gets the one for C, whichever of
        // the two is handled first.
        if (map->Find(key)) continue;
        map->Insert(key, event);
        PropagateToChildren(map, child, event);
    }
}

// Grows by five entries at a time. If that fails, the list keeps its old block, count and
// capacity.
bool AppendToEventList(ObjectEventList* list, int32_t index) {
    if (list->count >= list->capacity) {
        const int32_t capacity = list->capacity + kListGrowth;
        void* grown = ZV_REALLOC(list->objects, sizeof(int32_t) * static_cast<uint64_t>(capacity));
        if (!grown) return false;
        list->objects = static_cast<int32_t*>(grown);
        list->capacity = capacity;
    }
    list->objects[list->count++] = index;
    return true;
}

// Works like AppendToEventList, with the capacity held apart in g_pairCapacity.
bool AppendPair(const CollisionPair& pair) {
    if (Object_CollisionPairCount >= g_pairCapacity) {
        const int32_t capacity = g_pairCapacity + kListGrowth;
        void* grown = ZV_REALLOC(Object_CollisionPairs, sizeof(CollisionPair) * static_cast<uint64_t>(capacity));
        if (!grown) return false;
        Object_CollisionPairs = static_cast<CollisionPair*>(grown);
        g_pairCapacity = capacity;
    }
    Object_CollisionPairs[Object_CollisionPairCount++] = pair;
    return true;
}

// The highest subtype rebuilt per event kind; -1: the kind is not built.
int32_t EventListLastSubtype(int kind) {
    // The result is inclusive: 0 stands for a single list and 12 for thirteen of them. Collision
    // events get -1 here because Object_BuildEventLists treats them separately.
    switch (kind) {
    case EVENT_CREATE:
    case EVENT_DESTROY:
    case EVENT_PRECREATE: return 0;
    case EVENT_ALARM: return 12;
    case EVENT_STEP: return 16;
    case EVENT_KEYBOARD:
    case EVENT_MOUSE:
    case EVENT_OTHER:
    case EVENT_KEYPRESS:
    case EVENT_KEYRELEASE:
    case 13: return 128;
    case EVENT_DRAW: return 77;
    default: return -1;
    }
}

}  // namespace

// ---------------------------------------------------------------- instance lists

bool CObjectInstanceList::Append(CInstance* instance) {
    // The node belongs to the list, the instance does not. New nodes go to the tail, so a walk
    // from head meets instances in the order they were added.
    auto* node = static_cast<CObjectInstanceNode*>(ZV_ALLOC(sizeof(CObjectInstanceNode), false));
    if (!node) return false;
    node->next = nullptr;
    node->prev = tail;
    node->instance = instance;
    if (tail) tail->next = node;
    else head = node;
    tail = node;
    ++count;
    return true;
}

// Searches from the head and takes out the first matching node only, so the cost grows with the
// length of the list. False means the instance was not in it.
bool CObjectInstanceList::Remove(CInstance* instance) {
    for (CObjectInstanceNode* node = head; node; node = node->next) {
        if (node->instance != instance) continue;
        if (node->prev) node->prev->next = node->next;
        else head = node->next;
        if (node->next) node->next->prev = node->prev;
        else tail = node->prev;
        ZV_FREE(node);
        --count;
        return true;
    }
    return false;
}

void CObjectInstanceList::Clear() {
    CObjectInstanceNode* node = head;
    while (node) {
        // The link is read before the node is freed, as it is gone afterwards.
        CObjectInstanceNode* next = node->next;
        ZV_FREE(node);
        node = next;
    }
    head = tail = nullptr;
    count = 0;
}

// ---------------------------------------------------------------- CObject

void* CObject::operator new(size_t size) noexcept { return ZV_ALLOC(size, true); }
void CObject::operator delete(void* block) { ZV_FREE(block); }

CObject::CObject(int32_t index)
    : m_name(nullptr),
      m_parentObject(nullptr),
      m_children(nullptr),
      m_events(nullptr),
      m_shapePoints(nullptr),
      m_usesPhysics(false),
      m_sensor(false),
      m_awake(false),
      m_kinematic(false),
      m_shape(0),
      m_collisionGroup(0),
      m_density(0.0f),
      m_restitution(0.0f),
      m_linearDamping(0.0f),
      m_angularDamping(0.0f),
      m_friction(0.0f),
      m_pointCount(0),
      m_instances{nullptr, nullptr, 0},
      m_allInstances{nullptr, nullptr, 0},
      m_flags(0),
      m_sprite(-1),
      m_depth(0),
      m_parent(-1),
      m_mask(-1),
      m_index(index) {
    // Reset frees the name and clears both lists, so the initializers above must have made these
    // null first. With m_events still null it does not build a map either; that happens below.
    Reset();
    // Either map may stay null for lack of memory, which is why the methods test them before use.
    m_events = NewTracked<CEventMap>(kEventMapSize);
    m_children = NewTracked<CObjectChildMap>(kChildMapSize);
}

CObject::~CObject() {
    // The events are freed by whoever removes the object (Object_Delete,
    // Object_FreeAll): an inherited entry may name an ancestor's event that
    // is gone already, so the destructor never looks at them.
    ++Object_EventsChanged;
    // The map is deleted and its pointer cleared before Reset runs; otherwise Reset would put a
    // new empty map in its place.
    DeleteTracked(m_events);
    m_events = nullptr;
    Reset();
    DeleteTracked(m_children);
    m_children = nullptr;
    ZV_FREE(m_shapePoints);
    m_shapePoints = nullptr;
}

// Restores the defaults and drops the name, the list nodes and the event map. Children, shape
// points and physics fields are left as they are. The events in the map are not freed, so they
// must be owned or collected elsewhere by then.
void CObject::Reset() {
    m_flags = OBJECT_VISIBLE | OBJECT_COLLISIONS_ENABLED;
    m_sprite = -1;
    m_depth = 0;
    m_parent = -1;
    m_mask = -1;
    m_parentObject = nullptr;
    ZV_FREE(m_name);
    m_name = nullptr;
    m_instances.Clear();
    m_allInstances.Clear();
    if (m_events) {
        ++Object_EventsChanged;
        // The size is read before the old map goes, so that the new empty one starts as large.
        const int size = m_events->Size();
        DeleteTracked(m_events);
        m_events = NewTracked<CEventMap>(size);
    }
}

// Fills the object from its file entry. On false the object may be half filled and its map may
// already hold events, which Object_Load then collects and frees.
bool CObject::LoadFromEntry(uint32_t entry) {
    Reset();
    const int version = GameFile_Version;
    if (!GameFile_InFile(entry, 32)) {
        MainConsole->Output("Chunk OBJT: object %d lies outside the file\n", m_index);
        return false;
    }
    const uint8_t* p = GameFile_Data + entry;
    uint32_t sprite = GameFile_U32(p + 4);
    // Bit 31 is a marker unless the word is one of the negative values; a
    // marked entry is remembered for the debug overlay's banner.
    if (((sprite >> 28) & 7u) == 0) {
        if (sprite & 0x80000000u) Object_LoaderMarkFlag = true;
        sprite &= 0x7fffffffu;
    }
    m_sprite = static_cast<int32_t>(sprite);
    // Reset turned visibility on, so it must be cleared explicitly here. The solid and persistent
    // flags start clear and only need setting.
    if (GameFile_U32(p + 8)) m_flags |= OBJECT_VISIBLE;
    else m_flags &= ~OBJECT_VISIBLE;
    if (GameFile_U32(p + 12)) m_flags |= OBJECT_SOLID;
    m_depth = GameFile_I32(p + 16);
    if (GameFile_U32(p + 20)) m_flags |= OBJECT_PERSISTENT;
    m_parent = GameFile_I32(p + 24);
    m_mask = GameFile_I32(p + 28);

    uint32_t events = entry + 32;
    if (version >= 6) {
        // From version 9 on three more words follow the point count: friction, awake and
        // kinematic. They make the fixed part 80 bytes instead of 68.
        const uint32_t fixed = version >= 9 ? 80 : 68;
        if (!GameFile_InFile(entry, fixed)) {
            MainConsole->Output("Chunk OBJT: the physics fields of object %d lie outside the file\n", m_index);
            return false;
        }
        m_usesPhysics = GameFile_U32(p + 32) != 0;
        m_sensor = GameFile_U32(p + 36) != 0;
        m_shape = GameFile_I32(p + 40);
        m_density = FloatAt(entry + 44);
        m_restitution = FloatAt(entry + 48);
        m_collisionGroup = GameFile_I32(p + 52);
        m_linearDamping = FloatAt(entry + 56);
        m_angularDamping = FloatAt(entry + 60);
        const uint32_t points = GameFile_U32(p + 64);
        if (version >= 9) {
            m_friction = FloatAt(entry + 68);
            m_awake = GameFile_U32(p + 72) != 0;
            m_kinematic = GameFile_U32(p + 76) != 0;
        } else {
            // Versions 6 to 8 do not store these three, so fixed values stand in for them.
            m_friction = 0.2f;
            m_awake = true;
            m_kinematic = false;
        }
        const uint64_t pointBytes = 8ull * points;
        // The first test keeps pointBytes below 2^31, so the cast to 32 bits further down loses
        // nothing. The second makes sure the points are really in the file before they are copied.
        if (points > 0x7fffffffu / 8 || !GameFile_InFile(static_cast<uint64_t>(entry) + fixed, pointBytes)) {
            MainConsole->Output("Chunk OBJT: the %u shape points of object %d lie outside the file\n", points,
                                m_index);
            return false;
        }
        ZV_FREE(m_shapePoints);
        m_shapePoints = nullptr;
        m_pointCount = 0;
        if (points > 0) {
            m_shapePoints = static_cast<float*>(ZV_ALLOC(pointBytes, false));
            if (!m_shapePoints) return false;
            // Each point takes 8 bytes, that is two floats, while m_pointCount counts points.
            memcpy(m_shapePoints, p + fixed, pointBytes);
            m_pointCount = static_cast<int32_t>(points);
        }
        // The event section follows the points directly. In version 9 an object with 4 points has
        // it 80 + 32 = 112 bytes after the start of its entry.
        events = entry + fixed + static_cast<uint32_t>(pointBytes);
    }

    // Event section: kinds, each with a list of event entries.
    uint32_t kinds;
    if (!ReadU32(events, &kinds) || !GameFile_InFile(static_cast<uint64_t>(events) + 4, 4ull * kinds)) {
        MainConsole->Output("Chunk OBJT: the event lists of object %d lie outside the file\n", m_index);
        return false;
    }
    for (uint32_t kind = 0; kind < kinds; ++kind) {
        const uint32_t list = GameFile_U32(GameFile_Data + events + 4 + 4 * kind);
        // The position in this table is the event kind, so a kind without events keeps its place
        // with a zero offset.
        if (list == 0) continue;
        uint32_t count;
        if (!ReadU32(list, &count) || !GameFile_InFile(static_cast<uint64_t>(list) + 4, 4ull * count)) {
            MainConsole->Output("Chunk OBJT: event list %u of object %d lies outside the file\n", kind, m_index);
            return false;
        }
        for (uint32_t e = 0; e < count; ++e) {
            const uint32_t at = GameFile_U32(GameFile_Data + list + 4 + 4 * e);
            if (!GameFile_InFile(at, 8)) {
                MainConsole->Output("Chunk OBJT: event %u of kind %u of object %d lies outside the file\n", e, kind,
                                    m_index);
                return false;
            }
            const int32_t subtype = GameFile_I32(GameFile_Data + at);
            CEvent* event = new CEvent();
            if (!event) return false;
            // Set before the event can enter the map: clean-up after a failed load, FindOwnEvent
            // and RemoveInheritedEvents all tell own events from inherited ones by this index.
            event->m_owner = m_index;
            if (!CEvent_Load(event, GameFile_Data + at + 4)) {
                delete event;
                MainConsole->Output("Chunk OBJT: the actions of event %u of kind %u of object %d lie outside the file\n",
                                    e, kind, m_index);
                return false;
            }
            const int64_t key = Event_Key(static_cast<int32_t>(kind), subtype);
            ++Object_EventsChanged;
            // A key listed twice keeps the later event; the earlier is freed.
            if (CEventMap::Element* old = m_events ? m_events->Find(key) : nullptr) {
                // Deleting is possible here because events are not shared before Object_Link runs,
                // so no other map names this one.
                delete old->value;
                old->value = event;
            } else if (!m_events || !m_events->Insert(key, event)) {
                delete event;
                return false;
            }
        }
    }
    return true;
}

// Keeps a copy of the text. Null and empty text both leave the name null.
void CObject::SetName(const char* text) {
    ZV_FREE(m_name);
    m_name = nullptr;
    if (!text || !*text) return;
    m_name = MemoryManager_CopyText(text);
}

// Takes over the block instead of copying it. It must come from the tracked allocator, since the
// name is later released with ZV_FREE, and the caller must not free it.
void CObject::TakeName(char* text) {
    ZV_FREE(m_name);
    m_name = text;
}

// Follows the m_parent indices rather than m_parentObject, so it also answers for objects that
// were never linked. With 3 under 2 under 1, object 3 has ancestors 2 and 1 but not itself.
bool CObject::HasAncestor(int32_t index) const {
    int32_t limit = AncestorWalkLimit();
    for (const CObject* at = Object_Lookup(m_parent); at && limit-- > 0; at = Object_Lookup(at->m_parent)) {
        if (at->m_index == index) return true;
    }
    return false;
}

// Finds inherited and propagated events as well, once Object_Link has run. FindOwnEvent narrows
// this to events the object defines.
CEvent* CObject::FindEvent(int32_t kind, int32_t subtype) const {
    if (!m_events) return nullptr;
    CEventMap::Element* element = m_events->Find(Event_Key(kind, subtype));
    return element ? element->value : nullptr;
}

CEvent* CObject::FindOwnEvent(int32_t kind, int32_t subtype) const {
    CEvent* event = FindEvent(kind, subtype);
    return event && event->m_owner == m_index ? event : nullptr;
}

void CObject::InheritEvents() {
    if (!m_events) return;
    ++Object_EventsChanged;
    int32_t limit = AncestorWalkLimit();
    // Goes from the nearest ancestor outward, and InsertIfAbsent keeps what is there, so the
    // object's own event beats its parent's and the parent's beats the grandparent's. Only
    // pointers are copied and m_owner still names the definer. It does not matter whether an
    // ancestor has inherited already.
    for (CObject* ancestor = Object_Lookup(m_parent); ancestor && limit-- > 0;
         ancestor = Object_Lookup(ancestor->m_parent)) {
        if (ancestor == this || !ancestor->m_events) continue;
        for (int i = 0; i < ancestor->m_events->Size(); ++i) {
            CEventMap::Element* element = ancestor->m_events->SlotAt(i);
            if (element && element->value) InsertIfAbsent(m_events, element->key, element->value);
        }
    }
}

void CObject::PropagateCollisionEvents() {
    if (!m_events) return;
    ++Object_EventsChanged;
    // The parent goes first because step 3 copies from its finished map. The recursion ends
    // because Object_Link makes no cycle of m_parentObject links.
    if (m_parentObject && !(m_parentObject->m_flags & OBJECT_EVENTS_MERGED)) m_parentObject->PropagateCollisionEvents();

    // 1. The collision events whose target has children.
    struct Target {
        CEvent* event;
        CObject* target;
    };
    int32_t capacity = 256;
    int32_t count = 0;
    // Targets are gathered before anything is inserted, since step 2 adds to the very map this
    // loop walks.
    Target* targets = static_cast<Target*>(ZV_ALLOC(sizeof(Target) * static_cast<uint64_t>(capacity), false));
    for (int i = 0; targets && i < m_events->Size(); ++i) {
        CEventMap::Element* element = m_events->SlotAt(i);
        if (!element || Event_KeyKind(element->key) != EVENT_COLLISION) continue;
        CObject* target = Object_Lookup(Event_KeySubtype(element->key));
        if (!target || !target->m_children || target->m_children->Used() == 0) continue;
        if (count >= capacity) {
            void* grown = ZV_REALLOC(targets, sizeof(Target) * static_cast<uint64_t>(capacity) * 2);
            if (!grown) break;
            targets = static_cast<Target*>(grown);
            capacity *= 2;
        }
        targets[count++] = Target{element->value, target};
    }
    // 2. Each reaches the target's descendants that have no event of their own.
    for (int32_t i = 0; i < count; ++i) PropagateToChildren(m_events, targets[i].target, targets[i].event);
    ZV_FREE(targets);

    // 3. The parent's collision events, complete by now.
    if (m_parentObject && m_parentObject != this && m_parentObject->m_events) {
        CEventMap* parent = m_parentObject->m_events;
        for (int i = 0; i < parent->Size(); ++i) {
            CEventMap::Element* element = parent->SlotAt(i);
            if (!element || Event_KeyKind(element->key) != EVENT_COLLISION) continue;
            if (!Object_Lookup(Event_KeySubtype(element->key))) continue;
            InsertIfAbsent(m_events, element->key, element->value);
        }
    }
    // Tells Object_Link and recursive calls from children that this object is done. Only Reset
    // clears it here, so linking again does not spread the events a second time.
    m_flags |= OBJECT_EVENTS_MERGED;
}

// Keeps entries this object defines, including those its collision events gained under descendants
// of their targets. The merged flag stays set.
void CObject::RemoveInheritedEvents() {
    ++Object_EventsChanged;
    int64_t* keys;
    const int n = CollectKeys(m_events, &keys, [this](CEvent* event) { return !event || event->m_owner != m_index; });
    for (int i = 0; i < n; ++i) m_events->Delete(keys[i]);
    ZV_FREE(keys);
}

// The instance enters m_instances of this object only, but m_allInstances of this object and each
// linked ancestor. For an object with parent P, P lists it among all instances and not among its
// own.
void CObject::AddInstance(CInstance* instance) {
    m_instances.Append(instance);
    instance->i_listObject = this;
    int32_t limit = AncestorWalkLimit();
    for (CObject* at = this; at && limit-- > 0; at = at->m_parentObject) at->m_allInstances.Append(instance);
}

void CObject::RemoveInstance(CInstance* instance) {
    // An instance no object lists (never added, or taken out already) has no
    // node to search for: a saved game's records are read into instances
    // that are not listed while the running game's lists are full.
    if (instance->i_listObject == nullptr) return;
    m_instances.Remove(instance);
    // Cleared only when it names this object, so a record of another object's list survives.
    if (instance->i_listObject == this) instance->i_listObject = nullptr;
    int32_t limit = AncestorWalkLimit();
    // Follows the same parent links as AddInstance did. If they changed in between, a former
    // ancestor would keep a node for the instance.
    for (CObject* at = this; at && limit-- > 0; at = at->m_parentObject) at->m_allInstances.Remove(instance);
}

void CObject::ClearInstanceLists() {
    m_instances.Clear();
    m_allInstances.Clear();
}

void CObject::MarkCollisionTree() {
    // Stops at objects already marked and at collision participants; in both cases the children
    // below are not visited from here.
    if (m_flags & (OBJECT_COLLISION_PARTICIPANT | OBJECT_IN_COLLISION_TREE)) return;
    m_flags |= OBJECT_IN_COLLISION_TREE;
    if (!m_children) return;
    for (int i = 0; i < m_children->Size(); ++i) {
        CObjectChildMap::Element* element = m_children->SlotAt(i);
        if (element && element->value) element->value->MarkCollisionTree();
    }
}

// ---------------------------------------------------------------- the table

CObject* Object_Lookup(int32_t index) { return Object_Table ? Object_Table->Find(index) : nullptr; }

void Object_InitTable() {
    // Must come before Object_FreeAll, as the collision pairs still point at the objects about to
    // be deleted.
    Object_FreeEventLists();
    Object_FreeAll();
    EnsureTable();
    Object_Count = 0;
}

bool Object_Load(uint8_t* body, uint32_t length, uint8_t*) {
    // Each game's objects decide the mark afresh.
    Object_LoaderMarkFlag = false;
    if (!EnsureTable()) return false;
    // Besides guarding the read of the count, this keeps length - 4 below from wrapping round.
    if (length < 4) {
        MainConsole->Output("Chunk OBJT: too short for its object count\n");
        return false;
    }
    const uint32_t count = GameFile_U32(body);
    // Dividing the length avoids an overflow in 4 * count. A chunk of 20 bytes has room for at
    // most 4 offsets.
    if (count > (length - 4) / 4) {
        MainConsole->Output("Chunk OBJT: its %u object offsets do not fit in it\n", count);
        return false;
    }
    Object_Count = static_cast<int32_t>(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = GameFile_U32(body + 4 + 4 * i);
        // A zero offset leaves a gap: the index stays unused and later objects keep their numbers.
        if (entry == 0) continue;
        const int32_t index = static_cast<int32_t>(i);
        // The class's operator new is noexcept, so when memory runs out the constructor is skipped
        // and the result is null.
        CObject* object = new CObject(index);
        if (!object) {
            MainConsole->Output("Chunk OBJT: no memory for object %d\n", index);
            return false;
        }
        const char* name = nullptr;
        bool loaded = object->LoadFromEntry(entry);
        // The name offset is the first word of the entry. It is read only after LoadFromEntry has
        // checked that the entry lies in the file.
        if (loaded && !GameFile_String(GameFile_U32(GameFile_Data + entry), &name)) {
            MainConsole->Output("Chunk OBJT: the name of object %d lies outside the file\n", index);
            loaded = false;
        }
        if (!loaded) {
            // Not linked yet: every event in its map is its own.
            OwnEvents events;
            events.Collect(object);
            delete object;
            events.FreeAll();
            return false;
        }
        object->SetName(name);
        Object_Table->Insert(index, object);
    }
    // Linking waits until the whole table is filled, as a parent may have a higher index than its
    // child.
    Object_Link();
    return true;
}

void Object_Link() {
    if (!Object_Table) return;
    const int64_t start = Timing_Time();
    // 1. Parents. A link that would close a cycle is not made.
    for (auto* node = Object_Table->First(); node; node = Object_Table->Next(node)) {
        CObject* object = node->value;
        if (object->m_parent < 0 || object->m_parent >= OBJECT_INDEX_LIMIT) continue;
        CObject* parent = Object_Lookup(object->m_parent);
        if (!parent) continue;
        bool cycle = false;
        // This walk ends because the links made so far contain no cycle. If 1 names 2 as parent
        // and 2 names 1, object 1 may get its link first; the walk for 2 then goes from 1 to 2,
        // meets itself and leaves 2 without one.
        for (CObject* at = parent; at; at = at->m_parentObject) {
            if (at == object) {
                cycle = true;
                break;
            }
        }
        if (cycle) continue;
        object->m_parentObject = parent;
        // The child map mirrors m_parentObject and is what PropagateToChildren and
        // MarkCollisionTree descend through.
        if (parent->m_children) parent->m_children->Insert(object->m_index, object);
    }
    // 2. Inherited events.
    for (auto* node = Object_Table->First(); node; node = Object_Table->Next(node)) node->value->InheritEvents();
    // 3. Collision events reach the descendants of their targets.
    for (auto* node = Object_Table->First(); node; node = Object_Table->Next(node)) {
        // Objects reached earlier through a child's recursive call carry the flag and are skipped.
        if (!(node->value->m_flags & OBJECT_EVENTS_MERGED)) node->value->PropagateCollisionEvents();
    }
    MainConsole->Output("Collision Event time(microsecs)=%ld\n", static_cast<long>(Timing_Time() - start));
}

bool Object_Prepare() {
    DebugConsole->Output("Preparing %d objects:\n", Object_Count);
    // Event code is linked by now: bad bytecode stops the load here rather
    // than at the event's first run.
    for (int32_t i = 0; i < Object_Count; ++i) {
        CObject* object = Object_Lookup(i);
        if (!object || !object->m_events) continue;
        for (int slot = 0; slot < object->m_events->Size(); ++slot) {
            CEventMap::Element* element = object->m_events->SlotAt(slot);
            // Called for each map entry, so an event shared by several maps comes up more than
            // once. The first failure ends the whole pass.
            if (element && !CEvent_Prepare(element->value)) return false;
        }
    }
    return true;
}

int32_t Object_Add() {
    if (!EnsureTable()) return -1;
    // New objects go at the end. Indices of deleted ones are not filled again until Object_FreeAll
    // resets the count.
    const int32_t index = Object_Count;
    CObject* object = new CObject(index);
    if (!object) return -1;
    char name[32];
    snprintf(name, sizeof name, "__newobject%d", index);
    object->SetName(name);
    // The object has no events and no parent yet. It is not linked here, and the event lists are
    // not rebuilt.
    Object_Table->Insert(index, object);
    ++Object_Count;
    return index;
}

bool Object_Delete(int32_t index) {
    CObject* object = Object_Lookup(index);
    if (!object) return false;
    ++Object_EventsChanged;
    // Out of the table first, so that lookups no longer find it and the loop below visits only the
    // others.
    Object_Table->Delete(index);

    // Nothing may keep pointing at the object or its events: its parent
    // forgets it, its children lose their parent link, every map drops the
    // events it defines, and its instances lose their object.
    if (object->m_parentObject && object->m_parentObject->m_children) {
        object->m_parentObject->m_children->Delete(index);
    }
    for (auto* node = Object_Table->First(); node; node = Object_Table->Next(node)) {
        CObject* other = node->value;
        // Only the pointer is cleared; the child's m_parent keeps the index, which no longer finds
        // an object.
        if (other->m_parentObject == object) other->m_parentObject = nullptr;
        int64_t* keys;
        // Inherited and propagated entries share the event pointers about to be freed, so they are
        // picked by owner, whatever key they stand under.
        const int n = CollectKeys(other->m_events, &keys, [index](CEvent* event) { return event && event->m_owner == index; });
        for (int i = 0; i < n; ++i) other->m_events->Delete(keys[i]);
        ZV_FREE(keys);
    }
    DetachInstances(object);
    int32_t kept = 0;
    for (int32_t i = 0; i < Object_CollisionPairCount; ++i) {
        const CollisionPair& pair = Object_CollisionPairs[i];
        // Compacts in place. The write position never passes the read position, so no pair is
        // overwritten before it has been looked at, and the order is kept.
        if (pair.objectA != object && pair.objectB != object) Object_CollisionPairs[kept++] = pair;
    }
    Object_CollisionPairCount = kept;
    for (auto& kind : Object_EventLists) {
        for (ObjectEventList& list : kind) {
            int32_t n = 0;
            for (int32_t i = 0; i < list.count; ++i) {
                if (list.objects[i] != index) list.objects[n++] = list.objects[i];
            }
            list.count = n;
        }
    }
    OwnEvents events;
    // Collected before the delete, because the map that names the events goes with the object.
    events.Collect(object);
    delete object;
    events.FreeAll();
    return true;
}

void Object_ClearAllInstanceLists() {
    if (!Object_Table) return;
    for (auto* node = Object_Table->First(); node; node = Object_Table->Next(node)) node->value->ClearInstanceLists();
}

void Object_FreeAll() {
    Object_Count = 0;
    if (!Object_Table) return;
    // Buckets from the last to the first.
    const int n = Object_Table->Count();
    // Asks for at least one entry, so an empty table does not lead to a request for zero bytes.
    CObject** objects = static_cast<CObject**>(ZV_ALLOC(sizeof(CObject*) * static_cast<uint64_t>(n > 0 ? n : 1), false));
    int found = 0;
    for (auto* node = Object_Table->First(); objects && node && found < n; node = Object_Table->Next(node)) {
        objects[found++] = node->value;
    }
    OwnEvents events;
    // Events of all objects are gathered before the first is deleted, while the maps still exist.
    // They are freed only after the last object, since other maps may name them until then.
    for (int i = 0; i < found; ++i) events.Collect(objects[i]);
    for (int i = found - 1; i >= 0; --i) {
        Object_Table->Delete(objects[i]->m_index);
        DetachInstances(objects[i]);
        delete objects[i];
    }
    events.FreeAll();
    ZV_FREE(objects);
    DeleteTracked(Object_Table);
    Object_Table = nullptr;
}

// ---------------------------------------------------------------- event lists and pairs

void Object_BuildEventLists() {
    for (int kind = 0; kind < OBJECT_EVENT_KINDS; ++kind) {
        const int32_t last = EventListLastSubtype(kind);
        if (kind == EVENT_COLLISION) {
            // Collision events are dispatched from the pair list, so their lists here stay empty.
            for (ObjectEventList& list : Object_EventLists[kind]) list.count = 0;
            continue;
        }
        // A kind that is not built is passed over entirely; its lists are not even reset.
        if (last < 0) continue;
        for (ObjectEventList& list : Object_EventLists[kind]) list.count = 0;
        for (int32_t subtype = 0; subtype <= last; ++subtype) {
            ObjectEventList& list = Object_EventLists[kind][subtype];
            for (int32_t index = 0; index < Object_Count; ++index) {
                CObject* object = Object_Lookup(index);
                // FindEvent counts inherited events, so a child that only inherits an event is
                // listed beside its parent.
                if (object && object->FindEvent(kind, subtype)) AppendToEventList(&list, index);
            }
        }
    }
    // Runs after the lists but does not read them; it works from the event maps again.
    Object_BuildCollisionPairs();
}

void Object_BuildCollisionPairs() {
    Object_CollisionPairCount = 0;
    bool anyPhysics = false;
    for (auto* node = Object_Table ? Object_Table->First() : nullptr; node; node = Object_Table->Next(node)) {
        if (node->value->m_usesPhysics) anyPhysics = true;
    }
    // In this mode no pairs are written and the loops below only set the participant flags. One
    // object that uses physics is enough to switch it off.
    const bool treeMode = Option_Bit26 && !anyPhysics && (Game_FeatureMask & kFeaturePairList) == 0;
    // Ascending object order, so that a pair is first met as (lower, higher)
    // whenever the lower object defines the event.
    for (int32_t i = 0; i < Object_Count; ++i) {
        CObject* object = Object_Lookup(i);
        if (!object) continue;
        for (int32_t j = 0; j < Object_Count; ++j) {
            if (!object->FindEvent(EVENT_COLLISION, j)) continue;
            // May be null when an event names an index without an object. The pair is still
            // listed, with a null objectB.
            CObject* target = Object_Lookup(j);
            object->m_flags |= OBJECT_COLLISION_PARTICIPANT;
            if (target) target->m_flags |= OBJECT_COLLISION_PARTICIPANT;
            if (treeMode) continue;
            const int32_t low = i < j ? i : j;
            const int32_t high = i < j ? j : i;
            bool listed = false;
            for (int32_t k = 0; k < Object_CollisionPairCount && !listed; ++k) {
                // If 2 and 5 each define a collision with the other, 2 comes first and lists (2,
                // 5), and 5 then finds it. If only 5 defines one, the pair is stored as (5, 2) and
                // 5 stays on the side that has the event.
                listed = Object_CollisionPairs[k].a == low && Object_CollisionPairs[k].b == high;
            }
            if (!listed) AppendPair(CollisionPair{i, j, object, target, 1});
        }
    }
}

void Object_FreeEventLists() {
    for (auto& kind : Object_EventLists) {
        for (ObjectEventList& list : kind) {
            ZV_FREE(list.objects);
            // Pointer, count and capacity go back to empty together, so the next append allocates
            // afresh instead of writing into the freed block.
            list = ObjectEventList{0, 0, nullptr};
        }
    }
    ZV_FREE(Object_CollisionPairs);
    Object_CollisionPairs = nullptr;
    Object_CollisionPairCount = 0;
    g_pairCapacity = 0;
}
