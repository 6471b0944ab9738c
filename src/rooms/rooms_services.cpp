// Empty steps until the rest of the rooms subsystem is built. The room
// services are weak so that a test may stand in with a room of its own.
#include "core/main_loop.h"
#include "rooms/room.h"
#include "rooms/rooms.h"

#define ZV_PENDING __attribute__((weak))

void Camera_RegisterFunctions() {}
void Layer_RegisterFunctions() {}

void Room_Shutdown() {
    Room_FreeAll();
    Run_FrameCount = 0;
}

ZV_PENDING CRoom* Room_Current() { return Run_CurrentRoom; }
ZV_PENDING RoomInstanceList* Room_CurrentActiveList() { return Run_CurrentRoom ? &Run_CurrentRoom->m_active : nullptr; }
ZV_PENDING bool Room_CurrentIsPersistent() { return Run_CurrentRoom && Run_CurrentRoom->m_persistent; }
