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

// --- Provided by draw: surfaces and the window state.
int32_t Surface_Create(int32_t width, int32_t height, int32_t id);
bool Surface_Exists(int32_t id);
void Surface_Free(int32_t id, bool allowApplicationSurface);
bool Surface_Resize(int32_t id, int32_t width, int32_t height);
int32_t Surface_GetWidth(int32_t id);
int32_t Surface_GetHeight(int32_t id);
int32_t Surface_GetTexture(int32_t id);
bool Surface_SetTarget(int32_t slot, int32_t id);
bool Surface_ResetTarget();
int Surface_StackDepth();
void Surface_DrawStretched(int32_t id, uint32_t colour, float x, float y, float width, float height, float alpha);
void GR_Window_SetPort(int32_t index, float portX, float portY, float portW, float portH, float viewX, float viewY,
                       float viewW, float viewH, float angle, int32_t surface, int32_t camera);
void GR_Window_ClearPort(int32_t index);
int32_t GR_Window_GetWidth();
int32_t GR_Window_GetHeight();
uint32_t GR_Window_GetColour();
void GR_Window_AppSurfaceRect(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom);
extern bool GR_AppSurfaceEnabled;
extern bool GR_AppSurfaceActive;

// --- Provided by platform: the GUI size (-1 in a side that follows the
// application surface), the maximised GUI's settings, and the window-to-GUI
// matrix the mouse mapping reads.
void GUI_GetSize(int32_t* width, int32_t* height);
void GUI_GetMaximise(bool* on, float* offsetX, float* offsetY, float* scaleX, float* scaleY);
void GUI_SetMatrix(const float matrix[16]);
// Every GUI setting back to its start (at each game load): the size follows
// the application surface, no mouse offset, maximise off with no offset and
// scale 1, the identity window-to-GUI matrix.
void GUI_Reset();

// --- Provided by input: the raw window position of a pointer device.
int32_t Device_GetMouseXRaw(int32_t device);
int32_t Device_GetMouseYRaw(int32_t device);

// --- Provided by particles: the automatic-draw systems by depth, deepest
// first (depths of -1e8 and below do not count), and one system's drawing.
float ParticleSystem_MaxDrawDepth();
float ParticleSystem_NextDrawDepth(float depth);
void ParticleSystem_DrawAtDepth(float depth);
void ParticleSystem_DrawIfAutomatic(int32_t system);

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

// --- Provided by particles: the room flow's calls. Game start resets the
// particle tables; room start clears the effects first and re-attaches the
// surviving systems once the room's layers exist; room end detaches them
// while the old room still exists.
void Particle_InitTables();
void Effect_Clear();
void ParticleSystem_RoomStart();
void ParticleSystem_RoomEnd();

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
