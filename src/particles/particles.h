// Services of the particles subsystem: particle types, particle systems with
// their particles and emitters, the per-step update, drawing by depth or as
// layer elements, and the built-in effects. Main thread only.
#pragma once
#include <cstdint>

// ---- Start-up, game start and shutdown.
// Creates the particle shape textures ("Part Create Textures").
void Part_CreateTextures();
// Game start: every type and system is freed and both tables are empty.
void Particle_InitTables();
// The same at the start of each pass, before a data file is read; the
// shape overrides of the previous data file are forgotten too.
void Particle_Reset();
// Frees the particle systems, types and shape textures (shutdown).
void Particle_Shutdown();
// Registers the particle and effect builtins; the three layer builtins only
// when the game uses layers.
void Particle_RegisterFunctions();

// Looks up the embedded images whose names contain "pt_shape_pixel" to
// "pt_shape_snow"; they replace the built-in particle shapes (after "EMBI").
void Particle_Shapes_FindSprites();

// The frame step: every system with automatic update advances once; in the
// deferred pass, systems whose depth changed move to their new layer.
void ParticleSystem_UpdateAll();
void ParticleSystem_ApplyDepthChanges();

// Particle systems, types and live emitters ("ResourceCounts").
int ParticleSystem_CountUsed();
int ParticleType_CountUsed();
extern int32_t ParticleEmitter_Count;

// ---- Particle types. An index that names no type is ignored (0 or false).
int32_t ParticleType_Create();
void ParticleType_Destroy(int32_t type);
bool ParticleType_Exists(int32_t type);
void ParticleType_Clear(int32_t type);
void ParticleType_DestroyAll();
int32_t ParticleType_Count();
void ParticleType_Shape(int32_t type, int32_t shape);
void ParticleType_Sprite(int32_t type, int32_t sprite, bool animate, bool stretch, bool randomFrame);
void ParticleType_Size(int32_t type, float min, float max, float increase, float wiggle);
void ParticleType_Scale(int32_t type, float x, float y);
void ParticleType_Life(int32_t type, int32_t min, int32_t max);
void ParticleType_Step(int32_t type, int32_t number, int32_t stepType);
void ParticleType_Death(int32_t type, int32_t number, int32_t deathType);
void ParticleType_Speed(int32_t type, float min, float max, float increase, float wiggle);
void ParticleType_Direction(int32_t type, float min, float max, float increase, float wiggle);
void ParticleType_Orientation(int32_t type, float min, float max, float increase, float wiggle, bool relative);
void ParticleType_Gravity(int32_t type, float amount, float direction);
void ParticleType_Color1(int32_t type, int32_t colour);
void ParticleType_Color2(int32_t type, int32_t colour1, int32_t colour2);
void ParticleType_Color3(int32_t type, int32_t colour1, int32_t colour2, int32_t colour3);
void ParticleType_ColorRGB(int32_t type, int32_t redMin, int32_t redMax, int32_t greenMin, int32_t greenMax,
                           int32_t blueMin, int32_t blueMax);
void ParticleType_ColorHSV(int32_t type, int32_t hueMin, int32_t hueMax, int32_t satMin, int32_t satMax,
                           int32_t valMin, int32_t valMax);
void ParticleType_ColorMix(int32_t type, int32_t colour1, int32_t colour2);
void ParticleType_Alpha1(int32_t type, float alpha);
void ParticleType_Alpha2(int32_t type, float start, float end);
void ParticleType_Alpha3(int32_t type, float start, float middle, float end);
void ParticleType_Blend(int32_t type, bool additive);

// A value between low and high shaped by the distribution (0 linear, 1
// gaussian, 2 inverse gaussian, any other linear).
float Particle_Random(int32_t distribution, float low, float high);

// ---- Particle systems. An index that names no system is ignored.
// A new system (layer id or -1; persistent flag); -1 in layer mode when the
// layer cannot be found.
int32_t ParticleSystem_Create(int32_t layerId, bool persistent);
void ParticleSystem_Clear(int32_t system);
void ParticleSystem_Destroy(int32_t system);
void ParticleSystem_DestroyAll();
bool ParticleSystem_Exists(int32_t system);
int32_t ParticleSystem_Count();
void ParticleSystem_DrawOrder(int32_t system, bool oldToNew);
void ParticleSystem_Position(int32_t system, float x, float y);
void ParticleSystem_AutomaticUpdate(int32_t system, bool on);
void ParticleSystem_AutomaticDraw(int32_t system, bool on);
// Sets the depth; in layer mode the system moves to the layer of that depth
// in the next deferred pass.
void ParticleSystem_Depth(int32_t system, float depth);
void ParticleSystem_ApplyDepth(int32_t system);
// Layer mode: moves the system onto the layer of that id.
void ParticleSystem_SetLayer(int32_t system, int32_t layerId);
// The id of the layer holding the system in the current room, -1 for none.
int32_t ParticleSystem_GetLayer(int32_t system);
// Room end detaches every system (non-persistent ones are destroyed); room
// start re-attaches the survivors. Both do nothing outside layer mode.
void ParticleSystem_RoomEnd();
void ParticleSystem_RoomStart();

// Creating particles; the messages of a missing system or type go to the
// main console without a line break.
void ParticleSystem_Particles_Create(int32_t system, int32_t type, int32_t n, float x, float y);
void ParticleSystem_Particles_CreateColour(int32_t system, int32_t type, int32_t colour, int32_t n, float x,
                                           float y);
int32_t ParticleSystem_ParticleCount(int32_t system);
void ParticleSystem_ClearParticles(int32_t system);

// ---- Emitters.
int32_t ParticleEmitter_Create(int32_t system);
void ParticleEmitter_Destroy(int32_t system, int32_t emitter);
void ParticleEmitter_DestroyAll(int32_t system);
bool ParticleEmitter_Exists(int32_t system, int32_t emitter);
void ParticleEmitter_Clear(int32_t system, int32_t emitter);
void ParticleEmitter_Region(int32_t system, int32_t emitter, float xMin, float xMax, float yMin, float yMax,
                            int32_t shape, int32_t distribution);
void ParticleEmitter_Burst(int32_t system, int32_t emitter, int32_t type, int32_t n);
void ParticleEmitter_Stream(int32_t system, int32_t emitter, int32_t type, int32_t n);

// ---- The step and drawing.
void ParticleSystem_Update(int32_t system);
// Draws the particles from first by step (+1 or -1) up to end (exclusive).
void ParticleSystem_DrawRange(int32_t system, int32_t first, int32_t end, int32_t step);
// Draws the system in its drawing order, whatever its automatic-draw flag.
void ParticleSystem_Draw(int32_t system);
void ParticleSystem_DrawIfAutomatic(int32_t system);
// Rooms without layers: the automatic-draw systems by depth (-1e9: none).
float ParticleSystem_MaxDrawDepth();
float ParticleSystem_NextDrawDepth(float depth);
void ParticleSystem_DrawAtDepth(float depth);

// ---- Built-in effects: kind 0-11, size 0 small, 2 large, else medium.
void Effect_Create(bool below, int32_t kind, int32_t size, int32_t colour, float x, float y);
void Effect_Clear();
float Effect_RateFactor();
// The two shared systems (-1 before the first effect).
int32_t Effect_BelowSystem();
int32_t Effect_AboveSystem();

// Fills the entries of the lower subsystems' service tables that this
// subsystem serves (called once at start-up, by Core_InstallServices).
void Particles_InstallServices();
