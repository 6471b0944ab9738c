// The overlay and its activation notification.
#include "data/async_requests.h"
#include "data/data.h"
#include "foundation/console.h"
#include "platform/steam/steam_layer.h"

namespace {

// Listens for the overlay's activation record and keeps the last reported state in a flag, which
// Steam_IsOverlayActivated reads. The other functions pass requests on to the friends and utils
// interfaces and answer 0 when the interface they need is null. Steam_Friends_Init registers the
// listener through the flat function table, so that table has to be filled first, and
// Steam_Friends_Shutdown has to run before it is cleared.
class FriendsCallbacks : public SteamCallbackBase {
public:
    FriendsCallbacks() { callbackNumber = kGameOverlayActivated; }
    void Run(void* record) override {
        if (static_cast<GameOverlayActivated_t*>(record)->active != 0) {
            overlayActive = true;
            MainConsole->Output("Steam overlay now active\n");
        } else {
            overlayActive = false;
            MainConsole->Output("Steam overlay now inactive\n");
        }
    }
    void RunResult(void* record, bool, SteamAPICall_t) override { Run(record); }
    int RecordSize() const override { return sizeof(GameOverlayActivated_t); }
    bool overlayActive = false;
};

FriendsCallbacks* g_friends = nullptr;

const char* const kOverlayDialogs[] = {"Friends", "Community", "Players", "Settings", "OfficialGameGroup", "Achievements"};

}  // namespace

void Steam_Friends_Init() {
    g_friends = new FriendsCallbacks();
    if (g_SteamFlat.RegisterCallback) g_SteamFlat.RegisterCallback(g_friends, g_friends->callbackNumber);
}

void Steam_Friends_Shutdown() {
    // Unregistering comes before the delete, so the library is not left holding a pointer to a
    // freed object.
    if (g_friends && g_SteamFlat.UnregisterCallback) g_SteamFlat.UnregisterCallback(g_friends);
    delete g_friends;
    g_friends = nullptr;
}

int Steam_IsOverlayActivated() { return g_friends && g_friends->overlayActive ? 1 : 0; }

int Steam_IsOverlayEnabled() {
    ISteamUtils* utils = g_SteamInterfaces ? g_SteamInterfaces->utils : nullptr;
    return utils && utils->IsOverlayEnabled() ? 1 : 0;
}

int Steam_ActivateOverlay(int index) {
    ISteamFriends* friends = g_SteamInterfaces ? g_SteamInterfaces->friends : nullptr;
    // The bounds match the six names in kOverlayDialogs: 5 opens "Achievements", 6 returns 0. A
    // new dialog name needs a new bound here.
    if (index < 0 || index > 5 || !friends) return 0;
    friends->ActivateGameOverlay(kOverlayDialogs[index]);
    return 1;
}

int Steam_RequestPersonaName(uint64_t user) {
    ISteamFriends* friends = g_SteamInterfaces ? g_SteamInterfaces->friends : nullptr;
    if (!friends) return 0;
    const int32_t id = Async_NextRequestId();
    // True: the library fetches the name; no event follows here.
    if (friends->RequestUserInformation(user, true)) return id;
    const char* name = friends->GetFriendPersonaName(user);
    int32_t map = CreateDsMap(3, "id", static_cast<double>(id), nullptr, "event_type", 0.0, "user_persona_name",
                              "persona_name", 0.0, name ? name : "");
    // Added as a 64-bit integer because a double holds whole numbers exactly only up to 2^53.
    DsMapAddInt64(map, "steamid", static_cast<int64_t>(user));
    PostAsyncEvent(map, 69);
    return id;
}
