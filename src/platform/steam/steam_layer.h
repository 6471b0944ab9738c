// The store layer inside the platform subsystem: start-up, the frame step,
// shutdown, and the operations the steam_* builtins call. Everything runs on
// the main thread.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/steam/steam_abi.h"

// The interfaces obtained from the client interface, all null until asked for
// and null from the first one the library refused onwards.
struct SteamInterfaces {
    ISteamUser* user = nullptr;
    ISteamFriends* friends = nullptr;
    ISteamUtils* utils = nullptr;
    void* matchmaking = nullptr;
    ISteamUserStats* userStats = nullptr;
    ISteamApps* apps = nullptr;
    void* matchmakingServers = nullptr;
    void* networking = nullptr;
    ISteamRemoteStorage* remoteStorage = nullptr;
    ISteamScreenshots* screenshots = nullptr;
    void* http = nullptr;
    void* unifiedMessages = nullptr;
    void* controller = nullptr;
    ISteamUGC* ugc = nullptr;
    void* appList = nullptr;
    void* music = nullptr;
    void* musicRemote = nullptr;
    void* htmlSurface = nullptr;
    void* inventory = nullptr;
    void* video = nullptr;
};

// The flat functions; a pointer the library did not export stays null.
struct SteamFlatFunctions {
    SteamAPI_InitSafe_t InitSafe = nullptr;
    SteamClient_t Client = nullptr;
    SteamAPI_GetHSteamUser_t GetHSteamUser = nullptr;
    SteamAPI_GetHSteamPipe_t GetHSteamPipe = nullptr;
    SteamAPI_RunCallbacks_t RunCallbacks = nullptr;
    SteamAPI_Shutdown_t Shutdown = nullptr;
    SteamAPI_RegisterCallback_t RegisterCallback = nullptr;
    SteamAPI_UnregisterCallback_t UnregisterCallback = nullptr;
    SteamAPI_RegisterCallResult_t RegisterCallResult = nullptr;
    SteamAPI_UnregisterCallResult_t UnregisterCallResult = nullptr;
};

extern bool g_bSteamInitialised;
extern SteamInterfaces* g_SteamInterfaces;
extern SteamFlatFunctions g_SteamFlat;

void Steam_Init();
bool Steam_IsInitialised();
bool LoadSteamLib();

// Sub-layers.
void Steam_UserStats_Init();
void Steam_UserStats_Shutdown();
void Steam_StoreStatsIfPending();
void Steam_Friends_Init();
void Steam_Friends_Shutdown();

// Stats and achievements: 0 while the stats have not arrived.
int Steam_SetAchievement(const char* name);
int Steam_GetAchievement(const char* name);
int Steam_ClearAchievement(const char* name);
int Steam_SetStatInt(const char* name, int32_t value);
int Steam_SetStatFloat(const char* name, float value);
int Steam_SetStatAvgRate(const char* name, float count, double sessionLength);
double Steam_GetStatInt(const char* name);
double Steam_GetStatFloat(const char* name);
double Steam_GetStatAvgRate(const char* name);
void Steam_ResetAllStats(bool achievementsToo);
int Steam_StatsReady();

// Leaderboards. The download buffer is 28944 bytes; its layout ends at 28940.
constexpr int kSteamDownloadBufferSize = 28944;
void Steam_Leaderboards_Init();
void Steam_Leaderboards_Shutdown();
bool Steam_FindLeaderboard(const char* name, uint64_t* handle);
bool Steam_FindOrCreateLeaderboard(const char* name, int sortMethod, int displayType, uint64_t* handle);
int Steam_CreateLeaderboard(const char* name, int sortMethod, int displayType);
// The post id, or -1 when not logged on.
int Steam_UploadScore(const char* name, int bufferIndex, bool forceUpdate, int32_t score);
// The request id, or -1 when not logged on.
int Steam_DownloadScores(const char* name, int requestType, int rangeStart, int rangeEnd);
// The entries text of a filled download buffer; nameOf gives a user's name.
std::string Steam_EntriesText(const unsigned char* buffer, const char* (*nameOf)(uint64_t user));

// Cloud files, publishing and screenshots.
void Steam_RemoteStorage_Init();
void Steam_RemoteStorage_Shutdown();
void Steam_Screenshots_Init();
void Steam_Screenshots_Shutdown();
int Steam_IsCloudEnabledForApp();
int Steam_IsCloudEnabledForAccount();
int Steam_FilePersisted(const char* name);
int Steam_FileExists(const char* name);
int Steam_FileDelete(const char* name);
int Steam_FileSize(const char* name);
double Steam_Quota(bool total);
int Steam_FileWrite(const char* name, const char* text, int32_t size);
int Steam_FileWriteFile(const char* name, const char* localName);
// A memory-manager copy of the file's bytes with a NUL after them, or null.
char* Steam_FileRead(const char* name, int32_t* size);
int Steam_FileShare(const char* name);
int Steam_PublishWorkshopFile(const char* file, const char* preview, const char* title, const char* description);
int Steam_IsScreenshotRequested();
double Steam_SendScreenshot(const char* name, int width, int height);

// Workshop items; -1 (the builtins' off value) without the UGC interface.
void Steam_UGC_Init();
void Steam_UGC_Shutdown();
double Steam_UGC_CreateItem(uint32_t app, int fileType);
bool Steam_UGC_StartItemUpdate(uint32_t app, uint64_t id, uint64_t* handle);
// which: 0 title, 1 description, 2 content folder, 3 preview file.
double Steam_UGC_SetItemText(int which, uint64_t update, const char* text);
double Steam_UGC_SetItemVisibility(uint64_t update, int visibility);
double Steam_UGC_SetItemTags(uint64_t update, const std::vector<const char*>& tags);
double Steam_UGC_SubmitItemUpdate(uint64_t update, const char* note);
double Steam_UGC_GetItemUpdateProgress(uint64_t update, int32_t map);
double Steam_UGC_Subscription(uint64_t item, bool subscribe);
double Steam_UGC_NumSubscribedItems();
double Steam_UGC_GetSubscribedItems(int32_t list);
double Steam_UGC_GetItemInstallInfo(uint64_t item, int32_t map);
double Steam_UGC_GetItemUpdateInfo(uint64_t item, int32_t map);
double Steam_UGC_RequestItemDetails(uint64_t item, uint32_t maxAge);
double Steam_UGC_Download(uint64_t content, const char* destination);
bool Steam_UGC_CreateQueryUser(int listType, int matchType, int sortOrder, uint32_t page, uint64_t* query);
bool Steam_UGC_CreateQueryUserEx(int listType, int matchType, int sortOrder, uint32_t page, uint32_t account,
                                 uint32_t creator, uint32_t consumer, uint64_t* query);
bool Steam_UGC_CreateQueryAll(int queryType, int matchType, uint32_t page, bool ex, uint32_t creator,
                              uint32_t consumer, uint64_t* query);
// which: 0 cloud file name filter, 1 match any tag, 2 search text, 3 ranked
// by trend days, 4 required tag, 5 excluded tag, 6 long description, 7 total
// only, 8 allow cached response.
double Steam_UGC_QuerySetting(int which, uint64_t query, const char* text, int64_t number);
double Steam_UGC_SendQuery(uint64_t query);

// Overlay, user and app.
int Steam_IsOverlayActivated();
int Steam_IsOverlayEnabled();
int Steam_ActivateOverlay(int index);
// A request id; the name comes as event 69 when the library has it at hand.
int Steam_RequestPersonaName(uint64_t user);
