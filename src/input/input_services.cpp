// Empty steps until the input subsystem is built.
#include "input/input.h"

void IO_Init() {}
void IO_End() {}
void Gesture_FreeAll() {}
void Gamepad_RegisterFunctions() {}
bool IO_RecordInput = false;
bool IO_PlaybackInput = false;
char* IO_InputFile = nullptr;
