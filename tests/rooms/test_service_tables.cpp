// The rooms' and the physics' service tables are whole after start-up: an
// entry left unfilled would stop a game only when its path first runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "physics/physics.h"
#include "rooms/rooms.h"

namespace {

// Holds what one service reports about itself, so that services which may differ in type fit in
// one vector.
struct Entry {
    std::string name;
    bool filled;
};

template <typename... S>
std::vector<Entry> Entries(const S&... services) {
    // The pack expansion asks each service for its name and state and gives one Entry per
    // argument, in argument order.
    return {Entry{services.Name(), services.Filled()}...};
}

TEST(ServiceTables, EveryRoomsAndPhysicsEntryIsFilledAtStartUp) {
    const RoomsHost& r = Rooms_Host;
    const PhysicsHost& p = Physics_Host;
    // The list is written by hand: an entry added to either table is checked once it is named here
    // too.
    const std::vector<Entry> entries = Entries(
        r.Surface_Create, r.Surface_Exists, r.Surface_Free, r.Surface_Resize, r.Surface_GetWidth, r.Surface_GetHeight,
        r.Surface_GetTexture, r.Surface_SetTarget, r.Surface_ResetTarget, r.Surface_StackDepth,
        r.Surface_DrawStretched, r.GR_Window_SetPort, r.GR_Window_ClearPort, r.GR_Window_GetWidth,
        r.GR_Window_GetHeight, r.GR_Window_GetColour, r.GR_Window_AppSurfaceRect,
        r.Device_GetMouseXRaw, r.Device_GetMouseYRaw, r.ParticleSystem_MaxDrawDepth,
        r.ParticleSystem_NextDrawDepth, r.ParticleSystem_DrawAtDepth, r.ParticleSystem_DrawIfAutomatic,
        r.Particle_InitTables, r.Effect_Clear, r.ParticleSystem_RoomStart, r.ParticleSystem_RoomEnd, p.Room_Current,
        p.Room_CurrentActiveList, p.Room_CurrentPhysicsWorld, p.Room_PhysicsWorld, p.Room_SetCurrentPhysicsWorld,
        p.Room_CurrentSpeed);
    // EXPECT rather than ASSERT, so that one run names every unfilled entry.
    for (const Entry& e : entries) EXPECT_TRUE(e.filled) << e.name;
}

}  // namespace
