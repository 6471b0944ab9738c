// Empty steps until the platform subsystem is built. They are weak so that
// the real definitions replace them and a test may stand in.
#include "platform/platform.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "data/async_requests.h"
#include "data/data.h"
#include "foundation/console.h"
#include "foundation/ini_file.h"
#include "foundation/memory_manager.h"
#include "foundation/stand_in.h"
#include "jslib/jslib.h"

ZV_PENDING void Achievements_WriteCache() {}
ZV_PENDING void Steam_Shutdown() {}
ZV_PENDING void Platform_FreeTextLists() {}
ZV_PENDING void Platform_RegisterFunctions() {
    AppSurface_RegisterFunctions();
    RegisterJSRuntimeBuiltins();
}
ZV_PENDING void StorePlatforms_RegisterFunctions() {}
ZV_PENDING void Steam_RegisterFunctions() {}
ZV_PENDING void Push_RegisterFunctions() {}
ZV_PENDING char* Platform_RequestGameFile() { return nullptr; }
ZV_PENDING void Platform_OnGameFileFound(const unsigned char*, int) {}

ZV_PENDING char* Ini_DisplayName = nullptr;

// The window caption is not built yet; the display name is already read and
// reported here.
ZV_PENDING void Ini_LoadDisplayName(IniFile* ini) {
    if (!ini) return;
    IniKey* key = ini->FindKey("Linux", "DisplayName");
    if (!key || !key->value) return;
    char* copy = MemoryManager_CopyText(key->value);
    if (!copy) return;
    ZV_FREE(Ini_DisplayName);
    Ini_DisplayName = copy;
    DebugConsole->Output("INI DisplayName=%s\n", Ini_DisplayName);
}

ZV_PENDING void Display_SetOrientations(bool, bool, bool, bool) {}
ZV_PENDING void Steam_Update() {}

// Handlers not built yet set no result.
#define ZV_PENDING_HANDLER(name) \
    ZV_PENDING void name(RValue*, CInstance*, CInstance*, int, RValue*) {}

ZV_PENDING_HANDLER(F_SetProgramPriority)
ZV_PENDING_HANDLER(F_SetApplicationTitle)
ZV_PENDING_HANDLER(F_ClipboardHasText)
ZV_PENDING_HANDLER(F_ClipboardSetText)
ZV_PENDING_HANDLER(F_ClipboardGetText)

// Queued script callbacks of the platform builtins, run by the asynchronous pass.
ZV_PENDING void Zuvo_Functions_ProcessCallbacks() {}

// Up to 256 bytes of "/etc/machine-id", else "/var/lib/dbus/machine-id",
// else "NOT YET SUPPORTED".
ZV_PENDING void OS_GetDeviceId(char** text) {
    if (!text) return;
    char id[257] = {0};
    size_t n = 0;
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        if (FILE* f = fopen(path, "rb")) {
            n = fread(id, 1, 256, f);
            fclose(f);
            if (n > 0) break;
        }
    }
    if (n == 0) {
        strcpy(id, "NOT YET SUPPORTED");
        n = strlen(id);
    }
    id[n] = '\0';
    *text = MemoryManager_CopyRange(id, n);
}
