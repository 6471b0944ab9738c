// The physics worlds of rooms. Until they are built no world is made, so a
// room with physics runs without one.
#include "foundation/stand_in.h"
#include "physics/physics.h"

ZV_PENDING PhysicsWorld* PhysicsWorld_Create(float, int32_t) { return nullptr; }
ZV_PENDING PhysicsWorld* PhysicsWorld_Copy(const PhysicsWorld*) { return nullptr; }
ZV_PENDING void PhysicsWorld_SetGravity(PhysicsWorld*, float, float) {}
ZV_PENDING void PhysicsWorld_Destroy(PhysicsWorld*) {}
