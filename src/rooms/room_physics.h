// The rooms' answers to the physics (rooms' own header; the physics reach
// them through its service table, physics/physics.h).
#pragma once
#include <cstdint>

class CRoom;
class PhysicsWorld;

// The current room's physics world (null without a room or a world) and a
// room's world (null for no room).
PhysicsWorld* Room_CurrentPhysicsWorld();
PhysicsWorld* Room_PhysicsWorld(CRoom* room);
// physics_world_create's new world for the current room: the room's old world
// is destroyed; without a room the new world is.
void Room_SetCurrentPhysicsWorld(PhysicsWorld* world);
// The current room's speed in steps per second (0 without a room).
int32_t Room_CurrentSpeed();
