// What the particle systems read and write of layers, particle elements and
// rooms, for the subsystem above that sees only rooms/rooms.h.
#include "rooms/layer.h"
#include "rooms/room.h"
#include "rooms/rooms.h"

int32_t Layer_GetId(const CLayer* layer) { return layer ? layer->m_id : -1; }
int32_t Layer_GetDepth(const CLayer* layer) { return layer ? layer->m_depth : 0; }
bool Layer_IsDynamic(const CLayer* layer) { return layer && layer->m_dynamic; }
const char* Layer_GetName(const CLayer* layer) { return layer ? layer->m_name : nullptr; }
CLayerElement* ParticleElement_Base(CLayerParticleElement* element) { return element; }
void ParticleElement_SetSystem(CLayerParticleElement* element, int32_t system) {
    if (element) element->m_system = system;
}
int32_t Room_Speed(const CRoom* room) { return room ? room->m_speed : 0; }
