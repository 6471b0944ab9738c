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

// Instances marked destroyed since the last sweep; the destroy commands
// raise it once per instance, the sweep works only while it is above 0.
extern int32_t Run_DestroyedCount;

// Takes the instance's own node out of the global id map (other instances
// with the same id keep theirs).
void InstanceIdMap_Remove(CInstance* instance);

// The index of the current room (-1 while none runs).
extern int32_t Run_CurrentRoomIndex;
// Starts the room of that index: its running copy (made from the room list
// unless the room is persistent and was entered before), the carried
// persistent instances, the creation events of new instances, Game Start
// when the game starts, the room's creation code and Room Start. Under
// "-headless" the process ends right after the room's creation code.
void Room_Start(int32_t index, bool gameStart);
// Ends the current room: Room End (and Clean Up of persistent instances and
// Game End when the game ends), persistent instances copied out for the next
// room, and the room's copy kept (persistent) or destroyed.
void Room_End(bool gameEnding);
// Room_End for the end of the game, then every running copy is destroyed.
void Room_EndGame();
// Destroys the carried copies of persistent instances and empties the list.
void Room_FreeCarried();
