// Fuzzes reliable UDP's filter: the input is cut into datagrams (each led by
// a length byte, a sender byte and a port byte) handed to the filter of one
// socket; a datagram it accepts must give a payload inside the datagram. The
// resend queue and the peer records stay consistent and within their bounds
// throughout (the tick walks them after every datagram, on a clock that the
// sender byte moves on, so that acknowledgements, resends and expiry run).
#include <cstddef>
#include <cstdint>

#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "io/net.h"

namespace {
DummyConsole s_silent;
const char* const kSenders[] = {"127.0.0.1", "10.0.0.1", "192.168.1.20", "::"};
int64_t s_now = 0;
int64_t FakeClock() { return s_now; }
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    MemoryManager::Init();
    MainConsole = &s_silent;
    DebugConsole = &s_silent;
    Net_Init();
    Reliable_SetClock(FakeClock);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    size_t at = 0;
    s_now = 0;
    while (at + 3 <= size) {
        const size_t length = data[at];
        const uint8_t sender = data[at + 1];
        const int port = 1000 + ((sender >> 4) << 8 | data[at + 2]);
        at += 3;
        const size_t n = length < size - at ? length : size - at;
        const uint8_t* payload = nullptr;
        int64_t payloadLength = -1;
        if (Reliable_Filter(sender & 7, data + at, static_cast<int64_t>(n), kSenders[sender & 3], port, &payload,
                            &payloadLength)) {
            if (payload < data + at || payloadLength < 0 || payload + payloadLength > data + at + n) __builtin_trap();
        }
        // From no time at all to well past the peers' expiry.
        s_now += (sender & 8) ? static_cast<int64_t>(length) * 500000 : 1000;
        Reliable_Tick();
        if (Reliable_PeerCount() > RELIABLE_MAX_PEERS || Reliable_QueueLength() > RELIABLE_MAX_QUEUED) __builtin_trap();
        at += n;
    }
    Reliable_Reset();
    return 0;
}
