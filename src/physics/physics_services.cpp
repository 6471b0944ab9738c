// Empty steps until the physics subsystem is built. They are weak so that
// the real definitions replace them and a test may stand in.
#include "physics/physics.h"

#include "foundation/stand_in.h"

ZV_PENDING void Physics_InstallErrorHook() {}
ZV_PENDING void Physics_RegisterFunctions() {}
