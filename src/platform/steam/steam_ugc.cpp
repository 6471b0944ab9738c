// Workshop items: creating and updating them, subscriptions, installed
// items (whose folders the game may then read), shared-content downloads and
// queries. Results reach the game as asynchronous event 69.
#include <cstdio>
#include <cstring>
#include <vector>

#include "data/async_requests.h"
#include "data/data.h"
#include "foundation/console.h"
#include "foundation/file_utils.h"
#include "foundation/memory_manager.h"
#include "platform/steam/steam_layer.h"

namespace {

constexpr int kAsyncEventSteam = 69;
// Bits of Steam's item state. Several can be set at once, so they are tested with & and not
// compared: 12 is an installed item (4) that needs an update (8).
constexpr uint32_t kStateLegacy = 2, kStateInstalled = 4, kStateNeedsUpdate = 8, kStateDownloading = 16,
                   kStateDownloadPending = 32;

// Fetched on each use and null without Steam or its UGC interface, so callers test it before doing
// anything else.
ISteamUGC* Ugc() { return g_SteamInterfaces ? g_SteamInterfaces->ugc : nullptr; }

// The notifications compare this with the app in their record, and the simpler query functions use
// it as the consumer app.
uint32_t AppId() {
    ISteamUtils* utils = g_SteamInterfaces ? g_SteamInterfaces->utils : nullptr;
    return utils ? utils->GetAppID() : 0;
}

// The full 64-bit id. Its low 32 bits are the account id, which is the part user queries take.
uint64_t SteamId() {
    ISteamUser* user = g_SteamInterfaces ? g_SteamInterfaces->user : nullptr;
    return user ? user->GetSteamID() : 0;
}

// An installed item's folder joins the allowed paths. It ends in '/' so that
// item 1's folder does not also allow item 12's.
void AllowFolder(const char* installPath, uint32_t state) {
    // A legacy item is installed as a single file, so its directory is taken; for other items the
    // install path is already the folder. Both branches yield text that is freed below.
    char* folder = (state & kStateLegacy) ? FileName_GetDirectory(installPath) : MemoryManager_CopyText(installPath);
    if (!folder) return;
    std::string path = folder;
    ZV_FREE(folder);
    if (path.empty()) return;
    if (path.back() != '/') path += '/';
    // Tested after the slash is added, so that the test and the new entry use the same text. An
    // item seen again, for instance at init and then in an install query, is not added twice.
    if (LoadSave_IsAllowedFolder(path.c_str())) return;
    MainConsole->Output("Adding Workshop Item to whitelist: %s\n", path.c_str());
    LoadSave_AddAllowedPath(path.c_str(), true, true);
}

// Allows the folder of one item. An item that is not on disk yet has no install info and is passed
// over; its install notification calls this again later.
void AllowItem(uint64_t id) {
    ISteamUGC* u = Ugc();
    if (!u) return;
    uint32_t state = u->GetItemState(id);
    uint64_t size = 0;
    uint32_t stamp = 0;
    char folder[1024] = {};
    if (!u->GetItemInstallInfo(id, &size, folder, sizeof folder, &stamp)) return;
    // Keeps the text terminated even if the path filled the whole buffer.
    folder[sizeof folder - 1] = 0;
    AllowFolder(folder, state);
}

int32_t NewMap() { return CreateDsMap(0); }

// Writes one item's details into a map, for both the single-item event and the rows of a query.
// Ids and file handles go in as 64-bit integers because a double is exact only up to 2^53; the
// smaller numbers go in as doubles.
void AddDetails(int32_t map, const SteamUGCDetails_t& d) {
    // The record's texts are fixed arrays, so the length search stops at the array's end even when
    // no zero is found.
    auto text = [](const char* t, size_t n) { return std::string(t, strnlen(t, n)); };
    DsMapAddInt64(map, "published_file_id", static_cast<int64_t>(d.publishedFile));
    DsMapAddDouble(map, "result", d.result);
    DsMapAddDouble(map, "file_type", d.fileType);
    DsMapAddDouble(map, "creator_app_id", d.creatorApp);
    DsMapAddDouble(map, "consumer_app_id", d.consumerApp);
    DsMapAddString(map, "title", text(d.title, sizeof d.title).c_str());
    DsMapAddString(map, "description", text(d.description, sizeof d.description).c_str());
    DsMapAddInt64(map, "steam_id_owner", static_cast<int64_t>(d.owner));
    DsMapAddDouble(map, "time_created", d.timeCreated);
    DsMapAddDouble(map, "time_updated", d.timeUpdated);
    DsMapAddDouble(map, "time_added_to_user_list", d.timeAddedToUserList);
    DsMapAddDouble(map, "visibility", d.visibility);
    DsMapAddDouble(map, "banned", d.banned);
    DsMapAddDouble(map, "accepted_for_use", d.acceptedForUse);
    DsMapAddDouble(map, "tags_truncated", d.tagsTruncated);
    DsMapAddString(map, "tags", text(d.tags, sizeof d.tags).c_str());
    DsMapAddInt64(map, "handle_file", static_cast<int64_t>(d.file));
    DsMapAddInt64(map, "handle_preview_file", static_cast<int64_t>(d.previewFile));
    DsMapAddString(map, "filename", text(d.fileName, sizeof d.fileName).c_str());
    DsMapAddDouble(map, "file_size", d.fileSize);
    DsMapAddDouble(map, "preview_file_size", d.previewFileSize);
    DsMapAddString(map, "url", text(d.url, sizeof d.url).c_str());
    DsMapAddDouble(map, "votes_up", d.votesUp);
    DsMapAddDouble(map, "votes_down", d.votesDown);
    DsMapAddDouble(map, "score", d.score);
    DsMapAddDouble(map, "num_children", d.numChildren);
    // The cast keeps the low 32 bits, which are the account number: an owner of 0x100000005 gives
    // 5.
    DsMapAddDouble(map, "account_id_owner", static_cast<uint32_t>(d.owner));
}

// One handler per request; it posts the event and deletes itself.
class UgcHandler : public SteamCallbackBase {
public:
    // The number and the size must belong to the same record type, the one the subclass casts to
    // in Fill.
    UgcHandler(int number, int size, int32_t requestId) : m_size(size), m_requestId(requestId) {
        callbackNumber = number;
    }
    int RecordSize() const override { return m_size; }
    void Run(void* record) override { RunResult(record, false, m_call); }
    // Builds the event in a fixed order: the request id, then the subclass's fields, then the
    // post. The id is the one the starting function returned to the game, which can use it to
    // match the event to its request.
    void RunResult(void* record, bool ioFailure, SteamAPICall_t) override {
        int32_t map = NewMap();
        DsMapAddDouble(map, "id", m_requestId);
        Fill(map, record, ioFailure);
        PostAsyncEvent(map, kAsyncEventSteam);
        // Steam must drop its pointer before the object goes away. Nothing may use the members
        // after the delete.
        if (g_SteamFlat.UnregisterCallResult) g_SteamFlat.UnregisterCallResult(this, m_call);
        delete this;
    }
    // Registers for the call; a call of 0 brings no result, so no handler.
    static void Start(UgcHandler* handler, SteamAPICall_t call) {
        if (call == 0) {
            delete handler;
            return;
        }
        // Stored before registering, because RunResult unregisters with this value. From here on
        // the handler owns itself and is freed by its result.
        handler->m_call = call;
        if (g_SteamFlat.RegisterCallResult) g_SteamFlat.RegisterCallResult(handler, call);
    }

protected:
    // Adds the fields of one event type, including "event_type". It runs before the event is
    // posted, and the overrides report result 0 when ioFailure is set.
    virtual void Fill(int32_t map, void* record, bool ioFailure) = 0;

private:
    int m_size;
    int32_t m_requestId;
    SteamAPICall_t m_call = 0;
};

class CCreateItemResultHandler : public UgcHandler {
public:
    explicit CCreateItemResultHandler(int32_t id) : UgcHandler(kCreateItemResult, sizeof(CreateItemResult_t), id) {}
    void Fill(int32_t map, void* record, bool io) override {
        auto* r = static_cast<CreateItemResult_t*>(record);
        DsMapAddString(map, "event_type", "ugc_create_item");
        // 0 stands for an I/O failure; Steam's own success code is 1.
        DsMapAddDouble(map, "result", io ? 0 : r->result);
        // Set by Steam when the user still has to accept the Workshop legal agreement.
        DsMapAddDouble(map, "legal_agreement_required", r->legalAgreementRequired ? 1 : 0);
        DsMapAddInt64(map, "published_file_id", static_cast<int64_t>(r->publishedFile));
    }
};

// Reports the end of a submitted update. The event names no item, so the game has to match it by
// request id.
class CSubmitItemUpdateResultHandler : public UgcHandler {
public:
    explicit CSubmitItemUpdateResultHandler(int32_t id)
        : UgcHandler(kSubmitItemUpdateResult, sizeof(SubmitItemUpdateResult_t), id) {}
    void Fill(int32_t map, void* record, bool io) override {
        auto* r = static_cast<SubmitItemUpdateResult_t*>(record);
        DsMapAddString(map, "event_type", "ugc_update_item");
        DsMapAddDouble(map, "result", io ? 0 : r->result);
        DsMapAddDouble(map, "legal_agreement_required", r->legalAgreementRequired ? 1 : 0);
    }
};

// Serves both directions. The flag chooses the callback number and the event name, while the
// record has the same layout for both.
class CSubscriptionResultHandler : public UgcHandler {
public:
    CSubscriptionResultHandler(int32_t id, bool subscribe)
        : UgcHandler(subscribe ? kRemoteStorageSubscribeResult : kRemoteStorageUnsubscribeResult,
                     sizeof(SubscriptionResult_t), id),
          m_subscribe(subscribe) {}
    void Fill(int32_t map, void* record, bool io) override {
        auto* r = static_cast<SubscriptionResult_t*>(record);
        DsMapAddString(map, "event_type", m_subscribe ? "ugc_subscribe_item" : "ugc_unsubscribe_item");
        DsMapAddDouble(map, "result", io ? 0 : r->result);
        DsMapAddInt64(map, "published_file_id", static_cast<int64_t>(r->publishedFile));
    }

private:
    bool m_subscribe;
};

class CRequestUGCDetailsResultHandler : public UgcHandler {
public:
    explicit CRequestUGCDetailsResultHandler(int32_t id)
        : UgcHandler(kUGCRequestDetailsResult, sizeof(SteamUGCRequestUGCDetailsResult_t), id) {}
    void Fill(int32_t map, void* record, bool io) override {
        auto* r = static_cast<SteamUGCRequestUGCDetailsResult_t*>(record);
        // Replacing the code with 0 on an I/O failure also keeps the details out of the map, since
        // they are added only for result 1.
        const int32_t result = io ? 0 : r->details.result;
        DsMapAddString(map, "event_type", "ugc_item_details");
        DsMapAddDouble(map, "result", result);
        // Tells whether the answer came from Steam's cache instead of its servers.
        DsMapAddDouble(map, "cached_data", r->cachedData);
        if (result == 1) AddDetails(map, r->details);
    }
};

// Turns a finished query into one event map, with a list holding one map per item found, and then
// releases the query. A query handle therefore serves for one send.
class CQueryUGCResultHandler : public UgcHandler {
public:
    explicit CQueryUGCResultHandler(int32_t id) : UgcHandler(kUGCQueryCompleted, sizeof(SteamUGCQueryCompleted_t), id) {}
    void Fill(int32_t map, void* record, bool io) override {
        auto* r = static_cast<SteamUGCQueryCompleted_t*>(record);
        const int32_t result = io ? 0 : r->result;
        DsMapAddString(map, "event_type", "ugc_query");
        DsMapAddDouble(map, "result", result);
        DsMapAddDouble(map, "num_results", r->numReturned);
        DsMapAddDouble(map, "total_matching", r->totalMatching);
        DsMapAddInt64(map, "ugc_query_handle", static_cast<int64_t>(r->query));
        DsMapAddDouble(map, "cached_data", r->cachedData);
        ISteamUGC* u = Ugc();
        // The "results_list" key exists only when the query succeeded and returned at least one
        // row, so the game has to check for it.
        if (result == 1 && r->numReturned > 0 && u) {
            int32_t list = DsList_Create();
            // The list hangs off the event map and each entry off the list, so the whole result
            // can be reached from the one map that is posted.
            DsMap_AddList(map, "results_list", list);
            for (uint32_t i = 0; i < r->numReturned; ++i) {
                // A new record for every row, so no field carries over from the row before.
                SteamUGCDetails_t* d = new SteamUGCDetails_t();
                // A row that cannot be read is skipped, which can leave the list shorter than
                // "num_results".
                if (u->GetQueryUGCResult(r->query, i, d)) {
                    int32_t entry = NewMap();
                    AddDetails(entry, *d);
                    DsList_AddMap(list, entry);
                }
                delete d;
            }
        }
        // Must follow the loop, because the rows are read through this handle. It also runs when
        // the query failed, as Steam holds the query's memory until the release.
        if (u) u->ReleaseQueryUGCRequest(r->query);
    }
};

class CUGCDownloadResultHandler : public UgcHandler {
public:
    CUGCDownloadResultHandler(int32_t id, const char* destination)
        : UgcHandler(kRemoteStorageDownloadUGCResult, sizeof(RemoteStorageDownloadUGCResult_t), id) {
        // Copied because the caller's text may be gone when the download ends. A name longer than
        // 1023 characters is cut, and the copy is always terminated.
        std::snprintf(m_destination, sizeof m_destination, "%s", destination);
    }
    void Fill(int32_t map, void* record, bool io) override {
        auto* r = static_cast<RemoteStorageDownloadUGCResult_t*>(record);
        DsMapAddString(map, "event_type", "ugc_download");
        DsMapAddDouble(map, "result", io ? 0 : r->result);
        DsMapAddString(map, "original_filename", std::string(r->fileName, strnlen(r->fileName, sizeof r->fileName)).c_str());
        // This is the name the game gave, not the mapped path that Steam wrote to.
        DsMapAddString(map, "dest_filename", m_destination);
        DsMapAddInt64(map, "ugc_handle", static_cast<int64_t>(r->content));
    }

private:
    char m_destination[1024];
};

// The three notifications.
class UgcNotification : public SteamCallbackBase {
public:
    // Not tied to a request: these objects live from init to shutdown, can fire many times, and
    // their events carry no "id" key.
    UgcNotification(int number, int size) : m_size(size) { callbackNumber = number; }
    int RecordSize() const override { return m_size; }
    void RunResult(void* record, bool, SteamAPICall_t) override { Run(record); }
    void Run(void* record) override {
        uint64_t id = 0;
        const char* type = nullptr;
        // The callback number decides which record type the pointer is cast to, so it must match
        // the number the object was registered with.
        if (callbackNumber == kItemInstalled) {
            auto* r = static_cast<ItemInstalled_t*>(record);
            // Items that belong to another app are dropped without an event.
            if (r->app != AppId()) return;
            id = r->publishedFile;
            MainConsole->Output("SteamUGC - an item was installed (%x)\n", static_cast<unsigned>(id));
            // Done before the event is posted, so the item's files are already readable when the
            // game handles it.
            AllowItem(id);
            type = "ugc_item_installed";
        } else {
            // Subscribing and unsubscribing share one record layout; only the callback number
            // tells them apart.
            auto* r = static_cast<PublishedFileSubscription_t*>(record);
            if (r->app != AppId()) return;
            id = r->publishedFile;
            const bool subscribed = callbackNumber == kPublishedFileSubscribed;
            MainConsole->Output(subscribed ? "Steam UGC - an item was subscribed (%ld)\n"
                                           : "Steam UGC - an item was unsubscribed (%ld)\n",
                                static_cast<long>(id));
            type = subscribed ? "ugc_item_subscribed" : "ugc_item_unsubscribed";
        }
        int32_t map = NewMap();
        DsMapAddString(map, "event_type", type);
        DsMapAddInt64(map, "published_file_id", static_cast<int64_t>(id));
        PostAsyncEvent(map, kAsyncEventSteam);
    }

private:
    int m_size;
};

// Filled by Steam_UGC_Init and set back to null by Steam_UGC_Shutdown.
UgcNotification* g_notifications[3] = {};

// A local path for a content folder or preview file: the save area first,
// then the bundle. Null when neither exists.
char* FindLocal(const char* name, bool folder) {
    // Folders are tested by their mapped path, files by the game's own name. The caller frees the
    // path that is returned; a rejected one is freed here.
    char* save = LoadSave_SavePath(name);
    if (save && (folder ? Directory_Exists(save) : LoadSave_SaveFileExists(name))) return save;
    ZV_FREE(save);
    char* bundle = LoadSave_BundlePath(name);
    if (bundle && (folder ? Directory_Exists(bundle) : LoadSave_BundleFileExists(name))) return bundle;
    ZV_FREE(bundle);
    return nullptr;
}

}  // namespace

// Registers the notifications, then allows the folders of subscribed items already on disk. Those
// were installed before this run, so no install notification will come for them.
void Steam_UGC_Init() {
    g_notifications[0] = new UgcNotification(kPublishedFileSubscribed, sizeof(PublishedFileSubscription_t));
    g_notifications[1] = new UgcNotification(kPublishedFileUnsubscribed, sizeof(PublishedFileSubscription_t));
    g_notifications[2] = new UgcNotification(kItemInstalled, sizeof(ItemInstalled_t));
    if (g_SteamFlat.RegisterCallback)
        for (UgcNotification* n : g_notifications) g_SteamFlat.RegisterCallback(n, n->callbackNumber);
    ISteamUser* user = g_SteamInterfaces ? g_SteamInterfaces->user : nullptr;
    if (user && user->BLoggedOn())
        MainConsole->Output("Logged in steam user id %ld\n", static_cast<long>(user->GetSteamID()));
    ISteamUGC* u = Ugc();
    if (!u) {
        MainConsole->Output("SteamUGC is NULL, stopping init\n");
        return;
    }
    uint32_t n = u->GetNumSubscribedItems();
    MainConsole->Output("Found %d subscribed items\n", static_cast<int>(n));
    if (n == 0) return;
    std::vector<uint64_t> ids(n);
    uint32_t got = u->GetSubscribedItems(ids.data(), n);
    // The count may change between the two calls. If Steam first says 5 and then 7, the cap keeps
    // the loop inside the 5 slots that were allocated.
    if (got > n) got = n;
    for (uint32_t i = 0; i < got; ++i) AllowItem(ids[i]);
}

// Each object is unregistered before it is deleted, because Steam still holds its pointer.
void Steam_UGC_Shutdown() {
    for (UgcNotification*& n : g_notifications) {
        if (n && g_SteamFlat.UnregisterCallback) g_SteamFlat.UnregisterCallback(n);
        delete n;
        n = nullptr;
    }
}

// Shows the pattern the asynchronous requests here follow: take a request id, make the Steam call,
// give both to a handler through Start and return the id. -1 means that no request was made.
double Steam_UGC_CreateItem(uint32_t app, int fileType) {
    ISteamUGC* u = Ugc();
    if (!u) return -1;
    const int32_t id = Async_NextRequestId();
    UgcHandler::Start(new CCreateItemResultHandler(id), u->CreateItem(app, fileType));
    return id;
}

// Opens an update. The handle is what the setters, the submit and the progress query take; it is
// left untouched when this returns false.
bool Steam_UGC_StartItemUpdate(uint32_t app, uint64_t id, uint64_t* handle) {
    ISteamUGC* u = Ugc();
    if (!u) return false;
    *handle = u->StartItemUpdate(app, id);
    return true;
}

// which picks the field: 0 title, 1 description, 2 content folder, anything else the preview file.
// Steam gathers the changes under the update handle and uploads them only after
// Steam_UGC_SubmitItemUpdate.
double Steam_UGC_SetItemText(int which, uint64_t update, const char* text) {
    ISteamUGC* u = Ugc();
    if (!u) return -1;
    bool ok = false;
    switch (which) {
        case 0:
            ok = u->SetItemTitle(update, text);
            break;
        case 1:
            ok = u->SetItemDescription(update, text);
            break;
        case 2: {
            // Steam wants a full path on disk, so the game's name is looked up first. A folder
            // that is not found answers 0 and leaves the update unchanged.
            char* path = FindLocal(text, true);
            if (!path) {
                MainConsole->Output("ERROR:failed to find content directory %s\n", text);
                return 0;
            }
            MainConsole->Output("Found content directory: %s\n", path);
            ok = u->SetItemContent(update, path);
            MainConsole->Output("SetItemContent result=%d\n", ok ? 1 : 0);
            ZV_FREE(path);
            break;
        }
        default: {
            // Same steps as for the content folder, but the name must be that of a file.
            char* path = FindLocal(text, false);
            if (!path) {
                MainConsole->Output("ERROR:failed to find preview file %s\n", text);
                return 0;
            }
            MainConsole->Output("found preview file: %s\n", path);
            ok = u->SetItemPreview(update, path);
            MainConsole->Output("SetItemPreview result=%d\n", ok ? 1 : 0);
            ZV_FREE(path);
            break;
        }
    }
    return ok ? 1 : 0;
}

// -1 means no UGC interface, 0 that Steam refused the value and 1 that it took it.
double Steam_UGC_SetItemVisibility(uint64_t update, int visibility) {
    ISteamUGC* u = Ugc();
    return u ? (u->SetItemVisibility(update, visibility) ? 1 : 0) : -1;
}

double Steam_UGC_SetItemTags(uint64_t update, const std::vector<const char*>& tags) {
    ISteamUGC* u = Ugc();
    if (!u) return -1;
    // Answers without calling Steam, so an empty list cannot be used to clear an item's tags.
    if (tags.empty()) return 0;
    return u->SetItemTags(update, tags.data(), static_cast<int>(tags.size())) ? 1 : 0;
}

// Ends the series of setter calls and starts the upload. While it runs,
// Steam_UGC_GetItemUpdateProgress can be polled with the same handle.
double Steam_UGC_SubmitItemUpdate(uint64_t update, const char* note) {
    ISteamUGC* u = Ugc();
    if (!u) return -1;
    const int32_t id = Async_NextRequestId();
    UgcHandler::Start(new CSubmitItemUpdateResultHandler(id), u->SubmitItemUpdate(update, note));
    return id;
}

// Answers at once instead of through an event. A negative map id skips the details, and the return
// value is 1 either way.
double Steam_UGC_GetItemUpdateProgress(uint64_t update, int32_t map) {
    ISteamUGC* u = Ugc();
    if (!u) return -1;
    // Indexed by Steam's status number, so the order of the names must follow that enumeration.
    static const char* const kStatus[] = {"Invalid", "PreparingConfig", "PreparingContent",
                                          "UploadingContent", "UploadingPreviewFile", "CommittingChanges"};
    uint64_t processed = 0, total = 0;
    int status = u->GetItemUpdateProgress(update, &processed, &total);
    if (map >= 0) {
        // Clearing first keeps keys from an earlier poll out of this one.
        DsMap_Clear(map);
        DsMap_AddReal(map, "status_code", status);
        // Status 3 gives "UploadingContent". A value outside 0 to 5 gives "unknown", so the table
        // is not read past its ends.
        DsMap_AddString(map, "status_string", status >= 0 && status <= 5 ? kStatus[status] : "unknown");
        DsMap_AddReal(map, "bytes_processed", static_cast<double>(processed));
        DsMap_AddReal(map, "bytes_total", static_cast<double>(total));
    }
    return 1;
}

double Steam_UGC_Subscription(uint64_t item, bool subscribe) {
    ISteamUGC* u = Ugc();
    if (!u) return -1;
    const int32_t id = Async_NextRequestId();
    // The same flag goes to the handler and to the choice of call. If the two differed, the
    // handler would carry the callback number of the wrong result.
    UgcHandler::Start(new CSubscriptionResultHandler(id, subscribe),
                      subscribe ? u->SubscribeItem(item) : u->UnsubscribeItem(item));
    return id;
}

double Steam_UGC_NumSubscribedItems() {
    ISteamUGC* u = Ugc();
    return u ? static_cast<double>(u->GetNumSubscribedItems()) : -1.0;
}

double Steam_UGC_GetSubscribedItems(int32_t list) {
    ISteamUGC* u = Ugc();
    if (!u) return -1;
    if (list < 0) return 0;
    uint32_t n = u->GetNumSubscribedItems();
    // Cleared before the count is tested, so a user without subscriptions gets an empty list and
    // not the previous ids.
    DsList_Clear(list);
    if (n == 0) return 0;
    std::vector<uint64_t> ids(n);
    uint32_t got = u->GetSubscribedItems(ids.data(), n);
    // Steam's second answer may be larger than the first; only the slots allocated for n are read.
    if (got > n) got = n;
    for (uint32_t i = 0; i < got; ++i) DsList_AddInt64(list, static_cast<int64_t>(ids[i]));
    // The number of ids actually added, which can be smaller than the count asked for at the
    // start.
    return got;
}

// Reports where an item is installed and, on success, also allows its folder, so the game can open
// the files it was just told about.
double Steam_UGC_GetItemInstallInfo(uint64_t item, int32_t map) {
    ISteamUGC* u = Ugc();
    if (!u) return -1;
    uint32_t state = u->GetItemState(item);
    uint64_t size = 0;
    uint32_t stamp = 0;
    char folder[512] = {};
    bool ok = u->GetItemInstallInfo(item, &size, folder, sizeof folder, &stamp);
    folder[sizeof folder - 1] = 0;
    if (map >= 0) {
        DsMap_Clear(map);
        // Without install info the map stays empty, so old values cannot be taken for this item's.
        if (ok) {
            DsMap_AddReal(map, "size_on_disk", static_cast<double>(size));
            DsMap_AddReal(map, "legacy_item", (state & kStateLegacy) ? 1 : 0);
            DsMap_AddString(map, "folder", folder);
        }
    }
    // Runs even when no map was given, so the call can serve just to open up the folder.
    if (ok) AllowFolder(folder, state);
    return ok ? 1 : 0;
}

// Mixes two sources: byte counts from the download info and flags from the item state. The flags
// are reported only when the download info was available.
double Steam_UGC_GetItemUpdateInfo(uint64_t item, int32_t map) {
    ISteamUGC* u = Ugc();
    if (!u) return -1;
    uint64_t downloaded = 0, total = 0;
    bool ok = u->GetItemDownloadInfo(item, &downloaded, &total);
    uint32_t state = u->GetItemState(item);
    if (map >= 0) {
        DsMap_Clear(map);
        if (ok) {
            // Each flag comes from its own bit. A state of 28 (16 + 8 + 4) reports downloading,
            // needing an update and installed as 1, and legacy and pending as 0.
            DsMap_AddReal(map, "needs_update", (state & kStateNeedsUpdate) ? 1 : 0);
            DsMap_AddReal(map, "is_downloading", (state & kStateDownloading) ? 1 : 0);
            DsMap_AddReal(map, "bytes_downloaded", static_cast<double>(downloaded));
            DsMap_AddReal(map, "bytes_total", static_cast<double>(total));
            DsMap_AddReal(map, "is_legacy", (state & kStateLegacy) ? 1 : 0);
            DsMap_AddReal(map, "is_download_pending", (state & kStateDownloadPending) ? 1 : 0);
            DsMap_AddReal(map, "is_installed", (state & kStateInstalled) ? 1 : 0);
        }
    }
    return ok ? 1 : 0;
}

// maxAge is the age in seconds up to which Steam may answer from its cache. The event's
// "cached_data" tells whether it did.
double Steam_UGC_RequestItemDetails(uint64_t item, uint32_t maxAge) {
    ISteamUGC* u = Ugc();
    if (!u) return -1;
    const int32_t id = Async_NextRequestId();
    UgcHandler::Start(new CRequestUGCDetailsResultHandler(id), u->RequestUGCDetails(item, maxAge));
    return id;
}

// Uses the remote storage interface, not the UGC one, so -1 here can mean missing storage or a
// destination that could not be mapped.
double Steam_UGC_Download(uint64_t content, const char* destination) {
    ISteamRemoteStorage* s = g_SteamInterfaces ? g_SteamInterfaces->remoteStorage : nullptr;
    if (!s) return -1;
    // The destination goes through the save-area mapping like every other
    // file name, so a game cannot write outside its save area this way.
    char* mapped = LoadSave_SavePath(destination);
    if (!mapped) {
        MainConsole->Output("steam_ugc_download: cannot write to %s\n", destination);
        return -1;
    }
    const int32_t id = Async_NextRequestId();
    // The handler gets the game's own name for the event, while Steam gets the mapped path. The
    // last 0 is the download priority, the most urgent one.
    UgcHandler::Start(new CUGCDownloadResultHandler(id, destination), s->UGCDownloadToLocation(content, mapped, 0));
    ZV_FREE(mapped);
    return id;
}

// Query over the current user's lists, with creator app 0 and this game as consumer. Like the
// other create functions it only makes the handle: settings are applied to it next, and
// Steam_UGC_SendQuery sends it.
bool Steam_UGC_CreateQueryUser(int listType, int matchType, int sortOrder, uint32_t page, uint64_t* query) {
    ISteamUGC* u = Ugc();
    if (!u) return false;
    *query = u->CreateQueryUserUGCRequest(static_cast<uint32_t>(SteamId()), listType, matchType, sortOrder, 0, AppId(),
                                          page);
    return true;
}

// Here the caller names the account and both apps, so the lists of another user or app can be
// queried.
bool Steam_UGC_CreateQueryUserEx(int listType, int matchType, int sortOrder, uint32_t page, uint32_t account,
                                 uint32_t creator, uint32_t consumer, uint64_t* query) {
    ISteamUGC* u = Ugc();
    if (!u) return false;
    *query = u->CreateQueryUserUGCRequest(account, listType, matchType, sortOrder, creator, consumer, page);
    return true;
}

// creator and consumer count only when ex is true. Otherwise they are ignored, and the query uses
// creator 0 and this game's app id.
bool Steam_UGC_CreateQueryAll(int queryType, int matchType, uint32_t page, bool ex, uint32_t creator,
                              uint32_t consumer, uint64_t* query) {
    ISteamUGC* u = Ugc();
    if (!u) return false;
    *query = ex ? u->CreateQueryAllUGCRequest(queryType, matchType, creator, consumer, page)
                : u->CreateQueryAllUGCRequest(queryType, matchType, 0, AppId(), page);
    return true;
}

// Changes one setting of a query that has not been sent yet. Settings 0, 2, 4 and 5 read text and
// the others read number; the on/off ones, 1, 6 and 7, take any nonzero number as on.
double Steam_UGC_QuerySetting(int which, uint64_t query, const char* text, int64_t number) {
    ISteamUGC* u = Ugc();
    if (!u) return -1;
    bool ok = false;
    switch (which) {
        case 0: ok = u->SetCloudFileNameFilter(query, text); break;
        case 1: ok = u->SetMatchAnyTag(query, number != 0); break;
        case 2: ok = u->SetSearchText(query, text); break;
        case 3: ok = u->SetRankedByTrendDays(query, static_cast<uint32_t>(number)); break;
        case 4: ok = u->AddRequiredTag(query, text); break;
        case 5: ok = u->AddExcludedTag(query, text); break;
        case 6: ok = u->SetReturnLongDescription(query, number != 0); break;
        case 7: ok = u->SetReturnTotalOnly(query, number != 0); break;
        // Every other value of which lands here, where number is the greatest age in seconds of a
        // cached answer.
        default: ok = u->SetAllowCachedResponse(query, static_cast<uint32_t>(number)); break;
    }
    return ok ? 1 : 0;
}

// The result handler releases the query once its rows are read, so the game must create a new one
// for the next page.
double Steam_UGC_SendQuery(uint64_t query) {
    ISteamUGC* u = Ugc();
    if (!u) return -1;
    const int32_t id = Async_NextRequestId();
    UgcHandler::Start(new CQueryUGCResultHandler(id), u->SendQueryUGCRequest(query));
    return id;
}
