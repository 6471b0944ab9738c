// Instances on layers: every instance of a running layer-mode room sits on
// one layer through its instance element; its depth picks a dynamic layer
// when nothing else names one, and a depth change moves it (or its own
// dynamic layer) in the deferred pass.
#include <cmath>

#include "foundation/console.h"
#include "objects/instance.h"
#include "objects/objects.h"
#include "rooms/layer.h"
#include "rooms/room.h"
#include "rooms/rooms.h"
#include "runtime/runtime.h"

namespace {

// Ties an instance to a layer from three sides that must change together: the element's pointer to
// the instance, the instance's flag and layer id, and the room's map from instance id to element.
// Placement picks a layer, finds or makes the element, sets these marks and links it; removing an
// instance undoes them and drops a dynamic layer that becomes empty. The on-layer flag is the
// gate: placement ignores an instance that has it, and removing an instance needs it. The Room_
// functions wrap this work, several of them for the current room.
CLayerInstanceElement* InstanceElement(CRoom* room, int32_t id) {
    RoomLayerSet* set = Layer_Set(room, false);
    if (!set) return nullptr;
    auto* found = set->instanceIds.Find(id);
    return found ? found->value : nullptr;
}

// Takes the first dynamic layer at exactly this depth and makes one when none fits. Layers being
// destroyed are passed over, since anything put there would go with them; null comes back if no
// layer can be made.
CLayer* DynamicLayerFor(CRoom* room, int32_t depth, const CLayer* avoid) {
    RoomLayerSet* set = Layer_Set(room, false);
    for (CLayer* l = set ? set->first : nullptr; l; l = l->m_next)
        if (l->m_depth == depth && l->m_dynamic && l != avoid && !l->m_beingDestroyed) return l;
    return CLayerManager::AddDynamicLayer(room, depth);
}

int32_t TruncDepth(float depth) {
    // Written as a negated range test so that NaN, which fails both comparisons, also gives 0;
    // casting such a value would be undefined. In range the fraction is cut toward zero: 99.9
    // gives 99 and -0.5 gives 0.
    if (!(depth > -2147483648.0f && depth < 2147483648.0f)) return 0;
    return static_cast<int32_t>(depth);
}

// Unlinks an instance element and gives it back (its instance-id entry is
// the caller's business).
void DropElement(CRoom* room, CLayer* layer, CLayerInstanceElement* e) {
    RoomLayerSet* set = Layer_Set(room, false);
    if (set) {
        set->elementIds.Delete(e->m_id);
        // GetElementFromID answers from this cached pointer without asking the map, so it must not
        // outlive the record's return to the pool.
        if (set->lastFound == e) set->lastFound = nullptr;
    }
    CLayerManager::UnlinkElement(layer, e);
    CLayerManager::FreeElement(e);
}

}  // namespace

void CLayerManager::AddInstance(CRoom* room, CInstance* instance) {
    if (!room || !instance || !Game_LayerEra || (instance->i_flags & INSTANCE_ON_LAYER)) return;
    if (instance->i_layerId != -1) {
        // A named layer wins over depth. An id that no longer finds a layer falls through to the
        // choice by depth.
        CLayer* layer = Room_GetLayerFromID(room, instance->i_layerId);
        if (layer) {
            AddInstanceToLayer(room, layer, instance);
            return;
        }
    }
    CLayer* layer = DynamicLayerFor(room, TruncDepth(instance->i_depth), nullptr);
    if (layer) AddInstanceToLayer(room, layer, instance);
}

void CLayerManager::AddInstanceToLayer(CRoom* room, CLayer* layer, CInstance* instance) {
    if (!room || !layer || !instance || (instance->i_flags & INSTANCE_ON_LAYER)) return;
    // A layer being destroyed takes no new instance (its Destroy events could
    // otherwise refill it for ever): the instance goes to a dynamic layer.
    if (layer->m_beingDestroyed) {
        layer = DynamicLayerFor(room, layer->m_depth, layer);
        if (!layer) return;
    }
    // An element may already wait with this instance id but no instance, as loaded rooms produce;
    // it is then filled in where it stands. One that already has an instance means a second
    // placement and is refused.
    CLayerInstanceElement* e = InstanceElement(room, instance->i_id);
    const bool found = e != nullptr;
    if (e && e->m_instance) {
        MainConsole->Output("Attempting to add instance %d multiple times to a layer\n", instance->i_id);
        return;
    }
    if (!e) {
        e = GetNewInstanceElement();
        if (!e) return;
        e->m_id = Layer_ElementIdCounter++;
        e->m_instanceId = instance->i_id;
    }
    e->m_instance = instance;
    instance->i_layerId = layer->m_id;
    instance->i_flags |= INSTANCE_ON_LAYER;
    // The layer's depth replaces the instance's own: an instance at 99.9 put on a dynamic layer at
    // 99 ends at 99.
    instance->i_depth = static_cast<float>(layer->m_depth);
    e->m_ready = true;
    const bool deactivated = (instance->i_flags & INSTANCE_DEACTIVATED) != 0;
    if (!found) {
        // A new element of a deactivated instance goes to the end, that of an active one to the
        // front. A reused element is already linked, so it moves just when its instance is
        // deactivated.
        InsertElement(room, layer, e, deactivated);
    } else if (deactivated) {
        UpdateInstanceActivation(room, instance);
    }
}

void CLayerManager::LinkInstanceElement(CRoom* room, CLayer* layer, CLayerInstanceElement* e) {
    if (!e || !layer || e->m_instanceId < 0) return;
    CInstance* instance = Instance_IdMap.Find(e->m_instanceId);
    // With no such instance yet the element stays not ready, so a later SetupElement can try
    // again.
    if (!instance) return;
    // An instance that arrives already on a layer may still have another element there. That one
    // is dropped first, or the instance would sit in two places; the element being linked now is
    // skipped in the search.
    if ((instance->i_flags & INSTANCE_ON_LAYER) && instance->i_layerId != -1) {
        CLayer* old = Room_GetLayerFromID(room, instance->i_layerId);
        if (old) {
            for (CLayerElement* o = old->m_first; o; o = o->m_next) {
                if (o == e || o->m_kind != kLayerElementInstance) continue;
                if (static_cast<CLayerInstanceElement*>(o)->m_instance != instance) continue;
                DropElement(room, old, static_cast<CLayerInstanceElement*>(o));
                break;
            }
        }
    }
    e->m_instance = instance;
    instance->i_layerId = layer->m_id;
    instance->i_flags |= INSTANCE_ON_LAYER;
    e->m_ready = true;
}

// Moves the element within the layer that holds it: to the end for a deactivated instance, to the
// front for an active one.
void CLayerManager::UpdateInstanceActivation(CRoom* room, CInstance* instance) {
    if (!Game_LayerEra || !instance || !(instance->i_flags & INSTANCE_ON_LAYER)) return;
    CLayer* layer = Room_GetLayerFromID(room, instance->i_layerId);
    CLayerInstanceElement* e = InstanceElement(room, instance->i_id);
    if (!layer || !e || !e->m_layer) return;
    CLayer* holder = e->m_layer;
    UnlinkElement(holder, e);
    // UnlinkElement has just lowered the count, but the element stays on this layer, so the count
    // is restored.
    ++holder->m_count;
    const bool deactivated = (instance->i_flags & INSTANCE_DEACTIVATED) != 0;
    CLayerElement* before = deactivated ? nullptr : holder->m_first;
    e->m_next = before;
    if (before) {
        e->m_prev = nullptr;
        before->m_prev = e;
        holder->m_first = e;
    } else {
        e->m_prev = holder->m_last;
        if (holder->m_last) holder->m_last->m_next = e;
        else holder->m_first = e;
        holder->m_last = e;
    }
}

void Room_RemoveInstanceFromLayer(CRoom* room, CInstance* instance) {
    if (!instance || !(instance->i_flags & INSTANCE_ON_LAYER)) return;
    CLayer* layer = Room_GetLayerFromID(room, instance->i_layerId);
    if (layer) {
        CLayerManager::RemoveInstanceElement(room, layer, instance);
    } else {
        instance->i_flags &= ~INSTANCE_ON_LAYER;
        instance->i_layerId = -1;
    }
}

void CLayerManager::RemoveInstanceElement(CRoom* room, CLayer* layer, CInstance* instance) {
    if (!room || !layer || !instance || !(instance->i_flags & INSTANCE_ON_LAYER)) return;
    CLayerInstanceElement* e = InstanceElement(room, instance->i_id);
    if (!e || !e->m_layer) return;
    if (e->m_layer != layer) {
        MainConsole->Output("Layer system integrity compromised, instance %d not on layer %d\n", instance->i_id,
                            layer->m_id);
        return;
    }
    RoomLayerSet* set = Layer_Set(room, false);
    // DropElement leaves this map alone, so the entry has to go here, or later lookups would reach
    // a record that is back in its pool.
    if (set) set->instanceIds.Delete(instance->i_id);
    DropElement(room, layer, e);
    instance->i_flags &= ~INSTANCE_ON_LAYER;
    instance->i_layerId = -1;
    // Comes last because RemoveLayer may return the layer record to its pool.
    if (layer->m_dynamic && layer->m_count == 0) RemoveLayer(room, layer->m_id);
}

// Works from the id alone and touches no instance, so the flag and layer id of an instance that
// still exists stay as they are.
void CLayerManager::RemoveInstanceElementByID(CRoom* room, CLayer* layer, int32_t id) {
    if (!room || !layer || id == -1) return;
    CLayerInstanceElement* e = InstanceElement(room, id);
    if (!e || !e->m_layer) return;
    if (e->m_layer != layer) {
        MainConsole->Output("Layer system integrity compromised, instance %d not on layer %d\n", id, layer->m_id);
        return;
    }
    RoomLayerSet* set = Layer_Set(room, false);
    if (set) set->instanceIds.Delete(id);
    DropElement(room, layer, e);
    if (layer->m_dynamic && layer->m_count == 0) RemoveLayer(room, layer->m_id);
}

void CLayerManager::InstanceDepthChanged(CRoom* room, CInstance* instance) {
    if (!room || !instance || !(instance->i_flags & INSTANCE_ON_LAYER)) return;
    CLayer* layer = Room_GetLayerFromID(room, instance->i_layerId);
    if (!layer) return;
    const int32_t d = TruncDepth(instance->i_depth);
    // Changes within the same whole number do nothing: 100.4 on a layer at 100 truncates to 100.
    if (d == layer->m_depth) return;
    CLayerInstanceElement* e = InstanceElement(room, instance->i_id);
    // A nearby move of a lone instance shifts its dynamic layer instead of replacing it. From
    // depth 100, a change to 110.7 gives d = 110 and a distance of 10.7, so the layer moves; a
    // change to 150 is 50 away, so the instance leaves and is placed anew.
    if (std::fabs(instance->i_depth - static_cast<float>(layer->m_depth)) < 20.0f && layer->m_dynamic &&
        layer->m_count == 1 && e && layer->m_first == e) {
        ChangeLayerDepth(room, layer, d, true);
        return;
    }
    RemoveInstanceElement(room, layer, instance);
    // With -1, AddInstance chooses by the new depth rather than by the old layer.
    instance->i_layerId = -1;
    AddInstance(room, instance);
}

int32_t CLayerManager::GetInstanceLayerID(CRoom* room, int32_t id) {
    CLayerInstanceElement* e = InstanceElement(room, id);
    return e && e->m_layer ? e->m_layer->m_id : -1;
}

// ---------------------------------------------------------------- services

// An instance being deleted never stays linked to an element: only the
// element that holds this very instance goes (a carried copy shares its id
// with the instance it was copied from).
void Room_DetachDeletedInstance(CInstance* instance) {
    CRoom* room = Run_CurrentRoom;
    if (!room || !instance || !(instance->i_flags & INSTANCE_ON_LAYER)) return;
    CLayerInstanceElement* e = InstanceElement(room, instance->i_id);
    if (!e || e->m_instance != instance) return;
    Room_RemoveInstanceFromLayer(room, instance);
}

void Room_PlaceInstanceOnLayer(CRoom* room, CInstance* instance) { CLayerManager::AddInstance(room, instance); }

void Room_PlaceInstanceOnItsElement(CRoom* room, CInstance* instance) {
    if (!Game_LayerEra || !room || !instance) return;
    CLayer* layer = Room_GetLayerFromID(room, CLayerManager::GetInstanceLayerID(room, instance->i_id));
    if (layer) CLayerManager::AddInstanceToLayer(room, layer, instance);
}

void Room_UpdateInstanceActivation(CRoom* room, CInstance* instance) {
    CLayerManager::UpdateInstanceActivation(room, instance);
}

void Room_UpdateInstanceLayerDepth(CInstance* instance) {
    if (Game_LayerEra) CLayerManager::InstanceDepthChanged(Run_CurrentRoom, instance);
}

int32_t Room_InstanceLayerVariable(CInstance* instance) {
    if (!instance || !(instance->i_flags & INSTANCE_ON_LAYER)) return -1;
    CLayer* layer = Room_GetLayerFromID(Run_CurrentRoom, instance->i_layerId);
    // Dynamic layers are reported as -1, the same as no layer.
    return layer && !layer->m_dynamic ? layer->m_id : -1;
}

void Room_SetInstanceLayerVariable(CInstance* instance, int32_t id) {
    if (!instance) return;
    CRoom* room = Run_CurrentRoom;
    Room_RemoveInstanceFromLayer(room, instance);
    // Removal can return early and leave the flag set, and AddInstanceToLayer refuses a flagged
    // instance. The id below is stored even when no layer has it; AddInstance then falls back to
    // depth.
    instance->i_flags &= ~INSTANCE_ON_LAYER;
    instance->i_layerId = id;
    CLayer* layer = Room_GetLayerFromID(room, id);
    if (layer) CLayerManager::AddInstanceToLayer(room, layer, instance);
}

CInstance* Room_AddInstanceOnLayerId(int32_t layerId, int32_t objectIndex, float x, float y, bool* layerFound) {
    CRoom* room = Run_CurrentRoom;
    CLayer* layer = Room_GetLayerFromID(room, layerId);
    *layerFound = layer != nullptr;
    return layer ? Room_AddInstanceOnLayer(room, layer, objectIndex, x, y) : nullptr;
}

CInstance* Room_AddInstanceOnLayerNamed(const char* name, int32_t objectIndex, float x, float y, bool* layerFound) {
    CRoom* room = Run_CurrentRoom;
    CLayer* layer = Room_GetLayerFromName(room, name);
    *layerFound = layer != nullptr;
    return layer ? Room_AddInstanceOnLayer(room, layer, objectIndex, x, y) : nullptr;
}

CInstance* Room_AddInstanceOnLayer(CRoom* room, CLayer* layer, int32_t objectIndex, float x, float y) {
    if (!room || !layer) return nullptr;
    const int32_t id = Room_GetLastInstanceId() + 1;
    Room_SetLastInstanceId(id);
    CInstance* instance = new CInstance(id, objectIndex, true, x, y);
    if (!instance) return nullptr;
    instance->i_depth = static_cast<float>(layer->m_depth);
    instance->CreatePhysicsFixture(room);
    // On the layer first, so the room's own placement leaves it there.
    CLayerManager::AddInstanceToLayer(room, layer, instance);
    room->InsertInstance(instance);
    return instance;
}
