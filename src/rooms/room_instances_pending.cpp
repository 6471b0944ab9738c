// Empty steps for the instances of a room until room instances exist: no
// room builds, copies or holds instances yet.
#include "rooms/room.h"

void CRoom::ClearActiveInstances() {}
void CRoom::ClearInactiveInstances() {}
void CRoom::CreateInstancesFromEntries(const CRoom*) {}
void CRoom::CopyLiveInstances(const CRoom*) {}
