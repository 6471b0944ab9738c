// What the interpreter below asks of this subsystem: the entries of its
// service table that this subsystem fills.
#include "platform/platform.h"
#include "script/script.h"

void Platform_ServeScript() {
    Script_Host.Platform_RegisterConstants.Fill(&Platform_RegisterConstants);
    Script_Host.Extension_FindFunction.Fill(&Extension_FindFunction);
    Script_Host.Extension_GetArgCount.Fill(&Extension_GetArgCount);
    Script_Host.Extension_Call.Fill(&Extension_Call);
    Script_Host.ErrorForm_ShowModal.Fill(&ErrorForm_ShowModal);
}
