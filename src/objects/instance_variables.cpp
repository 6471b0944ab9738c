// The instance built-in variables ("x", "speed", "alarm", "path_position",
// "layer" ...): getters and setters over the instance record, registered
// ahead of the global ones so that their registry indexes lie below the
// global boundary.
//
// Setters take a number as it is and convert anything else with the older
// real conversion. Every getter and setter here answers true, except the
// physics setters that refuse a write on an instance or room without physics.
#include <cmath>
#include <cstdint>

#include "assets/assets.h"
#include "runtime/runtime.h"
#include "data/async_requests.h"
#include "io/io.h"
#include "objects/objects.h"
#include "objects/object.h"
#include "script/builtin_variables.h"
#include "script/coercion.h"
#include "objects/instance.h"
#include "script/script.h"

namespace {

// Hands back the stored double when the kind is VALUE_REAL and sends other kinds through
// RValue_AsReal. Float, Rounded and RoundedFloat all build on it, so a change here reaches nearly
// every setter below; sprite_index and image_blend convert by routes of their own.
double Real(const RValue* value) {
    return RValue_Kind(value) == VALUE_REAL ? value->real : RValue_AsReal(value);
}
// Narrowing costs precision: 16777217 becomes 16777216, and 0.1 reads back as about 0.1000000015.
// Setters that compare or round after this step work on the narrowed number, not on the one the
// script wrote.
float Float(const RValue* value) { return static_cast<float>(Real(value)); }
// Ties go to the even neighbour (the default rounding mode).
double Rounded(const RValue* value) { return std::nearbyint(Real(value)); }
// The detour through float comes before the rounding and can decide a tie. 0.50000000001 narrows
// to exactly 0.5 and rounds to 0, while Rounded gives 1 for it, so the two helpers are not
// interchangeable near halves.
double RoundedFloat(const RValue* value) { return std::nearbyint(static_cast<double>(Float(value))); }
// -1 sets a nonzero flag; a positive flag needs a result above 0.
// Whole numbers beyond the int32 range saturate and NaN gives -1 (no alarm,
// no resource), instead of an undefined conversion.
int32_t ToInt32(double v) {
    // NaN has to be caught first: it fails both range comparisons below and would otherwise reach
    // the cast.
    if (std::isnan(v)) return -1;
    // Both limits are exact as doubles, so the comparisons lose nothing. 3000000000 gives
    // INT32_MAX, and the infinities end at the limit of their sign.
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    // What is left lies strictly between the limits, so the cast is defined. It drops the fraction
    // toward zero; callers that want another rule apply it beforehand, as SV_Alarm does with floor
    // and SV_MaskIndex with rounding.
    return static_cast<int32_t>(v);
}
// 0.5 rounds to 0 and leaves the flag off, 0.6 turns it on. NaN turns it on too, since NaN
// compares unequal to 0.
bool NonzeroFlag(const RValue* value) { return RoundedFloat(value) != 0.0; }
// 0.5 and every negative number give false, and so does NaN. Writing -1 therefore switches visible
// on through NonzeroFlag but timeline_loop off through this test.
bool PositiveFlag(const RValue* value) { return Rounded(value) > 0.0; }

// i_flags is shared by the solid, visible, persistent and timeline states and by the bounding
// box's dirty mark, so the bits are merged in or masked out and the word is not assigned as a
// whole.
void SetFlag(CInstance* instance, uint32_t bit, bool on) {
    if (on) instance->i_flags |= bit;
    else instance->i_flags &= ~bit;
}

// Stores the result and answers true in one expression, which lets a getter be a single return
// statement.
bool Number(RValue* result, double value) {
    RValue_SetReal(result, value);
    return true;
}

// Getters and setters on a null instance (an object that is no game
// instance) read 0 and write nothing.
#define GETTER(name, expr)                                                 \
    bool name(CInstance* self, int32_t, RValue* result) {                  \
        return Number(result, self ? static_cast<double>(expr) : 0.0);     \
    }

// ---------------------------------------------------------------- position and motion

GETTER(GV_X, self->i_x)
GETTER(GV_Y, self->i_y)
GETTER(GV_XPrevious, self->i_xprevious)
GETTER(GV_YPrevious, self->i_yprevious)
GETTER(GV_XStart, self->i_xstart)
GETTER(GV_YStart, self->i_ystart)
GETTER(GV_HSpeed, self->i_hspeed)
GETTER(GV_VSpeed, self->i_vspeed)
GETTER(GV_Direction, self->i_direction)
GETTER(GV_Speed, self->i_speed)
GETTER(GV_Friction, self->i_friction)
GETTER(GV_Gravity, self->i_gravity)
GETTER(GV_GravityDirection, self->i_gravityDirection)

bool SV_X(CInstance* self, int32_t, const RValue* value) {
    // SetPosition takes both coordinates, so the untouched one is read back and passed along.
    // Going through the method keeps a move in one place for x and y, unlike the plain stores of
    // xprevious and xstart. Without an instance the value is not converted at all.
    if (self) self->SetPosition(Float(value), self->i_y);
    return true;
}
bool SV_Y(CInstance* self, int32_t, const RValue* value) {
    if (self) self->SetPosition(self->i_x, Float(value));
    return true;
}

// Converts before the null check and then stores straight into the field: no instance method is
// called and no dirty flag is raised. A field whose change must be followed by other work needs a
// written-out setter, as depth and image_alpha have.
#define FLOAT_SETTER(name, field)                                  \
    bool name(CInstance* self, int32_t, const RValue* value) {     \
        const float v = Float(value);                              \
        if (self) self->field = v;                                 \
        return true;                                               \
    }

// The previous and start positions are plain records. Writing xprevious does not move the
// instance; SV_X and SV_Y do that.
FLOAT_SETTER(SV_XPrevious, i_xprevious)
FLOAT_SETTER(SV_YPrevious, i_yprevious)
FLOAT_SETTER(SV_XStart, i_xstart)
FLOAT_SETTER(SV_YStart, i_ystart)
FLOAT_SETTER(SV_Friction, i_friction)
FLOAT_SETTER(SV_Gravity, i_gravity)
FLOAT_SETTER(SV_GravityDirection, i_gravityDirection)
FLOAT_SETTER(SV_ImageIndex, i_imageIndex)
FLOAT_SETTER(SV_ImageSpeed, i_imageSpeed)

bool SV_HSpeed(CInstance* self, int32_t, const RValue* value) {
    // hspeed and vspeed describe the same motion as direction and speed in another form. A bare
    // store into the field would leave the other pair as it was, so these four setters go through
    // methods of the instance.
    const float v = Float(value);
    if (self) self->SetHSpeed(v);
    return true;
}
bool SV_VSpeed(CInstance* self, int32_t, const RValue* value) {
    const float v = Float(value);
    if (self) self->SetVSpeed(v);
    return true;
}
bool SV_Direction(CInstance* self, int32_t, const RValue* value) {
    // No wrapping into one turn happens here: 370 reaches SetDirection as 370.
    const float v = Float(value);
    if (self) self->SetDirection(v);
    return true;
}
bool SV_Speed(CInstance* self, int32_t, const RValue* value) {
    const float v = Float(value);
    if (self) self->SetSpeed(v);
    return true;
}

// ---------------------------------------------------------------- identity, flags and depth

GETTER(GV_InCollisionTree, (self->i_flags & INSTANCE_IN_COLLISION_TREE) ? 1 : 0)
GETTER(GV_ObjectIndex, self->i_objectIndex)
GETTER(GV_Id, self->i_id)
GETTER(GV_Solid, (self->i_flags & INSTANCE_SOLID) ? 1 : 0)
GETTER(GV_Visible, (self->i_flags & INSTANCE_VISIBLE) ? 1 : 0)
GETTER(GV_Persistent, (self->i_flags & INSTANCE_PERSISTENT) ? 1 : 0)
GETTER(GV_Depth, self->i_depth)

// An index outside 0..11 (or no index) addresses alarm 0.
int32_t AlarmSlot(int32_t index) {
    // The unsigned comparison covers both ends at once. An index of -1 turns into 4294967295,
    // fails the test and gives slot 0, just as 12 does. Getter and setter share this mapping, so a
    // value written through a bad index is read back through the same one.
    return static_cast<uint32_t>(index) < static_cast<uint32_t>(INSTANCE_ALARM_COUNT) ? index : 0;
}

bool GV_Alarm(CInstance* self, int32_t index, RValue* result) {
    return Number(result, self ? self->GetAlarm(AlarmSlot(index)) : 0);
}
bool SV_Alarm(CInstance* self, int32_t index, const RValue* value) {
    // Floor, not rounding: 2.9 sets 2 and -0.5 sets -1. ToInt32 then limits the range, so a huge
    // value becomes INT32_MAX and NaN becomes -1.
    const int32_t v = ToInt32(std::floor(Float(value)));
    if (self) self->SetAlarm(AlarmSlot(index), v);
    return true;
}

bool SV_Solid(CInstance* self, int32_t, const RValue* value) {
    const bool on = NonzeroFlag(value);
    if (!self) return true;
    if (on) {
        // The dirty bit makes the next bounding box read recompute the box, and
        // Collision_MarkDirty passes the instance to the collision side. Both happen even if the
        // instance was solid already.
        self->i_flags |= INSTANCE_SOLID | INSTANCE_BBOX_DIRTY;
        Collision_MarkDirty(self);
        return true;
    }
    // Clearing the flag leaves the box valid, so the dirty bit is not raised on this branch. What
    // remains is to decide whether the instance may leave the collision index.
    self->i_flags &= ~INSTANCE_SOLID;
    // Instances that still take part in collisions stay in the index.
    const int32_t keep = OBJECT_COLLISION_PARTICIPANT | OBJECT_IN_COLLISION_TREE;
    // Removal needs Collision_AllInstancesTargets to be off and the object to carry neither of the
    // two bits; one of them is enough to stay. An instance with a null i_object has nothing that
    // keeps it and is removed.
    if (!Collision_AllInstancesTargets && !(self->i_object && (self->i_object->m_flags & keep))) {
        Collision_RemoveInstance(self);
    }
    return true;
}
bool SV_Visible(CInstance* self, int32_t, const RValue* value) {
    const bool on = NonzeroFlag(value);
    // Visibility is a bit and nothing more here: no list is reordered and no box is recomputed, so
    // a write takes effect for whoever tests the flag next.
    if (self) SetFlag(self, INSTANCE_VISIBLE, on);
    return true;
}
bool SV_Persistent(CInstance* self, int32_t, const RValue* value) {
    const bool on = NonzeroFlag(value);
    if (self) SetFlag(self, INSTANCE_PERSISTENT, on);
    return true;
}

// A changed depth queues the instance once; the deferred pass after the
// event stage re-sorts it.
bool SV_Depth(CInstance* self, int32_t, const RValue* value) {
    const float v = Float(value);
    // The comparison is made after narrowing to float, so a number that narrows to the present
    // depth counts as no change and queues nothing.
    if (!self || v == self->i_depth) return true;
    // The new depth is stored at once, so a script reads it back immediately, while the instance's
    // place in the draw order lags until the deferred pass. Several changes before that pass leave
    // one entry, and the pass finds the last depth written.
    self->i_depth = v;
    PendingList_AddOnce(&Run_DepthChangedList, self);
    return true;
}

// The layer's id, or -1 on no layer, a layer the room lacks or a dynamic
// one; writing moves the instance (or leaves it on no layer with the id kept).
bool GV_Layer(CInstance* self, int32_t, RValue* result) {
    return Number(result, self ? Objects_Host.Room_InstanceLayerVariable(self) : -1);
}
bool SV_Layer(CInstance* self, int32_t, const RValue* value) {
    // The fraction is cut toward zero: 3.9 addresses layer 3 and -0.9 addresses layer 0. NaN
    // passes through trunc unchanged and becomes -1 in ToInt32.
    const double v = std::trunc(Real(value));
    if (!self) return true;
    Objects_Host.Room_SetInstanceLayerVariable(self, ToInt32(v));
    return true;
}

// ---------------------------------------------------------------- bounding box

// The box is brought up to date before it is read.
int32_t FreshBox(CInstance* self, int32_t CInstance::*side) {
    // Setters such as SV_Solid raise the dirty bit without computing anything, so the cost falls
    // on the first read. Skipping this test would hand out the box from before the last change.
    if (self->i_flags & INSTANCE_BBOX_DIRTY) self->ComputeBoundingBox(true);
    // The pointer to member picks the side, which lets the four getters share one refresh. After
    // the first of them has refreshed the box, the others can read it as long as the dirty bit
    // stays clear.
    return self->*side;
}

// GETTER evaluates its expression only for a non-null instance, which is why FreshBox can
// dereference self without a test of its own.
GETTER(GV_BBoxLeft, FreshBox(self, &CInstance::i_bboxLeft))
GETTER(GV_BBoxRight, FreshBox(self, &CInstance::i_bboxRight))
GETTER(GV_BBoxTop, FreshBox(self, &CInstance::i_bboxTop))
GETTER(GV_BBoxBottom, FreshBox(self, &CInstance::i_bboxBottom))

// ---------------------------------------------------------------- sprite and image

GETTER(GV_SpriteIndex, self->i_spriteIndex)
GETTER(GV_ImageIndex, self->GetImageIndex())
GETTER(GV_ImageNumber, self->GetImageNumber())
GETTER(GV_ImageXScale, self->i_imageXScale)
GETTER(GV_ImageYScale, self->i_imageYScale)
GETTER(GV_ImageAngle, self->i_imageAngle)
GETTER(GV_ImageAlpha, self->i_imageAlpha)
GETTER(GV_ImageBlend, self->i_imageBlend)
GETTER(GV_ImageSpeed, self->i_imageSpeed)
GETTER(GV_MaskIndex, self->i_maskIndex)

bool SV_SpriteIndex(CInstance* self, int32_t, const RValue* value) {
    // This conversion is RValue_AsInt32, not the ToInt32 and RoundedFloat pair used for
    // mask_index, so the two variables need not treat fractions or out-of-range numbers alike.
    const int32_t v = RValue_AsInt32(value);
    if (self) self->SetSprite(v);
    return true;
}

// There is no field behind this variable; it is worked out from the image speed. With speed 0.5 it
// reads -1, and with speed 0 it reads the current image index.
bool GV_ImageSingle(CInstance* self, int32_t, RValue* result) {
    if (!self) return Number(result, 0);
    return Number(result, self->i_imageSpeed != 0.0f ? -1.0 : static_cast<double>(self->GetImageIndex()));
}
bool SV_ImageSingle(CInstance* self, int32_t, const RValue* value) {
    const double v = Real(value);
    if (!self) return true;
    // A negative number lets the image run again at speed 1 and leaves the index where it was.
    // Zero or more picks a frame and stops on it: writing 3 stores index 3 and speed 0, after
    // which the getter answers with the image index instead of -1.
    if (v < 0.0) {
        self->i_imageSpeed = 1.0f;
    } else {
        self->i_imageIndex = static_cast<float>(v);
        self->i_imageSpeed = 0.0f;
    }
    return true;
}

// Gives null without an instance or when the sprite index names no existing sprite, and the four
// size and origin getters then read 0. Existence is tested before Sprite_Data is asked, so an
// outdated index is not looked up.
const CSprite* SpriteOf(const CInstance* self) {
    return self && Sprite_Exists(self->i_spriteIndex) ? Sprite_Data(self->i_spriteIndex) : nullptr;
}
bool GV_SpriteWidth(CInstance* self, int32_t, RValue* result) {
    const CSprite* s = SpriteOf(self);
    // The scale keeps its sign: a sprite 32 wide at image_xscale -2 reads -64. Code that needs a
    // plain size has to take the absolute value.
    return Number(result, s ? static_cast<double>(s->m_width * self->i_imageXScale) : 0.0);
}
bool GV_SpriteHeight(CInstance* self, int32_t, RValue* result) {
    const CSprite* s = SpriteOf(self);
    return Number(result, s ? static_cast<double>(s->m_height * self->i_imageYScale) : 0.0);
}
bool GV_SpriteXOffset(CInstance* self, int32_t, RValue* result) {
    const CSprite* s = SpriteOf(self);
    // The origin is scaled like the size, so an origin of 16 at scale -1 reads -16. The image
    // angle plays no part in these four values.
    return Number(result, s ? static_cast<double>(s->m_xOrigin * self->i_imageXScale) : 0.0);
}
bool GV_SpriteYOffset(CInstance* self, int32_t, RValue* result) {
    const CSprite* s = SpriteOf(self);
    return Number(result, s ? static_cast<double>(s->m_yOrigin * self->i_imageYScale) : 0.0);
}

bool SV_ImageXScale(CInstance* self, int32_t, const RValue* value) {
    const float v = Float(value);
    // Scale and angle are handed to methods of the instance, not stored here, so that work tied to
    // a changed shape stays with the instance. Alpha and blend below store the field themselves
    // and make one follow-up call.
    if (self) self->SetImageXScale(v);
    return true;
}
bool SV_ImageYScale(CInstance* self, int32_t, const RValue* value) {
    const float v = Float(value);
    if (self) self->SetImageYScale(v);
    return true;
}
bool SV_ImageAngle(CInstance* self, int32_t, const RValue* value) {
    const float v = Float(value);
    if (self) self->SetImageAngle(v);
    return true;
}
bool SV_ImageAlpha(CInstance* self, int32_t, const RValue* value) {
    const float v = Float(value);
    if (!self) return true;
    // The field is written before UpdateUntransformedFlag runs, because that call takes no
    // argument and can see the new alpha only through the instance. The value is not limited to
    // 0..1 here.
    self->i_imageAlpha = v;
    self->UpdateUntransformedFlag();
    return true;
}
bool SV_ImageBlend(CInstance* self, int32_t, const RValue* value) {
    // The colour stays out of Float on purpose of precision: a float holds 24 significant bits, so
    // larger 32-bit values would merge with their neighbours.
    const uint32_t v = ZVGetUint32(value, 0);
    if (!self) return true;
    self->i_imageBlend = v;
    self->UpdateUntransformedFlag();
    return true;
}
bool SV_MaskIndex(CInstance* self, int32_t, const RValue* value) {
    // Ties go to the even number, so 1.5 and 2.5 both select mask 2. NaN becomes -1, and the
    // motion grids treat a negative i_maskIndex as an instance without a mask.
    const int32_t v = ToInt32(RoundedFloat(value));
    if (self) self->SetMask(v);
    return true;
}

// ---------------------------------------------------------------- paths and timelines

// The bracketed defaults are what an instance without a motion record reads.
#define MOTION_GETTER(name, expr, none)                                                   \
    bool name(CInstance* self, int32_t, RValue* result) {                                 \
        const CInstanceMotion* m = self ? self->i_motion : nullptr;                      \
        return Number(result, m ? static_cast<double>(expr) : static_cast<double>(none)); \
    }

// Path and timeline values live in a separate record that an instance may lack. These getters look
// at i_motion directly instead of calling GetMotion, and with a null record they answer the
// default without evaluating the field expression.
MOTION_GETTER(GV_PathIndex, m->path_index, -1)
MOTION_GETTER(GV_PathPosition, m->path_position, 0)
MOTION_GETTER(GV_PathPositionPrevious, m->path_positionprevious, 0)
MOTION_GETTER(GV_PathSpeed, m->path_speed, 0)
MOTION_GETTER(GV_PathScale, m->path_scale, 0)
MOTION_GETTER(GV_PathOrientation, m->path_orientation, 0)
MOTION_GETTER(GV_PathEndAction, m->path_endaction, 0)
MOTION_GETTER(GV_TimelineIndex, m->timeline_index, -1)
MOTION_GETTER(GV_TimelinePosition, m->timeline_position, -1)
MOTION_GETTER(GV_TimelineSpeed, m->timeline_speed, -1)

GETTER(GV_TimelineRunning, (self->i_flags & INSTANCE_TIMELINE_RUNNING) ? 1 : 0)
GETTER(GV_TimelineLoop, (self->i_flags & INSTANCE_TIMELINE_LOOPS) ? 1 : 0)

bool SV_PathPosition(CInstance* self, int32_t, const RValue* value) {
    const float v = Float(value);
    // The two path positions go through methods of the instance, while speed, scale, orientation
    // and end action are stored straight into the motion record by MOTION_SETTER.
    if (self) self->SetPathPosition(v);
    return true;
}
bool SV_PathPositionPrevious(CInstance* self, int32_t, const RValue* value) {
    const float v = Float(value);
    if (self) self->SetPathPositionPrevious(v);
    return true;
}

// A write asks GetMotion for the record and is dropped if that gives null. The converted value
// keeps its own type through auto: int32 for the end action and the timeline index, float for the
// others.
#define MOTION_SETTER(name, field, convert)                                   \
    bool name(CInstance* self, int32_t, const RValue* value) {                \
        const auto v = convert;                                               \
        CInstanceMotion* m = self ? self->GetMotion() : nullptr;              \
        if (m) m->field = v;                                                  \
        return true;                                                          \
    }

MOTION_SETTER(SV_PathSpeed, path_speed, Float(value))
MOTION_SETTER(SV_PathScale, path_scale, Float(value))
MOTION_SETTER(SV_PathOrientation, path_orientation, Float(value))
MOTION_SETTER(SV_PathEndAction, path_endaction, ToInt32(RoundedFloat(value)))
MOTION_SETTER(SV_TimelineIndex, timeline_index, ToInt32(RoundedFloat(value)))
MOTION_SETTER(SV_TimelinePosition, timeline_position, Float(value))
MOTION_SETTER(SV_TimelineSpeed, timeline_speed, Float(value))

bool SV_TimelineRunning(CInstance* self, int32_t, const RValue* value) {
    const bool on = PositiveFlag(value);
    // The bit lives in i_flags, but it changes only when GetMotion yields a record. That ties a
    // running timeline to a record holding its index, position and speed; the same condition
    // guards the loop flag.
    if (self && self->GetMotion()) SetFlag(self, INSTANCE_TIMELINE_RUNNING, on);
    return true;
}
bool SV_TimelineLoop(CInstance* self, int32_t, const RValue* value) {
    const bool on = PositiveFlag(value);
    if (self && self->GetMotion()) SetFlag(self, INSTANCE_TIMELINE_LOOPS, on);
    return true;
}

// ---------------------------------------------------------------- event, frame and display values

bool GV_AsyncLoad(CInstance*, int32_t, RValue* result) { return Number(result, Async_LoadMap); }
// The map of the event that is running, when it describes itself through one.
int32_t g_eventData = -1;
// One value for the whole program, not one per instance: self is ignored, and whatever
// Event_SetCurrentData stored last is returned. -1 stands for no map.
bool GV_EventData(CInstance*, int32_t, RValue* result) { return Number(result, g_eventData); }
// A fixed answer that depends on no state. The name is registered without a setter, as are
// display_aa and webgl_enabled, which are constants as well.
bool GV_IapData(CInstance*, int32_t, RValue* result) { return Number(result, -1); }
bool GV_DisplayAa(CInstance*, int32_t, RValue* result) { return Number(result, 0); }
bool GV_DeltaTime(CInstance*, int32_t, RValue* result) { return Number(result, static_cast<double>(Run_DeltaTime)); }
bool GV_WebglEnabled(CInstance*, int32_t, RValue* result) { return Number(result, 1); }

// ---------------------------------------------------------------- physics

// The physics subsystem answers the "phy_" variables by their number. The
// setters check here first: the world for the world-dependent ones, then the
// body, each refusal a fatal error that leaves everything as it was.
template <int32_t N>
bool GV_Physics(CInstance* self, int32_t arrayIndex, RValue* result) {
    // A getter receives no variable number, so the number is baked in as N and each one gets a
    // function of its own. The array index is handed on, and the answer is the subsystem's own,
    // not a fixed true.
    return Objects_Host.PhysicsVariable_Get(self, N, arrayIndex, result);
}

bool PhysicsWorldPresent() {
    if (Objects_Host.Room_CurrentHasPhysicsWorld()) return true;
    ZVError("Can not set any physics properties as physics has not been in this room.");
    return false;
}
bool PhysicsBodyPresent(CInstance* self) {
    // A null instance counts as one without a body. The message then asks for the name of object
    // -1.
    if (self && self->i_physicsBody) return true;
    ZVError("Can not set the physics property for object \"%s\", as physics have not been enabled for this object.",
            Object_Name(self ? self->i_objectIndex : -1));
    return false;
}
template <int32_t N>
bool SV_PhysicsBody(CInstance* self, int32_t, const RValue* value) {
    // The value is converted before the body check and stored after it, so a refused write has
    // changed nothing in the physics state.
    const float v = Float(value);
    if (!PhysicsBodyPresent(self)) return false;
    Objects_Host.PhysicsVariable_Set(self, N, v);
    return true;
}
template <int32_t N>
bool SV_PhysicsWorldBody(CInstance* self, int32_t, const RValue* value) {
    const float v = Float(value);
    // The order decides which error appears: without a world the second check is not reached, and
    // one message is reported instead of two.
    if (!PhysicsWorldPresent() || !PhysicsBodyPresent(self)) return false;
    Objects_Host.PhysicsVariable_Set(self, N, v);
    return true;
}

#undef GETTER
#undef FLOAT_SETTER
#undef MOTION_GETTER
#undef MOTION_SETTER

}  // namespace

// The map stays current until the next call. Nothing in the getter resets it, so code that sets a
// map for an event also has to set -1 once that map is gone.
void Event_SetCurrentData(int32_t map) { g_eventData = map; }

// Registers the table from top to bottom, so a row's place decides the order in which names enter
// the registry; inserting a row shifts those after it. A null setter marks a read-only variable.
// In the physics rows the template number selects the property, not the row, and getter and setter
// of one name must carry the same number.
void RegisterInstanceBuiltinVariables() {
    const struct {
        const char* name;
        BuiltinGetter getter;
        BuiltinSetter setter;
    } entries[] = {
        {"x", GV_X, SV_X},
        {"y", GV_Y, SV_Y},
        {"xprevious", GV_XPrevious, SV_XPrevious},
        {"yprevious", GV_YPrevious, SV_YPrevious},
        {"xstart", GV_XStart, SV_XStart},
        {"ystart", GV_YStart, SV_YStart},
        {"hspeed", GV_HSpeed, SV_HSpeed},
        {"vspeed", GV_VSpeed, SV_VSpeed},
        {"direction", GV_Direction, SV_Direction},
        {"speed", GV_Speed, SV_Speed},
        {"friction", GV_Friction, SV_Friction},
        {"gravity", GV_Gravity, SV_Gravity},
        {"gravity_direction", GV_GravityDirection, SV_GravityDirection},
        {"in_collision_tree", GV_InCollisionTree, nullptr},
        {"object_index", GV_ObjectIndex, nullptr},
        {"id", GV_Id, nullptr},
        {"alarm", GV_Alarm, SV_Alarm},
        {"solid", GV_Solid, SV_Solid},
        {"visible", GV_Visible, SV_Visible},
        {"persistent", GV_Persistent, SV_Persistent},
        {"depth", GV_Depth, SV_Depth},
        {"bbox_left", GV_BBoxLeft, nullptr},
        {"bbox_right", GV_BBoxRight, nullptr},
        {"bbox_top", GV_BBoxTop, nullptr},
        {"bbox_bottom", GV_BBoxBottom, nullptr},
        {"sprite_index", GV_SpriteIndex, SV_SpriteIndex},
        {"image_index", GV_ImageIndex, SV_ImageIndex},
        {"image_single", GV_ImageSingle, SV_ImageSingle},
        {"image_number", GV_ImageNumber, nullptr},
        {"sprite_width", GV_SpriteWidth, nullptr},
        {"sprite_height", GV_SpriteHeight, nullptr},
        {"sprite_xoffset", GV_SpriteXOffset, nullptr},
        {"sprite_yoffset", GV_SpriteYOffset, nullptr},
        {"image_xscale", GV_ImageXScale, SV_ImageXScale},
        {"image_yscale", GV_ImageYScale, SV_ImageYScale},
        {"image_angle", GV_ImageAngle, SV_ImageAngle},
        {"image_alpha", GV_ImageAlpha, SV_ImageAlpha},
        {"image_blend", GV_ImageBlend, SV_ImageBlend},
        {"image_speed", GV_ImageSpeed, SV_ImageSpeed},
        {"mask_index", GV_MaskIndex, SV_MaskIndex},
        {"path_index", GV_PathIndex, nullptr},
        {"path_position", GV_PathPosition, SV_PathPosition},
        {"path_positionprevious", GV_PathPositionPrevious, SV_PathPositionPrevious},
        {"path_speed", GV_PathSpeed, SV_PathSpeed},
        {"path_scale", GV_PathScale, SV_PathScale},
        {"path_orientation", GV_PathOrientation, SV_PathOrientation},
        {"path_endaction", GV_PathEndAction, SV_PathEndAction},
        {"timeline_index", GV_TimelineIndex, SV_TimelineIndex},
        {"timeline_position", GV_TimelinePosition, SV_TimelinePosition},
        {"timeline_speed", GV_TimelineSpeed, SV_TimelineSpeed},
        {"timeline_running", GV_TimelineRunning, SV_TimelineRunning},
        {"timeline_loop", GV_TimelineLoop, SV_TimelineLoop},
        {"async_load", GV_AsyncLoad, nullptr},
        {"event_data", GV_EventData, nullptr},
        {"iap_data", GV_IapData, nullptr},
        {"phy_rotation", GV_Physics<0>, SV_PhysicsBody<0>},
        {"phy_position_x", GV_Physics<1>, SV_PhysicsWorldBody<1>},
        {"phy_position_y", GV_Physics<2>, SV_PhysicsWorldBody<2>},
        {"phy_angular_velocity", GV_Physics<3>, SV_PhysicsBody<3>},
        {"phy_linear_velocity_x", GV_Physics<4>, SV_PhysicsWorldBody<4>},
        {"phy_linear_velocity_y", GV_Physics<5>, SV_PhysicsWorldBody<5>},
        {"phy_speed_x", GV_Physics<6>, SV_PhysicsWorldBody<6>},
        {"phy_speed_y", GV_Physics<7>, SV_PhysicsWorldBody<7>},
        {"phy_angular_damping", GV_Physics<8>, SV_PhysicsBody<8>},
        {"phy_linear_damping", GV_Physics<9>, SV_PhysicsBody<9>},
        {"phy_bullet", GV_Physics<10>, SV_PhysicsBody<10>},
        {"phy_fixed_rotation", GV_Physics<11>, SV_PhysicsBody<11>},
        {"phy_active", GV_Physics<12>, SV_PhysicsBody<12>},
        {"phy_mass", GV_Physics<13>, nullptr},
        {"phy_inertia", GV_Physics<14>, nullptr},
        {"phy_com_x", GV_Physics<15>, nullptr},
        {"phy_com_y", GV_Physics<16>, nullptr},
        {"phy_speed", GV_Physics<17>, nullptr},
        {"phy_dynamic", GV_Physics<18>, nullptr},
        {"phy_kinematic", GV_Physics<19>, nullptr},
        {"phy_sleeping", GV_Physics<20>, nullptr},
        {"phy_position_xprevious", GV_Physics<21>, nullptr},
        {"phy_position_yprevious", GV_Physics<22>, nullptr},
        {"phy_collision_points", GV_Physics<23>, nullptr},
        {"phy_collision_x", GV_Physics<24>, nullptr},
        {"phy_collision_y", GV_Physics<25>, nullptr},
        {"phy_col_normal_x", GV_Physics<26>, nullptr},
        {"phy_col_normal_y", GV_Physics<27>, nullptr},
        {"display_aa", GV_DisplayAa, nullptr},
        {"delta_time", GV_DeltaTime, nullptr},
        {"webgl_enabled", GV_WebglEnabled, nullptr},
        {"layer", GV_Layer, SV_Layer},
    };
    // The last argument is derived from the setter, so the writable mark cannot disagree with the
    // table. The table is local, but its names are string literals and outlive it.
    for (const auto& e : entries) Variable_BuiltIn_Add(e.name, e.getter, e.setter, e.setter != nullptr);
}
