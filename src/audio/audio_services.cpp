// Empty steps until the audio subsystem is built: every sound chunk is
// accepted and preparing the sounds succeeds. They are weak so that the real
// definitions replace them and a test may stand in.
#include "audio/audio.h"

#include "foundation/stand_in.h"

ZV_PENDING void Audio_InitHook() {}
ZV_PENDING bool Sound_StopDevice() { return true; }
ZV_PENDING void Sound_Shutdown() {}
ZV_PENDING void Audio_PostSystemStatus() {}
ZV_PENDING void Sound_RegisterFunctions() {}
ZV_PENDING bool Audio_Off = false;

ZV_PENDING void Sound_FreeAll() {}

ZV_PENDING bool Audio_Load(uint8_t*, uint32_t, uint8_t*) { return true; }
ZV_PENDING bool AudioGroup_Load(uint8_t*, uint32_t, uint8_t*) { return true; }
ZV_PENDING bool Audio_WAVs(uint8_t*, uint32_t, uint8_t*, int) { return true; }
ZV_PENDING bool Sound_Init(uint8_t*, uint32_t, uint8_t*) { return true; }
ZV_PENDING bool Wave_Init(uint8_t*, uint32_t, uint8_t*) { return true; }

ZV_PENDING void Sound_InitHardware() {}
ZV_PENDING bool Sound_PrepareAll() { return true; }
ZV_PENDING void Audio_Prepare() {}

ZV_PENDING void Sound_IniHook(IniFile*) {}
ZV_PENDING void Sound_Tick() {}
ZV_PENDING int AudioEmitter_CountUsed() { return 0; }
