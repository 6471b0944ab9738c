// Collision, position and placement queries over the current room's
// instances, and the moves of the calling instance built on them. Point and
// ellipse questions always walk the candidates; rectangle, line and place
// questions go through the collision tree when the collision-tree option is
// on and the designator qualifies, filling the tree for that designator the
// first time it is asked about.
#include "objects/instance_queries.h"

#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "assets/assets.h"
#include "foundation/memory_manager.h"
#include "objects/collision_index.h"
#include "objects/events.h"
#include "objects/instance.h"
#include "objects/object.h"
#include "objects/objects.h"
#include "runtime/runtime.h"
#include "script/runtime_error.h"
#include "script/script.h"

namespace {

constexpr int32_t kAll = -3;
constexpr float kPi = 3.1415927f;

// Either flag is enough to rule an instance out. The walks and the tree may still hold such
// instances, so both query paths ask this again for the candidates they test.
bool Gone(const CInstance* instance) {
    return (instance->i_flags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED)) != 0;
}

bool IsNaN(float v) { return std::isnan(v); }

// Floor to an integer, saturating at the ends of the range: a query box
// from huge coordinates covers the whole range instead of wrapping. (Floor
// rather than truncation keeps negative fractions on the cells the exact
// tests see.)
int32_t FloorToInt(float v) {
    // The limits are compared in double because 2147483647 has no exact float form, and before the
    // cast because casting an out-of-range value is undefined. -0.5 gives -1, where truncation
    // would give 0. NaN would pass both comparisons, so callers must reject it first.
    const double f = std::floor(static_cast<double>(v));
    if (f >= 2147483647.0) return INT32_MAX;
    if (f <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(f);
}

// Visits the candidates of a designator in walk order until the visitor
// answers false.
template <typename Visit>
void WalkCandidates(int32_t designator, Visit visit) {
    if (designator == kAll) {
        RoomInstanceList* list = Objects_Host.Room_CurrentActiveList();
        CInstance* next = nullptr;
        for (CInstance* at = list ? list->head : nullptr; at; at = next) {
            // The link is read before the visit, so the walk can go on even if the visitor unlinks
            // the instance it was given.
            next = at->i_next;
            if (!visit(at)) return;
        }
        return;
    }
    if (designator >= INSTANCE_ID_BASE) {
        // An id names at most one instance, so the visitor's answer has nothing left to stop.
        if (CInstance* at = Instance_IdMap.Find(designator)) visit(at);
        return;
    }
    CObject* object = Object_Lookup(designator);
    if (!object) return;
    CObjectInstanceNode* next = nullptr;
    for (CObjectInstanceNode* node = object->m_allInstances.head; node && node->instance; node = next) {
        next = node->next;
        if (!visit(node->instance)) return;
    }
}

// The tree is shared by all designators that were ever filed, so a search of it can return
// instances of unrelated objects. This filter repeats, for one instance, the choice that
// WalkCandidates makes by picking a list.
bool MatchesDesignator(const CInstance* instance, int32_t designator) {
    if (designator == kAll) return true;
    if (designator >= INSTANCE_ID_BASE) return instance->i_id == designator;
    return instance->i_objectIndex == designator || (instance->i_object && instance->i_object->HasAncestor(designator));
}

// A mask index of -1 means that the instance collides with its own sprite, so that sprite is the
// one checked.
bool HasMaskSprite(const CInstance* instance) {
    return Sprite_Exists(instance->i_maskIndex != -1 ? instance->i_maskIndex : instance->i_spriteIndex);
}

// Files an instance a query asks about; its box is brought up to date
// without touching the tree (the dirty pass finds the entry current).
void FileForQuery(CInstance* instance) {
    // An instance already in the tree is skipped, which lets overlapping designators (an object
    // and its ancestor, say) be filed one after the other without double entries.
    if (Gone(instance) || (instance->i_flags & INSTANCE_IN_COLLISION_TREE)) return;
    if (instance->i_flags & INSTANCE_BBOX_DIRTY) instance->ComputeBoundingBox(false);
    Collision_FileInstance(instance);
}

// The tree query's state: which instances count, how they are tested, and
// where the answer goes.
enum class Test { Rectangle, Line, Place, PlaceEmpty, PlaceFree };

// The coordinates serve only the Rectangle and Line tests; the place tests leave them 0 and use
// the position self has at that moment. result stays null until a hit ends the query, and also
// when hits go to a list.
struct TreeQuery {
    Test test;
    int32_t designator;
    CInstance* self;
    bool precise;
    bool notme;
    float x1, y1, x2, y2;
    InstanceHitList* list;
    CInstance* result;
};

// Answers true to go on to the next candidate and false to stop. A hit stops the query unless it
// is collected in a list, so a query with a list sees all its candidates and leaves result null.
bool TreeVisit(CInstance* candidate, void* user) {
    TreeQuery* q = static_cast<TreeQuery*>(user);
    if (Gone(candidate)) return true;
    // PlaceFree takes no designator: what counts there is the solid flag, checked in its own case
    // below.
    if (q->test != Test::PlaceFree && !MatchesDesignator(candidate, q->designator)) return true;
    bool hit = false;
    switch (q->test) {
        case Test::Rectangle:
            if (q->notme && candidate == q->self) return true;
            hit = candidate->CollisionRectangle(q->precise, q->x1, q->y1, q->x2, q->y2);
            break;
        case Test::Line:
            if (q->notme && candidate == q->self) return true;
            hit = candidate->CollisionLine(q->precise, q->x1, q->y1, q->x2, q->y2);
            break;
        case Test::Place:
            if (candidate == q->self) return true;
            hit = q->self->CollisionInstance(candidate, true);
            break;
        case Test::PlaceEmpty:
            if (candidate->i_id == q->self->i_id) return true;
            hit = q->self->CollisionInstance(candidate, true);
            break;
        case Test::PlaceFree:
            if (!(candidate->i_flags & INSTANCE_SOLID) || candidate->i_id == q->self->i_id) return true;
            hit = q->self->CollisionInstance(candidate, true);
            break;
    }
    if (!hit) return true;
    if (q->list && q->test != Test::PlaceEmpty && q->test != Test::PlaceFree) {
        InstanceHitList_Append(q->list, candidate);
        return true;
    }
    q->result = candidate;
    return false;
}

// The dirty pass runs first so that the search sees the boxes where instances now stand. The
// result can be null, and each caller decides what that means for its question.
RTree* FreshTree() {
    Collision_ProcessDirty();
    return Collision_Tree();
}

// The search only gathers the entries; the tests run afterwards, since a
// test may bring a box up to date and so move entries of the tree.
InstanceHitList g_candidates;

// Answering true keeps the search running, so the whole box or segment is gathered before a single
// test is made.
bool Gather(CInstance* candidate, void*) {
    InstanceHitList_Append(&g_candidates, candidate);
    return true;
}

// Only the count is reset, so the block is kept for the next query. The list is shared by all tree
// queries: a collision test run from here must not start another one, or it would overwrite the
// candidates still being read.
void VisitGathered(TreeQuery* q) {
    for (int32_t i = 0; i < g_candidates.count; ++i)
        if (!TreeVisit(g_candidates.items[i], q)) break;
    g_candidates.count = 0;
}

// Without a tree nothing is gathered and the query ends with a null result, the same as finding no
// hit.
void SearchBox(TreeQuery* q, const RTreeBox& box) {
    g_candidates.count = 0;
    if (RTree* tree = Collision_Tree()) tree->SearchBox(tree->Root(), box, nullptr, Gather, nullptr);
    VisitGathered(q);
}

// A linear query: each live candidate, the caller passed over with notme.
template <typename Hit>
CInstance* WalkQuery(CInstance* self, int32_t designator, bool notme, InstanceHitList* list, Hit hit) {
    // Asking for one's own id while excluding oneself can match nothing, so the lookup is spared.
    if (notme && self && designator >= INSTANCE_ID_BASE && designator == self->i_id) return nullptr;
    CInstance* found = nullptr;
    WalkCandidates(designator, [&](CInstance* at) {
        if (Gone(at) || (notme && at == self) || !hit(at)) return true;
        if (list) {
            InstanceHitList_Append(list, at);
            return true;
        }
        found = at;
        return false;
    });
    return found;
}

// Moves the caller for the length of a question and back.
struct TrialPosition {
    CInstance* self;
    float x, y;
    // The old position is copied by the initializers before SetPosition changes it. The destructor
    // puts it back on whichever path leaves the scope, so a return expression is still evaluated
    // at the trial position.
    TrialPosition(CInstance* instance, float tx, float ty) : self(instance), x(instance->i_x), y(instance->i_y) {
        self->SetPosition(tx, ty);
    }
    ~TrialPosition() { self->SetPosition(x, y); }
};

}  // namespace

// Capacity goes 32, 64, 128 and so on. If the block can't grow, the list stays as it was and this
// instance is left out, so a caller gets a shorter list rather than an error.
void InstanceHitList_Append(InstanceHitList* list, CInstance* instance) {
    if (list->count >= list->capacity) {
        const int32_t grown = list->capacity > 0 ? list->capacity * 2 : 32;
        void* block = ZV_REALLOC(list->items, static_cast<uint64_t>(grown) * sizeof(CInstance*));
        if (!block) return;
        list->items = static_cast<CInstance**>(block);
        list->capacity = grown;
    }
    list->items[list->count++] = instance;
}

// The list is reset to its empty state after the block is freed, so it can be appended to again.
void InstanceHitList_Free(InstanceHitList* list) {
    ZV_FREE(list->items);
    *list = InstanceHitList{};
}

// ---------------------------------------------------------------- choosing the tree

int32_t Command_PrepareTreeQuery(int32_t designator) {
    // An instance id gives a single candidate, so a lookup beats a tree search.
    if (designator >= INSTANCE_ID_BASE || !Option_Bit26) return 2;
    if (designator == kAll) {
        // This filling happens once, on the first question about all instances. The flag stays
        // set, and later calls go straight to the tree.
        if (!Collision_AllInstancesTargets) {
            Collision_AllInstancesTargets = true;
            for (int32_t index = 0; index < Object_Count; ++index) {
                CObject* object = Object_Lookup(index);
                // Objects that carry either flag are already served by the tree, so only the
                // remaining ones are marked and filed.
                if (!object || (object->m_flags & (OBJECT_COLLISION_PARTICIPANT | OBJECT_IN_COLLISION_TREE))) continue;
                object->m_flags |= OBJECT_IN_COLLISION_TREE;
                if (object->m_allInstances.count == 0 || object->m_instances.count == 0) continue;
                // The object's own instances are enough here, because the outer loop reaches each
                // descendant object in its turn.
                for (CObjectInstanceNode* node = object->m_instances.head; node && node->instance; node = node->next)
                    if (HasMaskSprite(node->instance)) FileForQuery(node->instance);
            }
        }
        return 1;
    }
    CObject* object = Object_Lookup(designator);
    if (!object || object->m_allInstances.count == 0) return -1;
    RTree* tree = Collision_Tree();
    // When the instances number fewer than the levels of the tree, walking them is cheaper than
    // descending it: with a root at level 3, an object with 2 instances is walked and one with 3
    // is searched. Without a tree the bound is 0 and this never applies.
    if (object->m_allInstances.count < (tree ? tree->Root()->level : 0)) return 2;
    if ((object->m_flags & (OBJECT_COLLISION_PARTICIPANT | OBJECT_IN_COLLISION_TREE)) || Collision_AllInstancesTargets)
        return 1;
    object->MarkCollisionTree();
    Collision_EnsureTree();
    // Unlike the filling for all instances, this uses the list that includes descendants, since no
    // loop over objects will reach them.
    for (CObjectInstanceNode* node = object->m_allInstances.head; node && node->instance; node = node->next)
        FileForQuery(node->instance);
    return 1;
}

// ---------------------------------------------------------------- queries

CInstance* Command_CollisionPoint(CInstance* self, int32_t designator, bool precise, bool notme,
                                  InstanceHitList* list, float x, float y) {
    if (IsNaN(x) || IsNaN(y)) return nullptr;
    return WalkQuery(self, designator, notme, list, [&](CInstance* at) { return at->CollisionPoint(precise, x, y); });
}

CInstance* Command_CollisionEllipse(CInstance* self, int32_t designator, bool precise, bool notme,
                                    InstanceHitList* list, float x1, float y1, float x2, float y2) {
    if (IsNaN(x1) || IsNaN(y1) || IsNaN(x2) || IsNaN(y2)) return nullptr;
    return WalkQuery(self, designator, notme, list,
                     [&](CInstance* at) { return at->CollisionEllipse(precise, x1, y1, x2, y2); });
}

CInstance* Command_CollisionRectangle(CInstance* self, int32_t designator, bool precise, bool notme,
                                      InstanceHitList* list, float x1, float y1, float x2, float y2) {
    if (IsNaN(x1) || IsNaN(y1) || IsNaN(x2) || IsNaN(y2)) return nullptr;
    const int32_t how = Command_PrepareTreeQuery(designator);
    if (how == -1) return nullptr;
    if (how == 2) {
        return WalkQuery(self, designator, notme, list,
                         [&](CInstance* at) { return at->CollisionRectangle(precise, x1, y1, x2, y2); });
    }
    if (!FreshTree()) return nullptr;
    TreeQuery q{Test::Rectangle, designator, self, precise, notme, x1, y1, x2, y2, list, nullptr};
    // The corners may come in any order, so the search box is sorted while the exact test keeps
    // the caller's values. For x1 = 10.5 and x2 = -0.5 the box spans -1 to 10.
    SearchBox(&q, {FloorToInt(std::fmin(x1, x2)), FloorToInt(std::fmin(y1, y2)), FloorToInt(std::fmax(x1, x2)),
                   FloorToInt(std::fmax(y1, y2))});
    return q.result;
}

CInstance* Command_CollisionLine(CInstance* self, int32_t designator, bool precise, bool notme,
                                 InstanceHitList* list, float x1, float y1, float x2, float y2) {
    if (IsNaN(x1) || IsNaN(y1) || IsNaN(x2) || IsNaN(y2)) return nullptr;
    const int32_t how = Command_PrepareTreeQuery(designator);
    if (how == -1) return nullptr;
    if (how == 2) {
        return WalkQuery(self, designator, notme, list,
                         [&](CInstance* at) { return at->CollisionLine(precise, x1, y1, x2, y2); });
    }
    RTree* tree = FreshTree();
    if (!tree) return nullptr;
    TreeQuery q{Test::Line, designator, self, precise, notme, x1, y1, x2, y2, list, nullptr};
    int32_t ax = FloorToInt(x1), ay = FloorToInt(y1), bx = FloorToInt(x2), by = FloorToInt(y2);
    // The segment is turned to run left to right, swapping both coordinates so the ends stay
    // paired. From (10, 2) to (3, 8) it becomes start (3, 8) with offset (7, -6); the x offset is
    // then never negative. The exact test still gets the caller's order.
    if (bx <= ax) {
        std::swap(ax, bx);
        std::swap(ay, by);
    }
    // The offsets in double, then float: the ends may lie a whole range apart.
    g_candidates.count = 0;
    tree->SearchSegment(tree->Root(), static_cast<float>(ax), static_cast<float>(ay),
                        static_cast<float>(static_cast<double>(bx) - ax), static_cast<float>(static_cast<double>(by) - ay),
                        nullptr, Gather, nullptr);
    VisitGathered(&q);
    return q.result;
}

CInstance* Command_InstancePosition(int32_t designator, InstanceHitList* list, float x, float y) {
    if (IsNaN(x) || IsNaN(y)) return nullptr;
    // There is no caller to pass over here, so an instance asking about its own position can find
    // itself.
    return WalkQuery(nullptr, designator, false, list, [&](CInstance* at) { return at->CollisionPoint(true, x, y); });
}

bool Command_PositionMeeting(int32_t designator, float x, float y) {
    return Command_InstancePosition(designator, nullptr, x, y) != nullptr;
}

namespace {

// Nearest keeps a strictly smaller distance, furthest a strictly greater
// one: ties go to the first in walk order.
CInstance* Extreme(int32_t designator, float x, float y, bool nearest) {
    if (designator >= INSTANCE_ID_BASE) return nullptr;
    CInstance* best = nullptr;
    // Squared distances start at 0, so -1 lets even an instance exactly on the point become the
    // furthest so far. A NaN coordinate makes both comparisons fail and the answer null.
    float bestDistance = nearest ? INFINITY : -1.0f;
    WalkCandidates(designator, [&](CInstance* at) {
        if (Gone(at)) return true;
        // The square root is left out because squares sort the same way: offsets 3 and 4 compare
        // as 25 instead of 5.
        const float dx = at->i_x - x, dy = at->i_y - y;
        const float d = dx * dx + dy * dy;
        if (nearest ? d < bestDistance : d > bestDistance) {
            best = at;
            bestDistance = d;
        }
        return true;
    });
    return best;
}

}  // namespace

CInstance* Command_InstanceNearest(int32_t designator, float x, float y) { return Extreme(designator, x, y, true); }
CInstance* Command_InstanceFurthest(int32_t designator, float x, float y) { return Extreme(designator, x, y, false); }

CInstance* Command_InstancePlace(CInstance* self, int32_t designator, InstanceHitList* list, float x, float y) {
    if (!self || IsNaN(x) || IsNaN(y)) return nullptr;
    const int32_t how = Command_PrepareTreeQuery(designator);
    if (how == -1) return nullptr;
    if (how == 2) {
        TrialPosition trial(self, x, y);
        return WalkQuery(self, designator, false, list, [&](CInstance* at) { return self->CollisionInstance(at, true); });
    }
    if (!FreshTree()) return nullptr;
    // The box must be current before it is copied, or a stale one would be put back at the end.
    if (self->i_flags & INSTANCE_BBOX_DIRTY) self->ComputeBoundingBox(true);
    const int32_t box[4] = {self->i_bboxLeft, self->i_bboxTop, self->i_bboxRight, self->i_bboxBottom};
    TreeQuery q{Test::Place, designator, self, true, false, 0, 0, 0, 0, list, nullptr};
    {
        // The inner block makes the position return before the saved box is written back. The
        // trial box is computed without touching the tree, so the caller's entry does not move for
        // the question.
        TrialPosition trial(self, x, y);
        self->ComputeBoundingBox(false);
        SearchBox(&q, Collision_InstanceBox(self));
    }
    self->i_bboxLeft = box[0];
    self->i_bboxTop = box[1];
    self->i_bboxRight = box[2];
    self->i_bboxBottom = box[3];
    return q.result;
}

bool Command_PlaceMeeting(CInstance* self, int32_t designator, float x, float y) {
    return Command_InstancePlace(self, designator, nullptr, x, y) != nullptr;
}

bool Command_PlaceEmpty(CInstance* self, int32_t designator, float x, float y) {
    if (!self || IsNaN(x) || IsNaN(y)) return false;
    const int32_t how = Command_PrepareTreeQuery(designator);
    // With no instance of the designator there is nothing to overlap, so the place counts as
    // empty; a missing tree below is answered the same way.
    if (how == -1) return true;
    if (how == 2) {
        TrialPosition trial(self, x, y);
        return WalkQuery(self, designator, false, nullptr,
                         [&](CInstance* at) { return self->CollisionInstance(at, true); }) == nullptr;
    }
    if (!FreshTree()) return true;
    TreeQuery q{Test::PlaceEmpty, designator, self, true, false, 0, 0, 0, 0, nullptr, nullptr};
    TrialPosition trial(self, x, y);
    // This comes after the trial move, so the box being searched is the one at the asked position
    // rather than the caller's real one.
    if (self->i_flags & INSTANCE_BBOX_DIRTY) self->ComputeBoundingBox(true);
    SearchBox(&q, Collision_InstanceBox(self));
    return q.result == nullptr;
}

bool Command_PlaceFree(CInstance* self, float x, float y) {
    if (!self || IsNaN(x) || IsNaN(y)) return false;
    // Solid instances can belong to any object, so the choice depends on the option alone and
    // Command_PrepareTreeQuery is not asked.
    if (!Option_Bit26) {
        TrialPosition trial(self, x, y);
        return WalkQuery(self, kAll, false, nullptr, [&](CInstance* at) {
                   return (at->i_flags & INSTANCE_SOLID) && self->CollisionInstance(at, true);
               }) == nullptr;
    }
    // The result needs no check: SearchBox copes with a missing tree, and the place is then free.
    FreshTree();
    TreeQuery q{Test::PlaceFree, kAll, self, true, false, 0, 0, 0, 0, nullptr, nullptr};
    TrialPosition trial(self, x, y);
    if (self->i_flags & INSTANCE_BBOX_DIRTY) self->ComputeBoundingBox(true);
    SearchBox(&q, Collision_InstanceBox(self));
    return q.result == nullptr;
}

// ---------------------------------------------------------------- moves

void Command_MoveSnap(CInstance* self, float hsnap, float vsnap) {
    if (!self) return;
    float x = self->i_x, y = self->i_y;
    // Rounds to the nearest grid line, halves going to the even multiple in the default rounding
    // mode: with a grid of 16, x = 24 is 1.5 cells and goes to 32, while x = 8 is 0.5 and goes to
    // 0. A grid of zero or less leaves the axis alone.
    if (hsnap > 0.0f) x = std::nearbyint(x / hsnap) * hsnap;
    if (vsnap > 0.0f) y = std::nearbyint(y / vsnap) * vsnap;
    self->SetPosition(x, y);
}

void Command_MoveWrap(CInstance* self, bool horizontal, bool vertical) {
    if (!self) return;
    const int32_t sprite = self->i_spriteIndex;
    const CSprite* s = Sprite_Exists(sprite) ? Sprite_Data(sprite) : nullptr;
    const float marginX = s ? static_cast<float>(s->m_width) * self->i_imageXScale : 0.0f;
    const float marginY = s ? static_cast<float>(s->m_height) * self->i_imageYScale : 0.0f;
    const float w = static_cast<float>(Objects_Host.Room_CurrentWidth()),
                h = static_cast<float>(Objects_Host.Room_CurrentHeight());
    if (horizontal) {
        // The speed test keeps an instance that is outside but heading back in from being wrapped
        // again. In a room 640 wide with a 32-wide sprite at scale 1, x = -5 moving left becomes
        // 667, and x = 645 moving right becomes -27.
        if (self->i_hspeed < 0.0f && self->i_x < 0.0f) self->SetPosition(self->i_x + w + marginX, self->i_y);
        if (self->i_hspeed > 0.0f && self->i_x >= w) self->SetPosition(self->i_x - w - marginX, self->i_y);
    }
    if (vertical) {
        if (self->i_vspeed < 0.0f && self->i_y < 0.0f) self->SetPosition(self->i_x, self->i_y + h + marginY);
        if (self->i_vspeed > 0.0f && self->i_y >= h) self->SetPosition(self->i_x, self->i_y - h - marginY);
    }
}

void Command_MoveTowardsPoint(CInstance* self, float x, float y, float speed) {
    if (!self) return;
    // The offset to the point goes in first to give the heading. SetSpeed must come last, or the
    // whole distance would stand as the speed.
    self->SetHSpeed(x - self->i_x);
    self->SetVSpeed(y - self->i_y);
    self->SetSpeed(speed);
}

namespace {

int32_t StepCount(float maxdist) {
    // Written as a negation so that NaN takes the default too, along with zero and negative
    // distances. Otherwise the distance is rounded to whole steps: 0.4 gives 0 steps and 2.6 gives
    // 3.
    if (!(maxdist > 0.0f)) return 1000;
    const double n = std::nearbyint(static_cast<double>(maxdist));
    return n >= 2147483647.0 ? INT32_MAX : static_cast<int32_t>(n);
}

// With all set, any other instance blocks the place; without it, only solid ones do.
bool Free(CInstance* self, bool all, float x, float y) {
    return all ? Command_PlaceEmpty(self, kAll, x, y) : Command_PlaceFree(self, x, y);
}

}  // namespace

namespace {

struct WalkBox {
    int32_t left, top, right, bottom;
};

// How often a long walk asks whether anything is still ahead of it: walks
// of the usual lengths never ask.
constexpr int32_t kWalkCheckEvery = 1024;

// The boxes of every live instance of the room but the walker: nothing else
// can stop a walk (a collision needs overlapping boxes).
void GatherObstacleBoxes(CInstance* self, std::vector<WalkBox>* boxes) {
    boxes->clear();
    WalkCandidates(kAll, [&](CInstance* at) {
        if (at == self || Gone(at)) return true;
        // The boxes are copied once and reused for the rest of the walk, so each must be current
        // at this point.
        if (at->i_flags & INSTANCE_BBOX_DIRTY) at->ComputeBoundingBox(true);
        boxes->push_back({at->i_bboxLeft, at->i_bboxTop, at->i_bboxRight, at->i_bboxBottom});
        return true;
    });
}

// Whether the walker, stepping by (c, -s), can never meet any of the boxes
// again. A box's edges only grow with the position along each axis, so a
// box the walker has left behind along an axis it does not turn back on
// stays behind. Boxes found behind are dropped.
bool NothingAhead(CInstance* self, float c, float s, std::vector<WalkBox>* boxes) {
    if (self->i_flags & INSTANCE_BBOX_DIRTY) self->ComputeBoundingBox(true);
    const WalkBox me{self->i_bboxLeft, self->i_bboxTop, self->i_bboxRight, self->i_bboxBottom};
    size_t kept = 0;
    for (const WalkBox& b : *boxes) {
        // The step is (c, -s) and y grows downward, so s <= 0 means not moving up, and a box
        // wholly above is then behind. Walking right with c = 1 and me.left = 50, a box ending at
        // 40 is dropped. A zero component satisfies both tests of its axis, so boxes on either
        // side go.
        const bool behind = (c >= 0.0f && me.left > b.right) || (c <= 0.0f && me.right < b.left) ||
                            (s <= 0.0f && me.top > b.bottom) || (s >= 0.0f && me.bottom < b.top);
        // Kept boxes are packed to the front of the same vector. kept never runs ahead of the box
        // being read, so nothing unread is overwritten.
        if (!behind) (*boxes)[kept++] = b;
    }
    boxes->resize(kept);
    return kept == 0;
}

}  // namespace

// The walk goes one step at a time as its rule says, but a long one ends
// early once its outcome is settled: when a step no longer moves the
// instance (float positions stop changing long before 2^31 steps), or when
// every other instance lies behind it, from where on every step is free and
// only the float sums are left to add up.
void Command_MoveContact(CInstance* self, bool all, float direction, float maxdist) {
    if (!self) return;
    const int32_t steps = StepCount(maxdist);
    const float a = direction * kPi / 180.0f;
    const float c = std::cos(a), s = std::sin(a);
    // A caller that already overlaps something is not moved at all.
    if (!Free(self, all, self->i_x, self->i_y)) return;
    std::vector<WalkBox> obstacles;
    bool gathered = false;
    for (int32_t i = 0; i < steps; ++i) {
        const float nx = self->i_x + c, ny = self->i_y - s;
        if (nx == self->i_x && ny == self->i_y) return;  // every later step stands here too
        // The next place is tested before the move, so the instance stops at the last free step
        // and never stands in the obstacle.
        if (!Free(self, all, nx, ny)) return;
        self->SetPosition(nx, ny);
        if ((i + 1) % kWalkCheckEvery != 0 || i + 1 >= steps) continue;
        if (!gathered) {
            GatherObstacleBoxes(self, &obstacles);
            gathered = true;
        }
        if (!NothingAhead(self, c, s, &obstacles)) continue;
        float x = self->i_x, y = self->i_y;
        // The remaining steps are added one by one, because a single multiplication would round
        // differently and end elsewhere than the plain walk. With 1000000 steps and the check
        // after 1024, up to 998976 sums are left.
        for (int32_t j = i + 1; j < steps; ++j) {
            const float fx = x + c, fy = y - s;
            if (fx == x && fy == y) break;
            x = fx;
            y = fy;
        }
        self->SetPosition(x, y);
        return;
    }
}

bool Command_MoveOutside(CInstance* self, bool all, float direction, float maxdist) {
    if (!self) return false;
    const int32_t steps = StepCount(maxdist);
    const float a = direction * kPi / 180.0f;
    const float c = static_cast<float>(std::cos(static_cast<double>(a)));
    const float s = static_cast<float>(std::sin(static_cast<double>(a)));
    // A caller that is already free returns true without moving. Otherwise it steps first and
    // tests afterwards, so when the steps run out it stays where the last one left it and the
    // answer is false.
    bool result = Free(self, all, self->i_x, self->i_y);
    for (int32_t moved = 0; !result && moved < steps; ++moved) {
        self->SetPosition(self->i_x + c, self->i_y - s);
        result = Free(self, all, self->i_x, self->i_y);
    }
    return result;
}

void Command_MoveBounce(CInstance* self, bool precise, bool all) {
    if (!self) return;
    bool stuck = false;
    if (!Free(self, all, self->i_x, self->i_y)) {
        // The bounce is judged from the previous position, since from inside an obstacle the
        // places ahead would say little about which side was hit.
        self->SetPosition(self->i_xprevious, self->i_yprevious);
        stuck = true;
    }
    const float x = self->i_x, y = self->i_y;
    if (!precise) {
        const float h = self->i_hspeed, v = self->i_vspeed;
        const bool hf = Free(self, all, x + h, y);
        const bool vf = Free(self, all, x, y + v);
        const bool df = Free(self, all, x + h, y + v);
        // Both speeds turn when both axes are blocked, or when each is free alone but the diagonal
        // is not, as on meeting a corner head on. In the other cases only the blocked axis turns,
        // and with all three places free nothing changes.
        if ((!hf && !vf) || (hf && vf && !df)) {
            self->SetHSpeed(-self->i_hspeed);
            self->SetVSpeed(-self->i_vspeed);
            return;
        }
        if (!hf) self->SetHSpeed(-self->i_hspeed);
        if (!vf) self->SetVSpeed(-self->i_vspeed);
        return;
    }
    const double speed = self->i_speed;
    auto freeAt = [&](double angle) {
        const double b = angle * 3.1415927 / 180.0;
        return Free(self, all, static_cast<float>(x + std::cos(b) * speed), static_cast<float>(y - std::sin(b) * speed));
    };
    // The heading is rounded to a multiple of ten degrees, so 47 becomes 50. The scans below go
    // down and up from there in steps of 10 to find the first free heading on each side.
    const double base = std::nearbyint(static_cast<double>(self->i_direction) / 10.0) * 10.0;
    double lo = base, hi = base;
    for (int i = 1; i <= 35; ++i) {
        lo = base - 10.0 * i;
        if (freeAt(lo)) break;
        stuck = true;
    }
    for (int i = 1; i <= 35; ++i) {
        hi = base + 10.0 * i;
        if (freeAt(hi)) break;
        stuck = true;
    }
    // lo and hi bracket the blocked angles, so their middle points away from the surface and the
    // heading is mirrored about it. With base 0, lo -90 and hi 90 the result is 180, straight
    // back. If neither scan finds a free angle, the offsets of 350 cancel and the heading is also
    // reversed. With nothing blocked, the direction is left untouched.
    if (stuck) self->SetDirection(lo + hi + 180.0 - base);
}

// ---------------------------------------------------------------- instance changes

void Command_PositionDestroy(float x, float y) {
    RoomInstanceList* list = Objects_Host.Room_CurrentActiveList();
    CInstance* next = nullptr;
    for (CInstance* at = list ? list->head : nullptr; at; at = next) {
        next = at->i_next;
        // Instances whose destroy events have already run are passed over, so they don't go
        // through destruction a second time.
        if (!(at->i_flags & INSTANCE_DESTROY_EVENTS_RUN) && at->CollisionPoint(true, x, y)) Command_InstanceDestroy(at);
    }
}

void Command_PositionChange(int32_t objectIndex, bool performEvents, float x, float y) {
    // The object is checked once before the walk, so a bad index gives one error instead of one
    // for each instance at the point, and nothing is changed.
    if (!Object_Exists(objectIndex)) {
        char message[80];
        snprintf(message, sizeof message, "Asking to change into non-existing object: %d", objectIndex);
        Error_ReportRuntime(message, false);
        return;
    }
    RoomInstanceList* list = Objects_Host.Room_CurrentActiveList();
    CInstance* next = nullptr;
    for (CInstance* at = list ? list->head : nullptr; at; at = next) {
        next = at->i_next;
        if (at->CollisionPoint(true, x, y)) Command_InstanceChange(at, objectIndex, performEvents);
    }
}

void Command_SetSprite(CInstance* instance, int32_t sprite) {
    if (!instance) return;
    // A missing sprite is reported and the instance keeps the one it has.
    if (!Sprite_Exists(sprite)) {
        char message[80];
        snprintf(message, sizeof message, "Setting instance to non-existing sprite: %d", sprite);
        Error_ReportRuntime(message, false);
        return;
    }
    instance->SetSprite(sprite);
}
