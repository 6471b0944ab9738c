// The skeletal sprite builtins. No sprite of this runner carries a skeleton
// yet, so no instance has a skeleton state either: every builtin keeps the
// answer it gives for an instance or sprite without one, and the four
// skeleton draws draw nothing. Arguments that are checked before any
// skeleton is looked up (data-structure lists, the instance of
// draw_skeleton_instance) are checked as usual.
#include <cstdint>

#include "assets/assets.h"
#include "data/data.h"
#include "draw/builtins_draw.h"
#include "draw/draw.h"
#include "foundation/console.h"
#include "objects/instance.h"
#include "script/array.h"
#include "script/coercion.h"
#include "script/function_table.h"
#include "script/runtime_error.h"
#include "script/value.h"

// The switch the skeleton drawing reads: draw slots with their own blend modes.
bool Skeleton_BlendModesEnabled = false;

namespace {

using R = RValue;

void SetReal(R* result, double value) { DrawResult_SetReal(result, value); }
// A string value without text: the answer for a name that cannot be read.
void SetNoText(R* result) { ZVCreateString(result, nullptr); }

// False, after the report, when the argument names no ds_list.
bool ListArgument(R* args, int index) {
    if (GetDsList(ZVGetInt32(args, index)) != nullptr) return true;
    Error_ReportRuntime("Data structure with index does not exist.", false);
    return false;
}

// ------------------------------------------------------------ animation, frames and bounds

void F_Zero(R* result, CInstance*, CInstance*, int, R*) { SetReal(result, 0.0); }
void F_MinusOne(R* result, CInstance*, CInstance*, int, R*) { SetReal(result, -1.0); }
void F_NoText(R* result, CInstance*, CInstance*, int, R*) { SetNoText(result); }

void F_SkeletonAnimationMix(R* result, CInstance*, CInstance*, int, R* args) {
    SetReal(result, -1.0);
    // Read before the instance's skeleton is looked up.
    ZVGetString(args, 0);
    ZVGetString(args, 1);
    ZVGetFloat(args, 2);
}

void F_SkeletonGetMinMax(R* result, CInstance*, CInstance*, int, R*) {
    ZVSetArrayResult(result, 4, 0.0, 0.0, 0.0, 0.0);
}

void F_SkeletonGetBounds(R* result, CInstance*, CInstance*, int, R*) {
    ZVSetArrayResultMixed(result, 2, 0.0, static_cast<const char*>(nullptr), 0.0, "");
}

void F_SkeletonFindSlot(R* result, CInstance*, CInstance*, int, R* args) {
    // The answer is an empty array whatever happens: nothing can lie under
    // the point of a skeleton that does not exist.
    if (RValue_KindNeedsRelease(result->kind)) RValue_Free(result);
    result->flags = 0;
    result->kind = VALUE_ARRAY;
    result->arr = RefArray_Create(result);
    ZVGetFloat(args, 0);
    ZVGetFloat(args, 1);
    ListArgument(args, 2);
}

void F_SkeletonSlotDataInstance(R* result, CInstance*, CInstance*, int, R* args) {
    SetReal(result, -1.0);
    ListArgument(args, 0);
}

// ------------------------------------------------------------ drawing and names

void F_DrawSkeletonInstance(R* result, CInstance*, CInstance*, int argc, R* args) {
    SetReal(result, -1.0);
    // Registered with 4 arguments; only the instance id is needed here.
    const int32_t id = argc > 0 ? ZVGetInt32(args, 0) : -1;
    CInstance* instance = id >= 0 ? Instance_IdMap.Find(id) : nullptr;
    if (instance == nullptr) {
        DebugConsole->Output("skeleton_draw_instance: could not find specified instance %d\n", id);
        return;
    }
    if (instance->i_skeleton == nullptr) {
        DebugConsole->Output("skeleton_draw_instance: specified instance %d does not have skeleton data\n", id);
    }
}

void F_DrawEnableSkeletonBlendmodes(R* result, CInstance*, CInstance*, int, R* args) {
    SetReal(result, -1.0);
    Skeleton_BlendModesEnabled = ZVGetBool(args, 0);
}

void F_DrawGetEnableSkeletonBlendmodes(R* result, CInstance*, CInstance*, int, R*) {
    SetReal(result, Skeleton_BlendModesEnabled ? 1.0 : 0.0);
}

// The name lists of a skeleton sprite: every sprite answers that it is not
// one, after the list check.
void SpriteList(R* result, R* args, const char* message) {
    SetReal(result, -1.0);
    const CSprite* sprite = Sprite_Data(ZVGetInt32(args, 0));
    if (sprite == nullptr || sprite->m_kind != SPRITE_KIND_SKELETON || sprite->m_skeletonData == nullptr) {
        Error_ReportRuntime(message, false);
        return;
    }
    ListArgument(args, 1);
}

void F_SkeletonAnimationList(R* result, CInstance*, CInstance*, int, R* args) {
    SpriteList(result, args, "skeleton_animation_list: Sprite is not a Skeleton");
}
void F_SkeletonSkinList(R* result, CInstance*, CInstance*, int, R* args) {
    SpriteList(result, args, "skeleton_skin_list: Sprite is not a Skeleton");
}
void F_SkeletonBoneList(R* result, CInstance*, CInstance*, int, R* args) {
    SpriteList(result, args, "skeleton_bone_list: Sprite is not a Skeleton");
}
void F_SkeletonSlotList(R* result, CInstance*, CInstance*, int, R* args) {
    SpriteList(result, args, "skeleton_slot_list: Sprite is not a Skeleton");
}
void F_SkeletonSlotData(R* result, CInstance*, CInstance*, int, R* args) {
    SpriteList(result, args, "skeleton_slot_map: Sprite is not a Skeleton");
}

}  // namespace

void DrawSkeleton_RegisterFunctions() {
    // Animation, frames and bounds.
    Function_Add("skeleton_animation_set", F_Zero, 1);
    Function_Add("skeleton_animation_set_ext", F_MinusOne, 2);
    Function_Add("skeleton_animation_get", F_NoText, 0);
    Function_Add("skeleton_animation_get_ext", F_NoText, 1);
    Function_Add("skeleton_animation_mix", F_SkeletonAnimationMix, 3);
    Function_Add("skeleton_animation_clear", F_Zero, 1);
    Function_Add("skeleton_animation_get_duration", F_Zero, 1);
    Function_Add("skeleton_animation_get_frames", F_Zero, 1);
    Function_Add("skeleton_animation_get_frame", F_MinusOne, 1);
    Function_Add("skeleton_animation_set_frame", F_Zero, 2);
    Function_Add("skeleton_get_minmax", F_SkeletonGetMinMax, 0);
    Function_Add("skeleton_get_num_bounds", F_Zero, 0);
    Function_Add("skeleton_get_bounds", F_SkeletonGetBounds, 1);
    Function_Add("skeleton_find_slot", F_SkeletonFindSlot, 3);
    // Attachments, skins, slots and bones.
    Function_Add("skeleton_attachment_set", F_MinusOne, 2);
    Function_Add("skeleton_attachment_get", F_NoText, 2);
    Function_Add("skeleton_attachment_create", F_MinusOne, 8);
    Function_Add("skeleton_attachment_create_colour", F_MinusOne, 10);
    Function_Add("skeleton_attachment_create_color", F_MinusOne, 10);
    Function_Add("skeleton_skin_set", F_MinusOne, 2);
    Function_Add("skeleton_skin_get", F_NoText, 2);
    Function_Add("skeleton_collision_draw_set", F_MinusOne, 1);
    Function_Add("skeleton_bone_data_get", F_MinusOne, 2);
    Function_Add("skeleton_bone_data_set", F_MinusOne, 2);
    Function_Add("skeleton_bone_state_get", F_MinusOne, 2);
    Function_Add("skeleton_bone_state_set", F_MinusOne, 2);
    Function_Add("skeleton_slot_colour_set", F_MinusOne, 3);
    Function_Add("skeleton_slot_color_set", F_MinusOne, 3);
    Function_Add("skeleton_slot_colour_get", F_MinusOne, 1);
    Function_Add("skeleton_slot_color_get", F_MinusOne, 1);
    Function_Add("skeleton_slot_alpha_get", F_MinusOne, 1);
    Function_Add("skeleton_slot_data_instance", F_SkeletonSlotDataInstance, 1);
    // Drawing and names.
    Function_Add("draw_skeleton", F_MinusOne, 11);
    Function_Add("draw_skeleton_time", F_MinusOne, 11);
    Function_Add("draw_skeleton_instance", F_DrawSkeletonInstance, 4);
    Function_Add("draw_skeleton_collision", F_MinusOne, 9);
    Function_Add("draw_enable_skeleton_blendmodes", F_DrawEnableSkeletonBlendmodes, 1);
    Function_Add("draw_get_enable_skeleton_blendmodes", F_DrawGetEnableSkeletonBlendmodes, 0);
    Function_Add("skeleton_animation_list", F_SkeletonAnimationList, 2);
    Function_Add("skeleton_skin_list", F_SkeletonSkinList, 2);
    Function_Add("skeleton_bone_list", F_SkeletonBoneList, 2);
    Function_Add("skeleton_slot_list", F_SkeletonSlotList, 2);
    Function_Add("skeleton_slot_data", F_SkeletonSlotData, 2);
}
