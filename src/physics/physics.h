// Services of the physics subsystem that the runner core and the rooms call.
#pragma once
#include <cstdint>

class PhysicsWorld;

// Installs the physics library's assertion callback ("-debug").
void Physics_InstallErrorHook();
void Physics_RegisterFunctions();

// The physics world of a room: made with the room's scale and update speed,
// copied with a room, given the room's gravity, destroyed with the room.
PhysicsWorld* PhysicsWorld_Create(float pixelsToMetres, int32_t updateSpeed);
PhysicsWorld* PhysicsWorld_Copy(const PhysicsWorld* source);
void PhysicsWorld_SetGravity(PhysicsWorld* world, float x, float y);
void PhysicsWorld_Destroy(PhysicsWorld* world);
