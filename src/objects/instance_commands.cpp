// The instance commands shared by the instance builtins, the action
// builtins and the collision commands: counting the instances a designator
// names and changing an instance into another object.
#include <cstdio>

#include "objects/events.h"
#include "objects/instance.h"
#include "objects/object.h"
#include "objects/objects.h"
#include "script/runtime_error.h"
#include "script/script.h"

namespace {

bool Live(const CInstance* instance) {
    return instance && !(instance->i_flags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED));
}

}  // namespace

int32_t Command_InstanceNumber(int32_t designator) {
    if (designator == -3) {
        RoomInstanceList* list = Objects_Host.Room_CurrentActiveList();
        int32_t n = 0;
        for (CInstance* at = list ? list->head : nullptr; at; at = at->i_next) n += Live(at) ? 1 : 0;
        return n;
    }
    if (designator >= INSTANCE_ID_BASE) return Live(Instance_IdMap.Find(designator)) ? 1 : 0;
    if (designator < 0 || !Object_Lookup(designator)) return 0;
    // The iterator walks the object's list and then the pending lists, each
    // instance once.
    InstanceIterator it;
    InstanceIterator::Start(&it, designator, nullptr, nullptr, 0);
    int32_t n = 0;
    for (CInstance* at = InstanceIterator::Current(&it); at; at = InstanceIterator::Current(&it)) {
        InstanceIterator::Next(&it);
        n += Live(at) ? 1 : 0;
    }
    return n;
}

void Command_InstanceChange(CInstance* instance, int32_t objectIndex, bool performEvents) {
    if (!instance) return;
    if (!Object_Exists(objectIndex)) {
        char message[80];
        snprintf(message, sizeof message, "Asking to change into non-existing object: %d", objectIndex);
        Error_ReportRuntime(message, false);
        return;
    }
    if (instance->i_objectIndex == objectIndex) return;
    if (!performEvents) {
        instance->ChangeObject(objectIndex);
        return;
    }
    if (!(instance->i_flags & INSTANCE_DESTROY_EVENTS_RUN)) {
        Perform_Event_Instance(instance, instance, EVENT_DESTROY, 0);
        Perform_Event_Instance(instance, instance, EVENT_CLEANUP, 0);
    }
    instance->ChangeObject(objectIndex);
    Perform_Event_Instance(instance, instance, EVENT_PRECREATE, 0);
    Perform_Event_Instance(instance, instance, EVENT_CREATE, 0);
}
