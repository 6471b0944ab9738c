// Empty steps until the input subsystem is built. They are weak so that the
// real definitions replace them and a test may stand in.
#include "input/input.h"

#include "foundation/stand_in.h"

ZV_PENDING void Gamepad_RegisterFunctions() {}

ZV_PENDING void Gamepad_ReportConnected() {}
