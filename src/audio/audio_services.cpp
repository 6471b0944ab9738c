// What the runner core calls of the audio subsystem: start-up, the sound tick
// and shutdown, which drive the legacy device layer and the audio engine in
// turn (each checks its own flags), and the audio status event. The legacy
// sound list is not built yet: its chunk readers accept every chunk.
#include "audio/audio_internal.h"
#include "audio/audio_mixer_calls.h"
#include "data/async_requests.h"
#include "data/data.h"
#include "foundation/console.h"
#include "foundation/stand_in.h"

bool Audio_Off = false;

namespace {

constexpr int32_t ASYNC_EVENT_SYSTEM = 75;

// Set by SoundHardware_Init: Quit runs only after Init did.
bool s_HardwareInitialised = false;

}  // namespace

// ---------------------------------------------- the legacy device's runners

void SoundHardware_Init() {
    if (Audio_Off) return;
    s_HardwareInitialised = true;
    int argc = 0;
    char empty[1] = {0};
    char* argv[1] = {empty};
    Audio_OpenDevice(&argc, argv);
    const ALenum code = alGetError();
    if (code != AL_NO_ERROR) DebugConsole->Output("AL Error : %08x(%d)\n", code, code);
}

void SoundHardware_Quit() {
    if (Audio_Off || !s_HardwareInitialised) return;
    s_HardwareInitialised = false;
    Audio_Quit();
    Audio_CloseDevice();
}

// ------------------------------------------------------------------ facade

void Audio_InitHook() {}

// The facade's start: the device, then the audio engine.
void Sound_InitHardware() {
    SoundHardware_Init();
    Audio_Init();
}

bool Sound_PrepareAll() {
    Audio_PrepareSounds();
    return true;
}

// No group of this data format is marked to load at start.
void Audio_Prepare() {}

void Sound_IniHook(IniFile*) {}

void Sound_Tick() {
    if (Audio_Off) return;
    if (s_HardwareInitialised && !g_Audio.suspended) Audio_CheckError("SoundHardware::Tick");
    Audio_Tick();
}

bool Sound_StopDevice() {
    SoundHardware_Quit();
    return true;
}

void Sound_Shutdown() {
    // What the engine's own shutdown did not free (it does not run under
    // "-noaudio", yet the chunks were read).
    AudioGroup_DestroyAll();
    Audio_FreeSounds();
}

void Sound_FreeAll() {
    AudioGroup_DestroyAll();
    Audio_FreeSounds();
}

void Audio_PostSystemStatus() {
    const int map = CreateDsMap(2, "event_type", 0.0, "audio_system_status", "status", 0.0, "available");
    PostAsyncEvent(map, ASYNC_EVENT_SYSTEM);
}

void Sound_RegisterFunctions() { Audio_RegisterBuiltins(); }

// ---------------------------------------------------- legacy sound readers

ZV_PENDING bool Sound_Init(uint8_t*, uint32_t, uint8_t*) { return true; }
ZV_PENDING bool Wave_Init(uint8_t*, uint32_t, uint8_t*) { return true; }
