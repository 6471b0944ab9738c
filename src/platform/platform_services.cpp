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
ZV_PENDING void Platform_RegisterFunctions() {
    AppSurface_RegisterFunctions();
    RegisterJSRuntimeBuiltins();
}
ZV_PENDING void StorePlatforms_RegisterFunctions() {}
ZV_PENDING void Push_RegisterFunctions() {}

// Queued script callbacks of the platform builtins, run by the asynchronous pass.
ZV_PENDING void Zuvo_Functions_ProcessCallbacks() {}

