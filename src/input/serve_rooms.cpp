// What the rooms below ask of this subsystem: the entries of their
// service table that this subsystem fills.
#include "input/input.h"
#include "rooms/rooms.h"

void Input_ServeRooms() {
    Rooms_Host.Device_GetMouseXRaw.Fill(&Device_GetMouseXRaw);
    Rooms_Host.Device_GetMouseYRaw.Fill(&Device_GetMouseYRaw);
}
