/*
 * Passes the command line to RunnerMain and returns its exit code.
 */
#include "core/core.h"

int main(int argc, char** argv) { return RunnerMain(argc, argv); }
