// Empty steps until the rooms subsystem is built.
#include "rooms/rooms.h"

void Camera_RegisterFunctions() {}
void Layer_RegisterFunctions() {}
void Room_Shutdown() {}
