// The miscellaneous builtins: debug, variables by name, alarms, game speed.
#pragma once

void Function_Misc_Init();
