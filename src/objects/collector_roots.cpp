// The collector's roots of instance-reference mode: every live instance,
// including those of rooms that are not current (a persistent room's
// instances keep their object variables while the game is elsewhere). The
// current room's instances are visited by the rooms as well; a second visit
// marks nothing new.
#include "objects/instance.h"
#include "script/script.h"
#include "script/script_object.h"

void Instance_VisitCollectorRoots(GCRootVisitor visit, void* context) {
    if (!visit) return;
    for (int32_t i = 0; i < ZVObject_Table.capacity; ++i) {
        ZVObjectBase* object = ZVObject_Table.entries ? ZVObject_Table.entries[i] : nullptr;
        // A retired record is no instance: only values that refer to it keep it.
        if (object && object->m_objectKind == OBJECT_KIND_INSTANCE && !ZVObject_IsFreedInstance(object))
            visit(object, context);
    }
}
