// Services of files, networking and debugging that the runner core calls.
#pragma once
#include <cstdint>
#include <vector>

#include "runtime/service.h"

// The request list that HTTP downloads complete through.
#include "data/async_requests.h"

// --- Game files of the asset folder and the save area (their declarations
// sit in the foundation, whose helpers read game files too).
#include "foundation/file_utils.h"
#include "foundation/load_save.h"

// --- HTTP requests over libcurl's multi interface, one transfer at a time.
// Set by every builtin and loader that starts a request: while it is set the
// HTTP layer reports requests that cannot be started and response buffers
// that grow.
extern bool HTTP_DebugFlag;
// Queues an asynchronous GET on the request list (response buffer of
// 131072 bytes; `kind` is not used). On completion, on the main thread, the
// completion routine gets the request and returns the event number of the
// map it made; the clean-up routine then frees the user data.
void HTTP_Get(const char* url, int kind, HttpCompleteFn onComplete, HttpCleanupFn onCleanup, void* userData);
// A POST of the text (no headers).
void HTTP_Post(const char* url, const char* body, HttpCompleteFn onComplete, HttpCleanupFn onCleanup, void* userData);
// A request with a method, header lines (split at CR and LF) and a body: a
// text when bodyLength is -1, else bodyLength bytes; null for none.
void HTTP_Request(const char* url, const char* method, const char* headers, const void* body,
                  HttpCompleteFn onComplete, HttpCleanupFn onCleanup, void* userData, int32_t bodyLength);

// One pump of the HTTP transport (the asynchronous pass runs it each frame).
void HTTP_Pump();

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

// --- The file search: expands the save-area pattern and then the bundle
// pattern and hands every match, converted to UTF-8 from LANG's character
// set, to add with the name as it is on disk (names that do not convert are
// skipped).
void Platform_FindFiles(void (*add)(void* list, const char* name, const char* onDisk), void* list,
                        const char* savePattern,
                        const char* bundlePattern);
// A file's attributes: 0 on this platform.
int32_t Platform_FileAttributes(const char* path);

// --- Debugging.
void VM_ResetBreakpoints();
void Debug_InitRemoteInterface();

// "-networkdebug": framed network reads and writes are printed.
extern bool Network_Debug;

// The profiler: one process-wide call tree of zones (kind << 28 | id: 0 a
// builtin by index, 1 a code object by index, 6 a runtime zone below),
// rebuilt frame by frame into one accumulated tree that "-profiledump" writes
// to a file and the remote debugger fetches with every frame update. Callers
// test Profiler_Active before opening a zone, so a disabled profiler costs
// one test. Main thread only.
enum ProfilerZone : int32_t {
    PROFILE_HANDLE_COLLISION = 0, PROFILE_COLLISION_INSTANCE, PROFILE_COMPUTE_BOUNDING_BOX, PROFILE_PRECISE_COLLISION,
    PROFILE_HANDLE_STEP, PROFILE_HANDLE_INSTANCE_MOVEMENT, PROFILE_PHYSICS_WORLD_UPDATE, PROFILE_UPDATE_ACTIVE_LISTS,
    PROFILE_HANDLE_ALARM, PROFILE_HANDLE_MOUSE, PROFILE_HANDLE_OTHER, PROFILE_PARTICLE_SYSTEM_UPDATE_ALL,
    PROFILE_DRAW_ROOM, PROFILE_DRAW_THE_ROOM, PROFILE_GRAPHICS_FLUSH, PROFILE_SPRITE_DRAW, PROFILE_SPRITE_DRAW_SIMPLE,
    PROFILE_SOUND_TICK, PROFILE_PROCESS_MESSAGES, PROFILE_MAINLOOP_PROCESS, PROFILE_ROOM_SPEED_SYNC, PROFILE_DO_A_STEP,
    PROFILE_ROUND_TRIP, PROFILE_PROFILE_CODE, PROFILE_TICK_DEBUGGER, PROFILE_START_FRAME, PROFILE_END_FRAME,
    PROFILE_ZONE_COUNT
};
constexpr int32_t PROFILE_KIND_BUILTIN = 0;
constexpr int32_t PROFILE_KIND_CODE = 1;
constexpr int32_t PROFILE_KIND_RUNTIME = 6;

// Whether zones are pushed and popped this frame.
extern bool Profiler_Active;
// The zone and the call of a zone the script runtime opens around builtins.
void Profiler_Push(int32_t kind, int32_t id);
void Profiler_Pop();

// A runtime zone (kind 6) around a scope, opened only while profiling is
// active.
class ProfilerScope;

class Profiler {
public:
    // The profiler at main-loop entry: dumpPath (null for none; a bare name
    // is placed in the save area) and the dump interval in seconds.
    static void Init(const char* dumpPath, int32_t dumpInterval);
    static void BeginFrame();
    static void EndFrame();
    static void Push(int32_t kind, int32_t id);
    static void Pop();
    static void BeginStep();
    static void EndStep();
    static void AddTime(int32_t kind, int32_t id, int64_t duration);
    static void SetPaused(bool paused);
    static void SetEnabled(bool enabled);
    // Appends the debugger report to out and starts a new accumulation.
    static void WriteReport(std::vector<uint8_t>* out);
    static void ResetNodes();
    static void Dump();
    // Writes the profile dump when profiling with a dump file.
    static void DumpIfEnabled();
    // Frees the profiler's tables.
    static void Free();
    // Read-outs for tests and the debugger.
    static bool Initialised();
    static bool Enabled();
    static int32_t NodeCount();
    static int32_t FrameCount();
    static const char* DumpPath();
};

class ProfilerScope {
public:
    explicit ProfilerScope(int32_t zone) : m_open(Profiler_Active) {
        if (m_open) Profiler::Push(PROFILE_KIND_RUNTIME, zone);
    }
    ~ProfilerScope() {
        if (m_open) Profiler::Pop();
    }
    ProfilerScope(const ProfilerScope&) = delete;
    ProfilerScope& operator=(const ProfilerScope&) = delete;

private:
    bool m_open;
};

struct zvSocket;
// What the files, networking and debugger link ask of the subsystems above them.
struct IoHost {
    // Unpacks the archive into the folder of the save area; the entry count,
    // 0 when the archive cannot be opened.
    Service<int32_t(const char* archive, const char* folder)> Command_Unzip{"IoHost.Command_Unzip"};
    // Performs Other event 68 on every instance of every object that defines
    // it (instances already destroyed are passed over).
    Service<void()> Core_PerformNetworkingEvent{"IoHost.Core_PerformNetworkingEvent"};
    // A debugger-mode server's link: it completed the login, it sent one
    // debugger request (magic, 44, total length; the bytes cut for it), and it
    // went away (called before the socket is deleted).
    Service<void(zvSocket* link)> Debug_LinkLoggedIn{"IoHost.Debug_LinkLoggedIn"};
    Service<void(zvSocket* link, const uint8_t* bytes, int64_t length)> Debug_LinkRequest{
        "IoHost.Debug_LinkRequest"};
    Service<void(zvSocket* link)> Debug_LinkClosed{"IoHost.Debug_LinkClosed"};
};
extern IoHost Io_Host;

// Fills the entries of the lower subsystems' service tables that this
// subsystem serves (called once at start-up, by Core_InstallServices).
void Io_InstallServices();
