// The instances of a room are built in room_instances.cpp; nothing is left
// pending here.
#include "rooms/room.h"
