// Empty steps for builtins_misc_services.h, and for the remote debugger's
// services of the files subsystem, until their owners build them. They are
// weak so that the owners' definitions replace them and a test may stand in.
#include "core/builtins/builtins_misc_services.h"
#include "foundation/stand_in.h"
#include "io/io.h"

ZV_PENDING bool GC_WorkerThreadRequested = true;

ZV_PENDING int MPGrid_CountUsed() { return 0; }
ZV_PENDING int Room_ActiveInstanceCount() { return 0; }

ZV_PENDING void Debug_LogEvent(int, const char*, ...) {}
// Not built yet: sets no result.
ZV_PENDING void F_DebugGetCallstack(RValue*, CInstance*, CInstance*, int, RValue*) {}
