// Reliable UDP: datagrams carry a CRC-32, a type and a sequence number; the
// receiver drops damaged and repeated ones and acknowledges once a second;
// the sender resends what is not acknowledged within three seconds, and gives
// a packet up after 20 resends (an acknowledgement after 3).
//
// Anyone can send datagrams from any address, so nothing a sender does may
// grow without bound: senders are kept in a hashed table of at most
// kMaxPeers, the one heard from longest ago making room for a new one, and
// forgotten after kPeerExpiry of silence; the resend queue holds at most
// kMaxQueued packets, the oldest giving way.
#include <cstring>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

#include "data/buffer.h"
#include "foundation/console.h"
#include "foundation/digests.h"
#include "foundation/timing.h"
#include "io/net.h"

namespace {

// Times here are in microseconds, so this is one second.
constexpr int64_t kAckInterval = 1000000;
constexpr int64_t kResendInterval = 3000000;
// A packet is resent at about 3, 6 and so on up to 60 seconds, and given up when it falls due
// again at about 63. An acknowledgement goes at 3, 6 and 9 and is dropped at about 12.
constexpr int kMaxResends = 20;
constexpr int kMaxAckResends = 3;
constexpr int kRing = 255;

// One sender as seen by one socket. The ring holds the last 255 sequence numbers accepted from it.
// Those from ackIndex up to writeIndex are still to be acknowledged; equal indexes mean that none
// are.
struct Peer {
    std::string key;
    std::string address;
    int port;
    int32_t socketId;
    uint32_t ring[kRing];
    int writeIndex = 0;
    int ackIndex = 0;
    int64_t lastAck = 0;
    int64_t lastHeard = 0;
};

// Owns the buffer behind bufferIndex, which holds the whole datagram with its header. Whoever
// removes an entry has to free that buffer.
struct Queued {
    uint32_t sequence;
    int32_t bufferIndex;
    std::string host;
    int port;
    int32_t socketId;
    int64_t lastSent;
    int resends = 0;
    bool acknowledgement = false;
};

// Starts at 1 because a zero in a peer's ring marks an unused place.
uint32_t s_sequence = 1;
// Most recently heard first.
std::list<Peer> s_peers;
// Holds iterators into s_peers, which stay valid when an entry is moved within the list. Both
// containers must change together.
std::unordered_map<std::string, std::list<Peer>::iterator> s_peerIndex;
std::list<Queued> s_queue;
int64_t (*s_clock)() = Timing_Time;

std::string PeerKey(int32_t socketId, const char* address, int port) {
    return std::to_string(socketId) + "|" + address + "|" + std::to_string(port);
}

// The index entry goes first, since its key is read from the list node that the second line
// destroys.
void ForgetPeer(std::list<Peer>::iterator it) {
    s_peerIndex.erase(it->key);
    s_peers.erase(it);
}

void Unqueue(std::list<Queued>::iterator it) {
    FreeIBuffer(it->bufferIndex);
    s_queue.erase(it);
}

// Reads the low byte first: the bytes 1, 2, 0, 0 give 1 + 2 * 256 = 513.
uint32_t Le32(const uint8_t* b) {
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
           static_cast<uint32_t>(b[3]) << 24;
}
void PutLe32(uint8_t* b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Looks the socket up at each send, because it may have been destroyed since the packet was
// queued.
int SendRaw(int32_t socketId, const char* host, int port, const void* data, int64_t size) {
    zvSocket* socket = Net_SlotSocket(socketId);
    if (!socket) return -1;
    return Net_SendDatagram(socket, host, port, data, size, false);
}

// A packet of one type with its own sequence number, queued for resending;
// the send's result.
int SendQueued(int32_t socketId, const char* host, int port, uint8_t type, const void* body, int64_t size) {
    const uint32_t sequence = s_sequence++;
    // The 12 bytes in front of the body are the checksum at 0, the type at 4, three zero bytes,
    // and the sequence number at 8.
    const int32_t index = CreateBuffer(static_cast<int32_t>(size + 12), BUFFER_FIXED, 1);
    IBuffer* buffer = GetIBuffer(index);
    if (!buffer) return -1;
    uint8_t* p = buffer->data;
    memset(p, 0, 12);
    p[4] = type;
    PutLe32(p + 8, sequence);
    if (size > 0) memcpy(p + 12, body, static_cast<size_t>(size));
    // Computed last, as it covers everything behind itself. With a body of 20 bytes the datagram
    // has 32, and the checksum runs over the 28 from offset 4.
    PutLe32(p, CRC32_Bytes(p + 4, static_cast<int>(size + 8)));
    buffer->usedSize = buffer->size;
    const int sent = SendRaw(socketId, host, port, p, size + 12);
    while (s_queue.size() >= static_cast<size_t>(RELIABLE_MAX_QUEUED)) Unqueue(s_queue.begin());
    // The packet is queued even if this first send failed, so Reliable_Tick tries it once more
    // after the resend interval.
    Queued entry{sequence, index, host, port, socketId, s_clock()};
    entry.acknowledgement = type == 2;
    s_queue.push_back(entry);
    return sent;
}

}  // namespace

// Returns the payload bytes sent, without the header: 32 sent gives 20. A send that got no further
// than the header gives -4, and a negative result is passed on.
int64_t Reliable_Send(int32_t socketId, const char* host, int port, const void* data, int64_t size) {
    const int sent = SendQueued(socketId, host, port, 1, data, size);
    if (sent > 12) return sent - 12;
    if (sent >= 0) return -4;
    return sent;
}

// Returns true if the number is new for this sender and notes it for the next acknowledgement;
// false for a repeat. A repeat still counts as a sign of life.
bool Reliable_Record(int32_t socketId, const char* address, int port, uint32_t sequence) {
    const int64_t now = s_clock();
    std::string key = PeerKey(socketId, address, port);
    auto found = s_peerIndex.find(key);
    Peer* peer;
    if (found != s_peerIndex.end()) {
        // Moving the peer to the front keeps the list sorted by lastHeard, which both the eviction
        // below and the expiry in Reliable_Tick rely on.
        s_peers.splice(s_peers.begin(), s_peers, found->second);
        peer = &s_peers.front();
    } else {
        if (s_peers.size() >= static_cast<size_t>(RELIABLE_MAX_PEERS)) ForgetPeer(std::prev(s_peers.end()));
        s_peers.emplace_front();
        peer = &s_peers.front();
        peer->key = key;
        peer->address = address;
        peer->port = port;
        peer->socketId = socketId;
        memset(peer->ring, 0, sizeof peer->ring);
        // Starting at now makes the first acknowledgement wait out the interval, so it can cover
        // several packets.
        peer->lastAck = now;
        s_peerIndex.emplace(std::move(key), s_peers.begin());
    }
    peer->lastHeard = now;
    for (uint32_t seen : peer->ring) {
        if (seen == sequence) {
            MainConsole->Output("Already received packet %u from %s:%d\n", sequence, address, port);
            return false;
        }
    }
    peer->ring[peer->writeIndex] = sequence;
    peer->writeIndex = (peer->writeIndex + 1) % kRing;
    return true;
}

// Returns true if there is a payload for the game; it then points into the datagram and is no
// copy. Acknowledgements are used up here and return false.
bool Reliable_Filter(int32_t socketId, const uint8_t* datagram, int64_t length, const char* address, int port,
                     const uint8_t** payload, int64_t* payloadLength) {
    // The length is tested first, so the checksum and the type byte are known to lie inside the
    // datagram.
    if (length < 8 || Le32(datagram) != CRC32_Bytes(datagram + 4, static_cast<int>(length - 4))) {
        MainConsole->Output("RELY: crc on incoming packet from %s:%d does not match, discarding!\n", address, port);
        return false;
    }
    const uint8_t type = datagram[4];
    // Type 0 has an 8-byte header without a sequence number, so it is neither checked for repeats
    // nor acknowledged.
    if (type == 0) {
        *payload = datagram + 8;
        *payloadLength = length - 8;
        return true;
    }
    if (type == 1 || type == 2) {
        if (length < 12) {
            MainConsole->Output("RELY: malformed packet from %s:%d (unknown type).  discarding!\n", address, port);
            return false;
        }
        if (!Reliable_Record(socketId, address, port, Le32(datagram + 8))) return false;
        if (type == 1) {
            *payload = datagram + 12;
            *payloadLength = length - 12;
            return true;
        }
        // An acknowledgement carries at least one 4-byte number behind its 12-byte header, so 16
        // is the shortest useful length.
        if (length <= 15) return false;
        for (int64_t at = 12; at + 4 <= length; at += 4) {
            const uint32_t acked = Le32(datagram + at);
            for (auto it = s_queue.begin(); it != s_queue.end(); ++it) {
                if (it->sequence == acked) {
                    // Unqueue invalidates the iterator, so the loop must end here.
                    Unqueue(it);
                    break;
                }
            }
        }
        return false;
    }
    MainConsole->Output("RELY: malformed packet from %s:%d (unknown type).  discarding!\n", address, port);
    return false;
}

void Reliable_Tick() {
    const int64_t now = s_clock();
    // Senders silent for too long are forgotten, oldest first.
    while (!s_peers.empty() && now - s_peers.back().lastHeard > RELIABLE_PEER_EXPIRY_US) ForgetPeer(std::prev(s_peers.end()));
    for (Peer& peer : s_peers) {
        if (now - peer.lastAck <= kAckInterval || peer.ackIndex == peer.writeIndex) continue;
        std::vector<uint8_t> numbers;
        // Steps around the ring's end: from index 253 to a writeIndex of 2 it collects 253, 254, 0
        // and 1, which makes 16 bytes of numbers.
        for (int i = peer.ackIndex; i != peer.writeIndex; i = (i + 1) % kRing) {
            uint8_t b[4];
            PutLe32(b, peer.ring[i]);
            numbers.insert(numbers.end(), b, b + 4);
        }
        SendQueued(peer.socketId, peer.address.c_str(), peer.port, 2, numbers.data(),
                   static_cast<int64_t>(numbers.size()));
        peer.ackIndex = peer.writeIndex;
        peer.lastAck = now;
    }
    // Due entries go to the back once resent; stop at the first that is not due.
    for (size_t due = s_queue.size(); due > 0 && !s_queue.empty(); --due) {
        // Works on a copy, since the entry leaves the queue before it is sent again. The starting
        // length bounds the loop, so an entry put back is not visited twice.
        Queued entry = s_queue.front();
        if (now - entry.lastSent < kResendInterval) break;
        s_queue.pop_front();
        IBuffer* buffer = GetIBuffer(entry.bufferIndex);
        if (buffer && entry.resends >= (entry.acknowledgement ? kMaxAckResends : kMaxResends)) {
            // An acknowledgement that is never acknowledged in turn goes quietly:
            // a forged datagram must not earn a stream of them.
            if (!entry.acknowledgement)
                MainConsole->Output("RELY: packet %u to %s:%d was never acknowledged, giving it up\n", entry.sequence,
                                    entry.host.c_str(), entry.port);
            FreeIBuffer(entry.bufferIndex);
            continue;
        }
        const int sent = buffer ? SendRaw(entry.socketId, entry.host.c_str(), entry.port, buffer->data, buffer->size) : -1;
        // A resend that fails drops the packet at once, with no further tries.
        if (sent < 0) {
            if (buffer) FreeIBuffer(entry.bufferIndex);
            continue;
        }
        ++entry.resends;
        entry.lastSent = now;
        s_queue.push_back(entry);
    }
}

void Reliable_ForgetSocket(int32_t socketId) {
    for (auto it = s_queue.begin(); it != s_queue.end();) {
        if (it->socketId == socketId) {
            FreeIBuffer(it->bufferIndex);
            it = s_queue.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = s_peers.begin(); it != s_peers.end();) {
        // The next position is taken before ForgetPeer, which may destroy the current node.
        auto next = std::next(it);
        if (it->socketId == socketId) ForgetPeer(it);
        it = next;
    }
}

void Reliable_Reset() {
    for (Queued& q : s_queue) FreeIBuffer(q.bufferIndex);
    s_queue.clear();
    s_peers.clear();
    s_peerIndex.clear();
}

int32_t Reliable_QueueLength() { return static_cast<int32_t>(s_queue.size()); }
int32_t Reliable_PeerCount() { return static_cast<int32_t>(s_peers.size()); }
// Replaces the time source for the whole module; null restores Timing_Time. The clock must count
// microseconds.
void Reliable_SetClock(int64_t (*clock)()) { s_clock = clock ? clock : Timing_Time; }
