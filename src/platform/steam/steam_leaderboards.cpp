// Leaderboards: a board is addressed by name, but the library needs its
// handle, so uploads and downloads wait in a queue until the board is found.
// Results reach the game as asynchronous event 69.
#include <cstdio>
#include <cstring>
#include <string>

#include "data/async_requests.h"
#include "data/buffer.h"
#include "data/data.h"
#include "foundation/console.h"
#include "foundation/digests.h"
#include "platform/steam/steam_layer.h"

namespace {

// Keeps a table of boards by name and a linked queue of requests whose board has no handle yet. An
// upload or download asks Steam_FindLeaderboard first: a known handle sends the library call at
// once, otherwise the request is queued while a find runs. The find handler then stores the handle
// and sends the queue, or fails the board's requests and removes its record. Upload results post
// their event directly, while download results are packed into the request's response buffer, from
// which DownloadComplete builds the event. Changes to a request entry's state are made under the
// HTTP mutex.
constexpr int kNameBytes = 128;
constexpr int kAsyncEventSteam = 69;

// A record is added when a find starts, so found == 0 means that the name is known but its handle
// is not usable yet. It also keeps repeated requests for one name from starting a find of their
// own.
struct SteamLeaderboardRecord {
    uint64_t handle = 0;
    char name[kNameBytes + 1] = {};  // compared over the first 128 bytes
    uint8_t found = 0;
    uint8_t createPending = 0;
};

struct QueuedLeaderboardRequest {
    char name[kNameBytes + 1] = {};
    uint8_t isUpload = 0;
    int32_t requestType = 0;
    int32_t score = 0;
    int32_t rangeStart = 0;
    int32_t rangeEnd = 0;
    // Set for downloads and null for uploads. The queue does not own it: FreeRequest leaves it
    // alone.
    HTTP_REQ_CONTEXT* entry = nullptr;
    QueuedLeaderboardRequest* next = nullptr;
    int32_t postId = 0;
    int32_t method = 1;
    // Owned by the request and freed with it; null when the upload has no extra data.
    int32_t* details = nullptr;
    int32_t detailsCount = 0;
};

SteamLeaderboardRecord* g_boards = nullptr;
int g_boardCount = 0;
int g_boardCapacity = 0;
QueuedLeaderboardRequest* g_queue = nullptr;
// Starting at 1 keeps post ids apart from the -1 that a refused upload returns.
int32_t g_nextPostId = 1;

ISteamUserStats* Stats() { return g_SteamInterfaces ? g_SteamInterfaces->userStats : nullptr; }

bool LoggedOn() {
    ISteamUser* user = g_SteamInterfaces ? g_SteamInterfaces->user : nullptr;
    return user && user->BLoggedOn();
}

// Takes null as an empty name and cuts longer names to 128 bytes. The target needs 129 bytes,
// because strncpy writes no NUL when the source fills the whole length.
void CopyName(char* to, const char* from) {
    std::strncpy(to, from ? from : "", kNameBytes);
    to[kNameBytes] = 0;
}

// Names that agree in their first 128 bytes count as the same board, which matches the cut in
// CopyName. The name must not be null. The returned pointer holds only until the table grows or a
// record is removed.
SteamLeaderboardRecord* FindRecord(const char* name) {
    for (int i = 0; i < g_boardCount; ++i)
        if (std::strncmp(g_boards[i].name, name, kNameBytes) == 0) return &g_boards[i];
    return nullptr;
}

SteamLeaderboardRecord* AppendRecord(const char* name) {
    // Grows one record early: with a capacity of 64 and 63 records, 63 + 1 >= 64 moves the table
    // to 128. A null table with capacity 0 also passes this test, so the first append allocates
    // it. Growth invalidates record pointers obtained before.
    if (g_boardCount + 1 >= g_boardCapacity) {
        int capacity = g_boardCapacity + 64;
        auto* grown = new SteamLeaderboardRecord[capacity];
        for (int i = 0; i < g_boardCount; ++i) grown[i] = g_boards[i];
        delete[] g_boards;
        g_boards = grown;
        g_boardCapacity = capacity;
    }
    SteamLeaderboardRecord* r = &g_boards[g_boardCount++];
    *r = SteamLeaderboardRecord();
    CopyName(r->name, name);
    return r;
}

// Moves the last record into the freed slot, so the order is not kept and pointers to the last
// record go stale. The table must not be empty.
void RemoveRecord(SteamLeaderboardRecord* r) {
    *r = g_boards[g_boardCount - 1];
    --g_boardCount;
}

// Gives an empty string instead of null, so callers can print or copy the result without a test.
const char* BoardName(uint64_t board) {
    ISteamUserStats* s = Stats();
    const char* name = s ? s->GetLeaderboardName(board) : nullptr;
    return name ? name : "";
}

// A call-result handler deletes itself once its result is handled.
class ResultHandler : public SteamCallbackBase {
public:
    void Register(SteamAPICall_t call) {
        // Kept because unregistering needs the same call handle again.
        m_call = call;
        if (g_SteamFlat.RegisterCallResult) g_SteamFlat.RegisterCallResult(this, call);
    }
    // Unregisters before the delete, so the library holds no pointer to a dead handler. The object
    // is gone afterwards, so callers must not touch a member after this call.
    void Done() {
        if (g_SteamFlat.UnregisterCallResult) g_SteamFlat.UnregisterCallResult(this, m_call);
        delete this;
    }
    // This form carries no failure flag, so the record is treated as a good result of the stored
    // call.
    void Run(void* record) override { RunResult(record, false, m_call); }

protected:
    SteamAPICall_t m_call = 0;
};

class CLeaderboardUploadHandler : public ResultHandler {
public:
    explicit CLeaderboardUploadHandler(int32_t postId) : m_postId(postId) { callbackNumber = kLeaderboardScoreUploaded; }
    int RecordSize() const override { return sizeof(LeaderboardScoreUploaded_t); }
    void RunResult(void* record, bool ioFailure, SteamAPICall_t) override {
        auto* r = static_cast<LeaderboardScoreUploaded_t*>(record);
        std::string name = BoardName(r->board);
        int success = 0, updated = 0;
        // On failure both flags stay 0 and the event below is still posted, so the game hears of
        // the failed upload.
        if (ioFailure) {
            MainConsole->Output("IO Error uploading score %d to \"%s\"\n", r->score, name.c_str());
        } else if (r->success) {
            MainConsole->Output(r->scoreChanged ? "uploaded score %d to lb %s - score was updated\n"
                                                : "uploaded score %d to lb %s - score was not updated\n",
                                r->score, name.c_str());
            success = 1;
            updated = r->scoreChanged ? 1 : 0;
        } else {
            MainConsole->Output("Failed to upload score %d to \"%s\"\n", r->score, name.c_str());
        }
        // Must come before Done, which deletes the handler and m_postId with it.
        PostUploadEvent(name.c_str(), success, updated, m_postId, r->score);
        Done();
    }
    // Static so that DropQueued can report an upload that was never sent, without a handler.
    static void PostUploadEvent(const char* name, int success, int updated, int32_t postId, int32_t score) {
        int32_t map = CreateDsMap(6, "event_type", 0.0, "leaderboard_upload", "lb_name", 0.0, name, "success",
                                  static_cast<double>(success), nullptr, "updated", static_cast<double>(updated),
                                  nullptr, "post_id", static_cast<double>(postId), nullptr, "score",
                                  static_cast<double>(score), nullptr);
        PostAsyncEvent(map, kAsyncEventSteam);
    }

private:
    int32_t m_postId;
};

class CLeaderboardDownloadHandler : public ResultHandler {
public:
    explicit CLeaderboardDownloadHandler(int32_t requestId) : m_requestId(requestId) {
        callbackNumber = kLeaderboardScoresDownloaded;
    }
    int RecordSize() const override { return sizeof(LeaderboardScoresDownloaded_t); }
    void RunResult(void* record, bool ioFailure, SteamAPICall_t) override;

private:
    int32_t m_requestId;
};

void Upload(uint64_t board, int method, int32_t score, const int32_t* details, int count, int32_t postId) {
    ISteamUserStats* s = Stats();
    if (!s) return;
    SteamAPICall_t call = s->UploadLeaderboardScore(board, method, score, details, count);
    auto* handler = new CLeaderboardUploadHandler(postId);
    // A zero call handle means no result will come, so the handler is deleted instead of
    // registered.
    if (call == 0) {
        delete handler;
        return;
    }
    handler->Register(call);
}

void Download(uint64_t board, int type, int start, int end, int32_t requestId) {
    ISteamUserStats* s = Stats();
    if (!s) return;
    SteamAPICall_t call = s->DownloadLeaderboardEntries(board, type, start, end);
    if (call == 0) return;
    (new CLeaderboardDownloadHandler(requestId))->Register(call);
}

// The details array may be null, which delete[] accepts.
void FreeRequest(QueuedLeaderboardRequest* q) {
    delete[] q->details;
    delete q;
}

// Walks the whole queue and sends each request whose board is found by now. New requests are
// pushed at the front, so they leave newest first: posts 1, 2, 3 for one board are sent as 3, 2,
// 1.
void SendQueued() {
    // Points at the pointer that leads to the current request, so unlinking the head works like
    // unlinking one in the middle.
    QueuedLeaderboardRequest** link = &g_queue;
    while (*link) {
        QueuedLeaderboardRequest* q = *link;
        SteamLeaderboardRecord* r = FindRecord(q->name);
        if (!r || !r->found) {
            link = &q->next;
            continue;
        }
        *link = q->next;
        if (q->isUpload) {
            MainConsole->Output("Sending queued LB post: %s, %d \n", BoardName(r->handle), q->score);
            // The details need to last only for this call; FreeRequest releases them below.
            Upload(r->handle, q->method, q->score, q->details, q->detailsCount, q->postId);
        } else {
            MainConsole->Output("Sending queued LB get: %s, %d, %d, %d, %d \n", BoardName(r->handle),
                                q->entry ? q->entry->requestId : -1, q->requestType, q->rangeStart, q->rangeEnd);
            Download(r->handle, q->requestType, q->rangeStart, q->rangeEnd, q->entry ? q->entry->requestId : -1);
        }
        FreeRequest(q);
    }
}

// The board does not exist: its queued downloads complete as failures and
// its queued uploads report "success" 0, so the game hears of every request.
void DropQueued(const char* name) {
    QueuedLeaderboardRequest** link = &g_queue;
    while (*link) {
        QueuedLeaderboardRequest* q = *link;
        if (std::strncmp(q->name, name, kNameBytes) != 0) {
            link = &q->next;
            continue;
        }
        *link = q->next;
        if (q->isUpload) {
            // Uses the queued name, since a board that was not found has no handle to ask the
            // library with.
            CLeaderboardUploadHandler::PostUploadEvent(q->name, 0, 0, q->postId, q->score);
        } else if (q->entry) {
            HttpMutex_Lock();
            // A negative status sends DownloadComplete down its failure branch, which reports
            // status -1. Status and state change under one lock, so a reader that takes the mutex
            // does not see a complete request with an old status.
            q->entry->httpStatus = -1;
            q->entry->state = HTTP_STATE_COMPLETE;
            HttpMutex_Unlock();
        }
        FreeRequest(q);
    }
}

// Carries its own copy of the name and the create arguments, so that it can issue the same call
// again after an IO error.
class CLeaderboardFindHandler : public ResultHandler {
public:
    CLeaderboardFindHandler(const char* name, bool isCreate, int sortMethod, int displayType)
        : m_isCreate(isCreate), m_sortMethod(sortMethod), m_displayType(displayType) {
        callbackNumber = kLeaderboardFindResult;
        CopyName(m_name, name);
    }
    int RecordSize() const override { return sizeof(LeaderboardFindResult_t); }
    void RunResult(void* record, bool ioFailure, SteamAPICall_t) override {
        auto* r = static_cast<LeaderboardFindResult_t*>(record);
        // Looked up by name because records move when the table grows or another board is removed;
        // a pointer kept since the call could be stale.
        SteamLeaderboardRecord* board = FindRecord(m_name);
        // The record is gone if another find for this name failed first or the table was emptied
        // by shutdown.
        if (!board) {
            MainConsole->Output("ERROR: failed to find entry for leaderboard: %s\n", m_name);
            Done();
            return;
        }
        if (ioFailure) {
            MainConsole->Output("IO Error finding leaderboard \"%s\" - retrying\n", m_name);
            // The same handler is used again, so it drops the old call before Register overwrites
            // m_call.
            if (g_SteamFlat.UnregisterCallResult) g_SteamFlat.UnregisterCallResult(this, m_call);
            ISteamUserStats* s = Stats();
            SteamAPICall_t call = 0;
            if (s)
                call = m_isCreate ? s->FindOrCreateLeaderboard(m_name, m_sortMethod, m_displayType)
                                  : s->FindLeaderboard(m_name);
            if (call == 0) {
                // Deleted directly and not through Done, because the old call is already
                // unregistered.
                delete this;
                return;
            }
            Register(call);
            return;
        }
        if (r->found) {
            MainConsole->Output("found leaderboard: %s\n", m_name);
            // Handle and found must be set before SendQueued, which reads both from this record.
            board->handle = r->board;
            board->found = 1;
            SendQueued();
        } else {
            MainConsole->Output("Failed to find leaderboard \"%s\"\n", m_name);
            DropQueued(m_name);
            // Removing the record lets a later request for this name start a fresh find. The
            // pointer is still good here, because DropQueued does not touch the table.
            RemoveRecord(board);
        }
        Done();
    }

private:
    char m_name[kNameBytes + 1];
    bool m_isCreate;
    int m_sortMethod;
    int m_displayType;
};

// Callers add the board's record first, since the result handler looks it up by name and gives up
// without it.
void StartFind(const char* name, bool isCreate, int sortMethod, int displayType) {
    ISteamUserStats* s = Stats();
    if (!s) return;
    SteamAPICall_t call = isCreate ? s->FindOrCreateLeaderboard(name, sortMethod, displayType) : s->FindLeaderboard(name);
    if (call == 0) return;
    (new CLeaderboardFindHandler(name, isCreate, sortMethod, displayType))->Register(call);
}

// Download buffer layout.
constexpr int kBoardOffset = 0;
// The parts follow each other without gaps: 8 bytes of handle, 128 of name up to 136, 4 of count
// up to 140, 100 entries of 28 bytes up to 2940, then 100 detail blocks of 260 bytes up to 28940.
// Changing one size moves the offsets after it and the size in the header.
constexpr int kBoardNameOffset = 8;
constexpr int kCountOffset = 136;
constexpr int kEntriesOffset = 140;
constexpr int kDetailsOffset = 2940;
// A 4-byte count followed by 64 values of 4 bytes: 4 + 256 = 260.
constexpr int kDetailsStride = 260;

void CLeaderboardDownloadHandler::RunResult(void* record, bool ioFailure, SteamAPICall_t) {
    auto* r = static_cast<LeaderboardScoresDownloaded_t*>(record);
    HttpMutex_Lock();
    // The handler keeps the request id and not a pointer, so an entry that has left the list is
    // noticed here instead of being written to.
    HTTP_REQ_CONTEXT* entry = Async_RequestList();
    while (entry && entry->requestId != m_requestId) entry = entry->next;
    if (!entry) {
        HttpMutex_Unlock();
        MainConsole->Output("ERROR: failed to identify context for leaderboard download result\n");
        Done();
        return;
    }
    entry->state = HTTP_STATE_COMPLETE;
    // Data is written at fixed offsets, so a buffer below the full layout size is treated as a
    // failed download.
    if (ioFailure || !entry->responseData || entry->responseCapacity < kSteamDownloadBufferSize) {
        entry->httpStatus = -1;
        MainConsole->Output("Download leaderboard scores: IO Failure\n");
    } else {
        entry->httpStatus = 1;
        unsigned char* buffer = entry->responseData;
        // The layout has room for 100 entries; a larger count would run into the detail blocks.
        int32_t count = r->count < 0 ? 0 : (r->count > 100 ? 100 : r->count);
        std::memcpy(buffer + kBoardOffset, &r->board, 8);
        char name[kNameBytes] = {};
        // strncpy pads a short name with zeros but leaves a 128-byte name without a NUL, which is
        // why the log line below limits it with %.128s.
        std::strncpy(name, BoardName(r->board), kNameBytes);
        std::memcpy(buffer + kBoardNameOffset, name, kNameBytes);
        std::memcpy(buffer + kCountOffset, &count, 4);
        MainConsole->Output("got scores for lb:%.128s %d entries\n", name, count);
        ISteamUserStats* s = Stats();
        for (int i = 0; i < count; ++i) {
            // Entry and details start zeroed in every round, so a fetch that fills nothing in
            // leaves zeros and not the previous player's data.
            LeaderboardEntry_t e{};
            int32_t details[64] = {};
            if (s) s->GetDownloadedLeaderboardEntry(r->entries, i, &e, details, 64);
            int32_t kept = e.detailsCount < 0 ? 0 : (e.detailsCount > 64 ? 64 : e.detailsCount);
            // For i = 2 the entry goes to 140 + 56 = 196 and its details block to 2940 + 520 =
            // 3460. Steam_EntriesText reads with the same steps.
            std::memcpy(buffer + kEntriesOffset + 28 * i, &e, 28);
            std::memcpy(buffer + kDetailsOffset + kDetailsStride * i, &kept, 4);
            std::memcpy(buffer + kDetailsOffset + kDetailsStride * i + 4, details, 256);
        }
    }
    HttpMutex_Unlock();
    Done();
}

const char* PersonaName(uint64_t user) {
    ISteamFriends* f = g_SteamInterfaces ? g_SteamInterfaces->friends : nullptr;
    const char* name = f ? f->GetFriendPersonaName(user) : nullptr;
    // AppendEscaped reads up to the NUL, so a missing name has to become an empty string.
    return name ? name : "";
}

// Completion function of the download request: turns the filled buffer into an event map, hands
// the map back through mapIndex and returns the event number.
int32_t DownloadComplete(HTTP_REQ_CONTEXT* request, void*, int32_t* mapIndex) {
    const double id = static_cast<double>(request->requestId);
    // Only the sign of httpStatus matters here. The handler stores 1 for success, while the event
    // reports 0 for success and -1 for failure.
    if (request->httpStatus < 0 || !request->responseData) {
        *mapIndex = CreateDsMap(6, "event_type", 0.0, "leaderboard_download", "id", id, nullptr, "status", -1.0,
                                nullptr, "lb_name", 0.0, nullptr, "num_entries", 0.0, nullptr, "entries", 0.0, nullptr);
        return kAsyncEventSteam;
    }
    const unsigned char* buffer = request->responseData;
    // One byte longer than the stored name, so a name that fills its 128 bytes still ends in a
    // NUL.
    char name[kNameBytes + 1] = {};
    std::memcpy(name, buffer + kBoardNameOffset, kNameBytes);
    int32_t count = 0;
    std::memcpy(&count, buffer + kCountOffset, 4);
    std::string text = Steam_EntriesText(buffer, PersonaName);
    *mapIndex = CreateDsMap(6, "event_type", 0.0, "leaderboard_download", "id", id, nullptr, "status", 0.0, nullptr,
                            "lb_name", 0.0, name, "num_entries", static_cast<double>(count), nullptr, "entries", 0.0,
                            text.c_str());
    return kAsyncEventSteam;
}

// Persona names go into JSON text: quotes and backslashes are escaped, and
// so are control characters, which would otherwise break the text.
void AppendEscaped(std::string& out, const char* text) {
    // Reading bytes as unsigned keeps those above 0x7F out of the control-character branch, so
    // UTF-8 names pass through unchanged.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (*p == '"' || *p == '\\') {
            out += '\\';
            out += static_cast<char>(*p);
        } else if (*p < 0x20) {
            char code[8];
            std::snprintf(code, sizeof code, "\\u%04x", *p);
            out += code;
        } else {
            out += static_cast<char>(*p);
        }
    }
}

}  // namespace

// Builds the JSON text from a buffer in the layout above. It reads counts and entries at fixed
// offsets without knowing the buffer's size, so the caller must pass a full-size one. nameOf must
// not return null.
std::string Steam_EntriesText(const unsigned char* buffer, const char* (*nameOf)(uint64_t user)) {
    int32_t count = 0;
    std::memcpy(&count, buffer + kCountOffset, 4);
    // Count and kept are limited again on reading, so a bad value in the buffer cannot lead past
    // the 100 entries or the 64 details.
    if (count < 0) count = 0;
    if (count > 100) count = 100;
    std::string text = "{\n\"entries\": [\n";
    char number[64];
    for (int i = 0; i < count; ++i) {
        LeaderboardEntry_t e;
        std::memcpy(&e, buffer + kEntriesOffset + 28 * i, 28);
        int32_t kept = 0;
        std::memcpy(&kept, buffer + kDetailsOffset + kDetailsStride * i, 4);
        if (kept < 0) kept = 0;
        if (kept > 64) kept = 64;
        text += "{ \"name\":\"";
        AppendEscaped(text, nameOf(e.user));
        // The first quote closes the name opened above. With two 11-character numbers the text is
        // 44 characters long, which fits into number.
        std::snprintf(number, sizeof number, "\" , \"score\":%d , \"rank\":%d", e.score, e.globalRank);
        text += number;
        if (kept > 0) {
            // Base64 turns 3 bytes into 4 characters: 256 bytes need 86 groups, so 344 characters
            // and the NUL.
            char data[4 * ((256 + 2) / 3) + 1];
            Base64_Encode(buffer + kDetailsOffset + kDetailsStride * i + 4, 4 * kept, data);
            text += ", \"data\":\"";
            text += data;
            text += "\" }";
        } else {
            text += " }";
        }
        // The last entry gets no comma, since JSON does not allow one before the closing bracket.
        // With no entries the list is simply empty.
        text += i + 1 < count ? ",\n" : "\n";
    }
    text += "]}";
    return text;
}

void Steam_Leaderboards_Init() {
    g_boards = new SteamLeaderboardRecord[64];
    g_boardCapacity = 64;
    g_boardCount = 0;
}

void Steam_Leaderboards_Shutdown() {
    delete[] g_boards;
    g_boards = nullptr;
    g_boardCount = g_boardCapacity = 0;
    // Requests still waiting for a board are freed here without an event.
    while (g_queue) {
        QueuedLeaderboardRequest* q = g_queue;
        g_queue = q->next;
        FreeRequest(q);
    }
}

// True means that the handle was written; on false it is left untouched. The first request for a
// name starts the find, and later ones return false until it ends. After a failed find the record
// is gone, so the next request tries again.
bool Steam_FindLeaderboard(const char* name, uint64_t* handle) {
    if (SteamLeaderboardRecord* r = FindRecord(name)) {
        if (r->found) *handle = r->handle;
        return r->found != 0;
    }
    AppendRecord(name);
    StartFind(name, false, 0, 0);
    return false;
}

bool Steam_FindOrCreateLeaderboard(const char* name, int sortMethod, int displayType, uint64_t* handle) {
    if (SteamLeaderboardRecord* r = FindRecord(name)) {
        if (r->found) {
            *handle = r->handle;
            return true;
        }
        // Stops a second create call for the same name. A record left by a plain find does not
        // stop the first one, because that find would not create the board.
        if (r->createPending) return false;
        r->createPending = 1;
    } else {
        AppendRecord(name)->createPending = 1;
    }
    StartFind(name, true, sortMethod, displayType);
    return false;
}

// Without the stats interface the board operations answer their builtins'
// off value.
int Steam_CreateLeaderboard(const char* name, int sortMethod, int displayType) {
    if (!Stats()) return -1;
    if (!LoggedOn()) {
        MainConsole->Output("Create leaderboard failed: must be logged on\n");
        return 0;
    }
    uint64_t handle = 0;
    // The answer 1 says that the request was accepted, not that the board exists, so the handle is
    // not used.
    Steam_FindOrCreateLeaderboard(name, sortMethod, displayType, &handle);
    return 1;
}

int Steam_UploadScore(const char* name, int bufferIndex, bool forceUpdate, int32_t score) {
    if (!Stats()) return -1;
    if (!LoggedOn()) {
        MainConsole->Output("Upload score failed: must be logged on\n");
        return -1;
    }
    int32_t details[64] = {};
    int detailsCount = 0;
    if (bufferIndex >= 0) {
        IBuffer* buffer = GetIBuffer(bufferIndex);
        if (!buffer) {
            MainConsole->Output("buffer index %d does not exist - no data will be uploaded\n", bufferIndex);
        } else {
            // Takes the bytes written so far, up to the cursor, and not the whole buffer; the
            // cursor is limited to the buffer's size.
            int n = buffer->cursor;
            if (n > buffer->size) n = buffer->size;
            if (n >= 1 && buffer->data) {
                if (n > 256) {
                    MainConsole->Output(
                        "steam_upload_score_buffer: requested upload of %d bytes was truncated to max of 256 bytes\n", n);
                    n = 256;
                }
                std::memcpy(details, buffer->data, static_cast<size_t>(n));
                // Rounds up to whole int32 values: 5 bytes give (5 + 3) / 4 = 2 values, whose last
                // 3 bytes are zero because details starts zeroed.
                detailsCount = (n + 3) / 4;
            }
        }
    }
    // The library's upload methods: 1 keeps the player's best score, 2 replaces it regardless.
    const int method = forceUpdate ? 2 : 1;
    // Drawn before the path is chosen, so a direct and a queued upload both report under the id
    // returned here.
    const int32_t postId = g_nextPostId++;
    uint64_t handle = 0;
    if (Steam_FindLeaderboard(name, &handle)) {
        Upload(handle, method, score, detailsCount ? details : nullptr, detailsCount, postId);
    } else {
        auto* q = new QueuedLeaderboardRequest();
        CopyName(q->name, name);
        q->isUpload = 1;
        q->score = score;
        q->postId = postId;
        q->method = method;
        if (detailsCount) {
            // Copied to the heap because the local array ends with this function, while the queued
            // request lives on.
            q->details = new int32_t[detailsCount];
            std::memcpy(q->details, details, sizeof(int32_t) * detailsCount);
            q->detailsCount = detailsCount;
        }
        // The find started above cannot have ended yet: its result is delivered by RunCallbacks in
        // a later Steam_Update, when this request is already linked.
        q->next = g_queue;
        g_queue = q;
    }
    return postId;
}

int Steam_DownloadScores(const char* name, int requestType, int rangeStart, int rangeEnd) {
    if (!Stats()) return -1;
    if (!LoggedOn()) {
        MainConsole->Output("Download scores failed: must be logged on\n");
        return -1;
    }
    // Sized for the full layout, which the result handler checks before it writes.
    // DownloadComplete builds the event once the entry is complete.
    auto* entry = new HTTP_REQ_CONTEXT(nullptr, kSteamDownloadBufferSize, DownloadComplete, nullptr, nullptr, false);
    const int32_t requestId = entry->requestId;
    uint64_t handle = 0;
    if (Steam_FindLeaderboard(name, &handle)) {
        Download(handle, requestType, rangeStart, rangeEnd, requestId);
    } else {
        auto* q = new QueuedLeaderboardRequest();
        CopyName(q->name, name);
        q->requestType = requestType;
        q->rangeStart = rangeStart;
        q->rangeEnd = rangeEnd;
        // Lets SendQueued pass on the request id, and lets DropQueued fail the request when the
        // board does not exist.
        q->entry = entry;
        q->next = g_queue;
        g_queue = q;
    }
    return requestId;
}
