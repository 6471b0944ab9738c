// Services of rooms, layers and views that the runner core calls, and the
// table of what the rooms ask of the subsystems above them. What the objects
// and instances ask of the rooms (their table ObjectsHost, in
// objects/objects.h) is declared here and filled in serve_objects.cpp.
#pragma once
#include <cstdint>

#include "objects/objects.h"
#include "runtime/service.h"

class CInstance;
class CRoom;

// Registers the camera and view builtins (start-up).
void Camera_RegisterFunctions();
// Layer-era games, before a load: the camera manager and its default camera.
void CameraManager_Reset();
void Camera_CreateDefault();
// Registers the layer, tilemap and tile builtins.
void Layer_RegisterFunctions();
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
// Layer-era rooms, in the deferred depth pass: an instance whose depth
// changed moves to the layer of its new depth (or takes its own dynamic
// layer along).
void Room_UpdateInstanceLayerDepth(CInstance* instance);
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

// --- Services the surfaces (draw) use: the application surface's values
// kept by the room drawing, the Draw GUI state, and the cameras that the
// surface target stack saves and restores.
// The application surface's id (none: 0xFEEEDEAD), its size (-1 x -1 before
// it exists) and its pending resize request.
void Room_SetApplicationSurface(int32_t id);
void Room_GetApplicationSurfaceSize(int32_t* width, int32_t* height);
void Room_SetApplicationSurfaceSize(int32_t width, int32_t height);
void Room_RequestApplicationSurfaceResize(int32_t width, int32_t height);
// True while the room drawing runs the Draw GUI Begin, Draw GUI and Draw GUI
// End events.
extern bool Room_GUIDrawing;
// The window-sized viewport and the GUI projection.
void Room_SetGUIView();
// Cameras: the active one (null when none), its view rectangle and angle
// (x, y, width, height, angle) and its view and projection matrices (16
// floats each); the setters do nothing for a null camera.
class CCamera;
CCamera* CameraManager_GetActiveCamera();
void Camera_GetViewArea(const CCamera* camera, float out[5]);
void Camera_GetViewMat(const CCamera* camera, float out[16]);
void Camera_GetProjMat(const CCamera* camera, float out[16]);
void Camera_SetViewArea(CCamera* camera, float x, float y, float width, float height, float angle);
void Camera_SetViewMat(CCamera* camera, const float* matrix);
void Camera_SetProjMat(CCamera* camera, const float* matrix);
void Camera_ApplyMatrices(CCamera* camera);
// Points the camera reserved for drawing into surfaces at the area and
// returns it.
CCamera* Room_SetSurfaceCameraView(float x, float y, float width, float height, float angle);
// True when no camera is active or the active one is a plain axis-aligned
// orthographic view (tiled drawing of new-format games consults it, through
// Gfx_Host and Assets_Host).
bool Camera_ActiveIs2D();

// --- For the sprites (through Assets_Host) and the resource registrar.
// Every instance of the current room, active then deactivated, whose sprite
// index is the given one gets its bounding box marked dirty and is queued
// for a collision update (Sprite_RefreshInstances).
void Room_MarkSpriteInstancesDirty(int32_t spriteIndex);
// The room editing builtins, at their place in the resource order.
void RoomResource_RegisterFunctions();

// --- Read by the window mapping (draw): the port scale (application surface
// size over the extent of all view ports; 1.0 without views) and the view
// being drawn.
float Room_PortScaleX();
float Room_PortScaleY();
int32_t Room_CurrentView();

// --- Room drawing services for the rest of the runner.
// Game load in layer mode: a camera table's fresh start and default camera
// are CameraManager_Reset and Camera_CreateDefault above. The saved camera
// section: written whole; a load checks the section first and, when it is
// damaged, fails with nothing changed.
class IBuffer;
void CameraManager_Save(IBuffer* buffer);
bool CameraManager_Load(IBuffer* buffer);
// The same section in two steps, so that a whole save can be checked before
// anything changes: Parse checks the section at the cursor and keeps a copy
// (null, cursor unchanged, when it is damaged); Commit replaces the camera
// table with it and frees the stage; Discard frees it unused.
struct CameraSaveStage;
CameraSaveStage* CameraManager_Parse(IBuffer* buffer);
bool CameraManager_Commit(CameraSaveStage* stage);
void CameraManager_Discard(CameraSaveStage* stage);
// Room start and end of the cameras (layer mode; the room end sets the view
// cameras' kept flags from the room's persistence first).
void CameraManager_RoomStart();
void CameraManager_RoomEnd(CRoom* room);
// The corners of what camera id shows, in room coordinates: the images of
// clip-space (-1, +1), (+1, +1), (+1, -1), (-1, -1) under its inverse
// view-projection (a camera out of date is updated first). False when no
// camera has that id.
bool Camera_GetViewCorners(int32_t id, float x[4], float y[4]);
// The view-projection matrix of camera id and its inverse (16 floats each,
// rows, vectors multiplied from the left), for mapping pointer and room
// positions through a view; a camera marked dirty is rebuilt from its view
// first. False when no camera has that id.
bool Camera_GetMappingMatrices(int32_t id, float viewProj[16], float invViewProj[16]);
// Sizes the window from the current room (room start, after a load).
void Room_UpdateWindowSize();
// application_surface_enable, _draw_enable and _is_enabled.
void AppSurface_Enable(bool on);
void AppSurface_SetDrawEnabled(bool on);
bool AppSurface_IsEnabled();
// Rebuilds the GUI view, its window-to-GUI inverse and its visible bounds
// (after the GUI size or the maximise settings change).
void AppSurface_ComputeScreenBounds();
// --- The current room and its instances (the objects reach these through
// ObjectsHost; the subsystems above call them directly).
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
// current room, each registered at its family's place in the objects'
// registration order.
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


// The application surface flags: enabled (the builtins), active (copied from
// enabled by the room drawing at the start of each frame; the window mapping
// reads it). Both start true, and the window state's start-up sets them back.
extern bool GR_AppSurfaceEnabled;
extern bool GR_AppSurfaceActive;

// --- GUI settings (least form), which the GUI builtins set and the room
// drawing, the window mapping and the pointer readers read: the GUI size (-1
// in a side that follows the application surface), the mouse offset
// subtracted from window positions, the maximised GUI's settings, and the
// window-to-GUI matrix (16 floats, row vectors) the application surface's
// placement sets and the mouse mapping reads.
void GUI_GetSize(int32_t* width, int32_t* height);
void GUI_SetSize(int32_t width, int32_t height);
void GUI_GetMouseOffset(int32_t* x, int32_t* y);
void GUI_SetMaximise(bool on, float offsetX, float offsetY, float scaleX, float scaleY);
void GUI_GetMaximise(bool* on, float* offsetX, float* offsetY, float* scaleX, float* scaleY);
void GUI_SetMatrix(const float matrix[16]);
// A window position in GUI coordinates through the GUI matrix.
void GUI_TransformPoint(float x, float y, float* guiX, float* guiY);
// Every GUI setting back to its start (at each game load): the size follows
// the application surface, no mouse offset, maximise off with no offset and
// scale 1, the identity window-to-GUI matrix.
void GUI_Reset();

// --- Layer services for the particle systems (layer mode): the layer
// manager's element and layer calls on a room, and the few layer and
// particle-element fields the systems read and write.
struct CLayer;
struct CLayerElement;
struct CLayerParticleElement;
namespace CLayerManager {
CLayerParticleElement* GetNewParticleElement();
void FreeElement(CLayerElement* element);
int32_t AddElementToLayer(CRoom* room, CLayer* layer, CLayerElement* element, bool ready);
int32_t AddNewElementAtDepth(CRoom* room, int32_t depth, CLayerElement* element, bool ready, bool dynamic);
void RemoveElement(CRoom* room, int32_t id, bool removeEmptyLayer, bool destroy);
CLayerElement* GetElementFromID(CRoom* room, int32_t id, CLayer** layer);
CLayer* AddLayer(CRoom* room, int32_t depth, const char* name);
CRoom* GetTargetRoom();
}  // namespace CLayerManager
CLayer* Room_GetLayerFromID(CRoom* room, int32_t id);
CLayer* Room_GetLayerFromName(CRoom* room, const char* name);
int32_t Layer_GetId(const CLayer* layer);
int32_t Layer_GetDepth(const CLayer* layer);
bool Layer_IsDynamic(const CLayer* layer);
const char* Layer_GetName(const CLayer* layer);
CLayerElement* ParticleElement_Base(CLayerParticleElement* element);
void ParticleElement_SetSystem(CLayerParticleElement* element, int32_t system);
// A room's speed in steps per second (0 for none).
int32_t Room_Speed(const CRoom* room);

// What the rooms ask of the subsystems above: the drawing's surfaces and window, the pointer, particles.
struct RoomsHost {
    // --- draw: the surfaces the application surface and the views draw into.
    Service<int32_t(int32_t width, int32_t height, int32_t id)> Surface_Create{"RoomsHost.Surface_Create"};
    Service<bool(int32_t id)> Surface_Exists{"RoomsHost.Surface_Exists"};
    Service<void(int32_t id, bool allowApplicationSurface)> Surface_Free{"RoomsHost.Surface_Free"};
    Service<bool(int32_t id, int32_t width, int32_t height)> Surface_Resize{"RoomsHost.Surface_Resize"};
    Service<int32_t(int32_t id)> Surface_GetWidth{"RoomsHost.Surface_GetWidth"};
    Service<int32_t(int32_t id)> Surface_GetHeight{"RoomsHost.Surface_GetHeight"};
    Service<int32_t(int32_t id)> Surface_GetTexture{"RoomsHost.Surface_GetTexture"};
    Service<bool(int32_t slot, int32_t id)> Surface_SetTarget{"RoomsHost.Surface_SetTarget"};
    Service<bool()> Surface_ResetTarget{"RoomsHost.Surface_ResetTarget"};
    Service<int()> Surface_StackDepth{"RoomsHost.Surface_StackDepth"};
    Service<void(int32_t id, uint32_t colour, float x, float y, float width, float height, float alpha)>
        Surface_DrawStretched{"RoomsHost.Surface_DrawStretched"};
    // --- draw: the window state. The view ports the room drawing fills each
    // frame, the window's size and colour, and where the application surface
    // shows in the window.
    Service<void(int32_t index, float portX, float portY, float portW, float portH, float viewX, float viewY,
                 float viewW, float viewH, float angle, int32_t surface, int32_t camera)>
        GR_Window_SetPort{"RoomsHost.GR_Window_SetPort"};
    Service<void(int32_t index)> GR_Window_ClearPort{"RoomsHost.GR_Window_ClearPort"};
    Service<int32_t()> GR_Window_GetWidth{"RoomsHost.GR_Window_GetWidth"};
    Service<int32_t()> GR_Window_GetHeight{"RoomsHost.GR_Window_GetHeight"};
    Service<uint32_t()> GR_Window_GetColour{"RoomsHost.GR_Window_GetColour"};
    Service<void(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom)> GR_Window_AppSurfaceRect{
        "RoomsHost.GR_Window_AppSurfaceRect"};

    // --- input: the raw window position of a pointer device.
    Service<int32_t(int32_t device)> Device_GetMouseXRaw{"RoomsHost.Device_GetMouseXRaw"};
    Service<int32_t(int32_t device)> Device_GetMouseYRaw{"RoomsHost.Device_GetMouseYRaw"};

    // --- particles: the automatic-draw systems by depth, deepest first
    // (depths of -1e8 and below do not count), and one system's drawing.
    Service<float()> ParticleSystem_MaxDrawDepth{"RoomsHost.ParticleSystem_MaxDrawDepth"};
    Service<float(float depth)> ParticleSystem_NextDrawDepth{"RoomsHost.ParticleSystem_NextDrawDepth"};
    Service<void(float depth)> ParticleSystem_DrawAtDepth{"RoomsHost.ParticleSystem_DrawAtDepth"};
    Service<void(int32_t system)> ParticleSystem_DrawIfAutomatic{"RoomsHost.ParticleSystem_DrawIfAutomatic"};
    // --- particles: the room flow's calls. Game start resets the particle
    // tables; room start clears the effects first and re-attaches the
    // surviving systems once the room's layers exist; room end detaches them
    // while the old room still exists.
    Service<void()> Particle_InitTables{"RoomsHost.Particle_InitTables"};
    Service<void()> Effect_Clear{"RoomsHost.Effect_Clear"};
    Service<void()> ParticleSystem_RoomStart{"RoomsHost.ParticleSystem_RoomStart"};
    Service<void()> ParticleSystem_RoomEnd{"RoomsHost.ParticleSystem_RoomEnd"};
};
extern RoomsHost Rooms_Host;

// Fills the entries of the lower subsystems' service tables that this
// subsystem serves (called once at start-up, by Core_InstallServices).
void Rooms_InstallServices();

// --- Served to the script runtime (ScriptHost, script/script.h)
// The room's name; "<undefined>" for an index out of range or an empty slot.
const char* Room_Name(int32_t index);
// The index of the room of that name, -1 when none.
int Room_Find(const char* name);
// Collector roots: every instance of the current room's active and inactive
// lists, the layer system's dummy instance and the camera manager's script
// instance when they exist; nothing while no room is current.
void Room_VisitCollectorRoots(GCRootVisitor visit, void* context);
