// The save area: the per-game folder under the user's configuration folder
// into which everything the game writes goes. It is formed once, when the
// game's folder name is settled, and never left empty: a game that names no
// usable folder gets a fixed one of the runner's own.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/console.h"
#include "foundation/file_utils.h"
#include "foundation/load_save.h"
#include "foundation/memory_manager.h"
#include "runtime/runtime.h"

const char* GetAssetsPrefix() { return "assets/"; }

const char kSaveAreaFallbackName[] = "vuziri-game";

namespace {

char* g_savePrePend = nullptr;
bool g_saveAreaUnavailable = false;

bool IsAbsolute(const char* path) { return path && path[0] == '/'; }

// The home folder of the account the process runs as; "" when the password
// database has no entry for it.
std::string AccountHome() {
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 4096);
    struct passwd entry;
    struct passwd* found = nullptr;
    for (;;) {
        int error = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
        if (error != ERANGE || buffer.size() >= (1u << 20)) break;
        buffer.resize(buffer.size() * 2);
    }
    return found && found->pw_dir ? found->pw_dir : "";
}

}  // namespace

std::string SavePrePend_Compose(const char* home, const char* projectName, std::string (*accountHome)()) {
    // A home that is not absolute would put the save area beside the runner.
    std::string base;
    if (IsAbsolute(home)) base = home;
    else if (accountHome) base = accountHome();
    if (!IsAbsolute(base.c_str())) return "";
    // A name that would lead out of the save root names no folder of its own.
    const char* folder = GameFile_ProjectNameIsSafe(projectName) ? projectName : kSaveAreaFallbackName;
    return base + "/.config/" + folder + "//";
}

bool SavePrePend_Unavailable() { return g_saveAreaUnavailable; }

namespace {

bool IsFolder(const char* path) {
    struct stat st;
    return path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// The account's home, when it is a folder that exists.
std::string ExistingAccountHome() {
    std::string home = AccountHome();
    return IsFolder(home.c_str()) ? home : "";
}

void SayNoSaveArea(const std::string& why) {
    g_saveAreaUnavailable = true;
    MainConsole->Output("No save area: %s; saved files are neither written nor read\n", why.c_str());
}

}  // namespace

const char* GetSavePrePend() {
    if (g_savePrePend) return g_savePrePend;
    if (g_saveAreaUnavailable) return "";
    // Until the header has been read, a missing name may still come: forming
    // the area now could put this game's saves in another game's folder.
    const char* name = Game_ProjectName;
    if (!GameFile_ProjectNameIsSafe(name) && !GameFile_Header) return "";
    // A home that is named but missing (HOME=/nonexistent) counts as none:
    // the save area goes beneath a home that exists, which is never made here.
    const char* home = getenv("HOME");
    if (IsAbsolute(home) && !IsFolder(home)) home = nullptr;
    std::string prefix = SavePrePend_Compose(home, name, ExistingAccountHome);
    if (prefix.empty()) {
        const char* named = getenv("HOME");
        const std::string account = AccountHome();
        SayNoSaveArea(std::string("neither HOME (") + (named && *named ? named : "unset") +
                      ") nor the account's home (" + (account.empty() ? "none" : account) + ") is an existing folder");
        return "";
    }
    char* text = MemoryManager_CopyRange(prefix.c_str(), prefix.size());
    if (!text) return "";
    // Creating the folder cuts the last of the two slashes, leaving one. Its
    // answer is not final (the doubled slash makes it try the folder twice):
    // whether the folder is there is.
    errno = 0;
    Directory_CreateAll(text);
    const int error = errno;
    if (!IsFolder(text)) {
        SayNoSaveArea(std::string("the folder ") + text + " cannot be made (" + strerror(error) + ")");
        ZV_FREE(text);
        return "";
    }
    MainConsole->Output("SavePrePend %s \n", text);
    g_savePrePend = text;
    // Saves cut short by an earlier run left their partial files behind.
    LoadSave_ClearPartialSaves(g_savePrePend);
    return g_savePrePend;
}
