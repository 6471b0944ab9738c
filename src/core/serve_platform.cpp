// What the platform layer below ask of this subsystem: the entries of their
// service table that this subsystem fills.
#include "core/core.h"
#include "core/process_entry.h"
#include "core/remote_debugger.h"
#include "platform/platform.h"

void Core_ServePlatform() {
    Platform_Host.Debug_IsConnected.Fill(&Debug_IsConnected);
    Platform_Host.Debug_StartThread.Fill(&Debug_StartThread);
    Platform_Host.Debug_StopThread.Fill(&Debug_StopThread);
    Platform_Host.Debug_LogEventText.Fill(&Debug_LogEventText);
    Platform_Host.ProcessSplashMessages.Fill(&ProcessSplashMessages);
}
