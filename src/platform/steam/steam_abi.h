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

typedef int32_t HSteamUser;
typedef int32_t HSteamPipe;
typedef uint64_t SteamAPICall_t;

// The symbol a library written for this layout exports (an int holding
// kSteamAbiVersion).
#define STEAM_ABI_MARKER_NAME "zv_steam_abi_version"
constexpr int kSteamAbiVersion = 1;

// Callback numbers of the records read here.
enum SteamCallbackNumber : int {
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
};

// Base of every notification owner and call-result handler. The library calls
// Run for a notification and RunResult for a call result, on the main thread
// inside SteamAPI_RunCallbacks.
class SteamCallbackBase {
public:
    virtual ~SteamCallbackBase() = default;
    virtual void Run(void* record) = 0;
    virtual void RunResult(void* record, bool ioFailure, SteamAPICall_t call) = 0;
    virtual int RecordSize() const = 0;
    int callbackNumber = 0;
    uint8_t flags = 0;
};

// Result and notification records (only the fields read here).
struct UserStatsReceived_t {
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
    char name[128];
    uint32_t current;
    uint32_t max;
};
struct LeaderboardFindResult_t {
    uint64_t board;
    uint8_t found;
};
struct LeaderboardScoresDownloaded_t {
    uint64_t board;
    uint64_t entries;
    int32_t count;
};
struct LeaderboardScoreUploaded_t {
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
    uint8_t unused;
};

struct GameOverlayActivated_t {
    uint8_t active;
};

typedef void (*SteamWarningHook)(int severity, const char* text);

class ISteamClient {
public:
    // Every interface but the utils one is asked for with the user and pipe.
    virtual void* GetVersionedInterface(HSteamUser user, HSteamPipe pipe, const char* version) = 0;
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
    virtual bool UpdateAvgRateStat(const char* name, float count, double sessionLength) = 0;
    virtual bool GetAchievement(const char* name, bool* achieved) = 0;
    virtual bool SetAchievement(const char* name) = 0;
    virtual bool ClearAchievement(const char* name) = 0;
    virtual bool StoreStats() = 0;
    virtual bool ResetAllStats(bool achievementsToo) = 0;
    virtual SteamAPICall_t FindLeaderboard(const char* name) = 0;
    virtual SteamAPICall_t FindOrCreateLeaderboard(const char* name, int sortMethod, int displayType) = 0;
    virtual const char* GetLeaderboardName(uint64_t board) = 0;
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
};

class ISteamScreenshots {
public:
    virtual void HookScreenshots(bool hook) = 0;
    virtual uint32_t AddScreenshotToLibrary(const char* path, const char* thumbnail, int width, int height) = 0;
};

// The flat functions, looked up by these names.
extern "C" {
typedef bool (*SteamAPI_InitSafe_t)();
typedef ISteamClient* (*SteamClient_t)();
typedef HSteamUser (*SteamAPI_GetHSteamUser_t)();
typedef HSteamPipe (*SteamAPI_GetHSteamPipe_t)();
typedef void (*SteamAPI_RunCallbacks_t)();
typedef void (*SteamAPI_Shutdown_t)();
typedef void (*SteamAPI_RegisterCallback_t)(SteamCallbackBase* callback, int callbackNumber);
typedef void (*SteamAPI_UnregisterCallback_t)(SteamCallbackBase* callback);
typedef void (*SteamAPI_RegisterCallResult_t)(SteamCallbackBase* callback, SteamAPICall_t call);
typedef void (*SteamAPI_UnregisterCallResult_t)(SteamCallbackBase* callback, SteamAPICall_t call);
}
