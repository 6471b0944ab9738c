// Instances showing a sprite whose origin, box, masks or frames changed: their
// boxes are recomputed and their collision entries brought up to date before
// anything tests them again. Deactivated instances are included, so a later
// activation finds them current.
#include <initializer_list>

#include "assets/assets.h"
#include "objects/instance.h"
#include "objects/objects.h"
#include "rooms/room.h"

void Room_MarkSpriteInstancesDirty(int32_t spriteIndex) {
    CRoom* room = Room_Current();
    if (room == nullptr) return;
    for (RoomInstanceList* list : {&room->m_active, &room->m_inactive}) {
        for (CInstance* instance = list->head; instance; instance = instance->i_next) {
            if (instance->i_spriteIndex != spriteIndex) continue;
            instance->i_flags |= INSTANCE_BBOX_DIRTY;
            Collision_MarkDirty(instance);
        }
    }
}
