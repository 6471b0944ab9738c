// Services of files, networking and debugging that the runner core calls.
#pragma once

// The request list that HTTP downloads complete through.
#include "data/async_requests.h"

// --- Game files of the asset folder and the save area (their declarations
// sit in foundation/file_utils.h, whose helpers read game files too).
#include "foundation/file_utils.h"
#include "io/load_save.h"

// --- The asset folder and the save area.
#include <string>

// The asset folder prefix, "assets/".
const char* GetAssetsPrefix();
// The save-area folder "<home>/.config/<folder>/", created and cached once
// the game's folder name is settled: the project name when it names a folder
// of its own, else (once the game's header has been read without one)
// kSaveAreaFallbackName. The home is HOME, else the account's home from the
// password database. The empty text while no game has been read yet (the
// name is unknown) and when no home can be found; in the latter case
// SavePrePend_Unavailable() turns true and one console line says so.
const char* GetSavePrePend();
// True once the save area was due but no folder could be formed for it.
bool SavePrePend_Unavailable();
// The folder name of the save area of a game without a usable project name.
extern const char kSaveAreaFallbackName[];
// The save-area text "<home>/.config/<folder>//" for the environment's HOME
// (null when unset) and a project name; accountHome is asked only when HOME
// is not an absolute path. The empty text when neither home is absolute.
std::string SavePrePend_Compose(const char* home, const char* projectName, std::string (*accountHome)());

// --- HTTP downloads of the asset loaders.
// Set by asset downloads before they start a request: while it is set the
// HTTP layer reports requests that cannot be started and response buffers
// that grow.
extern bool HTTP_DebugFlag;
// Queues an asynchronous GET on the request list (response buffer of
// 131072 bytes; `kind` is not used). On completion, on the main thread, the
// completion routine gets the request and returns the event number of the
// map it made; the clean-up routine then frees the user data.
void HTTP_Get(const char* url, int kind, HttpCompleteFn onComplete, HttpCleanupFn onCleanup, void* userData);

// --- Shutdown steps.
void HTTP_Shutdown();
void Network_DestroyAll();
void File_CloseAll();

// --- Builtin registrars.
void File_RegisterFunctions();
void Network_RegisterFunctions();
// Registers "json_encode" and "json_decode" (the file group's registrar
// calls it in its place among the file builtins).
void JSON_RegisterFunctions();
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
