// A room that is always there with one physics world, for programs that drive
// the physics without the rooms (benchmarks, fuzz targets): it fills the room
// entries of the physics' service table. StandInRoom_World is the world the
// program made; the room runs at 60 steps a second.
#pragma once
#include <cstdint>

#include "physics/physics.h"

inline PhysicsWorld* StandInRoom_World = nullptr;

inline void StandInRoom_Fill() {
    Physics_Host.Room_PhysicsWorld.Fill([](CRoom*) { return StandInRoom_World; });
    Physics_Host.Room_CurrentPhysicsWorld.Fill([] { return StandInRoom_World; });
    Physics_Host.Room_SetCurrentPhysicsWorld.Fill([](PhysicsWorld* world) { StandInRoom_World = world; });
    Physics_Host.Room_CurrentSpeed.Fill([]() -> int32_t { return 60; });
}
