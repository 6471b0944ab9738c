// What the rooms below ask of this subsystem: the entries of their
// service table that this subsystem fills.
#include "input/input.h"

void Input_ServeRooms() {}
