// The collector's roots held by the rooms: the current room's instances,
// active and deactivated, the instance layer scripts run on, and the camera
// manager's script instance (what camera scripts store on self lives there).
#include "objects/instance.h"
#include "objects/objects.h"
#include "rooms/camera.h"
#include "rooms/layer.h"
#include "rooms/room.h"
#include "script/script.h"
#include "script/script_object.h"

void Room_VisitCollectorRoots(GCRootVisitor visit, void* context) {
    if (!visit) return;
    if (Layer_DummyInstance) visit(Instance_AsObject(Layer_DummyInstance), context);
    if (CInstance* cameraSelf = g_CameraManager.ScriptInstance()) visit(Instance_AsObject(cameraSelf), context);
    CRoom* room = Run_CurrentRoom;
    if (!room) return;
    for (CInstance* instance = room->m_active.head; instance; instance = instance->i_next)
        visit(Instance_AsObject(instance), context);
    for (CInstance* instance = room->m_inactive.head; instance; instance = instance->i_next)
        visit(Instance_AsObject(instance), context);
}
