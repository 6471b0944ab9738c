// The collector's roots held by the rooms: the current room's instances,
// active and deactivated, and the instance layer scripts run on. The camera
// manager's script instance is not made by this runner yet.
#include "objects/instance.h"
#include "objects/objects.h"
#include "rooms/layer.h"
#include "rooms/room.h"
#include "script/script.h"
#include "script/script_object.h"

void Room_VisitCollectorRoots(GCRootVisitor visit, void* context) {
    if (visit && Layer_DummyInstance) visit(Instance_AsObject(Layer_DummyInstance), context);
    CRoom* room = Run_CurrentRoom;
    if (!visit || !room) return;
    for (CInstance* instance = room->m_active.head; instance; instance = instance->i_next)
        visit(Instance_AsObject(instance), context);
    for (CInstance* instance = room->m_inactive.head; instance; instance = instance->i_next)
        visit(Instance_AsObject(instance), context);
}
