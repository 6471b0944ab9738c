// Surfaces: numbered off-screen render targets kept in a table by id, the
// four current target slots, and the stack that saves and restores the whole
// drawing set-up (viewport, view, camera matrices) around each slot-0 target
// change. Main thread only. The record type CSurface is declared by the
// graphics device (gfx/device.h), which reads the current target.
#pragma once
#include <cstdint>

#include "gfx/device.h"
#include "gfx/image_decoders.h"  // the image writers the surface builtins use

class TBitmap;

// The id the application surface has while there is none.
constexpr int32_t SURFACE_APP_NONE = static_cast<int32_t>(0xFEEEDEADu);
constexpr int SURFACE_STACK_SIZE = 17;
constexpr int SURFACE_TARGET_SLOTS = 4;

struct SurfaceStackEntry {
    int32_t viewport[4];
    float viewArea[5];  // x, y, width, height, angle
    float viewMatrix[16];
    float projectionMatrix[16];
    uint8_t orthographic;
    int32_t targets[SURFACE_TARGET_SLOTS];
};

// --- The table
int32_t Surface_Create(int32_t width, int32_t height, int32_t id);
int32_t Surface_CreateSpecial(int32_t width, int32_t height, int32_t id, int32_t kind);
CSurface* Surface_Get(int32_t id);
bool Surface_Exists(int32_t id);
// IBuffer::GetSurface and IBuffer::SetSurface (filled into the data
// subsystem's table): a surface that does not exist, or a buffer too small
// for its pixels, leaves both as they are.
class IBuffer;
void Buffer_GetSurface(IBuffer* buffer, int32_t surface, int32_t offset, int32_t rowGap);
void Buffer_SetSurface(IBuffer* buffer, int32_t surface, int32_t offset);
int32_t Surface_GetWidth(int32_t id);
int32_t Surface_GetHeight(int32_t id);
int32_t Surface_GetTexture(int32_t id);
bool Surface_FreeTexture(int32_t id);
CSurface* Surface_ReleaseTexture(int32_t id);
void Surface_Free(int32_t id, bool allowApplicationSurface);
bool Surface_IsOnStack(int32_t id);
bool Surface_Resize(int32_t id, int32_t width, int32_t height);
void Surface_FreeAll();
// The next id a new surface would start looking from (never goes down).
int32_t Surface_IdCounter();

// --- Targets
bool Surface_SetTarget(int32_t slot, int32_t id);
bool Surface_ResetTarget();
int32_t Surface_GetTarget();
int32_t Surface_GetTargetExt(int32_t slot);
// How many entries the target stack holds.
int Surface_StackDepth();

// --- Drawing (angles in degrees, colours 0xBBGGRR)
void Surface_Draw(int32_t id, float x, float y);
void Surface_DrawExt(int32_t id, uint32_t colour, float x, float y, float xscale, float yscale, float angle,
                     float alpha);
void Surface_DrawStretched(int32_t id, uint32_t colour, float x, float y, float width, float height, float alpha);
bool Surface_DrawPart(int32_t id, uint32_t colour, float left, float top, float width, float height, float x,
                      float y, float xscale, float yscale, float alpha);
void Surface_DrawGeneral(int32_t id, float left, float top, float width, float height, float x, float y,
                         float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                         float alpha);
void Surface_DrawTiled(int32_t id, bool tileX, bool tileY, uint32_t colour, float x, float y, float xscale,
                       float yscale, float areaX, float areaY, float areaWidth, float areaHeight, float alpha);

// --- Pixels
// A new format-7 image of width x height (the caller owns it), or null. The
// part outside the surface reads as transparent black.
TBitmap* Surface_GrabPixels(int32_t id, int32_t x, int32_t y, int32_t width, int32_t height);
// The rectangle's pixels as a new memory-manager block of RGBA rows (top
// first), or null when the surface is missing or the rectangle does not lie
// wholly inside it.
uint8_t* Surface_ReadRect(int32_t id, int32_t x, int32_t y, int32_t width, int32_t height);

// --- Builtins
void Surface_RegisterFunctions();
