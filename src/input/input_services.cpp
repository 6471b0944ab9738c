// Empty steps until the input subsystem is built. They are weak so that the
// real definitions replace them and a test may stand in.
#include "input/input.h"

#include "foundation/stand_in.h"

ZV_PENDING void Gesture_FreeAll() {}
ZV_PENDING void Gamepad_RegisterFunctions() {}

ZV_PENDING void IO_Load_Virtual_Buttons(IniFile*) {}
ZV_PENDING void IO_Draw_Virtual_Buttons() {}
ZV_PENDING void Gamepad_ReportConnected() {}

ZV_PENDING void Pause_Check() {}
ZV_PENDING void Gesture_Process() {}
ZV_PENDING void Gesture_RegisterFunctions() {}
