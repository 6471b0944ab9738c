// Services of rooms, layers and views that the runner core and the objects
// and instances call.
#pragma once
#include <cstdint>

class CInstance;
class CRoom;

// Registers the camera and view builtins (start-up).
void Camera_RegisterFunctions();
// Registers the layer, tilemap and tile builtins.
void Layer_RegisterFunctions();
// Frees every room and resets the frame counter to 0 (shutdown).
void Room_Shutdown();

// The current room's depth-ordered list of active instances, linked through
// each instance's next and previous links: the smallest depth key at the
// head, the largest at the tail.
struct RoomInstanceList {
    CInstance* head;
    CInstance* tail;
    int32_t count;
};
// The running room the game is in; null while no room is running.
CRoom* Room_Current();
// The current room's active list; null while no room is running.
RoomInstanceList* Room_CurrentActiveList();
// Whether the current room is persistent (false while no room is running).
bool Room_CurrentIsPersistent();
// Drops the instance from the current room's pending entries (instances
// waiting to be moved between its active and inactive lists).
void Room_RemovePendingEntries(CInstance* instance);
