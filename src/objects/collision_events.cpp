// The frame's collision-event pass. With the collision index, the instances
// lined up for the pass search the tree and record candidate pairs; every
// search is done before the first event runs, so instances that the events
// create, move or destroy take part only from the next pass. Without the
// index, the pairs of objects that have collision events are walked
// instance by instance.
#include "assets/assets.h"
#include "foundation/memory_manager.h"
#include "objects/collision_index.h"
#include "objects/events.h"
#include "objects/instance.h"
#include "objects/object.h"
#include "objects/objects.h"
#include "runtime/runtime.h"

namespace {

struct InstancePair {
    CInstance* first;
    CInstance* second;
};

InstancePair* g_pairs = nullptr;
int32_t g_pairCount = 0;
int32_t g_pairCapacity = 0;

void AddPair(CInstance* first, CInstance* second) {
    if (g_pairCount >= g_pairCapacity) {
        const int32_t grown = 2 * (g_pairCapacity > 32 ? g_pairCapacity : 32);
        void* block = ZV_REALLOC(g_pairs, static_cast<uint64_t>(grown) * sizeof(InstancePair));
        if (!block) return;
        g_pairs = static_cast<InstancePair*>(block);
        g_pairCapacity = grown;
    }
    g_pairs[g_pairCount++] = {first, second};
}

bool HasCollisionEvent(const CInstance* self, const CInstance* with) {
    return self->i_object && self->i_object->FindEvent(EVENT_COLLISION, with->i_objectIndex) != nullptr;
}

// Records the pair unless the candidate searched already in this pass (the
// pair was seen from its side) or neither object has an event for the other.
bool AddCandidatePair(CInstance* candidate, void* user) {
    CInstance* searcher = static_cast<CInstance*>(user);
    if (candidate == searcher || candidate->i_collisionPassStamp == Collision_PassNumber) return true;
    if (!HasCollisionEvent(searcher, candidate) && !HasCollisionEvent(candidate, searcher)) return true;
    AddPair(searcher, candidate);
    return true;
}

// An animated precise shape can change without moving: such an instance is
// examined again in the next pass.
bool ShapeAnimates(const CInstance* instance) {
    if (!(instance->i_flags & INSTANCE_PRECISE_SHAPE)) return false;
    const int32_t mask = instance->i_maskIndex >= 0 ? instance->i_maskIndex : instance->i_spriteIndex;
    const CSprite* sprite = Sprite_Exists(mask) ? Sprite_Data(mask) : nullptr;
    return sprite && sprite->m_numFrames >= 2;
}

void StepBack(CInstance* instance) {
    instance->SetPosition(instance->i_xprevious, instance->i_yprevious);
    if (instance->i_motion) instance->i_motion->path_position = instance->i_motion->path_positionprevious;
}

bool Solid(const CInstance* instance) { return (instance->i_flags & INSTANCE_SOLID) != 0; }

// Both events, with the solid pair put back where it stood before it moved
// and, when it still collides after moving again, put back once more.
void ResolveCollision(CInstance* first, CInstance* second) {
    if (Solid(first) || Solid(second)) {
        StepBack(first);
        StepBack(second);
    }
    Perform_Event_Instance(first, second, EVENT_COLLISION, second->i_objectIndex);
    Perform_Event_Instance(second, first, EVENT_COLLISION, first->i_objectIndex);
    if (!Solid(first) && !Solid(second)) return;
    first->AdvancePath();
    second->AdvancePath();
    first->SetPosition(first->i_x + first->i_hspeed, first->i_y + first->i_vspeed);
    second->SetPosition(second->i_x + second->i_hspeed, second->i_y + second->i_vspeed);
    if (first->CollisionInstance(second, true)) {
        StepBack(first);
        StepBack(second);
    }
}

void HandlePair(CInstance* first, CInstance* second) {
    if (!first->CollisionInstance(second, true)) return;
    if ((first->i_flags & INSTANCE_DEACTIVATED) || (second->i_flags & INSTANCE_DEACTIVATED)) return;
    Collision_LinkForEvents(second);
    ResolveCollision(first, second);
}

bool Skipped(const CInstance* instance, int64_t stamp) {
    return (instance->i_flags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED)) || instance->i_creationStamp > stamp;
}

void PerformWithTree() {
    g_pairCount = 0;
    CInstanceListNode holding = {&holding, &holding, nullptr};
    CInstanceListNode* events = Collision_EventListHead();
    if (RTree* tree = Collision_Tree()) {
        Collision_ProcessDirty();
        CInstanceListNode* next = nullptr;
        for (CInstanceListNode* node = events->next; node != events; node = next) {
            next = node->next;
            CInstance* instance = Collision_EventNodeInstance(node);
            if (instance->i_flags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED)) {
                Collision_UnlinkFromEvents(instance);
                continue;
            }
            tree->SearchBox(tree->Root(), Collision_InstanceBox(instance), nullptr, AddCandidatePair, instance);
            Collision_UnlinkFromEvents(instance);
            if (ShapeAnimates(instance)) {
                node->next = holding.next;
                node->prev = &holding;
                holding.next->prev = node;
                holding.next = node;
                node->owner = &holding;
            }
            instance->i_collisionPassStamp = Collision_PassNumber;
        }
    }
    ++Collision_PassNumber;
    while (events->next != events) Collision_UnlinkFromEvents(Collision_EventNodeInstance(events->next));
    while (holding.next != &holding) {
        CInstanceListNode* node = holding.next;
        node->prev->next = node->next;
        node->next->prev = node->prev;
        node->Reset();
        Collision_LinkForEvents(Collision_EventNodeInstance(node));
    }
    // Events may record nothing new: the pairs were all taken above.
    const int32_t count = g_pairCount;
    for (int32_t i = 0; i < count; ++i) HandlePair(g_pairs[i].first, g_pairs[i].second);
}

// Without the index: every pair of objects with a collision event between
// them, each instance of the one against each instance of the other. A
// self-collision meets every pair of instances from both sides.
void PerformByObjectPairs() {
    for (int32_t k = 0; k < Object_CollisionPairCount; ++k) {
        const CollisionPair& pair = Object_CollisionPairs[k];
        if (!pair.active) continue;
        CObject* a = Object_Lookup(pair.a);
        CObject* b = Object_Lookup(pair.b);
        if (!a || !b || a->m_instances.count == 0) continue;
        const int64_t stamp = Event_TakeStamp();
        CObjectInstanceNode* nextA = nullptr;
        for (CObjectInstanceNode* na = a->m_instances.head; na && na->instance; na = nextA) {
            nextA = na->next;
            CInstance* first = na->instance;
            CObjectInstanceNode* nextB = nullptr;
            for (CObjectInstanceNode* nb = b->m_instances.head; nb && nb->instance; nb = nextB) {
                nextB = nb->next;
                CInstance* second = nb->instance;
                if (Skipped(first, stamp) || Skipped(second, stamp)) continue;
                if (first->CollisionInstance(second, true)) ResolveCollision(first, second);
            }
        }
    }
}

}  // namespace

void Collision_PerformEvents() {
    if (Option_Bit26) PerformWithTree();
    else PerformByObjectPairs();
}
