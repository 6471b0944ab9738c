// Services of files, networking and debugging that the runner core calls.
#pragma once

// --- Game files (asset folder and save area) and the asynchronous requests.
#include "io/load_save.h"
#include "io/save_requests.h"

// --- JSON text of maps (the data-structure layer writes and reads maps with it).
#include "io/json.h"

// --- Shutdown steps.
void HTTP_Shutdown();
void Network_DestroyAll();
void File_CloseAll();

// --- Builtin registrars.
void File_RegisterFunctions();
void Network_RegisterFunctions();

// --- Debugging.
void VM_ResetBreakpoints();
void Debug_InitRemoteInterface();

// "-networkdebug": framed network reads and writes are printed.
extern bool Network_Debug;

class Profiler {
public:
    // Writes the profile dump when profiling with a dump file.
    static void DumpIfEnabled();
    // Frees the profiler's tables.
    static void Free();
};
