// The core layer builtins (finding layers, their settings, creation and
// destruction, instances on a layer), the target room, the layer queries and
// the forced draw depth, and the registrar of the whole layer family.
#include <cmath>
#include <cstdio>
#include <strings.h>

#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "objects/instance.h"
#include "objects/object.h"
#include "objects/objects.h"
#include "rooms/builtins_layer.h"
#include "rooms/layer.h"
#include "rooms/room.h"
#include "rooms/rooms.h"
#include "script/array.h"
#include "script/coercion.h"
#include "script/function_table.h"
#include "script/script.h"
#include "script/value.h"

using namespace layerbi;

// ---------------------------------------------------------------- shared

bool layerbi::CountIs(int argc, int want, const char* name) {
    // Exact match only. The message is built in a fixed buffer, and snprintf would cut an overlong
    // name short rather than write past its end.
    if (argc == want) return true;
    char text[160];
    snprintf(text, sizeof text, "%s() - wrong number of arguments", name);
    Report(text);
    return false;
}

void layerbi::Report(const char* text) { Error_Show(text, false); }

// Lets a script name a layer either way: a string is looked up by name, and any other kind is
// converted to an integer id. The string "7" therefore means the layer called 7, not the layer
// with id 7. Null means not found, and the callers handle it.
CLayer* layerbi::LayerArg(CRoom* room, RValue* args, int i) {
    if (RValue_Kind(&args[i]) == VALUE_STRING) return Room_GetLayerFromName(room, ZVGetString(args, i));
    return Room_GetLayerFromID(room, ZVGetInt32(args, i));
}

// An element of the wrong kind is treated just like a missing one. Callers rely on this before
// casting the element to the type that belongs to the kind.
CLayerElement* layerbi::ElementArg(CRoom* room, RValue* args, int i, uint32_t kind) {
    CLayerElement* e = CLayerManager::GetElementFromID(room, ZVGetInt32(args, i), nullptr);
    return e && e->m_kind == kind ? e : nullptr;
}

// Builds a script array of reals from a plain buffer, which stays the caller's to free. The
// previous result is released first. A count of 0 gives an array with nothing stored in it, and in
// that case values may be null because it is never read.
void layerbi::NumberArray(RValue* result, const double* values, int count) {
    if (RValue_KindNeedsRelease(result->kind)) RValue_Free(result);
    result->flags = 0;
    result->kind = VALUE_ARRAY;
    result->arr = RefArray_Create(result);
    if (count <= 0 || !result->arr) return;
    // The last index is requested before filling, so with three values index 2 comes first and
    // then 0, 1 and 2 are stored. A null answer ends the call before any value is written.
    if (!Array_GetElementForWrite(result, count - 1)) return;
    for (int i = 0; i < count; ++i) {
        RValue element;
        element.flags = 0;
        RValue_SetReal(&element, values[i]);
        Array_SetValue(result, &element, i);
    }
}

namespace {

using R = RValue;
using I = CInstance;

// The room that the layer builtins work on. It is fetched anew on each call because a script can
// change the target between calls, and callers that need a room test it for null.
CRoom* Target() { return CLayerManager::GetTargetRoom(); }

// A layer argument 0 of a builtin that takes `want` arguments; null after
// the count report or when the layer is not found.
CLayer* CountedLayer(R* result, double preset, int argc, R* args, int want, const char* name) {
    // The preset is stored before the count check, so a wrong count and a missing layer both
    // return it. Null covers both cases; callers that print their own not-found line test argc
    // again so that a wrong count is not reported twice.
    RValue_SetReal(result, preset);
    if (!CountIs(argc, want, name)) return nullptr;
    return LayerArg(Target(), args, 0);
}

// ---------------------------------------------------------------- core

void F_LayerGetId(R* result, I*, I*, int argc, R* args) {
    // Unlike LayerArg, this looks up by name only and does not accept an id. No message is printed
    // when the room, the name or the layer is missing; -1 is the only sign.
    RValue_SetReal(result, -1);
    if (!CountIs(argc, 1, "layer_get_id")) return;
    CRoom* room = Target();
    const char* name = ZVGetString(args, 0);
    if (!room || !name) return;
    if (CLayer* l = Room_GetLayerFromName(room, name)) RValue_SetReal(result, l->m_id);
}

// Answers with an array because several layers can share a depth. A wrong count or no match gives
// a one-element array holding -1, so scripts can index the result in those cases too. Dynamic
// layers are left out.
void F_LayerGetIdAtDepth(R* result, I*, I*, int argc, R* args) {
    const double none = -1;
    CRoom* room = Target();
    if (argc != 1) {
        Report("layer_get_id_at_depth() - takes a single argument");
        NumberArray(result, &none, 1);
        return;
    }
    RoomLayerSet* set = Layer_Set(room, false);
    const int32_t depth = ZVGetInt32(args, 0);
    int n = 0;
    for (CLayer* l = set ? set->first : nullptr; l; l = l->m_next)
        if (!l->m_dynamic && l->m_depth == depth) ++n;
    if (n == 0) {
        NumberArray(result, &none, 1);
        return;
    }
    // The first pass counted the matches and the second fills the buffer, so both must use the
    // same filter or ids would overrun. With depths 100, 200 and 100, asking for 100 gives n = 2
    // and the ids in list order.
    double* ids = static_cast<double*>(ZV_ALLOC(sizeof(double) * static_cast<uint64_t>(n), false));
    if (!ids) return;
    int k = 0;
    for (CLayer* l = set->first; l; l = l->m_next)
        if (!l->m_dynamic && l->m_depth == depth) ids[k++] = l->m_id;
    NumberArray(result, ids, n);
    ZV_FREE(ids);
}

// A layer whose depth is -1 returns the same number as a missing layer; only the console line
// tells them apart.
void F_LayerGetDepth(R* result, I*, I*, int argc, R* args) {
    RValue_SetReal(result, -1);
    if (!CountIs(argc, 1, "layer_get_depth")) return;
    CLayer* l = LayerArg(Target(), args, 0);
    if (!l) {
        MainConsole->Output("layer_get_depth() - layer not found in current room\n");
        return;
    }
    RValue_SetReal(result, l->m_depth);
}

void F_LayerCreate(R* result, I*, I*, int argc, R* args) {
    RValue_SetReal(result, -1);
    // The depth is compulsory and the name optional, so this tests a minimum. Arguments after the
    // second are ignored.
    if (argc < 1) {
        Report("layer_create() - must have at least 1 argument");
        return;
    }
    CRoom* room = Target();
    const int32_t depth = ZVGetInt32(args, 0);
    const char* name = argc >= 2 ? ZVGetString(args, 1) : nullptr;
    CLayer* l = CLayerManager::AddLayer(room, depth, name);
    if (!l) return;
    // A layer left without a name gets one made from its id in hexadecimal: id 26 becomes
    // _layer_1a. The seven fixed characters, up to eight digits and the terminator fill the
    // 16-byte buffer exactly, so a longer prefix needs a larger buffer.
    if (!l->m_name) {
        char text[16];
        snprintf(text, sizeof text, "%s_%x", "_layer", static_cast<unsigned>(l->m_id));
        CLayerManager::SetLayerName(l, text);
    }
    RValue_SetReal(result, l->m_id);
}

void F_LayerDestroy(R* result, I*, I*, int argc, R* args) {
    CLayer* l = CountedLayer(result, -1, argc, args, 1, "layer_destroy");
    // CountedLayer has already reported a wrong count, so this return keeps the not-found line for
    // calls that really looked for a layer.
    if (argc != 1) return;
    if (!l) {
        MainConsole->Output("layer_destroy() - layer not found in current room\n");
        return;
    }
    CLayerManager::RemoveLayer(Target(), l->m_id);
}

void F_LayerDestroyInstances(R* result, I*, I*, int argc, R* args) {
    RValue_SetReal(result, -1);
    if (argc != 1) {
        Report("layer_destroy_instances() - takes one argument");
        return;
    }
    CRoom* room = Target();
    if (!room) return;
    CLayer* l = LayerArg(room, args, 0);
    if (!l) {
        MainConsole->Output("layer_destroy_instances() - can't find specified layer\n");
        return;
    }
    // The ids first: Destroy events may change the layer while it is walked.
    int32_t n = 0;
    for (CLayerElement* e = l->m_first; e; e = e->m_next)
        if (e->m_kind == kLayerElementInstance) ++n;
    // A layer without instance elements needs no buffer, and the result is -1 here as it is after
    // a successful removal.
    if (n == 0) return;
    int32_t* ids = static_cast<int32_t*>(ZV_ALLOC(sizeof(int32_t) * static_cast<uint64_t>(n), false));
    if (!ids) return;
    int32_t k = 0;
    for (CLayerElement* e = l->m_first; e && k < n; e = e->m_next)
        if (e->m_kind == kLayerElementInstance) ids[k++] = e->m_id;
    // Each id is looked up again across the room instead of keeping pointers. An element that an
    // earlier removal took away is skipped, and one that moved is removed from the layer that
    // holds it now.
    for (int32_t i = 0; i < k; ++i) {
        CLayer* holder = nullptr;
        CLayerElement* e = CLayerManager::GetElementFromID(room, ids[i], &holder);
        if (e && holder) CLayerManager::RemoveElementFromLayer(room, holder, e, true);
    }
    ZV_FREE(ids);
}

// Works in two ways. In the running room it moves a live instance, so the instance's own flag and
// layer id must be kept in step. In another room it only edits the layer's element list, where the
// instance is represented by its id. The result is -1 in both cases.
void F_LayerAddInstance(R* result, I*, I*, int argc, R* args) {
    RValue_SetReal(result, -1);
    if (!CountIs(argc, 2, "layer_add_instance")) return;
    CRoom* room = Target();
    CLayer* layer = LayerArg(room, args, 0);
    if (!layer) {
        Report("layer_add_instance() - could not find specified layer in current room");
        return;
    }
    const int32_t id = ZVGetInt32(args, 1);
    if (room == Run_CurrentRoom) {
        // Negative ids are not looked up and count as not found.
        CInstance* instance = id >= 0 ? Instance_IdMap.Find(id) : nullptr;
        if (!instance) {
            Report("layer_add_instance() - could not find specified instance");
            return;
        }
        // The instance is taken off its old layer before it is added to the new one, so that it
        // does not end up on two.
        if (instance->i_flags & INSTANCE_ON_LAYER) {
            if (CLayer* old = Room_GetLayerFromID(room, instance->i_layerId)) {
                CLayerManager::RemoveInstanceElement(room, old, instance);
            } else {
                // The recorded layer no longer exists, so there is no element to remove. The flag
                // and id are cleared by hand so that the instance does not still claim a place
                // when it is added below.
                instance->i_flags &= ~INSTANCE_ON_LAYER;
                instance->i_layerId = -1;
            }
        }
        CLayerManager::AddInstanceToLayer(room, layer, instance);
        return;
    }
    // For a room that is not running, the set's map from instance id to element shows whether the
    // id is already placed. Any existing element is removed first, so that adding the id again
    // moves it instead of duplicating it.
    RoomLayerSet* set = Layer_Set(room, false);
    auto* found = set ? set->instanceIds.Find(id) : nullptr;
    if (found && found->value && found->value->m_layer)
        CLayerManager::RemoveInstanceElementByID(room, found->value->m_layer, id);
    // RemoveInstanceElementByID may have removed an emptied dynamic layer.
    if (!Room_GetLayerFromID(room, layer->m_id)) return;
    CLayerInstanceElement* e = CLayerManager::GetNewInstanceElement();
    if (!e) return;
    // Two separate ids are stored: the instance id given by the script, and a fresh element id
    // from the shared counter, which is what the element queries look up.
    e->m_instanceId = id;
    e->m_id = Layer_ElementIdCounter++;
    CLayerManager::InsertElement(room, layer, e, false);
}

void F_LayerHasInstance(R* result, I*, I*, int argc, R* args) {
    RValue_SetReal(result, -1);
    if (!CountIs(argc, 2, "layer_has_instance")) return;
    CLayer* layer = LayerArg(Target(), args, 0);
    if (!layer) {
        MainConsole->Output("layer_has_instance() - could not find specified layer in current room\n");
        return;
    }
    const int32_t v = ZVGetInt32(args, 1);
    // One argument serves two purposes, split by value. 100000 and above is taken as an instance
    // id and checked against the instance's own flag and layer id; 99999 and below is taken as an
    // object index and searched for on the layer.
    if (v > 99999) {
        CInstance* instance = Instance_IdMap.Find(v);
        if (!instance) {
            MainConsole->Output("layer_has_instance() - could not find specified instance\n");
            return;
        }
        if ((instance->i_flags & INSTANCE_ON_LAYER) && instance->i_layerId == layer->m_id) RValue_SetReal(result, 1);
        return;
    }
    // The first instance of the object, or of an object that has it as an ancestor, is enough.
    // Elements with no instance attached are skipped. If nothing matches, the result stays -1
    // rather than 0, so scripts should compare it with 1.
    for (CLayerElement* e = layer->m_first; e; e = e->m_next) {
        if (e->m_kind != kLayerElementInstance) continue;
        CInstance* instance = static_cast<CLayerInstanceElement*>(e)->m_instance;
        if (!instance) continue;
        if (instance->i_objectIndex == v || (instance->i_object && instance->i_object->HasAncestor(v))) {
            RValue_SetReal(result, 1);
            return;
        }
    }
}

void F_LayerSetVisible(R* result, I*, I*, int argc, R* args) {
    CLayer* l = CountedLayer(result, -1, argc, args, 2, "layer_set_visible");
    if (argc != 2) return;
    if (!l) {
        MainConsole->Output("layer_set_visible() - could not find specified layer in current room\n");
        return;
    }
    l->m_visible = ZVGetBool(args, 1);
}

void F_LayerGetVisible(R* result, I*, I*, int argc, R* args) {
    // The preset is 0 here, so a missing layer reads as not visible, and the console line is what
    // tells it from a hidden one.
    CLayer* l = CountedLayer(result, 0, argc, args, 1, "layer_get_visible");
    if (argc != 1) return;
    if (!l) {
        MainConsole->Output("layer_get_visible() - could not find specified layer in current room\n");
        return;
    }
    RValue_SetReal(result, l->m_visible ? 1 : 0);
}

void F_LayerExists(R* result, I*, I*, int argc, R* args) {
    // Finding the layer is the whole test. A missing layer gives 0 without a console line, since
    // absence is an ordinary answer here.
    if (CountedLayer(result, 0, argc, args, 1, "layer_exists")) RValue_SetReal(result, 1);
}

// Selects one of the four movement floats, so that one setter and one getter can serve eight
// builtins. VSpeed is reached through the default case of FieldOf; a value added here needs its
// own case or it would be treated as VSpeed.
enum class Field { X, Y, HSpeed, VSpeed };
float* FieldOf(CLayer* l, Field f) {
    switch (f) {
        case Field::X: return &l->m_xOffset;
        case Field::Y: return &l->m_yOffset;
        case Field::HSpeed: return &l->m_hspeed;
        default: return &l->m_vspeed;
    }
}
// Writes through the pointer from FieldOf only when the layer was found. The result is -1 either
// way, and a missing layer is passed over silently.
void SetField(R* result, int argc, R* args, Field f, const char* name) {
    if (CLayer* l = CountedLayer(result, -1, argc, args, 2, name)) *FieldOf(l, f) = ZVGetFloat(args, 1);
}
// Returns 0 for a missing layer, which is also what a layer at rest reports, so layer_exists is
// the way to tell them apart.
void GetField(R* result, int argc, R* args, Field f, const char* name) {
    if (CLayer* l = CountedLayer(result, 0, argc, args, 1, name)) RValue_SetReal(result, *FieldOf(l, f));
}
// In these wrappers the name without get is the setter, and the name passed on is the one shown in
// the wrong-count message. Setting a speed only stores it; the offsets do not change here.
void F_LayerX(R* r, I*, I*, int c, R* a) { SetField(r, c, a, Field::X, "layer_x"); }
void F_LayerY(R* r, I*, I*, int c, R* a) { SetField(r, c, a, Field::Y, "layer_y"); }
void F_LayerHSpeed(R* r, I*, I*, int c, R* a) { SetField(r, c, a, Field::HSpeed, "layer_hspeed"); }
void F_LayerVSpeed(R* r, I*, I*, int c, R* a) { SetField(r, c, a, Field::VSpeed, "layer_vspeed"); }
void F_LayerGetX(R* r, I*, I*, int c, R* a) { GetField(r, c, a, Field::X, "layer_get_x"); }
void F_LayerGetY(R* r, I*, I*, int c, R* a) { GetField(r, c, a, Field::Y, "layer_get_y"); }
void F_LayerGetHSpeed(R* r, I*, I*, int c, R* a) { GetField(r, c, a, Field::HSpeed, "layer_get_hspeed"); }
void F_LayerGetVSpeed(R* r, I*, I*, int c, R* a) { GetField(r, c, a, Field::VSpeed, "layer_get_vspeed"); }

void F_LayerScriptBegin(R* result, I*, I*, int argc, R* args) {
    if (CLayer* l = CountedLayer(result, -1, argc, args, 2, "layer_script_begin")) {
        l->m_beginScript = ZVGetInt32(args, 1);
        // A script id of -1 means no script. Setting any other value also calls
        // Layer_MakeDummyInstance, while clearing the script does not undo that call. The end
        // script follows the same rule.
        if (l->m_beginScript != -1) Layer_MakeDummyInstance();
    }
}
void F_LayerScriptEnd(R* result, I*, I*, int argc, R* args) {
    if (CLayer* l = CountedLayer(result, -1, argc, args, 2, "layer_script_end")) {
        l->m_endScript = ZVGetInt32(args, 1);
        if (l->m_endScript != -1) Layer_MakeDummyInstance();
    }
}
void F_LayerShader(R* result, I*, I*, int argc, R* args) {
    // The shader id is stored as given, without checking that it exists, and no dummy instance is
    // requested for it.
    if (CLayer* l = CountedLayer(result, -1, argc, args, 2, "layer_shader")) l->m_shader = ZVGetInt32(args, 1);
}
void F_LayerGetScriptBegin(R* result, I*, I*, int argc, R* args) {
    if (CLayer* l = CountedLayer(result, -1, argc, args, 1, "layer_get_script_begin"))
        RValue_SetReal(result, l->m_beginScript);
}
void F_LayerGetScriptEnd(R* result, I*, I*, int argc, R* args) {
    if (CLayer* l = CountedLayer(result, -1, argc, args, 1, "layer_get_script_end"))
        RValue_SetReal(result, l->m_endScript);
}
void F_LayerGetShader(R* result, I*, I*, int argc, R* args) {
    if (CLayer* l = CountedLayer(result, -1, argc, args, 1, "layer_get_shader")) RValue_SetReal(result, l->m_shader);
}

// Finds the background through its name: the element must be called the same as its layer and be
// of the background kind. A layer without a name, or with a background under another name, gives
// -1.
void F_LayerBackgroundGetId(R* result, I*, I*, int argc, R* args) {
    CLayer* l = CountedLayer(result, -1, argc, args, 1, "layer_background_get_id");
    if (!l || !l->m_name) return;
    CLayerElement* e = Layer_GetElementFromName(l, l->m_name);
    if (e && e->m_kind == kLayerElementBackground) RValue_SetReal(result, e->m_id);
}

// Searches only the given layer, so a background on a different layer gives 0, as does an element
// of another kind.
void F_LayerBackgroundExists(R* result, I*, I*, int argc, R* args) {
    CLayer* l = CountedLayer(result, 0, argc, args, 2, "layer_background_exists");
    if (!l) return;
    CLayerElement* e = Layer_GetElementFromID(l, ZVGetInt32(args, 1));
    RValue_SetReal(result, e && e->m_kind == kLayerElementBackground ? 1 : 0);
}

// ---------------------------------------------------------------- target room

void F_LayerSetTargetRoom(R*, I*, I*, int argc, R* args) {
    // The id is stored without checking that such a room exists; later layer calls see the change
    // when they ask for the target room. A call without arguments changes nothing.
    if (argc >= 1) Layer_TargetRoom = ZVGetInt32(args, 0);
}
void F_LayerGetTargetRoom(R* result, I*, I*, int, R*) { RValue_SetReal(result, Layer_TargetRoom); }
// Puts back -1, the value that stands for no explicit target. Scripts that set a target should
// call this when done, because the setting is shared by all the layer builtins that use Target.
void F_LayerResetTargetRoom(R*, I*, I*, int, R*) { Layer_TargetRoom = -1; }

// ---------------------------------------------------------------- queries

void F_LayerGetAll(R* result, I*, I*, int argc, R*) {
    RValue_SetReal(result, -1);
    if (argc != 0) {
        Report("layer_get_all() - doesn't take any arguments");
        return;
    }
    CRoom* room = Target();
    if (!room) return;
    RoomLayerSet* set = Layer_Set(room, false);
    int32_t n = 0;
    for (CLayer* l = set ? set->first : nullptr; l; l = l->m_next)
        if (!l->m_dynamic) ++n;
    // The buffer is sized by a first pass that skips dynamic layers, and the second pass must skip
    // them too. With no layers ids stays null, the fill loop does not start, and the script
    // receives an array without elements.
    double* ids = n > 0 ? static_cast<double*>(ZV_ALLOC(sizeof(double) * static_cast<uint64_t>(n), false)) : nullptr;
    int32_t k = 0;
    for (CLayer* l = set && ids ? set->first : nullptr; l; l = l->m_next)
        if (!l->m_dynamic) ids[k++] = l->m_id;
    NumberArray(result, ids, k);
    ZV_FREE(ids);
}

void F_LayerGetAllElements(R* result, I*, I*, int argc, R* args) {
    RValue_SetReal(result, -1);
    if (argc != 1) {
        Report("layer_get_all_elements() - takes one argument");
        return;
    }
    CLayer* l = LayerArg(Target(), args, 0);
    if (!l) {
        MainConsole->Output("layer_get_all_elements() - can't find specified layer\n");
        return;
    }
    const int32_t n = l->m_count;
    double* ids = n > 0 ? static_cast<double*>(ZV_ALLOC(sizeof(double) * static_cast<uint64_t>(n), false)) : nullptr;
    int32_t k = 0;
    // The walk stops at the end of the list or after m_count entries, whichever comes first, so
    // the buffer cannot overflow if the two disagree. The array is built from k, the number really
    // copied. Elements of every kind are included.
    for (CLayerElement* e = ids ? l->m_first : nullptr; e && k < n; e = e->m_next) ids[k++] = e->m_id;
    NumberArray(result, ids, k);
    ZV_FREE(ids);
}

void F_LayerGetName(R* result, I*, I*, int argc, R* args) {
    RValue_SetReal(result, -1);
    if (argc != 1) {
        Report("layer_get_name() - takes a layer name or ID");
        return;
    }
    CLayer* l = LayerArg(Target(), args, 0);
    if (!l) {
        MainConsole->Output("layer_get_name() - can't find specified layer\n");
        return;
    }
    // An existing layer without a name gives an empty string, while a missing layer gives the
    // number -1, so scripts can tell the two apart by type.
    ZVCreateString(result, l->m_name ? l->m_name : "");
}

void F_LayerDepth(R* result, I*, I*, int argc, R* args) {
    RValue_SetReal(result, -1);
    if (argc != 2) {
        Report("layer_depth() - wrong number of parameters");
        return;
    }
    CRoom* room = Target();
    CLayer* l = LayerArg(room, args, 0);
    if (!l) {
        MainConsole->Output("layer_depth() - can't find specified layer\n");
        return;
    }
    const int32_t depth = ZVGetInt32(args, 1);
    // An unchanged depth returns early and so avoids moving the layer and queuing its instances
    // for nothing.
    if (depth == l->m_depth) return;
    CLayerManager::ChangeLayerDepth(room, l, depth, false);
    // Instances keep a depth of their own, so moving the layer is not enough. Each live instance
    // on it gets the new depth and goes on the depth-changed list, which takes it once however
    // often its depth changes.
    for (CLayerElement* e = l->m_first; e; e = e->m_next) {
        if (e->m_kind != kLayerElementInstance) continue;
        CInstance* instance = static_cast<CLayerInstanceElement*>(e)->m_instance;
        if (!instance) continue;
        instance->i_depth = static_cast<float>(depth);
        PendingList_AddOnce(&Run_DepthChangedList, instance);
    }
}

// The element named by argument 0 for the element queries; null after the
// query's own console line.
CLayerElement* QueryElement(const char* name, R* args, CLayer** layer) {
    // Prints different lines for a missing room and a missing element, so callers just return on
    // null. The layer pointer may be null when the caller does not need to know which layer holds
    // the element.
    CRoom* room = Target();
    if (!room) {
        MainConsole->Output("%s() - room is invalid\n", name);
        return nullptr;
    }
    CLayerElement* e = CLayerManager::GetElementFromID(room, ZVGetInt32(args, 0), layer);
    if (!e) MainConsole->Output("%s() - can't find specified element\n", name);
    return e;
}

void F_LayerGetElementLayer(R* result, I*, I*, int argc, R* args) {
    RValue_SetReal(result, -1);
    if (argc != 1) {
        Report("layer_get_element_layer() - takes a single parameter");
        return;
    }
    // Starts as null so that an element found without a holding layer can be recognised and
    // reported separately below.
    CLayer* layer = nullptr;
    if (!QueryElement("layer_get_element_layer", args, &layer)) return;
    if (!layer) {
        MainConsole->Output("layer_get_element_layer() - element is not on a valid layer\n");
        return;
    }
    RValue_SetReal(result, layer->m_id);
}

void F_LayerGetElementType(R* result, I*, I*, int argc, R* args) {
    RValue_SetReal(result, -1);
    if (argc != 1) {
        Report("layer_get_element_type() - takes a single parameter");
        return;
    }
    if (CLayerElement* e = QueryElement("layer_get_element_type", args, nullptr)) RValue_SetReal(result, e->m_kind);
}

// Argument 1 is read as a layer id only; a name is not looked up as it is in the builtins that use
// LayerArg. The element is resolved first, so a bad element is reported before a bad target. The
// result is -1 even after a successful move.
void F_LayerElementMove(R* result, I*, I*, int argc, R* args) {
    RValue_SetReal(result, -1);
    if (argc != 2) {
        Report("layer_element_move() - takes two parameters");
        return;
    }
    CLayerElement* e = QueryElement("layer_element_move", args, nullptr);
    if (!e) return;
    CRoom* room = Target();
    CLayer* target = Room_GetLayerFromID(room, ZVGetInt32(args, 1));
    if (!target) {
        MainConsole->Output("layer_element_move() - can't find target layer\n");
        return;
    }
    CLayerManager::MoveElementToLayer(room, e, target);
}

void F_LayerInstanceGetInstance(R* result, I*, I*, int argc, R* args) {
    // This query presets -4 instead of the usual -1. A wrong count, a missing element and an
    // element that is not an instance all return it, and the last two print nothing.
    RValue_SetReal(result, -4);
    if (!CountIs(argc, 1, "layer_instance_get_instance")) return;
    if (CLayerElement* e = ElementArg(Target(), args, 0, kLayerElementInstance))
        RValue_SetReal(result, static_cast<CLayerInstanceElement*>(e)->m_instanceId);
}

void F_LayerForceDrawDepth(R*, I*, I*, int argc, R* args) {
    if (argc != 2) {
        Report("layer_force_draw_depth() - takes two parameters");
        return;
    }
    // The depth is stored even when forcing is switched off, so layer_get_forced_depth can return
    // a value that is not in force. Scripts need layer_is_draw_depth_forced to know whether it
    // applies.
    Layer_ForceDepth = ZVGetBool(args, 0);
    float depth = static_cast<float>(ZVGetInt32(args, 1));
    // Limits the depth to the range -16000 to 16000: 20000 is stored as 16000 and -16001 as
    // -16000. The argument passes through an integer first, so a fractional part does not survive.
    Layer_ForcedDepth = depth < -16000 ? -16000 : (depth > 16000 ? 16000 : depth);
}
void F_LayerIsDrawDepthForced(R* result, I*, I*, int, R*) { RValue_SetReal(result, Layer_ForceDepth ? 1 : 0); }
void F_LayerGetForcedDepth(R* result, I*, I*, int, R*) { RValue_SetReal(result, Layer_ForcedDepth); }

}  // namespace

// The number agrees with the count each handler checks, except for layer_create, which is listed
// with 2 although its name argument may be left out.
void LayerCore_RegisterFunctions() {
    Function_Add("layer_get_id", F_LayerGetId, 1);
    Function_Add("layer_get_id_at_depth", F_LayerGetIdAtDepth, 1);
    Function_Add("layer_get_depth", F_LayerGetDepth, 1);
    Function_Add("layer_create", F_LayerCreate, 2);
    Function_Add("layer_destroy", F_LayerDestroy, 1);
    Function_Add("layer_destroy_instances", F_LayerDestroyInstances, 1);
    Function_Add("layer_add_instance", F_LayerAddInstance, 2);
    Function_Add("layer_has_instance", F_LayerHasInstance, 2);
    Function_Add("layer_set_visible", F_LayerSetVisible, 2);
    Function_Add("layer_get_visible", F_LayerGetVisible, 1);
    Function_Add("layer_exists", F_LayerExists, 1);
    Function_Add("layer_x", F_LayerX, 2);
    Function_Add("layer_y", F_LayerY, 2);
    Function_Add("layer_get_x", F_LayerGetX, 1);
    Function_Add("layer_get_y", F_LayerGetY, 1);
    Function_Add("layer_hspeed", F_LayerHSpeed, 2);
    Function_Add("layer_vspeed", F_LayerVSpeed, 2);
    Function_Add("layer_get_hspeed", F_LayerGetHSpeed, 1);
    Function_Add("layer_get_vspeed", F_LayerGetVSpeed, 1);
    Function_Add("layer_script_begin", F_LayerScriptBegin, 2);
    Function_Add("layer_script_end", F_LayerScriptEnd, 2);
    Function_Add("layer_shader", F_LayerShader, 2);
    Function_Add("layer_get_script_begin", F_LayerGetScriptBegin, 1);
    Function_Add("layer_get_script_end", F_LayerGetScriptEnd, 1);
    Function_Add("layer_get_shader", F_LayerGetShader, 1);
}

// Kept apart from the core registrar so that Layer_RegisterFunctions can set the order group by
// group. The getter and the reset ignore their arguments, and both are listed with 0.
void LayerTargetRoom_RegisterFunctions() {
    Function_Add("layer_set_target_room", F_LayerSetTargetRoom, 1);
    Function_Add("layer_get_target_room", F_LayerGetTargetRoom, 0);
    Function_Add("layer_reset_target_room", F_LayerResetTargetRoom, 0);
}

void LayerQueries_RegisterFunctions() {
    Function_Add("layer_get_all", F_LayerGetAll, 0);
    Function_Add("layer_get_all_elements", F_LayerGetAllElements, 1);
    Function_Add("layer_get_name", F_LayerGetName, 1);
    Function_Add("layer_depth", F_LayerDepth, 2);
    Function_Add("layer_get_element_layer", F_LayerGetElementLayer, 1);
    Function_Add("layer_get_element_type", F_LayerGetElementType, 1);
    Function_Add("layer_element_move", F_LayerElementMove, 2);
    Function_Add("layer_force_draw_depth", F_LayerForceDrawDepth, 2);
    Function_Add("layer_is_draw_depth_forced", F_LayerIsDrawDepthForced, 0);
    Function_Add("layer_get_forced_depth", F_LayerGetForcedDepth, 0);
}

// Only the two lookups on a layer's background are added here; they go in just before the rest of
// the background builtins.
void LayerBackgroundCore_RegisterFunctions() {
    Function_Add("layer_background_get_id", F_LayerBackgroundGetId, 1);
    Function_Add("layer_background_exists", F_LayerBackgroundExists, 2);
}

// A registrar for a single builtin, so that it can be added last, after the tile group.
void LayerInstanceGet_RegisterFunctions() {
    Function_Add("layer_instance_get_instance", F_LayerInstanceGetInstance, 1);
}

// The whole family in its documented order; the room-editing resource
// builtins ride along.
void Layer_RegisterFunctions() {
    // The order of these calls is the order in which the names reach Function_Add. Tilemaps are
    // split into a first and a remaining group with the tileset aliases between them, so moving
    // one call changes the sequence of the whole family.
    LayerCore_RegisterFunctions();
    LayerTargetRoom_RegisterFunctions();
    LayerQueries_RegisterFunctions();
    LayerBackgroundCore_RegisterFunctions();
    LayerBackground_RegisterFunctions();
    LayerSprite_RegisterFunctions();
    LayerTilemapFirst_RegisterFunctions();
    LayerTilesetAliases_RegisterFunctions();
    LayerTilemapRest_RegisterFunctions();
    LayerTile_RegisterFunctions();
    LayerInstanceGet_RegisterFunctions();
}
