// Empty steps until the files, networking and debugging subsystem is built.
#include "io/io.h"
#include "data/async_requests.h"
#include "data/json_codec.h"
#include "foundation/stand_in.h"

void HTTP_Shutdown() {}
void Network_DestroyAll() {}
void File_CloseAll() {}
// The file group, in registration order: the binary and text file handles,
// the file system and name builtins, INI, HTTP, JSON, then ZIP and CSV.
void File_RegisterFunctions() {
    // File handle, file system and name, INI and HTTP builtins go here.
    JSON_RegisterFunctions();
    // ZIP and CSV builtins go here.
}
void Network_RegisterFunctions() {}
void VM_ResetBreakpoints() {}
void Debug_InitRemoteInterface() {}
bool Network_Debug = false;
void Profiler::DumpIfEnabled() {}
void Profiler::Free() {}

// One pump of the HTTP transport, run by the asynchronous pass.
ZV_PENDING void HTTP_Pump() {}

// The file settings of the options file, the network sockets and the remote
// debugger come with the files, networking and debugging subsystem: until
// then nothing is read, polled, served or queued.
ZV_PENDING void LoadSave_IniHook(IniFile*) {}
ZV_PENDING void Network_Poll() {}
ZV_PENDING void Debug_NetworkUpdate() {}
ZV_PENDING void Debug_LogEvent(int, const char*, ...) {}
// Not built yet: sets no result.
ZV_PENDING void F_DebugGetCallstack(RValue*, CInstance*, CInstance*, int, RValue*) {}
