// Empty steps until the physics subsystem is built.
#include "physics/physics.h"

void Physics_InstallErrorHook() {}
void Physics_RegisterFunctions() {}
