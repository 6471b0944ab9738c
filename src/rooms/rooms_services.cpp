// Empty steps until the rooms subsystem is built. The room services are weak
// so that a test may stand in with a room of its own.
#include "rooms/rooms.h"

#define ZV_PENDING __attribute__((weak))

void Camera_RegisterFunctions() {}
void Layer_RegisterFunctions() {}
void Room_Shutdown() {}

ZV_PENDING RoomInstanceList* Room_CurrentActiveList() { return nullptr; }
ZV_PENDING bool Room_CurrentIsPersistent() { return false; }
ZV_PENDING void Room_RemovePendingEntries(CInstance*) {}
