// Services of the assets subsystem that the runner core calls, and the
// services it asks of the subsystems above it (AssetsHost).
#pragma once
#include <cstdint>

#include "runtime/service.h"

// --- Sprites as the instance record, motion and bounding boxes read them,
// and backgrounds as rooms and tilemaps read them.
#include "assets/background.h"
#include "assets/font.h"
#include "assets/sprite.h"
#include "assets/texture_groups.h"

// --- Before a load: empty the sprite, background and font tables. Emptying
// the fonts also starts the font rasteriser ("Error while initialising
// FreeType %d\n").
void Sprite_FreeAll();
void Background_FreeAll();
void Font_FreeAll();

// --- Game data. A chunk reader takes the chunk's body, its length and the
// start of the loaded file (the origin of every file offset); it returns
// false, after a console line naming the fault, when the chunk is malformed.
bool Sprite_Load(uint8_t* body, uint32_t length, uint8_t* base);         // "SPRT"
bool Background_Load(uint8_t* body, uint32_t length, uint8_t* base);     // "BGND"
bool Font_Load(uint8_t* body, uint32_t length, uint8_t* base);           // "FONT"
bool TextureGroup_Load(uint8_t* body, uint32_t length, uint8_t* base);   // "TGIN"
bool EmbeddedImage_Load(uint8_t* body, uint32_t length, uint8_t* base);  // "EMBI"
// Replaces every texture group's page index below the "TXTR" count by the
// texture id made for it.
void TextureGroup_RemapTextures();
// Builds the script object that lists the resources (collector on), once
// every chunk is read.
void Resource_BuildObject();

// --- Graphics start ("Init Graphics"): the textures of the backgrounds and
// the sprites.
void Background_InitTextures();
void Sprite_InitTextures();

// Used slots of the sprite and font tables ("ResourceCounts").
int Sprite_CountUsed();
int Font_CountUsed();

// Shutdown: free every sprite, background and font and their tables.
void Sprite_Shutdown();
void Sprite_ShutdownHook();
void Background_Shutdown();
void Font_Shutdown();

// The resource builtin families the assets subsystem owns (the core's
// Resource_RegisterBuiltins calls them at their place in the resource order).
void SpriteResource_RegisterFunctions();
void BackgroundResource_RegisterFunctions();
void TextureCache_RegisterFunctions();

// The skeleton loader's error count and last error text, reported once the
// start-up steps are done.
struct SkeletonLoadErrors {
    int count;
    const char* lastError;
};
extern SkeletonLoadErrors Skeleton_LoadErrors;

// --- Backgrounds and fonts as rooms and the built-in variables read them.
// The size of a background; false when the index names none.
bool Background_GetSize(int32_t index, int32_t* width, int32_t* height);
// Whether the index names a background (room_tile_add checks it).
bool Background_Exists(int32_t index);
// The glyph texture page size of the font cache (1024 at start).
int32_t Font_GetTexturePageSize();
void Font_SetTexturePageSize(int32_t size);

class CInstance;
class CSkeletonInstance;
class TBitmap;
// What the sprites and the skeleton layer ask of the subsystems above: cameras, instances, surfaces, events.
struct AssetsHost {
    // True when no camera is active or the active one is a plain axis-aligned
    // orthographic view: a tiled sprite draw of a new-format game tiles only
    // then (rooms).
    Service<bool()> Camera_ActiveIs2D{"AssetsHost.Camera_ActiveIs2D"};
    // Every instance of the current room, active then deactivated, whose sprite
    // index is the given one gets its bounding box marked dirty and is queued
    // for a collision update (Sprite_RefreshInstances; rooms).
    Service<void(int32_t spriteIndex)> Room_MarkSpriteInstancesDirty{"AssetsHost.Room_MarkSpriteInstancesDirty"};
    // The w x h rectangle of a surface at (x, y) as a new 32-bit image the
    // caller owns; null when there is no such surface (draw).
    Service<TBitmap*(int32_t id, int32_t x, int32_t y, int32_t width, int32_t height)> Surface_GrabPixels{
        "AssetsHost.Surface_GrabPixels"};
    // The skeleton layer's view of an instance (draw, on the services of
    // objects and rooms): its skeleton state, made first for a skeleton sprite
    // (null for other instances), and its sprite index.
    Service<CSkeletonInstance*(CInstance* instance)> Skeleton_InstanceState{"AssetsHost.Skeleton_InstanceState"};
    Service<int32_t(CInstance* instance)> Skeleton_InstanceSprite{"AssetsHost.Skeleton_InstanceSprite"};
    // Performs Other event `number` of the instance.
    Service<void(CInstance* instance, int32_t number)> Skeleton_PerformOtherEvent{
        "AssetsHost.Skeleton_PerformOtherEvent"};
    // Performs Other 59 with "event_data" holding the map, then puts back -1.
    Service<void(CInstance* instance, int32_t map)> Skeleton_DeliverEvent{"AssetsHost.Skeleton_DeliverEvent"};
    // The current room's speed; 0 without a current room.
    Service<int32_t()> Skeleton_RoomSpeed{"AssetsHost.Skeleton_RoomSpeed"};
};
extern AssetsHost Assets_Host;

// --- Vector sprites' anti-aliasing, set by the drawing switches
// draw_enable_swf_aa and draw_set_swf_aa_level (level clamped to 0-1).
struct SpriteVectorAntiAlias {
    bool enabled;
    float level;
};
extern SpriteVectorAntiAlias Sprite_VectorAA;

// Fills the entries of the lower subsystems' service tables that this
// subsystem serves (called once at start-up, by Core_InstallServices).
void Assets_InstallServices();
