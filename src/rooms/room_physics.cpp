// The rooms' services to the physics subsystem: the current room's world,
// which physics_world_create may give it, and the current room's speed.
#include "physics/physics.h"
#include "rooms/room.h"
#include "rooms/room_physics.h"
#include "rooms/rooms.h"
#include "runtime/runtime.h"

PhysicsWorld* Room_PhysicsWorld(CRoom* room) { return room ? room->m_physicsWorld : nullptr; }

PhysicsWorld* Room_CurrentPhysicsWorld() { return Room_PhysicsWorld(Run_CurrentRoom); }

void Room_SetCurrentPhysicsWorld(PhysicsWorld* world) {
    if (!Run_CurrentRoom) {
        PhysicsWorld_Destroy(world);
        return;
    }
    if (Run_CurrentRoom->m_physicsWorld && Run_CurrentRoom->m_physicsWorld != world)
        PhysicsWorld_Destroy(Run_CurrentRoom->m_physicsWorld);
    Run_CurrentRoom->m_physicsWorld = world;
}

int32_t Room_CurrentSpeed() { return Run_CurrentRoom ? Run_CurrentRoom->m_speed : 0; }
