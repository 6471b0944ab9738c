// What the interpreter below asks of this subsystem: the entries of its
// service table that this subsystem fills.
#include "core/core.h"
#include "core/remote_debugger.h"
#include "core/runner_state.h"
#include "core/timeline.h"
#include "script/script.h"

void Core_ServeScript() {
    Script_Host.EndOrExit.Fill(&EndOrExit);
    Script_Host.TimeLine_Find.Fill(&TimeLine_Find);
    Script_Host.TimeLine_Name.Fill(&TimeLine_Name);
    Script_Host.Debug_IsConnected.Fill(&Debug_IsConnected);
    Script_Host.Debug_WaitWhilePaused.Fill(&Debug_WaitWhilePaused);
    Script_Host.Debug_StartUpWait.Fill(&Debug_StartUpWait);
    Script_Host.Debug_NotifyStopped.Fill(&Debug_NotifyStopped);
    Script_Host.Debug_SetMessage.Fill(&Debug_SetMessage);
    Script_Host.Debug_StandInInstance.Fill(&Debug_StandInInstance);
}
