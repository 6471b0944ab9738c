// What the data structures and buffers below ask of this subsystem: the entries of their
// service table that this subsystem fills.
#include "data/data.h"
#include "platform/platform.h"

void Platform_ServeData() {
    Data_Host.OS_GetDeviceId.Fill(&OS_GetDeviceId);
    Data_Host.Zuvo_Functions_ProcessCallbacks.Fill(&Zuvo_Functions_ProcessCallbacks);
}
