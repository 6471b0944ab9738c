// Stats and achievements: requested once at start-up, changed by the game,
// stored once a frame while a change is pending.
#include <cstdio>

#include "foundation/console.h"
#include "platform/steam/steam_layer.h"

namespace {

// Gate for the whole file: setters return 0 and getters read 0 until OnStatsReceived sees result 1
// for this game. Init and Shutdown close it again; a later failed receipt leaves it open.
bool g_statsReceived = false;
// One flag for any number of changes, so ten setters in one frame still lead to a single
// StoreStats call.
bool g_storePending = false;

// One registered notification forwarding its record to a handler.
class StatNotification : public SteamCallbackBase {
public:
    typedef void (*Handler)(void* record);
    // The size must be that of the struct the handler casts its record to, since RecordSize
    // reports it and nothing here checks the match.
    StatNotification(int number, int size, Handler handler) : m_size(size), m_handler(handler) {
        callbackNumber = number;
    }
    void Run(void* record) override { m_handler(record); }
    void RunResult(void* record, bool, SteamAPICall_t) override { m_handler(record); }
    int RecordSize() const override { return m_size; }

private:
    int m_size;
    Handler m_handler;
};

// Owned here, and null outside the span from Init to Shutdown. Init fills the slots without
// looking at them, so a Shutdown has to come between two Inits.
StatNotification* g_notifications[3] = {};

// A record is for this game only when its game id is the running app's id.
bool ForThisGame(uint64_t gameId) {
    ISteamUtils* utils = g_SteamInterfaces ? g_SteamInterfaces->utils : nullptr;
    // The whole 64-bit id is compared, so an id with anything beyond the app id in it does not
    // match. Without the interfaces every record is turned away.
    return utils && gameId == utils->GetAppID();
}

void OnStatsReceived(void* record) {
    auto* r = static_cast<UserStatsReceived_t*>(record);
    if (!ForThisGame(r->gameId)) return;
    if (r->result == 1) {
        MainConsole->Output("Received stats and achievements from Steam\n");
        g_statsReceived = true;
    } else {
        MainConsole->Output("RequestStats - failed: %d\n", r->result);
    }
}

void OnStatsStored(void* record) {
    auto* r = static_cast<UserStatsStored_t*>(record);
    if (!ForThisGame(r->gameId)) return;
    // The outcome is only logged. The pending flag was already settled in
    // Steam_StoreStatsIfPending, when the library accepted the request.
    if (r->result == 1)
        MainConsole->Output("StoreStats - success\n");
    else if (r->result == 8)
        MainConsole->Output("StoreStats - some failed to validate\n");
    else
        MainConsole->Output("Error storing stats\n");
}

void OnAchievementStored(void* record) {
    auto* r = static_cast<UserAchievementStored_t*>(record);
    if (!ForThisGame(r->gameId)) return;
    MainConsole->Output("achievement store SUCCESS\n");
}

ISteamUserStats* Stats() { return g_SteamInterfaces ? g_SteamInterfaces->userStats : nullptr; }

// Setters: 1 and a pending store when the library took the change.
int Changed(bool ok) {
    if (!ok) return 0;
    g_storePending = true;
    return 1;
}

}  // namespace

void Steam_UserStats_Init() {
    g_notifications[0] = new StatNotification(kUserStatsReceived, sizeof(UserStatsReceived_t), OnStatsReceived);
    g_notifications[1] = new StatNotification(kUserStatsStored, sizeof(UserStatsStored_t), OnStatsStored);
    g_notifications[2] = new StatNotification(kUserAchievementStored, sizeof(UserAchievementStored_t), OnAchievementStored);
    // The entry is a pointer that may be null; the objects are then made but not registered.
    // Registering comes before the request below so that its answer finds a handler.
    if (g_SteamFlat.RegisterCallback)
        for (StatNotification* n : g_notifications) g_SteamFlat.RegisterCallback(n, n->callbackNumber);
    Steam_Leaderboards_Init();
    // Both flags are reset before the request goes out, so an answer cannot be wiped by the reset.
    g_statsReceived = false;
    g_storePending = false;
    if (ISteamUserStats* stats = Stats()) stats->RequestCurrentStats();
}

void Steam_UserStats_Shutdown() {
    for (StatNotification*& n : g_notifications) {
        // Unregistering must precede the delete, because the library was handed this raw pointer.
        if (n && g_SteamFlat.UnregisterCallback) g_SteamFlat.UnregisterCallback(n);
        delete n;
        n = nullptr;
    }
    Steam_Leaderboards_Shutdown();
    g_statsReceived = false;
    g_storePending = false;
}

void Steam_StoreStatsIfPending() {
    // A change can only become pending after the stats have arrived, and both flags are needed to
    // store.
    if (!g_storePending || !g_statsReceived) return;
    MainConsole->Output("StoreStats called\n");
    ISteamUserStats* stats = Stats();
    // Stays pending when the library refuses, so the next frame tries again.
    if (stats && stats->StoreStats()) g_storePending = false;
}

int Steam_SetAchievement(const char* name) {
    ISteamUserStats* s = Stats();
    // The condition groups as (received and s), so s is not used when null.
    return g_statsReceived && s ? Changed(s->SetAchievement(name)) : 0;
}

int Steam_ClearAchievement(const char* name) {
    ISteamUserStats* s = Stats();
    return g_statsReceived && s ? Changed(s->ClearAchievement(name)) : 0;
}

int Steam_GetAchievement(const char* name) {
    ISteamUserStats* s = Stats();
    if (!g_statsReceived || !s) return 0;
    bool achieved = false;
    // 0 covers three cases: not achieved, a failed lookup and stats not yet received.
    // Steam_StatsReady tells the last one apart.
    return s->GetAchievement(name, &achieved) && achieved ? 1 : 0;
}

int Steam_SetStatInt(const char* name, int32_t value) {
    ISteamUserStats* s = Stats();
    return g_statsReceived && s ? Changed(s->SetStatInt(name, value)) : 0;
}

int Steam_SetStatFloat(const char* name, float value) {
    ISteamUserStats* s = Stats();
    return g_statsReceived && s ? Changed(s->SetStatFloat(name, value)) : 0;
}

int Steam_SetStatAvgRate(const char* name, float count, double sessionLength) {
    ISteamUserStats* s = Stats();
    return g_statsReceived && s ? Changed(s->UpdateAvgRateStat(name, count, sessionLength)) : 0;
}

double Steam_GetStatInt(const char* name) {
    ISteamUserStats* s = Stats();
    int32_t value = 0;
    // The double return holds every int32_t exactly. A failed lookup gives 0, the same as a stat
    // that is really 0.
    return g_statsReceived && s && s->GetStatInt(name, &value) ? value : 0;
}

double Steam_GetStatFloat(const char* name) {
    ISteamUserStats* s = Stats();
    float value = 0;
    return g_statsReceived && s && s->GetStatFloat(name, &value) ? value : 0;
}

double Steam_GetStatAvgRate(const char* name) { return Steam_GetStatFloat(name); }

void Steam_ResetAllStats(bool achievementsToo) {
    ISteamUserStats* s = Stats();
    if (!g_statsReceived || !s) return;
    s->ResetAllStats(achievementsToo);
    // Marked directly rather than through Changed, so a store follows whatever the reset call
    // returned.
    g_storePending = true;
}

int Steam_StatsReady() { return g_statsReceived ? 1 : 0; }
