// Cloud files, sharing a cloud file, publishing to the workshop, and the
// screenshot hook. Sharing and publishing report to the console only.
#include <cstdio>
#include <cstring>

#include "foundation/console.h"
#include "foundation/file_utils.h"
#include "foundation/memory_manager.h"
#include "platform/steam/steam_layer.h"

namespace {

// Looked up afresh on each use. When the interface table or its storage entry is missing, callers
// get null and take their own off path.
ISteamRemoteStorage* Storage() { return g_SteamInterfaces ? g_SteamInterfaces->remoteStorage : nullptr; }

// Also false when the user interface is absent, so sharing and publishing are refused then as
// well.
bool LoggedOn() {
    ISteamUser* user = g_SteamInterfaces ? g_SteamInterfaces->user : nullptr;
    return user && user->BLoggedOn();
}

// Gives 0 without the utils interface. SendPublish passes the value on as the app the item is for.
uint32_t AppId() {
    ISteamUtils* utils = g_SteamInterfaces ? g_SteamInterfaces->utils : nullptr;
    return utils ? utils->GetAppID() : 0;
}

// A local file: the save area first, then the bundle. Null when in neither.
char* LocalPath(const char* name) {
    // A name found in both places resolves to the save copy, so a saved file hides the bundled
    // one. Either way the caller owns the returned text and releases it with ZV_FREE.
    if (LoadSave_SaveFileExists(name)) return LoadSave_SavePath(name);
    if (LoadSave_BundleFileExists(name)) return LoadSave_BundlePath(name);
    return nullptr;
}

// Publishing state.
bool g_publishing = false;
// Share results the current publish still waits for. Steam_PublishWorkshopFile counts up as shares
// start, CFileShareResultHandler counts down, and the result that reaches 0 decides whether the
// publish goes ahead.
int g_sharesPending = 0;
// Set by a failed share and cleared only when the next publish starts, so a later success cannot
// hide an earlier failure.
bool g_shareFailed = false;
// Owned copies, because PublishWorkshopFile is called from a share result, when the caller's own
// pointers may be gone. They stay until the next publish or shutdown.
char* g_publishTexts[4] = {};  // file, preview, title, description

// Nulling each slot after the free matters because this runs at every publish and again at
// shutdown.
void FreePublishTexts() {
    for (char*& t : g_publishTexts) {
        ZV_FREE(t);
        t = nullptr;
    }
}

// Receives the outcome of the publish call. One object lives from init to shutdown and is bound to
// each publish in turn, unlike the share handlers, which are made per call and delete themselves.
class PublishResultHandler : public SteamCallbackBase {
public:
    PublishResultHandler() { callbackNumber = kRemoteStoragePublishFileResult; }
    int RecordSize() const override { return sizeof(RemoteStoragePublishFileResult_t); }
    void Run(void* record) override { RunResult(record, false, m_call); }
    void RunResult(void* record, bool ioFailure, SteamAPICall_t) override {
        auto* r = static_cast<RemoteStoragePublishFileResult_t*>(record);
        // 1 is Steam's OK code, but it counts only when the call itself got through.
        if (r->result == 1 && !ioFailure)
            MainConsole->Output("workshop publish success\n");
        else
            MainConsole->Output("Error publishing to workshop - error code %d\n", r->result);
        // Success and failure both end the publish here, which lets the next one start. Clearing
        // m_call keeps a later Unbind from unregistering a call that was already answered.
        g_publishing = false;
        m_call = 0;
    }
    // Drops any earlier call first, so the handler waits for one call at a time. A call of 0
    // leaves it unbound.
    void Bind(SteamAPICall_t call) {
        Unbind();
        m_call = call;
        if (call && g_SteamFlat.RegisterCallResult) g_SteamFlat.RegisterCallResult(this, call);
    }
    void Unbind() {
        if (m_call && g_SteamFlat.UnregisterCallResult) g_SteamFlat.UnregisterCallResult(this, m_call);
        m_call = 0;
    }

private:
    // The call being waited for; 0 means none.
    SteamAPICall_t m_call = 0;
};

PublishResultHandler* g_publishHandler = nullptr;

// Second half of a publish, run from the last share result. Each path that will bring no publish
// result must clear g_publishing, or every later publish would be refused as already in progress.
void SendPublish() {
    ISteamRemoteStorage* s = Storage();
    if (!s || !g_publishHandler) {
        g_publishing = false;
        return;
    }
    auto text = [](int i) { return g_publishTexts[i] ? g_publishTexts[i] : ""; };
    // After the texts come visibility 0 (public), no tag list, and file type 0 (a community item).
    SteamAPICall_t call = s->PublishWorkshopFile(text(0), text(1), AppId(), text(2), text(3), 0, nullptr, 0);
    g_publishHandler->Bind(call);
    if (call == 0) g_publishing = false;
}

// One object per share, created by Share and deleted by its own result. A standalone share only
// reports to the console; a share made for a publish also updates the publishing state.
class CFileShareResultHandler : public SteamCallbackBase {
public:
    explicit CFileShareResultHandler(bool forPublish) : m_forPublish(forPublish) {
        callbackNumber = kRemoteStorageFileShareResult;
    }
    int RecordSize() const override { return sizeof(RemoteStorageFileShareResult_t); }
    void Run(void* record) override { RunResult(record, false, m_call); }
    void RunResult(void* record, bool ioFailure, SteamAPICall_t) override {
        auto* r = static_cast<RemoteStorageFileShareResult_t*>(record);
        if (!m_forPublish) {
            if (ioFailure)
                MainConsole->Output("File share failed : IO Failure\n");
            else if (r->result == 1)
                MainConsole->Output("File share success\n");
            else
                MainConsole->Output("File share failed with error: %d\n", r->result);
        } else {
            // The I/O flag is tested first, so the record's result is read only when the call got
            // through.
            if (ioFailure) {
                MainConsole->Output("File share failed: IO Failure\n");
                g_shareFailed = true;
            } else if (r->result != 1) {
                MainConsole->Output("File share failed with error: %d\n", r->result);
                g_shareFailed = true;
            } else {
                MainConsole->Output("File share success\n");
            }
            // With a file and a preview, the first result takes the count from 2 to 1 and stops
            // there. The second takes it to 0 and then either publishes or, if one of the two
            // failed, ends the publish.
            if (--g_sharesPending <= 0) {
                if (g_shareFailed)
                    g_publishing = false;
                else
                    SendPublish();
            }
        }
        // Must stay the last statement, since it deletes this object.
        Done();
    }
    void Register(SteamAPICall_t call) {
        m_call = call;
        if (g_SteamFlat.RegisterCallResult) g_SteamFlat.RegisterCallResult(this, call);
    }

private:
    // Unregisters before deleting, so Steam keeps no pointer to a freed object. It requires that
    // the handler was made with new.
    void Done() {
        if (g_SteamFlat.UnregisterCallResult) g_SteamFlat.UnregisterCallResult(this, m_call);
        delete this;
    }
    bool m_forPublish;
    SteamAPICall_t m_call = 0;
};

// Starts a share; false when the library gave no call (no result will come).
bool Share(const char* name, bool forPublish) {
    ISteamRemoteStorage* s = Storage();
    // A missing interface gives call 0 and so ends like a share Steam refused.
    SteamAPICall_t call = s ? s->FileShare(name) : 0;
    if (call == 0) return false;
    (new CFileShareResultHandler(forPublish))->Register(call);
    return true;
}

// Holds a screenshot request until the game asks for it. Several requests between two polls count
// as one, since Run only sets a flag.
class ScreenshotCallbacks : public SteamCallbackBase {
public:
    ScreenshotCallbacks() { callbackNumber = kScreenshotRequested; }
    int RecordSize() const override { return sizeof(ScreenshotRequested_t); }
    void Run(void*) override { requested = true; }
    void RunResult(void* record, bool, SteamAPICall_t) override { Run(record); }
    bool requested = false;
};

ScreenshotCallbacks* g_screenshots = nullptr;

}  // namespace

void Steam_RemoteStorage_Init() {
    // Needed before the first publish, because SendPublish gives up without a handler.
    g_publishHandler = new PublishResultHandler();
    g_publishing = false;
}

void Steam_RemoteStorage_Shutdown() {
    // Unbinding comes first, so a publish still under way does not report to a deleted handler.
    if (g_publishHandler) g_publishHandler->Unbind();
    delete g_publishHandler;
    g_publishHandler = nullptr;
    FreePublishTexts();
}

void Steam_Screenshots_Init() {
    g_screenshots = new ScreenshotCallbacks();
    if (g_SteamFlat.RegisterCallback) g_SteamFlat.RegisterCallback(g_screenshots, g_screenshots->callbackNumber);
    // Hooking makes Steam send a request to the game instead of capturing the screen itself. The
    // callback is registered beforehand so that such a request has a receiver.
    if (ISteamScreenshots* s = g_SteamInterfaces ? g_SteamInterfaces->screenshots : nullptr) s->HookScreenshots(true);
}

void Steam_Screenshots_Shutdown() {
    // Steam holds this pointer, so it must be unregistered before the delete.
    if (g_screenshots && g_SteamFlat.UnregisterCallback) g_SteamFlat.UnregisterCallback(g_screenshots);
    delete g_screenshots;
    g_screenshots = nullptr;
}

// Without the storage interface every operation answers its builtin's off
// value (-1, or no text for a read).
int Steam_IsCloudEnabledForApp() { return Storage() ? (Storage()->IsCloudEnabledForApp() ? 1 : 0) : -1; }
int Steam_IsCloudEnabledForAccount() { return Storage() ? (Storage()->IsCloudEnabledForAccount() ? 1 : 0) : -1; }
int Steam_FilePersisted(const char* name) { return Storage() ? (Storage()->FilePersisted(name) ? 1 : 0) : -1; }
int Steam_FileExists(const char* name) { return Storage() ? (Storage()->FileExists(name) ? 1 : 0) : -1; }
int Steam_FileDelete(const char* name) { return Storage() ? (Storage()->FileDelete(name) ? 1 : 0) : -1; }
int Steam_FileSize(const char* name) { return Storage() ? Storage()->GetFileSize(name) : -1; }

// A failed quota query answers -1 rather than whatever the outputs held.
double Steam_Quota(bool total) {
    uint64_t all = 0, available = 0;
    if (!Storage() || !Storage()->GetQuota(&all, &available)) return -1;
    return static_cast<double>(total ? all : available);
}

namespace {
// Common end of both write functions. They have already answered -1 for missing storage, so 0 from
// here means the write failed.
int Write(const char* name, const void* data, int32_t size) {
    ISteamRemoteStorage* s = Storage();
    if (!s) return 0;
    // Takes the old version out of the cloud but leaves it on disk, which frees its cloud quota
    // before the new content is written.
    s->FileForget(name);
    if (!s->FileWrite(name, data, size)) return 0;
    // All bits set means every platform, so the file syncs wherever the game runs.
    s->SetSyncPlatforms(name, 0xFFFFFFFFu);
    return 1;
}
}  // namespace

int Steam_FileWrite(const char* name, const char* text, int32_t size) {
    if (!Storage()) return -1;
    // Never past the text's own bytes, whatever size the game gives.
    const int32_t length = static_cast<int32_t>(std::strlen(text));
    // For a 5-byte text, a size of 100 writes 5 bytes and a size of -3 writes none.
    if (size > length) size = length;
    if (size < 0) size = 0;
    return Write(name, text, size);
}

int Steam_FileWriteFile(const char* name, const char* localName) {
    if (!Storage()) return -1;
    char* path = LocalPath(localName);
    if (!path) {
        MainConsole->Output("Failed to find local file %s\n", localName);
        return 0;
    }
    int64_t length = 0;
    char* bytes = File_ReadAll(path, &length);
    if (!bytes) {
        MainConsole->Output("ERROR!!! :: Failed to open file: %s\n", path);
        ZV_FREE(path);
        return 0;
    }
    // FileWrite takes a 32-bit size, so a file above 2147483647 bytes is refused with 0 instead of
    // having its length cut by the cast.
    int result = length <= INT32_MAX ? Write(name, bytes, static_cast<int32_t>(length)) : 0;
    ZV_FREE(bytes);
    ZV_FREE(path);
    return result;
}

// The caller owns the returned buffer. *size is set only on success; a missing, empty or partly
// read file gives null and leaves it alone.
char* Steam_FileRead(const char* name, int32_t* size) {
    ISteamRemoteStorage* s = Storage();
    if (!s) return nullptr;
    if (!s->FileExists(name)) {
        MainConsole->Output("File read failed: file does not exist\n");
        return nullptr;
    }
    int32_t n = s->GetFileSize(name);
    if (n <= 0) return nullptr;
    // One byte extra for the closing zero. Widening before the addition keeps the largest 32-bit
    // size from overflowing.
    char* bytes = static_cast<char*>(ZV_ALLOC(static_cast<uint64_t>(n) + 1, false));
    if (!bytes) return nullptr;
    if (s->FileRead(name, bytes, n) != n) {
        ZV_FREE(bytes);
        return nullptr;
    }
    // Lets the content be used as text; the size handed back does not count this byte.
    bytes[n] = 0;
    *size = n;
    return bytes;
}

// 1 means the checks passed and the share was requested. The outcome comes later, on the console.
int Steam_FileShare(const char* name) {
    ISteamRemoteStorage* s = Storage();
    if (!s) return -1;
    if (!LoggedOn()) {
        MainConsole->Output("File share failed: must be logged on\n");
        return 0;
    }
    if (!s->FileExists(name)) {
        MainConsole->Output("File share failed: \"%s\" does not exist, must write first\n", name);
        return 0;
    }
    MainConsole->Output("Uploading %s to cloud...\n", name);
    Share(name, false);
    return 1;
}

// First half of a publish: checks the request, shares the file and the optional preview, keeps the
// texts and returns. The last share result then calls SendPublish. Answers -1 without storage, 0
// when refused and 1 when accepted.
int Steam_PublishWorkshopFile(const char* file, const char* preview, const char* title, const char* description) {
    if (g_publishing) {
        MainConsole->Output("Workshop publish already in progress...\n");
        return 0;
    }
    ISteamRemoteStorage* s = Storage();
    if (!s) return -1;
    if (!s->FileExists(file)) {
        MainConsole->Output("Write file \"%s\" to remote storage first\n", file);
        return 0;
    }
    // An empty name means no preview. Null is not allowed, since the first character is read.
    if (preview[0] && !s->FileExists(preview)) {
        MainConsole->Output("Write file \"%s\" to remote storage first\n", preview);
        return 0;
    }
    if (!LoggedOn()) {
        MainConsole->Output("Workshop publish error - user must be logged on\n");
        return 0;
    }
    MainConsole->Output("workshop publish - uploading to cloud...\n");
    g_sharesPending = 0;
    g_shareFailed = false;
    // Only shares that started are counted, because only they bring a result. A file with a
    // preview gives 2, a file alone 1.
    if (Share(file, true)) ++g_sharesPending;
    if (preview[0] && Share(preview, true)) ++g_sharesPending;
    // Steam hands out call results when callbacks are dispatched, not from inside FileShare, so
    // the state set from here on is in place before a share result reads it.
    g_publishing = true;
    FreePublishTexts();
    g_publishTexts[0] = MemoryManager_CopyText(file);
    g_publishTexts[1] = MemoryManager_CopyText(preview);
    g_publishTexts[2] = MemoryManager_CopyText(title);
    g_publishTexts[3] = MemoryManager_CopyText(description);
    // No share could start: nothing would ever end the publish.
    if (g_sharesPending == 0) g_publishing = false;
    return 1;
}

// Asking clears the request, so each one is reported once.
int Steam_IsScreenshotRequested() {
    if (!g_screenshots || !g_screenshots->requested) return 0;
    g_screenshots->requested = false;
    return 1;
}

double Steam_SendScreenshot(const char* name, int width, int height) {
    char* path = LocalPath(name);
    if (!path) {
        MainConsole->Output("steam_send_screenshot: failed to find file %s\n", name);
        return -1;
    }
    ISteamScreenshots* s = g_SteamInterfaces ? g_SteamInterfaces->screenshots : nullptr;
    // The null argument means no separate thumbnail is given. -1 stands for a missing screenshots
    // interface.
    double handle = s ? static_cast<double>(s->AddScreenshotToLibrary(path, nullptr, width, height)) : -1;
    ZV_FREE(path);
    return handle;
}
