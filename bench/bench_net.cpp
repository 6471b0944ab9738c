// The network layer on loopback, each figure beside its anchor measured in
// the same run (the same bytes over plain sockets, read and written with
// plain calls): framed TCP messages per second into a framed server with 1
// and 63 logged-in clients (the socket table has 64 slots, one of them the
// server's), framed round trips (client -> server event -> reply -> client)
// with 1 and 63 clients, 64 KiB WebSocket frames per
// second into a client socket, and one network poll over 64 idle sockets.
// Events go to a counting sink. Nothing is asserted; each prints both rates
// and the ratio network layer / anchor.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "data/data.h"
#include "data/ds_map.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "io/net.h"
#include "script/coercion.h"
#include "script/value.h"

namespace {

// Times the network layer and a plain-socket anchor in alternation, inside the same iteration of
// each benchmark. Every benchmark starts with Setup, fills Net_Table with a server or ready-made
// sockets, then pumps Net_Poll on its own thread until s_events reaches a target, which is how it
// knows the layer has finished. The sink Count raises s_events and, while s_reply is set, also
// answers data events. Client and server ends share one thread, so the order of sends, polls and
// reads matters: a blocking read before the matching poll would wait forever. Teardown closes the
// table first, then the descriptors the benchmark kept itself.
DummyConsole s_silent;
int64_t s_events = 0;
bool s_reply = false;

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Reads one numeric field of an event map, or -1 when the map or the key does not exist. The hold
// spans the whole function, so the entry found stays valid until its value is read. The temporary
// key can be freed before that, because the entry belongs to the map.
double Number(int32_t map, const char* key) {
    DsMutexHold hold;
    CDS_Map* m = GetDsMap(map);
    RValue k;
    k.kind = VALUE_UNDEFINED;
    ZVCreateString(&k, key);
    DsMapEntry* e = m ? m->Find(&k) : nullptr;
    RValue_Free(&k);
    return e ? RValue_AsReal(&e->value) : -1;
}

// Counts before it looks at anything, so events of every type move the totals the benchmarks wait
// on. With s_reply off the map is never opened and the sink costs one increment per event.
void Count(int32_t map) {
    ++s_events;
    if (!s_reply) return;
    // The round trip: the server answers each data event on its client.
    if (Number(map, "type") != 3) return;
    // The event's id is used as a slot number. The 4 bytes sent back must stay in step with
    // Framed(4) in RoundTrips, which reads 12 + 4 = 16 bytes per reply; a longer or shorter answer
    // would leave bytes over or block the reader.
    zvSocket* client = Net_SlotSocket(static_cast<int32_t>(Number(map, "id")));
    if (client) Net_SendFramed(client, "pong", 4);
}

// The library calls a benchmark function more than once while it settles on an iteration count, so
// process-wide set-up is guarded by once and the rest runs on each call. Zeroing s_events matters:
// ServerWithClients compares it with absolute counts starting at 1.
void Setup() {
    static bool once = false;
    if (!once) {
        MemoryManager::Init();
        MainConsole = &s_silent;
        DebugConsole = &s_silent;
        once = true;
    }
    Net_Init();
    Net_SetEventSink(Count);
    s_events = 0;
    s_reply = false;
}

// Opens a blocking TCP connection to a loopback port; the caller owns the descriptor. Nagle's
// algorithm is switched off so that small packets leave at once instead of waiting for an
// acknowledgement, which would swamp the round-trip times.
int Connected(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    return fd;
}

// Reads and discards n bytes, blocking until they have come. It loops because recv may return less
// than asked, and caps each call at the remainder so bytes of a following message stay queued. A
// closed connection or an error ends it early without a report.
void ReadExactly(int fd, size_t n) {
    char b[65536];
    while (n > 0) {
        const ssize_t got = recv(fd, b, n < sizeof b ? n : sizeof b, 0);
        if (got <= 0) return;
        n -= static_cast<size_t>(got);
    }
}

// Builds one framed packet: three 32-bit words in host byte order (magic, header size 12, payload
// size), then the payload. Framed(64) is 76 bytes long.
std::string Framed(size_t payload) {
    std::string p(12 + payload, 'm');
    const uint32_t w[3] = {NET_FRAMED_MAGIC, 12, static_cast<uint32_t>(payload)};
    memcpy(&p[0], w, 12);
    return p;
}

// A framed server in slot 0 with `clients` peers logged in; their descriptors.
std::vector<int> ServerWithClients(int clients) {
    zvServer* server = new zvServer();
    server->id = 0;
    server->Open(NET_TCP, 0, NET_MAX_CLIENTS, false);
    sockaddr_in a{};
    socklen_t n = sizeof a;
    // The listener was opened on port 0, which lets the kernel pick a free port, so the real
    // number is read back for the clients to connect to.
    getsockname(server->listener->descriptor, reinterpret_cast<sockaddr*>(&a), &n);
    server->listener->port = ntohs(a.sin_port);
    Net_Table[0].inUse = true;
    Net_Table[0].server = server;
    Net_Table[0].socket = server->listener;
    const uint32_t login[4] = {NET_CLIENT_WORD1, NET_CLIENT_WORD2, 16, 0};
    std::vector<int> peers;
    for (int i = 0; i < clients; ++i) {
        const int fd = Connected(server->listener->port);
        bool greeted = false;
        // Runs both ends of the login on one thread. Net_Poll lets the server accept and greet,
        // the zero-timeout poll checks whether the greeting has arrived, and only then are its 18
        // bytes read and the login sent, once. The loop counts on one event per login: the first
        // client waits for a total of 1, the 63rd for 63.
        while (s_events < i + 1) {
            Net_Poll();
            pollfd p{fd, POLLIN, 0};
            if (!greeted && poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
                ReadExactly(fd, 18);
                send(fd, login, 16, 0);
                greeted = true;
            }
        }
        // These 12 further bytes from the server must be consumed here. Left queued, they would
        // come ahead of the first reply in RoundTrips and shift every later read.
        ReadExactly(fd, 12);
        peers.push_back(fd);
    }
    return peers;
}

// Plain loopback pairs: the anchor's sockets.
std::vector<std::pair<int, int>> PlainPairs(int count) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listener, 128);
    socklen_t n = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &n);
    std::vector<std::pair<int, int>> pairs;
    // Connecting before accepting works on a single thread because the kernel completes the
    // handshake into the listen backlog. Each pair holds the connecting end first and the accepted
    // end second.
    for (int i = 0; i < count; ++i) {
        const int c = Connected(ntohs(a.sin_port));
        const int s = accept(listener, nullptr, nullptr);
        int on = 1;
        // Connected sets this option on its own end only, so the accepted end needs it as well.
        setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        pairs.emplace_back(c, s);
    }
    close(listener);
    return pairs;
}

// Publishes both rates and their quotient; above 1 the network layer is the faster side. An anchor
// rate of 0 gives a ratio of 0 instead of a division by zero.
void Report(benchmark::State& state, const char* what, const char* unit, double rate, double anchor) {
    state.counters[std::string(unit) + "_per_s"] = rate;
    state.counters["anchor_per_s"] = anchor;
    state.counters["ratio"] = anchor > 0 ? rate / anchor : 0;
    std::printf("%s: network layer %.0f %s/s, plain sockets %.0f %s/s, ratio %.4f\n", what, rate, unit, anchor, unit,
                anchor > 0 ? rate / anchor : 0.0);
}

void FramedMessages(benchmark::State& state) {
    Setup();
    const int clients = static_cast<int>(state.range(0));
    const std::vector<int> peers = ServerWithClients(clients);
    const auto pairs = PlainPairs(clients);
    constexpr int kPerClient = 32;
    const std::string packet = Framed(64);
    std::string burst;
    // Joins 32 packets of 76 bytes into 2432 bytes, so one send carries many messages and the
    // receiver has to split them.
    for (int i = 0; i < kPerClient; ++i) burst += packet;
    double layer = 0, anchor = 0;
    for (auto _ : state) {
        // With 63 clients an iteration waits for 63 * 32 = 2016 more events.
        const int64_t want = s_events + static_cast<int64_t>(clients) * kPerClient;
        auto start = std::chrono::steady_clock::now();
        // All bursts go out before the first poll. That needs each burst to fit in the kernel's
        // socket buffers, since the reader runs on this same thread and cannot drain them
        // meanwhile.
        for (int fd : peers) send(fd, burst.data(), burst.size(), 0);
        while (s_events < want) Net_Poll();
        layer += SecondsSince(start);
        start = std::chrono::steady_clock::now();
        for (const auto& p : pairs) send(p.first, burst.data(), burst.size(), 0);
        for (const auto& p : pairs) ReadExactly(p.second, burst.size());
        anchor += SecondsSince(start);
    }
    const double messages = double(state.iterations()) * clients * kPerClient;
    Report(state, (std::to_string(clients) + " clients, framed messages").c_str(), "messages",
           layer > 0 ? messages / layer : 0, anchor > 0 ? messages / anchor : 0);
    Net_CloseAll();
    for (int fd : peers) close(fd);
    for (const auto& p : pairs) close(p.first), close(p.second);
}
BENCHMARK(FramedMessages)->Arg(1)->Arg(63);

void RoundTrips(benchmark::State& state) {
    Setup();
    const int clients = static_cast<int>(state.range(0));
    const std::vector<int> peers = ServerWithClients(clients);
    const auto pairs = PlainPairs(clients);
    s_reply = true;
    const std::string packet = Framed(16);
    const std::string reply = Framed(4);
    double layer = 0, anchor = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (int fd : peers) send(fd, packet.data(), packet.size(), 0);
        // Taking the target after the sends is correct only as long as events are delivered from
        // Net_Poll and not in between.
        const int64_t want = s_events + clients;
        while (s_events < want) Net_Poll();
        // Count raises s_events before it replies, but it returns before Net_Poll does, so once
        // the loop above ends each reply has already been handed to the layer.
        for (int fd : peers) ReadExactly(fd, reply.size());
        layer += SecondsSince(start);
        start = std::chrono::steady_clock::now();
        // The anchor goes through the same phases: all requests out, each one read and answered,
        // then all replies read.
        for (const auto& p : pairs) send(p.first, packet.data(), packet.size(), 0);
        for (const auto& p : pairs) {
            ReadExactly(p.second, packet.size());
            send(p.second, reply.data(), reply.size(), 0);
        }
        for (const auto& p : pairs) ReadExactly(p.first, reply.size());
        anchor += SecondsSince(start);
    }
    const double trips = double(state.iterations()) * clients;
    Report(state, (std::to_string(clients) + " clients, framed round trips").c_str(), "trips",
           layer > 0 ? trips / layer : 0, anchor > 0 ? trips / anchor : 0);
    Net_CloseAll();
    for (int fd : peers) close(fd);
    for (const auto& p : pairs) close(p.first), close(p.second);
}
BENCHMARK(RoundTrips)->Arg(1)->Arg(63);

void WebSocketFrames(benchmark::State& state) {
    Setup();
    int pair[2], plain[2];
    // A connected socket pair needs no listener or handshake, so the zvSocket can be put in the
    // table already marked connected.
    socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
    socketpair(AF_UNIX, SOCK_STREAM, 0, plain);
    zvSocket* s = new zvSocket(NET_WEBSOCKET);
    s->receive.resize(65536);
    s->id = 0;
    s->descriptor = pair[0];
    s->state = NET_STATE_CONNECTED;
    Net_Table[0].inUse = true;
    Net_Table[0].socket = s;
    // Frame header for a final binary message without a mask. The length code 127 announces a
    // 64-bit length, needed because 65536 is one more than the 16-bit form can hold. The loop
    // appends it high byte first: 0 0 0 0 0 1 0 0. The whole frame is 2 + 8 + 65536 = 65546 bytes.
    std::string frame = "\x82\x7f";
    for (int i = 7; i >= 0; --i) frame += static_cast<char>((65536ull >> (8 * i)) & 255);
    frame += std::string(65536, 'w');
    double layer = 0, anchor = 0;
    constexpr int kFrames = 4;
    for (auto _ : state) {
        const int64_t want = s_events + kFrames;
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kFrames; ++i) {
            size_t at = 0;
            while (at < frame.size()) {
                // A frame may not fit in the socket buffer, and a blocking send would then hang
                // because the reader is this thread. The non-blocking send takes what fits,
                // Net_Poll drains it, and a failed send leaves the offset alone for another try.
                const ssize_t n = send(pair[1], frame.data() + at, frame.size() - at, MSG_DONTWAIT);
                if (n > 0) at += static_cast<size_t>(n);
                Net_Poll();
            }
        }
        while (s_events < want) Net_Poll();
        layer += SecondsSince(start);
        start = std::chrono::steady_clock::now();
        char b[65536];
        for (int i = 0; i < kFrames; ++i) {
            size_t at = 0, read = 0;
            // Alternates partial sends and reads like the layer's loop, and finishes a frame only
            // when all 65546 bytes have come out.
            while (read < frame.size()) {
                if (at < frame.size()) {
                    const ssize_t n = send(plain[1], frame.data() + at, frame.size() - at, MSG_DONTWAIT);
                    if (n > 0) at += static_cast<size_t>(n);
                }
                const ssize_t got = recv(plain[0], b, sizeof b, MSG_DONTWAIT);
                if (got > 0) read += static_cast<size_t>(got);
            }
        }
        anchor += SecondsSince(start);
    }
    const double frames = double(state.iterations()) * kFrames;
    Report(state, "64 KiB WebSocket frames", "frames", layer > 0 ? frames / layer : 0,
           anchor > 0 ? frames / anchor : 0);
    Net_CloseAll();
    // pair[0] was handed to the socket in the table, so only the ends kept here are closed.
    close(pair[1]);
    close(plain[0]);
    close(plain[1]);
}
BENCHMARK(WebSocketFrames);

void IdlePoll(benchmark::State& state) {
    Setup();
    std::vector<pollfd> fds;
    std::vector<int> others;
    for (int i = 0; i < NET_SLOTS; ++i) {
        int pair[2];
        socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
        zvSocket* s = new zvSocket(NET_TCP);
        s->receive.resize(65536);
        s->id = i;
        s->descriptor = pair[0];
        s->state = NET_STATE_CONNECTED;
        Net_Table[i].inUse = true;
        Net_Table[i].socket = s;
        fds.push_back(pollfd{pair[0], POLLIN, 0});
        // The far ends are kept open and silent. Closing one would make its partner readable with
        // end of stream, and the slot would no longer be idle.
        others.push_back(pair[1]);
    }
    // A single poll is very short, so 256 of them share each pair of clock reads.
    constexpr int kRounds = 256;
    double layer = 0, anchor = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kRounds; ++i) Net_Poll();
        layer += SecondsSince(start);
        start = std::chrono::steady_clock::now();
        for (int i = 0; i < kRounds; ++i) {
            int ready = poll(fds.data(), fds.size(), 0);
            benchmark::DoNotOptimize(ready);
        }
        anchor += SecondsSince(start);
    }
    const double polls = double(state.iterations()) * kRounds;
    Report(state, "64 idle sockets, one poll", "polls", layer > 0 ? polls / layer : 0,
           anchor > 0 ? polls / anchor : 0);
    Net_CloseAll();
    for (int fd : others) close(fd);
}
BENCHMARK(IdlePoll);

}  // namespace
