// The Linux platform layer: opening URLs in the desktop's opener, the
// release number of the system, the machine's id, the running executable's
// path, the options file's window title, release mode and the first-pass
// flag, and the platform hooks and builtins that have nothing to do here.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <clocale>
#include <cstring>
#include <string>
#include <vector>

#include "data/data.h"
#include "draw/draw.h"
#include "gfx/gfx.h"
#include "gfx/shaders.h"
#include "gfx/window.h"
#include "foundation/console.h"
#include "foundation/ini_file.h"
#include "foundation/memory_manager.h"
#include "platform/platform.h"
#include "runtime/runtime.h"
#include "script/value.h"

extern char** environ;

bool Run_FirstPass = true;

namespace {

char* g_exePath = nullptr;

std::string g_machineIdPaths[2] = {"/etc/machine-id", "/var/lib/dbus/machine-id"};
std::vector<pid_t> g_children;

// The opener: "/usr/bin/xdg-open", or an absolute path in ZV_URL_OPENER.
const char* Opener() {
    const char* custom = getenv("ZV_URL_OPENER");
    return custom && custom[0] == '/' ? custom : "/usr/bin/xdg-open";
}

}  // namespace

const char* GetExePath() {
    if (g_exePath) return g_exePath;
    // Paths longer than the first buffer are read again into a larger one.
    std::vector<char> buffer(4096);
    ssize_t n;
    for (;;) {
        n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0 || static_cast<size_t>(n) < buffer.size() || buffer.size() >= (1u << 20)) break;
        buffer.resize(buffer.size() * 2);
    }
    size_t length = n > 0 ? static_cast<size_t>(n) : 0;
    if (length >= buffer.size()) length = buffer.size() - 1;
    g_exePath = MemoryManager_CopyRange(buffer.data(), length);
    MainConsole->Output("ExeName= %s\n", g_exePath ? g_exePath : "");
    return g_exePath ? g_exePath : "";
}

void SetReleaseMode(bool on) {
    Run_ReleaseMode = on;
    DS_SetReleaseMode(on);
    // The vertex writers take whether to check: the checked forms outside
    // release mode, the fast ones in it.
    Vertex_SetReleaseMode(!on);
}

bool ShowVideo(const char*, bool, bool) { return true; }
bool ShowImage(const char*, bool, int) { return true; }
bool ShowText(const char*, bool, int, int) { return true; }

void Platform_ReapChildren() {
    for (size_t i = 0; i < g_children.size();) {
        int status = 0;
        pid_t done = waitpid(g_children[i], &status, WNOHANG);
        if (done == g_children[i] || (done < 0 && errno == ECHILD)) {
            g_children[i] = g_children.back();
            g_children.pop_back();
        } else {
            ++i;
        }
    }
}

int Platform_OpenURL(const char* url) {
    Platform_ReapChildren();
    // A URL is never taken for an option of the opener, and no shell sees it.
    if (url == nullptr || url[0] == '\0' || url[0] == '-') return 0;
    char* argv[] = {const_cast<char*>(url), const_cast<char*>(url), nullptr};
    pid_t child = 0;
    int error = posix_spawn(&child, Opener(), nullptr, nullptr, argv, environ);
    if (error != 0) {
        MainConsole->Output("Unable to start the URL opener %s: %s\n", Opener(), strerror(error));
        return 0;
    }
    g_children.push_back(child);
    return 0;
}

size_t Platform_PendingChildren() { return g_children.size(); }

void Platform_SetMachineIdPaths(const char* first, const char* second) {
    g_machineIdPaths[0] = first ? first : "/etc/machine-id";
    g_machineIdPaths[1] = second ? second : "/var/lib/dbus/machine-id";
}

// Up to 256 bytes of the first machine-id file that opens, as they are
// (newline included); "NOT YET SUPPORTED" when neither opens.
void OS_GetDeviceId(char** text) {
    if (!text) return;
    for (const std::string& path : g_machineIdPaths) {
        FILE* f = fopen(path.c_str(), "rb");
        if (!f) continue;
        char id[256];
        size_t n = fread(id, 1, sizeof id, f);
        fclose(f);
        *text = MemoryManager_CopyRange(id, n);
        return;
    }
    *text = MemoryManager_CopyText("NOT YET SUPPORTED");
}

// "lsb_release -r" run without a shell: the last line it prints, its
// leading characters above '9' skipped, read as a number. -1 when the
// command cannot be started, 0 when it names no number.
double Platform_GetOSVersion() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>("lsb_release"), const_cast<char*>("-r"), nullptr};
    pid_t child = 0;
    int error = posix_spawnp(&child, "lsb_release", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (error != 0) {
        close(fds[0]);
        return -1;
    }
    std::vector<char> output;
    char chunk[256];
    for (;;) {
        ssize_t n = read(fds[0], chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (output.size() < 65536) output.insert(output.end(), chunk, chunk + n);
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A command that could not be run reports 127 from the spawned child.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127 && output.empty()) return -1;
    output.push_back('\0');
    return Platform_ParseReleaseNumber(output.data());
}

double Platform_ParseReleaseNumber(const char* text) {
    if (text == nullptr) return Platform_GetOSVersion();
    // The last line read, as a 256-byte line buffer would keep it.
    const char* line = text;
    for (const char* p = text; *p; ++p) {
        if (*p == '\n' && p[1] != '\0') line = p + 1;
    }
    char buffer[256];
    size_t n = 0;
    while (line[n] != '\0' && line[n] != '\n' && n < sizeof buffer - 1) {
        buffer[n] = line[n];
        ++n;
    }
    buffer[n] = '\0';
    const char* at = buffer;
    while (*at != '\0' && static_cast<unsigned char>(*at) > '9') ++at;
    return strtod(at, nullptr);
}

void Ini_LoadDisplayName(IniFile* ini) {
    if (!ini) return;
    IniKey* key = ini->FindKey("Linux", "DisplayName");
    if (!key || !key->value) return;
    char* copy = MemoryManager_CopyText(key->value);
    if (!copy) return;
    ZV_FREE(Ini_DisplayName);
    Ini_DisplayName = copy;
    MainConsole->Output("INI DisplayName=%s\n", Ini_DisplayName);
}

// Nothing on this platform fills the text list; the shutdown step reaps the
// URL opener's children instead of leaving them as zombies.
void Platform_FreeTextLists() { Platform_ReapChildren(); }
char* Platform_RequestGameFile() { return nullptr; }
void Platform_OnGameFileFound(const unsigned char*, int) {}
void Display_SetOrientations(bool, bool, bool, bool) {}

void F_SetProgramPriority(RValue*, CInstance*, CInstance*, int, RValue*) {}
void F_SetApplicationTitle(RValue*, CInstance*, CInstance*, int, RValue*) {}
void F_ClipboardHasText(RValue*, CInstance*, CInstance*, int, RValue*) {}
void F_ClipboardSetText(RValue*, CInstance*, CInstance*, int, RValue*) {}
void F_ClipboardGetText(RValue*, CInstance*, CInstance*, int, RValue*) {}

// "window_handle": the main window's X id as a pointer value.
void F_WindowHandle(RValue* result, CInstance*, CInstance*, int, RValue*) {
    unsigned long id = Window_State.window;
    MainConsole->Output("Window is %lu\n", id);
    if (RValue_KindNeedsRelease(result->kind)) RValue_Free(result);
    RValue_SetPtr(result, reinterpret_cast<void*>(static_cast<uintptr_t>(id)));
}
void F_WindowDevice(RValue*, CInstance*, CInstance*, int, RValue*) {}

// --- Device and user queries.
namespace {
char g_language[3] = "en";
}

float OS_GetDPIX() { return g_DisplayDpiX; }
float OS_GetDPIY() { return g_DisplayDpiY; }
const char* Platform_GetPlayerName() { return "player"; }
const char* Platform_GetRegion() { return "us"; }

// The environment's locale for every category, as the game asks for it; the
// runner's own locale is put back at once, so that number printing and
// parsing keep their decimal point whatever the player's language.
const char* Platform_GetLanguage() {
    const char* current = setlocale(LC_ALL, nullptr);
    const std::string previous = current ? current : "C";
    const char* locale = setlocale(LC_ALL, "");
    if (locale == nullptr) return "en";
    g_language[0] = locale[0];
    g_language[1] = locale[0] != '\0' ? locale[1] : '\0';
    g_language[2] = '\0';
    setlocale(LC_ALL, previous.c_str());
    return g_language;
}

int32_t Platform_GetSystemInfo() {
    auto text = [](GLenum name) {
        const char* s = reinterpret_cast<const char*>(zvgl.GetString ? zvgl.GetString(name) : nullptr);
        return std::string(s ? s : "").substr(0, 2047);
    };
    const std::string vendor = text(GL_VENDOR), renderer = text(GL_RENDERER), version = text(GL_VERSION);
    DsMutex_Lock();
    int32_t map = CreateDsMap(3, "gl_vendor_string", 0.0, vendor.c_str(), "gl_renderer_string", 0.0, renderer.c_str(),
                              "gl_version_string", 0.0, version.c_str());
    DsMutex_Unlock();
    return map;
}
