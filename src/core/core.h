// The runner core: start-up, the main loop, the game's flow, the chunk
// dispatch and the code linking. An executable's main() hands the process
// over to it.
#pragma once

// The whole process: banner, command line, then one pass per game (start-up,
// main loop, shutdown) while a game is left to run. Returns the exit status.
int RunnerMain(int argc, char** argv);

// Fills every subsystem's service table (each owner's entries, in layer
// order). The runner calls it first of all; any other program that links the
// subsystems (tests, tools, fuzz targets) calls it before using them.
void Core_InstallServices();
