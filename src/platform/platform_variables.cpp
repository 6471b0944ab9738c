// The platform's read-only built-in variables, registered last among the
// global ones: this runner answers as Linux, not a device and not a browser.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "objects/objects.h"
#include "platform/platform.h"
#include "runtime/runtime.h"
#include "script/builtin_variables.h"
#include "script/value.h"

namespace {

constexpr double kOsLinux = 6.0;

bool Number(RValue* result, double value) {
    RValue_SetReal(result, value);
    return true;
}

bool GV_OsType(CInstance*, int32_t, RValue* result) { return Number(result, kOsLinux); }
bool GV_OsDevice(CInstance*, int32_t, RValue* result) { return Number(result, -1.0); }
bool GV_OsBrowser(CInstance*, int32_t, RValue* result) { return Number(result, -1.0); }
bool GV_BrowserWidth(CInstance*, int32_t, RValue* result) { return Number(result, Game_WindowWidth); }
bool GV_BrowserHeight(CInstance*, int32_t, RValue* result) { return Number(result, Game_WindowHeight); }

bool GV_OsVersion(CInstance*, int32_t, RValue* result) {
    // The release number does not change while the game runs: asked once.
    static bool asked = false;
    static double version = -1.0;
    if (!asked) {
        asked = true;
        version = Platform_ParseReleaseNumber(nullptr);
    }
    return Number(result, version);
}

}  // namespace

void Zuvo_Functions_InitVariables() {
    Variable_BuiltIn_Add("os_type", GV_OsType, nullptr, false);
    Variable_BuiltIn_Add("os_device", GV_OsDevice, nullptr, false);
    Variable_BuiltIn_Add("os_version", GV_OsVersion, nullptr, false);
    Variable_BuiltIn_Add("os_browser", GV_OsBrowser, nullptr, false);
    Variable_BuiltIn_Add("browser_width", GV_BrowserWidth, nullptr, false);
    Variable_BuiltIn_Add("browser_height", GV_BrowserHeight, nullptr, false);
}
