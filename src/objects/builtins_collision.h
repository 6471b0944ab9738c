// The game builtins for collision queries and for moving and placing the
// caller (builtins_collision.cpp). Game_RegisterFunctions registers them at
// their places in the family's order.
#pragma once

#include "script/script.h"

class CInstance;

#define ZV_COLLISION_BUILTIN(name) void name(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args)

// move_random's search: at most `tries` random candidates, snapped, until
// one is free (the action form tries one fewer).
void Instance_MoveRandom(CInstance* self, int32_t hsnap, int32_t vsnap, int tries);
ZV_COLLISION_BUILTIN(F_MoveRandom);
ZV_COLLISION_BUILTIN(F_PlaceFree);
ZV_COLLISION_BUILTIN(F_PlaceEmpty);
ZV_COLLISION_BUILTIN(F_PlaceMeeting);
ZV_COLLISION_BUILTIN(F_PlaceSnapped);
ZV_COLLISION_BUILTIN(F_MoveSnap);
ZV_COLLISION_BUILTIN(F_MoveTowardsPoint);
ZV_COLLISION_BUILTIN(F_MoveContact);
ZV_COLLISION_BUILTIN(F_MoveContactSolid);
ZV_COLLISION_BUILTIN(F_MoveContactAll);
ZV_COLLISION_BUILTIN(F_MoveOutsideSolid);
ZV_COLLISION_BUILTIN(F_MoveOutsideAll);
ZV_COLLISION_BUILTIN(F_MoveBounceSolid);
ZV_COLLISION_BUILTIN(F_MoveBounceAll);
ZV_COLLISION_BUILTIN(F_MoveWrap);
ZV_COLLISION_BUILTIN(F_DistanceToObject);

ZV_COLLISION_BUILTIN(F_CollisionPoint);
ZV_COLLISION_BUILTIN(F_CollisionPointList);
ZV_COLLISION_BUILTIN(F_CollisionRectangle);
ZV_COLLISION_BUILTIN(F_CollisionRectangleList);
ZV_COLLISION_BUILTIN(F_CollisionCircle);
ZV_COLLISION_BUILTIN(F_CollisionCircleList);
ZV_COLLISION_BUILTIN(F_CollisionEllipse);
ZV_COLLISION_BUILTIN(F_CollisionEllipseList);
ZV_COLLISION_BUILTIN(F_CollisionLine);
ZV_COLLISION_BUILTIN(F_CollisionLineList);
ZV_COLLISION_BUILTIN(F_InstancePosition);
ZV_COLLISION_BUILTIN(F_InstancePositionList);
ZV_COLLISION_BUILTIN(F_InstanceNearest);
ZV_COLLISION_BUILTIN(F_InstanceFurthest);
ZV_COLLISION_BUILTIN(F_InstancePlace);
ZV_COLLISION_BUILTIN(F_InstancePlaceList);
ZV_COLLISION_BUILTIN(F_PositionEmpty);
ZV_COLLISION_BUILTIN(F_PositionMeeting);
ZV_COLLISION_BUILTIN(F_PositionDestroy);
ZV_COLLISION_BUILTIN(F_PositionChange);

#undef ZV_COLLISION_BUILTIN
