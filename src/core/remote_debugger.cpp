// The remote debugger's state, its server and link, the per-frame service,
// the pause loop, the event log, console capture and the "Debugger Thread".
//
// Nothing listens unless the runner was started with "-debugserver"; the
// server then listens on 127.0.0.1 only, unless "-debugserveraddress" names
// another IPv4 address explicitly, since anyone who reaches the port can
// read and change the game's memory.
#include "core/remote_debugger.h"

#include <malloc.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "core/process_entry.h"
#include "draw/draw.h"
#include "objects/objects.h"
#include "foundation/console.h"
#include "foundation/timing.h"
#include "io/io.h"
#include "io/net.h"
#include "objects/instance.h"
#include "rooms/rooms.h"
#include "runtime/runtime.h"
#include "script/coercion.h"
#include "script/debug.h"
#include "script/function_table.h"
#include "script/script.h"
#include "script/script_object.h"
#include "script/value.h"
#include "script/vm.h"

DebuggerState Debugger;
DebugServer* Debug_Server = nullptr;
bool Debug_ServerRequested = false;
std::string Debug_ServerAddress = "127.0.0.1";

namespace {

constexpr int kDefaultPort = 6502;
CInstance* g_standIn = nullptr;

struct DebugThread {
    pthread_t thread;
    pthread_mutex_t termMutex;  // "TermMutex": guards stop
    bool stop;
};
DebugThread* g_thread = nullptr;
// Set while the link is being served: a request whose work would serve the
// link again (a stop inside code a watch runs) must not touch the bytes
// being cut.
bool g_serving = false;

// The link's state when it goes: the bytecode gets its own words back
// before the table forgets them, and the game runs on.
void ForgetLink(DebugServer* s, zvSocket* link) {
    if (s->link != link) return;
    s->link = nullptr;
    Debug_ForgetHandles();
    Debug_RestoreBreakpointWords();
    Debug_ClearBreakpoints();
    Debug_SetPaused(false);
    Debug_SetConnected(false);
}

void* ThreadBody(void*) {
    for (;;) {
        Debug_PollServer(0);
        pthread_mutex_lock(&g_thread->termMutex);
        const bool stop = g_thread->stop;
        pthread_mutex_unlock(&g_thread->termMutex);
        if (stop) return nullptr;
        Timing_Sleep(16000);
    }
}

}  // namespace

// --- The script runtime's view.

bool Debug_IsConnected() { return Debugger.connected; }

int32_t Debug_StopCount = 0;

void Debug_NotifyStopped(int) {
    ++Debug_StopCount;
    Profiler::SetPaused(true);
}

void Debug_WaitWhilePaused() {
    // Inside a request nobody can answer a pause: the game goes on.
    if (g_serving) return;
    VM_DebugStep.breakRequest = false;
    Run_DebuggerPaused = true;
    while (Debug_Server && Debug_Server->link) {
        ProcessMessages();
        Debug_PollServer(10);
        if (VM_DebugStep.mode >= 0) return;
        if (!Run_DebuggerPaused) return;
    }
    // The link went: nobody can resume the game but this.
    Run_DebuggerPaused = false;
}

void Debug_SetMessage(const char* text) {
    if (text)
        Debugger.debugMessage = text;
    else
        Debugger.debugMessage.clear();
}

CInstance* Debug_StandInInstance() {
    if (!g_standIn) g_standIn = new CInstance(-1, 0, false, 0, 0);
    return g_standIn;
}

// --- State changes.

void Debug_SetConnected(bool connected) {
    Debugger.connected = connected;
    if (connected) {
        MainConsole->Output("Debugger connected\n");
    } else {
        MainConsole->Output("Debugger disconnected\n");
        Run_SleepFlag = true;
        Profiler::SetEnabled(false);
    }
}

void Debug_SetPaused(bool paused) {
    Profiler::SetPaused(paused);
    Run_DebuggerPaused = paused;
    Debug_ClearStepReference();
}

void Debug_RequestRestart() {
    Debug_BreakpointsDisabled = true;
    Debug_RestoreBreakpointWords();
    New_Room = ROOM_REQUEST_RESTART;
    if (Run_DebuggerPaused) Debug_SetPaused(false);
}

void Debug_RearmBreakpoints() {
    if (Debug_Server && Debug_BreakpointsDisabled) {
        Debug_BreakpointsDisabled = false;
        Debug_ArmBreakpoints();
    }
}

void Debug_LogEvent(int category, const char* format, ...) {
    if (static_cast<int32_t>(Debugger.events.size()) >= DEBUG_EVENT_LIMIT) {
        Debugger.eventsOverflowed = true;
        return;
    }
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (Debugger.events.capacity() == 0) Debugger.events.reserve(64);
    Debugger.events.push_back(DebugEvent{static_cast<uint32_t>(category), text});
}

void Debug_LogEventText(int category, const char* text) { Debug_LogEvent(category, "%s", text); }

void Debug_CaptureConsoleText(const char* text) {
    if (!text) return;
    if (Debugger.capture.empty()) Debugger.capture.assign(DEBUG_CAPTURE_SIZE, '\0');
    const size_t n = strlen(text);
    // A text that does not fit whole is dropped whole.
    if (static_cast<size_t>(Debugger.captured) + n > DEBUG_CAPTURE_SIZE - 2) return;
    memcpy(Debugger.capture.data() + Debugger.captured, text, n);
    Debugger.captured += static_cast<int32_t>(n);
    Debugger.capture[Debugger.captured] = '\0';
}

// --- The server.

void Debug_CreateServer(bool requested) {
    if (Debug_Server) return;
    Debug_Server = new DebugServer();
    Debug_Server->server = new zvServer();
    Debug_Server->reply.reserve(131072);
    Debug_Server->enabled = true;
    Debug_Server->requested = requested;
    Debug_Server->port = Game_DebuggerPort > 0 ? Game_DebuggerPort : kDefaultPort;
    g_ConsoleCaptureHook = [](const char* text) {
        if (Debugger.consoleForwarding) Debug_CaptureConsoleText(text);
    };
}

bool DbgServer() {
    if (!Debug_Server || !Debug_Server->enabled) return false;
    for (int attempt = 0; attempt < 5; ++attempt) {
        MainConsole->Output("Creating Debugger server port:%d\n", Debug_Server->port);
        if (Debug_Server->server->Open(NET_TCP, Debug_Server->port, 1, true, Debug_ServerAddress.c_str()) == 0) {
            MainConsole->Output("[DbgServer]%d\n", Debug_Server->port);
            return true;
        }
        ++Debug_Server->port;
    }
    return false;
}

void Debug_DestroyServer() {
    DebugServer* s = Debug_Server;
    if (!s) return;
    zvServer* server = s->server;
    for (size_t i = 1; i < server->clients.size(); ++i) {
        zvSocket* client = server->clients[i];
        if (!client) continue;
        server->RemoveClient(client);
        ForgetLink(s, client);
        delete client;
    }
    delete server;
    delete s;
    Debug_Server = nullptr;
}

void Debug_PollServer(int waitMs) {
    DebugServer* s = Debug_Server;
    if (g_serving || !s || !s->server->listener || s->server->listener->descriptor < 0) return;
    if (waitMs > 0) {
        // Sleeps until the listener or the link has something, or the time is up.
        pollfd fds[2];
        nfds_t n = 0;
        for (zvSocket* c : s->server->clients)
            if (c && c->descriptor >= 0 && n < 2) fds[n++] = pollfd{c->descriptor, POLLIN, 0};
        if (poll(fds, n, waitMs) <= 0) return;
    }
    g_serving = true;
    s->server->Update();
    g_serving = false;
}

void DebuggerCreateIPSocket() {
    if (Debugger.pingAddress.empty()) return;
    MainConsole->Output("DebuggerCreateIPSocket\n");
    // Made as game code makes one, so that it is a slot like any other.
    int32_t number = -1;
    BuiltinHandler handler = nullptr;
    if (Code_Function_Find("network_create_socket", &number)) {
        BuiltinFunction* entry = nullptr;
        int32_t count = 0;
        Function_GetEntry(number, &entry, &handler, &count);
    }
    RValue result;
    RValue_SetReal(&result, -1);
    if (handler) {
        RValue type;
        RValue_SetReal(&type, NET_UDP);
        handler(&result, nullptr, nullptr, 1, &type);
    }
    Debugger.pingSocket = RValue_AsInt32(&result);
    Debugger.pingEnabled = Debugger.pingSocket >= 0;
}

void DebuggerDestroyIPSocket() {
    MainConsole->Output("DebuggerDestroyIPSocket %d\n", Debugger.pingSocket);
    Net_Destroy(Debugger.pingSocket);
    Debugger.pingSocket = -1;
    Debugger.pingEnabled = false;
}

void Debug_LinkLoggedIn(zvSocket* link) {
    if (!Debug_Server) return;
    Debug_Server->link = link;
    // The ping datagram only announces the game while nobody is attached.
    if (Debugger.pingSocket >= 0) DebuggerDestroyIPSocket();
    Debug_SetConnected(true);
}

void Debug_LinkRequest(zvSocket* link, const uint8_t* bytes, int64_t length) {
    if (!Debug_Server || Debug_Server->link != link) return;
    ProcessDebugPacket(link, &Debug_Server->reply, bytes, length);
}

void Debug_LinkClosed(zvSocket* link) {
    if (Debug_Server) ForgetLink(Debug_Server, link);
}

// The start-up step "Debug Init Remote Interface".
void Debug_InitRemoteInterface() {
    if (!Debug_ServerRequested) return;
    Debug_CreateServer(true);
    if (!DbgServer()) MainConsole->Output("Debugger server could not be opened\n");
}

void Debug_NetworkUpdate() {
    if (!Debug_Server) return;
    Debug_RestoreBreakpointWords();
    Debug_PollServer(0);
    if (!Debug_Server) return;
    Debug_ArmBreakpoints();
    if (Debugger.waitForDebugger && !Run_DebuggerPaused) {
        // The debugger let the game start: without the collector flag the
        // game starts over from its first room.
        Debugger.waitForDebugger = false;
        if (!Game_CollectorOn && Room_Exists(Room_First())) New_Room = Room_First();
        Run_DebuggerPaused = false;
    }
    if (Debugger.pingEnabled && Timing_Time() - Debugger.lastPing > 500000) {
        Debugger.lastPing = Timing_Time();
        MainConsole->Output("PingIP %s Port:%d\n", Debugger.pingAddress.c_str(), Debugger.pingPort);
        if (Debugger.pingSocket >= 0 && Debugger.pingSocket < NET_SLOTS && Net_Table[Debugger.pingSocket].inUse) {
            const int sent = Net_SendDatagram(Net_Table[Debugger.pingSocket].socket, Debugger.pingAddress.c_str(),
                                              Debugger.pingPort, "QXA:Ping", 8, true);
            MainConsole->Output("---sent= %d\n", sent);
        }
    }
    if (!Run_DebuggerPaused) {
        const float fps = static_cast<float>(Draw_FpsReal());
        if (Game_LayerEra) {
            if (Debugger.samples.capacity() == 0) Debugger.samples.reserve(DEBUG_SAMPLE_LIMIT);
            if (static_cast<int32_t>(Debugger.samples.size()) < DEBUG_SAMPLE_LIMIT) Debugger.samples.push_back(fps);
        } else {
            Debugger.sampleSum += fps;
            ++Debugger.sampleCount;
        }
    }
    if (!Debugger.connected && Debugger.quitRequested) {
        MainConsole->Output("Killing debug server\n");
        Debugger.quitRequested = false;
        Debug_DestroyServer();
    }
}

void Debug_StartUpWait() {
    // Served until the debugger lets the game go and has sent its breakpoints;
    // without a server nobody could, so nothing waits.
    if (!Debugger.waitForDebugger) return;
    while (Debug_Server && (Debugger.waitForDebugger || !Debugger.breakpointsReceived)) {
        Debug_NetworkUpdate();
        if (Debug_Server && (Debugger.waitForDebugger || !Debugger.breakpointsReceived)) Timing_Sleep(5000);
    }
}

void Debug_MainLoopEntered() {
    if (!Debugger.waitForDebugger) return;
    Run_DebuggerPaused = true;
    MainConsole->Output("...Waiting for debugger to connect...\n");
}

// --- The "Debugger Thread": keeps the link served while a modal dialog
// blocks the main loop.

void Debug_StartThread() {
    Profiler::SetPaused(true);
    if (g_thread) return;
    VM_DebugStep.breakRequest = false;
    g_thread = new DebugThread();
    g_thread->stop = false;
    pthread_mutex_init(&g_thread->termMutex, nullptr);
    if (pthread_create(&g_thread->thread, nullptr, ThreadBody, nullptr) != 0) {
        pthread_mutex_destroy(&g_thread->termMutex);
        delete g_thread;
        g_thread = nullptr;
        return;
    }
    pthread_setname_np(g_thread->thread, "Debugger Thread");
}

void Debug_StopThread() {
    Profiler::SetPaused(false);
    if (!g_thread) return;
    pthread_mutex_lock(&g_thread->termMutex);
    g_thread->stop = true;
    pthread_mutex_unlock(&g_thread->termMutex);
    pthread_join(g_thread->thread, nullptr);
    pthread_mutex_destroy(&g_thread->termMutex);
    delete g_thread;
    g_thread = nullptr;
}

void Debug_WriteHeap(DebugWriter* w) {
    const struct mallinfo2 info = mallinfo2();
    int64_t used = static_cast<int64_t>(info.uordblks) + static_cast<int64_t>(info.hblkhd);
    used -= 131072;
    if (Debug_Server) used -= 65536;
    used -= DEBUG_CAPTURE_SIZE;
    w->U32(static_cast<uint32_t>(used));
    w->U64(static_cast<uint64_t>(static_cast<int64_t>(info.fordblks)));
}
