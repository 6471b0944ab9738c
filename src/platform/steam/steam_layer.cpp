// Start-up, the frame step and shutdown of the store layer.
#include "platform/steam/steam_layer.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "foundation/console.h"
#include "foundation/file_utils.h"
#include "foundation/memory_manager.h"
#include "foundation/timing.h"
#include "platform/platform.h"
#include "runtime/runtime.h"

// Loads the Steam library at run time, checks its layout marker, looks up its flat functions and
// asks its client for the interfaces the sub-layers use. Steam_Init does this in a fixed order and
// raises g_bSteamInitialised at the end; a failure on the way unloads the library and blocks later
// attempts. Steam_Update then gives the library its turn to deliver callbacks, and does nothing
// while the flag is down. Steam_Shutdown takes the sub-layers down first, while the function table
// still points into loaded code, and unloads the library after that.
bool g_bSteamInitialised = false;
SteamInterfaces* g_SteamInterfaces = nullptr;
SteamFlatFunctions g_SteamFlat;

namespace {

// Set by a failed start and not cleared again, so a later Steam_Init returns before it touches the
// library.
bool g_startFailed = false;
bool g_steamEnabled = false;
void* g_library = nullptr;
// Points at string literals, so it is not freed.
const char* g_failureText = nullptr;

void WarningHook(int, const char* text) {
    // The text goes through "%s" so that a percent sign in the library's message is not read as a
    // format.
    if (text) MainConsole->Output("%s", text);
}

// The app id file beside the executable, so the library knows the game when
// it is started outside the store's launcher. Written only into a folder the
// runner may write, never through a link planted at that name, and always
// replacing what was there.
void WriteAppIdFile(const char* path, const char* folder, int32_t appId) {
    // Stays -1 when the folder is not writable, so that case and a failed open share the message
    // below.
    int fd = -1;
    // An empty folder is tested as "/", because the caller then built the path "/steam_appid.txt".
    if (access(folder[0] ? folder : "/", W_OK) == 0)
        fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        MainConsole->Output("Failed to open %s\n", path);
        return;
    }
    // Room for the longest int32_t: 11 characters with the sign, plus the NUL.
    char text[16];
    int n = snprintf(text, sizeof text, "%d", appId);
    // n leaves out the NUL, so the file holds just the digits.
    ssize_t written = write(fd, text, static_cast<size_t>(n));
    (void)written;
    close(fd);
}

// Asks for the interfaces in table order and stops at the first refusal, so the order of the rows
// decides what is still available with a library that lacks one of them. Without a client the
// table stays null.
void FillInterfaces() {
    ISteamClient* client = g_SteamFlat.Client ? g_SteamFlat.Client() : nullptr;
    if (!client) return;
    HSteamUser user = g_SteamFlat.GetHSteamUser ? g_SteamFlat.GetHSteamUser() : 0;
    HSteamPipe pipe = g_SteamFlat.GetHSteamPipe ? g_SteamFlat.GetHSteamPipe() : 0;
    SteamInterfaces* s = g_SteamInterfaces;
    struct Request {
        const char* version;
        void** slot;
        bool pipeOnly;
    };
    // The typed interfaces land here first, because a slot is a void** and the address of a typed
    // member does not convert to that. The array starts zeroed, so a row that was not reached is
    // cast to null below.
    void* got[22] = {};
    const Request requests[] = {
        {"SteamUser018", &got[0], false},
        {"SteamFriends015", &got[1], false},
        {"SteamUtils007", &got[2], true},
        {"SteamMatchMaking009", &s->matchmaking, false},
        {"SteamMatchMakingServers002", &s->matchmakingServers, false},
        {"STEAMUSERSTATS_INTERFACE_VERSION011", &got[3], false},
        {"STEAMAPPS_INTERFACE_VERSION007", &got[4], false},
        {"SteamNetworking005", &s->networking, false},
        {"STEAMREMOTESTORAGE_INTERFACE_VERSION013", &got[5], false},
        {"STEAMSCREENSHOTS_INTERFACE_VERSION002", &got[6], false},
        {"STEAMHTTP_INTERFACE_VERSION002", &s->http, false},
        {"STEAMUNIFIEDMESSAGES_INTERFACE_VERSION001", &s->unifiedMessages, false},
        {"SteamController003", &s->controller, false},
        {"STEAMUGC_INTERFACE_VERSION007", &got[7], false},
        {"STEAMAPPLIST_INTERFACE_VERSION001", &s->appList, false},
        {"STEAMMUSIC_INTERFACE_VERSION001", &s->music, false},
        {"STEAMMUSICREMOTE_INTERFACE_VERSION001", &s->musicRemote, false},
        {"STEAMHTMLSURFACE_INTERFACE_VERSION_003", &s->htmlSurface, false},
        {"STEAMINVENTORY_INTERFACE_V001", &s->inventory, false},
        {"STEAMVIDEO_INTERFACE_V001", &s->video, false},
    };
    for (const Request& r : requests) {
        // The utils interface is asked for by pipe alone; the others are tied to the user as well.
        void* p = r.pipeOnly ? client->GetUtilsInterface(pipe, r.version)
                             : client->GetVersionedInterface(user, pipe, r.version);
        // If the STEAMAPPS row is refused, for example, user, friends, utils, matchmaking, the
        // matchmaking servers and the user stats are set, while apps and the rows after it stay
        // null.
        if (!p) break;
        *r.slot = p;
    }
    s->user = static_cast<ISteamUser*>(got[0]);
    s->friends = static_cast<ISteamFriends*>(got[1]);
    s->utils = static_cast<ISteamUtils*>(got[2]);
    s->userStats = static_cast<ISteamUserStats*>(got[3]);
    s->apps = static_cast<ISteamApps*>(got[4]);
    s->remoteStorage = static_cast<ISteamRemoteStorage*>(got[5]);
    s->screenshots = static_cast<ISteamScreenshots*>(got[6]);
    s->ugc = static_cast<ISteamUGC*>(got[7]);
}

// Resetting the function table goes with the unload: callers test its pointers before a call, and
// an old value would lead into unmapped code. Does no harm when no library is loaded.
void CloseLibrary() {
    if (g_library) dlclose(g_library);
    g_library = nullptr;
    g_SteamFlat = SteamFlatFunctions();
}

template <typename T>
void LookUp(T* slot, const char* name) {
    // Clears an older error, so that the text read after a failed dlsym belongs to this lookup.
    dlerror();
    void* p = dlsym(g_library, name);
    if (!p) {
        const char* error = dlerror();
        MainConsole->Output("ERROR: Failed to find function %s :error %s\n", name, error ? error : "");
        *slot = nullptr;
        // A missing function does not fail the load. LoadSteamLib still returns true, and the null
        // pointer is left for the callers to test.
        return;
    }
    *slot = reinterpret_cast<T>(p);
}

}  // namespace

bool Steam_IsInitialised() { return g_bSteamInitialised; }

bool LoadSteamLib() {
    g_library = dlopen("libsteam_api.so", RTLD_LAZY);
    if (!g_library) {
        const char* error = dlerror();
        MainConsole->Output("Error: Failed to load libsteam_api.so: %s\n", error ? error : "");
        g_failureText = "Error loading libsteam_api.so";
        return false;
    }
    // A library that does not declare this runtime's layout is never called:
    // the same names with another method order would jump to the wrong code.
    const int* marker = static_cast<const int*>(dlsym(g_library, STEAM_ABI_MARKER_NAME));
    if (!marker || *marker != kSteamAbiVersion) {
        MainConsole->Output("Error: Failed to load libsteam_api.so: %s\n", "the library's interface layout is not supported");
        g_failureText = "Error loading libsteam_api.so";
        dlclose(g_library);
        g_library = nullptr;
        return false;
    }
    LookUp(&g_SteamFlat.InitSafe, "SteamAPI_InitSafe");
    LookUp(&g_SteamFlat.Client, "SteamClient");
    LookUp(&g_SteamFlat.GetHSteamUser, "SteamAPI_GetHSteamUser");
    LookUp(&g_SteamFlat.GetHSteamPipe, "SteamAPI_GetHSteamPipe");
    LookUp(&g_SteamFlat.RunCallbacks, "SteamAPI_RunCallbacks");
    LookUp(&g_SteamFlat.Shutdown, "SteamAPI_Shutdown");
    LookUp(&g_SteamFlat.RegisterCallback, "SteamAPI_RegisterCallback");
    LookUp(&g_SteamFlat.UnregisterCallback, "SteamAPI_UnregisterCallback");
    LookUp(&g_SteamFlat.RegisterCallResult, "SteamAPI_RegisterCallResult");
    LookUp(&g_SteamFlat.UnregisterCallResult, "SteamAPI_UnregisterCallResult");
    return true;
}

void Steam_Init() {
    if (g_bSteamInitialised || g_startFailed) {
        MainConsole->Output("Steam already initialised\n");
        return;
    }
    // The id is signed: a negative one turns the layer on without naming the
    // game in a file.
    const int32_t appId = static_cast<int32_t>(Game_SteamValue);
    if (appId != 0) {
        char* folder = FileName_GetDirectory(GetExePath());
        char path[1024];
        snprintf(path, sizeof path, "%s/steam_appid.txt", folder ? folder : "");
        MainConsole->Output("steamfile:%s\n", path);
        // Set for a negative id too, and outside the file writing, so a failure to write the id
        // file does not stop the start.
        g_steamEnabled = true;
        if (appId > 0) WriteAppIdFile(path, folder ? folder : "", appId);
        ZV_FREE(folder);
    }
    if (!g_steamEnabled) return;

    MainConsole->Output("Steam_Init\n");
    bool ok = LoadSteamLib();
    if (!ok) {
        MainConsole->Output("Failed LoadSteamLib() call: %s\n", g_failureText);
    } else {
        MainConsole->Output("Steam - SteamAPI_InitSafe\n");
        // Client is required here although it is not called yet, because the warning hook below is
        // set through it without another null test. The short circuit keeps InitSafe from running
        // when either pointer is missing.
        if (!g_SteamFlat.InitSafe || !g_SteamFlat.Client || !g_SteamFlat.InitSafe()) {
            MainConsole->Output("SteamAPI_InitSafe() failed\n");
            g_failureText = "Steam must be running to play this game (SteamAPI_InitSafe() failed)";
            MainConsole->Output("Steam_Init\n");
            ok = false;
        }
    }
    if (!ok) {
        g_startFailed = true;
        if (g_failureText)
            MainConsole->Output("SteamInit failed: %s\n", g_failureText);
        else
            MainConsole->Output("SteamInit failed with no msg\n");
        // Covers a library that loaded but did not initialise. After a failed load g_library is
        // already null, so nothing is closed twice.
        CloseLibrary();
        return;
    }

    // Must exist before the sub-layers start, since they reach their interfaces through this
    // pointer.
    g_SteamInterfaces = new SteamInterfaces();
    FillInterfaces();
    MainConsole->Output("Steam - SteamClient()->SetWarningMessageHook()\n");
    if (ISteamClient* client = g_SteamFlat.Client()) client->SetWarningMessageHook(WarningHook);

    MainConsole->Output("Steam - Steam_UserStats_Init()\n");
    Steam_UserStats_Init();
    MainConsole->Output("Steam - Steam_RemoteStorage_Init()\n");
    Steam_RemoteStorage_Init();
    MainConsole->Output("Steam - Steam_Screenshots_Init()\n");
    Steam_Screenshots_Init();
    MainConsole->Output("Steam - Steam_Friends_Init()\n");
    Steam_Friends_Init();
    MainConsole->Output("Steam - Steam_UGC_Init()\n");
    Steam_UGC_Init();
    // Raised after the sub-layers are up, so code that tests the flag finds the interfaces and
    // listeners in place.
    g_bSteamInitialised = true;
    MainConsole->Output("g_bSteamInitialised being set to true");
    MainConsole->Output("Steam_Init\n");
    MainConsole->Output("LoadSteamLib and _steamInit both ok\n");
}

void Steam_Update() {
    if (!g_bSteamInitialised) return;
    // Registered callbacks and call results are delivered from inside this call, on the calling
    // thread.
    if (g_SteamFlat.RunCallbacks) g_SteamFlat.RunCallbacks();
    Steam_StoreStatsIfPending();
}

void Steam_Shutdown() {
    if (!g_bSteamInitialised) {
        MainConsole->Output("Not shutting down steam as it is not initialised\n");
        return;
    }
    MainConsole->Output("Steam_Shutdown1\n");
    // The sub-layers go first, because they unregister their callbacks through g_SteamFlat, which
    // CloseLibrary clears.
    Steam_UserStats_Shutdown();
    MainConsole->Output("Steam_Shutdown2\n");
    Steam_RemoteStorage_Shutdown();
    MainConsole->Output("Steam_Shutdown3\n");
    Steam_Screenshots_Shutdown();
    MainConsole->Output("Steam_Shutdown4\n");
    Steam_Friends_Shutdown();
    MainConsole->Output("Steam_Shutdown5\n");
    Steam_UGC_Shutdown();
    MainConsole->Output("Steam_Shutdown6\n");
    if (g_SteamFlat.Shutdown) g_SteamFlat.Shutdown();
    MainConsole->Output("Steam_Shutdown7\n");
    // With the flag down Steam_Update does nothing, and Steam_Init may start the layer again.
    g_bSteamInitialised = false;
    MainConsole->Output("Steam_Shutdown8\n");
    CloseLibrary();
    MainConsole->Output("Steam_Shutdown9\n");
    // Frees just the table of pointers; the interface objects belong to the library.
    delete g_SteamInterfaces;
    g_SteamInterfaces = nullptr;
    // The library's own threads finish their shutdown in this time.
    Timing_Sleep(1000000);
}
