// The asynchronous request list and its per-frame pass.
#include "data/async_requests.h"

#include <climits>
#include <cstring>

#include "data/buffer.h"
#include "data/data.h"
#include "data/ds_tables.h"
#include "foundation/memory_manager.h"
#include "foundation/threads.h"
#include "script/value.h"

// Index of the map that belongs to the event being performed. The pass sets it just before the
// event and puts it back to -1 afterwards.
int32_t Async_LoadMap = -1;

namespace {

HTTP_REQ_CONTEXT* g_head = nullptr;
// The last entry, so that posting appends without walking the list.
HTTP_REQ_CONTEXT* g_tail = nullptr;
// Requests and Async_NextRequestId draw from this one counter, so an id handed out by one is not
// given again by the other.
int32_t g_nextRequestId = 0;

// Made on first use by whichever operation needs it first; never destroyed.
Mutex* HttpMutex() {
    static Mutex* lock = new Mutex("HttpMutex");
    return lock;
}

// Holds the mutex for a scope. Holds are nested, as when PostAsyncBufferEvent constructs a
// request, so the mutex has to allow the same thread to lock it again.
class HttpHold {
public:
    HttpHold() { HttpMutex_Lock(); }
    ~HttpHold() { HttpMutex_Unlock(); }
    HttpHold(const HttpHold&) = delete;
    HttpHold& operator=(const HttpHold&) = delete;
};

// Destroys the map in the slot, if it still holds one.
void DestroyMap(int32_t index) {
    if (index >= 0) DS_DestroyMapSlot(index);
}

}  // namespace

void HttpMutex_Lock() { HttpMutex()->Lock(); }
void HttpMutex_Unlock() { HttpMutex()->Unlock(); }

// Takes no lock itself; a caller that walks the list must hold the HTTP mutex, since the pass
// unlinks and deletes entries.
HTTP_REQ_CONTEXT* Async_RequestList() { return g_head; }

int32_t Async_NextRequestId() {
    HttpHold http;
    return g_nextRequestId++;
}

// The request links itself into the list, and the pass or Async_DeleteAll deletes it later. With A
// and B in the list, appending C gives A, B, C, otherwise C, A, B. The HTTP mutex is taken before
// the DS mutex, as elsewhere here; the opposite order could deadlock.
HTTP_REQ_CONTEXT::HTTP_REQ_CONTEXT(const char* url_, int32_t capacity, HttpCompleteFn complete, HttpCleanupFn cleanup,
                                   void* data, bool append) {
    HttpHold http;
    DsMutexHold ds;
    if (capacity > 0) {
        responseData = static_cast<unsigned char*>(ZV_ALLOC(static_cast<uint64_t>(capacity), false));
        if (responseData) memset(responseData, 0xFF, static_cast<size_t>(capacity));
    }
    responseCapacity = capacity;
    if (append && g_head) {
        g_tail->next = this;
        g_tail = this;
    } else {
        next = g_head;
        g_head = this;
        // A null next means the list was empty, so the new entry is the last one too. Appending to
        // an empty list also comes through here.
        if (!next) g_tail = this;
    }
    onComplete = complete;
    onCleanup = cleanup;
    userData = data;
    url = url_ ? ZVStrDup(url_) : nullptr;
    requestId = g_nextRequestId++;
    headerMap = CreateDsMap(0);
}

// Does not unlink the request or free userData: whoever deletes it must first take it off the list
// and call onCleanup.
HTTP_REQ_CONTEXT::~HTTP_REQ_CONTEXT() {
    HttpHold http;
    ZV_FREE(responseData);
    responseData = nullptr;
    ZV_FREE(url);
    url = nullptr;
    if (headerMap != -1) {
        DestroyMap(headerMap);
        headerMap = -1;
    }
}

// ------------------------------------------------------------------ posted events

int32_t Async_CompleteEvent(HTTP_REQ_CONTEXT*, void* userData, int32_t* mapIndex) {
    AsyncEventData* record = static_cast<AsyncEventData*>(userData);
    // The 0 is below the pass's limit for event numbers, so no event is performed.
    if (!record) return 0;
    if (mapIndex) *mapIndex = record->mapIndex;
    return record->eventNumber;
}

void Async_ReleaseEvent(HTTP_REQ_CONTEXT* request) {
    if (!request || !request->userData) return;
    AsyncEventData* record = static_cast<AsyncEventData*>(request->userData);
    // After a performed event the pass has already destroyed this map, and DestroyMap accepts the
    // emptied slot. For a request dropped by Async_DeleteAll this is the call that destroys it.
    DestroyMap(record->mapIndex);
    if (record->bufferIndex >= 0) FreeIBuffer(record->bufferIndex);
    ZV_FREE(record);
    request->userData = nullptr;
}

// The posted record takes over the map and the buffer, and Async_ReleaseEvent frees both. A
// bufferIndex of -1 means there is no buffer.
void PostAsyncBufferEvent(int32_t mapIndex, int32_t bufferIndex, int32_t eventNumber) {
    AsyncEventData* record = static_cast<AsyncEventData*>(ZV_ALLOC(sizeof(AsyncEventData), true));
    if (!record) return;
    record->mapIndex = mapIndex;
    record->eventNumber = eventNumber;
    record->bufferIndex = bufferIndex;
    HttpHold http;  // complete before the pass can see it
    HTTP_REQ_CONTEXT* request = new HTTP_REQ_CONTEXT(nullptr, 0, Async_CompleteEvent, Async_ReleaseEvent, record, true);
    request->state = HTTP_STATE_COMPLETE;
}

void PostAsyncEvent(int32_t mapIndex, int32_t eventNumber) { PostAsyncBufferEvent(mapIndex, -1, eventNumber); }

void PostAsyncEventWithBuffer(int32_t mapIndex, int32_t bufferIndex, int32_t eventNumber) {
    PostAsyncBufferEvent(mapIndex, bufferIndex, eventNumber);
}

// ------------------------------------------------------------------ completion and game end

bool Async_CompleteById(int32_t requestId, int32_t httpStatus, const char* text) {
    // Only marks the request complete; its event comes with a later step of the pass. The text
    // "ok" gives length 2 and capacity 3, for the terminator. False means an unknown id, too long
    // a text or no memory, and the request is then unchanged.
    HttpHold http;
    for (HTTP_REQ_CONTEXT* request = g_head; request; request = request->next) {
        if (request->requestId != requestId) continue;
        const size_t length = text ? strlen(text) : 0;
        if (length >= static_cast<size_t>(INT32_MAX)) return false;
        if (text) {
            unsigned char* block = static_cast<unsigned char*>(ZV_ALLOC(length + 1, false));
            if (!block) return false;
            memcpy(block, text, length + 1);
            ZV_FREE(request->responseData);
            request->responseData = block;
            request->responseCapacity = static_cast<int32_t>(length + 1);
        }
        request->responseLength = static_cast<int32_t>(length);
        request->contentLength = static_cast<int32_t>(length);
        request->httpStatus = httpStatus;
        request->state = HTTP_STATE_COMPLETE;
        return true;
    }
    return false;
}

void Async_DeleteAll() {
    HttpHold http;
    DsMutexHold ds;
    while (g_head) {
        HTTP_REQ_CONTEXT* request = g_head;
        // Unlinked before its cleanup runs, so the callback meets a consistent list. No completion
        // event is performed for these requests.
        g_head = request->next;
        if (!g_head) g_tail = nullptr;
        if (request->onCleanup) request->onCleanup(request);
        delete request;
    }
    g_tail = nullptr;
    Async_LoadMap = -1;
}

// ------------------------------------------------------------------ the pass

void Async_ProcessRequests() {
    // Both host calls come before the locks are taken, so this function does not hold them during
    // those calls.
    Data_Host.Zuvo_Functions_ProcessCallbacks();
    Data_Host.HTTP_Pump();

    HttpHold http;
    DsMutexHold ds;
    HTTP_REQ_CONTEXT* previous = nullptr;
    HTTP_REQ_CONTEXT* request = g_head;
    while (request) {
        HTTP_REQ_CONTEXT* successor = request->next;
        if (!request->active) {
            previous = request;
            request = successor;
            continue;
        }
        // The poll may change the state, so the state is tested only afterwards.
        if (request->onPoll) request->onPoll(request);
        if (request->state == HTTP_STATE_COMPLETE) {
            // The request leaves the list before its event runs, so event code that posts or walks
            // requests does not meet it. If it was the only entry, head and tail both become null.
            if (previous) {
                previous->next = successor;
            } else {
                g_head = successor;
            }
            if (g_tail == request) g_tail = previous;
            Async_LoadMap = -1;
            if (request->onComplete) {
                int32_t event = request->onComplete(request, request->userData, &Async_LoadMap);
                if (event >= 60) Data_Host.Async_PerformEvent(event);
                DestroyMap(Async_LoadMap);
            }
            Async_LoadMap = -1;
            // Cleanup waits until the event is over, because the event may still use the buffer
            // that cleanup frees.
            if (request->onCleanup) request->onCleanup(request);
            delete request;
            // The event code may have changed the list: walk it again from the head.
            previous = nullptr;
            // Earlier requests that are still waiting are polled again: if B completes in the list
            // A, B, C, the walk goes back to A. A poll callback must therefore stand several calls
            // in one pass.
            request = g_head;
            continue;
        }
        // A request in progress stays in the list and gets an event each time the walk reaches it
        // in this state.
        if (request->state == HTTP_STATE_PROGRESS) {
            Async_LoadMap = -1;
            if (request->onComplete) {
                // Each of the five entries is a key, a number and a string; the numeric ones pass
                // null as the string.
                Async_LoadMap = CreateDsMap(5, "id", static_cast<double>(request->requestId), nullptr, "status", 1.0,
                                            nullptr, "url", 0.0, request->url, "contentLength",
                                            static_cast<double>(request->contentLength), nullptr, "sizeDownloaded",
                                            static_cast<double>(request->responseLength), nullptr);
                Data_Host.Async_PerformEvent(ASYNC_EVENT_HTTP);
                DestroyMap(Async_LoadMap);
            }
            Async_LoadMap = -1;
        }
        previous = request;
        request = successor;
    }
}
