// What the files and networking below ask of this subsystem: the entries of their
// service table that this subsystem fills.
#include "core/core.h"
#include "core/event_passes.h"
#include "core/remote_debugger.h"
#include "io/io.h"

void Core_ServeIo() {
    Io_Host.Core_PerformNetworkingEvent.Fill(&Core_PerformNetworkingEvent);
    Io_Host.Debug_LinkLoggedIn.Fill(&Debug_LinkLoggedIn);
    Io_Host.Debug_LinkRequest.Fill(&Debug_LinkRequest);
    Io_Host.Debug_LinkClosed.Fill(&Debug_LinkClosed);
}
