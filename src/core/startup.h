// Everything a pass of the process does outside the main loop: initialising
// every component, the named start-up steps, registering the builtin
// families, the fixed-order shutdown and the relaunch into another game.
#pragma once

// Per-pass initialisation of every component; cannot fail (always true).
bool RunnerInit();
// The named start-up steps ("Create Error Form" ... "Do The Work"), each
// name printed on the debug console.
void RunnerStartup();
// Loads the game data, prepares the game and starts the main loop.
bool RunnerLoadAndStart();
// The "Splash!" step; this platform shows its splash from the process entry.
void RunnerSplashStep();
// Registers every builtin family, printing each group's name on the debug console.
void RegisterBuiltinGroups();
// Stops input and the legacy sound layer, writes the profile dump if asked.
void RunnerStop();
// Frees every component's state in a fixed order.
void RunnerShutdown();
// Builds the next pass's command line when a game is to run another game.
void RunnerRelaunch();

// The memory manager's failure callback: reports the message as a fatal error.
void MemoryFailureMessage(const char* message, int value);
