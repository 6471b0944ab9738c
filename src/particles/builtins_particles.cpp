// The particle builtins: types, systems, particles, emitters and the built-in
// effects, each a thin handler over one particle operation. Handlers do not
// check their argument counts; the registered counts are what callers obey.
#include "particles/particle_internal.h"
#include "particles/particles.h"
#include "rooms/rooms.h"
#include "runtime/runtime.h"
#include "script/coercion.h"
#include "script/function_table.h"
#include "script/script.h"
#include "script/value.h"

namespace {

// Turns script calls into calls on the particle operations: a handler reads its arguments by
// position, converts them with the script coercions and forwards them in the order the operation
// expects. Handlers with an answer write it through SetReal, which first releases whatever the
// result slot holds so that nothing leaks; the others leave the slot as it was. No state is kept
// here, since types, systems and emitters are named by integer index in the arguments.
// Particle_RegisterFunctions binds the handlers to their script names, and its counts must cover
// the highest argument index a handler reads.
inline void SetReal(RValue* result, double d) {
    if (RValue_KindNeedsRelease(result->kind)) RValue_Free(result);
    RValue_SetReal(result, d);
}
// Truth values go back to scripts as the reals 1 and 0, through the same release of the old
// result.
inline void SetBool(RValue* result, bool b) { SetReal(result, b ? 1.0 : 0.0); }

// These three readers convert argument i without checking that it was passed, so a handler may
// only use indices below its registered count or test argc first.
inline int32_t I(RValue* args, int i) { return ZVGetInt32(args, i); }
inline float F(RValue* args, int i) { return ZVGetFloat(args, i); }
inline bool B(RValue* args, int i) { return ZVGetBool(args, i); }

// Gives the handlers the one signature that Function_Add is handed. The two instances stay unnamed
// because no particle builtin depends on who calls it, and the unused marks cover handlers that
// ignore the result, argc or the arguments.
#define ZV_PART_HANDLER(name)                                                                          \
    void name([[maybe_unused]] RValue* result, CInstance*, CInstance*, [[maybe_unused]] int argc, \
              [[maybe_unused]] RValue* args)

// ------------------------------------------------------------------ types

ZV_PART_HANDLER(F_PartTypeCreate) {
    SetReal(result, ParticleType_Create());
}
ZV_PART_HANDLER(F_PartTypeDestroy) { ParticleType_Destroy(I(args, 0)); }
ZV_PART_HANDLER(F_PartTypeExists) { SetBool(result, ParticleType_Exists(I(args, 0))); }
ZV_PART_HANDLER(F_PartTypeClear) { ParticleType_Clear(I(args, 0)); }
ZV_PART_HANDLER(F_PartTypeShape) { ParticleType_Shape(I(args, 0), I(args, 1)); }
ZV_PART_HANDLER(F_PartTypeSprite) {
    ParticleType_Sprite(I(args, 0), I(args, 1), B(args, 2), B(args, 3), B(args, 4));
}
ZV_PART_HANDLER(F_PartTypeSize) {
    ParticleType_Size(I(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4));
}
ZV_PART_HANDLER(F_PartTypeScale) { ParticleType_Scale(I(args, 0), F(args, 1), F(args, 2)); }
ZV_PART_HANDLER(F_PartTypeLife) { ParticleType_Life(I(args, 0), I(args, 1), I(args, 2)); }
ZV_PART_HANDLER(F_PartTypeStep) { ParticleType_Step(I(args, 0), I(args, 1), I(args, 2)); }
ZV_PART_HANDLER(F_PartTypeDeath) { ParticleType_Death(I(args, 0), I(args, 1), I(args, 2)); }
ZV_PART_HANDLER(F_PartTypeSpeed) {
    ParticleType_Speed(I(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4));
}
ZV_PART_HANDLER(F_PartTypeDirection) {
    ParticleType_Direction(I(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4));
}
ZV_PART_HANDLER(F_PartTypeOrientation) {
    // Five numbers follow the usual float conversion, but the last argument is a flag, read as a
    // truth value.
    ParticleType_Orientation(I(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), B(args, 5));
}
ZV_PART_HANDLER(F_PartTypeGravity) {
    ParticleType_Gravity(I(args, 0), F(args, 1), F(args, 2));
}
ZV_PART_HANDLER(F_PartTypeColorMix) {
    ParticleType_ColorMix(I(args, 0), I(args, 1), I(args, 2));
}
ZV_PART_HANDLER(F_PartTypeColorRGB) {
    // Six integers follow the type index, which is why both spellings are registered with 7
    // arguments.
    ParticleType_ColorRGB(I(args, 0), I(args, 1), I(args, 2), I(args, 3), I(args, 4), I(args, 5), I(args, 6));
}
ZV_PART_HANDLER(F_PartTypeColorHSV) {
    ParticleType_ColorHSV(I(args, 0), I(args, 1), I(args, 2), I(args, 3), I(args, 4), I(args, 5), I(args, 6));
}
ZV_PART_HANDLER(F_PartTypeColor1) { ParticleType_Color1(I(args, 0), I(args, 1)); }
ZV_PART_HANDLER(F_PartTypeColor2) {
    ParticleType_Color2(I(args, 0), I(args, 1), I(args, 2));
}
ZV_PART_HANDLER(F_PartTypeColor3) {
    ParticleType_Color3(I(args, 0), I(args, 1), I(args, 2), I(args, 3));
}
ZV_PART_HANDLER(F_PartTypeAlpha1) { ParticleType_Alpha1(I(args, 0), F(args, 1)); }
ZV_PART_HANDLER(F_PartTypeAlpha2) {
    ParticleType_Alpha2(I(args, 0), F(args, 1), F(args, 2));
}
ZV_PART_HANDLER(F_PartTypeAlpha3) {
    ParticleType_Alpha3(I(args, 0), F(args, 1), F(args, 2), F(args, 3));
}
ZV_PART_HANDLER(F_PartTypeBlend) { ParticleType_Blend(I(args, 0), B(args, 1)); }

// ------------------------------------------------------------------ systems

ZV_PART_HANDLER(F_PartSystemCreate) {
    // The -1 stands where F_PartSystemCreateLayer passes a layer id, so no layer is named. The
    // true fills the flag that the layer variant takes from its second argument.
    SetReal(result, ParticleSystem_Create(-1, true));
}
ZV_PART_HANDLER(F_PartSystemDestroy) { ParticleSystem_Destroy(I(args, 0)); }
ZV_PART_HANDLER(F_PartSystemExists) { SetBool(result, ParticleSystem_Exists(I(args, 0))); }
ZV_PART_HANDLER(F_PartSystemClear) { ParticleSystem_Clear(I(args, 0)); }
ZV_PART_HANDLER(F_PartSystemDrawOrder) {
    ParticleSystem_DrawOrder(I(args, 0), B(args, 1));
}
ZV_PART_HANDLER(F_PartSystemDepth) { ParticleSystem_Depth(I(args, 0), F(args, 1)); }
ZV_PART_HANDLER(F_PartSystemPosition) {
    ParticleSystem_Position(I(args, 0), F(args, 1), F(args, 2));
}
ZV_PART_HANDLER(F_PartSystemAutomaticUpdate) {
    ParticleSystem_AutomaticUpdate(I(args, 0), B(args, 1));
}
ZV_PART_HANDLER(F_PartSystemAutomaticDraw) {
    ParticleSystem_AutomaticDraw(I(args, 0), B(args, 1));
}
ZV_PART_HANDLER(F_PartSystemUpdate) { ParticleSystem_Update(I(args, 0)); }
// Calls ParticleSystem_Draw directly, not ParticleSystem_DrawIfAutomatic, so a script can draw a
// system whose automatic drawing is switched off.
ZV_PART_HANDLER(F_PartSystemDrawit) { ParticleSystem_Draw(I(args, 0)); }

// The layer named by a string argument (case-insensitive) or by an id, in
// the room layer functions act on; null when there is none.
CLayer* LayerArgument(RValue* args, int i) {
    // Both lookups search this room, so without one the answer is null before the argument is even
    // looked at.
    CRoom* room = CLayerManager::GetTargetRoom();
    if (!room) return nullptr;
    // The kind of the value decides, not its content: the string "5" is looked up as a layer name,
    // while the number 5 is looked up as an id.
    if (RValue_Kind(&args[i]) == VALUE_STRING) return Room_GetLayerFromName(room, ZVGetString(args, i));
    return Room_GetLayerFromID(room, I(args, i));
}

ZV_PART_HANDLER(F_PartSystemCreateLayer) {
    // argc is tested before the argument is touched, so a call without arguments ends the same way
    // as one that names an unknown layer.
    CLayer* layer = argc > 0 ? LayerArgument(args, 0) : nullptr;
    if (!layer) {
        // A negative index is never a system, because Particle_GetSystem rejects it, so scripts
        // can tell this failure from a real result.
        SetReal(result, -1);
        return;
    }
    // A missing second argument counts as false here, whereas F_PartSystemCreate passes true for
    // the same flag.
    SetReal(result, ParticleSystem_Create(Layer_GetId(layer), argc >= 2 && B(args, 1)));
}
ZV_PART_HANDLER(F_PartSystemGetLayer) { SetReal(result, ParticleSystem_GetLayer(I(args, 0))); }
ZV_PART_HANDLER(F_PartSystemLayer) {
    // Set before any early exit and not changed later: the result is -1 on every path, also after
    // ParticleSystem_SetLayer has run, so it says nothing about success.
    SetReal(result, -1);
    if (argc < 2) return;
    // An unknown layer makes no call at all, which leaves the system on the layer it had.
    if (CLayer* layer = LayerArgument(args, 1)) ParticleSystem_SetLayer(I(args, 0), Layer_GetId(layer));
}

// ------------------------------------------------------------------ particles

ZV_PART_HANDLER(F_PartParticlesCreate) {
    // Scripts give the position before the type and count, but the operation wants it last, so the
    // arguments are regrouped: (0, 100, 50, 7, 10) is forwarded as system 0, type 7, count 10, x
    // 100, y 50.
    ParticleSystem_Particles_Create(I(args, 0), I(args, 3), I(args, 4), F(args, 1), F(args, 2));
}
ZV_PART_HANDLER(F_PartParticlesCreateColour) {
    // Regrouped like F_PartParticlesCreate, with the colour between the type and the count.
    ParticleSystem_Particles_CreateColour(I(args, 0), I(args, 3), I(args, 4), I(args, 5), F(args, 1), F(args, 2));
}
ZV_PART_HANDLER(F_PartParticlesClear) { ParticleSystem_ClearParticles(I(args, 0)); }
ZV_PART_HANDLER(F_PartParticlesCount) { SetReal(result, ParticleSystem_ParticleCount(I(args, 0))); }

// ------------------------------------------------------------------ emitters

ZV_PART_HANDLER(F_PartEmitterCreate) { SetReal(result, ParticleEmitter_Create(I(args, 0))); }
// An emitter index is a slot inside one system's own array, so the system index must always come
// with it; the same emitter number under another system is a different emitter.
ZV_PART_HANDLER(F_PartEmitterDestroy) { ParticleEmitter_Destroy(I(args, 0), I(args, 1)); }
ZV_PART_HANDLER(F_PartEmitterDestroyAll) { ParticleEmitter_DestroyAll(I(args, 0)); }
ZV_PART_HANDLER(F_PartEmitterExists) { SetBool(result, ParticleEmitter_Exists(I(args, 0), I(args, 1))); }
ZV_PART_HANDLER(F_PartEmitterClear) { ParticleEmitter_Clear(I(args, 0), I(args, 1)); }
ZV_PART_HANDLER(F_PartEmitterRegion) {
    // The order is passed on unchanged, unlike in particle creation. Arguments 2 to 5 stay
    // fractional, while 6 and 7 are converted to integers.
    ParticleEmitter_Region(I(args, 0), I(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), I(args, 6),
                           I(args, 7));
}
ZV_PART_HANDLER(F_PartEmitterBurst) {
    ParticleEmitter_Burst(I(args, 0), I(args, 1), I(args, 2), I(args, 3));
}
ZV_PART_HANDLER(F_PartEmitterStream) {
    ParticleEmitter_Stream(I(args, 0), I(args, 1), I(args, 2), I(args, 3));
}

// ------------------------------------------------------------------ effects

ZV_PART_HANDLER(F_EffectCreateBelow) {
    // The flag chooses the system behind the instances. Scripts pass kind, x, y, size, colour, so
    // (0, 100, 50, 2, 255) becomes kind 0, size 2, colour 255 at 100, 50: a large explosion.
    Effect_Create(true, I(args, 0), I(args, 3), I(args, 4), F(args, 1), F(args, 2));
}
ZV_PART_HANDLER(F_EffectCreateAbove) {
    Effect_Create(false, I(args, 0), I(args, 3), I(args, 4), F(args, 1), F(args, 2));
}
ZV_PART_HANDLER(F_EffectClear) { Effect_Clear(); }

#undef ZV_PART_HANDLER

}  // namespace

// When a handler starts to read another argument, raise its count here in every row that names it.
// F_PartEmitterRegion reads up to args[7], for example, and so is registered with 8.
void Particle_RegisterFunctions() {
    Function_Add("part_type_create", F_PartTypeCreate, 0);
    Function_Add("part_type_destroy", F_PartTypeDestroy, 1);
    Function_Add("part_type_exists", F_PartTypeExists, 1);
    Function_Add("part_type_clear", F_PartTypeClear, 1);
    Function_Add("part_type_shape", F_PartTypeShape, 2);
    Function_Add("part_type_sprite", F_PartTypeSprite, 5);
    Function_Add("part_type_size", F_PartTypeSize, 5);
    Function_Add("part_type_scale", F_PartTypeScale, 3);
    Function_Add("part_type_life", F_PartTypeLife, 3);
    Function_Add("part_type_step", F_PartTypeStep, 3);
    Function_Add("part_type_death", F_PartTypeDeath, 3);
    Function_Add("part_type_speed", F_PartTypeSpeed, 5);
    Function_Add("part_type_direction", F_PartTypeDirection, 5);
    Function_Add("part_type_orientation", F_PartTypeOrientation, 6);
    Function_Add("part_type_gravity", F_PartTypeGravity, 3);
    // Names with both spellings share one handler, so the two rows must carry the same count.
    Function_Add("part_type_color_mix", F_PartTypeColorMix, 3);
    Function_Add("part_type_colour_mix", F_PartTypeColorMix, 3);
    Function_Add("part_type_color_rgb", F_PartTypeColorRGB, 7);
    Function_Add("part_type_colour_rgb", F_PartTypeColorRGB, 7);
    Function_Add("part_type_color_hsv", F_PartTypeColorHSV, 7);
    Function_Add("part_type_colour_hsv", F_PartTypeColorHSV, 7);
    Function_Add("part_type_color1", F_PartTypeColor1, 2);
    Function_Add("part_type_colour1", F_PartTypeColor1, 2);
    Function_Add("part_type_color2", F_PartTypeColor2, 3);
    Function_Add("part_type_colour2", F_PartTypeColor2, 3);
    Function_Add("part_type_color3", F_PartTypeColor3, 4);
    Function_Add("part_type_colour3", F_PartTypeColor3, 4);
    // Without a digit the name means the three-colour form, so it needs the same 4 arguments as
    // part_type_color3.
    Function_Add("part_type_color", F_PartTypeColor3, 4);
    Function_Add("part_type_colour", F_PartTypeColor3, 4);
    Function_Add("part_type_alpha1", F_PartTypeAlpha1, 2);
    Function_Add("part_type_alpha2", F_PartTypeAlpha2, 3);
    Function_Add("part_type_alpha3", F_PartTypeAlpha3, 4);
    // As with the colours, the plain name is the three-value form.
    Function_Add("part_type_alpha", F_PartTypeAlpha3, 4);
    Function_Add("part_type_blend", F_PartTypeBlend, 2);
    Function_Add("part_system_create", F_PartSystemCreate, 0);
    Function_Add("part_system_destroy", F_PartSystemDestroy, 1);
    Function_Add("part_system_exists", F_PartSystemExists, 1);
    Function_Add("part_system_clear", F_PartSystemClear, 1);
    Function_Add("part_system_draw_order", F_PartSystemDrawOrder, 2);
    Function_Add("part_system_depth", F_PartSystemDepth, 2);
    Function_Add("part_system_position", F_PartSystemPosition, 3);
    Function_Add("part_system_automatic_update", F_PartSystemAutomaticUpdate, 2);
    Function_Add("part_system_automatic_draw", F_PartSystemAutomaticDraw, 2);
    Function_Add("part_system_update", F_PartSystemUpdate, 1);
    Function_Add("part_system_drawit", F_PartSystemDrawit, 1);
    // The layer builtins exist only for games whose rooms have layers.
    if (Game_LayerEra) {
        Function_Add("part_system_create_layer", F_PartSystemCreateLayer, 2);
        Function_Add("part_system_get_layer", F_PartSystemGetLayer, 1);
        Function_Add("part_system_layer", F_PartSystemLayer, 2);
    }
    Function_Add("part_particles_create", F_PartParticlesCreate, 5);
    Function_Add("part_particles_create_color", F_PartParticlesCreateColour, 6);
    Function_Add("part_particles_create_colour", F_PartParticlesCreateColour, 6);
    Function_Add("part_particles_clear", F_PartParticlesClear, 1);
    Function_Add("part_particles_count", F_PartParticlesCount, 1);
    Function_Add("part_emitter_create", F_PartEmitterCreate, 1);
    Function_Add("part_emitter_destroy", F_PartEmitterDestroy, 2);
    Function_Add("part_emitter_destroy_all", F_PartEmitterDestroyAll, 1);
    Function_Add("part_emitter_exists", F_PartEmitterExists, 2);
    Function_Add("part_emitter_clear", F_PartEmitterClear, 2);
    Function_Add("part_emitter_region", F_PartEmitterRegion, 8);
    Function_Add("part_emitter_burst", F_PartEmitterBurst, 4);
    Function_Add("part_emitter_stream", F_PartEmitterStream, 4);
    Function_Add("effect_create_below", F_EffectCreateBelow, 5);
    Function_Add("effect_create_above", F_EffectCreateAbove, 5);
    Function_Add("effect_clear", F_EffectClear, 0);
}
