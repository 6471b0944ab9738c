// The miscellaneous builtins: debug, variables by name, alarms, game speed.
#pragma once

// Registers the group; it also registers the event, date, platform,
// debugger and GIF builtins that other files implement.
void Function_Misc_Init();
