// Services of rooms, layers and views that the runner core calls. What the
// objects and instances ask of the rooms is declared in objects/objects.h
// (its section "Provided by rooms") and defined here.
#pragma once
#include <cstdint>

#include "objects/objects.h"

class CInstance;
class CRoom;

// Registers the camera and view builtins (start-up).
void Camera_RegisterFunctions();
// Layer-era games, before a load: the camera manager and its default camera.
void CameraManager_Reset();
void Camera_CreateDefault();
// Registers the layer, tilemap and tile builtins.
void Layer_RegisterFunctions();
// Registers the resource builtins that edit rooms and objects (room_add,
// room_duplicate, room_assign, room and tile entries, object_set_parent and
// the like); the layer registrar calls it.
void RoomResource_RegisterFunctions();
// Frees every room and resets the frame counter to 0 (shutdown).
void Room_Shutdown();

// Takes the instance out of a room's instance list (it must be in it),
// without deleting it; its links are cleared.
void RoomInstanceList_Unlink(RoomInstanceList* list, CInstance* instance);

// Takes the instance's own node out of the global id map (other instances
// with the same id keep theirs).
void InstanceIdMap_Remove(CInstance* instance);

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

// ---- The rooms' stages of the frame step.
// Layer-era rooms: their layers advance.
void Room_UpdateLayers();
// The room sweeps out the instances destroyed during the step.
void Room_RemoveDestroyedInstances();
// The room's screen: every view with its backgrounds, tiles and the draw
// events of its instances.
void Room_DrawScreen();
// The backgrounds' scroll, once a step (also when nothing is drawn).
void Room_ScrollBackgrounds();
// Deferred pass: instances whose activation changed move between the room's
// active and inactive lists.
void Room_MoveReactivatedInstances();

// The current room's active-instance count ("ResourceCounts"); 0 without a room.
int Room_ActiveInstanceCount();
