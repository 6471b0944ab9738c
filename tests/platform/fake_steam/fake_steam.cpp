// A stand-in for the store's client library, built from the runtime's own
// interface header and named libsteam_api.so, so that the runner opens it as
// it would the real one. What it answers comes from a script file named by
// ZV_FAKE_STEAM_SCRIPT, one "key value" a line:
//   init 0|1            whether SteamAPI_InitSafe succeeds (1)
//   logged_on 0|1       BLoggedOn (1)
//   app_id N            GetAppID (480)
//   steam_id N          GetSteamID (76561197960287930)
//   persona TEXT        GetPersonaName ("Fake Player")
//   language TEXT       GetCurrentGameLanguage ("english")
//   languages TEXT      GetAvailableGameLanguages ("english,german")
//   stats_result N      result of the stats-received notification (1)
//   stats_game N        game id of the stats notifications (the app id)
//   store_result N      result of the stats-stored notification (1)
//   store_refuse N      StoreStats fails this many times first (0)
//   refuse VERSION      the client hands out no interface of that version
//   overlay 0|1         IsOverlayEnabled (1)
//   overlay_event 0|1   an overlay notification in the first frame
//   warning TEXT        a warning through the hook in the first frame
//   board NAME          a leaderboard that exists (FindOrCreate makes one)
//   find_io_fail N      the first N board searches fail with an I/O error
//   entries N           entries per download (0)
//   details N           details per downloaded entry (0), detail k is k+1
//   name_known 0|1      RequestUserInformation answers false: name at hand (1)
//   cloud NAME=TEXT     a cloud file already there
//   quota T A           GetQuota's total and available bytes (fails without)
//   share_result N      result of every file share (1)
//   publish_result N    result of a workshop publish (1)
//   screenshot 0|1      a screenshot request in the first frame
//   item ID STATE PATH  a subscribed workshop item, its state bits and path
//   installed ID        an item-installed notification in the first frame
//   update_status N     GetItemUpdateProgress's status (3)
//   query_results N     items a query returns (2); its result is 1 when N > 0
//   trace 0|1           also print "fake_steam: loaded" when the library is
//                       opened, "fake_steam: unloaded" when it is closed, and
//                       "fake_steam: call NAME" for every flat function (0)
// Results and notifications are delivered inside SteamAPI_RunCallbacks, one
// call after the request that caused them. Every call the runner makes is
// also printed as "fake_steam: ..." so tests can see it.
// Built with ZV_FAKE_STEAM_NO_RUN_CALLBACKS it leaves SteamAPI_RunCallbacks
// out, as a client library without that entry would.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/steam/steam_abi.h"

// Answers the runner's client-library calls from a script and prints what it is asked, so a test
// can read the exchange on stdout. Opening the library fills g_script, and the flat functions at
// the end hand out one global client, which hands out the fake interfaces by version string.
// Requests that finish later put a closure on g_pending; SteamAPI_RunCallbacks runs those closures
// and looks up the receiver in g_callbacks or g_callResults only then. A receiver therefore has to
// be registered before the pump that delivers to it. Stats, achievements, boards and cloud files
// live in globals that the interfaces share, and nothing here takes a lock.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

#ifndef ZV_FAKE_STEAM_NO_MARKER
// A const at namespace scope would normally stay private to this source. The extern "C" in the
// macro gives it external linkage, so it can be looked up by name in the opened library. Defining
// ZV_FAKE_STEAM_NO_MARKER builds a library without the symbol.
FAKE_EXPORT const int zv_steam_abi_version = kSteamAbiVersion;
#endif

namespace {

// The defaults describe a working client, so a script needs to name only what differs. Most fields
// stay as Load left them, but storeRefuse and findIoFail count down, and boards and cloud change
// as the runner makes requests.
struct Script {
    bool init = true;
    bool loggedOn = true;
    uint32_t appId = 480;
    uint64_t steamId = 76561197960287930ull;
    std::string persona = "Fake Player";
    std::string language = "english";
    std::string languages = "english,german";
    int statsResult = 1;
    // A negative value means the script gave none and GameId falls back to appId. Zero counts as
    // given, so a test can send a notification for game 0.
    int64_t statsGame = -1;
    int storeResult = 1;
    int storeRefuse = 0;
    std::set<std::string> refused;
    bool overlay = true;
    // Three states: -1 sends no notification, while 0 and 1 both send one and become its active
    // value. A plain bool could not tell "no event" from an event with 0.
    int overlayEvent = -1;
    std::string warning;
    // The position in this list is the board's identity, handed out as 1000 plus the index. New
    // names may only be appended; removing or sorting entries would make handles already given out
    // point to other boards.
    std::vector<std::string> boards;
    int findIoFail = 0;
    int entries = 0;
    int details = 0;
    bool nameKnown = true;
    std::map<std::string, std::string> cloud;
    // Stays false until a quota line is read, which makes GetQuota fail. The flag is needed
    // because a scripted quota of 0 bytes is a valid answer too.
    bool quota = false;
    uint64_t quotaTotal = 0, quotaAvailable = 0;
    int shareResult = 1;
    int publishResult = 1;
    bool screenshot = false;
    struct Item {
        uint64_t id;
        uint32_t state;
        std::string path;
    };
    std::vector<Item> items;
    int64_t installed = -1;
    int updateStatus = 3;
    int queryResults = 2;
    bool trace = false;
};

Script g_script;
bool g_loaded = false;
// Holds plain pointers to objects the runner owns, so each one must be unregistered before it is
// destroyed. A multimap lets several objects listen to one number and one object listen to several
// numbers.
std::multimap<int, SteamCallbackBase*> g_callbacks;
// Work waiting for the next pump, oldest first. Notifications, call results and the scripted
// warning share this one queue, so they arrive in the order they were caused.
std::deque<std::function<void()>> g_pending;
SteamWarningHook g_hook = nullptr;
std::map<std::string, int32_t> g_intStats;
std::map<std::string, float> g_floatStats;
std::set<std::string> g_achievements;

// The format may hold one %s or none. Names and file contents go in as the argument, so a percent
// sign in them is printed as it is. Flushing each line keeps it in order with other output of the
// process when stdout is a pipe, and keeps it if the process ends abruptly.
void Say(const char* format, const std::string& text = "") {
    std::printf("fake_steam: ");
    std::printf(format, text.c_str());
    std::printf("\n");
    std::fflush(stdout);
}

void Trace(const char* name) {
    if (g_script.trace) Say("call %s", name);
}

// Reads the script once per load of the library. It is called both when the library is opened and
// from SteamAPI_InitSafe, and the flag turns the second call into a no-op; reading again would add
// boards and items twice and refill the countdowns. Without the environment variable the defaults
// stand.
void Load() {
    if (g_loaded) return;
    g_loaded = true;
    const char* path = std::getenv("ZV_FAKE_STEAM_SCRIPT");
    if (!path) return;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        // Only the first blank separates, so "persona Jo Doe" gives the key "persona" and the
        // value "Jo Doe". A line without a blank is all key with an empty value. Keys that match
        // no branch below are skipped, and number keys need digits, because std::stoi and its
        // relatives throw on anything else.
        size_t blank = line.find(' ');
        std::string key = line.substr(0, blank);
        std::string value = blank == std::string::npos ? "" : line.substr(blank + 1);
        if (key == "init") g_script.init = value == "1";
        else if (key == "logged_on") g_script.loggedOn = value == "1";
        else if (key == "app_id") g_script.appId = static_cast<uint32_t>(std::stoul(value));
        else if (key == "steam_id") g_script.steamId = std::stoull(value);
        else if (key == "persona") g_script.persona = value;
        else if (key == "language") g_script.language = value;
        else if (key == "languages") g_script.languages = value;
        else if (key == "stats_result") g_script.statsResult = std::stoi(value);
        else if (key == "stats_game") g_script.statsGame = std::stoll(value);
        else if (key == "store_result") g_script.storeResult = std::stoi(value);
        else if (key == "store_refuse") g_script.storeRefuse = std::stoi(value);
        else if (key == "refuse") g_script.refused.insert(value);
        else if (key == "overlay") g_script.overlay = value == "1";
        else if (key == "overlay_event") g_script.overlayEvent = std::stoi(value);
        else if (key == "warning") g_script.warning = value;
        else if (key == "board") g_script.boards.push_back(value);
        else if (key == "find_io_fail") g_script.findIoFail = std::stoi(value);
        else if (key == "entries") g_script.entries = std::stoi(value);
        else if (key == "details") g_script.details = std::stoi(value);
        else if (key == "name_known") g_script.nameKnown = value == "1";
        else if (key == "cloud") g_script.cloud[value.substr(0, value.find('='))] = value.substr(value.find('=') + 1);
        else if (key == "quota") {
            // For "quota 1000 400" the value is "1000 400": the part before the blank gives a
            // total of 1000 and the rest gives 400 available.
            g_script.quota = true;
            g_script.quotaTotal = std::stoull(value.substr(0, value.find(' ')));
            g_script.quotaAvailable = std::stoull(value.substr(value.find(' ') + 1));
        } else if (key == "share_result") g_script.shareResult = std::stoi(value);
        else if (key == "publish_result") g_script.publishResult = std::stoi(value);
        else if (key == "screenshot") g_script.screenshot = value == "1";
        else if (key == "item") {
            // For "item 12 5 /tmp/my mod" the value has blanks at a = 2 and b = 4, which gives id
            // 12, state 5 and the path "/tmp/my mod". The path runs to the end of the line, so it
            // may contain blanks itself.
            size_t a = value.find(' '), b = value.find(' ', a + 1);
            g_script.items.push_back({std::stoull(value.substr(0, a)),
                                      static_cast<uint32_t>(std::stoul(value.substr(a + 1, b - a - 1))),
                                      value.substr(b + 1)});
        } else if (key == "installed") g_script.installed = std::stoll(value);
        else if (key == "update_status") g_script.updateStatus = std::stoi(value);
        else if (key == "query_results") g_script.queryResults = std::stoi(value);
        else if (key == "trace") g_script.trace = value == "1";
    }
}

// The game id put into both stats notifications. A scripted id other than the app id lets a test
// send the runner a notification that belongs to another game.
uint64_t GameId() { return g_script.statsGame >= 0 ? static_cast<uint64_t>(g_script.statsGame) : g_script.appId; }

// Queues a notification for everyone listening to the number. The record is copied into the
// closure because the caller's local is gone by the time it is delivered, and the lambda is
// mutable so that Run gets a pointer to a non-const record.
template <typename Record>
void Notify(int number, Record record) {
    g_pending.push_back([number, record]() mutable {
        // Listeners are looked up at delivery, not when the event is queued, so one registered in
        // between still gets it. They are copied out before the first Run, because a handler may
        // register or unregister and so change the map while it is being walked.
        auto range = g_callbacks.equal_range(number);
        std::vector<SteamCallbackBase*> targets;
        for (auto it = range.first; it != range.second; ++it) targets.push_back(it->second);
        for (SteamCallbackBase* cb : targets) cb->Run(&record);
    });
}

std::map<SteamAPICall_t, SteamCallbackBase*> g_callResults;
// Handles count up from 100 and are not reused, so a late result cannot reach a callback
// registered for another request. Starting above 0 also keeps 0 from being a valid handle.
SteamAPICall_t g_nextCall = 100;

// A call result: delivered to whoever registered for the handle by then.
template <typename Record>
SteamAPICall_t Result(Record record, bool ioFailure = false) {
    // The handle is returned at once while the record waits in the queue, which gives the caller
    // time to register for it before the next pump. With ioFailure set the record is still
    // delivered, and the flag tells the receiver that the request failed.
    SteamAPICall_t call = g_nextCall++;
    g_pending.push_back([call, record, ioFailure]() mutable {
        auto it = g_callResults.find(call);
        // Nobody registered for the handle, or the registration was withdrawn: the result is
        // dropped and not kept for later.
        if (it == g_callResults.end()) return;
        SteamCallbackBase* cb = it->second;
        // A registration serves one result. It is removed before the handler runs, so the handler
        // can register the same object for a new request without that entry being erased
        // afterwards.
        g_callResults.erase(it);
        cb->RunResult(&record, ioFailure, call);
    });
    return call;
}

// Position of the first board with exactly this name, or -1. Callers compare with 0 before turning
// the index into a handle.
int BoardIndex(const std::string& name) {
    for (size_t i = 0; i < g_script.boards.size(); ++i)
        if (g_script.boards[i] == name) return static_cast<int>(i);
    return -1;
}

class FakeUser : public ISteamUser {
public:
    bool BLoggedOn() override { return g_script.loggedOn; }
    uint64_t GetSteamID() override { return g_script.steamId; }
};

class FakeFriends : public ISteamFriends {
public:
    const char* GetPersonaName() override { return g_script.persona.c_str(); }
    // The answer is the reverse of the script key: true means the name still has to be fetched,
    // false means GetFriendPersonaName can be used right away. No notification follows a true
    // answer.
    bool RequestUserInformation(uint64_t, bool) override { return !g_script.nameKnown; }
    const char* GetFriendPersonaName(uint64_t) override { return g_script.persona.c_str(); }
    void ActivateGameOverlay(const char* dialog) override { Say("ActivateGameOverlay %s", dialog); }
    void ActivateGameOverlayToUser(const char* dialog, uint64_t user) override {
        Say("ActivateGameOverlayToUser %s", std::string(dialog) + " " + std::to_string(user));
    }
    void ActivateGameOverlayToWebPage(const char* url) override { Say("ActivateGameOverlayToWebPage %s", url); }
    void ActivateGameOverlayToStore(uint32_t appId, int flag) override {
        Say("ActivateGameOverlayToStore %s", std::to_string(appId) + " " + std::to_string(flag));
    }
};

class FakeUtils : public ISteamUtils {
public:
    uint32_t GetAppID() override { return g_script.appId; }
    bool IsOverlayEnabled() override { return g_script.overlay; }
};

class FakeApps : public ISteamApps {
public:
    const char* GetCurrentGameLanguage() override { return g_script.language.c_str(); }
    const char* GetAvailableGameLanguages() override { return g_script.languages.c_str(); }
};

// Declared ahead because FakeUserStats calls it from inside its class body, while the definition
// comes after the class.
SteamAPICall_t FakeFind(const char* name, bool create);

class FakeUserStats : public ISteamUserStats {
    static SteamAPICall_t Find(const char* name, bool create) { return FakeFind(name, create); }

public:
    // Returning true only says the request was taken. The scripted result, success or not, comes
    // with the notification in a later SteamAPI_RunCallbacks.
    bool RequestCurrentStats() override {
        Say("RequestCurrentStats");
        UserStatsReceived_t r{};
        r.gameId = GameId();
        r.result = g_script.statsResult;
        r.userId = g_script.steamId;
        Notify(kUserStatsReceived, r);
        return true;
    }
    // Fails for a name that was not set since the last reset and leaves the output untouched.
    // Integer and float stats are kept in separate maps, so a value written by SetStatFloat is not
    // found here.
    bool GetStatInt(const char* name, int32_t* value) override {
        auto it = g_intStats.find(name);
        if (it == g_intStats.end()) return false;
        *value = it->second;
        return true;
    }
    bool GetStatFloat(const char* name, float* value) override {
        auto it = g_floatStats.find(name);
        if (it == g_floatStats.end()) return false;
        *value = it->second;
        return true;
    }
    bool SetStatInt(const char* name, int32_t value) override {
        g_intStats[name] = value;
        return true;
    }
    bool SetStatFloat(const char* name, float value) override {
        g_floatStats[name] = value;
        return true;
    }
    bool UpdateAvgRateStat(const char* name, float count, double sessionLength) override {
        // Refuses a session length of zero or less, which also keeps the division below from
        // dividing by zero.
        if (sessionLength <= 0) return false;
        // Replaces the stored rate with this session's alone and does not average with earlier
        // ones: a count of 30 over 60 seconds stores 0.5. The result is read back through
        // GetStatFloat.
        g_floatStats[name] = static_cast<float>(count / sessionLength);
        return true;
    }
    bool GetAchievement(const char* name, bool* achieved) override {
        // Names that do not start with "ACH_" play the part of achievements the game does not
        // define. The same test guards setting and clearing, so a test can provoke a failure by
        // name alone.
        if (std::strncmp(name, "ACH_", 4) != 0) return false;
        *achieved = g_achievements.count(name) != 0;
        return true;
    }
    bool SetAchievement(const char* name) override {
        if (std::strncmp(name, "ACH_", 4) != 0) return false;
        g_achievements.insert(name);
        return true;
    }
    bool ClearAchievement(const char* name) override {
        if (std::strncmp(name, "ACH_", 4) != 0) return false;
        g_achievements.erase(name);
        return true;
    }
    bool StoreStats() override {
        // Counts down the scripted refusals. With store_refuse 2 the first two calls return false
        // and queue nothing; the third is accepted and queues its notification. The refusal is
        // printed differently, so a test can count the retries.
        if (g_script.storeRefuse > 0) {
            --g_script.storeRefuse;
            Say("StoreStats refused");
            return false;
        }
        Say("StoreStats");
        UserStatsStored_t r{};
        r.gameId = GameId();
        r.result = g_script.storeResult;
        Notify(kUserStatsStored, r);
        return true;
    }
    SteamAPICall_t FindLeaderboard(const char* name) override { return Find(name, false); }
    SteamAPICall_t FindOrCreateLeaderboard(const char* name, int sortMethod, int displayType) override {
        // Prints its own line because FakeFind knows neither the sort method nor the display type.
        // A successful call thus shows two lines, this one and the "FindLeaderboard" line.
        Say("FindOrCreateLeaderboard %s", std::string(name) + " " + std::to_string(sortMethod) + " " +
                                              std::to_string(displayType));
        return Find(name, true);
    }
    const char* GetLeaderboardName(uint64_t board) override {
        // Undoes the 1000 added in FakeFind. A handle below 1000 wraps round to a huge unsigned
        // index, so the one comparison below rejects it as well as a handle past the end, and both
        // give an empty name.
        size_t i = static_cast<size_t>(board - 1000);
        return i < g_script.boards.size() ? g_script.boards[i].c_str() : "";
    }
    SteamAPICall_t UploadLeaderboardScore(uint64_t board, int method, int32_t score, const int32_t* details,
                                          int detailsCount) override {
        std::string text = std::string(GetLeaderboardName(board)) + " method " + std::to_string(method) + " score " +
                           std::to_string(score) + " details";
        for (int i = 0; i < detailsCount; ++i) text += " " + std::to_string(details[i]);
        Say("UploadLeaderboardScore %s", text);
        // The score is reported back but not stored, so later downloads do not show it. Only
        // method 2 is answered with a changed score; other methods get 0.
        LeaderboardScoreUploaded_t r{};
        r.success = 1;
        r.board = board;
        r.score = score;
        r.scoreChanged = method == 2 ? 1 : 0;
        return Result(r);
    }
    SteamAPICall_t DownloadLeaderboardEntries(uint64_t board, int type, int start, int end) override {
        Say("DownloadLeaderboardEntries %s", std::string(GetLeaderboardName(board)) + " " + std::to_string(type) + " " +
                                                 std::to_string(start) + " " + std::to_string(end));
        LeaderboardScoresDownloaded_t r{};
        r.board = board;
        // Derives the entries handle from the board, so board 1001 gives 6001 and the two cannot
        // be mistaken for each other. The range and type asked for are only printed; the count
        // comes from the script whatever the range.
        r.entries = 5000 + board;
        r.count = g_script.entries;
        return Result(r);
    }
    bool GetDownloadedLeaderboardEntry(uint64_t, int index, LeaderboardEntry_t* entry, int32_t* details,
                                       int detailsMax) override {
        // The index is checked against the scripted count alone, since the entries handle is
        // ignored. On failure nothing is written to the entry.
        if (index < 0 || index >= g_script.entries) return false;
        entry->user = g_script.steamId + static_cast<uint64_t>(index);
        // Entries are made up from the index so that each can be recognised: index 0 has rank 1
        // and score 1000, index 2 has rank 3, score 998 and a user id two above the player's own.
        entry->globalRank = index + 1;
        entry->score = 1000 - index;
        entry->detailsCount = g_script.details;
        entry->content = 0;
        // Writes no more than the caller's array holds, while detailsCount still gives the full
        // scripted number. With details 5 and room for 3, the array gets 1, 2, 3 and the count
        // says 5.
        for (int k = 0; k < g_script.details && k < detailsMax; ++k) details[k] = k + 1;
        return true;
    }
    bool ResetAllStats(bool achievementsToo) override {
        Say("ResetAllStats %s", achievementsToo ? "1" : "0");
        g_intStats.clear();
        g_floatStats.clear();
        // Stats are always cleared, but achievements stay unless the caller asks for them to go
        // too.
        if (achievementsToo) g_achievements.clear();
        return true;
    }
};

// Decides the outcome when the request is made and delivers it a pump later. Both search calls
// come through here; they differ only in whether a missing board is added.
SteamAPICall_t FakeFind(const char* name, bool create) {
    std::string n = name;
    LeaderboardFindResult_t r{};
    bool io = false;
    // A scripted I/O failure uses up one count, leaves the record zeroed and adds no board even
    // when create is set. A retry after the last failure therefore sees the list as it was before.
    if (g_script.findIoFail > 0) {
        --g_script.findIoFail;
        io = true;
    } else {
        // Adding comes before the lookup, so the new board is found by the same code as an old
        // one. If "A" is listed and "B" is created, "B" gets index 1 and the handle 1001. A board
        // that is not found gets 0, which no real board can have.
        if (create && BoardIndex(n) < 0) g_script.boards.push_back(n);
        int i = BoardIndex(n);
        r.found = i >= 0 ? 1 : 0;
        r.board = i >= 0 ? 1000 + static_cast<uint64_t>(i) : 0;
    }
    Say("FindLeaderboard %s", n);
    return Result(r, io);
}

class FakeRemoteStorage : public ISteamRemoteStorage {
public:
    bool IsCloudEnabledForApp() override { return true; }
    // Differs from the answer for the app, so a test can tell which of the two the runner passed
    // on.
    bool IsCloudEnabledForAccount() override { return false; }
    bool FilePersisted(const char* name) override { return g_script.cloud.count(name) != 0; }
    bool FileExists(const char* name) override { return g_script.cloud.count(name) != 0; }
    bool FileDelete(const char* name) override { return g_script.cloud.erase(name) != 0; }
    int32_t GetFileSize(const char* name) override {
        auto it = g_script.cloud.find(name);
        return it == g_script.cloud.end() ? 0 : static_cast<int32_t>(it->second.size());
    }
    bool GetQuota(uint64_t* total, uint64_t* available) override {
        if (!g_script.quota) return false;
        *total = g_script.quotaTotal;
        *available = g_script.quotaAvailable;
        return true;
    }
    bool FileForget(const char* name) override {
        // Only printed: the file stays in the cloud map and still exists and reads as before.
        Say("FileForget %s", name);
        return true;
    }
    bool FileWrite(const char* name, const void* data, int32_t size) override {
        // Built from pointer and size, so the data needs no terminator and may contain zero bytes,
        // although the printed line stops at the first one.
        std::string text(static_cast<const char*>(data), static_cast<size_t>(size));
        Say("FileWrite %s", std::string(name) + " [" + text + "]");
        // The file name "refused" is the way to test a failed write. The check follows the print,
        // so the attempt is visible although nothing is stored.
        if (std::string(name) == "refused") return false;
        g_script.cloud[name] = text;
        return true;
    }
    bool SetSyncPlatforms(const char* name, uint32_t platforms) override {
        Say("SetSyncPlatforms %s", std::string(name) + " " + std::to_string(platforms));
        return true;
    }
    int32_t FileRead(const char* name, void* data, int32_t size) override {
        auto it = g_script.cloud.find(name);
        if (it == g_script.cloud.end()) return 0;
        // Copies the smaller of the buffer size and the file size and returns that number. A
        // 10-byte file read into 4 bytes gives the first 4 and returns 4. No terminator is added,
        // and a missing file returns 0 just as an empty one does.
        int32_t n = std::min<int32_t>(size, static_cast<int32_t>(it->second.size()));
        std::memcpy(data, it->second.data(), static_cast<size_t>(n));
        return n;
    }
    SteamAPICall_t FileShare(const char* name) override {
        Say("FileShare %s", name);
        RemoteStorageFileShareResult_t r{};
        r.result = g_script.shareResult;
        // The record starts zeroed and one byte is held back, so a name that is too long is cut
        // but still ends in a zero.
        std::strncpy(r.name, name, sizeof r.name - 1);
        return Result(r);
    }
    SteamAPICall_t PublishWorkshopFile(const char* file, const char* preview, uint32_t appId, const char* title,
                                       const char* description, int visibility, const void*, int fileType) override {
        Say("PublishWorkshopFile %s", std::string(file) + "|" + preview + "|" + std::to_string(appId) + "|" + title +
                                          "|" + description + "|" + std::to_string(visibility) + "|" +
                                          std::to_string(fileType));
        RemoteStoragePublishFileResult_t r{};
        r.result = g_script.publishResult;
        r.publishedFile = 777;
        return Result(r);
    }
    SteamAPICall_t UGCDownloadToLocation(uint64_t content, const char* location, uint32_t priority) override {
        std::string l = location;
        // Prints only the last part of the path, because the folder in front can differ from run
        // to run. A path without a slash is printed whole, since rfind then gives npos and adding
        // 1 wraps to 0. No file is written at the location.
        Say("UGCDownloadToLocation %s", std::to_string(content) + " " + l.substr(l.rfind('/') + 1) + " " +
                                            std::to_string(priority));
        RemoteStorageDownloadUGCResult_t r{};
        r.result = 1;
        r.content = content;
        std::snprintf(r.fileName, sizeof r.fileName, "original.bin");
        return Result(r);
    }
};

class FakeScreenshots : public ISteamScreenshots {
public:
    void HookScreenshots(bool hook) override { Say("HookScreenshots %s", hook ? "1" : "0"); }
    uint32_t AddScreenshotToLibrary(const char* path, const char* thumbnail, int width, int height) override {
        std::string p = path;
        // As with downloads, only the file name is printed, to keep the output the same in every
        // folder. The thumbnail may be null and is shown just as present or absent.
        Say("AddScreenshotToLibrary %s", p.substr(p.rfind('/') + 1) + " " + (thumbnail ? "thumb" : "none") + " " +
                                             std::to_string(width) + "x" + std::to_string(height));
        return 42;
    }
};

// Returns a pointer into g_script.items, or null for an unknown id. The pointer stays valid
// because the list changes only while the script is loaded.
const Script::Item* FindItem(uint64_t id) {
    for (const Script::Item& i : g_script.items)
        if (i.id == id) return &i;
    return nullptr;
}

void Details(SteamUGCDetails_t* d, uint64_t id) {
    // The caller may pass a record with old contents, so it is zeroed first; fields not set below
    // then read as 0 or empty text.
    std::memset(d, 0, sizeof *d);
    d->publishedFile = id;
    d->result = 1;
    d->consumerApp = g_script.appId;
    std::snprintf(d->title, sizeof d->title, "Item %llu", static_cast<unsigned long long>(id));
    std::snprintf(d->tags, sizeof d->tags, "a,b");
    d->owner = g_script.steamId;
    d->votesUp = 3;
    d->score = 0.5f;
}

class FakeUGC : public ISteamUGC {
public:
    uint32_t GetNumSubscribedItems() override { return static_cast<uint32_t>(g_script.items.size()); }
    uint32_t GetSubscribedItems(uint64_t* ids, uint32_t max) override {
        uint32_t n = 0;
        // Stops at the shorter of the caller's array and the list: with three items and max 2 it
        // writes two ids and returns 2.
        for (; n < max && n < g_script.items.size(); ++n) ids[n] = g_script.items[n].id;
        return n;
    }
    uint32_t GetItemState(uint64_t id) override {
        const Script::Item* i = FindItem(id);
        return i ? i->state : 0;
    }
    bool GetItemInstallInfo(uint64_t id, uint64_t* size, char* folder, uint32_t folderSize, uint32_t* stamp) override {
        const Script::Item* i = FindItem(id);
        // An item scripted with an empty path counts as subscribed but not installed. The outputs
        // are left untouched in that case, as for an unknown id.
        if (!i || i->path.empty()) return false;
        *size = 1234;
        *stamp = 1;
        std::snprintf(folder, folderSize, "%s", i->path.c_str());
        return true;
    }
    bool GetItemDownloadInfo(uint64_t id, uint64_t* downloaded, uint64_t* total) override {
        if (!FindItem(id)) return false;
        *downloaded = 10;
        *total = 20;
        return true;
    }
    SteamAPICall_t CreateItem(uint32_t app, int fileType) override {
        Say("CreateItem %s", std::to_string(app) + " " + std::to_string(fileType));
        CreateItemResult_t r{};
        r.result = 1;
        r.publishedFile = 900;
        r.legalAgreementRequired = 1;
        return Result(r);
    }
    // The update handle is the item id plus 2 to the power 32, so item 900 gives 4294968196. It
    // does not fit in 32 bits, and it differs from the item id it came from.
    uint64_t StartItemUpdate(uint32_t, uint64_t id) override { return 0x100000000ull + id; }
    bool SetItemTitle(uint64_t, const char* text) override {
        Say("SetItemTitle %s", text);
        return true;
    }
    bool SetItemDescription(uint64_t, const char* text) override {
        Say("SetItemDescription %s", text);
        return true;
    }
    bool SetItemVisibility(uint64_t, int visibility) override { return visibility >= 0 && visibility <= 2; }
    bool SetItemTags(uint64_t, const char* const* tags, int count) override {
        std::string t;
        // The comma goes before each tag but the first, so the tags "a" and "b" print as "a,b" and
        // a count of 0 prints nothing after the name.
        for (int i = 0; i < count; ++i) t += std::string(i ? "," : "") + tags[i];
        Say("SetItemTags %s", t);
        return true;
    }
    bool SetItemContent(uint64_t, const char*) override { return true; }
    bool SetItemPreview(uint64_t, const char*) override { return true; }
    SteamAPICall_t SubmitItemUpdate(uint64_t, const char* note) override {
        Say("SubmitItemUpdate %s", note);
        SubmitItemUpdateResult_t r{};
        r.result = 1;
        return Result(r);
    }
    int GetItemUpdateProgress(uint64_t, uint64_t* processed, uint64_t* total) override {
        *processed = 5;
        *total = 9;
        return g_script.updateStatus;
    }
    SteamAPICall_t SubscribeItem(uint64_t id) override { return Subscription(id); }
    SteamAPICall_t UnsubscribeItem(uint64_t id) override { return Subscription(id); }
    SteamAPICall_t RequestUGCDetails(uint64_t id, uint32_t) override {
        SteamUGCRequestUGCDetailsResult_t r{};
        Details(&r.details, id);
        r.cachedData = 1;
        return Result(r);
    }
    uint64_t CreateQueryUserUGCRequest(uint32_t account, int list, int match, int sort, uint32_t creator,
                                       uint32_t consumer, uint32_t page) override {
        Say("CreateQueryUserUGCRequest %s", std::to_string(account) + " " + std::to_string(list) + " " +
                                                std::to_string(match) + " " + std::to_string(sort) + " " +
                                                std::to_string(creator) + " " + std::to_string(consumer) + " " +
                                                std::to_string(page));
        // Fixed handle above 32 bits, different from the one for the all-items query.
        // ReleaseQueryUGCRequest prints the handle it receives, so a test can see which kind of
        // query was released and that the number came back whole.
        return 0x200000000ull;
    }
    uint64_t CreateQueryAllUGCRequest(int type, int match, uint32_t creator, uint32_t consumer, uint32_t page) override {
        Say("CreateQueryAllUGCRequest %s", std::to_string(type) + " " + std::to_string(match) + " " +
                                               std::to_string(creator) + " " + std::to_string(consumer) + " " +
                                               std::to_string(page));
        return 0x300000000ull;
    }
    bool SetCloudFileNameFilter(uint64_t, const char*) override { return true; }
    // Echoes the flag, while AddExcludedTag below fails and most of the other setters succeed. The
    // mix lets a test see whether the runner passes the answer on.
    bool SetMatchAnyTag(uint64_t, bool on) override { return on; }
    bool SetSearchText(uint64_t, const char*) override { return true; }
    bool SetRankedByTrendDays(uint64_t, uint32_t days) override { return days > 0; }
    bool AddRequiredTag(uint64_t, const char*) override { return true; }
    bool AddExcludedTag(uint64_t, const char*) override { return false; }
    bool SetReturnLongDescription(uint64_t, bool) override { return true; }
    bool SetReturnTotalOnly(uint64_t, bool) override { return true; }
    bool SetAllowCachedResponse(uint64_t, uint32_t) override { return true; }
    SteamAPICall_t SendQueryUGCRequest(uint64_t query) override {
        SteamUGCQueryCompleted_t r{};
        r.query = query;
        // A script with query_results 0 gets the failing result 2 and no items. totalMatching
        // stays 10 in either case, so it can be told apart from the number returned.
        r.result = g_script.queryResults > 0 ? 1 : 2;
        r.numReturned = static_cast<uint32_t>(g_script.queryResults);
        r.totalMatching = 10;
        return Result(r);
    }
    bool GetQueryUGCResult(uint64_t, uint32_t index, SteamUGCDetails_t* details) override {
        // Items are invented from the index: 0 gives id 50, 1 gives id 51. The index is not
        // checked against the scripted count, so staying below numReturned is up to the caller.
        Details(details, 50 + index);
        return true;
    }
    bool ReleaseQueryUGCRequest(uint64_t query) override {
        Say("ReleaseQueryUGCRequest %s", std::to_string(query));
        return true;
    }

private:
    // Shared answer of subscribing and unsubscribing. It succeeds for whatever id is given and
    // leaves the scripted item list alone, so GetNumSubscribedItems does not change.
    static SteamAPICall_t Subscription(uint64_t id) {
        SubscriptionResult_t r{};
        r.result = 1;
        r.publishedFile = id;
        return Result(r);
    }
};

FakeUGC g_ugc;
FakeRemoteStorage g_storage;
FakeScreenshots g_screens;
FakeUser g_user;
FakeFriends g_friends;
FakeUtils g_utils;
FakeApps g_apps;
FakeUserStats g_userStats;
char g_other[20];  // distinct addresses for interfaces nothing calls here

class FakeClient : public ISteamClient {
public:
    void* GetVersionedInterface(HSteamUser user, HSteamPipe pipe, const char* version) override {
        // Accepts only the handles that SteamAPI_GetHSteamUser and SteamAPI_GetHSteamPipe return.
        // A runner that swaps them or passes others gets null, as it does for a refused version.
        if (user != 7 || pipe != 9) return nullptr;
        return Interface(version);
    }
    void* GetUtilsInterface(HSteamPipe pipe, const char* version) override {
        if (pipe != 9) return nullptr;
        return Interface(version);
    }
    void SetWarningMessageHook(SteamWarningHook hook) override { g_hook = hook; }

private:
    void* Interface(const char* version) {
        // Checked before the table below, so a script can withhold any version, including those
        // that have a fake behind them.
        if (g_script.refused.count(version)) {
            Say("refused %s", version);
            return nullptr;
        }
        std::string v = version;
        if (v == "SteamUser018") return &g_user;
        if (v == "SteamFriends015") return &g_friends;
        if (v == "SteamUtils007") return &g_utils;
        if (v == "STEAMAPPS_INTERFACE_VERSION007") return &g_apps;
        if (v == "STEAMUSERSTATS_INTERFACE_VERSION011") return &g_userStats;
        if (v == "STEAMREMOTESTORAGE_INTERFACE_VERSION013") return &g_storage;
        if (v == "STEAMSCREENSHOTS_INTERFACE_VERSION002") return &g_screens;
        if (v == "STEAMUGC_INTERFACE_VERSION007") return &g_ugc;
        // Any other version gets the next address in g_other, so twenty requests in a row get
        // different non-null pointers and the twenty-first gets the first again. There is no
        // object behind them: they can be compared but not called through.
        static int next = 0;
        return &g_other[next++ % 20];
    }
};

FakeClient g_client;

// Reports the library being opened and closed, so a test sees whether the
// runner holds it at a given point. Defined after everything it reads, so it
// is made after them and gone before them.
struct LoadTracer {
    LoadTracer() {
        // Loading here makes the trace setting known at the moment the library is opened, before
        // any of its functions is called.
        Load();
        if (g_script.trace) Say("loaded");
    }
    ~LoadTracer() {
        if (g_script.trace) Say("unloaded");
    }
} g_loadTracer;

}  // namespace

// Queues the scripted first-frame events and reports the scripted result. The events are queued
// even when init is 0, and they reach their receivers only at the first SteamAPI_RunCallbacks,
// which leaves the runner time to register in between.
FAKE_EXPORT bool SteamAPI_InitSafe() {
    Load();
    Say("SteamAPI_InitSafe");
    if (!g_script.warning.empty())
        g_pending.push_back([] {
            // Static, so the characters handed to the hook stay valid after the call. The hook is
            // looked up on delivery because the runner can set it only once it has the client,
            // which comes after this function.
            static const std::string text = g_script.warning + "\n";
            if (g_hook) g_hook(0, text.c_str());
        });
    if (g_script.screenshot) Notify(kScreenshotRequested, ScreenshotRequested_t{});
    if (g_script.installed >= 0) {
        ItemInstalled_t r{};
        r.app = g_script.appId;
        r.publishedFile = static_cast<uint64_t>(g_script.installed);
        Notify(kItemInstalled, r);
        // Two subscriptions follow the install event: with app id 480 the first carries 481 and
        // the second 480. Sending the foreign one first shows that it does not stop the runner
        // from handling its own.
        PublishedFileSubscription_t other{};
        other.app = g_script.appId + 1;  // another game's: ignored
        other.publishedFile = 1;
        Notify(kPublishedFileSubscribed, other);
        PublishedFileSubscription_t mine{};
        mine.app = g_script.appId;
        mine.publishedFile = static_cast<uint64_t>(g_script.installed);
        Notify(kPublishedFileSubscribed, mine);
    }
    if (g_script.overlayEvent >= 0) {
        GameOverlayActivated_t r{};
        r.active = static_cast<uint8_t>(g_script.overlayEvent);
        Notify(kGameOverlayActivated, r);
    }
    return g_script.init;
}
FAKE_EXPORT ISteamClient* SteamClient() {
    Trace("SteamClient");
    return &g_client;
}
FAKE_EXPORT HSteamUser SteamAPI_GetHSteamUser() {
    Trace("SteamAPI_GetHSteamUser");
    return 7;
}
FAKE_EXPORT HSteamPipe SteamAPI_GetHSteamPipe() {
    Trace("SteamAPI_GetHSteamPipe");
    return 9;
}
#ifndef ZV_FAKE_STEAM_NO_RUN_CALLBACKS
FAKE_EXPORT void SteamAPI_RunCallbacks() {
    Trace("SteamAPI_RunCallbacks");
    // Only what was queued before this call: a result caused by a handler
    // arrives in the next call.
    size_t n = g_pending.size();
    // The function is copied and taken off the queue before it runs, since popping destroys the
    // stored one and the handler may add new entries to the same queue.
    for (size_t i = 0; i < n; ++i) {
        std::function<void()> f = g_pending.front();
        g_pending.pop_front();
        f();
    }
}
#endif
// Only prints. Queue, registrations, stats and cloud files stay as they are, so a second
// SteamAPI_InitSafe without reloading the library carries on with them.
FAKE_EXPORT void SteamAPI_Shutdown() { Say("SteamAPI_Shutdown"); }
FAKE_EXPORT void SteamAPI_RegisterCallback(SteamCallbackBase* callback, int number) {
    Trace("SteamAPI_RegisterCallback");
    // Adds without looking for an earlier entry, so registering the same object twice for one
    // number makes it run twice per notification.
    g_callbacks.insert({number, callback});
}
FAKE_EXPORT void SteamAPI_UnregisterCallback(SteamCallbackBase* callback) {
    Trace("SteamAPI_UnregisterCallback");
    // The caller names no number, so the whole map is searched and the object is removed from
    // every number it listens to. Going on from the iterator that erase returns is needed because
    // the erased one is no longer valid.
    for (auto it = g_callbacks.begin(); it != g_callbacks.end();)
        it = it->second == callback ? g_callbacks.erase(it) : std::next(it);
}
FAKE_EXPORT void SteamAPI_RegisterCallResult(SteamCallbackBase* callback, SteamAPICall_t call) {
    Trace("SteamAPI_RegisterCallResult");
    // One receiver per handle: a second registration replaces the first. It has to happen before
    // the pump that delivers the result, which is dropped otherwise.
    g_callResults[call] = callback;
}
FAKE_EXPORT void SteamAPI_UnregisterCallResult(SteamCallbackBase* callback, SteamAPICall_t call) {
    Trace("SteamAPI_UnregisterCallResult");
    auto it = g_callResults.find(call);
    // Removes the entry only if it still belongs to this object, so a late call cannot take away
    // another's registration. An unknown or already delivered handle does nothing.
    if (it != g_callResults.end() && it->second == callback) g_callResults.erase(it);
}
