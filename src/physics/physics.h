// Services of the physics subsystem that the runner core and the rooms call.
#pragma once
#include <cstdint>

#include "runtime/service.h"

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

class CRoom;
struct RoomInstanceList;
// What the physics asks of the rooms above it: the current room, its instances, its world, its speed.
struct PhysicsHost {
    // The running room (null while none runs: the builtins refuse without
    // one) and its active list, whose instances the step moves along paths.
    Service<CRoom*()> Room_Current{"PhysicsHost.Room_Current"};
    Service<RoomInstanceList*()> Room_CurrentActiveList{"PhysicsHost.Room_CurrentActiveList"};
    // The current room's physics world (null without a room or a world), a
    // room's world, its replacement by physics_world_create (the old world is
    // destroyed; without a room the new one is), and the current room's speed.
    Service<PhysicsWorld*()> Room_CurrentPhysicsWorld{"PhysicsHost.Room_CurrentPhysicsWorld"};
    Service<PhysicsWorld*(CRoom* room)> Room_PhysicsWorld{"PhysicsHost.Room_PhysicsWorld"};
    Service<void(PhysicsWorld* world)> Room_SetCurrentPhysicsWorld{"PhysicsHost.Room_SetCurrentPhysicsWorld"};
    Service<int32_t()> Room_CurrentSpeed{"PhysicsHost.Room_CurrentSpeed"};
};
extern PhysicsHost Physics_Host;

// Fills the entries of the lower subsystems' service tables that this
// subsystem serves (called once at start-up, by Core_InstallServices).
void Physics_InstallServices();
