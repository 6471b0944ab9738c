// HTTP requests on the asynchronous request list and the transport that runs
// them one at a time. The transport sits behind a small table of functions so
// that the queue and the time-outs can be tested without a network.
#pragma once
#include <cstdint>

#include "data/async_requests.h"

struct curl_slist;

struct HTTP_REQ_CONTEXT_LINUX : HTTP_REQ_CONTEXT {
    HTTP_REQ_CONTEXT_LINUX(const char* url, HttpCompleteFn onComplete, HttpCleanupFn onCleanup, void* userData);
    ~HTTP_REQ_CONTEXT_LINUX() override;

    // Adds the header lines of the received text to the header map (the
    // first value of a name is kept; lines without ": " are skipped).
    void ParseResponseHeaders(const char* text);

    char* method = nullptr;           // owned
    char* receivedHeaders = nullptr;  // owned, every header line as received
    int32_t receivedHeadersLength = 0;
    curl_slist* requestHeaders = nullptr;
    int32_t bodyLength = 0;
    void* transfer = nullptr;  // the transport's handle while it runs
    bool transferFailed = false;  // the transfer ended in a transport error
    bool overCap = false;         // the response passed kHttpMaxResponse
};

// The response capacity every request starts with.
constexpr int32_t kHttpInitialCapacity = 131072;
// A response (headers and body) is capped as an archive entry is: past it
// the transfer is aborted and the request completes with status -1.
constexpr uint64_t kHttpMaxResponse = 256ull << 20;
// The overall deadline of a transfer (ZV_HTTP_DEADLINE_MS may shorten it).
constexpr long kHttpDeadlineMs = 300000;

// The transport: start a request (false when it cannot start); perform
// (true while the running request is still under way; once done, the status
// and the failure mark are set); stop (remove and free the running handle).
struct HttpTransport {
    bool (*start)(HTTP_REQ_CONTEXT_LINUX* request);
    bool (*perform)(HTTP_REQ_CONTEXT_LINUX* request);
    void (*stop)(HTTP_REQ_CONTEXT_LINUX* request);
    void (*shutdown)();
};
// The libcurl transport, or a test's own; null restores libcurl.
void HTTP_SetTransport(const HttpTransport* transport);
// Time-outs of the libcurl transport: connecting, and the time below 1 byte
// per second after which a transfer is aborted (30 and 60 seconds).
void HTTP_SetTimeouts(long connectSeconds, long lowSpeedSeconds);
// The running request, or null.
HTTP_REQ_CONTEXT_LINUX* HTTP_Running();
// Starts the request at once when nothing runs, else queues it (state 8 with
// a body, 9 without).
void HTTP_StartOrQueue(HTTP_REQ_CONTEXT_LINUX* request);
// Starts the request on the transport and makes it the running one; a
// request that cannot start completes at once with status 0.
void HTTP_Start(HTTP_REQ_CONTEXT_LINUX* request);
// Stops the running transfer without completing it (game end).
void HTTP_StopRunning();
// The write and header callbacks of the transfer, exposed for the fuzzer.
size_t HTTP_WriteCallback(char* data, size_t size, size_t count, void* request);
size_t HTTP_HeaderCallback(char* data, size_t size, size_t count, void* request);
// The value of a "Content-Length:" header line (any case), else 0.
uint64_t HTTP_ContentLength(const char* line, size_t length);
