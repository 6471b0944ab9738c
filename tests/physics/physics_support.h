// What the physics tests stand in for: the current room's world and speed
// (the room entries of the physics' service table, which support_physics.cpp
// fills with its fakes while the tests run), object tables made directly, and
// a world with instances and bodies made through the real binding.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "objects/instance.h"
#include "objects/object.h"
#include "physics/physics_internal.h"

// The world the room services answer with (none by default) and the room
// speed.
void TestRoom_SetWorld(PhysicsWorld* world);
void TestRoom_SetSpeed(int32_t speed);

// An empty object table; objects made directly; a collision event of one
// object with another.
void TestObjects_Reset();
CObject* TestObjects_Add(int32_t index, int32_t parent = -1);
void TestObjects_AddCollision(int32_t object, int32_t with);

// Errors shown since the last clear: non-fatal runtime errors and fatal
// ones alike, as their last line of text.
void TestErrors_Clear();
std::string TestErrors_Last();

// A world (scale metres per pixel, update speed) that becomes the room's;
// instances that TestWorld_End deletes before the world.
PhysicsWorld* TestWorld_Begin(float scale = 0.1f, int32_t updateSpeed = 60);
void TestWorld_End();
CInstance* TestInstance(int32_t objectIndex, float x, float y);
// Binds a box of half extents (metres) to the instance; the fixture id.
int32_t TestBindBox(CInstance* instance, float halfWidth, float halfHeight, float density, bool kinematic = false);
int32_t TestBindCircle(CInstance* instance, float radius, float density);
