// The collision index's bookkeeping. Until the index exists no instance is
// ever filed, so there is nothing to mark, remove or rebuild; the index
// replaces these, and a test may stand in for them.
#include "foundation/stand_in.h"
#include "objects/objects.h"

ZV_PENDING bool Collision_AllInstancesTargets = false;

ZV_PENDING void Collision_MarkDirty(CInstance*) {}
ZV_PENDING void Collision_UpdateTreeEntry(CInstance*, int32_t, int32_t, int32_t, int32_t) {}
ZV_PENDING void Collision_RemoveInstance(CInstance*) {}
ZV_PENDING void Collision_RebuildTree() {}
ZV_PENDING void Collision_ClearTargetMark() {}
