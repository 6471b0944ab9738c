// The collision index's state inside the objects subsystem: the tree of the
// current room, the dirty list (instances whose box is out of date in the
// tree) and the collision-event list (instances to examine in the next
// collision pass). The collision pass and the collision queries use these;
// the rest of the runtime goes through objects/objects.h.
#pragma once
#include <cstdint>

#include "objects/collision_tree.h"

class CInstance;
struct CInstanceListNode;

// The tree, null while there is none.
RTree* Collision_Tree();
// The tree, made (1024-node blocks) when there is none; null without memory.
RTree* Collision_EnsureTree();

// The instance's box with min and max in order.
RTreeBox Collision_InstanceBox(const CInstance* instance);
// Files the instance under its current box (the caller decided it belongs)
// and sets its in-tree flag.
void Collision_FileInstance(CInstance* instance);

// Every instance of the dirty list gets its tree entry refreshed; the list
// ends empty. Searches run after this, so no callback moves an entry.
void Collision_ProcessDirty();

// The collision-event list: its head node, linking an instance in (at the
// front; it leaves its place first), and unlinking.
CInstanceListNode* Collision_EventListHead();
void Collision_LinkForEvents(CInstance* instance);
void Collision_UnlinkFromEvents(CInstance* instance);
// The instance whose collision-event node this is.
CInstance* Collision_EventNodeInstance(CInstanceListNode* node);

// The collision pass's counter; an instance that searched in this pass
// carries it as its stamp.
extern int32_t Collision_PassNumber;
