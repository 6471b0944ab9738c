// Empty steps until the files, networking and debugging subsystem is built.
#include "io/io.h"
#include "io/json.h"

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
