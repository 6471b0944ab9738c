// What the assets below ask of this subsystem: the entries of their
// service table that this subsystem fills.
#include "assets/assets.h"
#include "rooms/rooms.h"

void Rooms_ServeAssets() {
    Assets_Host.Camera_ActiveIs2D.Fill(&Camera_ActiveIs2D);
    Assets_Host.Room_MarkSpriteInstancesDirty.Fill(&Room_MarkSpriteInstancesDirty);
}
