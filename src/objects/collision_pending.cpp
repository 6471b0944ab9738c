// Empty steps for collision.h until the collision index exists: no instance
// is ever filed, so there is nothing to mark or remove.
#include "objects/collision.h"

#define ZV_PENDING __attribute__((weak))

ZV_PENDING bool Collision_AllInstancesTargets = false;

ZV_PENDING void Collision_MarkDirty(CInstance*) {}
ZV_PENDING void Collision_RemoveInstance(CInstance*) {}
