// Background and sprite element builtins, and the activation of every
// instance on a layer.
#include <cstdint>

#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "objects/instance.h"
#include "objects/objects.h"
#include "rooms/builtins_layer.h"
#include "rooms/layer.h"
#include "rooms/room.h"
#include "script/coercion.h"
#include "script/function_table.h"
#include "script/script.h"
#include "script/value.h"

using namespace layerbi;

namespace {

using R = RValue;
using I = CInstance;

// Implements the script functions that create, remove, read and change background and sprite
// elements, and those that switch a layer's instances on or off. Handlers write a default result
// first, check the argument count, resolve a layer or element in the room that Target returns,
// then read or write its fields, so an early return leaves the default standing. Creation fills an
// element and hands it to Place, which draws its id from the shared Layer_ElementIdCounter. Macros
// stamp out the thin property handlers over one setter and one getter per element kind, and the
// two registrars at the end bind handlers to script names.
CRoom* Target() { return CLayerManager::GetTargetRoom(); }

// Creation: the element goes onto the layer; in the running room it is
// readied at once, in a template it waits for the room to start.
int32_t Place(CRoom* room, CLayer* layer, CLayerElement* e) {
    // The id is taken before insertion, so the element is already identifiable when it joins the
    // layer. With the counter at 7, the element gets 7, the counter moves to 8 and the script
    // receives 7.
    e->m_id = Layer_ElementIdCounter++;
    CLayerManager::InsertElement(room, layer, e, false);
    // Setup comes after insertion and is skipped when the element is already marked ready, so it
    // is not set up twice. A target room other than the running one also skips it.
    if (room == Run_CurrentRoom && !e->m_ready) CLayerManager::SetupElement(room, layer, e);
    return e->m_id;
}

// ---------------------------------------------------------------- backgrounds

LayerBackgroundData* Background(R* args) {
    // ElementArg matches both id and kind, which is what makes the downcast on the next line
    // valid.
    CLayerElement* e = ElementArg(Target(), args, 0, kLayerElementBackground);
    // Callers get the data block, not the element, so one null test covers a wrong id, an element
    // of another kind and an element that has no data.
    return e ? static_cast<CLayerBackgroundElement*>(e)->m_data : nullptr;
}

// Builds the element and its data block in full before Place links it in, because Place may set it
// up immediately. The result is the new element id, or -1 when the count is wrong, the layer is
// not found or an allocation fails.
void F_LayerBackgroundCreate(R* result, I*, I*, int argc, R* args) {
    RValue_SetReal(result, -1);
    if (!CountIs(argc, 2, "layer_background_create")) return;
    CRoom* room = Target();
    CLayer* layer = LayerArg(room, args, 0);
    if (!layer) {
        MainConsole->Output("layer_background_create() - could not find specified layer in current room");
        return;
    }
    // Until Place takes it, the element belongs to this function, so a failure from here on has to
    // give it back.
    CLayerBackgroundElement* e = CLayerManager::GetNewBackgroundElement();
    if (!e) return;
    LayerBackgroundData* d = static_cast<LayerBackgroundData*>(ZV_ALLOC(sizeof(LayerBackgroundData), true));
    if (!d) {
        // The element is on no layer yet, so it is returned straight to the manager with
        // FreeElement rather than taken out through RemoveElement.
        CLayerManager::FreeElement(e);
        return;
    }
    // These starting values are what the matching getters report until a setter changes them:
    // visible, not tiled or stretched, scale 1, alpha 1, image index 0 and image speed 1.
    d->visible = true;
    d->foreground = false;
    d->xscale = d->yscale = 1;
    d->stretch = false;
    d->sprite = ZVGetInt32(args, 1);
    d->htiled = d->vtiled = false;
    d->blend = -1;
    d->alpha = 1;
    d->imageIndex = 0;
    d->imageSpeed = 1;
    d->speedType = 0;
    // Attached only once filled in, and before Place, so setup in the running room finds the data
    // complete.
    e->m_data = d;
    RValue_SetReal(result, Place(room, layer, e));
}

// The result stays -1 whether or not an element was removed, so a script cannot tell the two apart
// from it.
void F_LayerBackgroundDestroy(R* result, I*, I*, int argc, R* args) {
    RValue_SetReal(result, -1);
    if (!CountIs(argc, 1, "layer_background_destroy")) return;
    CLayerManager::RemoveElement(Target(), ZVGetInt32(args, 0), true, false);
}

// Selects the field for the shared setter and getter. A new entry needs a case in both switches, a
// macro line for each handler and a registration for each script name.
enum class BgField { Visible, HTiled, VTiled, Stretch, XScale, YScale, Blend, Alpha, Index, Speed, Sprite };

// Common body of the background setters: argument 0 is the element id, argument 1 the new value.
// The result is -1 even after a successful write, and an unknown element is passed over without a
// report.
void SetBackground(R* result, int argc, R* args, BgField f, const char* name) {
    RValue_SetReal(result, -1);
    if (!CountIs(argc, 2, name)) return;
    LayerBackgroundData* d = Background(args);
    if (!d) return;
    // The field decides how argument 1 is converted: flags as bool, scales, alpha, index and speed
    // as float, blend and sprite as a 32-bit integer. No range check is applied, so a negative
    // scale is stored as given.
    switch (f) {
        case BgField::Visible: d->visible = ZVGetBool(args, 1); break;
        case BgField::HTiled: d->htiled = ZVGetBool(args, 1); break;
        case BgField::VTiled: d->vtiled = ZVGetBool(args, 1); break;
        case BgField::Stretch: d->stretch = ZVGetBool(args, 1); break;
        case BgField::XScale: d->xscale = ZVGetFloat(args, 1); break;
        case BgField::YScale: d->yscale = ZVGetFloat(args, 1); break;
        case BgField::Blend: d->blend = ZVGetInt32(args, 1); break;
        case BgField::Alpha: d->alpha = ZVGetFloat(args, 1); break;
        case BgField::Index: d->imageIndex = ZVGetFloat(args, 1); break;
        case BgField::Speed: d->imageSpeed = ZVGetFloat(args, 1); break;
        case BgField::Sprite: d->sprite = ZVGetInt32(args, 1); break;
    }
}

// Common body of the background getters. A missing element gives -1, which can also be a real
// value: an xscale set to -1 reads back as -1 too.
void GetBackground(R* result, int argc, R* args, BgField f, const char* name) {
    RValue_SetReal(result, -1);
    if (!CountIs(argc, 1, name)) return;
    const LayerBackgroundData* d = Background(args);
    if (!d) return;
    double v = -1;
    switch (f) {
        // Flags are handed to scripts as the numbers 1 and 0, so for them a result of -1 can only
        // mean that the read failed.
        case BgField::Visible: v = d->visible ? 1 : 0; break;
        case BgField::HTiled: v = d->htiled ? 1 : 0; break;
        case BgField::VTiled: v = d->vtiled ? 1 : 0; break;
        case BgField::Stretch: v = d->stretch ? 1 : 0; break;
        case BgField::XScale: v = d->xscale; break;
        case BgField::YScale: v = d->yscale; break;
        case BgField::Blend: v = d->blend; break;
        case BgField::Alpha: v = d->alpha; break;
        case BgField::Index: v = d->imageIndex; break;
        case BgField::Speed: v = d->imageSpeed; break;
        case BgField::Sprite: v = d->sprite; break;
    }
    RValue_SetReal(result, v);
}

// Each use defines one handler with the signature Function_Add is given; the two instance
// parameters are unnamed because they are not used. The name string goes only to the argument
// count check, so it should match the name registered below.
#define BG_SET(fn, field, name) \
    void fn(R* r, I*, I*, int c, R* a) { SetBackground(r, c, a, BgField::field, name); }
// The getter twin of BG_SET: the same signature, but one argument is expected and the field value
// becomes the result.
#define BG_GET(fn, field, name) \
    void fn(R* r, I*, I*, int c, R* a) { GetBackground(r, c, a, BgField::field, name); }
// Expands to F_LayerBackgroundVisible, which calls SetBackground with BgField::Visible. The lines
// after it follow the same pattern.
BG_SET(F_LayerBackgroundVisible, Visible, "layer_background_visible")
BG_SET(F_LayerBackgroundHTiled, HTiled, "layer_background_htiled")
BG_SET(F_LayerBackgroundVTiled, VTiled, "layer_background_vtiled")
BG_SET(F_LayerBackgroundStretch, Stretch, "layer_background_stretch")
BG_SET(F_LayerBackgroundXScale, XScale, "layer_background_xscale")
BG_SET(F_LayerBackgroundYScale, YScale, "layer_background_yscale")
BG_SET(F_LayerBackgroundBlend, Blend, "layer_background_blend")
BG_SET(F_LayerBackgroundAlpha, Alpha, "layer_background_alpha")
BG_SET(F_LayerBackgroundIndex, Index, "layer_background_index")
BG_SET(F_LayerBackgroundSpeed, Speed, "layer_background_speed")
BG_SET(F_LayerBackgroundSprite, Sprite, "layer_background_sprite")
BG_GET(F_LayerBackgroundGetVisible, Visible, "layer_background_get_visible")
BG_GET(F_LayerBackgroundGetSprite, Sprite, "layer_background_get_sprite")
BG_GET(F_LayerBackgroundGetHTiled, HTiled, "layer_background_get_htiled")
BG_GET(F_LayerBackgroundGetVTiled, VTiled, "layer_background_get_vtiled")
BG_GET(F_LayerBackgroundGetStretch, Stretch, "layer_background_get_stretch")
BG_GET(F_LayerBackgroundGetXScale, XScale, "layer_background_get_xscale")
BG_GET(F_LayerBackgroundGetYScale, YScale, "layer_background_get_yscale")
BG_GET(F_LayerBackgroundGetBlend, Blend, "layer_background_get_blend")
BG_GET(F_LayerBackgroundGetAlpha, Alpha, "layer_background_get_alpha")
BG_GET(F_LayerBackgroundGetIndex, Index, "layer_background_get_index")
BG_GET(F_LayerBackgroundGetSpeed, Speed, "layer_background_get_speed")
#undef BG_SET
#undef BG_GET

// ---------------------------------------------------------------- sprites

CLayerSpriteElement* Sprite(R* args) {
    // The cast keeps null as null, so callers test this result alone for a bad id or an element of
    // another kind.
    return static_cast<CLayerSpriteElement*>(ElementArg(Target(), args, 0, kLayerElementSprite));
}

// Looks an element up by name within one layer. The name search ignores the kind, which is tested
// afterwards, so a name that resolves to something other than a sprite element gives -1.
void F_LayerSpriteGetId(R* result, I*, I*, int argc, R* args) {
    RValue_SetReal(result, -1);
    if (!CountIs(argc, 2, "layer_sprite_get_id")) return;
    CLayer* layer = LayerArg(Target(), args, 0);
    if (!layer) return;
    CLayerElement* e = Layer_GetElementFromName(layer, ZVGetString(args, 1));
    if (e && e->m_kind == kLayerElementSprite) RValue_SetReal(result, e->m_id);
}

// Answers for one given layer, not the whole room: a sprite element that sits on another layer
// gives 0. The default is 0 rather than -1, so a wrong argument count or a missing layer also
// reads as "no".
void F_LayerSpriteExists(R* result, I*, I*, int argc, R* args) {
    RValue_SetReal(result, 0);
    if (!CountIs(argc, 2, "layer_sprite_exists")) return;
    CLayer* layer = LayerArg(Target(), args, 0);
    if (!layer) return;
    CLayerElement* e = Layer_GetElementFromID(layer, ZVGetInt32(args, 1));
    RValue_SetReal(result, e && e->m_kind == kLayerElementSprite ? 1 : 0);
}

// Script arguments are layer, x, y, sprite. Only position and sprite are set here; the other
// fields keep what GetNewSpriteElement gave them.
void F_LayerSpriteCreate(R* result, I*, I*, int argc, R* args) {
    RValue_SetReal(result, -1);
    if (!CountIs(argc, 4, "layer_sprite_create")) return;
    CRoom* room = Target();
    CLayer* layer = LayerArg(room, args, 0);
    if (!layer) {
        MainConsole->Output("layer_sprite_create() - could not find specified layer in current room\n");
        return;
    }
    CLayerSpriteElement* e = CLayerManager::GetNewSpriteElement();
    if (!e) return;
    // The fields are filled before Place, since in the running room Place sets the element up
    // before returning.
    e->m_sprite = ZVGetInt32(args, 3);
    e->m_x = ZVGetFloat(args, 1);
    e->m_y = ZVGetFloat(args, 2);
    RValue_SetReal(result, Place(room, layer, e));
}

void F_LayerSpriteDestroy(R* result, I*, I*, int argc, R* args) {
    RValue_SetReal(result, -1);
    if (!CountIs(argc, 1, "layer_sprite_destroy")) return;
    CLayerManager::RemoveElement(Target(), ZVGetInt32(args, 0), true, false);
}

// Plays the same part for sprite elements as BgField does for backgrounds, with the same places to
// extend.
enum class SpField { Sprite, Index, Speed, XScale, YScale, Angle, Blend, Alpha, X, Y };

// Works as SetBackground does, except that the fields live in the element itself and not in a
// separate data block. The result remains -1 after a write.
void SetSprite(R* result, int argc, R* args, SpField f, const char* name) {
    RValue_SetReal(result, -1);
    if (!CountIs(argc, 2, name)) return;
    CLayerSpriteElement* s = Sprite(args);
    if (!s) return;
    switch (f) {
        case SpField::Sprite: s->m_sprite = ZVGetInt32(args, 1); break;
        case SpField::Index: s->m_imageIndex = ZVGetFloat(args, 1); break;
        case SpField::Speed: s->m_imageSpeed = ZVGetFloat(args, 1); break;
        case SpField::XScale: s->m_xscale = ZVGetFloat(args, 1); break;
        case SpField::YScale: s->m_yscale = ZVGetFloat(args, 1); break;
        case SpField::Angle: s->m_angle = ZVGetFloat(args, 1); break;
        // The cast keeps all 32 bits, so a script value of -1 is passed on as 0xFFFFFFFF.
        case SpField::Blend: s->m_blend = static_cast<uint32_t>(ZVGetInt32(args, 1)); break;
        case SpField::Alpha: s->m_alpha = ZVGetFloat(args, 1); break;
        case SpField::X: s->m_x = ZVGetFloat(args, 1); break;
        case SpField::Y: s->m_y = ZVGetFloat(args, 1); break;
    }
}

// Reads one field into a double for the script. As with backgrounds, -1 stands for a failed lookup
// but may also be a true value, such as an x position of -1.
void GetSprite(R* result, int argc, R* args, SpField f, const char* name) {
    RValue_SetReal(result, -1);
    if (!CountIs(argc, 1, name)) return;
    const CLayerSpriteElement* s = Sprite(args);
    if (!s) return;
    double v = -1;
    switch (f) {
        case SpField::Sprite: v = s->m_sprite; break;
        case SpField::Index: v = s->m_imageIndex; break;
        case SpField::Speed: v = s->m_imageSpeed; break;
        case SpField::XScale: v = s->m_xscale; break;
        case SpField::YScale: v = s->m_yscale; break;
        case SpField::Angle: v = s->m_angle; break;
        case SpField::Blend: v = s->m_blend; break;
        case SpField::Alpha: v = s->m_alpha; break;
        case SpField::X: v = s->m_x; break;
        case SpField::Y: v = s->m_y; break;
    }
    RValue_SetReal(result, v);
}

// Same scheme as BG_SET, routed to SetSprite; both sprite macros are undefined after their last
// use.
#define SP_SET(fn, field, name) \
    void fn(R* r, I*, I*, int c, R* a) { SetSprite(r, c, a, SpField::field, name); }
#define SP_GET(fn, field, name) \
    void fn(R* r, I*, I*, int c, R* a) { GetSprite(r, c, a, SpField::field, name); }
SP_SET(F_LayerSpriteChange, Sprite, "layer_sprite_change")
SP_SET(F_LayerSpriteIndex, Index, "layer_sprite_index")
SP_SET(F_LayerSpriteSpeed, Speed, "layer_sprite_speed")
SP_SET(F_LayerSpriteXScale, XScale, "layer_sprite_xscale")
SP_SET(F_LayerSpriteYScale, YScale, "layer_sprite_yscale")
SP_SET(F_LayerSpriteAngle, Angle, "layer_sprite_angle")
SP_SET(F_LayerSpriteBlend, Blend, "layer_sprite_blend")
SP_SET(F_LayerSpriteAlpha, Alpha, "layer_sprite_alpha")
SP_SET(F_LayerSpriteX, X, "layer_sprite_x")
SP_SET(F_LayerSpriteY, Y, "layer_sprite_y")
SP_GET(F_LayerSpriteGetSprite, Sprite, "layer_sprite_get_sprite")
SP_GET(F_LayerSpriteGetIndex, Index, "layer_sprite_get_index")
SP_GET(F_LayerSpriteGetSpeed, Speed, "layer_sprite_get_speed")
SP_GET(F_LayerSpriteGetXScale, XScale, "layer_sprite_get_xscale")
SP_GET(F_LayerSpriteGetYScale, YScale, "layer_sprite_get_yscale")
SP_GET(F_LayerSpriteGetAngle, Angle, "layer_sprite_get_angle")
SP_GET(F_LayerSpriteGetBlend, Blend, "layer_sprite_get_blend")
SP_GET(F_LayerSpriteGetAlpha, Alpha, "layer_sprite_get_alpha")
SP_GET(F_LayerSpriteGetX, X, "layer_sprite_get_x")
SP_GET(F_LayerSpriteGetY, Y, "layer_sprite_get_y")
#undef SP_SET
#undef SP_GET

// ---------------------------------------------------------------- activation

// The whole layer is walked: an instance already in the wanted state is
// skipped, not taken as the end of the work (an instance activated or
// deactivated one by one may stand anywhere until the deferred pass).
void SetLayerActivation(R* result, int argc, R* args, bool deactivate, const char* name) {
    // The result is 0 on success and on failure alike; scripts get no count of the instances
    // changed.
    RValue_SetReal(result, 0);
    if (!CountIs(argc, 1, name)) return;
    CLayer* layer = LayerArg(Target(), args, 0);
    if (!layer) return;
    // The next pointer is read after the body has run, so the body must leave the element linked.
    // It only changes the instance's state and queues it, leaving the list as it is.
    for (CLayerElement* e = layer->m_first; e; e = e->m_next) {
        if (e->m_kind != kLayerElementInstance) continue;
        CInstance* instance = static_cast<CLayerInstanceElement*>(e)->m_instance;
        // An element may hold no instance, and the flag test below would dereference null.
        if (!instance) continue;
        // The masked flag is turned into a bool before comparing. When deactivating, an instance
        // with the flag set compares true with true and is skipped; one without it goes on to be
        // changed and queued.
        if (((instance->i_flags & INSTANCE_DEACTIVATED) != 0) == deactivate) continue;
        instance->SetDeactivated(deactivate);
        // Queued for the deferred pass. AddOnce matters because an instance can be switched off
        // and on again before that pass runs, and should then have a single entry.
        PendingList_AddOnce(&Run_ActivationChangedList, instance);
    }
}

// Both activation handlers differ only in the wanted state and in the name used for the count
// report.
void F_InstanceActivateLayer(R* r, I*, I*, int c, R* a) { SetLayerActivation(r, c, a, false, "instance_activate_layer"); }
void F_InstanceDeactivateLayer(R* r, I*, I*, int c, R* a) {
    SetLayerActivation(r, c, a, true, "instance_deactivate_layer");
}

}  // namespace

// The third argument of each entry equals the count its handler checks with CountIs: 2 for create
// and the setters, 1 for destroy and the getters. Change both together.
void LayerBackground_RegisterFunctions() {
    Function_Add("layer_background_create", F_LayerBackgroundCreate, 2);
    Function_Add("layer_background_destroy", F_LayerBackgroundDestroy, 1);
    Function_Add("layer_background_visible", F_LayerBackgroundVisible, 2);
    Function_Add("layer_background_htiled", F_LayerBackgroundHTiled, 2);
    Function_Add("layer_background_vtiled", F_LayerBackgroundVTiled, 2);
    Function_Add("layer_background_stretch", F_LayerBackgroundStretch, 2);
    Function_Add("layer_background_xscale", F_LayerBackgroundXScale, 2);
    Function_Add("layer_background_yscale", F_LayerBackgroundYScale, 2);
    Function_Add("layer_background_blend", F_LayerBackgroundBlend, 2);
    Function_Add("layer_background_alpha", F_LayerBackgroundAlpha, 2);
    Function_Add("layer_background_index", F_LayerBackgroundIndex, 2);
    Function_Add("layer_background_speed", F_LayerBackgroundSpeed, 2);
    Function_Add("layer_background_sprite", F_LayerBackgroundSprite, 2);
    // A second script name for the same handler, so both write the sprite field in the same way.
    Function_Add("layer_background_change", F_LayerBackgroundSprite, 2);
    Function_Add("layer_background_get_visible", F_LayerBackgroundGetVisible, 1);
    Function_Add("layer_background_get_sprite", F_LayerBackgroundGetSprite, 1);
    Function_Add("layer_background_get_htiled", F_LayerBackgroundGetHTiled, 1);
    Function_Add("layer_background_get_vtiled", F_LayerBackgroundGetVTiled, 1);
    Function_Add("layer_background_get_stretch", F_LayerBackgroundGetStretch, 1);
    Function_Add("layer_background_get_xscale", F_LayerBackgroundGetXScale, 1);
    Function_Add("layer_background_get_yscale", F_LayerBackgroundGetYScale, 1);
    Function_Add("layer_background_get_blend", F_LayerBackgroundGetBlend, 1);
    Function_Add("layer_background_get_alpha", F_LayerBackgroundGetAlpha, 1);
    Function_Add("layer_background_get_index", F_LayerBackgroundGetIndex, 1);
    Function_Add("layer_background_get_speed", F_LayerBackgroundGetSpeed, 1);
}

// Counts follow the handlers here too, with 4 for create.
void LayerSprite_RegisterFunctions() {
    Function_Add("layer_sprite_get_id", F_LayerSpriteGetId, 2);
    Function_Add("layer_sprite_exists", F_LayerSpriteExists, 2);
    Function_Add("layer_sprite_create", F_LayerSpriteCreate, 4);
    Function_Add("layer_sprite_destroy", F_LayerSpriteDestroy, 1);
    Function_Add("layer_sprite_change", F_LayerSpriteChange, 2);
    Function_Add("layer_sprite_index", F_LayerSpriteIndex, 2);
    Function_Add("layer_sprite_speed", F_LayerSpriteSpeed, 2);
    Function_Add("layer_sprite_xscale", F_LayerSpriteXScale, 2);
    Function_Add("layer_sprite_yscale", F_LayerSpriteYScale, 2);
    Function_Add("layer_sprite_angle", F_LayerSpriteAngle, 2);
    Function_Add("layer_sprite_blend", F_LayerSpriteBlend, 2);
    Function_Add("layer_sprite_alpha", F_LayerSpriteAlpha, 2);
    Function_Add("layer_sprite_x", F_LayerSpriteX, 2);
    Function_Add("layer_sprite_y", F_LayerSpriteY, 2);
    Function_Add("layer_sprite_get_sprite", F_LayerSpriteGetSprite, 1);
    Function_Add("layer_sprite_get_index", F_LayerSpriteGetIndex, 1);
    Function_Add("layer_sprite_get_speed", F_LayerSpriteGetSpeed, 1);
    Function_Add("layer_sprite_get_xscale", F_LayerSpriteGetXScale, 1);
    Function_Add("layer_sprite_get_yscale", F_LayerSpriteGetYScale, 1);
    Function_Add("layer_sprite_get_angle", F_LayerSpriteGetAngle, 1);
    Function_Add("layer_sprite_get_blend", F_LayerSpriteGetBlend, 1);
    Function_Add("layer_sprite_get_alpha", F_LayerSpriteGetAlpha, 1);
    Function_Add("layer_sprite_get_x", F_LayerSpriteGetX, 1);
    Function_Add("layer_sprite_get_y", F_LayerSpriteGetY, 1);
    // The activation pair has no registrar of its own and is registered with the sprites, so
    // dropping this registrar would also remove these two functions from scripts.
    Function_Add("instance_activate_layer", F_InstanceActivateLayer, 1);
    Function_Add("instance_deactivate_layer", F_InstanceDeactivateLayer, 1);
}
