// The skeletal sprite builtins: the calling instance's skeleton state
// (animation, frames, skins, attachments, slots, bones, bounds), the four
// skeleton draws, and a skeleton sprite's name lists. An instance without a
// skeleton sprite keeps every builtin's default answer. This file also hands
// the skeleton layer, which sits below the instances and rooms, the services
// it needs of them.
#include <cmath>
#include <cstdint>
#include <vector>

#include "assets/assets.h"
#include "data/data.h"
#include "draw/builtins_draw.h"
#include "draw/draw.h"
#include "foundation/console.h"
#include "objects/events.h"
#include "objects/instance.h"
#include "objects/objects.h"
#include "rooms/rooms.h"
#include "script/array.h"
#include "script/coercion.h"
#include "script/function_table.h"
#include "script/runtime_error.h"
#include "script/value.h"

// ------------------------------------------------------------ services for the skeleton layer

void Skeleton_PerformOtherEvent(CInstance* instance, int32_t number) {
    // The instance stands on both sides of the event, as self and as other.
    Perform_Event_Instance(instance, instance, EVENT_OTHER, number);
}

// The map must be current before the event runs, because that is when the script looks it up, and
// is withdrawn afterwards so that later events do not find it. The map itself is not destroyed
// here; that stays with the caller.
void Skeleton_DeliverEvent(CInstance* instance, int32_t map) {
    Event_SetCurrentData(map);
    Perform_Event_Instance(instance, instance, EVENT_OTHER, 59);
    Event_SetCurrentData(-1);
}

// A null instance gives -1, the same answer as for an instance without a sprite index.
int32_t Skeleton_InstanceSprite(CInstance* instance) { return instance ? instance->i_spriteIndex : -1; }

int32_t Skeleton_RoomSpeed() {
    // The room can be null, for instance before one has been entered; callers then get 0 and must
    // not divide by it unchecked.
    CRoom* room = Room_Current();
    return room ? Room_Speed(room) : 0;
}

CSkeletonInstance* Skeleton_InstanceState(CInstance* instance) {
    return instance ? instance->GetSkeletonAnimation() : nullptr;
}

// Puts the slots found at (px, py) into the ds_list. True means the search was made, not that it
// found a slot; false means the sprite, its data, the instance or the list was missing and the
// list was left alone.
bool CSprite::FindSkeletonSlot(CInstance* instance, int32_t list, float px, float py) {
    if (m_kind != SPRITE_KIND_SKELETON || m_skeletonData == nullptr || instance == nullptr || GetDsList(list) == nullptr)
        return false;
    // Starts as the raw image index, which can lie beyond the animation's length; it is used like
    // that when no length is known.
    float frame = instance->GetImageIndex();
    CSkeletonInstance* state = instance->GetSkeletonAnimation();
    // Track 0 is the one the image index goes with, as the animation setters below show.
    const float frames = state ? state->GetAnimationFrames(this, 0) : 0.0f;
    // Wrapped only for a positive length: with 0 frames there is no range to wrap into.
    if (frames > 0) frame = Sprite_WrapFrame(frame, frames);
    // The instance supplies position, scales and angle, so the search matches the skeleton where
    // the instance shows it. The two nulls leave the animation and skin unnamed.
    m_skeletonData->FindSlotsAtPoint(instance, nullptr, nullptr, list, frame, instance->i_x, instance->i_y,
                                     instance->i_imageXScale, instance->i_imageYScale, instance->i_imageAngle, px,
                                     py);
    return true;
}

namespace {

using R = RValue;

void SetReal(R* result, double value) { DrawResult_SetReal(result, value); }
// A string value without text: the answer for a name that cannot be read.
void SetNoText(R* result) { ZVCreateString(result, nullptr); }
void SetText(R* result, const char* text) { ZVCreateString(result, text); }

// False, after the report, when the argument names no ds_list.
bool ListArgument(int argc, R* args, int index) {
    // The callers set their default answer first and return at once on false, so a bad list index
    // leaves that default in the result.
    if (GetDsList(ZVArgInt32(argc, args, index)) != nullptr) return true;
    Error_ReportRuntime("Data structure with index does not exist.", false);
    return false;
}

// The calling instance's skeleton state, null when it has no skeleton sprite.
CSkeletonInstance* StateOf(CInstance* self) { return self ? self->GetSkeletonAnimation() : nullptr; }

// A skeleton sprite with data, else null.
CSprite* SkeletonSprite(int32_t index) {
    // All three tests belong together: callers go straight to m_skeletonData after a null check on
    // the sprite alone.
    CSprite* sprite = Sprite_Data(index);
    if (sprite == nullptr || sprite->m_kind != SPRITE_KIND_SKELETON || sprite->m_skeletonData == nullptr) return nullptr;
    return sprite;
}

// ------------------------------------------------------------ animation, frames and bounds

void F_SkeletonAnimationSet(R* result, CInstance* self, CInstance*, int argc, R* args) {
    // The default answer goes in first, so each early return below leaves a defined result. The
    // handlers of this file follow this pattern.
    SetReal(result, 0.0);
    // Converted before the skeleton is looked up, so the argument is read in the same way for
    // instances with and without one.
    const char* name = ZVArgString(argc, args, 0);
    CSkeletonInstance* s = StateOf(self);
    if (s == nullptr) return;
    s->SetAnimation(name);
    // The image index and the frame of track 0 are two records of one position and are reset
    // together, after the switch, so that the new animation starts at its beginning and not at the
    // old one's frame.
    self->i_imageIndex = 0.0f;
    s->SetFrame(0, 0.0f);
    // Says that the instance has a skeleton; the outcome of SetAnimation is not looked at, so an
    // unknown name also answers 1.
    SetReal(result, 1.0);
}

void F_SkeletonAnimationSetExt(R* result, CInstance* self, CInstance*, int argc, R* args) {
    // The failure answer is -1 here but 0 in skeleton_animation_set; scripts can tell them apart,
    // so keep both.
    SetReal(result, -1.0);
    const char* name = ZVArgString(argc, args, 0);
    const int32_t track = ZVArgInt32(argc, args, 1);
    CSkeletonInstance* s = StateOf(self);
    if (s == nullptr) return;
    s->SetAnimationOnTrack(name, track);
    // The image index follows track 0 only. An animation set on track 1 or above must not rewind
    // what track 0 is playing.
    if (track == 0) {
        self->i_imageIndex = 0.0f;
        s->SetFrame(0, 0.0f);
    }
    SetReal(result, 1.0);
}

void F_SkeletonAnimationGet(R* result, CInstance* self, CInstance*, int argc, R* args) {
    SetNoText(result);
    // Serves both skeleton_animation_get, registered with no arguments, and the _ext form with
    // one. The count tells them apart, and the plain form asks for track 0.
    const int32_t track = argc == 1 ? ZVArgInt32(argc, args, 0) : 0;
    if (CSkeletonInstance* s = StateOf(self)) SetText(result, s->GetAnimationName(track));
}

void F_SkeletonAnimationMix(R* result, CInstance* self, CInstance*, int argc, R* args) {
    SetReal(result, -1.0);
    // Read before the instance's skeleton is looked up.
    const char* from = ZVArgString(argc, args, 0);
    // Both names and the duration are read in argument order, before a missing skeleton can end
    // the call.
    const char* to = ZVArgString(argc, args, 1);
    const float duration = ZVArgFloat(argc, args, 2);
    CSkeletonInstance* s = StateOf(self);
    if (s == nullptr) return;
    s->Mix(from, to, duration);
    SetReal(result, 1.0);
}

void F_SkeletonAnimationClear(R* result, CInstance* self, CInstance*, int argc, R* args) {
    SetReal(result, 0.0);
    // The answer stays 0 whether or not a track was cleared, so a script learns nothing from it.
    const int32_t track = ZVArgInt32(argc, args, 0);
    if (CSkeletonInstance* s = StateOf(self)) s->ClearTrack(track);
}

void F_SkeletonAnimationGetDuration(R* result, CInstance* self, CInstance*, int argc, R* args) {
    SetReal(result, 0.0);
    const char* name = ZVArgString(argc, args, 0);
    // The 0 set above remains for an instance without a skeleton.
    if (CSkeletonInstance* s = StateOf(self)) SetReal(result, s->GetAnimationDuration(name));
}

void F_SkeletonAnimationGetFrames(R* result, CInstance* self, CInstance*, int argc, R* args) {
    SetReal(result, 0.0);
    const char* name = ZVArgString(argc, args, 0);
    if (CSkeletonInstance* s = StateOf(self)) SetReal(result, s->GetAnimationFramesByName(name));
}

void F_SkeletonAnimationGetFrame(R* result, CInstance* self, CInstance*, int argc, R* args) {
    // With -1 as the default, a script can tell "no skeleton" from a track standing at frame 0.
    SetReal(result, -1.0);
    const int32_t track = ZVArgInt32(argc, args, 0);
    if (CSkeletonInstance* s = StateOf(self)) SetReal(result, s->GetFrame(track));
}

void F_SkeletonAnimationSetFrame(R* result, CInstance* self, CInstance*, int argc, R* args) {
    SetReal(result, 0.0);
    const int32_t track = ZVArgInt32(argc, args, 0);
    const float frame = ZVArgFloat(argc, args, 1);
    // Unlike the animation setters, this leaves the instance's image index alone, even for track
    // 0. The answer is 0 in either case.
    if (CSkeletonInstance* s = StateOf(self)) s->SetFrame(track, frame);
}

void F_SkeletonGetMinMax(R* result, CInstance* self, CInstance*, int, R*) {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    CSkeletonInstance* s = StateOf(self);
    // Zeroed again on failure, since GetMinMax may have written some of the four before giving up.
    if (s == nullptr || !s->GetMinMax(&x0, &y0, &x1, &y1)) x0 = y0 = x1 = y1 = 0;
    // Four elements whatever happens, in the order left, top, right, bottom as GetMinMax fills
    // them: x0, y0, x1, y1. A script can index them without testing the length.
    ZVSetArrayResult(result, 4, double(x0), double(y0), double(x1), double(y1));
}

void F_SkeletonGetNumBounds(R* result, CInstance* self, CInstance*, int, R*) {
    SetReal(result, 0.0);
    if (CSkeletonInstance* s = StateOf(self)) SetReal(result, s->GetNumBounds());
}

void F_SkeletonGetBounds(R* result, CInstance* self, CInstance*, int argc, R* args) {
    const int32_t index = ZVArgInt32(argc, args, 0);
    CSkeletonInstance* s = StateOf(self);
    const char* name = nullptr;
    int32_t count = 0;
    const float* points = nullptr;
    // A missing skeleton and an index without a polygon get the same short answer: two elements,
    // count 0 and then a name, laid out like the front of the full answer below.
    if (s == nullptr || !s->GetBoundsPolygon(index, &name, &count, &points)) {
        ZVSetArrayResultMixed(result, 2, 0.0, static_cast<const char*>(nullptr), 0.0, "");
        return;
    }
    // Layout: count, name, then x and y for each point. Four points make 2 + 2 * 4 = 10 elements,
    // with the coordinates in elements 2 to 9.
    std::vector<double> values(2 + 2 * static_cast<size_t>(count));
    values[0] = count;
    // count is the number of points, so points holds twice as many floats.
    for (int32_t i = 0; i < 2 * count; ++i) values[2 + static_cast<size_t>(i)] = points[i];
    ZVSetArrayResultValues(result, static_cast<int>(values.size()), values.data());
    // The buffer carries numbers only, so element 1 went in as 0 and is replaced by the text once
    // the array exists.
    if (R* element = Array_GetElementForWrite(result, 1)) ZVCreateString(element, name);
}

void F_SkeletonFindSlot(R* result, CInstance* self, CInstance*, int argc, R* args) {
    // The answer is an empty array whatever happens; the slots go to the list.
    if (RValue_KindNeedsRelease(result->kind)) RValue_Free(result);
    // The old value has to be released before this: once kind and arr are overwritten, nothing
    // refers to what they held.
    result->flags = 0;
    result->kind = VALUE_ARRAY;
    result->arr = RefArray_Create(result);
    const float x = ZVArgFloat(argc, args, 0);
    const float y = ZVArgFloat(argc, args, 1);
    // Tested after the array is in place, so a bad list is reported and the script still receives
    // an empty array.
    if (!ListArgument(argc, args, 2)) return;
    if (self == nullptr || self->GetSkeletonAnimation() == nullptr) return;
    // The return value of the search is dropped on purpose: the script sees the outcome through
    // the list.
    if (CSprite* sprite = Sprite_Data(self->i_spriteIndex))
        sprite->FindSkeletonSlot(self, ZVArgInt32(argc, args, 2), x, y);
}

// ------------------------------------------------------------ attachments, skins, slots and bones

void F_SkeletonAttachmentSet(R* result, CInstance* self, CInstance*, int argc, R* args) {
    SetReal(result, -1.0);
    const char* slot = ZVArgString(argc, args, 0);
    CSkeletonInstance* s = StateOf(self);
    if (s == nullptr) return;
    const char* name = nullptr;
    // Text names an attachment directly; any other value is taken as a sprite index. The count is
    // tested first so that args[1] is not touched in a shorter call.
    if (argc > 1 && RValue_Kind(&args[1]) == VALUE_STRING) {
        name = ZVArgString(argc, args, 1);
    } else if (CSprite* sprite = Sprite_Data(ZVArgInt32(argc, args, 1))) {
        // The sprite's own name doubles as the attachment name, which lets a later call with the
        // same sprite find the one made here.
        name = sprite->m_name;
        // Made only when the slot has none of that name, so repeated calls do not build it again.
        // It uses frame 0, the sprite's origin, scale 1, angle 0 and full alpha.
        if (s->FindAttachment(slot, name) == nullptr)
            SkeletonAttachmentFromSprite(s, name, sprite, 0, 0xFFFFFFFFu, static_cast<float>(sprite->m_xOrigin),
                                         static_cast<float>(sprite->m_yOrigin), 1.0f, 1.0f, 0.0f, 1.0f);
    }
    // The name is still null here when the second argument was neither text nor the index of an
    // existing sprite, and the call is made all the same.
    s->SetAttachment(slot, name, false);
    SetReal(result, 1.0);
}

void F_SkeletonAttachmentGet(R* result, CInstance* self, CInstance*, int argc, R* args) {
    SetNoText(result);
    const char* slot = ZVArgString(argc, args, 0);
    if (CSkeletonInstance* s = StateOf(self)) SetText(result, s->GetAttachmentName(slot));
}

// Shared by the plain and the coloured builtin. The flag decides whether arguments 8 and 9 are
// read at all: the plain form is registered with 8 arguments, so its last index is 7.
void CreateAttachment(R* result, CInstance* self, int argc, R* args, bool coloured) {
    SetReal(result, -1.0);
    const char* name = ZVArgString(argc, args, 0);
    CSprite* sprite = Sprite_Data(ZVArgInt32(argc, args, 1));
    const int32_t frame = ZVArgInt32(argc, args, 2);
    const float xo = ZVArgFloat(argc, args, 3), yo = ZVArgFloat(argc, args, 4);
    const float xs = ZVArgFloat(argc, args, 5), ys = ZVArgFloat(argc, args, 6), angle = ZVArgFloat(argc, args, 7);
    // Without colour arguments the attachment is white with alpha 1, leaving the image as it is.
    const uint32_t colour = coloured ? static_cast<uint32_t>(ZVArgInt32(argc, args, 8)) : 0xFFFFFFFFu;
    const float alpha = coloured ? ZVArgFloat(argc, args, 9) : 1.0f;
    CSkeletonInstance* s = StateOf(self);
    // These three cases fail quietly with -1; only the wrong kind of sprite below gets a message.
    if (s == nullptr || sprite == nullptr || frame < 0) return;
    // A skeleton or vector sprite is refused here, after the null test that makes m_kind readable.
    if (sprite->m_kind != SPRITE_KIND_BITMAP) {
        // An unnamed sprite prints as empty text, because a null pointer for %s is undefined
        // behaviour.
        DebugConsole->Output("ERROR: Sprite '%s' is not valid for use as an attachment (must be a bitmap)\n",
                             sprite->m_name ? sprite->m_name : "");
        return;
    }
    SkeletonAttachmentFromSprite(s, name, sprite, frame, colour, xo, yo, xs, ys, angle, alpha);
    // Reports that the attachment was made; putting it into a slot takes a separate
    // skeleton_attachment_set with this name.
    SetReal(result, 1.0);
}

void F_SkeletonAttachmentCreate(R* result, CInstance* self, CInstance*, int argc, R* args) {
    CreateAttachment(result, self, argc, args, false);
}

void F_SkeletonAttachmentCreateColour(R* result, CInstance* self, CInstance*, int argc, R* args) {
    CreateAttachment(result, self, argc, args, true);
}

void F_SkeletonSkinSet(R* result, CInstance* self, CInstance*, int argc, R* args) {
    SetReal(result, -1.0);
    const char* name = ZVArgString(argc, args, 0);
    CSkeletonInstance* s = StateOf(self);
    if (s == nullptr) return;
    s->SetSkin(name);
    // As with the animations, 1 means that there was a skeleton to ask; SetSkin's own outcome is
    // not passed on.
    SetReal(result, 1.0);
}

void F_SkeletonSkinGet(R* result, CInstance* self, CInstance*, int, R*) {
    SetNoText(result);
    if (CSkeletonInstance* s = StateOf(self)) SetText(result, s->GetSkinName());
}

void F_SkeletonCollisionDrawSet(R* result, CInstance* self, CInstance*, int argc, R* args) {
    SetReal(result, -1.0);
    const bool on = ZVArgBool(argc, args, 0);
    CSkeletonInstance* s = StateOf(self);
    if (s == nullptr) return;
    // Kept in the instance's own state, so it affects this instance alone, unlike the blend mode
    // switch further down, which is one value for all.
    s->m_drawCollision = on;
    SetReal(result, 1.0);
}

using BoneOp = bool (*)(CSkeletonInstance*, const char*, int32_t);

// The common frame of the four bone builtins: read the bone name and map index, find the skeleton,
// run op. The answer has three levels: -1 without a skeleton, 0 when op refuses, 1 when it
// succeeds. BoneOp is a plain function pointer, so the lambdas passed in must not capture
// anything.
void BoneCall(R* result, CInstance* self, int argc, R* args, BoneOp op) {
    SetReal(result, -1.0);
    const char* bone = ZVArgString(argc, args, 0);
    const int32_t map = ZVArgInt32(argc, args, 1);
    CSkeletonInstance* s = StateOf(self);
    if (s == nullptr) return;
    SetReal(result, op(s, bone, map) ? 1.0 : 0.0);
}

// Differs from the three below only in the member it calls; a change to argument reading or
// answers belongs in BoneCall, where it reaches all four.
void F_SkeletonBoneDataGet(R* result, CInstance* self, CInstance*, int argc, R* args) {
    BoneCall(result, self, argc, args, [](CSkeletonInstance* s, const char* b, int32_t m) { return s->GetBoneData(b, m); });
}
void F_SkeletonBoneDataSet(R* result, CInstance* self, CInstance*, int argc, R* args) {
    BoneCall(result, self, argc, args, [](CSkeletonInstance* s, const char* b, int32_t m) { return s->SetBoneData(b, m); });
}
void F_SkeletonBoneStateGet(R* result, CInstance* self, CInstance*, int argc, R* args) {
    BoneCall(result, self, argc, args, [](CSkeletonInstance* s, const char* b, int32_t m) { return s->GetBoneState(b, m); });
}
void F_SkeletonBoneStateSet(R* result, CInstance* self, CInstance*, int argc, R* args) {
    BoneCall(result, self, argc, args, [](CSkeletonInstance* s, const char* b, int32_t m) { return s->SetBoneState(b, m); });
}

void F_SkeletonSlotColourSet(R* result, CInstance* self, CInstance*, int argc, R* args) {
    SetReal(result, -1.0);
    const char* slot = ZVArgString(argc, args, 0);
    const uint32_t colour = static_cast<uint32_t>(ZVArgInt32(argc, args, 1));
    const float alpha = ZVArgFloat(argc, args, 2);
    CSkeletonInstance* s = StateOf(self);
    if (s == nullptr) return;
    // Colour and alpha are set by two calls because the state takes them separately; any alpha in
    // the top byte of the colour argument is not split off here.
    s->SetSlotColour(slot, colour);
    s->SetSlotAlpha(slot, alpha);
    SetReal(result, 1.0);
}

void F_SkeletonSlotColourGet(R* result, CInstance* self, CInstance*, int argc, R* args) {
    SetReal(result, -1.0);
    const char* slot = ZVArgString(argc, args, 0);
    // A double holds every 32-bit integer exactly, so the colour loses no bits on its way to the
    // script.
    if (CSkeletonInstance* s = StateOf(self)) SetReal(result, static_cast<double>(s->GetSlotColour(slot)));
}

void F_SkeletonSlotAlphaGet(R* result, CInstance* self, CInstance*, int argc, R* args) {
    SetReal(result, -1.0);
    const char* slot = ZVArgString(argc, args, 0);
    if (CSkeletonInstance* s = StateOf(self)) SetReal(result, s->GetSlotAlpha(slot));
}

void F_SkeletonSlotDataInstance(R* result, CInstance* self, CInstance*, int argc, R* args) {
    SetReal(result, -1.0);
    // The list is checked before the skeleton, so a bad index is reported even for an instance
    // that has none.
    if (!ListArgument(argc, args, 0)) return;
    CSkeletonInstance* s = StateOf(self);
    if (s == nullptr) return;
    s->SlotDataInstance(ZVArgInt32(argc, args, 0));
    SetReal(result, 1.0);
}

// ------------------------------------------------------------ drawing and names

// The eleven draw arguments: (sprite or id, animation, skin, frame or time,
// x, y, xscale, yscale, angle, colour, alpha).
struct DrawArgs {
    // The struct only borrows both texts. It neither copies nor frees them, so it must not outlive
    // the handler call that filled it.
    const char* animation;
    const char* skin;
    float frame, x, y, xs, ys, angle;
    uint32_t colour;
    float alpha;
};

// The initialisers follow the member order of DrawArgs, so moving a member means moving its value
// here. A braced list is evaluated left to right, which keeps the conversions in argument order.
// Argument 0 is left to the callers, since it is a sprite for some and an instance for another.
DrawArgs ReadDrawArgs(int argc, R* args) {
    return {ZVArgString(argc, args, 1), ZVArgString(argc, args, 2), ZVArgFloat(argc, args, 3),
            ZVArgFloat(argc, args, 4),  ZVArgFloat(argc, args, 5),  ZVArgFloat(argc, args, 6),
            ZVArgFloat(argc, args, 7),  ZVArgFloat(argc, args, 8),  static_cast<uint32_t>(ZVArgInt32(argc, args, 9)),
            ZVArgFloat(argc, args, 10)};
}

void F_DrawSkeleton(R* result, CInstance* self, CInstance*, int argc, R* args) {
    // Also the answer after a successful draw: the skeleton draws below never replace this -1, so
    // it does not signal failure.
    SetReal(result, -1.0);
    const int32_t index = ZVArgInt32(argc, args, 0);
    const DrawArgs a = ReadDrawArgs(argc, args);
    CSprite* sprite = SkeletonSprite(index);
    if (sprite == nullptr) return;
    // The calling instance's own state is drawn when it shows this sprite.
    CInstance* instance = self && self->i_spriteIndex == index ? self : nullptr;
    // The fraction of the frame is cut off toward zero: 2.9 draws frame 2, and -0.5 draws frame 0.
    // The two draws that follow keep it.
    sprite->m_skeletonData->Draw(a.animation, a.skin, a.colour, instance, std::trunc(a.frame), a.x, a.y, a.xs, a.ys,
                                 a.angle, a.alpha);
}

// No instance is passed on, so unlike draw_skeleton this does not look at whether the caller shows
// the same sprite. The fourth argument is a time and keeps its fraction.
void F_DrawSkeletonTime(R* result, CInstance*, CInstance*, int argc, R* args) {
    SetReal(result, -1.0);
    const DrawArgs a = ReadDrawArgs(argc, args);
    CSprite* sprite = SkeletonSprite(ZVArgInt32(argc, args, 0));
    if (sprite == nullptr) return;
    sprite->m_skeletonData->DrawTime(a.animation, a.skin, a.colour, a.frame, a.x, a.y, a.xs, a.ys, a.angle, a.alpha);
}

void F_DrawSkeletonInstance(R* result, CInstance*, CInstance*, int argc, R* args) {
    SetReal(result, -1.0);
    // Registered with 4 arguments but reads 11: a value not passed is the
    // instance's own (its image, place, scales, angle, blend and alpha).
    const int32_t id = argc > 0 ? ZVArgInt32(argc, args, 0) : -1;
    // A negative id, including the -1 used when no argument was passed, skips the lookup and ends
    // in the message below.
    CInstance* instance = id >= 0 ? Instance_IdMap.Find(id) : nullptr;
    if (instance == nullptr) {
        DebugConsole->Output("skeleton_draw_instance: could not find specified instance %d\n", id);
        return;
    }
    // Asks the named instance, not the calling one, so a script can draw a skeleton that belongs
    // to another instance.
    CSkeletonInstance* state = instance->GetSkeletonAnimation();
    if (state == nullptr) {
        DebugConsole->Output("skeleton_draw_instance: specified instance %d does not have skeleton data\n", id);
        return;
    }
    // A state alone is not enough: the draw goes through the sprite's skeleton data, so the sprite
    // is checked as well.
    CSprite* sprite = SkeletonSprite(instance->i_spriteIndex);
    if (sprite == nullptr) return;
    // Reads all eleven places whatever the count; the lines below then replace those that were not
    // passed.
    DrawArgs a = ReadDrawArgs(argc, args);
    // Argument n is missing when argc <= n. With 4 arguments the frame comes from the script and
    // everything from x onward from the instance; with 6, x and y are the script's too, and the
    // scales are the first values taken from the instance. The animation and skin have no such
    // replacement.
    if (argc <= 3) a.frame = instance->GetImageIndex();
    if (argc <= 4) a.x = instance->i_x;
    if (argc <= 5) a.y = instance->i_y;
    if (argc <= 6) a.xs = instance->i_imageXScale;
    if (argc <= 7) a.ys = instance->i_imageYScale;
    if (argc <= 8) a.angle = instance->i_imageAngle;
    if (argc <= 9) a.colour = instance->i_imageBlend;
    if (argc <= 10) a.alpha = instance->i_imageAlpha;
    // Hands over the state found above, so the named instance's own skeleton is the one posed and
    // drawn.
    sprite->m_skeletonData->DrawInstance(state, a.animation, a.skin, a.colour, a.frame, a.x, a.y, a.xs, a.ys,
                                         a.angle, a.alpha);
}

void F_DrawSkeletonCollision(R* result, CInstance*, CInstance*, int argc, R* args) {
    SetReal(result, -1.0);
    const int32_t index = ZVArgInt32(argc, args, 0);
    const char* animation = ZVArgString(argc, args, 1);
    const float frame = ZVArgFloat(argc, args, 2);
    const float x = ZVArgFloat(argc, args, 3), y = ZVArgFloat(argc, args, 4);
    const float xs = ZVArgFloat(argc, args, 5), ys = ZVArgFloat(argc, args, 6), angle = ZVArgFloat(argc, args, 7);
    CSprite* sprite = SkeletonSprite(index);
    if (sprite == nullptr) return;
    // The sprite goes along with its own skeleton data; no instance takes part, so position,
    // scales and angle come from the arguments alone.
    sprite->m_skeletonData->DrawCollision(animation, sprite, frame, x, y, xs, ys, angle);
}

void F_DrawEnableSkeletonBlendmodes(R* result, CInstance*, CInstance*, int argc, R* args) {
    SetReal(result, -1.0);
    // One switch for the whole program: it stays as set for skeletons drawn later, until a script
    // changes it again.
    Skeleton_BlendModesEnabled = ZVArgBool(argc, args, 0);
}

void F_DrawGetEnableSkeletonBlendmodes(R* result, CInstance*, CInstance*, int, R*) {
    SetReal(result, Skeleton_BlendModesEnabled ? 1.0 : 0.0);
}

// A skeleton sprite's name lists, after the sprite and list checks.
CSkeletonSprite* SpriteList(R* result, int argc, R* args, const char* message) {
    // Common start of the list builtins. Null means that the problem has been reported and the -1
    // is already in the result, so callers just return. After a non-null answer the list in
    // argument 1 is known to exist, and callers read its index again without another check.
    SetReal(result, -1.0);
    CSprite* sprite = SkeletonSprite(ZVArgInt32(argc, args, 0));
    // Covers an index without a sprite as well as a sprite of another kind; the message comes from
    // the caller because it carries that builtin's name.
    if (sprite == nullptr) {
        Error_ReportRuntime(message, false);
        return nullptr;
    }
    if (!ListArgument(argc, args, 1)) return nullptr;
    return sprite->m_skeletonData;
}

// The names go into the list. The result keeps the -1 from SpriteList even on success, as it does
// for the skin, bone and slot lists below.
void F_SkeletonAnimationList(R* result, CInstance*, CInstance*, int argc, R* args) {
    if (CSkeletonSprite* s = SpriteList(result, argc, args, "skeleton_animation_list: Sprite is not a Skeleton"))
        s->ListAnimations(ZVArgInt32(argc, args, 1));
}
void F_SkeletonSkinList(R* result, CInstance*, CInstance*, int argc, R* args) {
    if (CSkeletonSprite* s = SpriteList(result, argc, args, "skeleton_skin_list: Sprite is not a Skeleton"))
        s->ListSkins(ZVArgInt32(argc, args, 1));
}
void F_SkeletonBoneList(R* result, CInstance*, CInstance*, int argc, R* args) {
    if (CSkeletonSprite* s = SpriteList(result, argc, args, "skeleton_bone_list: Sprite is not a Skeleton"))
        s->ListBones(ZVArgInt32(argc, args, 1));
}
void F_SkeletonSlotList(R* result, CInstance*, CInstance*, int argc, R* args) {
    if (CSkeletonSprite* s = SpriteList(result, argc, args, "skeleton_slot_list: Sprite is not a Skeleton"))
        s->ListSlots(ZVArgInt32(argc, args, 1));
}
void F_SkeletonSlotData(R* result, CInstance*, CInstance*, int argc, R* args) {
    if (CSkeletonSprite* s = SpriteList(result, argc, args, "skeleton_slot_map: Sprite is not a Skeleton")) {
        s->SlotData(ZVArgInt32(argc, args, 1));
        // The one list builtin that turns the -1 into 1 on success.
        SetReal(result, 1.0);
    }
}

}  // namespace

// The third value is the registered argument count. Most handlers read through the ZVArg
// functions, which are given the real count as well, so a handler may look at more places than are
// registered here.
void DrawSkeleton_RegisterFunctions() {
    // Animation, frames and bounds.
    Function_Add("skeleton_animation_set", F_SkeletonAnimationSet, 1);
    Function_Add("skeleton_animation_set_ext", F_SkeletonAnimationSetExt, 2);
    Function_Add("skeleton_animation_get", F_SkeletonAnimationGet, 0);
    // Same handler as the line above; only the registered count of 1 instead of 0 makes it read a
    // track.
    Function_Add("skeleton_animation_get_ext", F_SkeletonAnimationGet, 1);
    Function_Add("skeleton_animation_mix", F_SkeletonAnimationMix, 3);
    Function_Add("skeleton_animation_clear", F_SkeletonAnimationClear, 1);
    Function_Add("skeleton_animation_get_duration", F_SkeletonAnimationGetDuration, 1);
    Function_Add("skeleton_animation_get_frames", F_SkeletonAnimationGetFrames, 1);
    Function_Add("skeleton_animation_get_frame", F_SkeletonAnimationGetFrame, 1);
    Function_Add("skeleton_animation_set_frame", F_SkeletonAnimationSetFrame, 2);
    Function_Add("skeleton_get_minmax", F_SkeletonGetMinMax, 0);
    Function_Add("skeleton_get_num_bounds", F_SkeletonGetNumBounds, 0);
    Function_Add("skeleton_get_bounds", F_SkeletonGetBounds, 1);
    Function_Add("skeleton_find_slot", F_SkeletonFindSlot, 3);
    // Attachments, skins, slots and bones.
    Function_Add("skeleton_attachment_set", F_SkeletonAttachmentSet, 2);
    Function_Add("skeleton_attachment_get", F_SkeletonAttachmentGet, 2);
    Function_Add("skeleton_attachment_create", F_SkeletonAttachmentCreate, 8);
    Function_Add("skeleton_attachment_create_colour", F_SkeletonAttachmentCreateColour, 10);
    // Second spelling of the same builtin; both entries need the same handler and count, as do the
    // slot colour pairs below.
    Function_Add("skeleton_attachment_create_color", F_SkeletonAttachmentCreateColour, 10);
    Function_Add("skeleton_skin_set", F_SkeletonSkinSet, 2);
    Function_Add("skeleton_skin_get", F_SkeletonSkinGet, 2);
    Function_Add("skeleton_collision_draw_set", F_SkeletonCollisionDrawSet, 1);
    Function_Add("skeleton_bone_data_get", F_SkeletonBoneDataGet, 2);
    Function_Add("skeleton_bone_data_set", F_SkeletonBoneDataSet, 2);
    Function_Add("skeleton_bone_state_get", F_SkeletonBoneStateGet, 2);
    Function_Add("skeleton_bone_state_set", F_SkeletonBoneStateSet, 2);
    Function_Add("skeleton_slot_colour_set", F_SkeletonSlotColourSet, 3);
    Function_Add("skeleton_slot_color_set", F_SkeletonSlotColourSet, 3);
    Function_Add("skeleton_slot_colour_get", F_SkeletonSlotColourGet, 1);
    Function_Add("skeleton_slot_color_get", F_SkeletonSlotColourGet, 1);
    Function_Add("skeleton_slot_alpha_get", F_SkeletonSlotAlphaGet, 1);
    Function_Add("skeleton_slot_data_instance", F_SkeletonSlotDataInstance, 1);
    // Drawing and names.
    Function_Add("draw_skeleton", F_DrawSkeleton, 11);
    Function_Add("draw_skeleton_time", F_DrawSkeletonTime, 11);
    Function_Add("draw_skeleton_instance", F_DrawSkeletonInstance, 4);
    Function_Add("draw_skeleton_collision", F_DrawSkeletonCollision, 9);
    Function_Add("draw_enable_skeleton_blendmodes", F_DrawEnableSkeletonBlendmodes, 1);
    Function_Add("draw_get_enable_skeleton_blendmodes", F_DrawGetEnableSkeletonBlendmodes, 0);
    Function_Add("skeleton_animation_list", F_SkeletonAnimationList, 2);
    Function_Add("skeleton_skin_list", F_SkeletonSkinList, 2);
    Function_Add("skeleton_bone_list", F_SkeletonBoneList, 2);
    Function_Add("skeleton_slot_list", F_SkeletonSlotList, 2);
    Function_Add("skeleton_slot_data", F_SkeletonSlotData, 2);
}
