// HTTP and HTTPS requests over libcurl's multi interface, one transfer at a
// time, pumped once a frame by the asynchronous pass. Requests made while one
// runs wait on the request list and start, oldest first, as each one ends.
#include <curl/curl.h>

#include <strings.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "data/data.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "io/http_request.h"
#include "io/io.h"
#include "script/value.h"

// Carries requests from creation to completion. HTTP_Get, HTTP_Post and HTTP_Request build a
// request, add headers and body, and hand it to HTTP_StartOrQueue, which starts it when g_running
// is null and otherwise marks it waiting. HTTP_Pump drives the running transfer, while the write
// and header callbacks gather the reply in the request itself. When the transfer ends, the pump
// marks the request complete, fills its header map and starts the next one. The network work goes
// through a table of four functions, g_transport, so another transport can stand in for libcurl.
bool HTTP_DebugFlag = false;

namespace {

// True between a successful curl_global_init and HTTP_Shutdown, so the global set-up is neither
// repeated nor undone twice.
bool g_curlReady = false;
// Made by the first start that needs it and destroyed whenever the queue runs empty; the next
// request then makes a new one.
CURLM* g_multi = nullptr;
// The request whose transfer is under way, or null. The pump, the queue and the request's
// destructor all decide by it.
HTTP_REQ_CONTEXT_LINUX* g_running = nullptr;
// Both limits are read when a transfer starts, so a change does not touch one already running.
long g_connectSeconds = 30;
long g_lowSpeedSeconds = 60;
// The overall deadline of a transfer; the environment can shorten it (tests
// do, so as not to wait out the real one).
long g_deadlineMs = -1;

// The environment is read on the first call and the answer kept; -1 means not read yet. The whole
// text must be a positive decimal number: "5000" gives five seconds, while "5s", "0" or an empty
// text leaves the built-in deadline.
long DeadlineMs() {
    if (g_deadlineMs < 0) {
        g_deadlineMs = kHttpDeadlineMs;
        if (const char* text = getenv("ZV_HTTP_DEADLINE_MS")) {
            char* end = nullptr;
            const long value = strtol(text, &end, 10);
            if (end != text && *end == '\0' && value > 0) g_deadlineMs = value;
        }
    }
    return g_deadlineMs;
}

// Ends a response that passes the cap: the transfer is aborted and the
// request completes with status -1.
bool OverCap(HTTP_REQ_CONTEXT_LINUX* request, uint64_t bytes) {
    // A response of exactly kHttpMaxResponse bytes still passes.
    if (bytes <= kHttpMaxResponse) return false;
    // The flag limits the message to one for each request and leaves a record of why the transfer
    // ended.
    if (!request->overCap) {
        request->overCap = true;
        MainConsole->Output("HTTP response from %s passes %llu bytes: request ended\n",
                            request->url ? request->url : "", static_cast<unsigned long long>(kHttpMaxResponse));
    }
    return true;
}

// ------------------------------------------------------------------ the libcurl transport

bool CurlStart(HTTP_REQ_CONTEXT_LINUX* request) {
    if (!g_curlReady) {
        if (curl_global_init(CURL_GLOBAL_ALL) != CURLE_OK) return false;
        g_curlReady = true;
    }
    if (!g_multi) g_multi = curl_multi_init();
    if (!g_multi) return false;
    CURL* easy = curl_easy_init();
    if (!easy) return false;
    curl_easy_setopt(easy, CURLOPT_URL, request->url ? request->url : "");
    // Both callbacks get the bare request pointer, so the request must live as long as the
    // transfer; its destructor stops a running one for this reason.
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, HTTP_WriteCallback);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, request);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, HTTP_HeaderCallback);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, request);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "libcurl-agent/1.0");
    // Keeps libcurl from using signals for its timeouts, which would disturb a program with
    // several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // A dead server cannot hold the queue for ever; only http and https are
    // spoken, and redirects are not followed.
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, g_connectSeconds);
    // Together these end a transfer that stays below one byte a second for g_lowSpeedSeconds.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, g_lowSpeedSeconds);
    // A server that trickles just above the low-speed limit cannot hold the
    // queue for longer than the deadline either.
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, DeadlineMs());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    if (request->bodyLength > 0 && request->responseData) {
        // The size has to be set before the copy, since libcurl then copies that many bytes;
        // otherwise it would stop at the first zero byte. A copy is needed because the reply is
        // written into the same responseData block.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(request->bodyLength));
        curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, request->responseData);
    }
    // Comes after the body options, which switch the request to POST: a PUT with a body still goes
    // out as PUT.
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request->method ? request->method : "GET");
    // libcurl does not copy this list, so the request keeps it until the transfer has been
    // stopped.
    if (request->requestHeaders) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, request->requestHeaders);
    // On failure the handle is released here and request->transfer is not set, so a later CurlStop
    // has nothing to do.
    if (curl_multi_add_handle(g_multi, easy) != CURLM_OK) {
        curl_easy_cleanup(easy);
        return false;
    }
    request->transfer = easy;
    return true;
}

bool CurlPerform(HTTP_REQ_CONTEXT_LINUX* request) {
    int running = 0;
    curl_multi_perform(g_multi, &running);
    // With one transfer on the multi handle, a count of zero means that this request has ended,
    // well or badly.
    if (running > 0) return true;
    CURLcode result = CURLE_OK;
    int left = 0;
    // Reads the queue to its end and takes the result that belongs to this request's handle.
    while (CURLMsg* message = curl_multi_info_read(g_multi, &left)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == request->transfer) result = message->data.result;
    }
    if (result == CURLE_OPERATION_TIMEDOUT)
        MainConsole->Output("HTTP request to %s timed out\n", request->url ? request->url : "");
    long code = 0;
    // Must be read before CurlStop destroys the handle. The code is 0 when no response arrived.
    curl_easy_getinfo(static_cast<CURL*>(request->transfer), CURLINFO_RESPONSE_CODE, &code);
    request->httpStatus = static_cast<int32_t>(code);
    // An HTTP error such as 404 is not a failed transfer. A callback that refuses data is one, so
    // a response past the cap ends up here.
    request->transferFailed = result != CURLE_OK;
    return false;
}

// The handle must leave the multi handle before it is cleaned up. Clearing transfer lets the
// function be called again for the same request without effect.
void CurlStop(HTTP_REQ_CONTEXT_LINUX* request) {
    if (!request->transfer) return;
    CURL* easy = static_cast<CURL*>(request->transfer);
    if (g_multi) curl_multi_remove_handle(g_multi, easy);
    curl_easy_cleanup(easy);
    request->transfer = nullptr;
}

void CurlShutdown() {
    if (g_multi) curl_multi_cleanup(g_multi);
    g_multi = nullptr;
}

// The order is start, perform, stop, shutdown. Perform returns true while the transfer goes on and
// false once it has ended and the status is stored.
const HttpTransport kCurlTransport = {CurlStart, CurlPerform, CurlStop, CurlShutdown};
const HttpTransport* g_transport = &kCurlTransport;

// Holds the HTTP mutex for a scope, so each way out releases it. Copying is barred because a copy
// would unlock a second time.
class HttpHold {
public:
    HttpHold() { HttpMutex_Lock(); }
    ~HttpHold() { HttpMutex_Unlock(); }
    HttpHold(const HttpHold&) = delete;
    HttpHold& operator=(const HttpHold&) = delete;
};

// Closes the transport once nothing runs. For libcurl this drops the multi handle but keeps the
// global set-up for the next request.
void Finish() {
    MainConsole->Output("done 1\n");
    g_running = nullptr;
    g_transport->shutdown();
}

}  // namespace

// ------------------------------------------------------------------ requests

HTTP_REQ_CONTEXT_LINUX::HTTP_REQ_CONTEXT_LINUX(const char* url_, HttpCompleteFn complete, HttpCleanupFn cleanup,
                                               void* data)
    : HTTP_REQ_CONTEXT(url_, kHttpInitialCapacity, complete, cleanup, data, false) {}

HTTP_REQ_CONTEXT_LINUX::~HTTP_REQ_CONTEXT_LINUX() {
    // A request ended by the list (or by a game's end) while its transfer
    // runs takes the transfer with it: the pump must never reach it again.
    if (g_running == this) {
        g_transport->stop(this);
        g_running = nullptr;
    }
    ZV_FREE(method);
    ZV_FREE(receivedHeaders);
    // Freed after the stop above, because a live transfer still reads this list.
    curl_slist_free_all(requestHeaders);
}

// Splits the text at runs of CR and LF and stores each line that has a colon and a space.
// "Content-Type: text/html" gives the key "Content-Type" and the value "text/html"; a status line
// such as "HTTP/1.1 200 OK" has no such separator and is passed over.
void HTTP_REQ_CONTEXT_LINUX::ParseResponseHeaders(const char* text) {
    if (!text) return;
    DsMutexHold ds;
    const char* p = text;
    while (*p) {
        size_t n = strcspn(p, "\r\n");
        std::string line(p, n);
        size_t colon = line.find(": ");
        if (colon != std::string::npos) {
            std::string key = line.substr(0, colon);
            DsMapAddString(headerMap, key.c_str(), line.c_str() + colon + 2);
        }
        p += n;
        while (*p == '\r' || *p == '\n') ++p;
    }
}

// Appends a piece of the body. libcurl takes a return value other than the number of bytes offered
// as an error and ends the transfer, so each refusal of data returns 0.
size_t HTTP_WriteCallback(char* data, size_t size, size_t count, void* user) {
    HTTP_REQ_CONTEXT_LINUX* request = static_cast<HTTP_REQ_CONTEXT_LINUX*>(user);
    if (size != 0 && count > SIZE_MAX / size) return 0;
    const size_t n = size * count;
    const uint64_t need = static_cast<uint64_t>(request->responseLength) + n;
    // A body past the cap aborts the transfer.
    if (OverCap(request, need)) return 0;
    // The test is >= so that the block stays at least one byte larger than its content. From a
    // capacity of 100, a need of 400 doubles through 200 and 400 to 800.
    if (!request->responseData || need >= static_cast<uint64_t>(request->responseCapacity)) {
        uint64_t capacity = request->responseCapacity > 0 ? static_cast<uint64_t>(request->responseCapacity)
                                                          : static_cast<uint64_t>(kHttpInitialCapacity);
        while (capacity <= need) capacity *= 2;
        // The need is at most kHttpMaxResponse here, so the clamped size still holds it with the
        // spare byte.
        if (capacity > kHttpMaxResponse + 1) capacity = kHttpMaxResponse + 1;
        // The old block is released only after its content has been moved, so a failed allocation
        // leaves the request as it was.
        unsigned char* block = static_cast<unsigned char*>(ZV_ALLOC(capacity, false));
        if (!block) return 0;
        if (request->responseLength > 0 && request->responseData)
            memcpy(block, request->responseData, static_cast<size_t>(request->responseLength));
        ZV_FREE(request->responseData);
        request->responseData = block;
        request->responseCapacity = static_cast<int32_t>(capacity);
        if (HTTP_DebugFlag) MainConsole->Output("Growing http buffer to %d bytes\n", request->responseCapacity);
    }
    if (n) memcpy(request->responseData + request->responseLength, data, n);
    request->responseLength += static_cast<int32_t>(n);
    return n;
}

// Joins the header lines into one text, in a new block each time. The closing zero is needed by
// ParseResponseHeaders and is not counted in receivedHeadersLength.
size_t HTTP_HeaderCallback(char* data, size_t size, size_t count, void* user) {
    HTTP_REQ_CONTEXT_LINUX* request = static_cast<HTTP_REQ_CONTEXT_LINUX*>(user);
    if (size != 0 && count > SIZE_MAX / size) return 0;
    const size_t n = size * count;
    const uint64_t total = static_cast<uint64_t>(request->receivedHeadersLength) + n;
    // Headers count towards the cap too; a body announced past it is ended
    // before it comes.
    if (OverCap(request, total) || OverCap(request, HTTP_ContentLength(data, n))) return 0;
    char* text = static_cast<char*>(ZV_ALLOC(total + 1, false));
    if (!text) return 0;
    if (request->receivedHeadersLength > 0)
        memcpy(text, request->receivedHeaders, static_cast<size_t>(request->receivedHeadersLength));
    if (n) memcpy(text + request->receivedHeadersLength, data, n);
    text[total] = '\0';
    ZV_FREE(request->receivedHeaders);
    request->receivedHeaders = text;
    request->receivedHeadersLength = static_cast<int32_t>(total);
    return n;
}

// Gives the length a Content-Length line announces, in either letter case, and 0 for other lines,
// which the cap check lets through. The line need not end in a zero byte, so each read is bounded
// by length. "Content-Length: 1024" is built up as 1, 10, 102, 1024, and the first character that
// is no digit ends it.
uint64_t HTTP_ContentLength(const char* line, size_t length) {
    static const char kName[] = "content-length:";
    const size_t nameLength = sizeof kName - 1;
    if (!line || length <= nameLength || strncasecmp(line, kName, nameLength) != 0) return 0;
    size_t at = nameLength;
    while (at < length && (line[at] == ' ' || line[at] == '\t')) ++at;
    uint64_t value = 0;
    bool digits = false;
    for (; at < length && line[at] >= '0' && line[at] <= '9'; ++at) {
        digits = true;
        const uint64_t digit = static_cast<uint64_t>(line[at] - '0');
        // Saturates: any value this large is past the cap.
        value = value > (UINT64_MAX - digit) / 10 ? UINT64_MAX : value * 10 + digit;
    }
    return digits ? value : 0;
}

// ------------------------------------------------------------------ the queue

void HTTP_SetTransport(const HttpTransport* transport) { g_transport = transport ? transport : &kCurlTransport; }

void HTTP_SetTimeouts(long connectSeconds, long lowSpeedSeconds) {
    g_connectSeconds = connectSeconds;
    g_lowSpeedSeconds = lowSpeedSeconds;
}

HTTP_REQ_CONTEXT_LINUX* HTTP_Running() { return g_running; }

// Expects that no transfer is running, since success overwrites g_running; both callers here see
// to that. A request that cannot start is completed on the spot with status 0 and transferFailed
// set.
void HTTP_Start(HTTP_REQ_CONTEXT_LINUX* request) {
    if (!g_transport->start(request)) {
        if (HTTP_DebugFlag) MainConsole->Output("Error starting http request\n");
        request->httpStatus = 0;
        request->transferFailed = true;
        request->state = HTTP_STATE_COMPLETE;
        g_transport->stop(request);
        // While the pump works through the queue this may close the transport between two
        // requests; the next start opens it again.
        if (!g_running) Finish();
        return;
    }
    request->state = HTTP_STATE_ACTIVE;
    g_running = request;
}

void HTTP_StartOrQueue(HTTP_REQ_CONTEXT_LINUX* request) {
    if (!g_running) {
        HTTP_Start(request);
    } else {
        // The two waiting states tell whether a body is stored; the pump picks up either.
        request->state = request->bodyLength > 0 ? HTTP_STATE_WAIT_BODY : HTTP_STATE_WAIT;
    }
}

void HTTP_Pump() {
    HTTP_REQ_CONTEXT_LINUX* request = g_running;
    if (!request) return;
    // True means the transfer goes on, so the rest runs once, on the call that sees it end.
    if (g_transport->perform(request)) return;
    request->state = HTTP_STATE_COMPLETE;
    request->ParseResponseHeaders(request->receivedHeaders);
    g_transport->stop(request);
    // Cleared before the search, because the loop below takes a set g_running as proof that the
    // next request has started.
    g_running = nullptr;
    for (;;) {
        // The oldest waiting request: the last in list order, since requests
        // are pushed at the head.
        HTTP_REQ_CONTEXT_LINUX* waiting = nullptr;
        {
            HttpHold http;
            // The walk goes on to the end so that the last match wins: requests A, B, C are listed
            // as C, B, A, and A is chosen.
            for (HTTP_REQ_CONTEXT* r = Async_RequestList(); r; r = r->next) {
                if (r->active && (r->state == HTTP_STATE_WAIT || r->state == HTTP_STATE_WAIT_BODY))
                    waiting = static_cast<HTTP_REQ_CONTEXT_LINUX*>(r);
            }
        }
        if (!waiting) {
            Finish();
            return;
        }
        // A request that cannot start is complete at once: go on with the next.
        HTTP_Start(waiting);
        // A request that failed to start is now complete and no longer matches the search, so the
        // loop moves on and comes to an end.
        if (g_running) return;
    }
}

// Cuts the transfer off without completing the request or starting a waiting one.
void HTTP_StopRunning() {
    if (!g_running) return;
    g_transport->stop(g_running);
    g_running = nullptr;
}

void HTTP_Shutdown() {
    // The second test matters for a replaced transport, which can have a request running although
    // libcurl was never set up.
    if (!g_curlReady && !g_running) return;
    MainConsole->Output("done 1\n");
    // The order counts: first the transfer, then the multi handle, then libcurl's global state,
    // each of which rests on the next.
    HTTP_StopRunning();
    g_transport->shutdown();
    if (g_curlReady) curl_global_cleanup();
    g_curlReady = false;
}

// ------------------------------------------------------------------ starting requests

namespace {

HTTP_REQ_CONTEXT_LINUX* NewRequest(const char* url, const char* method, HttpCompleteFn onComplete,
                                   HttpCleanupFn onCleanup, void* userData) {
    HttpHold http;  // constructed and placed before the pump can see it
    HTTP_REQ_CONTEXT_LINUX* request = new HTTP_REQ_CONTEXT_LINUX(url, onComplete, onCleanup, userData);
    // The request gets its own method text, which its destructor releases.
    request->method = ZVStrDup(method);
    return request;
}

// Keeps the body in the response block until the transfer starts.
void SetBody(HTTP_REQ_CONTEXT_LINUX* request, const void* body, int32_t length) {
    if (!body || length <= 0) return;
    // The old block is replaced without copying, as the body is written from its start. The size
    // goes into bodyLength, not responseLength, so the stored body does not count as received
    // data.
    if (length > request->responseCapacity) {
        unsigned char* block = static_cast<unsigned char*>(ZV_ALLOC(static_cast<uint64_t>(length), false));
        if (!block) return;
        ZV_FREE(request->responseData);
        request->responseData = block;
        request->responseCapacity = length;
    }
    memcpy(request->responseData, body, static_cast<size_t>(length));
    request->bodyLength = length;
}

}  // namespace

void HTTP_Get(const char* url, int, HttpCompleteFn onComplete, HttpCleanupFn onCleanup, void* userData) {
    HTTP_StartOrQueue(NewRequest(url, "GET", onComplete, onCleanup, userData));
}

void HTTP_Post(const char* url, const char* body, HttpCompleteFn onComplete, HttpCleanupFn onCleanup,
               void* userData) {
    HTTP_REQ_CONTEXT_LINUX* request = NewRequest(url, "POST", onComplete, onCleanup, userData);
    const size_t length = body ? strlen(body) : 0;
    if (length < static_cast<size_t>(INT32_MAX)) SetBody(request, body, static_cast<int32_t>(length));
    HTTP_StartOrQueue(request);
}

void HTTP_Request(const char* url, const char* method, const char* headers, const void* body,
                  HttpCompleteFn onComplete, HttpCleanupFn onCleanup, void* userData, int32_t bodyLength) {
    HTTP_REQ_CONTEXT_LINUX* request = NewRequest(url, method && *method ? method : "GET", onComplete, onCleanup,
                                                 userData);
    for (const char* p = headers ? headers : ""; *p;) {
        size_t n = strcspn(p, "\r\n");
        if (n > 0) {
            std::string line(p, n);
            // libcurl copies the line, so the local string may go. A null return leaves the old
            // list valid, and storing it would lose the headers added so far.
            curl_slist* list = curl_slist_append(request->requestHeaders, line.c_str());
            if (list) request->requestHeaders = list;
        }
        p += n;
        while (*p == '\r' || *p == '\n') ++p;
    }
    if (body) {
        // A negative length marks the body as text ending in a zero byte; otherwise exactly
        // bodyLength bytes are taken, zeros included.
        if (bodyLength < 0) {
            const size_t length = strlen(static_cast<const char*>(body));
            bodyLength = length < static_cast<size_t>(INT32_MAX) ? static_cast<int32_t>(length) : 0;
        }
        SetBody(request, body, bodyLength);
    }
    // Comes last because the transfer may start at once, and CurlStart reads the headers and the
    // body at that moment.
    HTTP_StartOrQueue(request);
}
