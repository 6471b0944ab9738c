// What the objects and instances below ask of this subsystem: the entries of their
// service table that this subsystem fills.
#include "objects/objects.h"
#include "rooms/rooms.h"

// Each entry receives a function's address, not an answer, so the current-room getters read
// Run_CurrentRoom at the time of the call and the table needs no refill when the room changes.
void Rooms_ServeObjects() {
    // Gives null with no current room, as does the inactive list below, so callers must test the
    // result before walking it.
    Objects_Host.Room_CurrentActiveList.Fill(&Room_CurrentActiveList);
    Objects_Host.Room_CurrentInactiveList.Fill(&Room_CurrentInactiveList);
    Objects_Host.Room_CurrentIsPersistent.Fill(&Room_CurrentIsPersistent);
    Objects_Host.Room_CurrentHasPhysicsWorld.Fill(&Room_CurrentHasPhysicsWorld);
    // Width and height are 0 with no current room, so test before dividing by them.
    Objects_Host.Room_CurrentWidth.Fill(&Room_CurrentWidth);
    Objects_Host.Room_CurrentHeight.Fill(&Room_CurrentHeight);
    Objects_Host.Room_AddInstance.Fill(&Room_AddInstance);
    Objects_Host.Room_AddInstanceAtDepth.Fill(&Room_AddInstanceAtDepth);
    // Asking uses the id up: if the last one is 100, two calls give 101 and then 102.
    Objects_Host.Room_NextInstanceId.Fill(&Room_NextInstanceId);
    // Does nothing, and reports nothing, for a null instance or with no current room.
    Objects_Host.Room_InsertInstance.Fill(&Room_InsertInstance);
    Objects_Host.Room_RemovePendingEntries.Fill(&Room_RemovePendingEntries);
    Objects_Host.Room_InstanceLayerVariable.Fill(&Room_InstanceLayerVariable);
    Objects_Host.Room_SetInstanceLayerVariable.Fill(&Room_SetInstanceLayerVariable);
    Objects_Host.Room_AddInstanceOnLayerId.Fill(&Room_AddInstanceOnLayerId);
    Objects_Host.Room_AddInstanceOnLayerNamed.Fill(&Room_AddInstanceOnLayerNamed);
    Objects_Host.RoomVariables_RegisterRooms.Fill(&RoomVariables_RegisterRooms);
    Objects_Host.RoomVariables_RegisterBackgrounds.Fill(&RoomVariables_RegisterBackgrounds);
    Objects_Host.RoomVariables_RegisterViews.Fill(&RoomVariables_RegisterViews);
    Objects_Host.Room_ApplicationSurface.Fill(&Room_ApplicationSurface);
    Objects_Host.Room_Exists.Fill(&Room_Exists);
    Objects_Host.Room_First.Fill(&Room_First);
    Objects_Host.Room_Last.Fill(&Room_Last);
    Objects_Host.Room_Previous.Fill(&Room_Previous);
    Objects_Host.Room_Next.Fill(&Room_Next);
    Objects_Host.Room_DrawScreen.Fill(&Room_DrawScreen);
}
