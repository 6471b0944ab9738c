// Fuzzes the cutting of received stream bytes into messages: the first byte
// chooses the socket (framed or raw TCP, WebSocket framed or raw, client or
// accepted), the second how the rest is split into reads; every piece goes
// through the same path as a read from the network (WebSocket frames, then
// framed packets), and each delivered message becomes a data event whose
// buffer must hold exactly the size the event reports. With the fourth bit
// the socket is one end of a local pair whose other end never reads, so that
// the answers to pings fill the system's buffer and then the send queue,
// which must stay within its bound.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "data/buffer.h"
#include "data/data.h"
#include "data/ds_map.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "io/net.h"
#include "script/coercion.h"
#include "script/value.h"

namespace {

DummyConsole s_silent;
size_t s_limit = 0;

// The data event's buffer exists while the event runs and holds no more
// than the bytes that came in.
double Number(int32_t map, const char* key) {
    DsMutexHold hold;
    CDS_Map* m = GetDsMap(map);
    if (!m) return -1;
    RValue k;
    k.kind = VALUE_UNDEFINED;
    ZVCreateString(&k, key);
    DsMapEntry* e = m->Find(&k);
    RValue_Free(&k);
    return e ? RValue_AsReal(&e->value) : -1;
}

void Check(int32_t map) {
    IBuffer* b = GetIBuffer(static_cast<int32_t>(Number(map, "buffer")));
    if (!b || b->size != static_cast<int32_t>(Number(map, "size")) || static_cast<size_t>(b->size) > s_limit)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    MemoryManager::Init();
    MainConsole = &s_silent;
    DebugConsole = &s_silent;
    Net_Init();
    Net_SetEventSink(Check);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1u << 17)) return 0;
    const uint8_t kind = data[0];
    const size_t stride = 1 + data[1];
    s_limit = size;
    zvSocket* socket = new zvSocket((kind & 1) ? NET_WEBSOCKET : NET_TCP);
    socket->id = 0;
    socket->framed = (kind & 2) != 0;
    socket->accepted = (kind & 4) != 0;
    int pair[2] = {-1, -1};
    if ((kind & 8) && socketpair(AF_UNIX, SOCK_STREAM, 0, pair) == 0) {
        const int small = 4096;
        setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        socket->descriptor = pair[0];
    }
    std::vector<uint8_t> bytes(data + 2, data + size);
    bool open = true;
    // At most 4096 reads: on a raw link every read is a message and an event,
    // and a long input of one-byte reads only measures the machine's speed.
    size_t reads = 0;
    for (size_t at = 0; at < bytes.size() && open && reads < 4096; at += stride, ++reads) {
        size_t piece = stride < bytes.size() - at ? stride : bytes.size() - at;
        open = Net_CutAndDeliver(socket, nullptr, bytes.data() + at, static_cast<int64_t>(piece));
        if (!socket->Flush() && !socket->dropped) __builtin_trap();
        if (static_cast<int64_t>(socket->outgoing.size() - socket->outgoingAt) > NET_MAX_QUEUED) __builtin_trap();
    }
    // What waits for more bytes never exceeds what came in.
    if (socket->partialPacket.size() > size || socket->partialFrame.size() > size || socket->message.size() > size)
        __builtin_trap();
    delete socket;  // closes pair[0]
    if (pair[1] >= 0) close(pair[1]);
    return 0;
}
