// Services of objects and instances that the runner core and the rooms call,
// and the services the objects ask of the rooms (the section headed
// "Provided by rooms").
#pragma once
#include <cstdint>

#include "script/script.h"

class CInstance;
class CRoom;

// Sets the text of "working_directory" to "assets/" unless it is already set.
void WorkingDirectory_Init();

// Empties the path list (start-up).
void Path_ResetList();
// Reads the "PATH" chunk (the table is emptied first).
bool Path_Load(uint8_t* body, uint32_t length, uint8_t* base);
// Frees every path and name and the tables (slot count 0).
void Path_FreeAll();
// Used slots of the path table ("ResourceCounts").
int Path_CountUsed();
// Destroys every motion-planning grid (shutdown).
void MPGrid_FreeAll();
// Used motion-planning grids ("ResourceCounts").
int MPGrid_CountUsed();
// Frees the per-event object lists, then every object and the object table (shutdown).
void Object_FreeEventLists();
void Object_FreeAll();

// Builtin registrars: instance, motion, collision, room and game builtins;
// drag-and-drop action builtins.
void Game_RegisterFunctions();
void Action_RegisterFunctions();

// Game commands: creating instances (PreCreate and Create performed; null
// on failure), destroying one, and the requests that change the room or end
// or restart the game (acted on by the tick after the frame).
CInstance* Command_InstanceCreate(int32_t objectIndex, float x, float y);
CInstance* Command_InstanceCreateDepth(int32_t objectIndex, int32_t depth, float x, float y);
void Command_InstanceDestroy(CInstance* instance);
void Command_RoomGoto(int32_t room);
void Command_RoomGotoPrevious();
void Command_RoomGotoNext();
void Command_RoomRestart();
void Command_GameEnd();
void Command_GameRestart();

// ---- The collision index's bookkeeping, called whenever an instance's box,
// shape, object or activation may have changed.
// Set by a collision query over every instance: from then on every instance
// counts as a target of collision queries.
extern bool Collision_AllInstancesTargets;
// Links the instance into the dirty list (and the collision-event list) when
// the collision-tree option is on and the instance takes part in collisions.
void Collision_MarkDirty(CInstance* instance);
// Takes the instance out of the collision index and its lists.
void Collision_RemoveInstance(CInstance* instance);
// The collision index of the current room: destroyed and built again.
void Collision_RebuildTree();
// Clears the mark that every object is a target of collision queries.
void Collision_ClearTargetMark();
// The collision events of the room's instances (the frame step, when the room
// has no physics world).
void Collision_PerformEvents();

// ---- The frame step's pending lists: instances whose object changed, whose
// depth changed, or whose activation changed during the current event stage.
// The deferred pass after each stage works them off and empties them; until
// then the instance iterator reads the object-change and activation-change
// lists so that such instances are found at once.
// A growable array of instance pointers (32 slots at first, doubled when
// full); an instance is entered at most once.
struct InstancePendingList {
    CInstance** items;
    int32_t count;
    int32_t capacity;
};

extern InstancePendingList Run_ObjectChangedList;
extern InstancePendingList Run_DepthChangedList;
extern InstancePendingList Run_ActivationChangedList;

// Appends the instance unless it is there already; false only without memory.
bool PendingList_AddOnce(InstancePendingList* list, CInstance* instance);
// Removes every entry of the instance, keeping the order of the rest.
void PendingList_Remove(InstancePendingList* list, CInstance* instance);
// Count 0; the storage stays for reuse.
void PendingList_Clear(InstancePendingList* list);
// Count 0 and the storage freed.
void PendingList_Free(InstancePendingList* list);

// Drops the instance from the three lists and from the current room's
// pending entries (an instance being destroyed).
void Run_RemoveFromPendingLists(CInstance* instance);

// --- Provided by rooms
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
// Whether the current room has a physics world (false while no room runs).
bool Room_CurrentHasPhysicsWorld();
// A new instance of the object in the current room, with the next instance
// id, put in the active list by depth (the object's depth, or the given one)
// and in the id map; its events are the caller's. Null while no room runs.
CInstance* Room_AddInstance(int32_t objectIndex, float x, float y);
CInstance* Room_AddInstanceAtDepth(int32_t depth, int32_t objectIndex, float x, float y);
// Drops the instance from the current room's pending entries (instances
// waiting to be moved between its active and inactive lists).
void Room_RemovePendingEntries(CInstance* instance);

// Instances marked destroyed since the last sweep; the destroy commands
// raise it once per instance, the sweep works only while it is above 0.
extern int32_t Run_DestroyedCount;

// The room list: whether an index names a room, the first and last room of
// the room order, and the rooms before and after one in it.
bool Room_Exists(int index);
int Room_First();
int Room_Last();
int Room_Previous(int room);
int Room_Next(int room);
