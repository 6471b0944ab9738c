// The walk over the instances an instance designator addresses: -3 every
// active instance of the room, -2 other, -1 self, 100000 and above one
// instance id, anything else an object index with its descendants (its
// all-instances list, then the matching entries of the object-change and
// activation-change lists, which hold instances the object lists do not
// show until the deferred pass). It filters nothing by flags: callers skip
// destroyed and deactivated instances.
//
// The record lives on the caller's stack and allocates nothing. The script
// runtime's InstanceIterator members reach it through ScriptHost.
#include <cstdint>

#include "objects/object.h"
#include "objects/objects.h"
#include "objects/instance.h"
#include "script/script.h"

namespace {

enum IteratorState : int32_t {
    kStateAll = -2,     // the room's active list
    kStateSingle = -1,  // self, other or one id
    kStateObject = 0,   // the object's all-instances list
    kStateChanged = 1,  // the object-change list
    kStateActivated = 2 // the activation-change list
};

// The fields of the record, each in a slot of its own.
enum Slot { kNode = 0, kAllCursor = 1, kObject = 2, kSingle = 3, kIdAndState = 4, kIndex = 5 };

struct Fields {
    InstanceIterator* it;

    CObjectInstanceNode* Node() const { return static_cast<CObjectInstanceNode*>(it->walk[kNode]); }
    void SetNode(CObjectInstanceNode* node) const { it->walk[kNode] = node; }
    CInstance* AllCursor() const { return static_cast<CInstance*>(it->walk[kAllCursor]); }
    void SetAllCursor(CInstance* instance) const { it->walk[kAllCursor] = instance; }
    CObject* Object() const { return static_cast<CObject*>(it->walk[kObject]); }
    void SetObject(CObject* object) const { it->walk[kObject] = object; }
    CInstance* Single() const { return static_cast<CInstance*>(it->walk[kSingle]); }
    void SetSingle(CInstance* instance) const { it->walk[kSingle] = instance; }

    uint64_t Packed() const { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(it->walk[kIdAndState])); }
    void SetPacked(int32_t id, int32_t state) const {
        const uint64_t packed = static_cast<uint64_t>(static_cast<uint32_t>(id)) |
                                static_cast<uint64_t>(static_cast<uint32_t>(state)) << 32;
        it->walk[kIdAndState] = reinterpret_cast<void*>(static_cast<uintptr_t>(packed));
    }
    int32_t Id() const { return static_cast<int32_t>(static_cast<uint32_t>(Packed())); }
    int32_t State() const { return static_cast<int32_t>(static_cast<uint32_t>(Packed() >> 32)); }
    void SetState(int32_t state) const { SetPacked(Id(), state); }

    int32_t Index() const { return static_cast<int32_t>(reinterpret_cast<intptr_t>(it->walk[kIndex])); }
    void SetIndex(int32_t index) const { it->walk[kIndex] = reinterpret_cast<void*>(static_cast<intptr_t>(index)); }
};

// Whether the object's all-instances list holds the instance: it was
// yielded by the object phase already.
bool InObjectList(const CInstance* instance, const CObject* object) {
    const CObject* holder = instance->i_listObject;
    return holder && object && (holder == object || holder->HasAncestor(object->m_index));
}

bool OnList(const InstancePendingList& list, const CInstance* instance) {
    for (int32_t i = 0; i < list.count; ++i) {
        if (list.items[i] == instance) return true;
    }
    return false;
}

// The first entry at or after position index whose object index is the
// designator and that no earlier phase yielded (an instance changed into the
// object from a descendant is in its list already, one de- and reactivated
// in the same step too, and one on both pending lists is yielded from the
// first); -1 when none is left.
int32_t FindMatch(const InstancePendingList& list, int32_t from, int32_t designator, const CObject* object,
                  const InstancePendingList* earlier) {
    for (int32_t i = from < 0 ? 0 : from; i < list.count; ++i) {
        const CInstance* instance = list.items[i];
        if (!instance || instance->i_objectIndex != designator) continue;
        if (InObjectList(instance, object)) continue;
        if (earlier && OnList(*earlier, instance)) continue;
        return i;
    }
    return -1;
}

}  // namespace

void InstanceIterator_Start(InstanceIterator* iterator, int32_t id, CInstance* self, CInstance* other, int) {
    Fields f{iterator};
    f.SetNode(nullptr);
    f.SetAllCursor(nullptr);
    f.SetObject(nullptr);
    f.SetSingle(nullptr);
    f.SetIndex(0);
    f.SetPacked(id, kStateSingle);
    if (id == -3) {
        RoomInstanceList* list = Objects_Host.Room_CurrentActiveList();
        f.SetAllCursor(list ? list->head : nullptr);
        f.SetState(kStateAll);
    } else if (id == -2) {
        f.SetSingle(other);
    } else if (id == -1) {
        f.SetSingle(self);
    } else if (id >= INSTANCE_ID_BASE) {
        f.SetSingle(Instance_IdMap.Find(id));
    } else {
        // Object indices, and negative values other than -1 to -3 (which
        // name no object and so yield nothing).
        f.SetState(kStateObject);
        CObject* object = Object_Lookup(id);
        f.SetObject(object);
        if (object) {
            CObjectInstanceNode* head = object->m_allInstances.head;
            f.SetNode(head);
            if (!head || !head->instance) f.SetState(kStateChanged);
        }
    }
}

CInstance* InstanceIterator_Current(InstanceIterator* iterator) {
    Fields f{iterator};
    switch (f.State()) {
    case kStateAll: return f.AllCursor();
    case kStateSingle: return f.Single();
    case kStateObject: return f.Node() ? f.Node()->instance : nullptr;
    case kStateChanged: {
        const int32_t found = FindMatch(Run_ObjectChangedList, f.Index(), f.Id(), f.Object(), nullptr);
        if (found >= 0) {
            f.SetIndex(found);
            return Run_ObjectChangedList.items[found];
        }
        f.SetState(kStateActivated);
        f.SetIndex(0);
        [[fallthrough]];
    }
    case kStateActivated: {
        const int32_t found = FindMatch(Run_ActivationChangedList, f.Index(), f.Id(), f.Object(), &Run_ObjectChangedList);
        if (found < 0) return nullptr;
        f.SetIndex(found);
        return Run_ActivationChangedList.items[found];
    }
    default: return nullptr;
    }
}

void InstanceIterator_Next(InstanceIterator* iterator) {
    Fields f{iterator};
    switch (f.State()) {
    case kStateAll:
        if (f.AllCursor()) f.SetAllCursor(f.AllCursor()->i_next);
        break;
    case kStateSingle: f.SetSingle(nullptr); break;
    case kStateObject: {
        CObjectInstanceNode* next = f.Node() ? f.Node()->next : nullptr;
        f.SetNode(next);
        if (!next || !next->instance) {
            f.SetState(kStateChanged);
            f.SetIndex(0);
        }
        break;
    }
    case kStateChanged:
        if (f.Index() < Run_ObjectChangedList.count) {
            f.SetIndex(f.Index() + 1);
        } else {
            f.SetState(kStateActivated);
            f.SetIndex(0);
        }
        break;
    case kStateActivated:
        if (f.Index() < Run_ActivationChangedList.count) f.SetIndex(f.Index() + 1);
        break;
    default: break;
    }
}
