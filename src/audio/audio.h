// Services of the audio subsystem that the runner core calls.
#pragma once

void Audio_InitHook();
// Stops the legacy sound device.
bool Sound_StopDevice();
// Frees the legacy sounds (shutdown).
void Sound_Shutdown();
// Posts the asynchronous system event 75 that says audio is available.
void Audio_PostSystemStatus();

void Sound_RegisterFunctions();

// "-noaudio": every entry of both audio layers returns at once while set.
extern bool Audio_Off;
