// Empty steps until the files, networking and debugging subsystem is built.
#include "io/io.h"
#include "data/async_requests.h"
#include "data/json_codec.h"
#include "foundation/stand_in.h"

void VM_ResetBreakpoints() {}
void Debug_InitRemoteInterface() {}
bool Network_Debug = false;
void Profiler::DumpIfEnabled() {}
void Profiler::Free() {}

// The remote debugger comes with the files, networking and debugging
// subsystem: until then nothing is served or queued.
ZV_PENDING void Debug_NetworkUpdate() {}
ZV_PENDING void Debug_LogEvent(int, const char*, ...) {}
// Not built yet: sets no result.
ZV_PENDING void F_DebugGetCallstack(RValue*, CInstance*, CInstance*, int, RValue*) {}
