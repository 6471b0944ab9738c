// Services of objects and instances that the runner core and the rooms call,
// and the services the objects ask of the rooms (the section headed
// "Provided by rooms").
#pragma once
#include <cstdint>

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
// The current room's list of deactivated instances; null while no room runs.
RoomInstanceList* Room_CurrentInactiveList();
// Whether the current room is persistent (false while no room is running).
bool Room_CurrentIsPersistent();
// Whether the current room has a physics world (false while no room runs).
bool Room_CurrentHasPhysicsWorld();
// The current room's size in pixels (0 while no room runs).
int32_t Room_CurrentWidth();
int32_t Room_CurrentHeight();
// A new instance of the object in the current room, with the next instance
// id, put in the active list by depth (the object's depth, or the given one)
// and in the id map; its events are the caller's. Null while no room runs.
CInstance* Room_AddInstance(int32_t objectIndex, float x, float y);
CInstance* Room_AddInstanceAtDepth(int32_t depth, int32_t objectIndex, float x, float y);
// The next instance id: the room list's counter + 1, which the counter becomes.
int32_t Room_NextInstanceId();
// Files an instance made outside the room's own builders in the current
// room: its active list by depth, the id map and the collision index.
void Room_InsertInstance(CInstance* instance);
// Drops the instance from the current room's pending entries (instances
// waiting to be moved between its active and inactive lists).
void Room_RemovePendingEntries(CInstance* instance);
// The "layer" variable: the id of the instance's layer in the current room,
// -1 when it is on none or on a dynamic one; writing takes it off its layer,
// stores the id and puts it on that layer when the room has it.
int32_t Room_InstanceLayerVariable(CInstance* instance);
void Room_SetInstanceLayerVariable(CInstance* instance, int32_t id);
// A new instance (next id, the layer's depth) on a layer of the current room
// found by id or by name, filed in the room; null, with *layerFound false,
// when the room has no such layer. Its events are the caller's.
CInstance* Room_AddInstanceOnLayerId(int32_t layerId, int32_t objectIndex, float x, float y, bool* layerFound);
CInstance* Room_AddInstanceOnLayerNamed(const char* name, int32_t objectIndex, float x, float y, bool* layerFound);


// The global built-in variables that live on the room: "room" and the
// other room variables, the 8 legacy backgrounds and the 8 views of the
// current room. The objects' registrar calls each at its family's place in
// the registration order.
void RoomVariables_RegisterRooms();
void RoomVariables_RegisterBackgrounds();
void RoomVariables_RegisterViews();
// The application surface's id; the none marker 0xFEEEDEAD while there is none.
int32_t Room_ApplicationSurface();

// The room list: whether an index names a room, the first and last room of
// the room order, and the rooms before and after one in it.
bool Room_Exists(int index);
int Room_First();
int Room_Last();
int Room_Previous(int room);
int Room_Next(int room);
// Draws the current room's frame (a redrawing sleep).
void Room_DrawScreen();

// --- Provided by input
// The pointer buttons of a device (held and last pressed) and the keyboard's
// current key, last key, last character (a code point) and typed text
// (UTF-8, at most 1024 characters).
int32_t IO_Current_Button(int32_t device);
void IO_Set_Current_Button(int32_t button, int32_t device);
int32_t IO_Last_Button(int32_t device);
void IO_Set_Last_Button(int32_t button, int32_t device);
int32_t IO_Current_Key();
void IO_Set_Current_Key(int32_t key);
int32_t IO_Last_Key();
void IO_Set_Last_Key(int32_t key);
uint32_t IO_Last_Char();
void IO_Set_Last_Char(uint32_t codePoint);
const char* IO_Get_Keyboard_String();
void IO_Set_Keyboard_String(const char* utf8);
// Whether pointer button 1-3 of a device is held, or was released this frame.
bool IO_Button_Down(int button, int device);
bool IO_Button_Released(int button, int device);

// --- Provided by draw
// The room position of pointer device n as integers.
int32_t GR_Window_DeviceMouseX(int32_t device);
int32_t GR_Window_DeviceMouseY(int32_t device);
// Frames per second the last frame's work would allow ("fps_real").
double Draw_FpsReal();
// Text drawing with the current font, colour and alignment (separation and
// width -1: the defaults); the font (an unknown one selects the default) and
// the horizontal alignment.
void GR_Text_Draw(char* text, int32_t separation, int32_t maxWidth, float x, float y);
void GR_Text_DrawTransformed(char* text, int32_t separation, int32_t maxWidth, float x, float y, float xScale,
                             float yScale, float angle);
void GR_Text_SetFont(int32_t index);
void GR_Text_SetHAlign(int32_t value);

// --- Provided by particles: the operations the particle actions use. Indexes
// of systems, types and emitters are those of the particle tables; an index
// that names nothing is ignored (creators answer -1).
int32_t ParticleSystem_Create(int32_t layerId, bool persistent);
void ParticleSystem_Clear(int32_t system);
void ParticleSystem_Destroy(int32_t system);
void ParticleSystem_ClearParticles(int32_t system);
// Sets the depth and queues the move to a layer of that depth.
void ParticleSystem_Depth(int32_t system, float depth);
int32_t ParticleType_Create();
void ParticleType_Shape(int32_t type, int32_t shape);
void ParticleType_Sprite(int32_t type, int32_t sprite, bool animate, bool stretch, bool random);
void ParticleType_Size(int32_t type, float minimum, float maximum, float increase, float wiggle);
void ParticleType_Color2(int32_t type, int32_t colour1, int32_t colour2);
void ParticleType_ColorMix(int32_t type, int32_t colour1, int32_t colour2);
void ParticleType_Alpha2(int32_t type, float start, float end);
void ParticleType_Life(int32_t type, int32_t minimum, int32_t maximum);
void ParticleType_Speed(int32_t type, float minimum, float maximum, float increase, float wiggle);
void ParticleType_Direction(int32_t type, float minimum, float maximum, float increase, float wiggle);
void ParticleType_Gravity(int32_t type, float amount, float direction);
void ParticleType_Step(int32_t type, int32_t number, int32_t stepType);
void ParticleType_Death(int32_t type, int32_t number, int32_t deathType);
int32_t ParticleEmitter_Create(int32_t system);
void ParticleEmitter_Region(int32_t system, int32_t emitter, float xmin, float xmax, float ymin, float ymax,
                            int32_t shape, int32_t distribution);
void ParticleEmitter_Destroy(int32_t system, int32_t emitter);
void ParticleEmitter_Burst(int32_t system, int32_t emitter, int32_t type, int32_t number);
void ParticleEmitter_Stream(int32_t system, int32_t emitter, int32_t type, int32_t number);
// A built-in effect (kind 0-11, size 0 small, 2 large, else medium) in the
// shared system behind the instances (below set) or in front of them.
void Effect_Create(bool below, int32_t kind, int32_t size, int32_t colour, float x, float y);

// --- Provided by physics: the "phy_" built-in variables by their number in
// the registration order (0 "phy_rotation" .. 27 "phy_col_normal_y"). The
// getter leaves the result undefined when the variable's needs (a body, the
// room's world) are not met, and untouched for a contact point that is not
// there. The setter runs after the objects' own checks passed (the world
// for the world-dependent ones, then the body).
bool PhysicsVariable_Get(CInstance* self, int32_t variable, int32_t arrayIndex, RValue* result);
void PhysicsVariable_Set(CInstance* self, int32_t variable, float value);

// --- Provided by audio: the audio engine's voices (when the new-audio
// option is on) and the legacy sound layer's table and slots.
int Audio_PlaySoundNoEmitter(int soundId, int loop, double priority);
void Audio_StopSound(int id);
bool Audio_IsPlaying(int id);
class CSound;
bool Sound_Exists(int32_t index);
const char* Sound_GetName(int32_t index);
CSound* Sound_Data(int32_t index);
bool Sound_Replace(int32_t index, const char* fileName, int32_t kind, bool preload);
// The sound's hardware slot, loading it first when it has none.
int32_t CSound_Play(CSound* sound);
void Sound_Play(const char* name, int32_t slot, bool loop);
void Sound_Stop(const char* name, int32_t slot);
bool Sound_IsPlaying(const char* name, int32_t slot);

// --- Provided by platform
// Registers the platform's read-only built-in variables (os_type, os_device,
// os_version, os_browser, browser_width, browser_height); the last step of
// the global built-in variables' registration.
void Zuvo_Functions_InitVariables();
// The modal question dialog: 1 for yes, 0 for no.
double ShowQuestion(const char* first, const char* question);
// The "draw_highscore" builtin, called directly with (x1, y1, x2, y2).
void F_DrawHighscore(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// The splash settings the splash builtins and the video action set.
extern bool Splash_FullScreen;
extern bool Splash_MainWindow;

// --- Read by the debug overlay's banner: set while objects load when any
// object entry's sprite field had its top bit set.
extern bool Object_LoaderMarkFlag;

// --- Provided by core
// The current time broken down as local time or as UTC, as the date
// builtins' time-zone switch says (the current-time variables read it).
struct tm Date_CurrentTm();
// Saved games: a save into the buffer of an index (false when there is none)
// or into a file of the save area, and a load from either, queued for the
// start of the next frame step (false when refused).
bool SaveGame_ToBuffer(int32_t index);
void SaveGame_ToFile(const char* name);
bool LoadGame_FromBuffer(int32_t index);
void LoadGame_FromFile(const char* name);
// Plays a video file; false when it cannot.
bool ShowVideo(const char* name, bool fullScreen, bool loop);
// Empties the highscore table: every place the empty name and score 0.
void HighScore_Clear();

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
