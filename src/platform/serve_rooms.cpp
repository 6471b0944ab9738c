// What the rooms below ask of this subsystem: the entries of their
// service table that this subsystem fills.
#include "platform/platform.h"

void Platform_ServeRooms() {}
