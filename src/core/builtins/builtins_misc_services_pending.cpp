// Empty steps for the services of builtins_misc_services.h whose owners are
// not built yet. Each owner replaces its entries in place and deletes them
// here. They are weak so that a test may stand in for a neighbour.
#include "core/builtins/builtins_misc_services.h"

#define ZV_PENDING __attribute__((weak))

ZV_PENDING bool GC_WorkerThreadRequested = true;

ZV_PENDING void Debug_LogEvent(int, const char*, ...) {}


ZV_PENDING int MPGrid_CountUsed() { return 0; }
ZV_PENDING int Sprite_CountUsed() { return 0; }
ZV_PENDING int Font_CountUsed() { return 0; }
ZV_PENDING int Room_ActiveInstanceCount() { return 0; }
ZV_PENDING int AudioEmitter_CountUsed() { return 0; }
ZV_PENDING int ParticleSystem_CountUsed() { return 0; }
ZV_PENDING int ParticleType_CountUsed() { return 0; }
ZV_PENDING int32_t Surface_Count = 0;
ZV_PENDING int32_t ParticleEmitter_Count = 0;

// Handlers not built yet set no result.
#define ZV_PENDING_HANDLER(name) \
    ZV_PENDING void name(RValue*, CInstance*, CInstance*, int, RValue*) {}

ZV_PENDING_HANDLER(F_ExternalDefine)
ZV_PENDING_HANDLER(F_ExternalCall)
ZV_PENDING_HANDLER(F_ExternalFree)
ZV_PENDING_HANDLER(F_ExternalDefine0)
ZV_PENDING_HANDLER(F_ExternalDefine1)
ZV_PENDING_HANDLER(F_ExternalDefine2)
ZV_PENDING_HANDLER(F_ExternalDefine3)
ZV_PENDING_HANDLER(F_ExternalDefine4)
ZV_PENDING_HANDLER(F_ExternalDefine5)
ZV_PENDING_HANDLER(F_ExternalDefine6)
ZV_PENDING_HANDLER(F_ExternalDefine7)
ZV_PENDING_HANDLER(F_ExternalDefine8)
ZV_PENDING_HANDLER(F_ExternalCall0)
ZV_PENDING_HANDLER(F_ExternalCall1)
ZV_PENDING_HANDLER(F_ExternalCall2)
ZV_PENDING_HANDLER(F_ExternalCall3)
ZV_PENDING_HANDLER(F_ExternalCall4)
ZV_PENDING_HANDLER(F_ExternalCall5)
ZV_PENDING_HANDLER(F_ExternalCall6)
ZV_PENDING_HANDLER(F_ExternalCall7)
ZV_PENDING_HANDLER(F_ExternalCall8)
ZV_PENDING_HANDLER(F_WindowHandle)
ZV_PENDING_HANDLER(F_WindowDevice)
ZV_PENDING_HANDLER(F_SetProgramPriority)
ZV_PENDING_HANDLER(F_SetApplicationTitle)
ZV_PENDING_HANDLER(F_ClipboardHasText)
ZV_PENDING_HANDLER(F_ClipboardSetText)
ZV_PENDING_HANDLER(F_ClipboardGetText)
ZV_PENDING_HANDLER(F_DebugGetCallstack)
ZV_PENDING_HANDLER(F_GifAddSurface)
ZV_PENDING_HANDLER(F_GifSave)
ZV_PENDING_HANDLER(F_GifSaveBuffer)
ZV_PENDING_HANDLER(F_GifOpen)
