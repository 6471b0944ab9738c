// The cameras of layer-mode rooms' views. Until the camera table exists no
// camera is made and there is no manager to reset; the camera table replaces
// these, and a test may stand in.
#include "foundation/stand_in.h"
#include "rooms/room.h"
#include "rooms/rooms.h"

ZV_PENDING int32_t Camera_CreateForView(float, float, float, float, int32_t, int32_t, int32_t, int32_t, int32_t) {
    return -1;
}
ZV_PENDING int32_t Camera_Clone(int32_t) { return -1; }
ZV_PENDING void Camera_ResumeSlotSearch() {}
ZV_PENDING void CameraManager_Reset() {}
ZV_PENDING void Camera_CreateDefault() {}
