// Empty steps until the audio subsystem is built.
#include "audio/audio.h"

void Audio_InitHook() {}
bool Sound_StopDevice() { return true; }
void Sound_Shutdown() {}
void Audio_PostSystemStatus() {}
void Sound_RegisterFunctions() {}
bool Audio_Off = false;
