// Empty steps for room_neighbours.h until cameras, layers, backgrounds and
// physics exist: no camera is made, no background has a size, no physics
// world or layer is built.
#include "rooms/room_neighbours.h"

#define ZV_PENDING __attribute__((weak))

ZV_PENDING int32_t Camera_CreateForView(float, float, float, float, int32_t, int32_t, int32_t, int32_t, int32_t) {
    return -1;
}
ZV_PENDING int32_t Camera_Clone(int32_t) { return -1; }
ZV_PENDING void Camera_ResumeSlotSearch() {}
ZV_PENDING bool Background_GetSize(int32_t, int32_t*, int32_t*) { return false; }
ZV_PENDING PhysicsWorld* PhysicsWorld_Create(float, int32_t) { return nullptr; }
ZV_PENDING PhysicsWorld* PhysicsWorld_Copy(const PhysicsWorld*) { return nullptr; }
ZV_PENDING void PhysicsWorld_SetGravity(PhysicsWorld*, float, float) {}
ZV_PENDING void PhysicsWorld_Destroy(PhysicsWorld*) {}
ZV_PENDING bool Layer_BuildRoomLayers(CRoom*, uint32_t) { return true; }
ZV_PENDING void Layer_CopyRoomLayers(CRoom*, const CRoom*) {}
ZV_PENDING void Layer_RemoveAllLayers(CRoom*) {}
ZV_PENDING void Collision_RebuildTree() {}
ZV_PENDING void Collision_ClearTargetMark() {}
ZV_PENDING void Room_PerformCleanUp(CRoom*) {}
