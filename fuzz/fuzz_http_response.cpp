// Fuzzes what a server sends back: the input is split into header bytes and
// body bytes (the first byte chooses where), each handed to the transfer's
// header and write callbacks in pieces whose sizes the input also chooses,
// and the received headers are then parsed into the request's header map.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "data/async_requests.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "io/http_request.h"

namespace {

DummyConsole s_silent;

// Hands the bytes over in pieces of 1 to 256 bytes, sized by the bytes themselves.
void Feed(size_t (*callback)(char*, size_t, size_t, void*), HTTP_REQ_CONTEXT_LINUX* request, const uint8_t* data,
          size_t size) {
    size_t at = 0;
    while (at < size) {
        size_t piece = 1 + data[at] % 256;
        if (piece > size - at) piece = size - at;
        char* bytes = reinterpret_cast<char*>(const_cast<uint8_t*>(data + at));
        // A size and count split the way libcurl may hand them.
        if (callback(bytes, 1, piece, request) != piece) break;
        at += piece;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    MemoryManager::Init();
    MainConsole = &s_silent;
    DebugConsole = &s_silent;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 20)) return 0;
    const size_t split = 1 + (size - 1) * data[0] / 255;
    HTTP_REQ_CONTEXT_LINUX* request = new HTTP_REQ_CONTEXT_LINUX("http://fuzz", nullptr, nullptr, nullptr);
    Feed(HTTP_HeaderCallback, request, data + 1, split - 1);
    Feed(HTTP_WriteCallback, request, data + split, size - split);
    if (request->responseLength > 0 && request->responseLength >= request->responseCapacity) __builtin_trap();
    request->ParseResponseHeaders(request->receivedHeaders);
    Async_DeleteAll();
    return 0;
}
