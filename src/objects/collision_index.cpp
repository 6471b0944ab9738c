// The collision index's upkeep: which instances the tree holds, when their
// entries are refreshed, and how the tree is reset and rebuilt. Everything
// here waits for the collision-tree option; without it there is no tree.
#include "objects/collision_index.h"

#include <cstddef>

#include "objects/instance.h"
#include "objects/object.h"
#include "objects/objects.h"
#include "runtime/runtime.h"

// Resetting or rebuilding the tree leaves this set; in these functions only
// Collision_ClearTargetMark lowers it, and instances already filed then stay in the tree.
bool Collision_AllInstancesTargets = false;
int32_t Collision_PassNumber = 0;

namespace {

constexpr int32_t kTreeBlockNodes = 1024;

RTree* g_tree = nullptr;
// An empty list is a head that points to itself both ways. A node's owner is the only sign that it
// is linked, so whoever links a node by hand must set the owner too.
CInstanceListNode g_dirty = {&g_dirty, &g_dirty, nullptr};
CInstanceListNode g_events = {&g_events, &g_events, nullptr};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// The list nodes are members of CInstance, so taking the member's offset from a node's address
// gives back the instance. Each list needs its own offset.
constexpr size_t kDirtyOffset = offsetof(CInstance, i_dirtyNode);
constexpr size_t kEventOffset = offsetof(CInstance, i_collisionNode);
#pragma GCC diagnostic pop

CInstance* FromNode(CInstanceListNode* node, size_t offset) {
    return reinterpret_cast<CInstance*>(reinterpret_cast<char*>(node) - offset);
}

// A node without an owner is in no list and is left alone, so unlinking twice does no harm.
void Unlink(CInstanceListNode* node) {
    if (!node->owner) return;
    node->prev->next = node->next;
    node->next->prev = node->prev;
    node->Reset();
}

// Unlinking first moves a node that is already linked, so it is never in a list twice. It must
// come before head->next is read: were the node already at the front, it would otherwise be linked
// to itself.
void LinkFront(CInstanceListNode* head, CInstanceListNode* node) {
    Unlink(node);
    node->next = head->next;
    node->prev = head;
    head->next->prev = node;
    head->next = node;
    node->owner = head;
}

void EmptyList(CInstanceListNode* head) {
    while (head->next != head) Unlink(head->next);
}

bool Gone(const CInstance* instance) {
    return (instance->i_flags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED)) != 0;
}

// Whether the tree should hold the instance.
bool BelongsInTree(const CInstance* instance) {
    const CObject* object = instance->i_object;
    if (!object || !(object->m_flags & OBJECT_COLLISIONS_ENABLED)) return false;
    // A destroyed or deactivated instance is not newly filed, but one that is still in the tree
    // passes, so that Collision_UpdateTreeEntry can keep its entry in step with its box.
    if (Gone(instance) && !(instance->i_flags & INSTANCE_IN_COLLISION_TREE)) return false;
    return (instance->i_flags & INSTANCE_SOLID) ||
           (object->m_flags & (OBJECT_COLLISION_PARTICIPANT | OBJECT_IN_COLLISION_TREE)) ||
           Collision_AllInstancesTargets;
}

// Sides may come in either order: left 10 and right 4 give minX 4 and maxX 10.
RTreeBox Normalised(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    return {left < right ? left : right, top < bottom ? top : bottom, left < right ? right : left,
            top < bottom ? bottom : top};
}

// The instances' in-tree flags are not touched here, so a caller that refiles the same instances
// must clear them, as Collision_RebuildTree does.
void MakeEmptyTree() {
    delete g_tree;
    g_tree = Option_Bit26 ? new RTree(kTreeBlockNodes) : nullptr;
}

}  // namespace

RTree* Collision_Tree() { return g_tree; }

// The option is not looked at here; that is the caller's part. A failed allocation gives null
// because RTree's operator new is noexcept.
RTree* Collision_EnsureTree() {
    if (!g_tree) g_tree = new RTree(kTreeBlockNodes);
    return g_tree;
}

RTreeBox Collision_InstanceBox(const CInstance* instance) {
    return Normalised(instance->i_bboxLeft, instance->i_bboxTop, instance->i_bboxRight, instance->i_bboxBottom);
}

// Nothing here looks for an entry the instance already has, so filing it twice would leave two.
void Collision_FileInstance(CInstance* instance) {
    RTree* tree = Collision_EnsureTree();
    if (!tree) return;
    tree->Insert(Collision_InstanceBox(instance), instance);
    instance->i_flags |= INSTANCE_IN_COLLISION_TREE;
}

// The all-instances mark belongs in the rule as well: once a query over
// every instance has filled the tree, an instance that moves must have its
// entry refreshed whatever its object.
void Collision_MarkDirty(CInstance* instance) {
    if (!Option_Bit26 || !instance || !instance->i_object) return;
    const int32_t flags = instance->i_object->m_flags;
    if (!(flags & (OBJECT_COLLISION_PARTICIPANT | OBJECT_IN_COLLISION_TREE)) &&
        !(instance->i_flags & INSTANCE_SOLID) && !Collision_AllInstancesTargets)
        return;
    // A solid instance whose object is no participant stops at the dirty list: its box is
    // refreshed, but it does not search in the collision pass.
    LinkFront(&g_dirty, &instance->i_dirtyNode);
    if (flags & OBJECT_COLLISION_PARTICIPANT) LinkFront(&g_events, &instance->i_collisionNode);
}

// The old sides must be those the instance was filed under, because they guide the removal to the
// right branch. An instance that is not yet filed is inserted even when its box is unchanged.
void Collision_UpdateTreeEntry(CInstance* instance, int32_t oldLeft, int32_t oldTop, int32_t oldRight,
                               int32_t oldBottom) {
    if (!Option_Bit26 || !instance || !BelongsInTree(instance)) return;
    RTree* tree = Collision_EnsureTree();
    if (!tree) return;
    const RTreeBox before = Normalised(oldLeft, oldTop, oldRight, oldBottom);
    const RTreeBox now = Collision_InstanceBox(instance);
    const bool filed = (instance->i_flags & INSTANCE_IN_COLLISION_TREE) != 0;
    if (filed && before.minX == now.minX && before.minY == now.minY && before.maxX == now.maxX &&
        before.maxY == now.maxY)
        return;
    if (filed) tree->RemoveEntry(before, instance, true);
    tree->Insert(now, instance);
    instance->i_flags |= INSTANCE_IN_COLLISION_TREE;
}

// The tree never keeps a pointer to an instance that is going: the entry
// goes whenever there is a tree, and the list links always.
void Collision_RemoveInstance(CInstance* instance) {
    if (!instance) return;
    // The current box is only a guide: if it no longer leads to the entry, the removal goes on to
    // search from the tree's whole cover.
    if (g_tree && (instance->i_flags & INSTANCE_IN_COLLISION_TREE))
        g_tree->RemoveEntry(Collision_InstanceBox(instance), instance, true);
    instance->i_flags &= ~INSTANCE_IN_COLLISION_TREE;
    Unlink(&instance->i_dirtyNode);
    Unlink(&instance->i_collisionNode);
}

void Collision_InsertInstance(CInstance* instance) {
    if (!Option_Bit26 || !instance) return;
    if (!Collision_EnsureTree()) return;
    instance->ComputeBoundingBox(true);
    if (instance->i_object && (instance->i_object->m_flags & OBJECT_COLLISION_PARTICIPANT))
        LinkFront(&g_events, &instance->i_collisionNode);
}

// Emptying the lists writes to the nodes inside the instances, so every instance still linked must
// be alive at this point.
void Collision_ResetTree() {
    MakeEmptyTree();
    EmptyList(&g_dirty);
    EmptyList(&g_events);
}

void Collision_DestroyTree() {
    if (!Option_Bit26) return;
    delete g_tree;
    g_tree = nullptr;
}

void Collision_RebuildTree(bool clearMarks) {
    if (!Option_Bit26) return;
    MakeEmptyTree();
    RoomInstanceList* active = Objects_Host.Room_CurrentActiveList();
    if (!active) return;
    // The objects' marks have to go before the loop below, since Collision_MarkDirty reads them to
    // decide which instances to link.
    if (clearMarks && Object_Table) {
        for (auto* node = Object_Table->First(); node; node = Object_Table->Next(node))
            node->value->m_flags &= ~OBJECT_IN_COLLISION_TREE;
    }
    for (CInstance* instance = active->head; instance; instance = instance->i_next) {
        // The new tree is empty, so the flag must fall before any box is refreshed. With a stale
        // flag and an unchanged box, say 0, 0, 32, 32 before and after, Collision_UpdateTreeEntry
        // would return early and the instance would stay out of the tree.
        instance->i_flags &= ~INSTANCE_IN_COLLISION_TREE;
        instance->i_flags |= INSTANCE_BBOX_DIRTY;
        Collision_MarkDirty(instance);
        if (!Gone(instance) && instance->i_object && (instance->i_object->m_flags & OBJECT_COLLISIONS_ENABLED))
            instance->ComputeBoundingBox(true);
    }
    if (RoomInstanceList* inactive = Objects_Host.Room_CurrentInactiveList()) {
        for (CInstance* instance = inactive->head; instance; instance = instance->i_next)
            instance->i_flags &= ~INSTANCE_IN_COLLISION_TREE;
    }
}

void Collision_ClearTargetMark() { Collision_AllInstancesTargets = false; }

void Collision_ProcessDirty() {
    CInstanceListNode* next = nullptr;
    for (CInstanceListNode* node = g_dirty.next; node != &g_dirty; node = next) {
        // Read before the node is unlinked, which resets its links. Unlinking comes last, so a
        // mark set again during the refresh is dropped too and the loop still ends.
        next = node->next;
        CInstance* instance = FromNode(node, kDirtyOffset);
        // A skeleton's box is its pose's bounds when the pose has any.
        if (!Gone(instance) && !instance->TakeSkeletonBox(true)) instance->ComputeBoundingBox(true);
        Unlink(node);
    }
}

CInstanceListNode* Collision_EventListHead() { return &g_events; }

void Collision_LinkForEvents(CInstance* instance) {
    if (!Option_Bit26 || !instance || !instance->i_object) return;
    if (instance->i_object->m_flags & OBJECT_COLLISION_PARTICIPANT) LinkFront(&g_events, &instance->i_collisionNode);
}

void Collision_UnlinkFromEvents(CInstance* instance) { Unlink(&instance->i_collisionNode); }

// Only for nodes of the event list: a dirty-list node has another offset, and the list head lies
// in no instance, so callers must stop at the head.
CInstance* Collision_EventNodeInstance(CInstanceListNode* node) { return FromNode(node, kEventOffset); }
