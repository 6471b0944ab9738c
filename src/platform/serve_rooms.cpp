// What the rooms below ask of this subsystem: the entries of their
// service table that this subsystem fills.
#include "platform/platform.h"
#include "rooms/rooms.h"

void Platform_ServeRooms() {
    Rooms_Host.GUI_GetSize.Fill(&GUI_GetSize);
    Rooms_Host.GUI_GetMaximise.Fill(&GUI_GetMaximise);
    Rooms_Host.GUI_SetMatrix.Fill(&GUI_SetMatrix);
    Rooms_Host.GUI_Reset.Fill(&GUI_Reset);
}
