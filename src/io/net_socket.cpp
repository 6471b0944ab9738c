// One BSD socket of the game's networking, the 64-slot socket table, address
// resolution and the "-networkdebug" dump. IPv4 only.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstddef>

#include "data/buffer.h"
#include "foundation/console.h"
#include "foundation/timing.h"
#include "io/io.h"
#include "io/net.h"

// Wraps one BSD descriptor so that transfers do not wait: sends and receives pass MSG_DONTWAIT,
// and stream bytes the kernel refuses are queued in outgoing until Flush sends them in order.
// Listeners go through SetupListener, Bind, Listen and Accept, while clients go through Connect. A
// stream link that must end is closed first and marked dropped afterwards, and Flush reports that
// mark as failure. A used slot of Net_Table stands for a server or a single socket, and
// Net_SlotSocket reduces both to a zvSocket. IPv4 addresses stay in network byte order from
// Net_Resolve to the socket calls.
NetSlot Net_Table[NET_SLOTS];
// In milliseconds. It bounds the poll in a blocking Connect, where a negative value counts as 0,
// and each step of Net_HandshakeStep.
int32_t Net_ConnectTimeLimitMs = 50000;
// When set, Connect returns 0 while the connection is still being made, so 0 then means started
// and not connected.
bool Net_NonBlockingConnect = false;
// Written only when getaddrinfo fails, and not cleared by a later success, so it is meaningful
// only right after a failed lookup.
int32_t Net_LastError = 0;

void Net_Init() {
    // A peer that closes must never end the process: sends use MSG_NOSIGNAL
    // as well, and no descriptor is put into signal-driven mode.
    signal(SIGPIPE, SIG_IGN);
    // The default action of SIGIO ends the process, so a stray one is ignored too.
    signal(SIGIO, SIG_IGN);
    for (NetSlot& slot : Net_Table) slot = NetSlot();
}

// Returns the lowest free index, or -1 when the table is full. Nothing is reserved here: until the
// caller sets inUse, a second call gives the same index.
int32_t Net_FreeSlot() {
    for (int32_t i = 0; i < NET_SLOTS; ++i)
        if (!Net_Table[i].inUse) return i;
    return -1;
}

// Accepts any index: one out of range or not in use gives nullptr. For a server the result is its
// listening socket, not one of its clients.
zvSocket* Net_SlotSocket(int32_t slot) {
    if (slot < 0 || slot >= NET_SLOTS || !Net_Table[slot].inUse) return nullptr;
    if (Net_Table[slot].server) return Net_Table[slot].server->listener;
    return Net_Table[slot].socket;
}

// Turns a host name or dotted text into an address in network byte order. Dotted text is tried
// first, so numeric hosts and "localhost" need no resolver lookup; any other name can block in
// getaddrinfo. The output is written only on success.
bool Net_Resolve(const char* host, uint32_t* address) {
    if (!host) return false;
    if (strcmp(host, "localhost") == 0) host = "127.0.0.1";
    in_addr parsed{};
    if (inet_pton(AF_INET, host, &parsed) == 1) {
        *address = parsed.s_addr;
        return true;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    const int rc = getaddrinfo(host, nullptr, &hints, &found);
    if (rc != 0 || !found) {
        // A successful call with an empty list has no error code of its own, so EAI_NONAME stands
        // in for it.
        Net_LastError = rc != 0 ? rc : EAI_NONAME;
        if (found) freeaddrinfo(found);
        return false;
    }
    *address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(found);
    return true;
}

// Prints 16 bytes a line as offset, hex and text. Nothing ends the prefix with a newline, so the
// first line follows it directly; with length 0 only the prefix appears.
void Net_Dump(const char* prefix, const void* bytes, int64_t length) {
    MainConsole->Output("%s", prefix);
    const uint8_t* b = static_cast<const uint8_t*>(bytes);
    for (int64_t line = 0; line < length; line += 16) {
        // A full line needs 12 characters of offset, 48 of hex, one tab, 32 of text and the
        // terminator: 94 of the 128 bytes. The subtraction from sizeof text below therefore never
        // goes under zero.
        char text[16 * 3 + 16 * 3 + 32];
        int n = snprintf(text, sizeof text, "%08x :: ", static_cast<unsigned>(line));
        const int64_t end = line + 16 < length ? line + 16 : length;
        for (int64_t i = line; i < end; ++i) n += snprintf(text + n, sizeof text - n, " %02x", b[i]);
        n += snprintf(text + n, sizeof text - n, "\t");
        for (int64_t i = line; i < end; ++i) n += snprintf(text + n, sizeof text - n, " %c", isalnum(b[i]) ? b[i] : '.');
        MainConsole->Output("%s\n", text);
    }
}

namespace {

// The address must already be in network byte order, as Net_Resolve returns it; only the port is
// converted here.
void FillAddress(sockaddr_in* a, uint32_t address, int port) {
    memset(a, 0, sizeof *a);
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = address;
    a->sin_port = htons(static_cast<uint16_t>(port));
}

void DottedText(uint32_t address, char* out, size_t size) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&address);
    snprintf(out, size, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
}

// Adds O_NONBLOCK to the flags read first, since F_SETFL replaces the whole set and would
// otherwise clear the others.
int SetNonBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return -1;
    return fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

}  // namespace

zvSocket::zvSocket(int32_t t) : type(t) {}

// Takes over an open descriptor, which Close later closes, and sizes the receive buffer up front.
zvSocket::zvSocket(int32_t t, int fd, int32_t receiveCapacity) : descriptor(fd), type(t) {
    receive.resize(static_cast<size_t>(receiveCapacity));
}

zvSocket::~zvSocket() {
    Close();
    delete replyBuffer;
}

// Safe to repeat: an open descriptor is returned as it is, otherwise one is created whose kind
// follows from type.
int zvSocket::Open() {
    if (descriptor < 0) descriptor = socket(AF_INET, type == NET_UDP || type == 4 || type == 5 ? SOCK_DGRAM : SOCK_STREAM, 0);
    return descriptor;
}

// Prepares the descriptor but neither binds nor listens, so Bind and Listen must follow. After a
// failure past Open the descriptor stays open until Close or the destructor.
int zvSocket::SetupListener() {
    if (type != NET_TCP && type != NET_UDP) return -1;
    if (Open() < 0) {
        MainConsole->Output("Error: Can't create socket\n");
        return -1;
    }
    if (type == NET_TCP) {
        int on = 1;
        setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        linger l{};
        // Lingering switched on with a time of 0 makes close reset the connection and discard
        // unsent data; with it off, close returns at once and the kernel goes on sending.
        l.l_onoff = debugger ? 1 : 0;
        l.l_linger = 0;
        setsockopt(descriptor, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        // A listener that was just closed may be reopened on its port.
        setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    if (SetNonBlocking(descriptor) < 0) {
        MainConsole->Output("Error: Can't put socket into ASYNC mode\n");
        return -1;
    }
    // Applies the timeouts stored by an earlier SetTimeouts, which could not reach a descriptor
    // that did not exist yet.
    SetTimeouts(readTimeout, writeTimeout);
    return 0;
}

// An empty or null address binds to all interfaces. Only dotted IPv4 text is accepted, as names
// are not resolved here.
int zvSocket::Bind(int p, const char* address) {
    sockaddr_in a;
    FillAddress(&a, htonl(INADDR_ANY), p);
    if (address && *address && inet_pton(AF_INET, address, &a.sin_addr) != 1) {
        MainConsole->Output("Error: Socket %d Can't bind to %s: not an IPv4 address\n", descriptor, address);
        return -1;
    }
    const int rc = bind(descriptor, reinterpret_cast<sockaddr*>(&a), sizeof a);
    if (rc < 0) {
        MainConsole->Output("Error: Socket %d Can't bind port %d -- %d\n", descriptor, rc, errno);
        return rc;
    }
    return 0;
}

int zvSocket::Listen(int backlog) {
    const int rc = listen(descriptor, backlog);
    if (rc < 0) MainConsole->Output("Error: Can't listen to socket\n");
    return rc;
}

// On a listener from SetupListener this returns -1 at once when no connection waits, because the
// descriptor is non-blocking.
int zvSocket::Accept() { return accept(descriptor, nullptr, nullptr); }

// Stores both values even without a descriptor, so that SetupListener can apply them later; the -1
// then only says that no socket was changed.
int zvSocket::SetTimeouts(int readMs, int writeMs) {
    readTimeout = readMs;
    writeTimeout = writeMs;
    if (descriptor < 0) return -1;
    auto toTime = [](int ms) {
        timeval t{};
        // A zero timeval means no time limit to the kernel, which is what 0 and negative values
        // become. 1500 ms becomes 1 second and 500000 microseconds.
        if (ms > 0) {
            t.tv_sec = ms / 1000;
            t.tv_usec = (ms % 1000) * 1000;
        }
        return t;
    };
    timeval r = toTime(readMs), w = toTime(writeMs);
    int rc = setsockopt(descriptor, SOL_SOCKET, SO_RCVTIMEO, &r, sizeof r);
    if (rc == 0) rc = setsockopt(descriptor, SOL_SOCKET, SO_SNDTIMEO, &w, sizeof w);
    return rc;
}

int zvSocket::DisableLinger() {
    if (descriptor < 0) return -1;
    linger l{};
    return setsockopt(descriptor, SOL_SOCKET, SO_LINGER, &l, sizeof l);
}

// Leaves the earlier text and port untouched when the socket is closed or has no peer.
void zvSocket::PeerText() {
    sockaddr_in a{};
    socklen_t n = sizeof a;
    if (descriptor < 0 || getpeername(descriptor, reinterpret_cast<sockaddr*>(&a), &n) != 0) return;
    DottedText(a.sin_addr.s_addr, addressText, sizeof addressText);
    otherPort = ntohs(a.sin_port);
}

// Starts the connection without blocking so that its wait can be bounded, then either returns at
// once or polls for the result. Returns 0 on success, -5 on timeout, -6 when poll fails, -1 for
// other socket errors, and Net_LastError when the name does not resolve. Failures after the
// connect attempt close the descriptor.
int zvSocket::Connect(const char* host, int p) {
    port = p;
    hostName = host ? host : "";
    uint32_t address = 0;
    if (!Net_Resolve(host, &address)) return Net_LastError;
    DottedText(address, addressText, sizeof addressText);
    if (descriptor < 0) descriptor = socket(AF_INET, SOCK_STREAM, 0);
    if (descriptor < 0) return -1;
    // Kept so that a blocking connect can give the descriptor its former mode back. With
    // Net_NonBlockingConnect set it stays non-blocking.
    const int original = fcntl(descriptor, F_GETFL);
    SetNonBlocking(descriptor);
    sockaddr_in a;
    FillAddress(&a, address, p);
    if (connect(descriptor, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS) {
        MainConsole->Output("socket error connecting %d\n", errno);
        Close();
        return -1;
    }
    if (Net_NonBlockingConnect) {
        connecting = true;
        connectStart = Timing_Time();
        return 0;
    }
    pollfd pfd{descriptor, POLLOUT, 0};
    int rc;
    do rc = poll(&pfd, 1, Net_ConnectTimeLimitMs < 0 ? 0 : Net_ConnectTimeLimitMs);
    while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        MainConsole->Output("Socket error selecting %d\n", errno);
        Close();
        return -6;
    }
    if (rc == 0) {
        MainConsole->Output("Socket timeout connecting\n");
        Close();
        return -5;
    }
    int error = 0;
    socklen_t n = sizeof error;
    // A refused connection also wakes the poll, so writability alone proves nothing; SO_ERROR
    // holds the real outcome.
    if (getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &error, &n) != 0 || error != 0) {
        Close();
        return -1;
    }
    if (original >= 0) fcntl(descriptor, F_SETFL, original);
    state = NET_STATE_CONNECTED;
    return 0;
}

namespace {

bool IsDatagram(int32_t type) { return type == NET_UDP || type == 4 || type == 5; }

// The order matters to callers: Close empties the queue and ends the descriptor, and dropped
// outlives it as the only trace of why the socket is gone.
void DropLink(zvSocket* socket, const char* why) {
    MainConsole->Output("Socket(%d): %s: the connection is dropped\n", socket->id, why);
    socket->Close();
    socket->dropped = true;
}

}  // namespace

// For streams the result is length once all bytes are sent or queued, so it does not mean that the
// peer has them. Datagrams are sent whole or not at all and never queued.
int64_t zvSocket::Send(const void* data, int64_t length) {
    if (descriptor < 0 || length < 0) return -1;
    const int flags = transferFlags | MSG_NOSIGNAL | MSG_DONTWAIT;
    if (IsDatagram(type)) return send(descriptor, data, static_cast<size_t>(length), flags);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    int64_t sent = 0;
    // Bytes that already wait go first: the new ones queue behind them.
    if (outgoingAt >= outgoing.size()) {
        const ssize_t n = send(descriptor, bytes, static_cast<size_t>(length), flags);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return -1;
        sent = n > 0 ? n : 0;
        if (sent == length) return length;
    }
    const int64_t waiting = static_cast<int64_t>(outgoing.size() - outgoingAt);
    // Part of the data may already be on the wire here, so refusing just the rest would leave the
    // peer a cut message; the link is dropped instead. Subtracting on both sides keeps a huge
    // length from overflowing the sum.
    if (length - sent > NET_MAX_QUEUED - waiting) {
        DropLink(this, "the peer does not read what is sent");
        return -1;
    }
    // Sent bytes are erased only once they make up half of the queue, which keeps the copying low.
    // With 600 of 1000 bytes sent, 400 are moved; with 400 sent, nothing is.
    if (outgoingAt > 0 && outgoingAt >= outgoing.size() / 2) {
        outgoing.erase(outgoing.begin(), outgoing.begin() + static_cast<std::ptrdiff_t>(outgoingAt));
        outgoingAt = 0;
    }
    outgoing.insert(outgoing.end(), bytes + sent, bytes + length);
    return length;
}

// True means the link is still usable, not that the queue is empty: a full kernel buffer also
// gives true, and the rest waits for the next call.
bool zvSocket::Flush() {
    // Tested before the empty queue, since DropLink empties it and a dropped link would otherwise
    // pass as flushed.
    if (dropped) return false;
    if (outgoingAt >= outgoing.size()) return true;
    if (descriptor < 0) return false;
    while (outgoingAt < outgoing.size()) {
        const ssize_t n = send(descriptor, outgoing.data() + outgoingAt, outgoing.size() - outgoingAt,
                               transferFlags | MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return true;
            DropLink(this, "sending failed");
            return false;
        }
        if (n == 0) return true;
        outgoingAt += static_cast<size_t>(n);
    }
    outgoing.clear();
    outgoingAt = 0;
    return true;
}

// Returns 0 when a stream peer has closed its side, and -1 both for an error and when nothing has
// arrived yet; errno tells these two apart.
int64_t zvSocket::Receive(void* destination, int64_t length) {
    if (descriptor < 0) return -1;
    return recv(descriptor, destination, static_cast<size_t>(length), transferFlags | MSG_DONTWAIT);
}

int32_t zvSocket::Available() {
    int n = 0;
    if (descriptor < 0 || ioctl(descriptor, FIONREAD, &n) != 0) return 0;
    return n;
}

// Reads into the start of receive until the socket has no more, growing the buffer as needed. The
// wanted count limits each recv call. Growth can move the buffer, so pointers into it from before
// the call are no longer valid.
int64_t zvSocket::ReadAvailable(int64_t wanted) {
    int64_t total = 0;
    for (;;) {
        const int64_t readable = Available();
        int64_t room = static_cast<int64_t>(receive.size()) - total;
        if (readable > room) {
            // The extra 16384 bytes leave room for data arriving meanwhile. A 4096-byte buffer
            // facing 10000 readable bytes grows to 26384.
            receive.resize(static_cast<size_t>(total + readable + 16384));
            room = static_cast<int64_t>(receive.size()) - total;
        }
        if (room <= 0) break;
        const int64_t ask = wanted < room ? wanted : room;
        if (ask <= 0) break;
        const int64_t got = Receive(receive.data() + total, ask);
        if (got <= 0) break;
        total += got;
        if (got == wanted) break;
    }
    received = total;
    return total;
}

// Returns 0 when the whole datagram was handed over, -2 when opening or sending failed, -3 when it
// was cut short, and Net_LastError when the host does not resolve.
int zvSocket::SendTo(const char* host, int p, const void* data, int64_t length) {
    uint32_t address = 0;
    if (!Net_Resolve(host, &address)) return Net_LastError;
    if (Open() < 0) return -2;
    sockaddr_in a;
    FillAddress(&a, address, p);
    const ssize_t sent = sendto(descriptor, data, static_cast<size_t>(length),
                                transferFlags | MSG_NOSIGNAL | MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&a), sizeof a);
    if (sent < 0) return -2;
    if (sent < length) return -3;
    return 0;
}

// Overwrites addressText and port with the sender of this datagram, so they must be read before
// the next call. A result of 0 is a valid empty datagram.
int64_t zvSocket::ReceiveFrom(void* destination, int64_t length) {
    sockaddr_in a{};
    socklen_t n = sizeof a;
    const ssize_t got = recvfrom(descriptor, destination, static_cast<size_t>(length), transferFlags | MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&a), &n);
    if (got >= 0) {
        DottedText(a.sin_addr.s_addr, addressText, sizeof addressText);
        port = ntohs(a.sin_port);
    }
    return got;
}

// Uses a second descriptor, made on the first call and kept until Close, so a stream socket can
// broadcast too. Returns -1, -2 or -3 for a failed socket, a failed send or a short one.
int zvSocket::Broadcast(int p, const void* data, int64_t length) {
    if (broadcastDescriptor < 0) {
        broadcastDescriptor = socket(AF_INET, SOCK_DGRAM, 0);
        if (broadcastDescriptor < 0) return -1;
        int on = 1;
        if (setsockopt(broadcastDescriptor, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0)
            MainConsole->Output("Error setting SO_BROADCAST\n");
    }
    sockaddr_in a;
    FillAddress(&a, htonl(INADDR_BROADCAST), p);
    const ssize_t sent = sendto(broadcastDescriptor, data, static_cast<size_t>(length), MSG_NOSIGNAL | MSG_DONTWAIT,
                                reinterpret_cast<sockaddr*>(&a), sizeof a);
    if (sent < 0) return -2;
    if (sent < length) return -3;
    return 0;
}

// Can be called repeatedly, as each descriptor is set to -1 once closed. Queued bytes are
// discarded, not flushed, while partly received data and the dropped mark stay as they are.
void zvSocket::Close() {
    outgoing.clear();
    outgoing.shrink_to_fit();
    outgoingAt = 0;
    if (descriptor >= 0) {
        shutdown(descriptor, SHUT_RDWR);
        close(descriptor);
        descriptor = -1;
    }
    if (broadcastDescriptor >= 0) {
        shutdown(broadcastDescriptor, SHUT_RDWR);
        close(broadcastDescriptor);
        broadcastDescriptor = -1;
    }
}
