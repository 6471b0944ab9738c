// Empty steps until the objects subsystem is built.
#include "objects/objects.h"

void WorkingDirectory_Init() {}
void MPGrid_FreeAll() {}
void Action_RegisterFunctions() {}
