// Changing an object's parent at run time. The parent link is not only a
// number: the parent's child map, the all-instances lists of every ancestor
// and the merged event maps of the object and its descendants all follow it,
// so each is brought in line with the new link.
#include <cstdint>

#include "objects/object.h"
#include "objects/objects.h"
#include "script/runtime_error.h"

namespace {

// Takes the object's instances (and its descendants', which its
// all-instances list holds) out of, or into, the lists of its ancestors.
void DetachFromAncestors(CObject* object) {
    int32_t limit = Object_Table ? Object_Table->Count() + 1 : 0;
    for (CObject* at = object->m_parentObject; at && at != object && limit-- > 0; at = at->m_parentObject) {
        for (CObjectInstanceNode* node = object->m_allInstances.head; node; node = node->next)
            at->m_allInstances.Remove(node->instance);
    }
}

void AttachToAncestors(CObject* object) {
    int32_t limit = Object_Table ? Object_Table->Count() + 1 : 0;
    for (CObject* at = object->m_parentObject; at && at != object && limit-- > 0; at = at->m_parentObject) {
        for (CObjectInstanceNode* node = object->m_allInstances.head; node; node = node->next)
            at->m_allInstances.Append(node->instance);
    }
}

void Relink(CObject* object, int32_t parentIndex, CObject* parent) {
    DetachFromAncestors(object);
    if (object->m_parentObject && object->m_parentObject->m_children)
        object->m_parentObject->m_children->Delete(object->m_index);
    object->m_parent = parentIndex;
    object->m_parentObject = parent;
    if (parent && parent->m_children) parent->m_children->Insert(object->m_index, object);
    AttachToAncestors(object);
}

// The object and every descendant take their inherited events from the
// ancestors they have now.
void Reinherit(CObject* object) {
    object->InheritEvents();
    for (auto* node = Object_Table->First(); node; node = Object_Table->Next(node)) {
        CObject* other = node->value;
        if (other == object || !other->HasAncestor(object->m_index)) continue;
        other->RemoveInheritedEvents();
        other->InheritEvents();
    }
}

}  // namespace

void Object_SetParent(int32_t index, int32_t parentIndex) {
    CObject* object = Object_Lookup(index);
    if (!object || index == parentIndex) return;
    object->RemoveInheritedEvents();
    bool changed = false;
    if (parentIndex < 0) {
        Relink(object, -1, nullptr);
        changed = true;
    } else if (CObject* parent = Object_Lookup(parentIndex); !parent) {
        Error_ReportRuntime("Setting a non-existing parent.", false);
    } else if (parent->HasAncestor(index)) {
        Error_ReportRuntime("Creating a cycle in the parent relation.", false);
    } else {
        Relink(object, parentIndex, parent);
        changed = true;
    }
    // The events come back in every case, from the ancestors the object has
    // after the change (or kept), and the event tables are built from the
    // merged maps, so an inherited event is found by the next event stage.
    Reinherit(object);
    if (changed) Object_BuildEventLists();
}
