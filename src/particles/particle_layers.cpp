// Particle systems on layers (layer mode): the deferred depth changes, moves
// to another layer, detaching every system at room end (remembering the
// named user layer of each persistent one) and re-attaching the survivors at
// the next room start; and the subsystem's game-start reset and shutdown.
#include "foundation/memory_manager.h"
#include "particles/particle_internal.h"
#include "particles/particles.h"
#include "rooms/rooms.h"
#include "runtime/runtime.h"

namespace {

// System indices whose depth changed, each once, in the order they changed.
int32_t* g_depthList = nullptr;
int32_t g_depthCount = 0;
int32_t g_depthCapacity = 0;

// One entry per system slot between a room end and the next room start: a
// copy of the layer name the system returns to, or null.
char** g_savedNames = nullptr;
int32_t g_savedCount = 0;

void FreeSavedNames() {
    for (int32_t i = 0; i < g_savedCount; ++i) ZV_FREE(g_savedNames[i]);
    ZV_FREE(g_savedNames);
    g_savedNames = nullptr;
    g_savedCount = 0;
}

bool SizeSavedNames(int32_t length) {
    if (length <= g_savedCount) return true;
    void* grown = ZV_REALLOC(g_savedNames, sizeof(char*) * static_cast<size_t>(length));
    if (!grown) return false;
    g_savedNames = static_cast<char**>(grown);
    for (int32_t i = g_savedCount; i < length; ++i) g_savedNames[i] = nullptr;
    g_savedCount = length;
    return true;
}

// Adds a fresh element for the system at its depth on a dynamic layer of
// that depth in the room; the system records the id (-1 on failure).
void AttachAtDepth(CRoom* room, int32_t system, ParticleSystem* s, CLayerParticleElement* element) {
    s->layerElement = -1;
    if (!element) return;
    ParticleElement_SetSystem(element, system);
    const int32_t id =
        CLayerManager::AddNewElementAtDepth(room, Particle_TruncInt(s->depth), ParticleElement_Base(element), true, true);
    if (id == -1) {
        CLayerManager::FreeElement(ParticleElement_Base(element));
        return;
    }
    s->layerElement = id;
}

void RemoveElement(CRoom* room, ParticleSystem* s) {
    if (s->layerElement != -1 && room) CLayerManager::RemoveElement(room, s->layerElement, true, false);
    s->layerElement = -1;
}

}  // namespace

void ParticleSystem_Depth(int32_t system, float depth) {
    ParticleSystem* s = Particle_GetSystem(system);
    if (!s) return;
    s->depth = depth;
    if (!Game_LayerEra) return;
    for (int32_t i = 0; i < g_depthCount; ++i)
        if (g_depthList[i] == system) return;
    if (g_depthCount == g_depthCapacity) {
        const int32_t capacity = g_depthCapacity > 0 ? g_depthCapacity * 2 : 16;
        void* grown = ZV_REALLOC(g_depthList, sizeof(int32_t) * static_cast<size_t>(capacity));
        if (!grown) return;
        g_depthList = static_cast<int32_t*>(grown);
        g_depthCapacity = capacity;
    }
    g_depthList[g_depthCount++] = system;
}

void ParticleSystem_ApplyDepth(int32_t system) {
    ParticleSystem* s = Particle_GetSystem(system);
    CRoom* room = Room_Current();
    if (!s || !room) return;
    RemoveElement(room, s);
    AttachAtDepth(room, system, s, CLayerManager::GetNewParticleElement());
}

void ParticleSystem_ApplyDepthChanges() {
    // A change made while the list drains waits for the next pass.
    const int32_t n = g_depthCount;
    for (int32_t i = 0; i < n && i < g_depthCount; ++i) ParticleSystem_ApplyDepth(g_depthList[i]);
    g_depthCount = 0;
}

void ParticleSystem_SetLayer(int32_t system, int32_t layerId) {
    ParticleSystem* s = Particle_GetSystem(system);
    if (!s || !Game_LayerEra) return;
    CRoom* current = Room_Current();
    RemoveElement(current, s);
    CLayerParticleElement* element = CLayerManager::GetNewParticleElement();
    CRoom* target = CLayerManager::GetTargetRoom();
    if (!target) {
        if (element) CLayerManager::FreeElement(ParticleElement_Base(element));
        return;
    }
    CLayer* layer = Room_GetLayerFromID(target, layerId);
    if (!layer || target != current) {
        // Left off every layer until the next room start.
        if (element) CLayerManager::FreeElement(ParticleElement_Base(element));
        return;
    }
    if (element) {
        ParticleElement_SetSystem(element, system);
        const int32_t id = CLayerManager::AddElementToLayer(current, layer, ParticleElement_Base(element), true);
        s->layerElement = id;
        if (id != -1) {
            s->depth = static_cast<float>(Layer_GetDepth(layer));
            return;
        }
    }
    AttachAtDepth(current, system, s, element);
}

int32_t ParticleSystem_GetLayer(int32_t system) {
    const ParticleSystem* s = Particle_GetSystem(system);
    CRoom* room = Room_Current();
    if (!s || s->layerElement == -1 || !room) return -1;
    CLayer* layer = nullptr;
    if (!CLayerManager::GetElementFromID(room, s->layerElement, &layer) || !layer) return -1;
    return Layer_GetId(layer);
}

void ParticleSystem_RoomEnd() {
    if (!Game_LayerEra) return;
    CRoom* room = Room_Current();
    SizeSavedNames(Particle_SystemSlots);
    for (int32_t i = 0; i < Particle_SystemSlots; ++i) {
        ParticleSystem* s = Particle_Systems[i];
        if (!s) continue;
        CLayer* layer = nullptr;
        if (s->layerElement != -1) {
            if (room) {
                CLayerManager::GetElementFromID(room, s->layerElement, &layer);
                // Layers stay as the room leaves them (a persistent room keeps them).
                CLayerManager::RemoveElement(room, s->layerElement, false, false);
            }
            s->layerElement = -1;
        }
        char* name = nullptr;
        if (!s->notPersistent) {
            const char* layerName = layer && !Layer_IsDynamic(layer) ? Layer_GetName(layer) : nullptr;
            if (layerName) name = MemoryManager_CopyText(layerName);
        } else {
            ParticleSystem_Destroy(i);
        }
        if (i < g_savedCount) {
            ZV_FREE(g_savedNames[i]);
            g_savedNames[i] = name;
        } else {
            ZV_FREE(name);
        }
    }
}

void ParticleSystem_RoomStart() {
    if (!Game_LayerEra) return;
    CRoom* room = Room_Current();
    SizeSavedNames(Particle_SystemSlots);
    for (int32_t j = 0; j < Particle_SystemSlots && room; ++j) {
        ParticleSystem* s = Particle_Systems[j];
        if (!s || s->layerElement != -1) continue;
        CLayer* layer = nullptr;
        const char* name = j < g_savedCount ? g_savedNames[j] : nullptr;
        if (name) {
            layer = Room_GetLayerFromName(room, name);
            if (!layer) layer = CLayerManager::AddLayer(room, Particle_TruncInt(s->depth), name);
        }
        CLayerParticleElement* element = CLayerManager::GetNewParticleElement();
        if (!element) continue;
        ParticleElement_SetSystem(element, j);
        if (layer) {
            s->layerElement = CLayerManager::AddElementToLayer(room, layer, ParticleElement_Base(element), true);
            if (s->layerElement != -1) continue;
        }
        AttachAtDepth(room, j, s, element);
    }
    FreeSavedNames();
}

void ParticleLayers_Reset() {
    ZV_FREE(g_depthList);
    g_depthList = nullptr;
    g_depthCount = g_depthCapacity = 0;
    FreeSavedNames();
}

void Particle_InitTables() {
    ParticleType_DestroyAll();
    ParticleSystem_DestroyAll();
    ParticleLayers_Reset();
}

void Particle_Reset() {
    Particle_InitTables();
    ParticleDraw_ForgetOverrides();
}

void Particle_Shutdown() {
    // The rooms are gone by now: the systems are freed without their layers.
    for (int32_t i = 0; i < Particle_SystemSlots; ++i) {
        ParticleSystem* s = Particle_Systems[i];
        if (!s) continue;
        ZV_FREE(s->particles);
        for (int32_t e = 0; e < s->emitterSlots; ++e)
            if (s->emitters[e].inUse) --ParticleEmitter_Count;
        ZV_FREE(s->emitters);
        ZV_FREE(s);
    }
    ZV_FREE(Particle_Systems);
    Particle_Systems = nullptr;
    Particle_SystemSlots = 0;
    ParticleType_DestroyAll();
    ParticleLayers_Reset();
    ParticleDraw_FreeTextures();
    ParticleDraw_ForgetOverrides();
}
