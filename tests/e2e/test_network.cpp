// Networking through the real runner: games that serve and connect over TCP,
// UDP and WebSocket on 127.0.0.1 against Python peers the tests start, every
// networking event printed as a group of lines.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "file_game.h"
#include "foundation/digests.h"
#include "net_test_peer.h"

namespace {

using namespace filegame;
using snippets::EventLines;

// Objects register events as {type, subtype, code}: Create and Step use subtype 0, while the
// networking event is subtype 68 of type 7. The code names ending in Create_0, Step_0 and Other_68
// follow the same numbers.
constexpr int kCreate = 0, kStep = 3, kOther = 7, kNetworking = 68;

// Gives bytecode that leaves the value stored under key in async_load on the stack, ready for
// Print or a comparison. The event code using it must first declare async_load as a builtin, which
// RunNet does at the top of its networking event.
std::string Key(const std::string& key) { return Fn("ds_map_find_value", {"push.v self.async_load\n", S(key)}); }

// A port nothing listens on right now.
int FreePort(int type) {
    // The address keeps port 0, so bind lets the system pick an unused port and getsockname reads
    // the choice back. TCP and UDP ports are separate, so type must match the socket that will use
    // the number. Closing the descriptor releases the port for the game or the peer to bind.
    const int fd = socket(AF_INET, type, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // getsockname takes the size of the address in n and writes the used size back, so n must be
    // set before the call.
    socklen_t n = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    close(fd);
    return ntohs(a.sin_port);
}

// A buffer global holding the text.
std::string TextBuffer(const std::string& global, const std::string& text) {
    // The buffer is exactly as long as the text, so a test sends the whole text by passing its
    // length: "hello" makes 5 bytes and goes out with size 5.
    return Set(global, Fn("buffer_create", {I(static_cast<int>(text.size())), I(0), I(1)})) +
           Do("buffer_write", {G(global), I(13), S(text)});
}

// The game: Create runs `create`; every networking event prints "ev", its
// type, id, socket, size, succeeded and (data events) the base64 of the
// bytes, then runs `onEvent`; a data event of 77 bytes ends the game, as does
// reaching `frames` frames.
RunResult RunNet(RunnerSandbox& sandbox, const std::string& create, const std::string& onEvent, int frames,
                 const std::vector<std::string>& args = {}, const std::string& everyStep = "") {
    // The game is one object with three events in one room. Networking events print in a fixed
    // layout that Events reads back, and Step decides when the game ends.
    zvtools::DataFileWriter w;
    w.Header().majorVersion = 1;
    w.Header().lastInstanceId = 100100;
    w.Header().roomOrder.push_back(0);
    zvtools::ObjectDef o;
    o.name = "obj_net";
    // Each event prints seven lines: "ev", five values, then the base64 text or "-". Events counts
    // on exactly six lines after "ev", so both branches must print one last line. A 77-byte data
    // event just sets global.quit, and Step acts on it later, so onEvent still runs for that event
    // too.
    const std::string event =
        ".var builtin async_load\n" + Print(S("ev")) + Print(Key("type")) + Print(Key("id")) + Print(Key("socket")) +
        Print(Key("size")) + Print(Key("succeeded")) + Key("type") + "push.i 3\nset.i.v eq\nbf notdata\n" +
        Print(Fn("buffer_base64_encode", {Key("buffer"), I(0), Key("size")})) + Key("size") +
        "push.i 77\nset.i.v eq\nbf notquit\npush.i 1\npop.v.i global.quit\nnotquit:\nb evdone\nnotdata:\n" +
        Print(S("-")) + "evdone:\n" + onEvent;
    // The frame is counted before everyStep runs, so everyStep sees 1 on the first step. The end
    // test is "greater than": with frames at 10, the eleventh step prints "frames up" and
    // everyStep has run with each count from 1 to 10. The word printed last tells the tests
    // whether the game ended by "quit" or by running out of frames.
    const std::string step = "push.v global.frames\npush.i 1\nadd.i.v\npop.v.v global.frames\n" + everyStep +
                             snippets::When("global.quit", 1, Print(S("quit")) + Do("game_end"), "finished") +
                             "push.v global.frames\npush.i " + std::to_string(frames) +
                             "\nset.i.v gt\nbf going\n" + Print(S("frames up")) + Do("game_end") + "going:\n";
    // Create zeroes quit and frames before the test's own code, because Step reads both globals
    // from its first run.
    o.events = {
        {kCreate, 0,
         snippets::Code(w, "qxl_Object_obj_net_Create_0",
                        "push.i 0\npop.v.i global.quit\npush.i 0\npop.v.i global.frames\n" + create)},
        {kStep, 0, snippets::Code(w, "qxl_Object_obj_net_Step_0", step)},
        {kOther, kNetworking, snippets::Code(w, "qxl_Object_obj_net_Other_68", event)},
    };
    // The object is the first one added, and the room below is the first in its chunk, which is
    // what the 0 in roomOrder refers to. The object needs an instance in that room for its events
    // to run.
    zvtools::AddObject(w, o);
    zvtools::RoomEntry room;
    room.name = "rm";
    room.instances = {snippets::Placed(0, 100001)};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
    std::string error;
    EXPECT_TRUE(sandbox.WriteGame(w, &error)) << error;
    // The fixed options come first and the test's own are appended, so a test can add a switch
    // such as "-networkdebug" without repeating these.
    std::vector<std::string> runArgs = {"-headless", "-noaudio"};
    runArgs.insert(runArgs.end(), args.begin(), args.end());
    // At 60 frames a second the longest games here, 1800 frames, take about 30 seconds, so 90
    // leaves room for slow machines and still stops a game that hangs.
    RunResult r = sandbox.Run(runArgs, 90);
    // These are EXPECT checks because the ASSERT forms return without a value, which a function
    // returning RunResult cannot do. The caller therefore still gets the output after a failure
    // here.
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0) << r.errors;
    EXPECT_EQ(r.errors.find("Sanitizer"), std::string::npos) << r.errors;
    return r;
}

// One networking event as printed by RunNet's game, with the numbers in print order. A key absent
// from the event's map is held as -99, and bytes stays empty for events other than data.
struct Ev {
    int type, id, socket, size, succeeded;
    std::string bytes;
};

// An absent key prints as "undefined" and becomes -99, which keeps it apart from 0 and -1, both of
// which are real ids or results in these tests.
int Number(const std::string& line) { return line == "undefined" ? -99 : atoi(line.c_str()); }

// Lines are skipped until one equals "ev", then the next six are taken as one group. Text that
// onEvent prints after a group is therefore passed over, and the events keep the order in which
// the game received them.
std::vector<Ev> Events(const std::string& output) {
    std::vector<Ev> events;
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        if (line != "ev") continue;
        std::string f[6];
        for (auto& s : f) std::getline(in, s);
        Ev e{Number(f[0]), Number(f[1]), Number(f[2]), Number(f[3]), Number(f[4]), ""};
        if (f[5] != "-") {
            // Base64 turns four characters into at most three bytes, so a buffer of the text's
            // length plus 4 is large enough: the 12 bytes of "split-packet" come as 16 characters
            // and get a 20-byte buffer. A result of 0 or less leaves bytes empty.
            std::vector<char> bytes(f[5].size() + 4);
            const int n = Base64_Decode(f[5].c_str(), static_cast<int>(bytes.size()), bytes.data(), false);
            if (n > 0) e.bytes.assign(bytes.data(), static_cast<size_t>(n));
        }
        events.push_back(e);
    }
    return events;
}

// Keeps the order of arrival, so the index into the result is the nth event of that type. The
// types the tests ask for are 1 for a connection, 2 for a disconnection, 3 for data and 4 for the
// result of a non-blocking connect.
std::vector<Ev> OfType(const std::vector<Ev>& all, int type) {
    std::vector<Ev> out;
    for (const Ev& e : all)
        if (e.type == type) out.push_back(e);
    return out;
}

// A plain substring test. Joining several lines with "\n", as in "udp server\n1\n14\n", also
// checks that they are neighbours and in that order.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Matches do not overlap, because the search resumes after the whole of the last one. The part
// must not be empty, or the position would never move on.
size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// The lines without the runtime-error reports (and their blank lines) and
// the one-line debug dumps.
std::string WithoutReports(const std::string& lines) {
    // A report runs from a line starting with "ERROR!!! ::" through one starting with "called from
    // -". The flag is set before the line is tested and cleared after it, so both of those lines
    // are dropped as well. A report without the closing line would swallow everything after it.
    std::istringstream in(lines);
    std::string line, kept;
    bool inReport = false;
    while (std::getline(in, line)) {
        if (line.rfind("ERROR!!! ::", 0) == 0) inReport = true;
        const bool dump = line.rfind("WRI : ", 0) == 0 || line.rfind("RCV : ", 0) == 0;
        if (!inReport && !line.empty() && !dump) kept += line + "\n";
        if (inReport && line.rfind("called from -", 0) == 0) inReport = false;
    }
    return kept;
}

// The server runs in the game with room for two clients, and the peer plays all the clients. The
// 1800 frames are just an upper bound: a 77-byte packet from the peer is what should end the game.
TEST(Network, AFramedServerLogsClientsInCutsTheirPacketsAndRefusesAThird) {
    const int port = FreePort(SOCK_STREAM);
    RunnerSandbox sandbox;
    NetTestPeer peer({"framed-clients", std::to_string(port)});
    // Every client gets a 10-byte packet as soon as it has logged in.
    const std::string create = Set("b10", Fn("buffer_create", {I(10), I(0), I(1)})) +
                               Print(Fn("network_create_server", {I(0), I(port), I(2)}));
    // Type 1 is a connection, and its "socket" names the new client, which is where the reply
    // goes. The printed result is 22: the 10 payload bytes plus the 12-byte header that
    // network_send_packet puts in front.
    const std::string onEvent = Key("type") + "push.i 1\nset.i.v eq\nbf nosend\n" +
                                Print(Fn("network_send_packet", {Key("socket"), G("b10"), I(10)})) + "nosend:\n";
    RunResult r = RunNet(sandbox, create, onEvent, 1800);
    const std::string said = peer.Finish(5000);
    const std::string lines = EventLines(r.output);
    auto events = Events(lines);
    EXPECT_TRUE(Has(lines, "0\n")) << lines;
    // Connect events come after the logins only: the garbage client and the
    // one that left early give none; the third is refused with the count at 2.
    auto connects = OfType(events, 1);
    // ASSERT, because the checks below index connects[0] and connects[1].
    ASSERT_EQ(connects.size(), 2u) << lines;
    // In a connect event "id" is the server's socket, here 0, and "socket" is the client's. Data
    // events name the client in "id" instead, while the disconnect event names it in "socket"
    // again, so the later checks compare different fields.
    EXPECT_EQ(connects[0].id, 0);
    EXPECT_TRUE(Has(lines, "22\n")) << lines;
    EXPECT_TRUE(Has(said, "reply 22 b'\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00'")) << said;
    EXPECT_TRUE(Has(said, "garbage closed")) << said;
    EXPECT_TRUE(Has(said, "third got b'QX:BYE'")) << said;
    EXPECT_TRUE(Has(r.output, "ERROR: login failed")) << r.output;
    EXPECT_TRUE(Has(r.output, "Client Refused: 127.0.0.1")) << r.output;
    auto data = OfType(events, 3);
    // One event is expected per packet, however its bytes were spread over TCP reads: the packet
    // sent in pieces arrives whole, and "first" and "second" stay apart. The fourth is the 77-byte
    // packet that ends the game.
    ASSERT_GE(data.size(), 4u) << lines;
    EXPECT_EQ(data[0].bytes, "split-packet");
    EXPECT_EQ(data[0].id, connects[0].socket);
    EXPECT_EQ(data[1].bytes, "first");
    EXPECT_EQ(data[2].bytes, "second");
    EXPECT_EQ(data[3].size, 77);
    // The second logged-in client left: one type 2 for it.
    auto gone = OfType(events, 2);
    ASSERT_EQ(gone.size(), 1u) << lines;
    EXPECT_EQ(gone[0].socket, connects[1].socket);
    EXPECT_TRUE(Has(lines, "quit\n")) << lines;
}

// Create makes its calls in one go: a raw connect and send that work, a framed connect to a raw
// server that cannot answer the login, then a non-blocking connect to a port where nothing
// listens.
TEST(Network, RawServersRawConnectsAFramedConnectThatTimesOutAndANonBlockingFailure) {
    const int port = FreePort(SOCK_STREAM);
    const int closedPort = FreePort(SOCK_STREAM);
    RunnerSandbox sandbox;
    const std::string create =
        Print(Fn("network_create_server_raw", {I(0), I(port), I(4)})) + Set("s1", Fn("network_create_socket", {I(0)})) +
        Print(Fn("network_connect_raw", {G("s1"), S("127.0.0.1"), I(port)})) + TextBuffer("hello", "hello") +
        Print(Fn("network_send_raw", {G("s1"), G("hello"), I(5)})) + Set("s2", Fn("network_create_socket", {I(0)})) +
        Print(S("framed connect")) + Print(Fn("network_connect", {G("s2"), S("localhost"), I(port)})) +
        Do("network_set_config", {I(1), I(1)}) + Set("s3", Fn("network_create_socket", {I(0)})) +
        Print(Fn("network_connect_raw", {G("s3"), S("127.0.0.1"), I(closedPort)}));
    RunResult r = RunNet(sandbox, create, "", 60);
    const std::string lines = EventLines(r.output);
    auto events = Events(lines);
    // The server gets id 0, the raw connect returns 0 and the raw send returns 5. Raw sends carry
    // no header, so the result is the payload size alone.
    EXPECT_TRUE(Has(lines, "0\n0\n5\nframed connect\n")) << lines;
    EXPECT_TRUE(Has(r.output, "Socket(2): synchronous handshake step 1 failed.")) << r.output;
    // The blocking framed connect gives -1 once its handshake fails. After the switch to
    // non-blocking the next connect returns 0 at once, and its failure arrives later as a type 4
    // event.
    EXPECT_TRUE(Has(lines, "Socket(2): synchronous handshake step 1 failed.\n-1\n0\n")) << lines;
    // Both clients of the raw server connect without a login; the raw bytes
    // arrive as they were sent.
    EXPECT_EQ(OfType(events, 1).size(), 2u) << lines;
    auto data = OfType(events, 3);
    ASSERT_EQ(data.size(), 1u) << lines;
    EXPECT_EQ(data[0].bytes, "hello");
    auto results = OfType(events, 4);
    ASSERT_EQ(results.size(), 1u) << lines;
    EXPECT_EQ(results[0].succeeded, 0);
    // The server, s1 and s2 hold ids 0 to 2, and the two connections the server accepted take two
    // more before s3 is created, so s3 is 5.
    EXPECT_EQ(results[0].socket, 5);
}

TEST(Network, BuiltinErrorsLimitsAndResults) {
    const int port = FreePort(SOCK_STREAM);
    const int port2 = FreePort(SOCK_STREAM);
    RunnerSandbox sandbox;
    std::string fill;
    // These 64 calls fill the socket table, so the next create and the next server must both fail.
    // The refused Bluetooth socket before them takes no slot.
    for (int i = 0; i < 64; ++i) fill += Do("network_create_socket", {I(0)});
    std::string empty;
    // Destroying ids 0 to 63 empties the table again, so the server created next gets id 0.
    for (int i = 0; i < 64; ++i) empty += Do("network_destroy", {I(i)});
    // The calls run into the limits from both sides. A server for 1014 clients is accepted, while
    // 1015 and 0 are refused. Sending 10 bytes of the 10-byte buffer gives 22, while 11 and -1
    // give -1. Server 0 is destroyed before its port is used again for the raw server.
    const std::string create =
        Print(S("bluetooth")) + Print(Fn("network_create_socket", {I(2)})) + fill + Print(S("65th")) +
        Print(Fn("network_create_socket", {I(0)})) + Print(Fn("network_create_server", {I(0), I(port), I(4)})) +
        empty + Print(S("clients")) + Print(Fn("network_create_server", {I(0), I(port), I(1014)})) +
        Print(Fn("network_create_server", {I(0), I(port2), I(1015)})) +
        Print(Fn("network_create_server", {I(0), I(port2), I(0)})) + Print(S("websocket server")) +
        Print(Fn("network_create_server", {I(6), I(port2), I(4)})) + Do("network_destroy", {I(0)}) +
        Print(S("send")) + Print(Fn("network_create_server_raw", {I(0), I(port), I(4)})) +
        Set("s", Fn("network_create_socket", {I(0)})) + Print(Fn("network_connect_raw", {G("s"), S("127.0.0.1"), I(port)})) +
        Set("b10", Fn("buffer_create", {I(10), I(0), I(1)})) + Print(Fn("network_send_packet", {G("s"), G("b10"), I(10)})) +
        Print(Fn("network_send_packet", {G("s"), G("b10"), I(11)})) + Print(Fn("network_send_raw", {G("s"), G("b10"), I(-1)})) +
        Print(S("two args")) + Print(Fn("network_connect", {G("s"), S("127.0.0.1")})) + Print(S("config")) +
        Print(Fn("network_set_config", {I(5), I(0)})) + Print(Fn("network_resolve", {S("localhost")})) +
        Print(Fn("network_send_broadcast", {G("s"), I(port), I(999), I(1)})) + Print(S("end"));
    RunResult r = RunNet(sandbox, create, "", 10, {"-networkdebug"});
    // Reports and dumps are printed between the results, so they must go before neighbouring lines
    // such as "65th\n-1\n" can be matched. Checks on the messages themselves use r.output, which
    // still has them.
    const std::string lines = WithoutReports(EventLines(r.output));
    // "-networkdebug" dumps every framed send.
    EXPECT_TRUE(Has(r.output, "WRI : 00000000 ::  00 00 00 00 00 00 00 00 00 00\t . . . . . . . . . .\n")) << r.output;
    // Each report is the message alone, naming no builtin.
    for (const char* message : {"Error: Bluetooth not yet implemented", "Cannot allocate any more sockets",
                                "Cannot allocate anymore sockets", "Illegal argument count",
                                "Maximum number of clients for server cannot be less than 1",
                                "network_set_config : unknown parameter", "Illegal Buffer ID"})
        EXPECT_TRUE(Has(r.output, std::string("\n\n") + message + "\nat qxl_Object_obj_net_Create_0\n"))
            << message << "\n" << r.output;
    EXPECT_TRUE(Has(r.output, "Error: Bluetooth not yet implemented")) << r.output;
    EXPECT_TRUE(Has(r.output, "Cannot allocate any more sockets")) << r.output;
    EXPECT_TRUE(Has(r.output, "Cannot allocate anymore sockets")) << r.output;
    EXPECT_TRUE(Has(r.output, "Maximum number of clients for server must be less than 1014 on this platform"))
        << r.output;
    EXPECT_TRUE(Has(r.output, "Maximum number of clients for server cannot be less than 1")) << r.output;
    EXPECT_TRUE(Has(r.output, "Illegal argument count")) << r.output;
    EXPECT_TRUE(Has(r.output, "network_set_config : unknown parameter")) << r.output;
    EXPECT_TRUE(Has(r.output, "Illegal Buffer ID")) << r.output;
    // Each refusal gives -1 and the game goes on.
    for (const char* part : {"bluetooth\n-1\n", "65th\n-1\n", "clients\n0\n-1\n-1\nwebsocket server\nError: Can't open main server socket\n-1\n",
                             "send\n0\n0\n22\n-1\n-1\ntwo args\n", "config\n-1\n127.0.0.1\n-1\nend\n"})
        EXPECT_TRUE(Has(lines, part)) << part << "\n" << lines;
}

TEST(Network, UdpFramedRawBroadcastAndALyingHeader) {
    NetTestPeer peer({"udp-echo"});
    ASSERT_GT(peer.Port(), 0);
    const int p = peer.Port();
    const int serverPort = FreePort(SOCK_DGRAM);
    RunnerSandbox sandbox;
    const std::string create =
        Set("u", Fn("network_create_socket", {I(1)})) + TextBuffer("hi", "hi there") + TextBuffer("lie", "lie") +
        Print(Fn("network_send_udp", {G("u"), S("127.0.0.1"), I(p), G("hi"), I(8)})) +
        Print(Fn("network_send_udp_raw", {G("u"), S("127.0.0.1"), I(p), G("hi"), I(2)})) +
        Print(Fn("network_send_udp_raw", {G("u"), S("127.0.0.1"), I(p), G("lie"), I(3)})) +
        Print(S("broadcast")) + Print(Fn("network_send_broadcast", {G("u"), I(p), G("hi"), I(0)})) +
        Print(S("udp server")) + Print(Fn("network_create_server", {I(1), I(serverPort), I(4)})) +
        Print(Fn("network_send_udp", {G("u"), S("127.0.0.1"), I(serverPort), G("hi"), I(2)}));
    RunResult r = RunNet(sandbox, create, "", 90);
    const std::string said = peer.Finish(500);
    const std::string lines = EventLines(r.output);
    // The framed send returns 20, which is 8 payload bytes plus the 12-byte header. The raw sends
    // return just their own sizes, 2 and 3.
    EXPECT_TRUE(Has(lines, "20\n2\n3\nbroadcast\n")) << lines;
    auto data = OfType(Events(lines), 3);
    ASSERT_GE(data.size(), 2u) << lines;
    // The framed echo arrives as its payload; the raw one as it is.
    EXPECT_EQ(data[0].bytes, "hi there");
    EXPECT_EQ(data[1].bytes, "hi");
    // The header on the wire is a four-byte marker, then 12 and the payload length 8 as
    // little-endian words. The same layout appears in the framed WebSocket test.
    EXPECT_TRUE(Has(said, "udp 20 DEC0ADDE0C00000008000000")) << said;
    EXPECT_TRUE(Has(r.output, "Dropped datagram from 127.0.0.1")) << r.output;
    // A UDP server hands every datagram on with its own id.
    EXPECT_TRUE(Has(lines, "udp server\n1\n14\n")) << lines;
    bool served = false;
    // The datagram the game sent to its own server can come at any place among the echoes, so it
    // is looked for by id and content. The server is socket 1, as u took 0, and its framed send of
    // 2 bytes returned 14.
    for (const Ev& e : data) served |= e.id == 1 && e.bytes == "hi";
    EXPECT_TRUE(served) << lines;
    // Where the machine routes broadcasts, the empty datagram arrives.
    if (Has(lines, "broadcast\n0\n")) {
        EXPECT_TRUE(Has(said, "udp 0 ")) << said;
    }
}

TEST(Network, ReliableUdpSurvivesADamagedAndARepeatedDatagram) {
    const int portA = FreePort(SOCK_DGRAM);
    const int portB = FreePort(SOCK_DGRAM);
    NetTestPeer proxy({"reliable-proxy", std::to_string(portA), std::to_string(portB)});
    ASSERT_GT(proxy.Port(), 0);
    RunnerSandbox sandbox;
    // Socket a sends to the proxy's port instead of b's, which lets the proxy damage and repeat
    // datagrams on the way. Option 2 of network_set_config turns on reliable delivery for the
    // socket given, and both ends need it.
    const std::string create =
        Set("a", Fn("network_create_socket_ext", {I(1), I(portA)})) +
        Set("b", Fn("network_create_socket_ext", {I(1), I(portB)})) + Do("network_set_config", {I(2), G("a")}) +
        Do("network_set_config", {I(2), G("b")}) + TextBuffer("m", "reliable!") + Print(S("sent")) +
        Print(Fn("network_send_udp", {G("a"), S("127.0.0.1"), I(proxy.Port()), G("m"), I(9)}));
    // About nine seconds: the first resend at three, then acknowledgements.
    RunResult r = RunNet(sandbox, create, "", 540);
    const std::string said = proxy.Finish(500);
    const std::string lines = EventLines(r.output);
    EXPECT_TRUE(Has(lines, "sent\n9\n")) << lines;
    auto data = OfType(Events(lines), 3);
    // Exactly one event: the damaged copy fails its checksum and the repeated one is recognised,
    // so neither reaches the game a second time.
    ASSERT_EQ(data.size(), 1u) << lines;
    EXPECT_EQ(data[0].bytes, "reliable!");
    EXPECT_EQ(data[0].id, 1);
    EXPECT_TRUE(Has(r.output, "RELY: crc on incoming packet from 127.0.0.1:" + std::to_string(proxy.Port()) +
                                  " does not match, discarding!"))
        << r.output;
    EXPECT_TRUE(Has(r.output, "Already received packet")) << r.output;
    EXPECT_FALSE(Has(said, "bad crc")) << said;
    // Sent twice (once resent), then acknowledged: no third send; both sides
    // keep acknowledging each other's acknowledgements.
    const size_t last = said.rfind("counts ");
    ASSERT_NE(last, std::string::npos) << said;
    const std::string counts = said.substr(last);
    EXPECT_TRUE(Has(counts, "a1=2")) << said;
    EXPECT_TRUE(Has(counts, "a2=")) << said;
    EXPECT_TRUE(Has(counts, "b2=")) << said;
}

TEST(Network, WebSocketClientExchangesFramesAnswersPingsAndSeesTheClose) {
    NetTestPeer peer({"ws-raw"});
    ASSERT_GT(peer.Port(), 0);
    RunnerSandbox sandbox;
    // The second buffer is 70000 bytes because a WebSocket length above 65535 needs the 8-byte
    // length field, a different path from the 8-byte text.
    const std::string create =
        Set("w", Fn("network_create_socket", {I(6)})) +
        Print(Fn("network_connect_raw", {G("w"), S("127.0.0.1"), I(peer.Port())})) + TextBuffer("hi", "hello ws") +
        Print(Fn("network_send_raw", {G("w"), G("hi"), I(8)})) +
        Set("big", Fn("buffer_create", {I(70000), I(0), I(1)})) +
        Do("buffer_fill", {G("big"), I(0), I(1), I(98), I(70000)}) +
        Print(Fn("network_send_raw", {G("w"), G("big"), I(70000)}));
    RunResult r = RunNet(sandbox, create, "", 600);
    const std::string said = peer.Finish(3000);
    const std::string lines = EventLines(r.output);
    EXPECT_TRUE(Has(r.output, "Socket(0): synchronous WebSocket handshake completed.")) << r.output;
    // A client's frame adds 2 bytes of header and 4 of mask to a short payload, so 8 bytes give
    // 14. The large frame adds 8 more for its length, so 70000 gives 70014.
    EXPECT_TRUE(Has(lines, "0\n14\n")) << lines;
    EXPECT_TRUE(Has(lines, "70014\n")) << lines;
    EXPECT_TRUE(Has(said, "got b'hello ws'")) << said;
    EXPECT_TRUE(Has(said, "big 70000 ok")) << said;
    EXPECT_TRUE(Has(said, "pong ok")) << said;
    auto data = OfType(Events(lines), 3);
    ASSERT_GE(data.size(), 1u) << lines;
    // The peer's message comes in several fragments and is handed on as one data event, with the
    // pieces joined in order.
    EXPECT_EQ(data[0].bytes, "frag-ment-ed");
    EXPECT_TRUE(Has(r.output, "Socket(0): Connection closed, error code 1001.")) << r.output;
}

TEST(Network, WebSocketFramedLogsInInsideFramesAndAWrongAcceptFails) {
    NetTestPeer peer({"ws-framed"});
    NetTestPeer wrong({"wrong-accept"});
    ASSERT_GT(peer.Port(), 0);
    ASSERT_GT(wrong.Port(), 0);
    RunnerSandbox sandbox;
    const std::string create =
        Set("bad", Fn("network_create_socket", {I(6)})) + Print(S("wrong")) +
        Print(Fn("network_connect_raw", {G("bad"), S("127.0.0.1"), I(wrong.Port())})) +
        Set("w", Fn("network_create_socket", {I(6)})) + Print(S("framed")) +
        Print(Fn("network_connect", {G("w"), S("127.0.0.1"), I(peer.Port())})) + TextBuffer("hi", "in frames") +
        Print(Fn("network_send_packet", {G("w"), G("hi"), I(9)}));
    RunResult r = RunNet(sandbox, create, "", 600);
    const std::string said = peer.Finish(3000);
    const std::string lines = EventLines(r.output);
    // The socket with the wrong accept value is created first and so is socket 0. Its failed
    // upgrade gives -1 and does not stop socket 1 from connecting afterwards.
    EXPECT_TRUE(Has(lines, "wrong\nSocket(0): synchronous WebSocket handshake failed.\n-1\n")) << lines;
    EXPECT_TRUE(Has(lines, "framed\n")) << lines;
    EXPECT_TRUE(Has(r.output, "Socket(1): synchronous handshake step 2 completed.")) << r.output;
    EXPECT_TRUE(Has(said, "login ok")) << said;
    // Inside the WebSocket frame the packet keeps its ordinary header: the marker, 12, and the
    // length 9, which Python prints as \t.
    EXPECT_TRUE(Has(said, "framed message b'\\xde\\xc0\\xad\\xde\\x0c\\x00\\x00\\x00\\t\\x00\\x00\\x00in frames'"))
        << said;
    auto data = OfType(Events(lines), 3);
    ASSERT_GE(data.size(), 1u) << lines;
    EXPECT_EQ(data[0].bytes, "from-server");
}

TEST(Network, ANonBlockingWebSocketLoginEndsInOneSuccessfulResult) {
    NetTestPeer peer({"ws-framed"});
    ASSERT_GT(peer.Port(), 0);
    RunnerSandbox sandbox;
    // Option 1 must be set before the connect, or the call would wait for both handshakes. The
    // buffer is made after the connect call, yet it is ready when needed, because the result event
    // runs after Create has finished.
    const std::string create = Do("network_set_config", {I(1), I(1)}) + Set("w", Fn("network_create_socket", {I(6)})) +
                               Print(Fn("network_connect", {G("w"), S("127.0.0.1"), I(peer.Port())})) +
                               TextBuffer("hi", "in frames");
    // Once connected, the game sends its packet.
    const std::string onEvent = Key("type") + "push.i 4\nset.i.v eq\nbf notconnected\n" +
                                Print(Fn("network_send_packet", {G("w"), G("hi"), I(9)})) + "notconnected:\n";
    RunResult r = RunNet(sandbox, create, onEvent, 600);
    const std::string said = peer.Finish(3000);
    const std::string lines = EventLines(r.output);
    auto events = Events(lines);
    auto results = OfType(events, 4);
    // The upgrade and the login are two handshakes, but the game hears of them once, after the
    // login. A result given after the upgrade alone would let it send too early.
    ASSERT_EQ(results.size(), 1u) << lines;
    EXPECT_EQ(results[0].succeeded, 1);
    EXPECT_TRUE(Has(r.output, "Socket(0): WebSocket handshake completed.")) << r.output;
    EXPECT_TRUE(Has(r.output, "Socket(0): Handshake completed.")) << r.output;
    EXPECT_TRUE(Has(said, "login ok")) << said;
    EXPECT_TRUE(Has(said, "in frames")) << said;
    auto data = OfType(events, 3);
    ASSERT_GE(data.size(), 1u) << lines;
    EXPECT_EQ(data[0].bytes, "from-server");
}

TEST(Network, APeerResetMidPacketLeavesTheGameRunning) {
    NetTestPeer peer({"killed-mid-send"});
    ASSERT_GT(peer.Port(), 0);
    RunnerSandbox sandbox;
    const std::string create = Set("s", Fn("network_create_socket", {I(0)})) +
                               Print(Fn("network_connect_raw", {G("s"), S("127.0.0.1"), I(peer.Port())})) +
                               Set("b10", Fn("buffer_create", {I(10), I(0), I(1)}));
    // After the reset the game keeps sending into the dead connection.
    const std::string onEvent = Key("type") + "push.i 2\nset.i.v eq\nbf alive\n" +
                                Print(Fn("network_send_raw", {G("s"), G("b10"), I(10)})) + "alive:\n";
    // The 120 frames are about two seconds, and "frames up" in the output shows that the game
    // lived through the reset and reached its own end.
    RunResult r = RunNet(sandbox, create, onEvent, 120);
    peer.Finish(200);
    const std::string lines = EventLines(r.output);
    EXPECT_EQ(r.exitStatus, 0) << r.output << r.errors;
    EXPECT_TRUE(Has(lines, "frames up\n")) << lines;
    auto events = Events(lines);
    auto data = OfType(events, 3);
    ASSERT_GE(data.size(), 1u) << lines;
    EXPECT_EQ(data[0].bytes, "whole one");
    // One disconnect event, even though the handler sends into the dead connection afterwards.
    EXPECT_EQ(OfType(events, 2).size(), 1u) << lines;
}

// Clients that never log in are dropped after the handshake's time limit,
// freeing their slots: a later player logs in where it would have been
// refused.
TEST(Network, ClientsThatNeverLogInAreDroppedAndFreeTheirSlots) {
    const int port = FreePort(SOCK_STREAM);
    RunnerSandbox sandbox;
    NetTestPeer peer({"idle-then-login", std::to_string(port)});
    // Two slots, so the two idle clients fill the server and the later player can get in only
    // after they are dropped. The 1800 frames, about 30 seconds, leave time for the 5000 ms limit
    // to pass.
    RunResult r = RunNet(sandbox, Print(Fn("network_create_server", {I(0), I(port), I(2)})), "", 1800);
    const std::string said = peer.Finish(5000);
    const std::string lines = EventLines(r.output);
    EXPECT_EQ(Count(said, "idle greeted"), 2u) << said;
    EXPECT_EQ(Count(said, "idle closed"), 2u) << said;
    EXPECT_TRUE(Has(said, "greeting ok\nanswer ok")) << said;
    EXPECT_EQ(Count(r.output, "did not log in within 5000 ms: dropped"), 2u) << r.output;
    EXPECT_FALSE(Has(r.output, "Client Refused")) << r.output;
    // Only the player that logged in gives events.
    auto events = Events(lines);
    ASSERT_EQ(OfType(events, 1).size(), 1u) << lines;
    // A client dropped before its login never gave a connect event, so it gives no disconnect
    // event either.
    EXPECT_TRUE(OfType(events, 2).empty()) << lines;
    EXPECT_TRUE(Has(lines, "quit\n")) << lines;
}

// A game that sends 64 KiB every frame to a server that reads nothing runs
// at its own pace: every send is taken, none holds the frame.
TEST(Network, SendsToAPeerThatReadsNothingNeverHoldTheFrame) {
    NetTestPeer peer({"no-read"});
    ASSERT_GT(peer.Port(), 0);
    RunnerSandbox sandbox;
    const std::string create = Set("s", Fn("network_create_socket", {I(0)})) +
                               Print(Fn("network_connect_raw", {G("s"), S("127.0.0.1"), I(peer.Port())})) +
                               Set("big", Fn("buffer_create", {I(65536), I(0), I(1)})) + Set("taken", I(0));
    // A send counts as taken when it returns 65548, which is 65536 bytes plus the 12-byte header.
    // The report is placed after the count, so on frame 240 the last send is already included, and
    // the game ends on the step after it. Together the sends come to about 15.7 MB that the peer
    // never reads.
    const std::string step =
        Set("sent", Fn("network_send_packet", {G("s"), G("big"), I(65536)})) +
        snippets::When("global.sent", 65548, Set("taken", "push.v global.taken\npush.i 1\nadd.i.v\n"), "counted") +
        snippets::When("global.frames", 240, Print(S("taken")) + Print(G("taken")), "report");
    // The steady clock is not moved by changes to the system time, so the measured span is real
    // elapsed time.
    const auto start = std::chrono::steady_clock::now();
    RunResult r = RunNet(sandbox, create, "", 240, {}, step);
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
    peer.Finish(100);
    const std::string lines = EventLines(r.output);
    EXPECT_TRUE(Has(lines, "taken\n240\n")) << lines;
    EXPECT_TRUE(Has(lines, "frames up\n")) << lines;
    // 240 frames take four seconds; a send that waited for the peer would
    // hold the game until the peer goes (a minute).
    EXPECT_LT(seconds, 40) << lines;
}

// A WebSocket peer that floods pings and reads nothing: the answers queue
// until the queue's bound, then the link is dropped (one disconnect event);
// a ping claiming 64 MiB closes its link at once, unanswered.
TEST(Network, AWebSocketPeerThatFloodsPingsOrSendsAHugeOneIsDropped) {
    NetTestPeer peer({"ws-ping-flood"});
    ASSERT_GT(peer.Port(), 0);
    RunnerSandbox sandbox;
    // w2 starts at -5, which no socket id equals, so the handler can compare against it before the
    // second socket exists.
    const std::string create = Set("w2", I(-5)) + Set("w1", Fn("network_create_socket", {I(6)})) +
                               Print(Fn("network_connect_raw", {G("w1"), S("127.0.0.1"), I(peer.Port())})) +
                               TextBuffer("go", "go") + Do("network_send_raw", {G("w1"), G("go"), I(2)});
    // The first link's drop makes the second; the second's ends the game.
    const std::string onEvent =
        Key("type") + "push.i 2\nset.i.v eq\nbf notgone\n" + Key("id") + G("w1") + "set.v.v eq\nbf notfirst\n" +
        Set("w2", Fn("network_create_socket", {I(6)})) +
        Print(Fn("network_connect_raw", {G("w2"), S("127.0.0.1"), I(peer.Port())})) +
        Do("network_send_raw", {G("w2"), G("go"), I(2)}) + "notfirst:\n" + Key("id") +
        G("w2") + "set.v.v eq\nbf notgone\npush.i 1\npop.v.i global.quit\nnotgone:\n";
    const auto start = std::chrono::steady_clock::now();
    RunResult r = RunNet(sandbox, create, onEvent, 1800);
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
    const std::string said = peer.Finish(500);
    const std::string lines = EventLines(r.output);
    EXPECT_TRUE(Has(said, "flood sent")) << said;
    EXPECT_TRUE(Has(said, "big ping closed")) << said;
    EXPECT_TRUE(Has(r.output, "Socket(0): the peer does not read what is sent: the connection is dropped")) << r.output;
    // Opcode 9 is a ping, and 67108864 bytes is 64 MiB, while the WebSocket standard allows a
    // control frame at most 125 bytes.
    EXPECT_TRUE(Has(r.output, "Socket(1): control frame 9 of 67108864 bytes: the connection is closed")) << r.output;
    auto gone = OfType(Events(lines), 2);
    ASSERT_EQ(gone.size(), 2u) << lines;
    EXPECT_EQ(gone[0].id, 0);
    EXPECT_EQ(gone[1].id, 1);
    EXPECT_TRUE(Has(lines, "quit\n")) << lines;
    EXPECT_LT(seconds, 60) << lines;
}

// The upgrade names its host, as HTTP/1.1 asks: a proxy that refuses a
// request without one lets both upgrades through.
TEST(Network, TheWebSocketUpgradeSendsItsHost) {
    NetTestPeer peer({"ws-host"});
    ASSERT_GT(peer.Port(), 0);
    RunnerSandbox sandbox;
    // Both sockets are created before either connects, so a is 0 and b is 1 in the messages.
    // Connecting once by address and once by name shows that the Host line repeats what the game
    // passed, not the address it resolved to.
    const std::string create =
        Set("a", Fn("network_create_socket", {I(6)})) + Set("b", Fn("network_create_socket", {I(6)})) +
        Print(S("by address")) + Print(Fn("network_connect_raw", {G("a"), S("127.0.0.1"), I(peer.Port())})) +
        Print(S("by name")) + Print(Fn("network_connect_raw", {G("b"), S("localhost"), I(peer.Port())}));
    RunResult r = RunNet(sandbox, create, "", 30);
    const std::string said = peer.Finish(500);
    const std::string lines = EventLines(r.output);
    const std::string port = std::to_string(peer.Port());
    EXPECT_TRUE(Has(said, "host 127.0.0.1:" + port + "\nhost localhost:" + port + "\n")) << said;
    EXPECT_TRUE(Has(lines, "by address\nSocket(0): synchronous WebSocket handshake completed.\n0\n")) << lines;
    EXPECT_TRUE(Has(lines, "by name\nSocket(1): synchronous WebSocket handshake completed.\n0\n")) << lines;
}

// A game whose Create event runs `create` and whose networking event runs
// `onEvent`, then ends the game.
std::string NetGame(const std::string& create, const std::string& onEvent) {
    // The file is returned as bytes so that a test can place two games in one sandbox. There is no
    // Step event: a game made here ends in its networking event, so its Create code must cause
    // one.
    zvtools::DataFileWriter w;
    w.Header().majorVersion = 1;
    w.Header().lastInstanceId = 100100;
    w.Header().roomOrder.push_back(0);
    zvtools::ObjectDef o;
    o.name = "obj_net";
    o.events = {
        {kCreate, 0, snippets::Code(w, "qxl_Object_obj_net_Create_0", create)},
        {kOther, kNetworking,
         snippets::Code(w, "qxl_Object_obj_net_Other_68", ".var builtin async_load\n" + onEvent + Do("game_end"))},
    };
    zvtools::AddObject(w, o);
    zvtools::RoomEntry room;
    room.name = "rm";
    room.instances = {snippets::Placed(0, 100001)};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(w.Build(&bytes, &error)) << error;
    return std::string(bytes.begin(), bytes.end());
}

// A game launched after another ("-exit") starts with no networking map:
// its own first map is never cleared and handed out as async_load.
TEST(Network, AGameThatFollowsAnotherKeepsItsOwnFirstMap) {
    RunnerSandbox sandbox;
    const int first = FreePort(SOCK_DGRAM);
    const int second = FreePort(SOCK_DGRAM);
    // The socket is bound to the port it sends to, so the game receives its own datagram. That one
    // data event is what runs the handler and ends the game, without a peer.
    auto selfSend = [](int port) {
        return Set("u", Fn("network_create_socket_ext", {I(1), I(port)})) + TextBuffer("hi", "hi") +
               Do("network_send_udp", {G("u"), S("127.0.0.1"), I(port), G("hi"), I(2)});
    };
    sandbox.WriteFile("assets/game.unx", NetGame(Print(S("first game")) + selfSend(first),
                                                 Print(S("first event")) + Print("push.v self.async_load\n")));
    // The second game's first eight maps, each holding "mine"; the event
    // counts how many still hold it.
    std::string mine, count = Set("kept", I(0));
    for (int i = 0; i < 8; ++i) {
        const std::string name = "m" + std::to_string(i);
        mine += Set(name, Fn("ds_map_create")) + Do("ds_map_add", {G(name), S("mine"), I(1)});
        count += Set("kept", Fn("ds_map_exists", {G(name), S("mine")}) + G("kept") + "add.v.v\n");
    }
    sandbox.WriteFile("assets/second.unx",
                      NetGame(Print(S("second game")) + mine + Print(G("m0")) + selfSend(second),
                              Print(S("second event")) + count + Print(G("kept")) +
                                  Print(Fn("ds_map_find_value", {"push.v self.async_load\n", S("type")}))));
    // Run is called directly because RunNet writes a single game. "-exit" names the game to start
    // once the first has ended.
    RunResult r = sandbox.Run({"-headless", "-noaudio", "-exit", "second.unx"}, 60);
    ASSERT_FALSE(r.timedOut);
    const std::string lines = EventLines(r.output);
    EXPECT_TRUE(Has(lines, "first game\nfirst event\n")) << r.output;
    // The second game's maps are its own: all still hold their entry while
    // the event reads a map of its own.
    EXPECT_TRUE(Has(lines, "second game\n0\nsecond event\n8\n3\n")) << r.output;
}

}  // namespace
