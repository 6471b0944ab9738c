// The game builtins for collision and position queries and for moving and
// placing the caller: thin handlers over the instance queries, plus the few
// that carry logic of their own (move_random, move_wrap, move_contact,
// place_snapped, the distances, the list forms, position_meeting).
//
// Handlers read only the arguments they were passed: a missing argument
// reads as 0 or false.
#include "objects/builtins_collision.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "assets/assets.h"
#include "data/data.h"
#include "foundation/random.h"
#include "objects/collision_index.h"
#include "objects/instance.h"
#include "objects/instance_queries.h"
#include "objects/object.h"
#include "objects/objects.h"
#include "script/coercion.h"
#include "script/value.h"

namespace {

// `kNoone` is also the value SetId writes when a query finds nothing. `kSelf` and `kOther` are
// turned into instance ids by ResolveSelfOther, which only place_meeting and position_meeting call
// here; the other handlers hand the designator on as read.
constexpr int32_t kSelf = -1, kOther = -2, kAll = -3, kNoone = -4;


// Null counts as not live, so callers may pass a pointer they have not checked. Either flag alone
// is enough to rule an instance out.
bool Live(const CInstance* instance) {
    return instance && !(instance->i_flags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED));
}

// A null instance writes -4, so a script can tell a miss from a real id.
void SetId(RValue* result, const CInstance* instance) { RValue_SetReal(result, instance ? instance->i_id : kNoone); }

// self and other become the id of that instance when it exists.
int32_t ResolveSelfOther(int32_t designator, CInstance* self, CInstance* other) {
    // When the instance is missing, the designator stays -1 or -2 and goes on to the caller
    // unchanged.
    if (designator == kSelf && self) return self->i_id;
    if (designator == kOther && other) return other->i_id;
    return designator;
}

void BringBoxUpToDate(CInstance* instance) {
    // Needed before i_bboxLeft and its siblings are read directly, as F_DistanceToObject does; a
    // box not marked dirty is left as it is.
    if (instance->i_flags & INSTANCE_BBOX_DIRTY) instance->ComputeBoundingBox(true);
}

// The list form of a query: the found instances' ids appended to the
// ds_list, nearest the order point first when ordered. Nothing runs and no
// result is written when the list does not exist.
template <typename Query>
void ListQuery(RValue* result, int32_t listIndex, bool ordered, float ox, float oy, Query query) {
    if (!GetDsList(listIndex)) return;
    InstanceHitList hits;
    // The query's only output is `hits`; whatever the wrapped command returns is dropped. Ids are
    // copied out of the hits below, so the hit list can be freed at the end.
    query(&hits);
    if (ordered) {
        std::vector<std::pair<float, int32_t>> byDistance;
        byDistance.reserve(static_cast<size_t>(hits.count));
        for (int32_t i = 0; i < hits.count; ++i) {
            // Measured from the instance's position, not its box. The squared distance sorts the
            // same as the distance itself, so no root is taken: from (0, 0), instances at (3, 4)
            // and (6, 0) get keys 25 and 36.
            const float dx = hits.items[i]->i_x - ox, dy = hits.items[i]->i_y - oy;
            byDistance.emplace_back(dx * dx + dy * dy, hits.items[i]->i_id);
        }
        // Only the distance is compared and std::sort is not stable, so instances equally far away
        // may come out in either order.
        std::sort(byDistance.begin(), byDistance.end(),
                  [](const std::pair<float, int32_t>& a, const std::pair<float, int32_t>& b) { return a.first < b.first; });
        for (const auto& entry : byDistance) DsList_AddReal(listIndex, entry.second);
    } else {
        for (int32_t i = 0; i < hits.count; ++i) DsList_AddReal(listIndex, hits.items[i]->i_id);
    }
    // The number found by this query, not the length of the list: three hits appended to a list of
    // two give 3. Read before the hit list is freed.
    RValue_SetReal(result, hits.count);
    InstanceHitList_Free(&hits);
}

// The rectangle-shaped queries' arguments: x1, y1, x2, y2, obj, prec, notme.
struct BoxArgs {
    // Corners are kept as passed, without sorting, so x1 may be greater than x2. The line queries
    // depend on this, since for them the two points are the ends of the line.
    float x1, y1, x2, y2;
    int32_t designator;
    bool precise, notme;
};

BoxArgs ReadBox(int argc, RValue* args) {
    // These take up arguments 0 to 6, which is why the list forms that use this reader look for
    // the list at argument 7.
    return {ZVArgFloat(argc, args, 0), ZVArgFloat(argc, args, 1), ZVArgFloat(argc, args, 2), ZVArgFloat(argc, args, 3),
            ZVArgInt32(argc, args, 4),   ZVArgBool(argc, args, 5),  ZVArgBool(argc, args, 6)};
}

// collision_circle's arguments as the box of the circle.
BoxArgs ReadCircle(int argc, RValue* args) {
    // A circle at (100, 50) with radius 10 becomes the box (90, 40) to (110, 60), which the
    // ellipse command then treats as a circle because both sides are equal. There is one argument
    // fewer than in ReadBox, so the designator sits at 3 and a list at 6.
    const float x = ZVArgFloat(argc, args, 0), y = ZVArgFloat(argc, args, 1), r = ZVArgFloat(argc, args, 2);
    return {x - r, y - r, x + r, y + r, ZVArgInt32(argc, args, 3), ZVArgBool(argc, args, 4), ZVArgBool(argc, args, 5)};
}

// The signature shared by the rectangle, ellipse and line commands, so one pair of helpers serves
// all three. Mind the order: designator and flags come first, then the hit list, then the
// coordinates, unlike the script's arguments.
typedef CInstance* (*BoxCommand)(CInstance*, int32_t, bool, bool, InstanceHitList*, float, float, float, float);

void BoxQuery(RValue* result, CInstance* self, const BoxArgs& a, BoxCommand command) {
    // A null hit list asks for a single instance, whose id becomes the result.
    SetId(result, command(self, a.designator, a.precise, a.notme, nullptr, a.x1, a.y1, a.x2, a.y2));
}

void BoxListQuery(RValue* result, CInstance* self, const BoxArgs& a, int argc, RValue* args, int listArg, float ox,
                  float oy, BoxCommand command) {
    // The ordered flag is expected directly after the list argument. Capturing by reference is
    // fine because ListQuery runs the lambda before it returns, while `a` still exists.
    ListQuery(result, ZVArgInt32(argc, args, listArg), ZVArgBool(argc, args, listArg + 1), ox, oy, [&](InstanceHitList* hits) {
        command(self, a.designator, a.precise, a.notme, hits, a.x1, a.y1, a.x2, a.y2);
    });
}

}  // namespace

// ---------------------------------------------------------------- moving and placing the caller

void Instance_MoveRandom(CInstance* self, int32_t hsnap, int32_t vsnap, int tries) {
    if (!self) return;
    const int32_t w = Objects_Host.Room_CurrentWidth(), h = Objects_Host.Room_CurrentHeight();
    // Without a sprite or mask there is no box to keep inside, so the position may fall anywhere
    // in the room.
    int32_t left = 0, right = w, top = 0, bottom = h;
    if (Sprite_Exists(self->i_spriteIndex) || Sprite_Exists(self->i_maskIndex)) {
        // Recomputed without looking at the dirty flag, since the four bounds below are all
        // derived from the box edges.
        self->ComputeBoundingBox(true);
        // The bounds are for the position, chosen so that the box stays in the room. With x at
        // 100, a box from 90 to 115 and a room 640 wide, left is 10 and right is 640 + 100 - 115 =
        // 625: at 10 the box starts at 0, at 625 it ends at 640.
        left = static_cast<int32_t>(std::lrint(self->i_x - static_cast<float>(self->i_bboxLeft)));
        right = static_cast<int32_t>(std::lrint(static_cast<float>(w) + self->i_x - static_cast<float>(self->i_bboxRight)));
        top = static_cast<int32_t>(std::lrint(self->i_y - static_cast<float>(self->i_bboxTop)));
        bottom = static_cast<int32_t>(std::lrint(static_cast<float>(h) + self->i_y - static_cast<float>(self->i_bboxBottom)));
    }
    // Wrapping arithmetic, as signed 32-bit sums; an empty range gives 0.
    const int32_t rx = static_cast<int32_t>(static_cast<uint32_t>(right) - static_cast<uint32_t>(left));
    const int32_t ry = static_cast<int32_t>(static_cast<uint32_t>(bottom) - static_cast<uint32_t>(top));
    for (int n = 0; n < tries; ++n) {
        // x is drawn before y on each try, and an axis with an empty range makes no draw. Swapping
        // the two would give different positions from the same random sequence.
        int32_t cx = static_cast<int32_t>(static_cast<uint32_t>(left) + static_cast<uint32_t>(rx != 0 ? Random_Int(rx) : 0));
        int32_t cy = static_cast<int32_t>(static_cast<uint32_t>(top) + static_cast<uint32_t>(ry != 0 ? Random_Int(ry) : 0));
        // Snaps down to a multiple of the grid: 37 on a grid of 16 gives 32, and -5 gives -16,
        // because floor rounds towards negative infinity where integer division would give 0. A
        // snap below 1 leaves the axis unsnapped.
        if (hsnap >= 1) cx = static_cast<int32_t>(std::floor(static_cast<float>(cx) / static_cast<float>(hsnap))) * hsnap;
        if (vsnap >= 1) cy = static_cast<int32_t>(std::floor(static_cast<float>(cy) / static_cast<float>(vsnap))) * vsnap;
        // The first free spot wins. When every try is blocked, the loop ends and the caller stays
        // where it was.
        if (Command_PlaceFree(self, static_cast<float>(cx), static_cast<float>(cy))) {
            self->SetPosition(static_cast<float>(cx), static_cast<float>(cy));
            return;
        }
    }
}

void F_MoveRandom(RValue*, CInstance* self, CInstance*, int argc, RValue* args) {
    // The limit of 100 tries keeps a crowded room from holding up the game in an endless search.
    Instance_MoveRandom(self, ZVArgInt32(argc, args, 0), ZVArgInt32(argc, args, 1), 100);
}

void F_PlaceFree(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    // Without a caller the result is left as it came in; F_PlaceMeeting differs by writing 0
    // first.
    if (!self) return;
    RValue_SetReal(result, Command_PlaceFree(self, ZVArgFloat(argc, args, 0), ZVArgFloat(argc, args, 1)) ? 1 : 0);
}

void F_PlaceEmpty(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    if (!self) return;
    // The designator is read only when exactly three arguments are passed; any other count tests
    // against all instances.
    const int32_t designator = argc == 3 ? ZVArgInt32(argc, args, 2) : kAll;
    RValue_SetReal(result, Command_PlaceEmpty(self, designator, ZVArgFloat(argc, args, 0), ZVArgFloat(argc, args, 1)) ? 1 : 0);
}

void F_PlaceMeeting(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    // Written first so that both early returns below leave a 0.
    RValue_SetReal(result, 0);
    if (!self) return;
    const int32_t designator = ResolveSelfOther(ZVArgInt32(argc, args, 2), self, other);
    // Checked after resolving; noone can match nothing, so the command is not called.
    if (designator == kNoone) return;
    RValue_SetReal(result,
                   Command_PlaceMeeting(self, designator, ZVArgFloat(argc, args, 0), ZVArgFloat(argc, args, 1)) ? 1 : 0);
}

void F_PlaceSnapped(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    if (!self) return;
    const double hsnap = ZVArgReal(argc, args, 0), vsnap = ZVArgReal(argc, args, 1);
    const double x = self->i_x, y = self->i_y;
    // Finds the nearest multiple of the snap and calls the value off when it lies 0.001 or more
    // away. On a grid of 16, 48.0005 rounds to 3 steps and is 0.0005 off, so it counts as snapped;
    // 50 also rounds to 3 steps but is 2 off.
    auto off = [](double v, double snap) { return std::fabs(v - static_cast<double>(std::lrint(v / snap)) * snap) >= 0.001; };
    // A snap of zero or less skips its axis, which also keeps the lambda from dividing by zero.
    // With both axes skipped the answer is 1.
    if (hsnap > 0 && off(x, hsnap)) return RValue_SetReal(result, 0);
    if (vsnap > 0 && off(y, vsnap)) return RValue_SetReal(result, 0);
    RValue_SetReal(result, 1);
}

void F_MoveSnap(RValue*, CInstance* self, CInstance*, int argc, RValue* args) {
    Command_MoveSnap(self, ZVArgFloat(argc, args, 0), ZVArgFloat(argc, args, 1));
}

void F_MoveTowardsPoint(RValue*, CInstance* self, CInstance*, int argc, RValue* args) {
    Command_MoveTowardsPoint(self, ZVArgFloat(argc, args, 0), ZVArgFloat(argc, args, 1), ZVArgFloat(argc, args, 2));
}

void F_MoveContact(RValue*, CInstance* self, CInstance*, int argc, RValue* args) {
    if (!self) return;
    const float direction = ZVArgFloat(argc, args, 0);
    // The current position decides the direction of work: from a free spot the caller moves up to
    // contact, from a blocked one it moves out. Both calls pass false, as the solid forms below
    // do, and a fixed distance of -1 since the script gives only a direction.
    if (Command_PlaceFree(self, self->i_x, self->i_y)) Command_MoveContact(self, false, direction, -1.0f);
    else Command_MoveOutside(self, false, direction, -1.0f);
}

void F_MoveContactSolid(RValue*, CInstance* self, CInstance*, int argc, RValue* args) {
    // The flag false here and true in F_MoveContactAll is the only difference between the two
    // handlers; the move_outside pair is split the same way.
    Command_MoveContact(self, false, ZVArgFloat(argc, args, 0), ZVArgFloat(argc, args, 1));
}

void F_MoveContactAll(RValue*, CInstance* self, CInstance*, int argc, RValue* args) {
    Command_MoveContact(self, true, ZVArgFloat(argc, args, 0), ZVArgFloat(argc, args, 1));
}

void F_MoveOutsideSolid(RValue*, CInstance* self, CInstance*, int argc, RValue* args) {
    Command_MoveOutside(self, false, ZVArgFloat(argc, args, 0), ZVArgFloat(argc, args, 1));
}

void F_MoveOutsideAll(RValue*, CInstance* self, CInstance*, int argc, RValue* args) {
    Command_MoveOutside(self, true, ZVArgFloat(argc, args, 0), ZVArgFloat(argc, args, 1));
}

void F_MoveBounceSolid(RValue*, CInstance* self, CInstance*, int argc, RValue* args) {
    // Here the script's own argument comes first and the solid/all flag last, the reverse of the
    // contact and outside commands.
    Command_MoveBounce(self, ZVArgBool(argc, args, 0), false);
}

void F_MoveBounceAll(RValue*, CInstance* self, CInstance*, int argc, RValue* args) {
    Command_MoveBounce(self, ZVArgBool(argc, args, 0), true);
}

// Strict comparisons: an instance exactly at the margin stays.
void F_MoveWrap(RValue*, CInstance* self, CInstance*, int argc, RValue* args) {
    if (!self) return;
    const bool horizontal = ZVArgBool(argc, args, 0), vertical = ZVArgBool(argc, args, 1);
    const float margin = ZVArgFloat(argc, args, 2);
    const float w = static_cast<float>(Objects_Host.Room_CurrentWidth()),
                h = static_cast<float>(Objects_Host.Room_CurrentHeight());
    if (horizontal) {
        // In a room 640 wide with a margin of 16, x = -20 becomes -20 + 640 + 32 = 652. That is
        // still below the right limit of 656, so the next test does not send it back. One shift is
        // made per call, so an instance several room widths away is not brought back at once.
        if (self->i_x < -margin) self->SetPosition(self->i_x + w + 2 * margin, self->i_y);
        if (self->i_x > w + margin) self->SetPosition(self->i_x - w - 2 * margin, self->i_y);
    }
    if (vertical) {
        // Reads i_x afresh, so a horizontal wrap made just above is kept when both axes wrap in
        // one call.
        if (self->i_y < -margin) self->SetPosition(self->i_x, self->i_y + h + 2 * margin);
        if (self->i_y > h + margin) self->SetPosition(self->i_x, self->i_y - h - 2 * margin);
    }
}

// The gap between the two boxes, in whole pixels.
void F_DistanceToObject(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    if (!self) return;
    // Also the answer when no other live instance matches, and an upper limit, since only smaller
    // distances replace it.
    float best = 1000000.0f;
    InstanceIterator it;
    InstanceIterator::Start(&it, ZVArgInt32(argc, args, 0), self, other, 0);
    for (CInstance* at = InstanceIterator::Current(&it); at; at = InstanceIterator::Current(&it)) {
        // Advanced before the tests so that the `continue` below cannot leave the loop on the same
        // instance.
        InstanceIterator::Next(&it);
        // Skipping the caller matters when it matches the designator itself: its distance to
        // itself would make every answer 0.
        if (!Live(at) || at == self) continue;
        BringBoxUpToDate(self);
        BringBoxUpToDate(at);
        // Three cases per axis. With the caller spanning 100 to 120, another box at 150 to 170
        // gives a gap of 30, one at 60 to 80 gives -20, and an overlapping one gives 0. The sign
        // disappears when squared. The 64-bit type leaves room for the squares: a gap of 50000
        // squares to 2.5 billion, beyond a signed 32-bit integer.
        const int64_t left = static_cast<int64_t>(at->i_bboxRight) - self->i_bboxLeft;
        const int64_t gx = left < 0 ? left : std::max<int64_t>(static_cast<int64_t>(at->i_bboxLeft) - self->i_bboxRight, 0);
        const int64_t top = static_cast<int64_t>(at->i_bboxBottom) - self->i_bboxTop;
        const int64_t gy = top < 0 ? top : std::max<int64_t>(static_cast<int64_t>(at->i_bboxTop) - self->i_bboxBottom, 0);
        // Straight-line distance between the nearest edges or corners: gaps of 30 and 40 give 50,
        // and boxes that overlap on both axes give 0.
        const float d = std::sqrt(static_cast<float>(gx * gx + gy * gy));
        if (d < best) best = d;
    }
    RValue_SetReal(result, best);
}

// ---------------------------------------------------------------- collision and position queries

void F_CollisionPoint(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    // The script passes the point first and the designator third; the command wants the designator
    // first and the point last.
    SetId(result, Command_CollisionPoint(self, ZVArgInt32(argc, args, 2), ZVArgBool(argc, args, 3), ZVArgBool(argc, args, 4),
                                         nullptr, ZVArgFloat(argc, args, 0), ZVArgFloat(argc, args, 1)));
}

void F_CollisionPointList(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    const float x = ZVArgFloat(argc, args, 0), y = ZVArgFloat(argc, args, 1);
    // The queried point is also the origin for ordering.
    ListQuery(result, ZVArgInt32(argc, args, 5), ZVArgBool(argc, args, 6), x, y, [&](InstanceHitList* hits) {
        Command_CollisionPoint(self, ZVArgInt32(argc, args, 2), ZVArgBool(argc, args, 3), ZVArgBool(argc, args, 4), hits, x, y);
    });
}

void F_CollisionRectangle(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    BoxQuery(result, self, ReadBox(argc, args), Command_CollisionRectangle);
}

void F_CollisionRectangleList(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    const BoxArgs a = ReadBox(argc, args);
    // Ordered from the middle of the rectangle. The halves are averaged, so the order of the
    // corners does not matter.
    BoxListQuery(result, self, a, argc, args, 7, (a.x1 + a.x2) * 0.5f, (a.y1 + a.y2) * 0.5f, Command_CollisionRectangle);
}

void F_CollisionCircle(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    BoxQuery(result, self, ReadCircle(argc, args), Command_CollisionEllipse);
}

void F_CollisionCircleList(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    // The order point is the centre as passed, and the list is at argument 6 because the circle
    // form has one argument fewer than the box forms.
    BoxListQuery(result, self, ReadCircle(argc, args), argc, args, 6, ZVArgFloat(argc, args, 0), ZVArgFloat(argc, args, 1),
                 Command_CollisionEllipse);
}

void F_CollisionEllipse(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    // Same arguments as the rectangle form; the corners are the bounds of the ellipse.
    BoxQuery(result, self, ReadBox(argc, args), Command_CollisionEllipse);
}

void F_CollisionEllipseList(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    const BoxArgs a = ReadBox(argc, args);
    BoxListQuery(result, self, a, argc, args, 7, (a.x1 + a.x2) * 0.5f, (a.y1 + a.y2) * 0.5f, Command_CollisionEllipse);
}

void F_CollisionLine(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    BoxQuery(result, self, ReadBox(argc, args), Command_CollisionLine);
}

void F_CollisionLineList(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    const BoxArgs a = ReadBox(argc, args);
    // Ordered from the first end of the line, not its middle, so on a line from (0, 0) to (100, 0)
    // an instance at x = 10 comes before one at x = 90.
    BoxListQuery(result, self, a, argc, args, 7, a.x1, a.y1, Command_CollisionLine);
}

void F_InstancePosition(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetId(result, Command_InstancePosition(ZVArgInt32(argc, args, 2), nullptr, ZVArgFloat(argc, args, 0), ZVArgFloat(argc, args, 1)));
}

// Registered with four arguments; game code passes the fifth (ordered).
void F_InstancePositionList(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const float x = ZVArgFloat(argc, args, 0), y = ZVArgFloat(argc, args, 1);
    // Called with only four arguments, the ordered flag reads as false and the ids keep the order
    // in which the query found them.
    ListQuery(result, ZVArgInt32(argc, args, 3), ZVArgBool(argc, args, 4), x, y,
              [&](InstanceHitList* hits) { Command_InstancePosition(ZVArgInt32(argc, args, 2), hits, x, y); });
}

void F_InstanceNearest(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetId(result, Command_InstanceNearest(ZVArgInt32(argc, args, 2), ZVArgFloat(argc, args, 0), ZVArgFloat(argc, args, 1)));
}

void F_InstanceFurthest(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetId(result, Command_InstanceFurthest(ZVArgInt32(argc, args, 2), ZVArgFloat(argc, args, 0), ZVArgFloat(argc, args, 1)));
}

void F_InstancePlace(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    // Writes noone without a caller, whereas the list form below returns with the result
    // untouched.
    if (!self) return SetId(result, nullptr);
    SetId(result, Command_InstancePlace(self, ZVArgInt32(argc, args, 2), nullptr, ZVArgFloat(argc, args, 0), ZVArgFloat(argc, args, 1)));
}

void F_InstancePlaceList(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    if (!self) return;
    const float x = ZVArgFloat(argc, args, 0), y = ZVArgFloat(argc, args, 1);
    ListQuery(result, ZVArgInt32(argc, args, 3), ZVArgBool(argc, args, 4), x, y,
              [&](InstanceHitList* hits) { Command_InstancePlace(self, ZVArgInt32(argc, args, 2), hits, x, y); });
}

void F_PositionEmpty(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // The answer is inverted: 1 when the test against all instances finds nothing at the point.
    RValue_SetReal(result, Command_PositionMeeting(kAll, ZVArgFloat(argc, args, 0), ZVArgFloat(argc, args, 1)) ? 0 : 1);
}

namespace {

// What AcceptPoint tests each candidate against. F_PositionMeeting fills it with the same integer
// point it searches the tree with, so both steps agree on the place.
struct PointSearch {
    int32_t designator;
    float x, y;
};

// Only records the candidate; `user` must be the vector passed to SearchBox. Filtering is left to
// AcceptPoint once the search is over.
bool Gather(CInstance* candidate, void* user) {
    static_cast<std::vector<CInstance*>*>(user)->push_back(candidate);
    return true;
}

// Only an active instance enabled for collisions can be at the point. An id
// designator matches that instance; all matches any instance.
bool AcceptPoint(CInstance* candidate, const PointSearch* s) {
    // The object pointer is checked before its flags are read, and the ancestor test further down
    // relies on it too.
    if (!Live(candidate) || !candidate->i_object || !(candidate->i_object->m_flags & OBJECT_COLLISIONS_ENABLED))
        return false;
    // Values from INSTANCE_ID_BASE up are instance ids, anything lower is an object index or all.
    // The ancestor test lets a parent object find instances of its child objects.
    const bool matches = s->designator >= INSTANCE_ID_BASE
                             ? candidate->i_id == s->designator
                             : candidate->i_objectIndex == s->designator ||
                                   s->designator == kAll || candidate->i_object->HasAncestor(s->designator);
    // The match is checked first, so the point test, which may bring a box up to date, runs only
    // for instances that qualify.
    return matches && candidate->CollisionPoint(true, s->x, s->y);
}

}  // namespace

// Through the tree the point is read as integers; through the walk as floats.
void F_PositionMeeting(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    // Set first, so that a missing tree, no accepted candidate or a `how` other than 1 or 2 all
    // answer false.
    RValue_SetBool(result, false);
    const int32_t designator = ResolveSelfOther(ZVArgInt32(argc, args, 2), self, other);
    // Picks the route: 1 searches the tree, 2 hands over to the command that walks the instances.
    const int32_t how = Command_PrepareTreeQuery(designator);
    if (how == 1) {
        // Must come before the search, so that pending changes are in the tree when it is read.
        Collision_ProcessDirty();
        RTree* tree = Collision_Tree();
        if (!tree) return;
        const int32_t x = ZVArgInt32(argc, args, 0), y = ZVArgInt32(argc, args, 1);
        const PointSearch search{designator, static_cast<float>(x), static_cast<float>(y)};
        // Gathered first: the point test may bring a box, and so the tree, up to date.
        std::vector<CInstance*> candidates;
        // A box whose corners coincide asks for the entries at that single point. These are only
        // candidates by box; AcceptPoint makes the actual decision.
        tree->SearchBox(tree->Root(), RTreeBox{x, y, x, y}, nullptr, Gather, &candidates);
        for (CInstance* candidate : candidates) {
            // One accepted candidate settles the answer, so the order in which the tree returned
            // them has no effect on it.
            if (!AcceptPoint(candidate, &search)) continue;
            RValue_SetBool(result, true);
            return;
        }
    } else if (how == 2) {
        RValue_SetBool(result, Command_PositionMeeting(designator, ZVArgFloat(argc, args, 0), ZVArgFloat(argc, args, 1)));
    }
}

void F_PositionDestroy(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    Command_PositionDestroy(ZVArgFloat(argc, args, 0), ZVArgFloat(argc, args, 1));
}

void F_PositionChange(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    // The script passes the point first, then the object and the flag; the command takes them the
    // other way round.
    Command_PositionChange(ZVArgInt32(argc, args, 2), ZVArgBool(argc, args, 3), ZVArgFloat(argc, args, 0), ZVArgFloat(argc, args, 1));
}
