// Services of the input subsystem that the runner core calls.
#pragma once

class IniFile;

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

// The on-screen virtual buttons: read from the options file, drawn after
// every frame step.
void IO_Load_Virtual_Buttons(IniFile* ini);
void IO_Draw_Virtual_Buttons();
// Reports every connected gamepad again (a game restart).
void Gamepad_ReportConnected();

// --- The frame step: the input state of the new frame, the pause key, then
// (in their own stages) the keyboard and the mouse events.
void IO_Start_Frame();
void Pause_Check();
void Keyboard_PerformEvents();
void Mouse_PerformEvents();
