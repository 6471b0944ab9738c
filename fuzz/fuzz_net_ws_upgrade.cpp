// Fuzzes the WebSocket upgrade answer as a server would send it: the input is
// written to the other end of a socket pair and read by the client's answer
// check (no waiting), framed or raw by the first byte, with the key fixed so
// that seeds can carry its true accept text and reach the frames after the
// headers. The answer check on the bytes in memory runs as well.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "io/net.h"

namespace {
DummyConsole s_silent;
const char kKey[] = "dGhlIHNhbXBsZSBub25jZQ==";
void Ignore(int32_t) {}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    MemoryManager::Init();
    MainConsole = &s_silent;
    DebugConsole = &s_silent;
    Net_Init();
    Net_SetEventSink(Ignore);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 60000) return 0;
    const int64_t end = WebSocket_CheckAnswer(kKey, data + 1, static_cast<int64_t>(size - 1));
    if (end > static_cast<int64_t>(size - 1)) __builtin_trap();
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return 0;
    int room = 1 << 20;
    setsockopt(pair[1], SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    setsockopt(pair[0], SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    if (write(pair[1], data + 1, size - 1) < 0) {
        close(pair[0]);
        close(pair[1]);
        return 0;
    }
    zvSocket* socket = new zvSocket(NET_WEBSOCKET);
    socket->id = 0;
    socket->descriptor = pair[0];
    socket->framed = data[0] & 1;
    socket->awaitingUpgrade = true;
    memcpy(socket->webSocketKey, kKey, sizeof kKey);
    WebSocket_AwaitUpgrade(socket, 0, socket->framed);
    delete socket;
    close(pair[1]);
    return 0;
}
