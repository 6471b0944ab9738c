// The raw window positions of the pointer devices, as the latch last left
// them, for the window mapping and the raw-position builtins.
#include "input/input.h"
#include "input/input_state.h"

int32_t Device_GetMouseXRaw(int32_t device) {
    return static_cast<uint32_t>(device) <= IO_MaxDevices ? IO_RawX[device] : 0;
}

int32_t Device_GetMouseYRaw(int32_t device) {
    return static_cast<uint32_t>(device) <= IO_MaxDevices ? IO_RawY[device] : 0;
}
