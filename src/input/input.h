// Services of the input subsystem that the runner core calls.
#pragma once

// Clears all input state and opens the record or playback file when asked for.
void IO_Init();
// Stops input (closes that file).
void IO_End();
// Frees the gesture recognisers and touch trackers (shutdown).
void Gesture_FreeAll();

void Gamepad_RegisterFunctions();

// "-record" / "-playback" and the file they name (playback wins).
extern bool IO_RecordInput;
extern bool IO_PlaybackInput;
extern char* IO_InputFile;  // memory-manager text or null
