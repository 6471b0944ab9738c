// Services of objects and instances that the runner core and the rooms call,
// and the table of what the objects ask of the subsystems above them
// (ObjectsHost, filled by its owners at start-up).
#pragma once
#include <cstdint>

#include "runtime/runtime.h"
#include "runtime/service.h"
#include "script/script.h"

class CInstance;
class CRoom;
struct tm;

// Sets the text of "working_directory" to "assets/" unless it is already set.
void WorkingDirectory_Init();
// The registry index of the first global built-in variable: indexes below it
// are instance variables.
extern int32_t GlobalVariables_Boundary;
// The id of the n-th instance of the current room's active list (0 is the
// head); -4 (noone) when n is negative or not below the count.
int32_t Instance_IdAt(int32_t n);
// The map index that "event_data" reads: the gesture step sets it while one
// of its events runs and puts back -1 afterwards.
void Event_SetCurrentData(int32_t map);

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
// The path and object resource builtins, at their place in the resource order.
void PathResource_RegisterFunctions();
void ObjectResource_RegisterFunctions();

// Game commands: creating instances (PreCreate and Create performed; null
// on failure), destroying one, and the requests that change the room or end
// or restart the game (acted on by the tick after the frame).
CInstance* Command_InstanceCreate(int32_t objectIndex, float x, float y);
CInstance* Command_InstanceCreateDepth(int32_t objectIndex, int32_t depth, float x, float y);
// On a layer of the current room, by id (a missing layer: a console line) or
// by name (a missing layer: a fatal error).
CInstance* Command_InstanceCreateLayer(int32_t objectIndex, int32_t layerId, float x, float y);
CInstance* Command_InstanceCreateLayerNamed(int32_t objectIndex, const char* layerName, float x, float y);
void Command_InstanceDestroy(CInstance* instance);
// The number of live (neither destroyed nor deactivated) instances a
// designator names: -3 the room's active list, an id that instance, an object
// index its instances and its descendants', pending ones included.
int32_t Command_InstanceNumber(int32_t designator);
// instance_change: an unknown object is reported; the instance's own object
// changes nothing. With performEvents, Destroy and Clean Up of the old
// object (unless they ran), then PreCreate and Create of the new one.
void Command_InstanceChange(CInstance* instance, int32_t objectIndex, bool performEvents);
// Walks the designator and destroys each live instance: with perf its
// Destroy and Clean Up events, without only Clean Up and the destroyed mark.
void Instance_Destroy(CInstance* self, CInstance* other, int32_t designator, bool perf);
// The point-in-triangle rule of point_in_triangle (32-bit floats).
bool Geom_PointInTriangle(float px, float py, float x1, float y1, float x2, float y2, float x3, float y3);
// The other geometry tests: point in rectangle (inclusive, corners as
// given), in circle (inclusive); rectangle in rectangle, triangle or circle
// (0 apart, 1 inside, 2 overlapping); the unregistered circle variant whose
// inside needs r below every distance to the sides; the separating-axis
// helpers (the extent of n points on an axis, an edge's perpendicular).
bool Geom_PointInRectangle(float px, float py, float x1, float y1, float x2, float y2);
bool Geom_PointInCircle(float px, float py, float cx, float cy, float r);
int Geom_RectangleInRectangle(float sx1, float sy1, float sx2, float sy2, float dx1, float dy1, float dx2, float dy2);
int Geom_RectangleInTriangle(float sx1, float sy1, float sx2, float sy2, float x1, float y1, float x2, float y2,
                             float x3, float y3);
int Geom_RectangleInCircle(float sx1, float sy1, float sx2, float sy2, float cx, float cy, float r);
int Geom_RectangleInCircleBySides(float sx1, float sy1, float sx2, float sy2, float cx, float cy, float r);
void Geom_ProjectOntoAxis(const float* xy, int n, float ax, float ay, float* minimum, float* maximum);
void Geom_EdgeNormal(float ax, float ay, float bx, float by, float* nx, float* ny);

// Typed entry points for compiled event code, each as the builtin it names.
void Instance_MotionSet(CInstance* instance, float direction, float speed);
bool Instance_Exists(CInstance* self, CInstance* other, int32_t designator);
int32_t Instance_Number(CInstance* self, CInstance* other, int32_t designator);
// The n-th live instance the designator yields (0 first); null past the end.
CInstance* Instance_FindNth(int32_t designator, int32_t n);
int32_t Instance_CreateId(int32_t objectIndex, float x, float y);
// Nothing when the instance is absent, destroyed or deactivated.
void Instance_DestroyOne(CInstance* instance, bool perf);
// instance_copy: a copy of self with the next id, filed in the room; with
// perf its PreCreate and Create events. Null without a room.
CInstance* Instance_Copy(CInstance* self, bool perf);
// Whether a live instance of the object or a descendant waits on the
// activation-change list.
bool Instance_AnyPendingActive(int32_t objectIndex);
void Command_RoomGoto(int32_t room);
void Command_RoomGotoPrevious();
void Command_RoomGotoNext();
void Command_RoomRestart();
void Command_GameEnd();
void Command_GameRestart();
// Unpacks every entry of the archive (a save-area file, else a bundle file)
// into the folder, inside the save area; the number of entries in the
// archive, 0 when it cannot be opened. Skipped with a console line: entries
// whose name is absolute or has a ".." part ("\" counts as "/"), entries
// larger than kUnzipMaxEntrySize or whose data differs from their stated
// size, and entries that cannot be opened. Folder entries write nothing; an
// empty entry whose name does not end in "/" is an empty file. An archive of
// more than kUnzipMaxEntries entries, or whose entries add up to more than
// kUnzipMaxTotalSize bytes, is refused whole with a console line: nothing is
// written and the answer is 0.
constexpr uint64_t kUnzipMaxEntrySize = 256ull << 20;
constexpr uint64_t kUnzipMaxTotalSize = 512ull << 20;
constexpr uint64_t kUnzipMaxEntries = 16384;
int32_t Command_Unzip(const char* archive, const char* folder);
// The same extraction of an archive held in memory (a buffer's bytes), named
// "buff" in messages.
int32_t Command_UnzipBuffer(const void* data, uint64_t size, const char* folder);
// Writes the screen as a PNG file of that name in the save area; an empty
// name is reported, and nothing is written when the pixels cannot be read.
void Command_SaveScreenshot(const char* name);

// ---- The collision index's bookkeeping, called whenever an instance's box,
// shape, object or activation may have changed.
// Set by a collision query over every instance: from then on every instance
// counts as a target of collision queries.
extern bool Collision_AllInstancesTargets;
// Links the instance into the dirty list (and the collision-event list) when
// the collision-tree option is on and the instance takes part in collisions.
void Collision_MarkDirty(CInstance* instance);
// Moves an instance's entry in the collision index after its box changed
// (the box it had before is given).
void Collision_UpdateTreeEntry(CInstance* instance, int32_t oldLeft, int32_t oldTop, int32_t oldRight,
                               int32_t oldBottom);
// Takes the instance out of the collision index and its lists.
void Collision_RemoveInstance(CInstance* instance);
// Files an instance a room made, copied or loaded (its box brought up to
// date) and lines it up for the next collision pass.
void Collision_InsertInstance(CInstance* instance);
// An empty index, and the dirty and collision-event lists emptied (room end,
// a room freed).
void Collision_ResetTree();
// Destroys the index and leaves none (the sweep of many destroyed instances,
// which rebuilds it afterwards): their removal then costs nothing.
void Collision_DestroyTree();
// The collision index of the current room: destroyed and built again from
// the active list. clearMarks also forgets which objects collision queries
// asked about (room start, a room cleared, a game loaded); the sweep of
// destroyed instances keeps them.
void Collision_RebuildTree(bool clearMarks);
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

// The current room's depth-ordered list of active instances, linked through
// each instance's next and previous links: the smallest depth key at the
// head, the largest at the tail.
struct RoomInstanceList {
    CInstance* head;
    CInstance* tail;
    int32_t count;
};
// The running room the game is in; null while no room is running (the room
// flow sets Run_CurrentRoom, in the run state).
inline CRoom* Room_Current() { return Run_CurrentRoom; }

// The splash settings the splash builtins and the video action set.
extern bool Splash_FullScreen;
extern bool Splash_MainWindow;

// --- Read by the debug overlay's banner: set while objects load when any
// object entry's sprite field had its top bit set.
extern bool Object_LoaderMarkFlag;

class CSound;
// What the objects and instances ask of the subsystems above them (rooms, input, draw, particles, physics, ...).
struct ObjectsHost {
    // --- rooms: the current room's lists, size and flags, adding instances to
    // it, its layers, the room variables' registration and the room order.
    // The current room's active list; null while no room is running.
    Service<RoomInstanceList*()> Room_CurrentActiveList{"ObjectsHost.Room_CurrentActiveList"};
    // The current room's list of deactivated instances; null while no room runs.
    Service<RoomInstanceList*()> Room_CurrentInactiveList{"ObjectsHost.Room_CurrentInactiveList"};
    // Whether the current room is persistent (false while no room is running).
    Service<bool()> Room_CurrentIsPersistent{"ObjectsHost.Room_CurrentIsPersistent"};
    // Whether the current room has a physics world (false while no room runs).
    Service<bool()> Room_CurrentHasPhysicsWorld{"ObjectsHost.Room_CurrentHasPhysicsWorld"};
    // The current room's size in pixels (0 while no room runs).
    Service<int32_t()> Room_CurrentWidth{"ObjectsHost.Room_CurrentWidth"};
    Service<int32_t()> Room_CurrentHeight{"ObjectsHost.Room_CurrentHeight"};
    // A new instance of the object in the current room, with the next instance
    // id, put in the active list by depth (the object's depth, or the given one)
    // and in the id map; its events are the caller's. Null while no room runs.
    Service<CInstance*(int32_t objectIndex, float x, float y)> Room_AddInstance{"ObjectsHost.Room_AddInstance"};
    Service<CInstance*(int32_t depth, int32_t objectIndex, float x, float y)> Room_AddInstanceAtDepth{
        "ObjectsHost.Room_AddInstanceAtDepth"};
    // The next instance id: the room list's counter + 1, which the counter becomes.
    Service<int32_t()> Room_NextInstanceId{"ObjectsHost.Room_NextInstanceId"};
    // Files an instance made outside the room's own builders in the current
    // room: its active list by depth, the id map and the collision index.
    Service<void(CInstance* instance)> Room_InsertInstance{"ObjectsHost.Room_InsertInstance"};
    // Drops the instance from the current room's pending entries (instances
    // waiting to be moved between its active and inactive lists).
    Service<void(CInstance* instance)> Room_RemovePendingEntries{"ObjectsHost.Room_RemovePendingEntries"};
    // The "layer" variable: the id of the instance's layer in the current room,
    // -1 when it is on none or on a dynamic one; writing takes it off its layer,
    // stores the id and puts it on that layer when the room has it.
    Service<int32_t(CInstance* instance)> Room_InstanceLayerVariable{"ObjectsHost.Room_InstanceLayerVariable"};
    Service<void(CInstance* instance, int32_t id)> Room_SetInstanceLayerVariable{
        "ObjectsHost.Room_SetInstanceLayerVariable"};
    // A new instance (next id, the layer's depth) on a layer of the current room
    // found by id or by name, filed in the room; null, with *layerFound false,
    // when the room has no such layer. Its events are the caller's.
    Service<CInstance*(int32_t layerId, int32_t objectIndex, float x, float y, bool* layerFound)>
        Room_AddInstanceOnLayerId{"ObjectsHost.Room_AddInstanceOnLayerId"};
    Service<CInstance*(const char* name, int32_t objectIndex, float x, float y, bool* layerFound)>
        Room_AddInstanceOnLayerNamed{"ObjectsHost.Room_AddInstanceOnLayerNamed"};

    // The global built-in variables that live on the room: "room" and the
    // other room variables, the 8 legacy backgrounds and the 8 views of the
    // current room. The objects' registrar calls each at its family's place in
    // the registration order.
    Service<void()> RoomVariables_RegisterRooms{"ObjectsHost.RoomVariables_RegisterRooms"};
    Service<void()> RoomVariables_RegisterBackgrounds{"ObjectsHost.RoomVariables_RegisterBackgrounds"};
    Service<void()> RoomVariables_RegisterViews{"ObjectsHost.RoomVariables_RegisterViews"};
    // The application surface's id; the none marker 0xFEEEDEAD while there is none.
    Service<int32_t()> Room_ApplicationSurface{"ObjectsHost.Room_ApplicationSurface"};

    // The room list: whether an index names a room, the first and last room of
    // the room order, and the rooms before and after one in it.
    Service<bool(int index)> Room_Exists{"ObjectsHost.Room_Exists"};
    Service<int()> Room_First{"ObjectsHost.Room_First"};
    Service<int()> Room_Last{"ObjectsHost.Room_Last"};
    Service<int(int room)> Room_Previous{"ObjectsHost.Room_Previous"};
    Service<int(int room)> Room_Next{"ObjectsHost.Room_Next"};
    // Draws the current room's frame (a redrawing sleep).
    Service<void()> Room_DrawScreen{"ObjectsHost.Room_DrawScreen"};

    // --- input
    // The pointer buttons of a device (held and last pressed) and the keyboard's
    // current key, last key, last character (a code point) and typed text
    // (UTF-8, at most 1024 characters).
    Service<int32_t(int32_t device)> IO_Current_Button{"ObjectsHost.IO_Current_Button"};
    Service<void(int32_t button, int32_t device)> IO_Set_Current_Button{"ObjectsHost.IO_Set_Current_Button"};
    Service<int32_t(int32_t device)> IO_Last_Button{"ObjectsHost.IO_Last_Button"};
    Service<void(int32_t button, int32_t device)> IO_Set_Last_Button{"ObjectsHost.IO_Set_Last_Button"};
    Service<int32_t()> IO_Current_Key{"ObjectsHost.IO_Current_Key"};
    Service<void(int32_t key)> IO_Set_Current_Key{"ObjectsHost.IO_Set_Current_Key"};
    Service<int32_t()> IO_Last_Key{"ObjectsHost.IO_Last_Key"};
    Service<void(int32_t key)> IO_Set_Last_Key{"ObjectsHost.IO_Set_Last_Key"};
    Service<uint32_t()> IO_Last_Char{"ObjectsHost.IO_Last_Char"};
    Service<void(uint32_t codePoint)> IO_Set_Last_Char{"ObjectsHost.IO_Set_Last_Char"};
    Service<const char*()> IO_Get_Keyboard_String{"ObjectsHost.IO_Get_Keyboard_String"};
    Service<void(const char* utf8)> IO_Set_Keyboard_String{"ObjectsHost.IO_Set_Keyboard_String"};
    // Whether pointer button 1-3 of a device is held, or was released this frame.
    Service<bool(int button, int device)> IO_Button_Down{"ObjectsHost.IO_Button_Down"};
    Service<bool(int button, int device)> IO_Button_Released{"ObjectsHost.IO_Button_Released"};
    // Forgets every key and button state (the modal actions, before and after).
    Service<void()> IO_Clear{"ObjectsHost.IO_Clear"};

    // --- draw
    // The room position of pointer device n as integers.
    Service<int32_t(int32_t device)> GR_Window_DeviceMouseX{"ObjectsHost.GR_Window_DeviceMouseX"};
    Service<int32_t(int32_t device)> GR_Window_DeviceMouseY{"ObjectsHost.GR_Window_DeviceMouseY"};
    // Frames per second the last frame's work would allow ("fps_real").
    Service<double()> Draw_FpsReal{"ObjectsHost.Draw_FpsReal"};
    // Text drawing with the current font, colour and alignment (separation and
    // width -1: the defaults); the font (an unknown one selects the default) and
    // the horizontal alignment.
    Service<void(char* text, int32_t separation, int32_t maxWidth, float x, float y)> GR_Text_Draw{
        "ObjectsHost.GR_Text_Draw"};
    Service<void(char* text, int32_t separation, int32_t maxWidth, float x, float y, float xScale, float yScale,
                 float angle)>
        GR_Text_DrawTransformed{"ObjectsHost.GR_Text_DrawTransformed"};
    Service<void(int32_t index)> GR_Text_SetFont{"ObjectsHost.GR_Text_SetFont"};
    Service<void(int32_t value)> GR_Text_SetHAlign{"ObjectsHost.GR_Text_SetHAlign"};

    // --- particles: the operations the particle actions use. Indexes
    // of systems, types and emitters are those of the particle tables; an index
    // that names nothing is ignored (creators answer -1).
    Service<int32_t(int32_t layerId, bool persistent)> ParticleSystem_Create{"ObjectsHost.ParticleSystem_Create"};
    Service<void(int32_t system)> ParticleSystem_Clear{"ObjectsHost.ParticleSystem_Clear"};
    Service<void(int32_t system)> ParticleSystem_Destroy{"ObjectsHost.ParticleSystem_Destroy"};
    Service<void(int32_t system)> ParticleSystem_ClearParticles{"ObjectsHost.ParticleSystem_ClearParticles"};
    // Sets the depth and queues the move to a layer of that depth.
    Service<void(int32_t system, float depth)> ParticleSystem_Depth{"ObjectsHost.ParticleSystem_Depth"};
    Service<int32_t()> ParticleType_Create{"ObjectsHost.ParticleType_Create"};
    Service<void(int32_t type, int32_t shape)> ParticleType_Shape{"ObjectsHost.ParticleType_Shape"};
    Service<void(int32_t type, int32_t sprite, bool animate, bool stretch, bool random)> ParticleType_Sprite{
        "ObjectsHost.ParticleType_Sprite"};
    Service<void(int32_t type, float minimum, float maximum, float increase, float wiggle)> ParticleType_Size{
        "ObjectsHost.ParticleType_Size"};
    Service<void(int32_t type, int32_t colour1, int32_t colour2)> ParticleType_Color2{
        "ObjectsHost.ParticleType_Color2"};
    Service<void(int32_t type, int32_t colour1, int32_t colour2)> ParticleType_ColorMix{
        "ObjectsHost.ParticleType_ColorMix"};
    Service<void(int32_t type, float start, float end)> ParticleType_Alpha2{"ObjectsHost.ParticleType_Alpha2"};
    Service<void(int32_t type, int32_t minimum, int32_t maximum)> ParticleType_Life{"ObjectsHost.ParticleType_Life"};
    Service<void(int32_t type, float minimum, float maximum, float increase, float wiggle)> ParticleType_Speed{
        "ObjectsHost.ParticleType_Speed"};
    Service<void(int32_t type, float minimum, float maximum, float increase, float wiggle)> ParticleType_Direction{
        "ObjectsHost.ParticleType_Direction"};
    Service<void(int32_t type, float amount, float direction)> ParticleType_Gravity{"ObjectsHost.ParticleType_Gravity"};
    Service<void(int32_t type, int32_t number, int32_t stepType)> ParticleType_Step{"ObjectsHost.ParticleType_Step"};
    Service<void(int32_t type, int32_t number, int32_t deathType)> ParticleType_Death{"ObjectsHost.ParticleType_Death"};
    Service<int32_t(int32_t system)> ParticleEmitter_Create{"ObjectsHost.ParticleEmitter_Create"};
    Service<void(int32_t system, int32_t emitter, float xmin, float xmax, float ymin, float ymax, int32_t shape,
                 int32_t distribution)>
        ParticleEmitter_Region{"ObjectsHost.ParticleEmitter_Region"};
    Service<void(int32_t system, int32_t emitter)> ParticleEmitter_Destroy{"ObjectsHost.ParticleEmitter_Destroy"};
    Service<void(int32_t system, int32_t emitter, int32_t type, int32_t number)> ParticleEmitter_Burst{
        "ObjectsHost.ParticleEmitter_Burst"};
    Service<void(int32_t system, int32_t emitter, int32_t type, int32_t number)> ParticleEmitter_Stream{
        "ObjectsHost.ParticleEmitter_Stream"};
    // A built-in effect (kind 0-11, size 0 small, 2 large, else medium) in the
    // shared system behind the instances (below set) or in front of them.
    Service<void(bool below, int32_t kind, int32_t size, int32_t colour, float x, float y)> Effect_Create{
        "ObjectsHost.Effect_Create"};

    // --- physics: an instance's body, destroyed (when it has one) or built in
    // the room's physics world (see CInstance::CreatePhysicsFixture).
    Service<void(CInstance* instance)> DestroyPhysicsBody{"ObjectsHost.DestroyPhysicsBody"};
    Service<void(CInstance* instance, CRoom* room)> CreatePhysicsFixture{"ObjectsHost.CreatePhysicsFixture"};
    // The "phy_" built-in variables by their number in
    // the registration order (0 "phy_rotation" .. 27 "phy_col_normal_y"). The
    // getter leaves the result undefined when the variable's needs (a body, the
    // room's world) are not met, and untouched for a contact point that is not
    // there. The setter runs after the objects' own checks passed (the world
    // for the world-dependent ones, then the body).
    Service<bool(CInstance* self, int32_t variable, int32_t arrayIndex, RValue* result)> PhysicsVariable_Get{
        "ObjectsHost.PhysicsVariable_Get"};
    Service<void(CInstance* self, int32_t variable, float value)> PhysicsVariable_Set{
        "ObjectsHost.PhysicsVariable_Set"};

    // --- audio: the audio engine's voices (when the new-audio
    // option is on) and the legacy sound layer's table and slots.
    Service<int(int soundId, int loop, double priority)> Audio_PlaySoundNoEmitter{
        "ObjectsHost.Audio_PlaySoundNoEmitter"};
    Service<void(int id)> Audio_StopSound{"ObjectsHost.Audio_StopSound"};
    Service<bool(int id)> Audio_IsPlaying{"ObjectsHost.Audio_IsPlaying"};
    Service<bool(int32_t index)> Sound_Exists{"ObjectsHost.Sound_Exists"};
    Service<const char*(int32_t index)> Sound_GetName{"ObjectsHost.Sound_GetName"};
    Service<CSound*(int32_t index)> Sound_Data{"ObjectsHost.Sound_Data"};
    Service<bool(int32_t index, const char* fileName, int32_t kind, bool preload)> Sound_Replace{
        "ObjectsHost.Sound_Replace"};
    // The sound's hardware slot, loading it first when it has none.
    Service<int32_t(CSound* sound)> CSound_Play{"ObjectsHost.CSound_Play"};
    Service<void(const char* name, int32_t slot, bool loop)> Sound_Play{"ObjectsHost.Sound_Play"};
    Service<void(const char* name, int32_t slot)> Sound_Stop{"ObjectsHost.Sound_Stop"};
    Service<bool(const char* name, int32_t slot)> Sound_IsPlaying{"ObjectsHost.Sound_IsPlaying"};

    // --- platform
    // Registers the platform's read-only built-in variables (os_type, os_device,
    // os_version, os_browser, browser_width, browser_height); the last step of
    // the global built-in variables' registration.
    Service<void()> Zuvo_Functions_InitVariables{"ObjectsHost.Zuvo_Functions_InitVariables"};
    // The modal question dialog: 1 for yes, 0 for no.
    Service<double(const char* first, const char* question)> ShowQuestion{"ObjectsHost.ShowQuestion"};
    // The "draw_highscore" builtin, called directly with (x1, y1, x2, y2).
    Service<void(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args)> F_DrawHighscore{
        "ObjectsHost.F_DrawHighscore"};
    // --- core
    // The current time broken down as local time or as UTC, as the date
    // builtins' time-zone switch says (the current-time variables read it).
    Service<struct tm()> Date_CurrentTm{"ObjectsHost.Date_CurrentTm"};
    // Saved games: a save into the buffer of an index (false when there is none)
    // or into a file of the save area, and a load from either, queued for the
    // start of the next frame step (false when refused).
    Service<bool(int32_t index)> SaveGame_ToBuffer{"ObjectsHost.SaveGame_ToBuffer"};
    Service<void(const char* name)> SaveGame_ToFile{"ObjectsHost.SaveGame_ToFile"};
    Service<bool(int32_t index)> LoadGame_FromBuffer{"ObjectsHost.LoadGame_FromBuffer"};
    Service<void(const char* name)> LoadGame_FromFile{"ObjectsHost.LoadGame_FromFile"};
    // Plays a video file; false when it cannot.
    Service<bool(const char* name, bool fullScreen, bool loop)> ShowVideo{"ObjectsHost.ShowVideo"};
    // Empties the highscore table: every place the empty name and score 0.
    Service<void()> HighScore_Clear{"ObjectsHost.HighScore_Clear"};
};
extern ObjectsHost Objects_Host;

// Fills the entries of the lower subsystems' service tables that this
// subsystem serves (called once at start-up, by Core_InstallServices).
void Objects_InstallServices();

// --- Served to the script runtime (ScriptHost, script/script.h)
// Objects: whether the index names one; its name ("<undefined>" when there
// is no such object, null for a present object without a name); the index of
// the object of that name, -1 when none.
bool Object_Exists(int32_t index);
const char* Object_Name(int32_t index);
int Object_Find(const char* name);
// The registrars of the instance and the global built-in variables.
void RegisterInstanceBuiltinVariables();
void RegisterGlobalBuiltinVariables();
// The walk of InstanceIterator: start, the current instance (null when the
// walk is over), next.
void InstanceIterator_Start(InstanceIterator* iterator, int32_t id, CInstance* self, CInstance* other, int flags);
CInstance* InstanceIterator_Current(InstanceIterator* iterator);
void InstanceIterator_Next(InstanceIterator* iterator);
// The text naming an event kind and number (valid until the next call).
const char* Event_Description(int32_t kind, int32_t number);
// "game_end": with an argument its first value becomes the exit code; then,
// unless the game is already ending, runs the game-end code and requests the
// end of the game. Called with (0, null) to end a game instead of the process.
void F_GameEnd(int argc, RValue* args);
// Paths: the index of the path of that name, -1 when none.
int Path_Find(const char* name);
// Collector roots of instance-reference mode: the objects its instances hold
// outside their own properties.
void Instance_VisitCollectorRoots(GCRootVisitor visit, void* context);
