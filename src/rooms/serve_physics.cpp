// What the physics below ask of this subsystem: the entries of their
// service table that this subsystem fills.
#include "physics/physics.h"
#include "rooms/room_physics.h"
#include "rooms/rooms.h"

void Rooms_ServePhysics() {
    Physics_Host.Room_Current.Fill(&Room_Current);
    Physics_Host.Room_CurrentActiveList.Fill(&Room_CurrentActiveList);
    Physics_Host.Room_CurrentPhysicsWorld.Fill(&Room_CurrentPhysicsWorld);
    Physics_Host.Room_PhysicsWorld.Fill(&Room_PhysicsWorld);
    Physics_Host.Room_SetCurrentPhysicsWorld.Fill(&Room_SetCurrentPhysicsWorld);
    Physics_Host.Room_CurrentSpeed.Fill(&Room_CurrentSpeed);
}
