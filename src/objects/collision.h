// The collision index's bookkeeping that the instance record and motion call
// whenever an instance's box, shape, object or activation may have changed.
//
// Until the collision index exists, collision_pending.cpp holds these as empty
// steps (weak, so that a test may stand in); the collision index replaces them
// in place and deletes them there.
#pragma once

class CInstance;

// Set by a collision query over every instance: from then on every instance
// counts as a target of collision queries.
extern bool Collision_AllInstancesTargets;

// Links the instance into the dirty list (and the collision-event list) when
// the collision-tree option is on and the instance takes part in collisions.
void Collision_MarkDirty(CInstance* instance);
// Takes the instance out of the collision index and its lists.
void Collision_RemoveInstance(CInstance* instance);
