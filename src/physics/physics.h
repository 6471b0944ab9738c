// Services of the physics subsystem that the runner core and the rooms call.
#pragma once
#include <cstdint>

class PhysicsWorld;

// Installs the physics library's assertion callback ("-debug").
void Physics_InstallErrorHook();
void Physics_RegisterFunctions();

// The physics world of a room: made with the room's scale and update speed,
// copied with a room, given the room's gravity, destroyed with the room.
// Destroying a world releases every body and joint in it.
PhysicsWorld* PhysicsWorld_Create(float pixelsToMetres, int32_t updateSpeed);
PhysicsWorld* PhysicsWorld_Copy(const PhysicsWorld* source);
void PhysicsWorld_SetGravity(PhysicsWorld* world, float x, float y);
void PhysicsWorld_Destroy(PhysicsWorld* world);
// One frame of simulation with write-back and collision events; the motion
// stage calls it instead of the built-in motion in a room with a world.
void PhysicsWorld_Step(PhysicsWorld* world, int32_t frameRate, bool pathsActive);
// Draws the whole world with the script-level debug flags.
void PhysicsWorld_DrawDebug(PhysicsWorld* world, uint32_t flags);
// The rate the motion stage steps a world with: the frame timer's rate in
// layer mode, else the current room's speed.
int32_t Physics_UpdateRate();

// --- Provided by rooms
// The current room's physics world (null without a room or a world), its
// replacement by physics_world_create, and the current room's speed.
class CRoom;
PhysicsWorld* Room_CurrentPhysicsWorld();
PhysicsWorld* Room_PhysicsWorld(CRoom* room);
void Room_SetCurrentPhysicsWorld(PhysicsWorld* world);
int32_t Room_CurrentSpeed();

// Fills the entries of the lower subsystems' service tables that this
// subsystem serves (called once at start-up, by Core_InstallServices).
void Physics_InstallServices();
