// The rooms' services to the core and the objects: the shutdown of the room
// tables, the current room's lists and size, and adding instances to it.
#include "rooms/room.h"
#include "rooms/rooms.h"
#include "runtime/runtime.h"

void Room_Shutdown() {
    Room_FreeAll();
    // The rooms' view cameras and those the game made go with the rooms.
    CameraManager_Reset();
    Run_FrameCount = 0;
}

RoomInstanceList* Room_CurrentActiveList() { return Run_CurrentRoom ? &Run_CurrentRoom->m_active : nullptr; }
RoomInstanceList* Room_CurrentInactiveList() { return Run_CurrentRoom ? &Run_CurrentRoom->m_inactive : nullptr; }
bool Room_CurrentIsPersistent() { return Run_CurrentRoom && Run_CurrentRoom->m_persistent; }
bool Room_CurrentHasPhysicsWorld() { return Run_CurrentRoom && Run_CurrentRoom->m_physicsWorld; }
int32_t Room_CurrentWidth() { return Run_CurrentRoom ? Run_CurrentRoom->m_width : 0; }
int32_t Room_CurrentHeight() { return Run_CurrentRoom ? Run_CurrentRoom->m_height : 0; }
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
