// The layers of layer-mode rooms. Until layers are built a room's layer list
// is accepted without making any layer, and there is nothing to copy, remove
// or advance; the layers replace these, and a test may stand in.
#include "foundation/stand_in.h"
#include "rooms/room.h"
#include "rooms/rooms.h"

ZV_PENDING bool Layer_BuildRoomLayers(CRoom*, uint32_t) { return true; }
ZV_PENDING void Layer_CopyRoomLayers(CRoom*, const CRoom*) {}
ZV_PENDING void Layer_RemoveAllLayers(CRoom*) {}
ZV_PENDING void Room_UpdateLayers() {}
