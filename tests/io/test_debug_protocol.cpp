// The debugger's request handler without a socket: exact replies, the event
// log and console capture limits, and requests that do not fit their bytes.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <sys/socket.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/remote_debugger.h"
#include "data/buffer.h"
#include "foundation/console.h"
#include "io/io.h"
#include "io/net.h"
#include "runtime/runtime.h"
#include "script/array.h"
#include "script/debug.h"
#include "script/vm.h"

namespace {

struct Request {
    std::vector<uint8_t> b;
    explicit Request(uint32_t command) {
        U32(DEBUG_MAGIC);
        U32(44);
        U32(0);
        U32(command);
    }
    Request& U32(uint32_t v) {
        b.insert(b.end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 4);
        return *this;
    }
    Request& U64(uint64_t v) {
        b.insert(b.end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 8);
        return *this;
    }
    std::vector<uint8_t> Done() {
        const uint32_t n = static_cast<uint32_t>(b.size());
        memcpy(b.data() + 8, &n, 4);
        return b;
    }
};

struct Reply {
    std::vector<uint8_t> b;
    size_t at = 0;
    uint32_t U32() {
        uint32_t v = 0;
        if (at + 4 <= b.size()) memcpy(&v, b.data() + at, 4);
        at += 4;
        return v;
    }
    uint16_t U16() {
        uint16_t v = 0;
        if (at + 2 <= b.size()) memcpy(&v, b.data() + at, 2);
        at += 2;
        return v;
    }
    std::string Str() {
        const uint32_t n = U32();
        std::string s;
        if (n > 0 && at + n <= b.size()) s.assign(reinterpret_cast<const char*>(b.data() + at), n - 1);
        at += n;
        return s;
    }
};

class DebugProtocol : public testing::Test {
protected:
    void SetUp() override {
        Debugger = DebuggerState();
        Game_LayerEra = true;
        Run_DebuggerPaused = false;
        Run_SleepFlag = true;
        Profiler::Init(nullptr, 0);
    }
    void TearDown() override {
        Profiler::Free();
        Debugger = DebuggerState();
        Game_LayerEra = false;
        Run_SleepFlag = true;
    }
    // Runs a request; the reply and what the console printed.
    Reply Handle(const std::vector<uint8_t>& request, std::string* console = nullptr) {
        Reply r;
        testing::internal::CaptureStdout();
        ProcessDebugPacket(nullptr, &r.b, request.data(), static_cast<int64_t>(request.size()));
        const std::string printed = testing::internal::GetCapturedStdout();
        if (console) *console = printed;
        return r;
    }
    // Reads a layer-mode frame-update payload: the event texts and the console text.
    void FrameUpdate(Reply& r, uint32_t tag, std::vector<std::string>* events, std::string* text) {
        EXPECT_EQ(r.U32(), 0u);  // not paused
        EXPECT_EQ(r.U32(), tag);
        const uint32_t k = r.U32();
        r.at += 4 * k + 4;  // samples and fps
        r.at += 4 + 8;      // heap figures
        const uint16_t m = r.U16();
        for (uint16_t i = 0; i < m; ++i) {
            r.U16();
            events->push_back(r.Str());
        }
        *text = r.Str();
        EXPECT_EQ(r.U32(), 0u);  // the profiler's report: nothing measured
    }
};

TEST_F(DebugProtocol, PingAnswersSixteenExactBytes) {
    const Reply r = Handle(Request(15).Done());
    const std::vector<uint8_t> expected = {0xDE, 0xC0, 0x11, 0xBE, 0x10, 0, 0, 0, 0x0F, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(r.b, expected);
}

TEST_F(DebugProtocol, UnknownCommandsAreLoggedAndUnanswered) {
    for (uint32_t command : {5u, 22u, 0u, 0xFFFFFFFFu}) {
        std::string console;
        const Reply r = Handle(Request(command).Done(), &console);
        EXPECT_TRUE(r.b.empty()) << command;
        EXPECT_EQ(console, "ProcessDebugPacket called with unknown command " +
                               std::to_string(static_cast<int32_t>(command)) + "\n");
    }
}

TEST_F(DebugProtocol, SymbolFileReplyWithoutAFileIsTwelveBytes) {
    std::string console;
    Reply r = Handle(Request(21).Done(), &console);
    ASSERT_EQ(r.b.size(), 12u);
    EXPECT_EQ(r.U32(), DEBUG_MAGIC);
    EXPECT_EQ(r.U32(), 12u);
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_EQ(console, "Debug_SendZVDebug: packet size 12\n");
}

TEST_F(DebugProtocol, BatchOfTwoFrameUpdatesEmptiesTheLogOnce) {
    Debug_LogEvent(2, "Room switch from %s to %s", "rm_a", "rm_b");
    Debug_CaptureConsoleText("hello\n");
    Reply r = Handle(Request(19).U32(2).U32(1).U32(7).U32(0).U32(1).U32(8).U32(0).Done());
    ASSERT_FALSE(r.b.empty());
    EXPECT_EQ(r.U32(), DEBUG_MAGIC);
    EXPECT_EQ(r.U32(), r.b.size());
    EXPECT_EQ(r.U32(), 19u);
    EXPECT_EQ(r.U32(), 2u);
    std::vector<std::string> events;
    std::string text;
    EXPECT_EQ(r.U32(), 1u);
    FrameUpdate(r, 7, &events, &text);
    EXPECT_EQ(events, std::vector<std::string>{"Room switch from rm_a to rm_b"});
    EXPECT_EQ(text, "hello\n");
    events.clear();
    EXPECT_EQ(r.U32(), 1u);
    FrameUpdate(r, 8, &events, &text);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(text, "");
    EXPECT_EQ(r.at, r.b.size());
    // Flags 0: profiling off, frame pacing on.
    EXPECT_TRUE(Run_SleepFlag);
}

TEST_F(DebugProtocol, EventLogStopsAt4096AndCaptureDropsWholeTexts) {
    for (int i = 0; i < 4097; ++i) Debug_LogEvent(1, "event %d", i);
    EXPECT_TRUE(Debugger.eventsOverflowed);
    Reply r = Handle(Request(1).U32(1).U32(2).Done());
    r.at = 12;
    r.U32();
    r.U32();
    r.at += 4 * r.U32() + 4 + 12;
    EXPECT_EQ(r.U16(), 4096u);
    // Frame pacing follows bit 1 of the request's flags.
    EXPECT_FALSE(Run_SleepFlag);

    const std::string big(40000, 'x');
    Debug_CaptureConsoleText(big.c_str());
    EXPECT_EQ(Debugger.captured, 0);
    Debug_CaptureConsoleText(std::string(32766 - 66, 'a').c_str());
    Debug_CaptureConsoleText(std::string(100, 'b').c_str());
    EXPECT_EQ(Debugger.captured, 32766 - 66);
    Debug_CaptureConsoleText(std::string(60, 'c').c_str());
    EXPECT_EQ(Debugger.captured, 32766 - 6);
    // Forwarding stays off: the main console does not feed the capture.
    MainConsole->Output("%s", "");
    EXPECT_FALSE(Debugger.consoleForwarding);
}

TEST_F(DebugProtocol, MisfitRequestsGetNoReplyAndChangeNothing) {
    const uint64_t outside = (static_cast<uint64_t>(12345) << 32) + 8;
    const std::vector<uint8_t> whole = Request(7).b;
    struct Case {
        const char* name;
        std::vector<uint8_t> request;
    } cases[] = {
        {"header only, cut", std::vector<uint8_t>(whole.begin(), whole.begin() + 10)},
        {"instance count 0xFFFFFFFF", Request(7).U32(0xFFFFFFFFu).Done()},
        {"batch count 0xFFFFFFFF", Request(19).U32(0xFFFFFFFFu).Done()},
        {"frame update without its flags", Request(1).U32(3).Done()},
        {"watch count past the bytes", Request(10).U32(1000).Done()},
        {"breakpoint condition longer than the request", Request(9).U32(1).U64(outside).U32(1).U32(9999).Done()},
        {"step without its mode", Request(6).Done()},
    };
    for (const Case& c : cases) {
        std::string console;
        const Reply r = Handle(c.request, &console);
        EXPECT_TRUE(r.b.empty()) << c.name;
        EXPECT_NE(console.find("does not fit"), std::string::npos) << c.name << ": " << console;
    }
    EXPECT_FALSE(Debugger.breakpointsReceived);
    // A well-formed entry at a position outside any code is not stored.
    Handle(Request(9).U32(1).U64(outside).U32(1).U32(0).Done());
    EXPECT_TRUE(Debugger.breakpointsReceived);
    EXPECT_LT(Debug_FindBreakpoint(outside), 0);
}

TEST_F(DebugProtocol, UnknownOrStaleHandlesReadAsNothing) {
    // Object properties of handles no reply ever gave, and array rows of one.
    Reply r = Handle(Request(8).U32(3).U64(0).U64((1ull << 61) | 5).U64(0xDEADBEEFCAFEull).Done());
    r.at = 12;
    EXPECT_EQ(r.U32(), 3u);
    for (int i = 0; i < 3; ++i) {
        r.at += 8;
        EXPECT_EQ(r.U32(), 0u) << i;
    }
    Reply rows = Handle(Request(12).U32(1).U64((1ull << 62) | 3).U32(0).Done());
    rows.at = 12;
    EXPECT_EQ(rows.U32(), 1u);
    rows.at += 8;
    EXPECT_EQ(rows.U32(), 0u);  // no rows
    EXPECT_EQ(rows.U32(), 0u);
    EXPECT_EQ(rows.U32(), 0u);
}

TEST_F(DebugProtocol, PauseResumeAndVMStateWithoutRunningCode) {
    Handle(Request(3).Done());
    EXPECT_TRUE(Run_DebuggerPaused);
    Reply r = Handle(Request(11).U32(0).Done());
    r.at = 12;
    EXPECT_EQ(r.U32(), 1u);  // paused
    r.at += 12;              // heap figures
    EXPECT_EQ(r.U32(), 0xFFFFFFFFu);
    EXPECT_EQ(r.U32(), 0xFFFFFFFFu);
    EXPECT_EQ(r.U32(), 0u);  // global list not asked for
    Handle(Request(4).Done());
    EXPECT_FALSE(Run_DebuggerPaused);
}

TEST_F(DebugProtocol, NoServerMeansNothingIsServed) {
    ASSERT_EQ(Debug_Server, nullptr);
    Debugger.waitForDebugger = true;
    Debug_NetworkUpdate();
    // Returned at once: not even the start-up wait was looked at.
    EXPECT_TRUE(Debugger.waitForDebugger);
    EXPECT_EQ(Debugger.sampleCount, 0);
}

// A reply is bounded as requests are: buffer pages of 1 KiB each, asked for
// 20,000 times in a 160 KB request, would make a 20 MB reply; it is not sent.
TEST_F(DebugProtocol, AReplyPastItsBoundIsNotSent) {
    const int32_t buffer = CreateBuffer(4096, BUFFER_FIXED, 1);
    ASSERT_GE(buffer, 0);
    Request many(16);
    many.U32(20000);
    for (int i = 0; i < 20000; ++i) many.U32(static_cast<uint32_t>(buffer)).U32(i % 4);
    std::string console;
    Reply r = Handle(many.Done(), &console);
    EXPECT_TRUE(r.b.empty()) << r.b.size();
    EXPECT_NE(console.find("Debugger reply 16 would pass 16777216 bytes: not sent"), std::string::npos) << console;
    // Under the bound the same pages are answered.
    Request few(16);
    few.U32(2).U32(static_cast<uint32_t>(buffer)).U32(0).U32(static_cast<uint32_t>(buffer)).U32(3);
    r = Handle(few.Done());
    ASSERT_GE(r.b.size(), 12u);
    r.at = 4;
    EXPECT_EQ(r.U32(), r.b.size());
    EXPECT_EQ(r.U32(), 16u);
    EXPECT_EQ(r.U32(), 2u);
    FreeIBuffer(buffer);
}

// The ping socket is a UDP socket made through "network_create_socket" when
// a ping address is set; the server's update pings from it; destroying it
// frees its slot.
TEST_F(DebugProtocol, ThePingSocketIsMadeUsedAndDestroyed) {
    Net_RegisterFunctions();
    testing::internal::CaptureStdout();
    DebuggerCreateIPSocket();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(Debugger.pingSocket, -1);
    EXPECT_FALSE(Debugger.pingEnabled);

    const int listener = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &n);
    Debugger.pingAddress = "127.0.0.1";
    Debugger.pingPort = ntohs(a.sin_port);
    testing::internal::CaptureStdout();
    DebuggerCreateIPSocket();
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "DebuggerCreateIPSocket\n");
    ASSERT_GE(Debugger.pingSocket, 0);
    EXPECT_TRUE(Debugger.pingEnabled);
    EXPECT_TRUE(Net_Table[Debugger.pingSocket].inUse);

    Game_DebuggerPort = 0;
    Debug_CreateServer(true);
    testing::internal::CaptureStdout();
    Debug_NetworkUpdate();
    printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("PingIP 127.0.0.1 Port:" + std::to_string(Debugger.pingPort)), std::string::npos) << printed;
    EXPECT_NE(printed.find("---sent= 20"), std::string::npos) << printed;
    char datagram[64] = {0};
    pollfd p{listener, POLLIN, 0};
    ASSERT_GT(poll(&p, 1, 2000), 0);
    ASSERT_EQ(recv(listener, datagram, sizeof datagram, 0), 20);
    EXPECT_EQ(std::string(datagram + 12, 8), "QXA:Ping");

    const int32_t slot = Debugger.pingSocket;
    testing::internal::CaptureStdout();
    DebuggerDestroyIPSocket();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "DebuggerDestroyIPSocket " + std::to_string(slot) + "\n");
    EXPECT_EQ(Debugger.pingSocket, -1);
    EXPECT_FALSE(Debugger.pingEnabled);
    EXPECT_FALSE(Net_Table[slot].inUse);
    Debug_DestroyServer();
    close(listener);
}

// The start-up wait: entering the main loop pauses the game and says so;
// script start-up is served until the debugger lets go and has sent its
// breakpoints; unarmed or without a server nothing waits.
TEST_F(DebugProtocol, TheStartUpWaitHoldsUntilTheDebuggerLetsGo) {
    Debug_StartUpWait();  // unarmed, no server: returns
    Debugger.waitForDebugger = true;
    testing::internal::CaptureStdout();
    Debug_MainLoopEntered();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "...Waiting for debugger to connect...\n");
    EXPECT_TRUE(Run_DebuggerPaused);
    Debug_StartUpWait();  // no server: nobody could let go
    EXPECT_TRUE(Debugger.waitForDebugger);

    Game_DebuggerPort = 0;
    Debug_CreateServer(true);
    // The debugger resumes the game and sends its breakpoints: the next
    // update releases the wait.
    Run_DebuggerPaused = false;
    Debugger.breakpointsReceived = true;
    Debug_StartUpWait();
    EXPECT_FALSE(Debugger.waitForDebugger);
    EXPECT_FALSE(Run_DebuggerPaused);
    // Unarmed, it does not wait for breakpoints either.
    Debugger.breakpointsReceived = false;
    Debug_StartUpWait();
    Debug_DestroyServer();
}

TEST(DebugCallstack, FramesAfterTheInnermostThenZero) {
    CallStackFrame event{nullptr, "obj_player_Step_0", -1};
    CallStackFrame script{&event, "scr_move", 12};
    CallStackFrame builtin{&script, "debug_get_callstack", -1};
    CallStackFrame* saved = CallStack_Head;
    CallStack_Head = &builtin;
    RValue result;
    RValue_SetReal(&result, 0);
    F_DebugGetCallstack(&result, nullptr, nullptr, 0, nullptr);
    CallStack_Head = saved;
    ASSERT_EQ(result.kind & KIND_MASK, static_cast<uint32_t>(VALUE_ARRAY));
    const RValue* first = Array_GetElement(&result, 0);
    const RValue* second = Array_GetElement(&result, 1);
    const RValue* last = Array_GetElement(&result, 2);
    ASSERT_TRUE(first && second && last);
    EXPECT_STREQ(first->str->text, "scr_move:13");
    EXPECT_STREQ(second->str->text, "obj_player_Step_0");
    EXPECT_EQ(last->kind & KIND_MASK, static_cast<uint32_t>(VALUE_REAL));
    EXPECT_EQ(last->real, 0.0);
    EXPECT_EQ(Array_GetElement(&result, 3), nullptr);
    RValue_Free(&result);
}

}  // namespace

// The debugger's listener answers on the address it is given; a game
// server, given none, listens on every address. An address that is no IPv4
// text opens nothing.
TEST(DebugListener, BindsTheGivenAddressAndGameServersEveryAddress) {
    struct Case {
        const char* address;
        bool opens;
        uint32_t bound;  // host order
    } cases[] = {
        {nullptr, true, INADDR_ANY},
        {"127.0.0.1", true, INADDR_LOOPBACK},
        {"not an address", false, 0},
    };
    for (const Case& c : cases) {
        zvServer server;
        const int rc = server.Open(NET_TCP, 0, 1, c.address != nullptr, c.address);
        EXPECT_EQ(rc == 0, c.opens) << (c.address ? c.address : "any");
        if (!c.opens) continue;
        sockaddr_in a{};
        socklen_t n = sizeof a;
        ASSERT_EQ(getsockname(server.listener->descriptor, reinterpret_cast<sockaddr*>(&a), &n), 0);
        EXPECT_EQ(ntohl(a.sin_addr.s_addr), c.bound) << (c.address ? c.address : "any");
    }
}

// While a modal dialog blocks the main thread, the "Debugger Thread" serves
// the link: a client the test plays logs in and gets its ping answered with
// the main thread doing nothing but wait; once the thread is stopped nothing
// answers.
TEST_F(DebugProtocol, TheDebuggerThreadServesTheLinkWhileTheMainThreadWaits) {
    Debug_ServerAddress = "127.0.0.1";
    Debug_CreateServer(true);
    Debug_Server->port = 0;  // any free port: read back below
    testing::internal::CaptureStdout();
    ASSERT_TRUE(DbgServer());
    sockaddr_in a{};
    socklen_t length = sizeof a;
    ASSERT_EQ(getsockname(Debug_Server->server->listener->descriptor, reinterpret_cast<sockaddr*>(&a), &length), 0);
    const int client = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // Exactly n bytes within 5 s, or fewer.
    auto read = [&](size_t n) {
        std::vector<uint8_t> got;
        for (int i = 0; i < 100 && got.size() < n; ++i) {
            pollfd p{client, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            uint8_t chunk[256];
            const ssize_t k = recv(client, chunk, std::min(sizeof chunk, n - got.size()), 0);
            if (k <= 0) break;
            got.insert(got.end(), chunk, chunk + k);
        }
        return got;
    };
    Debug_StartThread();
    EXPECT_EQ(read(18).size(), 18u);
    const uint32_t login[4] = {NET_CLIENT_WORD1, NET_CLIENT_WORD2, 16, 0};
    ASSERT_EQ(send(client, login, sizeof login, MSG_NOSIGNAL), 16);
    EXPECT_EQ(read(12).size(), 12u);
    const std::vector<uint8_t> ping = Request(15).Done();
    ASSERT_EQ(send(client, ping.data(), ping.size(), MSG_NOSIGNAL), 16);
    EXPECT_EQ(read(16).size(), 16u);
    Debug_StopThread();
    EXPECT_TRUE(Debugger.connected);
    ASSERT_EQ(send(client, ping.data(), ping.size(), MSG_NOSIGNAL), 16);
    pollfd p{client, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 200), 0);
    close(client);
    Debug_DestroyServer();
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(Debugger.connected);
    EXPECT_EQ(Debug_Server, nullptr);
}
