// Inside the drawing subsystem: the registration steps of the drawing
// builtin families, which Graphics_RegisterFunctions calls in its order, and
// the helpers the family files share.
#pragma once
#include <cstdint>

#include "script/value.h"

class CInstance;
class CSprite;
struct TexturePageEntry;

// One registration step per family file.
void DrawState_RegisterFunctions();     // draw colour, alpha, blending, clears
void DrawSprite_RegisterFunctions();    // sprites, backgrounds, vector shapes
void DrawShapes_RegisterFunctions();    // shapes, paths, user primitives
void DrawTexture_RegisterFunctions();   // textures and UVs
void DrawSkeleton_RegisterFunctions();  // skeletal sprites
void DrawTiles_RegisterFunctions();     // legacy tiles
// The families other files of this folder register.
void Text_RegisterFunctions();

// --- Results
void DrawResult_SetReal(RValue* result, double value);

// --- Texture handles. A page entry leaves the drawing builtins as a pointer
// value holding its address, and comes back only when that address is still
// the page entry of a live sprite frame, background or font that a texture
// builtin handed out: a number from a script is never taken as an address.
void TextureHandle_Remember(const TexturePageEntry* entry, int32_t kind, int32_t resource, int32_t frame);
constexpr int32_t TEXTURE_HANDLE_SPRITE = 0;
constexpr int32_t TEXTURE_HANDLE_BACKGROUND = 1;
constexpr int32_t TEXTURE_HANDLE_FONT = 2;
// What a texture argument names.
struct TextureArgument {
    const TexturePageEntry* entry;  // a live page entry, else null
    int32_t textureIndex;           // the entry's texture, or the texture index given; -1 for none
    bool none;                      // -1: no texture
    bool valid;                     // false: the argument names nothing usable
};
// What argument index of a builtin names as a texture.
TextureArgument TextureHandle_Resolve(const RValue* args, int index);
// What the skeleton layer asks of the instances and rooms (through
// Assets_Host): the instance's skeleton state, made first for a skeleton
// sprite (null for other instances); Other event `number` of the instance;
// Other 59 with "event_data" holding the map, then -1 put back; the
// instance's sprite index; the current room's speed (0 without a room).
class CSkeletonInstance;
CSkeletonInstance* Skeleton_InstanceState(CInstance* instance);
void Skeleton_PerformOtherEvent(CInstance* instance, int32_t number);
void Skeleton_DeliverEvent(CInstance* instance, int32_t map);
int32_t Skeleton_InstanceSprite(CInstance* instance);
int32_t Skeleton_RoomSpeed();
// The back end's form (through Gfx_Host): the texture-table index, -1 for
// none; *valid is false when the argument names nothing usable.
int32_t Graphics_ResolveTextureArgument(const RValue* args, int index, bool* valid);
// Forgets every handle (a new game is loaded, resources go away).
void TextureHandle_Clear();

// --- Sprites: the frame argument of the sprite builtins. A negative frame
// takes the calling instance's image index, floored.
int32_t DrawSprite_FrameArgument(CInstance* self, const RValue* args, int index);
