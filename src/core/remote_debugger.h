// The game-side half of the remote debugger: its state, the server that is
// opened only on "-debugserver" (loopback unless "-debugserveraddress" names
// another address), the link with its login, the request handler with every
// command, and the per-frame service. Main thread, and the "Debugger
// Thread" while a modal dialog blocks the main loop.
#pragma once
#include <cstdint>
#include <cstring>
#include <cstddef>
#include <string>
#include <vector>

struct zvServer;
struct zvSocket;
struct RValue;
class CInstance;

// --- Reply writing and request reading.
struct DebugWriter {
    std::vector<uint8_t>* out;
    // A reply never grows past its limit: a write that would pass it is
    // dropped and marks the reply overflowed (it is then not sent).
    size_t limit = SIZE_MAX;
    bool overflowed = false;
    void Bytes(const void* data, size_t n) {
        if (overflowed || n > limit - out->size()) {
            overflowed = true;
            return;
        }
        const uint8_t* b = static_cast<const uint8_t*>(data);
        out->insert(out->end(), b, b + n);
    }
    void U8(uint8_t v) { Bytes(&v, 1); }
    void U16(uint16_t v) { Bytes(&v, 2); }
    void U32(uint32_t v) { Bytes(&v, 4); }
    void S32(int32_t v) { Bytes(&v, 4); }
    void U64(uint64_t v) { Bytes(&v, 8); }
    void F32(float v) { Bytes(&v, 4); }
    void F64(double v) { Bytes(&v, 8); }
    // u32 length with the NUL, the text, the NUL; null is "<null>".
    void String(const char* text) {
        if (!text) text = "<null>";
        const size_t n = strlen(text) + 1;
        U32(static_cast<uint32_t>(n));
        Bytes(text, n);
    }
    size_t Mark() { size_t at = out->size(); U32(0); return at; }
    void Patch(size_t at, uint32_t v) {
        if (at + 4 <= out->size()) memcpy(out->data() + at, &v, 4);
    }
    size_t Size() const { return out->size(); }
};

// Every read checks the bytes left; a read past the end sets bad and gives
// 0, so a misfit request is never read beyond its bytes.
struct DebugReader {
    const uint8_t* at;
    const uint8_t* end;
    bool bad = false;
    size_t Left() const { return static_cast<size_t>(end - at); }
    bool Take(void* out, size_t n) {
        if (bad || Left() < n) {
            bad = true;
            memset(out, 0, n);
            return false;
        }
        memcpy(out, at, n);
        at += n;
        return true;
    }
    uint32_t U32() { uint32_t v; Take(&v, 4); return v; }
    int32_t S32() { int32_t v; Take(&v, 4); return v; }
    uint64_t U64() { uint64_t v; Take(&v, 8); return v; }
    double F64() { double v; Take(&v, 8); return v; }
    // A count whose items of at least minBytes each fit the bytes left.
    uint32_t Count(uint32_t minBytes) {
        const uint32_t n = U32();
        if (bad || static_cast<uint64_t>(n) * minBytes > Left()) {
            bad = true;
            return 0;
        }
        return n;
    }
    std::string String() {
        const uint32_t n = U32();
        if (bad || n > Left()) {
            bad = true;
            return std::string();
        }
        std::string s(reinterpret_cast<const char*>(at), strnlen(reinterpret_cast<const char*>(at), n));
        at += n;
        return s;
    }
};

// --- State.
constexpr uint32_t DEBUG_MAGIC = 0xBE11C0DEu;
constexpr int32_t DEBUG_EVENT_LIMIT = 4096;
constexpr int32_t DEBUG_CAPTURE_SIZE = 32768;
constexpr int32_t DEBUG_SAMPLE_LIMIT = 128;
constexpr uint32_t DEBUG_MIN_REQUEST = 16;
constexpr uint32_t DEBUG_MAX_REQUEST = 16u * 1024u * 1024u;
// The replies of the reply builder are bounded alike: an entry that would
// pass the bound is refused, and a reply that still passes it is not sent.
constexpr size_t DEBUG_MAX_REPLY = 16u * 1024u * 1024u;

struct DebugEvent {
    uint32_t category;
    std::string text;
};

struct DebuggerState {
    bool connected = false;
    bool quitRequested = false;
    bool breakpointsReceived = false;
    bool waitForDebugger = false;
    bool consoleForwarding = false;
    std::vector<char> capture;  // DEBUG_CAPTURE_SIZE once allocated
    int32_t captured = 0;
    std::string debugMessage;
    std::vector<DebugEvent> events;
    bool eventsOverflowed = false;
    std::vector<float> samples;
    double sampleSum = 0;
    int32_t sampleCount = 0;
    std::string pingAddress;
    int32_t pingPort = 0;
    int32_t pingSocket = -1;
    bool pingEnabled = false;
    int64_t lastPing = 0;
};
extern DebuggerState Debugger;
// Stops of the game at a breakpoint or a finished step (tests read it).
extern int32_t Debug_StopCount;

struct DebugServer {
    zvServer* server = nullptr;
    bool enabled = false;
    bool requested = false;
    zvSocket* link = nullptr;        // the logged-in debugger connection
    std::vector<uint8_t> reply;      // the reply being built (reused)
    int32_t port = 0;
};
// Null while no server exists (no "-debugserver").
extern DebugServer* Debug_Server;

// "-debugserver" and "-debugserveraddress <IPv4>" (loopback by default).
extern bool Debug_ServerRequested;
extern std::string Debug_ServerAddress;

void Debug_CreateServer(bool requested);
bool DbgServer();
void Debug_DestroyServer();
// One poll of the server: accepts, logs in, cuts and answers requests,
// notices a disconnect. waitMs bounds the wait for bytes (0: none).
void Debug_PollServer(int waitMs);

// The ping socket: made (a UDP socket through "network_create_socket") when
// a ping address is set, destroyed when a debugger logs in.
void DebuggerCreateIPSocket();
void DebuggerDestroyIPSocket();
// The start-up wait, armed by waitForDebugger: entering the main loop pauses
// the game; script start-up is served until the debugger lets go.
void Debug_MainLoopEntered();
void Debug_StartUpWait();
// For the script runtime (ScriptHost): whether a debugger is connected;
// waits while it holds the game paused; tells it the game stopped (how: 1 a
// breakpoint instruction); the text of the runtime error that paused the
// game, sent once with the paused VM state (null drops it); the instance that
// stands in for self and other while an expression is evaluated with no code
// running (made on first use, never in a room).
bool Debug_IsConnected();
void Debug_WaitWhilePaused();
void Debug_NotifyStopped(int how);
void Debug_SetMessage(const char* text);
CInstance* Debug_StandInInstance();

bool Debug_IsConnected();
void Debug_SetConnected(bool connected);
void Debug_SetPaused(bool paused);
void Debug_CaptureConsoleText(const char* text);
// Debug_LogEvent (io/io.h) of a text already formatted: the form the
// service tables of the layers below hand on.
void Debug_LogEventText(int category, const char* text);
void Debug_RearmBreakpoints();
void Debug_StartThread();
void Debug_StopThread();
void Debug_RequestRestart();

// --- A debugger-mode server's link (filled into the files and networking
// subsystem's table): it completed the login, it sent one debugger request
// (magic, 44, total length; the bytes cut for it), and it went away (called
// before the socket is deleted).
void Debug_LinkLoggedIn(zvSocket* link);
void Debug_LinkRequest(zvSocket* link, const uint8_t* bytes, int64_t length);
void Debug_LinkClosed(zvSocket* link);

// --- The request handler. Builds the reply in reply; sends it on link when
// one is given. A request that does not fit its bytes gets no reply.
void ProcessDebugPacket(zvSocket* link, std::vector<uint8_t>* reply, const uint8_t* request, int64_t length);
// One command's reply payload (the commands of the reply builder).
void Debug_ReadCommand(int32_t command, DebugWriter* reply, DebugReader* request);
// Heap figures of the frame update and VM state.
void Debug_WriteHeap(DebugWriter* w);
// The records (debug_records.cpp).
void Debug_WriteValue(DebugWriter* w, const RValue* value);
void Debug_WriteInstance(DebugWriter* w, CInstance* instance);
void Debug_WriteVMState(DebugWriter* w, int32_t flags);
void Debug_WriteInstancesById(DebugWriter* w, DebugReader* r);
void Debug_WriteObjectProperties(DebugWriter* w, DebugReader* r);
void Debug_WriteArrayRows(DebugWriter* w, DebugReader* r);
void Debug_WriteDsViews(DebugWriter* w, DebugReader* r);
void Debug_WriteBufferPages(DebugWriter* w, DebugReader* r, const uint8_t* requestBytes);
void Debug_SetDsElement(DebugWriter* w, DebugReader* r);
void Debug_WritePixels(DebugWriter* w, DebugReader* r);
// Object and array references of one link: handles that name entries of a
// table; a handle that names no live entry reads as null.
uint64_t Debug_HandleFor(void* target, bool isArray);
void* Debug_ResolveHandle(uint64_t handle, bool isArray);
void Debug_ForgetHandles();
// Global ids whose name went out since the last game-structure packet (a
// byte per id; made by that packet, every name is sent until then).
extern std::vector<uint8_t> Debug_GlobalNameSent;
extern bool Debug_GlobalNamesMarked;
// The game structure (command 2) and the debug-symbol file (command 21).
void Debug_WriteGameStructure(DebugWriter* w);
void Debug_WriteZVDebug(DebugWriter* w);
