// Empty steps until the files, networking and debugging subsystem is built.
#include "io/io.h"

void HTTP_Shutdown() {}
void Network_DestroyAll() {}
void File_CloseAll() {}
void File_RegisterFunctions() {}
void Network_RegisterFunctions() {}
void VM_ResetBreakpoints() {}
void Debug_InitRemoteInterface() {}
bool Network_Debug = false;
void Profiler::DumpIfEnabled() {}
void Profiler::Free() {}
