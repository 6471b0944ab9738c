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
// "debug_get_callstack", registered with the miscellaneous group.
struct RValue;
class CInstance;
void F_DebugGetCallstack(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);

// --- Steps of the load and the main loop.
class IniFile;
// Reads the file settings of the options file.
void LoadSave_IniHook(IniFile* ini);
// Once a frame: the network sockets are polled (in the frame step), and the
// remote debugger's connection is served (at the end of every tick).
void Network_Poll();
void Debug_NetworkUpdate();
// Formats a text (cut at 511 bytes) and queues it for the remote debugger
// under a category (1 messages of the game, 2 game flow).
void Debug_LogEvent(int category, const char* format, ...) __attribute__((format(printf, 2, 3)));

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
