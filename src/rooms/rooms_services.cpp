// The rooms' services to the core and the objects, and empty steps until the
// rest of the rooms subsystem is built. The current-room services are weak
// so that a test may stand in with a room of its own.
#include "foundation/stand_in.h"
#include "rooms/room.h"
#include "rooms/rooms.h"
#include "runtime/runtime.h"

void Room_Shutdown() {
    Room_FreeAll();
    // The rooms' view cameras and those the game made go with the rooms.
    CameraManager_Reset();
    Run_FrameCount = 0;
}

ZV_PENDING CRoom* Room_Current() { return Run_CurrentRoom; }
ZV_PENDING RoomInstanceList* Room_CurrentActiveList() { return Run_CurrentRoom ? &Run_CurrentRoom->m_active : nullptr; }
ZV_PENDING RoomInstanceList* Room_CurrentInactiveList() { return Run_CurrentRoom ? &Run_CurrentRoom->m_inactive : nullptr; }
ZV_PENDING bool Room_CurrentIsPersistent() { return Run_CurrentRoom && Run_CurrentRoom->m_persistent; }
ZV_PENDING bool Room_CurrentHasPhysicsWorld() { return Run_CurrentRoom && Run_CurrentRoom->m_physicsWorld; }
ZV_PENDING int32_t Room_CurrentWidth() { return Run_CurrentRoom ? Run_CurrentRoom->m_width : 0; }
ZV_PENDING int32_t Room_CurrentHeight() { return Run_CurrentRoom ? Run_CurrentRoom->m_height : 0; }
int Room_ActiveInstanceCount() { return Run_CurrentRoom ? Run_CurrentRoom->m_active.count : 0; }

CInstance* Room_AddInstance(int32_t objectIndex, float x, float y) {
    return Run_CurrentRoom ? Run_CurrentRoom->AddInstance(objectIndex, x, y) : nullptr;
}

CInstance* Room_AddInstanceAtDepth(int32_t depth, int32_t objectIndex, float x, float y) {
    return Run_CurrentRoom ? Run_CurrentRoom->AddInstanceAtDepth(depth, objectIndex, x, y) : nullptr;
}

int32_t Room_NextInstanceId() {
    const int32_t id = Room_GetLastInstanceId() + 1;
    Room_SetLastInstanceId(id);
    return id;
}

void Room_InsertInstance(CInstance* instance) {
    if (Run_CurrentRoom && instance) Run_CurrentRoom->InsertInstance(instance);
}
