// What the runner core calls of the audio subsystem beside the facade: the
// hooks, the audio status event and the registrar.
#include "audio/audio_internal.h"
#include "data/async_requests.h"
#include "data/data.h"
#include "foundation/console.h"

bool Audio_Off = false;

namespace {

constexpr int32_t ASYNC_EVENT_SYSTEM = 75;

}  // namespace

void Audio_InitHook() {}

// No group of this data format is marked to load at start.
void Audio_Prepare() {}

void Sound_IniHook(IniFile*) {}

void Audio_PostSystemStatus() {
    const int map = CreateDsMap(2, "event_type", 0.0, "audio_system_status", "status", 0.0, "available");
    PostAsyncEvent(map, ASYNC_EVENT_SYSTEM);
}

void Sound_RegisterFunctions() { Audio_RegisterBuiltins(); }
