// Stand-in for the walk of the current room's instances that refreshes the
// boxes of instances showing a changed sprite. Weak, so the rooms' own
// definition replaces it; until then it performs the walk itself.
#include <initializer_list>

#include "assets/assets.h"
#include "foundation/stand_in.h"
#include "objects/instance.h"
#include "objects/objects.h"
#include "rooms/room.h"

ZV_PENDING void Room_MarkSpriteInstancesDirty(int32_t spriteIndex) {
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
