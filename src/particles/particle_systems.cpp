// Particle systems: the table (lowest empty slot first, else one more slot),
// creation with its layer element in layer mode, clearing and destruction,
// the emitters, and the creation of particles directly or in bursts over an
// emitter's region.
#include <cmath>
#include <cstring>

#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "foundation/random.h"
#include "particles/particle_internal.h"
#include "particles/particles.h"
#include "rooms/rooms.h"
#include "runtime/runtime.h"

// Keeps particle systems in a table of pointers indexed by system number, where null marks a free
// slot; a system owns two growable arrays, one of particles and one of emitters. In layer mode,
// creation places an element on a room layer first, then takes a slot and links the two through
// layerElement. A burst picks positions inside the emitter's region and sends them one at a time
// down the creation path that direct calls use: append a zeroed particle, then fill it with
// Particle_Init. Clearing returns a living system to its defaults, and destroying is a clear
// followed by freeing the record.
ParticleSystem** Particle_Systems = nullptr;
int32_t Particle_SystemSlots = 0;
// Emitters in use over all systems, not slots. Code that frees an emitter array has to lower it
// for the ones still in use.
int32_t ParticleEmitter_Count = 0;

namespace {

// Detaches the system from its layer element in the current room.
void DetachElement(ParticleSystem* s) {
    if (s->layerElement != -1) {
        if (CRoom* room = Room_Current()) CLayerManager::RemoveElement(room, s->layerElement, true, false);
    }
    s->layerElement = -1;
}

void FreeEmitters(ParticleSystem* s) {
    // Destroyed emitters were already taken off the total, so only slots in use are counted down
    // here.
    for (int32_t i = 0; i < s->emitterSlots; ++i)
        if (s->emitters[i].inUse) --ParticleEmitter_Count;
    ZV_FREE(s->emitters);
    s->emitters = nullptr;
    s->emitterSlots = 0;
}

// Room for `need` particles in all; false when the memory is not there.
bool Reserve(ParticleSystem* s, int32_t need) {
    if (need <= s->capacity) return true;
    // The result goes into a local first, so a failed growth leaves the old array and its capacity
    // in use.
    void* grown = ZV_REALLOC(s->particles, sizeof(Particle) * static_cast<size_t>(need));
    if (!grown) return false;
    s->particles = static_cast<Particle*>(grown);
    s->capacity = need;
    return true;
}

// Appends one particle of a type known to exist; false when the system is
// full or the memory is not there.
Particle* Append(ParticleSystem* s) {
    if (s->count >= kParticleLimit) return nullptr;
    if (s->count >= s->capacity) {
        // Growth by half keeps long runs of single creations linear.
        int64_t want = static_cast<int64_t>(s->capacity) * 3 / 2;
        // At least 100 places are added: filled one by one, a system goes from 0 to 100, 200, 300
        // and then 450, where growth by half takes over. The sums are 64-bit so they cannot
        // overflow before the cap.
        if (want < static_cast<int64_t>(s->count) + 100) want = static_cast<int64_t>(s->count) + 100;
        if (want > kParticleLimit) want = kParticleLimit;
        if (!Reserve(s, static_cast<int32_t>(want))) return nullptr;
    }
    // The pointer holds only until the array next grows, since growing may move it.
    Particle* p = &s->particles[s->count++];
    memset(p, 0, sizeof *p);
    return p;
}

void CreateParticles(int32_t system, int32_t type, int32_t n, float x, float y, bool colourGiven, int32_t colour) {
    ParticleSystem* s = Particle_GetSystem(system);
    if (!s) {
        MainConsole->Output("part_particles_create :: particle system does not exist!");
        return;
    }
    if (!Particle_GetType(type)) {
        MainConsole->Output("part_particles_create :: particle type does not exist!");
        return;
    }
    // A request beyond the limit is cut down, not refused. With zero or a negative n the loop
    // below makes no turn.
    if (n > kParticleLimit - s->count) n = kParticleLimit - s->count;
    for (int32_t i = 0; i < n; ++i) {
        Particle* p = Append(s);
        if (!p) return;
        Particle_Init(type, p, x, y);
        // Must follow Particle_Init, which sets a colour of its own. In colour modes 1 and 2 the
        // given colour lasts only until the next step, which computes a new one from the age.
        if (colourGiven) p->colour = colour;
    }
}

}  // namespace

int32_t ParticleSystem_Create(int32_t layerId, bool persistent) {
    CLayerParticleElement* element = nullptr;
    int32_t elementId = -1;
    bool depthFromLayer = false;
    int32_t layerDepth = 0;
    if (Game_LayerEra) {
        CRoom* current = Room_Current();
        element = CLayerManager::GetNewParticleElement();
        if (layerId == -1) {
            elementId = CLayerManager::AddNewElementAtDepth(current, 0, ParticleElement_Base(element), true, true);
        } else {
            CRoom* target = CLayerManager::GetTargetRoom();
            CLayer* layer = target ? Room_GetLayerFromID(target, layerId) : nullptr;
            if (!layer) {
                // No slot has been taken yet, so giving the element back is all there is to undo.
                if (element) CLayerManager::FreeElement(ParticleElement_Base(element));
                return -1;
            }
            depthFromLayer = true;
            layerDepth = Layer_GetDepth(layer);
            if (target != current) {
                // A layer of another room: the system goes on the current room.
                elementId =
                    CLayerManager::AddNewElementAtDepth(current, 0, ParticleElement_Base(element), true, true);
            } else {
                // Unlike the two depth placements, failing to join the requested layer ends the
                // creation.
                elementId = CLayerManager::AddElementToLayer(current, layer, ParticleElement_Base(element), true);
                if (elementId == -1) {
                    if (element) CLayerManager::FreeElement(ParticleElement_Base(element));
                    return -1;
                }
            }
        }
        // After a failed depth placement the system is still made, with layerElement at -1;
        // ParticleSystem_RoomStart attaches such systems at the next room start.
        if (elementId == -1 && element) {
            CLayerManager::FreeElement(ParticleElement_Base(element));
            element = nullptr;
        }
    }

    int32_t index = 0;
    while (index < Particle_SystemSlots && Particle_Systems[index]) ++index;
    if (index == Particle_SystemSlots) {
        void* grown = ZV_REALLOC(Particle_Systems, sizeof(ParticleSystem*) * static_cast<size_t>(index + 1));
        if (grown) {
            Particle_Systems = static_cast<ParticleSystem**>(grown);
            // The new slot is nulled before it is counted, so if the record cannot be allocated it
            // stays behind as an ordinary free slot.
            Particle_Systems[index] = nullptr;
            Particle_SystemSlots = index + 1;
        }
    }
    auto* s = index < Particle_SystemSlots ? static_cast<ParticleSystem*>(ZV_ALLOC(sizeof(ParticleSystem), true))
                                           : nullptr;
    if (!s) {
        // The element is already in the room by now and would otherwise be left there without a
        // system.
        if (elementId != -1) CLayerManager::RemoveElement(Room_Current(), elementId, true, false);
        return -1;
    }
    Particle_Systems[index] = s;
    // Has to come before the clear: the zero fill leaves 0 here, which ParticleSystem_Clear would
    // take for an element id and try to remove.
    s->layerElement = -1;
    ParticleSystem_Clear(index);
    if (Game_LayerEra) {
        ParticleElement_SetSystem(element, index);
        s->layerElement = elementId;
        // Set after the clear, which resets both this flag and the depth. ParticleSystem_RoomEnd
        // destroys the systems that carry the flag.
        s->notPersistent = !persistent;
        if (depthFromLayer) s->depth = static_cast<float>(layerDepth);
    }
    return index;
}

// Frees the particles and emitters but keeps the system's number. In layer mode it also leaves its
// layer and counts as persistent from then on; a depth change or the next room start attaches it
// again.
void ParticleSystem_Clear(int32_t system) {
    ParticleSystem* s = Particle_GetSystem(system);
    if (!s) return;
    ParticleSystem_ClearParticles(system);
    FreeEmitters(s);
    s->oldToNew = true;
    s->depth = 0.0f;
    s->x = s->y = 0.0f;
    s->automaticUpdate = true;
    s->automaticDraw = true;
    if (Game_LayerEra) {
        DetachElement(s);
        s->notPersistent = false;
    }
}

void ParticleSystem_Destroy(int32_t system) {
    ParticleSystem* s = Particle_GetSystem(system);
    if (!s) return;
    // The clear releases both arrays and the layer element, which could not be reached once the
    // record is freed.
    ParticleSystem_Clear(system);
    ZV_FREE(s);
    Particle_Systems[system] = nullptr;
}

void ParticleSystem_DestroyAll() {
    // Runs while the table still stands, so that layer elements and the emitter total are dealt
    // with one system at a time.
    for (int32_t i = 0; i < Particle_SystemSlots; ++i) ParticleSystem_Destroy(i);
    ZV_FREE(Particle_Systems);
    Particle_Systems = nullptr;
    Particle_SystemSlots = 0;
}

bool ParticleSystem_Exists(int32_t system) { return Particle_GetSystem(system) != nullptr; }

int32_t ParticleSystem_Count() {
    int32_t n = 0;
    // Free slots stay in the table, so its length can be larger than the number of systems.
    for (int32_t i = 0; i < Particle_SystemSlots; ++i) n += Particle_Systems[i] != nullptr;
    return n;
}

int ParticleSystem_CountUsed() { return ParticleSystem_Count(); }

void ParticleSystem_DrawOrder(int32_t system, bool oldToNew) {
    if (ParticleSystem* s = Particle_GetSystem(system)) s->oldToNew = oldToNew;
}

void ParticleSystem_Position(int32_t system, float x, float y) {
    if (ParticleSystem* s = Particle_GetSystem(system)) {
        s->x = x;
        s->y = y;
    }
}

// Governs only ParticleSystem_UpdateAll; a direct ParticleSystem_Update steps the system either
// way.
void ParticleSystem_AutomaticUpdate(int32_t system, bool on) {
    if (ParticleSystem* s = Particle_GetSystem(system)) s->automaticUpdate = on;
}

void ParticleSystem_AutomaticDraw(int32_t system, bool on) {
    if (ParticleSystem* s = Particle_GetSystem(system)) s->automaticDraw = on;
}

// May move the particle array, so a caller holding a Particle pointer must fetch it again
// afterwards, as the ageing pass does.
void ParticleSystem_Particles_Create(int32_t system, int32_t type, int32_t n, float x, float y) {
    CreateParticles(system, type, n, x, y, false, 0);
}

void ParticleSystem_Particles_CreateColour(int32_t system, int32_t type, int32_t colour, int32_t n, float x,
                                           float y) {
    CreateParticles(system, type, n, x, y, true, colour);
}

int32_t ParticleSystem_ParticleCount(int32_t system) {
    ParticleSystem* s = Particle_GetSystem(system);
    return s ? s->count : 0;
}

void ParticleSystem_ClearParticles(int32_t system) {
    ParticleSystem* s = Particle_GetSystem(system);
    if (!s) return;
    // The memory goes too, not just the count, so the next creation allocates afresh.
    ZV_FREE(s->particles);
    s->particles = nullptr;
    s->capacity = 0;
    s->count = 0;
}

// ---------------------------------------------------------------- emitters

namespace {

// Checks the range only: a destroyed emitter's slot is still returned. GetLiveEmitter adds the
// test for use.
ParticleEmitter* GetEmitter(ParticleSystem* s, int32_t emitter) {
    return s && emitter >= 0 && emitter < s->emitterSlots ? &s->emitters[emitter] : nullptr;
}

ParticleEmitter* GetLiveEmitter(int32_t system, int32_t emitter) {
    ParticleEmitter* e = GetEmitter(Particle_GetSystem(system), emitter);
    return e && e->inUse ? e : nullptr;
}

}  // namespace

// Emitters sit by value in one array, so a pointer to one may go stale here, while its index stays
// good until the whole array is freed.
int32_t ParticleEmitter_Create(int32_t system) {
    ParticleSystem* s = Particle_GetSystem(system);
    if (!s) return -1;
    int32_t index = 0;
    while (index < s->emitterSlots && s->emitters[index].inUse) ++index;
    if (index == s->emitterSlots) {
        void* grown = ZV_REALLOC(s->emitters, sizeof(ParticleEmitter) * static_cast<size_t>(index + 1));
        if (!grown) return -1;
        s->emitters = static_cast<ParticleEmitter*>(grown);
        s->emitterSlots = index + 1;
    }
    ParticleEmitter* e = &s->emitters[index];
    // A reused slot still holds the old emitter's region and stream, and grown memory holds
    // arbitrary bytes.
    memset(e, 0, sizeof *e);
    e->inUse = true;
    ++ParticleEmitter_Count;
    return index;
}

void ParticleEmitter_Destroy(int32_t system, int32_t emitter) {
    if (ParticleEmitter* e = GetLiveEmitter(system, emitter)) {
        // The slot stays in place so that the other emitters keep their numbers. A second destroy
        // finds it not live and leaves the total alone.
        e->inUse = false;
        --ParticleEmitter_Count;
    }
}

void ParticleEmitter_DestroyAll(int32_t system) {
    if (ParticleSystem* s = Particle_GetSystem(system)) FreeEmitters(s);
}

bool ParticleEmitter_Exists(int32_t system, int32_t emitter) { return GetLiveEmitter(system, emitter) != nullptr; }

void ParticleEmitter_Clear(int32_t system, int32_t emitter) {
    if (ParticleEmitter* e = GetLiveEmitter(system, emitter)) {
        // Zeroing also ends the stream and shrinks the region to the point (0, 0). The emitter
        // stays in use, so the total does not change.
        memset(e, 0, sizeof *e);
        e->inUse = true;
    }
}

// The bounds are not sorted, and a reversed pair works: with xMin 100, xMax 0 and a draw of 0.25,
// x is 75.
void ParticleEmitter_Region(int32_t system, int32_t emitter, float xMin, float xMax, float yMin, float yMax,
                            int32_t shape, int32_t distribution) {
    if (ParticleEmitter* e = GetLiveEmitter(system, emitter)) {
        e->xMin = xMin;
        e->xMax = xMax;
        e->yMin = yMin;
        e->yMax = yMax;
        e->shape = shape;
        e->distribution = distribution;
    }
}

void ParticleEmitter_Burst(int32_t system, int32_t emitter, int32_t type, int32_t n) {
    ParticleSystem* s = Particle_GetSystem(system);
    const ParticleEmitter* live = GetLiveEmitter(system, emitter);
    if (!s || !live) return;
    // The region is read once: creating particles never moves the emitters.
    const ParticleEmitter e = *live;
    if (n < 0) {
        // A negative n makes one particle if the draw gives 0, and otherwise none. INT32_MIN has
        // no positive counterpart, so INT32_MAX stands in for it.
        if (Random_Int(n == INT32_MIN ? INT32_MAX : -n) != 0) return;
        n = 1;
    }
    if (n > kParticleLimit - s->count) n = kParticleLimit - s->count;
    if (n <= 0) return;
    // A missing type creates nothing (each particle writes its message).
    if (Particle_GetType(type) && s->capacity <= s->count + n && !Reserve(s, s->count + n)) return;
    const bool line = e.shape == 3;
    for (int32_t i = 0; i < n; ++i) {
        float u, v;
        for (;;) {
            u = Particle_Random(e.distribution, 0.0f, 1.0f);
            v = Particle_Random(e.distribution, 0.0f, 1.0f);
            if (e.distribution == 2 && !line) {
                // One coordinate uniform: the points gather along the edges.
                const double r1 = Random_Real(1.0);
                const float r2 = static_cast<float>(Random_Real(1.0));
                if (r1 < 0.5) u = r2;
                else v = r2;
            }
            // Points are drawn in a unit square and redrawn until they fit: shape 1 keeps the
            // inscribed ellipse, shape 2 the diamond. At u = v = 0.8 the offsets are 0.3, so the
            // ellipse accepts (0.18) and the diamond rejects (0.6).
            const float du = u - 0.5f, dv = v - 0.5f;
            if (e.shape == 1 && du * du + dv * dv > 0.25f) continue;
            if (e.shape == 2 && std::fabs(du) + std::fabs(dv) > 0.5f) continue;
            break;
        }
        const float x = e.xMin + (e.xMax - e.xMin) * u;
        // A line uses u for both axes, running from (xMin, yMin) to (xMax, yMax); v is drawn all
        // the same and uses up random numbers.
        const float y = e.yMin + (e.yMax - e.yMin) * (line ? u : v);
        ParticleSystem_Particles_Create(system, type, 1, x, y);
    }
}

void ParticleEmitter_Stream(int32_t system, int32_t emitter, int32_t type, int32_t n) {
    ParticleSystem* s = Particle_GetSystem(system);
    if (!s) {
        MainConsole->Output("part_emitter_stream :: particle system does not exist!");
        return;
    }
    ParticleEmitter* e = GetEmitter(s, emitter);
    if (!e) {
        MainConsole->Output("part_emitter_stream :: specified emitter does not exist");
        return;
    }
    // Nothing is created here: the stream runs as a burst at the end of each later step of the
    // system. A negative n works as in ParticleEmitter_Burst, and 0 stops the stream.
    e->streamNumber = n;
    e->streamType = type;
}
