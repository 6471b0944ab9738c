// What the room record uses of cameras, layers, backgrounds and physics.
// Until those exist, room_neighbours_pending.cpp holds them as empty steps
// (weak, so that the owners and tests may stand in); each owner replaces its
// entries and deletes them there.
#pragma once
#include <cstdint>

class CRoom;
class PhysicsWorld;

// A camera for a view of a layer-mode room (view rectangle, borders, speeds,
// follow object, angle 0, looking at the rectangle's centre); its id, or -1.
int32_t Camera_CreateForView(float x, float y, float w, float h, int32_t borderX, int32_t borderY, int32_t speedX,
                             int32_t speedY, int32_t followObject);
// A new camera with the same settings as camera id; its id, or -1 when that
// camera does not exist.
int32_t Camera_Clone(int32_t id);
// Tells the camera table to search for free slots from its last created one.
void Camera_ResumeSlotSearch();

// The size of a background; false when the index names none.
bool Background_GetSize(int32_t index, int32_t* width, int32_t* height);

// Physics worlds of rooms.
PhysicsWorld* PhysicsWorld_Create(float pixelsToMetres, int32_t updateSpeed);
PhysicsWorld* PhysicsWorld_Copy(const PhysicsWorld* source);
void PhysicsWorld_SetGravity(PhysicsWorld* world, float x, float y);
void PhysicsWorld_Destroy(PhysicsWorld* world);

// Layers of a room: reading the entry's layer list (a file offset), copying
// another room's layers, removing every layer and element.
bool Layer_BuildRoomLayers(CRoom* room, uint32_t layerList);
void Layer_CopyRoomLayers(CRoom* room, const CRoom* source);
void Layer_RemoveAllLayers(CRoom* room);

// The collision index of the current room: destroyed and built again.
void Collision_RebuildTree();
// Clears the mark that every object is a target of collision queries.
void Collision_ClearTargetMark();

// Clean Up (event kind 12) of the room's live, active, non-persistent
// instances, as a layer-mode room is destroyed.
void Room_PerformCleanUp(CRoom* room);
