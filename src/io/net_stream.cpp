// Framed packets and WebSocket frames: their writers, the cutting of received
// bytes into messages, the delivery of each message as a data event, and the
// login handshake and WebSocket upgrade of client sockets.
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "data/buffer.h"
#include "foundation/console.h"
#include "foundation/digests.h"
#include "foundation/timing.h"
#include "io/io.h"
#include "io/net.h"

namespace {

// Each byte is widened to uint32_t before its shift, since a byte of 0x80 or more shifted by 24 as
// an int would reach the sign bit. Building the value byte by byte also works at unaligned
// addresses and on hosts of either byte order.
uint32_t Le32(const uint8_t* b) {
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
           static_cast<uint32_t>(b[3]) << 24;
}

void PutLe32(uint8_t* b, uint32_t v) {
    b[0] = static_cast<uint8_t>(v);
    b[1] = static_cast<uint8_t>(v >> 8);
    b[2] = static_cast<uint8_t>(v >> 16);
    b[3] = static_cast<uint8_t>(v >> 24);
}

// Writes 12 bytes: two fixed words and the payload length. That length leaves the header out,
// unlike the debugger header, whose length counts itself.
void PutFramedHeader(uint8_t* b, uint32_t length) {
    PutLe32(b, NET_FRAMED_MAGIC);
    PutLe32(b + 4, NET_FRAMED_HEADER);
    PutLe32(b + 8, length);
}

// Checks only the two fixed words, so 8 bytes are enough for a yes. Callers must make sure of 12
// bytes before they read the length word.
bool IsFramedHeader(const uint8_t* b, int64_t n) {
    return n >= 8 && Le32(b) == NET_FRAMED_MAGIC && Le32(b + 4) == NET_FRAMED_HEADER;
}

// Whether the bytes (fewer than 12) could be the start of a framed or
// debugger header.
bool BeginsHeader(const uint8_t* b, int64_t n) {
    uint8_t framed[8], debug[8];
    PutLe32(framed, NET_FRAMED_MAGIC);
    PutLe32(framed + 4, NET_FRAMED_HEADER);
    PutLe32(debug, NET_DEBUG_MAGIC);
    PutLe32(debug + 4, NET_DEBUG_HEADER);
    // Only the 8 fixed bytes can be compared, as the length word may hold anything. With 3 bytes
    // present 3 are compared, with 10 present 8.
    const int64_t k = n < 8 ? n : 8;
    return memcmp(b, framed, static_cast<size_t>(k)) == 0 || memcmp(b, debug, static_cast<size_t>(k)) == 0;
}

// Fills the buffer for the WebSocket masks and the upgrade key. It cannot fail: whatever getrandom
// does not supply is filled from the clock.
void RandomBytes(void* out, size_t n) {
    uint8_t* b = static_cast<uint8_t*>(out);
    size_t have = 0;
    while (have < n) {
        const ssize_t got = getrandom(b + have, n - have, 0);
        if (got <= 0) break;
        have += static_cast<size_t>(got);
    }
    // Without the kernel's generator the clock still makes each key differ.
    for (; have < n; ++have) b[have] = static_cast<uint8_t>(Timing_Time() >> (8 * (have % 8)));
}

// A server's client hands its message to the server with any header still in front; a client
// socket goes to Net_PostData, which strips a framed header.
void Deliver(zvSocket* socket, zvServer* server, const uint8_t* bytes, int64_t length) {
    if (server)
        server->HandleMessage(socket, bytes, static_cast<int32_t>(length));
    else
        Net_PostData(socket, bytes, length);
}

// Called from the waiting loops of the client handshake, so that a server living in this same
// process can answer. Without it, a client connecting to its own process would wait until its time
// limit.
void ServeServers() {
    for (NetSlot& slot : Net_Table) {
        if (!slot.inUse || !slot.server) continue;
        zvServer* server = slot.server;
        server->Update();
        // A server with a nonzero busy count is still in use further up the call stack, so its
        // deletion is left to a later pass.
        if (server->doomed && !server->busy) delete server;
    }
}

bool SendAll(zvSocket* socket, const void* data, int64_t length, bool frame) {
    // The result counts the frame header and mask too, so it cannot be compared with length. A
    // 16-byte login from a client gives 2 + 4 + 16 = 22.
    if (frame) return WebSocket_Send(socket, data, length, false) > 0;
    return socket->Send(data, length) == length;
}

}  // namespace

// Joins header and payload in sendScratch so that both leave in one Send. The result counts the
// header: 100 bytes of data give 112. The data must not lie in sendScratch itself, because the
// resize may move that buffer before the copy.
int64_t Net_SendFramed(zvSocket* socket, const void* data, int64_t length) {
    if (Network_Debug) Net_Dump("WRI : ", data, length);
    socket->sendScratch.resize(static_cast<size_t>(length) + NET_FRAMED_HEADER);
    PutFramedHeader(socket->sendScratch.data(), static_cast<uint32_t>(length));
    if (length > 0) memcpy(socket->sendScratch.data() + NET_FRAMED_HEADER, data, static_cast<size_t>(length));
    return socket->Send(socket->sendScratch.data(), length + NET_FRAMED_HEADER);
}

// Header and payload must share one datagram, since each datagram is cut on its own at the
// receiver. On success the result is the size sent, header included; otherwise the code from
// SendTo is passed on.
int Net_SendDatagram(zvSocket* socket, const char* host, int port, const void* data, int64_t length, bool framed) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    int64_t size = length;
    if (framed) {
        socket->sendScratch.resize(static_cast<size_t>(length) + NET_FRAMED_HEADER);
        PutFramedHeader(socket->sendScratch.data(), static_cast<uint32_t>(length));
        if (length > 0) memcpy(socket->sendScratch.data() + NET_FRAMED_HEADER, data, static_cast<size_t>(length));
        bytes = socket->sendScratch.data();
        size = length + NET_FRAMED_HEADER;
    }
    const int rc = socket->SendTo(host, port, bytes, size);
    return rc < 0 ? rc : (rc > 0 ? rc : static_cast<int>(size));
}

// Builds one complete, unfragmented frame in sendScratch and sends it. With framed set, the packet
// header becomes part of the frame's payload and is counted in its length. The data must not point
// into sendScratch. Returns what Send returns, which on success is the size of the whole frame.
int64_t WebSocket_SendFrame(zvSocket* socket, int opcode, const void* data, int64_t length, bool framed) {
    const uint64_t payload = static_cast<uint64_t>(length) + (framed ? NET_FRAMED_HEADER : 0);
    std::vector<uint8_t>& f = socket->sendScratch;
    // 14 is the longest possible frame header: 2 bytes, 8 of extended length and 4 of mask. The
    // unused part is not sent, because n counts what was written.
    f.resize(14 + payload);
    size_t n = 0;
    f[n++] = static_cast<uint8_t>(0x80 | opcode);
    // RFC 6455 requires a client to mask its frames and a server not to.
    const bool mask = socket->IsClient();
    const uint8_t maskBit = mask ? 0x80 : 0;
    // The shortest length form that fits is used, as the RFC demands. A payload of 300 is written
    // as 126, 0x01, 0x2C. With framed set, 120 bytes of data make a payload of 132 and so already
    // need the two-byte form.
    if (payload < 126) {
        f[n++] = static_cast<uint8_t>(maskBit | payload);
    } else if (payload <= 65535) {
        f[n++] = static_cast<uint8_t>(maskBit | 126);
        f[n++] = static_cast<uint8_t>(payload >> 8);
        f[n++] = static_cast<uint8_t>(payload);
    } else {
        f[n++] = static_cast<uint8_t>(maskBit | 127);
        for (int i = 7; i >= 0; --i) f[n++] = static_cast<uint8_t>(payload >> (8 * i));
    }
    uint8_t key[4] = {0, 0, 0, 0};
    if (mask) {
        RandomBytes(key, 4);
        memcpy(&f[n], key, 4);
        n += 4;
    }
    // Masking starts here and thus covers the packet header as well; the key index counts from
    // this point, not from the start of the frame.
    const size_t start = n;
    if (framed) {
        PutFramedHeader(&f[n], static_cast<uint32_t>(length));
        n += NET_FRAMED_HEADER;
    }
    if (length > 0) memcpy(&f[n], data, static_cast<size_t>(length));
    n += static_cast<size_t>(length);
    if (mask)
        for (size_t i = start; i < n; ++i) f[i] ^= key[(i - start) & 3];
    return socket->Send(f.data(), static_cast<int64_t>(n));
}

int64_t WebSocket_SendFrame(zvSocket* socket, int opcode, const void* data, int64_t length) {
    return WebSocket_SendFrame(socket, opcode, data, length, false);
}

// Sends a binary frame, opcode 2. The debug dump shows the data before framing and masking.
int64_t WebSocket_Send(zvSocket* socket, const void* data, int64_t length, bool framed) {
    if (Network_Debug) Net_Dump("WRI : ", data, length);
    return WebSocket_SendFrame(socket, 2, data, length, framed);
}

// Prepares a run over what an earlier read left behind plus the new bytes. Without leftovers the
// run points straight into the caller's bytes, so these must outlive it and may be changed in
// place by unmasking. With length 0 the kept bytes alone are tried again.
void Net_RunBegin(NetRun* run, std::vector<uint8_t>* kept, uint8_t* bytes, int64_t length) {
    if (kept && !kept->empty()) {
        // Appended where the kept bytes are, so that a long packet arriving in
        // many reads is not copied again on every read.
        if (length > 0) kept->insert(kept->end(), bytes, bytes + length);
        run->joined.swap(*kept);
        // Emptied so that Keep can store the next incomplete piece in it without mixing in bytes
        // already taken over.
        kept->clear();
        run->at = run->joined.data();
        run->left = static_cast<int64_t>(run->joined.size());
    } else {
        run->at = bytes;
        run->left = length > 0 ? length : 0;
    }
}

namespace {
// Stores the unread rest for the next read and ends the run. When nothing has been cut from the
// joined bytes, the whole vector is swapped back without a copy; otherwise just the rest is
// copied. Setting left to 0 makes the next cut report NET_CUT_NONE.
void Keep(NetRun* run, std::vector<uint8_t>* kept) {
    if (!run->joined.empty() && run->at == run->joined.data() &&
        run->left == static_cast<int64_t>(run->joined.size())) {
        kept->swap(run->joined);
        run->joined.clear();
    } else {
        kept->assign(run->at, run->at + run->left);
    }
    run->at += run->left;
    run->left = 0;
}
void Advance(NetRun* run, int64_t n) {
    run->at += n;
    run->left -= n;
}
}  // namespace

// Cuts one packet from the front of the run. The message keeps its header and points into the
// run's memory, so it is valid only as long as that. Bytes that begin with no known header are one
// raw message up to the end of the run. An incomplete packet goes to partialPacket: a header
// announcing 100 bytes needs 112, so with 60 present the call keeps them, and the next 52 complete
// it.
int Net_NextPacket(zvSocket* socket, NetRun* run, const uint8_t** message, int64_t* length) {
    if (run->left <= 0) return NET_CUT_NONE;
    const uint8_t* b = run->at;
    const int64_t n = run->left;
    int64_t total = n;
    if (n < 12) {
        // A header split by the network waits for its rest on a framed link.
        if (socket->framed && BeginsHeader(b, n)) {
            Keep(run, &socket->partialPacket);
            return NET_CUT_NONE;
        }
    } else if (Le32(b) == NET_FRAMED_MAGIC && Le32(b + 4) == NET_FRAMED_HEADER) {
        // Refused before any waiting, so that a false length cannot make partialPacket grow toward
        // it.
        if (Le32(b + 8) > NET_MAX_PACKET) return NET_CUT_CLOSE;
        // The announced length covers the payload only, so the header is added; the debugger
        // branch below takes its length as the total.
        total = NET_FRAMED_HEADER + static_cast<int64_t>(Le32(b + 8));
    } else if (Le32(b) == NET_DEBUG_MAGIC && Le32(b + 4) == NET_DEBUG_HEADER) {
        if (Le32(b + 8) > (socket->debugger ? NET_DEBUG_MAX_REQUEST : NET_MAX_PACKET)) return NET_CUT_CLOSE;
        // A debugger header claiming less than itself cannot be cut: the
        // rest of the run is one raw message.
        if (Le32(b + 8) >= 12) total = Le32(b + 8);
    }
    if (n < total) {
        Keep(run, &socket->partialPacket);
        return NET_CUT_NONE;
    }
    *message = b;
    *length = total;
    Advance(run, total);
    return NET_CUT_MESSAGE;
}

// Cuts one whole data message from the run, answering pings and skipping pongs on the way, and
// joins fragments over several calls in the socket's message buffer. The result points into the
// run, either at the bytes read or at run->out, so the run must live until the message has been
// used. Text and binary frames are treated alike.
int WebSocket_NextMessage(zvSocket* socket, NetRun* run, uint8_t** message, int64_t* length) {
    for (;;) {
        if (run->left <= 0) return NET_CUT_NONE;
        uint8_t* b = run->at;
        const int64_t n = run->left;
        if (n < 2) {
            Keep(run, &socket->partialFrame);
            return NET_CUT_NONE;
        }
        const bool fin = (b[0] & 0x80) != 0;
        const int opcode = b[0] & 0x0F;
        const bool masked = (b[1] & 0x80) != 0;
        uint64_t payload = b[1] & 0x7F;
        int64_t header = 2;
        if (payload == 126) header = 4;
        if (payload == 127) header = 10;
        if (masked) header += 4;
        // The extended length and the mask key lie inside the header, so nothing past the second
        // byte may be read before this test. A masked 300-byte frame has a header of 2 + 2 + 4 = 8
        // bytes.
        if (n < header) {
            Keep(run, &socket->partialFrame);
            return NET_CUT_NONE;
        }
        if (payload == 126) {
            payload = static_cast<uint64_t>(b[2]) << 8 | b[3];
        } else if (payload == 127) {
            payload = 0;
            for (int i = 0; i < 8; ++i) payload = payload << 8 | b[2 + i];
        }
        // Checked while still unsigned: an eight-byte length may exceed int64_t, and the casts
        // below depend on this bound.
        if (payload > NET_MAX_PACKET) return NET_CUT_CLOSE;
        // Control frames are short and whole (RFC 6455): a longer one, or a
        // fragmented one, closes the link before its payload is waited for.
        if ((opcode & 0x8) && (payload > NET_MAX_CONTROL_FRAME || !fin)) {
            MainConsole->Output("Socket(%d): control frame %d of %llu bytes: the connection is closed\n", socket->id,
                                opcode, static_cast<unsigned long long>(payload));
            return NET_CUT_CLOSE;
        }
        if (static_cast<uint64_t>(n - header) < payload) {
            Keep(run, &socket->partialFrame);
            return NET_CUT_NONE;
        }
        uint8_t* data = b + header;
        const int64_t size = static_cast<int64_t>(payload);
        // Unmasking happens in place and only once the whole frame is here. Done earlier, a frame
        // kept for the next read would be unmasked a second time, which masks it again.
        if (masked) {
            const uint8_t* key = b + header - 4;
            for (int64_t i = 0; i < size; ++i) data[i] ^= key[i & 3];
        }
        if (opcode <= 2) {
            Advance(run, header + size);
            // A frame that is a whole message is returned where it lies, without a copy. Any
            // unfinished fragments of an earlier message are discarded.
            if (opcode != 0 && fin) {
                socket->message.clear();
                *message = data;
                *length = size;
                return NET_CUT_MESSAGE;
            }
            // A nonzero opcode without the final bit starts a new fragmented message; continuation
            // frames have opcode 0 and are appended to it.
            if (opcode != 0) socket->message.clear();
            // Each fragment passed the size limit alone, so their sum needs its own check.
            if (socket->message.size() + static_cast<size_t>(size) > NET_MAX_PACKET) return NET_CUT_CLOSE;
            socket->message.insert(socket->message.end(), data, data + size);
            if (fin) {
                // Moved into the run so that the socket's buffer is free for the next message
                // while the caller still reads this one.
                run->out.swap(socket->message);
                socket->message.clear();
                *message = run->out.data();
                *length = static_cast<int64_t>(run->out.size());
                return NET_CUT_MESSAGE;
            }
            continue;
        }
        // A close frame may carry a two-byte code, high byte first: 0x03 0xE8 reads as 1000. Bytes
        // after the close frame are discarded.
        if (opcode == 8) {
            if (size >= 2)
                MainConsole->Output("Socket(%d): Connection closed, error code %d.\n", socket->id,
                                    static_cast<int>(data[0]) << 8 | data[1]);
            else
                MainConsole->Output("Socket(%d): Connection closed, no error.\n", socket->id);
            Advance(run, run->left);
            return NET_CUT_NONE;
        }
        if (opcode == 9) {
            // The pong returns the ping's payload, already unmasked. It is built in sendScratch,
            // separate from the run, so the bytes still to be cut are not disturbed.
            WebSocket_SendFrame(socket, 10, data, size);
            Advance(run, header + size);
            continue;
        }
        if (opcode == 10) {
            Advance(run, header + size);
            continue;
        }
        MainConsole->Output("Socket(%d): Unknown WebSocket opcode %d (header is 0x%x, length is %d)\n", socket->id,
                            opcode, b[0], static_cast<int>(n));
        // The rest of the run is given up together with the unknown frame.
        Advance(run, run->left);
        return NET_CUT_NONE;
    }
}

// Raises one data event with the payload in a temporary buffer, which is freed when the event
// returns, so a handler must copy what it wants to keep. A framed header is removed, while a
// debugger header stays. An empty payload still raises an event, with size 0.
void Net_PostData(zvSocket* socket, const uint8_t* bytes, int64_t length) {
    if (Network_Debug) Net_Dump("RCV : ", bytes, length);
    const uint8_t* start = bytes;
    int64_t size = length;
    if (length >= 12 && IsFramedHeader(bytes, length)) {
        start = bytes + NET_FRAMED_HEADER;
        size = Le32(bytes + 8);
        // Limits the copy to the bytes present when the header announces more. A header announcing
        // 200 in front of 50 bytes delivers 50.
        if (size > length - 12) size = length - 12;
    }
    const int32_t index = CreateBuffer(static_cast<int32_t>(size), BUFFER_FIXED, 1);
    IBuffer* buffer = GetIBuffer(index);
    if (!buffer) return;
    if (size > 0) memcpy(buffer->data, start, static_cast<size_t>(size));
    buffer->usedSize = static_cast<int32_t>(size);
    Net_DataEvent(socket, index, size);
    FreeIBuffer(index);
}

// Turns received bytes into delivered messages. A WebSocket link is cut twice, first into
// WebSocket messages and then each of these into packets, so a packet may span several messages
// through partialPacket; other links are cut into packets only. Returns false when the link must
// be closed, which is left to the caller.
bool Net_CutAndDeliver(zvSocket* socket, zvServer* server, uint8_t* bytes, int64_t length) {
    bool ok = true;
    // Marks the socket as in use while handlers run, since these may doom it and the loops below
    // still read it.
    ++socket->busy;
    auto cutPackets = [&](uint8_t* run, int64_t n) {
        NetRun packets;
        Net_RunBegin(&packets, &socket->partialPacket, run, n);
        const uint8_t* message;
        int64_t size;
        int rc;
        // The doomed mark is tested before each cut because the delivery just made may have set
        // it; the remaining bytes are then not delivered.
        while (!socket->doomed && (rc = Net_NextPacket(socket, &packets, &message, &size)) != NET_CUT_NONE) {
            if (rc == NET_CUT_CLOSE) {
                ok = false;
                // Leaves only the lambda. The frame loop stops because it tests ok.
                return;
            }
            Deliver(socket, server, message, size);
        }
    };
    // Until the upgrade is answered the bytes are HTTP text, which must not be read as frames.
    if (socket->type == NET_WEBSOCKET && !socket->awaitingUpgrade) {
        NetRun frames;
        Net_RunBegin(&frames, &socket->partialFrame, bytes, length);
        uint8_t* message;
        int64_t size;
        int rc;
        while (ok && !socket->doomed && (rc = WebSocket_NextMessage(socket, &frames, &message, &size)) != NET_CUT_NONE) {
            if (rc == NET_CUT_CLOSE) {
                ok = false;
                break;
            }
            cutPackets(message, size);
        }
    } else {
        cutPackets(bytes, length);
    }
    --socket->busy;
    return ok;
}

// False means that the link should end or that nothing was readable, so a call makes sense only
// once the socket is reported readable: readable with 0 bytes available is how a closed peer
// shows. An incomplete message still counts as success.
bool Net_ReceiveStream(zvSocket* socket, zvServer* server) {
    const int32_t readable = socket->Available();
    if (readable <= 0) return false;
    const int64_t got = socket->ReadAvailable(readable);
    if (got <= 0) return false;
    return Net_CutAndDeliver(socket, server, socket->receive.data(), got);
}

// Takes waiting datagrams one at a time and posts each on its own, with no leftovers carried from
// one to the next. The loop tests doomed and the descriptor again every time, because the event
// handler may have closed the socket.
void Net_ReceiveDatagrams(zvSocket* socket) {
    ++socket->busy;
    // Bounded so that a flood cannot hold the frame forever.
    for (int i = 0; i < 4096 && !socket->doomed && socket->descriptor >= 0; ++i) {
        pollfd p{socket->descriptor, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) break;
        // Peeking with MSG_TRUNC gives the full length and leaves the datagram queued, so the
        // buffer can grow first. Reading into a short buffer would lose the tail for good.
        const ssize_t next = recv(socket->descriptor, nullptr, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
        if (next < 0) break;
        while (static_cast<int64_t>(socket->receive.size()) < next) socket->receive.resize(socket->receive.size() + 32768);
        const int64_t got = socket->ReceiveFrom(socket->receive.data(), static_cast<int64_t>(socket->receive.size()));
        if (got < 0) break;
        const uint8_t* bytes = socket->receive.data();
        // On a reliable socket Reliable_Filter decides whether something is to be posted, and
        // which part of the datagram it is.
        if (socket->reliable) {
            const uint8_t* payload;
            int64_t size;
            if (Reliable_Filter(socket->id, bytes, got, socket->addressText, socket->port, &payload, &size))
                Net_PostData(socket, payload, size);
            continue;
        }
        // The missing part of a datagram will not come later as it would on a stream, so one that
        // claims more than it holds is dropped. Claiming less is accepted, and Net_PostData then
        // delivers just the claimed bytes.
        if (got >= 12 && IsFramedHeader(bytes, got) && Le32(bytes + 8) > static_cast<uint64_t>(got - 12)) {
            MainConsole->Output("Dropped datagram from %s:%d: its header claims %u bytes, it holds %d\n",
                                socket->addressText, socket->port, Le32(bytes + 8), static_cast<int>(got - 12));
            continue;
        }
        Net_PostData(socket, bytes, got);
    }
    --socket->busy;
}

// --- The handshake.

namespace {

// Fixed by RFC 6455; both sides must use exactly this text or the accept values differ.
const char kWebSocketGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

bool IsGreeting(const uint8_t* b, int64_t n) {
    if (n < 1) return false;
    const int64_t k = n < 18 ? n : 18;
    // strcmp below needs a terminator. Finding one within the first 18 bytes keeps it from running
    // past the data received.
    const void* nul = memchr(b, 0, static_cast<size_t>(k));
    if (!nul) return false;
    return strcmp(reinterpret_cast<const char*>(b), NET_GREETING) == 0;
}

// The third word is the answer's own length, so it must be 12 like the byte count.
bool IsAnswer(const uint8_t* b, int64_t n) {
    return n == 12 && Le32(b) == NET_SERVER_WORD1 && Le32(b + 4) == NET_SERVER_WORD2 && Le32(b + 8) == 12;
}

// Sends 16 bytes whose third word is their total length. A WebSocket link needs them in a frame;
// other links get them bare.
bool SendLogin(zvSocket* socket) {
    uint8_t login[16];
    PutLe32(login, NET_CLIENT_WORD1);
    PutLe32(login + 4, NET_CLIENT_WORD2);
    PutLe32(login + 8, 16);
    PutLe32(login + 12, 0);
    return SendAll(socket, login, 16, socket->type == NET_WEBSOCKET);
}

// Timing_Time counts microseconds, hence the division. Less than one millisecond gives 0, which
// the callers treat as expired.
int64_t MsLeft(int64_t deadline) { return (deadline - Timing_Time()) / 1000; }

// Case-insensitive search of a header's value in the answer's header block.
std::string HeaderValue(const std::string& headers, const char* name) {
    // Looking for a line break first skips the status line. The colon must follow the name
    // directly, so a longer header name with the same beginning does not match. Returns the first
    // match without surrounding blanks, or an empty string if there is none.
    const size_t nameLength = strlen(name);
    size_t at = 0;
    while ((at = headers.find("\r\n", at)) != std::string::npos) {
        at += 2;
        if (headers.size() - at > nameLength && strncasecmp(headers.c_str() + at, name, nameLength) == 0 &&
            headers[at + nameLength] == ':') {
            size_t v = at + nameLength + 1;
            const size_t end = headers.find("\r\n", v);
            while (v < headers.size() && (headers[v] == ' ' || headers[v] == '\t')) ++v;
            std::string value = headers.substr(v, end == std::string::npos ? std::string::npos : end - v);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
            return value;
        }
    }
    return std::string();
}

}  // namespace

// Computes the value a server must return for a key: the SHA-1 of key and GUID in Base64. The 20
// digest bytes become 28 characters, which fit in out with their terminator.
void WebSocket_AcceptFor(const char* key, char out[32]) {
    SHA1Context c;
    SHA1_Reset(&c);
    SHA1_Input(&c, key, strlen(key));
    // The array's size includes its terminating zero, which must not enter the hash.
    SHA1_Input(&c, kWebSocketGuid, sizeof kWebSocketGuid - 1);
    SHA1_Result(&c);
    uint8_t digest[20];
    for (int i = 0; i < 5; ++i)
        for (int k = 0; k < 4; ++k) digest[i * 4 + k] = static_cast<uint8_t>(c.Intermediate_Hash[i] >> (24 - 8 * k));
    Base64_Encode(digest, 20, out);
}

// Judges the answer received so far: -1 means that more bytes are needed, 0 that it is refused,
// and a positive value is the offset of the first byte after the headers, where frames may already
// begin.
int64_t WebSocket_CheckAnswer(const char* key, const uint8_t* bytes, int64_t length) {
    // A wrong status line is refused as soon as 12 bytes are there, without waiting for the end of
    // the headers.
    if (length >= 12 && memcmp(bytes, "HTTP/1.1 101", 12) != 0) return 0;
    const std::string text(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
    const size_t blank = text.find("\r\n\r\n");
    if (blank == std::string::npos) return -1;
    if (length < 12) return 0;
    char expected[32];
    WebSocket_AcceptFor(key, expected);
    // The two extra characters keep the line break of the last header, so that each line in the
    // block is terminated.
    if (HeaderValue(text.substr(0, blank + 2), "Sec-WebSocket-Accept") != expected) return 0;
    return static_cast<int64_t>(blank + 4);
}

// Prefers the name given to Connect and falls back to the numeric address. Port 8080 on host
// example gives "example:8080", while port 80 gives just "example".
std::string WebSocket_HostHeader(const zvSocket* socket) {
    std::string host = socket->hostName.empty() ? std::string(socket->addressText) : socket->hostName;
    if (socket->port != 80) host += ":" + std::to_string(socket->port);
    return host;
}

// Starts a fresh upgrade: the new key stays on the socket to check the answer against, and
// awaitingUpgrade makes the readers treat incoming bytes as plain data until that check succeeds.
int64_t WebSocket_SendUpgrade(zvSocket* socket) {
    uint8_t key[16];
    RandomBytes(key, sizeof key);
    Base64_Encode(key, 16, socket->webSocketKey);
    socket->awaitingUpgrade = true;
    socket->upgradeAnswer.clear();
    // HTTP/1.1 asks every request for its Host; the port is named unless it
    // is the scheme's own (80).
    std::string request = "GET / HTTP/1.1\r\nHost: " + WebSocket_HostHeader(socket) +
                          "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: ";
    request += socket->webSocketKey;
    request += "\r\nSec-WebSocket-Version: 13\r\n\r\n";
    return socket->Send(request.data(), static_cast<int64_t>(request.size()));
}

// Collects the HTTP answer and checks it after each read. Returns -1 when it is incomplete and
// timeLimitMs is 0 or less, 0 when it failed and the socket was closed, 1 when the link is
// upgraded, and 2 when the greeting was found too and the login sent. Progress stays in
// upgradeAnswer, so a call without a time limit can be repeated.
int WebSocket_AwaitUpgrade(zvSocket* socket, int timeLimitMs, bool framed) {
    const int64_t deadline = Timing_Time() + static_cast<int64_t>(timeLimitMs) * 1000;
    int64_t end = -1;
    for (;;) {
        uint8_t chunk[4096];
        while (socket->upgradeAnswer.size() < 65536) {
            const int64_t room = 65536 - static_cast<int64_t>(socket->upgradeAnswer.size());
            const int64_t got = socket->Receive(chunk, room < 4096 ? room : 4096);
            if (got <= 0) break;
            socket->upgradeAnswer.insert(socket->upgradeAnswer.end(), chunk, chunk + got);
        }
        end = WebSocket_CheckAnswer(socket->webSocketKey, socket->upgradeAnswer.data(),
                                    static_cast<int64_t>(socket->upgradeAnswer.size()));
        if (end >= 0) break;
        // An answer that fills 65536 bytes without being complete counts as refused, which bounds
        // the memory it can take.
        if (socket->upgradeAnswer.size() >= 65536) end = 0;
        if (end == 0) break;
        if (timeLimitMs <= 0) return -1;
        const int64_t left = MsLeft(deadline);
        if (left <= 0) break;
        ServeServers();
        // Updating the servers may have run code that closed this very socket.
        if (socket->descriptor < 0) break;
        pollfd p{socket->descriptor, POLLIN, 0};
        // Waits at most 10 ms at a time, so that local servers keep being updated while the client
        // waits.
        poll(&p, 1, static_cast<int>(left < 10 ? left : 10));
    }
    if (end <= 0) {
        socket->Close();
        socket->upgradeAnswer.clear();
        return 0;
    }
    // Must come before the reads below: ReadWithin and Net_CutAndDeliver look at this flag to
    // decide whether to expect frames.
    socket->awaitingUpgrade = false;
    // The server may send frames right behind its headers. They are already out of the kernel's
    // buffer and would be lost if not taken from here.
    std::vector<uint8_t> rest(socket->upgradeAnswer.begin() + end, socket->upgradeAnswer.end());
    socket->upgradeAnswer.clear();
    if (!framed) {
        // Frames that came with the answer are cut as any read is; one that
        // must close the link closes it, and the poll reports it gone.
        if (!rest.empty() && !Net_CutAndDeliver(socket, nullptr, rest.data(), static_cast<int64_t>(rest.size()))) {
            socket->Close();
            socket->dropped = true;
        }
        return 1;
    }
    std::vector<uint8_t> greeting;
    if (!rest.empty()) {
        NetRun frames;
        Net_RunBegin(&frames, &socket->partialFrame, rest.data(), static_cast<int64_t>(rest.size()));
        uint8_t* message;
        int64_t size;
        // An incomplete greeting frame is moved to partialFrame, greeting stays empty, and the
        // result is 1, so the caller waits for the greeting as its own step.
        if (WebSocket_NextMessage(socket, &frames, &message, &size) == NET_CUT_MESSAGE) {
            greeting.assign(message, message + size);
            // Whatever followed the greeting waits for the next read.
            if (frames.left > 0) {
                // A copy is needed because the run points into rest, which ends with this
                // function.
                std::vector<uint8_t> after(frames.at, frames.at + frames.left);
                after.insert(after.end(), socket->partialFrame.begin(), socket->partialFrame.end());
                socket->partialFrame.swap(after);
            }
        }
    } else {
        ReadWithin(socket, timeLimitMs, 18, &greeting);
    }
    if (IsGreeting(greeting.data(), static_cast<int64_t>(greeting.size())) && SendLogin(socket)) return 2;
    return 1;
}

// Reads up to wanted bytes, or one WebSocket message of any size, within the time limit. With a
// limit of 0 it makes a single attempt and does not wait. An incomplete frame survives in
// partialFrame for the next call, but bytes of a plain stream exist only in out, so a caller that
// retries must first make sure that enough are available.
int64_t ReadWithin(zvSocket* socket, int timeLimitMs, int64_t wanted, std::vector<uint8_t>* out) {
    out->clear();
    const int64_t deadline = Timing_Time() + static_cast<int64_t>(timeLimitMs) * 1000;
    const bool frames = socket->type == NET_WEBSOCKET && !socket->awaitingUpgrade;
    // Length of an unmasked frame header for such a payload. Reading just 18 + 2 = 20 bytes for
    // the greeting leaves later frames in the socket.
    const int64_t headerBytes = wanted < 126 ? 2 : (wanted < 65536 ? 4 : 10);
    std::vector<uint8_t> chunk;
    for (;;) {
        if (socket->descriptor < 0) return static_cast<int64_t>(out->size());
        if (frames) {
            chunk.resize(static_cast<size_t>(wanted + headerBytes));
            int64_t got = socket->Receive(chunk.data(), static_cast<int64_t>(chunk.size()));
            if (got == 0) return 0;
            // With nothing new to read the run is still built, since partialFrame may already hold
            // a complete frame from an earlier read.
            if (got < 0) got = 0;
            NetRun run;
            Net_RunBegin(&run, &socket->partialFrame, chunk.data(), got);
            uint8_t* message;
            int64_t size;
            const int rc = WebSocket_NextMessage(socket, &run, &message, &size);
            // Bytes behind the message go back to partialFrame, because chunk and the run do not
            // outlive this pass.
            if (run.left > 0) {
                std::vector<uint8_t> after(run.at, run.at + run.left);
                after.insert(after.end(), socket->partialFrame.begin(), socket->partialFrame.end());
                socket->partialFrame.swap(after);
            }
            if (rc == NET_CUT_MESSAGE) {
                out->assign(message, message + size);
                return size;
            }
        } else {
            chunk.resize(static_cast<size_t>(wanted));
            // Never asks for more than is missing, so whatever follows the handshake stays in the
            // socket for the normal readers.
            const int64_t need = wanted - static_cast<int64_t>(out->size());
            const int64_t got = socket->Receive(chunk.data(), need);
            if (got == 0) return static_cast<int64_t>(out->size());
            if (got > 0) out->insert(out->end(), chunk.data(), chunk.data() + got);
            if (static_cast<int64_t>(out->size()) >= wanted) return wanted;
        }
        const int64_t left = MsLeft(deadline);
        if (left <= 0) {
            if (timeLimitMs > 0) MainConsole->Output("Socket(%d): Synchronous read timed out.\n", socket->id);
            return static_cast<int64_t>(out->size());
        }
        ServeServers();
        if (socket->descriptor < 0) return static_cast<int64_t>(out->size());
        pollfd p{socket->descriptor, POLLIN, 0};
        poll(&p, 1, static_cast<int>(left < 10 ? left : 10));
    }
}

// Connects and, in blocking mode, runs the whole login: WebSocket upgrade if the type needs it,
// then for framed links the 18-byte greeting, the login and the 12-byte answer. Each wait has its
// own limit. Returns 0 on success; failures of the handshake close the socket and return -1.
int Net_ConnectAndLogin(zvSocket* socket, const char* host, int port, bool framed) {
    const int rc = socket->Connect(host, port);
    if (rc != 0) return rc;
    socket->framed = framed;
    // The connection is not made yet, so nothing can be exchanged; the flag records that
    // Net_HandshakeStep still has to do the login.
    if (Net_NonBlockingConnect) {
        socket->handshakeWanted = true;
        return 0;
    }
    int upgraded = 1;
    if (socket->type == NET_WEBSOCKET) {
        WebSocket_SendUpgrade(socket);
        upgraded = WebSocket_AwaitUpgrade(socket, static_cast<int>(NET_LOGIN_TIME_LIMIT_MS), framed);
        if (upgraded == 0) {
            MainConsole->Output("Socket(%d): synchronous WebSocket handshake failed.\n", socket->id);
            return -1;
        }
        MainConsole->Output("Socket(%d): synchronous WebSocket handshake completed.\n", socket->id);
    }
    if (!framed) return 0;
    std::vector<uint8_t> got;
    // A result of 2 means that the greeting came along with the upgrade answer and the login is
    // sent, so waiting for another greeting would time out.
    if (upgraded != 2) {
        if (ReadWithin(socket, static_cast<int>(NET_LOGIN_TIME_LIMIT_MS), 18, &got) != 18 ||
            !IsGreeting(got.data(), 18) || !SendLogin(socket)) {
            MainConsole->Output("Socket(%d): synchronous handshake step 1 failed.\n", socket->id);
            socket->Close();
            return -1;
        }
    }
    MainConsole->Output("Socket(%d): synchronous handshake step 1 completed.\n", socket->id);
    if (ReadWithin(socket, static_cast<int>(NET_LOGIN_TIME_LIMIT_MS), 12, &got) == 12 && IsAnswer(got.data(), 12)) {
        MainConsole->Output("Socket(%d): synchronous handshake step 2 completed.\n", socket->id);
        socket->state = NET_STATE_CONNECTED;
        return 0;
    }
    MainConsole->Output("Socket(%d): synchronous handshake step 2 failed.\n", socket->id);
    socket->Close();
    return -1;
}

// Does one piece of the login without waiting and returns 0 for failure, 1 to be called again and
// 2 when finished. A WebSocket starts at step 0, then goes through 4 and, if framed, 1 and 3; step
// 1 is skipped when the greeting came with the upgrade. A framed stream takes 0, 1, 3, and an
// unframed one finishes at step 0.
int Net_HandshakeStep(zvSocket* socket) {
    const int64_t now = Timing_Time();
    // Measured before a step resets stepStart, so every step gets the full limit of its own. A
    // limit of 50000 ms is 50000000 on the microsecond clock.
    const bool expired = now - socket->stepStart > static_cast<int64_t>(Net_ConnectTimeLimitMs) * 1000;
    const long long start = static_cast<long long>(socket->stepStart);
    std::vector<uint8_t> got;
    switch (socket->handshakeStep) {
    case 0:
        socket->stepStart = now;
        if (socket->type == NET_WEBSOCKET) {
            MainConsole->Output("Starting WebSocket handshake for socket(%d) at t=%lld\n", socket->id,
                                static_cast<long long>(now));
            WebSocket_SendUpgrade(socket);
            socket->handshakeStep = 4;
            return 1;
        }
        if (!socket->framed) return 2;
        MainConsole->Output("Starting QXA handshake for socket(%d) at t=%lld\n", socket->id,
                            static_cast<long long>(now));
        socket->handshakeStep = 1;
        return 1;
    case 1:
    case 3: {
        const int step = socket->handshakeStep == 1 ? 1 : 2;
        const int64_t need = step == 1 ? 18 : 12;
        const int32_t have = socket->Available();
        MainConsole->Output("Socket(%d): Waiting for handshake step %d (have %d, need %d)\n", socket->id, step, have,
                            static_cast<int>(need));
        // Bytes held in partialFrame have left the kernel and do not show in have, so a frame
        // begun earlier must be tried even when have is too small.
        if (have < need && socket->partialFrame.empty()) {
            if (expired) {
                MainConsole->Output("Socket(%d): Handshake step %d timed out (start=%lld, now=%lld).\n", socket->id,
                                    step, start, static_cast<long long>(now));
                socket->Close();
                return 0;
            }
            return 1;
        }
        // A limit of 0 makes this return after one attempt. On a plain stream the test above has
        // already made sure that all needed bytes are there.
        const int64_t n = ReadWithin(socket, 0, need, &got);
        if (n == 0 && !expired) return 1;  // a frame still arriving
        const bool good = n == need && (step == 1 ? IsGreeting(got.data(), n) : IsAnswer(got.data(), n));
        if (!good || (step == 1 && !SendLogin(socket))) {
            MainConsole->Output("Socket(%d): Handshake step %d failed (format mismatch).\n", socket->id, step);
            socket->Close();
            return 0;
        }
        if (step == 2) {
            MainConsole->Output("Socket(%d): Handshake completed.\n", socket->id);
            return 2;
        }
        MainConsole->Output("Socket(%d): Handshake step 1 completed.\n", socket->id);
        socket->stepStart = now;
        socket->handshakeStep = 3;
        return 1;
    }
    case 4: {
        const int32_t have = socket->Available();
        MainConsole->Output("Socket(%d): Waiting for websocket handshake (have %d, need %d)\n", socket->id, have, 13);
        int r = -1;
        // Once part of the answer sits in upgradeAnswer, have may stay small although the answer
        // is nearly complete, so the attempt is made regardless of it.
        if (have >= 13 || !socket->upgradeAnswer.empty()) r = WebSocket_AwaitUpgrade(socket, 0, socket->framed);
        if (r < 0) {
            if (expired) {
                MainConsole->Output("Socket(%d): WebSocket handshake expired (start=%lld, now=%lld).\n", socket->id,
                                    start, static_cast<long long>(now));
                socket->Close();
                return 0;
            }
            return 1;
        }
        // WebSocket_AwaitUpgrade has already closed the socket in this case.
        if (r == 0) return 0;
        MainConsole->Output("Socket(%d): WebSocket handshake completed.\n", socket->id);
        if (!socket->framed) return 2;
        socket->stepStart = now;
        // The login has gone out already, so the only thing left to wait for is the server's
        // answer.
        if (r == 2) {
            MainConsole->Output("Socket(%d): Handshake step 1 completed (was after WS handshake).\n", socket->id);
            socket->handshakeStep = 3;
        } else {
            socket->handshakeStep = 1;
        }
        return 1;
    }
    default:
        return 0;
    }
}
