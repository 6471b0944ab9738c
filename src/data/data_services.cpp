// Empty steps until the buffers and data structures subsystem is built.
#include "data/data.h"

void DS_DestroyAll() {}
void FreeAllBuffers() {}
void DS_RegisterBuiltins() {}
void Buffer_RegisterFunctions() {}
void DS_SetReleaseMode(bool) {}
