// What the object and instance tests stand in for: a sprite table and a
// current room with its active list (support_world.cpp), and helpers that
// build object tables directly.
#pragma once
#include <cstdint>
#include <vector>

#include "objects/object.h"
#include "rooms/rooms.h"
#include "objects/instance.h"

class CSprite;

// Sprites: index -> frame count and kind; absent indices do not exist.
void TestSprites_Set(int32_t index, int32_t frames, int32_t kind = 0);
void TestSprites_Clear();
// Gives sprite index (already set) a w x h full-image box with that origin
// and collision kind; answers its record.
CSprite* TestSprites_Shape(int index, int w, int h, int ox, int oy, int32_t kind);

// The current room: none until opened.
RoomInstanceList* TestRoom_Open(bool persistent = false);
void TestRoom_Close();
// Appends the instance at the tail of the open room's active list, with its
// depth key set to its depth.
void TestRoom_Append(CInstance* instance);
// The active list from head to tail.
std::vector<CInstance*> TestRoom_Order();

// An empty object table; then objects made directly (no data file).
void TestObjects_Reset();
CObject* TestObjects_Add(int32_t index, int32_t parent = -1);
