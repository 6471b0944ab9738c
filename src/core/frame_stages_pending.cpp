// Empty steps for frame_stages.h, and for the network and remote-debugger
// steps of the files subsystem, until their owners build them. They are weak
// so that the owners' definitions replace them and a test may stand in.
#include "core/frame_stages.h"
#include "foundation/stand_in.h"
#include "io/io.h"

ZV_PENDING void GC_CollectStep() {}
ZV_PENDING void Room_UpdateLayers() {}
ZV_PENDING void Collision_PerformEvents() {}
ZV_PENDING void Room_DrawScreen() {}
ZV_PENDING void Room_ScrollBackgrounds() {}

ZV_PENDING void Network_Poll() {}
ZV_PENDING void Debug_NetworkUpdate() {}
