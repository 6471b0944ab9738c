// The network layer driven directly: byte runs cut into messages however they
// are split, WebSocket frames both ways, servers and clients on loopback with
// the poll reporting to a recording event sink, and reliable UDP's filter.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "data/async_requests.h"
#include "data/buffer.h"
#include "data/data.h"
#include "data/ds_map.h"
#include "foundation/console.h"
#include "foundation/digests.h"
#include "io/net.h"
#include "script/coercion.h"
#include "script/value.h"

namespace {

// What one event carried, copied out while it ran. Record overwrites every number, so a key absent
// from the map shows as Num's -99, while -1 in a recorded event is a value the map really held.
struct Event {
    int type = -1, id = -1, socket = -1, size = -1, succeeded = -1, port = -1;
    std::string bytes, ip;
    // Only the buffer's id is kept. The buffer itself is gone once the event is over, so its
    // contents have to be read from bytes.
    int32_t map = -1, buffer = -1;
};
// Shared by the sinks and all the tests. SetUp empties it, and tests that count events from a
// given point clear it again themselves.
std::vector<Event> g_events;

// Looks a key up and reads it as a number, with -99 for a missing map or key, so that absence
// cannot be mistaken for the -1 used as an id. The hold lasts until the return value has been
// worked out, which covers the read through the entry pointer.
double Num(int32_t map, const char* key) {
    DsMutexHold hold;
    CDS_Map* m = GetDsMap(map);
    if (!m) return -99;
    RValue k;
    k.kind = VALUE_UNDEFINED;
    ZVCreateString(&k, key);
    DsMapEntry* v = m->Find(&k);
    // Frees only the lookup key made here. The entry found belongs to the map, so v can still be
    // read on the next line.
    RValue_Free(&k);
    return v ? RValue_AsReal(&v->value) : -99;
}

// The sink SetUp installs. It runs inside the event, the one time when the map's values and the
// buffer can both be read, and so it copies everything rather than keeping pointers.
void Record(int32_t map) {
    Event e;
    e.map = map;
    e.type = static_cast<int>(Num(map, "type"));
    e.id = static_cast<int>(Num(map, "id"));
    e.socket = static_cast<int>(Num(map, "socket"));
    e.size = static_cast<int>(Num(map, "size"));
    e.succeeded = static_cast<int>(Num(map, "succeeded"));
    e.port = static_cast<int>(Num(map, "port"));
    e.buffer = static_cast<int>(Num(map, "buffer"));
    // Takes exactly b->size bytes, zeros included. Without a buffer, as when the key is missing,
    // bytes stays empty.
    if (IBuffer* b = GetIBuffer(e.buffer)) e.bytes.assign(reinterpret_cast<char*>(b->data), static_cast<size_t>(b->size));
    // While an event runs, Async_LoadMap has to name its map. A failure here is charged to
    // whichever test caused the event.
    EXPECT_EQ(Async_LoadMap, map);
    g_events.push_back(e);
}

// Collects the main console's lines.
struct Capture : tagIConsole {
    std::string text;
    // Appends to text without a separator, so one search can span several calls. A single call is
    // cut at 4095 characters by the size of line.
    int Output(const char* format, ...) override {
        char line[4096];
        va_list a;
        va_start(a, format);
        vsnprintf(line, sizeof line, format, a);
        va_end(a);
        text += line;
        return 0;
    }
};

// Builds a packet as a 12-byte header of three words in the machine's byte order, then the
// payload. The words are the magic, the header's own length and the payload's length:
// Framed("hello") is 17 bytes and its third word is 5.
std::string Framed(const std::string& payload) {
    std::string out(12, '\0');
    const uint32_t w[3] = {NET_FRAMED_MAGIC, 12, static_cast<uint32_t>(payload.size())};
    memcpy(&out[0], w, 12);
    return out + payload;
}

// Gives each test an empty event list, a console that records, and the connect settings at known
// values. Sockets made through Slot and Server live in Net_Table, which TearDown closes as a
// whole, while descriptors the test opens as a peer are its own to close.
class Net : public ::testing::Test {
protected:
    void SetUp() override {
        Net_Init();
        Reliable_Reset();
        Net_SetEventSink(Record);
        g_events.clear();
        saved = MainConsole;
        MainConsole = &console;
        // Some tests change these two globals and do not put them back, so each test has to start
        // by setting them.
        Net_NonBlockingConnect = false;
        Net_ConnectTimeLimitMs = 50000;
    }
    void TearDown() override {
        // Closing comes first, while the sink and the console are still in place for whatever it
        // reports. MainConsole must then be restored, because console is a member of this fixture
        // and dies with it.
        Net_CloseAll();
        Net_SetEventSink(nullptr);
        MainConsole = saved;
    }
    // A socket in a slot, as the builtins make it.
    zvSocket* Slot(int32_t type, int32_t* slotOut = nullptr) {
        // The slot counts as taken only once inUse is set below, so nothing else may ask for a
        // free slot in between. The socket has no connection yet: a test gives it a descriptor,
        // opens or connects it, or passes bytes straight to the cutter.
        const int32_t slot = Net_FreeSlot();
        zvSocket* s = new zvSocket(type);
        s->receive.resize(65536);
        s->id = slot;
        Net_Table[slot].inUse = true;
        Net_Table[slot].socket = s;
        if (slotOut) *slotOut = slot;
        return s;
    }
    // Opens a server on port 0, which lets the system choose a free port, then reads the choice
    // back with getsockname. Tests therefore cannot collide over a fixed port. The caller gets the
    // slot as the result and the port through the pointer.
    int32_t Server(int32_t type, bool raw, int maximum, int* port) {
        const int32_t slot = Net_FreeSlot();
        zvServer* server = new zvServer();
        server->raw = raw;
        server->id = slot;
        EXPECT_EQ(server->Open(type, 0, maximum, false), 0);
        sockaddr_in a{};
        socklen_t n = sizeof a;
        getsockname(server->listener->descriptor, reinterpret_cast<sockaddr*>(&a), &n);
        *port = ntohs(a.sin_port);
        server->listener->port = *port;
        Net_Table[slot].inUse = true;
        Net_Table[slot].server = server;
        // The slot holds both the server and its listening socket, so a lookup by slot finds
        // either.
        Net_Table[slot].socket = server->listener;
        return slot;
    }
    // Polls n times with 5 ms between, whatever happens: Frames(20) gives the network at least 100
    // ms. It suits waits that should produce no event to stop on.
    void Frames(int n) {
        for (int i = 0; i < n; ++i) {
            Net_Poll();
            usleep(5000);
        }
    }
    // Stops as soon as the list holds the wanted number of events, or after maxFrames polls, by
    // default about 1.5 seconds. It does not fail by itself, so callers check the count. Asking
    // for one event too many with a small maxFrames shows that nothing further arrives.
    void PollUntil(size_t events, int maxFrames = 300) {
        for (int i = 0; i < maxFrames && g_events.size() < events; ++i) {
            Net_Poll();
            usleep(5000);
        }
    }
    Capture console;
    tagIConsole* saved = nullptr;
};

// A plain peer socket connected to 127.0.0.1:port.
int PeerTo(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    return fd;
}

// Collects up to want bytes and returns fewer if the peer closes, an error occurs or the time runs
// out. Each pass counts as 10 ms even when data was ready at once, so the default allows 200
// passes.
std::string ReadSome(int fd, size_t want, int ms = 2000) {
    std::string out;
    for (int waited = 0; out.size() < want && waited < ms; waited += 10) {
        pollfd p{fd, POLLIN, 10};
        if (poll(&p, 1, 10) > 0) {
            char b[65536];
            // Never asks for more than is still wanted, so bytes of a following message stay in
            // the socket for the next call.
            const ssize_t n = recv(fd, b, std::min(sizeof b, want - out.size()), 0);
            if (n <= 0) break;
            out.append(b, static_cast<size_t>(n));
        }
    }
    return out;
}

// The 16 bytes a client answers the greeting with. The third word is the message's own length.
std::string Login() {
    const uint32_t w[4] = {NET_CLIENT_WORD1, NET_CLIENT_WORD2, 16, 0};
    return std::string(reinterpret_cast<const char*>(w), 16);
}

TEST_F(Net, StreamsAreCutIntoTheSameMessagesWhereverTheyAreSplit) {
    // Two framed packets, one empty; then a raw tail that begins no header.
    const std::string run = Framed("hello") + Framed("") + Framed(std::string(300, 'x'));
    // The run is 17 + 12 + 312 = 341 bytes, and both ends are included, so the first and last
    // passes hand over one empty half. A split at 14 leaves the first call with a whole header and
    // only "he" of "hello".
    for (size_t split = 0; split <= run.size(); ++split) {
        g_events.clear();
        zvSocket* s = Slot(NET_TCP);
        s->framed = true;
        std::string a = run.substr(0, split), b = run.substr(split);
        Net_CutAndDeliver(s, nullptr, reinterpret_cast<uint8_t*>(&a[0]), static_cast<int64_t>(a.size()));
        Net_CutAndDeliver(s, nullptr, reinterpret_cast<uint8_t*>(&b[0]), static_cast<int64_t>(b.size()));
        ASSERT_EQ(g_events.size(), 3u) << "split at " << split;
        EXPECT_EQ(g_events[0].bytes, "hello");
        EXPECT_EQ(g_events[1].size, 0);
        EXPECT_EQ(g_events[2].bytes, std::string(300, 'x'));
        // With the last packet complete, no byte may be left waiting to be joined to later input.
        EXPECT_TRUE(s->partialPacket.empty());
        // Gives the slot back on each pass, since the loop takes a new one 342 times.
        Net_Destroy(s->id);
    }
    // Raw bytes arrive as they are; a framed header claiming too much closes.
    zvSocket* s = Slot(NET_TCP);
    // This socket is not marked framed, so bytes that do not start with the magic are delivered
    // whole as one event.
    std::string raw = "just bytes, no header";
    EXPECT_TRUE(Net_CutAndDeliver(s, nullptr, reinterpret_cast<uint8_t*>(&raw[0]), static_cast<int64_t>(raw.size())));
    EXPECT_EQ(g_events.back().bytes, raw);
    std::string huge = Framed("");
    // One byte over the limit, written at offset 8 where the header keeps the payload size. Only
    // the 12 header bytes are passed in, so the refusal has to come from the claimed size and not
    // from waiting for the payload.
    const uint32_t big = NET_MAX_PACKET + 1;
    memcpy(&huge[8], &big, 4);
    EXPECT_FALSE(Net_CutAndDeliver(s, nullptr, reinterpret_cast<uint8_t*>(&huge[0]), 12));
}

TEST_F(Net, TheDebugDumpShowsOffsetsBytesAndPrintableCharacters) {
    // These 19 bytes fill one row of 16 and leave 3 for a second. The prefix appears on the first
    // row only, and the comma, spaces and exclamation mark print as dots just as the control byte
    // does.
    const std::string bytes = "Hello, world! 0123\x01";
    Net_Dump("RCV : ", bytes.data(), static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(console.text,
              "RCV : 00000000 ::  48 65 6c 6c 6f 2c 20 77 6f 72 6c 64 21 20 30 31\t H e l l o . . w o r l d . . 0 1\n"
              "00000010 ::  32 33 01\t 2 3 .\n");
}

TEST_F(Net, EventsReuseOneMapAndTheirBuffersGoAfterwards) {
    zvSocket* s = Slot(NET_TCP);
    s->framed = true;
    std::string run = Framed("one") + Framed("two");
    Net_CutAndDeliver(s, nullptr, reinterpret_cast<uint8_t*>(&run[0]), static_cast<int64_t>(run.size()));
    ASSERT_EQ(g_events.size(), 2u);
    // Both packets were cut from one call, and the second event fills the same map again. Anything
    // a sink wants to keep must be copied before it returns.
    EXPECT_EQ(g_events[0].map, g_events[1].map);
    EXPECT_EQ(g_events[0].type, 3);
    EXPECT_EQ(g_events[0].id, s->id);
    EXPECT_EQ(GetIBuffer(g_events[0].buffer), nullptr);
    EXPECT_EQ(Async_LoadMap, -1);
}

// A frame as a peer would write it.
std::string Frame(int first, const std::string& payload, bool mask) {
    std::string f(1, static_cast<char>(first));
    const uint8_t m = mask ? 0x80 : 0;
    if (payload.size() < 126) {
        f += static_cast<char>(m | payload.size());
    } else {
        // The value 126 announces a two-byte length, high byte first: 300 is written as 1 and 44.
        f += static_cast<char>(m | 126);
        f += static_cast<char>(payload.size() >> 8);
        f += static_cast<char>(payload.size() & 255);
    }
    std::string body = payload;
    if (mask) {
        // A fixed key keeps the expected bytes predictable. Masking XORs each byte with the key
        // byte at its position modulo 4.
        const char key[4] = {1, 2, 3, 4};
        f.append(key, 4);
        for (size_t i = 0; i < body.size(); ++i) body[i] ^= key[i & 3];
    }
    return f + body;
}

TEST_F(Net, WebSocketFramesAssembleFragmentsAnswerPingsAndReportClose) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    zvSocket* s = Slot(NET_WEBSOCKET);
    // The socket under test holds one end of the pair. The test plays the peer on the other and
    // closes only that one.
    s->descriptor = pair[0];
    // A binary message in three fragments with a ping between the second and third, then a framed
    // packet inside one binary frame, then a close whose payload 0x03E9 is 1001. The ping must be
    // answered without disturbing the half-built message, and "inner" must lose both of its
    // headers.
    std::string run = Frame(0x02, "ab", true) + Frame(0x00, "cd", false) + Frame(0x89, "pi", true) +
                      Frame(0x80, "ef", true) + Frame(0x82, Framed("inner"), false) + Frame(0x88, "\x03\xe9", true);
    // The same socket is used for every split, so a completed run must leave nothing behind that
    // would change how the next one is read.
    for (size_t split = 0; split <= run.size(); split += 3) {
        g_events.clear();
        console.text.clear();
        std::string a = run.substr(0, split), b = run.substr(split);
        Net_CutAndDeliver(s, nullptr, reinterpret_cast<uint8_t*>(&a[0]), static_cast<int64_t>(a.size()));
        Net_CutAndDeliver(s, nullptr, reinterpret_cast<uint8_t*>(&b[0]), static_cast<int64_t>(b.size()));
        ASSERT_EQ(g_events.size(), 2u) << split;
        EXPECT_EQ(g_events[0].bytes, "abcdef");
        EXPECT_EQ(g_events[1].bytes, "inner");
        EXPECT_NE(console.text.find("Connection closed, error code 1001."), std::string::npos) << console.text;
        // The pong carries the ping's payload, masked from a client.
        const std::string pong = ReadSome(pair[1], 8);
        ASSERT_EQ(pong.size(), 8u);
        EXPECT_EQ(static_cast<uint8_t>(pong[0]), 0x8A);
        EXPECT_EQ(static_cast<uint8_t>(pong[1]), 0x82);
        // An eight-byte pong is two bytes of header, four of key and two of payload, so bytes 6
        // and 7 are unmasked with bytes 2 and 3. Reading it on each pass also keeps it from being
        // taken for the next pass's answer.
        EXPECT_EQ(std::string({static_cast<char>(pong[6] ^ pong[2]), static_cast<char>(pong[7] ^ pong[3])}), "pi");
    }
    close(pair[1]);
}

TEST_F(Net, WebSocketSendsUseTheLengthFormsAndMaskOnlyFromClients) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    zvSocket* s = Slot(NET_WEBSOCKET);
    s->descriptor = pair[0];
    const std::string data(70000, 'z');
    // 70000 does not fit in 16 bits, so the header is 2 bytes, 8 of length and 4 of key, 14 in
    // all. The result counts the header as well as the data.
    EXPECT_EQ(WebSocket_Send(s, data.data(), 70000, false), 70000 + 14);
    const std::string frame = ReadSome(pair[1], 70014);
    ASSERT_EQ(frame.size(), 70014u);
    EXPECT_EQ(static_cast<uint8_t>(frame[0]), 0x82);
    // The mask bit 0x80 together with 127, the mark of an eight-byte length. That length is
    // big-endian, so its upper four bytes are zero and 70000 ends in 01 11 70.
    EXPECT_EQ(static_cast<uint8_t>(frame[1]), 0xFF);
    EXPECT_EQ(frame.substr(2, 4), std::string(4, '\0'));
    EXPECT_EQ(static_cast<uint8_t>(frame[7]) << 16 | static_cast<uint8_t>(frame[8]) << 8 | static_cast<uint8_t>(frame[9]),
              70000);
    // Framed: 10 bytes plus the header in one frame of 12 + 10; keys differ.
    EXPECT_EQ(WebSocket_Send(s, "0123456789", 10, true), 2 + 4 + 22);
    const std::string first = ReadSome(pair[1], 28);
    WebSocket_Send(s, "0123456789", 10, true);
    const std::string second = ReadSome(pair[1], 28);
    EXPECT_EQ(static_cast<uint8_t>(first[1]), 0x80 | 22);
    EXPECT_NE(first.substr(2, 4), second.substr(2, 4));
    // A socket a server accepted sends no key.
    s->accepted = true;
    EXPECT_EQ(WebSocket_Send(s, "ab", 2, false), 4);
    // The literal is split because "a" and "b" are hex digits and would otherwise be read as part
    // of the \x02 escape.
    EXPECT_EQ(ReadSome(pair[1], 4), std::string("\x82\x02" "ab"));
    close(pair[1]);
}

TEST_F(Net, UpgradeAnswersAreCheckedAgainstTheKey) {
    // The sample key from the WebSocket standard, RFC 6455, whose accept value is known and can be
    // compared as text.
    const char* key = "dGhlIHNhbXBsZSBub25jZQ==";
    char accept[32];
    WebSocket_AcceptFor(key, accept);
    EXPECT_STREQ(accept, "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
    // The header name is in lower case and followed by two spaces, so the check has to ignore case
    // and skip blanks before the value.
    const std::string good = std::string("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n") +
                             "sec-websocket-accept:  " + accept + "\r\n\r\nrest";
    const std::string wrong = "HTTP/1.1 101 OK\r\nSec-WebSocket-Accept: AAAA\r\n\r\n";
    auto check = [&](const std::string& t) {
        return WebSocket_CheckAnswer(key, reinterpret_cast<const uint8_t*>(t.data()), static_cast<int64_t>(t.size()));
    };
    // A positive result is the length of the answer up to and including the blank line, which
    // leaves "rest" to be read as frames. Zero means the answer is refused, and -1 that it is not
    // complete yet.
    EXPECT_EQ(check(good), static_cast<int64_t>(good.size() - 4));
    EXPECT_EQ(check(wrong), 0);
    EXPECT_EQ(check("HTTP/1.1 200 OK\r\n\r\n"), 0);
    EXPECT_EQ(check("HTTP/1.1 101 Swi"), -1);
}

TEST_F(Net, AFramedServerGreetsLogsInAndReportsConnectDataAndDisconnect) {
    int port = 0;
    const int32_t serverSlot = Server(NET_TCP, false, 2, &port);
    const int a = PeerTo(port);
    // The server accepts and greets from within the poll, so nothing reaches the peer until some
    // frames have run. Connecting alone gives no event; that waits for the login.
    Frames(20);
    EXPECT_EQ(ReadSome(a, 18), std::string(NET_GREETING, 18));
    EXPECT_TRUE(g_events.empty());
    const std::string login = Login();
    send(a, login.data(), 16, 0);
    PollUntil(1);
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].type, 1);
    // In a connect event, id is the server's slot and socket the new client's. Data events carry
    // the client's slot as id.
    EXPECT_EQ(g_events[0].id, serverSlot);
    const int32_t client = g_events[0].socket;
    const std::string answer = ReadSome(a, 12);
    const uint32_t words[3] = {NET_SERVER_WORD1, NET_SERVER_WORD2, 12};
    EXPECT_EQ(answer, std::string(reinterpret_cast<const char*>(words), 12));
    // A packet in two sends is one event; the server's sends reach the peer.
    const std::string packet = Framed("payload!");
    // Five bytes are not even a whole header. The ten polls that follow let the server take them
    // in alone, so the packet has to be joined across two reads.
    send(a, packet.data(), 5, 0);
    PollUntil(2, 10);
    send(a, packet.data() + 5, packet.size() - 5, 0);
    PollUntil(2);
    ASSERT_EQ(g_events.size(), 2u);
    EXPECT_EQ(g_events[1].bytes, "payload!");
    EXPECT_EQ(g_events[1].id, client);
    EXPECT_EQ(Net_SendFramed(Net_Table[client].socket, "0123456789", 10), 22);
    EXPECT_EQ(ReadSome(a, 22), Framed("0123456789"));
    // A second peer sends garbage: dropped without an event; a third is refused
    // while two are in.
    const int b = PeerTo(port);
    Frames(20);
    ReadSome(b, 18);
    // As long as a real login, so it is turned down for its contents and not for its length.
    send(b, "garbage garbage!", 16, 0);
    PollUntil(3, 20);
    EXPECT_EQ(g_events.size(), 2u);
    EXPECT_NE(console.text.find("ERROR: login failed"), std::string::npos);
    EXPECT_EQ(ReadSome(b, 1, 500), "");
    // Dropping b freed a place, so c is let in. It counts towards the maximum of 2 before it has
    // logged in, which is why d is turned away with a short goodbye in place of the greeting.
    const int c = PeerTo(port);
    Frames(20);
    const int d = PeerTo(port);
    Frames(20);
    EXPECT_EQ(ReadSome(c, 18), std::string(NET_GREETING, 18));
    EXPECT_EQ(ReadSome(d, 18), "QX:BYE");
    EXPECT_EQ(Net_Table[serverSlot].server->clientCount, 2);
    // c leaves before logging in: no event; a leaves: type 2.
    close(c);
    PollUntil(3, 20);
    EXPECT_EQ(g_events.size(), 2u);
    close(a);
    PollUntil(3);
    ASSERT_EQ(g_events.size(), 3u);
    EXPECT_EQ(g_events[2].type, 2);
    EXPECT_EQ(g_events[2].socket, client);
    // While the server lives it owns its clients' slots, so the slot is free again after the
    // disconnect event.
    EXPECT_FALSE(Net_Table[client].inUse);
    close(b);
    close(d);
}

TEST_F(Net, ClientsOfADestroyedServerLiveOnAsPlainSockets) {
    int port = 0;
    const int32_t serverSlot = Server(NET_TCP, true, 4, &port);
    const int a = PeerTo(port);
    // A raw server has no login, so the connect event comes without the peer sending anything.
    PollUntil(1);
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].type, 1);
    const int32_t client = g_events[0].socket;
    Net_Destroy(serverSlot);
    EXPECT_TRUE(Net_Table[client].inUse);
    // With the owner gone the slot passes to game code, and polling goes on reading the socket
    // under the same id.
    EXPECT_FALSE(Net_Table[client].serverOwned);
    send(a, "raw!", 4, 0);
    PollUntil(2);
    ASSERT_EQ(g_events.size(), 2u);
    EXPECT_EQ(g_events[1].bytes, "raw!");
    EXPECT_EQ(g_events[1].id, client);
    // Its peer closing gives one type 2 and leaves the slot to game code.
    close(a);
    PollUntil(3);
    // Asks for a fourth event that should not come, giving a repeated disconnect ten polls in
    // which to show itself.
    PollUntil(4, 10);
    ASSERT_EQ(g_events.size(), 3u);
    EXPECT_EQ(g_events[2].type, 2);
    EXPECT_TRUE(Net_Table[client].inUse);
}

TEST_F(Net, ConnectingFramedRawAndNonBlocking) {
    int port = 0;
    Server(NET_TCP, false, 4, &port);
    zvSocket* s = Slot(NET_TCP);
    // The test does not poll between opening the server and this call, so the blocking login must
    // complete against a server in the same process without the test's help.
    EXPECT_EQ(Net_ConnectAndLogin(s, "localhost", port, true), 0) << console.text;
    EXPECT_NE(console.text.find("synchronous handshake step 2 completed"), std::string::npos);
    PollUntil(1);
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].type, 1);
    // Non-blocking: the handshake runs in the poll; one type 4 each.
    Net_NonBlockingConnect = true;
    zvSocket* n = Slot(NET_TCP);
    // Zero here means only that the attempt is under way. The outcome comes later as a type 4
    // event.
    EXPECT_EQ(Net_ConnectAndLogin(n, "127.0.0.1", port, true), 0);
    // One event is left from the first client, and the second adds the server's connect and its
    // own result. The loop below finds the result by type, so the order of those two does not
    // matter.
    PollUntil(3);
    ASSERT_EQ(g_events.size(), 3u);
    int results = 0;
    for (const Event& e : g_events)
        if (e.type == 4) {
            ++results;
            EXPECT_EQ(e.succeeded, 1);
            EXPECT_EQ(e.socket, n->id);
        }
    EXPECT_EQ(results, 1);
    // A closed port: exactly one failed result.
    const int closed = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(closed, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(closed, reinterpret_cast<sockaddr*>(&a), &len);
    zvSocket* f = Slot(NET_TCP);
    g_events.clear();
    // Starting the attempt succeeds even though the port is closed; the refusal is seen only in
    // the poll.
    EXPECT_EQ(f->Connect("127.0.0.1", ntohs(a.sin_port)), 0);
    PollUntil(1);
    PollUntil(2, 20);
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].type, 4);
    EXPECT_EQ(g_events[0].succeeded, 0);
    close(closed);
}

TEST_F(Net, ANonBlockingHandshakeThatTimesOutGivesOneFailedResult) {
    int port = 0;
    Server(NET_TCP, true, 4, &port);  // raw: it never greets
    Net_NonBlockingConnect = true;
    Net_ConnectTimeLimitMs = 200;
    zvSocket* s = Slot(NET_TCP);
    EXPECT_EQ(Net_ConnectAndLogin(s, "127.0.0.1", port, true), 0);
    // At least 500 ms of polling, well past the 200 ms limit, so a second failed result would have
    // time to appear. Results are picked out by type because the raw server can report its own
    // connect event as well.
    Frames(100);
    std::vector<Event> results;
    for (const Event& e : g_events)
        if (e.type == 4) results.push_back(e);
    ASSERT_EQ(results.size(), 1u) << console.text;
    EXPECT_EQ(results[0].succeeded, 0);
    EXPECT_NE(console.text.find("Handshake step 1 timed out"), std::string::npos) << console.text;
    EXPECT_EQ(s->descriptor, -1);
}

// Game code destroying what is being read, from inside the event.
int32_t g_destroyOnData = -1;
void DestroyingSink(int32_t map) {
    // Records first, because destroying may take away what the event refers to. Only data events
    // trigger it, so connects and disconnects pass through untouched.
    Record(map);
    if (g_events.back().type == 3 && g_destroyOnData >= 0) Net_Destroy(g_destroyOnData);
}

TEST_F(Net, DestroyingTheSocketOrServerBeingReadFromItsEventIsSafe) {
    Net_SetEventSink(DestroyingSink);
    // A socket destroyed in its first data event gives no second one.
    int32_t slot = -1;
    zvSocket* s = Slot(NET_TCP, &slot);
    s->framed = true;
    g_destroyOnData = slot;
    std::string run = Framed("one") + Framed("two");
    std::vector<uint8_t> bytes(run.begin(), run.end());
    Net_CutAndDeliver(s, nullptr, bytes.data(), static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(g_events.size(), 1u);
    EXPECT_FALSE(Net_Table[slot].inUse);
    // Destroying a socket that is being read frees its slot but only marks the object, because the
    // cutter is still using it. The object is then deleted by whoever was reading, here the test.
    EXPECT_TRUE(s->doomed);
    delete s;  // the reader's part once its bytes are handed out
    // A server destroyed in a client's data event: its client lives on.
    g_events.clear();
    int port = 0;
    const int32_t serverSlot = Server(NET_TCP, true, 4, &port);
    const int a = PeerTo(port);
    PollUntil(1);
    ASSERT_EQ(g_events.size(), 1u);
    const int32_t client = g_events[0].socket;
    g_destroyOnData = serverSlot;
    // Both packets may arrive in one read. The server goes during "x", and "y" must still be
    // delivered, which makes three events with the connect. The sink then destroys the same slot a
    // second time, when it is already free.
    const std::string two = Framed("x") + Framed("y");
    send(a, two.data(), two.size(), 0);
    PollUntil(3);
    EXPECT_EQ(g_events.size(), 3u);
    EXPECT_FALSE(Net_Table[serverSlot].inUse);
    EXPECT_TRUE(Net_Table[client].inUse);
    g_destroyOnData = -1;
    send(a, two.data(), two.size(), 0);
    PollUntil(5);
    EXPECT_EQ(g_events.size(), 5u);
    close(a);
}

// Lays out a datagram as CRC at 0, type at 4, sequence at 8 and body from 12. The CRC covers
// everything from byte 4 on, so it has to be computed last: for "hello" it runs over 13 of the 17
// bytes.
std::string Reliable(uint8_t type, uint32_t sequence, const std::string& body) {
    std::string p(12, '\0');
    p[4] = static_cast<char>(type);
    memcpy(&p[8], &sequence, 4);
    p += body;
    const uint32_t crc = CRC32_Bytes(p.data() + 4, static_cast<int>(p.size() - 4));
    memcpy(&p[0], &crc, 4);
    return p;
}

TEST_F(Net, ReliableFilterDropsDamagedRepeatedAndUnknownDatagrams) {
    struct Case {
        std::string datagram;
        bool delivered;
        const char* line;
    };
    std::string damaged = Reliable(1, 7, "abc");
    // Turns the "b" of the body into "c" after the CRC was computed.
    damaged[13] ^= 1;
    // The order matters: the second entry is a repeat only because the first was accepted. The
    // type 7 datagram has a valid CRC and a new number, so its type alone rules it out, and "ab"
    // is shorter than a header.
    const Case cases[] = {
        {Reliable(1, 5, "hello"), true, nullptr},
        {Reliable(1, 5, "hello"), false, "Already received packet 5 from 1.2.3.4:9"},
        {damaged, false, "RELY: crc on incoming packet from 1.2.3.4:9 does not match"},
        {Reliable(7, 6, "x"), false, "unknown type"},
        {std::string("ab"), false, "does not match"},
    };
    for (const Case& c : cases) {
        console.text.clear();
        const uint8_t* payload = nullptr;
        int64_t size = 0;
        EXPECT_EQ(Reliable_Filter(3, reinterpret_cast<const uint8_t*>(c.datagram.data()),
                                  static_cast<int64_t>(c.datagram.size()), "1.2.3.4", 9, &payload, &size),
                  c.delivered);
        if (c.delivered) {
            // The payload pointer must lead past the 12-byte header, with the size counting the
            // body only.
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(payload), size), "hello");
        }
        if (c.line) {
            EXPECT_NE(console.text.find(c.line), std::string::npos) << console.text;
        }
    }
    // An acknowledgement of the number a packet went out with takes it out
    // of the resend queue.
    const int peer = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(peer, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(peer, reinterpret_cast<sockaddr*>(&a), &len);
    zvSocket* u = Slot(NET_UDP);
    u->Open();
    EXPECT_EQ(Reliable_Send(u->id, "127.0.0.1", ntohs(a.sin_port), "data", 4), 4);
    ASSERT_EQ(Reliable_QueueLength(), 1);
    char sent[64];
    ASSERT_EQ(recv(peer, sent, sizeof sent, 0), 16);
    EXPECT_EQ(std::string(sent + 12, 4), "data");
    EXPECT_EQ(CRC32_Bytes(sent + 4, 12), *reinterpret_cast<uint32_t*>(sent));
    // An acknowledgement is type 2 and carries the acknowledged number as its body, copied here
    // from offset 8 of the packet sent. Its own number, 424242, plays no part in the match. The
    // filter consumes it, so it returns false.
    const std::string ack = Reliable(2, 424242, std::string(sent + 8, 4));
    const uint8_t* p;
    int64_t n;
    EXPECT_FALSE(Reliable_Filter(u->id, reinterpret_cast<const uint8_t*>(ack.data()), static_cast<int64_t>(ack.size()),
                                 "127.0.0.1", 9, &p, &n));
    EXPECT_EQ(Reliable_QueueLength(), 0);
    close(peer);
}

// The time reliable UDP sees, in microseconds, while FakeNow is installed. Moving it by hand lets
// minutes of resending and expiry pass without waiting.
int64_t g_fakeNow = 0;
int64_t FakeNow() { return g_fakeNow; }

// Many senders, each with one forged reliable datagram: the peer table and
// the acknowledgements they earn stay bounded, and one forged datagram earns
// a handful of datagrams back, not a stream.
TEST_F(Net, ReliableSendersCannotGrowThePeerTableOrTheResendQueue) {
    g_fakeNow = 1000000;
    Reliable_SetClock(FakeNow);
    zvSocket* u = Slot(NET_UDP);
    u->Open();
    for (int i = 0; i < 5000; ++i) {
        const std::string d = Reliable(1, 1, "x");
        char address[32];
        snprintf(address, sizeof address, "127.1.%d.%d", i / 250, 1 + i % 250);
        const uint8_t* p;
        int64_t n;
        EXPECT_TRUE(Reliable_Filter(u->id, reinterpret_cast<const uint8_t*>(d.data()), static_cast<int64_t>(d.size()),
                                    address, 9, &p, &n));
    }
    EXPECT_LE(Reliable_PeerCount(), RELIABLE_MAX_PEERS);
    g_fakeNow += 1500000;
    Reliable_Tick();
    EXPECT_LE(Reliable_QueueLength(), RELIABLE_MAX_PEERS);
    // A minute of silence forgets them all.
    g_fakeNow += RELIABLE_PEER_EXPIRY_US + 1000000;
    Reliable_Tick();
    EXPECT_EQ(Reliable_PeerCount(), 0);
    // Empties the peers and the queue, so the counts below come from the one datagram alone.
    Reliable_Reset();

    // One forged datagram "from" a socket that never acknowledges anything.
    const int victim = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(victim, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(victim, reinterpret_cast<sockaddr*>(&a), &len);
    const std::string forged = Reliable(1, 77, "x");
    const uint8_t* p;
    int64_t n;
    ASSERT_TRUE(Reliable_Filter(u->id, reinterpret_cast<const uint8_t*>(forged.data()),
                                static_cast<int64_t>(forged.size()), "127.0.0.1", ntohs(a.sin_port), &p, &n));
    int answers = 0;
    // Each step moves the clock half a second, so 240 steps cover 120 seconds, and every datagram
    // sent in a step is drained and counted before the next.
    for (int step = 0; step < 240; ++step) {  // two minutes
        g_fakeNow += 500000;
        Reliable_Tick();
        char b[256];
        while (recv(victim, b, sizeof b, MSG_DONTWAIT) > 0) ++answers;
    }
    EXPECT_GE(answers, 1);
    EXPECT_LE(answers, 4);
    // Unacknowledged answers must be given up in the end, not kept for ever.
    EXPECT_EQ(Reliable_QueueLength(), 0);
    close(victim);
    // The fixture never sets the clock, so the test must take its own out again.
    Reliable_SetClock(nullptr);
}

// A game launched by another starts with every data structure gone: its own
// map 0 is never the networking event's map.
TEST_F(Net, AfterTheDataStructuresAreAllDestroyedEventsGetAMapOfTheirOwn) {
    zvSocket* s = Slot(NET_TCP);
    s->framed = true;
    std::string run = Framed("one");
    Net_CutAndDeliver(s, nullptr, reinterpret_cast<uint8_t*>(&run[0]), static_cast<int64_t>(run.size()));
    ASSERT_EQ(g_events.size(), 1u);
    DS_DestroyAll();
    // The id kept for the event map has to be forgotten along with the maps. Otherwise the next
    // event would fill whichever map later received that id.
    EXPECT_EQ(Net_EventMap(), -1);
    EXPECT_EQ(Async_LoadMap, -1);
    const int32_t mine = DsMap_Create();
    DsMapAddDouble(mine, "mine", 1);
    Net_CutAndDeliver(s, nullptr, reinterpret_cast<uint8_t*>(&run[0]), static_cast<int64_t>(run.size()));
    ASSERT_EQ(g_events.size(), 2u);
    EXPECT_NE(g_events[1].map, mine);
    // The game's map still holds its own entry after the event.
    EXPECT_EQ(Num(mine, "mine"), 1);
}

// A peer that reads nothing: sends return at once, what the system does not
// take waits in the queue, and a queue that would pass its bound drops the
// link; the poll reports the drop once.
TEST_F(Net, SendsNeverWaitForAPeerThatReadsNothing) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    zvSocket* s = Slot(NET_TCP);
    s->descriptor = pair[0];
    // No connect ran on this socket, so its state is set by hand.
    s->state = NET_STATE_CONNECTED;
    std::vector<uint8_t> block(1 << 20, 7);
    int64_t accepted = 0;
    int sends = 0;
    // Sends 1 MiB at a time until one is not taken in full. The cap of 200 ends the loop if the
    // bound is never enforced.
    while (sends < 200 && s->Send(block.data(), static_cast<int64_t>(block.size())) == static_cast<int64_t>(block.size())) {
        accepted += static_cast<int64_t>(block.size());
        ++sends;
    }
    // The bound is passed within a little more than its own size.
    EXPECT_LT(sends, 200);
    // The block that would pass the bound is refused whole, so the total accepted may fall short
    // of it by up to one block.
    EXPECT_GE(accepted, NET_MAX_QUEUED - static_cast<int64_t>(block.size()));
    EXPECT_TRUE(s->dropped);
    EXPECT_LT(s->descriptor, 0);
    EXPECT_NE(console.text.find("the connection is dropped"), std::string::npos) << console.text;
    // The failing send closes the descriptor but raises no event; the disconnect is reported by a
    // later poll, and only once.
    Frames(2);
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].type, 2);
    close(pair[1]);

    // What the peer reads later arrives whole and in order.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    zvSocket* t = Slot(NET_TCP);
    t->descriptor = pair[0];
    t->state = NET_STATE_CONNECTED;
    std::string sent;
    // Puts 4 MiB in before anything is read. A full result from Send therefore includes bytes that
    // are merely queued, and the changing letters would show pieces lost or out of order.
    for (int i = 0; i < 64; ++i) {
        std::string piece(65536, static_cast<char>('a' + i % 26));
        ASSERT_EQ(t->Send(piece.data(), static_cast<int64_t>(piece.size())), 65536);
        sent += piece;
    }
    std::string got;
    for (int i = 0; i < 2000 && got.size() < sent.size(); ++i) {
        // Each read makes room in the system's buffer, and Flush moves queued bytes into it. The
        // test does this itself instead of polling.
        t->Flush();
        char b[65536];
        const ssize_t n = recv(pair[1], b, sizeof b, MSG_DONTWAIT);
        if (n > 0) got.append(b, static_cast<size_t>(n));
    }
    EXPECT_TRUE(got == sent);
    close(pair[1]);
}

// Control frames carry at most 125 bytes: a longer ping closes the link
// before its payload is waited for, and is not answered.
TEST_F(Net, AControlFrameOverItsLimitClosesTheLink) {
    zvSocket* s = Slot(NET_WEBSOCKET);
    s->accepted = true;
    std::string header = "\x89\x7f";
    // Writes 64 MiB, 67108864, as eight bytes with the highest first: 0 0 0 0 4 0 0 0. The second
    // byte, 0x7f, announced that form without a mask, and no payload follows.
    for (int i = 7; i >= 0; --i) header += static_cast<char>((uint64_t{64} << 20) >> (8 * i));
    EXPECT_FALSE(Net_CutAndDeliver(s, nullptr, reinterpret_cast<uint8_t*>(&header[0]),
                                   static_cast<int64_t>(header.size())));
    EXPECT_NE(console.text.find("control frame 9 of 67108864 bytes"), std::string::npos) << console.text;
    // Exactly 125 bytes, the largest control payload allowed, still in the one-byte length form.
    std::string ok = Frame(0x89, std::string(125, 'p'), false);
    zvSocket* t = Slot(NET_WEBSOCKET);
    t->accepted = true;
    EXPECT_TRUE(Net_CutAndDeliver(t, nullptr, reinterpret_cast<uint8_t*>(&ok[0]), static_cast<int64_t>(ok.size())));

    // The same ping arriving with the upgrade's answer closes the link too,
    // and the poll reports it gone once.
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    zvSocket* u = Slot(NET_WEBSOCKET);
    u->descriptor = pair[0];
    u->state = NET_STATE_CONNECTED;
    // Must come before the answer is built, since the accept value is computed from the key this
    // leaves in the socket.
    ASSERT_GT(WebSocket_SendUpgrade(u), 0);
    char accept[32];
    WebSocket_AcceptFor(u->webSocketKey, accept);
    const std::string answer = std::string("HTTP/1.1 101 Switching Protocols\r\nSec-WebSocket-Accept: ") + accept +
                               "\r\n\r\n" + header;
    // The answer and the ping's header go out in one send, so the bytes after the blank line are
    // already in hand when the upgrade completes.
    ASSERT_EQ(send(pair[1], answer.data(), answer.size(), 0), static_cast<ssize_t>(answer.size()));
    // The result is 1 because the upgrade itself succeeded; the closed link shows only in the
    // descriptor.
    EXPECT_EQ(WebSocket_AwaitUpgrade(u, 1000, false), 1);
    EXPECT_LT(u->descriptor, 0);
    g_events.clear();
    Frames(2);
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].type, 2);
    close(pair[1]);
}

// The upgrade's Host header: the host as the game named it, with the port
// unless it is 80.
TEST_F(Net, TheUpgradeNamesItsHost) {
    struct Case {
        const char* host;
        int port;
        const char* expected;
    } cases[] = {
        {"example.com", 80, "example.com"},
        {"example.com", 8080, "example.com:8080"},
        {"localhost", 3000, "localhost:3000"},
        {"127.0.0.1", 80, "127.0.0.1"},
    };
    for (const Case& c : cases) {
        // These sockets are locals outside Net_Table, as the header text depends only on the host
        // name and port set here.
        zvSocket s(NET_WEBSOCKET);
        s.hostName = c.host;
        s.port = c.port;
        EXPECT_EQ(WebSocket_HostHeader(&s), c.expected) << c.host << ":" << c.port;
    }
}

}  // namespace
