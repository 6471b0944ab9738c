// Services of the physics subsystem that the runner core calls.
#pragma once

// Installs the physics library's assertion callback ("-debug").
void Physics_InstallErrorHook();
void Physics_RegisterFunctions();
