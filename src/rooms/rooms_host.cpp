// The rooms' service tables: what the rooms ask of the subsystems above them
// (filled by their owners at start-up).
#include "rooms/rooms.h"

RoomsHost Rooms_Host;
