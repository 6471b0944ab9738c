#include "core/process_entry.h"

int main(int argc, char** argv) { return RunnerMain(argc, argv); }
