// The calling surface of the store's client library as this runtime uses it.
//
// The library is opened at run time, so nothing here is linked: the flat
// functions are looked up by name and the interfaces are reached through the
// pointers the client interface hands out. Method order, record layouts and
// the callback base are this project's own and are written only here; a
// library built against this header exports kSteamAbiMarker, and a library
// without that symbol is treated as not loaded rather than called with a
// layout it may not share.
#pragma once
#include <cstdint>

// The user and pipe are small signed handles that the client gives out. They are passed back when
// an interface is asked for and have no meaning of their own here.
typedef int32_t HSteamUser;
typedef int32_t HSteamPipe;
// Names one request that is still running. The method that starts it returns this number, and the
// answer comes later through RunResult with the same number.
typedef uint64_t SteamAPICall_t;

// The symbol a library written for this layout exports (an int holding
// kSteamAbiVersion).
#define STEAM_ABI_MARKER_NAME "zv_steam_abi_version"
// Stands for the method order and record layouts below taken together, so it says nothing about
// the store's own version numbers.
constexpr int kSteamAbiVersion = 1;

// Callback numbers of the records read here.
enum SteamCallbackNumber : int {
    // A number decides how the bytes of a record are read, because handlers get only a void
    // pointer. Each must stay paired with the struct of its own layout.
    kUserStatsReceived = 1101,
    kUserStatsStored = 1102,
    kUserAchievementStored = 1103,
    kLeaderboardFindResult = 1104,
    kLeaderboardScoresDownloaded = 1105,
    kLeaderboardScoreUploaded = 1106,
    kGameOverlayActivated = 331,
    kRemoteStorageFileShareResult = 1307,
    kRemoteStoragePublishFileResult = 1309,
    kScreenshotRequested = 2302,
    // 1313 and 1315 answer requests that this program made, while 1321 and 1322 below announce a
    // change of subscription. They use different structs.
    kRemoteStorageSubscribeResult = 1313,
    kRemoteStorageUnsubscribeResult = 1315,
    kRemoteStorageDownloadUGCResult = 1317,
    kPublishedFileSubscribed = 1321,
    kPublishedFileUnsubscribed = 1322,
    kUGCQueryCompleted = 3401,
    kUGCRequestDetailsResult = 3402,
    kCreateItemResult = 3403,
    kSubmitItemUpdateResult = 3404,
    kItemInstalled = 3405,
};

// Base of every notification owner and call-result handler. The library calls
// Run for a notification and RunResult for a call result, on the main thread
// inside SteamAPI_RunCallbacks.
class SteamCallbackBase {
public:
    // The virtual destructor takes up room in the method table ahead of Run. Removing or moving it
    // would shift the later entries, and the library would call the wrong method.
    virtual ~SteamCallbackBase() = default;
    // The record has no type here; the handler casts it to the struct that belongs to its
    // callbackNumber.
    virtual void Run(void* record) = 0;
    // ioFailure reports that the call itself failed, which is separate from the result code inside
    // a record. The call number lets a handler tell which request was answered.
    virtual void RunResult(void* record, bool ioFailure, SteamAPICall_t call) = 0;
    // Has to be the size of the struct that the handler casts to, padding included.
    virtual int RecordSize() const = 0;
    // These two fields follow the method table pointer, so their order and types are part of the
    // shared layout just as the methods are.
    int callbackNumber = 0;
    uint8_t flags = 0;
};

// Result and notification records (only the fields read here).
struct UserStatsReceived_t {
    // Records use the compiler's normal alignment unless packed. On a 64-bit build result sits at
    // byte 8 and userId at 16 after four bytes of padding, so the record is 24 bytes and not 20.
    uint64_t gameId;
    int32_t result;
    uint64_t userId;
};
struct UserStatsStored_t {
    uint64_t gameId;
    int32_t result;
};
struct UserAchievementStored_t {
    uint64_t gameId;
    uint8_t groupAchievement;
    // Room for 127 characters and the closing zero. It starts at byte 9 and ends at 136, so
    // current is aligned up to byte 140.
    char name[128];
    uint32_t current;
    uint32_t max;
};
struct LeaderboardFindResult_t {
    uint64_t board;
    // Flags in records are one-byte integers, which fixes their size on both sides.
    uint8_t found;
};
struct LeaderboardScoresDownloaded_t {
    uint64_t board;
    // A handle to the downloaded list and not the entries themselves. They are fetched one at a
    // time with GetDownloadedLeaderboardEntry, for index 0 up to count - 1.
    uint64_t entries;
    int32_t count;
};
struct LeaderboardScoreUploaded_t {
    // Seven bytes of padding follow on a 64-bit build, so that board starts at byte 8.
    uint8_t success;
    uint64_t board;
    int32_t score;
    uint8_t scoreChanged;
    int32_t newRank;
    int32_t previousRank;
};
// One downloaded entry: 28 bytes, packed to 4.
#pragma pack(push, 4)
struct LeaderboardEntry_t {
    // The packing matters for content: the fields before it take 8 + 4 + 4 + 4 = 20 bytes, and it
    // starts right there. With normal 64-bit alignment it would move to 24 and the entry would
    // grow to 32.
    uint64_t user;
    int32_t globalRank;
    int32_t score;
    int32_t detailsCount;
    uint64_t content;
};
#pragma pack(pop)
static_assert(sizeof(LeaderboardEntry_t) == 28, "the downloaded entry is 28 bytes");

struct RemoteStorageFileShareResult_t {
    int32_t result;
    uint64_t file;
    char name[260];
};
struct RemoteStoragePublishFileResult_t {
    int32_t result;
    uint64_t publishedFile;
    uint8_t legalAgreementRequired;
};
struct ScreenshotRequested_t {
    // The notification carries no data; C++ gives even an empty struct a size of one byte, and
    // this field makes that byte visible.
    uint8_t unused;
};

// Workshop records.
struct SteamUGCDetails_t {
    // The fixed text fields make this record more than 9 KB, which counts where one is placed on
    // the stack or copied.
    uint64_t publishedFile;
    // The outcome for this one item, apart from the result of the query that found it.
    int32_t result;
    int32_t fileType;
    uint32_t creatorApp;
    uint32_t consumerApp;
    // The odd sizes here and at tags leave one byte for the closing zero after 128 and 1024
    // characters.
    char title[129];
    char description[8000];
    uint64_t owner;
    uint32_t timeCreated;
    uint32_t timeUpdated;
    uint32_t timeAddedToUserList;
    int32_t visibility;
    uint8_t banned;
    uint8_t acceptedForUse;
    // Set when the tag list was cut to fit the field, so tags need not be complete.
    uint8_t tagsTruncated;
    char tags[1025];
    uint64_t file;
    uint64_t previewFile;
    char fileName[260];
    int32_t fileSize;
    int32_t previewFileSize;
    char url[256];
    uint32_t votesUp;
    uint32_t votesDown;
    float score;
    uint32_t numChildren;
};
// Two notifications share the layout and nothing in the record tells them apart, so a handler has
// to go by its callback number.
struct PublishedFileSubscription_t {  // subscribed (1321) and unsubscribed (1322)
    uint64_t publishedFile;
    uint32_t app;
};
// The app comes first here and the file second, the reverse of PublishedFileSubscription_t, so one
// cannot be read as the other.
struct ItemInstalled_t {
    uint32_t app;
    uint64_t publishedFile;
};
struct CreateItemResult_t {
    int32_t result;
    uint64_t publishedFile;
    uint8_t legalAgreementRequired;
};
struct SubmitItemUpdateResult_t {
    int32_t result;
    uint8_t legalAgreementRequired;
};
struct SubscriptionResult_t {  // subscribe (1313) and unsubscribe (1315) results
    int32_t result;
    uint64_t publishedFile;
};
struct SteamUGCRequestUGCDetailsResult_t {
    // The details are held in the record itself, so this answer needs no second call, unlike a
    // finished query.
    SteamUGCDetails_t details;
    uint8_t cachedData;
};
struct SteamUGCQueryCompleted_t {
    uint64_t query;
    int32_t result;
    // The number of items that can be fetched from this answer, with index 0 up to numReturned -
    // 1; totalMatching counts all matches and may be larger.
    uint32_t numReturned;
    uint32_t totalMatching;
    uint8_t cachedData;
};
struct RemoteStorageDownloadUGCResult_t {
    int32_t result;
    uint64_t content;
    uint32_t app;
    int32_t size;
    char fileName[260];
    uint64_t owner;
};

struct GameOverlayActivated_t {
    uint8_t active;
};

// A plain function pointer with no user data, so a hook can reach its state only through globals.
typedef void (*SteamWarningHook)(int severity, const char* text);

// Calls to the interfaces go by a method's place in the table and not by its name. A method that
// is moved, inserted or removed makes the later ones call something else without any compile
// error. There is no virtual destructor, so these objects must not be deleted through these types.
class ISteamClient {
public:
    // Every interface but the utils one is asked for with the user and pipe.
    virtual void* GetVersionedInterface(HSteamUser user, HSteamPipe pipe, const char* version) = 0;
    // Comes back as a void pointer, like the other interfaces; the caller must cast it to the
    // class that fits the version text.
    virtual void* GetUtilsInterface(HSteamPipe pipe, const char* version) = 0;
    virtual void SetWarningMessageHook(SteamWarningHook hook) = 0;
};

class ISteamUser {
public:
    virtual bool BLoggedOn() = 0;
    virtual uint64_t GetSteamID() = 0;
};

class ISteamFriends {
public:
    virtual const char* GetPersonaName() = 0;
    // Gives only a yes or no. The name itself is read with GetFriendPersonaName.
    virtual bool RequestUserInformation(uint64_t user, bool nameOnly) = 0;
    virtual const char* GetFriendPersonaName(uint64_t user) = 0;
    virtual void ActivateGameOverlay(const char* dialog) = 0;
    virtual void ActivateGameOverlayToUser(const char* dialog, uint64_t user) = 0;
    virtual void ActivateGameOverlayToWebPage(const char* url) = 0;
    virtual void ActivateGameOverlayToStore(uint32_t appId, int flag) = 0;
};

class ISteamUtils {
public:
    virtual uint32_t GetAppID() = 0;
    virtual bool IsOverlayEnabled() = 0;
};

class ISteamApps {
public:
    virtual const char* GetCurrentGameLanguage() = 0;
    virtual const char* GetAvailableGameLanguages() = 0;
};

class ISteamUserStats {
public:
    virtual bool RequestCurrentStats() = 0;
    virtual bool GetStatInt(const char* name, int32_t* value) = 0;
    virtual bool GetStatFloat(const char* name, float* value) = 0;
    virtual bool SetStatInt(const char* name, int32_t value) = 0;
    virtual bool SetStatFloat(const char* name, float value) = 0;
    // The count is a float but the session length a double; both sides must agree on this, as the
    // two are passed in different widths.
    virtual bool UpdateAvgRateStat(const char* name, float count, double sessionLength) = 0;
    virtual bool GetAchievement(const char* name, bool* achieved) = 0;
    virtual bool SetAchievement(const char* name) = 0;
    virtual bool ClearAchievement(const char* name) = 0;
    virtual bool StoreStats() = 0;
    virtual bool ResetAllStats(bool achievementsToo) = 0;
    virtual SteamAPICall_t FindLeaderboard(const char* name) = 0;
    // The board's handle is not returned here. It arrives later in LeaderboardFindResult_t, and
    // uploads and downloads need it, so they have to wait for that.
    virtual SteamAPICall_t FindOrCreateLeaderboard(const char* name, int sortMethod, int displayType) = 0;
    virtual const char* GetLeaderboardName(uint64_t board) = 0;
    // detailsCount counts 32-bit integers and not bytes.
    virtual SteamAPICall_t UploadLeaderboardScore(uint64_t board, int method, int32_t score, const int32_t* details,
                                                  int detailsCount) = 0;
    virtual SteamAPICall_t DownloadLeaderboardEntries(uint64_t board, int requestType, int rangeStart,
                                                      int rangeEnd) = 0;
    virtual bool GetDownloadedLeaderboardEntry(uint64_t entries, int index, LeaderboardEntry_t* entry,
                                               int32_t* details, int detailsMax) = 0;
};

class ISteamRemoteStorage {
public:
    virtual bool IsCloudEnabledForApp() = 0;
    virtual bool IsCloudEnabledForAccount() = 0;
    virtual bool FilePersisted(const char* name) = 0;
    virtual bool FileExists(const char* name) = 0;
    virtual bool FileDelete(const char* name) = 0;
    // Sizes are signed 32-bit numbers here and in the read and write calls, so a single file
    // cannot go beyond 2147483647 bytes.
    virtual int32_t GetFileSize(const char* name) = 0;
    virtual bool GetQuota(uint64_t* total, uint64_t* available) = 0;
    virtual bool FileForget(const char* name) = 0;
    virtual bool FileWrite(const char* name, const void* data, int32_t size) = 0;
    virtual bool SetSyncPlatforms(const char* name, uint32_t platforms) = 0;
    virtual int32_t FileRead(const char* name, void* data, int32_t size) = 0;
    virtual SteamAPICall_t FileShare(const char* name) = 0;
    virtual SteamAPICall_t PublishWorkshopFile(const char* file, const char* preview, uint32_t appId, const char* title,
                                               const char* description, int visibility, const void* tags,
                                               int fileType) = 0;
    virtual SteamAPICall_t UGCDownloadToLocation(uint64_t content, const char* location, uint32_t priority) = 0;
};

class ISteamUGC {
public:
    virtual uint32_t GetNumSubscribedItems() = 0;
    // The caller owns ids and must have room for max entries; GetNumSubscribedItems gives the
    // number to make room for.
    virtual uint32_t GetSubscribedItems(uint64_t* ids, uint32_t max) = 0;
    virtual uint32_t GetItemState(uint64_t id) = 0;
    virtual bool GetItemInstallInfo(uint64_t id, uint64_t* size, char* folder, uint32_t folderSize,
                                    uint32_t* timeStamp) = 0;
    virtual bool GetItemDownloadInfo(uint64_t id, uint64_t* downloaded, uint64_t* total) = 0;
    virtual SteamAPICall_t CreateItem(uint32_t app, int fileType) = 0;
    // Returns the update handle at once, unlike CreateItem, whose answer comes later. The setters
    // below collect changes under this handle, and SubmitItemUpdate sends them.
    virtual uint64_t StartItemUpdate(uint32_t app, uint64_t id) = 0;
    virtual bool SetItemTitle(uint64_t update, const char* text) = 0;
    virtual bool SetItemDescription(uint64_t update, const char* text) = 0;
    virtual bool SetItemVisibility(uint64_t update, int visibility) = 0;
    virtual bool SetItemTags(uint64_t update, const char* const* tags, int count) = 0;
    virtual bool SetItemContent(uint64_t update, const char* folder) = 0;
    virtual bool SetItemPreview(uint64_t update, const char* file) = 0;
    virtual SteamAPICall_t SubmitItemUpdate(uint64_t update, const char* note) = 0;
    virtual int GetItemUpdateProgress(uint64_t update, uint64_t* processed, uint64_t* total) = 0;
    virtual SteamAPICall_t SubscribeItem(uint64_t id) = 0;
    virtual SteamAPICall_t UnsubscribeItem(uint64_t id) = 0;
    virtual SteamAPICall_t RequestUGCDetails(uint64_t id, uint32_t maxAgeSeconds) = 0;
    // The handle lives through a fixed order: create, set filters, send, read the results after
    // SteamUGCQueryCompleted_t, then release. After the release it must not be used again.
    virtual uint64_t CreateQueryUserUGCRequest(uint32_t account, int listType, int matchType, int sortOrder,
                                               uint32_t creatorApp, uint32_t consumerApp, uint32_t page) = 0;
    virtual uint64_t CreateQueryAllUGCRequest(int queryType, int matchType, uint32_t creatorApp, uint32_t consumerApp,
                                              uint32_t page) = 0;
    virtual bool SetCloudFileNameFilter(uint64_t query, const char* text) = 0;
    virtual bool SetMatchAnyTag(uint64_t query, bool on) = 0;
    virtual bool SetSearchText(uint64_t query, const char* text) = 0;
    virtual bool SetRankedByTrendDays(uint64_t query, uint32_t days) = 0;
    virtual bool AddRequiredTag(uint64_t query, const char* tag) = 0;
    virtual bool AddExcludedTag(uint64_t query, const char* tag) = 0;
    virtual bool SetReturnLongDescription(uint64_t query, bool on) = 0;
    virtual bool SetReturnTotalOnly(uint64_t query, bool on) = 0;
    virtual bool SetAllowCachedResponse(uint64_t query, uint32_t maxAgeSeconds) = 0;
    virtual SteamAPICall_t SendQueryUGCRequest(uint64_t query) = 0;
    // Fills a record that the caller owns, so the details stay readable after the query is
    // released.
    virtual bool GetQueryUGCResult(uint64_t query, uint32_t index, SteamUGCDetails_t* details) = 0;
    virtual bool ReleaseQueryUGCRequest(uint64_t query) = 0;
};

class ISteamScreenshots {
public:
    virtual void HookScreenshots(bool hook) = 0;
    virtual uint32_t AddScreenshotToLibrary(const char* path, const char* thumbnail, int width, int height) = 0;
};

// The flat functions, looked up by these names.
extern "C" {
// C linkage keeps the exported names plain, so a lookup by text can find them. These are only
// pointer types: each has to match the exported function exactly, since the compiler cannot check
// a pointer found at run time.
typedef bool (*SteamAPI_InitSafe_t)();
typedef ISteamClient* (*SteamClient_t)();
typedef HSteamUser (*SteamAPI_GetHSteamUser_t)();
typedef HSteamPipe (*SteamAPI_GetHSteamPipe_t)();
typedef void (*SteamAPI_RunCallbacks_t)();
typedef void (*SteamAPI_Shutdown_t)();
// The library keeps the pointer, so the handler must stay alive until it is unregistered.
typedef void (*SteamAPI_RegisterCallback_t)(SteamCallbackBase* callback, int callbackNumber);
typedef void (*SteamAPI_UnregisterCallback_t)(SteamCallbackBase* callback);
// Ties a handler to one request instead of a callback number; to take it back, the same call
// number has to be given again.
typedef void (*SteamAPI_RegisterCallResult_t)(SteamCallbackBase* callback, SteamAPICall_t call);
typedef void (*SteamAPI_UnregisterCallResult_t)(SteamCallbackBase* callback, SteamAPICall_t call);
}
