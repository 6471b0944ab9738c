// The asynchronous request list: every piece of work that finishes outside
// the game's own code (HTTP transfers, dialogs, asynchronous buffer saves and
// loads, posted events) is one entry here. Once a frame the asynchronous pass
// walks the list on the main thread and turns each complete entry into an
// asynchronous event whose data is a ds_map, readable as "async_load".
//
// Lock order: "HttpMutex" before "DsMutex", always.
#pragma once
#include <cstdint>

struct HTTP_REQ_CONTEXT;

// Called once when the entry is complete: stores the index of the map the
// event carries (or leaves -1) and returns the event number.
typedef int32_t (*HttpCompleteFn)(HTTP_REQ_CONTEXT* request, void* userData, int32_t* mapIndex);
typedef void (*HttpCleanupFn)(HTTP_REQ_CONTEXT* request);
typedef void (*HttpPollFn)(HTTP_REQ_CONTEXT* request);

// Entry states.
constexpr int32_t HTTP_STATE_ACTIVE = 1;
constexpr int32_t HTTP_STATE_PROGRESS = 3;
constexpr int32_t HTTP_STATE_COMPLETE = 7;
constexpr int32_t HTTP_STATE_WAIT_BODY = 8;
constexpr int32_t HTTP_STATE_WAIT = 9;

// Asynchronous event numbers (Other event subtypes) that producers use.
constexpr int32_t ASYNC_EVENT_IMAGE = 60;
constexpr int32_t ASYNC_EVENT_HTTP = 62;
constexpr int32_t ASYNC_EVENT_DIALOG = 63;
constexpr int32_t ASYNC_EVENT_SAVE_LOAD = 72;

struct HTTP_REQ_CONTEXT {
    // Under "HttpMutex" and then "DsMutex": fills the fields, makes the
    // header map and links the entry (appended with the append flag and a
    // non-empty list, else pushed at the head).
    HTTP_REQ_CONTEXT(const char* url, int32_t responseCapacity, HttpCompleteFn onComplete, HttpCleanupFn onCleanup,
                     void* userData, bool append);
    // Under "HttpMutex": frees the response and url, destroys the header map.
    virtual ~HTTP_REQ_CONTEXT();
    HTTP_REQ_CONTEXT(const HTTP_REQ_CONTEXT&) = delete;
    HTTP_REQ_CONTEXT& operator=(const HTTP_REQ_CONTEXT&) = delete;

    HTTP_REQ_CONTEXT* next = nullptr;
    uint8_t active = 1;  // the pass passes over entries whose byte is 0
    int32_t state = HTTP_STATE_ACTIVE;
    HttpCompleteFn onComplete = nullptr;
    HttpCleanupFn onCleanup = nullptr;
    HttpPollFn onPoll = nullptr;  // run on every pass before the state is read
    void* userData = nullptr;
    char* url = nullptr;
    int32_t requestId = 0;
    int32_t httpStatus = 200;
    int32_t headerMap = -1;
    int32_t reserved = 0;
    unsigned char* responseData = nullptr;
    int32_t responseCapacity = 0;
    int32_t responseLength = 0;
    int32_t contentLength = -1;
};

// The user data of a posted event.
struct AsyncEventData {
    int32_t mapIndex;
    int32_t eventNumber;
    int32_t bufferIndex;  // -1 for none
};

// Takes "HttpMutex" (made on first use).
void HttpMutex_Lock();
void HttpMutex_Unlock();

// The head of the list (read under "HttpMutex").
HTTP_REQ_CONTEXT* Async_RequestList();

// The map index game code reads as "async_load": -1 outside asynchronous events.
extern int32_t Async_LoadMap;

// Queues an event carrying a finished map; the map belongs to the list from
// then on and is destroyed after the event.
void PostAsyncEvent(int32_t mapIndex, int32_t eventNumber);
// The same with a buffer that is deleted after the event.
void PostAsyncBufferEvent(int32_t mapIndex, int32_t bufferIndex, int32_t eventNumber);
// The same: the recorders' name for it (event 73 hands over its samples).
void PostAsyncEventWithBuffer(int32_t mapIndex, int32_t bufferIndex, int32_t eventNumber);
int32_t Async_CompleteEvent(HTTP_REQ_CONTEXT* request, void* userData, int32_t* mapIndex);
void Async_ReleaseEvent(HTTP_REQ_CONTEXT* request);

// Completes the entry with that request id (the dialogs use it): state 7,
// the status, and a copy of the text as its response. False when no entry
// has the id.
bool Async_CompleteById(int32_t requestId, int32_t httpStatus, const char* text);
// Takes the next request id without making an entry, for answers that carry
// an id but come back as a posted event (or not at all). Under "HttpMutex".
int32_t Async_NextRequestId();
// Game end: every entry is unlinked, its clean-up run and deleted, without
// events (the running HTTP transfer must be stopped first).
void Async_DeleteAll();

// The asynchronous pass, once a frame on the main thread: polls the entries,
// completes those in state 7 (their events performed, their maps destroyed,
// the entries deleted) and reports progress of those in state 3.
void Async_ProcessRequests();

