// Object classes: the object record with its parent link, children, merged
// event map and instance lists; the object table; the "OBJT" chunk; the
// per-event-kind tables of objects that the frame's event stages walk; and
// the list of colliding object pairs. Main thread only.
//
// Inherited events, and the collision events that reach the descendants of
// a collision target, are merged into each object's own map once, when the
// chunk is loaded, so that finding an event is one hash probe.
#pragma once
#include <cstddef>
#include <cstdint>

#include "foundation/hash_map.h"
#include "objects/instance.h"
#include "objects/objects.h"

class CEvent;
class CInstance;
class CObject;

// Object flag bits.
constexpr int32_t OBJECT_SOLID = 0x1;
constexpr int32_t OBJECT_VISIBLE = 0x2;
constexpr int32_t OBJECT_PERSISTENT = 0x4;
constexpr int32_t OBJECT_COLLISION_PARTICIPANT = 0x8;  // on either side of some collision event
constexpr int32_t OBJECT_COLLISIONS_ENABLED = 0x10;
constexpr int32_t OBJECT_IN_COLLISION_TREE = 0x20;     // its instances are kept in the collision tree
constexpr int32_t OBJECT_EVENTS_MERGED = 0x40;

// Object indices are below this; instance ids start here.
constexpr int32_t OBJECT_INDEX_LIMIT = 100000;

// Event kinds and subtypes of the event-object table.
constexpr int OBJECT_EVENT_KINDS = 15;
constexpr int OBJECT_EVENT_SUBTYPES = 256;

// The key of event (kind, subtype) in an event map.
inline int64_t Event_Key(int32_t kind, int32_t subtype) {
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(kind)) << 32) |
                                static_cast<uint32_t>(subtype));
}
inline int32_t Event_KeyKind(int64_t key) { return static_cast<int32_t>(static_cast<uint64_t>(key) >> 32); }
inline int32_t Event_KeySubtype(int64_t key) { return static_cast<int32_t>(static_cast<uint64_t>(key) & 0xffffffffu); }

// The event map's own hash of a 64-bit key.
struct EventKeyHash {
    static uint32_t Hash(int64_t key) {
        return static_cast<uint32_t>((static_cast<uint64_t>(key) * 0x9E3779B97F4A7C55ull) >> 32) + 1u;
    }
    static bool Equal(int64_t a, int64_t b) { return a == b; }
};
typedef CHashMap<int64_t, CEvent*, EventKeyHash> CEventMap;
typedef CHashMap<int32_t, CObject*> CObjectChildMap;

// A node of an object's instance lists.
struct CObjectInstanceNode {
    CObjectInstanceNode* next;
    CObjectInstanceNode* prev;
    CInstance* instance;
};

// A doubly linked list of instances in insertion order.
struct CObjectInstanceList {
    CObjectInstanceNode* head;
    CObjectInstanceNode* tail;
    int32_t count;

    // Appends a node at the tail; false without memory.
    bool Append(CInstance* instance);
    // Unlinks and frees the first node holding the instance; false when none does.
    bool Remove(CInstance* instance);
    // Frees every node.
    void Clear();
};

class CObject {
public:
    // An object of that index with default fields, no events and no instances.
    explicit CObject(int32_t index);
    // Frees the maps and the instance lists. The events stay: the object
    // table frees the events each object defines (Object_Delete, Object_FreeAll).
    ~CObject();
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;

    // Records come from the memory manager; null without memory.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block);

    // Defaults: flags visible | collisions enabled, sprite, parent and mask
    // -1, depth 0, no name, no parent link, instance lists and event map
    // emptied (the events themselves are not freed).
    void Reset();
    // Fills the fields and the events from an "OBJT" entry of the loaded
    // file (at entry, a file offset already checked to hold 32 bytes). False,
    // with the reason on the main console, when the entry reaches outside
    // the file.
    bool LoadFromEntry(uint32_t entry);

    // Replaces the name by a copy (an empty or null text leaves no name).
    void SetName(const char* text);
    // Takes ownership of a name allocated through the memory manager.
    void TakeName(char* text);

    // True when the index is this object's parent, grandparent and so on.
    bool HasAncestor(int32_t index) const;
    // The event, own or merged in; null when none.
    CEvent* FindEvent(int32_t kind, int32_t subtype) const;
    // The event only when this object defines it.
    CEvent* FindOwnEvent(int32_t kind, int32_t subtype) const;
    bool HasEvent(int32_t kind, int32_t subtype) const { return FindEvent(kind, subtype) != nullptr; }

    // Adds every event of the ancestors that this object lacks (the nearest
    // ancestor wins; an own event is never replaced).
    void InheritEvents();
    // Spreads collision events to the descendants of their targets (parents first).
    void PropagateCollisionEvents();
    // Removes every event this object does not define.
    void RemoveInheritedEvents();

    // Appends the instance to this object's instance list and to the
    // all-instances lists of this object and every ancestor.
    void AddInstance(CInstance* instance);
    // Removes the instance from those lists.
    void RemoveInstance(CInstance* instance);
    void ClearInstanceLists();
    // Marks this object and its descendants as kept in the collision tree.
    void MarkCollisionTree();

    char* m_name;                    // owned; null when none
    CObject* m_parentObject;         // set when parents are linked
    CObjectChildMap* m_children;     // child index -> child
    CEventMap* m_events;             // event key -> event
    float* m_shapePoints;            // owned: point count pairs (x, y)
    bool m_usesPhysics;
    bool m_sensor;
    bool m_awake;
    bool m_kinematic;
    int32_t m_shape;
    int32_t m_collisionGroup;
    float m_density;
    float m_restitution;
    float m_linearDamping;
    float m_angularDamping;
    float m_friction;
    int32_t m_pointCount;
    CObjectInstanceList m_instances;     // active instances of exactly this object
    CObjectInstanceList m_allInstances;  // active instances of this object and its descendants
    int32_t m_flags;
    int32_t m_sprite;
    int32_t m_depth;
    int32_t m_parent;  // parent index, -1 none
    int32_t m_mask;
    int32_t m_index;
};

// The object table (null before Object_InitTable and after Object_FreeAll)
// and the count of object indices handed out so far.
extern CChainedHash<CObject>* Object_Table;
extern int32_t Object_Count;

// The object of an index, null when there is none.
CObject* Object_Lookup(int32_t index);

// Empties the object table before a load (object count 0).
void Object_InitTable();
// Reads the "OBJT" chunk, then links parents and merges events.
bool Object_Load(uint8_t* body, uint32_t length, uint8_t* base);
// Links parents, merges inherited events and propagates collision events.
void Object_Link();
// Reports the object count (a step of the game preparation).
bool Object_Prepare();
// Adds an object with the next unused index, named "__newobject<index>".
int32_t Object_Add();
// object_set_parent: nothing when the object is missing or names itself; a
// negative parent clears the link; a missing parent or one that would close
// a cycle is reported and leaves the link as it was. The object's instances
// move to the new ancestors' lists, and the object and its descendants
// inherit their events again.
void Object_SetParent(int32_t index, int32_t parent);
// Removes an object from the table and frees it; false when there was none.
bool Object_Delete(int32_t index);
// Empties both instance lists of every object.
void Object_ClearAllInstanceLists();
// Object_FreeAll, Object_FreeEventLists, Object_Exists, Object_Name and
// Object_Find (the first object in table order with exactly that name):
// objects/objects.h.

// The event-object table: for (kind, subtype), the objects whose event map
// holds that event, in ascending index order.
struct ObjectEventList {
    int32_t count;
    int32_t capacity;
    int32_t* objects;
};
extern ObjectEventList Object_EventLists[OBJECT_EVENT_KINDS][OBJECT_EVENT_SUBTYPES];

// A pair of objects of which a collision event is defined.
struct CollisionPair {
    int32_t a;
    int32_t b;
    CObject* objectA;
    CObject* objectB;  // null when b names no object
    uint8_t active;
};
extern CollisionPair* Object_CollisionPairs;
extern int32_t Object_CollisionPairCount;

// Counts every change to any object's event map (loading, inheriting,
// re-parenting, deleting): a pass that found an object's event once may use
// it for the object's next instances while the count stays the same.
extern uint32_t Object_EventsChanged;

// Rebuilds the event-object table, then the collision pairs.
void Object_BuildEventLists();
void Object_BuildCollisionPairs();

// The standard walk of event (kind, number) in a pass with the given stamp:
// the objects that have the event, in list order, and each one's own
// instances in insertion order, passing over destroyed, deactivated and
// newer instances (created after the pass began); visit(instance, object)
// is handed the object whose list it walks with each instance.
template <typename Visit>
void Event_WalkEligibleWithObject(int32_t kind, int32_t number, int64_t stamp, Visit visit) {
    if (kind < 0 || kind >= OBJECT_EVENT_KINDS || number < 0 || number >= OBJECT_EVENT_SUBTYPES) return;
    const ObjectEventList& list = Object_EventLists[kind][number];
    for (int32_t i = 0; i < list.count; ++i) {
        CObject* object = Object_Lookup(list.objects[i]);
        if (!object) continue;
        CObjectInstanceNode* next = nullptr;
        for (CObjectInstanceNode* node = object->m_instances.head; node; node = next) {
            next = node->next;
            CInstance* instance = node->instance;
            if (!instance) break;
            if (instance->i_flags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED)) continue;
            if (instance->i_creationStamp > stamp) continue;
            visit(instance, object);
        }
    }
}

// The same walk, visit(instance) taking the instance alone.
template <typename Visit>
void Event_WalkEligible(int32_t kind, int32_t number, int64_t stamp, Visit visit) {
    Event_WalkEligibleWithObject(kind, number, stamp, [&visit](CInstance* instance, CObject*) { visit(instance); });
}

// Takes the pass stamp of a new pass.
inline int64_t Event_TakeStamp() { return Instance_PassStamp++; }

